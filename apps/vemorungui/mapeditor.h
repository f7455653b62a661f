#pragma once

#include <QMainWindow>
#include <QString>
#include <string>

#include "vemorungui/backgroundwork.h"
#include "vemorungui/mapdocument.h"

class QAction;
class QTimer;

namespace gui {

class HeaderPanel;
class ItemPanel;
class MapTree;
class PreviewPane;

/// The map editor: one map in a window of its own, its items as a tree with
/// the editing commands, the selected item's properties, the map's
/// settings, and a preview of what the map makes of a sample file. Maps are
/// made new, from an X12 sample, or opened from a map file, and saved in
/// their canonical form.
class MapEditor : public QMainWindow {
  Q_OBJECT

 public:
  /// An editor with a new, empty map. `standardsDir` is the folder of the
  /// standards databases (empty: the program's folder, where they ship).
  explicit MapEditor(std::string standardsDir = {}, QWidget* parent = nullptr);
  ~MapEditor() override;

  /// Opens the map file at `path` in place of the map shown; a file that
  /// does not load is reported (naming the file and line) and opens nothing.
  void openFile(const QString& path);
  /// Makes a map from the X12 sample at `sample` in the background and
  /// shows it, with the sample in the preview.
  void makeFromSample(const QString& sample, const QString& direction, const QString& flat);
  /// Writes the map to `path`; false (after telling the operator) when it
  /// could not.
  bool saveTo(const QString& path);

  const MapDocument& document() const { return doc_; }
  MapTree* tree() const { return tree_; }
  PreviewPane* preview() const { return preview_; }
  /// Whether a map from a sample is being made.
  bool making() const { return making_.busy(); }

  // Commands of the menus.
  void newMap();
  void newFromSample();
  void open();
  void save();
  void saveAs();
  void cut();
  void copy();
  void paste();
  void deleteItem();
  void moveUp();
  void moveDown();
  void insertSegment();
  void newElement();

 signals:
  /// A map was made from a sample, or the making failed.
  void sampleMapDone();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenus();
  void buildPanes();
  /// Shows `doc` in place of the document shown.
  void setDocument(MapDocument doc);
  /// Runs `then` once the map shown has no unsaved changes the operator
  /// wants to keep: asks to save them first.
  void whenSettled(std::function<void()> then);
  /// After a change of the items: marks the map changed, shows the tree
  /// again with `selectID` selected and refreshes the preview.
  void afterEdit(int selectID);
  /// After a change of a property or a setting.
  void changed();
  void updateTitle();
  void onSelectionChanged();
  void checkFileOnDisk();
  /// Reports an error of an editing command in the status bar.
  void report(const base::Error& err);
  mapping::Item* selectedItem() const;

  std::string standardsDir_;
  MapDocument doc_;
  MapTree* tree_ = nullptr;
  ItemPanel* itemPanel_ = nullptr;
  HeaderPanel* headerPanel_ = nullptr;
  PreviewPane* preview_ = nullptr;
  QTimer* previewTimer_ = nullptr;
  QTimer* diskTimer_ = nullptr;
  bool closing_ = false;
  BackgroundWork making_;
};

}  // namespace gui
