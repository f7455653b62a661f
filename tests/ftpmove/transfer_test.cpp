// Directory passes over FTP, FTPS and SFTP against real servers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>

#include "ftpmove/sftp.h"
#include "remotes.h"
#include "support/staged.h"

namespace ftpmove {
namespace {

using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

// Moves whole folders between a local directory and a server, then compares the names a pass
// reports with what is left on both sides. The Transfer cases run for each Kind through the Remote
// that SetUp makes, while the last two cases build a TlsFTP or an SFTP directly. A moved file
// disappears from its source, so many checks come in pairs: the name has to show up on one side
// and be gone from the other. Connections are opened inside the test body and end before the
// remote they talk to.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Takes a copy, so the caller's order survives. The first test relies on this: it sorts names for
// comparing and then pops the element it added last.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

enum class Kind { FTP, FTPS, SFTP };

// The default branch means a Kind without its own case runs as SFTP. The name lambda at the end of
// the file falls through the same way, so a new Kind has to be added in both places.
std::unique_ptr<Remote> makeRemote(Kind k) {
  switch (k) {
    case Kind::FTP:
      return std::make_unique<PlainFTP>();
    case Kind::FTPS:
      return std::make_unique<TlsFTP>();
    default:
      return std::make_unique<SFTP>();
  }
}

// gtest builds a new fixture for each test and parameter, so no files carry over from one case to
// the next.
struct Transfer : ::testing::TestWithParam<Kind> {
  void SetUp() override { remote = makeRemote(GetParam()); }
  std::unique_ptr<Remote> remote;
  testsupport::TempDir local;
};

TEST_P(Transfer, SendsAndReceivesManyFilesWithTheirNames) {
  std::vector<std::string> names;
  // The space in these names, and the non-ASCII letters in the one added below, have to come
  // through commands and listings unchanged.
  for (int i = 0; i < 40; ++i) names.push_back("order " + std::to_string(i) + ".x12");
  names.push_back("naïve façade ü.x12");
  for (const auto& n : names) writeFile(local / n, "ISA*" + n + "~");
  writeFile(local / "README", "no dot: not matched by *.*");
  // Matched by *.* on the way out but not by *.x12 on the way back, so this one file stays on the
  // server.
  writeFile(local / "upper.X12", "x");
  // The name fits the pattern but the entry is a directory, so it has to stay where it is.
  fs::create_directory(local / "folder.x12");

  auto c = remote->connect();
  ASSERT_TRUE(c) << c.error().text();
  std::vector<std::string> seen;
  Observer obs{[&](const std::string& n) { seen.push_back(n); }, {}, {}, {}};
  Pass sent = c->SendDir({}, local.str(), "*.*", remote->remoteDir(), obs);
  ASSERT_FALSE(sent.err) << sent.err.text();
  // Compared unsorted: the callback has to see the same names in the same order as the pass
  // reports them.
  EXPECT_EQ(sent.names, seen);
  // Added only after the loop that writes the files, because that loop gives each name ISA content
  // and this file holds a single x.
  names.push_back("upper.X12");
  EXPECT_EQ(sorted(sent.names), sorted(names));
  EXPECT_EQ(filesIn(local.str()), (std::vector<std::string>{"README", "folder.x12"}));
  EXPECT_EQ(filesIn(remote->serverDir()), sorted(names));
  names.pop_back();  // the pattern below is case-sensitive
  // After the pop the last name is the non-ASCII one, so this reads that file from the server's
  // disk under its exact name.
  EXPECT_EQ(readFile(remote->serverDir() + "/" + names.back()), "ISA*" + names.back() + "~");

  // Downloads are staged; what a killed receive left goes with the next one.
  testsupport::TempDir back;
  std::string stale = testsupport::stagedByEndedProcess(back / "order 1.x12");
  ASSERT_FALSE(stale.empty());
  Pass got = c->ReceiveDir({}, back.str(), "*.x12", remote->remoteDir());
  ASSERT_FALSE(got.err) << got.err.text();
  EXPECT_EQ(sorted(got.names), sorted(names));
  // An exact listing, so a leftover staging file, whether from the ended process or from this
  // pass, would show up as an extra name.
  EXPECT_EQ(filesIn(back.str()), sorted(names));
  EXPECT_EQ(filesIn(remote->serverDir()), std::vector<std::string>{"upper.X12"});
  EXPECT_EQ(readFile(back / "order 7.x12"), "ISA*order 7.x12~");
  EXPECT_FALSE(c->Close());
}

TEST_P(Transfer, EmptyFoldersAndFoldersThatMatch) {
  auto c = remote->connect();
  ASSERT_TRUE(c) << c.error().text();
  // Nothing to move counts as success with an empty list, not as an error, in both directions.
  Pass none = c->ReceiveDir({}, local.str(), "*", remote->remoteDir());
  EXPECT_FALSE(none.err) << none.err.text();
  EXPECT_TRUE(none.names.empty());
  Pass nothing = c->SendDir({}, local.str(), "*", remote->remoteDir());
  EXPECT_FALSE(nothing.err) << nothing.err.text();
  EXPECT_TRUE(nothing.names.empty());

  fs::create_directory(remote->serverDir() + "/sub.x12");
  writeFile(remote->serverDir() + "/in.x12", "ISA");
  Pass got = c->ReceiveDir({}, local.str(), "*.x12", remote->remoteDir());
  ASSERT_FALSE(got.err) << got.err.text();
  EXPECT_EQ(got.names, std::vector<std::string>{"in.x12"});
  EXPECT_EQ(filesIn(remote->serverDir()), std::vector<std::string>{"sub.x12"});
  EXPECT_EQ(filesIn(local.str()), std::vector<std::string>{"in.x12"});
}

TEST_P(Transfer, AStopBetweenFilesEndsThePassAndKeepsTheRecordOfFilesMoved) {
  for (int i = 1; i <= 6; ++i) writeFile(local / ("f" + std::to_string(i) + ".txt"), "x");
  auto c = remote->connect();
  ASSERT_TRUE(c) << c.error().text();
  base::CancelSource stop;
  Observer obs{[&](const std::string& n) {
                 // Runs while the third file is being reported, so that file still counts as sent
                 // and the stop takes effect before f4.txt.
                 if (n == "f3.txt") stop.cancel();
               },
               {},
               {},
               {}};
  Pass sent = c->SendDir(stop.context(), local.str(), "*.txt", remote->remoteDir(), obs);
  EXPECT_TRUE(sent.err.is(ErrStopped)) << sent.err.text();
  EXPECT_EQ(sent.err.text(), "stopped");
  // Not sorted before comparing, so the pass also has to take the files in name order.
  EXPECT_EQ(sent.names, (std::vector<std::string>{"f1.txt", "f2.txt", "f3.txt"}));
  EXPECT_EQ(filesIn(remote->serverDir()), sent.names);
  EXPECT_EQ(filesIn(local.str()), (std::vector<std::string>{"f4.txt", "f5.txt", "f6.txt"}));

  auto again = remote->connect();
  ASSERT_TRUE(again) << again.error().text();
  base::CancelSource stop2;
  Observer obs2{[&](const std::string&) { stop2.cancel(); }, {}, {}, {}};
  testsupport::TempDir back;
  // Received files are recorded once they are safe here, a group at a time;
  // a stop then keeps the server from deleting the rest of the group, which
  // stays on both sides, recorded.
  Pass got = again->ReceiveDir(stop2.context(), back.str(), "*.txt", remote->remoteDir(), obs2);
  EXPECT_EQ(got.err.text(), "stopping");
  EXPECT_EQ(got.names, (std::vector<std::string>{"f1.txt", "f2.txt", "f3.txt"}));
  EXPECT_EQ(filesIn(back.str()), got.names);
}

// The send folder is written by others: a link could carry a file from
// elsewhere to the partner and a named pipe would hold the pass forever.
TEST_P(Transfer, LinksAndSpecialFilesAreNotSent) {
  testsupport::TempDir outside;
  writeFile(outside / "secret.x12", "not for the partner");
  writeFile(local / "a.x12", "ISA");
  // The target is a regular file, so a check that follows links would accept it. The pass has to
  // look at the entry itself.
  fs::create_symlink(outside / "secret.x12", local / "link.x12");
  ASSERT_EQ(::mkfifo((local / "pipe.x12").c_str(), 0600), 0);
  auto c = remote->connect();
  ASSERT_TRUE(c) << c.error().text();
  std::vector<std::string> skipped;
  Observer obs{{},
               [&](const std::string& name, const std::string& why) {
                 skipped.push_back(name + ": " + why);
               },
               {},
               {}};
  Pass sent = c->SendDir({}, local.str(), "*.x12", remote->remoteDir(), obs);
  // Entries passed over are reported to the observer and do not make the pass fail.
  ASSERT_FALSE(sent.err) << sent.err.text();
  EXPECT_EQ(sent.names, std::vector<std::string>{"a.x12"});
  EXPECT_EQ(filesIn(remote->serverDir()), std::vector<std::string>{"a.x12"});
  EXPECT_EQ(
      skipped,
      (std::vector<std::string>{
          "link.x12: passed over " + (local / "link.x12") + ": not a regular file: symbolic link",
          "pipe.x12: passed over " + (local / "pipe.x12") + ": not a regular file: named pipe"}));
  EXPECT_EQ(filesIn(local.str()), (std::vector<std::string>{"link.x12", "pipe.x12"}));
}

TEST_P(Transfer, CloseReleasesEverySocket) {
  auto openFds = [] {
    // Listing the folder opens a descriptor of its own. It is counted in both measurements and so
    // cancels out.
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  auto before = openFds();
  {
    auto c = remote->connect();
    ASSERT_TRUE(c) << c.error().text();
    writeFile(local / "a.txt", "a");
    ASSERT_FALSE(c->SendDir({}, local.str(), "*.txt", remote->remoteDir()).err);
    EXPECT_FALSE(c->Close());
  }
  EXPECT_EQ(openFds(), before);
}

TEST(Links, ALinkInAUnixListingIsPassedOver) {
  TlsFTP remote;
  writeFile(remote.serverDir() + "/real.x12", "ISA");
  // The link points to its neighbour. If it were followed, the same content would arrive a second
  // time as link.x12.
  fs::create_symlink("real.x12", remote.serverDir() + "/link.x12");
  testsupport::TempDir local;
  auto c = remote.connect();
  ASSERT_TRUE(c) << c.error().text();
  Pass got = c->ReceiveDir({}, local.str(), "*.x12", remote.remoteDir());
  ASSERT_FALSE(got.err) << got.err.text();
  EXPECT_EQ(got.names, std::vector<std::string>{"real.x12"});
  EXPECT_EQ(filesIn(local.str()), std::vector<std::string>{"real.x12"});
}

// An SFTP download asks for no more reads than the size the listing gave
// reaches, and for more as the file goes on: whatever that size was, every
// file arrives whole, and one session takes many files in turn.
TEST(SFTPDownload, FilesArriveWholeWhateverSizeWasExpected) {
  SFTP remote;
  auto s = SFTPSession::connect({}, remote.server().addr(), remote.server().user(),
                                remote.server().password(), remote.knownHosts(), {});
  ASSERT_TRUE(s) << s.error().text();
  // The sizes below sit around this unit: one byte less, exactly one, one byte more, whole
  // multiples, and a multiple with a tail of 5 bytes.
  constexpr std::uint64_t kChunk = 64 * 1024;
  testsupport::TempDir local;
  int n = 0;
  for (std::uint64_t size : {std::uint64_t(0), std::uint64_t(1), kChunk - 1, kChunk, kChunk + 1,
                             3 * kChunk, 16 * kChunk + 5, 40 * kChunk}) {
    std::string content(size, '\0');
    // The i / kChunk term shifts the letters by one more per chunk, so swapped or repeated
    // neighbours change the content: byte 0 is 'a' and byte 65536 is 'j'.
    for (std::uint64_t i = 0; i < size; ++i) content[i] = char('a' + (i * 7 + i / kChunk) % 26);
    std::string remoteFile = remote.serverDir() + "/in.x12";
    writeFile(remoteFile, content);
    // Exact, unknown, zero, too small and too large. For size 1 the last two come to 0 and 5.
    std::optional<std::uint64_t> hints[] = {size, std::nullopt, 0, size / 3, 4 * size + 1};
    for (const auto& hint : hints) {
      // The counter runs on across sizes, so the 8 sizes with 5 hints each write out0 to out39 and
      // no download meets an earlier result.
      std::string target = local / ("out" + std::to_string(n++));
      base::AtomicFile file;
      ASSERT_FALSE(file.open(target, 0666, base::AtomicFile::Place::Staged));
      base::Error err = (*s)->Download(remoteFile, file, hint);
      ASSERT_FALSE(err) << size << ": " << err.text();
      ASSERT_FALSE(file.commit());
      // With no hint the message shows -1 converted to unsigned, which is 18446744073709551615.
      EXPECT_EQ(readFile(target), content) << size << ", expected " << hint.value_or(-1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, Transfer, ::testing::Values(Kind::FTP, Kind::FTPS, Kind::SFTP),
                         [](const auto& test) {
                           // gtest appends this to the test name and accepts only letters, digits
                           // and underscores, with no duplicates.
                           return std::string(test.param == Kind::FTP    ? "FTP"
                                              : test.param == Kind::FTPS ? "FTPS"
                                                                         : "SFTP");
                         });

}  // namespace
}  // namespace ftpmove
