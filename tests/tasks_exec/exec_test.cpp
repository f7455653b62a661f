/*
 * Runs real shell scripts through the Exec and Custom tasks and checks the arguments and folder
 * each script sees, the rows written to the job log and the error returned. The fixture puts its
 * bin folder first on PATH, so a script can be started by full path or by bare name. Scripts leave
 * evidence in two ways: files under the temporary folder, and output that the task turns into a
 * result row.
 */
#include "tasks/exec.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "progfixture.h"
#include "tasks/custom.h"

namespace {

using namespace std::chrono_literals;

class ExecTest : public ProgramFixture {
 protected:
  tasks::Exec exec(const std::string& cmd, const std::string& params) {
    tasks::Exec e;
    e.Name = "exec";
    e.Cmd = cmd;
    e.Params = params;
    return e;
  }
  tasks::Custom custom(const std::string& cmd) {
    tasks::Custom c;
    c.Name = "custom";
    c.Cmd = cmd;
    c.Input = "in/a b.csv";
    c.Output = "out/a.x12";
    return c;
  }
  // For runs that are not to be stopped; the cancellation test takes its context from a
  // CancelSource instead.
  base::Context bg = base::Context::background();
};

TEST_F(ExecTest, ParametersArriveAsOneArgument) {
  // The recorder's redirection covers only its own braces, so the argument count from echo goes to
  // standard output and shows up in the result row as "1 ", its line end turned into a space.
  std::string prog = script("bin/show", recorder("args") + "; echo \"$#\"");
  for (const char* params : {"a b", ""}) {
    auto e = exec(prog, params);
    ASSERT_FALSE(e.Run(bg, job));
    // The first line is the script's working folder, here the test's own. Empty parameters still
    // arrive as one empty argument, recorded as an empty line.
    EXPECT_EQ(lines("args"), (std::vector<std::string>{std::filesystem::current_path(), params}));
  }
  EXPECT_EQ(rows(), (std::vector<Row>{{"exec", prog, "a b"},
                                      {"exec result", "1 ", ""},
                                      {"exec", prog, ""},
                                      {"exec result", "1 ", ""}}));
}

TEST_F(ExecTest, OutputRowShowsTheFirst200BytesOnOneLine) {
  // 1,000 bytes in lines of 9 characters and CR LF.
  script("bin/chatty",
         "i=0; while [ $i -lt 91 ]; do printf 'line%03d.\\r\\n' $i; i=$((i+1)); done");
  auto e = exec("chatty", "");
  ASSERT_FALSE(e.Run(bg, job));
  std::string want;
  // CR and LF each become a space, so every line takes 10 characters and the twenty lines line000
  // to line019 fill the 200 exactly. The "0" prefix is enough because i stays below 100.
  for (int i = 0; want.size() < 200; ++i)
    want += "line" + std::string(i < 10 ? "00" : "0") + std::to_string(i) + ".  ";
  want.resize(200);
  ASSERT_EQ(rows().size(), 2u);
  EXPECT_EQ(rows()[1], (Row{"exec result", want, ""}));
}

TEST_F(ExecTest, ExitCodesAndMissingPrograms) {
  script("bin/quiet-fail", "exit 3");
  script("bin/loud-fail", "echo oops >&2; exit 4");
  EXPECT_EQ(exec("quiet-fail", "x").Run(bg, job).text(), "exit status 3");
  EXPECT_EQ(exec("loud-fail", "").Run(bg, job).text(), "exit status 4");
  EXPECT_EQ(exec("no-such-program", "p").Run(bg, job).text(),
            "exec: \"no-such-program\": executable file not found in $PATH");
  // quiet-fail prints nothing and has no result row; loud-fail's row shows that standard error is
  // captured too. A program that is not found still has its "exec" row.
  EXPECT_EQ(rows(), (std::vector<Row>{{"exec", "quiet-fail", "x"},
                                      {"exec", "loud-fail", ""},
                                      {"exec result", "oops ", ""},
                                      {"exec", "no-such-program", "p"}}));
}

TEST_F(ExecTest, StoppingTheJobKillsTheProgramOrNeverStartsIt) {
  script("bin/slow", "echo begun; sleep 30; echo never");
  base::CancelSource src;
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    src.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto e = exec("slow", "");
  base::Error err = e.Run(src.context(), job);
  stopper.join();
  // sleep is a child of the shell and inherits its output. A Run that killed only the shell and
  // then read to the end of the output would wait about 30 seconds and miss this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(base::isCanceled(err)) << err.text();  // killed: the job ends quietly
  // Output written before the kill is still logged.
  EXPECT_EQ(rows().back(), (Row{"exec result", "begun ", ""}));

  // Already stopped: nothing starts and the job ends quietly.
  script("bin/marker", "touch " + tmp / "ran");
  // The source stays cancelled after the first run, so the same context now stands for a job
  // stopped beforehand. The file "ran" would betray a script that started anyway.
  EXPECT_TRUE(exec("marker", "").Run(src.context(), job).is(base::ContextCanceled));
  EXPECT_TRUE(custom(tmp / "bin/marker").Run(src.context(), job).is(base::ContextCanceled));
  EXPECT_FALSE(std::filesystem::exists(tmp / "ran"));
}

TEST_F(ExecTest, CustomRunsInTheProgramFolderWithInputAndOutput) {
  std::string prog = script("bin/conv", recorder("args") + "; echo converted 2 files");
  // The working folder belongs to the whole process, so a task that changed it here, rather than
  // for the program alone, would disturb everything else running in it.
  auto before = std::filesystem::current_path();
  auto c = custom(prog);
  ASSERT_FALSE(c.Run(bg, job));
  EXPECT_EQ(lines("args"),
            (std::vector<std::string>{exeDir(), "-input", "in/a b.csv", "-output", "out/a.x12"}));
  // Our own current folder is left as it was.
  EXPECT_EQ(std::filesystem::current_path(), before);
  // The row joins the arguments with spaces, so the blank in "a b.csv" cannot be told from a
  // separator here; the recorded lines above prove it was one argument.
  EXPECT_EQ(rows(), (std::vector<Row>{{"custom", prog, "-input in/a b.csv -output out/a.x12"},
                                      {"custom task result", "converted 2 files ", ""}}));
}

TEST_F(ExecTest, CustomFailsOnTheWordErrorInTheFirst200Bytes) {
  struct Case {
    const char* body;
    const char* want;  // the error text, "" for success
  };
  // The match is a case-sensitive substring, so "errors" counts and "ERROR" does not, and it wins
  // over the exit code, as the exit 5 case shows. In the printf case 210 zeros and a space put the
  // word at byte 212, beyond the 200 examined.
  const Case cases[] = {
      {"echo no errors found", "Failed task custom. Error: no errors found "},
      {"echo 'an error'; exit 0", "Failed task custom. Error: an error "},
      {"echo 'an error'; exit 5", "Failed task custom. Error: an error "},
      {"echo 'ERROR and Error are not it'", ""},
      {"printf '%0210d error' 0", ""},
      {"echo fine; exit 2", "exit status 2"},
      {"exit 0", ""},
  };
  for (const Case& c : cases) {
    // The local variable hides the method of the same name, hence this->. Each turn overwrites the
    // same script.
    auto custom = this->custom(script("bin/conv", c.body));
    EXPECT_EQ(custom.Run(bg, job).text(), c.want) << c.body;
  }
  EXPECT_EQ(custom("no-such-converter").Run(bg, job).text(),
            "exec: \"no-such-converter\": executable file not found in $PATH");
}

}  // namespace
