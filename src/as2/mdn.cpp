/*
 * Handles AS2 receipts from both ends. For an incoming message it works out which receipt the
 * sender asked for, and buildReceipt composes one, signed if a certificate and key are given. For
 * an incoming receipt, isReceipt recognises it by its types alone, and readReceipt then verifies a
 * signature if there is one and extracts the disposition and digest. The summary and verdict are
 * computed from the stored disposition text.
 */
#include "as2/mdn.h"

#include <fmt/format.h>

#include <algorithm>

#include "as2/cms.h"
#include "as2/encoding.h"
#include "as2/internal/ossl.h"
#include "as2/outgoing.h"

namespace as2 {
namespace {

// Size limits handed to decodedText, for the notification fields and for the signature.
constexpr std::size_t kMaxNotification = std::size_t{64} * 1024;
constexpr std::size_t kMaxSignature = std::size_t{1024} * 1024;

std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A text for a line of the receipt: one line, at most 998 characters.
std::string oneLine(std::string_view s) {
  std::string out;
  // Line ends are dropped so that an ID taken from a message cannot start a field of its own in
  // the receipt.
  for (char c : s) {
    if (c != '\r' && c != '\n') out += c;
  }
  // The cut leaves room for the field name: "Original-Recipient: rfc822; " takes 28 characters, so
  // that line has at most 928.
  return out.substr(0, 900);
}

bool isReport(const HeaderValue& ct) { return ct.value == "multipart/report"; }

// The signed part and the signature of a multipart/signed body.
struct SignedParts {
  Blob content;
  std::string der;
};

base::Result<SignedParts> signedParts(const HeaderValue& ct, const Blob& body) {
  auto parts = splitMultipart(body, ct.param("boundary"));
  if (!parts) return base::fail(parts.error());
  if (parts->size() != 2) return base::fail("mime: a signed body must have two parts");
  auto sig = readEntity((*parts)[1]);
  if (!sig) return base::fail(sig.error());
  std::string sigType = contentType(sig->headers).value;
  if (sigType != "application/pkcs7-signature" && sigType != "application/x-pkcs7-signature") {
    return base::fail(fmt::format("mime: signature part of type {}", sigType));
  }
  auto der = decodedText(*sig, kMaxSignature);
  if (!der) return base::fail(der.error());
  // The first part is passed on with its own header fields still in it, since the signature covers
  // them as well as the body.
  return SignedParts{(*parts)[0], std::move(*der)};
}

}  // namespace

ReceiptOptions requestedReceipt(const Headers& headers) {
  ReceiptOptions o;
  o.wanted = headers.find("Disposition-Notification-To") != nullptr;
  o.asyncURL = trimmed(headers.get("Receipt-Delivery-Option"));
  // For example, "signed-receipt-protocol=optional, pkcs7-signature;
  // signed-receipt-micalg=optional, foo, sha-256" sets signedWanted, and micalg comes from sha-256
  // if digestOf does not know foo.
  std::string options = headers.get("Disposition-Notification-Options");
  std::size_t start = 0;
  while (start <= options.size()) {
    std::size_t semi = options.find(';', start);
    std::string item =
        options.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    // One past the size ends the loop. Plain size would not, because the condition admits an empty
    // last item.
    start = semi == std::string::npos ? options.size() + 1 : semi + 1;
    std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string name = lower(trimmed(item.substr(0, eq)));
    std::string values = item.substr(eq + 1);
    // "importance, value, value...": the first is "required" or "optional".
    std::vector<std::string> list;
    for (std::size_t p = 0; p <= values.size();) {
      std::size_t comma = values.find(',', p);
      list.push_back(lower(
          trimmed(values.substr(p, comma == std::string::npos ? std::string::npos : comma - p))));
      p = comma == std::string::npos ? values.size() + 1 : comma + 1;
    }
    // An importance without a value after it asks for nothing.
    if (list.size() < 2) continue;
    if (name == "signed-receipt-protocol") {
      o.signedWanted = std::find(list.begin() + 1, list.end(), "pkcs7-signature") != list.end();
    } else if (name == "signed-receipt-micalg") {
      // The sender lists algorithms by preference, so the first known one wins; a repeated option
      // cannot replace it.
      for (auto it = list.begin() + 1; it != list.end() && o.micalg.empty(); ++it) {
        if (const EVP_MD* md = internal::digestOf(*it)) o.micalg = internal::micalgName(md);
      }
    }
  }
  return o;
}

std::string Receipt::summary() const {
  // "automatic-action/MDN-sent-automatically; processed/error: decryption-failed" gives
  // "processed/error: decryption-failed". Without a semicolon the whole text is the summary.
  std::size_t semi = disposition.find(';');
  return trimmed(semi == std::string::npos ? disposition : disposition.substr(semi + 1));
}

bool Receipt::positive() const {
  // "processed" and "processed/warning: x" are positive; "processed/error: x" and "failed" are
  // not. The modifier is compared without the text after its colon.
  std::string s = lower(summary());
  std::size_t slash = s.find('/');
  std::string type = trimmed(s.substr(0, slash));
  if (type != "processed") return false;
  if (slash == std::string::npos) return true;
  std::string modifier = s.substr(slash + 1);
  return trimmed(modifier.substr(0, modifier.find(':'))) == "warning";
}

bool isReceipt(const Headers& headers, const Blob& body) {
  HeaderValue ct = contentType(headers);
  if (isReport(ct)) return true;
  if (ct.value != "multipart/signed") return false;
  // Only the type of the first part is looked at; no signature is checked here, so true says
  // nothing about who sent the receipt. A body that cannot be split counts as no receipt.
  auto parts = splitMultipart(body, ct.param("boundary"));
  if (!parts || parts->empty()) return false;
  auto first = readEntity((*parts)[0]);
  return first && isReport(contentType(first->headers));
}

base::Result<Receipt> readReceipt(const base::Context& ctx, const Headers& headers,
                                  const Blob& body, const Certificate& signer) {
  Receipt r;
  HeaderValue ct = contentType(headers);
  // Starts as the message itself and is replaced by the signed content when there is a signature,
  // so the code below treats both forms alike.
  Entity report = entityOf(headers, body);
  if (ct.value == "multipart/signed") {
    auto sp = signedParts(ct, body);
    if (!sp) return base::fail(sp.error());
    // A sender that names no algorithm is taken to have used sha-256.
    std::string micalg = ct.param("micalg").empty() ? "sha-256" : ct.param("micalg");
    auto verified = verifySignedPart(ctx, sp->content, sp->der, signer, micalg);
    if (!verified) return base::fail(verified.error());
    // The report is read from the same bytes that were just verified, so nothing outside the
    // signed part reaches the result.
    auto inner = readEntity(sp->content);
    if (!inner) return base::fail(inner.error());
    report = std::move(*inner);
    r.signedReceipt = true;
  }
  HeaderValue rct = contentType(report.headers);
  if (!isReport(rct)) return base::fail(fmt::format("as2: a receipt of type {}", rct.value));
  auto parts = splitMultipart(report.body, rct.param("boundary"));
  if (!parts) return base::fail(parts.error());
  for (const Blob& p : *parts) {
    auto part = readEntity(p);
    if (!part) return base::fail(part.error());
    // Passes over the explanation for people and whatever else the report carries; the first
    // notification found decides the result.
    if (contentType(part->headers).value != "message/disposition-notification") continue;
    auto text = decodedText(*part, kMaxNotification);
    if (!text) return base::fail(text.error());
    // The notification is a block of header fields, maybe without the empty line after it.
    auto fields = readEntity(Blob::fromString(*text + "\r\n\r\n"));
    if (!fields) return base::fail(fields.error());
    r.originalMessageId = trimmed(fields->headers.get("Original-Message-ID"));
    r.disposition = trimmed(fields->headers.get("Disposition"));
    std::string mic = fields->headers.get("Received-Content-MIC");
    // The field reads "digest, algorithm". Base64 has no comma, so the last one separates the two.
    // Without a comma both mic and micalg stay empty.
    if (std::size_t comma = mic.rfind(','); comma != std::string::npos) {
      r.micalg = lower(trimmed(mic.substr(comma + 1)));
      std::string digest;
      base::Error e =
          decodeBase64(Blob::fromString(trimmed(mic.substr(0, comma))), [&](std::string_view d) {
            digest += d;
            return base::Error();
          });
      // A digest that does not decode leaves mic empty, while micalg stays set and the receipt is
      // still returned.
      if (!e) r.mic = std::move(digest);
    }
    // The disposition is the one field required here; a missing message ID or digest just leaves
    // its member empty.
    if (r.disposition.empty()) return base::fail("as2: a receipt without a disposition");
    return r;
  }
  return base::fail("as2: a receipt without a disposition notification");
}

base::Result<ReceiptMessage> buildReceipt(const base::Context& ctx, const ReceiptRequest& req) {
  std::string boundary = newBoundary();
  std::string disposition = "automatic-action/MDN-sent-automatically; processed";
  // A failure of "decryption-failed" gives "processed/error: decryption-failed", which
  // Receipt::positive() reads as false.
  if (!req.failure.empty()) disposition += "/error: " + req.failure;
  std::string notification = "Reporting-UA: vemoserver\r\n";
  notification += "Original-Recipient: rfc822; " + oneLine(req.ourID) + "\r\n";
  notification += "Final-Recipient: rfc822; " + oneLine(req.ourID) + "\r\n";
  notification += "Original-Message-ID: " + oneLine(req.originalMessageId) + "\r\n";
  // No digest was computed, so the field is left out rather than sent without a value.
  if (!req.mic.empty()) {
    notification += "Received-Content-MIC: " + base64(req.mic) + ", " + req.micalg + "\r\n";
  }
  notification += "Disposition: " + disposition + "\r\n";
  // The line end added after the notification belongs to the closing delimiter; the last field
  // keeps its own. The report's Content-Type is kept apart, since it goes either into the message
  // header or into the signed part.
  std::string report = "--" + boundary + "\r\n" +
                       "Content-Type: text/plain; charset=us-ascii\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n\r\n" +
                       oneLine(req.explanation) + "\r\n" + "--" + boundary + "\r\n" +
                       "Content-Type: message/disposition-notification\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n\r\n" +
                       notification + "\r\n" + "--" + boundary + "--\r\n";
  std::string reportType = formatHeaderValue(
      "multipart/report", {{"report-type", "disposition-notification"}, {"boundary", boundary}});

  ReceiptMessage out;
  out.headers.add("AS2-Version", "1.2");
  out.headers.add("AS2-From", as2Name(req.ourID));
  out.headers.add("AS2-To", as2Name(req.partnerID));
  out.headers.add("Message-ID", newMessageID());
  out.headers.add("Date", dateField());
  out.headers.add("Subject", "Receipt");
  out.headers.add("MIME-Version", "1.0");
  // Signing needs both; with one of them missing the receipt goes out unsigned.
  if (!req.cert || !req.key) {
    out.headers.add("Content-Type", reportType);
    out.body = std::move(report);
    return out;
  }
  // These exact bytes, Content-Type included, are signed and later copied into the body. Changing
  // them after signing would break the signature.
  std::string signedPart = "Content-Type: " + reportType + "\r\n\r\n" + report;
  auto sig = signDetached(ctx, {Blob::fromString(signedPart)}, *req.cert, *req.key, req.signMicalg);
  if (!sig) return base::fail(sig.error());
  // A second boundary, so that the delimiters of the report inside are not taken for those of the
  // signed body.
  std::string outer = newBoundary();
  out.headers.add("Content-Type", formatHeaderValue("multipart/signed",
                                                    {{"protocol", "application/pkcs7-signature"},
                                                     {"micalg", req.signMicalg},
                                                     {"boundary", outer}}));
  // The line end after the signed part belongs to the delimiter and is not signed. None is added
  // after base64Lines, so its text has to end with one for the closing delimiter to start a line.
  out.body = "--" + outer + "\r\n" + signedPart + "\r\n--" + outer + "\r\n" +
             "Content-Type: application/pkcs7-signature; name=smime.p7s\r\n"
             "Content-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; filename=smime.p7s\r\n\r\n" +
             base64Lines(sig->der) + "--" + outer + "--\r\n";
  return out;
}

}  // namespace as2
