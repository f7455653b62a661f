/*
 * Wraps a payload into an AS2 message from the inside out. buildMessage keeps the current entity
 * as a pair of header fields and body; compressing, signing and encrypting, in that order and each
 * only when the partner asks for it, take the whole pair as input and replace it with a new one.
 * The MIC is fixed once, by the first step that can supply it: signing, else encrypting, else a
 * digest of the bare body. The AS2 header fields are added last, in front of those of the
 * outermost entity.
 */
#include "as2/outgoing.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <random>

#include "as2/cms.h"
#include "as2/encoding.h"

namespace as2 {
namespace {

std::string hostName() {
  // Zero-filled and passed one byte short, so that a name cut off at the end is still terminated.
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "localhost";
  std::string out;
  for (char c : std::string_view(buf)) {
    // Other characters become hyphens, since the name ends up inside the angle brackets of a
    // Message-ID: "my_host" gives "my-host".
    out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '-';
  }
  return out;
}

// A part of the message: its header fields, then its body.
Pieces part(const Headers& headers, Pieces body) {
  // The added line break is the empty line that parts header fields from body.
  body.insert(body.begin(), Blob::fromString(headers.serialize() + "\r\n"));
  return body;
}

Pieces concat(Pieces a, const Pieces& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Looks at no more than the first 512 bytes, past a UTF-8 byte order mark and white space, so a
// marked file that starts with a line break and then "<Order>" is still XML. The prefixes are
// matched with their case.
std::string payloadType(const Blob& payload) {
  char head[512];
  auto n = payload.readAt(0, head, sizeof head);
  // A failed read counts as an empty payload and so ends as application/octet-stream; the error is
  // not passed on.
  std::string_view s(head, n ? *n : 0);
  if (s.rfind("\xef\xbb\xbf", 0) == 0) s.remove_prefix(3);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  if (s.rfind("ISA", 0) == 0) return "application/edi-x12";
  if (s.rfind("UNA", 0) == 0 || s.rfind("UNB", 0) == 0) return "application/edifact";
  if (s.rfind('<', 0) == 0) return "application/xml";
  return "application/octet-stream";
}

std::string newMessageID() {
  std::random_device random;
  std::string id = "<vemo-";
  // Four 32-bit values of eight hex digits each, zeros kept, make 32 digits or 128 random bits.
  for (int i = 0; i < 4; ++i) id += fmt::format("{:08x}", random());
  return id + "@" + hostName() + ">";
}

std::string dateField() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  // English names from tables, because the form of a Date field is fixed while strftime would
  // follow the locale. The order matches tm_wday, where 0 is Sunday, and tm_mon, where 0 is
  // January.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return fmt::format("{}, {:02d} {} {} {:02d}:{:02d}:{:02d} +0000", kDays[tm.tm_wday], tm.tm_mday,
                     kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

base::Result<Outgoing> buildMessage(const base::Context& ctx, const Partner& partner,
                                    const Identity& id, const Blob& payload,
                                    const std::string& filename, const std::string& tempDir) {
  const auto now = std::chrono::system_clock::now();
  // The partner's certificate must be valid now even when nothing is encrypted to it.
  if (auto e = id.partner.checkValid(now)) return base::fail(e);
  Outgoing out;
  // The MIC uses the signature's algorithm, and the receipt options below ask the partner for the
  // same one.
  out.micalg = partner.Sign.empty() ? "sha-256" : partner.Sign;

  // The entity that travels: its header fields and its body, wrapped layer by layer.
  Headers headers;
  headers.add("Content-Type", payloadType(payload));
  headers.add("Content-Transfer-Encoding", "binary");
  headers.add("Content-Disposition", formatHeaderValue("attachment", {{"filename", filename}}));
  Pieces body{payload};

  if (partner.Compress) {
    // The header fields are compressed along with the body, so the payload's type and file name
    // travel inside; the new fields describe only the wrapper.
    auto compressed = compress(ctx, part(headers, body), tempDir);
    if (!compressed) return base::fail(compressed.error());
    headers = Headers();
    headers.add("Content-Type",
                "application/pkcs7-mime; smime-type=compressed-data; name=smime.p7z");
    headers.add("Content-Transfer-Encoding", "binary");
    headers.add("Content-Disposition", "attachment; filename=smime.p7z");
    body = std::move(*compressed);
  }
  bool micDone = false;
  if (!partner.Sign.empty()) {
    // Our own certificate matters only for signing. Partner::validate demands certificate and key
    // when Sign is set, and the dereferences here need both loaded.
    if (auto e = id.ourCert->checkValid(now)) return base::fail(e);
    // Kept in a variable because the very bytes that are signed must go into the multipart body;
    // one changed byte would break the signature.
    Pieces signedPart = part(headers, body);
    auto sig = signDetached(ctx, signedPart, *id.ourCert, *id.ourKey, partner.Sign);
    if (!sig) return base::fail(sig.error());
    // This digest covers the header fields of the signed part as well as its body.
    out.mic = sig->digest;
    micDone = true;
    std::string boundary = newBoundary();
    Headers sigHeaders;
    sigHeaders.add("Content-Type", "application/pkcs7-signature; name=smime.p7s");
    sigHeaders.add("Content-Transfer-Encoding", "base64");
    sigHeaders.add("Content-Disposition", "attachment; filename=smime.p7s");
    headers = Headers();
    headers.add("Content-Type",
                formatHeaderValue("multipart/signed", {{"protocol", "application/pkcs7-signature"},
                                                       {"micalg", partner.Sign},
                                                       {"boundary", boundary}}));
    body = concat({Blob::fromString("--" + boundary + "\r\n")}, signedPart);
    // The line break before the boundary belongs to the boundary, not to the signed part, and so
    // is not under the signature.
    body.push_back(Blob::fromString("\r\n--" + boundary + "\r\n" + sigHeaders.serialize() + "\r\n" +
                                    base64Lines(sig->der) + "--" + boundary + "--\r\n"));
  }
  if (!partner.Encrypt.empty()) {
    // An empty algorithm name is passed when signing has already given the MIC. Unsigned, with
    // Encrypt "aes256-cbc", the call gets "sha-256" and its digest becomes the MIC.
    auto enc = encrypt(ctx, part(headers, body), id.partner, partner.Encrypt,
                       micDone ? "" : out.micalg, tempDir);
    if (!enc) return base::fail(enc.error());
    if (!micDone) out.mic = enc->digest;
    micDone = true;
    headers = Headers();
    headers.add("Content-Type",
                "application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m");
    headers.add("Content-Transfer-Encoding", "binary");
    headers.add("Content-Disposition", "attachment; filename=smime.p7m");
    body = {enc->der};
  }
  if (!micDone) {
    // Neither signed nor encrypted: here the MIC is over the body alone, without its header
    // fields. If Compress is set, that body is the compressed data.
    auto mic = digest(ctx, body, out.micalg);
    if (!mic) return base::fail(mic.error());
    out.mic = *mic;
  }

  out.messageId = newMessageID();
  out.headers.add("AS2-Version", "1.2");
  out.headers.add("AS2-From", as2Name(partner.OurID));
  out.headers.add("AS2-To", as2Name(partner.PartnerID));
  out.headers.add("Message-ID", out.messageId);
  out.headers.add("Date", dateField());
  out.headers.add("Subject", formatHeaderValue(filename, {}));
  out.headers.add("MIME-Version", "1.0");
  out.headers.add("EDIINT-Features", "AS2-Reliability");
  out.headers.add("Disposition-Notification-To", as2Name(partner.OurID));
  out.headers.add("Disposition-Notification-Options",
                  "signed-receipt-protocol=optional, pkcs7-signature; "
                  "signed-receipt-micalg=optional, " +
                      out.micalg);
  if (!partner.AsyncMDN.empty()) out.headers.add("Receipt-Delivery-Option", partner.AsyncMDN);
  // After the loop over the layers only the outermost entity's fields are left, and they become
  // HTTP header fields.
  for (const auto& [name, value] : headers.fields()) out.headers.add(name, value);
  out.body = std::move(body);
  return out;
}

}  // namespace as2
