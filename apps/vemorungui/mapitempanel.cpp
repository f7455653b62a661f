/*
 * Edits one map item in place through a form. showItem fills the widgets from the item, and the
 * handlers write each accepted edit straight back, either into the item's fields or through the
 * map's own calls for mappings, loop starts and lookups, then emit changed. filling_ separates the
 * panel's own writes from the operator's for widgets whose signals do not tell them apart. Script
 * tests run in the background on copies of the texts, and a change of item, script or sample value
 * drops them. The panel holds plain pointers to map and item, so showItem must be called again
 * before either goes away.
 */
#include "vemorungui/mapitempanel.h"

#include <re2/re2.h>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "tscript/tscript.h"
#include "vemorungui/formdialog.h"

namespace gui {
namespace {

// The pattern check the map run makes of a constant; empty when it compiles.
QString patternError(const std::string& pattern) {
  // Patterns are checked at every keystroke, and typing "(A|B)" passes through "(", which does not
  // compile; with logging on, RE2 would write each such step to the log.
  RE2::Options opts;
  opts.set_log_errors(false);
  RE2 re(pattern, opts);
  return re.ok() ? QString() : qtext(re.error());
}

void setErrorStyle(QLabel* label, bool error) {
  label->setStyleSheet(error ? QStringLiteral("color: #b00020") : QString());
}

}  // namespace

// The form must exist before showItem, which writes to its widgets; the null item starts the panel
// empty and disabled.
ItemPanel::ItemPanel(QWidget* parent) : QWidget(parent), testing_(this) {
  buildForm();
  showItem(nullptr, nullptr);
}

void ItemPanel::buildForm() {
  auto* form = new QFormLayout(this);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  title_ = new QLabel(this);
  form->addRow(title_);
  name_ = new QLineEdit(this);
  form->addRow(QStringLiteral("Name:"), name_);
  mapped_ = new QLineEdit(this);
  mapped_->setPlaceholderText(QStringLiteral("not mapped"));
  form->addRow(QStringLiteral("Mapped name:"), mapped_);
  constant_ = new QLineEdit(this);
  form->addRow(QStringLiteral("Constant:"), constant_);
  constantCheck_ = new QLabel(this);
  constantCheck_->setWordWrap(true);
  form->addRow(QString(), constantCheck_);
  script_ = new QPlainTextEdit(this);
  script_->setTabChangesFocus(true);
  script_->setMaximumHeight(fontMetrics().height() * 4 + 12);
  form->addRow(QStringLiteral("Field script:"), script_);

  auto* testRow = new QHBoxLayout;
  testInput_ = new QLineEdit(this);
  testInput_->setPlaceholderText(QStringLiteral("sample value"));
  test_ = new QPushButton(QStringLiteral("Test"), this);
  testRow->addWidget(testInput_, 1);
  testRow->addWidget(test_);
  form->addRow(QStringLiteral("Test with:"), testRow);
  // QFormLayout makes the field the label's buddy for a single widget but not for a layout, so
  // this row needs it set by hand.
  if (auto* label = qobject_cast<QLabel*>(form->labelForField(testRow)))
    label->setBuddy(testInput_);
  testResult_ = new QLabel(this);
  testResult_->setWordWrap(true);
  testResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(QString(), testResult_);

  spread_ = new QSpinBox(this);
  spread_->setRange(-1, 9999);
  form->addRow(QStringLiteral("Spread:"), spread_);
  loopStart_ = new QCheckBox(QStringLiteral("Loop start"), this);
  form->addRow(QString(), loopStart_);
  lookups_ = new QListWidget(this);
  lookups_->setMaximumHeight(fontMetrics().height() * 6);
  form->addRow(QStringLiteral("Lookups:"), lookups_);
  message_ = new QLabel(this);
  message_->setWordWrap(true);
  setErrorStyle(message_, true);
  form->addRow(message_);

  // textEdited fires for typing but not for setText, so the line edits need no filling_ check.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (!item_) return;
    item_->Name = stdtext(text);
    emit changed(false);
  });
  connect(mapped_, &QLineEdit::textEdited, this, &ItemPanel::onMappedEdited);
  connect(constant_, &QLineEdit::textEdited, this, &ItemPanel::onConstantEdited);
  // textChanged also fires when showItem sets the text. Without the filling_ check, showing an
  // item would count as an edit and emit changed.
  connect(script_, &QPlainTextEdit::textChanged, this, [this] {
    if (filling_ || !item_) return;
    dropTest();
    item_->Function = stdtext(script_->toPlainText());
    emit changed(false);
  });
  connect(testInput_, &QLineEdit::textEdited, this, &ItemPanel::dropTest);
  connect(test_, &QPushButton::clicked, this, &ItemPanel::testScript);
  connect(testInput_, &QLineEdit::returnPressed, this, &ItemPanel::testScript);
  connect(spread_, &QSpinBox::valueChanged, this, [this](int value) {
    if (filling_ || !item_) return;
    item_->Spread = value;
    emit changed(false);
  });
  connect(loopStart_, &QCheckBox::toggled, this, &ItemPanel::onLoopStartToggled);
  connect(lookups_, &QListWidget::itemChanged, this, &ItemPanel::onLookupToggled);
}

