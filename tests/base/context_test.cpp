/*
 * Checks that a sleep on a context reports whether it ran its full time, and that a cancel from
 * another thread cuts it short and leaves ContextCanceled as the context's error.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Context, SleepEndsAtOnceWhenCanceled) {
  base::CancelSource source;
  base::Context ctx = source.context();
  EXPECT_FALSE(ctx.err());

  auto start = std::chrono::steady_clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    source.cancel();
  });
  // Without the cancel this would block for ten minutes.
  bool finished = ctx.sleepFor(600s);
  stopper.join();
  EXPECT_FALSE(finished);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(ctx.err().is(base::ContextCanceled));
}

TEST(Context, SleepRunsOutWhenNotCanceled) {
  base::CancelSource source;
  EXPECT_TRUE(source.context().sleepFor(10ms));
  EXPECT_TRUE(base::Context::background().sleepFor(1ms));
}

}  // namespace
