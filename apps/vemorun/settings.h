#pragma once

// The service's settings. The engine has no settings file: the service
// reads environment variables with the prefix VEMOSERVER_, which the
// systemd unit takes from /etc/default/vemoserver; a command-line option
// given for the same thing wins. New settings are added here.

#include <string>

namespace vemorun {

struct Settings {
  /// VEMOSERVER_HTTP: ADDRESS:PORT of the web console and API; empty: off.
  std::string http;
  /// VEMOSERVER_HTTP_TOKEN_FILE: the file holding the console's access token.
  std::string httpTokenFile;
  /// VEMOSERVER_HTTP_CERT and VEMOSERVER_HTTP_KEY: PEM files for TLS.
  std::string httpCert;
  std::string httpKey;
};

/// The settings from the environment.
Settings readSettings();

}  // namespace vemorun
