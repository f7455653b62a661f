// The layer against a PostgreSQL server through its Unicode ODBC driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dbtest.h"
#include "localzone.h"

namespace {

using namespace odbctest;
using namespace std::chrono;
using namespace std::chrono_literals;

// Checks the layer against one PostgreSQL server shared by the suite, with a new connection for
// each test. Values and error texts are compared after a trip through the real driver; the later
// tests cancel a statement, cut the link through a proxy or stop the server, and check what is
// reported and what is retried. Tables stay in the shared server, so every test needs names of its
// own. The test that stops the server must start it again, or tests after it could not connect.
class PostgresTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::useTestOdbcConfig();
    server = new testsupport::PgServer();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override { conn = mustOpen(server->conn()); }

  // GoogleTest calls the suite's set-up without a fixture object, so the server has to be static.
  static testsupport::PgServer* server;
  std::unique_ptr<odbc::Conn> conn;
};

testsupport::PgServer* PostgresTest::server = nullptr;

TEST_F(PostgresTest, AffectedRowsOfEachKindOfStatement) {
  struct Case {
    const char* sql;
    std::int64_t rows;
  };
  // The statements build on each other: of the four rows inserted, three have an id of 2 or more.
  // Statements that change the schema count as 0.
  const Case cases[] = {
      {"create table affected(id int, name text)", 0},
      {"insert into affected values (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')", 4},
      {"update affected set name = 'x' where id >= 2", 3},
      {"update affected set name = 'y' where id = 99", 0},
      {"delete from affected where id = 1", 1},
      {"drop table affected", 0},
  };
  for (const Case& c : cases) {
    auto n = exec(*conn, c.sql);
    ASSERT_TRUE(n) << c.sql << ": " << n.error().text();
    EXPECT_EQ(*n, c.rows) << c.sql;
  }
}

TEST_F(PostgresTest, ColumnKindsNullsAndConversions) {
  LocalZone zone;
  // The server's session gets the same zone as the process, so a timestamptz is shown in the zone
  // that the layer converts from.
  mustExec(*conn, "set time zone 'America/New_York'");
  mustExec(*conn,
           "create table kinds(s smallint, i int, b bigint, n numeric(10,2), r real, "
           "d double precision, m money, dt date, ts timestamp, tz timestamptz, u uuid, "
           "c char(5), v varchar(10), t text, by bytea, x xml, j json, iv interval, o oid, "
           "bo boolean)");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so its exact return shows that no
  // floating-point step lies on the way.
  mustExec(*conn,
           "insert into kinds values (-3, 70000, -9007199254740993, 12.25, 1.5, -2.125, 4.5, "
           "'2024-02-29', '2024-02-29 13:14:15.123456', '2024-07-01 08:00:00-04', "
           "'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11', 'ab', 'varchar', 'text', '\\x00ff', '<a/>', "
           "'{\"k\": 1}', '1 day', 42, true)");
  mustExec(*conn, "insert into kinds default values");
  auto rows = query(*conn, "select * from kinds");
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  const sys_days leap = 2024y / February / 29;
  // Dates and timestamps are read as local time: midnight on 29 February is 05:00 UTC, and
  // 13:14:15 becomes 18:14:15. The timestamptz of 08:00 at -04 is 12:00 UTC. The last column shows
  // a boolean as the driver's text for it, the byte `1`.
  EXPECT_EQ((*rows)[0], (Row{std::int32_t{-3},
                             std::int32_t{70000},
                             std::int64_t{-9007199254740993},
                             12.25,
                             1.5,
                             -2.125,
                             4.5,
                             odbc::Time(leap + 5h),
                             odbc::Time(leap + 18h + 14min + 15s + 123456us),
                             odbc::Time(sys_days{2024y / July / 1} + 12h),
                             text("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"),
                             text("ab   "),
                             text("varchar"),
                             text("text"),
                             bytes(std::string("\x00\xff", 2)),
                             text("<a/>"),
                             text("{\"k\": 1}"),
                             text("1 day"),
                             std::int32_t{42},
                             bytes("1")}));
  EXPECT_EQ((*rows)[1], Row(20, Value()));

  // With booleans not shown as text the driver reports them as BIT.
  auto bits = mustOpen(server->conn() + ";BoolsAsChar=0");
  EXPECT_EQ(query(*bits, "select true, false, null::boolean").value(),
            (std::vector<Row>{{true, false, Value()}}));
}

