// Dialogs of the file, split and validation tasks.
#include <QCheckBox>
#include <QLineEdit>

#include "tasks/fileop.h"
#include "tasks/validator.h"
#include "tasks/x12split.h"
#include "vemorungui/taskdialogs.h"
#include "vemorungui/taskslot.h"

namespace gui {
namespace {

using Report = FormDialog::Report;

// Prompts of the folder choosers, kept here because several dialogs share them.
const QString kInputFolder = QStringLiteral("Select path for input files");
const QString kOutputFolder = QStringLiteral("Select path for output files");

// The source folder and pattern rows every file dialog begins with.
struct SourceRows {
  // Plain pointers to the form's widgets: a copy of the struct in a callback still reads the same
  // two fields.
  QLineEdit* dir;
  QLineEdit* pattern;
};

// A braced list is evaluated from left to right, so the folder row is added before the pattern
// row. The order of the entries must also match the order of the struct's members, since both are
// QLineEdit pointers and a swap would still compile.
SourceRows addSource(FormDialog* d, const std::string& dir, const std::string& pattern) {
  return {d->addFolder(QStringLiteral("Source directory:"), dir, kInputFolder),
          d->addEdit(QStringLiteral("File pattern:"), pattern)};
}

// Kept apart from addSource so that a dialog can add further rows and its message line first;
// these checks report to that line.
void checkSource(FormDialog* d, const SourceRows& rows) {
  d->addCheck(notEmpty(rows.dir, "Source directory can not be empty."), Report::MessageLine);
  d->addCheck(notEmpty(rows.pattern, "File pattern can not be empty."), Report::MessageLine);
}

// The input folder, pattern and output folder rows the split and validation
// dialogs begin with, with their checks.
struct InputRows {
  // The order of these names is the order in which add fills them.
  QLineEdit *input, *pattern, *output;

