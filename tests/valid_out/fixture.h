#pragma once

#include <string>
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

/// Keeps every message and counts the Done calls.
class RecordingNotifier : public valid::Notifier {
 public:
  void Done() override { ++done; }
  void Notify(const std::string& message) override { messages.push_back(message); }
  int done = 0;
  std::vector<std::string> messages;
};

}  // namespace valid_out_test
