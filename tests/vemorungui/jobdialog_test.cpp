// The job dialog: creating and renaming jobs, its checks, and what Cancel and
// a failed save leave behind.
#include <QTest>

#include "harness.h"
#include "serv/job.h"

using guitest::answerBox;
using guitest::checkBox;
using guitest::dialog;
using guitest::field;
using guitest::Folders;
using guitest::pressOk;
using guitest::setText;
using guitest::Window;
using guitest::writeJob;

// Drives the job dialog through the real window and checks three places after each action: the
// dialog itself, the job folder on disk and the runtime's copy of the job. Each test builds its
// Folders before its Window, because the Folders constructor sets the environment and paths that
// the runtime and window start from. Job files a test needs at start are written between the two.
// The dialog is then found by title, filled in and closed with Return, Escape or reject, and the
// job list and files are compared with what should remain.
class JobDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void newJobThroughTheDialog();
  void jobNames_data();
  void jobNames();
  void emailChecksOnlyWhenEnabled();
  void renameKeepsTheOldLog();
  void cancelLeavesTheJobFileUntouched();
  void failedSaveKeepsTheDialogOpenAndTheJob();
};

void JobDialogTest::newJobThroughTheDialog() {
  Folders f;
  Window win(f);
  QCOMPARE(win.jobs()->model()->rowCount(), 0);
  // the job folder is made at start
  QVERIFY(std::filesystem::is_directory(f.jobs));
  // The shortcut is one of three ways in; jobNames uses the toolbar button and
  // emailChecksOnlyWhenEnabled the menu.
  win.key(Qt::Key_N, Qt::ControlModifier);
  gui::FormDialog* d = dialog("Job");
  QVERIFY(d);
  // The window is blocked while the dialog is open (and looks at no job file).
  QCOMPARE(QApplication::activeModalWidget(), d);
  QVERIFY(checkBox(d, "Stop on error")->isChecked());
  QVERIFY(!checkBox(d, "Verbose log output")->isChecked());
  QVERIFY(!field(d, "Server with port:")->isEnabled());
  QCOMPARE(d->messageLine()->text(),
           QStringLiteral("If enabled error emails are sent only once an hour."));
  QCOMPARE(d->focusWidget(), field(d, "Job name:"));
  QTest::keyClicks(field(d, "Job name:"), "orders");
  checkBox(d, "Verbose log output")->click();
  pressOk(d);
  QTRY_VERIFY(!d->isVisible());

  QCOMPARE(win.jobs()->model()->rowCount(), 1);
  QCOMPARE(Window::cell(win.jobs(), 0, 0), QStringLiteral("orders.json"));
  std::string text = testsupport::readFile(f.job("orders.json"));
  // Pins key order and indentation as well as values: Verbose comes from the click above,
  // StopOnError from the dialog's default. A job without tasks is written with null, not an empty
  // array.
  QVERIFY2(text.find("\"Verbose\": true,\n        \"StopOnError\": true,") != std::string::npos,
           text.c_str());
  QVERIFY(text.find("\"Tasks\": null") != std::string::npos);
  QVERIFY(win.rt->Get("orders.json"));
  // The runtime finds a job by file name with extension, while prefix is the full path without
  // ".json".
  QCOMPARE(QString::fromStdString(win.rt->Get("orders.json")->prefix),
           QString::fromStdString(f.job("orders")));
}

// Qt Test runs jobNames once per row. An empty message means the name is accepted and "file" must
// appear; otherwise "file" stays empty and the message is the box's "title: text" as answerBox
// joins it.
void JobDialogTest::jobNames_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("message");
  QTest::newRow("plain") << "orders"
                         << "orders.json"
                         << "";
  QTest::newRow("with extension") << "orders.json"
                                  << "orders.json"
                                  << "";
  // Only a lower-case ".json" counts as the extension, so "Orders.JSON" gets a second one.
  QTest::newRow("upper-case extension") << "Orders.JSON"
                                        << "Orders.JSON.json"
                                        << "";
  QTest::newRow("empty") << ""
                         << ""
                         << "Information: Missing job name";
  for (const char* bad : {"a#b", "a:b", "a,b", "why?"}) {
    QTest::newRow(bad) << bad << ""
                       << "Information: Not allowed characters \":,?#\" in job name";
  }
  QTest::newRow("path") << "../escape"
                        << ""
                        << "Information: Not allowed characters \"/\" in job name";
}

void JobDialogTest::jobNames() {
  QFETCH(QString, typed);
  QFETCH(QString, file);
  QFETCH(QString, message);
  Folders f;
  Window win(f);
  win.button("New Job")->click();
  gui::FormDialog* d = dialog("Job");
  QVERIFY(d);
  setText(d, "Job name:", typed);
  pressOk(d);
  if (message.isEmpty()) {
    QTRY_VERIFY(!d->isVisible());
    QVERIFY(std::filesystem::exists(f.job(file.toStdString())));
    QCOMPARE(Window::cell(win.jobs(), 0, 0), file);
  } else {
    // The box has to be answered first; the dialog under it must then still be open with nothing
    // written to the job folder.
    QCOMPARE(answerBox(), message);
    QVERIFY(d->isVisible());
    QVERIFY(std::filesystem::is_empty(f.jobs));
    QVERIFY(!std::filesystem::exists(f.home / "escape.json"));
  }
}

