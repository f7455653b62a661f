/*
 * Checks that decodeRecord fills records from JSON text leniently by member but strictly by
 * document, and that its shortcut for flat records cannot be told from the full parser. The first
 * tests compare single fields with literal values. The later ones need no expected values: they
 * decode one text both ways into fresh records and compare verdicts and re-encoded fields. Each
 * text goes through five record types, since one member name can be known to one type and unknown
 * to another.
 */
#include "validstd/records.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "validstd/internal/decode.h"
#include "validstd/internal/flatjson.h"

namespace validstd {
namespace {

TEST(DecodeRecord, MatchesMemberNamesWithoutRegardToCase) {
  Segment s;
  ASSERT_TRUE(decodeRecord(
      R"({"segmid":"N1","LEVEL":2,"loopstart":1,"Req":"M","maxloop":">1","LoopRpt":"200"})", s));
  EXPECT_EQ(s.SegmID, "N1");
  EXPECT_EQ(s.Level, 2);
  EXPECT_EQ(s.LoopStart, 1);
  EXPECT_EQ(s.Req, "M");
  EXPECT_EQ(s.MaxLoop, ">1");
  EXPECT_EQ(s.LoopRpt, "200");
}

// The nested objects hold known names, ElemID, Offset and Name, which must not reach the outer
// record. A value of the wrong type leaves the field at its default instead of being converted:
// "3" does not become 3, 1.5 is not cut to 1, and 7 does not become text. None of this makes the
// decode fail.
TEST(DecodeRecord, IgnoresUnknownNestedAndMistypedMembers) {
  Element e;
  ASSERT_TRUE(decodeRecord(R"({"Extra":{"ElemID":"bad","Offset":9},"List":[1,{"Name":"x"}],)"
                           R"("ElemID":"C040","Subelements":true,"Offset":"3","MinSize":1.5,)"
                           R"("MaxSize":30,"Name":null,"Typ":7})",
                           e));
  EXPECT_EQ(e.ElemID, "C040");
  EXPECT_TRUE(e.Subelements);
  EXPECT_EQ(e.Offset, 0);
  EXPECT_EQ(e.MinSize, 0);
  EXPECT_EQ(e.MaxSize, 30);
  EXPECT_EQ(e.Name, "");
  EXPECT_EQ(e.Typ, "");
}

TEST(DecodeRecord, RejectsTextThatIsNotAnObject) {
  Definition d;
  // The last text holds a complete object followed by more characters, so parsing a valid prefix
  // is not enough.
  for (const char* text : {"", "[1,2]", "\"code\"", "12", "{\"Code\":", "{\"Code\":\"A\"} x"}) {
    EXPECT_FALSE(decodeRecord(text, d)) << text;
  }
}

TEST(DecodeRecord, ReadsWhatEncodingWrote) {
  SyntaxRule rule;
  rule.TsRelease = "5010";
  rule.SegmElemID = "N1";
  rule.Pos1 = 2;
  rule.Pos2 = 3;
  rule.AtLeastOne = true;
  nlohmann::json j = rule;
  SyntaxRule back;
  ASSERT_TRUE(decodeRecord(j.dump(), back));
  EXPECT_EQ(back.SegmElemID, "N1");
  EXPECT_EQ(back.Pos1, 2);
  EXPECT_EQ(back.Pos2, 3);
  EXPECT_EQ(back.Pos3, 0);
  EXPECT_TRUE(back.AtLeastOne);
  EXPECT_FALSE(back.Either);
  // Only five fields were set, yet 13 members are written: zero, false and empty fields are
  // encoded too. A field added to the encoding changes this number.
  EXPECT_EQ(j.size(), 13u);
}

// decodeRecord (fast path for flat records first) must give what the full
// parser alone gives, and the fast path must only take valid JSON.
template <class R>
void expectSameAsFullParser(std::string_view text) {
  R fast, full;
  const bool fastOk = decodeRecord(text, fast);
  const bool fullOk = internal::decodeRecordFull(text, full);
  // A failed assertion leaves only this call, so the remaining record types are still compared.
  // When both decoders refuse the text, the fields are not compared, and a partly filled record is
  // acceptable.
  ASSERT_EQ(fastOk, fullOk) << text;
  if (fastOk) {
    EXPECT_EQ(nlohmann::json(fast), nlohmann::json(full)) << text;
  }
}

void expectSameAsFullParserForEveryKind(std::string_view text) {
  expectSameAsFullParser<Transaction>(text);
  expectSameAsFullParser<Segment>(text);
  expectSameAsFullParser<Element>(text);
  expectSameAsFullParser<Definition>(text);
  expectSameAsFullParser<SyntaxRule>(text);
  // The implication runs one way: the fast path may turn down valid JSON, as the full parser then
  // takes over, but it must not accept text that the full parser would refuse.
  if (internal::forEachFlatMember(text, [](std::string_view, const internal::FlatValue&) {})) {
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
  }
}

TEST(DecodeRecord, FlatFastPathAgreesWithTheFullParser) {
  // The integers sit on both sides of the 32-bit limits: 2147483647 and -2147483648 fit, while
  // 2147483648 and -2147483649 are one past. Others repeat a member in different letter case, put
  // blanks where JSON allows them, or use a byte that is not UTF-8.
  const char* cases[] = {
      "{}",
      R"({"Offset":-0,"UID":7,"Level":-12})",
      R"({"UID":007})",
      R"({"MaxSize":2147483647,"MinSize":2147483648,"Offset":-2147483648,"Level":-2147483649})",
      R"({"UID":123456789012345678,"Offset":1234567890123456789})",
      R"({"Code":"A","code":"B","CODE":5,"Subelements":true,"subelements":1})",
      R"({"Offset":1.0,"MinSize":1e2,"Typ":null,"Name":true,"Either":false})",
      R"({"Code":"A",})",
      R"({,"Code":"A"})",
      R"({"Code" :"A"})",
      R"({ "Code":"A"})",
      R"({"Code":"A"}  )",
      "{\"Code\":\"A\"}\n",
      R"({"Code":"\u0041\"\\"})",
      "{\"Code\":\"\x7f\"}",
      "{\"Code\":\"\xc3\xa9\"}",
      "{\"Code\":\"\xff\"}",
      "{\"Code\":\"a\tb\"}",
      R"({"Code":tru})",
      R"({"Code":nul,"Descr":"x"})",
      R"({"Code":-})",
      R"({"Code":{"Code":"inner"},"Descr":[1,"x"]})",
      R"({"Code""A"})",
      "{}}",
      "{",
      "",
  };
  for (const char* text : cases) expectSameAsFullParserForEveryKind(text);
}

