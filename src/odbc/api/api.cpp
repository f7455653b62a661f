#include "odbc/api/api.h"

#include <dlfcn.h>
#include <fmt/format.h>

namespace odbc::api {

base::Result<Functions> load(const char* library) {
  // The library stays loaded for the life of the process: handles made through
  // it may live as long.
  void* lib = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!lib)
    return base::fail(fmt::format("ODBC driver manager {} not found; install unixodbc", library));
  Functions fn;
#define VEMO_ODBC_LOOKUP(name)                                                        \
  fn.name = reinterpret_cast<decltype(fn.name)>(::dlsym(lib, #name));                 \
  if (!fn.name) {                                                                     \
    return base::fail(                                                                \
        fmt::format("ODBC driver manager {} has no entry point {}", library, #name)); \
  }
  VEMO_ODBC_ENTRY_POINTS(VEMO_ODBC_LOOKUP)
#undef VEMO_ODBC_LOOKUP
  return fn;
}

}  // namespace odbc::api
