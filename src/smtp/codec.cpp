#include "smtp/codec.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>

namespace smtp {

namespace {

// Replies are short; a peer that streams reply lines without end is refused.
constexpr std::size_t kMaxReplyLines = 512;

std::string base64(std::string_view data) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes: 4 bytes need 4 * 2 + 1 = 9, cut to 8 below.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string Reply::String() const {
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return fmt::format("{:03d} {}", code, text);
}

base::Result<bool> ReplyParser::feed(std::string_view line) {
  auto malformed = [&] {
    return base::fail(fmt::format("smtp: malformed reply line \"{}\"", line));
  };
  if (line.size() < 3 || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) return malformed();
  int code = 0;
  for (char c : line.substr(0, 3)) {
    if (c < '0' || c > '9') return malformed();
    code = code * 10 + (c - '0');
  }
  if (code < 100) return malformed();
  if (!reply_.lines.empty() && code != reply_.code) return malformed();
  if (reply_.lines.size() >= kMaxReplyLines) return base::fail("smtp: reply too long");
  reply_.code = code;
  reply_.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
  return line.size() == 3 || line[3] == ' ';
}

Extensions parseExtensions(const Reply& ehlo) {
  Extensions ext;
  for (std::size_t i = 1; i < ehlo.lines.size(); ++i) {
    std::string_view line = ehlo.lines[i];
    std::size_t space = line.find(' ');
    std::string_view params = space == std::string_view::npos ? "" : line.substr(space + 1);
    ext[upper(line.substr(0, space))] = std::string(params);
  }
  return ext;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string mailFromCommand(std::string_view from, bool eightBitMime) {
  return fmt::format("MAIL FROM:<{}>{}\r\n", from, eightBitMime ? " BODY=8BITMIME" : "");
}

std::string rcptToCommand(std::string_view to) { return fmt::format("RCPT TO:<{}>\r\n", to); }

std::string authPlainCommand(std::string_view identity, std::string_view user,
                             std::string_view password) {
  std::string creds;
  creds.reserve(identity.size() + user.size() + password.size() + 2);
  creds.append(identity).append(1, '\0').append(user).append(1, '\0').append(password);
  std::string command = "AUTH PLAIN " + base64(creds) + "\r\n";
  OPENSSL_cleanse(creds.data(), creds.size());
  return command;
}

std::string encodeData(std::string_view msg) {
  std::string out;
  out.reserve(msg.size() + msg.size() / 16 + 8);
  bool lineStart = true;
  char prev = '\0';
  for (char c : msg) {
    if (lineStart && c == '.') out += '.';
    if (c == '\n' && prev != '\r') out += '\r';
    out += c;
    lineStart = c == '\n';
    prev = c;
  }
  if (!lineStart) out += "\r\n";
  out += ".\r\n";
  return out;
}

}  // namespace smtp
