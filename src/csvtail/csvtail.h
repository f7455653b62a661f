#pragma once

// csvtail: the job-log file. Appends one CSV row at a time and reads the
// newest rows back without reading the whole file (this header: Add, Tail,
// readNew; the CSV Reader in reader.h). It knows no job: the runtime writes
// through it.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace csvtail {

using Record = std::vector<std::string>;

/// Appends `row` as one CSV record ending in CR LF to the file at `path`
/// (created with permission bits 0644 if missing).
[[nodiscard]] base::Error Add(const std::string& path, const Record& row);

/// The last `limit` records of the CSV file at `path`, newest first.
[[nodiscard]] base::Result<std::vector<Record>> Read(const std::string& path, int limit);

/// The last `limit` records of the CSV file at `path`, newest first, read
/// from the end of the file: only as much of it is read and parsed as the
/// newest records need, however long the file is. `end`, when given, gets
/// the size of the file as read, where readNew can go on.
[[nodiscard]] base::Result<std::vector<Record>> tail(const std::string& path, int limit,
                                                     std::uint64_t* end = nullptr);

/// The records appended to the CSV file at `path` since byte `offset` (and
/// before byte `upTo`), oldest first; `offset` moves past the last complete
/// record. A file shorter than `offset` (cleared and begun again) is read
/// from its start, with `restarted` set.
[[nodiscard]] base::Result<std::vector<Record>> readNew(const std::string& path,
                                                        std::uint64_t& offset, bool& restarted,
                                                        std::uint64_t upTo = UINT64_MAX);

/// One record in CSV form with CR LF line ends, as Add writes it.
std::string formatRecord(const Record& row);

}  // namespace csvtail
