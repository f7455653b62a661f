/*
 * Loads and saves one JSON value per file, keeping object members in order, and hands failures
 * back as errors.
 */
#include "as2/jsonfile.h"

#include <fstream>
#include <sstream>

#include "base/atomicfile.h"

namespace as2 {

base::Result<nlohmann::ordered_json> loadJson(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::fail(base::pathError("open", path, errno));
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, a syntax error yields a discarded value, which the next line
  // tests.
  auto j = nlohmann::ordered_json::parse(text.str(), nullptr, false);
  if (j.is_discarded()) return base::fail("as2: " + path + " is not valid JSON");
  return j;
}

base::Error saveJson(const std::string& path, const nlohmann::ordered_json& value) {
  return base::writeFileAtomic(path, value.dump(4) + "\n");
}

}  // namespace as2
