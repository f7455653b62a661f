#pragma once

// Work on a sequence of items on several threads, taken back in the order
// the items were made: how one large file is read in chunks on one thread,
// the chunks are worked on side by side, and their results are put
// together in file order on the caller's thread, in bounded memory.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace base {

/// How many threads work on the items, and how many items may be made and
/// not yet taken back at once.
struct InOrderShape {
  int workers = 1;
  size_t inFlight = 4;
};

/// Runs `make(item)` on a thread of its own to fill one item after another
/// (false when none is left), `work(item, worker, workCtx)` on one of
/// shape.workers threads for each item (`worker` numbers the thread from 0),
/// and `take(item)` on the calling thread for each item in the order they
/// were made; an error from `take` ends the run with it. `make` waits while
/// shape.inFlight items are on their way. Items taken back are filled again
/// by `make`, so that their memory serves again. A stop of `ctx` ends the run
/// with ContextCanceled; `workCtx` is canceled as soon as the run ends,
/// whichever way. An exception in `make`, `work` or `take` ends the run and
/// is thrown again on the calling thread.
template <class Item, class Make, class Work, class Take>
[[nodiscard]] Error runInOrder(const Context& ctx, InOrderShape shape, Make make, Work work,
                               Take take);

namespace inorder_internal {

template <class Item>
class Run {
 public:
  struct Entry {
    Item item;
    bool taken = false;
    bool done = false;
    std::exception_ptr thrown;
  };

  explicit Run(InOrderShape shape) : shape_(shape) {}

  Context workContext() const { return Context(abort_.get_token()); }

  void stopAll() {
    {
      std::lock_guard lock(mu_);
      abort_.request_stop();
    }
    room_.notify_all();
    made_.notify_all();
    ready_.notify_all();
  }

  template <class Make>
  void makeLoop(Make& make) {
    for (;;) {
      std::unique_ptr<Entry> entry;
      {
        std::unique_lock lock(mu_);
        room_.wait(lock, [&] { return stopping() || onTheirWay_ < shape_.inFlight; });
        if (stopping()) return;
        if (!spare_.empty()) {
          entry = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      if (!entry) entry = std::make_unique<Entry>();
      entry->taken = entry->done = false;
      entry->thrown = nullptr;
      bool more = false;
      try {
        more = make(entry->item);
      } catch (...) {
        // Passed on as an item of its own, which the taker throws again.
        entry->thrown = std::current_exception();
        entry->taken = entry->done = more = true;
      }
      {
        std::lock_guard lock(mu_);
        if (more) {
          entries_.push_back(std::move(entry));
          ++onTheirWay_;
        }
        allMade_ = !more || entries_.back()->thrown != nullptr;
      }
      if (allMade_) {
        // Idle workers leave, and the taker learns that the end is near.
        made_.notify_all();
        ready_.notify_one();
        return;
      }
      made_.notify_one();
    }
  }

  template <class Work>
  void workLoop(Work& work, int worker) {
    Context workCtx = workContext();
    for (;;) {
      Entry* entry = nullptr;
      {
        std::unique_lock lock(mu_);
        made_.wait(lock, [&] { return stopping() || (entry = untaken()) != nullptr || allMade_; });
        if (stopping() || entry == nullptr) return;
        entry->taken = true;
      }
      try {
        work(entry->item, worker, workCtx);
      } catch (...) {
        entry->thrown = std::current_exception();
      }
      {
        std::lock_guard lock(mu_);
        entry->done = true;
      }
      ready_.notify_one();
    }
  }

  template <class Take>
  Error takeLoop(const Context& ctx, Take& take) {
    for (;;) {
      std::unique_ptr<Entry> entry;
      {
        std::unique_lock lock(mu_);
        ready_.wait(lock, ctx.token(), [&] {
          return (!entries_.empty() && entries_.front()->done) || (allMade_ && entries_.empty());
        });
        if (ctx.canceled()) return ContextCanceled;
        if (entries_.empty()) return {};
        entry = std::move(entries_.front());
        entries_.pop_front();
      }
      if (entry->thrown) std::rethrow_exception(entry->thrown);
      if (Error err = take(entry->item)) return err;
      {
        std::lock_guard lock(mu_);
        spare_.push_back(std::move(entry));
        --onTheirWay_;
      }
      room_.notify_one();
    }
  }

 private:
  bool stopping() const { return abort_.stop_requested(); }

  Entry* untaken() const {
    for (const auto& e : entries_) {
      if (!e->taken) return e.get();
    }
    return nullptr;
  }

  const InOrderShape shape_;
  std::mutex mu_;
  // Each side waits on its own, and each change wakes only the side it
  // concerns: with one for all, every item woke every worker.
  /// The maker waits for room on the way.
  std::condition_variable_any room_;
  /// Workers wait for an item to work on, or for the end.
  std::condition_variable_any made_;
  /// The taker waits for the oldest item to be done, or for the end.
  std::condition_variable_any ready_;
  std::stop_source abort_;
  /// Made and not yet taken back, in the order made.
  std::deque<std::unique_ptr<Entry>> entries_;
  /// Taken back, for `make` to fill again.
  std::vector<std::unique_ptr<Entry>> spare_;
  /// Made and not yet taken back whole (the one being taken included).
  size_t onTheirWay_ = 0;
  bool allMade_ = false;
};

}  // namespace inorder_internal

template <class Item, class Make, class Work, class Take>
Error runInOrder(const Context& ctx, InOrderShape shape, Make make, Work work, Take take) {
  inorder_internal::Run<Item> run(shape);
  std::stop_callback onStop(ctx.token(), [&run] { run.stopAll(); });
  std::vector<std::jthread> threads;
  // Destroyed before the threads, so that they stop before they are joined.
  struct StopOnExit {
    inorder_internal::Run<Item>& run;
    ~StopOnExit() { run.stopAll(); }
  } stopOnExit{run};
  threads.emplace_back([&run, &make] { run.makeLoop(make); });
  for (int i = 0; i < shape.workers; ++i) {
    threads.emplace_back([&run, &work, i] { run.workLoop(work, i); });
  }
  return run.takeLoop(ctx, take);
}

}  // namespace base
