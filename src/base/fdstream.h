#pragma once

#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <streambuf>
#include <vector>

namespace base {

/// An output stream over a file descriptor that remembers the first write
/// failure (a full disk, a file-size limit), so that a writer of a report
/// or an acknowledgment can tell a complete file from a cut one. The
/// descriptor stays open; its owner closes it.
class FdOStream : public std::ostream {
 public:
  explicit FdOStream(int fd) : std::ostream(nullptr), buf_(fd) { rdbuf(&buf_); }

  /// errno of the first failed write, 0 while every write succeeded.
  int error() const { return buf_.error(); }

 private:
  class Buf : public std::streambuf {
   public:
    explicit Buf(int fd) : fd_(fd), data_(std::size_t{64} * 1024) {
      setp(data_.data(), data_.data() + data_.size());
    }
    int error() const { return error_; }

   protected:
    int_type overflow(int_type c) override {
      if (drain() != 0) return traits_type::eof();
      if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
      }
      return traits_type::not_eof(c);
    }
    int sync() override { return drain(); }

   private:
    int drain() {
      const char* p = pbase();
      while (p < pptr() && error_ == 0) {
        ssize_t n = ::write(fd_, p, static_cast<size_t>(pptr() - p));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          error_ = n < 0 ? errno : EIO;
          break;
        }
        p += n;
      }
      setp(data_.data(), data_.data() + data_.size());
      return error_ == 0 ? 0 : -1;
    }

    int fd_;
    int error_ = 0;
    std::vector<char> data_;
  };

  Buf buf_;
};

}  // namespace base
