// Apart from the Qt code: the map run's output declares a function that
// Qt's "emit" keyword would rewrite.
#include "maptranslate.h"

#include "mapping/map.h"
#include "mapping/run.h"
#include "parser/source.h"

namespace guitest {

std::string translateFile(const std::string& mapPath, const std::string& input) {
  auto m = mapping::LoadFile(mapPath);
  if (!m) return "failed: " + m.error().text();
  // Without a file name the map's control numbers stay as they are.
  m->setFileName("");
  parser::FileSource in;
  if (base::Error e = in.open(input)) return "failed: " + e.text();
  mapping::StringSink sink;
  std::vector<std::string> warnings;
  if (base::Error e = mapping::translate(base::Context::background(), *m, in, sink, warnings)) {
    return "failed: " + e.text();
  }
  return sink.text();
}

}  // namespace guitest
