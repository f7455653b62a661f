/*
 * Feeds template texts to the tmpl engine and compares the output, or the exact error text, with
 * what is expected. The method and field tables decide what a template can reach on a Data object,
 * and Data::type() hands them to the engine. Table-driven tests pass their cases to check(), which
 * builds a new object pair for each one and calls run() to parse and execute the text. The later
 * tests for limits, stopping and repeated execution call run() or the Template directly, because
 * they need substring matches, a stop token or one template executed several times.
 */
#include "tmpl/template.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>

#include "base/context.h"
#include "testobject.h"

namespace tmpltest {
namespace {

using tmpl::Param;
using tmpl::Value;

// Parameter lists for the method table: one string, or an integer followed by a string. The method
// bodies index their arguments without checking count or kind, so a list must match what its body
// reads.
constexpr Param kS[] = {Param::String};
constexpr Param kIS[] = {Param::Int, Param::String};

// The cast is unchecked. It holds because kType, which carries these callbacks, is local to this
// file and handed out only by Data::type().
Data& self(tmpl::Object& o) { return static_cast<Data&>(o); }

// Each callback writes its result into r and returns an empty Error for success. A filled Error
// reaches the template's caller wrapped, as in "error calling Fail: it failed".
const tmpl::Method kMethods[] = {
    {"Upper", kS,
     [](tmpl::Object&, std::span<const Value> a, Value& r) {
       // The result is built in place, one character at a time, in the string that r owns.
       std::string& s = r.buildString();
       // Only ASCII letters change: 'a' is 97 and 97 - 32 = 65 is 'A'. Bytes of multi-byte UTF-8
       // characters fall outside a to z, whether char is signed or not, and are copied as they
       // are.
       for (char c : a[0].str()) s += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
       return base::Error();
     }},
    {"Repeat", kIS,
     [](tmpl::Object&, std::span<const Value> a, Value& r) {
       // Without this check a negative count would skip the loop and give an empty string instead
       // of an error. ExecErrors relies on the message.
       if (a[0].integer() < 0) return base::Error("negative count");
       std::string& s = r.buildString();
       for (int64_t i = 0; i < a[0].integer(); ++i) s += a[1].str();
       return base::Error();
     }},
    {"Fail", kS,
     [](tmpl::Object&, std::span<const Value>, Value&) { return base::Error("it failed"); }},
    {"Hello",
     {},
     [](tmpl::Object&, std::span<const Value>, Value& r) {
       // A string literal lives as long as the program, so the value can refer to it at any time.
       r.setRef("hello");
       return base::Error();
     }},
};
// Getters read the object at the moment a template asks, so a changed field is seen by the next
// access. The expected prints such as {kid 3 <nil>} show the values in the order of this table.
const tmpl::Field kFields[] = {
    {"Input", [](tmpl::Object& o, Value& r) { r.setRef(self(o).Input); }},
    {"Count", [](tmpl::Object& o, Value& r) { r.setInt(self(o).Count); }},
    {"Child",
     [](tmpl::Object& o, Value& r) {
       // A null child is turned into nil rather than an object. That is what makes {{if
       // .Child.Child}} false, sends range to its else branch and prints <nil>.
       if (self(o).Child)
         r.setObject(self(o).Child);
       else
         r.setNil();
     }},
};
// The name is quoted in error texts, for example "can't evaluate field Nope in type
// *tmpltest.Data", so changing it breaks those cases.
const tmpl::Type kType{"*tmpltest.Data", kMethods, kFields};

}  // namespace

// All Data objects share this one constant description; what differs between them is read through
// the getters.
const tmpl::Type& Data::type() const { return kType; }

namespace {

struct Case {
  const char* text;
  const char* want;  // output, or the error when `fails`
  // Cases that expect output can leave this out; an error case has to set it to true.
  bool fails = false;
};

// Returns either the output or the error text and tells through `failed` which of the two it is.
// The flag is written on every path, so callers may pass it uninitialized or reuse it.
std::string run(const std::string& text, bool& failed, Data& d) {
  // The name "12" is the first part of every error text after "template: ". A parse error then
  // gives the line, as in 12:1, and an execution error gives line and column, as in 12:1:2.
  auto t = tmpl::Template::Parse("12", text);
  if (!t) {
    failed = true;
    return t.error().text();
  }
  std::string out;
  // Output written before the failure is dropped here; only the error text is returned.
  if (auto e = t->Execute(d, out)) {
    failed = true;
    return e.text();
  }
  failed = false;
  return out;
}

// Runs every case on its own pair of objects, so no case can depend on the one before it. The
// parent keeps the defaults abc and 3, while the child has the text kid and no child of its own.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Data d;
    Data child;
    child.Input = "kid";
    // Data keeps a plain pointer and does not delete it, so the child can live on the stack. It
    // must outlive the run() call, which it does because both end with the loop body.
    d.Child = &child;
    bool failed;
    std::string got = run(c.text, failed, d);
    EXPECT_EQ(got, c.want) << "template: " << c.text;
    // The text alone is not enough: a template could print the same words that an error would
    // carry, so the outcome is compared as well.
    EXPECT_EQ(failed, c.fails) << "template: " << c.text;
  }
}

