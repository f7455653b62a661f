#include "jsondb/internal/keydir.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "fsglob/glob.h"
#include "jsondb/internal/gfile.h"
#include "jsondb/internal/record.h"

namespace jsondb::internal {
namespace {

// Reads a file front to back through a buffer, so that skipping values costs
// no system call while they lie within the buffer.
class ScanReader {
 public:
  ScanReader(int fd, const std::string& path) : fd_(fd), path_(path), buf_(kBufferSize) {}

  // Copies up to `n` bytes to `out`; fewer only at the end of the file.
  [[nodiscard]] base::Result<size_t> read(char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (off_ == len_) {
        if (auto e = refill()) return base::fail(e);
        if (len_ == 0) break;
      }
      size_t take = std::min(n - done, len_ - off_);
      std::copy_n(buf_.data() + off_, take, out + done);
      off_ += take;
      done += take;
    }
    return done;
  }

  void skip(uint64_t n) {
    if (n <= len_ - off_) {
      off_ += n;
      return;
    }
    bufStart_ += len_ + (n - (len_ - off_));
    off_ = len_ = 0;
  }

 private:
  static constexpr size_t kBufferSize = 1 << 16;

  [[nodiscard]] base::Error refill() {
    bufStart_ += len_;
    off_ = len_ = 0;
    for (;;) {
      ssize_t n = ::pread(fd_, buf_.data(), buf_.size(), static_cast<off_t>(bufStart_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return base::pathError("read", path_, errno);
      len_ = static_cast<size_t>(n);
      return {};
    }
  }

  int fd_;
  const std::string& path_;
  std::vector<char> buf_;
  uint64_t bufStart_ = 0;  // file offset of buf_[0]
  size_t off_ = 0;
  size_t len_ = 0;
};

// The part of `pattern` before its first special character: every key the
// pattern matches begins with it.
std::string_view literalPrefix(std::string_view pattern) {
  return pattern.substr(0, pattern.find_first_of("*?[\\"));
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Matches keys against a pattern. The form the standards loader uses, an
// ASCII literal followed by one "*", is decided without the general matcher:
// past the shared literal, "*" takes any run of characters without "/".
class KeyMatcher {
 public:
  explicit KeyMatcher(std::string_view pattern)
      : pattern_(pattern),
        prefix_(literalPrefix(pattern)),
        trailingStar_(pattern.size() == prefix_.size() + 1 && pattern.back() == '*' &&
                      isAscii(prefix_)) {}

  // Every matching key begins with this.
  std::string_view prefix() const { return prefix_; }

  // Whether `key`, which begins with the prefix, matches; an error for a
  // malformed pattern.
  base::Result<bool> matches(std::string_view key) const {
    if (trailingStar_) return key.find('/', prefix_.size()) == std::string_view::npos;
    return fsglob::match(pattern_, key);
  }

 private:
  std::string_view pattern_;
  std::string_view prefix_;
  bool trailingStar_;
};

}  // namespace

const KeydirEntry* Keydir::find(std::string_view table, std::string_view key) const {
  auto t = tables_.find(table);
  if (t == tables_.end()) return nullptr;
  auto k = t->second.find(key);
  return k == t->second.end() ? nullptr : &k->second;
}

void Keydir::set(std::string_view table, std::string_view key, KeydirEntry entry) {
  auto t = tables_.find(table);
  if (t == tables_.end()) {
    t = tables_.emplace(std::string(table), Table{}).first;
  }
  Table& entries = t->second;
  auto k = entries.lower_bound(key);
  if (k != entries.end() && k->first == key) {
    k->second = entry;
  } else {
    entries.emplace_hint(k, std::string(key), entry);
  }
}

void Keydir::remove(std::string_view table, std::string_view key) {
  auto t = tables_.find(table);
  if (t == tables_.end()) return;
  auto k = t->second.find(key);
  if (k == t->second.end()) return;
  t->second.erase(k);
  if (t->second.empty()) tables_.erase(t);
}

std::vector<std::string> Keydir::keys(std::string_view table, std::string_view pattern) const {
  std::vector<std::string> out;
  for (const KeyMatch& m : matching(table, pattern)) out.emplace_back(m.key);
  return out;
}

std::vector<KeyMatch> Keydir::matching(std::string_view table, std::string_view pattern) const {
  std::vector<KeyMatch> out;
  auto t = tables_.find(table);
  if (t == tables_.end()) return out;
  const KeyMatcher matcher(pattern);
  for (auto k = t->second.lower_bound(matcher.prefix());
       k != t->second.end() && k->first.starts_with(matcher.prefix()); ++k) {
    auto matched = matcher.matches(k->first);
    if (!matched) return {};
    if (*matched) out.push_back(KeyMatch{k->first, k->second});
  }
  return out;
}

std::vector<std::string> Keydir::tables() const {
  std::vector<std::string> out;
  out.reserve(tables_.size());
  for (const auto& [table, entries] : tables_) out.push_back(table);
  return out;
}

base::Result<ScanResult> scanFile(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return base::fail(base::pathError("stat", path, errno));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > kMaxFileSize) {
    return base::fail(fmt::format("jsondb: {}: file is larger than 4 GiB", path));
  }

  ScanResult scan;
  ScanReader reader(fd, path);
  uint64_t cpos = 0;
  std::string fullKey;
  while (cpos < size) {
    unsigned char head[kHeaderSize];
    auto got = reader.read(reinterpret_cast<char*>(head), kHeaderSize);
    if (!got) return base::fail(got.error());
    if (*got != kHeaderSize) {
      return base::fail(
          fmt::format("jsondb: invalid header size. Expected {} got {} bytes", kHeaderSize, *got));
    }
    const RecordHeader header = decodeHeader(head);

    // The key length is checked against what is left of the file first, so
    // that a damaged length never allocates more than the file holds.
    const uint64_t keyAvail = std::min<uint64_t>(header.keySize, size - cpos - kHeaderSize);
    fullKey.resize(keyAvail);
    got = reader.read(fullKey.data(), keyAvail);
    if (!got) return base::fail(got.error());
    if (*got != header.keySize) {
      return base::fail(
          fmt::format("jsondb: invalid key size. Expected {} got {} bytes", header.keySize, *got));
    }

    const uint64_t vpos = cpos + kHeaderSize + header.keySize;
    if (header.valueSize > size - vpos) {
      return base::fail(shortValueError(header.valueSize, static_cast<size_t>(size - vpos),
                                        static_cast<uint32_t>(vpos)));
    }
    reader.skip(header.valueSize);

    auto parts = splitFullKey(fullKey);
    if (!parts) {
      return base::fail(fmt::format("jsondb: record at pos {} has no \"|\" in its key", cpos));
    }
    if (header.valueSize > 0) {
      scan.keydir.set(parts->table, parts->key,
                      KeydirEntry{header.valueSize, static_cast<uint32_t>(vpos)});
    } else {
      scan.keydir.remove(parts->table, parts->key);
      ++scan.tombstones;
    }
    ++scan.records;
    cpos = vpos + header.valueSize;
  }
  scan.cpos = static_cast<uint32_t>(cpos);
  return scan;
}

}  // namespace jsondb::internal
