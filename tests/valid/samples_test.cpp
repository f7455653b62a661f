// Every sample interchange of the shared test data, validated with the
// databases of this build, against the findings judged right for it. A file
// golden/<sample>.txt holds one line per finding ("<segment index> <code>
// <segment> <message> [value]") and, when the file could not be validated to
// its end, a last line "critical: <error>". VEMO_UPDATE_GOLDEN=1 rewrites them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "x12fixture.h"

namespace valid {
namespace {

namespace fs = std::filesystem;

std::string describe(Validation& v, const base::Error& err) {
  std::string out;
  for (const ReportItem& item : v.Items()) {
    out += fmt::format("{} {} {} {}", item.SegmIndex, item.ErrCode, item.SegmId, item.Msg);
    if (!item.Value.empty()) out += fmt::format(" [{}]", item.Value);
    out += "\n";
  }
  if (err) out += "critical: " + err.text() + "\n";
  return out;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Samples, FindingsOfEverySampleAreTheJudgedOnes) {
  fs::path samples = fs::path(valid_test::sharedDir()) / "x12-samples";
  fs::path golden = fs::path(VEMO_SOURCE_DIR) / "tests" / "valid" / "golden";
  bool update = std::getenv("VEMO_UPDATE_GOLDEN") != nullptr;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(samples)) {
    if (entry.path().extension() == ".x12") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 50u) << "sample folder " << samples;
  for (const fs::path& file : files) {
    Validation v = valid_test::taskLikeValidation();
    v.Limit = 1000;
    base::Error err = valid_test::validateFile(v, file.string());
    std::string got = describe(v, err);
    fs::path want = golden / (file.stem().string() + ".txt");
    if (update) {
      std::ofstream(want, std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, readFile(want)) << file.filename();
  }
}

}  // namespace
}  // namespace valid
