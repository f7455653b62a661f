#pragma once

// secret: secret fields of job files at rest. Protect and Unprotect a text
// with the machine key (AES-256-GCM); clear texts still load. It knows no
// job file: its callers say which fields are secret.

#include <string>
#include <string_view>

#include "base/error.h"

namespace secret {

/// Prefix that marks a protected value in a job file; any other text is a
/// clear value.
inline constexpr std::string_view kMarker = "vemoprot1:";

/// Path of the machine key: $VEMOSERVER_KEYFILE, else /etc/vemoserver/machine.key.
std::string keyFilePath();

/// Encrypts `clear` with the machine key (created on first use) into marker
/// + base64(nonce | ciphertext | tag). An empty value stays empty.
[[nodiscard]] base::Result<std::string> protect(std::string_view clear);

/// Decrypts a protected value; a value without the marker is returned as it is.
[[nodiscard]] base::Result<std::string> unprotect(std::string_view stored);

}  // namespace secret