TEST(Template, TextAndActions) {
  // A piped value becomes the last argument of the next stage: {{.Input | .Upper | .Repeat 2}}
  // goes from abc to ABC and then calls Repeat with 2 and ABC. Integer literals come in several
  // bases, so 0x1F is 31, 017 is octal 15, 0b101 is 5 and 'a' is 97. Floats switch to an exponent
  // by size: 1e3 prints as 1000, but 1e6 as 1e+06.
  check({
      {"", ""},
      {"plain text", "plain text"},
      {"{{.Input}}", "abc"},
      {"{{ .Input }}", "abc"},
      {"a{{.Count}}b", "a3b"},
      {"{{.Upper .Input}}", "ABC"},
      {"{{.Input | .Upper}}", "ABC"},
      {"{{.Repeat 2 .Input}}", "abcabc"},
      {"{{.Input | .Upper | .Repeat 2}}", "ABCABC"},
      {"{{.Hello}}", "hello"},
      {"{{.Child.Input}}", "kid"},
      {"{{.Child.Upper .Input}}", "ABC"},
      {"{{(.Upper .Input)}}", "ABC"},
      {"{{(.Child).Input}}", "kid"},
      {"{{.Child}} {{printf \"%+v\" .Child}}", "{kid 3 <nil>} &{Input:kid Count:3 Child:<nil>}"},
      {"{{3}} {{-4}} {{0x1F}} {{1_000}} {{017}} {{0b101}} {{'a'}}", "3 -4 31 1000 15 5 97"},
      {"{{1.5}} {{1e3}} {{1e6}} {{0.00001}} {{123456.5}}", "1.5 1000 1e+06 1e-05 123456.5"},
      {"{{true}} {{false}}", "true false"},
      {R"({{"a\tb\u00e9\x41\101"}})",
       "a\tb\xc3\xa9"
       "AA"},
      {"{{`raw\\n`}}", "raw\\n"},
      {"{{/* a comment */}}x", "x"},
      {"a {{- /* trimmed */ -}} b", "ab"},
  });
}

// Objects print as their fields: without "&" in an action and in the
// escaping functions, with it where print and printf see the pointer.
TEST(Template, ObjectsPrintTheirFields) {
  // The child made by check() holds kid, 3 and a null pointer, which explains the three printed
  // values. The html case also shows the escaping, since the angle brackets of <nil> come out as
  // &lt; and &gt;. The range error uses the form without "&".
  check({
      {"{{print .Child}} {{html .Child}}", "&{kid 3 <nil>} {kid 3 &lt;nil&gt;}"},
      {"{{printf \"%v|%+v\" .Child .Child}}", "&{kid 3 <nil>}|&{Input:kid Count:3 Child:<nil>}"},
      {"{{range .Child}}{{end}}",
       "template: 12:1:8: executing \"12\" at <.Child>: range can't iterate over {kid 3 <nil>}",
       true},
  });
}

