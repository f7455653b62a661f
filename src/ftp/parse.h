#pragma once

// Directory listings: MLSD facts, and the free-form LIST output of Unix,
// DOS/Windows and servers that list a link count of 0.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ftp {

/// What a listed entry is.
enum class EntryType : int { File = 0, Folder = 1, Link = 2 };

/// The time of an entry whose listing gives none.
inline constexpr std::chrono::sys_seconds ZeroTime{
    std::chrono::sys_days{std::chrono::year{1} / 1 / 1}};

/// One listed directory entry.
struct Entry {
  std::string Name;
  EntryType Type = EntryType::File;
  std::uint64_t Size = 0;                    // bytes; 0 when the listing gives none
  std::chrono::sys_seconds Time = ZeroTime;  // UTC

  bool operator==(const Entry&) const = default;
};

/// The error of a line that a parser does not recognise.
extern const base::Error errUnsupportedListLine;

/// One MLSD line: "fact=value;...; name".
[[nodiscard]] base::Result<Entry> parseRFC3659ListLine(std::string_view line);
/// One Unix "ls -l" line; `year` is the current local year, given to
/// entries listed with a time of day.
[[nodiscard]] base::Result<Entry> parseLsListLine(std::string_view line, int year);
/// One DOS/Windows line: "07-04-19  03:25PM  <DIR>  name" or with a size.
[[nodiscard]] base::Result<Entry> parseDirListLine(std::string_view line);
/// One Unix line whose link count is 0, as some hosted servers list.
[[nodiscard]] base::Result<Entry> parseHostedFTPLine(std::string_view line, int year);
/// One LIST line through the four parsers in turn; the first one that does
/// not answer errUnsupportedListLine decides.
[[nodiscard]] base::Result<Entry> parseListLine(std::string_view line, int year);

}  // namespace ftp

namespace ftp {

/// True when a listed `name` names an entry inside the listed folder: not
/// empty, not "." or "..", and free of "/", "\" and NUL, so that a server
/// cannot steer a client to a path outside that folder.
bool isPlainName(std::string_view name);

}  // namespace ftp
