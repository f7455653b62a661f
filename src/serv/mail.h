#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"

namespace serv {

/// Sends "From: addr\nSubject: subject\n\nbody" to the one recipient `to`
/// through `server` (host:port), authenticating with PLAIN as `addr`.
[[nodiscard]] base::Error sendPlainMail(const base::Context& ctx, const std::string& server,
                                        const std::string& addr, const std::string& password,
                                        const std::string& to, const std::string& subject,
                                        const std::string& body);

}  // namespace serv
