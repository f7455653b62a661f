// Benchmarks of the service's console, each figure against a baseline of
// the same run:
//   consolebench api
//     GET /api/jobs with 1,000 jobs and GET /metrics with 100 jobs, each
//     against GET /healthz on the same server (median of many requests).
//   consolebench follow VEMORUN FILES FOLLOWERS ROUNDS
//     a real vemorun validating FILES small files, run through the API, with
//     FOLLOWERS clients following the job's live log against none (wall
//     time, and the server's CPU time); each follower must be sent the run's
//     last row. The console serves 100 connections at once: the followers
//     and the client that runs the job must fit in them.
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/proclog.h"
#include "console/console.h"
#include "support/httpclient.h"
#include "support/tempdir.h"
#include "tasks/builtin.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

double medianMs(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median time of `n` requests of `target`, each on its own connection.
double timeRequests(std::uint16_t port, const std::string& target, int n) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    auto r = testsupport::httpRequest(port, "GET", target);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (r.status != 200) {
      fmt::print(stderr, "{}: status {}\n", target, r.status);
      std::exit(1);
    }
  }
  return medianMs(ms);
}

std::uint16_t portOf(const std::string& address) {
  return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// A job folder of `count` jobs with a few tasks each, loaded and counted once.
std::unique_ptr<serv::Runtime> runtimeWithJobs(const testsupport::TempDir& home, int count) {
  std::string folder = home / "Documents/vemoserver";
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    testsupport::writeFile(
        folder + fmt::format("/job-{:04}.json", i),
        R"({"Options":{"TaskTypes":["log","fileop","pause"]},"Tasks":[{"Text":"x"},)"
        R"({"Dir":"in","FilePattern":"*.edi","DestDir":"out","Action":2},{"Seconds":10}]})");
  }
  ::setenv("VEMOSERVERDIR", home.str().c_str(), 1);
  auto rt = std::make_unique<serv::Runtime>();
  if (auto e = rt->Preload()) {
    fmt::print(stderr, "{}\n", e.text());
    std::exit(1);
  }
  // Counts and log rows as a running service has them.
  for (const auto& st : rt->jobStates()) {
    st.job->monitor->passStarted();
    st.job->monitor->taskStarted(0, "log");
    st.job->monitor->taskEnded(false);
    st.job->monitor->passEnded(serv::PassEnd::Done);
    for (int r = 0; r < 20; ++r) st.job->Log("log", "row", "");
  }
  return rt;
}

int benchApi() {
  struct Case {
    int jobs;
    std::string target;
    double limitMs;
  };
  for (const Case& c : {Case{1000, "/api/jobs", 100}, Case{100, "/metrics", 5}}) {
    testsupport::TempDir home;
    auto rt = runtimeWithJobs(home, c.jobs);
    console::Options o;
    o.address = "127.0.0.1:0";
    auto con = console::Console::Start(*rt, o);
    if (!con) {
      fmt::print(stderr, "{}\n", con.error().text());
      return 1;
    }
    std::uint16_t port = portOf((*con)->address());
    timeRequests(port, c.target, 5);  // warm up
    double base = timeRequests(port, "/healthz", 200);
    double ms = timeRequests(port, c.target, 100);
    auto body = testsupport::httpRequest(port, "GET", c.target).body;
    fmt::print(
        "{} with {} jobs: {:.2f} ms ({} bytes), /healthz {:.3f} ms, ratio {:.1f}, target < {} ms\n",
        c.target, c.jobs, ms, body.size(), base, ms / base, c.limitMs);
  }
  return 0;
}

// Polls `done` until it holds; a wait past the limit ends the benchmark
// with an error instead of hanging it.
void pollUntil(const std::string& what, const std::function<bool()>& done) {
  auto deadline = Clock::now() + 300s;
  while (!done()) {
    if (Clock::now() > deadline) throw std::runtime_error("gave up waiting for " + what);
    std::this_thread::sleep_for(20ms);
  }
}

bool stopped(std::uint16_t port, const std::string& job) {
  return testsupport::httpRequest(port, "GET", "/api/jobs/" + job).body.find("\"running\":false") !=
         std::string::npos;
}

