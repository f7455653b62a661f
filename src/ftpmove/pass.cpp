/*
 * Chooses which files a directory pass takes and keeps the record that becomes its result. PassLog
 * gathers the moved names and the first unusable-name failure, calling the observer as it goes.
 * Receipts puts downloads into an output batch, whose units report each file to the PassLog and
 * then delete the remote copy. Ending a pass moves the names out of the log, so it is the last
 * call made on either object.
 */
#include "ftpmove/pass.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/quote.h"
#include "base/staging.h"
#include "fsglob/glob.h"
#include "fsglob/path.h"
#include "ftp/parse.h"

namespace ftpmove {

base::Result<std::vector<std::string>> localFiles(const std::string& localDir,
                                                  const std::string& pattern, PassLog& log) {
  auto entries = fsglob::globFiles(fsglob::join(localDir, pattern));
  if (!entries) return base::fail(entries.error());
  std::vector<std::string> files;
  for (fsglob::Entry& entry : *entries) {
    if (entry.kind == fsglob::Kind::File) {
      files.push_back(std::move(entry.path));
    } else {
      log.notRegular(entry.path, fsglob::kindName(entry.kind));
    }
  }
  return files;
}

bool remoteMatch(const std::string& pattern, const std::string& name) {
  auto m = fsglob::match(pattern, name);
  return m && *m;
}

void PassLog::moved(const std::string& name) {
  names_.push_back(name);
  if (observer_.moved) observer_.moved(name);
}

// Unlike unusable(), this sets no failure, so such a name alone does not make the pass fail.
bool PassLog::unsafe(const std::string& name) {
  if (ftp::isPlainName(name)) return false;
  if (observer_.skipped) {
    observer_.skipped(name, fmt::format("passed over the remote name {} from {}: it is not a "
                                        "plain file name",
                                        base::quoted(name), server_));
  }
  return true;
}

std::string localNameProblem(std::string_view name) {
  for (char c : name) {
    // Without the cast, where char is signed, the bytes of UTF-8 letters would be negative and
    // count as control characters: 0xC3 would compare as -61.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "it holds a control character";
  }
  if (name.size() > NAME_MAX) return fmt::format("it is longer than {} bytes", NAME_MAX);
  if (name == base::kStagingFolder) return "it is the name of the staging folder";
  return {};
}

bool PassLog::unusable(const std::string& name, const base::FailedInputs::Stamp& stamp) {
  std::string why = localNameProblem(name);
  if (why.empty()) return false;
  // A file already remembered with this stamp is passed over silently and leaves firstFailure_
  // alone, so it does not fail every later pass.
  if (failed_ && failed_->unchanged(name, stamp)) return true;
  base::Error err(fmt::format("cannot receive {} from {}: {}", base::quoted(name), server_, why));
  if (observer_.failed) observer_.failed(name, err);
  if (failed_) failed_->remember(name, stamp);
  if (!firstFailure_) firstFailure_ = err;
  return true;
}

void PassLog::notRegular(const std::string& path, std::string_view kind) {
  if (observer_.skipped) {
    observer_.skipped(std::string(fsglob::base(path)),
                      fmt::format("passed over {}: not a regular file: {}", path, kind));
  }
}

Pass PassLog::end(const base::Context& ctx, base::Error err, const base::Error& stopErr) {
  if (err && ctx.canceled()) err = stopErr;
  // An unusable name surfaces only when nothing else ended the pass.
  if (!err) err = firstFailure_;
  return Pass{std::move(names_), std::move(err)};
}

Receipts::Receipts(const std::string& localDir, const Observer& observer, PassLog& log)
    : localDir_(localDir), log_(log) {
  batch_.onNameTaken = observer.nameTaken;
}

base::Error Receipts::open(base::AtomicFile& file, const std::string& name) {
  return batch_.open(file, fsglob::join(localDir_, name));
}

base::Error Receipts::add(base::AtomicFile file, const std::string& name,
                          std::function<base::Error()> deleteRemote) {
  // The callback takes its own copy of the name, since the unit may be committed after the caller
  // has gone on to other files.
  base::OutputBatch::Unit unit;
  // The file is safely here: it counts as received even if it stays on the server.
  unit.add(std::move(file), [this, name](const std::string&) { log_.moved(name); });
  unit.then(std::move(deleteRemote));
  return batch_.submit(std::move(unit));
}

Pass Receipts::end(const base::Context& ctx, base::Error err) {
  // The commit sits in the initialiser of the else-if, so it runs even when err is already set;
  // the earlier error then wins over the commit's.
  if (ctx.canceled()) {
    batch_.discard();
  } else if (base::Error committed = batch_.commit(); !err) {
    err = committed;
  }
  // A stop that came while the group was committed ends the pass as stopped too.
  if (!err && ctx.canceled()) err = ErrStopping;
  return log_.end(ctx, std::move(err), ErrStopping);
}

base::Error removeLocal(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return base::pathError("remove", path, errno);
  return {};
}

}  // namespace ftpmove
