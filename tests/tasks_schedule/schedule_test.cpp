/*
 * Checks the table of cron expressions with their captions, and the task that waits until one of
 * its expressions fires. The table tests need no job; the task tests build a Schedule with
 * scheduleOf and run it against a job that logs into a temporary folder. Each run is judged by the
 * error it returns and by the log rows it leaves. A firing gives no error and one row, a stop
 * gives Canceled and no row, and a bad expression gives the parser's message and no row.
 */
#include "tasks/schedule.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cron/parser.h"
#include "serv/job.h"
#include "support/tempdir.h"
#include "tasks/scheduletimes.h"

namespace {

using namespace std::chrono_literals;

/// A job whose log lives in a fresh temporary folder.
class JobInTempDir {
 public:
  // dir_ is declared after job but is already constructed when this body runs.
  JobInTempDir() { job.prefix = dir_ / "job"; }

  /// The messages of the log rows, oldest first, without their padding.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& row : job.LogView(100)) {
      std::string m = row.at(1);
      // A message of blanks only ends up empty: the first erase removes everything, and in the
      // second npos + 1 wraps to 0.
      m.erase(0, m.find_first_not_of(' '));
      m.erase(m.find_last_not_of(' ') + 1);
      // LogView lists the newest row first, so inserting at the front turns the order round.
      out.insert(out.begin(), m);
    }
    return out;
  }

  serv::Job job;

 private:
  testsupport::TempDir dir_;
};

tasks::Schedule scheduleOf(std::vector<std::string> expressions) {
  tasks::Schedule s;
  s.Name = "schedule";
  s.Cron = std::move(expressions);
  return s;
}

TEST(ScheduleTimes, OfferedSchedulesParseAndAreDistinct) {
  ASSERT_EQ(tasks::ScheduleTimes.size(), 33u);
  EXPECT_EQ(tasks::ScheduleTimes.front().Cron, "0 */2 * * * *");
  EXPECT_EQ(tasks::ScheduleTimes.back().Text, "12 AM (midnight)");
  std::set<std::string_view> crons, texts;
  for (const auto& pair : tasks::ScheduleTimes) {
    SCOPED_TRACE(std::string(pair.Cron));
    EXPECT_TRUE(cron::Parse(pair.Cron));
    crons.insert(pair.Cron);
    texts.insert(pair.Text);
  }
  // A set drops duplicates, so a full 33 means that no expression and no caption is offered twice.
  EXPECT_EQ(crons.size(), 33u);
  EXPECT_EQ(texts.size(), 33u);
}

TEST(ScheduleTimes, CaptionsOfExpressions) {
  const std::pair<const char*, const char*> cases[] = {
      {"0 */45 * * * *", "Every 45 minutes"},
      {"0 30 * * * *", "Every hour at 30th minute"},
      {"0 0 12 * * *", "12 PM (noon)"},
      {"0 0 13 * * *", "1 PM"},
      {"0 0 0 * * *", "12 AM (midnight)"},
      {"0  */5 * * * *", ""},  // matched exactly, blanks included
      {"@hourly", ""},
      {"", ""},
  };
  for (const auto& [expression, caption] : cases) {
    EXPECT_EQ(tasks::CronToTime(expression), caption) << expression;
  }
}

TEST(ScheduleTask, StringJoinsTheCaptions) {
  EXPECT_EQ(scheduleOf({"0 0 1 * * *", "0 0 13 * * *"}).String(), "1 AM, 1 PM");
  // An expression without a caption keeps its place in the list as an empty text, hence the two
  // commas.
  EXPECT_EQ(scheduleOf({"0 0 1 * * *", "1 2 3 * * *", "0 */5 * * * *"}).String(),
            "1 AM, , Every 5 minutes");
  EXPECT_EQ(scheduleOf({}).String(), "");
  // Cron is never assigned here, which must read the same as an empty list.
  tasks::Schedule never;
  EXPECT_EQ(never.String(), "");
}

TEST(ScheduleTask, SimultaneousFiringsEndTheWaitOnceWithOneRow) {
  JobInTempDir t;
  // Three spellings that come due at the same second; the wait must still end once and log once.
  tasks::Schedule s = scheduleOf({"* * * * * *", "*/1 * * * * *", "@every 1s"});
  const auto start = std::chrono::system_clock::now();

  base::Error err = s.Run(base::Context::background(), t.job);
  EXPECT_FALSE(err) << err.text();
  // A start at 10:00:00.7 floors to 10:00:00, so the run may not end before 10:00:01.
  const auto end = std::chrono::system_clock::now();
  // Not before the first firing, the next whole second.
  EXPECT_GE(end, std::chrono::floor<std::chrono::seconds>(start) + 1s);
  EXPECT_EQ(t.messages(), std::vector<std::string>{"schedule"});

  // A later run waits for a firing of its own and adds one row more.
  EXPECT_FALSE(s.Run(base::Context::background(), t.job));
  EXPECT_EQ(t.messages(), (std::vector<std::string>{"schedule", "schedule"}));
}

TEST(ScheduleTask, StopEndsTheWaitAtOnceWithoutRow) {
  // An empty list has nothing to fire, yet it waits for the stop instead of returning at once.
  const std::vector<std::vector<std::string>> lists = {{"@yearly", "0 0 0 1 jan *"}, {}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.size());
    JobInTempDir t;
    tasks::Schedule s = scheduleOf(list);
    base::CancelSource source;
    auto run = std::async(std::launch::async, [&] { return s.Run(source.context(), t.job); });
    // A timeout here shows that the task is really waiting before it is stopped.
    EXPECT_EQ(run.wait_for(200ms), std::future_status::timeout);
    source.cancel();
    ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(run.get().is(serv::Canceled));
    EXPECT_TRUE(t.messages().empty());
  }
}

TEST(ScheduleTask, BadExpressionFailsWithTheParserMessage) {
  JobInTempDir t;
  // The valid expression in front does not start a wait, and of the two bad ones the first in the
  // list is reported.
  tasks::Schedule s = scheduleOf({"0 0 1 * * *", "* * * *", "also bad"});
  base::Error err = s.Run(base::Context::background(), t.job);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "Expected 5 or 6 fields, found 4: * * * *");
  EXPECT_TRUE(t.messages().empty());
}

}  // namespace
