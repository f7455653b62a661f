/*
 * Binds the input folder, pattern and output folder to their job file names; the list line leaves
 * out the output folder.
 */
#include <fmt/format.h>

#include "serv/job.h"
#include "serv/tasks.h"

namespace serv {

std::vector<Field> X12Split::fields() { return withHeader({{"InputDir", &InputDir}, {"FilePattern", &FilePattern}, {"OutputDir", &OutputDir}}); }

std::string X12Split::String() const {
  return fmt::format("{} [{}]", InputDir, FilePattern);
}

base::Error X12Split::Run(const base::Context&, Job&) { return taskNotBuilt(Name); }

}  // namespace serv
