// The x12db program: a failed build leaves an existing database untouched.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened reads as an empty string, which differs from the contents expected
// below.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs the program through the shell with its output discarded. A program ended by a signal gives
// -1, which matches none of the expected exit codes.
int run(const std::string& args) {
  int status = std::system((std::string(X12DB_PROGRAM) + " " + args + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(X12dbProgram, FailedBuildKeepsThePreviousDatabase) {
  auto dir = std::filesystem::temp_directory_path() / ("x12db_tool_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto output = dir / "x12_4010.jdb";
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // program starts.
  std::ofstream(output) << "previous";
  std::ofstream(dir / "bad.json")
      << R"({"release":"4010","segments":{"N1":{"elements":[{"ref":"1","req":"M"}]}}})";
  std::ofstream(dir / "good.json") << R"({"release":"4010","transactions":{"997":{"name":"Ack",)"
                                      R"("structure":[{"segment":"ST","req":"M","max":"1"}]}}})";

  // bad.json refers to an element 1 that it does not define.
  EXPECT_EQ(run((dir / "bad.json").string() + " " + output.string()), 1);
  EXPECT_EQ(readAll(output), "previous");
  EXPECT_FALSE(std::filesystem::exists(output.string() + ".tmp"));

  EXPECT_EQ(run((dir / "missing.json").string() + " " + output.string()), 1);
  EXPECT_EQ(run("--help"), 0);
  // Wrong usage exits with 2, a failed build with 1.
  EXPECT_EQ(run("only-one-argument"), 2);

  EXPECT_EQ(run((dir / "good.json").string() + " " + output.string()), 0);
  // The release and the set number, joined, show up in the bytes of the new database.
  EXPECT_NE(readAll(output).find("4010_997"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
