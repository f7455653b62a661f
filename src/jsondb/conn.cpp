/*
 * Runs a connection to an append-only key/value file whose live values are located through an
 * in-memory directory of offsets and sizes. Opening scans the whole file to build that directory;
 * reads then look up an entry and fetch the bytes from disk. Writes append a record first and
 * change the directory only after the append succeeds, so the two stay in step. Compaction copies
 * the live values to a second file, renames it over the first and rebuilds the directory from it,
 * since every offset may have moved.
 */
#include "jsondb/internal/conn.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>

#include "base/fd.h"
#include "jsondb/internal/quote.h"
#include "jsondb/internal/record.h"

namespace jsondb {

const base::Error KeyNotFound("Key not found");

namespace internal {
namespace {

// Compaction writes its records in batches of about this size.
constexpr size_t kCompactBatch = 1 << 20;

// A scan reads the values of consecutive keys with one read while they follow
// each other in the file with gaps of at most kScanGap bytes (the headers and
// keys of their records, or a few other records) within kScanSpan bytes.
constexpr uint64_t kScanGap = 4096;
constexpr uint64_t kScanSpan = 1 << 16;

// The offset just past a value.
uint64_t valueEnd(const KeydirEntry& e) { return uint64_t{e.vpos} + e.vsz; }

// The end of the run of matches from `first` on that one read covers.
size_t readRunEnd(const std::vector<KeyMatch>& found, size_t first) {
  const uint64_t start = found[first].entry.vpos;
  uint64_t end = valueEnd(found[first].entry);
  // The first match is taken whatever its size, so a value longer than kScanSpan still gets a read
  // of its own and the caller always moves forward.
  size_t next = first + 1;
  for (; next < found.size(); ++next) {
    const KeydirEntry& e = found[next].entry;
    // Key order need not be file order, so a value lying before `end` ends the run; testing that
    // first also keeps the unsigned subtraction from wrapping. With a run ending at 150, a value
    // at 4246 (gap 4096) still joins, while one at 4247 starts a new read.
    if (e.vpos < end || e.vpos - end > kScanGap || valueEnd(e) - start > kScanSpan) break;
    end = valueEnd(e);
  }
  return next;
}

// Makes a rename in the folder of `path` durable.
base::Error syncParentDir(const std::string& path) {
  auto slash = path.rfind('/');
  // Keeps the slash, so "data/x" gives "data/" and "/x" gives "/"; a bare file name gives the
  // current folder.
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  base::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return base::pathError("open", dir, errno);
  if (::fsync(fd.get()) != 0) return base::pathError("sync", dir, errno);
  return {};
}

}  // namespace

base::Result<std::unique_ptr<Conn>> Conn::open(const std::string& path, bool writable) {
  auto gf = GFile::open(path, writable ? GFile::Mode::ReadAppend : GFile::Mode::ReadOnly);
  if (!gf) return base::fail(gf.error());
  std::unique_ptr<Conn> conn(new Conn);
  conn->file_ = path;
  if (auto err = conn->attach(std::move(*gf))) return base::fail(err);
  return conn;
}

base::Error Conn::attach(GFile gf) {
  // The scan comes before any member is touched: if it fails, the connection keeps its previous
  // file, directory and counts.
  auto scan = scanFile(gf.fd(), gf.path());
  if (!scan) return scan.error();
  gf.setCpos(scan->cpos);
  gf_ = std::move(gf);
  keydir_ = std::make_unique<Keydir>(std::move(scan->keydir));
  counts_ = KeyCounts{scan->tombstones, scan->records};
  return {};
}

void Conn::requireOpen() const {
  // The directory is null after a compaction that could not reopen the file, whereas Close only
  // closes the file and is caught by the next check.
  if (!keydir_) throw std::logic_error("jsondb: key dir is nil");
  if (!gf_.isOpen()) throw std::logic_error("jsondb: active file is nil");
}

base::Error Conn::Close() {
  requireOpen();
  return gf_.close();
}

base::Result<std::string> Conn::getRaw(std::string_view table, std::string_view key) {
  requireOpen();
  const KeydirEntry* entry = keydir_->find(table, key);
  if (!entry) return base::fail(KeyNotFound);
  return gf_.readAt(entry->vpos, entry->vsz);
}

base::Error Conn::Get(std::string_view table, std::string_view key, nlohmann::json& target) {
  auto raw = getRaw(table, key);
  if (!raw) return raw.error();
  // With exceptions turned off, bad JSON comes back as a discarded value, and `target` is left
  // unchanged.
  auto value = nlohmann::json::parse(*raw, nullptr, false);
  if (value.is_discarded()) {
    return base::Error(fmt::format("jsondb: value of {}|{} is not valid JSON", table, key));
  }
  target = std::move(value);
  return {};
}

std::vector<std::string> Conn::Keys(std::string_view table, std::string_view pattern) {
  requireOpen();
  return keydir_->keys(table, pattern);
}

size_t Conn::count(std::string_view table, std::string_view pattern) {
  requireOpen();
  return keydir_->matching(table, pattern).size();
}

base::Error Conn::Scan(std::string_view table, std::string_view pattern,
                       const EntryVisitor& visit) {
  requireOpen();
  const std::vector<KeyMatch> found = keydir_->matching(table, pattern);
  for (size_t first = 0; first < found.size();) {
    const size_t end = readRunEnd(found, first);
    const uint64_t start = found[first].entry.vpos;
    const size_t size = valueEnd(found[end - 1].entry) - start;
    // Left uninitialised: only the bytes the read fills are looked at.
    const auto run = std::make_unique_for_overwrite<char[]>(size);
    auto got = gf_.readInto(start, run.get(), size);
    if (!got) return got.error();
    for (size_t i = first; i < end; ++i) {
      const KeydirEntry& e = found[i].entry;
      const size_t offset = e.vpos - start;
      // A read that hit the end of the file may still hold the run's earlier values, so each is
      // checked on its own. If 250 of 300 bytes arrived, a value of 100 bytes at offset 200 fails
      // and is reported as having 50.
      if (offset + e.vsz > *got) {
        return shortValueError(e.vsz, *got > offset ? *got - offset : 0, e.vpos);
      }
      if (base::Error err = visit(found[i].key, std::string_view(run.get() + offset, e.vsz))) {
        return err;
      }
    }
    first = end;
  }
  return {};
}

std::vector<std::string> Conn::tables() {
  requireOpen();
  return keydir_->tables();
}

// Only `attach` sets these counts, so Put and Delete do not change them.
KeyCounts Conn::Stats() const { return counts_; }

base::Result<int> Conn::Export(std::ostream& out, std::string_view table,
                               std::string_view pattern) {
  std::vector<std::string> keys = Keys(table, pattern);
  // Keys promises no order, so the sorted output is secured here.
  std::sort(keys.begin(), keys.end());
  out << "{\n";
  int written = 0;
  for (const std::string& key : keys) {
    if (written > 0) out << ",\n";
    auto raw = getRaw(table, key);
    if (!raw) return base::fail(raw.error());
    // The stored text is already JSON and is copied without being parsed. No matching key gives an
    // empty object, and a failed read leaves the output cut off midway.
    out << ' ' << quote(key) << " : " << *raw;
    ++written;
  }
  out << "\n}\n";
  out.flush();
  if (!out) return base::fail("jsondb: export: writing the output failed");
  return written;
}

base::Error Conn::writeRecord(std::string_view table, std::string_view key,
                              std::string_view value) {
  requireOpen();
  // The stored key is split at "|", so one inside either part would come back as a different table
  // or key at the next scan.
  if (table.find('|') != std::string_view::npos || key.find('|') != std::string_view::npos) {
    return base::Error(
        fmt::format("jsondb: table and key may not contain \"|\": {}|{}", table, key));
  }
  // Must be worked out before the append, which advances `cpos`. With `cpos` 100, table "t" and
  // key "ab", the value lands at 100 + 8 + 1 + 1 + 2 = 112.
  const uint64_t vpos = uint64_t{gf_.cpos()} + kHeaderSize + table.size() + 1 + key.size();
  if (auto err = gf_.append(encodeRecord(table, key, value))) return err;
  if (value.empty()) {
    keydir_->remove(table, key);
  } else {
    keydir_->set(table, key,
                 KeydirEntry{static_cast<uint32_t>(value.size()), static_cast<uint32_t>(vpos)});
  }
  return {};
}

base::Error Conn::Put(std::string_view table, std::string_view key, const nlohmann::json& value) {
  // Encoded JSON is never empty (an empty string takes two quotes), so Put cannot write a
  // tombstone by accident. Invalid UTF-8 is replaced instead of making `dump` throw.
  return writeRecord(table, key,
                     value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

base::Error Conn::Delete(std::string_view table, std::string_view key) {
  // The tombstone is appended even when the key is absent, so the file grows either way.
  return writeRecord(table, key, {});
}

base::Error Conn::Flush() {
  requireOpen();
  return gf_.sync();
}

base::Result<int> Conn::Import(std::istream& in, std::string_view table) {
  requireOpen();
  nlohmann::json doc;
  try {
    in >> doc;
  } catch (const nlohmann::json::exception& e) {
    return base::fail(fmt::format("jsondb: import: {}", e.what()));
  }
  if (!doc.is_object()) return base::fail("jsondb: import: the input is not a JSON object");
  int count = 0;
  for (const auto& [name, value] : doc.items()) {
    // Members go in one by one: when one fails, those before it stay stored.
    if (auto err = Put(table, name, value)) return base::fail(err);
    ++count;
  }
  return count;
}

base::Error Conn::writeCompacted(const std::string& tmpPath) {
  struct stat st;
  if (::fstat(gf_.fd(), &st) != 0) return base::pathError("stat", file_, errno);
  // A "~" file left by an interrupted compaction is stale: start it afresh.
  auto out = GFile::open(tmpPath, GFile::Mode::Truncate, st.st_mode & 07777);
  if (!out) return out.error();
  // The mode given at creation is narrowed by the umask and has no effect on a file that already
  // exists, so the permissions are set again explicitly.
  if (::fchmod(out->fd(), st.st_mode & 07777) != 0) return base::pathError("chmod", tmpPath, errno);

  base::Error err;
  std::string batch;
  // `forEach` returns nothing, so a failure leaves the callback through `err`, and returning false
  // stops the walk.
  keydir_->forEach([&](const std::string& table, const std::string& key, KeydirEntry entry) {
    auto value = gf_.readAt(entry.vpos, entry.vsz);
    if (!value) {
      err = value.error();
      return false;
    }
    batch += encodeRecord(table, key, *value);
    if (batch.size() >= kCompactBatch) {
      err = out->append(batch);
      batch.clear();
    }
    return !err;
  });
  if (!err && !batch.empty()) err = out->append(batch);
  // The data has to be on disk before the caller renames the file into place; otherwise a crash
  // could leave the new name on incomplete contents.
  if (!err) err = out->sync();
  base::Error closeErr = out->close();
  return err ? err : closeErr;
}

base::Error Conn::Compact() {
  requireOpen();
  const std::string tmpPath = file_ + "~";
  base::Error err = writeCompacted(tmpPath);
  // The rename replaces the data file in one step, so until it succeeds the old file stays whole
  // and this connection goes on using it.
  if (!err && ::rename(tmpPath.c_str(), file_.c_str()) != 0) {
    err = base::pathError("rename", tmpPath, errno);
  }
  if (err) {
    ::unlink(tmpPath.c_str());
    return err;
  }
  // From here the data file is the compacted one; the connection follows it.
  err = syncParentDir(file_);
  base::ignoreError(gf_.close(), "the old data file is replaced; the new one is opened next");
  auto gf = GFile::open(file_, GFile::Mode::ReadAppend);
  base::Error openErr = gf ? attach(std::move(*gf)) : gf.error();
  if (openErr) {
    // The old offsets do not fit the new file, so the directory is dropped and later calls throw
    // in `requireOpen`.
    keydir_.reset();
    return openErr;
  }
  return err;
}

base::Error Conn::AutoCompact() {
  requireOpen();
  // Exactly 50000 does not trigger it. Compacting writes no tombstones and the file is scanned
  // again, so the count restarts at zero.
  return counts_.DeadKeys > 50000 ? Compact() : base::Error();
}

}  // namespace internal

base::Result<std::unique_ptr<RWDatabase>> Open(const std::string& path) {
  auto conn = internal::Conn::open(path, true);
  if (!conn) return base::fail(conn.error());
  return std::unique_ptr<RWDatabase>(std::move(*conn));
}

base::Result<std::unique_ptr<Database>> OpenReadOnly(const std::string& path) {
  auto conn = internal::Conn::open(path, false);
  if (!conn) return base::fail(conn.error());
  // The caller gets the same Conn through the interface that has no writing methods, matching the
  // read-only descriptor.
  return std::unique_ptr<Database>(std::move(*conn));
}

}  // namespace jsondb
