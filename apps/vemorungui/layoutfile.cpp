/*
 * Converts the window layout to and from the JSON text of the layout file. Encoding writes the
 * placement as one string of ten numbers and the controls as an array of objects. Decoding accepts
 * absent controls or coordinates, but one malformed value rejects the whole text, so callers get a
 * complete layout or none.
 */
#include "vemorungui/layoutfile.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

namespace gui {
namespace {

using Json = nlohmann::ordered_json;

// The ten integers of "WindowState", separated by single blanks; the first
// two are unsigned, the rest signed, all 32-bit.
std::optional<std::array<std::int64_t, 10>> parsePlacement(std::string_view text) {
  // Wider than the 32-bit values allowed, so that a number slightly out of range is still parsed
  // and then refused by the range check.
  std::array<std::int64_t, 10> values{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      // Exactly one blank: from_chars skips no white space, so a second blank fails as a missing
      // number.
      if (p == end || *p != ' ') return std::nullopt;
      ++p;
    }
    auto [next, ec] = std::from_chars(p, end, values[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
    // The first two values may run from 0 to 4294967295, the others from -2147483648 to
    // 2147483647.
    std::int64_t low = i < 2 ? 0 : std::numeric_limits<std::int32_t>::min();
    std::int64_t high = i < 2 ? std::numeric_limits<std::uint32_t>::max()
                              : std::numeric_limits<std::int32_t>::max();
    if (values[i] < low || values[i] > high) return std::nullopt;
  }
  // A trailing blank or an eleventh number ends up here.
  if (p != end) return std::nullopt;
  return values;
}

// A member of a control's object: missing or null is 0; any other type fails.
bool readInt(const Json& object, const char* name, std::int64_t& out) {
  auto it = object.find(name);
  // Leaves out untouched; the 0 comes from the defaults of ControlBox.
  if (it == object.end() || it->is_null()) return true;
  // A number written as 10.0 is a floating-point value in JSON and is refused.
  if (!it->is_number_integer()) return false;
  out = it->get<std::int64_t>();
  return true;
}

}  // namespace

std::string encodeLayout(const WindowLayout& layout) {
  std::string state;
  for (size_t i = 0; i < layout.placement.size(); ++i) {
    if (i > 0) state += ' ';
    state += std::to_string(layout.placement[i]);
  }
  // Made an array explicitly, so that a layout without controls is written as [] and not as null.
  Json controls = Json::array();
  for (const ControlBox& c : layout.controls) {
    controls.push_back({{"X", c.X}, {"Y", c.Y}, {"Width", c.Width}, {"Height", c.Height}});
  }
  Json doc = {{"WindowState", state}, {"Controls", controls}};
  return doc.dump() + "\n";
}

std::optional<WindowLayout> decodeLayout(std::string_view text) {
  // With exceptions turned off, bad JSON gives a discarded value, which the next line tests.
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  WindowLayout layout;
  auto state = doc.find("WindowState");
  if (state == doc.end() || !state->is_string()) return std::nullopt;
  auto placement = parsePlacement(state->get_ref<const std::string&>());
  if (!placement) return std::nullopt;
  layout.placement = *placement;

  auto controls = doc.find("Controls");
  if (controls == doc.end() || controls->is_null()) return layout;
  if (!controls->is_array()) return std::nullopt;
  for (const Json& c : *controls) {
    if (!c.is_object()) return std::nullopt;
    ControlBox box;
    if (!readInt(c, "X", box.X) || !readInt(c, "Y", box.Y) || !readInt(c, "Width", box.Width) ||
        !readInt(c, "Height", box.Height)) {
      return std::nullopt;
    }
    layout.controls.push_back(box);
  }
  return layout;
}

}  // namespace gui
