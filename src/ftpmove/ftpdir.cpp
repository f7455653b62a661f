// Directory passes over FTP.
#include "fsglob/path.h"
#include "ftp/ftp.h"
#include "ftpmove/pass.h"
#include "ftpmove/routines.h"

namespace ftpmove {

// Changes into the remote folder first, since uploads use bare names. A file is logged as moved
// before its local copy is removed, so a failed removal ends the pass with the file still among
// those moved.
Pass sendDirFTP(const PassArgs& a, ftp::ServerConn& c) {
  PassLog log(a.observer, a.server);
  if (auto err = c.ChangeDir(a.remoteDir)) return log.end(a.ctx, err, ErrStopped);
  auto files = localFiles(a.localDir, a.pattern, log);
  if (!files) return log.end(a.ctx, files.error(), ErrStopped);
  for (const std::string& path : *files) {
    if (a.ctx.canceled()) return log.end(a.ctx, ErrStopped, ErrStopped);
    std::string name(fsglob::base(path));
    if (auto err = c.Upload(path, name)) return log.end(a.ctx, err, ErrStopped);
    log.moved(name);
    if (auto err = removeLocal(path)) return log.end(a.ctx, err, ErrStopped);
  }
  return log.end(a.ctx, {}, ErrStopped);
}

// Once `receipts` exists, every exit goes through its end and no longer straight to the log's.
Pass receiveDirFTP(const PassArgs& a, ftp::ServerConn& c) {
  PassLog log(a.observer, a.server, a.failed);
  if (auto err = c.ChangeDir(a.remoteDir)) return log.end(a.ctx, err, ErrStopping);
  auto entries = c.List(".");
  if (!entries) return log.end(a.ctx, entries.error(), ErrStopping);
  Receipts receipts(a.localDir, a.observer, log);
  for (const ftp::Entry& e : *entries) {
    if (!remoteMatch(a.pattern, e.Name)) continue;
    if (a.ctx.canceled()) return receipts.end(a.ctx, ErrStopping);
    // Folders and links are passed over before log.unsafe sees their names.
    if (e.Type != ftp::EntryType::File || log.unsafe(e.Name)) continue;
    if (log.unusable(e.Name, {e.Size, e.Time.time_since_epoch().count(), 0})) continue;
    base::AtomicFile file;
    if (auto err = receipts.open(file, e.Name)) return receipts.end(a.ctx, err);
    // A failed download returns before receipts.add, so no deletion is handed over for that file.
    if (auto err = c.Download(file, e.Name)) return receipts.end(a.ctx, err);
    // Only handed over here, to run once the file is stored; it holds its own copy of the name but
    // refers to the connection.
    auto deleteRemote = [&c, name = e.Name] { return c.Delete(name); };
    if (auto err = receipts.add(std::move(file), e.Name, deleteRemote)) {
      return receipts.end(a.ctx, err);
    }
  }
  return receipts.end(a.ctx, {});
}

}  // namespace ftpmove
