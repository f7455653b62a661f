#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.h"

class QEvent;

namespace gui {

/// Runs work off the window thread, the newest piece only: starting a piece
/// stops the ones before it, and only the newest one's result reaches
/// `done`, on the window thread. Destroying it stops the work and waits for
/// it, so no result arrives after it is gone.
///
/// Results travel to the window thread through a list under a lock of its
/// own, and an event only wakes the window thread: the lock orders what the
/// worker wrote before what the window thread reads in a way ThreadSanitizer
/// sees, which Qt's event queue (its locks live in Qt's libraries, which are
/// not instrumented) does not show it.
class BackgroundWork : public QObject {
 public:
  using QObject::QObject;
  ~BackgroundWork() override;
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  /// Runs `work` on a thread of its own with a context that the next start
  /// (or stop, or the end of this object) cancels; hands its result to
  /// `done` on the window thread.
  template <class R>
  void start(std::function<R(const base::Context&)> work, std::function<void(R)> done) {
    reapFinished();
    stop();
    busy_ = true;
    Piece& piece = pieces_.emplace_back();
    piece.thread = std::jthread([this, generation = generation_, finished = &piece.finished,
                                 work = std::move(work),
                                 done = std::move(done)](std::stop_token stop) mutable {
      auto handed =
          std::make_unique<Handed<R>>(std::move(done), work(base::Context(std::move(stop))));
      handed->generation = generation;
      handOver(std::move(handed));
      finished->store(true);
    });
  }

  /// Stops the work started so far; none of its results reaches `done`.
  void stop();

  /// Whether the newest piece has not handed over its result yet.
  bool busy() const { return busy_; }

 protected:
  /// Hands the results that arrived to their `done`, the newest piece's only.
  void customEvent(QEvent* event) override;

 private:
  // A result on its way to the window thread, with the piece it is of.
  struct Delivery {
    virtual ~Delivery() = default;
    virtual void deliver() = 0;
    int generation = 0;
  };
  template <class R>
  struct Handed final : Delivery {
    Handed(std::function<void(R)> onDone, R value)
        : done(std::move(onDone)), result(std::move(value)) {}
    void deliver() override { done(std::move(result)); }
    std::function<void(R)> done;
    R result;
  };
  struct Piece {
    std::atomic<bool> finished{false};
    std::jthread thread;
  };

  /// Queues a result for the window thread and wakes it; called on the
  /// worker's thread.
  void handOver(std::unique_ptr<Delivery> result);
  /// Joins the threads of pieces that have handed over their result.
  void reapFinished();

  std::list<Piece> pieces_;
  int generation_ = 0;
  bool busy_ = false;
  std::mutex handedMutex_;
  std::vector<std::unique_ptr<Delivery>> handed_;
};

}  // namespace gui
