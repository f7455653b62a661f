/*
 * Gathers finished outputs in units and, once a limit is reached or the caller asks, commits them
 * in fixed phases: flush the files, name them, flush their folders, run the steps, flush the
 * folders those changed. An error stays with its unit, so the other units go on. Units still held
 * at destruction are dropped, so the caller must commit last.
 */
#include "base/outputbatch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "base/staging.h"

namespace base {
namespace {

// Flushes that wait together share the file system's journal commits, where
// one thread would wait for one commit per file.
constexpr size_t kSyncThreads = 8;

// The threads draw indexes from one shared counter, so each file is flushed once and its error
// lands in its own slot without a lock.
std::vector<Error> syncAll(const std::vector<AtomicFile*>& files) {
  std::vector<Error> errors(files.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < files.size();) errors[i] = files[i]->sync();
  };
  {
    std::vector<std::jthread> helpers;
    for (size_t n = 1; n < std::min(files.size(), kSyncThreads); ++n) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the others and this one do the rest
      }
    }
    work();
  }
  return errors;
}

}  // namespace

void OutputBatch::Unit::add(AtomicFile file, std::function<void(const std::string&)> placed) {
  outputs_.push_back({std::move(file), std::move(placed), {}});
}

void OutputBatch::Unit::then(std::function<Error()> step, std::vector<std::string> folders) {
  step_ = std::move(step);
  folders_ = std::move(folders);
}

OutputBatch::~OutputBatch() {
  discard();
  for (const std::string& folder : tidied_) tidyStaging(folder);
}

Error OutputBatch::open(AtomicFile& file, const std::string& target, mode_t mode) {
  std::string folder = parentFolder(target);
  if (tidied_.insert(folder).second) tidyStaging(folder);
  return file.open(target, mode, AtomicFile::Place::Staged);
}

Error OutputBatch::submit(Unit unit) {
  // A unit without outputs counts as one file, so that units holding only a step reach the limit
  // too.
  files_ += std::max<size_t>(unit.outputs_.size(), 1);
  for (const auto& out : unit.outputs_) {
    struct stat st;
    if (::fstat(out.file.fd(), &st) == 0) bytes_ += static_cast<std::uint64_t>(st.st_size);
  }
  units_.push_back(std::move(unit));
  if (files_ < limits_.files && bytes_ < limits_.bytes) return {};
  return commit();
}

Error OutputBatch::commit() {
  std::vector<Unit> units = std::exchange(units_, {});
  files_ = 0;
  bytes_ = 0;
  if (beforeNaming) beforeNaming();

  std::vector<AtomicFile*> files;
  for (Unit& u : units) {
    for (auto& out : u.outputs_) files.push_back(&out.file);
  }
  std::vector<Error> synced = syncAll(files);

  // Named one by one, so that outputs of one batch that want the same name
  // get numbers too.
  std::map<std::string, Error> outFolders;
  size_t next = 0;
  for (Unit& u : units) {
    for (auto& out : u.outputs_) {
      // The errors lie in the order the files were gathered, so the index advances for outputs of
      // a failed unit as well.
      const Error& err = synced[next++];
      if (!u.err_ && err) u.err_ = err;
      // Outputs named before the failure keep their names and may still be reported as placed, but
      // the unit's step will not run.
      if (u.err_) {
        out.file.discard();
        continue;
      }
      std::string target = out.file.target();
      auto got = out.file.placeUnderFreeName();
      if (!got) {
        u.err_ = got.error();
        continue;
      }
      if (*got != target && onNameTaken) onNameTaken(target, *got);
      out.got = std::move(*got);
      outFolders.emplace(parentFolder(out.got), Error());
    }
  }
  for (auto& [folder, err] : outFolders) err = syncFolder(folder);

  std::set<std::string> stepFolders = std::exchange(touched_, {});
  for (Unit& u : units) {
    for (auto& out : u.outputs_) {
      if (out.got.empty()) continue;
      if (const Error& err = outFolders[parentFolder(out.got)]) {
        if (!u.err_) u.err_ = err;
        continue;
      }
      if (out.placed) out.placed(out.got);
    }
    // By now the unit's outputs and their folder entries are flushed, so a step may remove the
    // input.
    if (u.err_ || !u.step_) continue;
    u.err_ = u.step_();
    // Added even when the step failed, as it may have changed some folders first.
    stepFolders.insert(u.folders_.begin(), u.folders_.end());
  }
  // Belongs to no unit: it is returned only when every unit succeeded, and done_ does not hear it.
  Error folderErr;
  for (const std::string& folder : stepFolders) {
    if (Error err = syncFolder(folder); err && !folderErr) folderErr = err;
  }
  Error first;
  for (Unit& u : units) {
    if (u.done_) u.done_(u.err_);
    if (u.err_ && !first) first = u.err_;
  }
  return first ? first : folderErr;
}

void OutputBatch::discard() {
  units_.clear();
  files_ = 0;
  bytes_ = 0;
  touched_.clear();
}

}  // namespace base
