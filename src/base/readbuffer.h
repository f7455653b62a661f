#pragma once

// A buffer that a file is read into a stretch at a time. Unlike a
// std::string, it grows without first setting its new bytes: a string's
// resize writes zeros over every byte that the read then overwrites, a
// second pass over all the data on the thread that reads a large file.
// The pages of a large buffer are mapped when it is made, with one call:
// faulted in one at a time as the reads reach them, each fault takes the
// process's address-space lock, which every other thread's heap growth
// (mmap, mprotect, brk) takes exclusively, and the reading thread and the
// threads that grow their heaps kept waiting for each other.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace base {

class ReadBuffer {
 public:
  ReadBuffer() = default;
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  ReadBuffer(ReadBuffer&& other) noexcept { swap(other); }
  ReadBuffer& operator=(ReadBuffer&& other) noexcept {
    ReadBuffer taken(std::move(other));
    swap(taken);
    return *this;
  }

  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_.get(), size_}; }

  /// Room for at least `n` bytes in all, the bytes held kept.
  void reserve(size_t n) {
    if (n <= capacity_) return;
    auto grown = std::make_unique_for_overwrite<char[]>(n);
    if (n >= kPrefaultSize) prefault(grown.get(), n);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = n;
  }

  /// Where `n` more bytes go after the last one held, to be counted with
  /// added(); growing by at least half at a time.
  char* room(size_t n) {
    if (capacity_ - size_ < n) reserve(std::max(size_ + n, capacity_ + capacity_ / 2));
    return data_.get() + size_;
  }
  /// Counts `n` bytes written at room() as held.
  void added(size_t n) { size_ += n; }

  /// Keeps the first `n` bytes, at most those held.
  void truncate(size_t n) { size_ = std::min(n, size_); }
  /// Drops the first `n` bytes, at most those held.
  void dropFront(size_t n) {
    n = std::min(n, size_);
    if (n == 0) return;
    std::memmove(data_.get(), data_.get() + n, size_ - n);
    size_ -= n;
  }
  /// Holds a copy of `bytes` instead of what it held, in its own memory
  /// when that is large enough.
  void assign(std::string_view bytes) {
    size_ = 0;
    reserve(bytes.size());
    if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
    size_ = bytes.size();
  }

  void swap(ReadBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  /// Buffers from this size on are mapped at once.
  static constexpr size_t kPrefaultSize = size_t(64) << 10;

  /// Maps the whole pages of [at, at + n) writable; where the kernel cannot
  /// (before Linux 5.14), they are faulted in as they are written.
  static void prefault(char* at, size_t n) {
    const auto page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t misalign = reinterpret_cast<uintptr_t>(at) % page;
    const size_t head = misalign == 0 ? 0 : page - misalign;
    if (n <= head) return;
    const size_t whole = (n - head) / page * page;
    if (whole > 0) ::madvise(at + head, whole, MADV_POPULATE_WRITE);
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace base
