#pragma once

// The AS2 receiver of the service: POST /as2 on a listener of its own, and
// the delivery of receipts that senders asked for at their own address.

#include <memory>
#include <string>

#include "base/error.h"

namespace vemorun {

class AS2Service {
 public:
  /// Starts the receiver when VEMOSERVER_AS2_LISTEN names an address
  /// ("127.0.0.1:4080"); null when it is not set. Bodies may be
  /// VEMOSERVER_AS2_MAX_BYTES long (2 GiB when unset); with
  /// VEMOSERVER_AS2_TLS_CERT and VEMOSERVER_AS2_TLS_KEY it speaks HTTPS.
  /// Partners and state are in the AS2 folder of `jobFolder`.
  [[nodiscard]] static base::Result<std::unique_ptr<AS2Service>> fromEnvironment(
      const std::string& jobFolder);

  ~AS2Service();
  AS2Service(const AS2Service&) = delete;
  AS2Service& operator=(const AS2Service&) = delete;

  /// The address the receiver listens on.
  const std::string& address() const;

  struct Parts;

 private:
  explicit AS2Service(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace vemorun
