// The task-kind chooser and the dialog of every kind: defaults, checks in
// their order, what OK stores and what Cancel leaves.
#include "vemorungui/taskdialogs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "harness.h"
#include "serv/job.h"
#include "tasks/fileop.h"
#include "tasks/pause.h"
#include "tasks/schedule.h"

using guitest::answerBox;
using guitest::checkBox;
using guitest::choose;
using guitest::dialog;
using guitest::field;
using guitest::Folders;
using guitest::pressOk;
using guitest::setText;
using guitest::Window;
using guitest::writeJob;

namespace {

// One step of a dialog's checks: the value that makes the check fail, the
// message it then shows (in an information box when `box`), and the value
// that passes.
struct Step {
  // Passed to setField, so it has to match the dialog's own label text exactly. Two steps in a row
  // may share a label, which tests two failing values of one input, as the Pause kind does.
  const char* label;
  // An empty string is a real value here: it clears whatever default the dialog put into the
  // input, so that the blank check can fail.
  const char* bad;
  const char* message;
  // Typed once the last step of this label has shown its message. The first Pause step has a
  // follower with the same label, so its empty value is not entered.
  const char* good;
  // Decides where the message is read: true takes it from a box that has to be answered, false
  // from the dialog's message line.
  bool box = false;
};

// One row of the table that drives everyKindChecksInOrderAndIsAdded: how to choose the kind, which
// dialog must appear, and which checks it runs before it accepts.
struct Kind {
  // The number handed to choose(). In kinds() it also equals the entry's position, and therefore
  // the row of the added task in the job.
  int typ;
  const char* title;  // empty: no dialog
  // The entry expected in the saved job's TaskTypes. It is not unique: five file kinds share
  // "fileop" and differ in their Action.
  const char* keyword;
  // In the order in which the dialog runs its checks. Left empty, as for Schedule, the first OK
  // must already be accepted.
  std::vector<Step> steps;
};

// Keep the entries in the order of typ, without gaps: the test adds one task for each entry and
// later reads tasks[3], tasks[6] and tasks[12] as the copy, polling and pause tasks. A new kind
// belongs at the end, and the count of 20 in chooserStartsAtFilePolling has to grow with it.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {0,
       "Email Task",
       "email",
       {{"Server with port:", "", "Server can not be blank.", "mail.example.com:25"},
        {"Your email:", "", "Your email can not be blank.", "me@example.com"},
        {"Your password:", "", "Password can not be blank.", "secret"},
        {"Send to email:", "", "Email to address can not be blank.", "you@example.com"}}},
      {1,
       "Executable Task",
       "exec",
       {{"Executable:", "", "Missing executable command", "/bin/true", true}}},
      {2, "", "exit", {}},
      {3,
       "File Copy Task",
       "fileop",
       {{"Source directory:", "", "Source directory can not be empty.", "/in"},
        {"File pattern:", "", "File pattern can not be empty.", "*.edi"},
        {"Destination directory:", "", "Destination directory can not be empty.", "/out"},
        {"Limit:", "many", "Limit has to be a number.", "+2"}}},
      {4,
       "File Delete Task",
       "fileop",
       {{"Source directory:", "", "Source directory can not be empty.", "/in"},
        {"File pattern:", "", "File pattern can not be empty.", "*.tmp"}}},
      {5,
       "File Move Task",
       "fileop",
       {{"Source directory:", "", "Source directory can not be empty.", "/in"},
        {"File pattern:", "", "File pattern can not be empty.", "*"},
        {"Destination directory:", "", "Destination directory can not be empty.", "/out"},
        {"Limit:", "1.5", "Limit has to be a number.", "-1"}}},
      {6,
       "File Polling Task",
       "fileop",
       {{"Source directory:", "", "Source directory can not be empty.", "/in"},
        {"File pattern:", "", "File pattern can not be empty.", "*.x12"}}},
      {7,
       "File Watch Task",
       "fileop",
       {{"Source directory:", "", "Source directory can not be empty.", "/in"},
        {"File pattern:", "", "File pattern can not be empty.", "*.x12"}}},
      {8,
       "FTP Task",
       "ftp",
       {{"FTP server:", "", "FTP server can not be empty.", "ftp.example.com:21"},
        {"Local directory:", "", "Source directory can not be empty.", "/out"},
        {"File pattern:", "", "File pattern can not be empty.", "*.997"},
        {"User name:", "", "User name can not be empty.", "edi"},
        {"Password:", "", "Password can not be empty.", "pw"}}},
      {9,
       "ODBC Execute Task",
       "odbc_exec",
       {{"Connection:", "", "Connection can not be blank.", "DSN=x"},
        {"SQL:", "", "SQL can not be blank.", "UPDATE t SET a = 1"}}},
      {10,
       "ODBC Has Data Task",
       "odbc_has",
       {{"Connection:", "", "Connection can not be blank.", "DSN=x"},
        {"SQL:", "", "SQL can not be blank.", "SELECT 1 FROM t"}}},
      {11, "Schedule Task", "schedule", {}},
      {12,
       "Pause Task",
       "pause",
       {{"Pause in seconds:", "", "Missing seconds", "", true},
        {"Pause in seconds:", "abc", "Seconds has to be a number", "7", true}}},
      {13, "Log Task", "log", {{"Log message:", "", "Missing text for the message", "hi", true}}},
      {14,
       "Validation Task",
       "validator",
       {{"Input directory:", "", "Input directory can not be empty.", "/in"},
        {"File pattern:", "", "File pattern can not be empty.", "*.edi"}}},
      {15,
       "Tarquil 1.x Task",
       "tarquil1",
       {{"Input:", "", "Input file or directory can not be empty.", "/in/*.txt"},
        {"Output:", "", "Output file or directory can not be empty.", "/out/x.txt"},
        {"Map file:", "", "Map file can not be empty.", "/maps/a.tqm"}}},
      {16,
       "Custom Task",
       "custom",
       {{"Executable:", "", "Missing executable command", "/bin/true", true}}},
      {17,
       "EDI X12 Split Task",
       "x12split",
       {{"Input directory:", "", "Input directory can not be empty.", "/in"},
        {"File pattern:", "", "File pattern can not be empty.", "*.x12"}}},
      {18,
       "Tarquil Lite Task",
       "tarquil_lite",
       {{"Input:", "", "Input file or directory can not be empty.", "/in/*.edi"},
        {"Output:", "", "Output file or directory can not be empty.", "$date_out.csv"},
        {"Map file:", "", "Map file can not be empty.", "/maps/a.tmap"}}},
      {19,
       "AS2 Task",
       "as2",
       {{"Partner:", "", "Partner can not be empty.", "acme"},
        {"Partner AS2 ID:", "", "Partner AS2 ID can not be empty.", "ACME"},
        {"Our AS2 ID:", "", "Our AS2 ID can not be empty.", "VEMO"},
        {"Partner URL:", "", "Partner URL can not be empty.", "https://as2.example.com/as2"},
        {"Partner certificate:", "", "Partner certificate can not be empty.", "/keys/acme.pem"},
        {"Our certificate:", "", "Our certificate can not be empty when signing.",
         "/keys/vemo.pem"},
        {"Our private key:", "", "Our private key can not be empty when signing.",
         "/keys/vemo.key"},
        {"Source directory:", "", "Source directory can not be empty.", "/out"},
        {"File pattern:", "", "File pattern can not be empty.", "*.x12"}}},
  };
  return all;
}

