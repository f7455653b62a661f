/*
 * Checks the scripts that turn one input value into one output value for a numbered item. A script
 * is compiled under its item number, either as template text or as a predefined name such as
 * SE_Count, and then executed with the input. One Scripts object also keeps state between calls:
 * stored values, remembered header fields, control numbers and segment counters. Counters move
 * when RegisterSegment reports a written segment, so the tests have to register segments in the
 * order of a real interchange before they read the numbers.
 */
#include "tscript/tscript.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

using tscript::Scripts;

// 2026-03-05 15:04:05 on the local clock.
Scripts::Clock::time_point fixedNow() {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 126 is 2026 and 2 is March, while the day
  // counts from 1.
  tm.tm_year = 126, tm.tm_mon = 2, tm.tm_mday = 5;
  tm.tm_hour = 15, tm.tm_min = 4, tm.tm_sec = 5;
  // A negative value lets mktime work out whether daylight saving time applies. A fixed 0 or 1
  // could shift the hour in some time zones.
  tm.tm_isdst = -1;
  return Scripts::Clock::from_time_t(std::mktime(&tm));
}

struct Case {
  const char* script;
  const char* input;
  const char* want;
};

// The fixed-width methods both pad and cut, so 5 turns AB into "AB   " and ABCDEFG into ABCDE.
// Their length counts bytes: é takes two, so three bytes of héllo are "hé". Bare names such as
// Fixed_15 or ISA_Date stand for predefined scripts.
TEST(Scripts, MethodsGiveTheirResults) {
  // In the Substitute cases each pair is split at its first "=", so K=a=b maps K to a=b. The last
  // duplicate wins, "*" catches values without a match, and without it the input passes unchanged.
  // Blanks belong to the key, so " A" does not match A. Get returns an empty text for an unknown
  // key and does not fall back to its second argument.
  const Case cases[] = {
      {"Fixed_15", "AB", "AB             "},
      {"{{ .FixedSpaceRight 5 .Input }}", "AB", "AB   "},
      {"{{ .FixedSpaceRight 5 .Input }}", "ABCDEFG", "ABCDE"},
      {"{{ .FixedZeroLeft 9 .Input }}", "42", "000000042"},
      {"{{ .FixedZeroRight 4 .Input }}", "42", "4200"},
      {"{{ .FixedSpaceLeft 4 .Input }}", "42", "  42"},
      {"{{ .FixedSpaceRight 3 .Input }}", "h\xc3\xa9llo", "h\xc3\xa9"},
      {"{{ .FixedSpaceRight 0 .Input }}", "abc", ""},
      {"ISA_Date", "", "260305"},
      {"ISA_Time", "x", "1504"},
      {"GS_Date", "", "20260305"},
      {"GS_Time", "", "1504"},
      {"{{ .EDITimeHHMMSS .Input }}", "", "150405"},
      {"{{ .Echo .Input }}", "a b", "a b"},
      {"{{ .ToUpperCase .Input }}",
       "stra\xc3\x9f"
       "e \xc3\xa9t\xc3\xa9 \xce\xb1",
       "STRA\xc3\x9f"
       "E \xc3\x89T\xc3\x89 \xce\x91"},
      {"{{ .ToLowerCase .Input }}", "\xc3\x89T\xc3\x89 ABC \xd0\x96",
       "\xc3\xa9t\xc3\xa9 abc \xd0\xb6"},
      {"{{ .ToUpperCase .Input }}",
       "a\xff"
       "b",
       "A\xef\xbf\xbd"
       "B"},
      {"{{ .TrimSpace .Input }}", " \t a b \xc2\xa0\n", "a b"},
      {"{{ .TrimPrefix \"PO\" .Input }}", "PO123", "123"},
      {"{{ .TrimPrefix \"PO\" .Input }}", "XPO1", "XPO1"},
      {"{{ .TrimSuffix \"-X\" .Input }}", "12-X", "12"},
      {"{{ .Substitute \"A=Accepted,R=Rejected,*=Other\" .Input }}", "R", "Rejected"},
      {"{{ .Substitute \"A=Accepted,R=Rejected,*=Other\" .Input }}", "X", "Other"},
      {"{{ .Substitute \"A=1,B\" .Input }}", "B", "B"},
      {"{{ .Substitute \"A=1,B\" .Input }}", "A", "1"},
      {"{{ .Substitute \"A=1,A=2\" .Input }}", "A", "2"},
      {"{{ .Substitute \" A=1\" .Input }}", "A", "A"},
      {"{{ .Substitute \"K=a=b\" .Input }}", "K", "a=b"},
      {"plain text only", "anything", "plain text only"},
      {"{{ .Input | .ToUpperCase | .TrimSpace | .FixedSpaceRight 4 }}", " ab ", "AB  "},
      {"{{ .Set \"k\" .Input }}-{{ .Get \"k\" \"\" }}", "v", "v-v"},
      {"{{ .Get \"unset\" .Input }}", "v", ""},
      {"{{ .Set \"k\" .Input }}{{ .Reset .Input }}[{{ .Get \"k\" .Input }}]", "v", "v[]"},
      {"{{ .ID }}", "", "7"},
      {"{{ if eq .Input \"\" }}EMPTY{{ else }}{{ .Input }}{{ end }}", "", "EMPTY"},
      {"{{ printf \"%05s\" .Input }}", "12", "00012"},
  };
  for (const Case& c : cases) {
    // A new object for each case keeps values stored by .Set from reaching a later .Get.
    Scripts s;
    // The clock is replaced before execution so that the date and time cases give fixed texts.
    s.setClock(fixedNow);
    // Compile returns an error, so false means success. The item number 7 is also what the .ID
    // case prints.
    ASSERT_FALSE(s.Compile(7, c.script)) << c.script;
    auto out = s.Execute(7, c.input);
    ASSERT_TRUE(out) << c.script << ": " << out.error().text();
    EXPECT_EQ(*out, c.want) << c.script;
  }
}

