/*
 * Builds X12 test inputs and runs the validator on them. interchange() wraps body segments in an
 * envelope that begins with isaHeader(), TempDir::write() puts the text on disk, and
 * validateFile() runs it against a Validation, whose items findings() then flattens to strings.
 * The standards folder is set once through a global gtest environment, before the first test runs.
 */
#include "x12fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "valid/metacache.h"
#include "valid/runner.h"

namespace valid_test {
namespace {

// Points the engine at the databases of this build once for every test.
class StandardsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { valid::setStdDir(standardsDir()); }
};

// Registered during static initialization, so it is in place before the tests start; googletest
// owns the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new StandardsEnvironment);

}  // namespace

std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::string p = *this / name;
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

std::string isaHeader(const std::string& version, const std::string& control, char repetition) {
  return fmt::format(
      "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       "
      "*201231*1200*{}*{}*{}*0*T*:~",
      repetition, version, control);
}

std::string interchange(const std::string& gs08, const std::string& tsNum,
                        const std::vector<std::string>& body, const std::string& isaVersion) {
  // Compared as text, which orders versions of equal length: "00401" gives 'U', "00501" gives '^'.
  char repetition = isaVersion >= "00402" ? '^' : 'U';
  std::string out = isaHeader(isaVersion, "000000001", repetition);
  out += fmt::format("GS*PO*SENDER*RECEIVER*20201231*1200*1*X*{}~", gs08);
  out += fmt::format("ST*{}*0001~", tsNum);
  for (const std::string& s : body) out += s + "~";
  // SE01 counts ST and SE as well, so three body segments give 5.
  out += fmt::format("SE*{}*0001~GE*1*1~IEA*1*000000001~", body.size() + 2);
  return out;
}

valid::Validation taskLikeValidation() {
  valid::Validation v;
  v.Limit = 50;
  return v;
}

base::Error validateFile(valid::Validation& v, const std::string& path) {
  v.runtime = valid::RunRecord::fresh();
  valid::FileValidator runner(v, v.runtime);
  return runner.MainValidate(path);
}

std::vector<std::string> findings(const valid::Validation& v) {
  std::vector<std::string> out;
  for (const valid::ReportItem& item : v.Items()) out.push_back(item.ErrCode + " " + item.Msg);
  return out;
}

std::string sharedDir() {
  const char* env = std::getenv("VEMO_SHARED_DIR");
  // A variable set to an empty string counts as unset.
  return env && *env ? env : VEMO_SHARED_DIR_DEFAULT;
}

std::string standardsDir() { return VEMO_STANDARDS_DIR; }

}  // namespace valid_test
