// Drives the file tasks for run.sh:
//   filebench copy <src> <dst>            one copy as the copy task makes it
//   filebench poll <dir> <pattern> <n>    n polling passes over a folder
//   filebench watch <dir> <n>             n times: the delay from a file's
//                                         creation to the watch task's return
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "serv/job.h"
#include "tasks/fileop.h"
#include "tasks/fileop_copy.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Fills in just the fields the polling and watch runs set; the rest keep the defaults of FileOp.
tasks::FileOp task(std::int64_t action, const std::string& dir, const std::string& pattern) {
  tasks::FileOp op;
  op.Name = "fileop";
  op.Action = action;
  op.Dir = dir;
  op.FilePattern = pattern;
  return op;
}

int copy(const std::string& src, const std::string& dst) {
  tasks::FileTransfer files;
  base::Error e = files.copy(src, dst);
  // The commit is tried only after a copy without error, so the one error variable reports
  // whichever step failed first.
  if (!e) e = files.commit();
  if (e) {
    fmt::print(stderr, "{}\n", e.text());
    return 1;
  }
  return 0;
}

// Every pass reuses the same job and operation, so whatever state they keep carries over from one
// pass to the next.
int poll(const std::string& dir, const std::string& pattern, int passes) {
  serv::Job job;
  job.prefix = dir + ".job";
  auto op = task(tasks::OpPolling, dir, pattern);
  std::vector<double> ms;
  for (int i = 0; i < passes; ++i) {
    auto start = Clock::now();
    base::Error e = op.Run(base::Context::background(), job);
    ms.push_back(msSince(start));
    // A polling pass is expected to end with ErrJobRestart; any other result, even success, ends
    // the benchmark with exit code 1.
    if (!e.is(serv::ErrJobRestart)) {
      fmt::print(stderr, "unexpected result: {}\n", e.text());
      return 1;
    }
  }
  // Sorting puts the best time first and the median at index size / 2; with 10 passes that is
  // index 5, the sixth fastest.
  std::sort(ms.begin(), ms.end());
  fmt::print("poll passes: {} best {:.1f} ms median {:.1f} ms\n", passes, ms.front(),
             ms[ms.size() / 2]);
  return 0;
}

// Each round starts a new watch on its own thread, creates one matching file and removes it
// afterwards, so the next round does not find it.
int watch(const std::string& dir, int rounds) {
  serv::Job job;
  job.prefix = dir + ".job";
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    auto op = task(tasks::OpWatch, dir, "*.edi");
    Clock::time_point returned;
    std::thread watcher([&] {
      (void)op.Run(base::Context::background(), job);
      // Written on the watcher thread and read only after join(), which orders the two accesses
      // without a lock.
      returned = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into its wait
    std::string file = fmt::format("{}/in{}.edi", dir, i);
    // Taken after the sleep and before the open, so the latency includes creating the file but not
    // the 50 ms head start.
    auto created = Clock::now();
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    watcher.join();
    // Uses the time stored by the watcher, so the cost of ending and joining the thread is not
    // counted.
    ms.push_back(std::chrono::duration<double, std::milli>(returned - created).count());
    ::unlink(file.c_str());
  }
  std::sort(ms.begin(), ms.end());
  fmt::print("watch latency over {} rounds: median {:.2f} ms, worst {:.2f} ms\n", rounds,
             ms[ms.size() / 2], ms.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is dropped, so the sizes checked below count the mode word plus its
  // arguments.
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "copy") return copy(a[1], a[2]);
  if (a.size() == 4 && a[0] == "poll") return poll(a[1], a[2], std::stoi(a[3]));
  if (a.size() == 3 && a[0] == "watch") return watch(a[1], std::stoi(a[2]));
  fmt::print(stderr,
             "usage: filebench copy <src> <dst> | poll <dir> <pattern> <n> | watch <dir> <n>\n");
  return 2;
}
