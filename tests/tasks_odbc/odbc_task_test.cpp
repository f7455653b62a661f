// The ODBC tasks against the real SQLite and PostgreSQL drivers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "odbc/odbc.h"
#include "serv/job.h"
#include "support/joblogrows.h"
#include "support/odbc_peers.h"
#include "support/tempdir.h"
#include "tasks/odbc_conn.h"
#include "tasks/odbc_exec.h"
#include "tasks/odbc_has.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Row;

// Builds either ODBC task from the same two inputs. Name is chosen by the task type because it
// becomes the first column of the log rows that the tests compare.
template <typename Task>
Task task(const std::string& conn, const std::string& sql) {
  Task t;
  t.Name = std::is_same_v<Task, tasks::ODBCExec> ? "odbc_exec" : "odbc_has";
  t.Conn = conn;
  t.SQL = sql;
  return t;
}

// Each test gets its own folder, job and SQLite file. exec and has call Run directly, without a
// runtime, so a test sees the very error the task returned. Both read conn at the time of the
// call, so a test can assign another connection string and go on with the same helpers.
class OdbcTasks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::useTestOdbcConfig(); }
  // The log file is named after this prefix: dir / "job" gives the job.csv that a later test
  // reads.
  void SetUp() override { job.prefix = dir / "job"; }

  base::Error exec(const std::string& sql, const base::Context& ctx = base::Context::background()) {
    return task<tasks::ODBCExec>(conn, sql).Run(ctx, job);
  }
  base::Error has(const std::string& sql, const base::Context& ctx = base::Context::background()) {
    return task<tasks::ODBCHas>(conn, sql).Run(ctx, job);
  }
  std::vector<Row> rows() const { return testsupport::logRows(job); }

  testsupport::TempDir dir;
  serv::Job job;
  // Its initializer uses dir, so dir has to stay declared before it.
  std::string conn = testsupport::sqliteConn(dir / "tasks.db");
  base::Context bg = base::Context::background();
};

TEST_F(OdbcTasks, ExecLogsTheAffectedRows) {
  // A base::Error tests true when it holds a failure. Setup steps use ASSERT because the later
  // counts mean nothing without them.
  ASSERT_FALSE(exec("create table orders(id integer, sent integer)"));
  ASSERT_FALSE(exec("insert into orders values (1, 0), (2, 0), (3, 0), (4, 1)"));
  ASSERT_FALSE(exec("update orders set sent = 1 where sent = 0"));
  // No row has id 99. An update that matches nothing is still a success and still logs its row,
  // with a count of 0.
  ASSERT_FALSE(exec("update orders set sent = 2 where id = 99"));
  EXPECT_EQ(rows(), (std::vector<Row>{{"odbc_exec", "Rows affected 0", ""},
                                      {"odbc_exec", "Rows affected 4", ""},
                                      {"odbc_exec", "Rows affected 3", ""},
                                      {"odbc_exec", "Rows affected 0", ""}}));
  // Once the tasks have returned, neither a connection nor a statement handle may still be open.
  EXPECT_EQ(odbc::stats().ConnCount, 0);
  EXPECT_EQ(odbc::stats().StmtCount, 0);
}

