#pragma once

// Drives the desktop program's window as an operator would: menus, toolbar
// buttons, clicks in the lists, dialogs and message boxes, on Qt's offscreen
// platform, over a job folder and an application-data folder of its own.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "serv/job.h"
#include "serv/runtime.h"
#include "support/tempdir.h"
#include "tasks/builtin.h"
#include "vemorungui/formdialog.h"
#include "vemorungui/mainwindow.h"
#include "vemorungui/rowmodel.h"

namespace guitest {

/// A job folder, an application-data folder and a key file under one
/// temporary folder, set in the environment for the runtime and the window.
struct Folders {
  testsupport::TempDir home;
  std::string jobs;
  std::string appData;

  Folders() {
    static const bool registered = (tasks::registerBuiltinTasks(), true);
    (void)registered;
    qputenv("VEMOSERVERDIR", QByteArray::fromStdString(home.str()));
    qputenv("VEMOSERVER_KEYFILE", QByteArray::fromStdString(home / "machine.key"));
    jobs = home / "Documents/vemoserver";
    appData = home / "appdata";
    std::filesystem::create_directories(appData);
  }
  std::string job(const std::string& name) const { return jobs + "/" + name; }
  std::string layout() const { return appData + "/layout.json"; }
};

/// The window over a runtime of its own; stops every job before it goes.
struct Window {
  std::unique_ptr<serv::Runtime> rt = std::make_unique<serv::Runtime>();
  std::unique_ptr<gui::MainWindow> w;

  explicit Window(const Folders& f) {
    w = std::make_unique<gui::MainWindow>(*rt, gui::WindowPaths{f.layout(), {}});
    w->showAsSaved();
    (void)QTest::qWaitForWindowExposed(w.get());
  }
  ~Window() {
    rt->StopAll();
    for (int i = 0; i < 200 && rt->RunningCount() > 0; ++i) QTest::qWait(25);
    closeAllDialogs();
    w.reset();
  }

  static void closeAllDialogs() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible()) d->reject();
    }
    QApplication::processEvents();
  }

  QTreeView* list(int i) const {
    return qobject_cast<QTreeView*>(qobject_cast<QSplitter*>(w->centralWidget())->widget(i));
  }
  QTreeView* jobs() const { return list(0); }
  QTreeView* tasks() const { return list(1); }
  QTreeView* logs() const { return list(2); }

  /// The text of a cell of a list.
  static QString cell(QTreeView* view, int row, int column) {
    return view->model()->index(row, column).data().toString();
  }
  /// Clicks a row of a list, as the operator does.
  static void click(QTreeView* view, int row) {
    QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
  }
  static void doubleClick(QTreeView* view, int row) {
    QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
  }
  /// The icon of a job list row: 0 not running, 1 running.
  int icon(int row) const {
    auto* model = static_cast<gui::RowModel*>(jobs()->model());
    return row < model->rowCount() ? model->row(row).image : -1;
  }

  /// Presses a key on the window, as the operator does once the window is
  /// active again (a closed box does not hand activation back offscreen).
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const {
    w->activateWindow();
    (void)QTest::qWaitForWindowActive(w.get());
    QTest::keyClick(w.get(), key, modifiers);
  }

  /// A menu item by menu and item text.
  QAction* menu(const QString& menu, const QString& item) const {
    for (QAction* m : w->menuBar()->actions()) {
      if (m->text() != menu || !m->menu()) continue;
      for (QAction* a : m->menu()->actions()) {
        if (a->text() == item) return a;
      }
    }
    return nullptr;
  }
  /// A toolbar button by its text.
  QToolButton* button(const QString& text) const {
    QToolBar* bar = w->findChild<QToolBar*>();
    for (QAction* a : bar->actions()) {
      if (a->text() == text) return qobject_cast<QToolButton*>(bar->widgetForAction(a));
    }
    return nullptr;
  }
};

/// The visible dialog titled `title`, waiting for it to open.
inline gui::FormDialog* dialog(const QString& title) {
  gui::FormDialog* found = nullptr;
  for (int i = 0; i < 200 && !found; ++i) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<gui::FormDialog*>(top);
      if (d && d->isVisible() && d->windowTitle() == title) found = d;
    }
    if (!found) QTest::qWait(10);
  }
  return found;
}

/// The visible message box, waiting for it to open: up to 5 s, since a box
/// raised by the job-folder rescan (every 2 s) comes that much later, and
/// later still in a sanitized build.
inline QMessageBox* messageBox() {
  for (int i = 0; i < 500; ++i) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (box && box->isVisible()) return box;
    }
    QTest::qWait(10);
  }
  return nullptr;
}

/// Closes the visible message box with `button` and returns its title and
/// text as "title: text"; empty when no box opened.
inline QString answerBox(QMessageBox::StandardButton button = QMessageBox::Ok) {
  QMessageBox* box = messageBox();
  if (!box) return {};
  QString said = box->windowTitle() + QStringLiteral(": ") + box->text();
  box->button(button)->click();
  QApplication::processEvents();
  return said;
}

/// The input next to the label `label` of a dialog.
template <class T = QLineEdit>
T* field(QWidget* d, const QString& label) {
  for (QLabel* l : d->findChildren<QLabel*>()) {
    if (l->text() == label) return qobject_cast<T*>(l->buddy());
  }
  return nullptr;
}

inline QCheckBox* checkBox(QWidget* d, const QString& text) {
  for (QCheckBox* c : d->findChildren<QCheckBox*>()) {
    if (c->text() == text) return c;
  }
  return nullptr;
}

/// The push button labelled `text` of a dialog; with `beside`, the one in the
/// row of that input.
inline QPushButton* pushButton(QWidget* d, const QString& text, QWidget* beside = nullptr) {
  for (QPushButton* b : d->findChildren<QPushButton*>()) {
    if (b->text() != text) continue;
    if (!beside || b->geometry().center().y() == beside->geometry().center().y()) return b;
  }
  return nullptr;
}

inline void setText(QWidget* d, const QString& label, const QString& text) {
  QLineEdit* edit = field(d, label);
  QVERIFY2(edit, qPrintable(label));
  edit->setText(text);
}

/// Presses OK of a dialog.
inline void pressOk(QDialog* d) { QTest::keyClick(d, Qt::Key_Return); }

/// Writes a job file with `tasks`, as the program writes it.
inline void writeJob(const Folders& f, const std::string& name,
                     std::vector<std::unique_ptr<serv::Task>> tasks = {}, bool stopOnError = true) {
  std::filesystem::create_directories(f.jobs);
  serv::Job job;
  job.options.StopOnError = stopOnError;
  for (auto& t : tasks) job.addTask(std::move(t));
  QVERIFY(!job.SaveFile(f.job(name)));
}

/// Opens the task-kind chooser with its shortcut and picks the kind at position `typ`.
inline void choose(Window& win, int typ) {
  win.key(Qt::Key_A, Qt::ControlModifier);
  gui::FormDialog* chooser = dialog("Task");
  QVERIFY(chooser);
  chooser->findChild<QComboBox*>()->setCurrentIndex(typ);
  pressOk(chooser);
  QTRY_VERIFY(!chooser->isVisible());
}

}  // namespace guitest