TEST_F(PostgresTest, LongAndNonAsciiTextInAndOut) {
  std::string big;
  // Each round adds 8 characters in 14 bytes, so 12500 rounds make 100000 characters and 175000
  // bytes; `length(x)` below counts the characters.
  for (int i = 0; i < 12500; ++i) big += "EDI \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";
  mustExec(*conn, "create table texts(id int, x text, v varchar(3))");
  // The three characters take seven bytes, which a varchar(3) accepts because it counts
  // characters.
  mustExec(*conn, "insert into texts values (1, ?, ?)", {big, text("\xF0\x9F\x98\x80\xC3\xA9z")});
  // A Unicode driver gets the statement text whole.
  mustExec(*conn,
           "insert into texts values (2, 'gr\xC3\xBC\xC3\x9F \xE2\x82\xAC', '\xE2\x82\xAC')");
  auto rows = query(*conn, "select x, length(x), v from texts order by id");
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], (Row{big, std::int32_t{100000}, text("\xF0\x9F\x98\x80\xC3\xA9z")}));
  EXPECT_EQ((*rows)[1],
            (Row{text("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"), std::int32_t{6}, text("\xE2\x82\xAC")}));
}

TEST_F(PostgresTest, ParametersOfEveryKind) {
  LocalZone zone;
  mustExec(*conn,
           "create table params(a text, b boolean, c int, d bigint, e double precision, "
           "f timestamp, g text, h bytea)");
  const odbc::Time when = sys_days{2023y / July / 4} + 9h + 30min + 5s + 250ms;
  // 1 << 40 does not fit 32 bits, and the zero byte inside the bytea would end a C string, so both
  // show that width and length are kept.
  auto n = exec(*conn, "insert into params values (?, ?, ?, ?, ?, ?, ?, ?)",
                {Value(), true, std::int32_t{-5}, std::int64_t{1} << 40, 0.125, when,
                 text("\xC3\xA5 ok"), bytes(std::string("\x01\x00\x02", 3))});
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 1);
  // On a connection without this setting the boolean would come back as the byte `1` instead of
  // true.
  auto bits = mustOpen(server->conn() + ";BoolsAsChar=0");
  auto rows = query(*bits, "select * from params");
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ((*rows)[0], (Row{Value(), true, std::int32_t{-5}, std::int64_t{1} << 40, 0.125, when,
                             text("\xC3\xA5 ok"), bytes(std::string("\x01\x00\x02", 3))}));
  // Integers at the 32-bit limits go as 64-bit and keep their value.
  auto limits = query(*conn, "select ?::bigint, ?::bigint",
                      {std::int64_t{2147483647}, std::int64_t{-2147483648}});
  ASSERT_TRUE(limits) << limits.error().text();
  EXPECT_EQ((*limits)[0], (Row{std::int64_t{2147483647}, std::int64_t{-2147483648}}));
}

TEST_F(PostgresTest, FailedStatementsAndConnectionsTellWhy) {
  // With this driver the missing table shows up only at SQLExecute, so preparing succeeds.
  EXPECT_EQ(exec(*conn, "select * from nosuch").error().text(),
            "SQLExecute: {42P01} ERROR: relation \"nosuch\" does not exist;\n"
            "Error while preparing parameters");
  EXPECT_EQ(query(*conn, "select '13:14'::time").error().text(), "unsupported column type 92");
  std::string wrong = server->conn();
  wrong.replace(wrong.find(testsupport::PgServer::kPassword), 15, "wrong-password");
  auto c = odbc::Open(wrong);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(),
            "SQLDriverConnect: {08001} connection to server at \"127.0.0.1\", port " +
                std::to_string(server->port()) +
                " failed: FATAL:  password authentication failed for user \"vemo\"\n");
}

TEST_F(PostgresTest, StoppingInterruptsASleepingStatement) {
  base::CancelSource stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(500ms);
    stop.cancel();
  });
  auto start = steady_clock::now();
  auto rows = query(*conn, "select pg_sleep(60)", {}, stop.context());
  // Joined before the ASSERT below, which may return: destroying a joinable thread would end the
  // program.
  stopper.join();
  EXPECT_LT(steady_clock::now() - start, 5s);
  ASSERT_FALSE(rows);
  EXPECT_TRUE(rows.error().is(base::ContextCanceled)) << rows.error().text();
  // The connection stays usable.
  EXPECT_EQ(query(*conn, "select 1").value(), (std::vector<Row>{{std::int32_t{1}}}));
}

// Runs `sql` through withConn on `connStr`.
base::Error execWithConn(const std::string& connStr, const std::string& sql) {
  // The error has to be returned rather than checked here, because withConn decides by it whether
  // to run the function again on a new connection.
  return odbc::withConn(connStr, [&](odbc::Conn& c) {
    auto n = exec(c, sql);
    return n ? base::Error() : n.error();
  });
}

