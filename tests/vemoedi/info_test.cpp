// vemoedi info: every shared sample against the counts of the samples'
// index, the exact text for a made interchange, and reader errors.
#include "info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "fixture.h"
#include "support/x12gen.h"

namespace vemoedi_test {
namespace {

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string piece; std::getline(in, piece, sep);) out.push_back(piece);
  return out;
}

std::set<std::string> setOf(const std::string& list) {
  auto items = split(list, ',');
  return {items.begin(), items.end()};
}

// One printed block as "key" -> value lines, with the indented tally lines
// of a key under "key/entry".
std::map<std::string, std::string> parseBlock(const std::string& block) {
  std::map<std::string, std::string> out;
  std::string section;
  for (const std::string& line : split(block, '\n')) {
    auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    if (line.rfind("  ", 0) == 0) {
      out[section + "/" + line.substr(2, colon - 2)] = line.substr(colon + 2);
    } else {
      section = line.substr(0, colon);
      out[section] = line.substr(colon + 2);
    }
  }
  return out;
}

// The index lists for each sample its GS08 releases, its transaction sets,
// and its counts of ISA, GS and ST segments and bytes.
TEST(Info, EverySampleMatchesTheIndex) {
  std::ifstream index(sharedDir() + "/x12-samples/index.tsv");
  ASSERT_TRUE(index) << sharedDir();
  std::string header;
  std::getline(index, header);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> args = {"info"};
  for (std::string line; std::getline(index, line);) {
    auto row = split(line, '\t');
    ASSERT_GE(row.size(), 8u) << line;
    rows.push_back(row);
    args.push_back(sample(row[0]));
  }
  ASSERT_GT(rows.size(), 50u);

  // Samples with a byte-order mark before the ISA are described too.
  Scratch s;
  auto r = s.run(args);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> perFile;
  for (size_t from = 0;;) {
    size_t gap = r.out.find("\n\n", from);
    perFile.push_back(r.out.substr(from, gap == std::string::npos ? gap : gap + 1 - from));
    if (gap == std::string::npos) break;
    from = gap + 2;
  }
  ASSERT_EQ(perFile.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row[0]);
    auto info = parseBlock(perFile[i]);
    EXPECT_EQ(info["File"], sample(row[0]));
    EXPECT_EQ(info["Size"], row[7] + " bytes");
    // The reader takes the separators from the fixed places of the ISA
    // header; a header of another length gives other segments than the
    // index counted, and only the size is compared.
    std::string text = testsupport::readFile(sample(row[0]));
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    if (text.size() < 106 || text[103] != text[3]) continue;
    // Indented lines: the blanks after the line end belong to the next tag.
    if (text.find("\n ") != std::string::npos) continue;
    EXPECT_EQ(info["Interchanges"], row[4]);
    EXPECT_EQ(info["Groups"], row[5]);
    EXPECT_EQ(info["Transaction sets"], row[6]);
    std::set<std::string> sets;
    for (const auto& [key, value] : info) {
      if (key.rfind("Transaction sets/", 0) == 0) sets.insert(key.substr(17));
    }
    std::set<std::string> indexed = setOf(row[3]);
    indexed.erase("TA1");  // an interchange acknowledgment is no transaction set
    EXPECT_EQ(sets, indexed);
    // A release text with a blank is the index's note on a malformed GS.
    if (row[2].find(' ') == std::string::npos && row[2] != "TA1" && !row[2].empty()) {
      std::string release = info["Release"].substr(0, info["Release"].find(" ("));
      std::set<std::string> releases;
      for (const auto& item : split(release, ',')) {
        releases.insert(item.substr(item.find_first_not_of(' ')));
      }
      EXPECT_EQ(releases, setOf(row[2]));
    }
  }
}

const std::string kMade =
    "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       *240314*1504*U*00401*"
    "000000101*0*P*>|\r\n"
    "GS*PO*S*R*20240314*1504*1*X*004010|\r\nST*850*0001|\r\nBEG*00*SA*1**20240314|\r\n"
    "SE*3*0001|\r\nST*850*0002|\r\nSE*2*0002|\r\nGE*2*1|\r\n"
    "GS*IN*S*R*20240314*1504*2*X*004010|\r\nST*810*0003|\r\nSE*2*0003|\r\nGE*1*2|\r\n"
    "IEA*2*000000101|\r\n"
    "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       *240314*1504*U*00501*"
    "000000102*0*P*>|\r\n"
    "GS*HC*S*R*20240314*1504*3*X*005010X222A1|\r\nST*837*0001*005010X222A1|\r\nSE*2*0001|\r\n"
    "GE*1*3|\r\nIEA*1*000000102|\r\n";

