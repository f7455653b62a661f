/*
 * Writes the record's text to both the job's log and the process log, then lets the pass continue.
 */
#include "base/proclog.h"
#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> Log::fields() { return withHeader({{"Text", &Text}}); }

std::string Log::String() const { return Text; }

base::Error Log::Run(const base::Context&, Job& job) {
  job.Log("log", Text, "");
  base::plog(Text);
  return {};
}

}  // namespace serv