TEST_F(PostgresTest, ABrokenLinkIsRetriedOnANewConnection) {
  mustExec(*conn, "create table cutlog(note text)");
  // The marker is part of the inserted text and one cut is allowed, so the first attempt loses its
  // link and the second passes.
  testsupport::CutProxy proxy(server->port(), "vemo-cut", 1);
  const std::string viaProxy = server->conn("postgres", proxy.port());
  // The first attempt's statement never reaches the server; the second does.
  EXPECT_FALSE(execWithConn(viaProxy, "insert into cutlog values ('vemo-cut')"));
  EXPECT_EQ(proxy.cuts(), 1);
  // Asked past the proxy; a count of 1 shows the row was neither lost nor written twice.
  EXPECT_EQ(query(*conn, "select count(*) from cutlog").value(),
            (std::vector<Row>{{std::int64_t{1}}}));
}

TEST_F(PostgresTest, ALinkThatKeepsBreakingEndsAsBadConnection) {
  // A hundred cuts are more than the attempts made, so each attempt fails; the three counted below
  // are three tries in all.
  testsupport::CutProxy proxy(server->port(), "vemo-cut", 100);
  const std::string viaProxy = server->conn("postgres", proxy.port());
  base::Error err = execWithConn(viaProxy, "select 'vemo-cut'");
  EXPECT_TRUE(err.is(odbc::ErrBadConn));
  EXPECT_EQ(err.text(), "driver: bad connection");
  EXPECT_EQ(proxy.cuts(), 3);

  // A connection found broken refuses further statements.
  auto c = mustOpen(viaProxy);
  EXPECT_TRUE(exec(*c, "select 'vemo-cut'").error().is(odbc::ErrBadConn));
  EXPECT_TRUE(c->isBad());
  EXPECT_TRUE(c->Prepare("select 1").error().is(odbc::ErrBadConn));
}

TEST_F(PostgresTest, ALinkCutInTheMiddleOfAStatementIsRetried) {
  // A sequence keeps its advance even if the statement that drew from it is aborted, so the retry
  // draws 2 and skips the sleep.
  mustExec(*conn, "create sequence runs");
  testsupport::CutProxy proxy(server->port(), "no marker", 0);
  std::thread cutter([&] {
    // Time for the first run to reach the server and begin its sleep.
    std::this_thread::sleep_for(700ms);
    proxy.cutAll();
  });
  // The first run sleeps until the link is cut; the retry does not sleep.
  base::Error err =
      execWithConn(server->conn("postgres", proxy.port()),
                   "select pg_sleep(case when nextval('runs') = 1 then 30 else 0 end)");
  cutter.join();
  EXPECT_FALSE(err) << err.text();
  EXPECT_EQ(query(*conn, "select last_value from runs").value(),
            (std::vector<Row>{{std::int64_t{2}}}));
}

TEST_F(PostgresTest, AConnectionThatBrokeWhileIdleInThePoolIsReplaced) {
  testsupport::CutProxy proxy(server->port(), "no marker", 0);
  const std::string viaProxy = server->conn("postgres", proxy.port());
  // Leaves the connection in the pool, where cutAll then breaks it; the second call must not fail
  // over that.
  EXPECT_FALSE(execWithConn(viaProxy, "select 1"));
  proxy.cutAll();
  std::this_thread::sleep_for(100ms);
  base::Error err = execWithConn(viaProxy, "select 1");
  EXPECT_FALSE(err) << err.text();
}

TEST_F(PostgresTest, AStoppedServerFailsAndARestartedOneServesAgain) {
  mustExec(*conn, "create table restarted(a int)");
  ASSERT_FALSE(conn->Close());
  // The driver manager's pool keeps the closed connection; the server goes.
  server->stop();
  base::Error err = execWithConn(server->conn(), "insert into restarted values (1)");
  // Only the start is compared, as the reason after it depends on how the connection failed.
  EXPECT_THAT(err.text(), ::testing::StartsWith("SQLDriverConnect: {08001} connection to server at "
                                                "\"127.0.0.1\", port " +
                                                std::to_string(server->port()) + " failed: "));
  server->start();
  EXPECT_FALSE(execWithConn(server->conn(), "insert into restarted values (2)"));
  // The fixture's connection was closed above, so a new one takes its place. Reading only 2 shows
  // the table outlived the restart and the first insert never arrived.
  conn = mustOpen(server->conn());
  EXPECT_EQ(query(*conn, "select a from restarted").value(), (std::vector<Row>{{std::int32_t{2}}}));
}

}  // namespace
