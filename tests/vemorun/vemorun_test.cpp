// Runs the console program as a real process over job folders made here.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "support/httpclient.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Result of one run, filled in by runVemorun from two threads: the reader thread appends to out
// and err, the calling thread sets the rest. It may be read once runVemorun has returned, because
// the reader is joined before that.
struct Outcome {
  // Stays -1 only in an Outcome that no run was assigned to. A process ended by a signal gives 128
  // plus the signal number, so SIGKILL (9) reads as 137.
  int exitCode = -1;
  std::string out;  // standard output, or everything the terminal showed
  // Stays empty for a terminal start, where both output streams arrive through the one terminal
  // and land in out.
  std::string err;
  // Measured from just before the fork until the process has been waited for, so it includes the
  // time spent in whileRunning but not the joining of the reader.
  std::chrono::steady_clock::duration took{};
};

// A job folder under a fresh VEMOSERVERDIR.
struct JobFolder {
  // Must stay declared before folder: members are initialized in declaration order, and folder is
  // built from home.
  TempDir home;
  std::string folder = home / "Documents/vemoserver";
  JobFolder() { std::filesystem::create_directories(folder); }
  void add(const std::string& name, const std::string& text) {
    writeFile(folder + "/" + name, text);
  }
  std::string serviceLog() const { return readFile(folder + "/servicelog.txt"); }
};

// Reads `fd` to its end, or until `stop` is set and nothing more comes: a
// terminal may stay open after its process has gone.
void drain(int fd, std::string& into, const std::atomic<bool>& stop) {
  char buf[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    // The 50 ms limit makes the loop come back regularly to look at stop even when nothing is
    // written.
    int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno == EINTR) continue;
    // The flag counts only after a quiet interval, so output still waiting when the process ends
    // is read before the loop gives up.
    if (ready == 0 && !stop) continue;
    if (ready <= 0) return;
    ssize_t n = ::read(fd, buf, sizeof buf);
    // Zero is the end of a pipe. A terminal whose other side has closed can report that as a read
    // error instead, so both end the reading without a failure.
    if (n <= 0) return;
    into.append(buf, static_cast<size_t>(n));
  }
}

