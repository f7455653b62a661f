// vemorun: runs every job of the job folder, or the one job named on the
// command line, until none runs; under systemd it runs as a service.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "as2service.h"
#include "base/proclog.h"
#include "serv/runtime.h"
#include "tasks/builtin.h"
#include "winserv/winserv.h"

namespace {

constexpr std::string_view usage =
    "Runs all jobs in default directory,\npass script as first parameter to run only one script.\n";

// How long a stop request waits for the jobs' threads before the process ends.
constexpr auto kStopGrace = std::chrono::seconds(20);

struct CommandLine {
  std::optional<std::string> job;
  int exitCode = -1;  // set when the program must end at once
};

// The program defines no options: any option is rejected, -h and -help only
// print the usage line, and "--" ends option parsing.
CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine cl;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") {
      ++i;
      break;
    }
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      std::fprintf(stderr, "bad flag syntax: %s\n", argv[i]);
    } else {
      name = name.substr(0, name.find('='));
      if (name != "h" && name != "help") {
        std::fprintf(stderr, "flag provided but not defined: -%.*s\n",
                     static_cast<int>(name.size()), name.data());
      }
    }
    std::fprintf(stderr, "Usage of %s:\n", argv[0]);
    cl.exitCode = 2;
    return cl;
  }
  if (i < argc) cl.job = argv[i];
  return cl;
}

void stopAndExit(serv::Runtime& rt) {
  base::plog("Stop requested, stopping all jobs");
  rt.StopAll();
  auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  while (rt.RunningCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  int left = rt.RunningCount();
  if (left > 0) base::plogf("{} job(s) did not stop in time", left);
  base::plog("All jobs stopped, exiting");
  // Job threads that did not stop must not run into static destructors.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cl = parseCommandLine(argc, argv);
  if (cl.exitCode >= 0) return cl.exitCode;

  tasks::registerBuiltinTasks();
  winserv::Interactive = winserv::detectInteractive();
  // Never destroyed: job threads may still use it while the process ends.
  auto* rt = new serv::Runtime();
  if (!winserv::Interactive) winserv::StartService([rt] { stopAndExit(*rt); });

  if (winserv::Interactive) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    std::fflush(stdout);
  } else {
    base::ignoreError(winserv::RedirectLog(rt->FullPath("servicelog.txt")),
                      "without the service log the process log stays on the error output");
  }

  if (base::Error e = rt->Preload()) {
    base::plog(e.text());
    return 1;
  }
  // Never destroyed either: the process ends with _Exit.
  auto as2 = vemorun::AS2Service::FromEnvironment(serv::jobFolder());
  if (!as2) {
    base::plog(as2.error().text());
    return 1;
  }
  const bool receiving = *as2 != nullptr;
  as2->release();
  if (cl.job) {
    rt->Run(*cl.job);
  } else if (base::Error e = rt->RunAll()) {
    base::plog(e.text());
    return 1;
  }

  while (true) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // A service that receives AS2 messages runs until it is stopped.
    if (rt->RunningCount() == 0 && !receiving) {
      base::plog("All jobs stopped, exiting");
      std::_Exit(0);
    }
  }
}
