/*
 * Runs tasks::FileOp on real files in a temporary folder and checks three things afterwards: what
 * is left in in/, what arrived in out/, and which rows the job log holds. The fixture object
 * supplies the folders, the job and a filled-in operation, and gtest builds a new one per test, so
 * no state passes from test to test. Within a test the log grows with every run, so tests that
 * loop over actions and compare rows delete the CSV file between rounds. Together the cases pin
 * down the handling order, limits, passed-over files and what a failed or stopped run leaves
 * behind.
 */
#include "tasks/fileop.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "fsglob/glob.h"
#include "jobfixture.h"
#include "support/staged.h"
#include "support/tempdir.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;
using Names = std::vector<std::string>;

class FileOpTest : public JobFixture {
 protected:
  // The names are written out of order, so a test that expects a.edi and b.edi first cannot pass
  // on creation order alone. Each file holds its own name, which shows whether contents ended up
  // under the right name.
  void fiveFiles() {
    for (const char* n : {"e.edi", "c.edi", "a.edi", "d.edi", "b.edi"}) writeFile(in(n), n);
    writeFile(in("skip.txt"), "not matching");
  }
  // The operation is taken by reference so that a test can read op.count afterwards and run the
  // same object again. The background context is not cancelled here; the test of a stopped job
  // calls Run itself with its own context.
  base::Error run(tasks::FileOp& op) { return op.Run(base::Context::background(), job); }
};

TEST_F(FileOpTest, CopyWithLimitTakesTheFirstFilesInNameOrderEveryRun) {
  fiveFiles();
  auto op = fileOp(tasks::OpCopy, "*.edi", 2);
  ASSERT_FALSE(run(op));
  EXPECT_EQ(op.count, 2);
  EXPECT_EQ(names(out()), (Names{"a.edi", "b.edi"}));
  EXPECT_EQ(readFile(out("a.edi")), "a.edi");
  EXPECT_EQ(names(in()).size(), 6u);  // sources stay

  ASSERT_FALSE(run(op));  // count starts again at 0: the same two again
  EXPECT_EQ(op.count, 2);
  // The second copies never replace the first: they get numbers, and rows say so.
  EXPECT_EQ(names(out()), (Names{"a.1.edi", "a.edi", "b.1.edi", "b.edi"}));
  // The copy rows of the second run still name the wanted destination a.edi; the number shows only
  // in the "name taken" rows, and those follow both copy rows instead of being interleaved with
  // them.
  EXPECT_EQ(rows(), (std::vector<Row>{{"copy", in("a.edi"), out("a.edi")},
                                      {"copy", in("b.edi"), out("b.edi")},
                                      {"copy", in("a.edi"), out("a.edi")},
                                      {"copy", in("b.edi"), out("b.edi")},
                                      {"name taken", out("a.edi"), out("a.1.edi")},
                                      {"name taken", out("b.edi"), out("b.1.edi")}}));
}

TEST_F(FileOpTest, ANameTakenInTheDestinationGetsANumberAndARow) {
  for (std::int64_t action : {tasks::OpCopy, tasks::OpMove}) {
    // Both actions share one fixture, so the output folder and the log start afresh. Otherwise the
    // move round would find the a.1.edi of the copy round and read its rows too.
    std::filesystem::remove_all(tmp / "out");
    std::filesystem::create_directories(out());
    std::filesystem::remove(job.prefix + ".csv");
    writeFile(in("a.edi"), "second day");
    writeFile(out("a.edi"), "first day");
    auto op = fileOp(action, "*.edi");
    ASSERT_FALSE(run(op)) << op.String();
    EXPECT_EQ(readFile(out("a.edi")), "first day") << op.String();
    EXPECT_EQ(readFile(out("a.1.edi")), "second day") << op.String();
    EXPECT_EQ(names(out()), (Names{"a.1.edi", "a.edi"})) << op.String();
    std::string row(tasks::fopName(action));
    EXPECT_EQ(rows(), (std::vector<Row>{{row, in("a.edi"), out("a.edi")},
                                        {"name taken", out("a.edi"), out("a.1.edi")}}))
        << op.String();
  }
  // This holds because the move comes last in the list: the copy round leaves its source in in/.
  EXPECT_EQ(names(in()), Names{});
}

