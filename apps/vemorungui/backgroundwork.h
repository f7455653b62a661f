#pragma once

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>
#include <utility>

#include "base/context.h"

namespace gui {

/// Runs work off the window thread, the newest piece only: starting a piece
/// stops the ones before it, and only the newest one's result reaches
/// `done`, on the window thread. Destroying it stops the work and waits for
/// it, so no result arrives after it is gone.
class BackgroundWork : public QObject {
 public:
  using QObject::QObject;
  ~BackgroundWork() override {
    for (Piece& p : pieces_) p.thread.request_stop();
    pieces_.clear();
  }
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  /// Runs `work` on a thread of its own with a context that the next start
  /// (or the end of this object) cancels; hands its result to `done`.
  template <class R>
  void start(std::function<R(const base::Context&)> work, std::function<void(R)> done) {
    reapFinished();
    for (Piece& p : pieces_) p.thread.request_stop();
    const int generation = ++generation_;
    busy_ = true;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    Piece& piece = pieces_.emplace_back();
    piece.finished = finished;
    piece.thread = std::jthread([this, generation, finished, work = std::move(work),
                                 done = std::move(done)](std::stop_token stop) mutable {
      R result = work(base::Context(std::move(stop)));
      QMetaObject::invokeMethod(
          this,
          [this, generation, done = std::move(done), result = std::move(result)]() mutable {
            if (generation != generation_) return;
            busy_ = false;
            done(std::move(result));
          },
          Qt::QueuedConnection);
      finished->store(true);
    });
  }

  /// Whether the newest piece has not handed over its result yet.
  bool busy() const { return busy_; }

 private:
  struct Piece {
    std::shared_ptr<std::atomic<bool>> finished;
    std::jthread thread;
  };

  void reapFinished() {
    pieces_.remove_if([](const Piece& p) { return p.finished->load(); });
  }

  std::list<Piece> pieces_;
  int generation_ = 0;
  bool busy_ = false;
};

}  // namespace gui