// Starts vemorun with `args`; with `terminal` its standard streams are a
// pseudo-terminal (a console start), else pipes (a service-like start).
// `whileRunning` runs once the process has started.
Outcome runVemorun(const JobFolder& jf, std::vector<std::string> args, bool terminal,
                   const std::function<void(pid_t)>& whileRunning = nullptr,
                   std::vector<std::string> extraEnv = {}) {
  // This is the whole environment of the process, since execve passes on nothing else. Variables
  // set for the test runner therefore do not reach the program, and a test that needs one must
  // hand it over in extraEnv.
  std::vector<std::string> env = {"VEMOSERVERDIR=" + jf.home.str(), "PATH=/usr/bin:/bin",
                                  "VEMOSERVER_KEYFILE=" + (jf.home / "machine.key")};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // The program path becomes argv[0]; the usage texts expected in RejectedOptions contain this
  // same path.
  args.insert(args.begin(), VEMORUN_PATH);
  // Runs only in the forked child and does not return. The pointer arrays refer to the strings in
  // args and env, and each ends with the null pointer execve requires. If execve fails, _exit ends
  // the child without running the test program's exit handlers, and the run reports exit code 127.
  auto exec = [&] {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  };

  Outcome o;
  auto start = std::chrono::steady_clock::now();
  int outFd = -1, errFd = -1;
  pid_t pid;
  if (terminal) {
    int master;
    // forkpty returns in both processes: the child already has the new terminal as its standard
    // input, output and error, while the parent gets the master side to read from.
    pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) exec();
    outFd = master;
  } else {
    int out[2], err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    pid = ::fork();
    if (pid == 0) {
      // Standard input is the null device, so a read from it meets end of file at once instead of
      // waiting on the test runner's input.
      int devnull = ::open("/dev/null", O_RDONLY);
      ::dup2(devnull, 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      exec();
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its own write ends just above. While it held them, the pipes would not
    // reach end of file when the child ended.
    outFd = out[0];
    errFd = err[0];
  }
  std::atomic<bool> exited{false};
  // Reading happens beside the run, so the process is not held up by a full standard output pipe
  // while this thread is busy in whileRunning or waitpid.
  std::thread reader([&] {
    drain(outFd, o.out, exited);
    if (errFd >= 0) drain(errFd, o.err, exited);
  });
  // Called before the process is waited for, so its pid cannot have been given to another process
  // and the callback may send it signals. The callback must leave the exit status to the waitpid
  // below.
  if (whileRunning) whileRunning(pid);
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.took = std::chrono::steady_clock::now() - start;
  // Must come before the join: drain on a terminal that stays open ends only once this flag is
  // set.
  exited = true;
  reader.join();
  ::close(outFd);
  if (errFd >= 0) ::close(errFd);
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

// The entries of TaskTypes and Tasks belong together by position: "log" takes the text "bye" and
// "exit" takes the empty settings. The job ends by itself, and "bye" in its csv file is the proof
// that it ran.
const char* kExitJob = R"({"Options":{"TaskTypes":["log","exit"]},"Tasks":[{"Text":"bye"},{}]})";
// Ten minutes is far longer than any wait in these tests, so this job does not finish by itself
// while one is running.
const char* kPauseJob = R"({"Options":{"TaskTypes":["pause"]},"Tasks":[{"Seconds":600}]})";

TEST(Vemorun, ConsoleWithEmptyFolderPrintsUsageAndExits) {
  JobFolder jf;
  Outcome o = runVemorun(jf, {}, true);
  EXPECT_EQ(o.exitCode, 0);
  // The terminal turns each newline into carriage return plus newline, hence \r\n here and \n in
  // the service log checks. Position 0 means that nothing is printed before the usage.
  EXPECT_EQ(o.out.find("Runs all jobs in default directory,\r\npass script as first parameter to "
                       "run only one script.\r\n"),
            0u)
      << o.out;
  EXPECT_NE(o.out.find(" All jobs stopped, exiting\r\n"), std::string::npos) << o.out;
  // With nothing to run, the program still stays for at least two seconds before it exits.
  EXPECT_GE(o.took, 2s);
  // In a console start the messages go to the terminal, and no service log is created.
  EXPECT_FALSE(std::filesystem::exists(jf.folder + "/servicelog.txt"));
}

TEST(Vemorun, RejectedOptions) {
  JobFolder jf;
  Outcome bad = runVemorun(jf, {"-x", "job.json"}, false);
  // Code 2 stands for a command line that is refused, and also for -help; errors after the command
  // line has been accepted give 1.
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err,
            std::string("flag provided but not defined: -x\nUsage of ") + VEMORUN_PATH + ":\n");

  Outcome help = runVemorun(jf, {"-help"}, false);
  EXPECT_EQ(help.exitCode, 2);
  EXPECT_EQ(help.err, std::string("Usage of ") + VEMORUN_PATH + ":\n");

  // After "--" an argument that looks like an option is the job name.
  jf.add("-x.json", kExitJob);
  Outcome named = runVemorun(jf, {"--", "-x.json"}, false);
  EXPECT_EQ(named.exitCode, 0);
  // A job's log takes the name of its job file with .csv in place of .json, here with the leading
  // dash kept.
  EXPECT_NE(readFile(jf.folder + "/-x.csv").find("bye"), std::string::npos);
}

TEST(Vemorun, NamedJobRunsAloneAndServiceLogIsAppended) {
  JobFolder jf;
  jf.add("done.json", kExitJob);
  jf.add("forever.json", kPauseJob);
  writeFile(jf.folder + "/servicelog.txt", "earlier run\n");
  Outcome o = runVemorun(jf, {"done.json"}, false);
  EXPECT_EQ(o.exitCode, 0);
  std::string log = jf.serviceLog();
  // A search backwards from position 0 can match only at the start, so this checks that the old
  // text is still the beginning of the file.
  EXPECT_EQ(log.rfind("earlier run\n", 0), 0u);
  EXPECT_NE(log.find(" job: " + jf.folder + "/done\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" bye\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" All jobs stopped, exiting\n"), std::string::npos);
  // The other job must not even be mentioned. Had it been started, its pause would also have kept
  // the process running for ten minutes.
  EXPECT_EQ(log.find("forever"), std::string::npos);
  EXPECT_TRUE(o.out.empty()) << "a service prints no usage";
}

TEST(Vemorun, LoadFailureEndsWithCodeOne) {
  JobFolder jf;
  jf.add("bad.json", R"({"Options":{"TaskTypes":["nosuch"]},"Tasks":[{}]})");
  Outcome o = runVemorun(jf, {}, false);
  // The only job of the folder fails to load, so nothing is left to run. With a loadable job
  // beside the bad one the code is 0, as BadJobFilesDoNotStopTheOthers shows.
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(jf.serviceLog().find(" (bad.json) unable to load nosuch\n"), std::string::npos)
      << jf.serviceLog();
}

TEST(Vemorun, JobFileThatIsAPipeIsRefusedWithoutWaiting) {
  JobFolder jf;
  jf.add("a.json", kExitJob);
  // Opening a pipe for reading normally blocks until a writer opens it, so a loader that simply
  // opened this file would hang here.
  ASSERT_EQ(::mkfifo((jf.folder + "/b.json").c_str(), 0600), 0);  // no writer ever comes
  Outcome o = runVemorun(jf, {}, false);
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_NE(jf.serviceLog().find(" (b.json) open " + jf.folder + "/b.json: not a regular file\n"),
            std::string::npos)
      << jf.serviceLog();
  EXPECT_NE(readFile(jf.folder + "/a.csv").find("bye"), std::string::npos);
}

// One bad job file among good ones: the good ones run (a service comes up),
// the bad one is named in the process log; the named job alone still runs.
TEST(Vemorun, BadJobFilesDoNotStopTheOthers) {
  JobFolder jf;
  jf.add("a.json", kExitJob);
  jf.add("m.json", R"({"Options":{"TaskTypes":["log"]},"Tasks":[{"Te)");  // cut short
  jf.add("z.json", kExitJob);
  Outcome o = runVemorun(jf, {}, false);
  EXPECT_EQ(o.exitCode, 0);
  std::string log = jf.serviceLog();
  EXPECT_NE(log.find(" (m.json) "), std::string::npos) << log;
  EXPECT_NE(readFile(jf.folder + "/a.csv").find("bye"), std::string::npos) << log;
  EXPECT_NE(readFile(jf.folder + "/z.csv").find("bye"), std::string::npos) << log;
  EXPECT_NE(log.find(" All jobs stopped, exiting\n"), std::string::npos);

  // Removing the first run's log makes sure that the "bye" found below was written by the second
  // run.
  std::filesystem::remove(jf.folder + "/z.csv");
  o = runVemorun(jf, {"z.json"}, false);
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_NE(readFile(jf.folder + "/z.csv").find("bye"), std::string::npos);
}

// A job named on the command line that is not a job of the folder (missing,
// or a file that fails to load) is an error, at once.
TEST(Vemorun, NamedJobThatIsNotLoadedIsAnError) {
  JobFolder jf;
  jf.add("a.json", kExitJob);
  jf.add("bad.json", "{");
  // Both names must end in the same way, whether the file is absent or present but unreadable as a
  // job. The service log grows over the two runs, but each expected line contains its own name.
  for (std::string name : {"nosuch.json", "bad.json"}) {
    Outcome o = runVemorun(jf, {name}, false);
    EXPECT_EQ(o.exitCode, 1) << name;
    EXPECT_LT(o.took, 2s) << name;
    EXPECT_NE(jf.serviceLog().find(" (" + name + ") job is not loaded, nothing started\n"),
              std::string::npos)
        << jf.serviceLog();
  }
  // The loadable job must not be started in place of the one that was asked for.
  EXPECT_FALSE(std::filesystem::exists(jf.folder + "/a.csv"));
}

// Waits until `done` holds, for at most `limit`.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Counts overlapping matches too, because each search resumes one character after the last hit:
// "aa" occurs twice in "aaa". `what` must not be empty, since an empty text matches at every
// position.
size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Vemorun, JobRunsInOneProcessAtATimeAndAKilledHolderLetsGo) {
  JobFolder jf;
  jf.add("hold.json",
         R"({"Options":{"TaskTypes":["log","pause"]},"Tasks":[{"Text":"ran"},{"Seconds":600}]})");
  std::string jobLog = jf.folder + "/hold.csv";
  Outcome second;
  Outcome first = runVemorun(jf, {}, false, [&](pid_t pid) {
    // "ran" in the job's log shows that the first process has the job and is at or near its pause,
    // so the second run starts while the job is held.
    ASSERT_TRUE(waitUntil([&] { return readFile(jobLog).find("ran") != std::string::npos; }));
    second = runVemorun(jf, {}, false);
    ::kill(pid, SIGKILL);  // the kernel lets the lock go with the process
  });
  EXPECT_EQ(first.exitCode, 128 + SIGKILL);
  // Finding its only job taken is not an error for the second process: it logs the fact and ends
  // normally.
  EXPECT_EQ(second.exitCode, 0);
  // Both processes log to the service log of the folder.
  std::string log = jf.serviceLog();
  EXPECT_EQ(countOf(log, " (hold.json) job is running in another process\n"), 1u) << log;
  // The start line appears once although two processes loaded the job, so the second one did not
  // begin it.
  EXPECT_EQ(countOf(log, " job: " + jf.folder + "/hold\n"), 1u) << log;
  EXPECT_EQ(countOf(readFile(jobLog), "ran"), 1u);

  // Replaces the long pause with a job that ends by itself, so the third run can finish.
  jf.add("hold.json", kExitJob);
  Outcome third = runVemorun(jf, {"hold.json"}, false);
  EXPECT_EQ(third.exitCode, 0);
  log = jf.serviceLog();
  // Still one refusal, from the second run, while the start lines go from one to two: the third
  // process got the job after the holder was killed.
  EXPECT_EQ(countOf(log, "another process"), 1u) << log;
  EXPECT_EQ(countOf(log, " job: " + jf.folder + "/hold\n"), 2u) << log;
  EXPECT_EQ(countOf(readFile(jobLog), "bye"), 1u);
}

