// The real vemoedi over the shared samples: the command line itself (help,
// usage errors, commands), and the helpers of the other suites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fixture.h"

namespace vemoedi_test {

namespace fs = std::filesystem;

// Runs the real vemoedi in a scratch folder and checks its command line, and defines the Scratch
// methods that do the running. The environment built for the program points its application data
// and temporary files at folders the test owns. A test fills the folder from the shared samples,
// runs the program there, then lists the folder to see what it left. The samples lie under
// VEMO_SHARED_DIR; when that is unset or empty, the default set at build time is used.
std::string sharedDir() {
  const char* env = std::getenv("VEMO_SHARED_DIR");
  return env && *env ? env : VEMO_SHARED_DIR_DEFAULT;
}

std::string sample(const std::string& name) { return sharedDir() + "/x12-samples/" + name; }

std::vector<std::string> Scratch::environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    // Both names are dropped here and appended below. With an inherited entry kept, the list would
    // hold the name twice, and getenv normally returns the first one.
    if (!entry.starts_with("APPDATA=") && !entry.starts_with("TMPDIR=")) env.emplace_back(entry);
  }
  env.push_back("APPDATA=" + appData_.str());
  env.push_back("TMPDIR=" + tmp_.str());
  return env;
}

// The program starts inside the scratch folder, so tests may pass bare names such as "good.x12" as
// well as full paths.
testsupport::ProgramRun Scratch::run(const std::vector<std::string>& args,
                                     const std::string& input) const {
  std::vector<std::string> argv = {VEMOEDI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::runProgram(argv, {environment(), dir_.str(), input, {}});
}

// Returns the full path of the copy. An existing file of that name is replaced, where copy_file
// would otherwise throw; a folder within `name` must exist already.
std::string Scratch::copy(const std::string& sampleName, const std::string& name) const {
  fs::copy_file(sample(sampleName), dir_ / name, fs::copy_options::overwrite_existing);
  return dir_ / name;
}

std::vector<std::string> Scratch::names(const std::string& sub) const {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir_ / sub)) {
    out.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no fixed order; sorted, they can be compared with a
  // literal list. Subfolders are listed by name too, but not entered.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

TEST(Vemoedi, HelpOfEachCommand) {
  Scratch s;
  for (std::string command : {"validate", "split", "translate", "info"}) {
    for (std::string flag : {"--help", "-h"}) {
      auto r = s.run({command, flag});
      EXPECT_EQ(r.exitCode, 0) << command;
      // rfind from position 0 can match only at the very start, so 0 means that the output begins
      // with this text.
      EXPECT_EQ(r.out.rfind("Usage: vemoedi " + command + " ", 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    }
  }
  auto top = s.run({"--help"});
  EXPECT_EQ(top.exitCode, 0);
  for (std::string command : {"validate", "split", "translate", "info"}) {
    // The line break and the two blanks tie the match to an entry of the command list; the name
    // within a sentence does not count.
    EXPECT_NE(top.out.find("\n  " + command + " "), std::string::npos) << command;
  }
  EXPECT_EQ(s.run({"--version"}).out.rfind("vemoedi ", 0), 0u);
}

// Every usage error ends with status 2, says what is wrong and where to look,
// and leaves the folder as it was.
TEST(Vemoedi, UsageErrors) {
  Scratch s;
  std::string good = s.copy("4010-850-bots-3.x12", "good.x12");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string missing = s / "missing.x12";
  // Neither m.tmap nor the output x exists. The translate cases still expect the message about the
  // missing option or FILE, so those are checked before the map is opened.
  const Case cases[] = {
      {{}, "Usage: vemoedi COMMAND"},
      {{"frobnicate"}, "vemoedi: unknown command \"frobnicate\"\nTry \"vemoedi --help\".\n"},
      {{"validate"}, "vemoedi: no FILE to validate\nTry \"vemoedi validate --help\".\n"},
      {{"validate", "--fast", good}, "vemoedi: unknown option --fast\n"},
      {{"validate", good, "--out"}, "vemoedi: option --out needs a value\n"},
      {{"validate", "--format", "txt,xml", good}, "vemoedi: unknown report format \"xml\"\n"},
      {{"validate", "--format=", good}, "vemoedi: unknown report format \"\"\n"},
      {{"validate", "--ack", "998", good}, "vemoedi: unknown acknowledgment \"998\"\n"},
      {{"validate", "--out", s / "nowhere", good},
       "vemoedi: output folder \"" + (s / "nowhere") + "\" does not exist\n"},
      {{"validate", good, missing}, "vemoedi: open " + missing + ": No such file or directory\n"},
      {{"validate", s.path()}, "vemoedi: " + s.path() + ": is a folder, not a file\n"},
      {{"validate", "-", "-"}, "vemoedi: standard input (\"-\") can be read only once\n"},
      {{"split", good}, "vemoedi: --out DIR is required\n"},
      {{"split", "--out", s.path()}, "vemoedi: no FILE to split\n"},
      {{"split", "--out", s.path(), missing},
       "vemoedi: open " + missing + ": No such file or directory\n"},
      {{"info"}, "vemoedi: no FILE to describe\n"},
      {{"info", "--out", "x", good}, "vemoedi: unknown option --out\n"},
      {{"translate", "--out", "x", good}, "vemoedi: --map MAP is required\n"},
      {{"translate", "--map", "m.tmap", good}, "vemoedi: --out PATTERN is required\n"},
      {{"translate", "--map", "m.tmap", "--out", "x"}, "vemoedi: no FILE to translate\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    auto r = s.run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    // Only the start is compared, since some cases leave out the "Try" line that follows. A
    // message shorter than expected still fails.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    EXPECT_EQ(r.out, "");
    // The sample is the one entry before the run, so an output such as "x" would show up here.
    EXPECT_EQ(s.names(), std::vector<std::string>{"good.x12"});
  }
}

}  // namespace
}  // namespace vemoedi_test
