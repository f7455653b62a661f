/*
 * Finds the paths that match a wildcard pattern by walking it folder by folder. The pattern is
 * split at its last "/"; a folder part with wildcards is resolved first by recursion, and each
 * folder found is then searched for the last element. A second entry point builds on that result,
 * looks at each path with lstat and keeps what is not a folder or staged, labelled with its kind.
 */
#include "fsglob/glob.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/staging.h"
#include "fsglob/internal/pattern.h"
#include "fsglob/path.h"

namespace fsglob {
namespace {

// A backslash counts too, because an escaped name must go through the matcher to lose its escapes.
bool hasMeta(std::string_view path) {
  return path.find_first_of("*?[\\") != std::string_view::npos;
}

// The folder part of a pattern as a path: "" is ".", a trailing "/" goes.
std::string folderPath(std::string_view dir) {
  if (dir.empty()) return ".";
  if (dir == "/") return "/";
  dir.remove_suffix(1);
  return std::string(dir);
}

// Appends the entries of `dir` whose names match `pattern`, sorted by name.
// Only matches are kept, so a huge folder costs no memory beyond them.
void globFolder(const std::string& dir, const internal::Pattern& pattern,
                std::vector<std::string>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (pattern.matches(name)) names.emplace_back(name);
  }
  ::closedir(d);
  // readdir promises no order. Sorting is per folder, and the folders keep the order in which they
  // were found.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) out.push_back(join(dir, name));
}

// Folder parts with wildcards are globbed first, then each folder found is
// searched for the last element.
base::Result<std::vector<std::string>> globChecked(std::string_view pattern) {
  if (!hasMeta(pattern)) {
    struct stat st;
    // With lstat a link whose target is gone still counts as existing.
    if (::lstat(std::string(pattern).c_str(), &st) == 0) return std::vector{std::string(pattern)};
    return std::vector<std::string>{};
  }
  size_t slash = pattern.rfind('/');
  std::string_view dirPart = slash == std::string_view::npos ? "" : pattern.substr(0, slash + 1);
  auto filePattern = internal::Pattern::compile(pattern.substr(dirPart.size()));
  if (!filePattern) return base::fail(filePattern.error());

  std::vector<std::string> out;
  std::string dir = folderPath(dirPart);
  if (!hasMeta(dir)) {
    globFolder(dir, *filePattern, out);
    return out;
  }
  auto folders = globChecked(dir);
  if (!folders) return folders;
  for (const std::string& folder : *folders) globFolder(folder, *filePattern, out);
  return out;
}

}  // namespace

base::Result<std::vector<std::string>> glob(std::string_view pattern) {
  // Checks the pattern as a whole before any folder is read, so a malformed one fails even where
  // nothing would match.
  if (auto p = internal::Pattern::compile(pattern); !p) return base::fail(p.error());
  return globChecked(pattern);
}

base::Result<std::vector<Entry>> globFiles(std::string_view pattern) {
  auto paths = glob(pattern);
  if (!paths) return base::fail(paths.error());
  std::vector<Entry> entries;
  for (std::string& path : *paths) {
    struct stat st;
    // The order counts: st is filled only once lstat has succeeded, so the mode test must come
    // last.
    if (base::isStaged(path) || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    Kind kind = S_ISREG(st.st_mode)    ? Kind::File
                : S_ISLNK(st.st_mode)  ? Kind::Link
                : S_ISFIFO(st.st_mode) ? Kind::Pipe
                : S_ISSOCK(st.st_mode) ? Kind::Socket
                                       : Kind::Device;
    entries.push_back({std::move(path), kind});
  }
  return entries;
}

std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::File:
      return "regular file";
    case Kind::Link:
      return "symbolic link";
    case Kind::Pipe:
      return "named pipe";
    case Kind::Socket:
      return "socket";
    case Kind::Device:
      return "device";
  }
  // Reached only with a value outside the enumerators.
  return "file";
}

}  // namespace fsglob
