// The engine against the reference results of the shared template corpus:
// every record's output, or its error text, must be what the reference
// implementation gave for it with the same dot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/quote.h"
#include "tmpl/template.h"

namespace tmpltest {
namespace {

using tmpl::Param;
using tmpl::Value;

// An empty variable counts as unset and gives the default path.
std::string sharedDir() {
  const char* env = std::getenv("VEMO_SHARED_DIR");
  return env && *env ? env : VEMO_SHARED_DIR_DEFAULT;
}

// The dot of the reference run: two fields and the methods below, each with
// the result type the reference's methods have.
class Dot : public tmpl::Object {
 public:
  const tmpl::Type& type() const override;
};

using Args = std::span<const Value>;

// Only the type of the lambda is used: F{} makes a new one inside the wrapper, which therefore
// captures nothing and can convert to a plain function pointer. The lambdas passed in must have no
// captures either, or F{} would not compile.
template <class F>
constexpr tmpl::Method noArgs(std::string_view name, F) {
  return {name, {}, [](tmpl::Object& o, Args, Value& r) {
            F{}(o, r);
            return base::Error();
          }};
}

// The methods below index their arguments without a check of their own, so each list must agree in
// length and types with what its method reads.
constexpr Param kString[] = {Param::String};
constexpr Param kTwoInts[] = {Param::Int, Param::Int};
constexpr Param kStringInt[] = {Param::String, Param::Int};

// Results given with setRef are string literals, which live as long as the program. Text made
// during the call goes through setString or buildString instead, because a reference to a local
// string would dangle.
const tmpl::Method kMethods[] = {
    noArgs("Str", [](tmpl::Object&, Value& r) { r.setRef("hello"); }),
    noArgs("Empty", [](tmpl::Object&, Value& r) { r.setRef(""); }),
    noArgs("Int", [](tmpl::Object&, Value& r) { r.setInt(42); }),
    noArgs("Zero", [](tmpl::Object&, Value& r) { r.setInt(0); }),
    noArgs("Neg", [](tmpl::Object&, Value& r) { r.setInt(-7); }),
    noArgs("Bool", [](tmpl::Object&, Value& r) { r.setBool(true); }),
    noArgs("False", [](tmpl::Object&, Value& r) { r.setBool(false); }),
    noArgs("Float", [](tmpl::Object&, Value& r) { r.setFloat(3.5); }),
    noArgs("U8", [](tmpl::Object&, Value& r) { r.setUint(200); }),
    noArgs("Nil", [](tmpl::Object&, Value& r) { r.setNilInterface(); }),
    noArgs("Html", [](tmpl::Object&, Value& r) { r.setRef(R"(a<b>&"c"'d')"); }),
    noArgs("Self", [](tmpl::Object& o, Value& r) { r.setObject(&o); }),
    {"Greet", kString,
     [](tmpl::Object&, Args a, Value& r) {
       r.setString("Hello, " + std::string(a[0].str()) + "!");
       return base::Error();
     }},
    {"Add", kTwoInts,
     [](tmpl::Object&, Args a, Value& r) {
       // Wraps around as the reference's int addition does.
       r.setInt(static_cast<int64_t>(static_cast<uint64_t>(a[0].integer()) +
                                     static_cast<uint64_t>(a[1].integer())));
       return base::Error();
     }},
    {"Rep", kStringInt,
     [](tmpl::Object&, Args a, Value& r) {
       // The loop would simply give an empty string for a negative count, so the error has to be
       // raised here to agree with the reference.
       if (a[1].integer() < 0) return base::Error("strings: negative Repeat count");
       std::string& s = r.buildString();
       for (int64_t i = 0; i < a[1].integer(); ++i) s += a[0].str();
       return base::Error();
     }},
    {"Fail", {}, [](tmpl::Object&, Args, Value&) { return base::Error("boom"); }},
};
const tmpl::Field kFields[] = {
    {"Name", [](tmpl::Object&, Value& r) { r.setRef("world"); }},
    {"Count", [](tmpl::Object&, Value& r) { r.setInt(3); }},
};
// Stands after both tables because it is built from them, and objects in one file are initialized
// in the order of their definitions.
const tmpl::Type kType{"*tmpltest.Dot", kMethods, kFields};

const tmpl::Type& Dot::type() const { return kType; }

// Records whose error text differs from the reference on purpose; they must
// still fail.
struct KnownDifference {
  // Must equal the whole text of a corpus record; a record that differs by one blank is compared
  // strictly.
  std::string_view text;
  std::string_view why;
};
constexpr KnownDifference kKnownDifferences[] = {
    {R"({{define "a"}}{{template "a"}}{{end}}{{template "a"}})",
     "nested template calls stop at 1000, not 100000, so that the evaluator's stack stays "
     "small on a job's thread"},
    {"{{len nil}}",
     "the reference reports an internal failure of its reflection library; the engine says "
     "what is wrong"},
    {R"({{index "abc" 3}})",
     "the reference words an index at the end of a string as an internal failure of its "
     "reflection library; the engine words it as for any other index out of range"},
};

const KnownDifference* knownDifference(std::string_view text) {
  for (const KnownDifference& k : kKnownDifferences) {
    if (k.text == text) return &k;
  }
  return nullptr;
}

// A fatal assertion cannot be used in a function that returns a value, so an unreadable file is
// reported and reading yields an empty string. Binary mode keeps the bytes as they are.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Records are separated by lines "----"; a record's lines are joined by line
// feeds.
std::vector<std::string> readCorpus(const std::string& data) {
  std::vector<std::string> records;
  std::string current;
  // Tells a record without lines from one whose first line is empty: an empty line followed by "x"
  // must give a line feed and "x", not just "x".
  bool any = false;
  std::istringstream in(data);
  for (std::string line; std::getline(in, line);) {
    if (line == "----") {
      records.push_back(current);
      current.clear();
      any = false;
      continue;
    }
    if (any) current += '\n';
    current += line;
    any = true;
  }
  // Takes in a last record that has no separator after it. When the data ends with a separator,
  // nothing is pending and no extra record appears.
  if (any) records.push_back(current);
  return records;
}

// Two digits make one byte, so "6869" gives "hi". A single digit left at the end is ignored, and a
// pair that does not start with a hexadecimal digit makes stoi throw.
std::string fromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

struct Expected {
  bool ok = false;
  std::string text;  // the output, or the error text
};

std::vector<Expected> readExpected(const std::string& data) {
  std::vector<Expected> out;
  std::istringstream in(data);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string number, status, hex;
    // An empty output leaves no third field on the line; hex then stays empty and decodes to an
    // empty text. The number is read but not used, since records are paired by position.
    fields >> number >> status >> hex;
    out.push_back({status == "OK", fromHex(hex)});
  }
  return out;
}

// Failures of parsing and of execution are reported alike, as the expected results do not tell
// them apart. Output written before an execution error is dropped.
Expected run(const std::string& text) {
  auto t = tmpl::Template::Parse("t", text);
  if (!t) return {false, t.error().text()};
  Dot dot;
  std::string out;
  if (base::Error e = t->Execute(dot, out)) return {false, e.text()};
  return {true, out};
}

TEST(Reference, EveryRecordAgrees) {
  const std::string dir = sharedDir() + "/tmpl-reference";
  std::vector<std::string> corpus = readCorpus(readFile(dir + "/corpus.txt"));
  std::vector<Expected> expected = readExpected(readFile(dir + "/expected-go1.19.txt"));
  ASSERT_FALSE(corpus.empty());
  // Records and results are paired by index, so a single missing line would shift every later
  // comparison.
  ASSERT_EQ(corpus.size(), expected.size());

  size_t failing = 0, known = 0;
  for (size_t i = 0; i < corpus.size(); ++i) {
    const std::string& text = corpus[i];
    const Expected& want = expected[i];
    Expected got = run(text);
    std::string where = "record " + std::to_string(i + 1) + " " + base::quoted(text);
    if (!want.ok) ++failing;
    // When one side succeeds and the other fails, comparing output with an error text would say
    // nothing more, so the record is reported and left.
    if (got.ok != want.ok) {
      ADD_FAILURE() << where << (want.ok ? " should succeed with " : " should fail with ")
                    << base::quoted(want.text) << ", got " << base::quoted(got.text);
      continue;
    }
    const KnownDifference* k = knownDifference(text);
    // A listed record must fail with a text that differs from the reference. Once the texts agree
    // the test fails, which keeps outdated entries off the list. If the reference succeeds, the
    // entry is ignored and the output is compared strictly.
    if (k && !want.ok) {
      ++known;
      EXPECT_NE(got.text, want.text) << where << " agrees now: drop it from the known differences";
      continue;
    }
    EXPECT_EQ(got.text, want.text) << where;
  }
  // Each entry must be met exactly once in the corpus. With three entries, the limit below needs
  // at least 150 failing records, as 3 * 50 = 150.
  EXPECT_EQ(known, std::size(kKnownDifferences)) << "a known difference names no failing record";
  // At least 98 % of the failing records must agree in their error text.
  EXPECT_LE(known * 50, failing) << known << " of " << failing << " error texts differ";
}

}  // namespace
}  // namespace tmpltest
