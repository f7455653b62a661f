// Measures the desktop program's window under load, offscreen:
//   notify <seconds> <jobs>   jobs that each log a row every 10 ms, the window
//                             showing one of them: the window thread's time per
//                             notification, its longest busy stretch and memory
//   open <folder>             time to open the window over a job folder, against
//                             loading the same folder without a window
//   makejobs <folder> <n>     writes n job files for `open`
//   makelog <file> <MB>       writes a job log of that size
//   tail <file> | read <file> the newest 500 rows of a log, read from its end
//                             (as the window does) or by reading it all
#include <QApplication>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "csvtail/csvtail.h"
#include "serv/job.h"
#include "serv/registry.h"
#include "serv/runtime.h"
#include "tasks/builtin.h"
#include "tasks/log.h"
#include "tasks/pause.h"
#include "vemorungui/mainwindow.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long rssKb() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The CPU time the calling thread has used: unlike the wall clock it does not
// count the time the thread waits for a core on a busy machine.
Clock::duration threadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Times every event the window thread handles from its event loop (not the
// ones sent from inside another): queued notifications are meta-call events.
class TimedApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_ > 0) return QApplication::notify(receiver, event);
    ++depth_;
    auto start = Clock::now();
    auto cpuStart = threadCpu();
    bool handled = QApplication::notify(receiver, event);
    auto cpu = threadCpu() - cpuStart;
    auto spent = Clock::now() - start;
    --depth_;
    if (event->type() == QEvent::MetaCall) metaCpu += cpu;
    longestEvent = std::max(longestEvent, spent);
    longestEventCpu = std::max(longestEventCpu, cpu);
    return handled;
  }
  void reset() { metaCpu = longestEvent = longestEventCpu = {}; }
  Clock::duration metaCpu{};
  Clock::duration longestEvent{};
  Clock::duration longestEventCpu{};

 private:
  int depth_ = 0;
};

std::atomic<long> ticks{0};

// Waits 10 ms and writes one log row; the task loop then reports NotifyLog.
struct Tick final : serv::TaskRecord {
  base::Error Run(const base::Context& ctx, serv::Job& job) override {
    if (!ctx.sleepFor(std::chrono::milliseconds(10))) return serv::Canceled;
    job.Log("tick", "a row like a task writes it", "");
    ++ticks;
    return {};
  }
  std::string String() const override { return "tick"; }
  std::vector<serv::Field> fields() override { return withHeader({}); }
};

int notifyLoad(TimedApp& app, int seconds, int jobCount) {
  serv::registerTask("tick", [] { return std::make_unique<Tick>(); });
  serv::Runtime rt;
  gui::MainWindow window(rt, {std::string(getenv("VEMOSERVERDIR")) + "/layout.json", {}});
  window.show();
  for (int j = 0; j < jobCount; ++j) {
    auto job = std::make_shared<serv::Job>();
    for (int i = 0; i < seconds * 100; ++i) job->addTask(serv::newTask("tick"));
    rt.Update("", "job" + std::to_string(1000 + j) + ".json", job);
  }
  window.refreshJobs(0);

  // A heartbeat every 5 ms: how late it comes is how long the window could
  // not react to anything.
  Clock::duration worstLate{}, baselineLate{};
  bool idle = true, loaded = false;
  auto last = Clock::now();
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    auto now = Clock::now();
    auto late = now - last - std::chrono::milliseconds(5);
    last = now;
    if (idle) baselineLate = std::max(baselineLate, late);
    if (loaded) worstLate = std::max(worstLate, late);
  });
  beat.start(5);

  long rssIdle = 0, rssStart = 0, rssMax = 0, rssEnd = 0;
  QTimer sample;
  int second = 0;
  QObject::connect(&sample, &QTimer::timeout, [&] {
    long rss = rssKb();
    if (++second == 3) rssStart = rss;
    if (rss > rssMax) rssMax = rss;
    rssEnd = rss;
  });

  // An idle window for as long as the measured run, as the baseline (the worst
  // of many heartbeats grows with their number); then the jobs start, and after
  // a second of warming up everything is counted until they are stopped.
  const int idleMs = seconds * 1000;
  QTimer::singleShot(idleMs, [&] {
    idle = false;
    rssIdle = rssKb();
    (void)rt.RunAll();
  });
  long rowsBefore = 0;
  QTimer::singleShot(idleMs + 1000, [&] {
    loaded = true;
    rowsBefore = ticks.load();
    app.reset();
    sample.start(1000);
    QTimer::singleShot(seconds * 1000, [&] {
      rt.StopAll();
      app.quit();
    });
  });
  app.exec();
  long rows = ticks.load() - rowsBefore;
  std::printf("jobs %d, seconds %d, log rows (notifications) %ld\n", jobCount, seconds, rows);
  std::printf("window thread CPU per notification: %.1f us (%.0f ms in all)\n",
              rows ? ms(app.metaCpu) * 1000 / rows : 0.0, ms(app.metaCpu));
  std::printf("longest single event: %.1f ms CPU, %.1f ms wall\n", ms(app.longestEventCpu),
              ms(app.longestEvent));
  std::printf("longest time the window could not react: %.1f ms (idle window: %.1f ms)\n",
              ms(worstLate), ms(baselineLate));
  std::printf(
      "memory: idle window %ld KB; 3 s into the run %ld KB, at the end %ld KB, at most %ld KB\n",
      rssIdle, rssStart, rssEnd, rssMax);
  std::fflush(stdout);
  std::_Exit(0);
}

