// The as2 task: a row per file, files leaving their folder only on a
// positive receipt, sent again on the next pass otherwise.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "as2/receiver.h"
#include "serv/job.h"
#include "support/as2_partnership.h"
#include "support/http_server.h"
#include "support/joblogrows.h"
#include "tasks/as2.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Row;
using testsupport::writeFile;

// Runs both ends of an AS2 exchange in one process: the task under test posts files from the out
// folder to a local HTTP server, whose handler passes each request to a Receiver built on the
// partner's side. SetUp points the task at our side through VEMOSERVER_AS2_DIR and saves the
// partnership with the server's address. The tests write files, run passes, and compare what is
// left in the folder, what reached the partner's inbox and which rows the job logged. A test that
// changes the partnership calls save() before its next pass.
struct AS2Task : ::testing::Test {
  testsupport::Partnership p;
  // The handler reads p, so p is declared first: members are destroyed in reverse order, and the
  // server goes before the partnership it uses.
  testsupport::HttpServer them{[this](const as2::Headers& h, const std::string& body) {
    return as2::Receiver({p.theirs}).receive(base::Context(), h, body).reply;
  }};
  serv::Job job;
  std::string out = p.dir / "out";

  void SetUp() override {
    ::setenv("VEMOSERVER_AS2_DIR", p.ours.c_str(), 1);
    // The address exists only once the server is up, so it is filled in here and has to be set
    // before save().
    p.toThem.URL = them.url();
    p.save();
    fs::create_directories(out);
    job.prefix = p.dir / "job";
  }
  // The variable belongs to the whole process, so it is removed before another test can see this
  // one's folder.
  void TearDown() override { ::unsetenv("VEMOSERVER_AS2_DIR"); }

  tasks::AS2Op task(const std::string& sentDir = {}) {
    tasks::AS2Op t;
    t.Name = "as2";
    t.Partner = "acme";
    t.Dir = out;
    t.FilePattern = "*.x12";
    t.SentDir = sentDir;
    return t;
  }

  // The Message-ID and disposition of each "as2 send" row.
  std::vector<std::string> sendRows() {
    // Each entry is "file <message-id> disposition". A test can check the disposition with
    // ends_with, or compare whole entries to tell two sendings of the same file apart.
    std::vector<std::string> rows;
    for (const Row& r : testsupport::logRows(job)) {
      if (r.message == "as2 send") rows.push_back(r.file + " " + r.newFile);
    }
    return rows;
  }
};

// Three names match *.x12, but link.x12 is a symbolic link: it is passed over with a warning while
// the two regular files are sent. c.txt does not match and gets no row at all.
TEST_F(AS2Task, SendsEveryFileAndTakesItAwayOnceThePartnerHasIt) {
  writeFile(out + "/a.x12", "ISA*a~");
  writeFile(out + "/b.x12", "ISA*b~");
  writeFile(out + "/c.txt", "not matched");
  ::symlink((out + "/a.x12").c_str(), (out + "/link.x12").c_str());
  tasks::AS2Op t = task();
  EXPECT_EQ(t.String(), "acme " + out + " [*.x12] ");
  base::Error err = t.Run({}, job);
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(testsupport::filesIn(out), std::vector<std::string>{"c.txt"});
  EXPECT_TRUE(testsupport::holds(p.theirInbox() + "/a.x12", "ISA*a~"));
  EXPECT_TRUE(testsupport::holds(p.theirInbox() + "/b.x12", "ISA*b~"));
  auto rows = testsupport::logRows(job);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].message, "as2 send");
  EXPECT_EQ(rows[0].file, out + "/a.x12");
  // The Message-ID differs from run to run, so only its start and the disposition after it are
  // compared.
  EXPECT_TRUE(rows[0].newFile.starts_with("<vemo-") && rows[0].newFile.ends_with("> processed"))
      << rows[0].newFile;
  EXPECT_EQ(rows[1].file, out + "/b.x12");
  EXPECT_EQ(
      rows[2],
      (Row{"WARNING", "passed over " + out + "/link.x12: not a regular file: symbolic link", ""}));
}

