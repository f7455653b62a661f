#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "secret/secret.h"
#include "serv/job.h"
#include "support/tempdir.h"

namespace {

// `saved` with each protected secret replaced by its clear value (the demo
// files carry clear values, which a save writes protected).
std::string withClearSecrets(std::string saved) {
  for (size_t pos = saved.find(secret::kMarker); pos != std::string::npos;
       pos = saved.find(secret::kMarker, pos)) {
    size_t end = saved.find('"', pos);
    auto clear = secret::unprotect(saved.substr(pos, end - pos));
    EXPECT_TRUE(clear) << clear.error().text();
    saved.replace(pos, end - pos, clear.value_or(""));
    pos += clear.value_or("").size();
  }
  return saved;
}

// Every demo job loads, and saving it gives back the shipped file byte for
// byte, so the demo files are in the canonical job-file form.
TEST(DemoJobs, LoadAndSaveUnchanged) {
  testsupport::TempDir keys;
  ::setenv("VEMOSERVER_KEYFILE", (keys / "machine.key").c_str(), 1);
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
    EXPECT_EQ(withClearSecrets(saved), testsupport::readFile(path)) << path;
  }
  EXPECT_GE(seen, 1);
}

}  // namespace
