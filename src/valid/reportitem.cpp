/*
 * Supplies the descriptive text for the two-letter finding codes from one shared, read-only table.
 */
#include "valid/reportitem.h"

namespace valid {

const std::map<std::string, std::string>& errorCodeDescriptions() {
  // Built on the first call; C++ makes that initialization thread-safe, and later calls return the
  // same map.
  static const std::map<std::string, std::string> table = {
      {"GE", "General error"},
      {"EE", "Envelope error"},
      {"SL", "Segment looping error"},
      {"SM", "Mandatory segment missing"},
      {"SR", "Segment repeats error"},
      {"EL", "Element length incorrect"},
      {"ED", "Element value not in list of allowed values"},
      {"EM", "Mandatory element missing"},
      {"ES", "Element syntax rule failed"},
      {"EF", "Element functional rule failed"},
  };
  return table;
}

}  // namespace valid
