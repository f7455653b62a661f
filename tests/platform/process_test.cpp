/*
 * Runs small shell scripts through platform::runProcess and checks the exit code, the combined
 * output, the error text and what happens to the processes. Each test writes its scripts into a
 * fresh temporary folder with script() and builds a Command from the program, its arguments, the
 * folder to run in and the output limit in bytes. Most go through run(), which turns a failed
 * start into a test failure; tests that expect an error or need to cancel call runProcess with a
 * context of their own.
 */
#include "platform/process.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "testdir.h"

namespace {

using namespace std::chrono_literals;

class Process : public TempDirTest {};

// A failed start yields exit code -1 and empty output, so the caller's remaining checks still run
// instead of dereferencing an error.
platform::ProcessResult run(const platform::Command& cmd) {
  auto r = platform::runProcess(base::Context::background(), cmd);
  EXPECT_TRUE(r) << r.error().text();
  return r ? *r : platform::ProcessResult{-1, ""};
}

TEST_F(Process, ArgumentsArriveUnchangedAndOutputIsCombined) {
  // The brackets make argument borders visible: an empty argument shows as <>, and "a b" split in
  // two would show as <a><b>. A second pass through a shell would also expand "*" and eat the
  // quote and the backslash.
  std::string prog = script("args.sh", R"(for a in "$@"; do printf '<%s>' "$a"; done
echo to-err >&2)");
  auto r = run({prog, {"a b", "", "q\"uote", "back\\slash", "*"}, "", 1000});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "<a b><><q\"uote><back\\slash><*>to-err\n");
}

TEST_F(Process, ExitCodesAndSignalsAreReported) {
  EXPECT_EQ(run({script("seven.sh", "exit 7"), {}, "", 0}).exitCode, 7);
  // The shell kills itself with SIGTERM (15), and a death by signal is reported as 128 plus the
  // signal number, here 143.
  EXPECT_EQ(run({script("kill.sh", "kill -TERM $$"), {}, "", 0}).exitCode, 128 + SIGTERM);
  EXPECT_FALSE(platform::exitError(0));
  EXPECT_EQ(platform::exitError(7).text(), "exit status 7");
}

TEST_F(Process, OutputIsCutAtTheLimitButFullyRead) {
  // 1 MB of output would block a writer whose pipe nobody empties.
  std::string prog = script("big.sh", "head -c 1000000 /dev/zero | tr '\\0' x; echo done >&2");
  auto r = run({prog, {}, "", 200});
  EXPECT_EQ(r.exitCode, 0);
  // The first 200 bytes are kept and the rest is read and dropped, so the later "done" from stderr
  // is absent.
  EXPECT_EQ(r.output, std::string(200, 'x'));
}

TEST_F(Process, RunsInItsFolderWithoutChangingOurs) {
  std::filesystem::create_directories(dir_ / "work");
  auto before = std::filesystem::current_path();
  std::string prog = script("pwd.sh", "pwd; cat input.txt");
  // The script opens input.txt by its bare name, which works only if the child really runs in
  // "work".
  std::ofstream(dir_ / "work" / "input.txt") << "relative";
  auto r = run({prog, {}, (dir_ / "work").string(), 1000});
  EXPECT_EQ(r.output, (dir_ / "work").string() + "\nrelative");
  EXPECT_EQ(std::filesystem::current_path(), before);

  auto missing =
      platform::runProcess(base::Context::background(), {prog, {}, (dir_ / "nowhere").string(), 0});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "chdir " + (dir_ / "nowhere").string() + ": No such file or directory");
}

