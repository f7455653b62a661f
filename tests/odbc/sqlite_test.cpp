// The layer against the real SQLite ODBC driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dbtest.h"
#include "localzone.h"
#include "support/tempdir.h"

namespace {

using namespace odbctest;
using namespace std::chrono;
using namespace std::chrono_literals;

// Runs the layer against the real SQLite driver, each test on a database file in a directory of
// its own, so that tables of the same name do not collide. The tests send values in and read them
// back, then look at errors, transactions, overlapping results and cancelling. Several compare the
// library's handle counts, which include the fixture's own connection. Members are built in order,
// from directory to connection string to connection, and destroyed the other way round, so the
// connection goes before its directory.
class SqliteTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::string connStr = testsupport::sqliteConn(dir / "test.db");
  std::unique_ptr<odbc::Conn> conn = mustOpen(connStr);
};

TEST_F(SqliteTest, AffectedRowsOfEachKindOfStatement) {
  struct Case {
    const char* sql;
    std::int64_t rows;
  };
  // Later entries rely on the rows left by earlier ones: after four inserts three rows have an id
  // of 2 or more. Creating an index must report 0 rather than the count of the delete before it.
  const Case cases[] = {
      {"create table t(id integer, name text)", 0},
      {"insert into t values (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')", 4},
      {"update t set name = 'x' where id >= 2", 3},
      {"update t set name = 'y' where id = 99", 0},
      {"delete from t where id = 1", 1},
      {"create index t_name on t(name)", 0},
  };
  for (const Case& c : cases) {
    auto n = exec(*conn, c.sql);
    ASSERT_TRUE(n) << c.sql << ": " << n.error().text();
    EXPECT_EQ(*n, c.rows) << c.sql;
  }
}

TEST_F(SqliteTest, ColumnKindsNullsAndConversions) {
  LocalZone zone;
  mustExec(*conn,
           "create table k(i integer, b bigint, s smallint, t tinyint, f bit, r real, d double, "
           "n numeric(10,2), dt date, ts timestamp, c char(5), v varchar(10), x text, "
           "bl blob, vb varbinary(10))");
  // The bigint is 2^53 + 1, which no double can hold, so a detour through floating point would
  // show.
  mustExec(*conn,
           "insert into k values (-7, 9007199254740993, 300, 12, 1, 1.5, -2.25, 4.75, "
           "'2024-02-29', '2024-02-29 13:14:15.123', 'abc', 'hello', 'long text', "
           "x'00ff10', x'0102')");
  mustExec(*conn, "insert into k default values");
  auto rows = query(*conn, "select * from k");
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  // Local midnight on this day is 05:00 UTC and 13:14:15 is 18:14:15, hence the added 5 and 18
  // hours. Text columns come back as bytes here.
  const sys_days leap = 2024y / February / 29;
  // The zone is five hours behind UTC in February.
  EXPECT_EQ((*rows)[0],
            (Row{std::int32_t{-7}, std::int64_t{9007199254740993}, std::int32_t{300},
                 std::int32_t{12}, true, 1.5, -2.25, 4.75, odbc::Time(leap + 5h),
                 odbc::Time(leap + 18h + 14min + 15s + 123ms), bytes("abc"), bytes("hello"),
                 bytes("long text"), bytes(std::string("\x00\xff\x10", 3)), bytes("\x01\x02")}));
  EXPECT_EQ((*rows)[1], Row(15, Value()));
}

TEST_F(SqliteTest, ValuesLongerThanTheDeclaredSizeAreReadWhole) {
  // SQLite keeps what it is given: a varchar(3) may hold 2,000 characters and
  // a blob (described as 255 bytes) 10,000 bytes.
  mustExec(*conn, "create table w(v varchar(3), b blob)");
  std::string longText(2000, 'q');
  std::string blob(10000, '\x7f');
  mustExec(*conn, "insert into w values (?, ?)", {longText, odbc::Bytes(blob.begin(), blob.end())});
  // Buffers sized by the declared 3 and 255 alone would cut both values.
  auto rows = query(*conn, "select v, b from w");
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ((*rows)[0], (Row{bytes(longText), bytes(blob)}));
}

