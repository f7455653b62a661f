#pragma once

#include <string>
#include <vector>

#include "console/secrets.h"
#include "csvtail/csvtail.h"

namespace console {

/// {"rows":[{"time","message","file","newFile"}, ...]} for job-log records in
/// the order given: secrets masked, messages without their padding.
std::string rowsJson(const std::vector<csvtail::Record>& rows, const Secrets& secrets);

}  // namespace console
