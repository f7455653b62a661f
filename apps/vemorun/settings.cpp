/*
 * Takes each setting from its environment variable; an unset variable and an empty one both end up
 * as an empty string.
 */
#include "settings.h"

#include <cstdlib>

namespace vemorun {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

Settings readSettings() {
  Settings s;
  s.http = env("VEMOSERVER_HTTP");
  s.httpTokenFile = env("VEMOSERVER_HTTP_TOKEN_FILE");
  s.httpCert = env("VEMOSERVER_HTTP_CERT");
  s.httpKey = env("VEMOSERVER_HTTP_KEY");
  return s;
}

}  // namespace vemorun