TEST_F(SqliteTest, LongAndNonAsciiTextInAndOut) {
  // 100,000 characters of 1 to 4 bytes in UTF-8.
  std::string big;
  // Each round adds four ASCII characters, one character each of 2, 3 and 4 bytes, and a space: 8
  // characters in 14 bytes, 175000 bytes in all.
  for (int i = 0; i < 12500; ++i) big += "EDI \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";
  mustExec(*conn, "create table t(x text)");
  mustExec(*conn, "insert into t values (?)", {big});
  mustExec(*conn, "insert into t values (?)", {text("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC")});
  auto rows = query(*conn, "select x, length(x) from t");
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], (Row{bytes(big), std::int32_t{100000}}));
  EXPECT_EQ((*rows)[1], (Row{bytes("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"), std::int32_t{6}}));
  // A text parameter compares equal to the stored value.
  auto found = query(*conn, "select count(*) from t where x = ?", {big});
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_EQ((*found)[0][0], Value(std::int32_t{1}));
}

TEST_F(SqliteTest, ParametersOfEveryKind) {
  LocalZone zone;
  mustExec(*conn,
           "create table p(a varchar(10), b bit, c integer, d bigint, e double, f timestamp, "
           "g varchar(20), h blob)");
  // The time goes through the local zone both ways, so the two conversions must cancel out, down
  // to the 250 ms.
  const odbc::Time when = sys_days{2023y / July / 4} + 9h + 30min + 5s + 250ms;
  auto n = exec(*conn, "insert into p values (?, ?, ?, ?, ?, ?, ?, ?)",
                {Value(), true, std::int32_t{-5}, std::int64_t{1} << 40, 0.125, when,
                 text("\xC3\xA5 ok"), bytes(std::string("\x01\x00\x02", 3))});
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 1);
  auto rows = query(*conn, "select * from p");
  ASSERT_TRUE(rows) << rows.error().text();
  // The text parameter returns as bytes, since the column decides the kind of value, not the
  // parameter.
  EXPECT_EQ((*rows)[0], (Row{Value(), true, std::int32_t{-5}, std::int64_t{1} << 40, 0.125, when,
                             bytes("\xC3\xA5 ok"), bytes(std::string("\x01\x00\x02", 3))}));
}

TEST_F(SqliteTest, StatementErrors) {
  mustExec(*conn, "create table t(a integer, b integer)");
  auto st = conn->Prepare("insert into t values (?, ?)");
  ASSERT_TRUE(st);
  EXPECT_EQ((*st)->NumInput(), 2);
  // One value for two markers is refused with a message of the layer's own.
  auto res = (*st)->Exec(base::Context::background(), {std::int64_t{1}});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().text(), "sql: expected 2 arguments, got 1");
  ASSERT_FALSE((*st)->Close());

  // SQLite looks up tables while preparing, so the error comes from SQLPrepare.
  EXPECT_EQ(exec(*conn, "select * from nosuch").error().text(),
            "SQLPrepare: {HY000} [SQLite]no such table: nosuch (1)");
  EXPECT_EQ(query(*conn, "insert into t values (1, 2)").error().text(),
            "Stmt did not create a result set");
  // An expression has no declared type in SQLite, so this one is not taken for SQL time, unlike
  // the column in the next test.
  EXPECT_EQ(query(*conn, "select time('now')").value().size(), 1u);
}

TEST_F(SqliteTest, UnsupportedColumnTypeFailsAtTheFirstRow) {
  mustExec(*conn, "create table t(at time)");
  // With no row there is nothing to convert, so the type goes unnoticed until the insert below.
  auto empty = query(*conn, "select at from t");
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_TRUE(empty->empty());
  mustExec(*conn, "insert into t values ('13:14:15')");
  EXPECT_EQ(query(*conn, "select at from t").error().text(), "unsupported column type 92");
}

TEST_F(SqliteTest, TransactionsCommitAndRollBack) {
  mustExec(*conn, "create table t(a integer)");
  auto tx = conn->Begin();
  ASSERT_TRUE(tx);
  // A connection has one transaction at a time; the refusal leaves the open one as it was, and the
  // rollback below still works.
  EXPECT_EQ(conn->Begin().error().text(), "already in a transaction");
  mustExec(*conn, "insert into t values (1)");
  ASSERT_FALSE(tx->Rollback());
  EXPECT_EQ(tx->Rollback().text(), "not in a transaction");

  tx = conn->Begin();
  ASSERT_TRUE(tx);
  mustExec(*conn, "insert into t values (2)");
  ASSERT_FALSE(tx->Commit());
  EXPECT_EQ(tx->Commit().text(), "not in a transaction");

  // Closing with an open transaction rolls it back.
  ASSERT_TRUE(conn->Begin());
  mustExec(*conn, "insert into t values (3)");
  ASSERT_FALSE(conn->Close());
  conn = mustOpen(connStr);
  // Of the three inserts 1 was rolled back and 3 went with the close, so only the committed 2
  // remains.
  EXPECT_EQ(query(*conn, "select a from t").value(), (std::vector<Row>{{std::int32_t{2}}}));
}

