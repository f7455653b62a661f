/*
 * Peels the layers off a received message until a payload remains, and works out the MIC for its
 * receipt. openMessage looks at the content type of the current entity, decrypts, decompresses or
 * verifies it, and goes on with the entity inside. The flags in Opened record the layers met and
 * are held against the partnership's demands only after the last one. failureName turns the kind
 * of an error into receipt wording, and payloadName picks a file name for the result.
 */
#include "as2/incoming.h"

#include <fmt/format.h>

#include "as2/cms.h"
#include "as2/encoding.h"
#include "base/staging.h"

namespace as2 {

const base::Error ErrDecryptionFailed("as2: the message cannot be decrypted");
const base::Error ErrDecompressionFailed("as2: the message cannot be decompressed");
const base::Error ErrInsufficientSecurity(
    "as2: the message is not signed or encrypted as the partnership requires");

namespace {

constexpr std::size_t kMaxSignature = std::size_t{1024} * 1024;
// Layers of one message: encryption, signature and compression, each once.
constexpr int kMaxLayers = 3;

bool isPkcs7Mime(const HeaderValue& ct) {
  return ct.value == "application/pkcs7-mime" || ct.value == "application/x-pkcs7-mime";
}

// Keeps the text and attaches the kind that failureName looks for. A cancellation passes
// unchanged, so that a stopped job is not taken for a bad message.
base::Error as(const base::Error& err, const base::Error& kind) {
  if (base::isCanceled(err)) return err;
  return base::Error::wrap(err.text(), kind);
}

}  // namespace

// Errors without one of these kinds, such as the "mime:" ones made in openMessage, end as
// unexpected-processing-error.
std::string failureName(const base::Error& err) {
  if (err.is(ErrAuthentication)) return "authentication-failed";
  if (err.is(ErrDecryptionFailed)) return "decryption-failed";
  if (err.is(ErrIntegrity)) return "integrity-check-failed";
  if (err.is(ErrDecompressionFailed)) return "decompression-failed";
  if (err.is(ErrInsufficientSecurity)) return "insufficient-message-security";
  return "unexpected-processing-error";
}

base::Result<Opened> openMessage(const base::Context& ctx, const Headers& headers, const Blob& body,
                                 const Partner& partner, const Identity& id,
                                 const std::string& micalg, std::uint64_t limit,
                                 const std::string& tempDir) {
  Opened out;
  Entity entity = entityOf(headers, body);
  // Unsigned messages: the MIC covers the decrypted entity, or the body as it came.
  Pieces micOver{body};
  // Passes 0 to 2 can each open a layer; pass 3 only accepts a payload, and one more layer fails
  // there.
  for (int layer = 0; layer <= kMaxLayers; ++layer) {
    HeaderValue ct = contentType(entity.headers);
    if (isPkcs7Mime(ct)) {
      if (layer == kMaxLayers) return base::fail("mime: too many layers");
      auto der = decodedBody(entity, tempDir);
      if (!der) return base::fail(der.error());
      std::string smime = ct.param("smime-type");
      Blob inner;
      // An smime-type other than compressed-data, even a missing one, is treated as encrypted.
      if (smime == "compressed-data") {
        if (out.wasCompressed) return base::fail("mime: compressed twice");
        auto plain = decompress(ctx, *der, limit, tempDir);
        if (!plain) return base::fail(as(plain.error(), ErrDecompressionFailed));
        out.wasCompressed = true;
        inner = *plain;
      } else {
        if (out.wasEncrypted) return base::fail("mime: encrypted twice");
        if (!id.ourCert || !id.ourKey) {
          return base::fail(
              base::Error::wrap("as2: no key of ours to decrypt with", ErrDecryptionFailed));
        }
        auto plain = decrypt(ctx, *der, *id.ourCert, *id.ourKey, tempDir);
        if (!plain) return base::fail(as(plain.error(), ErrDecryptionFailed));
        out.wasEncrypted = true;
        inner = *plain;
        // For an unsigned message with compressed data inside the encryption, the MIC covers the
        // decrypted entity, still compressed. A signature met earlier has already set the MIC.
        if (!out.wasSigned) micOver = {inner};
      }
      auto next = readEntity(inner);
      if (!next) return base::fail(next.error());
      entity = std::move(*next);
      continue;
    }
    if (ct.value == "multipart/signed") {
      if (out.wasSigned || layer == kMaxLayers) return base::fail("mime: signed twice");
      auto parts = splitMultipart(entity.body, ct.param("boundary"));
      if (!parts) return base::fail(parts.error());
      if (parts->size() != 2) return base::fail("mime: a signed body must have two parts");
      auto sig = readEntity((*parts)[1]);
      if (!sig) return base::fail(sig.error());
      auto der = decodedText(*sig, kMaxSignature);
      if (!der) return base::fail(der.error());
      // The caller's algorithm wins, then the one named by the signature, then sha-256.
      out.micalg = micalg.empty() ? ct.param("micalg") : micalg;
      if (out.micalg.empty()) out.micalg = "sha-256";
      // The check runs over the first part with its headers, before any decoding. The loop then
      // goes on with that same part, so the payload comes out of the data the signature covers.
      auto mic = verifySignedPart(ctx, (*parts)[0], *der, id.partner, out.micalg);
      if (!mic) return base::fail(mic.error());
      out.mic = std::move(*mic);
      out.wasSigned = true;
      auto next = readEntity((*parts)[0]);
      if (!next) return base::fail(next.error());
      entity = std::move(*next);
      continue;
    }
    // multipart/signed was handled above; another multipart would reach the payload step with its
    // parts still packed together.
    if (ct.value.rfind("multipart/", 0) == 0) {
      return base::fail(fmt::format("as2: a payload of type {} is not accepted", ct.value));
    }
    break;
  }
  // This can be judged only once all layers are open. An empty Sign or Encrypt demands nothing,
  // yet a signed or encrypted message is accepted then too.
  if ((!partner.Sign.empty() && !out.wasSigned) ||
      (!partner.Encrypt.empty() && !out.wasEncrypted)) {
    return base::fail(ErrInsufficientSecurity);
  }
  auto payload = decodedBody(entity, tempDir);
  if (!payload) return base::fail(payload.error());
  out.payload = std::move(*payload);
  out.payloadHeaders = std::move(entity.headers);
  if (!out.wasSigned) {
    out.micalg = micalg.empty() ? "sha-256" : micalg;
    auto mic = digest(ctx, micOver, out.micalg);
    if (!mic) return base::fail(mic.error());
    out.mic = std::move(*mic);
  }
  return out;
}

std::string payloadName(const Headers& payloadHeaders, const std::string& messageId) {
  std::string name = parseHeaderValue(payloadHeaders.get("Content-Disposition")).param("filename");
  // Characters are tested as unsigned bytes, so UTF-8 letters pass while control characters and
  // both slashes do not. Refusing a leading dot also rules out "..".
  bool plain =
      !name.empty() && name.size() <= 255 && name.front() != '.' && name != base::kStagingFolder &&
      std::all_of(name.begin(), name.end(),
                  [](unsigned char c) { return c >= 32 && c != 127 && c != '/' && c != '\\'; });
  if (plain) return name;
  std::string fromId;
  // Angle brackets are dropped and characters outside the list become '_': <a/b 1@host> turns into
  // a_b_1@host.
  for (char c : messageId) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
        c == '@' || c == '+' || c == '=') {
      fromId += c;
    } else if (c != '<' && c != '>') {
      fromId += '_';
    }
  }
  while (!fromId.empty() && fromId.front() == '.') fromId.erase(0, 1);
  // Leading dots are gone by now; an ID with nothing left, such as <>, gives "message".
  fromId = fromId.substr(0, 200);
  return fromId.empty() ? "message" : fromId;
}

}  // namespace as2
