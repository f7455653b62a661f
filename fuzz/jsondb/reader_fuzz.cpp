// Feeds arbitrary bytes to the data-file reader as a whole file, then reads
// back and exports every key the directory lists, and checks that a scan of
// each table gives exactly the keys and values of a read per key.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "jsondb/jsondb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = ::memfd_create("jsondb_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  auto db = jsondb::OpenReadOnly("/proc/self/fd/" + std::to_string(fd));
  if (db) {
    for (const std::string& table : (*db)->tables()) {
      std::vector<std::string> keys = (*db)->Keys(table, "*");
      for (const std::string& key : keys) {
        nlohmann::json value;
        (void)(*db)->Get(table, key, value);
      }
      std::sort(keys.begin(), keys.end());
      size_t next = 0;
      base::Error err = (*db)->Scan(table, "*", [&](std::string_view key, std::string_view value) {
        auto raw = (*db)->getRaw(table, key);
        if (next >= keys.size() || keys[next++] != key || !raw || *raw != value) std::abort();
        return base::Error();
      });
      if (err || next != keys.size()) std::abort();
      std::ostringstream out;
      (void)(*db)->Export(out, table, "*");
    }
    (void)(*db)->Close();
  }
  ::close(fd);
  return 0;
}
