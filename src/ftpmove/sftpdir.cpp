// Directory passes over SFTP.
#include <fmt/format.h>

#include "fsglob/path.h"
#include "ftpmove/pass.h"
#include "ftpmove/routines.h"
#include "ftpmove/sftp.h"

namespace ftpmove {

namespace {

std::string remotePath(const std::string& dir, const std::string& name) {
  return fmt::format("{}/{}", dir, name);
}

}  // namespace

Pass sendDirSFTP(const PassArgs& a, SFTPSession& s) {
  PassLog log(a.observer, a.server);
  auto files = localFiles(a.localDir, a.pattern, log);
  if (!files) return log.end(a.ctx, files.error(), ErrStopped);
  for (const std::string& path : *files) {
    // Checked between files, so a stop leaves the remaining local files unsent and in place.
    if (a.ctx.canceled()) return log.end(a.ctx, ErrStopped, ErrStopped);
    std::string name(fsglob::base(path));
    if (auto err = s.Upload(path, remotePath(a.remoteDir, name))) {
      return log.end(a.ctx, err, ErrStopped);
    }
    // Recorded before the removal: the peer has the file by now, so it counts as moved even if
    // deleting the local copy fails and ends the pass.
    log.moved(name);
    if (auto err = removeLocal(path)) return log.end(a.ctx, err, ErrStopped);
  }
  return log.end(a.ctx, {}, ErrStopped);
}

Pass receiveDirSFTP(const PassArgs& a, SFTPSession& s) {
  PassLog log(a.observer, a.server, a.failed);
  auto entries = s.readDir(a.remoteDir);
  // Nothing is downloaded yet, so the log ends the pass directly; from here on every exit goes
  // through receipts.end(), which settles the files already handed over.
  if (!entries) return log.end(a.ctx, entries.error(), ErrStopping);
  Receipts receipts(a.localDir, a.observer, log);
  for (const RemoteEntry& e : *entries) {
    if (!remoteMatch(a.pattern, e.name)) continue;
    if (a.ctx.canceled()) return receipts.end(a.ctx, ErrStopping);
    if (e.folder || log.unsafe(e.name)) continue;
    // Size and time form the stamp, so a file replaced under the same bad name is reported again.
    if (log.unusable(e.name, {e.size, e.modified, 0})) continue;
    std::string remote = remotePath(a.remoteDir, e.name);
    base::AtomicFile file;
    if (auto err = receipts.open(file, e.name)) return receipts.end(a.ctx, err);
    if (auto err = s.Download(remote, file, e.size)) return receipts.end(a.ctx, err);
    // The deletion may run as late as receipts.end(), hence the copied path; the session must
    // still be alive then.
    if (auto err =
            receipts.add(std::move(file), e.name, [&s, remote] { return s.Remove(remote); })) {
      return receipts.end(a.ctx, err);
    }
  }
  return receipts.end(a.ctx, {});
}

}  // namespace ftpmove
