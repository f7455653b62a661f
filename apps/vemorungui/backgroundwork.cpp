#include "vemorungui/backgroundwork.h"

#include <QCoreApplication>
#include <QEvent>

namespace gui {
namespace {

// The event that tells the window thread a result has arrived; it carries
// nothing itself.
const QEvent::Type kResultArrived = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

BackgroundWork::~BackgroundWork() {
  stop();
  pieces_.clear();
}

void BackgroundWork::stop() {
  for (Piece& p : pieces_) p.thread.request_stop();
  ++generation_;
  busy_ = false;
}

void BackgroundWork::handOver(std::unique_ptr<Delivery> result) {
  {
    std::lock_guard lock(handedMutex_);
    handed_.push_back(std::move(result));
  }
  QCoreApplication::postEvent(this, new QEvent(kResultArrived));
}

void BackgroundWork::customEvent(QEvent* event) {
  if (event->type() != kResultArrived) return;
  std::vector<std::unique_ptr<Delivery>> arrived;
  {
    std::lock_guard lock(handedMutex_);
    arrived.swap(handed_);
  }
  // A `done` may start the next piece: the pieces of the results still in
  // the list are then old, and theirs are dropped.
  for (const auto& result : arrived) {
    if (result->generation != generation_) continue;
    busy_ = false;
    result->deliver();
  }
}

void BackgroundWork::reapFinished() {
  pieces_.remove_if([](const Piece& p) { return p.finished.load(); });
}

}  // namespace gui
