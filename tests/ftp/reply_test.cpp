/*
 * Checks the text handling of an FTP control connection: gathering lines into a reply, building
 * commands, and reading features, ports, paths and numbers out of strings. Reply tables run
 * through the feed helper, which stops at the first error or at the complete reply and counts the
 * lines taken. The remaining tests call one function at a time on literal text. Failures are
 * mostly compared by their exact wording, so changing a message in the library means changing it
 * here too.
 */
#include "ftp/reply.h"

#include <gtest/gtest.h>

#include <vector>

namespace ftp {
namespace {

// Feeds lines until the reply is complete; the error text, or "" with the reply.
std::string feed(ReplyReader& r, const std::vector<std::string>& lines, std::size_t* used) {
  *used = 0;
  for (const auto& line : lines) {
    ++*used;
    // There are three outcomes: an error, true for a complete reply, and false when more lines are
    // needed. The value may be read only after the error is ruled out.
    auto done = r.feed(line);
    if (!done) return done.error().text();
    if (*done) return "";
  }
  // Running out of lines has a text of its own, so an unfinished reply cannot pass for a complete
  // one.
  return "incomplete";
}

TEST(ReplyReader, Table) {
  struct Case {
    std::vector<std::string> lines;
    int code;
    std::string text, err;
    // How many lines the reader takes before it finishes or fails. The 230 row offers five and
    // expects four, which leaves "ignored" for whatever reply comes next.
    std::size_t used;
  } cases[] = {
      {{"220 ready"}, 220, "ready", "", 1},
      {{"200"}, 200, "", "", 1},
      {{"211-Features:", " MLST size*;", " UTF8", "211 End"},
       211,
       "Features:\n MLST size*;\n UTF8\nEnd",
       "",
       4},
      // Lines between that do not start with the code and a blank are taken whole.
      {{"230-Welcome", "230-still welcome", "999 not the end", "230 done", "ignored"},
       230,
       "Welcome\n230-still welcome\n999 not the end\ndone",
       "",
       4},
      {{"550-a", "550"}, 550, "a\n", "", 2},
      {{"hello"}, 0, "", "ftp: malformed reply", 1},
      {{"22 short"}, 0, "", "ftp: malformed reply", 1},
      {{"220x ready"}, 0, "", "ftp: malformed reply", 1},
  };
  for (const auto& c : cases) {
    ReplyReader r;
    std::size_t used = 0;
    EXPECT_EQ(feed(r, c.lines, &used), c.err) << c.lines[0];
    EXPECT_EQ(used, c.used) << c.lines[0];
    // Rows that fail leave code and text unchecked, since there is no finished reply to read.
    if (c.err.empty()) {
      EXPECT_EQ(r.reply().code, c.code);
      EXPECT_EQ(r.reply().text, c.text);
    }
  }
}

TEST(ReplyReader, AnEndlessReplyIsCutOff) {
  // The loop below offers 100 lines of 50 characters, 5000 in all, which is well past this limit.
  // Its fixed bound means that a reader without a cutoff fails the test instead of hanging it.
  ReplyReader r(1000);
  // This asserts only that the line is accepted, not that the reply is complete.
  ASSERT_TRUE(r.feed("211-start"));
  base::Error err;
  for (int i = 0; i < 100 && !err; ++i) {
    auto done = r.feed(std::string(50, 'x'));
    if (!done) err = done.error();
  }
  EXPECT_TRUE(err.is(ErrReplyTooLong));
}

TEST(Reply, ErrorTextIsCodeAndText) {
  EXPECT_EQ((Reply{550, "No such file"}.asError().text()), "550 No such file");
  EXPECT_EQ((Reply{211, "a\nb"}.asError().text()), "211 a\nb");
}

TEST(Command, RefusesArgumentsThatWouldEndTheLine) {
  EXPECT_EQ(*command("RETR", "in file.x12"), "RETR in file.x12\r\n");
  EXPECT_EQ(*command("CWD", ""), "CWD \r\n");
  // Without an argument there is nothing to refuse, so this form returns the string itself and not
  // a result to unwrap.
  EXPECT_EQ(command("QUIT"), "QUIT\r\n");
  // Sent as it stands, the first value would reach the server as two commands, STOR and then DELE.
  // The NUL case needs its length of 3 to get past the literal's early end.
  for (std::string bad :
       {std::string("a\r\nDELE b"), std::string("a\nb"), std::string("a\0b", 3)}) {
    auto c = command("STOR", bad);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().text(), "ftp: STOR argument holds a line break or NUL byte");
  }
}

TEST(ParseFeatures, NamesAndParameters) {
  // Only indented lines count as features, so the first line, "not indented" and "End" are
  // dropped. The name runs to the first blank and the rest is its parameter, with the blanks
  // around EPSV trimmed.
  auto f =
      parseFeatures("Features:\n MLST type*;size*;modify*;\n UTF8\n  EPSV  \nnot indented\nEnd");
  EXPECT_EQ(f.size(), 3u);
  EXPECT_EQ(f["MLST"], "type*;size*;modify*;");
  EXPECT_EQ(f["UTF8"], "");
  EXPECT_EQ(f["EPSV"], "");
}

TEST(ParsePorts, Table) {
  struct Case {
    bool epsv;
    std::string text;
    int port;
    std::string err;
  } cases[] = {
      {true, "Entering Extended Passive Mode (|||50000|)", 50000, ""},
      {true, "Entering Extended Passive Mode (|||50000)", 0, "Invalid EPSV response format"},
      {true, "no delimiters", 0, "Invalid EPSV response format"},
      {true, "(|||)", 0, "Invalid EPSV response format"},
      {true, "|||", 0, "Invalid EPSV response format"},
      {true, "(|||5x|)", 0, "parsing \"5x\": invalid syntax"},
      {true, "(|||70000|)", 0, "parsing \"70000\": value out of range"},
      {false, "Entering Passive Mode (10,0,0,5,195,80).", 50000, ""},
      {false, "Entering Passive Mode (127,0,0,1,0,21", 0, "Invalid PASV response format"},
      {false, "Entering Passive Mode )127,0,0,1,0,21(", 0, "Invalid PASV response format"},
      {false, "(1,2,3,4,5)", 0, "Invalid PASV response format"},
      {false, "(1,2,3,4,x,5)", 0, "parsing \"x\": invalid syntax"},
      {false, "(1,2,3,4,256,5)", 0, "parsing \"256\": value out of range"},
      {false, "(1,2,3,4,1,2,3)", 258, ""},
  };
  for (const auto& c : cases) {
    auto port = c.epsv ? parseEPSV(c.text) : parsePASV(c.text);
    if (c.err.empty()) {
      ASSERT_TRUE(port) << c.text << ": " << port.error().text();
      EXPECT_EQ(*port, c.port) << c.text;
    } else {
      ASSERT_FALSE(port) << c.text;
      EXPECT_EQ(port.error().text(), c.err) << c.text;
    }
  }
}

TEST(parsePWD, Table) {
  EXPECT_EQ(*parsePWD("\"/in/sub\" is the current directory"), "/in/sub");
  // The path lies between the first and the last quote, and doubled quotes inside it are returned
  // still doubled.
  EXPECT_EQ(*parsePWD("\"/a \"\"b\"\"\" is current"), "/a \"\"b\"\"");
  for (std::string bad : {"/in", "\"only one"}) {
    auto p = parsePWD(bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_EQ(p.error().text(), "Unsuported PWD response format");
  }
}

TEST(ParseNumbers, Table) {
  EXPECT_EQ(*parseUint("1024"), 1024u);
  EXPECT_EQ(*parseUint("0x400"), 1024u);
  // A leading zero means octal, so 02000 is 2 * 512 = 1024. For the same reason "09" below is a
  // syntax error, as 9 is no octal digit.
  EXPECT_EQ(*parseUint("02000"), 1024u);
  EXPECT_EQ(*parseUint("0"), 0u);
  EXPECT_EQ(parseUint("09").error().text(), "parsing \"09\": invalid syntax");
  EXPECT_EQ(parseUint("-1").error().text(), "parsing \"-1\": invalid syntax");
  // This is 2 to the power of 64, one more than 64 unsigned bits can hold.
  EXPECT_EQ(parseUint("18446744073709551616").error().text(),
            "parsing \"18446744073709551616\": value out of range");
  EXPECT_EQ(*parseInt("1234567890123"), 1234567890123);
  EXPECT_EQ(parseInt("12 bytes").error().text(), "parsing \"12 bytes\": invalid syntax");
  EXPECT_EQ(parseInt("").error().text(), "parsing \"\": invalid syntax");
}

}  // namespace
}  // namespace ftp
