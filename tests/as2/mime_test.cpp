// The MIME reader: header blocks, parameters, multipart boundaries and
// transfer encodings, on well-formed and broken input.

#include "as2/mime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as2/encoding.h"

namespace {

using as2::Blob;

// Reads each part whole, with a limit of 1 MiB; meant for the small parts of the table below.
std::vector<std::string> texts(const std::vector<Blob>& parts) {
  std::vector<std::string> out;
  for (const Blob& b : parts) out.push_back(*b.str(1 << 20));
  return out;
}

TEST(MimeHeaders, ReadsFieldsFoldedLinesAndTheBody) {
  // One input for several rules: a field folded with a tab, a quoted parameter with a space in it,
  // a name in lower case, a field without a value, and a body whose own CR LF must survive.
  auto e = as2::readEntity(
      Blob::fromString("Content-Type: multipart/signed;\r\n\tboundary=\"b 1\"; micalg=SHA-256\r\n"
                       "content-transfer-encoding:binary\r\nX-Empty:\r\n\r\nbody\r\nmore"));
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(e->headers.get("Content-Transfer-Encoding"), "binary");
  EXPECT_EQ(e->headers.get("x-empty"), "");
  EXPECT_EQ(*e->body.str(100), "body\r\nmore");
  as2::HeaderValue ct = as2::contentType(e->headers);
  EXPECT_EQ(ct.value, "multipart/signed");
  EXPECT_EQ(ct.param("boundary"), "b 1");
  EXPECT_EQ(ct.param("micalg"), "SHA-256");
}

TEST(MimeHeaders, LineFeedsAloneAndAnEntityWithoutHeaders) {
  auto lf = as2::readEntity(Blob::fromString("A: 1\nB: 2\n\nx"));
  ASSERT_TRUE(lf);
  EXPECT_EQ(lf->headers.get("b"), "2");
  EXPECT_EQ(*lf->body.str(10), "x");
  // An empty line at the very start means an entity with no fields, which is valid and counts as
  // text/plain. Empty input, in contrast, is an error in the next test.
  auto none = as2::readEntity(Blob::fromString("\r\nonly body"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->headers.fields().empty());
  EXPECT_EQ(as2::contentType(none->headers).value, "text/plain");
}

TEST(MimeHeaders, BrokenHeaderBlocksFail) {
  struct Case {
    std::string text;
    std::string error;
  };
  // 7 characters of name, 70000 of value and two line ends make 70011 bytes, above the limit of
  // 65536 although it is a single field.
  const std::string huge = "X-Big: " + std::string(70000, 'a') + "\r\n\r\n";
  std::string many;
  // 300 short fields come to less than 3 KB, so the limit on their number is reached and not the
  // one on size.
  for (int i = 0; i < 300; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
  many += "\r\n";
  // A folded line in first place has no field to continue. "A: 1" and "B: 2" are both well formed,
  // yet the block fails because the empty line is missing: a header cut off in transit must not
  // pass as complete.
  const Case cases[] = {
      {"no colon here\r\n\r\n", "mime: malformed header line \"no colon here\""},
      {" folded: first\r\n\r\n", "mime: malformed header line"},
      {"A: 1\r\nB: 2", "mime: header block not ended by an empty line"},
      {"", "mime: header block not ended by an empty line"},
      {huge, "mime: header block larger than 65536 bytes"},
      {many, "mime: more than 256 header fields"},
  };
  for (const Case& c : cases) {
    auto e = as2::readEntity(Blob::fromString(c.text));
    // The text is shortened because one of the inputs is 70 KB long.
    ASSERT_FALSE(e) << c.text.substr(0, 40);
    EXPECT_EQ(e.error().text(), c.error);
  }
}

TEST(MimeHeaders, ParametersQuotedEscapedAndBroken) {
  // The value is trimmed and put in lower case, and parameter names match in any case. "broken"
  // has no equals sign and "=x" no name; both are dropped without failing the whole value, which
  // leaves filename, size and name. The input is a raw string, so its backslashes are real
  // characters.
  auto v = as2::parseHeaderValue(
      R"(Attachment ; FileName="a \"b\".edi";size=12; broken; =x; name = plain )");
  EXPECT_EQ(v.value, "attachment");
  EXPECT_EQ(v.param("filename"), "a \"b\".edi");
  EXPECT_EQ(v.param("size"), "12");
  EXPECT_EQ(v.param("name"), "plain");
  EXPECT_EQ(v.params.size(), 3u);
}

TEST(MimeHeaders, WrittenValuesAreQuotedAndKeepToOneLine) {
  // A value that is a plain token stays bare; a space or a quote in it calls for quoting, and
  // inner quotes get a backslash.
  EXPECT_EQ(as2::formatHeaderValue("attachment", {{"filename", "order.edi"}}),
            "attachment; filename=order.edi");
  EXPECT_EQ(as2::formatHeaderValue("attachment", {{"filename", "a b\"c.edi"}}),
            R"(attachment; filename="a b\"c.edi")");
  as2::Headers h;
  // CR and LF are taken out when the field is written, so the text after them stays in the Subject
  // and cannot start a field of its own.
  h.add("Subject", "one\r\nInjected: yes");
  EXPECT_EQ(h.serialize(), "Subject: oneInjected: yes\r\n");
  EXPECT_EQ(as2::as2Name("VEMO EDI"), "\"VEMO EDI\"");
  // The reverse of as2Name: the outer quotes and the backslashes go, leaving VEMO "X". An unquoted
  // name just loses the spaces around it.
  EXPECT_EQ(as2::as2ID("\"VEMO \\\"X\\\"\""), "VEMO \"X\"");
  EXPECT_EQ(as2::as2ID("  PLAIN "), "PLAIN");
}

TEST(Multipart, SplitsPartsWithoutTheLineEndsBeforeDelimiters) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> parts;
  };
  // Parts come back raw, with their header block; one without fields begins with the empty line.
  // The line end before a delimiter belongs to the delimiter, so in the empty part the single CR
  // LF left over is used up and nothing remains. "--bb" starts like the delimiter but goes on with
  // another character. The binary case gives its lengths because a zero byte would end a C string.
  const Case cases[] = {
      {"crlf",
       "--b\r\nA: 1\r\n\r\none\r\n--b\r\n\r\ntwo\r\n--b--\r\n",
       {"A: 1\r\n\r\none", "\r\ntwo"}},
      {"lf", "--b\nA: 1\n\none\n--b\n\ntwo\n--b--", {"A: 1\n\none", "\ntwo"}},
      {"preamble and epilogue", "ignored\r\n--b\r\n\r\nx\r\n--b--\r\nafter", {"\r\nx"}},
      {"padding after the boundary", "--b  \r\n\r\nx\r\n--b--\r\n", {"\r\nx"}},
      {"a longer boundary is content", "--b\r\n\r\n--bb\r\n--b--", {"\r\n--bb"}},
      {"empty part", "--b\r\n\r\n--b--", {""}},
      {"binary content",
       std::string("--b\r\n\r\n\0\r\n-\xff", 11) + "\r\n--b--",
       {std::string("\r\n\0\r\n-\xff", 6)}},
  };
  for (const Case& c : cases) {
    auto parts = as2::splitMultipart(Blob::fromString(c.body), "b");
    ASSERT_TRUE(parts) << c.name << ": " << parts.error().text();
    EXPECT_EQ(texts(*parts), c.parts) << c.name;
  }
}

TEST(Multipart, FindsDelimitersAcrossReadBlocks) {
  // Parts larger than the reader's 1 MiB block, with delimiters near block ends.
  for (std::size_t size :
       {std::size_t(1 << 20) - 5, std::size_t(1 << 20) + 3, std::size_t(3 << 20)}) {
    // The opening delimiter takes 7 bytes. With the first size, 1048571, the next CR LF starts at
    // offset 1048578, two bytes past 1 MiB.
    std::string a(size, 'a'), b(size / 2, 'b');
    auto parts = as2::splitMultipart(
        Blob::fromString("--xyz\r\n" + a + "\r\n--xyz\r\n" + b + "\r\n--xyz--\r\n"), "xyz");
    ASSERT_TRUE(parts) << size;
    ASSERT_EQ(parts->size(), 2u);
    // The first part is checked by length and the second by content: a delimiter found a byte too
    // early or too late would shift one of them.
    EXPECT_EQ((*parts)[0].size(), a.size());
    EXPECT_EQ(*(*parts)[1].str(size), b);
  }
}

TEST(Multipart, BrokenBodiesFail) {
  struct Case {
    std::string body;
    std::string boundary;
    std::string error;
  };
  std::string manyParts;
  // 70 parts against a limit of 64. The closing boundary is added, so the count is the one thing
  // wrong.
  for (int i = 0; i < 70; ++i) manyParts += "--b\r\n\r\nx\r\n";
  manyParts += "--b--";
  // A later delimiter does not stand in for the closing one, so a body cut after a complete part
  // is still refused. An absent boundary parameter, read as empty text, must not be searched for.
  const Case cases[] = {
      {"--b\r\n\r\nx\r\n--b\r\n\r\ny", "b",
       "mime: multipart body ends without its closing boundary"},
      {"--b\r\n\r\nx", "b", "mime: multipart body ends without its closing boundary"},
      {"--c\r\n\r\nx\r\n--c--", "b", "mime: boundary \"b\" not found"},
      {"text", "", "mime: multipart without a usable boundary"},
      {manyParts, "b", "mime: more than 64 parts"},
  };
  for (const Case& c : cases) {
    auto parts = as2::splitMultipart(Blob::fromString(c.body), c.boundary);
    ASSERT_FALSE(parts) << c.body.substr(0, 30);
    EXPECT_EQ(parts.error().text(), c.error);
  }
}

TEST(TransferEncoding, Base64DecodesAcrossLinesAndRefusesOtherCharacters) {
  struct Case {
    std::string in;
    std::string out;
    std::string error;
  };
  // White space is skipped anywhere, even between padding signs. After the padding nothing but
  // white space may follow, so the "a" in the seventh case is refused although it belongs to the
  // alphabet. In "aGVsb" four characters give "hel" and the fifth holds just 6 bits, too few for a
  // byte.
  const Case cases[] = {
      {"aGVsbG8gd29y\r\nbGQ=\r\n", "hello world", ""},
      {"aGVsbG8=", "hello", ""},
      {"aGVsbA==", "hell", ""},
      {" a G V s \tbA = = ", "hell", ""},
      {"", "", ""},
      {"aGVs*G8=", "", "mime: invalid base64 character \"*\""},
      {"aGVsbA==aGVs", "", "mime: invalid base64 character \"a\""},
      {"aGVsb", "", "mime: base64 text cut short"},
  };
  for (const Case& c : cases) {
    std::string got;
    // Decoded bytes arrive in pieces, so they are appended. Returning an empty error tells the
    // decoder to go on.
    base::Error err = as2::decodeBase64(Blob::fromString(c.in), [&](std::string_view d) {
      got += d;
      return base::Error();
    });
    EXPECT_EQ(err.text(), c.error) << c.in;
    // On broken input the error alone is compared; what reached the callback before it is left
    // open.
    if (c.error.empty()) {
      EXPECT_EQ(got, c.out) << c.in;
    }
  }
  std::string all;
  // All 256 byte values, 344 characters once encoded, must come back unchanged.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string back;
  ASSERT_FALSE(as2::decodeBase64(Blob::fromString(as2::base64Lines(all)), [&](std::string_view d) {
    back += d;
    return base::Error();
  }));
  EXPECT_EQ(back, all);
}

TEST(TransferEncoding, BodiesAreDecodedByTheirEncoding) {
  // Encoding names match in any case.
  auto b64 = as2::readEntity(Blob::fromString("Content-Transfer-Encoding: BASE64\r\n\r\naGk=\r\n"));
  auto decoded = as2::decodedBody(*b64, "");
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(*decoded->str(10), "hi");
  auto qp =
      as2::readEntity(Blob::fromString("Content-Transfer-Encoding: quoted-printable\r\n\r\nx"));
  // An encoding the reader does not know is an error; handing on the body undecoded would store
  // wrong content.
  EXPECT_EQ(as2::decodedBody(*qp, "").error().text(),
            "mime: unsupported transfer encoding \"quoted-printable\"");
  auto binary = as2::readEntity(Blob::fromString("Content-Transfer-Encoding: binary\r\n\r\n\xff"));
  EXPECT_EQ(*as2::decodedBody(*binary, "")->str(10), "\xff");
}

}  // namespace
