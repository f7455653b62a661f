#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "serv/runtime.h"

namespace gui {

/// Hands the runtime's notifications, which arrive on job threads (and on the
/// window thread while the runtime holds its lock), to a handler on the
/// receiver's thread: each is queued behind the events already waiting, so
/// they are handled in arrival order and never touch a widget from a job
/// thread.
class NotifyBridge {
 public:
  using Handler = std::function<void(serv::NotifyEvent, const std::string& name, int count)>;

  NotifyBridge(QObject* receiver, Handler handler);
  /// Drops every notification from now on; call before the receiver goes.
  ~NotifyBridge();
  NotifyBridge(const NotifyBridge&) = delete;
  NotifyBridge& operator=(const NotifyBridge&) = delete;

  /// The callback to give to Runtime::setNotify; it outlives the bridge safely.
  serv::Runtime::NotifyFunc callback() const;

 private:
  struct Target;
  std::shared_ptr<Target> target_;
};

}  // namespace gui