// Some labels belong to multi-line inputs, others to single-line ones. The lookup for a
// QPlainTextEdit gives null when the label has none, and the text then goes through setText, so
// the table need not say which sort of input a label names.
void setField(QWidget* d, const QString& label, const QString& text) {
  if (auto* multi = field<QPlainTextEdit>(d, label)) {
    multi->setPlainText(text);
    return;
  }
  setText(d, label, text);
}

// The message a failed check showed: the message line, or an information box.
QString shown(gui::FormDialog* d, bool box) { return box ? answerBox() : d->messageLine()->text(); }

}  // namespace

// The tests share no state: each makes its own Folders and then a Window over them, in that order,
// so that the window is destroyed before its folders. A job the test needs is written before the
// window is built.
class TaskDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void chooserNeedsAJob();
  void chooserStartsAtFilePolling();
  void everyKindChecksInOrderAndIsAdded();
  void ftpRefusesSslAndSshTogether();
  void cancelAfterAFailedCheckLeavesTheTask();
  void editingFollowsTheFileAction();
  void as2KeepsThePartnershipInItsOwnFile();
};

void TaskDialogsTest::chooserNeedsAJob() {
  Folders f;
  Window win(f);
  // The menu entry is disabled without a job, so the test calls showTaskDlg directly to reach the
  // function's own refusal.
  QVERIFY(!win.menu("Task", "Add")->isEnabled());
  gui::showTaskDlg(*win.w);
  QCOMPARE(answerBox(), QStringLiteral("Error: Please select job"));
}

