// Parses arbitrary bytes as a field script and, when it parses, runs it on a
// fixed input twice: evaluation must end (bounded steps and output) with the
// same result both times.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tscript/tscript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tscript::Scripts s;
  s.setClock([] { return tscript::Scripts::Clock::time_point{}; });
  if (s.Compile(1, text)) return 0;
  auto first = s.Execute(1, "AB c");
  s.variables.clear();
  s.prev.clear();
  auto second = s.Execute(1, "AB c");
  if (first.has_value() != second.has_value()) __builtin_trap();
  if (first && *first != *second) __builtin_trap();
  if (!first && first.error().text() != second.error().text()) __builtin_trap();
  return 0;
}
