#pragma once

#include <memory>
#include <string>

#include "serv/job.h"
#include "vemorungui/dialoghost.h"

namespace gui {

/// The job dialog: the job's name and options. For a new job `name` is empty
/// and `update` false. OK checks the name and, when error e-mails are on,
/// their settings; saves the job under its (new) name, removes the old file
/// of a renamed job and puts the job into the runtime's cache.
void showJobDlg(DialogHost& host, const std::string& name, const std::shared_ptr<serv::Job>& job,
                bool update);

}  // namespace gui
