#pragma once

#include <optional>
#include <string>

#include "as2/keys.h"
#include "as2/partner.h"
#include "base/error.h"

namespace as2 {

/// The certificates and key of a partnership, read from their files.
struct Identity {
  Certificate partner;
  std::optional<Certificate> ourCert;
  std::optional<PrivateKey> ourKey;
};

/// Reads the partner's certificate and, when the partnership names them,
/// our certificate and key.
[[nodiscard]] base::Result<Identity> loadIdentity(const std::string& as2Folder,
                                                  const Partner& partner);

}  // namespace as2
