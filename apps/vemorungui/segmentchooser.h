#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "mapping/map.h"

class QLineEdit;
class QListWidget;

namespace gui {

/// "Insert Segment": the segments a standards database defines, listed by
/// tag and title and narrowed by what is typed; OK (or a double click)
/// hands the chosen tag and title over.
class SegmentChooser : public QDialog {
  Q_OBJECT

 public:
  using Chosen = std::function<void(const mapping::StandardSegment&)>;
  SegmentChooser(QWidget* owner, std::vector<mapping::StandardSegment> segments, Chosen chosen);

  /// Shows only the segments whose tag or title holds `text`.
  void filter(const QString& text);

 protected:
  void accept() override;

 private:
  std::vector<mapping::StandardSegment> segments_;
  Chosen chosen_;
  QLineEdit* filter_;
  QListWidget* list_;
};

}  // namespace gui
