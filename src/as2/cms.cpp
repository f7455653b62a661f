/*
 * Signs, verifies, encrypts, decrypts and digests content with OpenSSL, mostly streaming it from
 * pieces through a source BIO. A digest BIO can be chained in front of that source, so that the
 * MIC covers the same bytes in the same pass. OpenSSL takes a failed read or a cancellation for
 * the end of the data, so after each such call `src.failure` and `ctx` are checked before a result
 * is returned. Encryption and decryption write to a temporary file, which is flushed and has its
 * size refreshed before its blob is handed out.
 */
#include "as2/cms.h"

#include <fmt/format.h>
#include <openssl/cms.h>
#include <openssl/err.h>

#include "as2/ber.h"
#include "as2/internal/ossl.h"
#include "as2/tempfile.h"
#include "base/quote.h"

namespace as2 {

const base::Error ErrAuthentication("as2: the signature is not the partner's");
const base::Error ErrIntegrity("as2: the content does not match its signature");

namespace {

using internal::BioPtr;
using internal::CertStackPtr;
using internal::CmsPtr;
using internal::sslError;

// The encoded object identifier of enveloped data (1.2.840.113549.1.7.3).
constexpr std::string_view kEnvelopedDataOid = "\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x03";

// A digest BIO over the pieces of `src`: what passes through it is digested.
base::Result<BioPtr> digesting(internal::PiecesSource& src, std::string_view micalg) {
  const EVP_MD* md = internal::digestOf(micalg);
  if (!md) return base::fail(fmt::format("as2: unknown MIC algorithm {}", base::quoted(micalg)));
  BioPtr chain(BIO_new(BIO_f_md()));
  BIO_set_md(chain.get(), md);
  // The source BIO moves into the chain and `src.bio` is empty from here on. Callers read through
  // the chain but keep `src`, whose `failure` still tells how the reads went.
  BIO_push(chain.get(), src.bio.release());
  return chain;
}

// Reading from a digest BIO finishes the digest, so this is called once, after all the content has
// passed through. The result is raw bytes, not hex, and empty when the BIO gives none.
std::string digestOf(BIO* mdBio) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  int n = BIO_gets(mdBio, reinterpret_cast<char*>(buf), sizeof buf);
  return n > 0 ? std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n)) : "";
}

// The failure of an OpenSSL call that read pieces: the read's own failure or
// the stop comes first, as OpenSSL takes both for the end of the data.
base::Error readFailure(const internal::PiecesSource& src, const base::Context& ctx,
                        base::Error sslErr) {
  if (ctx.canceled()) return ctx.err();
  if (*src.failure) return *src.failure;
  return sslErr;
}

CertStackPtr stackOf(const Certificate& cert) {
  CertStackPtr stack(sk_X509_new_null());
  // The push takes no reference of its own, so `cert` must outlive the stack.
  sk_X509_push(stack.get(), cert.get());
  return stack;
}

base::Result<CmsPtr> parseDer(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  if (!cms) return base::fail(sslError("cms: unreadable structure"));
  return cms;
}

