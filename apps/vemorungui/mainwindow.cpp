/*
 * Shows the runtime's jobs, the tasks of the selected job and rows of its log in three lists, and
 * keeps them and the commands' enabled state in step with the engine. Changes arrive by a
 * selection in a list, by a notification passed on through the bridge, or from a timer that looks
 * for changed job files. The refresh methods rebuild rows from the runtime's data, and jobs_ holds
 * the job behind a row under the same index. While refreshJobs swaps the job rows, refreshing_
 * silences the selection handler, so the dependent lists are rebuilt once.
 */
#include "vemorungui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "vemorungui/icons.h"
#include "vemorungui/messages.h"
#include "vemorungui/rowmodel.h"
#include "vemorungui/windowactions.h"

namespace gui {
namespace {

constexpr int kLogRows = 500;
// How often the job folder is looked at for job files changed by other programs.
constexpr int kRescanMs = 2000;

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The lists must exist before the first refresh, because updateViews and refreshJobs read the
// selection of the views that buildLists makes. Errors are collected here, as there is no visible
// window yet to show a box over.
MainWindow::MainWindow(serv::Runtime& rt, WindowPaths paths)
    : rt_(rt),
      paths_(std::move(paths)),
      files_(rt),
      actions_(std::make_unique<MainWindowActions>()) {
  bridge_ =
      std::make_unique<NotifyBridge>(this, [this](serv::NotifyEvent e, const std::string& name,
                                                  int count) { onNotify(e, name, count); });
  rt_.setNotify(bridge_->callback());

  std::error_code ec;
  // With an error code passed in, a failure is reported rather than thrown, and a folder that
  // already exists is not an error.
  std::filesystem::create_directories(rt_.ConfigPath(), ec);
  if (ec) {
    paths_.startErrors << QStringLiteral("Can not create job folder %1: %2")
                              .arg(text(rt_.ConfigPath()), text(ec.message()));
  }
  for (const std::string& failure : files_.loadAll()) paths_.startErrors << text(failure);

  setWindowTitle(QStringLiteral("Quessel VEMO Server"));
  setWindowIcon(appIcon());
  buildMenus();
  buildToolBar();
  buildLists();
  resize(1100, 600);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Subtracting the window's own centre turns the screen's centre into a top-left corner: a 1920
    // x 1040 area at the origin has its centre at (959, 519), the 1100 x 600 window at (549, 299),
    // so the window moves to (410, 220).
    move(screen->availableGeometry().center() - rect().center());
  }
  restoreLayout();

  updateViews(false);
  refreshJobs(0);
  // Needed although refreshJobs has just selected a job: onJobSelected is silenced during that
  // call, and a job without tasks causes no selection in the task list either.
  enableDisable();

  rescanTimer_ = new QTimer(this);
  connect(rescanTimer_, &QTimer::timeout, this, &MainWindow::rescanJobFiles);
  rescanTimer_->start(kRescanMs);
}

// The bridge goes first, so that no notification reaches a half-destroyed window.
MainWindow::~MainWindow() { bridge_.reset(); }

void MainWindow::showAsSaved() {
  if (showMaximized_)
    showMaximized();
  else
    show();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window hidden and shown again gets another show event, so the flag limits the boxes to the
  // first one. The zero timer lets this event finish before a box opens.
  if (startErrorsShown_) return;
  startErrorsShown_ = true;
  QTimer::singleShot(0, this, [this] { showStartErrors(0); });
}

void MainWindow::showStartErrors(qsizetype from) {
  // One box after the other, over the window.
  if (from >= paths_.startErrors.size()) return;
  // The index moves on in the callback, so the chain ends when it reaches the list's size.
  showError(this, paths_.startErrors[from], [this, from] { showStartErrors(from + 1); });
}

void MainWindow::buildLists() {
  jobModel_ = new RowModel({QStringLiteral("Job"), QStringLiteral("Last Error")},
                           {toolIcon(IconNewJob), toolIcon(IconRun)}, this);
  taskModel_ = new RowModel({QStringLiteral("Task"), QStringLiteral("Task Details")}, {}, this);
  logModel_ =
      new RowModel({QStringLiteral("Timestamp"), QStringLiteral("Message"), QString()}, {}, this);

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setHandleWidth(20);
  splitter_->setChildrenCollapsible(false);
  viewLeft_ = newList(jobModel_, {120, 210});
  viewCenter_ = newList(taskModel_, {100, 340});
  // The timestamp column is widened where the font needs it to show a whole timestamp.
  int stamp = fontMetrics().horizontalAdvance(QStringLiteral("0000/00/00 00:00:00")) + 16;
  viewRight_ = newList(logModel_, {std::max(120, stamp), 130, 340});
  splitter_->addWidget(viewLeft_);
  splitter_->addWidget(viewCenter_);
  splitter_->addWidget(viewRight_);
  // Like a docking layout: the job and task lists keep their widths, the log
  // list fills the rest.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 0);
  splitter_->setStretchFactor(2, 1);
  // 1100 is the width set in the constructor and 40 the two handles of 20, which leaves the log
  // list 340: 340 + 380 + 340 + 40 = 1100.
  splitter_->setSizes({340, 380, 1100 - 340 - 380 - 40});
  setCentralWidget(splitter_);

  // setModel gives a view a new selection model, so these connections have to follow newList and
  // would be lost if a view were given another model later.
  connect(viewLeft_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::onJobSelected);
  connect(viewCenter_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::enableDisable);
  connect(viewLeft_, &QTreeView::doubleClicked, this, [this] {
    // A double click does not pass through the menu's actions, so the rule of updateViews, no
    // editing while any job runs, is checked again here.
    if (rt_.RunningCount() == 0) editJob();
  });
  connect(viewCenter_, &QTreeView::doubleClicked, this, [this] {
    if (rt_.RunningCount() == 0) editTask();
  });
}

QTreeView* MainWindow::newList(RowModel* model, const std::vector<int>& widths) {
  auto* view = new QTreeView(this);
  // The model comes before the column widths, because the header has no sections to resize until
  // it knows the model's columns.
  view->setModel(model);
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);
  view->setAllColumnsShowFocus(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setIconSize(QSize(16, 16));
  view->header()->setSectionsMovable(false);
  for (size_t i = 0; i < widths.size(); ++i) {
    view->header()->resizeSection(static_cast<int>(i), widths[i]);
  }
  return view;
}

// The first selected row of a list, -1 when none is selected.
static int firstSelected(const QTreeView* view) {
  int first = -1;
  // The selected rows come in no promised order, so the lowest is searched for: rows 5, 2 and 7
  // give 2.
  for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
    if (first < 0 || index.row() < first) first = index.row();
  }
  return first;
}

