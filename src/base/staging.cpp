#include "base/staging.h"

#include <dirent.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace base {
namespace {

// The name of a staged file is "<pid>.<n>.<boot>.<host>.tmp": the process
// that writes it, a counter within the process, the first characters of the
// boot id and the host name. A file of this host is stale when it comes from
// an earlier boot or from a process that no longer runs; the host name keeps
// the hands of other hosts sharing the folder off their own files.
struct Owner {
  std::string boot;
  std::string host;
};

const Owner& self() {
  static const Owner owner = [] {
    Owner o;
    if (FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
      char id[64] = {};
      if (std::fgets(id, sizeof id, f)) o.boot.assign(id, std::min<size_t>(8, std::strlen(id)));
      std::fclose(f);
    }
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    o.host = host;
    // A host name never holds a "/", but the name must stay one path element.
    for (char& c : o.host) {
      if (c == '/') c = '_';
    }
    return o;
  }();
  return owner;
}

// The process id is not kept: a forked child must not write under its parent's.
std::string stagedName(unsigned seq) {
  return fmt::format("{}.{}.{}.{}.tmp", ::getpid(), seq, self().boot, self().host);
}

bool running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// True for a file name of this host whose writer can no longer finish it.
bool isStale(std::string_view name) {
  constexpr std::string_view suffix = ".tmp";
  if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) {
    return false;
  }
  name.remove_suffix(suffix.size());
  std::string_view parts[3];
  for (auto& part : parts) {
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    part = name.substr(0, dot);
    name.remove_prefix(dot + 1);
  }
  if (name != self().host) return false;
  if (parts[2] != self().boot) return true;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), pid);
  if (ec != std::errc() || end != parts[0].data() + parts[0].size() || pid <= 0) return false;
  return !running(pid);
}

}  // namespace

std::string parentFolder(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(slash == 0 ? "/" : path.substr(0, slash));
}

std::string stagingFolder(std::string_view folder) {
  std::string path(folder.empty() ? "." : folder);
  if (path.back() != '/') path += '/';
  return path.append(kStagingFolder);
}

bool isStaged(std::string_view path) {
  while (!path.empty()) {
    auto slash = path.find('/');
    if (path.substr(0, slash) == kStagingFolder) return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

Result<std::string> createStaged(std::string_view target,
                                 const std::function<int(const std::string&)>& make) {
  static std::atomic<unsigned> counter{0};
  std::string folder = stagingFolder(parentFolder(target));
  // Another task may remove the empty staging folder between our mkdir and
  // our create; a few rounds settle that.
  for (int madeFolder = 0; madeFolder < 100;) {
    std::string path = folder + "/" + stagedName(counter++);
    int err = make(path);
    if (err == 0) return path;
    if (err == EEXIST) continue;
    if (err != ENOENT) return fail(pathError("open", target, err));
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      return fail(pathError("open", target, errno));
    }
    ++madeFolder;
  }
  return fail(pathError("open", target, ENOENT));
}

void tidyStaging(std::string_view folder) {
  std::string staging = stagingFolder(folder);
  DIR* dir = ::opendir(staging.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(dir)) {
    if (isStale(e->d_name)) stale.emplace_back(e->d_name);
  }
  ::closedir(dir);
  const std::string prefix = staging + "/";
  for (const std::string& name : stale) ::unlink((prefix + name).c_str());
  // Fails harmlessly while another task still writes in it.
  ::rmdir(staging.c_str());
}

}  // namespace base