void TaskDialogsTest::chooserStartsAtFilePolling() {
  Folders f;
  writeJob(f, "a.json");
  Window win(f);
  // No job is clicked first: the window has to come up with its one job already selected, or this
  // would end in the "Please select job" error.
  win.button("Add Task")->click();
  gui::FormDialog* chooser = dialog("Task");
  QVERIFY(chooser);
  auto* combo = chooser->findChild<QComboBox*>();
  QCOMPARE(combo->currentText(), QStringLiteral("File Polling"));
  QCOMPARE(combo->count(), 20);
  QCOMPARE(combo->itemText(18), QStringLiteral("Tarquil Lite"));
  QCOMPARE(combo->itemText(19), QStringLiteral("AS2"));
  combo->setCurrentIndex(2);  // Exit: added at once
  pressOk(chooser);
  QTRY_COMPARE(win.tasks()->model()->rowCount(), 1);
  QCOMPARE(Window::cell(win.tasks(), 0, 0), QStringLiteral("exit"));
  // Exit has no dialog of its own, so once its row is there no modal window may be left open.
  QVERIFY(!QApplication::activeModalWidget());
}

// Adds one task of each kind to the same job through the real dialogs, then loads the job file to
// see what was stored. For Email, all four inputs start blank; the first OK complains about the
// server, the server is filled in, the next OK complains about the sender's address, and so on
// until a fifth OK closes the dialog.
void TaskDialogsTest::everyKindChecksInOrderAndIsAdded() {
  Folders f;
  writeJob(f, "all.json");
  Window win(f);
  std::vector<std::string> keywords;
  for (const Kind& kind : kinds()) {
    choose(win, kind.typ);
    keywords.push_back(kind.keyword);
    if (!*kind.title) {
      // A kind without a title is added by the chooser alone. The keyword was pushed just before,
      // so the number of keywords is the number of rows expected.
      QTRY_COMPARE(win.tasks()->model()->rowCount(), static_cast<int>(keywords.size()));
      continue;
    }
    gui::FormDialog* d = dialog(kind.title);
    QVERIFY2(d, kind.title);
    // Every failing value first; each OK shows the next step's message.
    QStringList set;
    // A label seen before is skipped, so it keeps the bad value of its first step: Pause starts
    // blank, not with "abc". Having all inputs bad at once is what proves the order, since a wrong
    // order would show another input's message.
    for (const Step& step : kind.steps) {
      if (set.contains(step.label)) continue;
      set << step.label;
      setField(d, step.label, step.bad);
    }
    for (size_t i = 0; i < kind.steps.size(); ++i) {
      const Step& step = kind.steps[i];
      // The second bad value of the same input is typed only now, after the first one has had its
      // message. For Pause, i = 1 puts "abc" over the blank text.
      if (i > 0 && std::string(kind.steps[i - 1].label) == step.label)
        setField(d, step.label, step.bad);
      pressOk(d);
      QString expected = QString::fromUtf8(step.message);
      // answerBox() returns the kind of box before its text, while the message line holds the text
      // alone.
      if (step.box) expected.prepend(QStringLiteral("Information: "));
      QCOMPARE(shown(d, step.box), expected);
      QVERIFY(d->isVisible());
      // The input is corrected only when no further step tests it; otherwise the next round
      // replaces its value with another bad one.
      if (i + 1 == kind.steps.size() || std::string(kind.steps[i + 1].label) != step.label) {
        setField(d, step.label, step.good);
      }
    }
    pressOk(d);
    QTRY_VERIFY2(!d->isVisible(), kind.title);
    QCOMPARE(win.tasks()->model()->rowCount(), static_cast<int>(keywords.size()));
    // Adding a task must leave the job selected, because the next round adds its task to the
    // selected job.
    QCOMPARE(win.w->jobPosition(), 0);
  }
  auto saved = serv::LoadFile(f.job("all.json"));
  QVERIFY(saved);
  QCOMPARE((*saved)->options.TaskTypes.value(), keywords);
  // The cast is to a reference, so a task of another type throws std::bad_cast instead of giving a
  // null pointer.
  auto& copy = dynamic_cast<tasks::FileOp&>(*(*saved)->tasks[3]);
  // The dialog was given "+2": a leading plus sign counts as a number and is stored as plain 2.
  QCOMPARE(copy.Limit, std::int64_t(2));
  QCOMPARE(copy.Action, std::int64_t(tasks::OpCopy));
  // Copy and polling are both FileOp with the same keyword, so only Action shows that the right
  // kind was stored.
  QCOMPARE(dynamic_cast<tasks::FileOp&>(*(*saved)->tasks[6]).Action,
           std::int64_t(tasks::OpPolling));
  QCOMPARE(dynamic_cast<tasks::Pause&>(*(*saved)->tasks[12]).Seconds, std::int64_t(7));
  QCOMPARE(Window::cell(win.tasks(), 3, 1), QStringLiteral("copy: /in [*.edi] /out"));
  for (const auto& task : (*saved)->tasks) {
    QCOMPARE(task->ID().size(), size_t(36));
  }
}

