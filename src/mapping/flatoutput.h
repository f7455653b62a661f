#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mapping/map.h"
#include "mapping/output.h"

namespace mapping {

/// One column of a flat record layout.
struct FlatField {
  /// The item whose value fills the column; null for a lookup naming no item.
  Item* item = nullptr;
  int Index = 0;
  std::string Value;
  /// The column repeats the latest value of an item (a loop start's lookup).
  bool Lookup = false;
};

/// The output of an EDI-to-flat translation: values collected per loop
/// into records, written as delimited text ("csv") or XML ("xml").
class FlatOutput : public Output {
 public:
  /// Builds the record layouts of the map; writes to `w`.
  FlatOutput(Map& m, Sink& w);

  [[nodiscard]] base::Error AddData(Item* item, std::string_view value) override;
  [[nodiscard]] base::Error Write() override;
  [[nodiscard]] base::Error WriteLast() override;

  /// One record layout per loop of the map, in map order.
  std::vector<std::vector<FlatField>> Loops;
  /// Records written so far (a preview stops after the first few).
  size_t recordsWritten = 0;

 private:
  [[nodiscard]] base::Error writeCSV(std::vector<FlatField>& layout);
  [[nodiscard]] base::Error writeXML(std::vector<FlatField>& layout);
  [[nodiscard]] base::Error runScript(const Item& item, std::string_view text);

  Map& map_;
  Sink& w_;
  std::string format_;
  std::string sep_;
  bool headerXML_ = false;
  /// Every column fed by an item, as (layout, column) in creation order.
  std::unordered_map<const Item*, std::vector<std::pair<size_t, size_t>>> fields_;
  /// Whether a layout's non-lookup columns hold a value.
  std::vector<bool> filled_;
  std::string script_;  // a script's result, reused
  std::string line_;    // the record being written, reused
};

/// A map item's flat name as an XML tag: blanks, quotes, backslashes,
/// slashes, parentheses and square brackets removed.
std::string cleanTag(std::string_view name);

/// Appends `s` with XML text escaping; characters XML does not allow
/// become U+FFFD.
void appendEscapedXML(std::string& out, std::string_view s);

}  // namespace mapping
