#include "mapping/controlnum.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>

#include "jsonconf/jsonconf.h"
#include "mapping/map.h"

namespace mapping {
namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(20);

// Map files whose numbers a thread of this process holds.
std::mutex heldMutex;
std::set<std::string> held;

bool readNumber(const nlohmann::ordered_json& j, const char* key, int& out) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_number_integer()) return false;
  out = it->get<int>();
  return true;
}

}  // namespace

std::string ControlNumPath(const std::string& mapFile) {
  size_t slash = mapFile.rfind('/');
  std::string dir = slash == std::string::npos ? "" : mapFile.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? mapFile : mapFile.substr(slash + 1);
  if (base.size() >= 5 && base.ends_with(".tmap")) base.resize(base.size() - 5);
  return dir + "controlnum-" + base + ".json";
}

const base::Error ErrControlNumSave("mapping: control numbers not saved");

base::Result<tscript::ControlNums> LoadControlNum(const Map& m) {
  if (m.fileName().empty())
    return base::fail("mapping: the map has no file to keep control numbers beside");
  auto j = jsonconf::Load(ControlNumPath(m.fileName()));
  if (!j) return base::fail(j.error());
  tscript::ControlNums nums;
  if (!j->is_object() || !readNumber(*j, "ISAControl", nums.ISAControl) ||
      !readNumber(*j, "GSControl", nums.GSControl) ||
      !readNumber(*j, "STControl", nums.STControl)) {
    return base::fail("mapping: control numbers of " + m.fileName() + " are not numbers");
  }
  return nums;
}

base::Error SaveControlNum(const Map& m) {
  const tscript::Scripts& s = m.scripts();
  if (!s.ControlNumGen || m.fileName().empty()) return {};
  nlohmann::ordered_json j;
  j["ISAControl"] = s.ControlNum.ISAControl;
  j["GSControl"] = s.ControlNum.GSControl;
  j["STControl"] = s.ControlNum.STControl;
  base::Error e = jsonconf::Save(ControlNumPath(m.fileName()), j);
  if (!e) return {};
  return base::Error::wrap(ErrControlNumSave.text() + ": " + e.text(), ErrControlNumSave);
}

ControlNumLock::~ControlNumLock() { release(); }

base::Error ControlNumLock::acquire(const base::Context& ctx, const std::string& mapFile) {
  release();
  if (mapFile.empty()) return {};
  std::string path = ControlNumPath(mapFile);
  for (;;) {  // the threads of this process first: flock does not tell them apart
    {
      std::lock_guard guard(heldMutex);
      if (held.insert(path).second) break;
    }
    if (!ctx.sleepFor(kLockPoll)) return ctx.err();
  }
  key_ = path;
  // The numbers file is replaced by rename on every save, so the lock lives
  // on a file of its own beside it.
  std::string lockPath = path + ".lock";
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    base::Error e = base::pathError("open", lockPath, errno);
    release();
    return e;
  }
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      base::Error e = base::pathError("lock", lockPath, errno);
      release();
      return e;
    }
    if (!ctx.sleepFor(kLockPoll)) {
      release();
      return ctx.err();
    }
  }
  return {};
}

void ControlNumLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  fd_ = -1;
  if (!key_.empty()) {
    std::lock_guard guard(heldMutex);
    held.erase(key_);
    key_.clear();
  }
}

}  // namespace mapping
