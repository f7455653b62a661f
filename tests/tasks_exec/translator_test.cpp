/*
 * Checks how the two translator tasks start their programs, tarqrun and tarqc, with shell scripts
 * of those names standing in on PATH. t1() and t2() build the tasks, Run starts the script, and
 * the recorded folder and arguments show what was passed on. A run logs one row with input and
 * output, and a failure other than a stop comes back as one shared error.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include "progfixture.h"
#include "tasks/progtask.h"
#include "tasks/tarquil1.h"
#include "tasks/tarquil2.h"

namespace {

using namespace std::chrono_literals;

class TranslatorTest : public ProgramFixture {
 protected:
  tasks::Tarquil1 t1(bool stopOnWarnings) {
    tasks::Tarquil1 t;
    t.Name = "tarquil1";
    t.MapFile = "maps/m1.map";
    t.Input = "in/x 1.edi";
    t.Output = "out/x1.csv";
    t.StopOnWarnings = stopOnWarnings;
    return t;
  }
  // The backslashes, the quotes and the tab are there because each of them has to be escaped when
  // the task quotes its arguments.
  tasks::Tarquil2 t2() {
    tasks::Tarquil2 t;
    t.Name = "tarquil2";
    t.MapFile = "C:\\maps\\m1";
    t.Input = "in/say \"hi\".edi";
    t.Output = "out/x\ty.csv";
    return t;
  }
  base::Context bg = base::Context::background();
};

TEST_F(TranslatorTest, Tarquil1ArgumentsAndFolder) {
  script("bin/tarqrun", recorder("args"));
  // The first entry is the working folder: this task runs in the program folder, not in the
  // current one.
  std::vector<std::string> want = {exeDir(), "maps/m1.map", "Input=in/x 1.edi", "Output=out/x1.csv",
                                   "PluginDirectory=./plugins"};
  ASSERT_FALSE(t1(false).Run(bg, job));
  EXPECT_EQ(lines("args"), want);
  ASSERT_FALSE(t1(true).Run(bg, job));
  want.push_back("StopOnWarnings=true");
  EXPECT_EQ(lines("args"), want);
  EXPECT_EQ(rows(), (std::vector<Row>{{"tarquil1", "in/x 1.edi", "out/x1.csv"},
                                      {"tarquil1", "in/x 1.edi", "out/x1.csv"}}));
}

TEST_F(TranslatorTest, Tarquil2QuotesItsArgumentsAndRunsHere) {
  script("bin/tarqc", recorder("args") + "; echo output is not logged");
  ASSERT_FALSE(t2().Run(bg, job));
  // The quotes and escapes are part of the arguments themselves, as no shell removes them. The tab
  // arrives as a backslash and a "t", while the log row below keeps the raw characters.
  EXPECT_EQ(lines("args"), (std::vector<std::string>{
                               std::filesystem::current_path(), R"(-map="C:\\maps\\m1")",
                               R"(-input="in/say \"hi\".edi")", R"(-output="out/x\ty.csv")"}));
  EXPECT_EQ(rows(), (std::vector<Row>{{"tarquil2", "in/say \"hi\".edi", "out/x\ty.csv"}}));
}

// The first two checks need both programs to be absent from PATH, so they must run before the
// scripts are written.
TEST_F(TranslatorTest, EveryFailureIsTranslatorFailed) {
  // Not found at all.
  EXPECT_EQ(t1(false).Run(bg, job).text(), "Translator failed");
  EXPECT_EQ(t2().Run(bg, job).text(), "Translator failed");
  // Non-zero exit, its messages dropped.
  script("bin/tarqrun", "echo bad map >&2; exit 1");
  script("bin/tarqc", "exit 2");
  EXPECT_TRUE(t1(false).Run(bg, job).is(tasks::ErrTranslatorFailed));
  EXPECT_TRUE(t2().Run(bg, job).is(tasks::ErrTranslatorFailed));
  // Stopped before it starts, or while it runs: the job ends quietly.
  base::CancelSource src;
  // One stop serves both cases: it hits the tarqc run in its sleep, and the later tarqrun run gets
  // a context that is already cancelled.
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    src.cancel();
  });
  script("bin/tarqc", "sleep 30");
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(t2().Run(src.context(), job).is(base::ContextCanceled));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(t1(false).Run(src.context(), job).is(base::ContextCanceled));
  // Only rows named after the tasks may exist, so "bad map" was not logged.
  for (const Row& r : rows()) EXPECT_TRUE(r.message == "tarquil1" || r.message == "tarquil2");
}

}  // namespace