TEST_F(FileOpTest, LimitsAndTheSequentialMove) {
  struct Case {
    std::int64_t action, limit;
    Names leftIn, inOut;
  };
  // Limit 0 means no limit, so all five files move, while 3 moves a, b and c and leaves d and e.
  // Limit -1 moves a single file, the same outcome as the sequential move without a limit.
  // Deleting with limit 2 removes a and b and puts nothing into out/.
  const Case cases[] = {
      {tasks::OpMove, 0, {"skip.txt"}, {"a.edi", "b.edi", "c.edi", "d.edi", "e.edi"}},
      {tasks::OpMove, 3, {"d.edi", "e.edi", "skip.txt"}, {"a.edi", "b.edi", "c.edi"}},
      {tasks::OpMove, -1, {"b.edi", "c.edi", "d.edi", "e.edi", "skip.txt"}, {"a.edi"}},
      {tasks::OpMoveSequential, 0, {"b.edi", "c.edi", "d.edi", "e.edi", "skip.txt"}, {"a.edi"}},
      {tasks::OpDelete, 2, {"c.edi", "d.edi", "e.edi", "skip.txt"}, {}},
  };
  for (const Case& c : cases) {
    // Each case needs the same six files to start from. The log is left to grow, since no row is
    // compared here.
    std::filesystem::remove_all(in());
    std::filesystem::remove_all(out());
    std::filesystem::create_directories(in());
    std::filesystem::create_directories(out());
    fiveFiles();
    auto op = fileOp(c.action, "*.edi", c.limit);
    ASSERT_FALSE(run(op)) << op.String();
    EXPECT_EQ(names(in()), c.leftIn) << op.String() << " limit " << c.limit;
    EXPECT_EQ(names(out()), c.inOut) << op.String() << " limit " << c.limit;
  }
}

TEST_F(FileOpTest, MoveAndDeleteLogEachFileBeforeHandlingIt) {
  writeFile(in("1.edi"), "one");
  writeFile(in("2.edi"), "two");
  auto move = fileOp(tasks::OpMoveSequential, "*.edi");
  ASSERT_FALSE(run(move));
  EXPECT_EQ(readFile(out("1.edi")), "one");
  // The sequential move took only 1.edi, so "*" now finds just 2.edi.
  auto del = fileOp(tasks::OpDelete, "*");
  ASSERT_FALSE(run(del));
  EXPECT_EQ(names(in()), Names{});
  EXPECT_EQ(rows(),
            (std::vector<Row>{{"move", in("1.edi"), out("1.edi")}, {"delete", in("2.edi"), ""}}));
}

TEST_F(FileOpTest, PatternsAreCaseSensitiveAndMayNameSubfolders) {
  writeFile(in("A.EDI"), "upper");
  writeFile(in("b.edi"), "lower");
  std::filesystem::create_directories(in("2024"));
  writeFile(in("2024/c.edi"), "nested");
  auto op = fileOp(tasks::OpCopy, "*.edi");
  ASSERT_FALSE(run(op));
  EXPECT_EQ(names(out()), Names{"b.edi"});
  // The folder part of the pattern selects files but is not recreated: 2024/c.edi arrives as plain
  // c.edi. The first pattern, without a slash, did not reach into 2024.
  auto nested = fileOp(tasks::OpCopy, "[0-9]*/*.edi");
  ASSERT_FALSE(run(nested));
  EXPECT_EQ(names(out()), (Names{"b.edi", "c.edi"}));
}

TEST_F(FileOpTest, IfContainsLooksOnlyAtTheFirst1024Bytes) {
  writeFile(in("early.edi"), "ISA*00*MARKER~" + std::string(5000, 'x'));
  // MARKER occupies offsets 1020 to 1025, so the first 1024 bytes end after "MARK" and the text is
  // not found.
  writeFile(in("late.edi"), std::string(1020, 'x') + "MARKER");  // straddles byte 1024
  writeFile(in("none.edi"), "nothing");
  auto op = fileOp(tasks::OpCopy, "*.edi");
  op.IfContains = "MARKER";
  ASSERT_FALSE(run(op));
  EXPECT_EQ(names(out()), Names{"early.edi"});
  // Files turned away by the text check are not counted.
  EXPECT_EQ(op.count, 1);
}

TEST_F(FileOpTest, PollingReportsTheFirstMatchingFileOrRestarts) {
  auto poll = fileOp(tasks::OpPolling, "*.edi");
  EXPECT_TRUE(run(poll).is(serv::ErrJobRestart));

  writeFile(in("b.edi"), "no marker");
  poll.IfContains = "ISA";
  EXPECT_TRUE(run(poll).is(serv::ErrJobRestart));  // the only file lacks the text
  EXPECT_EQ(rows(), std::vector<Row>{});

  writeFile(in("c.edi"), "ISA");
  writeFile(in("d.edi"), "ISA");
  // b.edi sorts first but lacks the text, so c.edi is the one reported. d.edi matches as well and
  // gets no row.
  EXPECT_FALSE(run(poll));
  EXPECT_EQ(rows(), (std::vector<Row>{{"file", in("c.edi"), ""}}));
  EXPECT_EQ(names(in()).size(), 3u);  // polling leaves files alone
}

