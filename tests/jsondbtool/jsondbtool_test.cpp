/*
 * Runs the tool as a child process and checks its exit status, its output and the database file it
 * leaves. The helper passes a command line to the shell and returns what came back, while the
 * fixture gives each test a folder and a database path of its own. The first test issues its
 * commands in sequence on one file, so each expectation rests on the commands before it; the
 * second runs a table of single calls.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "jsondb/jsondb.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  // Stays -1 when the tool could not be started or did not exit normally, so it matches no status
  // expected here.
  int status = -1;
  std::string out;
};

// Runs the tool through the shell with `args` and `input` on its standard
// input, capturing its standard output.
ToolRun tool(const std::string& args, const std::string& input = "") {
  ToolRun r;
  // The name depends on the process ID alone: calls in one process reuse the file in turn and must
  // not overlap.
  const fs::path in = fs::temp_directory_path() / ("jsondbtool_in_" + std::to_string(::getpid()));
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // shell opens it.
  std::ofstream(in) << input;
  std::string cmd = std::string(JSONDBTOOL_PATH) + " " + args + " <" + in.string() + " 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int raw = ::pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  fs::remove(in);
  return r;
}

class JsondbToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("jsondbtool_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same ID may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    db_ = (dir_ / "x.jdb").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string db_;
};

TEST_F(JsondbToolTest, ImportExportStatsAndCompactWorkOnOneFile) {
  const fs::path input = dir_ / "tr.json";
  std::ofstream(input)
      << R"({"4010_850": {"TsNum": "850"}, "4010_810": {"TsNum": "810"}, "5010_850": 1})";

  ToolRun r = tool("import " + db_ + " TR " + input.string());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "imported 3 entries into table TR\n");
  // "-" takes the JSON from standard input. Replacing one key appends a record: 3 + 1 = 4 records
  // for 3 keys, which the stats and compact steps below count on.
  r = tool("import " + db_ + " TR -", R"({"4010_810": {"TsNum": "810b"}})");
  ASSERT_EQ(r.status, 0);

  r = tool("export " + db_ + " TR '4010_*'");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\n \"4010_810\" : {\"TsNum\":\"810b\"},\n \"4010_850\" : {\"TsNum\":\"850\"}\n}\n");

  r = tool("stats " + db_);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "records: 4\ntombstones: 0\ntable TR: 3 keys\n");

  r = tool("compact " + db_);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "compacted: 4 records before, 3 after\n");
  auto db = jsondb::OpenReadOnly(db_);
  ASSERT_TRUE(db);
  EXPECT_EQ((*db)->getRaw("TR", "4010_810").value(), R"({"TsNum":"810b"})");
  EXPECT_EQ((*db)->Stats().CapKeys, 3);
}

TEST_F(JsondbToolTest, ExitStatusTellsFailuresFromUsageErrors) {
  struct Case {
    std::string args;
    int status;
    std::string input = "";
  };
  const Case cases[] = {
      {"--help", 0},
      {"stats " + db_ + " -h", 0},
      {"", 2},
      {"frobnicate " + db_, 2},
      {"export " + db_, 2},
      {"compact " + db_ + " extra", 2},
      {"stats " + db_, 1},                            // missing file
      {"import " + db_ + " TR", 1, "[1]"},            // not an object
      {"import " + db_ + " TR " + db_ + ".none", 1},  // missing input
  };
  for (const Case& c : cases) EXPECT_EQ(tool(c.args, c.input).status, c.status) << c.args;
  EXPECT_NE(tool("--help").out.find("Usage: jsondbtool <command>"), std::string::npos);
}

}  // namespace
