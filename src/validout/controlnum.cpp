/*
 * Hands out acknowledgment control numbers from counters kept in a JSON file. The first next()
 * locks the file and loads the counters, later calls only advance them in memory, and remember()
 * writes them back and ends the batch.
 */
#include "validout/controlnum.h"

#include "base/proclog.h"
#include "platform/appdata.h"

namespace valid {
namespace {

const base::ControlNumberFile::Layout kLayout{{"IsaControl", "GsControl", "StControl"}, false};

}  // namespace

const std::string& CtrlDir() {
  static const std::string dir = [] {
    auto [path, err] = platform::EnsureAppDataPath("quessel", "valdrin");
    return err ? std::string() : path;
  }();
  return dir;
}

CtrlNumbers::CtrlNumbers(const std::string& dir, base::Context ctx)
    : file_(dir.empty() ? "controlnum.json" : dir + "/controlnum.json", kLayout),
      ctx_(std::move(ctx)) {}

base::Result<std::int64_t> CtrlNumbers::next(std::string_view name) {
  if (!lock_) {
    auto lock = file_.lock(ctx_);
    if (!lock) return base::fail(lock.error());
    lock_ = std::move(*lock);
    // A damaged or unreadable file starts every counter again at 1.
    counters_ = file_.read().value_or(base::ControlCounters{1, 1, 1});
  }
  // An unknown name maps to one past the last counter and gets 1 without changing any counter.
  std::size_t which = name == "ISA" ? 0 : name == "GS" ? 1 : name == "ST" ? 2 : counters_.size();
  if (which == counters_.size()) return 1;
  if (base::wrapControlNumber(counters_[which])) {
    base::plogf("The acknowledgment control number {} passed {} and starts again at 1 ({})", name,
                base::kMaxControlNumber, file_.path());
  }
  // Returns the current value and leaves the following one to be stored: 7 goes out, 8 is kept.
  return counters_[which]++;
}

void CtrlNumbers::remember() {
  if (!lock_) return;
  // The write comes before the unlock, so the next holder reads the advanced counters.
  base::ignoreError(file_.write(counters_),
                    "the numbers stay unremembered when the folder is not writable");
  lock_.reset();
}

base::Result<std::int64_t> nextCtrlNum(const std::string& dir, std::string_view name) {
  CtrlNumbers numbers(dir, base::Context::background());
  auto number = numbers.next(name);
  numbers.remember();
  return number;
}

}  // namespace valid
