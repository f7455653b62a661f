/*
 * Hands the task's text to both the job log and the process log, and reports success either way.
 */
#include "tasks/log.h"

#include "base/proclog.h"
#include "serv/job.h"

namespace tasks {

std::vector<serv::Field> Log::fields() { return withHeader({{"Text", &Text}}); }

std::string Log::String() const { return Text; }

base::Error Log::Run(const base::Context&, serv::Job& job) {
  job.Log("log", Text, "");
  base::plog(Text);
  return {};
}

}  // namespace tasks
