// The schedule task's dialog: a list of schedules picked from the offered ones.
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "base/quote.h"
#include "tasks/schedule.h"
#include "tasks/scheduletimes.h"
#include "vemorungui/taskdialogs.h"
#include "vemorungui/taskslot.h"

namespace gui {
namespace {

// A string_view need not end in a null character, so the length is passed along with the pointer.
QString caption(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Compares the whole text of column 0, case included, and stops at the first match; an empty list
// gives false.
bool listed(const QTreeWidget* list, const QString& text) {
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    if (list->topLevelItem(i)->text(0) == text) return true;
  }
  return false;
}

}  // namespace

// The list holds display texts only. Cron expressions become texts when the dialog is filled and
// are looked up again in tasks::ScheduleTimes when it is stored, so the Text of each offered pair
// works as its key.
void scheduleDlg(DialogHost& host, serv::Task* task) {
  auto slot = TaskSlot::open<tasks::Schedule>(task, "schedule");
  if (!slot) return;
  auto& r = slot->record<tasks::Schedule>();
  auto* d = new FormDialog(host.owner(), QStringLiteral("Schedule Task"), {590, 410});

  QStringList offered;
  for (const tasks::TimePair& pair : tasks::ScheduleTimes) offered << caption(pair.Text);
  auto* schedule = new QComboBox(d);
  schedule->addItems(offered);
  schedule->setCurrentIndex(0);
  auto* add = new QPushButton(QStringLiteral("Add"), d);
  // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter could
  // press Add instead of the dialog's own default button.
  add->setAutoDefault(false);
  d->addRow(QStringLiteral("Schedule:"), {schedule, add});

  auto* events = new QTreeWidget(d);
  events->setColumnCount(1);
  events->setHeaderLabels({QStringLiteral("Events:")});
  events->header()->resizeSection(0, 280);
  events->setRootIsDecorated(false);
  events->setSelectionMode(QAbstractItemView::SingleSelection);
  // An expression that is not one of the offered schedules shows as an empty row.
  for (const std::string& cron : r.Cron.value_or(std::vector<std::string>{})) {
    events->addTopLevelItem(new QTreeWidgetItem({qtext(tasks::CronToTime(cron))}));
  }
  auto* remove = new QPushButton(QStringLiteral("Delete"), d);
  remove->setAutoDefault(false);
  d->addRow({}, {events, remove});
  d->addMessageLine();

  // Captures the two pointers by value, so the copies inside the click handlers below keep working
  // after this function returns. It has to run after each change to the list.
  auto updateDelete = [events, remove] { remove->setEnabled(events->topLevelItemCount() > 0); };
  updateDelete();
  QObject::connect(add, &QPushButton::clicked, d, [=] {
    QString text = schedule->currentText();
    // A schedule can be listed once: a second Add of the same text only reports and leaves the
    // list as it was.
    if (listed(events, text)) {
      d->report(qtext(base::quoted(stdtext(text))) + QStringLiteral(" is already on the list."),
                FormDialog::Report::MessageLine);
      return;
    }
    events->addTopLevelItem(new QTreeWidgetItem({text}));
    // The new row goes to the end, yet the first row becomes current. In single-selection mode
    // that selects it too, so Delete has a row to act on.
    events->setCurrentItem(events->topLevelItem(0));
    updateDelete();
  });
  QObject::connect(remove, &QPushButton::clicked, d, [=] {
    const QList<QTreeWidgetItem*> selected = events->selectedItems();
    // Deleting a QTreeWidgetItem also takes it out of its tree. With rows present but none
    // selected, the click changes nothing.
    if (!selected.isEmpty()) delete selected.first();
    updateDelete();
  });

  // The callback writes through a reference into the slot's record, so the slot must live as long
  // as the callback can run.
  finishTaskDialog(host, d, slot, [&r, events] {
    std::vector<std::string> cron;
    for (int i = 0; i < events->topLevelItemCount(); ++i) {
      std::string text = stdtext(events->topLevelItem(i)->text(0));
      for (const tasks::TimePair& pair : tasks::ScheduleTimes) {
        if (pair.Text == text) cron.emplace_back(pair.Cron);
      }
    }
    // An emptied list is stored as an empty vector, not as an absent value.
    r.Cron = std::move(cron);
  });
}

}  // namespace gui