// The name a.x12 is already taken in the sent folder, so the new file gets a number before its
// extension, a.1.x12, and the earlier file keeps its content.
TEST_F(AS2Task, SentFilesGoToTheSentFolderWithoutReplacingEarlierOnes) {
  fs::create_directories(p.dir / "sent");
  writeFile(p.dir / "sent/a.x12", "sent yesterday");
  writeFile(out + "/a.x12", "ISA*today~");
  ASSERT_FALSE(task(p.dir / "sent").Run({}, job));
  EXPECT_TRUE(testsupport::filesIn(out).empty());
  EXPECT_TRUE(testsupport::holds(p.dir / "sent/a.x12", "sent yesterday"));
  EXPECT_TRUE(testsupport::holds(p.dir / "sent/a.1.x12", "ISA*today~"));
}

TEST_F(AS2Task, ANegativeReceiptKeepsTheFileForTheNextPass) {
  p.toUs.Encrypt = "";  // theirs requires no encryption ...
  p.toThem.Sign = "";   // ... but a signature, which ours does not give
  p.save();
  writeFile(out + "/a.x12", "ISA*a~");
  writeFile(out + "/b.x12", "ISA*b~");
  // The error names the first refused file, yet b.x12 was tried too, as the row count below shows:
  // a refusal does not end the pass.
  base::Error err = task().Run({}, job);
  EXPECT_EQ(
      err.text(),
      out + "/a.x12: as2: the partner answered processed/error: insufficient-message-security");
  EXPECT_EQ(testsupport::filesIn(out), (std::vector<std::string>{"a.x12", "b.x12"}));
  EXPECT_TRUE(testsupport::filesIn(p.theirInbox()).empty());
  ASSERT_TRUE(task().Run({}, job));
  auto rows = sendRows();
  ASSERT_EQ(rows.size(), 4u) << "each file once per pass";
  for (const std::string& r : rows)
    EXPECT_TRUE(r.ends_with("processed/error: insufficient-message-security")) << r;
  // The rows run a, b, a, b, so 0 and 2 are both a.x12 with the same disposition, and only the
  // Message-ID can make them differ.
  EXPECT_NE(rows[0], rows[2]) << "a new Message-ID for the file sent again";

  // Once the partnership agrees, the next pass delivers both.
  p.toThem.Sign = "sha-256";
  p.save();
  ASSERT_FALSE(task().Run({}, job));
  EXPECT_TRUE(testsupport::filesIn(out).empty());
  EXPECT_EQ(testsupport::filesIn(p.theirInbox()), (std::vector<std::string>{"a.x12", "b.x12"}));
}

TEST_F(AS2Task, APartnerOutOfReachEndsThePassAtTheFirstFile) {
  // The port was free a moment ago and this test puts no server on it, so the post should fail
  // without an answer.
  p.toThem.URL =
      "http://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPortForTest()) + "/as2";
  p.save();
  writeFile(out + "/a.x12", "ISA*a~");
  writeFile(out + "/b.x12", "ISA*b~");
  base::Error err = task().Run({}, job);
  EXPECT_TRUE(err.text().starts_with(out + "/a.x12: as2: post " + p.toThem.URL)) << err.text();
  // One row for two files: unlike a refusal, a failed post stops the pass before b.x12, and both
  // files stay.
  EXPECT_EQ(sendRows().size(), 1u);
  EXPECT_TRUE(sendRows()[0].ends_with(" no receipt"));
  EXPECT_EQ(testsupport::filesIn(out), (std::vector<std::string>{"a.x12", "b.x12"}));
}

TEST_F(AS2Task, AnUnknownPartnerFailsBeforeAnyFile) {
  writeFile(out + "/a.x12", "ISA*a~");
  tasks::AS2Op t = task();
  t.Partner = "nobody";
  base::Error err = t.Run({}, job);
  // The partner's name becomes a file name under our partners folder, and the error shows the path
  // that was tried.
  EXPECT_EQ(err.text(), "open " + p.ours + "/partners/nobody.json: No such file or directory");
  EXPECT_TRUE(testsupport::logRows(job).empty());
}

}  // namespace