// An interchange of `sets` transaction sets in one group.
std::string interchange(int sets) {
  std::string text =
      "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       *240314*1504*U*00401*"
      "000000001*0*P*>~\nGS*PO*SENDER*RECEIVER*20240314*1504*1*X*004010~\n";
  for (int i = 1; i <= sets; ++i) {
    // Starting at 10001 keeps the numbers distinct and five digits wide up to 30000, the last one
    // for 20000 sets. SE*3 counts the segments ST, BEG and SE. With two sets the ids are 10001 and
    // 10002 and the group closes with GE*2*1.
    std::string id = std::to_string(10000 + i);
    text += "ST*850*" + id + "~\nBEG*00*SA*PO" + id + "**20240314~\nSE*3*" + id + "~\n";
  }
  return text + "GE*" + std::to_string(sets) + "*1~\nIEA*1*000000001~\n";
}

TEST(Vemorun, KillDuringASplitLeavesOnlyWholeOutputsAndTheNextSplitTidiesUp) {
  JobFolder jf;
  // Large enough that the split should still be at work when the kill comes; the assertion on
  // `before` fails the test if it was not.
  const int sets = 20000;
  std::string in = jf.home / "in", out = jf.home / "out", staging = out + "/.vemotmp";
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(out);
  writeFile(in + "/orders.x12", interchange(sets));
  jf.add("split.json", R"({"Options":{"TaskTypes":["x12split","exit"]},"Tasks":[{"InputDir":")" +
                           in + R"(","FilePattern":"*.x12","OutputDir":")" + out + R"("},{}]})");

  // Looks only at the top level of the output folder, so files inside the staging folder are not
  // counted as outputs.
  auto outputs = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
      if (e.is_regular_file()) names.push_back(e.path().string());
    }
    return names;
  };
  size_t left = 0;
  Outcome killed = runVemorun(jf, {}, false, [&](pid_t pid) {
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(staging); }));
    // Gives the split time to finish some outputs, so that the kill falls in the middle of the
    // work.
    std::this_thread::sleep_for(200ms);
    ::kill(pid, SIGKILL);
  });
  ASSERT_EQ(killed.exitCode, 128 + SIGKILL);
  if (std::filesystem::exists(staging)) {
    // Used only in the failure message further down; the number depends on the moment of the kill.
    left = static_cast<size_t>(std::distance(std::filesystem::directory_iterator(staging),
                                             std::filesystem::directory_iterator()));
  }
  size_t before = outputs().size();
  ASSERT_LT(before, static_cast<size_t>(sets)) << "the split ended before the kill";
  // Every output that has its name is whole; a set cut off lies in the staging folder.
  for (const auto& path : outputs()) {
    std::string text = readFile(path);
    // The interchange trailer is the last segment of an output, so a file cut off anywhere would
    // lack it.
    ASSERT_TRUE(text.ends_with("~\nIEA*1*000000001~\n")) << path << ": " << text;
  }

  // Output names carry the second; a restart within the same one would
  // replace the first outputs with the same content instead of adding to them.
  std::this_thread::sleep_for(1100ms);
  Outcome again = runVemorun(jf, {}, false);
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(staging)) << left << " file(s) were left by the kill";
  // The input is split again from its start: sets written before the kill appear twice.
  EXPECT_EQ(outputs().size(), before + sets);
  EXPECT_NE(readFile(jf.folder + "/split.csv").find("total files split 20000"), std::string::npos);
}

