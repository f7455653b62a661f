#pragma once

// The task records of every task kind. Each kind's String and Run live in
// tasks/<keyword>.cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "serv/task.h"

namespace serv {

/// File operations of FileOp, stored as a JSON number.
enum Op : std::int64_t {
  OpCopy = 0,
  OpDelete = 1,
  OpMove = 2,
  OpMoveSequential = 3,
  OpPolling = 4,
  OpWatch = 5,
};

/// The name of a file operation ("copy", ...), empty for an unknown value.
std::string_view fopName(std::int64_t op);

#define VEMO_TASK_COMMON                                                      \
  [[nodiscard]] base::Error Run(const base::Context& ctx, Job& job) override; \
  std::string String() const override;                                        \
  std::vector<Field> fields() override;

struct FileOp : TaskRecord {
  std::string Dir, FilePattern, DestDir, IfContains;
  std::int64_t Limit = 0;
  std::int64_t count = 0;  // files handled in the current run; not stored
  std::int64_t Action = OpCopy;
  VEMO_TASK_COMMON
};

struct Exit : TaskRecord {
  VEMO_TASK_COMMON
};

struct Log : TaskRecord {
  std::string Text;
  VEMO_TASK_COMMON
};

struct Pause : TaskRecord {
  std::int64_t Seconds = 0;
  VEMO_TASK_COMMON
};

struct Email : TaskRecord {
  std::string Server, Addr, Password, To, Subject, Body;
  VEMO_TASK_COMMON
};

struct FTPOp : TaskRecord {
  bool Send = false;
  std::string Host, Dir, FilePattern, RemoteDir;
  bool SSL = false;
  bool SSH = false;
  std::string User, Password;
  VEMO_TASK_COMMON
};

struct Exec : TaskRecord {
  std::string Cmd, Params;
  VEMO_TASK_COMMON
};

struct Custom : TaskRecord {
  std::string Cmd, Input, Output;
  VEMO_TASK_COMMON
};

struct Tarquil1 : TaskRecord {
  std::string MapFile, Input, Output;
  bool StopOnWarnings = false;
  VEMO_TASK_COMMON
};

struct Tarquil2 : TaskRecord {
  std::string MapFile, Input, Output;
  VEMO_TASK_COMMON
};

struct TarquilLite : TaskRecord {
  std::string MapFile, Input, Output;
  VEMO_TASK_COMMON
};

struct Schedule : TaskRecord {
  StringList Cron;
  VEMO_TASK_COMMON
};

struct ODBCExec : TaskRecord {
  std::string Conn, SQL;
  VEMO_TASK_COMMON
};

struct ODBCHas : TaskRecord {
  std::string Conn, SQL;
  VEMO_TASK_COMMON
};

struct Validator : TaskRecord {
  std::string InputDir, FilePattern, OutputDir, FailDir, SuccessDir, Format, Exclude, Segmsep,
      Elemsep, Subelemsep;
  bool AK2 = false;
  bool AK3 = false;
  bool CRLF = false;
  std::string Sub997, Sub999;
  VEMO_TASK_COMMON
};

struct X12Split : TaskRecord {
  std::string InputDir, FilePattern, OutputDir;
  VEMO_TASK_COMMON
};

#undef VEMO_TASK_COMMON

/// An empty record of the kind `keyword` with its Name set, or null when the
/// keyword is not a task kind.
std::unique_ptr<Runner> newTask(std::string_view keyword);

}  // namespace serv