TEST_F(FileOpTest, MissingSourceFolderFailsEveryAction) {
  // The loop relies on the action constants being consecutive from OpCopy to OpWatch. Polling and
  // watching are included: for them a missing folder is an error too, not a reason to restart or
  // wait.
  for (std::int64_t action = tasks::OpCopy; action <= tasks::OpWatch; ++action) {
    auto op = fileOp(action, "*");
    op.Dir = tmp / "absent";
    EXPECT_EQ(run(op).text(), "Path does not exist: " + op.Dir) << op.String();
  }
  EXPECT_EQ(rows(), std::vector<Row>{});
}

TEST_F(FileOpTest, BadInputFailsAndLeavesEveryFileWhereItWas) {
  fiveFiles();
  auto badPattern = fileOp(tasks::OpMove, "[a-");
  EXPECT_TRUE(run(badPattern).is(fsglob::ErrBadPattern));
  EXPECT_EQ(run(badPattern).text(), "syntax error in pattern");

  auto noDest = fileOp(tasks::OpMove, "*.edi");
  noDest.DestDir = tmp / "missing";
  // The operator / binds tighter than +, so the path under tmp is joined before the text is put
  // together. A move reports the failed rename with both paths, the copy below only the
  // destination it could not open.
  EXPECT_EQ(run(noDest).text(),
            "rename " + in("a.edi") + " " + tmp / "missing/a.edi" + ": No such file or directory");
  auto noDestCopy = fileOp(tasks::OpCopy, "*.edi");
  noDestCopy.DestDir = tmp / "missing";
  EXPECT_EQ(run(noDestCopy).text(),
            "open " + tmp / "missing/a.edi" + ": No such file or directory");

  EXPECT_EQ(names(in()), (Names{"a.edi", "b.edi", "c.edi", "d.edi", "e.edi", "skip.txt"}));
  EXPECT_EQ(names(out()), Names{});
  // The row of the failing file is written before the step fails.
  EXPECT_EQ(rows(), (std::vector<Row>{{"move", in("a.edi"), tmp / "missing/a.edi"},
                                      {"copy", in("a.edi"), tmp / "missing/a.edi"}}));
}

TEST_F(FileOpTest, DestinationThatIsTheSourceFailsAndKeepsTheFile) {
  writeFile(in("a.edi"), "precious");
  std::filesystem::create_hard_link(in("a.edi"), in("link.x12"));
  // The content is read back after every action because a copy that opened its destination for
  // writing first would empty the only copy of the data.
  for (std::int64_t action : {tasks::OpCopy, tasks::OpMove, tasks::OpMoveSequential}) {
    auto op = fileOp(action, "a.edi");
    op.DestDir = tmp / "in/../in/";  // same folder, spelt differently
    EXPECT_EQ(run(op).text(), "Source and destination are the same file: " + in("a.edi"));
    EXPECT_EQ(readFile(in("a.edi")), "precious");
  }
  // A second name of the same file counts as the same file.
  std::filesystem::create_directories(tmp / "alias");
  // POSIX rename between two hard links of one file reports success and removes neither name, so a
  // move that trusted it would look done with the source still there. The test asks for an error
  // instead.
  std::filesystem::create_hard_link(in("a.edi"), tmp / "alias/a.edi");
  auto op = fileOp(tasks::OpMove, "a.edi");
  op.DestDir = tmp / "alias";
  EXPECT_EQ(run(op).text(), "Source and destination are the same file: " + in("a.edi"));
  EXPECT_EQ(readFile(in("a.edi")), "precious");
  EXPECT_EQ(names(in()), (Names{"a.edi", "link.x12"}));
}