// Complex numbers: literals with an imaginary part, their printing and
// which functions take them.
TEST(Template, ComplexNumbers) {
  // A complex literal can stand for an integer when its imaginary part is zero: 0i is taken as the
  // count 0 and Repeat gives an empty string, while 1i is refused. Complex values can be compared
  // with eq but have no order, so lt fails. A sum such as 1+2 without the i is no number at all
  // and already fails in the parser.
  check({
      {"{{1.5i}} {{-1-2i}} {{printf \"%.2f|%v|%T\" 1+2i 0i 1i}}",
       "(0+1.5i) (-1-2i) (1.00+2.00i)|(0+0i)|complex128"},
      {"{{eq 1+2i 1+2i}} {{eq 1i 2i}} {{if 0i}}t{{else}}f{{end}} {{.Repeat 0i .Input}}",
       "true false f "},
      {"{{lt 1i 2i}}",
       "template: 12:1:2: executing \"12\" at <lt 1i 2i>: error calling lt: invalid type for "
       "comparison",
       true},
      {"{{.Repeat 1i .Input}}",
       "template: 12:1:10: executing \"12\" at <1i>: expected integer; found 1i", true},
      {"{{1+2}}", "template: 12:1: bad number syntax: \"1+2\"", true},
  });
}

// Names beyond ASCII, and characters that cannot stand in an action.
TEST(Template, CharactersBeyondASCII) {
  // An invalid byte in a string becomes U+FFFD, which takes three bytes in UTF-8, so the printed
  // "a\xff" and "b" have the length 1 + 3 + 1 = 5. A letter such as é starts an identifier and is
  // looked up as a function, whereas an arrow or a no-break space is refused as a character.
  check({
      {"{{$\u00fcber := 1}}{{$\u00fcber}}", "1"},
      {"{{print \"a\xff\" \"b\" | len}} {{\"a\xff\"}}", "5 a\uFFFD"},
      {"{{.Input\u2192}}", "template: 12:1: bad character U+2192 '\u2192'", true},
      {"{{\u00a0}}", "template: 12:1: unrecognized character in action: U+00A0", true},
      {"{{\xff}}", "template: 12:1: unrecognized character in action: U+FFFD '\uFFFD'", true},
      {"{{\u00e9}}", "template: 12:1: function \"\u00e9\" not defined", true},
  });
}

// A parse error names the line of the last token its tree read: a defined
// template has a reader of its own, and an action cut short names where it
// began.
TEST(Template, ParseErrorLines) {
  check({
      {"a\n{{define \"x\"}}\n{{if}}\n{{end}}", "template: 12:3: missing value for if", true},
      {"{{block \"b\" .}}\n{{else}}", "template: 12:1: unexpected {{else}} in block clause", true},
      {"{{if\n.Input", "template: 12:2: unclosed action started at 12:1", true},
      {"{{.Input |\n foo}}", "template: 12:2: function \"foo\" not defined", true},
      {"x\n\n{{\"abc\"}}{{end}}", "template: 12:3: unexpected {{end}}", true},
      {"{{define \"12\"}}a{{end}}\n b",
       "template: 12:2: template: multiple definition of template \"12\"", true},
  });
}

TEST(Template, TrimMarkers) {
  // A trim marker needs a space between the minus and the content: {{- .Input}} trims, but {{-3}}
  // is the number minus three. Trimming removes all adjoining white space, including line breaks,
  // so "a  \n " before the action leaves just "a".
  check({
      {"a  \n {{- .Input}}", "aabc"},
      {"{{.Input -}}  \n  b", "abcb"},
      {"a {{- .Input -}} b", "aabcb"},
      {"{{- .Input}}", "abc"},
      {"{{-3}}", "-3"},
      {"{{3 -}} x", "3x"},
      {"a{{/* c */ -}}  b", "ab"},
  });
}

TEST(Template, Variables) {
  // ":=" declares a variable that ends with its block, while "=" changes the one found in an outer
  // block, so $x is still 5 after the inner {{end}}. "$" stays the object given to Execute even
  // where with has moved the dot. Reading an undeclared variable fails in the parser, but
  // assigning to one fails only when executed, as the column in 12:1:7 shows.
  check({
      {"{{$x := .Input}}{{$x}}", "abc"},
      {"{{$x := 1}}{{$x = 2}}{{$x}}", "2"},
      {"{{$.Input}}", "abc"},
      {"{{$x := .Child}}{{$x.Input}}", "kid"},
      {"{{with .Child}}{{$.Input}}-{{.Input}}{{end}}", "abc-kid"},
      {"{{if true}}{{$x := 1}}{{$x}}{{end}}", "1"},
      {"{{$x := 1}}{{if true}}{{$x = 5}}{{end}}{{$x}}", "5"},
      {"{{range $i := 3}}{{$i}}{{end}}", "012"},
      {"{{$x}}", "template: 12:1: undefined variable \"$x\"", true},
      {"{{if true}}{{$x := 1}}{{end}}{{$x}}", "template: 12:1: undefined variable \"$x\"", true},
      {"{{$x = 1}}", "template: 12:1:7: executing \"12\" at <1>: undefined variable: $x", true},
  });
}

