// The map editor driven as an operator would: a map made from a real X12
// sample, edited, tried in the preview and saved; and the bad input the
// window must refuse.
#include "vemorungui/mapeditor.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "maptranslate.h"
#include "vemorungui/mapheaderpanel.h"
#include "vemorungui/mapitempanel.h"
#include "vemorungui/mappreview.h"
#include "vemorungui/maptree.h"

namespace {

// A field script that runs until the template engine's step limit ends it.
const QString kLoop = QStringLiteral("{{ range 1000000000 }}{{ end }}");

std::string sharedDir() {
  const char* env = std::getenv("VEMO_SHARED_DIR");
  return env && *env ? env : VEMO_SHARED_DIR_DEFAULT;
}

// The smallest sample of the shared X12 files whose verdict is valid and
// that holds transaction set `tsNum`.
std::string smallestSample(const std::string& tsNum) {
  std::ifstream index(sharedDir() + "/x12-samples/index.tsv");
  std::string line, best;
  long bestSize = -1;
  while (std::getline(index, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    if (f.size() < 8 || f[1] != "valid" || f[3] != tsNum) continue;
    long size = std::stol(f[7]);
    if (bestSize < 0 || size < bestSize) {
      bestSize = size;
      best = sharedDir() + "/x12-samples/" + f[0];
    }
  }
  return best;
}

// An editor over this build's standards databases, shown.
struct Editor {
  gui::MapEditor ed{VEMO_STANDARDS_DIR};
  Editor() {
    ed.show();
    (void)QTest::qWaitForWindowExposed(&ed);
  }
  ~Editor() {
    guitest::Window::closeAllDialogs();
    // No question about unsaved changes at the end of a test.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) box->reject();
    }
  }

  const mapping::Map& map() const { return ed.document().map(); }
  gui::ItemPanel* panel() const { return ed.findChild<gui::ItemPanel*>(); }
  QTableWidget* table() const { return ed.preview()->findChild<QTableWidget*>(); }

  void makeFrom(const std::string& sample, const char* direction = "input") {
    QSignalSpy done(&ed, &gui::MapEditor::sampleMapDone);
    ed.makeFromSample(QString::fromStdString(sample), direction, "csv");
    QVERIFY(done.wait(20000));
  }
  /// The ID of the item whose name starts with `prefix`; 0 when none.
  int id(const std::string& prefix) const {
    for (const auto& item : map().Items) {
      if (item->Name.starts_with(prefix)) return item->ID;
    }
    return 0;
  }
  /// The names' first words of the `n` items after the one named `prefix`.
  std::string itemsAfter(const std::string& prefix, size_t n) const {
    const auto& items = map().Items;
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i]->Name.starts_with(prefix)) continue;
      for (size_t j = i + 1; j < items.size() && j <= i + n; ++j) {
        out += items[j]->Name.substr(0, items[j]->Name.find(' ')) + " ";
      }
      break;
    }
    return out;
  }
  const mapping::Item* item(const std::string& prefix) const { return map().FindItem(id(prefix)); }
  void select(const std::string& prefix) {
    int found = id(prefix);
    QVERIFY2(found, prefix.c_str());
    ed.tree()->selectID(found);
    QCOMPARE(ed.tree()->selectedID(), found);
  }
  /// Types `text` over the text of the panel's input labelled `label`.
  void type(const QString& label, const QString& text) {
    QLineEdit* edit = guitest::field(panel(), label);
    QVERIFY2(edit, qPrintable(label));
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(edit, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(edit, text);
    }
  }
  /// Waits for the preview of the map as it stands now.
  void waitPreview() {
    QSignalSpy shown(ed.preview(), &gui::PreviewPane::shown);
    QVERIFY(shown.wait(10000));
    // A change made while a run was going starts one more.
    while (ed.preview()->busy()) QVERIFY(shown.wait(10000));
  }
  QString previewCell(int row, int column) const {
    QTableWidgetItem* cell = table()->item(row, column);
    return cell ? cell->text() : QString();
  }
  QString warnings() const {
    auto edits = ed.preview()->findChildren<QPlainTextEdit*>();
    return edits.isEmpty() ? QString() : edits.back()->toPlainText();
  }
  /// The texts of the item panel's labels, joined by "|".
  QString said() const {
    QStringList texts;
    for (QLabel* l : panel()->findChildren<QLabel*>()) texts << l->text();
    return texts.join('|');
  }
  QPlainTextEdit* script() const { return panel()->findChild<QPlainTextEdit*>(); }
  /// Clicks Test and waits for the result of the field script.
  void testScript() {
    QSignalSpy tested(panel(), &gui::ItemPanel::tested);
    guitest::pushButton(panel(), "Test")->click();
    QVERIFY(tested.wait(60000));
  }
  /// Presses a key on the tree, where the item commands have their shortcuts.
  void key(QKeySequence keys) {
    ed.tree()->setFocus();
    QTest::keySequence(ed.tree(), keys);
  }
};

}  // namespace

