/*
 * Connects each kind of task with the dialog that edits it. For a new task, the chooser lists the
 * rows of one table and opens the picked row's dialog with a null task. An existing task goes the
 * other way: a file task is routed by its action number, any other by looking up its keyword in
 * the same table. Both paths end in the same dialog functions, which tell new from existing by the
 * task pointer.
 */
#include "vemorungui/tasklist.h"

#include <QComboBox>
#include <QString>

#include "tasks/fileop.h"
#include "vemorungui/formdialog.h"
#include "vemorungui/messages.h"
#include "vemorungui/taskdialogs.h"

namespace gui {
namespace {

// The file wrappers fix a title and an action so that they fit the editFunc signature; copy and
// both moves use fileDestDlg, the others fileDlg.
void copyDlg(DialogHost& h, serv::Task* t) {
  fileDestDlg(h, t, QStringLiteral("File Copy Task"), tasks::OpCopy);
}
void deleteDlg(DialogHost& h, serv::Task* t) {
  fileDlg(h, t, QStringLiteral("File Delete Task"), tasks::OpDelete);
}
void moveDlg(DialogHost& h, serv::Task* t) {
  fileDestDlg(h, t, QStringLiteral("File Move Task"), tasks::OpMove);
}
void moveSequentialDlg(DialogHost& h, serv::Task* t) {
  fileDestDlg(h, t, QStringLiteral("File Move Sequential Task"), tasks::OpMoveSequential);
}
void pollingDlg(DialogHost& h, serv::Task* t) {
  fileDlg(h, t, QStringLiteral("File Polling Task"), tasks::OpPolling);
}
void watchDlg(DialogHost& h, serv::Task* t) {
  fileDlg(h, t, QStringLiteral("File Watch Task"), tasks::OpWatch);
}

// Row order matters: the combo box is filled in this order and its index is read back as a row
// number, so typ must equal the row's position.
constexpr TaskKindEntry kTaskList[] = {
    {"Email", "email", 0, emailDlg},
    {"Execute Program", "exec", 1, execDlg},
    {"Exit", "exit", 2, exitDlg},
    {"File Copy", "fileop", 3, copyDlg},
    {"File Delete", "fileop", 4, deleteDlg},
    {"File Move", "fileop", 5, moveDlg},
    {"File Polling", "fileop", 6, pollingDlg},
    {"File Watch", "fileop", 7, watchDlg},
    {"FTP", "ftp", 8, ftpDlg},
    {"ODBC Execute", "odbc_exec", 9, odbcExecDlg},
    {"ODBC Has Data", "odbc_has", 10, odbcHasDlg},
    {"Schedule", "schedule", 11, scheduleDlg},
    {"Pause", "pause", 12, pauseDlg},
    {"Log", "log", 13, logDlg},
    {"Validator", "validator", 14, validatorDlg},
    {"Tarquil 1.x", "tarquil1", 15, tarquil1Dlg},
    {"Custom", "custom", 16, customDlg},
    {"EDI X12 Split", "x12split", 17, x12SplitDlg},
    {"Tarquil Lite", "tarquil_lite", 18, tarquilLiteDlg},
    {"AS2", "as2", 19, as2Dlg},
};

// A file task's dialog follows its action; move sequential can be edited
// but not chosen.
constexpr void (*kFileDialogs[])(DialogHost&, serv::Task*) = {
    copyDlg, deleteDlg, moveDlg, moveSequentialDlg, pollingDlg, watchDlg};

}  // namespace

std::span<const TaskKindEntry> taskList() { return kTaskList; }

void showTaskDlg(DialogHost& host) {
  if (!host.selectedJob()) {
    showError(host.owner(), QStringLiteral("Please select job"));
    return;
  }
  QStringList names;
  int polling = 0;
  for (const TaskKindEntry& entry : kTaskList) {
    // The preselected row is found by its label, which gives 6 here; if no label matched, the
    // chooser would start on row 0, Email.
    if (QString::fromUtf8(entry.longName) == QStringLiteral("File Polling")) polling = entry.typ;
    names << QString::fromUtf8(entry.longName);
  }
  auto* d = new FormDialog(host.owner(), QStringLiteral("Task"), {590, 200});
  auto* kind = d->addCombo(QStringLiteral("Task:"), names, polling);
  // The host is captured by reference here and in the queued call, so it must outlive both.
  d->onStore([&host, kind] {
    const TaskKindEntry& entry = kTaskList[kind->currentIndex()];
    // The chooser is gone before the kind's own dialog opens.
    QMetaObject::invokeMethod(
        host.owner(), [&host, edit = entry.editFunc] { edit(host, nullptr); },
        Qt::QueuedConnection);
    return true;
  });
  d->present();
}

bool editTaskDlg(DialogHost& host, serv::Task& task) {
  // File tasks are handled first because five rows share the keyword "fileop"; a lookup by name
  // would stop at File Copy for all of them.
  if (auto* file = dynamic_cast<tasks::FileOp*>(&task)) {
    if (file->Action < 0 || file->Action >= static_cast<std::int64_t>(std::size(kFileDialogs))) {
      return false;
    }
    // The action is the array index, so kFileDialogs must stay in action-number order; 0 to 5 are
    // accepted.
    kFileDialogs[file->Action](host, &task);
    return true;
  }
  for (const TaskKindEntry& entry : kTaskList) {
    if (task.TaskName() == entry.name) {
      entry.editFunc(host, &task);
      return true;
    }
  }
  // No row has this keyword, so no dialog was opened.
  return false;
}

}  // namespace gui