TEST(Template, Conditions) {
  // Zero, the empty string and nil count as false. and and or return one of their arguments rather
  // than true or false, and stop at the first that decides: {{and 0 (.Fail .Input)}} gives 0 and
  // never calls Fail, whose error would otherwise end the run.
  check({
      {"{{if .Input}}yes{{else}}no{{end}}", "yes"},
      {"{{if .Child.Child}}yes{{else}}no{{end}}", "no"},
      {"{{if eq .Input \"x\"}}x{{else if eq .Input \"abc\"}}abc{{else}}other{{end}}", "abc"},
      {"{{if 0}}a{{else if \"\"}}b{{else}}c{{end}}", "c"},
      {"{{with .Input}}[{{.}}]{{end}}", "[abc]"},
      {"{{with \"\"}}x{{else}}empty{{end}}", "empty"},
      {"{{with 0}}x{{else}}{{with .Count}}{{.}}{{end}}{{end}}", "3"},
      {"{{if and .Input .Count}}{{and .Input .Count}}{{end}}", "3"},
      {"{{or 0 \"\" .Input}}", "abc"},
      {"{{and 0 (.Fail .Input)}}", "0"},
      {"{{or 1 (.Fail .Input)}}", "1"},
      {"{{not 0}} {{not .Input}}", "true false"},
  });
}

TEST(Template, Range) {
  // Ranging over an integer n gives 0 to n - 1, so 3 yields 0, 1, 2 and 0 goes to the else branch,
  // as nil does. An integer supplies one loop variable only, and a string cannot be ranged over.
  // {{break}} outside a loop is refused by the parser.
  check({
      {"{{range 3}}{{.}},{{end}}", "0,1,2,"},
      {"{{range 0}}x{{else}}none{{end}}", "none"},
      {"{{range 5}}{{if eq . 3}}{{break}}{{end}}{{.}}{{end}}", "012"},
      {"{{range 4}}{{if eq . 1}}{{continue}}{{end}}{{.}}{{end}}", "023"},
      {"{{range $i := 2}}{{range $j := 2}}{{$i}}{{$j}} {{end}}{{end}}", "00 01 10 11 "},
      {"{{range .Child.Child}}x{{else}}nil{{end}}", "nil"},
      {"{{range .Input}}x{{end}}",
       "template: 12:1:8: executing \"12\" at <.Input>: range can't iterate over abc", true},
      {"{{range $i, $e := 3}}{{end}}",
       "template: 12:1:18: executing \"12\" at <3>: can't use 3 to iterate over more than one "
       "variable",
       true},
      {"{{break}}", "template: 12:1: {{break}} outside {{range}}", true},
  });
}

TEST(Template, DefineTemplateBlock) {
  // Inside a called template both "." and "$" are the argument of the call, so {{$}} prints 7 and
  // not the Data object. Without an argument the dot has no value. A template that calls itself
  // ends at depth 1000, and the error names T, the template that was running, with the position of
  // its call.
  check({
      {"{{define \"T\"}}[{{.}}]{{end}}{{template \"T\" .Input}}", "[abc]"},
      {"{{define \"T\"}}{{.}}{{end}}{{template \"T\"}}", "<no value>"},
      {"{{block \"B\" .Count}}<{{.}}>{{end}}", "<3>"},
      {"{{define \"T\"}}{{$}}{{end}}{{template \"T\" 7}}", "7"},
      {"{{template \"none\"}}",
       "template: 12:1:11: executing \"12\" at <{{template \"none\"}}>: template \"none\" not "
       "defined",
       true},
      {"{{define \"T\"}}{{template \"T\" .}}{{end}}{{template \"T\" 1}}",
       "template: 12:1:25: executing \"T\" at <{{template \"T\" .}}>: exceeded maximum template "
       "depth (1000)",
       true},
  });
}

