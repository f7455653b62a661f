#include "tasks/tarquil_lite.h"

#include <fmt/format.h>

#include "mapping/map.h"
#include "mapping/run.h"
#include "serv/job.h"
#include "tasks/fileop_walk.h"
#include "tasks/outputrows.h"

namespace tasks {

std::vector<serv::Field> TarquilLite::fields() {
  return withHeader({{"MapFile", &MapFile}, {"Input", &Input}, {"Output", &Output}});
}

std::string TarquilLite::String() const { return fmt::format("{} {}", MapFile, Input); }

namespace {

// Job-log rows for the inputs that were not translated.
class TranslateRows : public mapping::RunListener {
 public:
  explicit TranslateRows(serv::Job& job) : job_(job) {}
  void passedOver(const fsglob::Entry& entry) override { logPassedOver(job_, entry); }
  void failed(const std::string& path, const mapping::RunResult& result) override {
    for (const std::string& warning : result.Warnings) job_.Log(warning, "", "");
    job_.Log("tarquil_lite failed", path, result.Err.text());
  }

 private:
  serv::Job& job_;
};

}  // namespace

// One bad input must not hold up the others: each failed input gets its
// warning rows and a row of its own, and the first failure ends the task
// once every input was tried. Inputs stay where they are, so a bad one is
// passed over on later passes until it changes (or the map does) rather
// than failing every pass.
base::Error TarquilLite::Run(const base::Context& ctx, serv::Job& job) {
  job.Log("tarquil_lite", Input, Output);
  auto m = mapping::LoadFile(MapFile);
  if (!m) return m.error();
  if (base::Error e = m->CheckUniqueIDs()) return e;
  auto mapStamp = base::fileStamp(MapFile);
  if (mapStamp != mapStamp_) failed_.clear();
  mapStamp_ = mapStamp;
  TranslateRows rows(job);
  mapping::RunResult result =
      mapping::Run(ctx, *m, Input, Output, &rows, &failed_, nameTakenRows(job));
  for (const std::string& notice : result.Notices) job.Log("WARNING", MapFile, notice);
  return result.Err;
}

}  // namespace tasks
