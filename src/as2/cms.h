#pragma once

// Signing, encryption and compression of AS2 messages (CMS, RFC 5652 and
// RFC 3274). Content comes as pieces and results go to temporary files, so
// that a message of gigabytes passes through without being held in memory.

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "as2/blob.h"
#include "as2/keys.h"
#include "base/context.h"
#include "base/error.h"

namespace as2 {

/// A signature that does not verify against the partner's certificate: made
/// with another key, by an expired certificate, or unreadable.
extern const base::Error ErrAuthentication;
/// A signature that verifies, over content that is not what was signed.
extern const base::Error ErrIntegrity;

/// The cipher of an encryption name ("aes256-cbc", "aes128-cbc", "3des"),
/// or null for a name it does not know.
const EVP_CIPHER* cipherOf(std::string_view name);

/// A detached signature and the digest of the content it signs (the MIC).
struct Signature {
  std::string der;
  std::string digest;
};

/// Signs `content` with `key`, its certificate sent along, using the digest
/// named by `micalg` ("sha-256", "sha-1").
[[nodiscard]] base::Result<Signature> signDetached(const base::Context& ctx, const Pieces& content,
                                                   const Certificate& cert, const PrivateKey& key,
                                                   std::string_view micalg);

/// Verifies the detached signature `der` over `content` as made by
/// `signer`, the only certificate trusted (those the signature carries are
/// not); returns the digest of the content under `micalg`. Fails with
/// ErrAuthentication or ErrIntegrity.
[[nodiscard]] base::Result<std::string> verifyDetached(const base::Context& ctx,
                                                       const Pieces& content, std::string_view der,
                                                       const Certificate& signer,
                                                       std::string_view micalg);

/// Verifies the signature over the first part of a multipart/signed body
/// as verifyDetached does. Some senders sign that part without the line
/// end it closes with; a part whose signature fails for its content alone
/// is tried once more without its last CR LF, and the MIC is the digest of
/// what the signature covers.
[[nodiscard]] base::Result<std::string> verifySignedPart(const base::Context& ctx, const Blob& part,
                                                         std::string_view der,
                                                         const Certificate& signer,
                                                         std::string_view micalg);

/// Encrypted content: the enveloped-data structure in a temporary file, and
/// the digest of the clear content when one was asked for.
struct Encrypted {
  Blob der;
  std::string digest;
};

/// Encrypts `content` for `recipient` with the cipher named `cipher`; with a
/// `micalg`, also digests the clear content on the way.
[[nodiscard]] base::Result<Encrypted> encrypt(const base::Context& ctx, const Pieces& content,
                                              const Certificate& recipient, std::string_view cipher,
                                              std::string_view micalg, const std::string& tempDir);

/// Decrypts the enveloped-data structure `der` with our certificate and key
/// into a temporary file in `tempDir`. The encrypted content is read from
/// `der` as it is decrypted, never held in memory.
[[nodiscard]] base::Result<Blob> decrypt(const base::Context& ctx, const Blob& der,
                                         const Certificate& cert, const PrivateKey& key,
                                         const std::string& tempDir);

/// `content` compressed with zlib into a compressed-data structure, whose
/// header comes first and the compressed bytes (a temporary file) second.
[[nodiscard]] base::Result<Pieces> compress(const base::Context& ctx, const Pieces& content,
                                            const std::string& tempDir);

/// The content of the compressed-data structure `der`, decompressed into a
/// temporary file; fails when it grows beyond `limit` bytes.
[[nodiscard]] base::Result<Blob> decompress(const base::Context& ctx, const Blob& der,
                                            std::uint64_t limit, const std::string& tempDir);

/// The digest of `content` under `micalg`.
[[nodiscard]] base::Result<std::string> digest(const base::Context& ctx, const Pieces& content,
                                               std::string_view micalg);

}  // namespace as2