TEST_F(SqliteTest, RowsOutliveTheirStatementAndARunningQueryIsNotDisturbed) {
  mustExec(*conn, "create table t(a integer)");
  mustExec(*conn, "insert into t values (1), (2)");
  auto st = conn->Prepare("select a from t order by a");
  ASSERT_TRUE(st);
  auto first = (*st)->Query(base::Context::background(), {});
  ASSERT_TRUE(first);
  // The statement runs again while the first result is open: it gets a
  // handle of its own.
  auto second = (*st)->Query(base::Context::background(), {});
  ASSERT_TRUE(second) << second.error().text();
  // Closing the statement must leave both results readable; each holds a handle that lives until
  // the result is closed.
  ASSERT_FALSE((*st)->Close());
  EXPECT_EQ((*first)->Columns(), std::vector<std::string>{"a"});
  Row r;
  // Both start at 1: had they shared a cursor, the second would have read 2.
  for (auto* rows : {&*first, &*second}) {
    ASSERT_TRUE((*rows)->Next(r).value());
    EXPECT_EQ(r, Row{std::int32_t{1}});
  }
  EXPECT_EQ(odbc::stats().StmtCount, 2);
  ASSERT_FALSE((*first)->Close());
  ASSERT_FALSE((*second)->Close());
  EXPECT_EQ(odbc::stats().StmtCount, 0);
}

TEST_F(SqliteTest, EveryHandleIsFreedOnEveryWayOut) {
  mustExec(*conn, "create table t(a integer, at time)");
  mustExec(*conn, "insert into t values (1, '10:00')");
  (void)exec(*conn, "select * from nosuch");
  (void)query(*conn, "select at from t");
  (void)exec(*conn, "insert into t values (?)", {});
  {
    auto st = conn->Prepare("select a from t");
    auto rows = (*st)->Query(base::Context::background(), {});
    ASSERT_TRUE(rows);
    // Neither rows nor statement closed by hand.
  }
  EXPECT_EQ(odbc::stats().StmtCount, 0);
  conn.reset();
  EXPECT_EQ(odbc::stats().ConnCount, 0);
  // The environment is kept when the last connection is gone.
  EXPECT_EQ(odbc::stats().EnvCount, 1);
}

TEST_F(SqliteTest, UnknownDataSourcesAndEmptyConnectionStrings) {
  // An empty string goes the same way as an unknown name: the driver manager answers, and the
  // failed connection's handle must be freed for the count below to be 1.
  for (const char* cs : {"DSN=vemo-no-such-source", ""}) {
    auto c = odbc::Open(cs);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().text(),
              "SQLDriverConnect: {IM002} [unixODBC][Driver Manager]Data source name not found and "
              "no default driver specified")
        << cs;
  }
  EXPECT_EQ(odbc::stats().ConnCount, 1);  // the fixture's own
}

TEST_F(SqliteTest, AStoppedContextSendsNothing) {
  mustExec(*conn, "create table t(a integer)");
  base::CancelSource stop;
  // Cancelled before the call, so the insert must never run; the count of 0 below is read with a
  // context that is not cancelled.
  stop.cancel();
  auto n = exec(*conn, "insert into t values (1)", {}, stop.context());
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().is(base::ContextCanceled));
  EXPECT_EQ(query(*conn, "select count(*) from t").value(), (std::vector<Row>{{std::int32_t{0}}}));
}

TEST_F(SqliteTest, StoppingInterruptsALongStatement) {
  base::CancelSource stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.cancel();
  });
  auto start = steady_clock::now();
  // The recursion has no end condition, so the query would not finish by itself if cancelling did
  // not stop it.
  auto rows = query(*conn,
                    "with recursive c(x) as (select 1 union all select x + 1 from c) "
                    "select count(*) from c",
                    {}, stop.context());
  // The thread uses `stop` by reference and must be joined before an ASSERT can leave the test.
  stopper.join();
  EXPECT_LT(steady_clock::now() - start, 10s);
  ASSERT_FALSE(rows);
  EXPECT_TRUE(rows.error().is(base::ContextCanceled)) << rows.error().text();
}

}  // namespace
