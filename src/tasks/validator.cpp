#include "tasks/validator.h"

#include <fmt/format.h>

#include "fsglob/path.h"
#include "serv/job.h"
#include "tasks/outputrows.h"
#include "valid/stats.h"
#include "valid/validation.h"
#include "validout/driver.h"

namespace tasks {
namespace {

// Writes a job-log row for every input that failed, was renamed in its
// sorting folder or was passed over, for every acknowledgment left out, and
// for every output whose name was taken.
class JobRows : public valid::NoopNotifier {
 public:
  explicit JobRows(serv::Job& job) : job_(job) {}
  void fileFailed(const std::string& path, const base::Error& err) override {
    job_.Log("validator failed", path, err.text());
  }
  void movedAs(const std::string& path, const std::string& target) override {
    job_.Log("validator moved", path, target);
  }
  void outputRenamed(const std::string& taken, const std::string& got) override {
    logNameTaken(job_, taken, got);
  }
  void passedOver(const std::string& path, const std::string& why) override {
    job_.Log("WARNING", path, why);
  }
  void leftOut(const std::string& path, const std::string& why) override {
    job_.Log("WARNING", path, why);
  }

 private:
  serv::Job& job_;
};

}  // namespace

std::vector<serv::Field> Validator::fields() {
  return withHeader({{"InputDir", &InputDir},
                     {"FilePattern", &FilePattern},
                     {"OutputDir", &OutputDir},
                     {"FailDir", &FailDir},
                     {"SuccessDir", &SuccessDir},
                     {"Format", &Format},
                     {"Exclude", &Exclude},
                     {"Segmsep", &Segmsep},
                     {"Elemsep", &Elemsep},
                     {"Subelemsep", &Subelemsep},
                     {"AK2", &AK2},
                     {"AK3", &AK3},
                     {"CRLF", &CRLF},
                     {"Sub997", &Sub997},
                     {"Sub999", &Sub999}});
}

std::string Validator::String() const { return fmt::format("{} [{}]", InputDir, FilePattern); }

base::Error Validator::configure(valid::Validation& v) const {
  v.InputGlob = fsglob::join(InputDir, FilePattern);
  v.OutputFile = "{input}_{date}{time}_out";
  v.OutputDir = OutputDir;
  v.FailDir = FailDir;
  v.SuccessDir = SuccessDir;
  v.Segmsep = Segmsep;
  v.Elemsep = Elemsep;
  v.Subelemsep = Subelemsep;
  v.Exclude = Exclude;
  v.AK2 = AK2;
  v.AK3 = AK3;
  v.CRLF = CRLF;
  v.Limit = 50;
  v.Trace = true;
  v.Unique = false;
  valid::SetOutputFormat(v, Format.empty() ? "cli" : Format);
  if (base::Error err = valid::SetSub99x(v, 997, Sub997)) return err;
  return valid::SetSub99x(v, 999, Sub999);
}

// The working folder is left alone: the engine finds the standards databases
// beside the executable by itself, and relative task folders keep meaning
// what they mean for every other task of the process.
base::Error Validator::Run(const base::Context& ctx, serv::Job& job) {
  valid::Validation v;
  if (base::Error err = configure(v)) return err;
  v.Ctx = ctx;

  JobRows notifier(job);
  valid::Stats stats;
  base::Error err = valid::Execute(v, notifier, stats);
  if (base::isCanceled(err)) return err;
  // The counts are logged also when some file failed: the others were done.
  if (!err || !stats.NoFiles()) job.Log("validator", stats.String(), "");
  return err;
}

}  // namespace tasks
