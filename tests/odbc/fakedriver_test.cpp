// The layer against a driver manager of the test's own that returns what real
// ones rarely do: absurd lengths, long names, failing diagnostics.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>

#include "odbc/api/api.h"
#include "odbc/internal/driver.h"
#include "odbc/odbc.h"

namespace {

// What one SQLGetData call hands back.
struct Piece {
  SQLRETURN ret;
  SQLLEN ind;
  std::string bytes;
};

// A column's data travels one of two ways: `bound` and `boundLen` through fetch if the layer bound
// a buffer, `pieces` through getData if it asks for the value itself. The tests fill this by
// position, so the order of the fields matters.
struct FakeColumn {
  std::u16string name;
  SQLSMALLINT type;
  SQLULEN size;
  std::string bound;         // bytes a fetch puts into a bound buffer
  SQLLEN boundLen = 0;       // and the length it reports
  std::deque<Piece> pieces;  // SQLGetData results, in order
};

// The fake writes through both pointers at each later fetch, so the caller must keep them valid
// until the statement is freed.
struct BoundBuffer {
  void* data;
  SQLLEN size;
  SQLLEN* ind;
};

// The fake's whole state; each test starts from a fresh one.
struct Fake {
  std::vector<FakeColumn> cols;
  int rows = 1;
  SQLRETURN execRet = SQL_SUCCESS;
  SQLRETURN freeStmtRet = SQL_SUCCESS;
  SQLRETURN diagRet = SQL_SUCCESS;
  std::vector<std::pair<std::u16string, std::u16string>> diag;  // state, message
  std::map<SQLUSMALLINT, BoundBuffer> bound;
  std::vector<SQLSMALLINT> describeBuffers;  // name buffer sizes asked with
  std::vector<SQLLEN> getDataBuffers;        // buffer sizes SQLGetData got
};
// The ODBC functions below are plain function pointers with no context argument, so what they
// share has to be global.
Fake fake;
// Only the addresses matter. Environment, connection and statement are handle types 1 to 3, so
// each type has its own slot and all statements have the same address, `&handles[2]`.
char handles[3];

SQLRETURN SQL_API allocHandle(SQLSMALLINT type, SQLHANDLE, SQLHANDLE* out) {
  *out = &handles[type - 1];
  return SQL_SUCCESS;
}
SQLRETURN SQL_API freeHandle(SQLSMALLINT type, SQLHANDLE) {
  if (type != SQL_HANDLE_STMT) return SQL_SUCCESS;
  // A freed statement forgets its bound buffers.
  if (fake.freeStmtRet == SQL_SUCCESS) fake.bound.clear();
  return fake.freeStmtRet;
}
SQLRETURN SQL_API ok3(SQLHANDLE, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN SQL_API getConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*) {
  return SQL_ERROR;
}
SQLRETURN SQL_API driverConnect(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                SQLSMALLINT*, SQLUSMALLINT) {
  return SQL_SUCCESS;
}
SQLRETURN SQL_API ok1(SQLHANDLE) { return SQL_SUCCESS; }
SQLRETURN SQL_API prepare(SQLHSTMT, SQLWCHAR*, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN SQL_API numParams(SQLHSTMT, SQLSMALLINT* n) {
  *n = 0;
  return SQL_SUCCESS;
}
SQLRETURN SQL_API execute(SQLHSTMT) { return fake.execRet; }
SQLRETURN SQL_API numResultCols(SQLHSTMT, SQLSMALLINT* n) {
  *n = static_cast<SQLSMALLINT>(fake.cols.size());
  return SQL_SUCCESS;
}
// The name is cut to the buffer but reported at full length, which is the sole sign of the cut, as
// the result is plain success. For 200 units and a buffer of 150, 149 units and a terminator are
// written.
SQLRETURN SQL_API describeCol(SQLHSTMT, SQLUSMALLINT idx, SQLWCHAR* name, SQLSMALLINT units,
                              SQLSMALLINT* nameLen, SQLSMALLINT* type, SQLULEN* size,
                              SQLSMALLINT* decimal, SQLSMALLINT* nullable) {
  const FakeColumn& c = fake.cols[idx - 1];
  fake.describeBuffers.push_back(units);
  size_t n = std::min<size_t>(c.name.size(), units - 1);
  std::memcpy(name, c.name.data(), n * 2);
  name[n] = 0;
  *nameLen = static_cast<SQLSMALLINT>(c.name.size());
  *type = c.type;
  *size = c.size;
  *decimal = 0;
  *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}
SQLRETURN SQL_API bindCol(SQLHSTMT, SQLUSMALLINT idx, SQLSMALLINT, SQLPOINTER data, SQLLEN size,
                          SQLLEN* ind) {
  fake.bound[idx] = {data, size, ind};
  return SQL_SUCCESS;
}
SQLRETURN SQL_API fetch(SQLHSTMT) {
  // With one row the first call sees 1 and goes on, and the second sees 0 and ends the result.
  if (fake.rows-- <= 0) return SQL_NO_DATA;
  for (auto& [idx, b] : fake.bound) {
    const FakeColumn& c = fake.cols[idx - 1];
    // The copy is capped by the buffer size, while `boundLen` goes out as it is, so a test can
    // report a length that fits neither.
    std::memcpy(b.data, c.bound.data(), std::min<size_t>(c.bound.size(), b.size));
    *b.ind = c.boundLen;
  }
  return SQL_SUCCESS;
}
SQLRETURN SQL_API getData(SQLHSTMT, SQLUSMALLINT idx, SQLSMALLINT, SQLPOINTER data, SQLLEN size,
                          SQLLEN* ind) {
  fake.getDataBuffers.push_back(size);
  auto& pieces = fake.cols[idx - 1].pieces;
  if (pieces.empty()) return SQL_NO_DATA;
  Piece p = pieces.front();
  pieces.pop_front();
  std::memcpy(data, p.bytes.data(), std::min<size_t>(p.bytes.size(), size));
  *ind = p.ind;
  // Each ODBC call on a handle discards the records of the one before; a truncated piece then gets
  // the 01004 record that real drivers give.
  fake.diag = {};
  if (p.ret == SQL_SUCCESS_WITH_INFO) fake.diag = {{u"01004", u"String data, right truncated"}};
  return p.ret;
}
SQLRETURN SQL_API getDiagRec(SQLSMALLINT, SQLHANDLE, SQLSMALLINT rec, SQLWCHAR* state,
                             SQLINTEGER* native, SQLWCHAR* msg, SQLSMALLINT units,
                             SQLSMALLINT* len) {
  if (fake.diagRet != SQL_SUCCESS) return fake.diagRet;
  if (rec > static_cast<SQLSMALLINT>(fake.diag.size())) return SQL_NO_DATA;
  const auto& [st, text] = fake.diag[rec - 1];
  // Twelve bytes are the five characters of the state and its terminator at two bytes each, so
  // every state in `diag` must have five characters.
  std::memcpy(state, st.c_str(), 12);
  size_t n = std::min<size_t>(text.size(), units - 1);
  std::memcpy(msg, text.data(), n * 2);
  msg[n] = 0;
  *native = 0;
  *len = static_cast<SQLSMALLINT>(text.size());
  return SQL_SUCCESS;
}

odbc::api::Functions fakeFunctions() {
  odbc::api::Functions fn;
  fn.SQLAllocHandle = allocHandle;
  fn.SQLFreeHandle = freeHandle;
  fn.SQLSetEnvAttr = ok3;
  fn.SQLSetConnectAttrW = ok3;
  fn.SQLGetConnectAttrW = getConnectAttr;
  fn.SQLDriverConnectW = driverConnect;
  fn.SQLDisconnect = ok1;
  fn.SQLPrepareW = prepare;
  fn.SQLNumParams = numParams;
  fn.SQLSetStmtAttrW = ok3;
  fn.SQLExecute = execute;
  fn.SQLCancel = ok1;
  fn.SQLNumResultCols = numResultCols;
  fn.SQLDescribeColW = describeCol;
  fn.SQLBindCol = bindCol;
  fn.SQLFetch = fetch;
  fn.SQLGetData = getData;
  fn.SQLCloseCursor = ok1;
  fn.SQLGetDiagRecW = getDiagRec;
  return fn;
}

class FakeDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset comes first because creating the driver and opening the connection already call into
    // the fake.
    fake = Fake();
    driver = std::move(odbc::Driver::create(fakeFunctions()).value());
    conn = std::move(odbc::open(*driver, "DSN=fake").value());
  }

