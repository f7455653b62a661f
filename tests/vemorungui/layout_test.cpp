// The layout file: its form, what a restart restores, and damaged files.
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <regex>

#include "harness.h"
#include "vemorungui/layoutfile.h"

using guitest::Folders;
using guitest::Window;

// Tests the layout text first through encodeLayout and decodeLayout alone, then through real
// windows. The window tests tie their steps together with one Folders object: whatever file lies
// at f.layout() when a Window is built is what that window starts from, so a prepared file has to
// be written before the Window line. The default window of 1100 by 600 with a first pane of 340
// serves as the sign that nothing was restored.
class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void encodesAndDecodes();
  void refusesWhatIsNotALayout_data();
  void refusesWhatIsNotALayout();
  void closeBoxWritesItAndARestartRestoresIt();
  void quitKeepsThePreviousFile();
  void damagedFileIsIgnored();
  void fiveControlsRestoreOnlyThePlacement();
};

void LayoutTest::encodesAndDecodes() {
  gui::WindowLayout layout;
  layout.placement = {0, 1, -1, -1, -1, -1, 10, 20, 1110, 620};
  layout.controls = {{0, 0, 1100, 30}, {0, 30, 340, 570}};
  std::string text = gui::encodeLayout(layout);
  QCOMPARE(QString::fromStdString(text),
           QStringLiteral("{\"WindowState\":\"0 1 -1 -1 -1 -1 10 20 1110 620\",\"Controls\":"
                          "[{\"X\":0,\"Y\":0,\"Width\":1100,\"Height\":30},"
                          "{\"X\":0,\"Y\":30,\"Width\":340,\"Height\":570}]}\n"));
  auto back = gui::decodeLayout(text);
  QVERIFY(back);
  QVERIFY(back->placement == layout.placement);
  QVERIFY(back->controls == layout.controls);
}

void LayoutTest::refusesWhatIsNotALayout_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("not json") << "{\"WindowState\":";
  QTest::newRow("array") << "[1,2]";
  // This row and those below each spoil a well-formed placement in one way. It needs exactly ten
  // numbers, so nine and eleven both fail.
  QTest::newRow("nine numbers") << "{\"WindowState\":\"0 1 -1 -1 -1 -1 10 20 1110\"}";
  QTest::newRow("eleven numbers") << "{\"WindowState\":\"0 1 -1 -1 -1 -1 10 20 1110 620 7\"}";
  // A single blank separates the numbers; a second one is refused, not skipped.
  QTest::newRow("two blanks") << "{\"WindowState\":\"0  1 -1 -1 -1 -1 10 20 1110 620\"}";
  // A minus sign is refused in the first number, though the third to sixth may be -1.
  QTest::newRow("negative flags") << "{\"WindowState\":\"-1 1 -1 -1 -1 -1 10 20 1110 620\"}";
  // 4294967296 is 2 to the power 32, one more than 32 bits can hold.
  QTest::newRow("beyond 32 bits") << "{\"WindowState\":\"0 1 -1 -1 -1 -1 10 20 4294967296 620\"}";
  QTest::newRow("state a number") << "{\"WindowState\":5}";
  QTest::newRow("controls of text")
      << "{\"WindowState\":\"0 1 -1 -1 -1 -1 10 20 1110 620\",\"Controls\":[{\"X\":\"0\"}]}";
}

void LayoutTest::refusesWhatIsNotALayout() {
  QFETCH(QString, text);
  QVERIFY(!gui::decodeLayout(text.toStdString()));
}

