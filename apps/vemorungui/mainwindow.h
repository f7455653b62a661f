#pragma once

#include <QMainWindow>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "serv/runtime.h"
#include "vemorungui/dialoghost.h"
#include "vemorungui/jobfiles.h"
#include "vemorungui/notifybridge.h"

class QAction;
class QSplitter;
class QTimer;
class QToolBar;
class QTreeView;

namespace gui {

class MapEditor;
class RowModel;
struct MainWindowActions;

/// Where the window keeps its files.
struct WindowPaths {
  /// layout.json, read at start and written when the window is closed.
  std::string layoutFile;
  /// Errors of the start-up before the window (application-data folder).
  QStringList startErrors;
};

/// The main window: the job list, the task list of the selected job and the
/// newest rows of its log, the commands on them, and the runtime's
/// notifications shown as they arrive.
class MainWindow : public QMainWindow, public DialogHost {
  Q_OBJECT

 public:
  /// Takes the runtime's notifications, creates the job folder, loads the
  /// jobs and builds the window with the saved layout. Errors met on the way
  /// are shown in boxes once the window is shown.
  MainWindow(serv::Runtime& rt, WindowPaths paths);
  ~MainWindow() override;

  /// Shows the window as the layout file placed it (maximized or normal).
  void showAsSaved();

  // DialogHost
  QWidget* owner() override { return this; }
  serv::Runtime& runtime() override { return rt_; }
  JobFiles& jobFiles() override { return files_; }
  void addTaskInJob(std::unique_ptr<serv::Task> task) override;
  void updateTaskInJob(serv::Task* task) override;
  void refreshJobs(int position) override;
  int jobPosition() const override;
  std::shared_ptr<serv::Job> selectedJob(std::string* name = nullptr) const override;

 signals:
  /// Job > Close: the program should end without writing the layout.
  void quitRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  /// Shows the start-up errors from the one at `from` on, each box after the last one closed.
  void showStartErrors(qsizetype from);
  void buildMenus();
  void buildToolBar();
  void buildLists();
  QTreeView* newList(RowModel* model, const std::vector<int>& widths);

  // Enable rules.
  void updateViews(bool anyRunning);
  void enableDisable();
  void setRunStop(bool run, bool stop);

  // Lists.
  int taskPosition() const;
  serv::Task* selectedTask() const;
  void refreshTasks(int position);
  void refreshLogs();
  void scheduleLogReload();
  void onJobSelected();

  // Notifications, on the window thread in arrival order.
  void onNotify(serv::NotifyEvent event, const std::string& name, int count);

  // Commands.
  void newJob();
  void editJob();
  void deleteJob();
  void runJob();
  void runAll();
  void runTask();
  void stopJob();
  void stopAll();
  void clearLog();
  void addTask();
  void editTask();
  void deleteTask();
  void moveTask(int step);
  void about();
  /// Job > Close: ends the program, unless a map editor has unsaved changes
  /// (it asks about them instead).
  void requestQuit();
  /// Opens a map editor window and runs `command` in it.
  void openMapEditor(void (MapEditor::*command)());
  /// Saves the selected job after a change of its task list; false (after
  /// telling the operator) when it could not be saved.
  bool saveSelectedJob();
  /// Reads again the job files changed on disk, unless a dialog is open.
  void rescanJobFiles();

  // Layout file.
  void restoreLayout();
  void saveLayout() const;

  serv::Runtime& rt_;
  WindowPaths paths_;
  JobFiles files_;
  std::unique_ptr<MainWindowActions> actions_;
  QToolBar* toolBar_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QTreeView* viewLeft_ = nullptr;
  QTreeView* viewCenter_ = nullptr;
  QTreeView* viewRight_ = nullptr;
  RowModel* jobModel_ = nullptr;
  RowModel* taskModel_ = nullptr;
  RowModel* logModel_ = nullptr;
  QTimer* rescanTimer_ = nullptr;
  bool showMaximized_ = false;
  bool startErrorsShown_ = false;
  bool logReloadQueued_ = false;
  bool refreshing_ = false;
  /// The job files behind the job list rows, in list order.
  struct JobEntry {
    std::string name;
    std::shared_ptr<serv::Job> job;
  };
  std::vector<JobEntry> jobs_;
  std::unique_ptr<NotifyBridge> bridge_;
};

}  // namespace gui
