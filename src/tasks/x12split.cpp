#include "tasks/x12split.h"

#include <fmt/format.h>

#include "fsglob/path.h"
#include "serv/job.h"
#include "tasks/fileop_walk.h"
#include "tasks/outputrows.h"
#include "x12split/splitter.h"

namespace tasks {

std::vector<serv::Field> X12Split::fields() {
  return withHeader(
      {{"InputDir", &InputDir}, {"FilePattern", &FilePattern}, {"OutputDir", &OutputDir}});
}

std::string X12Split::String() const { return fmt::format("{} [{}]", InputDir, FilePattern); }

namespace {

// Job-log rows for the inputs that were not split.
class SplitRows : public x12split::Listener {
 public:
  explicit SplitRows(serv::Job& job) : job_(job) {}
  void passedOver(const fsglob::Entry& entry) override { logPassedOver(job_, entry); }
  void failed(const std::string& path, const base::Error& err) override {
    job_.Log("x12 split failed", path, err.text());
  }

 private:
  serv::Job& job_;
};

}  // namespace

// One bad input must not hold up the others: each failed input gets its row
// and the count row is written for what was split; the first failure still
// ends the task, so StopOnError and the last error work as for any failure.
// A bad input stays in the folder (the task has nowhere to put it) and is
// passed over on later passes until it changes, so that it fails one pass
// only and its complete outputs are not written again and again.
base::Error X12Split::Run(const base::Context& ctx, serv::Job& job) {
  x12split::Splitter splitter;
  splitter.OnNameTaken = nameTakenRows(job);
  SplitRows rows(job);
  auto files = splitter.Write(ctx, fsglob::join(InputDir, FilePattern), OutputDir, rows, &failed_);
  if (files || !base::isCanceled(files.error())) {
    job.Log("x12 split", fmt::format("total files split {}", splitter.files()), "");
  }
  if (!files) return files.error();
  return {};
}

}  // namespace tasks
