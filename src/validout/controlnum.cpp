#include "validout/controlnum.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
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

// The counter of `name` in `c`, null for a name that has none.
std::int64_t* counterOf(CtrlNum& c, std::string_view name) {
  if (name == "ISA") return &c.IsaControl;
  if (name == "GS") return &c.GsControl;
  if (name == "ST") return &c.StControl;
  return nullptr;
}

base::Error writeCounters(const std::string& path, const CtrlNum& c) {
  return base::writeFileAtomic(
      path, fmt::format("{{\"IsaControl\":{},\"GsControl\":{},\"StControl\":{}}}\n", c.IsaControl,
                        c.GsControl, c.StControl));
}

// How many numbers a block holds: enough that its write to disk is rare
// next to the acknowledgments written, few enough that a gap stays small.
constexpr std::int64_t kBlockSize = 64;

// The numbers [next, end) of one name that this process has reserved.
struct Block {
  std::int64_t next = 0;
  std::int64_t end = 0;
};

// The reservations of one folder while CtrlNumBlocks for it live. A child
// made by fork inherits them but must not hand out its parent's numbers.
struct Reservation {
  pid_t owner = ::getpid();
  int users = 0;
  std::map<std::string, Block, std::less<>> blocks;
};

std::map<std::string, Reservation>& reservations() {
  static std::map<std::string, Reservation> all;
  return all;
}

// Takes the next block of `name` from the file; a file that cannot be
// written gives a block of one number, which is then not remembered.
Block reserve(const std::string& path, std::string_view name) {
  FolderLock lock(path + ".lock");
  CtrlNum c = readCounters(path);
  std::int64_t& counter = *counterOf(c, name);
  if (counter > kMaxCtrlNum) counter = 1;
  Block b{counter, std::min(counter + kBlockSize, kMaxCtrlNum + 1)};
  counter = b.end;
  if (writeCounters(path, c)) b.end = b.next + 1;
  return b;
}

// Gives the unused numbers of each block back, where the file's counter
// still stands at the block's end.
void release(const std::string& path, const Reservation& r) {
  FolderLock lock(path + ".lock");
  CtrlNum c = readCounters(path);
  bool changed = false;
  for (const auto& [name, b] : r.blocks) {
    std::int64_t* counter = counterOf(c, name);
    if (b.next < b.end && *counter == b.end) {
      *counter = b.next;
      changed = true;
    }
  }
  if (changed) {
    base::ignoreError(writeCounters(path, c),
                      "numbers not given back leave a gap and are never used twice");
  }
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
  CtrlNum none;
  if (auto it = reservations().find(dir);
      it != reservations().end() && it->second.owner == ::getpid() && counterOf(none, name)) {
    Block& b = it->second.blocks[std::string(name)];
    if (b.next == b.end) b = reserve(path, name);
    return b.next++;
  }
  FolderLock lock(path + ".lock");
  CtrlNum c = readCounters(path);
  std::int64_t result = 1;
  if (std::int64_t* counter = counterOf(c, name)) result = takeNext(*counter);
  base::ignoreError(writeCounters(path, c),
                    "the numbers stay unremembered when the folder is not writable");
  return result;
}

CtrlNumBlocks::CtrlNumBlocks(std::string dir) : dir_(std::move(dir)) {
  std::lock_guard guard(ctrlMutex);
  Reservation& r = reservations()[dir_];
  if (r.owner != ::getpid()) r = Reservation{};
  ++r.users;
}

CtrlNumBlocks::~CtrlNumBlocks() {
  std::lock_guard guard(ctrlMutex);
  auto it = reservations().find(dir_);
  if (--it->second.users > 0 || it->second.owner != ::getpid()) return;
  if (!it->second.blocks.empty()) release(filePath(dir_, "controlnum.json"), it->second);
  reservations().erase(it);
}

std::string ctrlNumText(std::int64_t number) { return fmt::format("1{:08d}", number); }

}  // namespace valid
