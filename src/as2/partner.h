#pragma once

// Partnerships: one JSON file per trading partner in the partner folder,
// with both AS2 IDs, the partner's URL and certificate, our certificate
// and key, the algorithms and where received files go.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace as2 {

/// One trading partnership. Paths that are not absolute are taken from the
/// AS2 folder (Folder). Empty Sign or Encrypt means unsigned or unencrypted,
/// both ways: messages from a partner that signs or encrypts must come so.
struct Partner {
  std::string Name;                    // the file's name without ".json"
  std::string OurID;                   // our AS2 ID towards this partner
  std::string PartnerID;               // the partner's AS2 ID
  std::string URL;                     // the partner's AS2 address (http or https)
  std::string PartnerCert;             // the partner's certificate (PEM)
  std::string OurCert;                 // our certificate (PEM)
  std::string OurKey;                  // our private key (PEM), readable by its owner only
  std::string KeyPassword;             // secret: stored protected like job passwords
  std::string Sign = "sha-256";        // "sha-256", "sha-1" or ""
  std::string Encrypt = "aes256-cbc";  // "aes256-cbc", "aes128-cbc", "3des" or ""
  bool Compress = false;
  std::string AsyncMDN;  // our receiver's URL: asks for receipts there instead of in the reply
  std::string Inbox;     // the folder for files received from the partner
  std::int64_t Timeout = 300;  // seconds to wait for a receipt

  /// Checks names and values before the partnership is used or saved.
  [[nodiscard]] base::Error validate() const;
};

/// The AS2 folder: $VEMOSERVER_AS2_DIR when set, else "as2" in the job folder.
std::string folder(const std::string& jobFolder);

/// The folder of the partner files within the AS2 folder.
std::string partnerFolder(const std::string& as2Folder);

/// `path` taken from the AS2 folder when it is not absolute.
std::string resolve(const std::string& as2Folder, const std::string& path);

/// Reads the partner file of `name`.
[[nodiscard]] base::Result<Partner> loadPartner(const std::string& as2Folder,
                                                const std::string& name);
/// Writes the partner's file whole (replaced, never half-written), its key
/// password protected.
[[nodiscard]] base::Error savePartner(const std::string& as2Folder, const Partner& partner);
/// The names of the partner files, in name order.
std::vector<std::string> partnerNames(const std::string& as2Folder);

/// The partnership in which `from` is the partner's AS2 ID and `to` ours.
/// Files that cannot be read are passed over with a process-log line.
[[nodiscard]] base::Result<Partner> findPartner(const std::string& as2Folder,
                                                const std::string& from, const std::string& to);

/// The error of a message whose AS2 IDs name no partnership.
extern const base::Error ErrUnknownPartner;

}  // namespace as2
