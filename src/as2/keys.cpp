/*
 * Reads X.509 certificates and private keys from PEM files into OpenSSL objects, and checks a
 * certificate's dates. Both loaders take the file's text through one size-limited reader, then
 * parse it from a memory BIO. The key loader also uses the file mode which that reader reports.
 */
#include "as2/keys.h"

#include <fmt/format.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "as2/internal/ossl.h"
#include "base/regularfile.h"

namespace as2 {
namespace {

using internal::sslError;

// The text of a small regular file (a PEM file is a few kilobytes).
base::Result<std::string> readSmallFile(const std::string& path, struct stat* st) {
  auto fd = base::openRegular(path, base::Links::Follow);
  if (!fd) return base::fail(fd.error());
  // Asking the open descriptor, not the path, makes size and mode belong to the file being read,
  // even if the path is replaced meanwhile.
  if (::fstat(fd->get(), st) != 0) return base::fail(base::pathError("stat", path, errno));
  if (st->st_size > off_t{1024} * 1024)
    return base::fail(fmt::format("read {}: larger than 1 MiB", path));
  std::string text(static_cast<std::size_t>(st->st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::read(fd->get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::fail(base::pathError("read", path, errno));
    // The file has shrunk since fstat; the text is then cut to the bytes that were read.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return text;
}

std::string timeText(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return "an unreadable date";
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

}  // namespace

base::Result<Certificate> Certificate::Parse(std::string_view pem) {
  internal::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (!cert) return base::fail(sslError("as2: no certificate in PEM text"));
  Certificate c;
  // The deleter goes with the pointer: copies of a Certificate share one X509, and the last of
  // them frees it.
  c.cert_.reset(cert, X509_free);
  return c;
}

base::Result<Certificate> Certificate::Load(const std::string& path) {
  struct stat st {};
  auto text = readSmallFile(path, &st);
  if (!text) return base::fail(text.error());
  auto c = Parse(*text);
  if (!c) return base::fail(fmt::format("as2: no certificate in {}", path));
  c->source_ = path;
  return c;
}

base::Error Certificate::checkValid(std::chrono::system_clock::time_point now) const {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::string name = source_.empty() ? Subject() : source_;
  const ASN1_TIME* after = X509_get0_notAfter(cert_.get());
  const ASN1_TIME* before = X509_get0_notBefore(cert_.get());
  // X509_cmp_time gives -1 for an equal time too, so a certificate counts as expired in the very
  // second of its notAfter, and as valid in that of its notBefore.
  if (X509_cmp_time(after, &t) < 0) {
    return base::Error(fmt::format("as2: certificate {} expired on {}", name, timeText(after)));
  }
  if (X509_cmp_time(before, &t) > 0) {
    return base::Error(
        fmt::format("as2: certificate {} is not valid before {}", name, timeText(before)));
  }
  return {};
}

std::string Certificate::Subject() const {
  X509_NAME* subject = X509_get_subject_name(cert_.get());
  char cn[256];
  if (X509_NAME_get_text_by_NID(subject, NID_commonName, cn, sizeof cn) > 0) return cn;
  // With a null buffer OpenSSL allocates the line, so it must be freed here.
  char* line = X509_NAME_oneline(subject, nullptr, 0);
  std::string out = line ? line : "";
  OPENSSL_free(line);
  return out;
}

base::Result<PrivateKey> PrivateKey::Load(const std::string& path, const std::string& password) {
  struct stat st {};
  auto text = readSmallFile(path, &st);
  if (!text) return base::fail(text.error());
  // Mode 0640 leaves 040 under this mask and is refused; 0600 leaves 0.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return base::fail(fmt::format(
        "as2: key file {} may be read by other users; allow its owner only (chmod 600)", path));
  }
  internal::BioPtr bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())));
  // Without a callback, OpenSSL takes the last argument as the passphrase. c_str() is never null,
  // so it does not prompt at a terminal.
  EVP_PKEY* key =
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(password.c_str()));
  // The BIO reads straight from this text, so it is wiped after parsing, and before the test so
  // that a failed parse wipes it too.
  OPENSSL_cleanse(text->data(), text->size());
  if (!key) return base::fail(sslError(fmt::format("as2: cannot read the private key {}", path)));
  PrivateKey k;
  k.key_.reset(key, EVP_PKEY_free);
  return k;
}

}  // namespace as2
