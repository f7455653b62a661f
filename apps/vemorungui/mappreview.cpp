/*
 * Runs a map on a sample file and shows the start of its output. refresh saves the map to text and
 * starts a background task, where runPreview loads its own copy from that text and collects
 * everything to show in a PreviewOutcome. showOutcome then puts CSV records in the table and other
 * output in the text view, with the error and warnings below. Choosing a file just stores its path
 * and emits sampleChosen; the run itself starts with a call to refresh.
 */
#include "vemorungui/mappreview.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "mapping/prepare.h"
#include "mapping/preview.h"
#include "parser/csv.h"
#include "parser/source.h"
#include "vemorungui/formdialog.h"

namespace gui {
namespace {

// Reads the CSV output back with the program's own parser and the map's separator; each scanned
// segment becomes one row, and rows may differ in length.
std::vector<std::vector<std::string>> splitRecords(const std::string& csv, const std::string& sep) {
  std::vector<std::vector<std::string>> rows;
  parser::StringSource in(csv);
  parser::CSV reader(in, sep);
  while (reader.Scan()) {
    std::vector<std::string>& row = rows.emplace_back();
    for (const parser::Element& field : reader.Segment().Elems) row.push_back(field.Text);
  }
  return rows;
}

}  // namespace

PreviewOutcome runPreview(const base::Context& ctx, const std::string& mapText,
                          const std::string& sample, size_t maxRecords) {
  PreviewOutcome outcome;
  parser::StringSource mapIn(mapText);
  auto m = mapping::Load(mapIn);
  // Each step runs only if those before it succeeded. A failed load sets `err`, which also keeps
  // the later steps from dereferencing `m`.
  base::Error err = m ? m->CheckUniqueIDs() : m.error();
  if (!err) err = mapping::checkRunnable(*m);
  parser::FileSource in;
  if (!err) err = in.open(sample);
  if (err) {
    outcome.error = err.text();
    return outcome;
  }
  mapping::PreviewResult result = mapping::preview(ctx, *m, in, maxRecords);
  // Warnings, count and output are taken over even when the run ended with an error, so the pane
  // shows what was produced up to that point.
  outcome.warnings = std::move(result.Warnings);
  outcome.records = result.Records;
  outcome.complete = result.Complete;
  if (result.Err) outcome.error = result.Err.text();
  outcome.table = !mapping::isEDIOutput(*m) && m->FlatFormat == "csv";
  if (outcome.table) {
    outcome.rows = splitRecords(result.Output, mapping::flatSeparator(*m));
  } else {
    outcome.text = std::move(result.Output);
  }
  return outcome;
}

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent), work_(this) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Sample:"), this);
  sample_ = new QLineEdit(this);
  sample_->setReadOnly(true);
  label->setBuddy(sample_);
  auto* choose = new QPushButton(QStringLiteral("..."), this);
  choose->setFixedWidth(30);
  status_ = new QLabel(this);
  row->addWidget(label);
  row->addWidget(sample_, 1);
  row->addWidget(choose);
  row->addWidget(status_);
  layout->addLayout(row);

  stack_ = new QStackedWidget(this);
  table_ = new QTableWidget(this);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  stack_->addWidget(table_);
  stack_->addWidget(text_);
  layout->addWidget(stack_, 1);

  warnings_ = new QPlainTextEdit(this);
  warnings_->setReadOnly(true);
  warnings_->setMaximumHeight(fontMetrics().height() * 5);
  warnings_->setPlaceholderText(QStringLiteral("Warnings of the run"));
  layout->addWidget(warnings_);

  connect(choose, &QPushButton::clicked, this, &PreviewPane::chooseSample);
}

void PreviewPane::setSample(const QString& path) { sample_->setText(path); }

QString PreviewPane::sample() const { return sample_->text(); }

void PreviewPane::refresh(const mapping::Map& map) {
  if (sample_->text().isEmpty()) {
    // The default outcome empties the views but would leave "first 0 records" as the status, hence
    // the clear after it.
    showOutcome(PreviewOutcome{});
    status_->clear();
    return;
  }
  std::string mapText;
  // Saved here, before the task starts, so that edits made during the run do not touch what the
  // worker reads.
  map.Save(mapText);
  status_->setText(QStringLiteral("Running..."));
  work_.start<PreviewOutcome>(
      [mapText = std::move(mapText), sample = stdtext(sample_->text())](const base::Context& ctx) {
        return runPreview(ctx, mapText, sample, kRecords);
      },
      [this](PreviewOutcome outcome) { showOutcome(std::move(outcome)); });
}

void PreviewPane::showOutcome(PreviewOutcome outcome) {
  // A sample that ended after 12 records shows "12 records"; a run cut off at the limit of 100
  // shows "first 100 records".
  status_->setText(outcome.complete ? QStringLiteral("%1 records").arg(outcome.records)
                                    : QStringLiteral("first %1 records").arg(outcome.records));
  if (outcome.table) {
    int columns = 0;
    // The widest row sets the column count: with rows of 3 and 5 fields the table has 5 columns,
    // and the last two cells of the shorter row stay empty.
    for (const auto& row : outcome.rows) columns = std::max(columns, static_cast<int>(row.size()));
    // Changing the row and column counts keeps the cells that still fit, so without this, old
    // texts would remain where a new row is shorter.
    table_->clear();
    table_->setRowCount(static_cast<int>(outcome.rows.size()));
    table_->setColumnCount(columns);
    for (int r = 0; r < table_->rowCount(); ++r) {
      const auto& row = outcome.rows[static_cast<size_t>(r)];
      for (int c = 0; c < static_cast<int>(row.size()); ++c) {
        table_->setItem(r, c, new QTableWidgetItem(qtext(row[static_cast<size_t>(c)])));
      }
    }
    table_->resizeColumnsToContents();
    stack_->setCurrentWidget(table_);
  } else {
    text_->setPlainText(qtext(outcome.text));
    stack_->setCurrentWidget(text_);
  }
  QStringList lines;
  // The error goes first, ahead of any warnings.
  if (!outcome.error.empty()) lines << QStringLiteral("Error: ") + qtext(outcome.error);
  for (const std::string& w : outcome.warnings) lines << qtext(w);
  warnings_->setPlainText(lines.join(QLatin1Char('\n')));
  emit shown();
}

void PreviewPane::chooseSample() {
  auto* chooser = new QFileDialog(this, QStringLiteral("Select sample file"));
  // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  chooser->setFileMode(QFileDialog::ExistingFile);
  connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& file) {
    setSample(file);
    emit sampleChosen();
  });
  chooser->open();
}

}  // namespace gui
