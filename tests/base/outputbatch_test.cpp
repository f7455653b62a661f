/*
 * Drives base::OutputBatch with real files in a temporary folder: outputs are opened and written,
 * gathered into units with their steps, submitted, and looked for on disk before and after the
 * commit. The output helper opens and writes through the batch that later receives the unit, and
 * names lists a folder so that its content can be compared whole. Checks on staged files have to
 * stand between submit and commit, because the commit moves them away. Some commits are explicit,
 * others are set off by a limit, and one batch is destroyed without any.
 */
#include "base/outputbatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/staged.h"
#include "support/tempdir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

Names names(const std::string& dir) {
  Names out;
  // With an error code a folder that cannot be read gives an empty list instead of an exception.
  // The sort is needed because directory iteration has no fixed order.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Opens an output for `target` in `batch` and writes `text` into it.
base::AtomicFile output(base::OutputBatch& batch, const std::string& target,
                        const std::string& text) {
  base::AtomicFile file;
  // The fatal ASSERT macros need a function that returns void, so a helper that returns the file
  // has to use EXPECT.
  EXPECT_FALSE(batch.open(file, target));
  EXPECT_FALSE(file.write(text));
  return file;
}

TEST(OutputBatch, OutputsAppearAtTheCommitAndNeverReplaceAFile) {
  TempDir dir;
  writeFile(dir / "a.x12", "older");
  std::vector<std::pair<std::string, std::string>> taken;
  std::vector<std::string> placed;
  base::OutputBatch batch;
  batch.onNameTaken = [&](const std::string& name, const std::string& got) {
    taken.emplace_back(name, got);
  };
  auto record = [&](const std::string& path) { placed.push_back(path); };
  // Two outputs of one unit and one of another unit want names that are taken.
  base::OutputBatch::Unit first, second;
  first.add(output(batch, dir / "a.x12", "one"), record);
  first.add(output(batch, dir / "b.x12", "two"), record);
  // The same target as in the first unit: it competes with the older file and with an output still
  // waiting, so it ends as a.2.x12 after a.1.x12 has gone to the first.
  second.add(output(batch, dir / "a.x12", "three"), record);
  ASSERT_FALSE(batch.submit(std::move(first)));
  ASSERT_FALSE(batch.submit(std::move(second)));
  // Until the commit everything lies in the staging folder, where no task looks.
  EXPECT_EQ(names(dir.str()), (Names{".vemotmp", "a.x12"}));
  // Two of the outputs share a target, yet each has a staged file of its own.
  EXPECT_EQ(names(dir / ".vemotmp").size(), 3u);

  ASSERT_FALSE(batch.commit());
  EXPECT_EQ(readFile(dir / "a.x12"), "older");
  EXPECT_EQ(readFile(dir / "a.1.x12"), "one");
  EXPECT_EQ(readFile(dir / "b.x12"), "two");
  EXPECT_EQ(readFile(dir / "a.2.x12"), "three");
  EXPECT_EQ(placed, (Names{dir / "a.1.x12", dir / "b.x12", dir / "a.2.x12"}));
  using Taken = std::vector<std::pair<std::string, std::string>>;
  // b.x12 was free, so it is placed without a call to onNameTaken.
  EXPECT_EQ(taken, (Taken{{dir / "a.x12", dir / "a.1.x12"}, {dir / "a.x12", dir / "a.2.x12"}}));
  EXPECT_TRUE(names(dir / ".vemotmp").empty());
}

TEST(OutputBatch, StepsRunInOrderOnlyOnceTheirOutputsAreInPlace) {
  TempDir dir;
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "done");
  base::OutputBatch batch;
  std::vector<std::string> seen;
  for (std::string name : {"a", "b", "c"}) {
    writeFile(dir / ("in/" + name), "input " + name);
    base::OutputBatch::Unit unit;
    unit.add(output(batch, dir / (name + ".out"), "output of " + name));
    // The step runs at the commit, after this turn of the loop is over, so name is captured by
    // value; the batch-wide objects outlive it and go by reference.
    unit.then(
        [&, name] {
          // Every output of the batch is whole under its name before any input moves.
          for (std::string other : {"a", "b", "c"}) {
            EXPECT_EQ(readFile(dir / (other + ".out")), "output of " + other) << name;
          }
          seen.push_back(name);
          fs::rename(dir / ("in/" + name), dir / ("done/" + name));
          return base::Error();
        },
        {dir / "in", dir / "done"});
    unit.onDone([&, name](const base::Error& err) {
      EXPECT_FALSE(err) << err.text();
      seen.push_back(name + " done");
    });
    ASSERT_FALSE(batch.submit(std::move(unit)));
  }
  EXPECT_TRUE(seen.empty());
  ASSERT_FALSE(batch.commit());
  // The steps of all three units come before the first onDone, not unit by unit.
  EXPECT_EQ(seen, (Names{"a", "b", "c", "a done", "b done", "c done"}));
  EXPECT_EQ(names(dir / "done"), (Names{"a", "b", "c"}));
}

