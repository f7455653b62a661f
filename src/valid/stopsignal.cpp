#include "valid/stopsignal.h"

namespace valid {

bool StopChannel::Send() {
  std::lock_guard lock(mu_);
  if (queued_ >= capacity) return false;
  ++queued_;
  return true;
}

bool StopChannel::Poll() {
  std::lock_guard lock(mu_);
  if (queued_ == 0) return false;
  --queued_;
  return true;
}

void StopChannel::Reset() {
  std::lock_guard lock(mu_);
  queued_ = 0;
}

StopChannel& StopSignal() {
  static StopChannel channel;
  return channel;
}

}  // namespace valid
