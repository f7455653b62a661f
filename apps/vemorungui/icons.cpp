#include "vemorungui/icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace gui {
namespace {

// Renders the SVG resource at each of `sizes` pixels square, so that the icon
// is sharp at the toolbar's size and on screens with a higher pixel density.
QIcon render(const QString& resource, std::initializer_list<int> sizes) {
  QSvgRenderer svg(resource);
  QIcon icon;
  for (int size : sizes) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    svg.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

QIcon toolIcon(ToolIcon which) {
  static const char* const names[] = {"newjob",     "run",  "stop", "addtask", "edittask",
                                      "deletetask", "down", "up",   "clearlog"};
  return render(QStringLiteral(":/icons/%1.svg").arg(names[which]), {16, 32});
}

QIcon appIcon() { return render(QStringLiteral(":/icons/vemorungui.svg"), {16, 32, 48, 64, 128}); }

}  // namespace gui
