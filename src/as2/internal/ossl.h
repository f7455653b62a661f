#pragma once

// Owners of OpenSSL objects and the text of OpenSSL's error queue.

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

#include "as2/blob.h"
#include "base/context.h"
#include "base/error.h"

namespace as2::internal {

struct BioFree {
  void operator()(BIO* b) const { BIO_free_all(b); }
};
struct CmsFree {
  void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct CertStackFree {
  // The certificates belong to their own owners.
  void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

using BioPtr = std::unique_ptr<BIO, BioFree>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;
using CertStackPtr = std::unique_ptr<STACK_OF(X509), CertStackFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

/// `what`, a colon and the reason of the newest entry of OpenSSL's error
/// queue, which is emptied.
base::Error sslError(std::string_view what);

/// A BIO over pieces and what ended it early: a failed read, or the context's
/// cancellation. OpenSSL takes a failed read for the end of the data, so a
/// caller checks `failure` before it trusts a result.
struct PiecesSource {
  BioPtr bio;
  std::shared_ptr<base::Error> failure;
};

/// A BIO that reads `pieces` one after the other and fails once `ctx` is
/// canceled, so that signing or encrypting a large file stops at once.
PiecesSource piecesBio(Pieces pieces, const base::Context& ctx);

/// A BIO that writes to the file descriptor `fd`, which stays open.
BioPtr fdWriteBio(int fd);

/// The digest of a MIC algorithm name ("sha-256", "sha256", "SHA-1", ...),
/// or null for a name it does not know.
const EVP_MD* digestOf(std::string_view micalg);

/// The canonical name of `md` for micalg texts ("sha-256").
std::string micalgName(const EVP_MD* md);

}  // namespace as2::internal
