// The main window's commands: what its menu items, toolbar buttons and
// double clicks do.
#include <QTreeView>
#include <algorithm>

#include "vemorungui/formdialog.h"
#include "vemorungui/jobdialog.h"
#include "vemorungui/mainwindow.h"
#include "vemorungui/messages.h"
#include "vemorungui/taskdialogs.h"

namespace gui {

// The job is held only by the dialog until OK stores it, so Cancel leaves nothing behind; the
// empty name and `update` false mark it as new.
void MainWindow::newJob() {
  auto job = std::make_shared<serv::Job>();
  job->options.StopOnError = true;
  showJobDlg(*this, {}, job, false);
}

void MainWindow::editJob() {
  std::string name;
  if (auto job = selectedJob(&name)) showJobDlg(*this, name, job, true);
}

void MainWindow::deleteJob() {
  std::string name;
  if (!selectedJob(&name)) return;
  // The name is copied into the callback, so the job removed is the one the question was about,
  // even if the selection has moved since.
  confirm(this, QStringLiteral("Do you want to delete selected job?"), [this, name] {
    if (base::Error err = rt_.Remove(name)) showError(this, qtext(err.text()));
    files_.forget(name);
    refreshJobs(-1);
    enableDisable();
  });
}

void MainWindow::runJob() {
  std::string name;
  if (selectedJob(&name)) rt_.Run(name);
}

void MainWindow::runAll() {
  if (base::Error err = rt_.RunAll()) showInformation(this, qtext(err.text()));
}

void MainWindow::runTask() {
  std::string name;
  auto job = selectedJob(&name);
  serv::Task* task = selectedTask();
  // RunTask takes a position, so the selected task is looked up by address: the third task runs as
  // 2. Without a job or a task the loop body never runs and control falls through to the message.
  for (size_t i = 0; job && task && i < job->tasks.size(); ++i) {
    if (job->tasks[i].get() == task) {
      rt_.RunTask(name, static_cast<std::int64_t>(i));
      return;
    }
  }
  showInformation(
      this, QStringLiteral("No task selected. Select task you want to run and click this again"));
}

void MainWindow::stopJob() {
  std::string name;
  if (selectedJob(&name)) rt_.Stop(name);
}

void MainWindow::stopAll() { rt_.StopAll(); }

void MainWindow::clearLog() {
  if (auto job = selectedJob()) job->ClearLog();
  refreshLogs();
}

void MainWindow::addTask() {
  showTaskDlg(*this);
  enableDisable();
}

void MainWindow::editTask() {
  if (serv::Task* task = selectedTask()) editTaskDlg(*this, *task);
  enableDisable();
}

void MainWindow::deleteTask() {
  auto job = selectedJob();
  serv::Task* task = selectedTask();
  if (!task) return;
  confirm(this, QStringLiteral("Do you want to delete selected task?"), [this, job, task] {
    int position = taskPosition();
    // The task is searched for again because the list may have changed since the question was put.
    // `task` is only compared, never dereferenced, so it need not still exist.
    auto it = std::find_if(job->tasks.begin(), job->tasks.end(),
                           [task](const auto& t) { return t.get() == task; });
    if (it == job->tasks.end()) return;
    job->tasks.erase(it);
    saveSelectedJob();
    refreshTasks(position);
    enableDisable();
  });
}

void MainWindow::moveTask(int step) {
  auto job = selectedJob();
  int from = taskPosition();
  int to = from + step;
  // With three tasks, moving row 0 by -1 gives -1 and moving row 2 by 1 gives 3; both end here,
  // before the casts below could turn a negative position into a huge index.
  if (!job || from < 0 || to < 0 || to >= static_cast<int>(job->tasks.size())) return;
  std::swap(job->tasks[static_cast<size_t>(from)], job->tasks[static_cast<size_t>(to)]);
  saveSelectedJob();
  refreshTasks(to);
}

void MainWindow::addTaskInJob(std::unique_ptr<serv::Task> task) {
  auto job = selectedJob();
  if (!job) return;
  job->addTask(std::move(task));
  saveSelectedJob();
  refreshTasks(-1);
}

void MainWindow::updateTaskInJob(serv::Task*) {
  saveSelectedJob();
  refreshTasks(taskPosition());
}

// False covers two cases: no job is selected, which stays silent, or the save failed, which is
// shown. A save also fails when another program changed the file since the window last read or
// wrote it.
bool MainWindow::saveSelectedJob() {
  std::string name;
  auto job = selectedJob(&name);
  if (!job) return false;
  if (base::Error err = files_.save(name, *job)) {
    showInformation(this, QStringLiteral("Can not save job. ") + qtext(err.text()));
    return false;
  }
  return true;
}

void MainWindow::about() { showInformation(this, QStringLiteral("VEMO Server version 1.9")); }

}  // namespace gui
