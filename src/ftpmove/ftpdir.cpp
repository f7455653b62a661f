// Directory passes over FTP.
#include "fsglob/path.h"
#include "ftp/ftp.h"
#include "ftpmove/pass.h"
#include "ftpmove/routines.h"

namespace ftpmove {

// Changing folder first lets each upload use the bare file name, and a missing remote folder ends
// the pass before the local one is read.
Pass sendDirFTP(const PassArgs& a, ftp::ServerConn& c) {
  PassLog log(a.observer, a.server);
  if (auto err = c.ChangeDir(a.remoteDir)) return log.end(a.ctx, err, ErrStopped);
  auto files = localFiles(a.localDir, a.pattern, log);
  if (!files) return log.end(a.ctx, files.error(), ErrStopped);
  for (const std::string& path : *files) {
    if (a.ctx.cancelled()) return log.end(a.ctx, ErrStopped, ErrStopped);
    std::string name(fsglob::Base(path));
    if (auto err = c.Upload(path, name)) return log.end(a.ctx, err, ErrStopped);
    // Recorded before the local delete, so a sent file is reported even when deleting it fails; it
    // then stays and matches again in the next pass.
    log.moved(name);
    if (auto err = removeLocal(path)) return log.end(a.ctx, err, ErrStopped);
  }
  return log.end(a.ctx, {}, ErrStopped);
}

Pass receiveDirFTP(const PassArgs& a, ftp::ServerConn& c) {
  PassLog log(a.observer, a.server, a.failed);
  if (auto err = c.ChangeDir(a.remoteDir)) return log.end(a.ctx, err, ErrStopping);
  auto entries = c.List(".");
  if (!entries) return log.end(a.ctx, entries.error(), ErrStopping);
  for (const ftp::Entry& e : *entries) {
    if (!remoteMatch(a.pattern, e.Name)) continue;
    if (a.ctx.cancelled()) return log.end(a.ctx, ErrStopping, ErrStopping);
    // Folders and other non-files go by in silence; the type is tested first so that unsafe tells
    // the observer of files alone.
    if (e.Type != ftp::EntryType::File || log.unsafe(e.Name)) continue;
    if (log.unusable(e.Name, {e.Size, e.Time.time_since_epoch().count(), 0})) continue;
    // The local path comes first here, the reverse of SFTPSession::Download.
    if (auto err = c.Download(fsglob::Join(a.localDir, e.Name), e.Name)) {
      return log.end(a.ctx, err, ErrStopping);
    }
    // The file is safely here: it counts as received even if it stays on the server.
    base::Error err = c.Delete(e.Name);
    log.moved(e.Name);
    if (err) return log.end(a.ctx, err, ErrStopping);
  }
  return log.end(a.ctx, {}, ErrStopping);
}

}  // namespace ftpmove
