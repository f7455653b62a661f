/*
 * Runs the log, pause and exit tasks directly on a job, without a runtime, and checks the error
 * they return and, for log and exit, the rows in the job's log. Job and folder are new for each
 * test, so row counts start from zero.
 */
#include <gtest/gtest.h>

#include "serv/job.h"
#include "support/tempdir.h"
#include "tasks/exit.h"
#include "tasks/log.h"
#include "tasks/pause.h"

namespace {

using testsupport::TempDir;

struct BasicTasks : ::testing::Test {
  TempDir dir;
  serv::Job job;
  void SetUp() override { job.prefix = dir / "job"; }
};

TEST_F(BasicTasks, LogWritesItsTextAsARow) {
  tasks::Log log;
  log.Name = "log";
  log.Text = "hello";
  EXPECT_FALSE(log.Run(base::Context::background(), job));
  auto rows = job.LogView(10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2], "hello");
}

TEST_F(BasicTasks, PauseOfZeroOrNegativeSecondsReturnsAtOnce) {
  for (std::int64_t seconds : {0, -3}) {
    tasks::Pause pause;
    pause.Seconds = seconds;
    EXPECT_FALSE(pause.Run(base::Context::background(), job)) << seconds;
  }
}

TEST_F(BasicTasks, ExitEndsTheJobQuietly) {
  tasks::Exit exit;
  // Exit reports its end as the error serv::Canceled, yet leaves no row in the log.
  EXPECT_TRUE(exit.Run(base::Context::background(), job).is(serv::Canceled));
  EXPECT_TRUE(job.LogView(10).empty());
}

}  // namespace
