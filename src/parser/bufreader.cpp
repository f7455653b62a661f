/*
 * Buffers a Source and hands out views of its bytes, either a short look ahead or a piece up to a
 * delimiter. The unread bytes are those from begin_ to end_ in buf_, and fill adds more behind
 * them. A returned view points into buf_ or long_, so it holds only until the next call that
 * reads.
 */
#include "parser/internal/bufreader.h"

#include <cstring>

namespace parser {

BufReader::BufReader(Source& src, size_t size)
    : src_(src), buf_(std::make_unique<char[]>(size)), size_(size) {}

base::Result<bool> BufReader::fill() {
  if (eof_) return false;
  // Moving the unread bytes to the front makes room at the end, but changes what earlier views
  // show.
  if (begin_ > 0) {
    std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  auto got = src_.read(buf_.get() + end_, size_ - end_);
  if (!got) return base::fail(got.error());
  if (*got == 0) {
    eof_ = true;
    return false;
  }
  end_ += *got;
  return true;
}

// Fewer than n bytes come back when the input ends first. n must not exceed size_: a full buffer
// leaves fill no room, and a read of 0 bytes counts as the end of input.
base::Result<std::string_view> BufReader::peek(size_t n) {
  while (end_ - begin_ < n) {
    auto more = fill();
    if (!more) return base::fail(more.error());
    if (!*more) break;
  }
  return std::string_view(buf_.get() + begin_, std::min(n, end_ - begin_));
}

base::Error BufReader::skipPrefix(std::string_view prefix) {
  auto head = peek(prefix.size());
  if (!head) return head.error();
  if (*head == prefix) begin_ += prefix.size();
  return {};
}

base::Result<std::string_view> BufReader::readSlice(char delim, size_t limit,
                                                    const base::Error& tooLong) {
  long_.clear();
  size_t scanned = 0;  // bytes after begin_ already known to hold no delim
  for (;;) {
    const char* from = buf_.get() + begin_;
    size_t avail = end_ - begin_;
    if (auto* hit = static_cast<const char*>(std::memchr(from + scanned, delim, avail - scanned))) {
      size_t len = static_cast<size_t>(hit - from) + 1;
      begin_ += len;
      if (long_.size() + len > limit) return base::fail(tooLong);
      // A piece that lies wholly in the buffer is returned without copying.
      if (long_.empty()) return std::string_view(from, len);
      long_.append(from, len);
      return std::string_view(long_);
    }
    if (long_.size() + avail > limit) return base::fail(tooLong);
    // With a 4-byte buffer, "abcdef\n" parks "abcd" in long_, then adds "ef\n" and returns the
    // whole from there.
    if (avail == size_) {
      // The buffer is full of one piece: park it and read on.
      long_.append(from, avail);
      begin_ = end_ = 0;
      avail = 0;
    }
    scanned = avail;
    auto more = fill();
    if (!more) return base::fail(more.error());
    if (!*more) {
      // End of input: hand out what is left, terminated or not.
      std::string_view rest(buf_.get() + begin_, end_ - begin_);
      begin_ = end_;
      if (long_.empty()) return rest;
      long_.append(rest);
      return std::string_view(long_);
    }
  }
}

}  // namespace parser
