// The main window's layout file: the window placement and the geometry of the
// docked controls, written when the window is closed and applied at start.
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QSplitterHandle>
#include <QToolBar>
#include <QTreeView>
#include <fstream>
#include <iterator>

#include "base/atomicfile.h"
#include "vemorungui/layoutfile.h"
#include "vemorungui/mainwindow.h"

namespace gui {
namespace {

// Sizes beyond any screen are not a placement.
constexpr std::int64_t kMaxExtent = 1 << 15;

ControlBox boxOf(const QWidget* window, const QWidget* control) {
  QPoint at = control->mapTo(window, QPoint(0, 0));
  return {at.x(), at.y(), control->width(), control->height()};
}

// A rectangle that lies on no screen moves to the middle of the primary one.
QRect onScreen(QRect rect) {
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen->availableGeometry().intersects(rect)) return rect;
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    rect.setSize(rect.size().boundedTo(screen->availableGeometry().size()));
    rect.moveCenter(screen->availableGeometry().center());
  }
  return rect;
}

}  // namespace

void MainWindow::saveLayout() const {
  WindowLayout layout;
  QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  std::int64_t show = isMaximized() ? ShowMaximized : isMinimized() ? ShowMinimized : ShowNormal;
  layout.placement = {0,
                      show,
                      -1,
                      -1,
                      -1,
                      -1,
                      normal.left(),
                      normal.top(),
                      normal.left() + normal.width(),
                      normal.top() + normal.height()};
  layout.controls = {boxOf(this, toolBar_),
                     boxOf(this, viewLeft_),
                     boxOf(this, splitter_->handle(1)),
                     boxOf(this, viewCenter_),
                     boxOf(this, splitter_->handle(2)),
                     boxOf(this, viewRight_)};
  base::ignoreError(base::writeFileAtomic(paths_.layoutFile, encodeLayout(layout), 0644),
                    "written whole or not at all: a failure leaves the previous layout");
}

void MainWindow::restoreLayout() {
  std::string text;
  {
    std::ifstream in(paths_.layoutFile, std::ios::binary);
    if (!in) return;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::optional<WindowLayout> layout = decodeLayout(text);
  if (!layout) return;
  std::int64_t width = layout->right() - layout->left();
  std::int64_t height = layout->bottom() - layout->top();
  if (width <= 0 || height <= 0 || width > kMaxExtent || height > kMaxExtent) return;
  setGeometry(onScreen(QRect(static_cast<int>(layout->left()), static_cast<int>(layout->top()),
                             static_cast<int>(width), static_cast<int>(height))));
  showMaximized_ = layout->showState() == ShowMaximized;

  // The toolbar, job list, left bar, task list, right bar and log list; the
  // layout places them again, so what counts are the two lists' widths.
  constexpr size_t kControls = 6;
  if (layout->controls.size() != kControls) return;
  std::int64_t jobs = layout->controls[1].Width;
  std::int64_t tasks = layout->controls[3].Width;
  if (jobs < 0 || tasks < 0 || jobs > kMaxExtent || tasks > kMaxExtent) return;
  int rest = std::max(
      0, static_cast<int>(width) - static_cast<int>(jobs + tasks) - 2 * splitter_->handleWidth());
  splitter_->setSizes({static_cast<int>(jobs), static_cast<int>(tasks), rest});
}

}  // namespace gui
