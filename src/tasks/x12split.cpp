#include "tasks/x12split.h"

#include <fmt/format.h>

#include "fsglob/path.h"
#include "serv/job.h"
#include "x12split/splitter.h"

namespace tasks {

std::vector<serv::Field> X12Split::fields() {
  return withHeader(
      {{"InputDir", &InputDir}, {"FilePattern", &FilePattern}, {"OutputDir", &OutputDir}});
}

std::string X12Split::String() const { return fmt::format("{} [{}]", InputDir, FilePattern); }

base::Error X12Split::Run(const base::Context& ctx, serv::Job& job) {
  x12split::Splitter splitter;
  auto files = splitter.Write(ctx, fsglob::Join(InputDir, FilePattern), OutputDir);
  if (!files) return files.error();
  job.Log("x12 split", fmt::format("total files split {}", *files), "");
  return {};
}

}  // namespace tasks
