// Repeated elements of interchanges from version 00402 on, where ISA11
// separates the repetitions: each repetition is checked on its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "x12fixture.h"

namespace valid {
namespace {

std::string eligibilityResponse() {
  std::ifstream in(valid_test::sharedDir() + "/x12-samples/5010-271-lfh-1.x12", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> findingsOf(const std::string& content) {
  valid_test::TempDir dir;
  Validation v = valid_test::taskLikeValidation();
  base::Error err = valid_test::validateFile(v, dir.write("in.x12", content));
  EXPECT_FALSE(err) << err.text();
  return valid_test::findings(v);
}

TEST(Repetition, EachRepetitionIsCheckedOnItsOwn) {
  std::string content = eligibilityResponse();
  ASSERT_NE(content.find("EB*1**1^33^35"), std::string::npos) << "sample with repeated EB03";
  EXPECT_THAT(findingsOf(content), ::testing::ElementsAre());

  // One repetition with a code that is not a service type.
  std::string bad = content;
  bad.replace(bad.find("EB*1**1^33^35"), 13, "EB*1**1^Q9^35");
  EXPECT_THAT(findingsOf(bad), ::testing::ElementsAre("ED Element 3 this value is not allowed."));
}

TEST(Repetition, BeforeVersion00402TheTextIsOneValue) {
  std::string content = eligibilityResponse();
  size_t isa12 = content.find("*^*00501*");
  ASSERT_NE(isa12, std::string::npos);
  content.replace(isa12, 9, "*^*00401*");
  auto findings = findingsOf(content);
  EXPECT_THAT(findings, ::testing::Contains("EL Element 3 exceeded allowed length of 2."));
  EXPECT_THAT(findings, ::testing::Contains("ED Element 3 this value is not allowed."));
}

}  // namespace
}  // namespace valid
