#pragma once

#include <string>
#include <string_view>

namespace cron::internal {

/// `s` in double quotes with backslash escapes for quotes, backslashes and
/// control bytes, so that odd input stays visible in messages.
std::string quoted(std::string_view s);

}  // namespace cron::internal