TEST(Template, Functions) {
  // index on a string gives a byte, so position 1 of abc is 98, and that byte can be compared with
  // an integer literal. slice excludes its end: 1 to 2 is "b". print puts a space only between two
  // operands that are both no strings, hence "1 2ab3", while println separates them all. eq with
  // more than two arguments asks whether the first equals any of the others.
  check({
      {"{{len .Input}} {{len \"\"}}", "3 0"},
      {"{{index .Input 1}} {{index \"abc\"}}", "98 abc"},
      {"{{slice .Input 1}} {{slice .Input 1 2}} {{slice .Input}}", "bc b abc"},
      {"{{print 1 2 \"a\" \"b\" 3}}", "1 2ab3"},
      {"{{println 1 \"a\"}}", "1 a\n"},
      {"{{printf \"%s-%d\" .Input .Count}}", "abc-3"},
      {"{{.Input | printf \"<%s>\"}}", "<abc>"},
      {"{{eq 1 1}} {{eq 1 2 3 1}} {{eq \"a\" \"b\"}} {{ne 1 2}}", "true true false true"},
      {"{{lt 1 2}} {{le 2 2}} {{gt \"b\" \"a\"}} {{ge 1 2}}", "true true true false"},
      {"{{eq (index \"a\" 0) 97}}", "true"},
      {"{{html \"<a href='x'>&\\\"</a>\"}}", "&lt;a href=&#39;x&#39;&gt;&amp;&#34;&lt;/a&gt;"},
      {"{{js \"a'b\\\"<=>&\\n\"}}", "a\\'b\\\"\\u003C\\u003D\\u003E\\u0026\\u000A"},
      {"{{urlquery \"a b&c=d/é\"}}", "a+b%26c%3Dd%2F%C3%A9"},
      {"{{html 1 2}}", "1 2"},
      {"{{print nil}}", "<nil>"},
  });
}

TEST(Template, ParseErrors) {
  // These fail before anything is executed, so the texts carry a line but no column and no
  // "executing" part. In {{3.Input}} the number reader takes "3." and stops at the letter after
  // it, which is why "3.I" is quoted. The twenty nines are about 1e20, beyond the 64-bit maximum
  // of about 9.2e18.
  check({
      {"{{.Input", "template: 12:1: unclosed action", true},
      {"{{foo .Input}}", "template: 12:1: function \"foo\" not defined", true},
      {"abc {{ foo }}", "template: 12:1: function \"foo\" not defined", true},
      {"x\n{{if .Input}}", "template: 12:2: unexpected EOF", true},
      {"{{end}}", "template: 12:1: unexpected {{end}}", true},
      {"{{else}}", "template: 12:1: unexpected {{else}}", true},
      {"{{\"abc}}", "template: 12:1: unterminated quoted string", true},
      {"{{`abc}}", "template: 12:1: unterminated raw quoted string", true},
      {"{{/* x", "template: 12:1: unclosed comment", true},
      {"{{}}", "template: 12:1: missing value for command", true},
      {"{{.Input | 3}}", "template: 12:1: non executable command in pipeline stage 2", true},
      {"{{(.Input}}", "template: 12:1: unclosed left paren", true},
      {"{{.Input)}}", "template: 12:1: unexpected \")\" in command", true},
      {"{{3x}}", "template: 12:1: bad number syntax: \"3x\"", true},
      {"{{\"\\q\"}}", "template: 12:1: invalid syntax", true},
      {"{{99999999999999999999}}", "template: 12:1: integer overflow: \"99999999999999999999\"",
       true},
      {"{{3.Input}}", "template: 12:1: bad number syntax: \"3.I\"", true},
      {"{{if}}{{end}}", "template: 12:1: missing value for if", true},
      {"{{template .Input}}", "template: 12:1: unexpected \".Input\" in template clause", true},
      {"{{.Input ,}}", "template: 12:1: unexpected \",\" in operand", true},
      {"{{#}}", "template: 12:1: unexpected \"#\" in command", true},
      {"{{define \"a\"}}x{{end}}{{define \"a\"}}y{{end}}",
       "template: 12:1: template: multiple definition of template \"a\"", true},
  });
}

