#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fd.h"

namespace x12split {

/// The output name for file `number` of `inputPath`: number, "_", input base
/// name, date and 12-hour time of `now`, "_split", input extension; in
/// `outDir`, or beside the input when `outDir` is empty.
std::string mangleFile(std::string_view inputPath, std::string_view outDir, int number,
                       std::chrono::system_clock::time_point now);

/// One output interchange. It is written in the staging folder of the output
/// folder and appears under its own name only when closed, so a reader of the
/// output folder never sees half a file; dropped unclosed, it leaves nothing
/// behind (after a kill, the next split's tidyStaging removes it).
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();

  /// Starts the file that `Close` will put at `target` (permission bits 0666
  /// less the umask).
  [[nodiscard]] base::Error open(std::string target);
  /// Appends through the write buffer.
  [[nodiscard]] base::Error write(std::string_view data);
  /// Appends the pieces one after the other through the write buffer.
  [[nodiscard]] base::Error write(std::initializer_list<std::string_view> pieces);
  /// Flushes, closes and renames the file to its target.
  [[nodiscard]] base::Error Close();
  const std::string& target() const { return target_; }

 private:
  [[nodiscard]] base::Error flush();
  void discard();

  base::UniqueFd fd_;
  std::string target_;
  std::string temp_;
  std::string buf_;
};

/// Creates output file `number` of `inputPath` named by mangleFile.
[[nodiscard]] base::Result<OutputFile> newOutputFile(std::string_view inputPath,
                                                     std::string_view outDir, int number);

/// Writes a segment's text, the terminator and the line-end bytes.
[[nodiscard]] base::Error writeSegment(OutputFile& out, std::string_view text, char terminator,
                                       std::string_view crlf);

}  // namespace x12split