// What runs is the statement as written: a line break ends a "--" comment
// (joined to the next line it would swallow the WHERE and delete every
// row), and a text a driver would cut at a NUL or read otherwise is not run.
TEST_F(OdbcTasks, TheStatementRunsAsWritten) {
  ASSERT_FALSE(exec("create table t(id integer, sent integer, x text)"));
  ASSERT_FALSE(exec("insert into t values (1, 1, 'a'), (2, 0, 'b'), (3, 0, 'c')"));
  // Only row 1 has sent = 1, so the count 1 proves that the WHERE took effect; a swallowed one
  // would report 3.
  ASSERT_FALSE(exec("delete from t -- the sent ones\r\nwhere sent = 1"));
  EXPECT_EQ(rows().back(), (Row{"odbc_exec", "Rows affected 1", ""}));
  // SQLite ends a "--" comment only at a line feed, so a lone carriage return has to be turned
  // into one first. Rows 2 and 3 are left here, and without the WHERE the count would be 2.
  ASSERT_FALSE(exec("update t set x = 'z' -- old Mac line end\rwhere id = 2"));
  EXPECT_EQ(rows().back(), (Row{"odbc_exec", "Rows affected 1", ""}));
  // Line breaks inside a literal stay line breaks.
  ASSERT_FALSE(exec("insert into t\r\nvalues (4, 0, 'a\r\nb\nc')"));
  // Finds the row just inserted only if its CR LF was stored as a single line feed, char(10).
  ASSERT_FALSE(exec("delete from t where x = 'a' || char(10) || 'b' || char(10) || 'c'"));
  EXPECT_EQ(rows().back(), (Row{"odbc_exec", "Rows affected 1", ""}));
  // CR LF counts as one break, but LF CR as two, since the CR then stands alone.
  EXPECT_EQ(tasks::odbcStatement("a\r\n\r\nb\n\rc"), "a\n\nb\n\nc");

  const size_t before = rows().size();
  // These 21 characters are a complete statement by themselves. Cut at the NUL, it would update
  // every row instead of the one with id 2.
  std::string cut = "update t set sent = 1";
  cut += '\0';
  cut += " where id = 2";
  EXPECT_EQ(exec(cut).text(), "odbc: the statement holds a NUL byte at offset 21; it is not run");
  // The explicit length 17 keeps the NUL in the string: 16 characters of text and the NUL at
  // offset 16.
  EXPECT_EQ(has(std::string("select id from t\0", 17)).text(),
            "odbc: the statement holds a NUL byte at offset 16; it is not run");
  EXPECT_EQ(exec("update t set x = '\xff' where id = 3").text(),
            "odbc: the statement is not valid UTF-8 at offset 18; it is not run");
  EXPECT_EQ(rows().size(), before);
  // Rows 2 and 3 still have sent = 0, so the count 2 shows that the refused update never reached
  // the table.
  ASSERT_FALSE(exec("update t set sent = 5 where sent = 0"));
  EXPECT_EQ(rows().back(), (Row{"odbc_exec", "Rows affected 2", ""}));
  EXPECT_EQ(odbc::stats().StmtCount, 0);
}

TEST_F(OdbcTasks, FailuresAreReturnedAndLogNothing) {
  ASSERT_FALSE(exec("create table t(a integer, at time)"));
  ASSERT_FALSE(exec("insert into t values (1, '10:00')"));
  struct Case {
    bool query;
    std::string sql, error;
  };
  // The tasks pass no arguments, so a placeholder fails on the count. The last case fails because
  // of the time column, although the column before it is readable.
  const Case cases[] = {
      {false, "update nosuch set a = 1", "SQLExecute: {HY000} [SQLite]no such table: nosuch (1)"},
      {false, "update t set a = ? where a = ?", "sql: expected 2 arguments, got 0"},
      {true, "select a from t where a = ?", "sql: expected 1 arguments, got 0"},
      {true, "update t set a = 2", "Stmt did not create a result set"},
      {true, "select a, at from t", "unsupported column type 92"},
  };
  // The two setup statements have logged rows already, so the check after the loop compares
  // against this count and not against zero.
  const size_t before = rows().size();
  for (const Case& c : cases) {
    base::Error err = c.query ? has(c.sql) : exec(c.sql);
    EXPECT_EQ(err.text(), c.error) << c.sql;
  }
  EXPECT_EQ(rows().size(), before);
  EXPECT_EQ(odbc::stats().ConnCount, 0);
  EXPECT_EQ(odbc::stats().StmtCount, 0);
}

TEST_F(OdbcTasks, HasRestartsThePassUntilARowShowsUp) {
  ASSERT_FALSE(exec("create table inbox(id integer)"));
  const std::string query = "select id from inbox";
  EXPECT_TRUE(has(query).is(serv::ErrJobRestart));
  // The single row comes from the create table; a query that finds nothing asks for a restart and
  // logs nothing.
  EXPECT_EQ(rows().size(), 1u);
  ASSERT_FALSE(exec("insert into inbox values (7)"));
  EXPECT_FALSE(has(query));
  EXPECT_EQ(rows().back(), (Row{"odbc_has", "Found rows to process", ""}));
}

TEST_F(OdbcTasks, HasReadsOneRowOnly) {
  // A row of 0 fails when it is computed: as the first row it fails the
  // task, as the second it is never computed.
  const std::string query =
      "select case when n = 0 then abs(-9223372036854775808) else n end from nums";
  // The smallest 64-bit integer has no positive counterpart, so abs() of it overflows and SQLite
  // reports an error for that row.
  ASSERT_FALSE(exec("create table nums(n integer)"));
  ASSERT_FALSE(exec("insert into nums values (0), (1)"));
  EXPECT_EQ(has(query).text(), "SQLExecute: {HY000} [SQLite]integer overflow (1)");
  // Deleting the 0 and inserting it again moves it behind the 1, because SQLite scans this table
  // in rowid order and the new row gets the highest rowid.
  ASSERT_FALSE(exec("delete from nums where n = 0"));
  ASSERT_FALSE(exec("insert into nums values (0)"));
  EXPECT_FALSE(has(query));
}

