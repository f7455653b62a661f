#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/atomicfile.h"
#include "base/error.h"
#include "base/outputbatch.h"

namespace x12split {

/// The output name for file `number` of `inputPath`: number, "_", input base
/// name, date and 12-hour time of `now`, "_split", input extension; in
/// `outDir`, or beside the input when `outDir` is empty.
std::string mangleFile(std::string_view inputPath, std::string_view outDir, int number,
                       std::chrono::system_clock::time_point now);

/// One output interchange: a staged base::AtomicFile of the splitter's batch
/// behind a write buffer. It appears under its name only when the batch
/// commits, so a reader of the output folder never sees half a file;
/// dropped unclosed, it leaves nothing behind (after a kill, the next
/// split's tidying removes it).
class OutputFile {
 public:
  /// Starts the file that will be placed at `target` (permission bits 0666
  /// less the umask), in the staging folder of `batch`.
  [[nodiscard]] base::Error open(base::OutputBatch& batch, const std::string& target);
  /// Appends through the write buffer.
  [[nodiscard]] base::Error write(std::string_view data);
  /// Appends the pieces one after the other through the write buffer.
  [[nodiscard]] base::Error write(std::initializer_list<std::string_view> pieces);
  /// Flushes the buffer and hands over the finished file, for the batch to
  /// make durable and name.
  [[nodiscard]] base::Result<base::AtomicFile> Close();
  const std::string& target() const { return file_.target(); }

 private:
  [[nodiscard]] base::Error flush();

  base::AtomicFile file_;
  std::string buf_;
};

/// Starts output file `number` of `inputPath` named by mangleFile.
[[nodiscard]] base::Result<OutputFile> newOutputFile(base::OutputBatch& batch,
                                                     std::string_view inputPath,
                                                     std::string_view outDir, int number);

/// Writes a segment's text, the terminator and the line-end bytes.
[[nodiscard]] base::Error writeSegment(OutputFile& out, std::string_view text, char terminator,
                                       std::string_view crlf);

}  // namespace x12split
