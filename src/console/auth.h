#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace console {

/// Reads the access token from its file: the first line without its line
/// end; a missing, unreadable or empty file is an error naming it.
[[nodiscard]] base::Result<std::string> readToken(const std::string& path);

/// Writes a new random token (64 hexadecimal digits and a line feed) to a
/// new file at `path` with the permission bits 0640; an existing file is
/// never replaced.
[[nodiscard]] base::Error makeToken(const std::string& path);

/// Compares a presented token with the expected one in time that does not
/// depend on where they differ.
bool sameToken(std::string_view presented, std::string_view expected);

/// True when the host of "ADDRESS:PORT" is a loopback address or localhost.
bool isLoopback(const std::string& address);

/// True when a browser's request comes from another site: its Origin names
/// another host than the one it asked, or Sec-Fetch-Site says so. A request
/// without either (curl, scripts) is not cross-site.
bool isCrossSite(std::string_view origin, std::string_view host, std::string_view fetchSite);

}  // namespace console
