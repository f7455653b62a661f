// The map made from small samples: records, qualifiers, names, the output
// map's envelope, bad samples, stopping and memory.
#include "mapping/fromsample.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mapping/preview.h"
#include "mapping/run.h"
#include "parser/source.h"
#include "support/heapuse.h"
#include "tscript/tscript.h"
#include "x12fixture.h"

namespace {

// Neither string is checked here, so BadSamples can pass "sideways" or "odbc" through and get the
// error from the code under test.
mapping::SampleOptions options(const std::string& direction, const std::string& flat = "csv") {
  mapping::SampleOptions o;
  o.Direction = direction;
  o.FlatFormat = flat;
  o.StandardsDir = valid_test::standardsDir();
  return o;
}

// Each call reads the text through a source of its own, so one sample string can serve several
// maps. Tests that need their own context or source call mapping::fromSample directly.
base::Result<mapping::SampleMap> fromSample(const std::string& x12,
                                            const mapping::SampleOptions& o) {
  parser::StringSource in(x12);
  return mapping::fromSample(base::Context::background(), in, o);
}

// A failed run is reported with EXPECT, since ASSERT can't be used in a function that returns a
// value. The text written so far is still returned, so the caller's own comparison runs too. Only
// the first warning is shown, and only beside an error.
std::string translate(mapping::Map& m, const std::string& input) {
  parser::StringSource in(input);
  mapping::StringSink sink;
  std::vector<std::string> warnings;
  base::Error e = mapping::translate(base::Context::background(), m, in, sink, warnings);
  EXPECT_FALSE(e) << e.text() << (warnings.empty() ? "" : "\n" + warnings[0]);
  return sink.text();
}

// Gives the mapped names of the items that start a loop, in map order. A segment that shares
// another's record, such as BEG or REF, doesn't appear.
std::vector<std::string> recordNames(const mapping::Map& m) {
  std::vector<std::string> names;
  for (const auto& item : m.Items) {
    if (item->IsLoopStart()) names.push_back(item->MappedName);
  }
  return names;
}

// Finds the first item whose full name matches exactly, or gives null. The map keeps ownership, so
// the pointer must not outlive it.
const mapping::Item* named(const mapping::Map& m, const std::string& name) {
  for (const auto& item : m.Items) {
    if (item->Name == name) return item.get();
  }
  return nullptr;
}

// The sample holds the cases the map has to tell apart: two REF qualifiers, an N1 loop with two N3
// segments and one with none, an empty BEG04, and a PO1 with and without a PID. Its 12 body
// segments plus ST and SE make the SE count of 14 expected below. Changing a segment here changes
// the expected CSV, the record counts and the preview output.
const std::string kOrder = valid_test::interchange(
    "004010", "850",
    {"BEG*00*SA*PO-1**20240314", "REF*DP*038", "REF*IA*12345", "N1*ST*SHIP TO*92*0001",
     "N3*1 MAIN ST", "N3*SUITE 2", "N4*TOWN*TX*75000", "N1*BT*BILL TO", "PO1*1*10*EA*9.5**VN*X1",
     "PID*F****WIDGET", "PO1*2*5*EA*2**VN*X2", "CTT*2"});

TEST(MapFromSample, RecordsQualifiersAndNames) {
  auto made = fromSample(kOrder, options("input"));
  ASSERT_TRUE(made) << made.error().text();
  const mapping::Map& m = made->map;
  EXPECT_EQ(made->Warnings, std::vector<std::string>{});
  EXPECT_EQ(m.Direction, "input");
  EXPECT_EQ(m.FlatFormat, "csv");
  EXPECT_EQ(m.Release, "004010");
  EXPECT_EQ(m.TsNum, "850");
  EXPECT_EQ(m.Name, "850 to csv");
  EXPECT_EQ(m.UUID.size(), 36u);
  // A record per loop entered, the two N1 loops told apart by N101, and
  // records of their own for the N3 segments, since one N1 loop has two.
  EXPECT_EQ(recordNames(m), (std::vector<std::string>{"ISA", "GS", "ST", "N1_ST", "N3", "N1_BT",
                                                      "PO1", "PID", "CTT", "SE", "GE", "IEA"}));
  // The two REF segments give an item each, told apart by the REF01 code, and the item's name
  // carries that code with its meaning.
  const mapping::Item* refDP = named(m, "REF Reference Identification [DP Department Number]");
  ASSERT_NE(refDP, nullptr);
  EXPECT_EQ(refDP->Constant, "^REF$");
  auto refItems = m.Nested(refDP);
  // Three items for two elements: index 0 is not an element, so in these lists the index equals
  // the element number, and refItems[1] is REF01.
  ASSERT_EQ(refItems.size(), 3u);
  EXPECT_EQ(refItems[1]->Name, "REF01 Reference Identification Qualifier");
  EXPECT_EQ(refItems[1]->Constant, "^DP$");
  EXPECT_EQ(refItems[2]->MappedName, "ReferenceIdentification");
  const mapping::Item* refIA = named(m, "REF Reference Identification [IA Internal Vendor Number]");
  ASSERT_NE(refIA, nullptr);
  // Neither REF starts a record, so both put their value in the ST record. The second would repeat
  // the column name ReferenceIdentification there, hence the _2.
  EXPECT_EQ(m.Nested(refIA)[2]->MappedName, "ReferenceIdentification_2")
      << "names are unique within a record";
  const mapping::Item* beg = named(m, "BEG Beginning Segment for Purchase Order");
  ASSERT_NE(beg, nullptr);
  EXPECT_FALSE(beg->IsLoopStart());
  auto begItems = m.Nested(beg);
  // Index 0 plus BEG01 to BEG05. BEG04 is empty but keeps its place, so that index 5 is still
  // BEG05.
  ASSERT_EQ(begItems.size(), 6u) << "elements up to the last one with a value";
  EXPECT_EQ(begItems[3]->Name, "BEG03 Purchase Order Number");
  EXPECT_EQ(begItems[3]->MappedName, "PurchaseOrderNumber");
  EXPECT_EQ(begItems[3]->SampleData, "PO-1");
  // An element without a mapped name gets no column: in the ST line below, 20240314 follows PO-1
  // directly.
  EXPECT_EQ(begItems[4]->MappedName, "") << "BEG04 has no value in the sample";
  EXPECT_FALSE(m.CheckUniqueIDs());

  // The N4 values belong to the N3 record. The first N3 is followed by another N3, so its line
  // ends with three empty columns, and TOWN, TX and 75000 land on the SUITE 2 line. PID02 to PID04
  // are empty in the sample and have no columns, which leaves PID,F,WIDGET.
  EXPECT_EQ(translate(made->map, kOrder),
            "ISA,00,\"          \",00,\"          \",ZZ,SENDER         ,ZZ,RECEIVER       ,201231,"
            "1200,U,"
            "00401,000000001,0,T,:\n"
            "GS,PO,SENDER,RECEIVER,20201231,1200,1,X,004010\n"
            "ST,850,0001,00,SA,PO-1,20240314,DP,038,IA,12345\n"
            "N1_ST,ST,SHIP TO,92,0001\n"
            "N3,1 MAIN ST,,,\n"
            "N3,SUITE 2,TOWN,TX,75000\n"
            "N1_BT,BT,BILL TO\n"
            "PO1,1,10,EA,9.5,VN,X1\n"
            "PID,F,WIDGET\n"
            "PO1,2,5,EA,2,VN,X2\n"
            "CTT,2\n"
            "SE,14,0001\n"
            "GE,1,1\n"
            "IEA,1,000000001\n");
}

TEST(MapFromSample, OutputMapWritesTheSampleBack) {
  auto in = fromSample(kOrder, options("input"));
  auto out = fromSample(kOrder, options("output"));
  ASSERT_TRUE(in && out);
  const mapping::Map& m = out->map;
  EXPECT_EQ(m.Direction, "output");
  EXPECT_EQ(m.Name, "csv to 850");
  // The separators are those of the sample. Crlf is empty because its segments follow each other
  // without line ends.
  EXPECT_EQ(std::make_tuple(m.SegmSep, m.ElemSep, m.SubSep, m.Crlf),
            std::make_tuple(std::string("~"), std::string("*"), std::string(":"), std::string()));
  // The same items; an output map writes tags and qualifiers as they are,
  // and fills the envelope from constants and scripts.
  ASSERT_EQ(m.Items.size(), in->map.Items.size());
  for (size_t i = 0; i < m.Items.size(); ++i) {
    EXPECT_EQ(m.Items[i]->Name, in->map.Items[i]->Name);
    EXPECT_EQ(m.Items[i]->MappedName, in->map.Items[i]->MappedName);
  }
  EXPECT_EQ(named(m, "ISA Interchange Control Header")->Constant, "ISA");
  // One row of expectations: the item's name, its Constant and its Function. An empty script means
  // that the constant stands alone, as for ST01.
  struct Envelope {
    const char* item;
    const char* constant;
    const char* script;
  };
  // Where a script is named, a constant of 0 is not what ends up in the output: the round trip
  // below gets SE01 back as 14 and IEA02 as 000000001.
  for (const Envelope& e :
       {Envelope{"ISA06 Interchange Sender ID", "SENDER         ", "Fixed_15"},
        Envelope{"ISA09 Interchange Date", "201231", "ISA_Date"},
        Envelope{"ISA13 Interchange Control Number", "0", "ISA_Control_Number"},
        Envelope{"GS06 Group Control Number", "0", "GS_Control_Number"},
        Envelope{"ST01 Transaction Set Identifier Code", "850", ""},
        Envelope{"SE01 Number of Included Segments", "0", "SE_Count"},
        Envelope{"IEA02 Interchange Control Number", "0", "ISA_Control_Number"}}) {
    const mapping::Item* item = named(m, e.item);
    ASSERT_NE(item, nullptr) << e.item;
    EXPECT_EQ(item->Constant, e.constant) << e.item;
    EXPECT_EQ(item->Function, e.script) << e.item;
  }
  const mapping::Item* n1 = named(m, "N1 Name [ST Ship To]");
  ASSERT_NE(n1, nullptr);
  EXPECT_EQ(m.Nested(n1)[1]->Constant, "ST");

  // The input map turns the X12 into CSV and the output map turns that CSV back into X12, so the
  // two maps have to agree on record and column names.
  std::string back = translate(out->map, translate(in->map, kOrder));
  std::string want = kOrder;
  // Fresh envelope dates and times; everything else comes back.
  auto isaDate = want.find("201231*1200");
  // The first match of the shorter date is in ISA, this one is in GS. The pattern is 13 characters
  // long (8 for the date, 1 separator, 4 for the time), so gsDate + 13 is just past the GS time.
  // The text from the ISA date up to there is not compared.
  auto gsDate = want.find("20201231*1200");
  // Equal sizes keep the offsets found in want valid for back. This has to be an ASSERT, since
  // substr throws when its start lies beyond the end of the string.
  ASSERT_EQ(back.size(), want.size()) << back;
  EXPECT_EQ(back.substr(0, isaDate), want.substr(0, isaDate));
  EXPECT_EQ(back.substr(gsDate + 13), want.substr(gsDate + 13));
}

// Takes a sample file through XML and back, then checks the result twice: by running the validator
// on it and by comparing it with the sample from ST on.
TEST(MapFromSample, XMLRoundTrip) {
  std::string x12 =
      testsupport::readFile(valid_test::sharedDir() + "/x12-samples/4010-850-nodex12-1.x12");
  auto in = fromSample(x12, options("input", "xml"));
  auto out = fromSample(x12, options("output", "xml"));
  ASSERT_TRUE(in && out);
  std::string xml = translate(in->map, x12);
  EXPECT_NE(xml.find("<PO1>\r\n    <AssignedIdentification>1</AssignedIdentification>\r\n"),
            std::string::npos)
      << xml;
  // XML input loses the blanks around values; the fixed-width scripts give
  // the ISA fields their widths back.
  std::string back = translate(out->map, xml);
  valid_test::TempDir dir;
  std::string path = dir.write("back.x12", back);
  valid::Validation v = valid_test::taskLikeValidation();
  // Two separate outcomes: this line checks that the validation ran without an error, the next
  // that it found nothing to report in the file.
  ASSERT_FALSE(valid_test::validateFile(v, path));
  EXPECT_EQ(valid_test::findings(v), std::vector<std::string>{}) << back;
  // The comparison starts at ST because the envelope before it gets fresh dates and times.
  EXPECT_EQ(back.substr(back.find("ST*")), x12.substr(x12.find("ST*")) + "\n")
      << "the sample's last segment has no line end";
}

// A segment that the standard lacks at its place costs a warning, not the map. Its values must
// still survive the way to CSV and back.
TEST(MapFromSample, UnknownSegmentsAreKeptUnnamed) {
  std::string x12 = valid_test::interchange(
      "004010", "850", {"BEG*00*SA*PO-1**20240314", "PO1*1*10*EA*9.5", "ZZZ*A*B:C", "CTT*1"});
  auto made = fromSample(x12, options("input"));
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(made->Warnings, std::vector<std::string>{
                                "segment \"ZZZ\" is not in transaction set 850 of release 4010 "
                                "where the sample has it: kept as an unnamed segment item"});
  const mapping::Item* zzz = named(made->map, "ZZZ");
  ASSERT_NE(zzz, nullptr);
  auto items = made->map.Nested(zzz);
  // Index 0, then ZZZ01, ZZZ02-01 and ZZZ02-02: the composite B:C is split into an item per
  // component. In mapped names the hyphen becomes an underscore.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1]->Name, "ZZZ01");
  EXPECT_EQ(items[1]->MappedName, "ZZZ01");
  EXPECT_EQ(items[3]->Name, "ZZZ02-02");
  EXPECT_EQ(items[3]->MappedName, "ZZZ02_02");
  // ZZZ starts no record of its own, so its values A, B and C follow the PO1 columns on the same
  // line.
  EXPECT_NE(translate(made->map, x12).find("PO1,1,10,EA,9.5,A,B,C\n"), std::string::npos);
  auto out = fromSample(x12, options("output"));
  ASSERT_TRUE(out);
  std::string back = translate(out->map, translate(made->map, x12));
  // The components are joined again with the colon, and ZZZ is back between PO1 and CTT. The
  // leading tilde makes the match start at a segment boundary.
  EXPECT_NE(back.find("~PO1*1*10*EA*9.5~ZZZ*A*B:C~CTT*1~"), std::string::npos) << back;
}

// Each bad sample must fail with its exact message. The later checks use the good kOrder and spoil
// one option at a time, so the error can only come from that option.
TEST(MapFromSample, BadSamples) {
  struct Case {
    const char* name;
    std::string sample;
    std::string error;
  };
  // The 200 characters of the first case are enough to get past the length check that stops
  // "ISA*00", so it is the missing ISA that is reported.
  const Case cases[] = {
      {"not X12", std::string(200, 'x'), "mapping: sample: parser: file does not start with ISA"},
      {"too short", "ISA*00",
       "mapping: sample: parser: failed detect EDI X12 separators, file "
       "is too short"},
      {"no transaction set",
       valid_test::isaHeader() + "TA1*000000001*201231*1200*A*000~IEA*0*000000001~",
       "mapping: the sample holds no transaction set"},
      {"release without a database", valid_test::interchange("003010", "850", {"BEG*00"}),
       "mapping: GS08 \"003010\" names no release with a standards database"},
      {"transaction set the database lacks", valid_test::interchange("004010", "999", {"BEG*00"}),
       "mapping: transaction set \"999\" is not in the standards database of release 4010"},
  };
  for (const Case& c : cases) {
    auto made = fromSample(c.sample, options("input"));
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(made.error().text(), c.error) << c.name;
  }
  // A release the validator knows but no database ships for.
  auto seventy = fromSample(valid_test::interchange("007010", "850", {"BEG*00"}), options("input"));
  ASSERT_FALSE(seventy);
  // rfind with position 0 can match only at the start, so this tests for a prefix. What follows
  // the colon is left open.
  EXPECT_EQ(seventy.error().text().rfind(
                "mapping: no standards database for release 7010 (GS08 \"007010\"): ", 0),
            0u)
      << seventy.error().text();
  auto direction = fromSample(kOrder, options("sideways"));
  EXPECT_EQ(direction.error().text(),
            "mapping: direction \"sideways\" is neither input nor output");
  auto format = fromSample(kOrder, options("input", "odbc"));
  EXPECT_EQ(format.error().text(), "mapping: flat format \"odbc\" is neither csv nor xml");
  auto missingDir = options("input");
  missingDir.StandardsDir = "/nonexistent";
  EXPECT_FALSE(fromSample(kOrder, missingDir));
}

// A long interchange made as it is read: an 850 with many line items, so
// that a test can read 100 MB without holding it.
class LongOrders : public parser::Source {
 public:
  // The byte count covers the line items only; the header before them and the trailer after them
  // come on top.
  explicit LongOrders(size_t bytes) : left_(bytes) {
    text_ = valid_test::isaHeader() + "GS*PO*SENDER*RECEIVER*20201231*1200*1*X*004010~" +
            "ST*850*0001~BEG*00*SA*PO-1**20240314~";
  }

