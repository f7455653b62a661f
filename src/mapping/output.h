#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/atomicfile.h"
#include "base/error.h"
#include "mapping/item.h"

namespace mapping {

/// What a matcher hands its values to: the flat output of an EDI-to-flat
/// translation or the EDI output of a flat-to-EDI one.
class Output {
 public:
  virtual ~Output() = default;
  /// Stores a value for an item; an error is a problem with this one value.
  [[nodiscard]] virtual base::Error AddData(Item* item, std::string_view value) = 0;
  /// Writes out the data collected so far and clears it for the next record.
  [[nodiscard]] virtual base::Error Write() = 0;
  /// Writes whatever closes the output; called once after the last Write.
  [[nodiscard]] virtual base::Error WriteLast() = 0;
};

/// A translation wrote more than its sink's limit (Sink::setLimit).
extern const base::Error ErrOutputTooLarge;

/// Where an output's bytes go. Pieces are collected and handed on in large
/// blocks; the first failure is kept and returned from then on.
class Sink {
 public:
  virtual ~Sink() = default;
  void write(std::string_view s) {
    if (!fits(s.size())) {
      base::ignoreError(overflow(), "it stays in err() for the caller");
      return;
    }
    written_ += s.size();
    buf_.append(s);
    if (buf_.size() >= kBlock) base::ignoreError(flush(), "it stays in err() for the caller");
  }
  /// Bounds the bytes the sink takes, so that a map cannot make output
  /// without end; past the limit the output fails with ErrOutputTooLarge.
  void setLimit(std::uint64_t bytes) { limit_ = bytes; }
  /// Whether `more` bytes would still be taken.
  bool fits(std::size_t more) const { return more <= limit_ - written_; }
  /// Fails the output with ErrOutputTooLarge (for a writer that sees it
  /// coming before it has the bytes together) and returns that error.
  base::Error overflow();
  /// Hands on what is collected; returns the first failure.
  base::Error flush() {
    if (!err_ && !buf_.empty()) err_ = emit(buf_);
    buf_.clear();
    return err_;
  }
  const base::Error& err() const { return err_; }

 protected:
  [[nodiscard]] virtual base::Error emit(std::string_view block) = 0;

 private:
  static constexpr size_t kBlock = size_t{64} * 1024;
  std::string buf_;
  base::Error err_;
  std::uint64_t written_ = 0;
  std::uint64_t limit_ = UINT64_MAX;
};

/// A sink that keeps everything in memory.
class StringSink : public Sink {
 public:
  const std::string& text() {
    base::ignoreError(flush(), "memory takes every block");
    return text_;
  }

 protected:
  base::Error emit(std::string_view block) override {
    text_.append(block);
    return {};
  }

 private:
  std::string text_;
};

/// A sink that writes into an atomic file.
class FileSink : public Sink {
 public:
  explicit FileSink(base::AtomicFile& file) : file_(file) {}

 protected:
  base::Error emit(std::string_view block) override { return file_.write(block); }

 private:
  base::AtomicFile& file_;
};

}  // namespace mapping
