/*
 * Tracks job files by stamp (inode, size and modification time) to tell this window's own reads
 * and writes from changes made elsewhere. Each entry holds two stamps: rescan compares the last
 * one looked at, while save compares the one the cached job came from. They differ after a file
 * changed and failed to load, which stops both endless retries and an overwrite of the changed
 * file.
 */
#include "vemorungui/jobfiles.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace gui {

bool JobFiles::stampOf(const std::string& path, Stamp& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out.inode = static_cast<long long>(st.st_ino);
  out.size = static_cast<long long>(st.st_size);
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  out.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

// The caller takes the stamp before the file is read, so a write in between leaves an older stamp
// here and the next rescan reads the file again.
base::Error JobFiles::load(const std::string& name, const Stamp& stamp) {
  Seen& seen = files_[name];
  // Set before reading, so that a broken file is not tried again until its stamp changes. On
  // failure the loaded stamp keeps its former value.
  seen.seen = stamp;
  auto job = serv::LoadFile(rt_.FullPath(name));
  if (!job) return job.error();
  rt_.Update(name, name, std::shared_ptr<serv::Job>(std::move(*job)));
  seen.loaded = stamp;
  seen.hasLoaded = true;
  return {};
}

std::vector<std::string> JobFiles::loadAll() {
  files_.clear();
  base::ignoreError(rt_.Preload(),
                    "Preload leaves out the files that fail to load; they are read again here, "
                    "to gather each one's error for the operator");
  std::vector<std::string> failures;
  for (const std::string& name : rt_.glob()) {
    Stamp stamp;
    // The file went away between the listing and this look at it.
    if (!stampOf(rt_.FullPath(name), stamp)) continue;
    if (rt_.Get(name)) {
      files_[name] = Seen{stamp, stamp, true};
    } else if (base::Error err = load(name, stamp)) {
      failures.push_back(fmt::format("{}: {}", name, err.text()));
    }
  }
  return failures;
}

base::Error JobFiles::save(const std::string& name, serv::Job& job) {
  std::string path = rt_.FullPath(name);
  Stamp onDisk;
  if (stampOf(path, onDisk)) {
    auto it = files_.find(name);
    // An entry whose load never succeeded counts as not loaded, so a broken file is not
    // overwritten either.
    if (it == files_.end() || !it->second.hasLoaded) {
      return base::Error(fmt::format("{} exists on disk but is not loaded", name));
    }
    if (!(it->second.loaded == onDisk)) {
      return base::Error(fmt::format("{} was changed on disk by another program", name));
    }
  }
  if (base::Error err = job.SaveFile(path)) return err;
  // Stamped again after the write, or the next rescan would take this save for a foreign change.
  Stamp written;
  if (stampOf(path, written)) files_[name] = Seen{written, written, true};
  return {};
}

base::Error JobFiles::removeFile(const std::string& name) {
  std::string path = rt_.FullPath(name);
  if (::unlink(path.c_str()) != 0) return base::pathError("remove", path, errno);
  files_.erase(name);
  return {};
}

void JobFiles::forget(const std::string& name) { files_.erase(name); }

JobFiles::Changes JobFiles::rescan() {
  Changes changes;
  for (const std::string& name : rt_.glob()) {
    Stamp stamp;
    if (!stampOf(rt_.FullPath(name), stamp)) continue;
    auto it = files_.find(name);
    if (it != files_.end() && it->second.seen == stamp) continue;
    if (base::Error err = load(name, stamp)) {
      changes.failures.push_back(fmt::format("{}: {}", name, err.text()));
    } else {
      changes.reloaded.push_back(name);
    }
  }
  return changes;
}

}  // namespace gui
