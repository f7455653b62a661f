#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "x12split/splitter.h"

/// Names of the entries of `folder`, sorted.
inline std::vector<std::string> listDir(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// Records what a split run says about the inputs it did not split, as
/// "path: what" lines.
struct Recorder : x12split::Listener {
  std::vector<std::string> passed, failures;
  void passedOver(const fsglob::Entry& e) override {
    passed.push_back(e.path + ": " + std::string(fsglob::kindName(e.kind)));
  }
  void failed(const std::string& path, const base::Error& err) override {
    failures.push_back(path + ": " + err.text());
  }
};
