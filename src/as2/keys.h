#pragma once

// Certificates and private keys of AS2 partnerships, read from PEM files.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace as2 {

/// An X.509 certificate: a partner's, to verify its signatures and encrypt
/// to it, or our own, sent along with our signatures.
class Certificate {
 public:
  /// The first certificate of the PEM file at `path`.
  [[nodiscard]] static base::Result<Certificate> Load(const std::string& path);
  /// The first certificate of PEM text.
  [[nodiscard]] static base::Result<Certificate> Parse(std::string_view pem);

  X509* get() const { return cert_.get(); }
  /// Fails when the certificate is expired, or not yet valid, at `now`.
  [[nodiscard]] base::Error checkValid(std::chrono::system_clock::time_point now) const;
  /// The subject's common name, or the whole subject when it has none.
  std::string Subject() const;

 private:
  std::shared_ptr<X509> cert_;
  std::string source_;  // the file it came from, for messages
};

/// A private key; its file must be readable by its owner only.
class PrivateKey {
 public:
  /// Reads the PEM key at `path`, decrypting it with `password` when it is
  /// encrypted. A key file that its group or other users may read is refused.
  [[nodiscard]] static base::Result<PrivateKey> Load(const std::string& path,
                                                     const std::string& password);

  EVP_PKEY* get() const { return key_.get(); }

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace as2
