// The log writer: day-stamped numbered files, level filter, start and end lines.
#include "Logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using ka7::log::CLogger;

namespace {

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TodayStamp() {
  const time_t t = std::time(nullptr);
  tm lt{};
  localtime_r(&t, &lt);
  char b[16];
  std::strftime(b, sizeof b, "%Y%m%d", &lt);
  return b;
}

}  // namespace

TEST(DriverLogger, WritesADayStampedFileWithStartAndEndLines) {
  char tmpl[] = "/tmp/k7logXXXXXX";
  const std::string dir = std::string(::mkdtemp(tmpl)) + "/Log/";
  for (int run = 1; run <= 2; ++run) {
    CLogger log;
    log.SetFolder(dir);
    log.SetPrefix("DebugKa7");
    log.SetTag("Ka7");
    log.SetLevel(5);
    log.Start();
    log.Printf(1, "shown %d", run);
    log.Printf(6, "hidden %d", run);
    log.Printf(-1, "error %d", run);
    log.Stop();
  }
  const auto files = Files(dir);
  ASSERT_EQ(files.size(), 1u);  // the second run appends to today's last file
  EXPECT_EQ(files[0], "DebugKa7_" + TodayStamp() + "(0001).txt");
  const std::string text = Read(dir + files[0]);
  EXPECT_NE(text.find("Ka7 Start Log ---"), std::string::npos);
  EXPECT_NE(text.find("Ka7 shown 1\r\n"), std::string::npos);
  EXPECT_NE(text.find("Ka7 error 2\r\n"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("Ka7 End Log ---"), std::string::npos);
  std::system(("rm -rf '" + dir + "/..'").c_str());
}

TEST(DriverLogger, ACountOfZeroWritesNothingAndDropsOldFiles) {
  char tmpl[] = "/tmp/k7logXXXXXX";
  const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
  std::ofstream(dir + "DebugKa7_20200101(0001).txt") << "old";
  std::ofstream(dir + "Other.txt") << "kept";
  CLogger log;
  log.SetFolder(dir);
  log.SetMaxCount(0);
  log.Start();
  log.Printf(1, "nothing");
  log.Stop();
  EXPECT_EQ(Files(dir), std::vector<std::string>{"Other.txt"});
  std::system(("rm -rf '" + dir + "'").c_str());
}