// The password is left blank at first while both boxes are ticked. The password message must win,
// which shows that the check for the two boxes runs after the blank checks.
void TaskDialogsTest::ftpRefusesSslAndSshTogether() {
  Folders f;
  writeJob(f, "a.json");
  Window win(f);
  choose(win, 8);
  gui::FormDialog* d = dialog("FTP Task");
  QCOMPARE(d->findChild<QComboBox*>()->currentText(), QStringLiteral("Send files"));
  // The pattern has a default, which is why the loop below does not fill it in.
  QCOMPARE(field(d, "File pattern:")->text(), QStringLiteral("*.*"));
  for (const char* label : {"FTP server:", "Local directory:", "User name:"})
    setText(d, label, "x");
  checkBox(d, "SSL TLS")->click();
  checkBox(d, "SSH")->click();
  pressOk(d);
  QCOMPARE(d->messageLine()->text(), QStringLiteral("Password can not be empty."));
  setText(d, "Password:", "pw");
  pressOk(d);
  QCOMPARE(d->messageLine()->text(), QStringLiteral("Both SLL and SSH can not be selected."));
  // A click toggles the box, so this one clears SSL TLS and leaves SSH as the only choice.
  checkBox(d, "SSL TLS")->click();
  // Index 0 is "Send files"; moving to index 1 is what makes the saved job hold "Send": false.
  d->findChild<QComboBox*>()->setCurrentIndex(1);
  pressOk(d);
  QTRY_VERIFY(!d->isVisible());
  std::string text = testsupport::readFile(f.job("a.json"));
  QVERIFY(text.find("\"Send\": false") != std::string::npos);
  QVERIFY(text.find("\"SSH\": true") != std::string::npos);
}

void TaskDialogsTest::cancelAfterAFailedCheckLeavesTheTask() {
  Folders f;
  auto pause = std::make_unique<tasks::Pause>();
  pause->Name = "pause";
  pause->Seconds = 4;
  std::vector<std::unique_ptr<serv::Task>> tasks;
  tasks.push_back(std::move(pause));
  writeJob(f, "a.json", std::move(tasks));
  // Read before the window opens, so the comparison at the end also catches a write made by merely
  // opening the job or the dialog.
  std::string before = testsupport::readFile(f.job("a.json"));
  Window win(f);
  Window::doubleClick(win.tasks(), 0);
  gui::FormDialog* d = dialog("Pause Task");
  QVERIFY(d);
  QCOMPARE(field(d, "Pause in seconds:")->text(), QStringLiteral("4"));
  setText(d, "Pause in seconds:", "abc");
  pressOk(d);
  // The box has to be answered before the dialog below it can be cancelled.
  QCOMPARE(answerBox(), QStringLiteral("Information: Seconds has to be a number"));
  d->reject();
  QTRY_VERIFY(!d->isVisible());
  // The rejected "abc" must have reached neither the task shown in the table nor the file: the row
  // still reads 4 seconds.
  QCOMPARE(Window::cell(win.tasks(), 0, 1), QStringLiteral("4 sec."));
  QCOMPARE(testsupport::readFile(f.job("a.json")), before);
}

// All six tasks have the same name and type, so the dialog's title can come only from Action.
// Action 3, the sequential move, has no entry in kinds() and is covered here alone.
void TaskDialogsTest::editingFollowsTheFileAction() {
  Folders f;
  std::vector<std::unique_ptr<serv::Task>> tasks;
  // Indexed by the Action number, so the order of the titles must follow the values of the action
  // constants.
  const char* titles[] = {"File Copy Task",    "File Delete Task",
                          "File Move Task",    "File Move Sequential Task",
                          "File Polling Task", "File Watch Task"};
  for (int action = 0; action < 6; ++action) {
    auto op = std::make_unique<tasks::FileOp>();
    op->Name = "fileop";
    op->Action = action;
    op->Dir = "/in";
    op->FilePattern = "*";
    tasks.push_back(std::move(op));
  }
  writeJob(f, "a.json", std::move(tasks));
  Window win(f);
  for (int action = 0; action < 6; ++action) {
    // The tasks were pushed in the order of their actions, so the row number is the action number.
    Window::click(win.tasks(), action);
    win.button("Edit Task")->click();
    gui::FormDialog* d = dialog(titles[action]);
    QVERIFY2(d, titles[action]);
    QCOMPARE(field(d, "Source directory:")->text(), QStringLiteral("/in"));
    d->reject();
    // The dialog must be gone before the next round looks for one by its title.
    QTRY_VERIFY(!d->isVisible());
  }
}

