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
  // A script that does not parse in the first item after the header.
  std::string badScript = map.substr(0, second) + "1,S,ISA,ISA,{{ .Input,0,-1,[ISA]\n";
  writeFile(s / "script.tmap", badScript);
  writeFile(s / "short.tmap", map.substr(0, second) + "1,S,ISA\n");
  const Case cases[] = {
      {"missing.tmap", "vemoedi: open missing.tmap: No such file or directory\n"},
      {"twice.tmap",
       "vemoedi: map has non-unique IDs. Duplicate ID: 1. Reindex map or fix manually.\n"},
      {"script.tmap",
       "vemoedi: map \"script.tmap\", line 2: item 1 \"ISA\" has a script that does not parse: "
       "template: 1:1"},
      {"short.tmap", "vemoedi: map \"short.tmap\": line 2: got 3 fields, expected 8 fields\n"},
  };
  for (const Case& c : cases) {
    auto r = s.run({"translate", "--map", c.map, "--out", "out/x.csv", "a.edi"});
    EXPECT_EQ(r.exitCode, 2) << c.map;
    // The template's own message after its name and line is the engine's.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_TRUE(s.names("out").empty());
  }
}

// --out naming an existing folder means one output per input in it, named
// after the input with the extension of the map's output; a pattern whose
// folder does not exist is refused before anything is translated.
TEST(Translate, OutAsAFolder) {
  TranslateScratch s;
  fs::copy_file(demo("mapin/po-1001.edi"), s / "a.edi");
  fs::copy_file(demo("mapin/po-1001.edi"), s / "b.x12");
  auto r = s.run({"translate", "--map", "map.tmap", "--out", "out", "a.edi", "b.x12"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "out/a.csv\nout/b.csv\n");
  EXPECT_EQ(readFile(s / "out/a.csv"), mapperOutput("850_to_csv.tmap", demo("mapin/po-1001.edi")));

  fs::copy_file(demo("maps/csv_to_850.tmap"), s / "out.tmap");
  fs::copy_file(demo("mapin/po-1002.csv"), s / "c.csv");
  r = s.run({"translate", "--map", "out.tmap", "--out", "out/", "c.csv"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "out/c.x12\n");

  r = s.run({"translate", "--map", "map.tmap", "--out", "nowhere/$inputfile.csv", "a.edi"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err,
            "vemoedi: the folder of --out \"nowhere/$inputfile.csv\" does not exist\nTry "
            "\"vemoedi translate --help\".\n");
  EXPECT_EQ(s.names("out"), (std::vector<std::string>{"a.csv", "b.csv", "c.x12"}));
}

}  // namespace
}  // namespace vemoedi_test
