#include "csvtail/csvtail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <fstream>
#include <sstream>

#include "base/fd.h"
#include "base/utf8.h"
#include "csvtail/reader.h"

namespace csvtail {
namespace {

bool needsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  char32_t first;
  if (base::decodeUtf8(field, first) == 0) return false;
  return base::isSpaceRune(first);
}

// The first block read from the end of a file; each further try reads four
// times as much.
constexpr size_t kFirstTailBlock = size_t{64} * 1024;

// Where the newest `limit` records of `text`, the bytes that end a file, begin:
// the offset of the limit-th record start from the end, or npos when `text`
// holds fewer starts. A record starts after a line feed that an even number of
// double quotes follows up to the end (the file ends outside any quoted field),
// unless an empty line follows it, which readers skip.
size_t newestStart(std::string_view text, int limit) {
  bool quoted = false;
  int starts = 0;
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == '"') {
      quoted = !quoted;
      continue;
    }
    if (text[i] != '\n' || quoted) continue;
    std::string_view rest = text.substr(i + 1);
    if (rest.empty() || rest[0] == '\n' || rest.substr(0, 2) == "\r\n") continue;
    if (++starts == limit) return i + 1;
  }
  return std::string_view::npos;
}

// Reads the `size` bytes at `offset` of the open file `fd`.
base::Result<std::string> readAt(int fd, const std::string& path, off_t offset, size_t size) {
  std::string buf(size, '\0');
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, buf.data() + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::fail(base::pathError("read", path, errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  buf.resize(got);
  return buf;
}

// Parses `text` and keeps its last `limit` records, oldest first.
base::Result<std::deque<Record>> lastRecords(std::string_view text, int limit) {
  Reader reader(text);
  std::deque<Record> window;
  Record rec;
  while (true) {
    auto more = reader.next(rec);
    if (!more) return base::fail(more.error());
    if (!*more) return window;
    if (limit <= 0) continue;
    window.push_back(std::move(rec));
    if (window.size() > static_cast<size_t>(limit)) window.pop_front();
  }
}

}  // namespace

std::string formatRecord(const Record& row) {
  std::string out;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = row[i];
    if (!needsQuotes(f)) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"')
        out += "\"\"";
      else if (c == '\n')
        out += "\r\n";
      else
        out += c;
    }
    out += '"';
  }
  out += "\r\n";
  return out;
}

base::Error Add(const std::string& path, const Record& row) {
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return base::pathError("open", path, errno);
  std::string text = formatRecord(row);
  // One write call with O_APPEND keeps concurrent rows from interleaving.
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::pathError("write", path, errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

base::Result<std::vector<Record>> Read(const std::string& path, int limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::fail(base::pathError("open", path, errno));
  std::stringstream buf;
  buf << in.rdbuf();
  std::string text = buf.str();

  auto window = lastRecords(text, limit);
  if (!window) return base::fail(window.error());
  return std::vector<Record>(window->rbegin(), window->rend());
}

base::Result<std::vector<Record>> tail(const std::string& path, int limit, std::uint64_t* end) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return base::fail(base::pathError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::fail(base::pathError("stat", path, errno));
  const auto size = static_cast<size_t>(st.st_size);
  if (end) *end = size;
  if (limit <= 0) return std::vector<Record>();

  for (size_t block = kFirstTailBlock;; block *= 4) {
    size_t start = size > block ? size - block : 0;
    auto text = readAt(fd.get(), path, static_cast<off_t>(start), size - start);
    if (!text) return base::fail(text.error());
    // A block that begins inside the file begins inside a record; parsing
    // starts where the newest records do, so older bytes are never parsed.
    size_t cut = newestStart(*text, limit);
    if (cut == std::string_view::npos) {
      if (start > 0) continue;
      cut = 0;
    }
    auto window = lastRecords(std::string_view(*text).substr(cut), limit);
    if (!window) return base::fail(window.error());
    if (start == 0 || window->size() >= static_cast<size_t>(limit)) {
      return std::vector<Record>(window->rbegin(), window->rend());
    }
  }
}

base::Result<std::vector<Record>> readNew(const std::string& path, std::uint64_t& offset,
                                          bool& restarted, std::uint64_t upTo) {
  restarted = false;
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return base::fail(base::pathError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::fail(base::pathError("stat", path, errno));
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < offset) {
    offset = 0;
    restarted = true;
  }
  size = std::min(size, std::max(upTo, offset));
  auto text =
      readAt(fd.get(), path, static_cast<off_t>(offset), static_cast<size_t>(size - offset));
  if (!text) return base::fail(text.error());
  // Only complete records: up to the last line feed outside quotes (a row
  // being written may be cut anywhere).
  size_t end = 0;
  bool quoted = false;
  for (size_t i = 0; i < text->size(); ++i) {
    char c = (*text)[i];
    if (c == '"') quoted = !quoted;
    if (c == '\n' && !quoted) end = i + 1;
  }
  auto window = lastRecords(std::string_view(*text).substr(0, end), INT_MAX);
  if (!window) return base::fail(window.error());
  offset += end;
  return std::vector<Record>(window->begin(), window->end());
}

}  // namespace csvtail