// ISA13 has nine digits, GS06 and ST02 at most nine: a counter past
// 99,999,999 starts again at 1 (never "1100000000"), and says so.
TEST(Scripts, ControlNumbersWrapPastEightDigitsWithANotice) {
  Scripts s;
  // The start value is the last one that fits eight digits. The printed number is a leading 1
  // followed by the eight-digit counter, so it reads 199999999 and needs no notice yet.
  s.ControlNum.ISAControl = 99999999;
  s.ControlNum.STControl = 2147483647;
  ASSERT_FALSE(s.Compile(1, "ISA_Control_Number"));
  ASSERT_FALSE(s.Compile(2, "ST_Control_Number"));
  EXPECT_EQ(*s.Execute(1, ""), "199999999");
  EXPECT_TRUE(s.Notices.empty());
  // IEA ends the interchange and moves the ISA counter on; from 99999999 it goes to 1 and not to
  // 100000000.
  s.RegisterSegment("IEA");
  EXPECT_EQ(*s.Execute(1, ""), "100000001");
  EXPECT_EQ(s.ControlNum.ISAControl, 1);
  // This counter began far above the limit, and no SE was registered. Reading it is enough to
  // bring it back to 1.
  EXPECT_EQ(*s.Execute(2, ""), "100000001");
  // One notice for each counter that wrapped, in the order in which it happened.
  EXPECT_EQ(s.Notices, (std::vector<std::string>{
                           "the ISA13 control number passed 99999999 and started again at 1",
                           "the ST02 control number passed 99999999 and started again at 1"}));
}

TEST(Scripts, ControlNumbersAndCounters) {
  Scripts s;
  // The counter 7 is padded to eight digits behind the leading 1, which gives 100000007.
  s.ControlNum.ISAControl = 7;
  ASSERT_FALSE(s.Compile(1, "ISA_Control_Number"));
  EXPECT_EQ(*s.Execute(1, ""), "100000007");
  EXPECT_TRUE(s.ControlNumGen);
  // The number is the same as before, because executing the script does not advance the counter;
  // only a registered segment does.
  EXPECT_EQ(*s.Execute(1, "0"), "100000007");
  // With the flag cleared, a number that came with the input is kept as it is. The call sets the
  // flag again, as the line after it checks.
  s.ControlNumGen = false;
  EXPECT_EQ(*s.Execute(1, "000000123"), "000000123");
  EXPECT_TRUE(s.ControlNumGen);

  ASSERT_FALSE(s.Compile(2, "SE_Count"));
  ASSERT_FALSE(s.Compile(3, "GE_Count"));
  ASSERT_FALSE(s.Compile(4, "IEA_Count"));
  ASSERT_FALSE(s.Compile(5, "ST_Control_Number"));
  ASSERT_FALSE(s.Compile(6, "GS_Control_Number"));
  for (const char* tag : {"ISA", "GS", "ST", "BEG", "REF"}) s.RegisterSegment(tag);
  EXPECT_EQ(*s.Execute(2, ""), "4");  // SE01 while SE is written: ST, BEG, REF, SE
  EXPECT_EQ(*s.Execute(5, ""), "100000001");
  // SE closes the transaction set, so the ST number goes from 1 to 2.
  s.RegisterSegment("SE");
  EXPECT_EQ(*s.Execute(5, ""), "100000002");
  for (const char* tag : {"ST", "PO1", "SE"}) s.RegisterSegment(tag);
  EXPECT_EQ(*s.Execute(3, ""), "2");  // GE01: two transaction sets
  EXPECT_EQ(*s.Execute(6, ""), "100000001");
  // GE closes the group. It advances the GS number and adds one to the group count that IEA
  // reports.
  s.RegisterSegment("GE");
  EXPECT_EQ(*s.Execute(4, ""), "1");  // IEA01: one group
  EXPECT_EQ(*s.Execute(6, ""), "100000002");
  s.RegisterSegment("IEA");
  // The final values follow from the closing segments: one IEA takes 7 to 8, one GE takes 1 to 2
  // and two SE take 1 to 3.
  EXPECT_EQ(s.ControlNum.ISAControl, 8);
  EXPECT_EQ(s.ControlNum.GSControl, 2);
  EXPECT_EQ(s.ControlNum.STControl, 3);
}

