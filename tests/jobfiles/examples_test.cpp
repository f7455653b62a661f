#include <gtest/gtest.h>

#include <filesystem>

#include "serv/job.h"
#include "support/tempdir.h"

namespace {

// Every demo job loads, and saving it gives back the shipped file byte for
// byte, so the demo files are in the canonical job-file form.
TEST(DemoJobs, LoadAndSaveUnchanged) {
  std::filesystem::path folder = std::filesystem::path(VEMO_SOURCE_DIR) / "examples/vemoserver";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    ++seen;
    std::string path = entry.path().string();
    auto job = serv::LoadFile(path);
    ASSERT_TRUE(job) << path << ": " << job.error().text();
    EXPECT_FALSE((*job)->tasks.empty()) << path;
    std::string saved;
    ASSERT_FALSE((*job)->Save(saved));
    EXPECT_EQ(saved, testsupport::readFile(path)) << path;
  }
  EXPECT_GE(seen, 1);
}

}  // namespace
