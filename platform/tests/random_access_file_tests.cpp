// Positional reads and writes of a database file: in place, short at the end,
// never through a planted link or into a folder.
#include "RandomAccessFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include "TempFolders.h"

using ka7::platform::RandomAccessFile;

// Takes one RandomAccessFile through open, write, read, overwrite and close on a scratch file,
// then through opens that must fail and leave it closed.
TEST(PlatformRandomAccessFile, ReadsAndWritesInPlace) {
  const ka7test::TempFolder folder("k7raf");
  ASSERT_TRUE(folder.valid());
  const std::string& dir = folder.path();
  const std::string path = dir + "/f.bin";
  RandomAccessFile f;
  EXPECT_NE(f.Open(path, false), 0) << "missing and not created";
  ASSERT_EQ(f.Open(path, true), 0);
  // Writing at 100 in an empty file leaves bytes 0-99 as a hole and makes the size 100 + 4 = 104,
  // so 8 bytes asked for at 102 yield 2.
  ASSERT_TRUE(f.WriteAt(100, "abcd", 4));
  EXPECT_EQ(f.Size(), 104);
  char buf[8] = {};
  EXPECT_EQ(f.ReadAt(102, buf, 8), 2) << "short at the end";
  EXPECT_EQ(std::string(buf, 2), "cd");
  EXPECT_EQ(f.ReadAt(0, buf, 4), 4);
  EXPECT_EQ(buf[0], 0) << "the hole reads as zeros";
  ASSERT_TRUE(f.WriteAt(101, "X", 1));
  EXPECT_EQ(f.ReadAt(100, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "aXcd");
  f.Close();
  EXPECT_EQ(f.ReadAt(0, buf, 1), -1);
  EXPECT_FALSE(f.WriteAt(0, "a", 1));

  ASSERT_EQ(::symlink(path.c_str(), (dir + "/link.bin").c_str()), 0);
  // The link's target exists and is a plain file, so the link alone is the reason for refusal.
  EXPECT_NE(f.Open(dir + "/link.bin", true), 0);
  EXPECT_NE(f.Open(dir, true), 0);
  EXPECT_FALSE(f.isOpen());
}
