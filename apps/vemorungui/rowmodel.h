#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QStringList>
#include <vector>

namespace gui {

/// One row of a report-style list: a text per column and the index of its
/// icon in the list's image list (-1: none).
struct Row {
  QStringList texts;
  int image = -1;
};

/// The rows behind one of the window's lists: read-only, one icon per row in
/// the first column, headers of its own.
class RowModel : public QAbstractTableModel {
 public:
  RowModel(QStringList headers, QList<QIcon> images, QObject* parent);

  /// Replaces every row.
  void setRows(std::vector<Row> rows);
  /// Changes the icon of one row and redraws only that row.
  void setImage(int row, int image);
  const Row& row(int i) const { return rows_[static_cast<size_t>(i)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QStringList headers_;
  QList<QIcon> images_;
  std::vector<Row> rows_;
};

}  // namespace gui
