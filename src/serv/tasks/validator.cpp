/*
 * Binds the folders, pattern, format, separators and switches to their job file names, in the
 * order the file keeps them. The list line is kept short: the input folder and the pattern in
 * brackets.
 */
#include <fmt/format.h>

#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> Validator::fields() { return withHeader({{"InputDir", &InputDir}, {"FilePattern", &FilePattern}, {"OutputDir", &OutputDir}, {"FailDir", &FailDir}, {"SuccessDir", &SuccessDir}, {"Format", &Format}, {"Exclude", &Exclude}, {"Segmsep", &Segmsep}, {"Elemsep", &Elemsep}, {"Subelemsep", &Subelemsep}, {"AK2", &AK2}, {"AK3", &AK3}, {"CRLF", &CRLF}, {"Sub997", &Sub997}, {"Sub999", &Sub999}}); }

std::string Validator::String() const {
  return fmt::format("{} [{}]", InputDir, FilePattern);
}

base::Error Validator::Run(const base::Context&, Job&) { return taskNotBuilt(Name); }

}  // namespace serv
