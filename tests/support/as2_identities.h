#pragma once

// Keys and certificates for AS2 tests, made with OpenSSL's library: RSA
// keys, self-signed certificates valid from and to a number of days from
// now (negative for the past), written as PEM files.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace testsupport {

struct TestIdentity {
  std::string cert;  // PEM file
  std::string key;   // PEM file, mode 0600
};

/// An RSA key and a self-signed certificate for `name` in `dir`, valid from
/// `fromDays` to `toDays` days from now; the key encrypted with `password`
/// when one is given.
inline TestIdentity makeIdentity(const std::string& dir, const std::string& name,
                                 long fromDays = -1, long toDays = 30,
                                 const std::string& password = {}) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("no key");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert),
                   static_cast<long>(std::hash<std::string>{}(name)&0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(cert), fromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert), toDays * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, subject);
  X509_sign(cert, key, EVP_sha256());
  TestIdentity id{dir + "/" + name + ".pem", dir + "/" + name + ".key"};
  FILE* c = std::fopen(id.cert.c_str(), "w");
  PEM_write_X509(c, cert);
  std::fclose(c);
  FILE* k = std::fopen(id.key.c_str(), "w");
  if (password.empty()) {
    PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  } else {
    PEM_write_PrivateKey(k, key, EVP_aes_256_cbc(), nullptr, 0, nullptr,
                         const_cast<char*>(password.c_str()));
  }
  std::fclose(k);
  ::chmod(id.key.c_str(), 0600);
  X509_free(cert);
  EVP_PKEY_free(key);
  return id;
}

}  // namespace testsupport
