/*
 * Checks that openRegular opens regular files, follows links only when told to and turns away
 * devices, pipes, folders and sockets with an error instead of blocking.
 */
#include "base/regularfile.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "support/tempdir.h"

namespace {

using testsupport::TempDir;
namespace fs = std::filesystem;

TEST(OpenRegular, OnlyRegularFilesOpenAndNothingBlocks) {
  TempDir dir;
  testsupport::writeFile(dir / "file", "content");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: a plain open would hang
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "file", dir / "link");
  // An endless device behind a link: following the link is allowed, but its target is no regular
  // file.
  fs::create_symlink("/dev/zero", dir / "zero");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sockPath = dir / "sock";
  // Copies one byte less than the field holds; addr starts zeroed, so the path stays terminated.
  std::strncpy(addr.sun_path, sockPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct Case {
    std::string name;
    base::Links links;
    bool opens;
  } cases[] = {
      {"file", base::Links::Refuse, true},  {"link", base::Links::Follow, true},
      {"link", base::Links::Refuse, false}, {"zero", base::Links::Follow, false},
      {"fifo", base::Links::Follow, false}, {"folder", base::Links::Follow, false},
      {"sock", base::Links::Follow, false},
  };
  for (const Case& c : cases) {
    auto fd = base::openRegular(dir / c.name, c.links);
    EXPECT_EQ(fd.has_value(), c.opens) << c.name;
    // The socket's text is not compared, since open itself refuses a socket and may report it in
    // other words.
    if (!c.opens && !fd && c.name != "sock") {
      EXPECT_EQ(fd.error().text(), "open " + (dir / c.name) + ": not a regular file") << c.name;
    }
  }
  ::close(sock);

  auto fd = base::openRegular(dir / "file", base::Links::Refuse);
  ASSERT_TRUE(fd);
  char buf[16];
  // "content" is 7 bytes, so the descriptor is open for reading and starts at the beginning.
  EXPECT_EQ(::read(fd->get(), buf, sizeof buf), 7);
  EXPECT_EQ(base::openRegular(dir / "gone", base::Links::Follow).error().text(),
            "open " + (dir / "gone") + ": No such file or directory");
}

}  // namespace
