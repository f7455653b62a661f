/*
 * Checks the template function printf by running small templates and comparing their output. Each
 * table entry holds only the arguments; the loop wraps them in a printf action, parses it and
 * executes it. Misuse such as a wrong verb or a missing argument shows up as text in the output,
 * so execution must succeed for those entries as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "testobject.h"
#include "tmpl/template.h"

namespace tmpltest {
namespace {

struct Case {
  const char* args;  // the arguments of printf as a template writes them
  const char* want;
};

TEST(Printf, VerbsFlagsAndWidths) {
  // Exact ties round to the even digit: 2.25 with one decimal gives 2.2. Width and precision count
  // characters and not bytes, so "héllo" cut to 3 keeps its é. In "%[3]*.[2]*[1]f" the width 6 is
  // argument 3 and the precision 2 is argument 2; the verbs after it go on from argument 2.
  const Case cases[] = {
      {R"("%s|%d|%v" "ab" 42 true)", "ab|42|true"},
      {R"("%q" "a\"b\n")", R"("a\"b\n")"},
      {R"("%x %X %x" 255 255 "hi")", "ff FF 6869"},
      {R"("%05d|%-8s|%8s|" 42 "ab" "cd")", "00042|ab      |      cd|"},
      {R"("%.2f %.3e %g %g" 3.14159 1234.5 0.5 1e21)", "3.14 1.234e+03 0.5 1e+21"},
      {R"("%+d % d %+.1f" 5 5 2.25)", "+5  5 +2.2"},
      {R"("%o %#o %#x %b %O" 8 8 255 5 8)", "10 010 0xff 101 0o10"},
      {R"("%c %q %U" 65 65 233)", "A 'A' U+00E9"},
      {R"("%6.2f|%-6d|%06.2f" 3.14159 7 -1.5)", "  3.14|7     |-01.50"},
      {R"("%.2s|%5.1s|" "abcdef" "xyz")", "ab|    x|"},
      {R"("%t %v" false 1.5)", "false 1.5"},
      {R"("%d" "x")", "%!d(string=x)"},
      {R"("%s" 3)", "%!s(int=3)"},
      {R"("%d %d" 1)", "1 %!d(MISSING)"},
      {R"("%d" 1 2)", "1%!(EXTRA int=2)"},
      {R"("100%%")", "100%"},
      {R"("%z" 1)", "%!z(int=1)"},
      {R"("%")", "%!(NOVERB)"},
      {R"("%*d|%-*d|" 4 1 3 2)", "   1|2  |"},
      {R"("%.*f" 1 2.25)", "2.2"},
      {R"("%T %T %T" 1 "a" 1.5)", "int string float64"},
      {R"("%v" nil)", "<nil>"},
      {R"("%s" nil)", "%!s(<nil>)"},
      {R"("%.0d|%5.0d|" 0 0)", "|     |"},
      {R"("%x" -255)", "-ff"},
      {R"("%8.3s|" "héllo")", "     hél|"},
      {R"("%[3]*.[2]*[1]f|%d %d %#[1]x %#x" 12.0 2 6)", " 12.00|2 6 0x1.8000p+03 0x2"},
      {R"("%d %d %#[1]x %#x|%[0]d|%[x]d|%[5]d" 16 17)",
       "16 17 0x10 0x11|%!d(BADINDEX)|%!d(BADINDEX)|%!d(BADINDEX)"},
      {R"("%[2]d%[1]" 1 2)", "2%!(NOVERB)"},
      {R"("%x|%X|%b|%.1x" 1.0 -2.5 1.0 1.96875)",
       "0x1p+00|-0X1.4P+01|4503599627370496p-52|0x1.0p+01"},
      {R"("%#v|%+v|%#x|%p" 200 -1.5 "hi" 1)", "200|-1.5|0x6869|%!p(int=1)"},
  };
  for (const Case& c : cases) {
    auto t = tmpl::Template::Parse("p", std::string("{{printf ") + c.args + "}}");
    ASSERT_TRUE(t) << c.args << ": " << t.error().text();
    Data d;
    std::string out;
    ASSERT_FALSE(t->Execute(d, out)) << c.args;
    EXPECT_EQ(out, c.want) << c.args;
  }
}

}  // namespace
}  // namespace tmpltest