  // The first row of a query over the fake's columns, or the error.
  base::Result<std::vector<odbc::Value>> firstRow() {
    auto st = conn->Prepare("select");
    if (!st) return base::fail(st.error());
    auto rows = (*st)->Query(base::Context::background(), {});
    if (!rows) return base::fail(rows.error());
    std::vector<odbc::Value> values;
    // Only a failure is looked at, not the answer that there is no row, so callers must leave
    // `fake.rows` above zero.
    auto more = (*rows)->Next(values);
    if (!more) return base::fail(more.error());
    return values;
  }

  std::unique_ptr<odbc::Driver> driver;
  std::unique_ptr<odbc::Conn> conn;
};

TEST_F(FakeDriverTest, AbsurdLengthsFailTheRowAndNothingElse) {
  const SQLLEN huge = SQLLEN{1} << 62;
  struct Case {
    FakeColumn col;
    std::string error;
  };
  // The buffer in each message follows from the column: 4 bytes for an integer, 11 for a varchar
  // of 10 with its terminator, 1024 for the first piece of a long value. The fifth case
  // contradicts itself: a truncated piece whose length of 10 would have fitted.
  const Case cases[] = {
      {{u"i", SQL_INTEGER, 10, "\1\0\0\0", 2, {}},
       "odbc: column \"i\": driver returned length 2 for a buffer of 4 bytes"},
      {{u"v", SQL_VARCHAR, 10, "abc", -7, {}},
       "odbc: column \"v\": driver returned length -7 for a buffer of 11 bytes"},
      {{u"t", SQL_LONGVARCHAR, 0, "", 0, {{SQL_SUCCESS, 5000, "x"}}},
       "odbc: column \"t\": driver returned length 5000 for a buffer of 1024 bytes"},
      {{u"t", SQL_LONGVARCHAR, 0, "", 0, {{SQL_SUCCESS, -9, "x"}}},
       "odbc: column \"t\": driver returned length -9 for a buffer of 1024 bytes"},
      {{u"t", SQL_LONGVARCHAR, 0, "", 0, {{SQL_SUCCESS_WITH_INFO, 10, "x"}}},
       "odbc: column \"t\": driver returned length 10 for a buffer of 1024 bytes"},
      {{u"b", SQL_LONGVARBINARY, 0, "", 0, {{SQL_SUCCESS_WITH_INFO, huge, "x"}}},
       "odbc: column \"b\": value longer than 268435456 bytes"},
      {{u"x", SQL_TYPE_TIME, 8, "", 0, {}}, "unsupported column type 92"},
  };
  for (const Case& c : cases) {
    fake.cols = {c.col};
    fake.rows = 1;
    auto row = firstRow();
    ASSERT_FALSE(row) << c.error;
    EXPECT_EQ(row.error().text(), c.error);
  }
  // firstRow has let go of its statement and rows by now, so a count above zero would mean a
  // handle leaked on an error path.
  EXPECT_EQ(driver->stats().StmtCount, 0);
}

