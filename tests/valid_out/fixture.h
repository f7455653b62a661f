#pragma once

#include <string>
#include <utility>
#include <vector>

#include "valid/stats.h"

namespace valid_out_test {

/// The shared test data folder: VEMO_SHARED_DIR, else the one found at configure time.
std::string SharedDir();

/// The path of one sample interchange of the shared data.
std::string SamplePath(const std::string& name);

/// Copies a file into a folder under a new name; returns the copy's path.
std::string CopyFile(const std::string& from, const std::string& folder, const std::string& name);

/// The regular files of a folder, names only, sorted.
std::vector<std::string> FileNames(const std::string& folder);

/// Keeps every message and report and counts the Done calls.
class RecordingNotifier : public valid::Notifier {
 public:
  void Done() override { ++done; }
  void Notify(const std::string& message) override { messages.push_back(message); }
  void FileFailed(const std::string& path, const base::Error& err) override {
    failed.push_back({path, err.text()});
  }
  void MovedAs(const std::string& path, const std::string& target) override {
    moved.push_back({path, target});
  }
  void OutputRenamed(const std::string& taken, const std::string& got) override {
    renamed.push_back({taken, got});
  }
  void PassedOver(const std::string& path, const std::string& why) override {
    passedOver.push_back({path, why});
  }
  void LeftOut(const std::string& path, const std::string& why) override {
    leftOut.push_back({path, why});
  }
  int done = 0;
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, std::string>> failed, moved, renamed, passedOver, leftOut;
};

}  // namespace valid_out_test
