#pragma once

#include <string>
#include <utility>
#include <vector>

#include "valid/stats.h"

namespace valid_out_test {

/// The shared test data folder: VEMO_SHARED_DIR, else the one found at configure time.
std::string sharedDir();

/// The path of one sample interchange of the shared data.
std::string samplePath(const std::string& name);

/// Copies a file into a folder under a new name; returns the copy's path.
std::string copyFile(const std::string& from, const std::string& folder, const std::string& name);

/// The regular files of a folder, names only, sorted.
std::vector<std::string> fileNames(const std::string& folder);

/// Keeps every message and report and counts the Done calls.
class RecordingNotifier : public valid::Notifier {
 public:
  void Done() override { ++done; }
  void Notify(const std::string& message) override { messages.push_back(message); }
  void fileFailed(const std::string& path, const base::Error& err) override {
    failed.push_back({path, err.text()});
  }
  void movedAs(const std::string& path, const std::string& target) override {
    moved.push_back({path, target});
  }
  void outputRenamed(const std::string& taken, const std::string& got) override {
    renamed.push_back({taken, got});
  }
  void passedOver(const std::string& path, const std::string& why) override {
    passedOverFiles.push_back({path, why});
  }
  void leftOut(const std::string& path, const std::string& why) override {
    leftOutFiles.push_back({path, why});
  }
  int done = 0;
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, std::string>> failed, moved, renamed, passedOverFiles,
      leftOutFiles;
};

}  // namespace valid_out_test
