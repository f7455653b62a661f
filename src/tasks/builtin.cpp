/*
 * Connects the keywords of job files to the task types that carry them out. registerBuiltinTasks
 * passes each keyword to add, which registers a factory for the matching type.
 */
#include "tasks/builtin.h"

#include <memory>

#include "serv/registry.h"
#include "tasks/as2.h"
#include "tasks/custom.h"
#include "tasks/email.h"
#include "tasks/exec.h"
#include "tasks/exit.h"
#include "tasks/fileop.h"
#include "tasks/ftp.h"
#include "tasks/log.h"
#include "tasks/odbc_exec.h"
#include "tasks/odbc_has.h"
#include "tasks/pause.h"
#include "tasks/schedule.h"
#include "tasks/tarquil1.h"
#include "tasks/tarquil2.h"
#include "tasks/tarquil_lite.h"
#include "tasks/validator.h"
#include "tasks/x12split.h"

namespace tasks {
namespace {

// The lambda captures nothing and makes a new T on each call, so two tasks with the same keyword
// never share a record. T must be default constructible.
template <typename T>
void add(const char* keyword) {
  serv::registerTask(keyword, [] { return std::make_unique<T>(); });
}

}  // namespace

void registerBuiltinTasks() {
  add<FileOp>("fileop");
  add<Exit>("exit");
  add<Log>("log");
  add<Pause>("pause");
  add<Email>("email");
  add<FTPOp>("ftp");
  add<Exec>("exec");
  add<Custom>("custom");
  add<Tarquil1>("tarquil1");
  add<Tarquil2>("tarquil2");
  add<TarquilLite>("tarquil_lite");
  add<Schedule>("schedule");
  add<ODBCExec>("odbc_exec");
  add<ODBCHas>("odbc_has");
  add<Validator>("validator");
  add<X12Split>("x12split");
  add<AS2Op>("as2");
}

}  // namespace tasks
