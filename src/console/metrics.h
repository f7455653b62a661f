#pragma once

#include <string>

#include "serv/runtime.h"

namespace console {

/// The runtime's counts in the Prometheus text format (version 0.0.4): per
/// job its state, passes, failures and last successful pass; per task kind
/// its runs, failures, files, bytes and duration histogram; the process's
/// memory and open descriptors.
std::string metrics(const serv::Runtime& runtime);

/// A label value with the format's escapes (backslash, quote, line feed).
std::string labelValue(std::string_view text);

}  // namespace console
