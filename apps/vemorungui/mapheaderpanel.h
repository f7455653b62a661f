#pragma once

#include <QWidget>

#include "mapping/map.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace gui {

/// The settings of the map in the editor: name, direction, flat format and
/// CSV separator, release and transaction set, and the separators and line
/// ends of X12 output. Every edit goes into the map at once.
class HeaderPanel : public QWidget {
  Q_OBJECT

 public:
  explicit HeaderPanel(QWidget* parent);

  /// Shows the settings of `map`, whose edits go into it from now on.
  void showMap(mapping::Map* map);

 signals:
  void changed();

 private:
  /// Keeps `edit` and `field` of the map in step.
  void bind(QLineEdit* edit, std::string mapping::Map::*field);
  /// A combo box of fixed choices that also keeps a value it does not list.
  QComboBox* addChoice(const QString& label, const QStringList& items,
                       std::string mapping::Map::*field);

  mapping::Map* map_ = nullptr;
  bool filling_ = false;
  struct Bound {
    QLineEdit* edit;
    std::string mapping::Map::*field;
  };
  std::vector<Bound> edits_;
  struct Choice {
    QComboBox* combo;
    std::string mapping::Map::*field;
  };
  std::vector<Choice> choices_;
  QCheckBox* crlf_;
};

}  // namespace gui
