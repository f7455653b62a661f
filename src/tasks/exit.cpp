/*
 * Ends a job by returning serv::Canceled from Run, using neither context nor job.
 */
#include "tasks/exit.h"

#include "serv/job.h"

namespace tasks {

std::vector<serv::Field> Exit::fields() { return withHeader({}); }

std::string Exit::String() const { return "exit"; }

base::Error Exit::Run(const base::Context&, serv::Job&) { return serv::Canceled; }

}  // namespace tasks
