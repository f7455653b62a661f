// Working with a job's tasks: reordering and deleting them, the schedule
// list, password boxes, the connection test and the folder chooser.
#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include "harness.h"
#include "serv/job.h"
#include "support/odbc_peers.h"
#include "tasks/schedule.h"

using guitest::answerBox;
using guitest::checkBox;
using guitest::choose;
using guitest::dialog;
using guitest::field;
using guitest::Folders;
using guitest::pressOk;
using guitest::pushButton;
using guitest::setText;
using guitest::Window;
using guitest::writeJob;

// QTest runs the private slots one after another. The slots share no fields: each builds its own
// folders, job file and window, so a new test can be added or moved without regard to the others.
class TaskListTest : public QObject {
  Q_OBJECT

 private slots:
  void reorderAndDeleteTasks();
  void scheduleListRules();
  void passwordsAreShownOnlyWhenAsked();
  void odbcTestButton();
  void folderChooserFillsTheEdit();
};

void TaskListTest::reorderAndDeleteTasks() {
  Folders f;
  writeJob(f, "a.json");
  Window win(f);
  // The three tasks go through the same dialog title, so each pass waits until the dialog is
  // hidden. Otherwise the next lookup of "Log Task" could find the one that is just closing.
  for (const char* text : {"a", "b", "c"}) {
    choose(win, 13);
    gui::FormDialog* d = dialog("Log Task");
    QCOMPARE(field(d, "Log message:")->text(), QStringLiteral("Works"));
    setText(d, "Log message:", text);
    pressOk(d);
    QTRY_VERIFY(!d->isVisible());
  }
  // Joins column 1 of the rows from top to bottom, so one string comparison checks the order and
  // the number of tasks together.
  auto details = [&] {
    QStringList v;
    for (int i = 0; i < win.tasks()->model()->rowCount(); ++i) v << Window::cell(win.tasks(), i, 1);
    return v.join(',');
  };
  QCOMPARE(details(), QStringLiteral("a,b,c"));
  QCOMPARE(win.w->findChild<QTreeView*>() != nullptr, true);

  // The file's modification time is the evidence that a refused move writes nothing. It has to be
  // read before the click.
  auto before = std::filesystem::last_write_time(f.job("a.json"));
  Window::click(win.tasks(), 0);
  win.button(" Up ")->click();  // the first task cannot go up: nothing is saved
  QCOMPARE(std::filesystem::last_write_time(f.job("a.json")), before);
  // Task a moves from row 0 to row 1 and the selection goes with it. That is why the menu command
  // below moves the same task again without another click, from b,a,c to b,c,a.
  win.button("Down")->click();
  QCOMPARE(details(), QStringLiteral("b,a,c"));
  QCOMPARE(win.tasks()->selectionModel()->selectedRows().value(0).row(), 1);
  win.menu("Task", "Down")->trigger();
  QCOMPARE(details(), QStringLiteral("b,c,a"));
  // The first timestamp predates two successful moves, so a new one is needed before testing the
  // refused move at the bottom.
  before = std::filesystem::last_write_time(f.job("a.json"));
  win.button("Down")->click();  // already last
  QCOMPARE(details(), QStringLiteral("b,c,a"));
  QCOMPARE(std::filesystem::last_write_time(f.job("a.json")), before);

  // Row 1 is c. Cancel must leave both the list and the selection alone, because the delete
  // further down relies on c still being selected.
  Window::click(win.tasks(), 1);
  win.key(Qt::Key_D, Qt::ControlModifier);
  QCOMPARE(answerBox(QMessageBox::Cancel),
           QStringLiteral("Confirm: Do you want to delete selected task?"));
  QCOMPARE(details(), QStringLiteral("b,c,a"));
  win.button("Delete Task")->click();
  answerBox(QMessageBox::Ok);
  QCOMPARE(details(), QStringLiteral("b,a"));
  // With c gone, row 1 is a, the last row, and the selection stays at that index.
  QCOMPARE(win.tasks()->selectionModel()->selectedRows().value(0).row(), 1);
  // Loading the file again shows that the deletion reached the disk. The size is compared first
  // because a failed QCOMPARE leaves the test, which keeps the index 1 within bounds.
  auto saved = serv::LoadFile(f.job("a.json"));
  QVERIFY(saved);
  QCOMPARE((*saved)->tasks.size(), size_t(2));
  QCOMPARE((*saved)->tasks[1]->String(), std::string("a"));
}

