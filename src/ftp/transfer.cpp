// File transfers and listings built on the data commands.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "base/atomicfile.h"
#include "base/fd.h"
#include "ftp/ftp.h"

namespace ftp {

namespace {

// A listing line may be at most this long.
constexpr std::size_t kMaxListLine = 65536;
// Entries held from one listing and the bytes it may take, so that an
// endless listing cannot exhaust memory.
constexpr std::size_t kMaxListEntries = 1 << 20;
constexpr std::size_t kMaxListBytes = std::size_t(64) << 20;

const base::Error ErrListLineTooLong("ftp: listing line too long");
const base::Error ErrListTooLong("ftp: listing has too many entries");
const base::Error ErrListTooLarge("ftp: listing longer than 64 MiB");

int currentLocalYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

}  // namespace

base::Error ServerConn::readLines(std::string_view verb, const std::string& path,
                                  const std::function<void(std::string_view)>& line) {
  auto data = cmdDataConnFrom(0, verb, path);
  if (!data) return data.error();
  Response r(std::move(*data), this);
  // A listing is the answer to one command: it has a time limit as a whole.
  auto until = net::Clock::now() + kListTimeFactor * ioTimeout_;
  std::vector<char> buf(kCopyBuffer);
  std::string pending;
  std::size_t lines = 0;
  std::size_t bytes = 0;
  for (;;) {
    auto n = r.Read(buf);
    if (!n) return n.error();
    if (*n == 0) break;
    if ((bytes += *n) > kMaxListBytes) return ErrListTooLarge;
    if (net::Clock::now() > until) {
      return base::Error::wrap(
          fmt::format("ftp: listing not complete within {} times {}: i/o timeout", kListTimeFactor,
                      ioLimitText()),
          net::ErrTimeout);
    }
    std::string_view chunk(buf.data(), *n);
    for (std::size_t lf; (lf = chunk.find('\n')) != std::string_view::npos;) {
      if (pending.size() + lf > kMaxListLine + 1) return ErrListLineTooLong;
      pending.append(chunk.substr(0, lf));
      if (!pending.empty() && pending.back() == '\r') pending.pop_back();
      if (++lines > kMaxListEntries) return ErrListTooLong;
      line(pending);
      pending.clear();
      chunk.remove_prefix(lf + 1);
    }
    if (pending.size() + chunk.size() > kMaxListLine + 1) return ErrListLineTooLong;
    pending.append(chunk);
  }
  if (!pending.empty()) line(pending);  // the last line may lack its LF
  // A closing reply other than 226 (426, or 522 for a refused TLS data
  // connection) means the listing is cut short or missing: taking it as
  // complete would pass over files without a word.
  return r.Close();
}

base::Result<std::vector<Entry>> ServerConn::List(const std::string& path) {
  std::vector<Entry> entries;
  int year = currentLocalYear();
  bool mlsd = mlstSupported_;
  base::Error err = readLines(mlsd ? "MLSD" : "LIST", path, [&](std::string_view line) {
    auto e = mlsd ? parseRFC3659ListLine(line) : parseListLine(line, year);
    if (e) entries.push_back(std::move(*e));
  });
  if (err) return base::fail(err);
  return entries;
}

base::Result<std::vector<std::string>> ServerConn::NameList(const std::string& path) {
  std::vector<std::string> names;
  base::Error err =
      readLines("NLST", path, [&](std::string_view line) { names.emplace_back(line); });
  if (err) return base::fail(err);
  return names;
}

base::Error ServerConn::Download(const std::string& local, const std::string& remote) {
  base::AtomicFile file;
  if (auto err = file.open(local, 0666, base::AtomicFile::Place::Staged)) return err;
  if (auto err = Download(file, remote)) return err;
  return file.commit();
}

base::Error ServerConn::Download(base::AtomicFile& into, const std::string& remote) {
  auto r = RetrFrom(remote, 0);
  if (!r) return r.error();
  std::vector<char> buf(kCopyBuffer);
  for (;;) {
    auto n = (*r)->Read(buf);
    if (!n) return n.error();
    if (*n == 0) break;
    if (auto err = into.write(std::string_view(buf.data(), *n))) return err;
  }
  // Only a transfer the server confirms is complete.
  return (*r)->Close();
}

base::Error ServerConn::Upload(const std::string& local, const std::string& remote) {
  base::UniqueFd fd(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return base::pathError("open", local, errno);
  return Stor(remote, [&](std::span<char> buf) -> base::Result<std::size_t> {
    for (;;) {
      ssize_t n = ::read(fd.get(), buf.data(), buf.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return base::fail(base::pathError("read", local, errno));
    }
  });
}

base::Error ServerConn::RemoveDirRecur(const std::string& path) {
  if (auto err = ChangeDir(path)) return err;
  auto current = CurrentDir();
  if (!current) return current.error();
  auto entries = List(*current);
  for (const Entry& e : entries.value_or(std::vector<Entry>{})) {
    if (e.Name == "." || e.Name == ".." || !isPlainName(e.Name)) continue;
    base::Error err =
        e.Type == EntryType::Folder ? RemoveDirRecur(*current + "/" + e.Name) : Delete(e.Name);
    if (err) return err;
  }
  if (auto err = ChangeDirToParent()) return err;
  return RemoveDir(*current);
}

}  // namespace ftp
