#include "ftpmove/pass.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/quote.h"
#include "fsglob/glob.h"
#include "fsglob/path.h"
#include "ftp/parse.h"

namespace ftpmove {

base::Result<std::vector<std::string>> localFiles(const std::string& localDir,
                                                  const std::string& pattern) {
  auto matches = fsglob::Glob(fsglob::Join(localDir, pattern));
  if (!matches) return base::fail(matches.error());
  std::vector<std::string> files;
  for (auto& m : *matches) {
    struct stat st;
    if (::stat(m.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    files.push_back(std::move(m));
  }
  return files;
}

bool remoteMatch(const std::string& pattern, const std::string& name) {
  auto m = fsglob::Match(pattern, name);
  return m && *m;
}

void PassLog::moved(const std::string& name) {
  names_.push_back(name);
  if (observer_.moved) observer_.moved(name);
}

bool PassLog::unsafe(const std::string& name) {
  if (ftp::IsPlainName(name)) return false;
  if (observer_.skipped) {
    observer_.skipped(name, fmt::format("passed over the remote name {} from {}: it is not a "
                                        "plain file name",
                                        base::quoted(name), server_));
  }
  return true;
}

Pass PassLog::end(const base::Context& ctx, base::Error err, const base::Error& stopErr) {
  if (err && ctx.cancelled()) err = stopErr;
  return Pass{std::move(names_), std::move(err)};
}

base::Error removeLocal(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return base::pathError("remove", path, errno);
  return {};
}

}  // namespace ftpmove