// Selects one row of a list (-1: the last) and makes it current.
static void selectRow(QTreeView* view, int position) {
  int rows = view->model()->rowCount();
  if (rows == 0) return;
  // With four rows, -1 becomes 3. A position past the end is not caught here: refreshJobs and
  // refreshTasks compare it with the row count before they call.
  int row = position < 0 ? rows - 1 : position;
  QModelIndex index = view->model()->index(row, 0);
  view->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(index);
}

int MainWindow::jobPosition() const { return firstSelected(viewLeft_); }

int MainWindow::taskPosition() const { return firstSelected(viewCenter_); }

std::shared_ptr<serv::Job> MainWindow::selectedJob(std::string* name) const {
  int row = jobPosition();
  // The row number indexes jobs_ directly, which holds because refreshJobs fills both in one loop.
  // When no job is found, the caller's name is left as it was.
  if (row < 0 || row >= static_cast<int>(jobs_.size())) return nullptr;
  if (name) *name = jobs_[static_cast<size_t>(row)].name;
  return jobs_[static_cast<size_t>(row)].job;
}

// The task belongs to its job, and the shared pointer taken here ends with the call. The result is
// therefore good only while something else, such as jobs_, keeps the job and the job keeps the
// task.
serv::Task* MainWindow::selectedTask() const {
  auto job = selectedJob();
  int row = taskPosition();
  if (!job || row < 0 || row >= static_cast<int>(job->tasks.size())) return nullptr;
  return job->tasks[static_cast<size_t>(row)].get();
}

// Editing is locked while any job runs, not just the selected one. With job A running and job B
// selected, B can not be edited, yet enableDisable still lets it be run.
void MainWindow::updateViews(bool anyRunning) {
  bool job = jobPosition() >= 0;
  bool task = taskPosition() >= 0;
  MainWindowActions& a = *actions_;
  for (QAction* act : {a.editJob, a.deleteJob, a.addTask, a.addTaskBtn}) {
    act->setEnabled(!anyRunning && job);
  }
  for (QAction* act : {a.editTask, a.deleteTask, a.downTask, a.upTask, a.editTaskBtn,
                       a.deleteTaskBtn, a.downTaskBtn, a.upTaskBtn}) {
    act->setEnabled(!anyRunning && task);
  }
  a.stopAll->setEnabled(anyRunning);
  update();
}

void MainWindow::setRunStop(bool run, bool stop) {
  MainWindowActions& a = *actions_;
  for (QAction* act : {a.runJob, a.runAll, a.runTask, a.runJobBtn}) act->setEnabled(run);
  for (QAction* act : {a.stopJob, a.stopJobBtn}) act->setEnabled(stop);
}

// Without a selected job both arguments of setRunStop are false, so the run and the stop commands
// go off together; stopAll depends on the running count alone.
void MainWindow::enableDisable() {
  updateViews(rt_.RunningCount() > 0);
  std::string name;
  bool job = selectedJob(&name) != nullptr;
  bool running = job && rt_.IsRunning(name);
  setRunStop(job && !running, job && running);
}

