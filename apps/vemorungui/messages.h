#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace gui {

/// Opens an information box ("Information", information icon, OK) over
/// `parent` and returns at once; `then` runs once the box is closed.
void showInformation(QWidget* parent, const QString& text, std::function<void()> then = {});

/// Opens an error box ("Error", error icon, OK) over `parent` and returns at
/// once; `then` runs once the box is closed.
void showError(QWidget* parent, const QString& text, std::function<void()> then = {});

/// Asks with a "Confirm" box (warning icon, OK and Cancel) and returns at
/// once; `onOk` runs only when the operator chose OK.
void confirm(QWidget* parent, const QString& text, std::function<void()> onOk);

}  // namespace gui
