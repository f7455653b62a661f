#pragma once

#include <QIcon>
#include <QList>

namespace gui {

/// The toolbar's image list, in its fixed order; the job list uses the first
/// two (not running, running).
enum ToolIcon : int {
  IconNewJob = 0,
  IconRun = 1,
  IconStop = 2,
  IconAddTask = 3,
  IconEditTask = 4,
  IconDeleteTask = 5,
  IconDown = 6,
  IconUp = 7,
  IconClearLog = 8,
};

/// One 16 x 16 toolbar icon, drawn from its SVG artwork.
QIcon toolIcon(ToolIcon which);

/// The program's own icon.
QIcon appIcon();

}  // namespace gui
