#include "mapping/edioutput.h"

#include <fmt/format.h>

#include "tscript/tscript.h"

namespace mapping {

EDIOutput::EDIOutput(Map& m, Sink& w) : map_(m), w_(w) {
  terminator_ = m.SegmSep == "lf" ? "\n" : m.SegmSep;
  if (m.Crlf == "crlf") terminator_ += "\r\n";
  for (const auto& owned : m.Items) {
    if (owned->Type == ItemType::Segment) Loops.emplace_back();
    if (Loops.empty()) continue;  // refused before a run: see checkRunnable
    Loops.back().push_back(EDIField{owned.get(), {}});
    fields_[owned.get()] = {Loops.size() - 1, Loops.back().size() - 1};
  }
  filled_.assign(Loops.size(), false);
}

base::Error EDIOutput::AddData(Item* item, std::string_view value) {
  if (item->SampleData.empty()) item->SampleData = value;
  auto it = fields_.find(item);
  if (it == fields_.end()) return {};
  auto [group, index] = it->second;
  Loops[group][index].Value = value;
  if (!value.empty()) filled_[group] = true;
  return {};
}

namespace {

// Whether the component at `i` or a later one of the same composite has data.
bool restOfCompositeHasData(const std::vector<EDIField>& group, size_t i) {
  for (size_t j = i; j < group.size() && group[j].item->Type == ItemType::SubElement; ++j) {
    if (j > i && group[j].item->startsComposite()) break;
    if (!group[j].Value.empty()) return true;
  }
  return false;
}

}  // namespace

base::Error EDIOutput::writeGroup(std::vector<EDIField>& group, size_t last) {
  bool afterSub = false;
  for (size_t i = 0; i <= last; ++i) {
    EDIField& f = group[i];
    bool isSub = f.item->Type == ItemType::SubElement;
    if (i > 0 && isSub && !restOfCompositeHasData(group, i)) {
      // A component is left out, separator and all, when neither it nor a
      // later component of its composite has data; a composite without any
      // stays an empty element, so that later elements keep their places.
      bool first = group[i - 1].item->Type != ItemType::SubElement || f.item->startsComposite();
      if (first) w_.write(map_.ElemSep);
      afterSub = false;
      continue;
    }
    bool continues = isSub && afterSub && !f.item->startsComposite();
    if (i > 0) w_.write(continues ? map_.SubSep : map_.ElemSep);
    std::string_view text = f.Value.empty() ? std::string_view(f.item->Constant) : f.Value;
    if (base::Error e = map_.scripts().Execute(f.item->ID, text, script_)) {
      return base::Error::wrap(
          fmt::format("function failed on item {} with error: {}", f.item->ID, e.text()), e);
    }
    w_.write(script_);
    if (i == 0) tag_ = script_;
    f.Value.clear();
    afterSub = isSub;
  }
  w_.write(terminator_);
  map_.scripts().RegisterSegment(tag_);
  return w_.err();
}

base::Error EDIOutput::Write() {
  for (size_t g = 0; g < Loops.size(); ++g) {
    if (!filled_[g]) continue;
    filled_[g] = false;
    std::vector<EDIField>& group = Loops[g];
    size_t last = group.size();
    while (last > 0 && group[last - 1].Value.empty()) --last;
    if (last <= 1) continue;
    if (base::Error e = writeGroup(group, last - 1)) return e;
  }
  return w_.err();
}

base::Error EDIOutput::WriteLast() { return w_.flush(); }

}  // namespace mapping
