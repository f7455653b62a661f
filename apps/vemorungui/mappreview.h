#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "base/context.h"
#include "mapping/map.h"
#include "vemorungui/backgroundwork.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTableWidget;

namespace gui {

/// What the preview shows of one run of a map.
struct PreviewOutcome {
  /// CSV output: the records split into fields.
  bool table = false;
  std::vector<std::vector<std::string>> rows;
  /// X12 or XML output as written.
  std::string text;
  std::vector<std::string> warnings;
  /// The error that ended the run early, as a run would report it.
  std::string error;
  size_t records = 0;
  /// True when the sample ended before the preview had its records.
  bool complete = false;
};

/// Runs the map saved as `mapText` on the file `sample` as a run would, up
/// to `maxRecords` flat records, on a copy of the map of its own.
PreviewOutcome runPreview(const base::Context& ctx, const std::string& mapText,
                          const std::string& sample, size_t maxRecords);

/// The preview pane of the map editor: a sample file, and the start of what
/// the map makes of it (a table of flat records, or the X12 or XML output as
/// text) with the run's warnings. Runs happen off the window thread; a
/// change of the map starts a new run and drops the one before it.
class PreviewPane : public QWidget {
  Q_OBJECT

 public:
  /// Records shown of a sample.
  static constexpr size_t kRecords = 100;

  explicit PreviewPane(QWidget* parent);

  /// The sample the map runs on; an empty path shows nothing.
  void setSample(const QString& path);
  QString sample() const;
  /// Runs `map` on the sample in the background; the pane shows the result
  /// when it arrives, unless another run was started meanwhile.
  void refresh(const mapping::Map& map);
  /// Whether a run has not shown its result yet.
  bool busy() const { return work_.busy(); }

 signals:
  /// The operator chose another sample file.
  void sampleChosen();
  /// The result of the newest run is shown.
  void shown();

 private:
  void showOutcome(PreviewOutcome outcome);
  void chooseSample();

  QLineEdit* sample_;
  QLabel* status_;
  QStackedWidget* stack_;
  QTableWidget* table_;
  QPlainTextEdit* text_;
  QPlainTextEdit* warnings_;
  BackgroundWork work_;
};

}  // namespace gui