TEST_F(FileOpTest, FailingStepStopsTheWalk) {
  fiveFiles();
  std::filesystem::create_directories(in("a0.edi"));  // a folder among the inputs: passed over
  // The third file's destination is the file itself under a second name.
  std::filesystem::create_hard_link(in("c.edi"), out("c.edi"));
  auto op = fileOp(tasks::OpCopy, "*.edi");
  EXPECT_EQ(run(op).text(), "Source and destination are the same file: " + in("c.edi"));
  // The copies made before the failure are in place.
  EXPECT_EQ(names(out()), (Names{"a.edi", "b.edi", "c.edi"}));
  EXPECT_EQ(readFile(out("b.edi")), "b.edi");
  // a.edi and b.edi are counted, the failing c.edi is not. It does have a log row, which makes
  // three rows in all; the folder a0.edi has none, and d.edi and e.edi are not reached.
  EXPECT_EQ(op.count, 2);
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(FileOpTest, LinksAndSpecialFilesArePassedOverWithAWarning) {
  // An outsider's folder: a link to a private file, a link to an endless
  // device and a pipe without a writer must never be read.
  writeFile(tmp / "secret", "private key");
  ::chmod((tmp / "secret").c_str(), 0600);
  writeFile(in("a.edi"), "order");
  std::filesystem::create_symlink(tmp / "secret", in("s.edi"));
  std::filesystem::create_symlink("/dev/zero", in("z.edi"));
  ASSERT_EQ(::mkfifo(in("p.edi").c_str(), 0600), 0);
  // Builds the expected warning rows in the order the paths are given, which must be name order to
  // match the log.
  auto warnings = [&](const std::vector<std::string>& paths) {
    std::vector<Row> want;
    for (const auto& path : paths) {
      std::string what = path == in("p.edi") ? "named pipe" : "symbolic link";
      want.push_back({"WARNING", path, "not a regular file: " + what});
    }
    return want;
  };
  auto copy = fileOp(tasks::OpCopy, "*.edi");
  // The text filter makes the task look inside candidates, so opening the pipe would block the
  // test. "order" contains the letter, so a.edi still passes.
  copy.IfContains = "o";
  ASSERT_FALSE(run(copy));
  EXPECT_EQ(names(out()), Names{"a.edi"});
  auto want = std::vector<Row>{{"copy", in("a.edi"), out("a.edi")}};
  for (const auto& row : warnings({in("p.edi"), in("s.edi"), in("z.edi")})) want.push_back(row);
  EXPECT_EQ(rows(), want);

  for (std::int64_t action : {tasks::OpMove, tasks::OpDelete, tasks::OpPolling}) {
    std::filesystem::remove(job.prefix + ".csv");
    // The pattern leaves a.edi out, so nothing usable matches. Polling then asks for a restart,
    // while move and delete end without an error; the two checks below admit no other outcome.
    auto op = fileOp(action, "[psz].edi");
    base::Error err = run(op);
    EXPECT_EQ(err.is(serv::ErrJobRestart), action == tasks::OpPolling) << op.String();
    EXPECT_FALSE(err && !err.is(serv::ErrJobRestart)) << err.text();
    EXPECT_EQ(rows(), warnings({in("p.edi"), in("s.edi"), in("z.edi")})) << op.String();
  }
  EXPECT_EQ(names(in()), (Names{"a.edi", "p.edi", "s.edi", "z.edi"}));
  EXPECT_EQ(names(out()), Names{"a.edi"});
  EXPECT_EQ(readFile(tmp / "secret"), "private key");
}

TEST_F(FileOpTest, StaleStagedCopiesOfAnEndedProcessGoWhenACopyStarts) {
  std::string stale = testsupport::stagedByEndedProcess(out("a.edi"));
  // An empty path would make the exists() check further down pass without testing anything.
  ASSERT_FALSE(stale.empty());
  writeFile(in("a.edi"), "new");
  auto op = fileOp(tasks::OpCopy, "*.edi");
  ASSERT_FALSE(run(op));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_EQ(names(out()), Names{"a.edi"});  // no staging folder left either
  EXPECT_EQ(readFile(out("a.edi")), "new");
}

TEST_F(FileOpTest, StoppedJobHandlesNoFile) {
  fiveFiles();
  base::CancelSource src;
  // Cancelled before Run begins, so even the first file must stay where it is.
  src.cancel();
  auto op = fileOp(tasks::OpMove, "*.edi");
  EXPECT_TRUE(op.Run(src.context(), job).is(serv::Canceled));
  EXPECT_EQ(names(out()), Names{});
}

TEST_F(FileOpTest, UnknownActionIsAnUnexpectedFailure) {
  auto op = fileOp(9, "*");
  try {
    (void)run(op);
    // Reached only if Run returns. An unknown action has to throw; an error value as the result
    // would fail the test.
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "unexpected file operation");
  }
}

}  // namespace
