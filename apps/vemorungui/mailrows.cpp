/*
 * Checks and switches the shared e-mail rows as a group.
 */
#include "vemorungui/mailrows.h"

namespace gui {

void MailRows::addChecks(FormDialog* d, const std::function<bool()>& active) const {
  auto required = [&active](QLineEdit* edit, const char* message) {
    // Copies active although the outer lambda refers to it, since the check runs after addChecks
    // has returned. With active false, an empty field gives an empty text, meaning no error.
    return [active, edit, message] {
      return active() && edit->text().isEmpty() ? QString::fromUtf8(message) : QString();
    };
  };
  using Report = FormDialog::Report;
  d->addCheck(required(server, "Server can not be blank."), Report::MessageLine);
  d->addCheck(required(addr, "Your email can not be blank."), Report::MessageLine);
  d->addCheck(required(password, "Password can not be blank."), Report::MessageLine);
  d->addCheck(required(to, "Email to address can not be blank."), Report::MessageLine);
}

void MailRows::setEnabled(bool on) const {
  for (QLineEdit* edit : {server, addr, password, to, subject, body}) edit->setEnabled(on);
}

}  // namespace gui
