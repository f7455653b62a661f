/*
 * Converts records to and from their layout in the file: key size and value size as big-endian
 * 32-bit numbers, then table, "|", key and value.
 */
#include "jsondb/internal/record.h"

namespace jsondb::internal {
namespace {

void appendBE32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

uint32_t readBE32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

RecordHeader decodeHeader(const unsigned char* bytes) {
  return {readBE32(bytes), readBE32(bytes + 4)};
}

std::string encodeRecord(std::string_view table, std::string_view key, std::string_view value) {
  // The bar counts as part of the key: table "T" with key "ab" gives 4. Both sizes are cut to 32
  // bits below, so larger input would be misframed.
  const size_t keySize = table.size() + 1 + key.size();
  std::string out;
  out.reserve(kHeaderSize + keySize + value.size());
  appendBE32(out, static_cast<uint32_t>(keySize));
  appendBE32(out, static_cast<uint32_t>(value.size()));
  out.append(table);
  out.push_back('|');
  out.append(key);
  out.append(value);
  return out;
}

std::optional<FullKey> splitFullKey(std::string_view full) {
  size_t bar = full.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  std::string_view rest = full.substr(bar + 1);
  // The key ends at a second bar: "a|b|c" gives table "a" and key "b".
  return FullKey{full.substr(0, bar), rest.substr(0, rest.find('|'))};
}

}  // namespace jsondb::internal
