#pragma once

// Stand-in tasks for the runtime's own tests, so that they exercise the task
// loop without linking any task kind of src/tasks.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "serv/job.h"
#include "serv/registry.h"

namespace testsupport {

/// A task whose Run is a function given by the test.
struct FuncTask : serv::TaskRecord {
  std::function<base::Error(const base::Context&, serv::Job&)> fn;
  std::atomic<int> runs{0};

  explicit FuncTask(std::function<base::Error(const base::Context&, serv::Job&)> f)
      : fn(std::move(f)) {
    Name = "func";
  }
  base::Error Run(const base::Context& ctx, serv::Job& job) override {
    ++runs;
    return fn(ctx, job);
  }
  std::string String() const override { return "func task"; }
  std::vector<serv::Field> fields() override { return withHeader({}); }
};

/// Writes a "log" row with its Text, like the log task.
struct FakeLog : serv::TaskRecord {
  std::string Text;
  base::Error Run(const base::Context&, serv::Job& job) override {
    job.Log("log", Text, "");
    return {};
  }
  std::string String() const override { return Text; }
  std::vector<serv::Field> fields() override { return withHeader({{"Text", &Text}}); }
};

/// Waits its Seconds or until stopped, like the pause task.
struct FakePause : serv::TaskRecord {
  std::int64_t Seconds = 0;
  base::Error Run(const base::Context& ctx, serv::Job&) override {
    return ctx.sleepFor(std::chrono::seconds(Seconds)) ? base::Error() : serv::Canceled;
  }
  std::string String() const override { return std::to_string(Seconds); }
  std::vector<serv::Field> fields() override { return withHeader({{"Seconds", &Seconds}}); }
};

/// Registers the stand-ins under the keywords "log" and "pause", so that
/// job files naming them load.
inline void registerFakeKinds() {
  serv::registerTask("log", [] { return std::make_unique<FakeLog>(); });
  serv::registerTask("pause", [] { return std::make_unique<FakePause>(); });
}

inline std::unique_ptr<FakeLog> logTask(std::string text) {
  auto t = std::make_unique<FakeLog>();
  t->Name = "log";
  t->Text = std::move(text);
  return t;
}

inline std::unique_ptr<FakePause> pauseTask(std::int64_t seconds) {
  auto t = std::make_unique<FakePause>();
  t->Name = "pause";
  t->Seconds = seconds;
  return t;
}

/// Ends the job.
inline std::unique_ptr<FuncTask> exitTask() {
  return std::make_unique<FuncTask>(
      [](const base::Context&, serv::Job&) { return serv::Canceled; });
}

}  // namespace testsupport