class MapEditorTest : public QObject {
  Q_OBJECT

 private slots:
  void aMapFromASampleEditedAndSavedTranslatesTheSample();
  void itemCommandsKeepTheMapWellFormed();
  void droppedRowsMoveWhatTheyOwn();
  void badMapFilesAndSamplesOpenNothing();
  void constantsAndScriptsAreCheckedAsTyped();
  void aLoopingScriptIsTestedBesideTheWindow();
  void closingAndSavingNeverLoseAChange();
  void theProgramDoesNotEndOverUnsavedMaps();
};

void MapEditorTest::aMapFromASampleEditedAndSavedTranslatesTheSample() {
  guitest::Folders f;
  std::string sample = smallestSample("850");
  QVERIFY2(!sample.empty(), "no valid 850 among the shared samples");
  Editor e;
  e.makeFrom(sample);
  QCOMPARE(e.ed.tree()->topLevelItemCount(), 12);  // segment items, elements below them
  QVERIFY(e.ed.isWindowModified());
  // The preview of the sample: the records as a table.
  e.waitPreview();
  QCOMPARE(e.previewCell(0, 0), QStringLiteral("ISA"));
  QCOMPARE(e.previewCell(3, 0), QStringLiteral("PO1"));
  QCOMPARE(e.previewCell(3, 4), QStringLiteral("9.25"));

  // Rename the item record and a column; the preview follows.
  e.select("PO1 ");
  e.type("Mapped name:", "Item");
  e.select("BEG03");
  e.type("Mapped name:", "PONumber");
  e.waitPreview();
  QCOMPARE(e.previewCell(3, 0), QStringLiteral("Item"));

  // A qualifier: only product descriptions of type "S" are read now, which
  // the sample does not have; the preview tells.
  e.select("PID01");
  e.type("Constant:", "^S$");
  e.waitPreview();
  QCOMPARE(e.warnings(), QStringLiteral("Error: errors during processing\n"
                                        "Segment \"PID*F****SMALL WIDGET\" does not match any "
                                        "items in the map\n"
                                        "Segment \"PID*F****MEDIUM WIDGET\" does not match any "
                                        "items in the map"));
  e.type("Constant:", "^F$");
  QCOMPARE(e.item("PID01")->Constant, std::string("^F$"));

  // A field script, tried on a sample value before it is kept.
  e.select("PO104");
  e.script()->setFocus();
  QTest::keyClicks(e.script(), "{{ .Input }} USD");
  e.type("Test with:", "9.25");
  e.testScript();
  QVERIFY2(e.said().contains("|Result: \"9.25 USD\"|"), qPrintable(e.said()));

  std::string path = f.home / "order.tmap";
  QVERIFY(e.ed.saveTo(QString::fromStdString(path)));
  QVERIFY(!e.ed.isWindowModified());
  QCOMPARE(QString::fromStdString(e.ed.document().path()), QString::fromStdString(path));

  // The saved map, read back as a run reads it, translates the sample.
  std::string out = guitest::translateFile(path, sample);
  const std::string expected =
      "ST,850,000000010,00,SA,08292233294,20101127,610385385\n"
      "Item,1,120,EA,9.25 USD,TE,CB,065322-117,PR,RO,VN,AB3542\n"
      "PID,F,SMALL WIDGET\n"
      "SLN,1.1,I,10000,PC,11.1,12.2,EA,13.3,14.4,1.56,TP,VC,P-875OS,UI,09999982001\n"
      "Item,2,220,EA,13.79 USD,TE,CB,066850-116,PR,RO,VN,RD5322\n"
      "PID,F,MEDIUM WIDGET\n"
      "SLN,1.1,I,10000,PC,21.1,22.2,EA,23.3,24.4,1.56,TP,VC,P-875OS,UI,09999982001\n"
      "CTT,2,1,13045.94\n";
  QVERIFY2(out.find(expected) != std::string::npos, out.c_str());
  auto saved = mapping::LoadFile(path);
  QVERIFY(saved);
  QVERIFY(saved->Same(e.map()));
  QCOMPARE(saved->FindItem(e.id("BEG03"))->MappedName, std::string("PONumber"));
}