// The enveloped-data structure of `r` without its encrypted content, which
// goes to `encrypted` as ranges of the blob: OpenSSL decrypts it from there
// as detached content, so that it is read as it is decrypted.
base::Result<std::string> splitEnvelope(const ber::Reader& r, Pieces& encrypted) {
  // Bounds each element copied into memory (1 MiB). The encrypted content is not copied and has no
  // such bound.
  constexpr std::size_t kSmall = 1 << 20;
  auto ci = r.expect(0, ber::kSequence, "content info");
  if (!ci) return base::fail(ci.error());
  auto oid = r.expect(ci->content, ber::kOid, "content type");
  if (!oid) return base::fail(oid.error());
  auto oidRaw = r.raw(*oid, 64);
  if (!oidRaw) return base::fail(oidRaw.error());
  // Compared with the identifier and length octets included, as raw() returns them. For the same
  // reason the size of `oidRaw` leads straight to the next element: with a four-byte outer header
  // the OID takes bytes 4 to 14 and [0] is expected at 15.
  if (*oidRaw != kEnvelopedDataOid) return base::fail("cms: not enveloped data");
  auto explicit0 = r.expect(ci->content + oidRaw->size(), ber::kContext0, "content");
  if (!explicit0) return base::fail(explicit0.error());
  auto env = r.expect(explicit0->content, ber::kSequence, "enveloped data");
  if (!env) return base::fail(env.error());

  std::string children;
  bool found = false;
  std::uint64_t pos = env->content;
  // The version and the recipient infos are not SEQUENCEs, so the first child with that tag is the
  // encrypted-content info. The children before and after it are copied unchanged and in order.
  while (true) {
    auto done = r.atContentEnd(*env, pos);
    if (!done) return base::fail(done.error());
    if (*done) break;
    auto child = r.at(pos);
    if (!child) return base::fail(child.error());
    if (child->tag != ber::kSequence || found) {
      auto raw = r.raw(*child, kSmall);
      if (!raw) return base::fail(raw.error());
      children += *raw;
      pos += raw->size();
      continue;
    }
    // The encrypted-content info: content type, algorithm, then the content.
    found = true;
    std::string info;
    std::uint64_t at = child->content;
    for (int i = 0; i < 2; ++i) {
      auto part = r.at(at);
      if (!part) return base::fail(part.error());
      auto raw = r.raw(*part, kSmall);
      if (!raw) return base::fail(raw.error());
      info += *raw;
      at += raw->size();
    }
    auto content = r.at(at);
    if (!content) return base::fail(content.error());
    // Clearing the constructed bit lets both forms of [0] through: 0x80 for one run of bytes, and
    // 0xa0, which becomes 0x80, for a content sent in segments.
    if ((content->tag & ~ber::kConstructed) != 0x80) return base::fail("cms: no encrypted content");
    auto pieces = r.octets(*content, &at);
    if (!pieces) return base::fail(pieces.error());
    encrypted = std::move(*pieces);
    // octets() has moved `at` past the content, which must be the last field of the info.
    auto infoEnd = r.atContentEnd(*child, at);
    if (!infoEnd || !*infoEnd) return base::fail("cms: malformed encrypted content info");
    // In the indefinite form `at` stands on the two end-of-contents octets, which belong to this
    // child: with `at` at 500 the next child starts at 502.
    pos = child->length ? at : at + 2;
    // The info is written back without its content field, which is how CMS marks content as
    // detached.
    children += ber::wrap(ber::kSequence, info);
  }
  if (!found) return base::fail("cms: no encrypted content");
  // The outer headers are built anew, since the lengths in the received ones counted the content
  // that was taken out.
  return ber::wrap(ber::kSequence,
                   *oidRaw + ber::wrap(ber::kContext0, ber::wrap(ber::kSequence, children)));
}

}  // namespace

// Case, dashes, underscores and spaces do not matter: "AES256-CBC" and "aes_256_cbc" both become
// "aes256cbc". Callers must check for null.
const EVP_CIPHER* cipherOf(std::string_view name) {
  std::string n;
  for (char c : name) {
    if (c != '-' && c != '_' && c != ' ')
      n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (n == "aes256cbc") return EVP_aes_256_cbc();
  if (n == "aes192cbc") return EVP_aes_192_cbc();
  if (n == "aes128cbc") return EVP_aes_128_cbc();
  if (n == "3des" || n == "desede3cbc" || n == "tripledes") return EVP_des_ede3_cbc();
  return nullptr;
}

base::Result<Signature> signDetached(const base::Context& ctx, const Pieces& content,
                                     const Certificate& cert, const PrivateKey& key,
                                     std::string_view micalg) {
  const EVP_MD* md = internal::digestOf(micalg);
  if (!md) return base::fail(fmt::format("as2: unknown MIC algorithm {}", base::quoted(micalg)));
  // CMS_PARTIAL keeps the structure open, so that a signer with the chosen digest can be added
  // before CMS_final reads the content and signs. CMS_BINARY keeps OpenSSL from changing line
  // ends.
  constexpr unsigned kFlags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, kFlags));
  if (!cms) return base::fail(sslError("cms: cannot sign"));
  CMS_SignerInfo* si = CMS_add1_signer(cms.get(), cert.get(), key.get(), md, 0);
  if (!si) return base::fail(sslError("cms: cannot sign with this key and certificate"));
  auto src = internal::piecesBio(content, ctx);
  if (CMS_final(cms.get(), src.bio.get(), nullptr, kFlags) != 1 || *src.failure || ctx.canceled()) {
    return base::fail(readFailure(src, ctx, sslError("cms: signing failed")));
  }
  BioPtr out(BIO_new(BIO_s_mem()));
  if (i2d_CMS_bio(out.get(), cms.get()) != 1) return base::fail(sslError("cms: signing failed"));
  char* data = nullptr;
  // `data` points into memory that the BIO owns, so the bytes are copied out while `out` lives.
  long len = BIO_get_mem_data(out.get(), &data);
  Signature sig;
  sig.der.assign(data, static_cast<std::size_t>(len));
  // The MIC is read back from the signed attribute instead of being computed in a second pass, so
  // it is the very digest that was signed. The -3 asks for exactly one such attribute with exactly
  // one value. The pointer belongs to `cms` and is not freed here.
  auto* digest = static_cast<ASN1_OCTET_STRING*>(CMS_signed_get0_data_by_OBJ(
      si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
  if (!digest) return base::fail("cms: signature without message digest");
  sig.digest.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(digest)),
                    static_cast<std::size_t>(ASN1_STRING_length(digest)));
  return sig;
}

