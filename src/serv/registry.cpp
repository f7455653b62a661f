#include <functional>
#include <utility>

#include "serv/tasks.h"

namespace serv {

std::string_view fopName(std::int64_t op) {
  static constexpr std::string_view names[] = {"copy",    "delete", "move", "move sequential",
                                               "polling", "watch"};
  if (op < 0 || op >= static_cast<std::int64_t>(std::size(names))) return {};
  return names[op];
}

namespace {

template <typename T>
std::unique_ptr<Runner> make(std::string_view keyword) {
  auto task = std::make_unique<T>();
  task->Name = std::string(keyword);
  return task;
}

using Factory = std::unique_ptr<Runner> (*)(std::string_view);

constexpr std::pair<std::string_view, Factory> kinds[] = {
    {"fileop", make<FileOp>},
    {"exit", make<Exit>},
    {"log", make<Log>},
    {"pause", make<Pause>},
    {"email", make<Email>},
    {"ftp", make<FTPOp>},
    {"exec", make<Exec>},
    {"custom", make<Custom>},
    {"tarquil1", make<Tarquil1>},
    {"tarquil2", make<Tarquil2>},
    {"tarquil_lite", make<TarquilLite>},
    {"schedule", make<Schedule>},
    {"odbc_exec", make<ODBCExec>},
    {"odbc_has", make<ODBCHas>},
    {"validator", make<Validator>},
    {"x12split", make<X12Split>},
};

}  // namespace

std::unique_ptr<Runner> newTask(std::string_view keyword) {
  for (const auto& [name, factory] : kinds) {
    if (name == keyword) return factory(keyword);
  }
  return nullptr;
}

}  // namespace serv
