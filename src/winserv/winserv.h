#pragma once

// winserv: the service host of the console program: tells a service start
// from an interactive one, sends the process log to the service log file,
// reports readiness and stopping to systemd and turns SIGTERM and SIGINT
// into a stop. It knows no job: vemorun joins it with the runtime.

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace winserv {

/// True when the process was started from a terminal; false when it runs as
/// a service (started by systemd, or with no terminal at all).
extern bool Interactive;

/// Decides Interactive from the environment: systemd sets INVOCATION_ID for
/// the processes it starts; otherwise a terminal on any standard stream
/// means a person started the program.
bool detectInteractive();

/// Opens `path` for appending (created with bits 0644) and sends the process
/// log there; returns the open error, if any.
[[nodiscard]] base::Error RedirectLog(const std::string& path);

/// Runs the service life on a thread of its own: reports readiness to
/// systemd (when NOTIFY_SOCKET is set), waits for SIGTERM or SIGINT, reports
/// stopping, then calls `onExit`.
void startService(std::function<void()> onExit);

/// Sends one state line ("READY=1", "STOPPING=1") to systemd's notify
/// socket; does nothing when NOTIFY_SOCKET is not set.
void notifySystemd(std::string_view state);

}  // namespace winserv