// A null map also drops the item. An empty default Item then stands in, so the same code that
// shows an item also clears the fields.
void ItemPanel::showItem(mapping::Map* map, mapping::Item* item) {
  filling_ = true;
  map_ = map;
  item_ = map ? item : nullptr;
  setEnabled(item_ != nullptr);
  const mapping::Item empty;
  const mapping::Item& it = item_ ? *item_ : empty;
  // Indexed by the numeric value of Type, so the order here must follow that of ItemType.
  static const char* const kTypes[] = {"Segment", "Element", "Sub-element"};
  title_->setText(item_ ? QStringLiteral("%1 %2").arg(kTypes[static_cast<int>(it.Type)]).arg(it.ID)
                        : QStringLiteral("No item selected"));
  name_->setText(qtext(it.Name));
  mapped_->setText(qtext(it.MappedName));
  constant_->setText(qtext(it.Constant));
  constantCheck_->clear();
  script_->setPlainText(qtext(it.Function));
  dropTest();
  spread_->setValue(it.Spread);
  bool segment = it.Type == mapping::ItemType::Segment;
  loopStart_->setEnabled(segment);
  loopStart_->setChecked(it.IsLoopStart());
  fillLookups();
  message_->clear();
  filling_ = false;
}

// Runs both inside showItem, with filling_ already true, and from onLoopStartToggled, with it
// false. It therefore restores the earlier value instead of setting false, which would end
// showItem's filling early. The flag is needed because setting a row's check state fires
// itemChanged.
void ItemPanel::fillLookups() {
  bool wasFilling = filling_;
  filling_ = true;
  lookups_->clear();
  lookups_->setEnabled(item_ && item_->IsLoopStart());
  if (item_ && item_->IsLoopStart()) {
    // Candidates: the mapped elements of the loops before this one.
    std::vector<int> loops = map_->loopNumbers();
    size_t at = 0;
    while (at < map_->Items.size() && map_->Items[at].get() != item_) ++at;
    for (size_t i = 0; i < at && i < loops.size(); ++i) {
      const mapping::Item& target = *map_->Items[i];
      if (target.Type == mapping::ItemType::Segment || target.MappedName.empty()) continue;
      // Elements of the same or a higher loop are left out: a loop start in loop 2 is offered
      // elements of loop 1, not those of loop 2.
      if (loops[i] >= loops[at]) continue;
      auto* row = new QListWidgetItem(qtext(target.String()), lookups_);
      // onLookupToggled gets just the row, so the row carries the ID of its target.
      row->setData(Qt::UserRole, target.ID);
      row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      bool on = std::find(item_->Lookups.begin(), item_->Lookups.end(), target.ID) !=
                item_->Lookups.end();
      row->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
  }
  filling_ = wasFilling;
}

// A pattern that does not compile never reaches the item. Typing "AB(C)" stores "AB", keeps it
// through "AB(" and "AB(C", and stores the whole text at the closing bracket; the label shows what
// the map holds meanwhile.
void ItemPanel::onConstantEdited(const QString& text) {
  if (!item_) return;
  QString problem = patternError(stdtext(text));
  setErrorStyle(constantCheck_, !problem.isEmpty());
  if (!problem.isEmpty()) {
    constantCheck_->setText(QStringLiteral("Not a regular expression: %1. The map keeps \"%2\".")
                                .arg(problem, qtext(item_->Constant)));
    return;
  }
  constantCheck_->clear();
  item_->Constant = stdtext(text);
  emit changed(false);
}

void ItemPanel::onMappedEdited(const QString& text) {
  if (!item_) return;
  // An empty name means no mapping, which is removed rather than set to empty text; the empty
  // report clears an earlier refusal.
  if (text.isEmpty()) {
    map_->RemoveMapping(item_);
    report({});
  } else {
    report(map_->SetMapping(item_, stdtext(text)));
  }
  emit changed(false);
}

void ItemPanel::onLoopStartToggled(bool on) {
  if (filling_ || !item_) return;
  if (on) {
    report(map_->SetLoopStart(item_));
  } else {
    map_->RemoveLoopStart(item_);
    report({});
  }
  // Whether lookups can be chosen depends on the item being a loop start, so the list is rebuilt
  // after each toggle.
  fillLookups();
  emit changed(true);
}

void ItemPanel::onLookupToggled(QListWidgetItem* row) {
  if (filling_ || !item_) return;
  int id = row->data(Qt::UserRole).toInt();
  if (row->checkState() == Qt::Checked) {
    report(map_->AddLookup(item_, map_->FindItem(id)));
  } else {
    report(map_->RemoveLookup(item_, id));
  }
  emit changed(true);
}

void ItemPanel::testScript() {
  if (!item_) return;
  std::string script = stdtext(script_->toPlainText());
  // A predefined script is tested by its text.
  if (auto named = tscript::CommonFuncs.find(script); named != tscript::CommonFuncs.end()) {
    script = named->second;
  }
  setErrorStyle(testResult_, false);
  testResult_->setText(QStringLiteral("Testing..."));
  // A script that loops runs up to the template engine's step limit: off the
  // window thread, and stopped when the panel goes or the test is dropped.
  testing_.start<base::Result<std::string>>(
      [script = std::move(script), input = stdtext(testInput_->text())](const base::Context& ctx) {
        tscript::Scripts scripts;
        // Ties the script's run to the task's token, so that stopping the task can end a looping
        // script.
        scripts.stopOn(ctx.token());
        return scripts.CompileAndTest(script, input);
      },
      [this](base::Result<std::string> result) {
        setErrorStyle(testResult_, !result);
        testResult_->setText(result
                                 ? QStringLiteral("Result: \"%1\"").arg(qtext(*result))
                                 : QStringLiteral("Error: %1").arg(qtext(result.error().text())));
        emit tested();
      });
}

void ItemPanel::dropTest() {
  // Stopped before the label is cleared, so that an outdated result does not fill it again.
  testing_.stop();
  setErrorStyle(testResult_, false);
  testResult_->clear();
}

void ItemPanel::report(const base::Error& err) {
  message_->setText(err ? qtext(err.text()) : QString());
}

}  // namespace gui
