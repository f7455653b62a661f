/*
 * Points APPDATA at a temporary folder and checks that the nested configuration folder is created
 * there, then that a failure is reported.
 */
#include "platform/appdata.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/tempdir.h"

namespace {

using testsupport::TempDir;

TEST(AppData, EnsureAppDataPath) {
  TempDir dir;
  ::setenv("APPDATA", dir.str().c_str(), 1);
  auto [path, err] = platform::EnsureAppDataPath("quessel", "valdrin");
  EXPECT_FALSE(err);
  EXPECT_EQ(path, dir / "quessel/valdrin");
  EXPECT_TRUE(std::filesystem::is_directory(path));

  // A regular file cannot hold subfolders, so using it as APPDATA forces the creation to fail.
  testsupport::writeFile(dir / "file", "x");
  ::setenv("APPDATA", (dir / "file").c_str(), 1);
  auto [bad, badErr] = platform::EnsureAppDataPath("quessel", "valdrin");
  EXPECT_EQ(badErr.text(), "create folder for configuration files under APPDATA");
  ::unsetenv("APPDATA");
}

}  // namespace
