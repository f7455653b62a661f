/*
 * Edits one map document in a window made of an item tree, two property panels and a preview. The
 * document in doc_ is the one copy of the map: the panes are handed its address, and the tree
 * names items by id, which is looked up in the map when needed. An edit ends in changed(), which
 * marks the document, updates the title and restarts the preview timer. Menu commands that would
 * replace the map, and closing the window, first pass through whenSettled, which may finish long
 * after the command has returned. A second timer watches the map's file for changes by other
 * programs.
 */
#include "vemorungui/mapeditor.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include "mapping/fromsample.h"
#include "parser/source.h"
#include "vemorungui/formdialog.h"
#include "vemorungui/icons.h"
#include "vemorungui/mapheaderpanel.h"
#include "vemorungui/mapitempanel.h"
#include "vemorungui/mappreview.h"
#include "vemorungui/maptree.h"
#include "vemorungui/messages.h"

namespace gui {
namespace {

// How long the preview waits after a change for the next one, so that typing
// starts one run rather than one per key.
constexpr int kPreviewDelayMs = 300;
// How often the map file is looked at for changes by other programs.
constexpr int kDiskCheckMs = 2000;

const QString kMapFilter = QStringLiteral("Map files (*.tmap);;All files (*)");

}  // namespace

MapEditor::MapEditor(std::string standardsDir, QWidget* parent)
    : QMainWindow(parent), standardsDir_(std::move(standardsDir)) {
  setWindowIcon(appIcon());
  buildPanes();
  buildMenus();
  resize(1200, 760);

  previewTimer_ = new QTimer(this);
  previewTimer_->setSingleShot(true);
  previewTimer_->setInterval(kPreviewDelayMs);
  // The map is read when the timer fires, so the preview shows the state after the last edit, not
  // the one that started the timer.
  connect(previewTimer_, &QTimer::timeout, this, [this] { preview_->refresh(doc_.map()); });
  diskTimer_ = new QTimer(this);
  connect(diskTimer_, &QTimer::timeout, this, &MapEditor::checkFileOnDisk);
  diskTimer_->start(kDiskCheckMs);
  // Has to come last: it fills the panes and starts previewTimer_, so both must exist.
  setDocument(MapDocument());
}

MapEditor::~MapEditor() = default;

void MapEditor::buildPanes() {
  tree_ = new MapTree(this);
  itemPanel_ = new ItemPanel(this);
  headerPanel_ = new HeaderPanel(this);
  preview_ = new PreviewPane(this);

  auto* tabs = new QTabWidget(this);
  tabs->addTab(itemPanel_, QStringLiteral("Item"));
  tabs->addTab(headerPanel_, QStringLiteral("Map"));
  auto* right = new QSplitter(Qt::Vertical, this);
  right->addWidget(tabs);
  right->addWidget(preview_);
  right->setStretchFactor(0, 0);
  right->setStretchFactor(1, 1);
  right->setSizes({380, 380});
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(tree_);
  split->addWidget(right);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  // The two widths add up to the 1200 set in the constructor. Through the stretch factors, extra
  // width goes to the right side and extra height to the preview.
  split->setSizes({420, 780});
  setCentralWidget(split);
  statusBar();

  connect(tree_, &QTreeWidget::itemSelectionChanged, this, &MapEditor::onSelectionChanged);
  connect(tree_, &MapTree::moveRequested, this, [this](int id, int beforeID) {
    mapping::Map& m = doc_.map();
    // The tree passes ids, which are turned into items here. A beforeID of 0 names no item and is
    // handed to Move as a null pointer.
    base::Error err = m.Move(m.FindItem(id), beforeID ? m.FindItem(beforeID) : nullptr);
    report(err);
    // A refused move is not marked as a change, and the tree is not rebuilt.
    if (!err) afterEdit(id);
  });
  connect(itemPanel_, &ItemPanel::changed, this, [this] {
    // Just this row of the tree is updated. Going through afterEdit would fill the panel again
    // while the operator is typing in it.
    if (mapping::Item* item = selectedItem()) tree_->updateItem(*item);
    changed();
  });
  connect(headerPanel_, &HeaderPanel::changed, this, &MapEditor::changed);
  // Choosing a sample is a single step, so the preview runs at once, without the delay used for
  // edits, and the map is not marked as changed.
  connect(preview_, &PreviewPane::sampleChosen, this, [this] { preview_->refresh(doc_.map()); });
}

void MapEditor::buildMenus() {
  auto item = [this](QMenu* menu, const char* label, const QKeySequence& shortcut, auto command) {
    QAction* act = menu->addAction(QString::fromUtf8(label));
    act->setShortcut(shortcut);
    connect(act, &QAction::triggered, this, command);
    return act;
  };
  QMenu* map = menuBar()->addMenu(QStringLiteral("Map"));
  item(map, "New", QKeySequence::New, &MapEditor::newMap);
  item(map, "New from sample...", QKeySequence(), &MapEditor::newFromSample);
  item(map, "Open...", QKeySequence::Open, &MapEditor::open);
  item(map, "Save", QKeySequence::Save, &MapEditor::save);
  item(map, "Save as...", QKeySequence::SaveAs, &MapEditor::saveAs);
  map->addSeparator();
  item(map, "Close", QKeySequence::Close, &QWidget::close);

  // The item commands act on the tree: while a text field has the focus,
  // the same keys cut, copy and paste its text.
  QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
  auto treeItem = [&](const char* label, const QKeySequence& shortcut, auto command) {
    QAction* act = item(edit, label, shortcut, command);
    act->setShortcutContext(Qt::WidgetShortcut);
    // With the widget context a shortcut works while a widget that owns the action has the focus,
    // so the action has to be added to the tree as well as to the menu.
    tree_->addAction(act);
  };
  treeItem("Cut", QKeySequence::Cut, &MapEditor::cut);
  treeItem("Copy", QKeySequence::Copy, &MapEditor::copy);
  treeItem("Paste", QKeySequence::Paste, &MapEditor::paste);
  treeItem("Delete", QKeySequence::Delete, &MapEditor::deleteItem);
  edit->addSeparator();
  treeItem("Up", QKeySequence(Qt::CTRL | Qt::Key_Up), &MapEditor::moveUp);
  treeItem("Down", QKeySequence(Qt::CTRL | Qt::Key_Down), &MapEditor::moveDown);
  edit->addSeparator();
  treeItem("Insert segment...", QKeySequence(Qt::CTRL | Qt::Key_I), &MapEditor::insertSegment);
  treeItem("New element", QKeySequence(Qt::CTRL | Qt::Key_E), &MapEditor::newElement);
}

void MapEditor::setDocument(MapDocument doc) {
  // Replaced before the panes are filled, since they read from doc_. The address of its map stays
  // the same for the editor's lifetime, but the items of the old map are no longer valid.
  doc_ = std::move(doc);
  tree_->clear();
  tree_->showMap(doc_.map(), 0);
  // The item shown until now belonged to the old map, so the panel is given none; the 0 passed to
  // the tree likewise selects nothing.
  itemPanel_->showItem(&doc_.map(), nullptr);
  headerPanel_->showMap(&doc_.map());
  tree_->setFocus();
  updateTitle();
  previewTimer_->start();
}

void MapEditor::updateTitle() {
  QString name =
      doc_.path().empty() ? QStringLiteral("New map") : QFileInfo(qtext(doc_.path())).fileName();
  // Qt puts an asterisk in place of [*] while the window is marked as modified: a changed
  // orders.tmap gives "Map Editor - orders.tmap*". The mark set on the next line needs this
  // placeholder in the title.
  setWindowTitle(QStringLiteral("Map Editor - %1[*]").arg(name));
  setWindowModified(doc_.modified());
}

void MapEditor::changed() {
  doc_.setModified();
  updateTitle();
  // Starting a running timer begins its wait again: changes at 0, 100 and 250 ms lead to one
  // preview run at about 550 ms.
  previewTimer_->start();
}

void MapEditor::afterEdit(int selectID) {
  tree_->showMap(doc_.map(), selectID);
  // Called after the tree is rebuilt, because it asks the tree for the selected id. The direct
  // call refills the panel even if the selected id is the same as before.
  onSelectionChanged();
  changed();
}

void MapEditor::onSelectionChanged() { itemPanel_->showItem(&doc_.map(), selectedItem()); }

mapping::Item* MapEditor::selectedItem() const {
  int id = tree_->selectedID();
  // The item is found by id at each call rather than kept as a pointer, which an edit or a new
  // document could leave dangling. Id 0 stands for no selection, so callers must expect null.
  return id ? doc_.map().FindItem(id) : nullptr;
}

void MapEditor::report(const base::Error& err) {
  // An empty error shows nothing, so a command can pass on its result without testing it first.
  if (err) statusBar()->showMessage(qtext(err.text()), 8000);
}

// Files.

void MapEditor::whenSettled(std::function<void()> then) {
  // The function given may run at once, later from the box, or not at all when the operator
  // cancels. Whatever depends on the answer belongs inside it, and it must not refer to the
  // caller's local variables.
  if (!doc_.modified()) {
    then();
    return;
  }
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Confirm"),
                              QStringLiteral("The map has changes that are not saved. Save them?"),
                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setDefaultButton(QMessageBox::Save);
  connect(box, &QMessageBox::finished, this, [this, box, then = std::move(then)](int) {
    QAbstractButton* clicked = box->clickedButton();
    QMessageBox::StandardButton answer = box->standardButton(clicked);
    // Discard leaves the document marked as modified; the function called has to deal with that,
    // as closeEvent does with closing_.
    if (answer == QMessageBox::Discard) then();
    if (answer != QMessageBox::Save) return;
    if (doc_.path().empty()) {
      saveAs();  // the operator repeats the command once the map has a file
      return;
    }
    // After a failed save the command is dropped, so the unsaved map stays open.
    if (saveTo(qtext(doc_.path()))) then();
  });
  box->open();
}

void MapEditor::closeEvent(QCloseEvent* event) {
  if (closing_ || !doc_.modified()) {
    event->accept();
    return;
  }
  // The answer comes after this event is over, so the close is refused now and asked for again
  // once the map is settled.
  event->ignore();
  whenSettled([this] {
    // After Discard the map still counts as modified, and without this flag the second close event
    // would ask the same question again.
    closing_ = true;
    close();
  });
}

void MapEditor::newMap() {
  whenSettled([this] {
    setDocument(MapDocument());
    // The preview started by setDocument is still waiting for its timer, so it already runs
    // without the old sample.
    preview_->setSample({});
  });
}

void MapEditor::open() {
  whenSettled([this] {
    auto* chooser = new QFileDialog(this, QStringLiteral("Open map file"), {}, kMapFilter);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    // The map shown stays in place until a chosen file has loaded, so leaving the chooser changes
    // nothing.
    connect(chooser, &QFileDialog::fileSelected, this, &MapEditor::openFile);
    chooser->open();
  });
}

void MapEditor::openFile(const QString& path) {
  // Read into a document of its own first, so a file that does not load leaves the shown map
  // untouched. Unsaved changes are not asked about here; open() has done that before.
  auto doc = MapDocument::open(stdtext(path));
  if (!doc) {
    showError(this, QStringLiteral("Can not open the map: %1").arg(qtext(doc.error().text())));
    return;
  }
  setDocument(std::move(*doc));
}

void MapEditor::newFromSample() {
  whenSettled([this] {
    auto* d = new FormDialog(this, QStringLiteral("New Map from Sample"), {520, 200});
    QLineEdit* sample =
        d->addFile(QStringLiteral("X12 sample:"), {},
                   {QStringLiteral("Select X12 sample"), QStringLiteral("All files (*)")});
    QComboBox* direction = d->addCombo(QStringLiteral("Direction:"),
                                       {QStringLiteral("input"), QStringLiteral("output")}, 0);
    QComboBox* flat = d->addCombo(QStringLiteral("Flat format:"),
                                  {QStringLiteral("csv"), QStringLiteral("xml")}, 0);
    d->addNote(QStringLiteral("input: X12 to the flat format; output: the flat format to X12."));
    d->addMessageLine();
    d->addCheck(
        [sample] {
          return sample->text().isEmpty() ? QStringLiteral("The sample file can not be empty.")
                                          : QString();
        },
        FormDialog::Report::MessageLine);
    d->onStore([this, sample, direction, flat] {
      // This only starts the work, so true is returned before the map exists. Errors in making it
      // are shown by the result handler in makeFromSample, not by the form.
      makeFromSample(sample->text(), direction->currentText(), flat->currentText());
      return true;
    });
    d->present();
  });
}

void MapEditor::makeFromSample(const QString& sample, const QString& direction,
                               const QString& flat) {
  mapping::SampleOptions options;
  options.Direction = stdtext(direction);
  options.FlatFormat = stdtext(flat);
  options.StandardsDir = standardsDir_;
  statusBar()->showMessage(QStringLiteral("Making the map from %1...").arg(sample));
  making_.start<base::Result<mapping::SampleMap>>(
      [path = stdtext(sample),
       options](const base::Context& ctx) -> base::Result<mapping::SampleMap> {
        parser::FileSource in;
        if (base::Error e = in.open(path)) return base::fail(e);
        return mapping::fromSample(ctx, in, options);
      },
      [this, sample, direction](base::Result<mapping::SampleMap> made) {
        statusBar()->clearMessage();
        if (!made) {
          showError(this, QStringLiteral("Can not make a map from %1: %2")
                              .arg(sample, qtext(made.error().text())));
          // Sent on failure too, so whoever waits for the signal is told about both outcomes.
          emit sampleMapDone();
          return;
        }
        MapDocument doc(std::move(made->map));
        // Set before setDocument, which reads the flag for the title. The new map has no file yet,
        // so closing the window asks about it.
        doc.setModified();
        // The preview of an input map runs on its own sample.
        preview_->setSample(direction == QStringLiteral("input") ? sample : QString());
        setDocument(std::move(doc));
        // Only the map was moved out of the result above; the warnings are still there to be read.
        if (!made->Warnings.empty()) {
          QStringList lines;
          for (const std::string& w : made->Warnings) lines << qtext(w);
          showInformation(this, lines.join(QLatin1Char('\n')));
        }
        emit sampleMapDone();
      });
}

void MapEditor::save() {
  if (doc_.path().empty()) {
    saveAs();
    return;
  }
  saveTo(qtext(doc_.path()));
}

void MapEditor::saveAs() {
  auto* chooser = new QFileDialog(this, QStringLiteral("Save map file"), {}, kMapFilter);
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  chooser->setAcceptMode(QFileDialog::AcceptSave);
  // Added when the operator types a name without an extension: "orders" is saved as "orders.tmap".
  chooser->setDefaultSuffix(QStringLiteral("tmap"));
  // The chooser does not block, so saveAs returns before anything is written, and a caller can not
  // tell from it whether the map was saved.
  connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) { saveTo(path); });
  chooser->open();
}

bool MapEditor::saveTo(const QString& path) {
  if (base::Error err = doc_.save(stdtext(path))) {
    showError(this, QStringLiteral("Can not save the map: %1").arg(qtext(err.text())));
    return false;
  }
  // Saving can give the document another file name and end its modified state, and the title shows
  // both.
  updateTitle();
  statusBar()->showMessage(QStringLiteral("Saved %1").arg(path), 5000);
  return true;
}

void MapEditor::checkFileOnDisk() {
  // A change is reported once by the document, so this timer does not open a new box every two
  // seconds for the same one. The map in the editor is left as it is.
  if (!doc_.changedOnDisk()) return;
  showInformation(this, QStringLiteral("The map file %1 was changed on disk by another program. "
                                       "Save will not overwrite it: open it again, or save "
                                       "this map under another name.")
                            .arg(qtext(doc_.path())));
}

}  // namespace gui
