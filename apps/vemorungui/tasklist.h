#pragma once

#include <span>

#include "serv/task.h"
#include "vemorungui/dialoghost.h"

namespace gui {

/// One entry of the task-kind chooser: its text, the kind keyword, its
/// position in the chooser and the dialog that makes a task of the kind.
struct TaskKindEntry {
  const char* longName;
  const char* name;
  int typ;
  void (*editFunc)(DialogHost& host, serv::Task* task);
};

/// The kinds the chooser offers, in its order.
std::span<const TaskKindEntry> taskList();

}  // namespace gui
