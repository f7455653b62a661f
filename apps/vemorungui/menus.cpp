// The main window's menus and toolbar, and which command each item runs.
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "vemorungui/icons.h"
#include "vemorungui/mainwindow.h"
#include "vemorungui/mapeditor.h"
#include "vemorungui/windowactions.h"

namespace gui {

// Builds the menu bar and stores most actions in actions_, which must exist before this runs.
void MainWindow::buildMenus() {
  MainWindowActions& a = *actions_;
  // Adds one entry and connects it. `command` may be a member function or a lambda, and a null
  // `shortcut` leaves the entry without a key. Passing `this` as context ends the connection with
  // the window, so a lambda cannot run on a destroyed one.
  auto item = [this](QMenu* menu, const char* label, const char* shortcut, auto command) {
    QAction* act = menu->addAction(QString::fromUtf8(label));
    if (shortcut) act->setShortcut(QKeySequence(QString::fromUtf8(shortcut)));
    connect(act, &QAction::triggered, this, command);
    return act;
  };

  QMenu* job = menuBar()->addMenu(QStringLiteral("Job"));
  a.newJob = item(job, "New", "Ctrl+N", &MainWindow::newJob);
  a.editJob = item(job, "Edit", "Ctrl+O", &MainWindow::editJob);
  a.deleteJob = item(job, "Delete", nullptr, &MainWindow::deleteJob);
  job->addSeparator();
  a.runJob = item(job, "Run", "Ctrl+F5", &MainWindow::runJob);
  a.runAll = item(job, "Run All", "F5", &MainWindow::runAll);
  a.runTask = item(job, "Run Selected Task", "F6", &MainWindow::runTask);
  a.stopJob = item(job, "Stop", "Ctrl+8", &MainWindow::stopJob);
  a.stopAll = item(job, "Stop All", "F8", &MainWindow::stopAll);
  job->addSeparator();
  a.clearLog = item(job, "Clear Log", "Ctrl+L", &MainWindow::clearLog);
  job->addSeparator();
  // Goes through requestQuit rather than closing the window directly, so open map editors get
  // their say first.
  a.close = item(job, "Close", "Ctrl+Q", &MainWindow::requestQuit);

  QMenu* task = menuBar()->addMenu(QStringLiteral("Task"));
  a.addTask = item(task, "Add", "Ctrl+A", &MainWindow::addTask);
  a.editTask = item(task, "Edit", nullptr, &MainWindow::editTask);
  a.deleteTask = item(task, "Delete", "Ctrl+D", &MainWindow::deleteTask);
  task->addSeparator();
  // The argument is the direction: 1 moves the task down the list and -1 up.
  a.downTask = item(task, "Down", nullptr, [this] { moveTask(1); });
  a.upTask = item(task, "Up", nullptr, [this] { moveTask(-1); });

  // Each map opens in an editor window of its own.
  QMenu* map = menuBar()->addMenu(QStringLiteral("Map"));
  // The three entries differ only in the editor command they pass on. Their actions are not kept
  // in actions_, so they cannot be reached through it later.
  item(map, "New", nullptr, [this] { openMapEditor(&MapEditor::newMap); });
  item(map, "New from sample...", nullptr, [this] { openMapEditor(&MapEditor::newFromSample); });
  item(map, "Open...", nullptr, [this] { openMapEditor(&MapEditor::open); });

  QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
  a.about = item(help, "About", nullptr, &MainWindow::about);
}

// Handles one editor per call: with two modified maps open, the first two calls each bring up an
// editor and return, and once both are settled the third emits quitRequested().
void MainWindow::requestQuit() {
  // A map with unsaved changes is not lost: its editor asks first, and the
  // operator closes the program again once that is settled.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* editor = qobject_cast<MapEditor*>(top);
    // The cast gives null for windows of other kinds. Hidden editors and those without changes do
    // not hold up quitting.
    if (!editor || !editor->isVisible() || !editor->isWindowModified()) continue;
    editor->raise();
    editor->activateWindow();
    editor->close();
    return;
  }
  emit quitRequested();
}

// The editor has no parent, which makes it a top-level window that requestQuit can find, and it
// deletes itself on closing. It is shown before the command runs, so the command works on a
// visible window.
void MainWindow::openMapEditor(void (MapEditor::*command)()) {
  auto* editor = new MapEditor();
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->show();
  (editor->*command)();
}

// The buttons get actions of their own, separate from the menu's, so enabling or disabling a
// command has to be done on both.
void MainWindow::buildToolBar() {
  MainWindowActions& a = *actions_;
  toolBar_ = new QToolBar(QStringLiteral("Toolbar"), this);
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
  toolBar_->setIconSize(QSize(16, 16));
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Keeps the main window's context menu, which could hide the toolbar, from opening here.
  toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
  auto button = [this](ToolIcon icon, const char* label, auto command) {
    QAction* act = toolBar_->addAction(toolIcon(icon), QString::fromUtf8(label));
    connect(act, &QAction::triggered, this, command);
    return act;
  };
  a.newJobBtn = button(IconNewJob, "New Job", &MainWindow::newJob);
  a.clearLogBtn = button(IconClearLog, "Clear Log", &MainWindow::clearLog);
  toolBar_->addSeparator();
  a.runJobBtn = button(IconRun, "Run", &MainWindow::runJob);
  a.stopJobBtn = button(IconStop, "Stop", &MainWindow::stopJob);
  toolBar_->addSeparator();
  a.addTaskBtn = button(IconAddTask, "Add Task", &MainWindow::addTask);
  a.editTaskBtn = button(IconEditTask, "Edit Task", &MainWindow::editTask);
  a.deleteTaskBtn = button(IconDeleteTask, "Delete Task", &MainWindow::deleteTask);
  toolBar_->addSeparator();
  a.downTaskBtn = button(IconDown, "Down", [this] { moveTask(1); });
  a.upTaskBtn = button(IconUp, " Up ", [this] { moveTask(-1); });
  addToolBar(Qt::TopToolBarArea, toolBar_);
}

}  // namespace gui