TEST(OutputBatch, AUnitThatCannotBePlacedKeepsItsInputAndSparesTheOthers) {
  TempDir dir;
  // A name so long that no numbered variant of it fits in a folder entry.
  std::string longName(254, 'n');
  // 254 bytes fit the usual limit of 255 for one name, so this file can be written, while a
  // numbered name such as one with ".1" added comes to 256.
  writeFile(dir / longName, "taken");
  base::OutputBatch batch;
  bool stepRan = false;
  base::Error heard;
  base::OutputBatch::Unit bad, good;
  bad.add(output(batch, dir / longName, "cannot be placed"));
  bad.then([&] {
    stepRan = true;
    return base::Error();
  });
  bad.onDone([&](const base::Error& err) { heard = err; });
  good.add(output(batch, dir / "good.x12", "placed"));
  // Submitting succeeds even for the bad unit; its error shows only when the commit tries to place
  // it.
  ASSERT_FALSE(batch.submit(std::move(bad)));
  ASSERT_FALSE(batch.submit(std::move(good)));
  base::Error err = batch.commit();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), heard.text());
  EXPECT_EQ(err.text(), "rename " + base::numberedName(dir / longName, 1) + ": File name too long");
  EXPECT_FALSE(stepRan);
  EXPECT_EQ(readFile(dir / longName), "taken");
  EXPECT_EQ(readFile(dir / "good.x12"), "placed");
  EXPECT_TRUE(names(dir / ".vemotmp").empty());
}

TEST(OutputBatch, SubmitCommitsAtTheLimits) {
  TempDir dir;
  base::OutputBatch byFiles({.files = 2, .bytes = 1 << 20});
  for (std::string name : {"a", "b"}) {
    base::OutputBatch::Unit unit;
    unit.add(output(byFiles, dir / name, "x"));
    // With a limit of 2 files, the submit of b reaches it and places both a and b, though commit
    // is never called here.
    ASSERT_FALSE(byFiles.submit(std::move(unit)));
  }
  EXPECT_EQ(names(dir.str()), (Names{".vemotmp", "a", "b"}));

  base::OutputBatch byBytes({.files = 100, .bytes = 10});
  base::OutputBatch::Unit small, big;
  small.add(output(byBytes, dir / "small", "12345"));
  ASSERT_FALSE(byBytes.submit(std::move(small)));
  EXPECT_FALSE(fs::exists(dir / "small"));
  // small's 5 bytes stay below the limit of 10 and wait; these 10 more bring the total to 15, so
  // the submit places both.
  big.add(output(byBytes, dir / "big", "1234567890"));
  ASSERT_FALSE(byBytes.submit(std::move(big)));
  EXPECT_EQ(readFile(dir / "small"), "12345");
  EXPECT_EQ(readFile(dir / "big"), "1234567890");
}

TEST(OutputBatch, WhatIsNotCommittedGoesAndTheStagingFolderIsTidied) {
  TempDir dir;
  std::string stale = testsupport::stagedByEndedProcess(dir / "old.x12");
  ASSERT_FALSE(stale.empty());
  bool stepRan = false;
  {
    // The inner block ends the batch's life before the checks below, so they see what its
    // destructor leaves behind.
    base::OutputBatch batch;
    base::OutputBatch::Unit unit;
    unit.add(output(batch, dir / "a.x12", "never placed"));
    unit.then([&] {
      stepRan = true;
      return base::Error();
    });
    // Meeting the folder removed what the ended process left.
    EXPECT_FALSE(fs::exists(stale));
    ASSERT_FALSE(batch.submit(std::move(unit)));
  }
  EXPECT_FALSE(stepRan);
  // Not even the staging folder itself is left.
  EXPECT_EQ(names(dir.str()), Names{});
}

}  // namespace
