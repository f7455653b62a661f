#pragma once

#include <string>

#include "base/outputbatch.h"

namespace serv {
class Job;
}

namespace tasks {

/// Writes the job-log row of an output that got a numbered name because its
/// own was taken in its folder: ("name taken", the name it was meant to
/// have, the name it got). No file is ever replaced by a newcomer.
void logNameTaken(serv::Job& job, const std::string& taken, const std::string& got);

/// A hook for base::OutputBatch::onNameTaken that writes that row.
base::NameTaken nameTakenRows(serv::Job& job);

}  // namespace tasks
