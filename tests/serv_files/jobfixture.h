#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serv/job.h"
#include "serv/tasks.h"
#include "support/tempdir.h"

/// One job-log row without its time stamp, the message unpadded.
struct Row {
  std::string message, file, newFile;
  bool operator==(const Row&) const = default;
};

inline void PrintTo(const Row& r, std::ostream* os) {
  *os << "(" << r.message << ", " << r.file << ", " << r.newFile << ")";
}

/// A job writing its log into a temporary folder, with in/ and out/ folders
/// for the file tasks.
class JobFixture : public testing::Test {
 protected:
  JobFixture() {
    job.prefix = tmp / "job";
    std::filesystem::create_directories(tmp / "in");
    std::filesystem::create_directories(tmp / "out");
  }

  std::string in(const std::string& name = "") const { return tmp / ("in/" + name); }
  std::string out(const std::string& name = "") const { return tmp / ("out/" + name); }

  /// The rows of the job log, oldest first.
  std::vector<Row> rows() const {
    std::vector<Row> out;
    for (const auto& r : job.LogView(10000)) {
      std::string msg = r.size() > 1 ? r[1] : "";
      msg.erase(msg.find_last_not_of(' ') + 1);
      msg.erase(0, msg.find_first_not_of(' '));
      out.push_back({msg, r.size() > 2 ? r[2] : "", r.size() > 3 ? r[3] : ""});
    }
    std::reverse(out.begin(), out.end());
    return out;
  }

  /// The names in `dir`, sorted.
  static std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  serv::FileOp fileOp(std::int64_t action, const std::string& pattern, std::int64_t limit = 0) {
    serv::FileOp op;
    op.Name = "fileop";
    op.Action = action;
    op.Dir = in();
    op.FilePattern = pattern;
    op.DestDir = out();
    op.Limit = limit;
    return op;
  }

  testsupport::TempDir tmp;
  serv::Job job;
};
