// Reads the input as a receipt the way the sender reads its partner's
// reply: the header block carries the HTTP fields, the rest is the body.
// A signed receipt is checked against a certificate made at start; the
// options a message asks for are read from the same fields.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "as2/keys.h"
#include "as2/mdn.h"

namespace {

as2::Certificate makeCertificate() {
  EVP_PKEY* key = EVP_RSA_gen(1024);
  X509* cert = X509_new();
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* pem = nullptr;
  long len = BIO_get_mem_data(bio, &pem);
  auto c = as2::Certificate::Parse(std::string(pem, static_cast<std::size_t>(len)));
  BIO_free(bio);
  X509_free(cert);
  EVP_PKEY_free(key);
  return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const as2::Certificate signer = makeCertificate();
  auto entity = as2::readEntity(
      as2::Blob::fromString(std::string(reinterpret_cast<const char*>(data), size)));
  if (!entity) return 0;
  (void)as2::requestedReceipt(entity->headers);
  (void)as2::isReceipt(entity->headers, entity->body);
  auto receipt = as2::readReceipt(base::Context(), entity->headers, entity->body, signer);
  if (receipt) {
    (void)receipt->summary();
    (void)receipt->positive();
  }
  return 0;
}
