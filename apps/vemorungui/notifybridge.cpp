#include "vemorungui/notifybridge.h"

#include <QMetaObject>
#include <mutex>

namespace gui {

// Shared with the callback, which job threads may call after the bridge is
// gone; `receiver` is cleared under the lock before the receiver is destroyed.
struct NotifyBridge::Target {
  std::mutex mu;
  QObject* receiver;
  Handler handler;
};

NotifyBridge::NotifyBridge(QObject* receiver, Handler handler)
    : target_(std::make_shared<Target>()) {
  target_->receiver = receiver;
  target_->handler = std::move(handler);
}

NotifyBridge::~NotifyBridge() {
  std::lock_guard lock(target_->mu);
  target_->receiver = nullptr;
}

serv::Runtime::NotifyFunc NotifyBridge::callback() const {
  return [target = target_](serv::NotifyEvent event, const std::string& name, int count) {
    std::lock_guard lock(target->mu);
    if (!target->receiver) return;
    // Qt drops events still queued for a receiver that is destroyed, so the
    // handler only ever runs while the receiver lives.
    QMetaObject::invokeMethod(
        target->receiver, [target, event, name, count] { target->handler(event, name, count); },
        Qt::QueuedConnection);
  };
}

}  // namespace gui
