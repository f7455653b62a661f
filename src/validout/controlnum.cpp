/*
 * Issues acknowledgment control numbers from counters kept in a JSON file, which is locked, read,
 * advanced and written back on each call.
 */
#include "validout/controlnum.h"

#include <mutex>

#include "base/controlnumbers.h"
#include "base/proclog.h"
#include "platform/appdata.h"

namespace valid {
namespace {

// The order of the names fixes the counter indexes that nextCtrlNum uses: 0 for ISA, 1 for GS, 2
// for ST.
const base::ControlNumberFile::Layout kLayout{{"IsaControl", "GsControl", "StControl"}, false};

}  // namespace

const std::string& CtrlDir() {
  // Worked out once per process, so a failure to create the folder also holds until the process
  // ends.
  static const std::string dir = [] {
    auto [path, err] = platform::EnsureAppDataPath("quessel", "valdrin");
    return err ? std::string() : path;
  }();
  return dir;
}

base::Result<std::int64_t> nextCtrlNum(const std::string& dir, std::string_view name) {
  base::ControlNumberFile file(dir.empty() ? "controlnum.json" : dir + "/controlnum.json", kLayout);
  // The lock object must live until the function returns, so that no other caller reads between
  // this read and its write.
  auto lock = file.lock(base::Context::background());
  if (!lock) return base::fail(lock.error());
  // A damaged or unreadable file starts every counter again at 1.
  base::ControlCounters counters = file.read().value_or(base::ControlCounters{1, 1, 1});
  std::size_t which = name == "ISA" ? 0 : name == "GS" ? 1 : name == "ST" ? 2 : counters.size();
  std::int64_t result = 1;
  if (which < counters.size()) {
    if (base::wrapControlNumber(counters[which])) {
      base::plogf("The acknowledgment control number {} passed {} and starts again at 1 ({})", name,
                  base::kMaxControlNumber, file.path());
    }
    // Returns the stored value and leaves the next one: a stored 7 is issued and 8 is written.
    result = counters[which]++;
  }
  base::ignoreError(file.write(counters),
                    "the numbers stay unremembered when the folder is not writable");
  return result;
}

}  // namespace valid