base::Result<std::string> verifyDetached(const base::Context& ctx, const Pieces& content,
                                         std::string_view der, const Certificate& signer,
                                         std::string_view micalg) {
  auto cms = parseDer(der);
  // A signature that cannot be parsed counts as one that is not the partner's, so callers see one
  // kind of error for both.
  if (!cms) return base::fail(base::Error::wrap(cms.error().text(), ErrAuthentication));
  if (OBJ_obj2nid(CMS_get0_type(cms->get())) != NID_pkcs7_signed) {
    return base::fail(
        base::Error::wrap("cms: the signature part holds no signed data", ErrAuthentication));
  }
  if (auto e = signer.checkValid(std::chrono::system_clock::now())) {
    return base::fail(base::Error::wrap(e.text(), ErrAuthentication));
  }
  auto src = internal::piecesBio(content, ctx);
  // The MIC has a digest BIO of its own, because `micalg` need not be the digest that the
  // signature uses.
  auto chain = digesting(src, micalg);
  if (!chain) return base::fail(chain.error());
  CertStackPtr certs = stackOf(signer);
  internal::StorePtr store(X509_STORE_new());
  // CMS_NOINTERN ignores the certificates in the message, so the signer must match `signer`.
  // CMS_NO_SIGNER_CERT_VERIFY skips the chain check, for which the store is empty; the
  // certificate's validity now rests on checkValid above.
  constexpr unsigned kFlags = CMS_BINARY | CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY;
  int ok = CMS_verify(cms->get(), certs.get(), store.get(), chain->get(), nullptr, kFlags);
  // These two come before `ok`: content cut short by a failed read would otherwise be reported as
  // altered content.
  if (ctx.canceled()) return base::fail(ctx.err());
  if (*src.failure) return base::fail(*src.failure);
  if (ok != 1) {
    // Taken before sslError runs, so that it does not depend on what that call does to the error
    // queue. Where there are signed attributes, OpenSSL checks the signature over them first and
    // the content digest last, so a content error means that the key fits and the bytes differ.
    int reason = ERR_GET_REASON(ERR_peek_last_error());
    base::Error err = sslError("cms: signature check failed");
    return base::fail(base::Error::wrap(
        err.text(), reason == CMS_R_CONTENT_VERIFY_ERROR ? ErrIntegrity : ErrAuthentication));
  }
  return digestOf(chain->get());
}

base::Result<std::string> verifySignedPart(const base::Context& ctx, const Blob& part,
                                           std::string_view der, const Certificate& signer,
                                           std::string_view micalg) {
  auto mic = verifyDetached(ctx, {part}, der, signer, micalg);
  // Only a content mismatch is worth a second try. The size check also keeps the subtractions
  // below from wrapping.
  if (mic || !mic.error().is(ErrIntegrity) || part.size() < 2) return mic;
  char tail[2];
  auto n = part.readAt(part.size() - 2, tail, 2);
  if (!n || *n != 2 || tail[0] != '\r' || tail[1] != '\n') return mic;
  // The content is read a second time: a part of "abc" CR LF, five bytes, is now checked as the
  // three bytes "abc". If that fails too, the caller gets the first error, which is about the part
  // as it was received.
  auto trimmed = verifyDetached(ctx, {part.slice(0, part.size() - 2)}, der, signer, micalg);
  return trimmed ? trimmed : mic;
}

