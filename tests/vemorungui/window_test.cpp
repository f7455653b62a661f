// The main window as the operator sees it: the lists, the enable rules, the
// commands on jobs, notifications of running jobs, and job files that fail
// to load or change on disk.
#include <QTest>

#include "harness.h"
#include "serv/job.h"
#include "tasks/log.h"
#include "tasks/pause.h"
#include "tasks/tarquil2.h"

using guitest::answerBox;
using guitest::Folders;
using guitest::Window;
using guitest::writeJob;

namespace {

// Builds the task directly, without a dialog. The text appears in column 1 of the task list and,
// once the task has run, in column 2 of the log list.
std::unique_ptr<serv::Task> logTask(const std::string& text) {
  auto t = std::make_unique<tasks::Log>();
  t->Name = "log";
  t->UID = serv::GenUUID();
  t->Text = text;
  return t;
}

// A pause of 600 seconds serves the tests below as a job that keeps running until it is stopped.
std::unique_ptr<serv::Task> pauseTask(int seconds) {
  auto t = std::make_unique<tasks::Pause>();
  t->Name = "pause";
  t->UID = serv::GenUUID();
  t->Seconds = seconds;
  return t;
}

// A braced initializer list cannot hold unique_ptr, since its elements would have to be copied.
// The fold moves the arguments in one by one, in order, converting each to the base pointer.
// Without arguments it does nothing and the result is a job with no tasks.
template <typename... T>
std::vector<std::unique_ptr<serv::Task>> list(T... t) {
  std::vector<std::unique_ptr<serv::Task>> v;
  (v.push_back(std::move(t)), ...);
  return v;
}

}  // namespace

// The tests write their job files before they build the window, which loads them on construction.
// What arrives later from running jobs or from the disk is awaited with the QTRY macros, while
// effects of a click or key are often compared at once.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void startsWithTheJobsOfTheFolder();
  void aJobFileThatDoesNotLoadIsReportedAndTheOthersLoad();
  void runningJobShowsIconControlsAndLogRows();
  void runAndStopControlsFollowTheSelectedJob();
  void logListShowsTheNewest500RowsNewestFirst();
  void runSelectedTaskNeedsATask();
  void deleteJobAsksAndRemovesItsFiles();
  void clearLogEmptiesTheList();
  void errorRebuildWithoutSelectionSelectsLastJob();
  void tarquil2TaskOpensNoDialog();
  void jobFileChangedOnDiskIsReloaded();
  void jobFileChangedOnDiskIsNotOverwritten();
  void aboutBox();
};

