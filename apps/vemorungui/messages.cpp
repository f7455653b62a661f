/*
 * Opens message boxes that report back through a callback instead of a return value. The three
 * public functions choose icon, title and buttons and share one helper, which passes on whether OK
 * was chosen. Code that depends on the answer belongs in the callback, because the caller
 * continues while the box is still open.
 */
#include "vemorungui/messages.h"

#include <QMessageBox>

namespace gui {
namespace {

// Boxes are window-modal and open without a nested event loop, so the window
// keeps handling notifications while one is shown.
void open(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
          QMessageBox::StandardButtons buttons, std::function<void(bool ok)> then) {
  auto* box = new QMessageBox(icon, title, text, buttons, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setDefaultButton(QMessageBox::Ok);
  QObject::connect(box, &QMessageBox::finished, box, [then = std::move(then)](int result) {
    if (then) then(result == QMessageBox::Ok);
  });
  box->open();
}

}  // namespace

void showInformation(QWidget* parent, const QString& text, std::function<void()> then) {
  open(parent, QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok,
       [then = std::move(then)](bool) {
         if (then) then();
       });
}

void showError(QWidget* parent, const QString& text, std::function<void()> then) {
  open(parent, QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok,
       [then = std::move(then)](bool) {
         if (then) then();
       });
}

// Cancel, Escape and closing the box all do nothing. `onOk` must hold a function, as it is called
// without a check for an empty one.
void confirm(QWidget* parent, const QString& text, std::function<void()> onOk) {
  open(parent, QMessageBox::Warning, QStringLiteral("Confirm"), text,
       QMessageBox::Ok | QMessageBox::Cancel, [onOk = std::move(onOk)](bool ok) {
         if (ok) onOk();
       });
}

}  // namespace gui
