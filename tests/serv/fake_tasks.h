#pragma once

#include <atomic>
#include <functional>
#include <stdexcept>

#include "serv/job.h"
#include "serv/tasks.h"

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

inline std::unique_ptr<serv::Log> logTask(std::string text) {
  auto t = std::make_unique<serv::Log>();
  t->Name = "log";
  t->Text = std::move(text);
  return t;
}

inline std::unique_ptr<serv::Pause> pauseTask(std::int64_t seconds) {
  auto t = std::make_unique<serv::Pause>();
  t->Name = "pause";
  t->Seconds = seconds;
  return t;
}

inline std::unique_ptr<serv::Exit> exitTask() {
  auto t = std::make_unique<serv::Exit>();
  t->Name = "exit";
  return t;
}

}  // namespace testsupport
