#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace base {

/// The subfolder of an output folder where files are written before they are
/// renamed into that folder. Folders are passed over by every file walk, so no
/// task ever takes a file that is still being written, nor one left behind by
/// a killed process.
inline constexpr std::string_view kStagingFolder = ".vemotmp";

/// The staging folder of `folder`.
std::string stagingFolder(std::string_view folder);

/// The folder of `path`: "." for a bare name, "/" for a name in the root.
std::string parentFolder(std::string_view path);

/// True when `path` lies in a staging folder.
bool isStaged(std::string_view path);

/// Makes a new file for `target` in the staging folder of the target's folder:
/// `make` creates it at the path it is given and returns 0 or an errno value.
/// The name carries this process's id and host name; names already taken are
/// passed over, and a missing staging folder is made. Returns the path used,
/// or "open <target>: ..." when the file cannot be made.
[[nodiscard]] Result<std::string> createStaged(std::string_view target,
                                               const std::function<int(const std::string&)>& make);

/// Removes from the staging folder of `folder` the files that processes of
/// this host left when they ended without finishing them, then the staging
/// folder itself when it is empty. Tasks call it when they start and end.
void tidyStaging(std::string_view folder);

/// Tidies the staging folder of a folder when made and when dropped: for
/// the span of a task's writes into that folder. Make it before the files
/// it covers, so that they are gone when it tidies at the end.
class StagingTidy {
 public:
  explicit StagingTidy(std::string folder) : folder_(std::move(folder)) { tidyStaging(folder_); }
  ~StagingTidy() { tidyStaging(folder_); }
  StagingTidy(const StagingTidy&) = delete;
  StagingTidy& operator=(const StagingTidy&) = delete;

 private:
  std::string folder_;
};

}  // namespace base