TEST(DecodeRecord, FlatFastPathAgreesWithTheFullParserOnDamagedRecords) {
  // Records as the database builder writes them, cut short and with each
  // byte replaced by characters that matter to either parser.
  const std::string records[] = {
      R"({"Code":"CL","Descr":"Claim Status","ElemID":"1012","TsRelease":"5010","UID":500})",
      R"({"ElemID":"640","MaxSize":2,"MinSize":2,"Name":"Transaction Type Code","Notes":"",)"
      R"("Offset":10,"ParentID":"BAK","Req":"O","Subelements":false,"TsRelease":"5010","Typ":"ID"})",
      R"({"Level":3,"LoopID":0,"LoopRpt":"","LoopStart":0,"MaxLoop":">1","Name":"Payment",)"
      R"("Notes":"","Offset":47,"Req":"O","SegmID":"PDL","TsNum":"113","TsRelease":"5010"})",
      R"({"AtLeastOne":false,"Either":true,"OnlyOne":false,"Pos1":3,"Pos2":-4,"Pos3":0,)"
      R"("RequireAll":null,"SegmElemID":"ACT","TsRelease":"5010"})",
  };
  // Besides JSON punctuation and number characters, these include a control character, which JSON
  // forbids raw in strings, the allowed \x7f, and \x80, which is not valid UTF-8 on its own.
  const std::string replacements = " \"\\-+.0e9}{][,:tn\x1f\x7f\x80";
  for (const std::string& record : records) {
    // The undamaged record must take the fast path; otherwise the loop below would mostly compare
    // the full parser with itself.
    ASSERT_TRUE(internal::forEachFlatMember(record, [](auto, auto) {})) << record;
    for (size_t i = 0; i < record.size(); ++i) {
      // The cuts run from the empty text to the record without its closing brace.
      expectSameAsFullParserForEveryKind(record.substr(0, i));
      for (char c : replacements) {
        std::string damaged = record;
        damaged[i] = c;
        expectSameAsFullParserForEveryKind(damaged);
      }
      // An inserted blank is harmless between tokens, changes the value inside a string, and
      // breaks a number or literal, so both verdicts occur.
      expectSameAsFullParserForEveryKind(record.substr(0, i) + ' ' + record.substr(i));
    }
  }
}

}  // namespace
}  // namespace validstd
