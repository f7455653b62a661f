// vemorun: runs every job of the job folder, or the one job named on the
// command line, until none runs; under systemd it runs as a service. With
// --http (or VEMOSERVER_HTTP) it also serves the web console and API and
// runs until it is stopped.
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
#include "console/auth.h"
#include "console/console.h"
#include "serv/runtime.h"
#include "settings.h"
#include "tasks/builtin.h"
#include "winserv/winserv.h"

namespace {

constexpr std::string_view usage =
    "Runs all jobs in default directory,\npass script as first parameter to run only one script.\n";

// How long a stop request waits for the jobs' threads before the process ends.
constexpr auto kStopGrace = std::chrono::seconds(20);

struct CommandLine {
  std::optional<std::string> job;
  std::optional<std::string> http;       // --http ADDRESS:PORT
  std::optional<std::string> makeToken;  // --make-token FILE
  int exitCode = -1;                     // set when the program must end at once
};

// Options take one or two hyphens and their value after "=" or as the next
// argument; -h and -help only print the usage line, any other option is
// rejected, and "--" ends option parsing.
CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine cl;
  auto usageExit = [&] {
    std::fprintf(stderr, "Usage of %s:\n", argv[0]);
    cl.exitCode = 2;
    return cl;
  };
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
      return usageExit();
    }
    std::optional<std::string_view> value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    std::optional<std::string>* target = name == "http"         ? &cl.http
                                         : name == "make-token" ? &cl.makeToken
                                                                : nullptr;
    if (!target) {
      if (name != "h" && name != "help") {
        std::fprintf(stderr, "flag provided but not defined: -%.*s\n",
                     static_cast<int>(name.size()), name.data());
      }
      return usageExit();
    }
    if (!value) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "flag needs an argument: -%.*s\n", static_cast<int>(name.size()),
                     name.data());
        return usageExit();
      }
      value = argv[++i];
    }
    *target = std::string(*value);
  }
  if (i < argc) cl.job = argv[i];
  return cl;
}

// Starts the web console when an address is set; false (after a process-log
// line) when it cannot start.
bool startConsole(serv::Runtime& rt, const vemorun::Settings& settings) {
  console::Options options;
  options.address = settings.http;
  options.certFile = settings.httpCert;
  options.keyFile = settings.httpKey;
  if (!settings.httpTokenFile.empty()) {
    auto token = console::readToken(settings.httpTokenFile);
    if (!token) {
      base::plogf("console: {}", token.error().text());
      return false;
    }
    options.token = std::move(*token);
  }
  // Kept to the end of the process, like the runtime.
  auto started = console::Console::Start(rt, options);
  if (!started) {
    base::plog(started.error().text());
    return false;
  }
  auto* c = started->release();
  base::plogf("Console at {}://{}/", c->tls() ? "https" : "http", c->address());
  return true;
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
  if (cl.makeToken) {
    if (base::Error e = console::makeToken(*cl.makeToken)) {
      std::fprintf(stderr, "%s\n", e.text().c_str());
      return 1;
    }
    std::printf("Token written to %s\n", cl.makeToken->c_str());
    return 0;
  }
  vemorun::Settings settings = vemorun::readSettings();
  if (cl.http) settings.http = *cl.http;
  bool withConsole = !settings.http.empty();

  tasks::registerBuiltinTasks();
  winserv::Interactive = winserv::detectInteractive();
  // Never destroyed: job threads may still use it while the process ends.
  auto* rt = new serv::Runtime();
  // With the console the process runs until it is stopped, also from a
  // terminal, where Ctrl-C then stops the jobs before the process ends.
  if (!winserv::Interactive || withConsole) winserv::startService([rt] { stopAndExit(*rt); });

  if (winserv::Interactive) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    std::fflush(stdout);
  } else {
    base::ignoreError(winserv::RedirectLog(rt->FullPath("servicelog.txt")),
                      "without the service log the process log stays on the error output");
  }

  // A job file that fails to load is reported by Preload and left out; the
  // others run. Without the console or the AS2 receiver, nothing loaded at
  // all is a failed start.
  base::Error loadErr = rt->Preload();
  // Never destroyed either: the process ends with _Exit.
  auto as2 = vemorun::AS2Service::fromEnvironment(serv::jobFolder());
  if (!as2) {
    base::plog(as2.error().text());
    return 1;
  }
  const bool receiving = *as2 != nullptr;
  (void)as2->release();
  if (loadErr && rt->List().empty() && !withConsole && !receiving) return 1;
  if (withConsole && !startConsole(*rt, settings)) return 1;
  if (cl.job) {
    if (!rt->Get(*cl.job)) {
      base::plogf("({}) job is not loaded, nothing started", *cl.job);
      return 1;
    }
    rt->Run(*cl.job);
  } else if (base::Error e = rt->RunAll()) {
    base::plog(e.text());
    return 1;
  }

  while (true) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // With the console or the AS2 receiver on, the service runs until it is stopped.
    if (rt->RunningCount() == 0 && !withConsole && !receiving) {
      base::plog("All jobs stopped, exiting");
      std::_Exit(0);
    }
  }
}
