#include "jsondb/jsondb.h"

namespace jsondb {

const base::Error KeyNotFound("Key not found");

base::Result<std::unique_ptr<RWDatabase>> Open(const std::string& path) {
  return base::fail("jsondb: not built yet: " + path);
}

base::Result<std::unique_ptr<Database>> OpenReadOnly(const std::string& path) {
  return base::fail("jsondb: not built yet: " + path);
}

}  // namespace jsondb