// On the first line the column is an offset from zero: in {{.Upper 1}} the braces are 0 and 1,
// .Upper starts at 2 and the argument 1 stands at 9. A bad argument is reported at the argument, a
// failing call at the called name.
TEST(Template, ExecErrors) {
  // The wording depends on when the type is known. A literal of the wrong kind gives "expected
  // string; found 1", quoting the source, while a computed value gives "wrong type for value;
  // expected string; got int". The printf case in the middle succeeds: 3 becomes "1" character
  // long text, and len counts it.
  check({
      {"{{.Nope}}",
       "template: 12:1:2: executing \"12\" at <.Nope>: can't evaluate field Nope in type "
       "*tmpltest.Data",
       true},
      {"{{.Upper}}",
       "template: 12:1:2: executing \"12\" at <.Upper>: wrong number of args for Upper: want 1 got "
       "0",
       true},
      {"{{.Upper 1}}", "template: 12:1:9: executing \"12\" at <1>: expected string; found 1", true},
      {"{{.Repeat \"x\" .Input}}",
       "template: 12:1:10: executing \"12\" at <\"x\">: expected integer; found \"x\"", true},
      {"{{.Repeat .Input .Input}}",
       "template: 12:1:10: executing \"12\" at <.Input>: wrong type for value; expected int; got "
       "string",
       true},
      {"{{.Count | .Upper}}",
       "template: 12:1:11: executing \"12\" at <.Upper>: wrong type for value; expected string; "
       "got int",
       true},
      {"{{.Fail .Input}}",
       "template: 12:1:2: executing \"12\" at <.Fail>: error calling Fail: it failed", true},
      {"{{.Repeat -1 .Input}}",
       "template: 12:1:2: executing \"12\" at <.Repeat>: error calling Repeat: negative count",
       true},
      {"{{.Input.Foo}}",
       "template: 12:1:8: executing \"12\" at <.Input.Foo>: can't evaluate field Foo in type "
       "string",
       true},
      {"{{.Count 1}}",
       "template: 12:1:2: executing \"12\" at <.Count>: Count has arguments but cannot be invoked "
       "as function",
       true},
      {"{{nil}}", "template: 12:1:2: executing \"12\" at <nil>: nil is not a command", true},
      {"{{3 | printf \"%d\" | len}}", "1"},
      {"{{(.Child).Input.Upper}}",
       "template: 12:1:3: executing \"12\" at <.Child>: can't evaluate field Upper in type "
       "string",
       true},
      {"{{len 3}}",
       "template: 12:1:2: executing \"12\" at <len 3>: error calling len: len of type int", true},
      {"{{index .Input 5}}",
       "template: 12:1:2: executing \"12\" at <index .Input 5>: error calling index: index out of "
       "range: 5",
       true},
      {"{{slice .Input 2 1}}",
       "template: 12:1:2: executing \"12\" at <slice .Input 2 1>: error calling slice: invalid "
       "slice index: 2 "
       "> 1",
       true},
      {"{{lt 1 \"a\"}}",
       "template: 12:1:2: executing \"12\" at <lt 1 \"a\">: error calling lt: incompatible types "
       "for "
       "comparison",
       true},
      {"{{eq 1}}",
       "template: 12:1:2: executing \"12\" at <eq 1>: error calling eq: missing argument for "
       "comparison",
       true},
      {"{{lt true false}}",
       "template: 12:1:2: executing \"12\" at <lt true false>: error calling lt: invalid type for "
       "comparison",
       true},
      {"{{call .Input}}",
       "template: 12:1:2: executing \"12\" at <call .Input>: error calling call: non-function of "
       "type "
       "string",
       true},
      {"{{not}}",
       "template: 12:1:2: executing \"12\" at <not>: wrong number of args for not: want 1 got 0",
       true},
      {"{{printf}}",
       "template: 12:1:2: executing \"12\" at <printf>: wrong number of args for printf: want at "
       "least 1 got 0",
       true},
      {"{{printf 3}}", "template: 12:1:9: executing \"12\" at <3>: expected string; found 3", true},
      {"{{.Input 3}}",
       "template: 12:1:2: executing \"12\" at <.Input>: Input has arguments but cannot be invoked "
       "as function",
       true},
      {"{{\"x\" 3}}",
       "template: 12:1:2: executing \"12\" at <\"x\">: can't give argument to non-function \"x\"",
       true},
  });
}

