// vemorungui: the desktop program. It runs the job engine in its own process
// and shows the jobs of the job folder, their tasks and logs in one window.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/appdata.h"
#include "serv/runtime.h"
#include "tasks/builtin.h"
#include "vemorungui/icons.h"
#include "vemorungui/mainwindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vemorungui"));
  QApplication::setDesktopFileName(QStringLiteral("vemorungui"));
  QApplication::setWindowIcon(gui::appIcon());

  gui::WindowPaths paths;
  auto [appData, err] = platform::EnsureAppDataPath("quessel", "vemoserver");
  if (err)
    paths.startErrors << QStringLiteral("Unable to open AppData folder. Please contact support.");
  // With no application-data location at all the layout stays in the current folder.
  paths.layoutFile = appData.empty() ? std::string("layout.json")
                                     : (std::filesystem::path(appData) / "layout.json").string();

  tasks::registerBuiltinTasks();
  // Never destroyed: job threads may still use it while the process ends.
  auto* rt = new serv::Runtime();
  auto* window = new gui::MainWindow(*rt, std::move(paths));
  QObject::connect(window, &gui::MainWindow::quitRequested, &app, &QApplication::quit);
  window->showAsSaved();
  int code = QApplication::exec();
  // Running jobs are not stopped: the process ends with them.
  std::fflush(nullptr);
  std::_Exit(code);
}
