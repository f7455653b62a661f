/*
 * Builds a form row by row and runs its checks and store step on OK. The add functions share one
 * row counter, so the order of the calls is the order on screen, and the pointers they return
 * belong to the dialog through Qt's parent link. Checks and the store step are kept as functions
 * that do not run before accept. Callers add everything first and call present last, since it
 * measures the finished layout. The dialog deletes itself on closing, so it must be created with
 * new, and its control pointers end with it.
 */
#include "vemorungui/formdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <charconv>

#include "vemorungui/icons.h"
#include "vemorungui/messages.h"

namespace gui {

QString qtext(const std::string& s) { return QString::fromStdString(s); }
std::string stdtext(const QString& s) { return s.toStdString(); }

FormDialog::FormDialog(QWidget* owner, const QString& title, QSize size)
    : QDialog(owner), minimum_(size) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  setWindowIcon(appIcon());
  setWindowModality(Qt::WindowModal);

  auto* outer = new QVBoxLayout(this);
  grid_ = new QGridLayout();
  // Captions sit in column 0 at their natural width; column 1 takes the extra width, so the inputs
  // grow with the window.
  grid_->setColumnStretch(1, 1);
  outer->addLayout(grid_);
  // Spare height goes in here, which keeps the rows together at the top and the buttons at the
  // bottom.
  outer->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &FormDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &FormDialog::reject);
  outer->addWidget(buttons);
}

void FormDialog::noteFirstInput(QWidget* input) {
  // The first call wins, so later rows can register without moving the initial focus.
  if (!firstInput_) firstInput_ = input;
}

void FormDialog::addRow(const QString& label, std::initializer_list<QWidget*> widgets) {
  QWidget* first = widgets.size() > 0 ? *widgets.begin() : nullptr;
  if (!label.isEmpty()) {
    auto* caption = new QLabel(label, this);
    caption->setBuddy(first);
    grid_->addWidget(caption, nextRow_, 0);
  }
  auto* row = new QHBoxLayout();
  if (first) noteFirstInput(first);
  // With an edit and a button, the edit gets stretch 1 and takes the free width while the button
  // gets 0.
  for (QWidget* w : widgets) row->addWidget(w, w == first ? 1 : 0);
  // The counter moves on only here, after the caption has been placed, so that both land in the
  // same row.
  grid_->addLayout(row, nextRow_++, 1);
}

QLineEdit* FormDialog::addEdit(const QString& label, const std::string& value,
                               const QString& hintBeside) {
  auto* edit = new QLineEdit(qtext(value), this);
  if (hintBeside.isEmpty())
    addRow(label, {edit});
  else
    addRow(label, {edit, new QLabel(hintBeside, this)});
  return edit;
}

