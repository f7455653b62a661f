#pragma once

#include <QTreeWidget>

#include "mapping/map.h"

namespace gui {

/// The map's items as a tree: segments with the elements and components
/// they own, each shown as Item::String() with its constant. Rows carry
/// their item's ID. A row dragged onto another asks the editor to move its
/// item there; the tree itself never reorders rows.
class MapTree : public QTreeWidget {
  Q_OBJECT

 public:
  explicit MapTree(QWidget* parent);

  /// Shows the items of `map`, keeping the rows that were expanded and
  /// selecting the item `selected` (none when 0).
  void showMap(const mapping::Map& map, int selected);
  /// Updates the texts of the row of `item`.
  void updateItem(const mapping::Item& item);
  /// The ID of the selected row's item; 0 when none is selected.
  int selectedID() const;
  /// Selects the row of item `id`.
  void selectID(int id);

  /// Where on a row an item was dropped.
  enum class DropOn { Above, Item, Below };
  /// The ID of the item that item `movedID`, dropped on the row of item
  /// `ontoID`, goes before: 0 for the end of the map, -1 when it stays. A
  /// segment goes before the segment it was dropped on, or after it and the
  /// items it owns; an element goes before the item, after it, or first in
  /// the segment it was dropped on.
  static int dropBefore(const mapping::Map& map, int movedID, int ontoID, DropOn where);

 signals:
  /// Item `id` was dropped to go before item `beforeID` (0: at the end).
  void moveRequested(int id, int beforeID);

 protected:
  void dropEvent(QDropEvent* event) override;

 private:
  QTreeWidgetItem* rowOf(int id) const;
  const mapping::Map* map_ = nullptr;
};

}  // namespace gui