void WindowTest::startsWithTheJobsOfTheFolder() {
  Folders f;
  writeJob(f, "b.json", list(logTask("one"), pauseTask(3)));
  // The files are written in a different order from the one expected in the list, which goes by
  // name. A.json and a.json must be two files, so the test needs a case-sensitive file system.
  writeJob(f, "A.json", list());
  writeJob(f, "a.json", list(logTask("x")));
  Window win(f);
  QCOMPARE(win.w->windowTitle(), QStringLiteral("Quessel VEMO Server"));
  QTreeView* jobs = win.jobs();
  QCOMPARE(jobs->model()->rowCount(), 3);
  QCOMPARE(Window::cell(jobs, 0, 0), QStringLiteral("A.json"));
  QCOMPARE(Window::cell(jobs, 1, 0), QStringLiteral("a.json"));
  QCOMPARE(Window::cell(jobs, 2, 0), QStringLiteral("b.json"));
  QCOMPARE(jobs->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Last Error"));
  // Icon 0 stands for an idle job and 1 for a running one.
  QCOMPARE(win.icon(0), 0);
  QCOMPARE(win.w->jobPosition(), 0);

  Window::click(jobs, 2);
  QCOMPARE(win.tasks()->model()->rowCount(), 2);
  QCOMPARE(Window::cell(win.tasks(), 0, 0), QStringLiteral("log"));
  QCOMPARE(Window::cell(win.tasks(), 1, 1), QStringLiteral("3 sec."));
  // Without a task selected before, the rebuilt task list selects its last row.
  QCOMPARE(win.tasks()->selectionModel()->selectedRows().value(0).row(), 1);

  // With a job but no task selected, task editing is off and running is on.
  Window::click(jobs, 0);
  QCOMPARE(win.tasks()->model()->rowCount(), 0);
  QVERIFY(win.menu("Job", "Edit")->isEnabled());
  QVERIFY(win.menu("Task", "Add")->isEnabled());
  QVERIFY(!win.menu("Task", "Edit")->isEnabled());
  QVERIFY(!win.button("Delete Task")->isEnabled());
  QVERIFY(win.button("Run")->isEnabled());
  QVERIFY(!win.button("Stop")->isEnabled());
  QVERIFY(!win.menu("Job", "Stop All")->isEnabled());
  Window::click(jobs, 2);
  Window::click(win.tasks(), 0);
  QVERIFY(win.menu("Task", "Edit")->isEnabled());
  // Up is enabled even for the first row. The enable rule looks at whether a task is selected, not
  // at whether it can move.
  QVERIFY(win.button(" Up ")->isEnabled());
}

void WindowTest::aJobFileThatDoesNotLoadIsReportedAndTheOthersLoad() {
  Folders f;
  std::filesystem::create_directories(f.jobs);
  writeJob(f, "a.json", list(logTask("a")));
  // The value of Verbose is a string, which the loader refuses. The bad file lies between a.json
  // and c.json, so finding c.json in row 1 shows that loading went on after the failure.
  testsupport::writeFile(f.job("b.json"), "{\"Options\": {\"Verbose\": \"yes\"}}");
  writeJob(f, "c.json", list(logTask("c")));
  Window win(f);
  QString said = answerBox();
  QVERIFY2(said.startsWith("Error: b.json: json: cannot unmarshal string"), qPrintable(said));
  QCOMPARE(win.jobs()->model()->rowCount(), 2);
  QCOMPARE(Window::cell(win.jobs(), 1, 0), QStringLiteral("c.json"));
}

void WindowTest::runningJobShowsIconControlsAndLogRows() {
  Folders f;
  // The log task gives one row straight away, then the pause holds the job in its running state
  // while the controls are checked.
  writeJob(f, "run.json", list(logTask("hello"), pauseTask(600)));
  Window win(f);
  // A task is selected on purpose: without one, the task commands would be disabled anyway and the
  // checks below would prove nothing about the running job.
  Window::click(win.tasks(), 0);
  win.button("Run")->click();
  QTRY_COMPARE(win.icon(0), 1);
  QVERIFY(!win.button("Run")->isEnabled());
  QVERIFY(win.button("Stop")->isEnabled());
  QVERIFY(win.menu("Job", "Stop All")->isEnabled());
  for (const char* item : {"Edit", "Delete"}) QVERIFY(!win.menu("Job", item)->isEnabled());
  for (const char* item : {"Add", "Edit", "Delete", "Down", "Up"}) {
    QVERIFY2(!win.menu("Task", item)->isEnabled(), item);
  }
  QTRY_COMPARE(win.logs()->model()->rowCount(), 1);
  QCOMPARE(Window::cell(win.logs(), 0, 1), QStringLiteral("log"));
  QCOMPARE(Window::cell(win.logs(), 0, 2), QStringLiteral("hello"));

  // A double click does nothing while a job runs.
  Window::doubleClick(win.jobs(), 0);
  // Nothing can be awaited when nothing should happen, so the event loop gets 50 ms in which a
  // dialog could show up.
  QTest::qWait(50);
  QVERIFY(!guitest::dialog("Job") || !guitest::dialog("Job")->isVisible());

  // Ctrl+8 stops the selected job. The icon has to change within the QTRY timeout, far less than
  // 600 seconds, so the pause must end early.
  win.key(Qt::Key_8, Qt::ControlModifier);
  QTRY_COMPARE(win.icon(0), 0);
  // The buttons get a wait of their own, so the test does not assume that they change at the same
  // moment as the icon.
  QTRY_VERIFY(win.button("Run")->isEnabled());
  QVERIFY(!win.button("Stop")->isEnabled());
  QVERIFY(win.menu("Task", "Edit")->isEnabled());
}

void WindowTest::runAndStopControlsFollowTheSelectedJob() {
  Folders f;
  writeJob(f, "a.json", list(pauseTask(600)));
  writeJob(f, "b.json", list(pauseTask(600)));
  Window win(f);
  Window::click(win.jobs(), 1);
  win.key(Qt::Key_F5, Qt::ControlModifier);  // Job > Run: b runs
  QTRY_COMPARE(win.icon(1), 1);
  // Job a is idle while b runs, so the buttons must follow the selected job and not the state of
  // the whole server.
  Window::click(win.jobs(), 0);
  QVERIFY(win.button("Run")->isEnabled());
  QVERIFY(!win.button("Stop")->isEnabled());
  win.key(Qt::Key_F5);  // Run All: a starts too
  QTRY_COMPARE(win.icon(0), 1);
  QVERIFY(!win.button("Run")->isEnabled());
  QVERIFY(win.button("Stop")->isEnabled());
  // Stops b through the runtime, not through the window. The selection stays on a, and news about
  // another job must not switch off its Stop button.
  win.rt->Stop("b.json");
  QTRY_COMPARE(win.icon(1), 0);
  // a, the selected job, still runs.
  QVERIFY(win.button("Stop")->isEnabled());
  win.key(Qt::Key_F8);  // Stop All
  QTRY_COMPARE(win.icon(0), 0);
  QVERIFY(!win.menu("Job", "Stop All")->isEnabled());
}

void WindowTest::logListShowsTheNewest500RowsNewestFirst() {
  Folders f;
  writeJob(f, "log.json", list());
  serv::Job job;
  // The prefix is the job path without an extension, so these rows become the log of log.json.
  // They are written before the window exists and are read when it opens.
  job.prefix = f.job("log");
  for (int i = 1; i <= 800; ++i) job.Log("row", std::to_string(i), "");
  Window win(f);
  QCOMPARE(win.logs()->model()->rowCount(), 500);
  QCOMPARE(Window::cell(win.logs(), 0, 2), QStringLiteral("800"));
  // Rows 800 down to 301 make 500, so the oldest one shown is 800 - 500 + 1 = 301.
  QCOMPARE(Window::cell(win.logs(), 499, 2), QStringLiteral("301"));
  QCOMPARE(win.logs()->model()->headerData(0, Qt::Horizontal).toString(),
           QStringLiteral("Timestamp"));
}

void WindowTest::runSelectedTaskNeedsATask() {
  Folders f;
  writeJob(f, "a.json", list(logTask("x")));
  Window win(f);
  // The window selects a task by itself when it opens. Without this line F6 would run that task
  // instead of showing the message.
  win.tasks()->clearSelection();
  win.key(Qt::Key_F6);
  QCOMPARE(answerBox(),
           QStringLiteral(
               "Information: No task selected. Select task you want to run and click this again"));
  Window::click(win.tasks(), 0);
  win.key(Qt::Key_F6);
  QTRY_COMPARE(win.logs()->model()->rowCount(), 1);
  // Waits for the job to be idle again, so that the window is not torn down during a run.
  QTRY_COMPARE(win.icon(0), 0);
}

void WindowTest::deleteJobAsksAndRemovesItsFiles() {
  Folders f;
  writeJob(f, "a.json", list(logTask("x")));
  writeJob(f, "b.json", list());
  // The .csv next to the job file is its log, and deleting the job must remove both.
  testsupport::writeFile(f.job("a.csv"), "row\r\n");
  Window win(f);
  win.menu("Job", "Delete")->trigger();
  QCOMPARE(answerBox(QMessageBox::Cancel),
           QStringLiteral("Confirm: Do you want to delete selected job?"));
  QVERIFY(std::filesystem::exists(f.job("a.json")));
  win.menu("Job", "Delete")->trigger();
  // The icon is read while the box is still open, because answerBox closes it.
  QVERIFY(guitest::messageBox()->icon() == QMessageBox::Warning);
  answerBox(QMessageBox::Ok);
  QVERIFY(!std::filesystem::exists(f.job("a.json")));
  QVERIFY(!std::filesystem::exists(f.job("a.csv")));
  QCOMPARE(win.jobs()->model()->rowCount(), 1);
  // Job b has moved up to row 0 and is now the selected one.
  QCOMPARE(win.w->jobPosition(), 0);
}

void WindowTest::clearLogEmptiesTheList() {
  Folders f;
  writeJob(f, "a.json", list());
  // One log row of four fields, the last of them empty. The quotes keep the blanks around m.
  testsupport::writeFile(f.job("a.csv"), "t,\" m \",x,\r\n");
  Window win(f);
  QCOMPARE(win.logs()->model()->rowCount(), 1);
  win.key(Qt::Key_L, Qt::ControlModifier);
  QCOMPARE(win.logs()->model()->rowCount(), 0);
  // Clearing deletes the log file as well, so the rows would not return when the window is opened
  // again.
  QVERIFY(!std::filesystem::exists(f.job("a.csv")));
}

void WindowTest::errorRebuildWithoutSelectionSelectsLastJob() {
  Folders f;
  writeJob(f, "a.json", list());
  writeJob(f, "b.json", list());
  Window win(f);
  win.jobs()->clearSelection();
  // Setting an error makes the window rebuild its job list. The test waits for the text first,
  // since the position changes with that rebuild: of two jobs, the last has index 1.
  win.rt->SetErr("a.json", base::Error("broken"));
  QTRY_COMPARE(Window::cell(win.jobs(), 0, 1), QStringLiteral("broken"));
  QCOMPARE(win.w->jobPosition(), 1);
}

void WindowTest::tarquil2TaskOpensNoDialog() {
  Folders f;
  auto t = std::make_unique<tasks::Tarquil2>();
  t->Name = "tarquil2";
  writeJob(f, "a.json", list(std::move(t)));
  Window win(f);
  QCOMPARE(Window::cell(win.tasks(), 0, 0), QStringLiteral("tarquil2"));
  Window::doubleClick(win.tasks(), 0);
  QTest::qWait(50);
  // Checks for any modal widget instead of a certain title, so a dialog with an unexpected name
  // would be noticed too.
  QVERIFY(!QApplication::activeModalWidget());
}

void WindowTest::jobFileChangedOnDiskIsReloaded() {
  Folders f;
  writeJob(f, "a.json", list(logTask("old")));
  Window win(f);
  // Both files are written behind the window's back, one changed and one new. The task count going
  // from 1 to 2 signals the reload, and z.json must be listed by then without another wait.
  writeJob(f, "a.json", list(logTask("new"), pauseTask(1)));
  writeJob(f, "z.json", list());
  QTRY_COMPARE_WITH_TIMEOUT(win.tasks()->model()->rowCount(), 2, 5000);
  QCOMPARE(Window::cell(win.tasks(), 0, 1), QStringLiteral("new"));
  QCOMPARE(win.jobs()->model()->rowCount(), 2);

  testsupport::writeFile(f.job("a.json"), "{broken");
  QString said = answerBox();
  QVERIFY2(said.startsWith("Error: a.json: "), qPrintable(said));
  // the job stays as it was
  QCOMPARE(Window::cell(win.tasks(), 0, 1), QStringLiteral("new"));
}

void WindowTest::jobFileChangedOnDiskIsNotOverwritten() {
  Folders f;
  writeJob(f, "a.json", list(logTask("one"), logTask("two")));
  Window win(f);
  std::string theirs;
  {
    // A separate Job object plays the other program, so the window's own copy knows nothing of
    // this save. SaveFile returns an error, hence the negation for success.
    serv::Job other;
    other.addTask(logTask("theirs"));
    QVERIFY(!other.SaveFile(f.job("a.json")));
    theirs = testsupport::readFile(f.job("a.json"));
  }
  // Before the window has looked again, a change of the task order is refused.
  Window::click(win.tasks(), 0);
  win.button("Down")->click();
  QString said = answerBox();
  QCOMPARE(said,
           QStringLiteral(
               "Information: Can not save job. a.json was changed on disk by another program"));
  // The bytes are compared because a refused save must not touch the file at all.
  QCOMPARE(testsupport::readFile(f.job("a.json")), theirs);
  // The window later loads the other program's version, and the refused reordering is lost with
  // the two old tasks.
  QTRY_COMPARE_WITH_TIMEOUT(win.tasks()->model()->rowCount(), 1, 5000);
  QCOMPARE(Window::cell(win.tasks(), 0, 1), QStringLiteral("theirs"));
}

void WindowTest::aboutBox() {
  // No job is written here, so this also opens the window without any jobs.
  Folders f;
  Window win(f);
  win.menu("Help", "About")->trigger();
  QCOMPARE(answerBox(), QStringLiteral("Information: VEMO Server version 1.9"));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
