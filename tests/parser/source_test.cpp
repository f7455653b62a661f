/*
 * Opens a pipe, a folder, a missing path and a regular file through one source object, and checks
 * the error text or the bytes read.
 */
#include "parser/source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/tempdir.h"

namespace {

// Opening a FIFO must fail at once instead of waiting for a writer.
TEST(FileSource, OnlyRegularFilesOpen) {
  testsupport::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  testsupport::writeFile(dir / "file", "ISA");
  parser::FileSource src;
  EXPECT_EQ(src.open(dir / "pipe").text(), "open " + (dir / "pipe") + ": not a regular file");
  EXPECT_EQ(src.open(dir.str()).text(), "open " + dir.str() + ": not a regular file");
  EXPECT_EQ(src.open(dir / "missing").text(),
            "open " + (dir / "missing") + ": No such file or directory");
  // The same object must still open a good file after three failed attempts.
  ASSERT_FALSE(src.open(dir / "file"));
  char buf[8];
  auto n = src.read(buf, sizeof buf);
  // The buffer has room for 8 bytes, so the count returned, 3, marks where the data ends.
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "ISA");
}

}  // namespace