  // Makes text until the request can be filled, so a count below n means that the end is near, and
  // 0 that everything has been handed out. Heap use is sampled on entry, while the reader holds
  // whatever it has gathered so far.
  base::Result<size_t> read(char* buf, size_t n) override {
    mostInUse = std::max(mostInUse, testsupport::heapInUse());
    while (text_.size() - at_ < n && !done_) more();
    size_t k = std::min(n, text_.size() - at_);
    std::copy_n(text_.data() + at_, k, buf);
    at_ += k;
    return k;
  }

  size_t mostInUse = 0;

 private:
  // Dropping the part already read keeps text_ at about the size of one request plus one item,
  // however long the whole interchange is. at_ counts from the start of text_, so it must go back
  // to 0 together with the erase.
  void more() {
    text_.erase(0, at_);
    at_ = 0;
    if (left_ == 0) {
      text_ += "CTT*1~SE*4*0001~GE*1*1~IEA*1*000000001~";
      done_ = true;
      return;
    }
    ++line_;
    std::string item =
        fmt::format("PO1*{}*10*EA*9.5**VN*X{}~PID*F****WIDGET {}~", line_, line_ % 997, line_);
    // The last item may be longer than what is left; the min then brings left_ to exactly 0
    // instead of letting the unsigned value wrap. The next call adds the trailer and sets done_.
    left_ -= std::min(left_, item.size());
    text_ += item;
  }

