// Dialogs of the log, pause, exit, e-mail and program tasks.
#include <QLineEdit>

#include "tasks/custom.h"
#include "tasks/email.h"
#include "tasks/exec.h"
#include "tasks/exit.h"
#include "tasks/log.h"
#include "tasks/pause.h"
#include "vemorungui/mailrows.h"
#include "vemorungui/taskdialogs.h"
#include "vemorungui/taskslot.h"

namespace gui {
namespace {

using Report = FormDialog::Report;

// Linux programs carry no extension: the chooser lists executable files.
const FileChoice kExecutable{QStringLiteral("Executable Program"),
                             QStringLiteral("All executable files (*)"), true};

}  // namespace

// Shows the pattern the form dialogs here follow: open a slot for the record, fill rows from it,
// add checks, then give finishTaskDialog a callback that copies the rows back. Without a slot the
// function returns before any widget is made. A new record is preset with the text "Works".
void logDlg(DialogHost& host, serv::Task* task) {
  auto slot = TaskSlot::open<tasks::Log>(task, "log", [](tasks::Log& r) { r.Text = "Works"; });
  if (!slot) return;
  auto& r = slot->record<tasks::Log>();
  auto* d = new FormDialog(host.owner(), QStringLiteral("Log Task"), {620, 250});
  auto* text = d->addEdit(QStringLiteral("Log message:"), r.Text);
  // Reported in a box because this dialog adds no message line; the pause, program and custom
  // dialogs do likewise.
  d->addCheck(notEmpty(text, "Missing text for the message"), Report::InfoBox);
  finishTaskDialog(host, d, slot, [&r, text] { r.Text = stdtext(text->text()); });
}

// The number is edited as text, so it is converted with to_string on the way in and parseNumber on
// the way out. A new task starts at 10 seconds.
void pauseDlg(DialogHost& host, serv::Task* task) {
  auto slot = TaskSlot::open<tasks::Pause>(task, "pause", [](tasks::Pause& r) { r.Seconds = 10; });
  if (!slot) return;
  auto& r = slot->record<tasks::Pause>();
  auto* d = new FormDialog(host.owner(), QStringLiteral("Pause Task"), {620, 250});
  auto* seconds = d->addEdit(QStringLiteral("Pause in seconds:"), std::to_string(r.Seconds));
  d->addCheck(notEmpty(seconds, "Missing seconds"), Report::InfoBox);
  // Separate from the check for an empty field, so that missing input and input such as "ten" each
  // get a message of their own.
  d->addCheck(
      [seconds] {
        return FormDialog::parseNumber(seconds->text())
                   ? QString()
                   : QStringLiteral("Seconds has to be a number");
      },
      Report::InfoBox);
  // The parsed result is dereferenced without a test. That relies on the number check above, which
  // OK runs before anything is stored; if the check goes, this line needs its own handling of text
  // that does not parse.
  finishTaskDialog(host, d, slot,
                   [&r, seconds] { r.Seconds = *FormDialog::parseNumber(seconds->text()); });
}

void exitDlg(DialogHost& host, serv::Task* task) {
  auto slot = TaskSlot::open<tasks::Exit>(task, "exit");
  // There are no rows to fill or check, so the record goes to the window just as the slot holds
  // it.
  if (slot) slot->handOver(host);
}

// The rows, their checks and the copying back are all left to MailRows; this function only frames
// them with the slot and the dialog.
void emailDlg(DialogHost& host, serv::Task* task) {
  auto slot = TaskSlot::open<tasks::Email>(task, "email");
  if (!slot) return;
  auto& r = slot->record<tasks::Email>();
  auto* d = new FormDialog(host.owner(), QStringLiteral("Email Task"), {630, 360});
  MailRows mail = MailRows::add(d, r);
  d->addMessageLine();
  mail.addChecks(d, [] { return true; });
  // The row set is captured by value, since the local variable ends with this function, while r
  // has to stay a reference for the store to reach the slot's record.
  finishTaskDialog(host, d, slot, [mail, &r] { mail.store(r); });
}

// Only the executable is required; the parameters may stay blank.
void execDlg(DialogHost& host, serv::Task* task) {
  auto slot = TaskSlot::open<tasks::Exec>(task, "exec");
  if (!slot) return;
  auto& r = slot->record<tasks::Exec>();
  auto* d = new FormDialog(host.owner(), QStringLiteral("Executable Task"), {630, 250});
  auto* cmd = d->addFile(QStringLiteral("Executable:"), r.Cmd, kExecutable);
  auto* params = d->addEdit(QStringLiteral("Parameter:"), r.Params);
  d->addCheck(notEmpty(cmd, "Missing executable command"), Report::InfoBox);
  // The widget pointers are copied but r is named as a reference: with a plain [=] the callback
  // would hold a copy of the record instead of the one in the slot.
  finishTaskDialog(host, d, slot, [=, &r] {
    r.Cmd = stdtext(cmd->text());
    r.Params = stdtext(params->text());
  });
}

// Differs from execDlg in its record and in having an input and an output text in place of the
// parameters. Both may stay blank, as only the executable is checked.
void customDlg(DialogHost& host, serv::Task* task) {
  auto slot = TaskSlot::open<tasks::Custom>(task, "custom");
  if (!slot) return;
  auto& r = slot->record<tasks::Custom>();
  auto* d = new FormDialog(host.owner(), QStringLiteral("Custom Task"), {630, 250});
  auto* cmd = d->addFile(QStringLiteral("Executable:"), r.Cmd, kExecutable);
  auto* input = d->addEdit(QStringLiteral("Input:"), r.Input);
  auto* output = d->addEdit(QStringLiteral("Output:"), r.Output);
  d->addCheck(notEmpty(cmd, "Missing executable command"), Report::InfoBox);
  finishTaskDialog(host, d, slot, [=, &r] {
    r.Cmd = stdtext(cmd->text());
    r.Input = stdtext(input->text());
    r.Output = stdtext(output->text());
  });
}

}  // namespace gui
