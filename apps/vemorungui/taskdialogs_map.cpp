// Dialogs of the translator tasks.
#include <QCheckBox>
#include <QLineEdit>

#include "tasks/tarquil1.h"
#include "tasks/tarquil_lite.h"
#include "vemorungui/taskdialogs.h"
#include "vemorungui/taskslot.h"

namespace gui {
namespace {

using Report = FormDialog::Report;

// "All files (*.*)" of other systems: on Linux a name need not have a dot.
const QString kAllFiles = QStringLiteral("All files (*)");

// The input, output and map rows both translator dialogs have, with their checks.
struct TranslatorRows {
  // Pointers to the form's fields, so a copy held by a callback reads the same widgets.
  QLineEdit *input, *output, *map;

  // Needs only that the record has Input, Output and MapFile; both translator records do, though
  // they are separate types.
  template <class Record>
  void store(Record& r) const {
    r.Input = stdtext(input->text());
    r.Output = stdtext(output->text());
    r.MapFile = stdtext(map->text());
  }
};

// The two translators differ in macro syntax and map file extension, so the caller passes both:
// %SystemDateTime% and *.tqm for one, $date$time and *.tmap for the other. The dialog's remaining
// text is shared.
TranslatorRows addTranslatorRows(FormDialog* d, const std::string& input, const std::string& output,
                                 const std::string& map, const QString& macroNote,
                                 const QString& mapFilter) {
  // Filled member by member, not in one braced list, because the two notes have to be added
  // between the output row and the map row. The pointers hold nothing usable until all three are
  // set.
  TranslatorRows rows;
  rows.input =
      d->addFile(QStringLiteral("Input:"), input, {QStringLiteral("Select input file"), kAllFiles});
  rows.output = d->addFile(QStringLiteral("Output:"), output,
                           {QStringLiteral("Select output file"), kAllFiles});
  d->addNote(QStringLiteral("Input can contain wildcards eg.: *.txt instead of file name."));
  d->addNote(macroNote);
  rows.map =
      d->addFile(QStringLiteral("Map file:"), map, {QStringLiteral("Select map file"), mapFilter});
  return rows;
}

// Tests for emptiness only. The input may be a wildcard such as *.txt and the output may contain
// macros, so neither has to name an existing file. Called after the caller's own rows and the
// message line are in place.
void checkTranslatorRows(FormDialog* d, const TranslatorRows& rows) {
  d->addCheck(notEmpty(rows.input, "Input file or directory can not be empty."),
              Report::MessageLine);
  d->addCheck(notEmpty(rows.output, "Output file or directory can not be empty."),
              Report::MessageLine);
  d->addCheck(notEmpty(rows.map, "Map file can not be empty."), Report::MessageLine);
}

}  // namespace

// The shared helpers supply three rows and their checks; this dialog adds the option for warnings.
void tarquil1Dlg(DialogHost& host, serv::Task* task) {
  auto slot = TaskSlot::open<tasks::Tarquil1>(task, "tarquil1");
  if (!slot) return;
  auto& r = slot->record<tasks::Tarquil1>();
  auto* d = new FormDialog(host.owner(), QStringLiteral("Tarquil 1.x Task"), {625, 370});
  TranslatorRows rows = addTranslatorRows(
      d, r.Input, r.Output, r.MapFile,
      QStringLiteral(
          "Output can contain macros eg.: %SystemDateTime%_out.txt instead of file name."),
      QStringLiteral("Map files (*.tqm)"));
  // Not part of TranslatorRows, as the Lite dialog has no such option; it is therefore stored
  // separately below.
  auto* warnings =
      d->addCheck(QStringLiteral("Treat translation warnings as error"), r.StopOnWarnings);
  d->addMessageLine();
  checkTranslatorRows(d, rows);
  // The rows and the check box pointer are copied into the callback, while r refers to the record
  // in the slot, which is what gets handed over.
  finishTaskDialog(host, d, slot, [=, &r] {
    rows.store(r);
    r.StopOnWarnings = warnings->isChecked();
  });
}

// Has nothing beyond the shared rows, so storing them writes everything this dialog can change.
void tarquilLiteDlg(DialogHost& host, serv::Task* task) {
  auto slot = TaskSlot::open<tasks::TarquilLite>(task, "tarquil_lite");
  if (!slot) return;
  auto& r = slot->record<tasks::TarquilLite>();
  auto* d = new FormDialog(host.owner(), QStringLiteral("Tarquil Lite Task"), {625, 350});
  TranslatorRows rows = addTranslatorRows(
      d, r.Input, r.Output, r.MapFile,
      QStringLiteral(
          "Output can contain macros eg.: $date$time_$count_out.txt instead of file name."),
      QStringLiteral("Map files (*.tmap)"));
  d->addMessageLine();
  // Follows addMessageLine because the checks report there.
  checkTranslatorRows(d, rows);
  finishTaskDialog(host, d, slot, [=, &r] { rows.store(r); });
}

}  // namespace gui