TEST(Info, ExactTextFromAFileAndFromStandardInput) {
  Scratch s;
  testsupport::writeFile(s / "made.x12", kMade);
  const std::string body =
      "Size: " + std::to_string(kMade.size()) +
      " bytes\n"
      "Separators: segment \"|\", element \"*\", sub-element \">\", line end \"\\r\\n\"\n"
      "Release: 004010, 005010X222A1 (interchange version 00401, 00501)\n"
      "Interchanges: 2\n"
      "Groups: 3\n"
      "  PO 004010: 1\n"
      "  IN 004010: 1\n"
      "  HC 005010X222A1: 1\n"
      "Transaction sets: 4\n"
      "  850: 2\n"
      "  810: 1\n"
      "  837: 1\n"
      "Segments: 19\n";
  auto r = s.run({"info", "made.x12"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "File: made.x12\n" + body);
  r = s.run({"info", "-"}, kMade);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "File: standard input\n" + body);
}

// A file read in stretches on several threads is described as when it is
// read by one reader: every sample, cut after every terminator and in
// stretches of several segments, and files that end in odd ways.
TEST(Info, StretchesOnThreadsGiveTheSameDescription) {
  auto describeFile = [](const std::string& path, valid::ParallelOptions options) {
    auto s = vemoedi::summarizeFile(base::Context::background(), path, path, options);
    return s ? vemoedi::describe(path, *s) : "error: " + s.error().text();
  };
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(sharedDir() + "/x12-samples")) {
    if (e.path().extension() == ".x12") files.push_back(e.path());
  }
  Scratch s;
  std::string made = kMade;
  testsupport::writeFile(s / "trailing.x12", made + "GS*PO*S*R");
  testsupport::writeFile(s / "blank-tail.x12", made + "\r\n\r\n");
  testsupport::writeFile(s / "long.x12", made + "N1*" + std::string(17 << 20, 'A') + "|");
  for (const char* name : {"trailing.x12", "blank-tail.x12", "long.x12"}) files.push_back(s / name);
  ASSERT_GT(files.size(), 50u);
  for (const std::string& file : files) {
    std::string want = describeFile(file, {1});
    for (size_t chunk : {size_t(1), size_t(50), size_t(1000)}) {
      EXPECT_EQ(describeFile(file, {3, chunk}), want) << file << ", stretches of " << chunk;
    }
  }
  EXPECT_EQ(describeFile(s / "long.x12", {1}),
            "error: parser: no segment terminator within 16 MiB");
}

// The program over a large file: the same text on one thread and on three.
TEST(Info, JobsChangeNothingButTheThreads) {
  Scratch s;
  testsupport::writeFile(s / "big.x12", testsupport::repeatFirstSet(kMade, 5 << 20));
  auto one = s.run({"info", "--jobs", "1", "big.x12"});
  auto three = s.run({"info", "big.x12", "--jobs=3"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(three.out, one.out);
  EXPECT_NE(one.out.find("Size: " + std::to_string(std::filesystem::file_size(s / "big.x12"))),
            std::string::npos);
  EXPECT_EQ(s.run({"info", "--jobs", "0", "big.x12"}).exitCode, 2);
}

TEST(Info, ReaderErrorsInTheSplitTasksWords) {
  Scratch s;
  testsupport::writeFile(s / "notx12.txt", std::string(200, 'x'));
  testsupport::writeFile(s / "short.x12", "ISA*00*");
  testsupport::writeFile(s / "made.x12", kMade);
  auto r = s.run({"info", "notx12.txt", "short.x12", "made.x12"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "vemoedi: notx12.txt: parser: file does not start with ISA\n"
            "vemoedi: short.x12: parser: failed detect EDI X12 separators, file is too short\n");
  EXPECT_EQ(r.out.rfind("File: made.x12\n", 0), 0u);
}

}  // namespace
}  // namespace vemoedi_test