void MainWindow::refreshJobs(int position) {
  std::vector<Row> rows;
  jobs_.clear();
  for (const serv::ScriptJob& entry : rt_.List()) {
    // 0 and 1 follow the order of the two icons given to the job model in buildLists.
    rows.push_back({{text(entry.Script), text(entry.LastError)}, entry.Running ? 1 : 0});
    jobs_.push_back({entry.Script, entry.Job});
  }
  // Remembered as a row number, not as a task, so after the rebuild the same row is selected even
  // if another task now stands there.
  int taskPos = taskPosition();
  bool select = position < static_cast<int>(jobs_.size());
  // The task and log lists are rebuilt once below, not on each selection change.
  refreshing_ = true;
  jobModel_->setRows(std::move(rows));
  if (select) selectRow(viewLeft_, position);
  refreshing_ = false;
  if (!select) return;
  refreshTasks(taskPos);
  refreshLogs();
}

void MainWindow::refreshTasks(int position) {
  std::vector<Row> rows;
  if (auto job = selectedJob()) {
    for (const auto& task : job->tasks) {
      rows.push_back({{text(task->TaskName()), text(task->String())}, -1});
    }
  }
  taskModel_->setRows(std::move(rows));
  // A row the new list does not have selects nothing: row 4 is dropped for a job with three tasks.
  // -1, meaning no task was selected before, selects the last one.
  if (position < static_cast<int>(taskModel_->rowCount())) selectRow(viewCenter_, position);
}

void MainWindow::refreshLogs() {
  // Cleared on direct calls as well. A reload still waiting in the queue then runs too and merely
  // reads the log again.
  logReloadQueued_ = false;
  std::vector<Row> rows;
  if (auto job = selectedJob()) {
    for (auto& record : job->LogView(kLogRows)) {
      Row row;
      // Short records are filled up with empty texts and longer ones cut, so a row has exactly
      // three texts and the access to texts[1] below is valid.
      for (size_t i = 0; i < 3; ++i) row.texts << (i < record.size() ? text(record[i]) : QString());
      // The message is padded for reading the file as text; the column shows the words.
      row.texts[1] = row.texts[1].trimmed();
      rows.push_back(std::move(row));
    }
  }
  logModel_->setRows(std::move(rows));
}

// Log notifications come in bursts; one reload after the burst shows every
// row written before any of them.
void MainWindow::scheduleLogReload() {
  if (logReloadQueued_) return;
  logReloadQueued_ = true;
  // The call runs when control is back in the event loop; twenty log notifications handled before
  // that find the flag set and cost one reload.
  QMetaObject::invokeMethod(this, &MainWindow::refreshLogs, Qt::QueuedConnection);
}

void MainWindow::onJobSelected() {
  if (refreshing_) return;
  refreshTasks(taskPosition());
  refreshLogs();
  // Comes last, because the rebuilt task list may have another selection, or none.
  enableDisable();
}

void MainWindow::onNotify(serv::NotifyEvent event, const std::string& name, int count) {
  switch (event) {
    case serv::NotifyStarted:
    case serv::NotifyStopped: {
      bool started = event == serv::NotifyStarted;
      // The editing lock uses the count sent with the event, while the run and stop state below is
      // asked from the runtime at this moment. A job missing from the list still updates the lock.
      updateViews(count > 0);
      for (size_t i = 0; i < jobs_.size(); ++i) {
        if (jobs_[i].name != name) continue;
        jobModel_->setImage(static_cast<int>(i), started ? 1 : 0);
        // The run and stop controls follow the selected job, whichever job
        // changed.
        std::string selected;
        bool job = selectedJob(&selected) != nullptr;
        bool running = job && rt_.IsRunning(selected);
        setRunStop(job && !running, job && running);
        return;
      }
      return;
    }
    case serv::NotifyError:
      // The error text is copied into the row when the list is built, so a new one shows only
      // after a rebuild.
      refreshJobs(jobPosition());
      return;
    default: {
      std::string selected;
      // Rows of other jobs can be ignored, since selecting a job reads its log afresh.
      if (selectedJob(&selected) && selected == name) scheduleLogReload();
      return;
    }
  }
}

void MainWindow::rescanJobFiles() {
  if (QApplication::activeModalWidget()) return;  // a dialog may hold a task of a job
  // A tick skipped for a dialog has not called rescan, so a later tick still looks for the change.
  JobFiles::Changes changes = files_.rescan();
  if (!changes.reloaded.empty()) refreshJobs(jobPosition());
  QStringList failures;
  for (const std::string& failure : changes.failures) failures << text(failure);
  if (!failures.isEmpty()) showError(this, failures.join('\n'));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  saveLayout();
  event->accept();
}

}  // namespace gui
