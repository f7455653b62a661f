#include "csvtail/csvtail.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fstream>
#include <sstream>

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
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return base::pathError("open", path, errno);
  std::string text = formatRecord(row);
  // One write call with O_APPEND keeps concurrent rows from interleaving.
  const char* p = text.data();
  size_t left = text.size();
  base::Error err;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = base::pathError("write", path, errno);
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
  return err;
}

base::Result<std::vector<Record>> Read(const std::string& path, int limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::fail(base::pathError("open", path, errno));
  std::stringstream buf;
  buf << in.rdbuf();
  std::string text = buf.str();

  Reader reader(text);
  std::deque<Record> window;
  Record rec;
  while (true) {
    auto more = reader.next(rec);
    if (!more) return base::fail(more.error());
    if (!*more) break;
    if (limit <= 0) continue;
    window.push_back(std::move(rec));
    if (window.size() > static_cast<size_t>(limit)) window.pop_front();
  }
  return std::vector<Record>(window.rbegin(), window.rend());
}

}  // namespace csvtail
