#include "vemorungui/maptree.h"

#include <QDropEvent>
#include <QHeaderView>
#include <set>

#include "vemorungui/formdialog.h"

namespace gui {
namespace {

void setTexts(QTreeWidgetItem* row, const mapping::Item& item) {
  row->setText(0, qtext(item.String()));
  row->setText(1, qtext(item.Constant));
  row->setText(2, QString::number(item.ID));
  QFont font = row->font(0);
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

void MapTree::dropEvent(QDropEvent* event) {
  int id = selectedID();
  QTreeWidgetItem* target = itemAt(event->position().toPoint());
  // The rows follow the map, which the editor changes and shows again.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  if (!id || !map_) return;
  const mapping::Item* moved = map_->FindItem(id);
  if (!moved) return;
  if (!target) {
    emit moveRequested(id, 0);
    return;
  }
  const mapping::Item* onto = map_->FindItem(target->data(0, Qt::UserRole).toInt());
  if (!onto || onto == moved) return;
  bool below = dropIndicatorPosition() == QAbstractItemView::BelowItem;
  if (moved->Type == mapping::ItemType::Segment) {
    // A segment goes before or after another segment with what that one owns.
    onto = map_->FindSegm(onto);
    if (!onto) return;
    if (below) {
      const mapping::Item* next = nullptr;
      bool past = false;
      for (const auto& item : map_->Items) {
        if (past && item->Type == mapping::ItemType::Segment) {
          next = item.get();
          break;
        }
        past = past || item.get() == onto;
      }
      emit moveRequested(id, next ? next->ID : 0);
      return;
    }
    emit moveRequested(id, onto->ID);
    return;
  }
  // An element dropped on a segment becomes its first.
  bool onSegment = onto->Type == mapping::ItemType::Segment &&
                   dropIndicatorPosition() == QAbstractItemView::OnItem;
  if (below || onSegment) {
    const auto& items = map_->Items;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].get() != onto) continue;
      emit moveRequested(id, i + 1 < items.size() ? items[i + 1]->ID : 0);
      return;
    }
  }
  emit moveRequested(id, onto->ID);
}

}  // namespace gui