  // Adds the rows and collects their fields in one braced list, whose left-to-right evaluation
  // puts input first, then pattern, then output.
  static InputRows add(FormDialog* d, const std::string& input, const std::string& pattern,
                       const std::string& output) {
    return {d->addFolder(QStringLiteral("Input directory:"), input, kInputFolder),
            d->addEdit(QStringLiteral("File pattern:"), pattern),
            d->addFolder(QStringLiteral("Output directory:"), output, kOutputFolder)};
  }
  // The output directory has no check, so it can be left blank. Both callers add the message line
  // before calling this.
  void addChecks(FormDialog* d) const {
    d->addCheck(notEmpty(input, "Input directory can not be empty."), Report::MessageLine);
    d->addCheck(notEmpty(pattern, "File pattern can not be empty."), Report::MessageLine);
  }
  // Works for any record with InputDir, FilePattern and OutputDir members; here those are X12Split
  // and Validator.
  template <class Record>
  void store(Record& r) const {
    r.InputDir = stdtext(input->text());
    r.FilePattern = stdtext(pattern->text());
    r.OutputDir = stdtext(output->text());
  }
};

// Every file dialog edits the same record type, and the action tells the kinds apart. It is set
// only in this preset for a new task: neither dialog shows or writes it, so editing an existing
// task leaves its action alone.
std::shared_ptr<TaskSlot> fileSlot(serv::Task* task, int action) {
  return TaskSlot::open<tasks::FileOp>(task, "fileop", [action](tasks::FileOp& r) {
    r.FilePattern = "*.*";
    r.Action = action;
  });
}

}  // namespace

// The title only names the window. What the task does is decided by the record's Action, which
// fileSlot presets for a new task.
void fileDestDlg(DialogHost& host, serv::Task* task, const QString& title, int action) {
  auto slot = fileSlot(task, action);
  if (!slot) return;
  auto& r = slot->record<tasks::FileOp>();
  auto* d = new FormDialog(host.owner(), title, {630, 310});
  SourceRows source = addSource(d, r.Dir, r.FilePattern);
  auto* dest = d->addFolder(QStringLiteral("Destination directory:"), r.DestDir, kOutputFolder);
  auto* limit =
      d->addEdit(QStringLiteral("Limit:"), std::to_string(r.Limit),
                 QStringLiteral("number of files per task execution. Set to 0 for no-limit."));
  auto* contains = d->addEdit(QStringLiteral("If contains:"), r.IfContains);
  d->addNote(QStringLiteral(
      "Files that have 'If contains' text in the first 1Kb will be moved or copied."));
  d->addNote(
      QStringLiteral("Leave 'If contains' field blank if you want to move or copy all files."));
  d->addMessageLine();
  checkSource(d, source);
  d->addCheck(notEmpty(dest, "Destination directory can not be empty."), Report::MessageLine);
  // Guards the dereference in the store callback below: text that parseNumber can't read is
  // refused here with a message.
  d->addCheck(
      [limit] {
        return FormDialog::parseNumber(limit->text()) ? QString()
                                                      : QStringLiteral("Limit has to be a number.");
      },
      Report::MessageLine);
  // Copies every row back, the two source fields through the captured copy of SourceRows. A row
  // added to this dialog needs a line here too, or what is typed in it is lost on OK.
  finishTaskDialog(host, d, slot, [=, &r] {
    r.Dir = stdtext(source.dir->text());
    r.FilePattern = stdtext(source.pattern->text());
    r.DestDir = stdtext(dest->text());
    // Dereferenced without a test because the limit check has passed by the time OK stores the
    // record.
    r.Limit = *FormDialog::parseNumber(limit->text());
    r.IfContains = stdtext(contains->text());
  });
}

// The short form of fileDestDlg for actions without a destination. It writes only the folder and
// the pattern, so the record's DestDir, Limit and IfContains keep whatever they held.
void fileDlg(DialogHost& host, serv::Task* task, const QString& title, int action) {
  auto slot = fileSlot(task, action);
  if (!slot) return;
  auto& r = slot->record<tasks::FileOp>();
  auto* d = new FormDialog(host.owner(), title, {640, 250});
  SourceRows source = addSource(d, r.Dir, r.FilePattern);
  d->addMessageLine();
  checkSource(d, source);
  finishTaskDialog(host, d, slot, [=, &r] {
    r.Dir = stdtext(source.dir->text());
    r.FilePattern = stdtext(source.pattern->text());
  });
}

// InputRows covers the whole form, so only the preset pattern, the title and the size are
// particular to this task.
void x12SplitDlg(DialogHost& host, serv::Task* task) {
  auto slot = TaskSlot::open<tasks::X12Split>(task, "x12split",
                                              [](tasks::X12Split& r) { r.FilePattern = "*.*"; });
  if (!slot) return;
  auto& r = slot->record<tasks::X12Split>();
  auto* d = new FormDialog(host.owner(), QStringLiteral("EDI X12 Split Task"), {630, 300});
  InputRows rows = InputRows::add(d, r.InputDir, r.FilePattern, r.OutputDir);
  d->addMessageLine();
  rows.addChecks(d);
  // Captures the row set by value, as the local variable ends with this function; r stays a
  // reference into the slot's record.
  finishTaskDialog(host, d, slot, [rows, &r] { rows.store(r); });
}

// Begins with the rows it shares with the split dialog and adds the validator's own. Only the
// input directory and the pattern are checked, so every other field may be left blank.
void validatorDlg(DialogHost& host, serv::Task* task) {
  auto slot = TaskSlot::open<tasks::Validator>(task, "validator",
                                               [](tasks::Validator& r) { r.FilePattern = "*.*"; });
  if (!slot) return;
  auto& r = slot->record<tasks::Validator>();
  // One hint for the three separator rows below: a blank field is a valid setting with a meaning
  // of its own, which is why none of them has a check.
  const QString separatorHint =
      QStringLiteral("Leave blank if you want to use incoming file separator.");
  auto* d = new FormDialog(host.owner(), QStringLiteral("Validation Task"), {630, 600});
  InputRows rows = InputRows::add(d, r.InputDir, r.FilePattern, r.OutputDir);
  auto* fail = d->addFolder(QStringLiteral("Fail directory:"), r.FailDir,
                            QStringLiteral("Select path for failed files"));
  auto* success = d->addFolder(QStringLiteral("Success directory:"), r.SuccessDir,
                               QStringLiteral("Select path for successful files"));
  // Free text: the hint lists the formats, but no check compares the input with that list.
  auto* format = d->addEdit(QStringLiteral("Format:"), r.Format,
                            QStringLiteral("Use: txt,csv,html,997,999,ta1,cli ."));
  auto* ak2 = d->addCheck(QStringLiteral("AK2"), r.AK2);
  auto* ak3 = d->addCheck(QStringLiteral("AK3"), r.AK3);
  auto* crlf = d->addCheck(QStringLiteral("Carriage return and line feed"), r.CRLF);
  auto* segm = d->addEdit(QStringLiteral("Segment separator:"), r.Segmsep, separatorHint);
  auto* elem = d->addEdit(QStringLiteral("Element separator:"), r.Elemsep, separatorHint);
  auto* sub = d->addEdit(QStringLiteral("Sub separator:"), r.Subelemsep, separatorHint);
  auto* sub997 = d->addEdit(QStringLiteral("Special 997 values:"), r.Sub997);
  auto* sub999 = d->addEdit(QStringLiteral("Special 999 values:"), r.Sub999);
  auto* exclude = d->addEdit(QStringLiteral("Exclude segments:"), r.Exclude);
  d->addMessageLine();
  // Comes after addMessageLine, as these checks report on the message line.
  rows.addChecks(d);
  // The shared rows store themselves and the rest are copied one by one. Each row added above has
  // its counterpart here; keep the two in step when adding a field.
  finishTaskDialog(host, d, slot, [=, &r] {
    rows.store(r);
    r.FailDir = stdtext(fail->text());
    r.SuccessDir = stdtext(success->text());
    r.Format = stdtext(format->text());
    r.AK2 = ak2->isChecked();
    r.AK3 = ak3->isChecked();
    r.CRLF = crlf->isChecked();
    r.Segmsep = stdtext(segm->text());
    r.Elemsep = stdtext(elem->text());
    r.Subelemsep = stdtext(sub->text());
    r.Sub997 = stdtext(sub997->text());
    r.Sub999 = stdtext(sub999->text());
    r.Exclude = stdtext(exclude->text());
  });
}

}  // namespace gui
