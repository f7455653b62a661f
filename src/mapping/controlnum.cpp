/*
 * Loads, saves and locks the three control numbers of a map in a counter file kept beside the map.
 * The three operations build their file object from the same path rule and layout, so they agree
 * on the file and on the order of its counters. A map without a file name never reaches the file.
 */
#include "mapping/controlnum.h"

#include "base/controlnumbers.h"
#include "mapping/map.h"

namespace mapping {
namespace {

// The order of the names is the order of the counters: LoadControlNum picks them by index and
// SaveControlNum passes them by position, so all three must change together.
const base::ControlNumberFile::Layout kLayout{{"ISAControl", "GSControl", "STControl"}, true};

base::ControlNumberFile numbersFile(const std::string& mapFile) {
  return base::ControlNumberFile(controlNumPath(mapFile), kLayout);
}

}  // namespace

// "maps/po.tmap" gives "maps/controlnum-po.json". Without a slash the directory part stays empty
// and the result is a relative name.
std::string controlNumPath(const std::string& mapFile) {
  size_t slash = mapFile.rfind('/');
  std::string dir = slash == std::string::npos ? "" : mapFile.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? mapFile : mapFile.substr(slash + 1);
  if (base.size() >= 5 && base.ends_with(".tmap")) base.resize(base.size() - 5);
  return dir + "controlnum-" + base + ".json";
}

const base::Error ErrControlNumSave("mapping: control numbers not saved");

base::Result<tscript::ControlNums> LoadControlNum(const Map& m) {
  if (m.fileName().empty()) return tscript::ControlNums{};
  auto counters = numbersFile(m.fileName()).read();
  if (!counters) return base::fail(counters.error());
  return tscript::ControlNums{(*counters)[0], (*counters)[1], (*counters)[2]};
}

base::Error SaveControlNum(const Map& m) {
  const tscript::Scripts& s = m.scripts();
  if (!s.ControlNumGen || m.fileName().empty()) return {};
  const tscript::ControlNums& n = s.ControlNum;
  base::Error e = numbersFile(m.fileName()).write({n.ISAControl, n.GSControl, n.STControl});
  if (!e) return {};
  return base::Error::wrap(ErrControlNumSave.text() + ": " + e.text(), ErrControlNumSave);
}

base::Result<base::FileLock> lockControlNum(const base::Context& ctx, const std::string& mapFile) {
  if (mapFile.empty()) return base::FileLock();
  return numbersFile(mapFile).lock(ctx);
}

}  // namespace mapping
