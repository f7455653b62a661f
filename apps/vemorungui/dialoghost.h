#pragma once

#include <memory>
#include <string>

#include "serv/runtime.h"
#include "vemorungui/jobfiles.h"

class QWidget;

namespace gui {

/// What the job and task dialogs use of the main window.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  /// The window the dialogs belong to.
  virtual QWidget* owner() = 0;
  virtual serv::Runtime& runtime() = 0;
  virtual JobFiles& jobFiles() = 0;
  /// The selected job and its name; null when no job is selected.
  virtual std::shared_ptr<serv::Job> selectedJob(std::string* name = nullptr) const = 0;
  /// Appends a new task to the selected job, saves it and lists it.
  virtual void addTaskInJob(std::unique_ptr<serv::Task> task) = 0;
  /// Saves the selected job after its selected task `task` was edited.
  virtual void updateTaskInJob(serv::Task* task) = 0;
  /// Rebuilds the job list, selecting the row at `position` (-1: the last).
  virtual void refreshJobs(int position) = 0;
  /// The position of the selected job, -1 when none is selected.
  virtual int jobPosition() const = 0;
};

}  // namespace gui
