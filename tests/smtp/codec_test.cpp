/*
 * Checks the text side of SMTP without a socket: reply lines are parsed into a Reply, an EHLO
 * reply becomes a map of extensions, and commands and message data are compared with the exact
 * bytes meant for the wire. The parse helper drives the parser for well-formed replies, while the
 * malformed and endless cases feed it directly. Every parser is local to its case, so no state
 * passes from one to the next.
 */
#include "smtp/codec.h"

#include <gtest/gtest.h>

namespace smtp {
namespace {

// Feeds lines until the parser reports a complete reply or an error.
base::Result<Reply> parse(const std::vector<std::string>& lines) {
  ReplyParser p;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto done = p.feed(lines[i]);
    if (!done) return base::fail(done.error());
    // feed answers true on the line that ends a reply, so the three 250 lines must give false,
    // false, true. A lone "250-" gives false at the last line and ends here.
    if (*done != (i + 1 == lines.size())) return base::fail("wrong end of reply");
  }
  return p.reply();
}

TEST(ReplyParser, Replies) {
  struct Case {
    std::vector<std::string> lines;
    int code;
    std::string text;
  } cases[] = {
      {{"220 mail.example.com ESMTP ready"}, 220, "220 mail.example.com ESMTP ready"},
      {{"250-mail.example.com", "250-8BITMIME", "250 STARTTLS"},
       250,
       "250 mail.example.com\n8BITMIME\nSTARTTLS"},
      {{"354"}, 354, "354 "},
      {{"535 5.7.8 Authentication failed"}, 535, "535 5.7.8 Authentication failed"},
      {{"250-"}, 0, ""},  // incomplete: the parser wants more lines
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.front());
    auto r = parse(c.lines);
    // Code 0 marks a case that must fail; the continue keeps the code below from reading a reply
    // that is not there.
    if (c.code == 0) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->code, c.code);
    EXPECT_EQ(r->String(), c.text);
    EXPECT_EQ(r->asError().text(), c.text);
  }
}

TEST(ReplyParser, MalformedLines) {
  for (std::vector<std::string> lines : std::vector<std::vector<std::string>>{
           {"22"}, {"2x0 hello"}, {"220hello"}, {"099 low"}, {"250-first", "251 other code"}}) {
    SCOPED_TRACE(lines.back());
    ReplyParser p;
    // A later error replaces an earlier one, so for the 250/251 pair the text must quote the
    // second line.
    base::Error err;
    for (const auto& l : lines) {
      auto done = p.feed(l);
      if (!done) err = done.error();
    }
    EXPECT_EQ(err.text(), "smtp: malformed reply line \"" + lines.back() + "\"");
  }
}

TEST(ReplyParser, EndlessReplyIsCut) {
  ReplyParser p;
  base::Error err;
  // The bound ends the test even if the parser accepts every line; err then stays empty and the
  // comparison fails.
  for (int i = 0; i < 10000 && !err; ++i) {
    auto done = p.feed("250-more");
    if (!done) err = done.error();
  }
  EXPECT_EQ(err.text(), "smtp: reply too long");
}

TEST(ParseExtensions, KeywordsUpperCasedWithParameters) {
  Reply ehlo{
      250,
      {"mx.example greets localhost", "8bitmime", "AUTH PLAIN LOGIN", "SIZE 1000", "STARTTLS"}};
  Extensions ext = parseExtensions(ehlo);
  EXPECT_EQ(
      ext,
      (Extensions{{"8BITMIME", ""}, {"AUTH", "PLAIN LOGIN"}, {"SIZE", "1000"}, {"STARTTLS", ""}}));
}

TEST(Commands, Envelope) {
  EXPECT_EQ(mailFromCommand("a@x.org", false), "MAIL FROM:<a@x.org>\r\n");
  EXPECT_EQ(mailFromCommand("a@x.org", true), "MAIL FROM:<a@x.org> BODY=8BITMIME\r\n");
  // The string goes between the brackets unsplit, comma included, so a list makes one command.
  EXPECT_EQ(rcptToCommand("b@y.org, c@z.org"), "RCPT TO:<b@y.org, c@z.org>\r\n");
  EXPECT_TRUE(hasLineBreak("a@x.org\r\nRCPT TO:<evil@x.org>"));
  EXPECT_TRUE(hasLineBreak("a\n"));
  EXPECT_FALSE(hasLineBreak("a@x.org"));
}

TEST(Commands, AuthPlainIsBase64OfNulSeparatedFields) {
  // base64("\0user\0pass") and base64("admin\0user\0p@ss w0rd")
  EXPECT_EQ(authPlainCommand("", "user", "pass"), "AUTH PLAIN AHVzZXIAcGFzcw==\r\n");
  EXPECT_EQ(authPlainCommand("admin", "user", "p@ss w0rd"),
            "AUTH PLAIN YWRtaW4AdXNlcgBwQHNzIHcwcmQ=\r\n");
}

TEST(EncodeData, LineEndsAndDotStuffing) {
  // An empty message yields just the closing dot line, while a final "." without a line end
  // becomes "..", gets its CRLF, and is then followed by the closing dot.
  struct Case {
    std::string msg, wire;
  } cases[] = {
      {"From: a\nSubject: s\n\nbody", "From: a\r\nSubject: s\r\n\r\nbody\r\n.\r\n"},
      {"kept\r\nends\r\n", "kept\r\nends\r\n.\r\n"},
      {".starts\n..two\nmid.dle\n.", "..starts\r\n...two\r\nmid.dle\r\n..\r\n.\r\n"},
      {"lone\rcr", "lone\rcr\r\n.\r\n"},
      {"", ".\r\n"},
      {"\n", "\r\n.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    EXPECT_EQ(encodeData(c.msg), c.wire);
  }
}

}  // namespace
}  // namespace smtp