QLineEdit* FormDialog::addPassword(const QString& label, const std::string& value,
                                   QWidget* beside) {
  auto* edit = new QLineEdit(qtext(value), this);
  edit->setEchoMode(QLineEdit::Password);
  auto* show = new QCheckBox(QStringLiteral("Show password"), this);
  connect(show, &QCheckBox::toggled, edit,
          [edit](bool on) { edit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
  if (beside)
    addRow(label, {edit, beside, show});
  else
    addRow(label, {edit, show});
  return edit;
}

QLineEdit* FormDialog::addEditWithButton(const QString& label, const std::string& value,
                                         const QString& buttonText, QPushButton** button) {
  auto* edit = new QLineEdit(qtext(value), this);
  auto* push = new QPushButton(buttonText, this);
  // Push buttons in a QDialog are auto-default, so without this Enter would press this button
  // instead of OK while it has the focus.
  push->setAutoDefault(false);
  addRow(label, {edit, push});
  if (button) *button = push;
  return edit;
}

QLineEdit* FormDialog::addChooser(const QString& label, const std::string& value,
                                  const std::function<void(QFileDialog&)>& setUp) {
  QPushButton* browse = nullptr;
  QLineEdit* edit = addEditWithButton(label, value, QStringLiteral("..."), &browse);
  // `setUp` is copied into the lambda because the click comes long after the caller's function
  // object may be gone.
  connect(browse, &QPushButton::clicked, this, [this, edit, setUp] {
    auto* dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    QFileInfo current(edit->text());
    // A folder in the edit opens itself, while "/data/in/a.txt" opens "/data/in".
    dialog->setDirectory(current.isDir() ? current.absoluteFilePath() : current.absolutePath());
    setUp(*dialog);
    // The edit changes only when a choice is made; cancelling the chooser leaves its text alone.
    connect(dialog, &QFileDialog::fileSelected, edit, &QLineEdit::setText);
    dialog->open();
  });
  return edit;
}

QLineEdit* FormDialog::addFolder(const QString& label, const std::string& value,
                                 const QString& chooser) {
  return addChooser(label, value, [chooser](QFileDialog& dialog) {
    dialog.setWindowTitle(chooser);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  });
}

QLineEdit* FormDialog::addFile(const QString& label, const std::string& value,
                               const FileChoice& chooser) {
  return addChooser(label, value, [chooser](QFileDialog& dialog) {
    dialog.setWindowTitle(chooser.title);
    dialog.setNameFilter(chooser.filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (chooser.executables) {
      // NoDot hides "." but leaves "..", so the user can still go up a folder.
      dialog.setFilter(QDir::AllDirs | QDir::Executable | QDir::Files | QDir::NoDot);
    }
  });
}

QPlainTextEdit* FormDialog::addMultiLine(const QString& label, const std::string& value) {
  auto* edit = new QPlainTextEdit(qtext(value), this);
  // Otherwise Tab would type a tab character and the keyboard could not move on to the next
  // control.
  edit->setTabChangesFocus(true);
  noteFirstInput(edit);
  auto* caption = new QLabel(label, this);
  caption->setBuddy(edit);
  // This row is laid out without addRow so that the caption can align with the first line of the
  // tall edit.
  grid_->addWidget(caption, nextRow_, 0, Qt::AlignTop);
  grid_->addWidget(edit, nextRow_++, 1);
  return edit;
}

QCheckBox* FormDialog::addCheck(const QString& text, bool checked) {
  auto* box = new QCheckBox(text, this);
  box->setChecked(checked);
  // The box carries its own text, so the caption column stays empty.
  addRow({}, {box});
  return box;
}

QComboBox* FormDialog::addCombo(const QString& label, const QStringList& items, int current) {
  auto* combo = new QComboBox(this);
  combo->addItems(items);
  combo->setCurrentIndex(current);
  addRow(label, {combo});
  return combo;
}

QLabel* FormDialog::addNote(const QString& text) {
  auto* note = new QLabel(text, this);
  note->setWordWrap(true);
  // A note takes a row but never registers as an input, so it cannot get the initial focus.
  grid_->addWidget(note, nextRow_++, 1);
  return note;
}

QLabel* FormDialog::addMessageLine(const QString& initial, int lines) {
  messageLine_ = new QLabel(initial, this);
  messageLine_->setWordWrap(true);
  messageLine_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The height is reserved in advance, so a message of up to `lines` lines does not push the
  // layout about: 2 lines at a spacing of 16 pixels keep 32.
  messageLine_->setMinimumHeight(messageLine_->fontMetrics().lineSpacing() * lines);
  grid_->addWidget(messageLine_, nextRow_++, 0, 1, 2);
  return messageLine_;
}

void FormDialog::addCheck(std::function<QString()> check, Report where) {
  checks_.emplace_back(std::move(check), where);
}

void FormDialog::onStore(std::function<bool()> store) { store_ = std::move(store); }

void FormDialog::report(const QString& message, Report where) {
  // A dialog without a message line falls back to the information box, so the message still
  // reaches the user.
  if (where == Report::MessageLine && messageLine_) {
    messageLine_->setText(message);
  } else {
    showInformation(this, message);
  }
}

void FormDialog::accept() {
  for (const auto& [check, where] : checks_) {
    QString message = check();
    if (!message.isEmpty()) {
      report(message, where);
      return;
    }
  }
  // Without a store step, passing the checks is enough to close the dialog.
  if (store_ && !store_()) return;
  QDialog::accept();
}

void FormDialog::present() {
  // The larger value wins in each direction: a minimum of 400x300 and a hint of 350x360 give
  // 400x360. This must precede the move, which centres by the current size.
  resize(minimum_.expandedTo(sizeHint()));
  QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (screen) move(screen->availableGeometry().center() - rect().center());
  if (firstInput_) firstInput_->setFocus();
  open();
}

// Surrounding spaces, trailing characters and values beyond 64 bits give no number; nothing is
// clamped or cut short.
std::optional<std::int64_t> FormDialog::parseNumber(const QString& text) {
  std::string s = stdtext(text);
  std::string_view digits = s;
  bool plus = !digits.empty() && digits[0] == '+';
  if (plus) digits.remove_prefix(1);
  // from_chars accepts a minus but no plus, hence the plus is removed above. "+5" gives 5 and "-5"
  // gives -5, while "+-5" has to be refused here because its remainder would parse as -5.
  if (digits.empty() || digits[0] == '+' || (plus && digits[0] == '-')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character it cannot use, so "12x" parses as 12 and is caught
  // only by comparing the end.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace gui
