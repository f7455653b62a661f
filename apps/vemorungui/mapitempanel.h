#pragma once

#include <QWidget>

#include "mapping/map.h"
#include "vemorungui/backgroundwork.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace gui {

/// The properties of the map item selected in the editor's tree: name,
/// mapped name, constant (checked as a regular expression as it is typed),
/// field script with a test on a sample value, spread, loop start and the
/// lookups of a loop start. Every edit goes into the map at once.
class ItemPanel : public QWidget {
  Q_OBJECT

 public:
  explicit ItemPanel(QWidget* parent);

  /// Shows `item` of `map`; a null item empties and disables the panel.
  void showItem(mapping::Map* map, mapping::Item* item);
  /// Whether a test of the field script has not shown its result yet.
  bool testing() const { return testing_.busy(); }

 signals:
  /// The shown item changed; `loops` when its loop start or lookups did.
  void changed(bool loops);
  /// The result of a test of the field script is shown.
  void tested();

 private:
  void buildForm();
  void fillLookups();
  /// Stores a constant that compiles; reports the error of one that does not.
  void onConstantEdited(const QString& text);
  void onMappedEdited(const QString& text);
  void onLoopStartToggled(bool on);
  void onLookupToggled(QListWidgetItem* row);
  /// Tests the field script on the sample value in the background.
  void testScript();
  /// Drops the result of a test that has not come back: it no longer
  /// belongs to the item, script and value shown.
  void dropTest();
  /// Shows the error of the last edit the map refused, or clears it.
  void report(const base::Error& err);

  mapping::Map* map_ = nullptr;
  mapping::Item* item_ = nullptr;
  bool filling_ = false;

  QLabel* title_;
  QLineEdit* name_;
  QLineEdit* mapped_;
  QLineEdit* constant_;
  QLabel* constantCheck_;
  QPlainTextEdit* script_;
  QLineEdit* testInput_;
  QPushButton* test_;
  QLabel* testResult_;
  QSpinBox* spread_;
  QCheckBox* loopStart_;
  QListWidget* lookups_;
  QLabel* message_;
  BackgroundWork testing_;
};

}  // namespace gui