void TaskListTest::scheduleListRules() {
  Folders f;
  auto schedule = std::make_unique<tasks::Schedule>();
  schedule->Name = "schedule";
  // The expressions have six fields, seconds first, so "0 0 1 * * *" means one o'clock at night.
  schedule->Cron = std::vector<std::string>{"0 0 1 * * *", "*/7 * * * * *"};
  std::vector<std::unique_ptr<serv::Task>> tasks;
  tasks.push_back(std::move(schedule));
  writeJob(f, "a.json", std::move(tasks));
  Window win(f);
  Window::click(win.tasks(), 0);
  win.menu("Task", "Edit")->trigger();
  gui::FormDialog* d = dialog("Schedule Task");
  QVERIFY(d);
  auto* combo = d->findChild<QComboBox*>();
  auto* events = d->findChild<QTreeWidget*>();
  QPushButton* add = pushButton(d, "Add");
  QPushButton* remove = pushButton(d, "Delete");
  QCOMPARE(combo->currentText(), QStringLiteral("Every 2 minutes"));
  QCOMPARE(combo->count(), 33);
  QCOMPARE(events->headerItem()->text(0), QStringLiteral("Events:"));
  QCOMPARE(events->topLevelItemCount(), 2);
  QCOMPARE(events->topLevelItem(0)->text(0), QStringLiteral("1 AM"));
  // not an offered schedule
  QCOMPARE(events->topLevelItem(1)->text(0), QString());

  // Adding a schedule twice is refused with a message. The count of 3 after the next add also
  // shows that the refused one left no row behind.
  combo->setCurrentText("1 AM");
  add->click();
  QCOMPARE(d->messageLine()->text(), QStringLiteral("\"1 AM\" is already on the list."));
  combo->setCurrentText("12 PM (noon)");
  add->click();
  QCOMPARE(events->topLevelItemCount(), 3);
  QVERIFY(events->topLevelItem(0)->isSelected());
  // The rows are "1 AM", the blank one and "12 PM (noon)". Deleting the first leaves the blank row
  // on top.
  remove->click();  // the selected first row
  QCOMPARE(events->topLevelItem(0)->text(0), QString());
  pressOk(d);
  QTRY_VERIFY(!d->isVisible());
  auto saved = serv::LoadFile(f.job("a.json"));
  QCOMPARE(dynamic_cast<tasks::Schedule&>(*(*saved)->tasks[0]).Cron.value(),
           std::vector<std::string>{"0 0 12 * * *"});

  // This is a second dialog, so the list and the button are looked up again. The earlier pointers
  // belong to the first one.
  win.menu("Task", "Edit")->trigger();
  d = dialog("Schedule Task");
  events = d->findChild<QTreeWidget*>();
  remove = pushButton(d, "Delete");
  events->setCurrentItem(events->topLevelItem(0));
  remove->click();
  QVERIFY(!remove->isEnabled());
  pressOk(d);
  QTRY_VERIFY(!d->isVisible());
  // The raw text is searched because an emptied list must be stored as an empty array, not as null
  // or a missing key.
  QVERIFY(testsupport::readFile(f.job("a.json")).find("\"Cron\": []") != std::string::npos);
}