TEST_F(Process, LookupTriesTheRunFolderThenPath) {
  std::string bin = (dir_ / "bin").string();
  script("bin/tool", "echo from-path");
  script("here/tool", "echo from-here");
  // Copied into a string because a later setenv may invalidate the pointer that getenv returned.
  // The new PATH puts a folder that does not exist and an empty entry ahead of bin.
  std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", ("/nonexistent::" + bin + ":" + oldPath).c_str(), 1);

  // With "here" as run folder its own tool wins over the one in bin. The last case runs in dir_,
  // which holds no tool directly, so the search goes on to PATH.
  EXPECT_EQ(run({"tool", {}, (dir_ / "here").string(), 100}).output, "from-here\n");
  EXPECT_EQ(run({"tool", {}, (dir_ / "bin").string(), 100}).output, "from-path\n");
  EXPECT_EQ(run({"tool", {}, dir_.string(), 100}).output, "from-path\n");
  // A file without execute permission is not a program.
  std::ofstream(dir_ / "plain") << "#!/bin/sh\necho no\n";
  // The result is only stored here and checked after PATH is restored, because a failing ASSERT
  // leaves the test at once and would leave the changed PATH to later tests.
  auto found = platform::lookPath("plain", dir_.string());
  // A name with a folder part is taken as it is.
  EXPECT_EQ(*platform::lookPath("./x/y", dir_.string()), "./x/y");
  EXPECT_EQ(*platform::lookPath("/bin/sh", ""), "/bin/sh");
  ::setenv("PATH", oldPath.c_str(), 1);

  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().text(), "exec: \"plain\": executable file not found in $PATH");
}

TEST_F(Process, MissingProgramsFailNamingTheProgram) {
  auto r = platform::runProcess(base::Context::background(), {"no-such-prog-xyz", {}, "", 0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "exec: \"no-such-prog-xyz\": executable file not found in $PATH");

  // A name with a folder part skips the PATH search, so the error comes from the attempt to start
  // it and has a different text.
  std::string path = (dir_ / "absent").string();
  r = platform::runProcess(base::Context::background(), {path, {}, "", 0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "exec " + path + ": No such file or directory");
}

TEST_F(Process, CanceledContextStartsNothing) {
  base::CancelSource src;
  src.cancel();
  std::string marker = (dir_ / "ran").string();
  auto r = platform::runProcess(src.context(), {script("touch.sh", "touch " + marker), {}, "", 0});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(base::ContextCanceled));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Running, as opposed to gone or a zombie waiting for whoever reaps orphans.
bool processAlive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The program name stands in parentheses and may itself contain ")", so the last one counts. In
  // "42 (a) b) Z 1" it is the one after b, and the state letter follows two characters later.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST_F(Process, CancelKillsTheWholeGroupAndReapsTheChild) {
  // The script starts a grandchild that would outlive a kill of the script alone.
  std::string pids = (dir_ / "pids").string();
  // $$ is the script's own pid and $! that of the sleep. Both are in the file before "started" is
  // printed, and the wait keeps the script alive until it is killed.
  std::string prog = script("tree.sh", "sleep 60 & echo $$ $! > " + pids + "; echo started; wait");
  base::CancelSource src;
  // Waits at most 5 s (500 times 10 ms) for the file. The redirection creates it before the pids
  // are written, so a further 50 ms leaves time for them and for "started" to arrive.
  std::thread stopper([&] {
    for (int i = 0; i < 500 && !std::filesystem::exists(pids); ++i)
      std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);
    src.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto r = platform::runProcess(src.context(), {prog, {}, "", 100});
  stopper.join();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // A cancel after the start gives a result, not an error: the output so far and 128 + 9 = 137.
  EXPECT_EQ(r->exitCode, 128 + SIGKILL);
  EXPECT_EQ(r->output, "started\n");

  pid_t shell = 0, sleeper = 0;
  std::ifstream(pids) >> shell >> sleeper;
  // Zero would be dangerous below, where waitpid and kill take it to mean the caller's own process
  // group.
  ASSERT_GT(shell, 0);
  ASSERT_GT(sleeper, 0);
  // Our child is reaped (no zombie left to wait for) ...
  EXPECT_EQ(::waitpid(shell, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // ... and its grandchild died with it.
  for (int i = 0; i < 200 && processAlive(sleeper); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(processAlive(sleeper));
  if (processAlive(sleeper)) ::kill(sleeper, SIGKILL);
}

TEST_F(Process, BackgroundGrandchildDoesNotHoldTheWait) {
  // The grandchild keeps the output pipe open; the run still ends when the
  // program itself ends.
  std::string prog = script("daemon.sh", "echo parent; (sleep 30; echo late) & exit 3");
  auto start = std::chrono::steady_clock::now();
  auto r = run({prog, {}, "", 100});
  // The subshell would hold the pipe for 30 s, so a wait for end of file would miss this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.output, "parent\n");
}

}  // namespace
