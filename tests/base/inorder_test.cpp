// Items worked on side by side and taken back in order: order, bounded
// memory, errors, exceptions and stops.
#include "base/inorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace base {
namespace {

// An item whose memory is still empty has never been through make, which is how Counter tells a
// new item from one that comes back.
struct Item {
  int number = 0;
  int squared = 0;
  std::vector<int> memory;  // kept across fills: shows that items serve again
};

// Items 0..count-1; work squares them, slower for some, so that they finish
// out of order.
struct Counter {
  int next = 0;
  int count = 0;
  // Raised by make and lowered by the take callback of the first test, so its peak, kept in most,
  // is the largest number of items handed out and not yet taken back.
  std::atomic<int> onTheirWay{0};
  int most = 0;
  int fresh = 0;

  bool make(Item& item) {
    if (next == count) return false;
    if (item.memory.empty()) {
      ++fresh;
      item.memory.resize(1000);
    }
    item.number = next++;
    // next, most and fresh are plain ints, so this holds only while make is never run by two
    // threads at once.
    most = std::max(most, ++onTheirWay);
    return true;
  }
};

void work(Item& item, int, const Context&) {
  // Items 0, 7, 14 and so on take at least 2 ms, so with several workers 1 to 6 can be finished
  // while 0 is still in work.
  if (item.number % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  item.squared = item.number * item.number;
}

TEST(InOrder, TakesItemsInTheOrderMadeWithBoundedItemsOnTheirWay) {
  for (int workers : {1, 3, 8}) {
    Counter counter;
    counter.count = 500;
    std::vector<int> taken;
    Error err = runInOrder<Item>(
        Context::background(), {workers, 6}, [&](Item& i) { return counter.make(i); }, work,
        [&](Item& i) {
          EXPECT_EQ(i.squared, i.number * i.number);
          taken.push_back(i.number);
          --counter.onTheirWay;
          return Error();
        });
    EXPECT_FALSE(err) << err.text();
    ASSERT_EQ(taken.size(), 500u) << workers;
    for (int n = 0; n < 500; ++n) EXPECT_EQ(taken[size_t(n)], n);
    EXPECT_LE(counter.most, 6) << workers;
    // 500 fills may use one item more than the bound of 6, but no more.
    EXPECT_LE(counter.fresh, 7) << "items taken back are filled again";
  }
}

TEST(InOrder, AnErrorFromTakeEndsTheRunAndStopsTheWorkers) {
  Counter counter;
  counter.count = 1000000;
  std::atomic<int> worked{0};
  const Error stop("enough");
  Error err = runInOrder<Item>(
      Context::background(), {2, 4}, [&](Item& i) { return counter.make(i); },
      [&](Item& i, int, const Context&) {
        ++worked;
        i.squared = i.number;
      },
      [&](Item& i) { return i.number == 10 ? stop : Error(); });
  EXPECT_TRUE(err.is(stop));
  // Items 0 to 10 must be worked before take can fail on 10. With 4 on their way the workers are
  // only a few ahead by then, so 20 leaves slack.
  EXPECT_LT(worked.load(), 20);
}

TEST(InOrder, ExceptionsReachTheCallersThread) {
  struct Case {
    const char* name;
    // Numbers start at 0, so -1 matches no item and switches that throw off.
    int throwInMake;
    int throwInWork;
  } cases[] = {{"make", 5, -1}, {"work", -1, 5}};
  for (const Case& c : cases) {
    Counter counter;
    counter.count = 100;
    auto run = [&] {
      return runInOrder<Item>(
          Context::background(), {3, 4},
          [&](Item& i) {
            if (counter.next == c.throwInMake) throw std::runtime_error("make");
            return counter.make(i);
          },
          [&](Item& i, int, const Context&) {
            if (i.number == c.throwInWork) throw std::runtime_error("work");
          },
          [](Item&) { return Error(); });
    };
    EXPECT_THROW(base::ignoreError(run(), "it throws"), std::runtime_error) << c.name;
  }
}

// A stop ends a run whose items never end, and the work context follows
// it: work that waits for it ends too.
TEST(InOrder, AStopEndsTheRun) {
  CancelSource source;
  std::atomic<bool> waiting{false};
  std::atomic<int> stoppedWork{0};
  int next = 0;
  Error err = runInOrder<Item>(
      source.context(), {2, 4},
      [&](Item& i) {
        i.number = next++;
        return true;
      },
      [&](Item& i, int, const Context& workCtx) {
        // Item 0 returns at once so that take has something to receive; later items wait for the
        // stop.
        if (i.number == 0) return;
        waiting = true;
        while (!workCtx.canceled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++stoppedWork;
      },
      [&](Item&) {
        while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // By now some work is known to be waiting, so the cancel meets it halfway and stoppedWork
        // reaches at least 1.
        source.cancel();
        return Error();
      });
  EXPECT_TRUE(err.is(ContextCanceled)) << err.text();
  EXPECT_GE(stoppedWork.load(), 1);
}

}  // namespace
}  // namespace base
