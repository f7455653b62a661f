/*
 * Reads the certificate and key files of one partnership into an Identity, stopping at the first
 * file that fails.
 */
#include "as2/identity.h"

namespace as2 {

base::Result<Identity> loadIdentity(const std::string& as2Folder, const Partner& partner) {
  auto cert = Certificate::Load(resolve(as2Folder, partner.PartnerCert));
  if (!cert) return base::fail(cert.error());
  // Our certificate and key stay empty unless named; openMessage needs both, but only to decrypt.
  Identity id{std::move(*cert), std::nullopt, std::nullopt};
  if (!partner.OurCert.empty()) {
    auto ours = Certificate::Load(resolve(as2Folder, partner.OurCert));
    if (!ours) return base::fail(ours.error());
    id.ourCert = std::move(*ours);
  }
  if (!partner.OurKey.empty()) {
    auto key = PrivateKey::Load(resolve(as2Folder, partner.OurKey), partner.KeyPassword);
    if (!key) return base::fail(key.error());
    id.ourKey = std::move(*key);
  }
  return id;
}

}  // namespace as2
