// vemoedi translate with the demo maps: outputs as the mapper's own run
// writes them, names across files, failures, map errors, standard input.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"
#include "mapping/run.h"

namespace vemoedi_test {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

std::string demo(const std::string& name) {
  return std::string(VEMO_SOURCE_DIR) + "/examples/vemoserver/" + name;
}

// A scratch folder with a copy of a demo map (its control numbers stay
// there) and an output folder.
struct TranslateScratch : Scratch {
  explicit TranslateScratch(const std::string& map = "850_to_csv.tmap") {
    fs::copy_file(demo("maps/" + map), (*this) / "map.tmap");
    fs::create_directory((*this) / "out");
  }
};

// What the mapper's own run writes for one input with the same map.
std::string mapperOutput(const std::string& mapName, const std::string& input) {
  testsupport::TempDir dir;
  fs::copy_file(demo("maps/" + mapName), dir / "map.tmap");
  fs::copy_file(input, dir / "in.edi");
  auto m = mapping::LoadFile(dir / "map.tmap");
  EXPECT_TRUE(m);
  EXPECT_FALSE(mapping::Run(base::Context::background(), *m, dir / "in.edi", dir / "out").Err);
  return readFile(dir / "out");
}

TEST(Translate, EachFileAsTheMapperWritesItWithNamesAcrossFiles) {
  TranslateScratch s;
  fs::copy_file(demo("mapin/po-1001.edi"), s / "a.edi");
  fs::copy_file(demo("mapin/po-1001.edi"), s / "b[1].edi");
  auto r = s.run({"translate", "--map", "map.tmap", "a.edi", "b[1].edi", "--out",
                  "out/$inputfile_$count.csv"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "out/a_1.csv\nout/b[1]_2.csv\n");
  std::string expected = mapperOutput("850_to_csv.tmap", demo("mapin/po-1001.edi"));
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(readFile(s / "out/a_1.csv"), expected);
  EXPECT_EQ(readFile(s / "out/b[1]_2.csv"), expected);
}

// An output never replaces a file: a taken name gets a number, the path
// printed is the one written, and a note says so.
TEST(Translate, ATakenOutputNameGetsANumberAndANote) {
  TranslateScratch s;
  fs::copy_file(demo("mapin/po-1001.edi"), s / "a.edi");
  writeFile(s / "out/a_1.csv", "yesterday's output");
  auto r = s.run({"translate", "--map", "map.tmap", "a.edi", "--out", "out/$inputfile_$count.csv"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "vemoedi: out/a_1.csv exists; the output is out/a_1.1.csv\n");
  EXPECT_EQ(r.out, "out/a_1.1.csv\n");
  EXPECT_EQ(readFile(s / "out/a_1.csv"), "yesterday's output");
  EXPECT_EQ(readFile(s / "out/a_1.1.csv"),
            mapperOutput("850_to_csv.tmap", demo("mapin/po-1001.edi")));
}

// A file that fails leaves no output, is reported in the mapper's words, and
// the next file is translated.
TEST(Translate, AFailedFileIsReportedAndTheNextTranslated) {
  TranslateScratch s;
  writeFile(s / "bad.edi", std::string(200, 'x'));
  fs::copy_file(demo("mapin/po-1001.edi"), s / "good.edi");
  auto r =
      s.run({"translate", "--map=map.tmap", "--out=out/$inputfile.csv", "bad.edi", "good.edi"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "vemoedi: file: \"bad.edi\", parser: file does not start with ISA\n");
  EXPECT_EQ(r.out, "out/good.csv\n");
  EXPECT_EQ(s.names("out"), std::vector<std::string>{"good.csv"});
}

TEST(Translate, StandardInputIsNamedStdin) {
  TranslateScratch s;
  auto r = s.run({"translate", "--map", "map.tmap", "--out", "out/$inputfile.csv", "-"},
                 readFile(demo("mapin/po-1001.edi")));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "out/stdin.csv\n");
  EXPECT_EQ(readFile(s / "out/stdin.csv"),
            mapperOutput("850_to_csv.tmap", demo("mapin/po-1001.edi")));
}

// A map that cannot be loaded or run stops the command before any file.
TEST(Translate, MapErrorsEndBeforeAnyFile) {
  TranslateScratch s;
  fs::copy_file(demo("mapin/po-1001.edi"), s / "a.edi");
  std::string map = readFile(s / "map.tmap");
  size_t second = map.find('\n') + 1;
  size_t third = map.find('\n', second) + 1;
  // The first item twice: its ID is no longer unique.
  writeFile(s / "twice.tmap", map.substr(0, third) + map.substr(second));
  struct Case {
    std::string map, err;
  };
  const Case cases[] = {
      {"missing.tmap", "vemoedi: open missing.tmap: No such file or directory\n"},
      {"twice.tmap",
       "vemoedi: map has non-unique IDs. Duplicate ID: 1. Reindex map or fix manually.\n"},
  };
  for (const Case& c : cases) {
    auto r = s.run({"translate", "--map", c.map, "--out", "out/x.csv", "a.edi"});
    EXPECT_EQ(r.exitCode, 2) << c.map;
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(s.names("out").empty());
  }
}

}  // namespace
}  // namespace vemoedi_test
