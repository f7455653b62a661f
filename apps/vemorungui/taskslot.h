#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "serv/job.h"
#include "serv/registry.h"
#include "serv/task.h"
#include "vemorungui/dialoghost.h"
#include "vemorungui/formdialog.h"

namespace gui {

/// The record a task dialog edits: the task it was opened with, or a new
/// record of its kind with a fresh UID and the dialog's defaults, which only
/// joins the job once the dialog's OK succeeds.
class TaskSlot {
 public:
  /// A slot for `task`, or for a new record of kind `keyword` set up by
  /// `defaults` when `task` is null; null when the record is not a T.
  template <class T>
  static std::shared_ptr<TaskSlot> open(serv::Task* task, const char* keyword,
                                        const std::function<void(T&)>& defaults = {}) {
    auto slot = std::make_shared<TaskSlot>();
    if (task) {
      slot->task_ = task;
    } else {
      slot->fresh_ = serv::newTask(keyword);
      slot->task_ = slot->fresh_.get();
    }
    T* rec = dynamic_cast<T*>(slot->task_);
    if (!rec) return nullptr;
    if (!task) {
      rec->UID = serv::GenUUID();
      if (defaults) defaults(*rec);
    }
    return slot;
  }

  /// The record as its kind (the one `open` was given).
  template <class T>
  T& record() {
    return *static_cast<T*>(task_);
  }

  /// Hands the record to the window: an edited task is saved in place, a new
  /// one is appended to the selected job.
  void handOver(DialogHost& host);

 private:
  serv::Task* task_ = nullptr;
  std::unique_ptr<serv::Task> fresh_;
};

/// Makes OK of `dialog` write the controls into the record with `store` and
/// hand it over, then shows the dialog.
void finishTaskDialog(DialogHost& host, FormDialog* dialog, std::shared_ptr<TaskSlot> slot,
                      std::function<void()> store);

/// A check that fails with `message` while `edit` is empty.
template <class Edit>
std::function<QString()> notEmpty(Edit* edit, const char* message) {
  return
      [edit, message] { return edit->text().isEmpty() ? QString::fromUtf8(message) : QString(); };
}

}  // namespace gui
