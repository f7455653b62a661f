#pragma once

// A throw-away test CA with server certificates, made at run time.

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tempdir.h"

namespace testsupport {

/// A test CA and certificates signed by it, made with the openssl command:
/// one for localhost, 127.0.0.1 and ::1, and one for another name only.
struct TestCerts {
  TempDir dir;
  std::string caFile, certFile, keyFile, wrongCertFile, wrongKeyFile;

  TestCerts() {
    caFile = dir / "ca.pem";
    certFile = dir / "server.pem";
    keyFile = dir / "server.key";
    wrongCertFile = dir / "wrong.pem";
    wrongKeyFile = dir / "wrong.key";
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("openssl req -x509" + key + " -days 2 -subj /CN=VemoTestCA -keyout " + (dir / "ca.key") +
        " -out " + caFile +
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
    issue("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", certFile, keyFile);
    issue("wrong.example", "DNS:wrong.example", wrongCertFile, wrongKeyFile);
  }

 private:
  static void run(const std::string& cmd) {
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) {
      throw std::runtime_error("command failed: " + cmd);
    }
  }
  void issue(const std::string& cn, const std::string& san, const std::string& cert,
             const std::string& keyOut) {
    std::string csr = dir / (cn + ".csr"), ext = dir / (cn + ".ext");
    std::ofstream(ext) << "subjectAltName=" << san << "\n";
    run("openssl req" + std::string(" -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes") +
        " -subj /CN=" + cn + " -keyout " + keyOut + " -out " + csr);
    run("openssl x509 -req -days 2 -in " + csr + " -CA " + caFile + " -CAkey " + (dir / "ca.key") +
        " -CAcreateserial -extfile " + ext + " -out " + cert);
  }
};

}  // namespace testsupport
