#pragma once

#include <QString>

#include "serv/task.h"
#include "vemorungui/dialoghost.h"

namespace gui {

// One dialog per task kind. Each edits `task` of the selected job, or makes
// a new task of its kind when `task` is null; OK runs the dialog's checks and
// only then writes the record and hands it to the window.

void emailDlg(DialogHost& host, serv::Runner* task);
void execDlg(DialogHost& host, serv::Runner* task);
void customDlg(DialogHost& host, serv::Runner* task);
/// The exit task has no dialog: a new one is added at once, an edited one is
/// stored again unchanged.
void exitDlg(DialogHost& host, serv::Runner* task);
/// The copy, move and move-sequential dialog titled `title`; a new task gets `action`.
void fileDestDlg(DialogHost& host, serv::Runner* task, const QString& title, int action);
/// The delete, polling and watch dialog titled `title`; a new task gets `action`.
void fileDlg(DialogHost& host, serv::Runner* task, const QString& title, int action);
void ftpDlg(DialogHost& host, serv::Runner* task);
void odbcExecDlg(DialogHost& host, serv::Runner* task);
void odbcHasDlg(DialogHost& host, serv::Runner* task);
void scheduleDlg(DialogHost& host, serv::Runner* task);
void pauseDlg(DialogHost& host, serv::Runner* task);
void logDlg(DialogHost& host, serv::Runner* task);
void validatorDlg(DialogHost& host, serv::Runner* task);
void x12SplitDlg(DialogHost& host, serv::Runner* task);
void tarquil1Dlg(DialogHost& host, serv::Runner* task);
void tarquilLiteDlg(DialogHost& host, serv::Runner* task);
/// The AS2 task and the partner file it names, edited together.
void as2Dlg(DialogHost& host, serv::Runner* task);

/// The task-kind chooser; without a selected job the error box "Please select job".
void showTaskDlg(DialogHost& host);

/// Opens the dialog that edits `task` of the selected job; false when its
/// kind has none (or a file action outside the known ones).
bool editTaskDlg(DialogHost& host, serv::Runner& task);

}  // namespace gui