TEST_F(FakeDriverTest, PiecesAreJoinedAndTheBufferGrowsToWhatIsLeft) {
  std::string first(1023, 'a'), rest(3000, 'b');
  fake.cols = {{u"t",
                SQL_LONGVARCHAR,
                0,
                "",
                0,
                {{SQL_SUCCESS_WITH_INFO, 4023, first + '\0'}, {SQL_SUCCESS, 3000, rest + '\0'}}}};
  auto row = firstRow();
  ASSERT_TRUE(row) << row.error().text();
  const std::string whole = first + rest;
  EXPECT_EQ((*row)[0], odbc::Value(odbc::Bytes(whole.begin(), whole.end())));
  // The first call gets 1023 characters and a terminator into 1024 bytes. Of the 4023 reported,
  // 3000 are left, and the second buffer is sized for these plus two bytes.
  EXPECT_EQ(fake.getDataBuffers, (std::vector<SQLLEN>{1024, 3002}));
}

TEST_F(FakeDriverTest, ALongColumnNameIsDescribedAgain) {
  std::u16string name(200, u'n');
  fake.cols = {{name, SQL_INTEGER, 10, std::string("\7\0\0\0", 4), 4, {}}};
  auto st = conn->Prepare("select");
  auto rows = (*st)->Query(base::Context::background(), {});
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)->Columns(), std::vector<std::string>{std::string(200, 'n')});
  // 150 units are too few for 200, so the second call asks for the name's length plus its
  // terminator.
  EXPECT_EQ(fake.describeBuffers, (std::vector<SQLSMALLINT>{150, 201}));
}

