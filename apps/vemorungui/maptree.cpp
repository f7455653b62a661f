/*
 * Shows a map's flat item list as a two-level tree and turns drops into requests to move an item.
 * The item ID stored in column 0 of a row is the link between tree and map: selection, updates and
 * drops all go through it. showMap rebuilds the rows and keeps a pointer to the map, which
 * dropEvent reads later, so that map must stay alive while rows can be dropped. A drop only emits
 * moveRequested; the new order appears once showMap is called again.
 */
#include "vemorungui/maptree.h"

#include <QDropEvent>
#include <QHeaderView>
#include <algorithm>
#include <set>

#include "vemorungui/formdialog.h"

namespace gui {
namespace {

void setTexts(QTreeWidgetItem* row, const mapping::Item& item) {
  row->setText(0, qtext(item.String()));
  row->setText(1, qtext(item.Constant));
  row->setText(2, QString::number(item.ID));
  QFont font = row->font(0);
  // Set in both directions, so a row loses its bold type when its item stops being a loop start.
  font.setBold(item.IsLoopStart());
  row->setFont(0, font);
}

}  // namespace

MapTree::MapTree(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(3);
  setHeaderLabels({QStringLiteral("Item"), QStringLiteral("Constant"), QStringLiteral("ID")});
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::Stretch);
  setColumnWidth(1, 80);
  setColumnWidth(2, 40);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragDropMode(QAbstractItemView::InternalMove);
  setDefaultDropAction(Qt::MoveAction);
  setUniformRowHeights(true);
}

// The expanded IDs are collected before clear() destroys the rows. Looking at the top level is
// enough, because no deeper row has children. IDs that are gone from the map match no new row and
// drop out.
void MapTree::showMap(const mapping::Map& map, int selected) {
  std::set<int> expanded;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    if (topLevelItem(i)->isExpanded())
      expanded.insert(topLevelItem(i)->data(0, Qt::UserRole).toInt());
  }
  map_ = &map;
  clear();
  QTreeWidgetItem* segment = nullptr;
  std::vector<QTreeWidgetItem*> rows;
  for (const auto& item : map.Items) {
    QTreeWidgetItem* row = nullptr;
    // Ownership follows from position: an item belongs to the last segment before it. Segment,
    // element, segment, element gives two top rows with one child each, while items ahead of the
    // first segment become top rows themselves.
    if (item->Type == mapping::ItemType::Segment || !segment) {
      row = new QTreeWidgetItem(this);
      if (item->Type == mapping::ItemType::Segment) segment = row;
    } else {
      row = new QTreeWidgetItem(segment);
    }
    row->setData(0, Qt::UserRole, item->ID);
    setTexts(row, *item);
    rows.push_back(row);
  }
  for (QTreeWidgetItem* row : rows) {
    if (expanded.count(row->data(0, Qt::UserRole).toInt())) row->setExpanded(true);
  }
  if (selected) selectID(selected);
}

void MapTree::updateItem(const mapping::Item& item) {
  if (QTreeWidgetItem* row = rowOf(item.ID)) setTexts(row, item);
}

int MapTree::selectedID() const {
  QList<QTreeWidgetItem*> rows = selectedItems();
  return rows.isEmpty() ? 0 : rows.front()->data(0, Qt::UserRole).toInt();
}

// An unknown ID leaves the selection as it was. The parent is opened first so that the row can be
// seen.
void MapTree::selectID(int id) {
  QTreeWidgetItem* row = rowOf(id);
  if (!row) return;
  if (row->parent()) row->parent()->setExpanded(true);
  setCurrentItem(row);
  scrollToItem(row);
}

QTreeWidgetItem* MapTree::rowOf(int id) const {
  for (QTreeWidgetItemIterator it(const_cast<MapTree*>(this)); *it; ++it) {
    if ((*it)->data(0, Qt::UserRole).toInt() == id) return *it;
  }
  return nullptr;
}

// The base class is not called, and the drop action is set to ignore because Qt removes the
// dragged row after a drag that ends as a move.
void MapTree::dropEvent(QDropEvent* event) {
  // The rows follow the map, which the editor changes and shows again.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  int id = selectedID();
  if (!id || !map_) return;
  QPoint at = event->position().toPoint();
  QTreeWidgetItem* target = itemAt(at);
  if (!target) {
    emit moveRequested(id, 0);
    return;
  }
  // Where on the row: its upper and lower edges mean before and after it.
  QRect rect = visualItemRect(target);
  // A fifth of the row height, kept between 2 and 12 pixels. A row 20 pixels high has a margin of
  // 4: offsets 0 to 3 mean above, 16 to 19 below, and 4 to 15 the item itself.
  int margin = std::clamp(rect.height() / 5, 2, 12);
  DropOn where = at.y() - rect.top() < margin      ? DropOn::Above
                 : rect.bottom() - at.y() < margin ? DropOn::Below
                                                   : DropOn::Item;
  int before = dropBefore(*map_, id, target->data(0, Qt::UserRole).toInt(), where);
  if (before >= 0) emit moveRequested(id, before);
}

// Take segment 1, element 2, segment 3, element 4. Element 2 dropped on the middle of segment 3
// gives 4, so it becomes the first there; dropped below element 4 it gives 0, the end. An element
// dropped on the middle of another element goes before it.
int MapTree::dropBefore(const mapping::Map& map, int movedID, int ontoID, DropOn where) {
  const mapping::Item* moved = map.FindItem(movedID);
  const mapping::Item* onto = map.FindItem(ontoID);
  if (!moved || !onto || moved == onto) return -1;
  const auto& items = map.Items;
  // Finds the first item, or first segment, after `item`. `past` is updated after the test so that
  // `item` itself is not returned.
  auto next = [&](const mapping::Item* item, bool segmentsOnly) {
    bool past = false;
    for (const auto& it : items) {
      if (past && (!segmentsOnly || it->Type == mapping::ItemType::Segment)) return it->ID;
      past = past || it.get() == item;
    }
    return 0;
  };
  if (moved->Type == mapping::ItemType::Segment) {
    // A segment goes before or after another segment with what that one owns.
    onto = map.FindSegm(onto);
    // A segment dropped on one of its own items stays where it is.
    if (!onto || onto == moved) return -1;
    return where == DropOn::Below ? next(onto, true) : onto->ID;
  }
  // An element dropped on a segment becomes its first.
  bool onSegment = onto->Type == mapping::ItemType::Segment && where == DropOn::Item;
  return where == DropOn::Below || onSegment ? next(onto, false) : onto->ID;
}

}  // namespace gui
