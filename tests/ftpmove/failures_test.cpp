// How directory passes fail: refused logins and host keys, servers that
// drop or stop answering, stops during a transfer, hostile listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "ftpmove/pass.h"
#include "net/stream.h"
#include "remotes.h"

namespace ftpmove {
namespace {

using namespace std::chrono_literals;
using testsupport::writeFile;
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Failures, WrongPasswords) {
  PlainFTP ftp;
  auto c = ftp.connect({}, "wrong", {});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(), "530 Authentication failed.");

  SFTP sftp;
  auto s = sftp.connect({}, "wrong", {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "ssh: unable to authenticate as " + sftp.server().user() +
                                  ", attempted methods [none password], no supported methods "
                                  "remain");
  // With an empty password the password method is not attempted at all, so the list holds "none"
  // alone, unlike the list above.
  auto empty = sftp.connect({}, "", {});
  ASSERT_FALSE(empty);
  EXPECT_TRUE(contains(empty.error().text(), "attempted methods [none],")) << empty.error().text();
}

TEST(Failures, UnknownAndChangedHostKeysNameTheHostTheKeyAndTheRemedy) {
  SFTP sftp;
  // A host on a port other than 22 is written in known_hosts as the address in brackets followed
  // by the port, and the messages must use that same form.
  const std::string host = "[127.0.0.1]:" + std::to_string(sftp.server().port());
  const std::string keyscan = "ssh-keyscan -p " + std::to_string(sftp.server().port()) +
                              " 127.0.0.1 >> " + sftp.knownHosts();

  // The SFTP constructor has already recorded the right key, so the file is emptied to make the
  // host unknown.
  writeFile(sftp.knownHosts(), "");
  auto unknown = sftp.connect();
  ASSERT_FALSE(unknown);
  const std::string& u = unknown.error().text();
  EXPECT_TRUE(contains(u, "ssh: host key for " + host +
                              " is not known: the server offers "
                              "ssh-ed25519 key SHA256:"))
      << u;
  EXPECT_TRUE(contains(u, "record it with: " + keyscan)) << u;

  // The file now holds an entry for this host that does not match the key the server offers, which
  // must be reported as a change and not as an unknown host.
  writeFile(sftp.knownHosts(), sftp.server().wrongKnownHostsLine() + "\n");
  auto changed = sftp.connect();
  ASSERT_FALSE(changed);
  const std::string& ch = changed.error().text();
  EXPECT_TRUE(contains(ch, "ssh: host key for " + host + " has changed")) << ch;
  EXPECT_TRUE(contains(ch, "ssh-keygen -R '" + host + "' -f " + sftp.knownHosts())) << ch;
  EXPECT_TRUE(contains(ch, keyscan)) << ch;

  // Recording the key as the message says makes the next connect work.
  std::string cmd = keyscan + " 2>/dev/null";
  // The command appends to the file, so the mismatched entry has to go first or it would still be
  // there at the next connect.
  writeFile(sftp.knownHosts(), "");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto ok = sftp.connect();
  EXPECT_TRUE(ok) << ok.error().text();
}

TEST(Failures, AnSSHServerWithOnlyRefusedCiphers) {
  testsupport::SshdOptions o;
  o.ciphers = "aes128-cbc";
  SFTP sftp(o);
  auto start = std::chrono::steady_clock::now();
  auto c = sftp.connect();
  ASSERT_FALSE(c);
  EXPECT_TRUE(contains(c.error().text(), "ssh: handshake: ")) << c.error().text();
  // The two sides share no cipher, and that has to surface as a prompt handshake error and not as
  // a long wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Failures, SilentServersTimeOutAndAStopEndsTheWait) {
  testsupport::PyFtpdOptions o;
  o.silent = true;
  testsupport::PyFtpd silent(o);
  Limits quick{2000ms, 500ms};
  auto start = std::chrono::steady_clock::now();
  auto s = ConnectSFTP({}, silent.addr(), "user", "pw", quick);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is(net::ErrTimeout)) << s.error().text();
  auto f = ConnectFTP({}, silent.addr(), "user", "pw", false, quick);
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().is(net::ErrTimeout)) << f.error().text();
  // The bound covers both attempts together. Two full waits of 2000 ms would already use it up.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);

  base::CancelSource stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.cancel();
  });
  start = std::chrono::steady_clock::now();
  // No short limits are passed this time, so it is the stop after 300 ms that has to end the wait,
  // and the error must be the cancellation and not a timeout.
  auto stopped = ConnectSFTP(stop.context(), silent.addr(), "user", "pw");
  // The join comes before the assertions because a failed ASSERT leaves the test at once, and
  // destroying a thread that is still joinable terminates the program.
  stopper.join();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is(base::ContextCanceled)) << stopped.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Failures, AServerThatDiesMidTransferLeavesNoPartialFile) {
  testsupport::PyFtpdOptions o;
  // The file below is 1 MiB, sixteen times this amount, so the connection drops with most of the
  // data still to come.
  o.dropAfter = 64 * 1024;
  PlainFTP ftp(o);
  writeFile(ftp.serverDir() + "/big.x12", std::string(1 << 20, 'x'));
  testsupport::TempDir local;
  auto c = ftp.connect();
  ASSERT_TRUE(c) << c.error().text();
  Pass p = c->ReceiveDir({}, local.str(), "*.x12", ftp.remoteDir());
  EXPECT_EQ(p.err.text(), "ftp: connection closed by server");
  EXPECT_TRUE(p.names.empty());
  // An empty folder rules out leftovers under any name, temporary ones included, and not just a
  // cut-off big.x12.
  EXPECT_TRUE(fs::is_empty(local.path()));
  // The remote file must outlive the failed transfer, since it is the only complete copy.
  EXPECT_TRUE(fs::exists(ftp.serverDir() + "/big.x12"));
}

