// Reads arbitrary bytes as a map file; a map that loads must save to a text
// that loads to the same map and saves to the same text again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mapping/map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  parser::StringSource src(input);
  auto m = mapping::Load(src);
  if (!m) return 0;
  std::string saved;
  m->Save(saved);
  parser::StringSource again(saved);
  auto back = mapping::Load(again);
  if (!back) __builtin_trap();
  std::string resaved;
  back->Save(resaved);
  if (resaved != saved) __builtin_trap();
  if (back->Items.size() != m->Items.size()) __builtin_trap();
  return 0;
}
