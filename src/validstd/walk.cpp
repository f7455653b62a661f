// The position walk over the path list of a Metadata.
#include <cstdio>

#include "validstd/metadata.h"

namespace validstd {
namespace {

// Paths at this index or later are offered as siblings only by the final
// wrap-around of a walk.
constexpr int kSiblingLimit = 999;
constexpr int kMaxClimbs = 100000;

const base::Error ErrInfiniteLoop("Failed infinite loop");

base::Error stopInfiniteWalk(int climbs) {
  std::printf("Walk protected from infinite loops: %d\n", climbs);
  std::fflush(stdout);
  return ErrInfiniteLoop;
}

}  // namespace

std::string_view parentPath(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(0, slash);
}

bool IsSameParent(std::string_view a, std::string_view b) { return parentPath(a) == parentPath(b); }

int Metadata::FindXPathIndex(std::string_view path) const {
  for (size_t i = 0; i < XPaths.size(); ++i) {
    if (XPaths[i] == path) return int(i);
  }
  return -1;
}

void Metadata::WalkNestedLoop(int index, std::vector<std::string>& items) const {
  if (index < 0 || size_t(index) >= XPaths.size()) return;
  const std::string& path = XPaths[index];
  for (size_t i = index; i < XPaths.size(); ++i) {
    if (parentPath(XPaths[i]) == path) items.push_back(XPaths[i]);
  }
}

void Metadata::WalkLoop(int index, std::vector<std::string>& items, int limit) const {
  if (index < 0 || size_t(index) >= XPaths.size()) return;
  std::string_view parent = parentPath(XPaths[index]);
  size_t end = std::min<size_t>(limit < 0 ? 0 : size_t(limit), XPaths.size());
  for (size_t i = index; i < end; ++i) {
    if (parentPath(XPaths[i]) == parent) items.push_back(XPaths[i]);
  }
}

base::Result<std::vector<std::string>> Metadata::Walk(int index) const {
  std::vector<std::string> items;
  if (index < 0 || size_t(index) >= XPaths.size()) return items;
  WalkNestedLoop(index, items);
  WalkLoop(index, items, kSiblingLimit);
  int current = index;
  for (int climbs = 0;; ++climbs) {
    if (climbs >= kMaxClimbs) return base::fail(stopInfiniteWalk(climbs));
    int parent = FindXPathIndex(parentPath(XPaths[current]));
    if (parent < 0) {
      WalkLoop(0, items, current);
      return items;
    }
    // A path without "/" is its own parent: every further climb lands on the
    // same index, so the bound is certain to be reached; stop before the
    // sibling list grows by another hundred thousand copies.
    if (parent == current) return base::fail(stopInfiniteWalk(kMaxClimbs));
    WalkLoop(parent, items, kSiblingLimit);
    current = parent;
  }
}

}  // namespace validstd