TEST(Template, LimitsEndRunawayTemplates) {
  bool failed;
  Data d;
  // The loop body is empty, yet each turn must still count as a step, or 100,000,000 turns would
  // run to their end.
  std::string got = run("{{range 100000000}}{{end}}", failed, d);
  EXPECT_TRUE(failed);
  EXPECT_NE(got.find("evaluation exceeds 10000000 steps"), std::string::npos) << got;
  // The text starts with 16 bytes and doubles each turn, so 20 turns give 16 * 2^20 = 16777216
  // bytes, exactly the limit, and the next one passes it. Nothing is written to the output here,
  // which shows that the limit also covers strings held in variables.
  got = run("{{$x := \"aaaaaaaaaaaaaaaa\"}}{{range 40}}{{$x = print $x $x}}{{end}}", failed, d);
  EXPECT_TRUE(failed);
  EXPECT_NE(got.find("output exceeds 16777216 bytes"), std::string::npos) << got;
  // A width this large is not carried out. The formatter gives up on the verb and reports the
  // unused argument in its text, so this counts as output and not as a failure.
  got = run("{{printf \"%99999999d\" 1}}", failed, d);
  EXPECT_FALSE(failed);
  EXPECT_EQ(got, "%!(NOVERB)%!(EXTRA int=1)");
  std::string deep;
  // None of these blocks is closed, but the depth limit is reached before the parser can complain
  // about the missing ends.
  for (int i = 0; i < 2000; ++i) deep += "{{if true}}";
  got = run(deep, failed, d);
  EXPECT_TRUE(failed);
  EXPECT_NE(got.find("max expression depth exceeded"), std::string::npos) << got;
  // Parentheses nest through the expression parser rather than through blocks, so they need a
  // check of their own.
  std::string parens = "{{" + std::string(3000, '(') + "1" + std::string(3000, ')') + "}}";
  got = run(parens, failed, d);
  EXPECT_TRUE(failed);
  EXPECT_NE(got.find("max expression depth exceeded"), std::string::npos) << got;
  // The deepest nesting that parses also runs.
  std::string ifs;
  // A thousand levels have to pass where two thousand fail above. Each block is closed here, so
  // the text is complete and reaches execution.
  for (int i = 0; i < 1000; ++i) ifs += "{{if true}}";
  ifs += "{{.Input}}";
  for (int i = 0; i < 1000; ++i) ifs += "{{end}}";
  EXPECT_EQ(run(ifs, failed, d), "abc");
  EXPECT_FALSE(failed);
  // The same depth for nested parentheses, with a field inside so that the result shows the
  // innermost value came through.
  parens = "{{" + std::string(1000, '(') + ".Input" + std::string(1000, ')') + "}}";
  EXPECT_EQ(run(parens, failed, d), "abc");
  EXPECT_FALSE(failed);
}

TEST(Template, AStopEndsARunawayTemplateBeforeTheStepLimit) {
  auto t = tmpl::Template::Parse("1", "{{range 100000000}}{{end}}");
  ASSERT_TRUE(t);
  std::stop_source stop;
  // The stop is requested before Execute starts, so the result does not depend on timing.
  // Execution has to notice the token by itself and return ContextCanceled rather than the error
  // of the step limit.
  stop.request_stop();
  Data d;
  std::string out;
  base::Error e = t->Execute(d, out, stop.get_token());
  EXPECT_TRUE(e.is(base::ContextCanceled)) << e.text();
}

TEST(Template, ExecutesAgainWithTheSameResult) {
  auto t = tmpl::Template::Parse("1", "{{$x := .Upper .Input}}{{range 2}}{{$x}}{{end}}");
  ASSERT_TRUE(t);
  Data d;
  std::string out;
  // The output string is not cleared between the rounds, so Execute has to replace its content:
  // appending would give ABCABCABCABC in the second round. Variables must start anew as well.
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(t->Execute(d, out));
    EXPECT_EQ(out, "ABCABC");
  }
}

}  // namespace
}  // namespace tmpltest
