/*
 * Fills a list with one row per segment, narrows it as the user types, and passes the chosen
 * segment to a callback. Each row carries its index in the segment vector, and both filtering and
 * accepting go through that index to reach the data. The vector must therefore keep its order and
 * size once the rows are built. The callback runs only on acceptance, after the dialog has closed;
 * cancelling never calls it.
 */
#include "vemorungui/segmentchooser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "vemorungui/formdialog.h"

namespace gui {

SegmentChooser::SegmentChooser(QWidget* owner, std::vector<mapping::StandardSegment> segments,
                               Chosen chosen)
    : QDialog(owner), segments_(std::move(segments)), chosen_(std::move(chosen)) {
  setWindowTitle(QStringLiteral("Insert Segment"));
  setMinimumSize(420, 420);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Find:"), this);
  filter_ = new QLineEdit(this);
  filter_->setPlaceholderText(QStringLiteral("tag or title"));
  label->setBuddy(filter_);
  list_ = new QListWidget(this);
  for (size_t i = 0; i < segments_.size(); ++i) {
    auto* row = new QListWidgetItem(
        QStringLiteral("%1  %2").arg(qtext(segments_[i].Tag), qtext(segments_[i].Title)), list_);
    // The display text joins tag and title, so the index is what leads back to the segment.
    row->setData(Qt::UserRole, static_cast<int>(i));
  }
  if (list_->count() > 0) list_->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(label);
  layout->addWidget(filter_);
  layout->addWidget(list_, 1);
  layout->addWidget(buttons);
  connect(filter_, &QLineEdit::textChanged, this, &SegmentChooser::filter);
  connect(list_, &QListWidget::itemDoubleClicked, this, &SegmentChooser::accept);
  connect(buttons, &QDialogButtonBox::accepted, this, &SegmentChooser::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SegmentChooser::reject);
  // Closing destroys the dialog, so it has to be created with new and not be used by its owner
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
}

void SegmentChooser::filter(const QString& text) {
  QListWidgetItem* first = nullptr;
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* row = list_->item(i);
    const auto& segment = segments_[static_cast<size_t>(row->data(Qt::UserRole).toInt())];
    // Typing "bh" keeps a row tagged "BHT", since case is ignored and a match may start anywhere.
    bool shown = text.isEmpty() || qtext(segment.Tag).contains(text, Qt::CaseInsensitive) ||
                 qtext(segment.Title).contains(text, Qt::CaseInsensitive);
    row->setHidden(!shown);
    if (shown && !first) first = row;
  }
  // When nothing matches, first is null and the list has no current row, which makes accept()
  // return without closing.
  list_->setCurrentItem(first);
}

void SegmentChooser::accept() {
  QListWidgetItem* row = list_->currentItem();
  if (!row || row->isHidden()) return;
  // Copied before closing so that the callback's argument does not depend on the dialog's own
  // vector.
  mapping::StandardSegment chosen = segments_[static_cast<size_t>(row->data(Qt::UserRole).toInt())];
  QDialog::accept();
  chosen_(chosen);
}

}  // namespace gui
