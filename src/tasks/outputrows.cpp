/*
 * Logs outputs that got another name, directly or through a hook.
 */
#include "tasks/outputrows.h"

#include "serv/job.h"

namespace tasks {

void logNameTaken(serv::Job& job, const std::string& taken, const std::string& got) {
  job.Log("name taken", taken, got);
}

base::NameTaken nameTakenRows(serv::Job& job) {
  // The job is captured by reference and must outlive the hook.
  return
      [&job](const std::string& taken, const std::string& got) { logNameTaken(job, taken, got); };
}

}  // namespace tasks
