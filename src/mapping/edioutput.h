#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mapping/map.h"
#include "mapping/output.h"

namespace mapping {

/// A value collected for one item of an EDI segment.
struct EDIField {
  Item* item = nullptr;
  std::string Value;
};

/// The output of a flat-to-EDI translation: writes, in map order, every
/// segment of the map that received data, with the map's separators, and
/// reports each written segment to the scripts' envelope counters.
class EDIOutput : public Output {
 public:
  EDIOutput(Map& m, Sink& w);

  [[nodiscard]] base::Error AddData(Item* item, std::string_view value) override;
  [[nodiscard]] base::Error Write() override;
  [[nodiscard]] base::Error WriteLast() override;

  /// One group per segment item: its own field, then one per owned item.
  std::vector<std::vector<EDIField>> Loops;

 private:
  [[nodiscard]] base::Error writeGroup(std::vector<EDIField>& group, size_t last);

  Map& map_;
  Sink& w_;
  std::string terminator_;
  std::unordered_map<const Item*, std::pair<size_t, size_t>> fields_;
  std::vector<bool> filled_;
  std::string script_;
  std::string tag_;
};

}  // namespace mapping
