/*
 * Feeds a table view with rows of text and an optional icon, taken by index from an image list
 * fixed at construction. setRows replaces everything through a model reset, while setImage changes
 * one icon in place and keeps the view's selection.
 */
#include "vemorungui/rowmodel.h"

namespace gui {

RowModel::RowModel(QStringList headers, QList<QIcon> images, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)), images_(std::move(images)) {}

void RowModel::setRows(std::vector<Row> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// A row out of range is ignored, so a late update for a row that is gone does no harm.
void RowModel::setImage(int row, int image) {
  if (row < 0 || row >= rowCount()) return;
  rows_[static_cast<size_t>(row)].image = image;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::DecorationRole});
}

// Zero under a valid parent tells views that rows have no children.
int RowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant RowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& r = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      // A row may lack a field; it shows empty.
      return index.column() < r.texts.size() ? r.texts[index.column()] : QString();
    case Qt::DecorationRole:
      // An index outside the image list, such as -1, means no icon.
      if (index.column() == 0 && r.image >= 0 && r.image < images_.size()) return images_[r.image];
      return {};
    default:
      return {};
  }
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= headers_.size()) {
    return {};
  }
  return headers_[section];
}

}  // namespace gui
