/*
 * Finishes a task dialog: on OK, store fills the record first, and only then does the slot hand it
 * to the host.
 */
#include "vemorungui/taskslot.h"

namespace gui {

void TaskSlot::handOver(DialogHost& host) {
  // Set only for a new record, whose ownership passes to the host here.
  if (fresh_)
    host.addTaskInJob(std::move(fresh_));
  else
    host.updateTaskInJob(task_);
}

void finishTaskDialog(DialogHost& host, FormDialog* dialog, std::shared_ptr<TaskSlot> slot,
                      std::function<void()> store) {
  dialog->onStore([&host, slot = std::move(slot), store = std::move(store)] {
    store();
    slot->handOver(host);
    return true;
  });
  dialog->present();
}

}  // namespace gui
