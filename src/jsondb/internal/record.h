#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The byte layout of one record: key length and value length as 32-bit
/// big-endian numbers, then the full key "table|key", then the value.
namespace jsondb::internal {

inline constexpr uint32_t kHeaderSize = 8;

/// The largest offset a record may reach: positions are 32-bit.
inline constexpr uint64_t kMaxFileSize = UINT32_MAX;

/// The two length fields at the start of a record.
struct RecordHeader {
  uint32_t keySize = 0;
  uint32_t valueSize = 0;
};

/// Reads a header from its 8 bytes.
RecordHeader decodeHeader(const unsigned char* bytes);

/// The bytes of one record; an empty value makes a tombstone.
std::string encodeRecord(std::string_view table, std::string_view key, std::string_view value);

/// A full key split at "|": the table before the first "|", the key up to the
/// second "|" (anything after it is not part of the key).
struct FullKey {
  std::string_view table;
  std::string_view key;
};

/// Splits a stored full key; nullopt when it has no "|".
std::optional<FullKey> splitFullKey(std::string_view full);

}  // namespace jsondb::internal