base::Result<Encrypted> encrypt(const base::Context& ctx, const Pieces& content,
                                const Certificate& recipient, std::string_view cipherName,
                                std::string_view micalg, const std::string& tempDir) {
  const EVP_CIPHER* cipher = cipherOf(cipherName);
  if (!cipher) {
    return base::fail(
        fmt::format("as2: unknown encryption algorithm {}", base::quoted(cipherName)));
  }
  auto src = internal::piecesBio(content, ctx);
  BioPtr chain;
  if (!micalg.empty()) {
    auto md = digesting(src, micalg);
    if (!md) return base::fail(md.error());
    chain = std::move(*md);
  } else {
    chain = std::move(src.bio);
  }
  CertStackPtr recips = stackOf(recipient);
  constexpr unsigned kFlags = CMS_BINARY | CMS_STREAM;
  // With CMS_STREAM this only prepares the structure. The content is read, digested and encrypted
  // while i2d_CMS_bio_stream writes it out below.
  CmsPtr cms(CMS_encrypt(recips.get(), chain.get(), cipher, kFlags));
  if (!cms) return base::fail(sslError("cms: cannot encrypt for this certificate"));
  auto temp = TempFile::create(tempDir);
  if (!temp) return base::fail(temp.error());
  BioPtr out = internal::fdWriteBio(temp->fd());
  int ok = i2d_CMS_bio_stream(out.get(), cms.get(), chain.get(), kFlags);
  // The flush comes last and runs only when the rest went well; it must precede refreshSize, or
  // buffered bytes could be missing from the size.
  if (ok != 1 || *src.failure || ctx.canceled() || BIO_flush(out.get()) != 1) {
    return base::fail(readFailure(src, ctx, sslError("cms: encryption failed")));
  }
  if (auto e = temp->refreshSize()) return base::fail(e);
  // The digest is complete only now that the whole content has been drawn through the chain.
  Encrypted enc{temp->blob(), micalg.empty() ? std::string() : digestOf(chain.get())};
  return enc;
}

base::Result<Blob> decrypt(const base::Context& ctx, const Blob& der, const Certificate& cert,
                           const PrivateKey& key, const std::string& tempDir) {
  ber::Reader reader(der);
  Pieces encrypted;
  auto envelope = splitEnvelope(reader, encrypted);
  if (!envelope) return base::fail(envelope.error());
  auto cms = parseDer(*envelope);
  if (!cms) return base::fail(cms.error());
  auto temp = TempFile::create(tempDir);
  if (!temp) return base::fail(temp.error());
  auto src = internal::piecesBio(std::move(encrypted), ctx);
  BioPtr out = internal::fdWriteBio(temp->fd());
  // The ciphertext comes from `src` as detached content, since the envelope was rebuilt without
  // it. Given `cert`, OpenSSL looks for the recipient entry that names it.
  int ok = CMS_decrypt(cms->get(), key.get(), cert.get(), src.bio.get(), out.get(), CMS_BINARY);
  if (ok != 1 || *src.failure || ctx.canceled() || BIO_flush(out.get()) != 1) {
    return base::fail(readFailure(src, ctx, sslError("cms: decryption failed")));
  }
  if (auto e = temp->refreshSize()) return base::fail(e);
  return temp->blob();
}

base::Result<std::string> digest(const base::Context& ctx, const Pieces& content,
                                 std::string_view micalg) {
  const EVP_MD* md = internal::digestOf(micalg);
  if (!md) return base::fail(fmt::format("as2: unknown MIC algorithm {}", base::quoted(micalg)));
  internal::MdCtxPtr mdctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(mdctx.get(), md, nullptr);
  // The sink does not fail, so an error here is a failed read or a cancellation. Empty content is
  // valid and gives the digest of zero bytes.
  if (auto e = readPieces(ctx, content, [&](std::string_view block) {
        EVP_DigestUpdate(mdctx.get(), block.data(), block.size());
        return base::Error();
      })) {
    return base::fail(e);
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(mdctx.get(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace as2