TEST(Failures, AStopDuringATransferEndsItWithinASecond) {
  testsupport::PyFtpdOptions o;
  o.stallAfter = 64 * 1024;
  PlainFTP ftp(o);
  writeFile(ftp.serverDir() + "/big.x12", std::string(1 << 20, 'x'));
  testsupport::TempDir local;
  base::CancelSource stop;
  // The login and the later pass share one context, so a single cancel reaches whichever of them
  // is running.
  auto c = ftp.connect(stop.context(), ftp.goodPassword(), {});
  ASSERT_TRUE(c) << c.error().text();
  // The thread starts only after the login has been asserted, so an early return there leaves no
  // thread unjoined.
  std::thread stopper([&] {
    std::this_thread::sleep_for(500ms);
    stop.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  Pass p = c->ReceiveDir(stop.context(), local.str(), "*.x12", ftp.remoteDir());
  stopper.join();
  EXPECT_EQ(p.err.text(), "stopping");
  // This is the 500 ms before the stop plus the one second allowed for the transfer to end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_TRUE(fs::is_empty(local.path()));
}

TEST(Failures, ListedNamesThatArePathsArePassedOverWithAWarning) {
  testsupport::PyFtpdOptions o;
  o.hostile = true;
  PlainFTP ftp(o);
  writeFile(ftp.serverDir() + "/good.txt", "good");
  testsupport::TempDir top;
  // The receiving folder sits one level below the temporary one and already has a "sub" folder.
  // Both "../evil.txt" and "sub/evil.txt" would thus have a real place to land if they were let
  // through, and the checks at the end would find them.
  fs::create_directories(top / "in/sub");
  std::vector<std::string> warned;
  // Only the warning callback is set. It appends to a list outside the lambda, which is why the
  // list is cleared before the second pass.
  Observer obs{{},
               [&](const std::string& name, const std::string& why) {
                 warned.push_back(name);
                 EXPECT_TRUE(contains(why, "from " + ftp.server().addr())) << why;
               },
               {},
               {}};
  auto c = ftp.connect();
  ASSERT_TRUE(c) << c.error().text();
  Pass p = c->ReceiveDir({}, top / "in", "*", ftp.remoteDir(), obs);
  ASSERT_FALSE(p.err) << p.err.text();
  EXPECT_EQ(p.names, std::vector<std::string>{"good.txt"});
  // "*" stops at a slash; a pattern with one lets the paths match, and they are passed over too.
  EXPECT_EQ(warned, (std::vector<std::string>{"..", ".", "back\\slash.txt"}));
  warned.clear();
  Pass paths = c->ReceiveDir({}, top / "in", "*/*.txt", ftp.remoteDir(), obs);
  ASSERT_FALSE(paths.err) << paths.err.text();
  EXPECT_TRUE(paths.names.empty());
  EXPECT_EQ(warned, (std::vector<std::string>{"../evil.txt", "sub/evil.txt"}));
  EXPECT_FALSE(fs::exists(top / "evil.txt"));
  EXPECT_FALSE(fs::exists(top / "in/sub/evil.txt"));
  // The two entries are the "sub" folder made above and good.txt from the first pass, so the
  // second pass added nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(top / "in"), fs::directory_iterator()), 2);
}

// A remote file whose name no local file can have fails alone: the files
// after it are still received, the pass ends with the first such failure,
// and later passes leave it alone until it changes.
TEST(Failures, NamesNoLocalFileCanHaveFailAloneAndOnce) {
  testsupport::PyFtpdOptions o;
  o.unusable = true;
  PlainFTP ftp(o);
  SFTP sftp;
  writeFile(ftp.serverDir() + "/good.x12", "good");
  writeFile(sftp.serverDir() + "/good.x12", "good");
  for (const char* name : {"a\rb.x12", ".vemotmp"}) writeFile(sftp.serverDir() + "/" + name, "x");
  // At 304 bytes this name is over the 255 that common file systems allow. The SFTP server's
  // folder is a real one, where such a file cannot be created, so only the FTP row expects it.
  const std::string longName = std::string(300, 'n') + ".x12";
  struct Case {
    // Remote is abstract, so a row refers to one of the servers above, which outlive the loop.
    Remote& remote;
    std::string server;
    // Listed in sorted order, because the names collected by the callback are sorted before the
    // comparison.
    std::vector<std::string> failed;
  } cases[] = {
      {ftp, ftp.server().addr(), {".vemotmp", "a\rb.x12", longName}},
      {sftp, sftp.server().addr(), {".vemotmp", "a\rb.x12"}},
  };
  for (Case& c : cases) {
    testsupport::TempDir local;
    // Both passes of a row get this same object. It carries the failures of the first pass into
    // the second, and each row starts with an empty one.
    base::FailedInputs remembered;
    std::vector<std::string> failed;
    Observer obs{{},
                 {},
                 [&](const std::string& name, const base::Error& err) {
                   failed.push_back(name);
                   EXPECT_TRUE(contains(err.text(), "cannot receive ")) << err.text();
                   EXPECT_TRUE(contains(err.text(), " from " + c.server + ": ")) << err.text();
                 },
                 {}};
    auto client = c.remote.connect();
    ASSERT_TRUE(client) << client.error().text();
    Pass first = client->ReceiveDir({}, local.str(), "*", c.remote.remoteDir(), obs, &remembered);
    EXPECT_EQ(first.names, std::vector<std::string>{"good.x12"}) << c.server;
    std::sort(failed.begin(), failed.end());  // SFTP lists in the server's order
    EXPECT_EQ(failed, c.failed);
    // Just the start of the message is compared, as the name that fails first depends on the order
    // of the listing.
    EXPECT_TRUE(first.err.text().starts_with("cannot receive \"")) << first.err.text();
    EXPECT_EQ(testsupport::readFile(local / "good.x12"), "good");
    failed.clear();
    // Nothing has changed on the server's side for the names that failed, so they must be neither
    // tried nor reported again, and the pass ends without an error. The good file must not be
    // received a second time either.
    Pass again = client->ReceiveDir({}, local.str(), "*", c.remote.remoteDir(), obs, &remembered);
    EXPECT_FALSE(again.err) << again.err.text();
    EXPECT_TRUE(again.names.empty());
    EXPECT_TRUE(failed.empty());
    // The one entry is good.x12, so neither the failed names nor a staging folder may stay behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(local.path()), fs::directory_iterator()), 1);
  }
  EXPECT_EQ(localNameProblem("a\rb"), "it holds a control character");
  EXPECT_EQ(localNameProblem(longName), "it is longer than 255 bytes");
  EXPECT_EQ(localNameProblem(".vemotmp"), "it is the name of the staging folder");
  // An empty string means that the name can be used.
  EXPECT_EQ(localNameProblem("in.x12"), "");
}

TEST(Failures, AnSFTPFileThatCannotBeOpenedLeavesNoLocalFile) {
  SFTP sftp;
  // The link's target does not exist, so the name appears in the listing but opening it fails.
  // That puts the failure after the name has matched and before any data has arrived.
  fs::create_symlink("/nonexistent/target", sftp.serverDir() + "/dangling.x12");
  testsupport::TempDir local;
  auto c = sftp.connect();
  ASSERT_TRUE(c) << c.error().text();
  Pass p = c->ReceiveDir({}, local.str(), "*.x12", sftp.remoteDir());
  EXPECT_EQ(p.err.text(), "sftp: open " + sftp.remoteDir() + "/dangling.x12: no such file");
  EXPECT_TRUE(fs::is_empty(local.path()));
}

}  // namespace
}  // namespace ftpmove