// The CPU seconds process `pid` has used so far (user and system).
double cpuSeconds(pid_t pid) {
  std::string stat = testsupport::readFile(fmt::format("/proc/{}/stat", pid));
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Timed {
  double seconds = 0;
  double cpu = 0;  // of the server
};

// Runs the job through the API and waits until it stops; the job's state is
// asked for every few milliseconds, a small part of a run.
Timed runOnce(std::uint16_t port, const std::string& job, pid_t server) {
  double cpu0 = cpuSeconds(server);
  auto t0 = Clock::now();
  if (testsupport::httpRequest(port, "POST", "/api/jobs/" + job + "/run").status != 202) {
    throw std::runtime_error("the console refused to run " + job);
  }
  auto deadline = Clock::now() + 300s;
  do {
    if (Clock::now() > deadline) throw std::runtime_error("gave up waiting for " + job);
    std::this_thread::sleep_for(5ms);
  } while (!stopped(port, job));
  return {std::chrono::duration<double>(Clock::now() - t0).count(), cpuSeconds(server) - cpu0};
}

// Clients that follow a job's live log and read what comes as it comes, as
// browsers do: one thread waits on all of them and wakes only for data.
class Followers {
 public:
  Followers(std::uint16_t port, const std::string& job, int count) {
    for (int i = 0; i < count; ++i) {
      readers_.push_back(
          std::make_unique<testsupport::StreamReader>(port, "/api/jobs/" + job + "/events"));
    }
    for (auto& reader : readers_) {
      if (reader->waitFor("event: reset").find("event: reset") == std::string::npos) {
        throw std::runtime_error("a follower got no live log");
      }
    }
    drain_ = std::jthread([this](const std::stop_token& stop) { drain(stop); });
  }

  // Stops reading; throws unless every follower is still connected and has
  // been sent `text`.
  void expectAll(const std::string& text) {
    drain_.request_stop();
    drain_.join();
    for (auto& reader : readers_) {
      if (reader->waitFor(text).find(text) == std::string::npos || !reader->take()) {
        throw std::runtime_error("a follower was dropped or missed \"" + text + "\"");
      }
    }
  }

 private:
  void drain(const std::stop_token& stop) {
    std::vector<pollfd> fds;
    for (auto& reader : readers_) fds.push_back({reader->socket(), POLLIN, 0});
    while (!stop.stop_requested()) {
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents && !readers_[i]->take()) fds[i].fd = -1;  // closed: not polled again
      }
    }
  }

  std::vector<std::unique_ptr<testsupport::StreamReader>> readers_;
  std::jthread drain_;
};

int benchFollow(const std::string& vemorun, int files, int followers, int rounds) {
  testsupport::TempDir home;
  std::string jobs = home / "Documents/vemoserver";
  fs::create_directories(jobs);
  std::string input = testsupport::readFile(std::string(VEMO_SOURCE_DIR) +
                                            "/examples/vemoserver/inbox/order-ok.edi");
  for (const char* sub : {"inbox", "reports", "success", "fail"})
    fs::create_directories(jobs + "/" + sub);
  testsupport::writeFile(
      jobs + "/validate.json",
      R"({"Options":{"TaskTypes":["validator","exit"]},"Tasks":[{"InputDir":"inbox","FilePattern":"*.edi",)"
      R"("OutputDir":"reports","SuccessDir":"success","FailDir":"fail","Format":"997"},{}]})");
  auto refill = [&] {
    fs::remove_all(jobs + "/success");
    fs::remove_all(jobs + "/reports");
    fs::create_directories(jobs + "/success");
    fs::create_directories(jobs + "/reports");
    for (int i = 0; i < files; ++i)
      testsupport::writeFile(jobs + fmt::format("/inbox/o{:05}.edi", i), input);
  };
  refill();
  int port = 20000 + ::getpid() % 20000;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("VEMOSERVERDIR", home.str().c_str(), 1);
    ::setenv("VEMOSERVER_KEYFILE", (home / "key").c_str(), 1);
    ::chdir(jobs.c_str());
    std::string addr = fmt::format("127.0.0.1:{}", port);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    ::execl(vemorun.c_str(), vemorun.c_str(), "--http", addr.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto p = static_cast<std::uint16_t>(port);
  const std::string job = "validate.json";
  // The row the validator logs at the end of a run: every follower gets it.
  const std::string lastRow = fmt::format("Successful files: {}, failed files: 0", files);
  std::vector<Timed> alone, followed;
  try {
    pollUntil("the console",
              [&] { return testsupport::httpRequest(p, "GET", "/healthz").status == 200; });
    // The start-up run of the job validates the first set.
    pollUntil("the start-up run", [&] { return stopped(p, job); });
    for (int r = 0; r < rounds; ++r) {
      refill();
      alone.push_back(runOnce(p, job, pid));
      refill();
      Followers watching(p, job, followers);
      followed.push_back(runOnce(p, job, pid));
      watching.expectAll(lastRow);
    }
  } catch (const std::exception& e) {
    fmt::print(stderr, "{}\n", e.what());
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return 1;
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  for (int r = 0; r < rounds; ++r) {
    fmt::print("round {}: alone {:.3f} s ({:.3f} s CPU), followed {:.3f} s ({:.3f} s CPU)\n", r + 1,
               alone[r].seconds, alone[r].cpu, followed[r].seconds, followed[r].cpu);
  }
  auto median = [](const std::vector<Timed>& runs, double Timed::*field) {
    std::vector<double> v;
    for (const Timed& t : runs) v.push_back(t.*field);
    return medianMs(v);
  };
  double a = median(alone, &Timed::seconds), f = median(followed, &Timed::seconds);
  double ac = median(alone, &Timed::cpu), fc = median(followed, &Timed::cpu);
  fmt::print(
      "validate {} files: alone {:.3f} s, with {} live-log followers {:.3f} s; "
      "throughput ratio {:.3f} (target at least 0.95); server CPU {:.3f} s against {:.3f} s\n",
      files, a, followers, f, a / f, fc, ac);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  base::redirectProcessLog(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  tasks::registerBuiltinTasks();
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "api") return benchApi();
  if (mode == "follow" && argc == 6) {
    return benchFollow(argv[2], std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5]));
  }
  fmt::print(stderr, "usage: consolebench api | follow VEMORUN FILES FOLLOWERS ROUNDS\n");
  return 2;
}