void LayoutTest::closeBoxWritesItAndARestartRestoresIt() {
  Folders f;
  QRect placed;
  {
    // The inner block destroys this window before the file is read and a second window is built
    // from it.
    Window win(f);
    QCOMPARE(win.w->size(), QSize(1100, 600));
    auto* splitter = qobject_cast<QSplitter*>(win.w->centralWidget());
    QCOMPARE(splitter->sizes().value(0), 340);
    QCOMPARE(splitter->sizes().value(1), 380);
    QCOMPARE(splitter->handleWidth(), 20);
    win.w->setGeometry(40, 50, 900, 500);
    // The three panes and two handles of 20 fill the width of 900 exactly: 200 + 300 + 360 + 40. A
    // sum that did not fit would make the splitter rescale the sizes, and the checks for 200 and
    // 300 would fail.
    splitter->setSizes({200, 300, 900 - 540});
    // Lets pending window events run, so that the geometry noted next is the settled one.
    QTest::qWait(20);
    placed = win.w->geometry();
    win.w->close();
  }
  std::string text = testsupport::readFile(f.layout());
  // The last four placement numbers may vary with the platform, but exactly six controls are
  // required: five followed by a comma and one that closes the list.
  std::regex form(R"(\{"WindowState":"0 1 -1 -1 -1 -1 -?\d+ -?\d+ -?\d+ -?\d+","Controls":\[)"
                  R"((\{"X":-?\d+,"Y":-?\d+,"Width":\d+,"Height":\d+\},){5})"
                  R"(\{"X":-?\d+,"Y":-?\d+,"Width":\d+,"Height":\d+\}\]\}\n)");
  QVERIFY2(std::regex_match(text, form), text.c_str());
  auto layout = gui::decodeLayout(text);
  // Entries 1 to 3 are the first pane, the handle beside it and the second pane, hence 200, 20 and
  // 300.
  QCOMPARE(layout->controls[1].Width, std::int64_t(200));
  QCOMPARE(layout->controls[2].Width, std::int64_t(20));
  QCOMPARE(layout->controls[3].Width, std::int64_t(300));

  Window again(f);
  QCOMPARE(again.w->geometry(), placed);
  auto* splitter = qobject_cast<QSplitter*>(again.w->centralWidget());
  QCOMPARE(splitter->sizes().value(0), 200);
  QCOMPARE(splitter->sizes().value(1), 300);
}

void LayoutTest::quitKeepsThePreviousFile() {
  Folders f;
  // This is no valid layout, so any write by the window would show as a difference.
  testsupport::writeFile(f.layout(), "previous");
  Window win(f);
  bool quit = false;
  QObject::connect(win.w.get(), &gui::MainWindow::quitRequested, [&quit] { quit = true; });
  win.key(Qt::Key_Q, Qt::ControlModifier);
  QVERIFY(quit);
  QCOMPARE(testsupport::readFile(f.layout()), std::string("previous"));
}

void LayoutTest::damagedFileIsIgnored() {
  Folders f;
  // The third text has ten good numbers but encloses no area, as 5 - 5 is 0; it must fall back to
  // the default size like the unreadable ones.
  for (const char* text : {"", "{\"WindowState\":\"0 1 -1",
                           "{\"WindowState\":\"0 1 -1 -1 -1 -1 5 5 5 5\"}", "\x89PNG\r\n"}) {
    testsupport::writeFile(f.layout(), text);
    Window win(f);
    QCOMPARE(win.w->size(), QSize(1100, 600));
  }
}

void LayoutTest::fiveControlsRestoreOnlyThePlacement() {
  Folders f;
  testsupport::writeFile(
      f.layout(),
      "{\"WindowState\":\"0 1 -1 -1 -1 -1 30 40 1330 640\",\"Controls\":["
      "{\"X\":0,\"Y\":0,\"Width\":800,\"Height\":30},{\"X\":0,\"Y\":30,\"Width\":100,\"Height\":9},"
      "{\"X\":0,\"Y\":0,\"Width\":20,\"Height\":9},{\"X\":0,\"Y\":0,\"Width\":100,\"Height\":9},"
      "{\"X\":0,\"Y\":0,\"Width\":20,\"Height\":9}]}\n");
  Window win(f);
  // The last four placement numbers are edges, not a size: 1330 - 30 gives the width 1300 and 640
  // - 40 the height 600.
  QCOMPARE(win.w->geometry(), QRect(30, 40, 1300, 600));
  auto* splitter = qobject_cast<QSplitter*>(win.w->centralWidget());
  // The file gives its second entry a width of 100, yet the pane keeps its default, because five
  // entries are not the six a window writes.
  QCOMPARE(splitter->sizes().value(0), 340);
}

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
