// The map editor's commands on the items: clipboard, moves, and items from
// the standards database.
#include <QStatusBar>
#include <memory>

#include "validstd/standard.h"
#include "vemorungui/formdialog.h"
#include "vemorungui/mapeditor.h"
#include "vemorungui/maptree.h"
#include "vemorungui/messages.h"
#include "vemorungui/segmentchooser.h"

namespace gui {
namespace {

using mapping::ItemType;

// The position of `item` in the map's items.
size_t indexOf(const mapping::Map& m, const mapping::Item* item) {
  // Items are matched by address, so an item that is not in `m`, or a null one, gives Items.size()
  // rather than a valid position.
  size_t i = 0;
  while (i < m.Items.size() && m.Items[i].get() != item) ++i;
  return i;
}

// The first segment item after position `from`, or null.
const mapping::Item* nextSegment(const mapping::Map& m, size_t from) {
  for (size_t i = from + 1; i < m.Items.size(); ++i) {
    if (m.Items[i]->Type == ItemType::Segment) return m.Items[i].get();
  }
  return nullptr;
}

}  // namespace

void MapEditor::cut() {
  mapping::Item* item = selectedItem();
  if (!item) return;
  // On success the item has left the map, so no ID remains to pass on; 0 is what MapTree takes for
  // no selection.
  base::Error err = doc_.map().Cut(item);
  report(err);
  if (!err) afterEdit(0);
}

void MapEditor::copy() {
  if (mapping::Item* item = selectedItem()) report(doc_.map().Copy(item));
}

void MapEditor::paste() {
  mapping::Map& m = doc_.map();
  if (m.copied().empty()) return;
  const mapping::Item* before = selectedItem();
  // Segments go before the selected item's segment, elements before the item.
  if (before && m.copied().front()->Type == ItemType::Segment) before = m.FindSegm(before);
  auto pasted = m.Paste(before);
  if (!pasted) {
    report(pasted.error());
    return;
  }
  afterEdit(pasted->empty() ? 0 : pasted->front()->ID);
}

void MapEditor::deleteItem() {
  mapping::Item* item = selectedItem();
  if (!item) return;
  base::Error err = doc_.map().Delete(item);
  report(err);
  if (!err) afterEdit(0);
}

// Finds the item to go before, which stays null when there is no earlier segment, or when an
// element is already first in its segment; the command then does nothing.
void MapEditor::moveUp() {
  mapping::Map& m = doc_.map();
  mapping::Item* item = selectedItem();
  if (!item) return;
  size_t at = indexOf(m, item);
  const mapping::Item* before = nullptr;
  if (item->Type == ItemType::Segment) {
    // The test comes before the decrement, so the unsigned index stops at 0 without wrapping: from
    // position 3 it visits 2, 1, 0.
    for (size_t i = at; i-- > 0;) {
      if (m.Items[i]->Type == ItemType::Segment) {
        before = m.Items[i].get();
        break;
      }
    }
  } else if (at > 0 && m.Items[at - 1]->Type != ItemType::Segment) {
    before = m.Items[at - 1].get();
  }
  if (!before) return;
  base::Error err = m.Move(item, before);
  report(err);
  // The ID is read through `item` after the move, which relies on Move keeping the same Item
  // object.
  if (!err) afterEdit(item->ID);
}

void MapEditor::moveDown() {
  mapping::Map& m = doc_.map();
  mapping::Item* item = selectedItem();
  if (!item) return;
  size_t at = indexOf(m, item);
  const mapping::Item* before = nullptr;
  if (item->Type == ItemType::Segment) {
    // Move takes the item to go before, so passing one segment means naming the one after it. In
    // S1, e2, S3, e4, S5, moving S1 down names S5; without S5 the target is null, the end of the
    // map.
    const mapping::Item* next = nextSegment(m, at);
    if (!next) return;
    before = nextSegment(m, indexOf(m, next));
  } else {
    // An element stays among the items of its segment.
    if (at + 1 >= m.Items.size() || m.Items[at + 1]->Type == ItemType::Segment) return;
    // In S1, e2, e3, S4, moving e2 from position 1 names the item at 3, S4, so e2 lands right
    // behind e3.
    before = at + 2 < m.Items.size() ? m.Items[at + 2].get() : nullptr;
  }
  base::Error err = m.Move(item, before);
  report(err);
  if (!err) afterEdit(item->ID);
}

void MapEditor::insertSegment() {
  const mapping::Map& m = doc_.map();
  auto opened = mapping::openReleaseStandard(standardsDir_, m.Release);
  if (!opened) {
    showError(this, QStringLiteral("Can not list the segments of release \"%1\": %2")
                        .arg(qtext(m.Release), qtext(opened.error().text())));
    return;
  }
  // The choice arrives after this method has returned, so the callback shares ownership of the
  // standard to keep it alive until then.
  auto standard = std::make_shared<validstd::Standard>(std::move(*opened));
  auto segments = mapping::standardSegments(*standard, m.TsNum);
  if (!segments) {
    showError(this, QStringLiteral("Can not list the segments of transaction set \"%1\": %2")
                        .arg(qtext(m.TsNum), qtext(segments.error().text())));
    return;
  }
  auto* chooser = new SegmentChooser(
      this, std::move(*segments), [this, standard](const mapping::StandardSegment& chosen) {
        // Map and selection are looked up when the choice is made, since either may differ from
        // what it was when the chooser opened.
        mapping::Map& map = doc_.map();
        auto items = map.LoadFromStandard(*standard, chosen.Tag, chosen.Title);
        if (!items) {
          showError(this, qtext(items.error().text()));
          return;
        }
        // Taken before the items are moved into the map, after which `items` must not be read.
        int id = items->front()->ID;
        const mapping::Item* selected = selectedItem();
        const mapping::Item* after = selected ? map.FindSegm(selected) : nullptr;
        base::Error err =
            after ? map.InsertAfterSegm(after, std::move(*items)) : map.Add(std::move(*items));
        report(err);
        if (!err) afterEdit(id);
      });
  chooser->open();
}

void MapEditor::newElement() {
  mapping::Map& m = doc_.map();
  mapping::Item* item = selectedItem();
  if (!item) {
    statusBar()->showMessage(
        QStringLiteral("Select the segment or element the new element follows."), 8000);
    return;
  }
  size_t at = indexOf(m, item);
  // Insert places an element before another, so following the selected item means going before its
  // successor; null when the selected item is the last.
  const mapping::Item* before = at + 1 < m.Items.size() ? m.Items[at + 1].get() : nullptr;
  auto element = m.NewElement("new element");
  // Read while the element is still owned here; Insert takes it over.
  int id = element->ID;
  base::Error err = m.Insert(before, std::move(element));
  report(err);
  if (!err) afterEdit(id);
}

}  // namespace gui
