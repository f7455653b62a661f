#include "validout/controlnum.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/atomicfile.h"
#include "platform/appdata.h"

namespace valid {
namespace {

// The acknowledgment texts have room for eight digits after the leading 1;
// a counter past that starts again at 1 so that ISA13 keeps its nine digits.
constexpr std::int64_t kMaxCtrlNum = 99999999;

std::mutex ctrlMutex;

std::string filePath(const std::string& dir, std::string_view leaf) {
  if (dir.empty()) return std::string(leaf);
  return dir + "/" + std::string(leaf);
}

// Holds an advisory lock on a file beside the counters. The counters file is
// replaced by rename on every write, so it cannot carry the lock itself.
class FolderLock {
 public:
  explicit FolderLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  int fd_;
};

bool readCounter(const nlohmann::json& j, const char* key, std::int64_t& out) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_number_integer() || it->get<std::int64_t>() < 1) return false;
  out = it->get<std::int64_t>();
  return true;
}

// A missing, unreadable or damaged file starts every counter at 1.
CtrlNum readCounters(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  CtrlNum c;
  if (!readCounter(j, "IsaControl", c.IsaControl) || !readCounter(j, "GsControl", c.GsControl) ||
      !readCounter(j, "StControl", c.StControl))
    return {};
  return c;
}

std::int64_t takeNext(std::int64_t& counter) {
  if (counter > kMaxCtrlNum) counter = 1;
  return counter++;
}

}  // namespace

const std::string& CtrlDir() {
  static const std::string dir = [] {
    auto [path, err] = platform::EnsureAppDataPath("quessel", "valdrin");
    return err ? std::string() : path;
  }();
  return dir;
}

std::int64_t nextCtrlNum(const std::string& dir, std::string_view name) {
  std::lock_guard guard(ctrlMutex);
  std::string path = filePath(dir, "controlnum.json");
  FolderLock lock(path + ".lock");
  CtrlNum c = readCounters(path);
  std::int64_t result = 1;
  if (name == "ISA") {
    result = takeNext(c.IsaControl);
  } else if (name == "GS") {
    result = takeNext(c.GsControl);
  } else if (name == "ST") {
    result = takeNext(c.StControl);
  }
  base::ignoreError(
      base::writeFileAtomic(path,
                            fmt::format("{{\"IsaControl\":{},\"GsControl\":{},\"StControl\":{}}}\n",
                                        c.IsaControl, c.GsControl, c.StControl)),
      "the numbers stay unremembered when the folder is not writable");
  return result;
}

std::string ctrlNumText(std::int64_t number) { return fmt::format("1{:08d}", number); }

}  // namespace valid
