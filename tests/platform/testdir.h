#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/tempdir.h"

/// A fresh temporary folder per test, removed afterwards.
class TempDirTest : public testing::Test {
 protected:
  /// Writes an executable shell script `name` with `body` and returns its path.
  std::string script(const std::string& name, const std::string& body) {
    auto path = dir_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
  }

  testsupport::TempDir tmp_;
  const std::filesystem::path& dir_ = tmp_.path();
};
