/*
 * Undoes and applies base64 for message parts. decodeBase64 reads a Blob in blocks and hands the
 * bytes to a sink; decodedBody points that sink at a temporary file, decodedText at a string with
 * a size limit. Both look at the transfer encoding first and return unencoded bodies without
 * decoding. The encoders use OpenSSL and work on data held in memory.
 */
#include "as2/encoding.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>

#include "as2/tempfile.h"
#include "base/quote.h"

namespace as2 {
namespace {

// Maps each byte to its 6-bit value, 'A' to 0, 'a' to 26, '/' to 63, and bytes outside the
// alphabet to -1.
constexpr std::array<signed char, 256> decodeTable() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return t;
}

constexpr auto kDecode = decodeTable();

// The encoding named by a Content-Transfer-Encoding value, in lower case;
// none means binary.
std::string transferEncoding(const Entity& entity) {
  return parseHeaderValue(entity.headers.get("Content-Transfer-Encoding")).value;
}

bool isIdentity(const std::string& enc) {
  return enc.empty() || enc == "binary" || enc == "8bit" || enc == "7bit";
}

}  // namespace

base::Error decodeBase64(const Blob& in, const ByteSink& out) {
  constexpr std::size_t kBlock = std::size_t{256} * 1024;
  std::string buf(kBlock, '\0');
  std::string decoded;
  // Kept outside the block loop, so four characters split between two blocks still decode
  // together. Example: TWFu gives 19, 22, 5 and 46, joined 0x4D616E, the bytes of "Man".
  unsigned quantum = 0;
  int have = 0;  // sextets in quantum
  bool padded = false;
  for (std::uint64_t off = 0; off < in.size();) {
    auto n = in.readAt(off, buf.data(), buf.size());
    if (!n) return n.error();
    off += *n;
    decoded.clear();
    for (std::size_t i = 0; i < *n; ++i) {
      unsigned char c = static_cast<unsigned char>(buf[i]);
      if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
      if (c == '=') {
        padded = true;
        continue;
      }
      signed char v = kDecode[c];
      // After the first '=' only blanks, line ends and more '=' may follow.
      if (v < 0 || padded) {
        return base::Error(fmt::format("mime: invalid base64 character {}",
                                       base::quoted(std::string_view(buf.data() + i, 1))));
      }
      quantum = (quantum << 6) | static_cast<unsigned>(v);
      if (++have == 4) {
        decoded += static_cast<char>(quantum >> 16);
        decoded += static_cast<char>(quantum >> 8);
        decoded += static_cast<char>(quantum);
        quantum = 0;
        have = 0;
      }
    }
    if (!decoded.empty()) {
      if (auto e = out(decoded)) return e;
    }
  }
  decoded.clear();
  // A lone leftover character carries 6 bits, too few for a byte.
  if (have == 1) return base::Error("mime: base64 text cut short");
  // Two characters carry 12 bits, one byte and 4 spare: TQ== gives 1232, which shifted right by 4
  // is 77, "M". Three carry 18 bits, two bytes and 2 spare.
  if (have == 2) decoded += static_cast<char>(quantum >> 4);
  if (have == 3) {
    decoded += static_cast<char>(quantum >> 10);
    decoded += static_cast<char>(quantum >> 2);
  }
  return decoded.empty() ? base::Error() : out(decoded);
}

base::Result<Blob> decodedBody(const Entity& entity, const std::string& tempDir) {
  std::string enc = transferEncoding(entity);
  if (isIdentity(enc)) return entity.body;
  if (enc != "base64") {
    return base::fail(fmt::format("mime: unsupported transfer encoding {}", base::quoted(enc)));
  }
  auto temp = TempFile::create(tempDir);
  if (!temp) return base::fail(temp.error());
  if (auto e = decodeBase64(entity.body, [&](std::string_view d) { return temp->write(d); })) {
    return base::fail(e);
  }
  return temp->blob();
}

base::Result<std::string> decodedText(const Entity& entity, std::size_t limit) {
  std::string enc = transferEncoding(entity);
  if (isIdentity(enc)) return entity.body.str(limit);
  if (enc != "base64") {
    return base::fail(fmt::format("mime: unsupported transfer encoding {}", base::quoted(enc)));
  }
  std::string out;
  base::Error e = decodeBase64(entity.body, [&](std::string_view d) -> base::Error {
    // Checked before appending, so the text never grows past the limit.
    if (out.size() + d.size() > limit)
      return base::Error(fmt::format("as2: part larger than {} bytes", limit));
    out += d;
    return {};
  });
  if (e) return base::fail(e);
  return out;
}

std::string base64(std::string_view data) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte: 5 bytes of data need 8
  // characters and 1 more. The count it returns leaves the NUL out, and resize drops it.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string base64Lines(std::string_view data) {
  std::string flat = base64(data), out;
  // 100 bytes make 136 characters, so lines of 76 and 60; empty data makes no line.
  for (std::size_t i = 0; i < flat.size(); i += 76) {
    out += flat.substr(i, 76);
    out += "\r\n";
  }
  return out;
}

}  // namespace as2
