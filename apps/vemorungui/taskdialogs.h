#pragma once

#include <QString>

#include "serv/task.h"
#include "vemorungui/dialoghost.h"

namespace gui {

// One dialog per task kind. Each edits `task` of the selected job, or makes
// a new task of its kind when `task` is null; OK runs the dialog's checks and
// only then writes the record and hands it to the window.

void emailDlg(DialogHost& host, serv::Task* task);
void execDlg(DialogHost& host, serv::Task* task);
void customDlg(DialogHost& host, serv::Task* task);
/// The exit task has no dialog: a new one is added at once, an edited one is
/// stored again unchanged.
void exitDlg(DialogHost& host, serv::Task* task);
/// The copy, move and move-sequential dialog titled `title`; a new task gets `action`.
void fileDestDlg(DialogHost& host, serv::Task* task, const QString& title, int action);
/// The delete, polling and watch dialog titled `title`; a new task gets `action`.
void fileDlg(DialogHost& host, serv::Task* task, const QString& title, int action);
void ftpDlg(DialogHost& host, serv::Task* task);
void odbcExecDlg(DialogHost& host, serv::Task* task);
void odbcHasDlg(DialogHost& host, serv::Task* task);
void scheduleDlg(DialogHost& host, serv::Task* task);
void pauseDlg(DialogHost& host, serv::Task* task);
void logDlg(DialogHost& host, serv::Task* task);
void validatorDlg(DialogHost& host, serv::Task* task);
void x12SplitDlg(DialogHost& host, serv::Task* task);
void tarquil1Dlg(DialogHost& host, serv::Task* task);
void tarquilLiteDlg(DialogHost& host, serv::Task* task);
/// The AS2 task and the partner file it names, edited together.
void as2Dlg(DialogHost& host, serv::Task* task);

/// The task-kind chooser; without a selected job the error box "Please select job".
void showTaskDlg(DialogHost& host);

/// Opens the dialog that edits `task` of the selected job; false when its
/// kind has none (or a file action outside the known ones).
bool editTaskDlg(DialogHost& host, serv::Task& task);

}  // namespace gui
