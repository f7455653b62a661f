#pragma once

#include <QDialog>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace gui {

/// What a file chooser offers: its title, the filter shown ("Map files
/// (*.tmap)") and whether only executable files are listed.
struct FileChoice {
  QString title;
  QString filter;
  bool executables = false;
};

/// A modal dialog of labelled controls, one row each from top to bottom,
/// ending in OK (the default button, also Enter) and Cancel (also Escape and
/// the close box). OK runs the dialog's checks in the order they were added;
/// the first that fails reports its message, in the message line or in an
/// information box, and the dialog stays open. Only when every check passes
/// does the dialog's store step run, which writes the controls into the
/// record; Cancel never changes anything.
class FormDialog : public QDialog {
  Q_OBJECT

 public:
  /// Where a failing check reports.
  enum class Report { MessageLine, InfoBox };

  /// A dialog over `owner` with at least `size` pixels.
  FormDialog(QWidget* owner, const QString& title, QSize size);

  QLineEdit* addEdit(const QString& label, const std::string& value,
                     const QString& hintBeside = {});
  /// A masked edit with a "Show password" box beside it that unmasks it;
  /// `beside`, when given, goes between the two.
  QLineEdit* addPassword(const QString& label, const std::string& value, QWidget* beside = nullptr);
  /// An edit with a "..." button that opens a folder chooser titled `chooser`.
  QLineEdit* addFolder(const QString& label, const std::string& value, const QString& chooser);
  /// An edit with a "..." button that opens a file-open chooser.
  QLineEdit* addFile(const QString& label, const std::string& value, const FileChoice& chooser);
  /// An edit with a push button beside it.
  QLineEdit* addEditWithButton(const QString& label, const std::string& value,
                               const QString& buttonText, QPushButton** button);
  QPlainTextEdit* addMultiLine(const QString& label, const std::string& value);
  QCheckBox* addCheck(const QString& text, bool checked);
  QComboBox* addCombo(const QString& label, const QStringList& items, int current);
  /// A line of explanation under the row above.
  QLabel* addNote(const QString& text);
  /// The label under the inputs in which checks report; `lines` high.
  QLabel* addMessageLine(const QString& initial = {}, int lines = 1);
  /// Adds a row of any widgets (the first one stretches), under `label`; the
  /// first widget of the dialog's first row gets the keyboard focus.
  void addRow(const QString& label, std::initializer_list<QWidget*> widgets);

  /// Adds a check run at OK: it returns the message to report, or an empty
  /// text when it passes.
  void addCheck(std::function<QString()> check, Report where);
  /// Sets what OK does after every check passed; returning false keeps the
  /// dialog open (the step reported why).
  void onStore(std::function<bool()> store);

  /// Reports `message` where `where` says.
  void report(const QString& message, Report where);

  /// Shows the dialog, centred on the screen, modal over its owner; returns at once.
  void present();

  QLabel* messageLine() const { return messageLine_; }

  /// The decimal integer in `text` (an optional sign, then digits).
  static std::optional<std::int64_t> parseNumber(const QString& text);

 protected:
  void accept() override;

 private:
  void noteFirstInput(QWidget* input);
  /// An edit with a "..." button that opens a file dialog made ready by `setUp`.
  QLineEdit* addChooser(const QString& label, const std::string& value,
                        const std::function<void(QFileDialog&)>& setUp);

  QGridLayout* grid_;
  int nextRow_ = 0;
  QSize minimum_;
  QWidget* firstInput_ = nullptr;
  QLabel* messageLine_ = nullptr;
  std::vector<std::pair<std::function<QString()>, Report>> checks_;
  std::function<bool()> store_;
};

/// Text of a record field for a control, and back.
QString qtext(const std::string& s);
std::string stdtext(const QString& s);

}  // namespace gui