// The segment tags of the map in order.
static std::string tags(const mapping::Map& m) {
  std::string out;
  for (const auto& item : m.Items) {
    if (item->Type != mapping::ItemType::Segment) continue;
    out += item->Name.substr(0, item->Name.find(' ')) + " ";
  }
  return out;
}

void MapEditorTest::itemCommandsKeepTheMapWellFormed() {
  Editor e;
  e.makeFrom(smallestSample("850"));
  const std::string before = "ISA GS ST BEG PO1 PID SLN CTT AMT SE GE IEA ";
  QCOMPARE(tags(e.map()), before);
  size_t items = e.map().Items.size();
  int pid = e.id("PID ");

  // Cut takes a segment with its elements; the first paste keeps their IDs.
  e.select("PID ");
  e.key(QKeySequence::Cut);
  QCOMPARE(tags(e.map()), std::string("ISA GS ST BEG PO1 SLN CTT AMT SE GE IEA "));
  QCOMPARE(e.map().Items.size(), items - 6);
  e.select("CTT ");
  e.key(QKeySequence::Paste);
  QCOMPARE(tags(e.map()), std::string("ISA GS ST BEG PO1 SLN PID CTT AMT SE GE IEA "));
  QCOMPARE(e.id("PID "), pid);
  QCOMPARE(e.ed.tree()->selectedID(), pid);

  // Moves: a segment past the next one, an element within its segment only.
  e.key(QKeySequence(Qt::CTRL | Qt::Key_Up));
  QCOMPARE(tags(e.map()), std::string("ISA GS ST BEG PO1 PID SLN CTT AMT SE GE IEA "));
  e.select("PO101");
  e.key(QKeySequence(Qt::CTRL | Qt::Key_Up));  // the first element stays first
  e.key(QKeySequence(Qt::CTRL | Qt::Key_Down));
  QCOMPARE(e.itemsAfter("PO1 ", 2), std::string("PO102 PO101 "));

  // Copy and paste: a second CTT with fresh IDs; Delete takes AMT away.
  e.select("CTT ");
  e.key(QKeySequence::Copy);
  e.key(QKeySequence::Paste);
  QCOMPARE(tags(e.map()), std::string("ISA GS ST BEG PO1 PID SLN CTT CTT AMT SE GE IEA "));
  QVERIFY(!e.map().CheckUniqueIDs());
  e.select("AMT ");
  e.key(QKeySequence::Delete);
  QCOMPARE(tags(e.map()), std::string("ISA GS ST BEG PO1 PID SLN CTT CTT SE GE IEA "));

  // A segment from the standard, chosen by tag, goes after the selected one.
  e.select("SLN ");
  e.ed.insertSegment();
  QDialog* chooser = nullptr;
  QTRY_VERIFY((chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr);
  QCOMPARE(chooser->windowTitle(), QStringLiteral("Insert Segment"));
  QTest::keyClicks(guitest::field(chooser, "Find:"), "Reference Identification");
  guitest::pressOk(chooser);
  QTRY_VERIFY(!chooser->isVisible());
  QCOMPARE(tags(e.map()), std::string("ISA GS ST BEG PO1 PID SLN REF CTT CTT SE GE IEA "));
  QCOMPARE(e.item("REF01")->Name, std::string("REF01 Reference Identification Qualifier"));
  QCOMPARE(e.map().FindSegm(e.item("REF04-01"))->Name, std::string("REF Reference Identification"));

  // Lookups are offered from the mapped items of earlier loops.
  e.select("PO1 ");
  auto* lookups = e.panel()->findChild<QListWidget*>();
  QListWidgetItem* poNumber = nullptr;
  for (int i = 0; i < lookups->count(); ++i) {
    if (lookups->item(i)->text().startsWith("BEG03")) poNumber = lookups->item(i);
    QVERIFY(!lookups->item(i)->text().startsWith("PO1"));
  }
  QVERIFY(poNumber);
  poNumber->setCheckState(Qt::Checked);
  QCOMPARE(e.item("PO1 ")->Lookups, std::vector<int>{e.id("BEG03")});
  // Ending the loop drops its lookups.
  guitest::checkBox(e.panel(), "Loop start")->click();
  QVERIFY(!e.item("PO1 ")->IsLoopStart());
  QVERIFY(e.ed.isWindowModified());
}

void MapEditorTest::droppedRowsMoveWhatTheyOwn() {
  Editor e;
  e.makeFrom(smallestSample("850"));
  using On = gui::MapTree::DropOn;
  struct Case {
    const char *moved, *onto;
    On where;
    const char* before;  // a name; "" the end of the map; "-" nowhere
  };
  const Case cases[] = {
      {"CTT ", "PO1 ", On::Item, "PO1 "},     {"CTT ", "PO1 ", On::Above, "PO1 "},
      {"CTT ", "PO103", On::Below, "PID "},  // below an element: after its segment
      {"BEG ", "SLN ", On::Below, "CTT "},   // after SLN and its elements
      {"BEG ", "IEA ", On::Below, ""},        {"CTT ", "CTT01", On::Item, "-"},
      {"PO104", "PO101", On::Above, "PO101"}, {"PO104", "PO101", On::Below, "PO102"},
      {"PO104", "PID ", On::Item, "PID01"},  // first in the segment
      {"PO104", "PID ", On::Above, "PID "},   {"PO104", "PO104", On::Item, "-"},
  };
  for (const Case& c : cases) {
    int expected = std::string(c.before) == "-" ? -1 : *c.before ? e.id(c.before) : 0;
    QCOMPARE(gui::MapTree::dropBefore(e.map(), e.id(c.moved), e.id(c.onto), c.where), expected);
  }
  // The editor moves the item where the tree says, with what it owns.
  size_t items = e.map().Items.size();
  emit e.ed.tree()->moveRequested(e.id("BEG "), e.id("CTT "));
  QCOMPARE(tags(e.map()), std::string("ISA GS ST PO1 PID SLN BEG CTT AMT SE GE IEA "));
  QCOMPARE(e.itemsAfter("BEG ", 6), std::string("BEG01 BEG02 BEG03 BEG04 BEG05 BEG06 "));
  QCOMPARE(e.map().Items.size(), items);
  QCOMPARE(e.ed.tree()->selectedID(), e.id("BEG "));
}

void MapEditorTest::badMapFilesAndSamplesOpenNothing() {
  guitest::Folders f;
  Editor e;
  e.makeFrom(smallestSample("850"));
  std::string good = f.home / "good.tmap";
  QVERIFY(e.ed.saveTo(QString::fromStdString(good)));
  const std::string header = "u,n,input,X12,csv,004010,850,false,,~,*,:,\n";
  struct Case {
    std::string name, text, said;
  };
  const std::vector<Case> cases = {
      {"short.tmap", header + "1,S,^BEG$,BEG,,0,,\n    2,E,,BEG01,,0,\n",
       "short.tmap\": line 3: got 7 fields, expected 8 fields"},
      {"quote.tmap", header + "\n1,S,\"^BEG$,BEG,,0,,\n",
       "quote.tmap\": parser: parse error on line 3, column 5: quoted field not closed"},
      {"spread.tmap", header + "1,S,^BEG$,BEG,,x,,\n",
       "spread.tmap\": line 2: strconv.Atoi: parsing \"x\": invalid syntax"},
      {"twice.tmap", header + "1,S,^BEG$,BEG,,0,,\n1,S,^N1$,N1,,0,,\n", "twice.tmap: "},
      {"empty.tmap", "", "empty.tmap\": EOF: the file is empty"},
  };
  for (const Case& c : cases) {
    std::string path = f.home / c.name;
    testsupport::writeFile(path, c.text);
    e.ed.openFile(QString::fromStdString(path));
    QString said = guitest::answerBox();
    QVERIFY2(said.startsWith("Error: Can not open the map: "), qPrintable(said));
    QVERIFY2(said.contains(QString::fromStdString(c.said)), qPrintable(said));
    QCOMPARE(e.ed.document().path(), good);
  }
  e.ed.openFile(QString::fromStdString(f.home / "missing.tmap"));
  QVERIFY(guitest::answerBox().contains("missing.tmap"));
  QCOMPARE(e.ed.document().path(), good);

  // A sample that is not X12 makes no map.
  std::string notX12 = f.home / "notes.txt";
  testsupport::writeFile(notX12, "Dear partner,\nplease find our order attached.\n");
  QSignalSpy done(&e.ed, &gui::MapEditor::sampleMapDone);
  e.ed.makeFromSample(QString::fromStdString(notX12), "input", "csv");
  QVERIFY(done.wait(10000));
  QVERIFY(guitest::answerBox().startsWith("Error: Can not make a map from " +
                                          QString::fromStdString(notX12) + ": "));
  QCOMPARE(e.ed.document().path(), good);

  // A release without a standards database lists no segments.
  QLineEdit* release = guitest::field(e.ed.findChild<gui::HeaderPanel*>(), "Release:");
  release->selectAll();
  QTest::keyClicks(release, "009999");
  QCOMPARE(e.map().Release, std::string("009999"));
  e.ed.insertSegment();
  QVERIFY(
      guitest::answerBox().startsWith("Error: Can not list the segments of release \"009999\": "));
}

void MapEditorTest::constantsAndScriptsAreCheckedAsTyped() {
  Editor e;
  e.makeFrom(smallestSample("850"));
  e.waitPreview();
  auto said = [&] { return e.said(); };
  // A constant that is no regular expression is reported and not kept.
  e.select("PID01");
  e.type("Constant:", "(F");
  QVERIFY2(said().contains("Not a regular expression: missing ): (F. The map keeps \"\"."),
           qPrintable(said()));
  QCOMPARE(e.item("PID01")->Constant, std::string());
  QTest::keyClick(guitest::field(e.panel(), "Constant:"), Qt::Key_ParenRight);
  QCOMPARE(e.item("PID01")->Constant, std::string("(F)"));
  QVERIFY(!said().contains("Not a regular expression"));

  // The Test button shows the template's error.
  e.select("PO104");
  e.script()->setFocus();
  QTest::keyClicks(e.script(), "{{ .Input ");
  e.testScript();
  QVERIFY2(said().contains("Error: template: "), qPrintable(said()));

  // A script that loops ends the preview at the step limit.
  e.script()->setPlainText(kLoop);
  e.waitPreview();
  QVERIFY2(
      e.warnings().startsWith("Error: function failed on item " + QString::number(e.id("PO104"))),
      qPrintable(e.warnings()));
  QVERIFY2(e.warnings().contains("evaluation exceeds 10000000 steps"), qPrintable(e.warnings()));
}

void MapEditorTest::aLoopingScriptIsTestedBesideTheWindow() {
  Editor e;
  e.makeFrom(smallestSample("850"));
  e.select("PO104");
  e.script()->setPlainText(kLoop);
  // The click returns at once and the window goes on handling events (the
  // timer's) until the script reaches the step limit.
  int ticksWhileTesting = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] { ticksWhileTesting += e.panel()->testing(); });
  ticker.start();
  QSignalSpy tested(e.panel(), &gui::ItemPanel::tested);
  guitest::pushButton(e.panel(), "Test")->click();
  QVERIFY(e.panel()->testing());
  QVERIFY2(e.said().contains("|Testing...|"), qPrintable(e.said()));
  QVERIFY(tested.wait(60000));
  QVERIFY(ticksWhileTesting > 0);
  QVERIFY2(e.said().contains("|Error: template: test:1:22: executing \"test\" at <>: "
                             "evaluation exceeds 10000000 steps|"),
           qPrintable(e.said()));

  // A test whose item, script or sample value changes before it comes back
  // is stopped, and its result never shown.
  tested.clear();
  guitest::pushButton(e.panel(), "Test")->click();
  e.select("PO103");
  QVERIFY(!e.panel()->testing());
  QVERIFY2(!e.said().contains("Testing...") && !e.said().contains("steps"), qPrintable(e.said()));
  e.script()->setPlainText(kLoop);
  guitest::pushButton(e.panel(), "Test")->click();
  e.script()->setPlainText("{{ .Input }}!");
  QVERIFY(!e.panel()->testing());
  e.type("Test with:", "EA");
  e.testScript();
  QVERIFY2(e.said().contains("|Result: \"EA!\"|"), qPrintable(e.said()));
  e.script()->setPlainText(kLoop);
  guitest::pushButton(e.panel(), "Test")->click();
  e.type("Test with:", "PC");
  QVERIFY(!e.panel()->testing());
  // The last test runs to the step limit, long after the stopped ones ended:
  // of all of them, two results were shown.
  e.testScript();
  QVERIFY2(e.said().contains("evaluation exceeds 10000000 steps"), qPrintable(e.said()));
  QCOMPARE(tested.count(), 2);

  // Closing the window stops a test that is running.
  guitest::pushButton(e.panel(), "Test")->click();
  QVERIFY(e.panel()->testing());
}