void TaskListTest::passwordsAreShownOnlyWhenAsked() {
  Folders f;
  writeJob(f, "a.json");
  Window win(f);
  // Each entry holds the task type passed to choose, the title of its dialog and the label of the
  // masked edit. The ODBC connection string is masked as a whole because it can contain a
  // password.
  for (auto [typ, title, label] :
       {std::tuple{0, "Email Task", "Your password:"}, std::tuple{8, "FTP Task", "Password:"},
        std::tuple{9, "ODBC Execute Task", "Connection:"}}) {
    choose(win, typ);
    gui::FormDialog* d = dialog(title);
    QVERIFY2(d, title);
    QLineEdit* edit = field(d, label);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    checkBox(d, "Show password")->click();
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    checkBox(d, "Show password")->click();
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    d->reject();
    QTRY_VERIFY(!d->isVisible());
  }
}

void TaskListTest::odbcTestButton() {
  testsupport::useTestOdbcConfig();
  testsupport::PgServer server;
  std::string wrongPassword = server.conn();
  // Swaps the password inside a valid connection string, so the login fails for that reason alone.
  // If the password were not found, replace would throw std::out_of_range.
  wrongPassword.replace(wrongPassword.find(testsupport::PgServer::kPassword),
                        std::string_view(testsupport::PgServer::kPassword).size(), "Wrong-Pw-4711");
  Folders f;
  writeJob(f, "a.json");
  Window win(f);
  choose(win, 10);
  gui::FormDialog* d = dialog("ODBC Has Data Task");
  QVERIFY(d->messageLine()->text().startsWith("Example: DSN="));
  QPushButton* test = pushButton(d, "Test");
  test->click();
  QCOMPARE(d->messageLine()->text(), QStringLiteral("Connection can not be blank."));

  // The patterns must match the whole message, so braces, brackets and literal dots are escaped.
  // The dot option lets ".*" run across line breaks in driver messages.
  struct Case {
    std::string conn;
    QString shown;  // a pattern for the whole message line
  } cases[] = {
      {testsupport::sqliteConn(f.home / "test.db"), "Connected\\."},
      {server.conn(), "Connected\\."},
      {"DSN=nowhere",
       "SQLDriverConnect: \\{IM002\\} \\[unixODBC\\]\\[Driver Manager\\]Data source "
       "name not found and no default driver specified"},
      {wrongPassword,
       "SQLDriverConnect: \\{08001\\} .*password authentication failed for user \"vemo\"\\s*"},
  };
  for (const Case& c : cases) {
    setText(d, "Connection:", QString::fromStdString(c.conn));
    test->click();
    QString shown = d->messageLine()->text();
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(c.shown),
                                QRegularExpression::DotMatchesEverythingOption)
                 .match(shown)
                 .hasMatch(),
             qPrintable(shown));
    // Neither password may reach the message line, whether the connection succeeds or fails.
    QVERIFY2(!shown.contains("Wrong-Pw-4711") && !shown.contains(testsupport::PgServer::kPassword),
             qPrintable(shown));
  }
  d->reject();
}

void TaskListTest::folderChooserFillsTheEdit() {
  Folders f;
  writeJob(f, "a.json");
  Window win(f);
  choose(win, 17);
  gui::FormDialog* d = dialog("EDI X12 Split Task");
  QCOMPARE(d->focusWidget(), field(d, "Input directory:"));
  QPushButton* browse = pushButton(d, "...", field(d, "Input directory:"));
  QVERIFY(browse);
  browse->click();
  QFileDialog* chooser = nullptr;
  // The assignment sits inside the retried condition because the chooser may appear some time
  // after the click. The && keeps isVisible from being called on a null pointer.
  QTRY_VERIFY((chooser = d->findChild<QFileDialog*>()) && chooser->isVisible());
  QCOMPARE(chooser->windowTitle(), QStringLiteral("Select path for input files"));
  chooser->selectFile(QString::fromStdString(f.jobs));
  // QFileDialog declares accept as protected, while it is public in QDialog. The cast makes the
  // call legal, and virtual dispatch still runs the file dialog's version.
  static_cast<QDialog*>(chooser)->accept();
  QTRY_COMPARE(field(d, "Input directory:")->text(), QString::fromStdString(f.jobs));
  d->reject();
}

// Supplies main with a QApplication and runs the slots. The moc include below it is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TaskListTest)
#include "tasklist_test.moc"