TEST_F(FakeDriverTest, ErrorsCarryEveryRecordWithPasswordsMasked) {
  fake.execRet = SQL_ERROR;
  // The last record tests where a password ends: a braced value runs past its semicolon, a doubled
  // closing brace inside it stands for one brace, and an unbraced value runs to the next semicolon
  // or, as here, to the end of the text.
  fake.diag = {{u"42000", u"[Fake]syntax error"},
               {u"01000", u"[Fake]while connected with DSN=fake;PWD=hunter2;UID=op"},
               {u"01000", u"[Fake]password={se;cret}}}, and Password = open sesame"}};
  auto st = conn->Prepare("select");
  auto res = (*st)->Exec(base::Context::background(), {});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().text(),
            "SQLExecute: {42000} [Fake]syntax error\n"
            "{01000} [Fake]while connected with DSN=fake;PWD=***;UID=op\n"
            "{01000} [Fake]password=***, and Password = ***");
  EXPECT_FALSE(conn->isBad());

  // 08S01 is a lost link, where 42000 blamed the statement alone; only now does the connection
  // turn bad.
  fake.diag = {{u"08S01", u"[Fake]link failure"}};
  res = (*st)->Exec(base::Context::background(), {});
  EXPECT_TRUE(res.error().is(odbc::ErrBadConn));
  EXPECT_TRUE(conn->isBad());
  EXPECT_TRUE(conn->Prepare("select").error().is(odbc::ErrBadConn));
}

TEST_F(FakeDriverTest, FailuresOfTheDriverManagerItself) {
  fake.execRet = SQL_ERROR;
  fake.diagRet = SQL_ERROR;
  auto st = conn->Prepare("select");
  try {
    (void)(*st)->Exec(base::Context::background(), {});
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "SQLGetDiagRec failed: ret=-1");
  }
  fake.freeStmtRet = SQL_INVALID_HANDLE;
  // Type 3 is SQL_HANDLE_STMT, whose slot is `handles[2]`; the message gives the address in
  // decimal.
  EXPECT_EQ((*st)->Close().text(),
            "SQLFreeHandle(3, " + std::to_string(reinterpret_cast<std::uintptr_t>(&handles[2])) +
                ") returns SQL_INVALID_HANDLE");
}

TEST(DriverManager, AMissingLibraryIsAnErrorNotACrash) {
  auto fn = odbc::api::load("libvemo-no-such-odbc.so.2");
  ASSERT_FALSE(fn);
  EXPECT_EQ(fn.error().text(),
            "ODBC driver manager libvemo-no-such-odbc.so.2 not found; install unixodbc");
  // This needs a driver manager installed where the tests run.
  EXPECT_TRUE(odbc::api::load(odbc::api::kDriverManager));
}

}  // namespace
