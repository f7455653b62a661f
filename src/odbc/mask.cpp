#include "odbc/mask.h"

#include <array>
#include <cctype>

namespace odbc {
namespace {

constexpr std::array<std::string_view, 2> kSecretKeys = {"pwd", "password"};

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool startsWithKey(std::string_view text, size_t pos, std::string_view key) {
  if (text.size() - pos < key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[pos + i])) != key[i]) return false;
  }
  return true;
}

// The end of a setting's value that starts at `pos`: after the closing brace
// of a {braced} value ("}}" stands for one brace), else at ";" or the line end.
size_t valueEnd(std::string_view text, size_t pos) {
  if (pos < text.size() && text[pos] == '{') {
    for (size_t i = pos + 1; i < text.size(); ++i) {
      if (text[i] != '}') continue;
      if (i + 1 < text.size() && text[i + 1] == '}') {
        ++i;
        continue;
      }
      return i + 1;
    }
    return text.size();
  }
  size_t end = text.find_first_of(";\r\n", pos);
  return end == std::string_view::npos ? text.size() : end;
}

// When a secret setting's key starts at `pos`, the position of its value.
size_t secretValueAt(std::string_view text, size_t pos) {
  if (pos > 0 && isWordChar(text[pos - 1])) return std::string_view::npos;
  for (std::string_view key : kSecretKeys) {
    if (!startsWithKey(text, pos, key)) continue;
    size_t i = pos + key.size();
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && text[i] == ' ') ++i;
    return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string maskSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t value = secretValueAt(text, i);
    if (value == std::string_view::npos) {
      out += text[i++];
      continue;
    }
    out.append(text.substr(i, value - i));
    out += "***";
    i = valueEnd(text, value);
  }
  return out;
}

}  // namespace odbc