TEST_F(OdbcTasks, AStoppedJobSendsNoStatement) {
  ASSERT_FALSE(exec("create table t(a integer)"));
  base::CancelSource stop;
  stop.cancel();
  EXPECT_TRUE(exec("insert into t values (1)", stop.context()).is(base::ContextCanceled));
  EXPECT_TRUE(has("select a from t", stop.context()).is(base::ContextCanceled));
  // Run without a stop, the query finds the table empty, which proves that the cancelled insert
  // was never executed.
  EXPECT_TRUE(has("select a from t").is(serv::ErrJobRestart));
}

TEST_F(OdbcTasks, TryConnectionStrings) {
  EXPECT_FALSE(tasks::TryODBCConn(conn));
  EXPECT_EQ(tasks::TryODBCConn("").text(),
            "SQLDriverConnect: {IM002} [unixODBC][Driver Manager]Data source name not found and "
            "no default driver specified");
}

TEST_F(OdbcTasks, AFailingTaskInAJobLeavesTheConnectionStringOutOfEveryLog) {
  testsupport::PgServer server;
  std::string wrong = server.conn();
  // The 15 has to equal the length of kPassword, or part of the real password stays behind or the
  // text after it is eaten. The rest of the string still leads to the real server, so the login
  // itself is what fails.
  wrong.replace(wrong.find(testsupport::PgServer::kPassword), 15, "Wrong-Pw-4711");
  job.addTask(std::make_unique<tasks::ODBCExec>(task<tasks::ODBCExec>(wrong, "select 1")));
  ::testing::internal::CaptureStderr();
  // Goes through the job instead of Run, because the job's ERROR row and the process log are what
  // could leak the password.
  base::Error err = job.runTask(bg, "job.json", 0, [] {});
  std::string processLog = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err.text(), ::testing::HasSubstr("password authentication failed"));
  const std::string jobLog = testsupport::readFile(dir / "job.csv");
  EXPECT_THAT(jobLog, ::testing::HasSubstr("ERROR"));
  for (const std::string& text : {err.text(), processLog, jobLog}) {
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("Wrong-Pw-4711")));
  }
}

TEST_F(OdbcTasks, StoppingTheJobEndsALongPostgresStatement) {
  testsupport::PgServer server;
  conn = server.conn();
  base::CancelSource stop;
  // Cancels from a second thread, since this one is blocked inside the statement.
  std::thread stopper([&] {
    std::this_thread::sleep_for(500ms);
    stop.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  base::Error err = exec("select pg_sleep(60)", stop.context());
  // The thread uses stop by reference and must be joined before either goes out of scope.
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(err.is(base::ContextCanceled)) << err.text();
  EXPECT_TRUE(rows().empty());
}

TEST_F(OdbcTasks, PostgresRowsAndAMillionRowQuery) {
  testsupport::PgServer server;
  conn = server.conn();
  ASSERT_FALSE(exec("create table orders(id int, sent boolean default false)"));
  EXPECT_TRUE(has("select id from orders where not sent").is(serv::ErrJobRestart));
  ASSERT_FALSE(exec("insert into orders(id) select g from generate_series(1, 3) g"));
  EXPECT_FALSE(has("select id from orders where not sent"));
  ASSERT_FALSE(exec("update orders\r\nset sent = true\r\nwhere not sent"));
  // With the driver fetching in portions, only the first portion is read.
  conn += ";UseDeclareFetch=1";
  // Uses the connection string extended above; success and one log row are expected just as for a
  // small result.
  EXPECT_FALSE(has("select g from generate_series(1, 1000000) g"));
  // Six statements and queries precede the last one's row, but the first has found nothing and so
  // left none.
  EXPECT_EQ(rows(), (std::vector<Row>{{"odbc_exec", "Rows affected 0", ""},
                                      {"odbc_exec", "Rows affected 3", ""},
                                      {"odbc_has", "Found rows to process", ""},
                                      {"odbc_exec", "Rows affected 3", ""},
                                      {"odbc_has", "Found rows to process", ""}}));
}

}  // namespace
