/*
 * Fills a stamp from stat, which follows symbolic links, so a link yields its target's stamp; on
 * failure `out` keeps its values.
 */
#include "vemorungui/filestamp.h"

#include <sys/stat.h>

namespace gui {

bool FileStamp::of(const std::string& path, FileStamp& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out.inode = static_cast<long long>(st.st_ino);
  out.size = static_cast<long long>(st.st_size);
  out.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

}  // namespace gui