// An empty input repeats the last value seen by the same item. Item 13 has seen none, so it stays
// empty although item 12 of the same object remembers ABC.
TEST(Scripts, RepeatHeaderFieldRemembersPerItem) {
  Scripts s;
  ASSERT_FALSE(s.Compile(12, "{{ .RepeatHeaderField .Input }}"));
  ASSERT_FALSE(s.Compile(13, "{{ .RepeatHeaderField .Input }}"));
  EXPECT_EQ(*s.Execute(12, "ABC"), "ABC");
  EXPECT_EQ(*s.Execute(12, ""), "ABC");
  EXPECT_EQ(*s.Execute(13, ""), "");
}

TEST(Scripts, WithoutAScriptTheInputPasses) {
  Scripts s;
  // Item 3 was never compiled. That is no error: the input comes back unchanged, also when it is
  // empty.
  EXPECT_EQ(*s.Execute(3, "x y"), "x y");
  EXPECT_EQ(*s.Execute(3, ""), "");
  EXPECT_FALSE(s.hasScript(3));
}

TEST(Scripts, ErrorsNameTheItem) {
  Scripts s;
  // The item number serves as the template name, so an error text leads back to the item. Syntax
  // errors and unknown functions are already returned by Compile.
  EXPECT_EQ(s.Compile(12, "{{ .Echo .Input").text(), "template: 12:1: unclosed action");
  EXPECT_EQ(s.Compile(12, "{{ foo .Input }}").text(),
            "template: 12:1: function \"foo\" not defined");
  struct Bad {
    const char* script;
    const char* error;
  };
  // These scripts compile and fail only when executed. The length is checked against 16777216 and
  // against negative values, so 2000000000 gives an error instead of a huge padded string.
  const Bad bad[] = {
      {"{{ .FixedSpaceRight -1 .Input }}",
       "template: 12:1:3: executing \"12\" at <.FixedSpaceRight>: error calling FixedSpaceRight: "
       "negative length -1"},
      {"{{ .FixedSpaceRight 2000000000 .Input }}",
       "template: 12:1:3: executing \"12\" at <.FixedSpaceRight>: error calling FixedSpaceRight: "
       "length 2000000000 exceeds 16777216"},
      {"{{ .FixedSpaceRight \"5\" .Input }}",
       "template: 12:1:20: executing \"12\" at <\"5\">: expected integer; found \"5\""},
      {"{{ .FixedSpaceRight .Input }}",
       "template: 12:1:3: executing \"12\" at <.FixedSpaceRight>: wrong number of args for "
       "FixedSpaceRight: want 2 got 1"},
      {"{{ .NoSuch .Input }}",
       "template: 12:1:3: executing \"12\" at <.NoSuch>: can't evaluate field NoSuch in type "
       "*tscript.Scripts"},
      {"{{ .ToUpperCase 5 }}",
       "template: 12:1:16: executing \"12\" at <5>: expected string; found 5"},
  };
  for (const Bad& b : bad) {
    // All scripts are compiled under item 12 on the same object, so each one has to take the place
    // of the one before it.
    ASSERT_FALSE(s.Compile(12, b.script)) << b.script;
    auto out = s.Execute(12, "x");
    ASSERT_FALSE(out) << b.script;
    EXPECT_EQ(out.error().text(), b.error);
  }
}

TEST(Scripts, CompileAndTestAndList) {
  Scripts s;
  auto out = s.CompileAndTest("Fixed_15", "x");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "Fixed_15");  // no name look-up
  out = s.CompileAndTest("{{ .ToUpperCase .Input }}", "ab");
  EXPECT_EQ(*out, "AB");
  ASSERT_FALSE(s.Compile(1, "SE_Count"));
  ASSERT_FALSE(s.Compile(2, "{{ .Echo .Input }}"));
  // The list holds the expanded template text and not the name SE_Count. It is not in item order
  // either: the Echo script of item 2 comes first, which fits an order by text.
  EXPECT_EQ(s.List(), (std::vector<std::string>{"{{ .Echo .Input }}", "{{ .SECount .Input }}"}));
}

}  // namespace
