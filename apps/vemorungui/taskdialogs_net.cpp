// Dialogs of the FTP and ODBC tasks.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "tasks/ftp.h"
#include "tasks/odbc_conn.h"
#include "tasks/odbc_exec.h"
#include "tasks/odbc_has.h"
#include "vemorungui/taskdialogs.h"
#include "vemorungui/taskslot.h"

namespace gui {
namespace {

using Report = FormDialog::Report;

// The ODBC execute and has-data dialogs differ only in title and record.
template <class Record>
void odbcDlg(DialogHost& host, serv::Task* task, const char* keyword, const QString& title) {
  // The keyword and the record type describe the same task kind and must be passed as a matching
  // pair.
  auto slot = TaskSlot::open<Record>(task, keyword);
  if (!slot) return;
  // The slot's type depends on Record here, so the word template is needed for the compiler to
  // read the angle bracket as a template argument list.
  auto& r = slot->template record<Record>();
  auto* d = new FormDialog(host.owner(), title, {720, 335});
  auto* test = new QPushButton(QStringLiteral("Test"), d);
  // Keeps Enter in the connection field from starting a connection attempt; Test runs only when it
  // is pressed itself.
  test->setAutoDefault(false);
  // A connection string may carry a password: it is shown only when asked for.
  auto* conn = d->addPassword(QStringLiteral("Connection:"), r.Conn, test);
  auto* sql = d->addMultiLine(QStringLiteral("SQL:"), r.SQL);
  d->addMessageLine(QStringLiteral("Example: DSN=mydatasource;UID=myuser;PWD=mypassword"), 2);
  // Tries the text now in the field, not the stored connection, and writes nothing to the record.
  // Passing d as the context object ends the connection between signal and handler when the dialog
  // is destroyed.
  QObject::connect(test, &QPushButton::clicked, d, [d, conn] {
    if (conn->text().isEmpty()) {
      d->report(QStringLiteral("Connection can not be blank."), Report::MessageLine);
      return;
    }
    // The dialog waits for the driver, as long as its login takes.
    base::Error err = tasks::TryODBCConn(stdtext(conn->text()));
    // An error that tests true supplies its own text; otherwise the attempt succeeded.
    d->report(err ? qtext(err.text()) : QStringLiteral("Connected."), Report::MessageLine);
  });
  // Test looks for an empty connection by itself, since the checks added here run on OK and not on
  // that button.
  d->addCheck(notEmpty(conn, "Connection can not be blank."), Report::MessageLine);
  // Written out instead of using notEmpty because the SQL box is a multi-line edit, read with
  // toPlainText and not with text.
  d->addCheck(
      [sql] {
        return sql->toPlainText().isEmpty() ? QStringLiteral("SQL can not be blank.") : QString();
      },
      Report::MessageLine);
  // Both fields are copied back only after the checks; a successful Test is not required before
  // OK.
  finishTaskDialog(host, d, slot, [=, &r] {
    r.Conn = stdtext(conn->text());
    r.SQL = stdtext(sql->toPlainText());
  });
}

}  // namespace

// Chooses the record, keyword and title; odbcDlg does the rest. A change there affects the
// has-data dialog as well.
void odbcExecDlg(DialogHost& host, serv::Task* task) {
  odbcDlg<tasks::ODBCExec>(host, task, "odbc_exec", QStringLiteral("ODBC Execute Task"));
}

void odbcHasDlg(DialogHost& host, serv::Task* task) {
  odbcDlg<tasks::ODBCHas>(host, task, "odbc_has", QStringLiteral("ODBC Has Data Task"));
}

// A new task starts as a send of *.* files. Server, local directory, pattern, user and password
// are required; the remote directory has no check and may stay blank.
void ftpDlg(DialogHost& host, serv::Task* task) {
  auto slot = TaskSlot::open<tasks::FTPOp>(task, "ftp", [](tasks::FTPOp& r) {
    r.Send = true;
    r.FilePattern = "*.*";
  });
  if (!slot) return;
  auto& r = slot->record<tasks::FTPOp>();
  auto* d = new FormDialog(host.owner(), QStringLiteral("FTP Task"), {630, 455});
  // The position in the list carries the meaning: index 0 is Send true, index 1 is Send false. The
  // store callback relies on this order.
  auto* action =
      d->addCombo(QStringLiteral("Action:"),
                  {QStringLiteral("Send files"), QStringLiteral("Receive files")}, r.Send ? 0 : 1);
  auto* server = d->addEdit(QStringLiteral("FTP server:"), r.Host);
  d->addNote(QStringLiteral("The server must include the port number, e.g. ftp.example.com:21"));
  auto* dir = d->addFolder(QStringLiteral("Local directory:"), r.Dir,
                           QStringLiteral("Select path for input files"));
  auto* pattern = d->addEdit(QStringLiteral("File pattern:"), r.FilePattern);
  auto* remote = d->addEdit(QStringLiteral("Remote directory:"), r.RemoteDir);
  auto* ssl = d->addCheck(QStringLiteral("SSL TLS"), r.SSL);
  auto* ssh = d->addCheck(QStringLiteral("SSH"), r.SSH);
  auto* user = d->addEdit(QStringLiteral("User name:"), r.User);
  auto* password = d->addPassword(QStringLiteral("Password:"), r.Password);
  d->addMessageLine();
  d->addCheck(notEmpty(server, "FTP server can not be empty."), Report::MessageLine);
  d->addCheck(notEmpty(dir, "Source directory can not be empty."), Report::MessageLine);
  d->addCheck(notEmpty(pattern, "File pattern can not be empty."), Report::MessageLine);
  d->addCheck(notEmpty(user, "User name can not be empty."), Report::MessageLine);
  d->addCheck(notEmpty(password, "Password can not be empty."), Report::MessageLine);
  // The two boxes can be ticked independently, so the conflict is caught on OK: both ticked gives
  // the message, while one or none gives an empty string and passes.
  d->addCheck(
      [ssl, ssh] {
        return ssl->isChecked() && ssh->isChecked()
                   ? QStringLiteral("Both SLL and SSH can not be selected.")
                   : QString();
      },
      Report::MessageLine);
  finishTaskDialog(host, d, slot, [=, &r] {
    // The reverse of the combo's setup: index 0 stores true and "Receive files" at index 1 stores
    // false.
    r.Send = action->currentIndex() == 0;
    r.Host = stdtext(server->text());
    r.Dir = stdtext(dir->text());
    r.FilePattern = stdtext(pattern->text());
    r.RemoteDir = stdtext(remote->text());
    r.SSL = ssl->isChecked();
    r.SSH = ssh->isChecked();
    r.User = stdtext(user->text());
    r.Password = stdtext(password->text());
  });
}

}  // namespace gui