void TaskDialogsTest::as2KeepsThePartnershipInItsOwnFile() {
  Folders f;
  writeJob(f, "a.json");
  // The file is named after the Partner input, so "acme" typed below leads to acme.json.
  const std::string partnerFile = f.jobs + "/as2/partners/acme.json";
  {
    // This window lives only inside the block. The one built later has to read the task and the
    // partnership from disk, not from what this one held in memory.
    Window win(f);
    choose(win, 19);
    gui::FormDialog* d = dialog("AS2 Task");
    QVERIFY(d);
    QCOMPARE(field(d, "File pattern:")->text(), QStringLiteral("*.*"));
    // Every required input is filled, and the URL is wrong only in its scheme. The blank checks
    // therefore pass, and the first OK gets as far as the partner file's check.
    const std::pair<const char*, const char*> entries[] = {
        {"Partner:", "acme"},
        {"Partner AS2 ID:", "ACME"},
        {"Our AS2 ID:", "VEMO"},
        {"Partner URL:", "ftp://as2.example.com/as2"},
        {"Partner certificate:", "acme.pem"},
        {"Our certificate:", "vemo.pem"},
        {"Our private key:", "/etc/vemoserver/vemo.key"},
        {"Key password:", "k3y-pw"},
        {"Inbox:", "/in/acme"},
        {"Source directory:", "/out/acme"}};
    for (const auto& [label, text] : entries) setText(d, label, text);
    checkBox(d, "Compress")->click();
    pressOk(d);
    // The partner file's own checks come last, in the message line.
    QCOMPARE(d->messageLine()->text(),
             QStringLiteral("as2: partner \"acme\": the URL must start with http:// or https://"));
    // A refused partnership must not leave a file behind, not even a partial one.
    QVERIFY(!std::filesystem::exists(partnerFile));
    setText(d, "Partner URL:", "https://as2.example.com:4080/as2");
    pressOk(d);
    QTRY_VERIFY(!d->isVisible());
    QCOMPARE(Window::cell(win.tasks(), 0, 1), QStringLiteral("acme /out/acme [*.*] "));
  }
  std::string text = testsupport::readFile(partnerFile);
  QVERIFY2(text.find("\"Compress\": true") != std::string::npos, text.c_str());
  QVERIFY(text.find("\"Inbox\": \"/in/acme\"") != std::string::npos);
  // The plain password must not appear anywhere in the file; the next line expects a value with
  // the "vemoprot1:" prefix in its place. The text given here is printed when the check fails.
  QVERIFY2(text.find("k3y-pw") == std::string::npos, "the key password is kept protected");
  QVERIFY(text.find("\"KeyPassword\": \"vemoprot1:") != std::string::npos);

  // Editing the task shows the partnership again; Cancel changes nothing.
  Window win(f);
  Window::doubleClick(win.tasks(), 0);
  gui::FormDialog* d = dialog("AS2 Task");
  QVERIFY(d);
  QCOMPARE(field(d, "Partner AS2 ID:")->text(), QStringLiteral("ACME"));
  // The stored form has to be turned back into the typed password, or saving the dialog again
  // would replace the key's password with something else.
  QCOMPARE(field(d, "Key password:")->text(), QStringLiteral("k3y-pw"));
  QCOMPARE(field(d, "Key password:")->echoMode(), QLineEdit::Password);
  QVERIFY(checkBox(d, "Compress")->isChecked());
  // A change for Cancel to drop: "OTHER" must not reach the partner file, which is compared whole
  // with its earlier text.
  setText(d, "Our AS2 ID:", "OTHER");
  d->reject();
  QTRY_VERIFY(!d->isVisible());
  QCOMPARE(testsupport::readFile(partnerFile), text);
}

// The Q_OBJECT class is declared in this source file, so the moc output is included after it;
// without that the class's meta-object code would be missing when linking.
QTEST_MAIN(TaskDialogsTest)
#include "taskdialogs_test.moc"
