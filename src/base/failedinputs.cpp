/*
 * Remembers failed inputs by name and forgets them by mark and sweep: a matching lookup or a new
 * failure marks an entry, and the next pass start erases the unmarked ones and clears the other
 * marks.
 */
#include "base/failedinputs.h"

#include <sys/stat.h>

namespace base {

void FailedInputs::startPass() {
  std::erase_if(failed_, [](const auto& kv) { return !kv.second.seen; });
  for (auto& [name, entry] : failed_) entry.seen = false;
}

bool FailedInputs::unchanged(const std::string& name, const Stamp& stamp) {
  auto it = failed_.find(name);
  if (it == failed_.end()) return false;
  if (it->second.stamp != stamp) {
    failed_.erase(it);
    return false;
  }
  it->second.seen = true;
  return true;
}

void FailedInputs::remember(const std::string& name, const Stamp& stamp) {
  failed_[name] = Entry{stamp, true};
}

std::optional<FailedInputs::Stamp> fileStamp(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  // 2 s and 5 ns become 2'000'000'005, so each time compares as one integer.
  auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return FailedInputs::Stamp{static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim),
                             ns(st.st_ctim)};
}

}  // namespace base
