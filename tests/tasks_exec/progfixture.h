#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/exedir.h"
#include "serv/job.h"
#include "support/joblogrows.h"
#include "support/tempdir.h"

using testsupport::Row;

/// A job logging into a temporary folder, shell scripts standing in for the
/// programs, and a bin/ folder put first on PATH.
class ProgramFixture : public testing::Test {
 protected:
  ProgramFixture() : oldPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    job.prefix = tmp / "job";
    std::filesystem::create_directories(tmp / "bin");
    ::setenv("PATH", (tmp / "bin" + ":" + oldPath_).c_str(), 1);
  }
  ~ProgramFixture() override { ::setenv("PATH", oldPath_.c_str(), 1); }

  /// Writes an executable script at `rel` under the temporary folder.
  std::string script(const std::string& rel, const std::string& body) {
    std::string path = tmp / rel;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

  /// A script body that records its folder and its arguments, one per line,
  /// in `record` under the temporary folder.
  std::string recorder(const std::string& record) {
    return "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > " + tmp / record;
  }

  std::vector<std::string> lines(const std::string& rel) {
    std::ifstream in(tmp / rel);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

  std::vector<Row> rows() const { return testsupport::logRows(job); }

  static std::string exeDir() { return *platform::executableDir(); }

  testsupport::TempDir tmp;
  serv::Job job;

 private:
  std::string oldPath_;
};
