#pragma once

#include <string>
#include <vector>

#include "serv/job.h"

namespace console {

/// The text shown in place of a secret.
inline constexpr const char* kMasked = "********";

/// The secret values of one job (passwords, connection strings and the
/// passwords inside them), so that no response carries them: secret fields
/// are masked, and free texts (task details, errors, log rows) have every
/// occurrence replaced.
class Secrets {
 public:
  Secrets() = default;
  explicit Secrets(serv::Job& job);
  std::string scrub(std::string text) const;
  bool operator==(const Secrets&) const = default;

 private:
  void add(const std::string& value);
  std::vector<std::string> values_;
};

}  // namespace console
