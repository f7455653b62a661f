// Feeds arbitrary bytes to the data-file reader as a whole file, then reads
// back and exports every key the directory lists.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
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
    for (const std::string& table : (*db)->Tables()) {
      for (const std::string& key : (*db)->Keys(table, "*")) {
        nlohmann::json value;
        (void)(*db)->Get(table, key, value);
      }
      std::ostringstream out;
      (void)(*db)->Export(out, table, "*");
    }
    (void)(*db)->Close();
  }
  ::close(fd);
  return 0;
}