void MapEditorTest::closingAndSavingNeverLoseAChange() {
  guitest::Folders f;
  Editor e;
  e.makeFrom(smallestSample("850"));
  // Closing with changes asks; Cancel keeps the window and the map.
  e.ed.close();
  QCOMPARE(guitest::answerBox(QMessageBox::Cancel),
           QStringLiteral("Confirm: The map has changes that are not saved. Save them?"));
  QVERIFY(e.ed.isVisible());

  std::string path = f.home / "order.tmap";
  QVERIFY(e.ed.saveTo(QString::fromStdString(path)));
  // Another program writes the file: it is reported, and never overwritten.
  const std::string theirs = "u,theirs,input,X12,csv,004010,850,false,,~,*,:,\n";
  testsupport::writeFile(path, theirs);
  QCOMPARE(guitest::answerBox(),
           QStringLiteral("Information: The map file %1 was changed on disk by another program. "
                          "Save will not overwrite it: open it again, or save this map under "
                          "another name.")
               .arg(QString::fromStdString(path)));
  e.select("BEG03");
  e.type("Mapped name:", "PONumber");
  QVERIFY(!e.ed.saveTo(QString::fromStdString(path)));
  QCOMPARE(guitest::answerBox(), QStringLiteral("Error: Can not save the map: %1 was changed on "
                                                "disk by another program")
                                     .arg(QString::fromStdString(path)));
  QCOMPARE(testsupport::readFile(path), theirs);
  // Saved under another name, it is written whole.
  std::string other = f.home / "mine.tmap";
  QVERIFY(e.ed.saveTo(QString::fromStdString(other)));
  auto saved = mapping::LoadFile(other);
  QVERIFY(saved && saved->Same(e.map()));

  // Closing with changes, choosing Save, writes them and closes.
  e.select("BEG03");
  e.type("Mapped name:", "OrderNumber");
  e.ed.close();
  (void)guitest::answerBox(QMessageBox::Save);
  QTRY_VERIFY(!e.ed.isVisible());
  saved = mapping::LoadFile(other);
  QVERIFY(saved);
  QCOMPARE(saved->FindItem(e.id("BEG03"))->MappedName, std::string("OrderNumber"));
}

void MapEditorTest::theProgramDoesNotEndOverUnsavedMaps() {
  guitest::Folders f;
  guitest::Window win(f);
  QSignalSpy quit(win.w.get(), &gui::MainWindow::quitRequested);
  win.menu("Map", "New")->trigger();
  QPointer<gui::MapEditor> editor;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* ed = qobject_cast<gui::MapEditor*>(top); ed && ed->isVisible()) editor = ed;
  }
  QVERIFY(editor);
  // Unchanged, it does not hold the program.
  win.menu("Job", "Close")->trigger();
  QCOMPARE(quit.count(), 1);
  QLineEdit* name = guitest::field(editor->findChild<gui::HeaderPanel*>(), "Name:");
  QTest::keyClicks(name, "orders");
  win.menu("Job", "Close")->trigger();
  QCOMPARE(guitest::answerBox(QMessageBox::Discard),
           QStringLiteral("Confirm: The map has changes that are not saved. Save them?"));
  QCOMPARE(quit.count(), 1);
  // Closed, the editor is gone.
  QTRY_VERIFY(editor.isNull());
}

QTEST_MAIN(MapEditorTest)
#include "mapeditor_test.moc"
