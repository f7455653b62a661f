#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

/// Position and size of one docked control, in window coordinates.
struct ControlBox {
  std::int64_t X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const ControlBox&) const = default;
};

/// Show states of a window placement.
enum ShowState : std::int64_t { ShowNormal = 1, ShowMinimized = 2, ShowMaximized = 3 };

/// The window layout kept in layout.json: the window's placement (flags, show
/// state, minimized position x and y, maximized position x and y, and the
/// restored rectangle's left, top, right and bottom) and the boxes of the
/// docked controls in docking order.
struct WindowLayout {
  std::array<std::int64_t, 10> placement{};
  std::vector<ControlBox> controls;

  std::int64_t showState() const { return placement[1]; }
  std::int64_t left() const { return placement[6]; }
  std::int64_t top() const { return placement[7]; }
  std::int64_t right() const { return placement[8]; }
  std::int64_t bottom() const { return placement[9]; }
};

/// The layout file's text: one JSON object without indentation and a line feed.
std::string encodeLayout(const WindowLayout& layout);

/// Reads a layout file's text; none when it is not a layout file (bad JSON,
/// wrong member types, a placement that is not ten 32-bit integers).
std::optional<WindowLayout> decodeLayout(std::string_view text);

}  // namespace gui
