/*
 * Ends the job by returning Canceled, which Job::run passes on without reporting.
 */
#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> Exit::fields() { return withHeader({}); }

std::string Exit::String() const { return "exit"; }

base::Error Exit::Run(const base::Context&, Job&) { return Canceled; }

}  // namespace serv