int openFolder() {
  auto start = Clock::now();
  {
    serv::Runtime rt;
    (void)rt.Preload();
  }
  auto loaded = Clock::now();
  serv::Runtime rt;
  gui::MainWindow window(rt, {"/dev/null/layout.json", {}});
  window.show();
  QApplication::processEvents();
  auto shown = Clock::now();
  auto* jobs =
      qobject_cast<QTreeView*>(qobject_cast<QSplitter*>(window.centralWidget())->widget(0));
  std::printf("jobs %d: load only %.0f ms; window open and shown %.0f ms (%.2f x)\n",
              jobs->model()->rowCount(), ms(loaded - start), ms(shown - loaded),
              ms(shown - loaded) / ms(loaded - start));
  std::fflush(stdout);
  std::_Exit(0);
}

void makeJobs(const std::string& folder, int count) {
  for (int j = 0; j < count; ++j) {
    serv::Job job;
    job.options.StopOnError = true;
    auto log = serv::newTask("log");
    static_cast<tasks::Log&>(*log).Text = "hello";
    job.addTask(std::move(log));
    auto pause = serv::newTask("pause");
    static_cast<tasks::Pause&>(*pause).Seconds = 60;
    job.addTask(std::move(pause));
    if (auto err = job.SaveFile(folder + "/job" + std::to_string(10000 + j) + ".json")) {
      std::fprintf(stderr, "%s\n", err.text().c_str());
      std::exit(1);
    }
  }
}

void makeLog(const std::string& path, long mb) {
  serv::Job job;
  job.prefix = path.substr(0, path.size() - 4);
  std::string row =
      csvtail::formatRecord({"2026/12/14 10:04:09", " copy                           ",
                             "/in/orders-000001.edi", "/out/orders-000001.edi"});
  std::ofstream out(path, std::ios::binary);
  for (long written = 0; written < mb * 1024 * 1024; written += static_cast<long>(row.size())) {
    out << row;
  }
}

double timeIt(int runs, const std::function<void()>& f) {
  double best = 1e18;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f();
    best = std::min(best, ms(Clock::now() - start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  tasks::registerBuiltinTasks();
  if (mode == "makejobs" && argc == 4) {
    makeJobs(argv[2], std::atoi(argv[3]));
    return 0;
  }
  if (mode == "makelog" && argc == 4) {
    makeLog(argv[2], std::atol(argv[3]));
    return 0;
  }
  if ((mode == "tail" || mode == "read") && argc == 3) {
    std::string path = argv[2];
    size_t rows = 0;
    double best = timeIt(mode == "tail" ? 5 : 2, [&] {
      auto r = mode == "tail" ? csvtail::tail(path, 500) : csvtail::Read(path, 500);
      rows = r ? r->size() : 0;
    });
    std::printf("%s: %zu rows in %.2f ms\n", mode.c_str(), rows, best);
    return 0;
  }
  if (mode == "notify" && argc == 4) {
    TimedApp app(argc, argv);
    return notifyLoad(app, std::atoi(argv[2]), std::atoi(argv[3]));
  }
  if (mode == "open" && argc == 2) {
    QApplication app(argc, argv);
    return openFolder();
  }
  std::fprintf(stderr,
               "usage: guibench notify <seconds> <jobs> | open | makejobs <folder> <n> |"
               " makelog <file> <MB> | tail <file> | read <file>\n");
  return 2;
}
