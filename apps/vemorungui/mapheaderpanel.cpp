/*
 * Edits the map's settings in a form whose fields are each tied to a string member of the map by a
 * pointer to member. The constructor builds the rows and records the ties; showMap fills the
 * fields from them, and the signal handlers write edits back through the same members and emit
 * changed. The map is only pointed to, so showMap must be called again before that map goes away.
 */
#include "vemorungui/mapheaderpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "vemorungui/formdialog.h"

namespace gui {

HeaderPanel::HeaderPanel(QWidget* parent) : QWidget(parent) {
  auto* form = new QFormLayout(this);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  auto addEdit = [&](const QString& label, std::string mapping::Map::*field,
                     const QString& hint = {}) {
    auto* edit = new QLineEdit(this);
    edit->setPlaceholderText(hint);
    form->addRow(label, edit);
    bind(edit, field);
  };
  addEdit(QStringLiteral("Name:"), &mapping::Map::Name);
  addChoice(QStringLiteral("Direction:"), {QStringLiteral("input"), QStringLiteral("output")},
            &mapping::Map::Direction);
  addChoice(QStringLiteral("Flat format:"), {QStringLiteral("csv"), QStringLiteral("xml")},
            &mapping::Map::FlatFormat);
  addEdit(QStringLiteral("CSV separator:"), &mapping::Map::CSVSep, QStringLiteral(", or tab"));
  addEdit(QStringLiteral("Release:"), &mapping::Map::Release, QStringLiteral("004010"));
  addEdit(QStringLiteral("Transaction set:"), &mapping::Map::TsNum, QStringLiteral("850"));
  addEdit(QStringLiteral("Segment separator:"), &mapping::Map::SegmSep);
  addEdit(QStringLiteral("Element separator:"), &mapping::Map::ElemSep);
  addEdit(QStringLiteral("Sub-element separator:"), &mapping::Map::SubSep);
  crlf_ = new QCheckBox(QStringLiteral("CR LF after each segment of X12 output"), this);
  form->addRow(QString(), crlf_);
  connect(crlf_, &QCheckBox::toggled, this, [this](bool on) {
    if (filling_ || !map_) return;
    map_->Crlf = on ? "crlf" : "";
    emit changed();
  });
  // Must follow the creation of all fields, since showMap uses each of them. With no map the panel
  // is disabled.
  showMap(nullptr);
}

void HeaderPanel::bind(QLineEdit* edit, std::string mapping::Map::*field) {
  edits_.push_back({edit, field});
  // textEdited comes only from typing and not from setText, so this handler needs no test of
  // filling_.
  connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
    if (!map_) return;
    map_->*field = stdtext(text);
    emit changed();
  });
}

QComboBox* HeaderPanel::addChoice(const QString& label, const QStringList& items,
                                  std::string mapping::Map::*field) {
  auto* combo = new QComboBox(this);
  // The choices are added before the signal is connected, because the first one added becomes
  // current and would count as an edit.
  combo->addItems(items);
  static_cast<QFormLayout*>(layout())->addRow(label, combo);
  choices_.push_back({combo, field});
  connect(combo, &QComboBox::currentTextChanged, this, [this, field](const QString& text) {
    if (filling_ || !map_) return;
    map_->*field = stdtext(text);
    emit changed();
  });
  return combo;
}

void HeaderPanel::showMap(mapping::Map* map) {
  // Combo boxes and the check box signal changes made by code too. The flag keeps their handlers
  // from writing the shown values back and marking the map as changed.
  filling_ = true;
  map_ = map;
  setEnabled(map != nullptr);
  const mapping::Map empty;
  const mapping::Map& m = map ? *map : empty;
  for (const Bound& b : edits_) b.edit->setText(qtext(m.*b.field));
  for (const Choice& c : choices_) {
    QString value = qtext(m.*c.field);
    // A box that can not be edited ignores setCurrentText for an unlisted value and would go on
    // showing the last map's choice. The value is therefore added first, and stays in the list for
    // later maps.
    if (c.combo->findText(value) < 0) c.combo->addItem(value);
    c.combo->setCurrentText(value);
  }
  // Any other value shows as unchecked and stays in the map until the operator toggles the box.
  crlf_->setChecked(m.Crlf == "crlf");
  filling_ = false;
}

}  // namespace gui
