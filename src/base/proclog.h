#pragma once

#include <fmt/format.h>

#include <string_view>

namespace base {

/// Writes one process-log line: the local time on the 24-hour clock, a blank
/// and `message`. Lines go to the error output until redirected.
void plog(std::string_view message);

template <typename... Args>
void plogf(fmt::format_string<Args...> f, Args&&... args) {
  plog(fmt::format(f, std::forward<Args>(args)...));
}

/// Sends the process log to the already-open file descriptor `fd` from now on
/// (the descriptor is kept open by the log).
void redirectProcessLog(int fd);

}  // namespace base
