#pragma once

#include <QLineEdit>
#include <functional>

#include "vemorungui/formdialog.h"

namespace gui {

/// The six e-mail rows that the job dialog (for its error e-mail) and the
/// e-mail task's dialog share, from the server to the body.
struct MailRows {
  QLineEdit *server, *addr, *password, *to, *subject, *body;

  /// Adds the rows, filled from a record with the fields Server, Addr,
  /// Password, To, Subject and Body.
  template <class Record>
  static MailRows add(FormDialog* d, const Record& r) {
    MailRows rows;
    rows.server = d->addEdit(QStringLiteral("Server with port:"), r.Server,
                             QStringLiteral("e.g. smtp.example.com:25"));
    rows.addr = d->addEdit(QStringLiteral("Your email:"), r.Addr);
    rows.password = d->addPassword(QStringLiteral("Your password:"), r.Password);
    rows.to = d->addEdit(QStringLiteral("Send to email:"), r.To);
    rows.subject = d->addEdit(QStringLiteral("Subject:"), r.Subject);
    rows.body = d->addEdit(QStringLiteral("Body:"), r.Body);
    return rows;
  }

  /// Adds the checks of the server, sender, password and recipient, in that
  /// order, reporting in the message line; they apply only while `active`.
  void addChecks(FormDialog* d, const std::function<bool()>& active) const;

  /// Writes the rows into the record.
  template <class Record>
  void store(Record& r) const {
    r.Server = stdtext(server->text());
    r.Addr = stdtext(addr->text());
    r.Password = stdtext(password->text());
    r.To = stdtext(to->text());
    r.Subject = stdtext(subject->text());
    r.Body = stdtext(body->text());
  }

  void setEnabled(bool on) const;
};

}  // namespace gui