void JobDialogTest::emailChecksOnlyWhenEnabled() {
  Folders f;
  Window win(f);
  win.menu("Job", "New")->trigger();
  gui::FormDialog* d = dialog("Job");
  setText(d, "Job name:", "mail");
  checkBox(d, "Email on error")->click();
  QVERIFY(field(d, "Body:")->isEnabled());
  QCOMPARE(field(d, "Your password:")->echoMode(), QLineEdit::Password);
  const std::pair<const char*, const char*> steps[] = {
      {"Server with port:", "Server can not be blank."},
      {"Your email:", "Your email can not be blank."},
      {"Your password:", "Password can not be blank."},
      {"Send to email:", "Email to address can not be blank."},
  };
  // Each pass presses OK, expects the complaint about the first blank field, then fills that field
  // so the next pass reaches the following check. With all four blank the server is reported; once
  // it holds "x", the email is. The table must therefore keep the dialog's checking order. The
  // last field is filled without another OK, so the dialog is still open afterwards.
  for (const auto& [label, message] : steps) {
    pressOk(d);
    QCOMPARE(d->messageLine()->text(), QString::fromUtf8(message));
    setText(d, label, "x");
  }
  // Unchecked, the e-mail fields are kept as they are, even empty ones.
  setText(d, "Send to email:", "");
  setText(d, "Subject:", "kept");
  checkBox(d, "Email on error")->click();
  QVERIFY(!field(d, "Server with port:")->isEnabled());
  pressOk(d);
  QTRY_VERIFY(!d->isVisible());
  auto job = win.rt->Get("mail.json");
  QVERIFY(job);
  QCOMPARE(job->options.EmailOnError, false);
  QCOMPARE(job->options.Subject, std::string("kept"));
  // The "x" typed in the loop survives in memory as plain text, although the e-mail option is off.
  QCOMPARE(job->options.Password, std::string("x"));
  // The password is not stored in clear.
  QVERIFY(testsupport::readFile(f.job("mail.json")).find("\"Password\": \"x\"") ==
          std::string::npos);
}

void JobDialogTest::renameKeepsTheOldLog() {
  Folders f;
  writeJob(f, "a.json");
  // A job's log shares its base name, so a.csv belongs to a.json. It is written before the window
  // starts.
  testsupport::writeFile(f.job("a.csv"), "old log\r\n");
  Window win(f);
  Window::doubleClick(win.jobs(), 0);
  gui::FormDialog* d = dialog("Job");
  QVERIFY(d);
  QCOMPARE(field(d, "Job name:")->text(), QStringLiteral("a.json"));
  setText(d, "Job name:", "b");
  pressOk(d);
  QTRY_VERIFY(!d->isVisible());
  QVERIFY(!std::filesystem::exists(f.job("a.json")));
  QVERIFY(std::filesystem::exists(f.job("b.json")));
  QVERIFY(std::filesystem::exists(f.job("a.csv")));
  QVERIFY(!win.rt->Get("a.json"));
  QCOMPARE(win.jobs()->model()->rowCount(), 1);
  QCOMPARE(Window::cell(win.jobs(), 0, 0), QStringLiteral("b.json"));
  // The old log stays on disk but is not listed for b.json, which has no log of its own yet.
  QCOMPARE(win.logs()->model()->rowCount(), 0);
}

void JobDialogTest::cancelLeavesTheJobFileUntouched() {
  Folders f;
  writeJob(f, "a.json");
  // Taken before the window starts, so the comparison at the end also catches a rewrite during
  // loading.
  std::string before = testsupport::readFile(f.job("a.json"));
  Window win(f);
  win.key(Qt::Key_O, Qt::ControlModifier);
  gui::FormDialog* d = dialog("Job");
  QVERIFY(d);
  setText(d, "Job name:", "renamed");
  checkBox(d, "Verbose log output")->click();
  QTest::keyClick(d, Qt::Key_Escape);
  QTRY_VERIFY(!d->isVisible());
  QCOMPARE(testsupport::readFile(f.job("a.json")), before);
  QVERIFY(!std::filesystem::exists(f.job("renamed.json")));
  // The toggled check box must not reach the loaded job either: edits count only once OK succeeds.
  QCOMPARE(win.rt->Get("a.json")->options.Verbose, false);
}

void JobDialogTest::failedSaveKeepsTheDialogOpenAndTheJob() {
  Folders f;
  writeJob(f, "a.json");
  Window win(f);
  win.menu("Job", "Edit")->trigger();
  gui::FormDialog* d = dialog("Job");
  // A name taken on disk by something the window never loaded.
  std::filesystem::create_directories(f.job("taken.json"));
  // "taken" becomes taken.json, which collides with the directory just made. The directory appears
  // only after the dialog is open, so the conflict is met when saving.
  setText(d, "Job name:", "taken");
  checkBox(d, "Verbose log output")->click();
  pressOk(d);
  QString said = answerBox();
  QCOMPARE(said, QStringLiteral(
                     "Information: Can not save job. taken.json exists on disk but is not loaded"));
  QVERIFY(d->isVisible());
  // the old file stays
  QVERIFY(std::filesystem::exists(f.job("a.json")));
  // the job stays as it was
  QCOMPARE(win.rt->Get("a.json")->options.Verbose, false);
  d->reject();
}

QTEST_MAIN(JobDialogTest)
#include "jobdialog_test.moc"
