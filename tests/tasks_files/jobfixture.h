#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "serv/job.h"
#include "support/joblogrows.h"
#include "support/tempdir.h"
#include "tasks/fileop.h"

using testsupport::Row;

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
  std::vector<Row> rows() const { return testsupport::logRows(job); }

  /// The names in `dir`, sorted.
  static std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  tasks::FileOp fileOp(std::int64_t action, const std::string& pattern, std::int64_t limit = 0) {
    tasks::FileOp op;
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