  // The text made but not yet read runs from at_ to the end of text_.
  std::string text_;
  size_t at_ = 0;
  size_t left_;
  size_t line_ = 0;
  bool done_ = false;
};

TEST(MapFromSample, ALargeSampleIsReadInBoundedMemory) {
  LongOrders sample(100u << 20);
  size_t before = testsupport::heapInUse();
  auto made = mapping::fromSample(base::Context::background(), sample, options("input"));
  ASSERT_TRUE(made) << made.error().text();
  // However many line items are read, they add up to one PO1 and one PID record in the map.
  EXPECT_EQ(recordNames(made->map),
            (std::vector<std::string>{"ISA", "GS", "ST", "PO1", "PID", "CTT", "SE", "GE", "IEA"}));
  // The skip comes after the checks on the map itself, so those still count where heap use is
  // reported as 0.
  if (before == 0) GTEST_SKIP() << "the allocator's figures are hidden (sanitizer build)";
  // Growth over the starting figure must stay below 8 MiB for a sample of 100 MiB. The min makes
  // the difference 0, not a huge unsigned number, if the peak was below the start.
  EXPECT_LT(sample.mostInUse - std::min(sample.mostInUse, before), size_t{8} << 20);
}

TEST(MapFromSample, StopsWhenCanceled) {
  base::CancelSource cancel;
  cancel.cancel();
  // Canceled before the first read, the call must fail as canceled and not with some complaint
  // about the sample.
  LongOrders sample(10u << 20);
  auto made = mapping::fromSample(cancel.context(), sample, options("input"));
  ASSERT_FALSE(made);
  EXPECT_TRUE(base::isCanceled(made.error()));
}

mapping::PreviewResult preview(mapping::Map& m, const std::string& input, size_t records) {
  parser::StringSource in(input);
  return mapping::preview(base::Context::background(), m, in, records);
}

TEST(MapPreview, StopsAfterItsRecords) {
  auto in = fromSample(kOrder, options("input"));
  auto out = fromSample(kOrder, options("output"));
  ASSERT_TRUE(in && out);
  std::string csv = translate(in->map, kOrder);
  // Cuts the text just after its nth line end. The text must hold at least n of them, since a
  // failed find would wrap end to 0.
  auto firstLines = [](const std::string& text, size_t n) {
    size_t end = 0;
    for (size_t i = 0; i < n; ++i) end = text.find('\n', end) + 1;
    return text.substr(0, end);
  };
  auto p = preview(in->map, kOrder, 3);
  EXPECT_FALSE(p.Err) << p.Err.text();
  // The three records are ISA, GS and ST. The ST line carries the BEG and REF values as well,
  // since those segments start no record.
  EXPECT_EQ(p.Records, 3u);
  EXPECT_FALSE(p.Complete);
  EXPECT_EQ(p.Output, firstLines(csv, 3));
  p = preview(in->map, kOrder, 1000);
  EXPECT_TRUE(p.Complete);
  EXPECT_EQ(p.Output, csv);
  // One record per CSV line: N3 and PO1 count twice, which takes the 12 record names to 14.
  EXPECT_EQ(p.Records, 14u);

  // Flat input: the X12 of the first records read.
  p = preview(out->map, csv, 3);
  EXPECT_FALSE(p.Err) << p.Err.text();
  EXPECT_EQ(p.Records, 3u);
  // The third record alone gives four segments, ST, BEG and both REF. Nothing follows them: a
  // preview that stops early writes no SE, GE or IEA.
  EXPECT_EQ(p.Output.substr(p.Output.find("ST*")),
            "ST*850*0001~BEG*00*SA*PO-1**20240314~REF*DP*038~REF*IA*12345~")
      << p.Output;
}

TEST(MapPreview, ALoopingScriptEndsAtTheStepLimit) {
  auto in = fromSample(kOrder, options("input"));
  ASSERT_TRUE(in);
  const std::string loop = "{{ range 1000000000 }}{{ end }}";
  // The editor's Test button.
  tscript::Scripts scripts;
  auto tested = scripts.CompileAndTest(loop, "x");
  ASSERT_FALSE(tested);
  const std::string limit = "evaluation exceeds 10000000 steps";
  EXPECT_TRUE(tested.error().text().ends_with(limit)) << tested.error().text();
  // The item stays owned by the map, so the script set through this pointer is the one both
  // previews below run.
  mapping::Item* item = in->map.Items[3].get();
  item->Function = loop;
  auto p = preview(in->map, kOrder, 100);
  EXPECT_EQ(
      p.Err.text().rfind(
          fmt::format("function failed on item {} with error: template: {}:", item->ID, item->ID),
          0),
      0u)
      << p.Err.text();
  // The same limit holds in a run as in the editor's test; only the text in front differs, naming
  // the item.
  EXPECT_TRUE(p.Err.text().ends_with(limit)) << p.Err.text();

  // A run that is stopped stops the script, long before the step limit, and
  // ends as stopped.
  base::CancelSource cancel;
  cancel.cancel();
  parser::StringSource input(kOrder);
  p = mapping::preview(cancel.context(), in->map, input, 100);
  EXPECT_TRUE(p.Err.text().starts_with(fmt::format("function failed on item {}", item->ID)))
      << p.Err.text();
  // The message names the item, yet the error still counts as canceled, so wrapping it must keep
  // the cause.
  EXPECT_TRUE(base::isCanceled(p.Err)) << p.Err.text();
}

}  // namespace
