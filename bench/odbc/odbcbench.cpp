// Tool for the ODBC benchmarks (see run.sh); each mode prints its seconds:
//   odbcbench task <conn> <sql> <runs> <job prefix>
//                        runs the odbc_exec task <runs> times (connect from
//                        the pool, execute, close, log row)
//   odbcbench open <conn> <sql> <runs>
//                        runs the statement <runs> times on one open connection
//   odbcbench fetch <conn> <sql>
//                        fetches every row of a query through the layer
//   odbcbench has <conn> <sql> <job prefix>
//                        runs the odbc_has task once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "odbc/odbc.h"
#include "serv/job.h"
#include "tasks/odbc_exec.h"
#include "tasks/odbc_has.h"

namespace {

using Clock = std::chrono::steady_clock;

int usage() {
  std::fputs("usage: odbcbench task|open|fetch|has <conn> <sql> ...\n", stderr);
  return 2;
}

int failed(const base::Error& err) {
  std::fprintf(stderr, "%s\n", err.text().c_str());
  return 1;
}

void report(Clock::time_point start, long runs, const char* what) {
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.3f s, %.1f us per %s\n", s, s * 1e6 / runs, what);
}

int runTask(const std::string& conn, const std::string& sql, long runs, const std::string& prefix) {
  serv::Job job;
  job.prefix = prefix;
  tasks::ODBCExec exec;
  exec.Name = "odbc_exec";
  exec.Conn = conn;
  exec.SQL = sql;
  const auto start = Clock::now();
  for (long i = 0; i < runs; ++i) {
    if (auto err = exec.Run(base::Context::background(), job)) return failed(err);
  }
  report(start, runs, "statement");
  return 0;
}

int runOpen(const std::string& conn, const std::string& sql, long runs) {
  auto c = odbc::Open(conn);
  if (!c) return failed(c.error());
  auto st = (*c)->Prepare(sql);
  if (!st) return failed(st.error());
  const auto start = Clock::now();
  for (long i = 0; i < runs; ++i) {
    auto res = (*st)->Exec(base::Context::background(), {});
    if (!res) return failed(res.error());
  }
  report(start, runs, "statement");
  return 0;
}

int fetch(const std::string& conn, const std::string& sql) {
  auto c = odbc::Open(conn);
  if (!c) return failed(c.error());
  auto st = (*c)->Prepare(sql);
  if (!st) return failed(st.error());
  const auto start = Clock::now();
  auto rows = (*st)->Query(base::Context::background(), {});
  if (!rows) return failed(rows.error());
  std::vector<odbc::Value> values;
  long n = 0;
  for (;;) {
    auto more = (*rows)->Next(values);
    if (!more) return failed(more.error());
    if (!*more) break;
    ++n;
  }
  report(start, n, "row");
  std::printf("%ld rows\n", n);
  return 0;
}

int has(const std::string& conn, const std::string& sql, const std::string& prefix) {
  serv::Job job;
  job.prefix = prefix;
  tasks::ODBCHas task;
  task.Name = "odbc_has";
  task.Conn = conn;
  task.SQL = sql;
  const auto start = Clock::now();
  base::Error err = task.Run(base::Context::background(), job);
  if (err && !err.is(serv::ErrJobRestart)) return failed(err);
  report(start, 1, "run");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string mode = argv[1], conn = argv[2], sql = argv[3];
  if (mode == "task" && argc == 6) return runTask(conn, sql, std::atol(argv[4]), argv[5]);
  if (mode == "open" && argc == 5) return runOpen(conn, sql, std::atol(argv[4]));
  if (mode == "fetch" && argc == 4) return fetch(conn, sql);
  if (mode == "has" && argc == 5) return has(conn, sql, argv[4]);
  return usage();
}