// The names of the regular files of `folder`, sorted.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A validator over many small files killed at some point: no input is lost
// or doubled, none leaves the inbox before its report and acknowledgment are
// whole under their names, and the next run finishes the rest.
TEST(Vemorun, KillDuringAValidationOfManySmallFilesLosesNothing) {
  JobFolder jf;
  const int files = 1500;
  std::string in = jf.home / "in", out = jf.home / "out", ok = jf.home / "ok",
              bad = jf.home / "bad";
  for (const std::string& folder : {in, out, ok, bad}) std::filesystem::create_directories(folder);
  std::string order =
      readFile(std::string(VEMO_SOURCE_DIR) + "/examples/vemoserver/inbox/order-ok.edi");
  ASSERT_FALSE(order.empty());
  for (int i = 0; i < files; ++i)
    writeFile(in + "/order" + std::to_string(10000 + i) + ".edi", order);
  jf.add("validate.json",
         R"({"Options":{"TaskTypes":["validator","exit"]},"Tasks":[{"InputDir":")" + in +
             R"(","FilePattern":"*.edi","OutputDir":")" + out + R"(","SuccessDir":")" + ok +
             R"(","FailDir":")" + bad + R"(","Format":"html,997"},{}]})");
  // Both runs get the same application-data folder, so what the killed run stored there is what
  // the next run finds.
  std::vector<std::string> env = {"APPDATA=" + jf.home.str()};

  // Each input that left the inbox has its two outputs, whole; an output
  // may lie there for an input still in the inbox (killed before the move).
  // No two acknowledgments carry the same interchange control number, kill
  // or not: the counters are stored before an acknowledgment gets its name.
  auto checkOutputs = [&] {
    std::map<std::string, int> whole;
    std::map<std::string, std::string> ackByControl;
    for (const std::string& name : filesIn(out)) {
      if (name.ends_with(".997")) {
        // The ISA segment has fixed field widths and is 106 characters long with its terminator.
        // ISA13 begins at offset 90 and has nine digits. A shorter text is used whole as the key.
        std::string isa = readFile(out + "/" + name).substr(0, 106);
        std::string control = isa.size() == 106 ? isa.substr(90, 9) : isa;
        // emplace leaves an existing entry alone, so on a duplicate `it` points to the earlier
        // file and the message can name both.
        auto [it, fresh] = ackByControl.emplace(control, name);
        EXPECT_TRUE(fresh) << name << " and " << it->second << " share ISA13 " << control;
      }
      std::string text = readFile(out + "/" + name);
      // Output names begin with the input's stem and an underscore, so order10000_... counts for
      // order10000, the same key that is taken from order10000.edi below.
      std::string input = name.substr(0, name.find('_'));
      // A report must end with its closing tags, and an acknowledgment must have its trailer
      // within the last 20 characters: "IEA*1*000000001~" and a newline make 17. The npos test is
      // needed because subtracting npos from a small size wraps to a small number, which would let
      // an empty file pass.
      bool complete = name.ends_with(".html") ? text.ends_with("</body></html>")
                                              : text.rfind("IEA*1*") != std::string::npos &&
                                                    text.size() - text.rfind("IEA*1*") < 20;
      EXPECT_TRUE(complete) << name << ":\n" << text;
      if (complete) ++whole[input];
    }
    for (const std::string& name : filesIn(ok)) {
      // At least two, one report and one acknowledgment. An input whose first run was killed
      // before the move is processed again and may have more.
      EXPECT_GE(whole[name.substr(0, name.find('.'))], 2) << name << " left without its outputs";
    }
  };

  Outcome killed = runVemorun(
      jf, {}, false,
      [&](pid_t pid) {
        ASSERT_TRUE(waitUntil([&] { return filesIn(ok).size() >= 100; }, 120s));
        ::kill(pid, SIGKILL);
      },
      env);
  ASSERT_EQ(killed.exitCode, 128 + SIGKILL);
  size_t done = filesIn(ok).size();
  ASSERT_LT(done, static_cast<size_t>(files)) << "the validation ended before the kill";
  // Each input is in exactly one of the two folders: a lost file would make the sum too small, a
  // doubled one too large.
  EXPECT_EQ(filesIn(in).size() + done, static_cast<size_t>(files));
  EXPECT_TRUE(filesIn(bad).empty());
  checkOutputs();

  Outcome again = runVemorun(jf, {}, false, nullptr, env);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(filesIn(in).empty());
  EXPECT_EQ(filesIn(ok).size(), static_cast<size_t>(files));
  EXPECT_FALSE(std::filesystem::exists(out + "/.vemotmp"));
  // Checked again over the outputs of both runs together, so a control number reused after the
  // restart would show up here.
  checkOutputs();
}

