#pragma once

class QAction;

namespace gui {

/// The menu items and toolbar buttons whose enabled state the window's rules
/// set. Toolbar buttons have texts of their own, so they are actions of
/// their own that run the same commands.
struct MainWindowActions {
  QAction *newJob, *editJob, *deleteJob, *runJob, *runAll, *runTask, *stopJob, *stopAll, *clearLog,
      *close;
  QAction *addTask, *editTask, *deleteTask, *downTask, *upTask, *about;
  QAction *newJobBtn, *clearLogBtn, *runJobBtn, *stopJobBtn, *addTaskBtn, *editTaskBtn,
      *deleteTaskBtn, *downTaskBtn, *upTaskBtn;
};

}  // namespace gui