TEST(Vemorun, ServiceReportsReadyAndStopsOnSigterm) {
  JobFolder jf;
  jf.add("forever.json", kPauseJob);
  std::string sockPath = jf.home / "notify.sock";
  int sock = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One byte less than the field is copied, so the zero byte from the initialization of addr
  // remains as the terminator.
  std::strncpy(addr.sun_path, sockPath.c_str(), sizeof(addr.sun_path) - 1);
  // The socket must be bound before the process starts, or there would be nothing to receive its
  // readiness message.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  // Returns one datagram, or an empty string on a timeout or error, so a missing message fails the
  // comparison below instead of blocking the test.
  auto receive = [sock](std::chrono::milliseconds limit) {
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::string();
    char buf[256];
    ssize_t n = ::recv(sock, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  };
  std::string ready, stopping;
  std::chrono::steady_clock::duration stopTook{};
  Outcome o = runVemorun(jf, {}, false,
                         [&](pid_t pid) {
                           ready = receive(10s);
                           std::this_thread::sleep_for(500ms);  // let the job start its pause
                           auto t0 = std::chrono::steady_clock::now();
                           ::kill(pid, SIGTERM);
                           stopping = receive(10s);
                           int status;
                           while (::waitpid(pid, &status, WNOHANG | WNOWAIT) == 0 &&
                                  std::chrono::steady_clock::now() - t0 < 30s) {
                             std::this_thread::sleep_for(20ms);
                           }
                           stopTook = std::chrono::steady_clock::now() - t0;
                         },
                         {"NOTIFY_SOCKET=" + sockPath});
  ::close(sock);
  EXPECT_EQ(ready, "READY=1");
  EXPECT_EQ(stopping, "STOPPING=1");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_LT(stopTook, 5s);
  EXPECT_NE(jf.serviceLog().find(" All jobs stopped, exiting\n"), std::string::npos)
      << jf.serviceLog();
}

// A port that nothing listens on now.
std::uint16_t freePort() {
  // The port in the address stays zero, which asks the kernel to choose a free one; getsockname
  // then tells which it was, in network byte order.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The console of a real vemorun: the token, jobs run and stopped through
// the API and their log rows seen through it, the process kept running
// while no job runs, and a stop by SIGTERM.
TEST(Vemorun, ServesTheConsoleAndApi) {
  JobFolder jf;
  jf.add("a.json",
         R"({"Options":{"TaskTypes":["log","pause"]},"Tasks":[{"Text":"hello"},{"Seconds":600}]})");
  jf.add("b.json", kExitJob);
  std::string tokenFile = jf.home / "http.token";
  Outcome made = runVemorun(jf, {"--make-token", tokenFile}, false);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  struct stat st;
  ASSERT_EQ(::stat(tokenFile.c_str(), &st), 0);
  // The mask drops the file type bits; what remains is read and write for the owner, read for the
  // group and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  std::string token = readFile(tokenFile);
  // The token file ends with a newline, which must not go into the Authorization header.
  token.pop_back();
  Outcome again = runVemorun(jf, {"--make-token", tokenFile}, false);
  // An existing token file is not overwritten: the command fails and the old token stays in place.
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(readFile(tokenFile), token + "\n");

  std::uint16_t port = freePort();
  std::vector<std::pair<std::string, std::string>> auth = {{"Authorization", "Bearer " + token}};
  // Counts matches in the last 50 log rows of a.json as the API returns them, so the checks use
  // the same path as a client.
  auto rows = [&](const std::string& text) {
    auto r = testsupport::httpRequest(port, "GET", "/api/jobs/a.json/log?tail=50", auth);
    return countOf(r.body, text);
  };
  Outcome o = runVemorun(
      jf, {"--http", "127.0.0.1:" + std::to_string(port)}, false,
      [&](pid_t pid) {
        ASSERT_TRUE(waitUntil(
            [&] { return testsupport::httpRequest(port, "GET", "/healthz").status == 200; }));
        // Without the token the API refuses, while the health check above answered without one.
        EXPECT_EQ(testsupport::httpRequest(port, "GET", "/api/jobs").status, 401);
        auto jobs = testsupport::httpRequest(port, "GET", "/api/jobs", auth);
        EXPECT_EQ(jobs.status, 200);
        EXPECT_NE(jobs.body.find("\"name\":\"b.json\""), std::string::npos) << jobs.body;
        ASSERT_TRUE(waitUntil([&] { return rows("\"file\":\"hello\"") == 1; }));
        // b.json has ended: the console keeps the process.
        std::this_thread::sleep_for(2500ms);
        EXPECT_EQ(testsupport::httpRequest(port, "GET", "/healthz").status, 200);
        EXPECT_EQ(testsupport::httpRequest(port, "POST", "/api/jobs/a.json/stop", auth).status,
                  202);
        // Status 202 only says that the stop was accepted, so the job's state is polled until it
        // has really ended; only then is it started again.
        ASSERT_TRUE(waitUntil([&] {
          auto j = testsupport::httpRequest(port, "GET", "/api/jobs/a.json", auth);
          return j.body.find("\"running\":false") != std::string::npos;
        }));
        EXPECT_EQ(testsupport::httpRequest(port, "POST", "/api/jobs/a.json/run", auth).status, 202);
        // Two rows, because the log still holds the "hello" of the first run.
        EXPECT_TRUE(waitUntil([&] { return rows("\"file\":\"hello\"") == 2; }));
        ::kill(pid, SIGTERM);
      },
      {"VEMOSERVER_HTTP_TOKEN_FILE=" + tokenFile});
  EXPECT_EQ(o.exitCode, 0);
  std::string log = jf.serviceLog();
  EXPECT_NE(log.find(" Console at http://127.0.0.1:" + std::to_string(port) + "/\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(token), std::string::npos) << "the token never reaches the log";
}

TEST(Vemorun, ConsoleStartErrorsEndTheProgram) {
  JobFolder jf;
  jf.add("a.json", kExitJob);
  // A listening socket held for the whole test, on a port chosen by the kernel, so that the
  // program's own attempt to listen there fails.
  int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
  std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

  struct Case {
    std::vector<std::string> args, env;
    std::string line;
  };
  // The three ways to fail are a port in use, an address beyond loopback without a token file, and
  // a token file that does not exist, which is an error even on loopback.
  const Case cases[] = {
      {{"--http", address}, {}, " httpd: listen " + address + ": Address already in use\n"},
      {{},
       {"VEMOSERVER_HTTP=0.0.0.0:0"},
       " console: 0.0.0.0:0 is not a loopback address: a token is needed "
       "(VEMOSERVER_HTTP_TOKEN_FILE)\n"},
      {{"--http=127.0.0.1:0"},
       {"VEMOSERVER_HTTP_TOKEN_FILE=" + (jf.home / "none")},
       " console: open " + (jf.home / "none") + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    Outcome o = runVemorun(jf, c.args, false, nullptr, c.env);
    EXPECT_EQ(o.exitCode, 1) << c.line;
    EXPECT_NE(jf.serviceLog().find(c.line), std::string::npos) << jf.serviceLog();
  }
  EXPECT_FALSE(std::filesystem::exists(jf.folder + "/a.csv")) << "no job ran";
  Outcome missing = runVemorun(jf, {"--http"}, false);
  // A missing option value is a command line error, so it gives 2 and a usage text on standard
  // error, unlike the cases above, which give 1 and a line in the service log.
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err,
            std::string("flag needs an argument: -http\nUsage of ") + VEMORUN_PATH + ":\n");
  ::close(busy);
}

}  // namespace
