// The log writer: day-stamped numbered files, level filter, start and end lines.
#include "LibraryAttach.h"
#include "LineFormat.h"
#include "Logger.h"
#include "ModulePath.h"
#include "NeedsTools.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <climits>
#include <random>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "TempFolders.h"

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

// Bounded wait for the writer thread.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A private folder under /tmp, removed with everything in it when the test ends,
// whether it passes or not.
class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = ka7test::TempRoot() + "/k7logXXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

// The folders this file's tests make are gone after them.
TEST(DriverLogger, TempFolderLeavesNothingBehind) {
  std::string made;
  {
    TempFolder t;
    made = t.path();
    ASSERT_FALSE(made.empty());
    std::filesystem::create_directories(made + "/Log/deeper");
    std::ofstream(made + "/Log/deeper/f.txt") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(made));
}

TEST(DriverLogger, WritesADayStampedFileWithStartAndEndLines) {
  TempFolder tmp;
  const std::string dir = tmp.path() + "/Log/";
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
}

TEST(DriverLogger, ACountOfZeroWritesNothingAndDropsOldFiles) {
  TempFolder tmp;
  const std::string dir = tmp.path() + "/";
  std::ofstream(dir + "DebugKa7_20200101(0001).txt") << "old";
  std::ofstream(dir + "Other.txt") << "kept";
  CLogger log;
  log.SetFolder(dir);
  log.SetMaxCount(0);
  log.Start();
  log.Printf(1, "nothing");
  log.Stop();
  EXPECT_EQ(Files(dir), std::vector<std::string>{"Other.txt"});
}

namespace {

class DriverLoggerFolder : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tmp_.path() + "/"; }
  std::vector<std::string> Sorted() {
    auto f = Files(dir_);
    std::sort(f.begin(), f.end());
    return f;
  }
  static std::string Name(const std::string& date, int n) {
    char b[32];
    std::snprintf(b, sizeof b, "(%04d).txt", n);
    return "DebugKa7_" + date + b;
  }
  void Configure(CLogger& log, int level = 10, int count = 100) {
    log.SetFolder(dir_);
    log.SetPrefix("DebugKa7");
    log.SetTag("Zor2");
    log.SetLevel(level);
    log.SetMaxCount(count);
  }
  TempFolder tmp_;
  std::string dir_;
};

}  // namespace

TEST_F(DriverLoggerFolder, LevelFilter) {
  struct Case {
    int configured, line;
    bool written;
  } cases[] = {{10, 9, true}, {8, 9, false}, {1, -1, true}, {1, 1, true}, {1, 2, false}, {5, 5, true}, {5, 8, false}};
  for (const auto& c : cases) {
    CLogger log;
    Configure(log, c.configured);
    log.Start();
    log.Printf(c.line, "line level %d of %d", c.line, c.configured);
    log.Stop();
    const std::string text = Read(log.currentFile());
    const std::string want = "Zor2 line level " + std::to_string(c.line) + " of " + std::to_string(c.configured);
    EXPECT_EQ(text.find(want) != std::string::npos, c.written) << want;
  }
}

TEST_F(DriverLoggerFolder, TraceScopeLinesAndWideText) {
  CLogger& log = ka7::log::Logger();
  ASSERT_FALSE(log.running());
  Configure(log);
  log.Start();
  { ka7::log::TraceScope scope("COrvelDevice::WaitForDevice", " MaxTimeouts=%d", -1); }
  log.WriteW(1, u"wide \u00e9 text");
  const std::string path = log.currentFile();
  log.Stop();
  const std::string text = Read(path);
  EXPECT_NE(text.find("COrvelDevice::WaitForDevice MaxTimeouts=-1 - start[thread id=0x"), std::string::npos);
  EXPECT_NE(text.find("COrvelDevice::WaitForDevice MaxTimeouts=-1 - end  [thread id=0x"), std::string::npos);
  EXPECT_NE(text.find("wide \xc3\xa9 text\r\n"), std::string::npos);
}

TEST_F(DriverLoggerFolder, AppendsToTodaysLastFileOrStartsTheNext) {
  const std::string today = TodayStamp();
  std::ofstream(dir_ + Name(today, 1)) << "one\r\n";
  std::ofstream(dir_ + Name(today, 3)) << "three\r\n";
  std::ofstream(dir_ + Name("20200101", 9)) << "old day\r\n";
  {
    CLogger log;
    Configure(log);
    log.Start();
    log.Printf(1, "appended");
    log.Stop();
  }
  EXPECT_EQ(Read(dir_ + Name(today, 3)).rfind("three\r\n", 0), 0u);
  EXPECT_NE(Read(dir_ + Name(today, 3)).find("appended"), std::string::npos);
  // Past the limit: the next number of the day.
  std::ofstream(dir_ + Name(today, 3), std::ios::app) << std::string(4000, 'z');
  {
    CLogger log;
    Configure(log);
    log.SetFileSizeLimit(3000);
    log.Start();
    log.Printf(1, "next");
    log.Stop();
  }
  EXPECT_NE(Read(dir_ + Name(today, 4)).find("next"), std::string::npos);
  EXPECT_EQ(Read(dir_ + Name(today, 3)).find("next"), std::string::npos);
}

TEST_F(DriverLoggerFolder, RotatesBySizeAndKeepsTheNewestFiles) {
  int64_t tick = 0;
  int date = 20240229;
  CLogger log;
  Configure(log, 10, 3);
  log.SetFileSizeLimit(4000);
  log.SetClock([&] { return tick; }, [&] { return date; });
  log.Start();
  const std::string payload(300, 'x');
  for (int i = 0; i < 100; ++i) log.Printf(1, "%04d %s", i, payload.c_str());
  log.Stop();
  // About 30000 bytes in files of a little over 4000: the count keeps three.
  const auto files = Sorted();
  ASSERT_EQ(files.size(), 3u);
  int last = 0;
  for (const auto& f : files) {
    int d = 0, n = 0;
    ASSERT_EQ(std::sscanf(f.c_str(), "DebugKa7_%8d(%4d).txt", &d, &n), 2) << f;
    EXPECT_EQ(d, 20240229);
    if (last) {
      EXPECT_EQ(n, last + 1);
    }
    last = n;
  }
  EXPECT_GE(last, 7);
  EXPECT_NE(Read(dir_ + files.back()).find("End Log ---"), std::string::npos);
  EXPECT_NE(Read(dir_ + files.back()).find("0099 xxx"), std::string::npos);
  for (const auto& f : files) {
    struct stat st{};
    ASSERT_EQ(::stat((dir_ + f).c_str(), &st), 0);
    EXPECT_LE(st.st_size, 4000 + 512);
  }
}

TEST_F(DriverLoggerFolder, ANewDayStartsAtOneOnlyWhenAFileIsDue) {
  int64_t tick = 0;
  int date = 20241231;
  CLogger log;
  Configure(log);
  log.SetFileSizeLimit(2000);
  log.SetClock([&] { return tick; }, [&] { return date; });
  log.Start();
  log.Printf(1, "before midnight");
  // Wait for the writer to take the line before the date moves.
  ASSERT_TRUE(WaitUntil([&] { return Read(log.currentFile()).find("before midnight") != std::string::npos; }));
  date = 20250101;
  log.Printf(1, "after midnight, same file");
  const std::string big(600, 'y');
  for (int i = 0; i < 6; ++i) log.Printf(1, "%s", big.c_str());
  log.Printf(1, "in the new day's file");
  log.Stop();
  const std::string first = Read(dir_ + Name("20241231", 1));
  EXPECT_NE(first.find("after midnight, same file"), std::string::npos);
  EXPECT_NE(Read(dir_ + Name("20250101", 1)).find("in the new day's file"), std::string::npos);
}

TEST_F(DriverLoggerFolder, ADeletedFileIsNoticedWithinTheCheckPeriod) {
  std::atomic<int64_t> tick{0};
  CLogger log;
  Configure(log);
  log.SetClock([&] { return tick.load(); }, [] { return 20240601; });
  log.Start();
  log.Printf(1, "first");
  const std::string path = log.currentFile();
  ASSERT_TRUE(WaitUntil([&] { return Read(path).find("first") != std::string::npos; }));
  ASSERT_EQ(::unlink(path.c_str()), 0);
  tick = 4999;
  log.Printf(1, "into the deleted file");
  ASSERT_TRUE(WaitUntil([&] { return log.currentFile() == path; }));
  tick = 10000;
  log.Printf(1, "noticed");
  log.Stop();
  EXPECT_NE(Read(dir_ + Name("20240601", 2)).find("noticed"), std::string::npos);
}

TEST_F(DriverLoggerFolder, ManyProducersLoseAndTearNoLine) {
  CLogger log;
  Configure(log);
  log.Start();
  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log.Printf(1, "producer %d line %05d end", t, i);
    });
  for (auto& th : threads) th.join();
  log.Stop();
  std::string all;
  for (const auto& f : Sorted()) all += Read(dir_ + f);
  std::vector<std::vector<int>> seen(kThreads);
  std::istringstream in(all);
  std::string line;
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r');
    const size_t at = line.find(" Zor2 producer ");
    if (at == std::string::npos) continue;
    int t = -1, i = -1;
    char end[8] = {};
    ASSERT_EQ(std::sscanf(line.c_str() + at, " Zor2 producer %d line %d %3s", &t, &i, end), 3) << line;
    EXPECT_STREQ(end, "end");
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    seen[static_cast<size_t>(t)].push_back(i);
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[static_cast<size_t>(t)].size(), static_cast<size_t>(kLines)) << t;
    for (int i = 0; i < kLines; ++i) EXPECT_EQ(seen[static_cast<size_t>(t)][static_cast<size_t>(i)], i);  // in order
  }
}

namespace {

// The file's lines (each ended by CR LF); false when some line break is not one
// the logger wrote (a lone CR or LF, or text after the last CR LF).
bool SplitLines(const std::string& text, std::vector<std::string>* lines) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    lines->push_back(line);
    at = end + 2;
  }
  return true;
}

// "yyyy-mm-dd hh:mm:ss.mmm Zor2 ": a line the logger began.
bool Stamped(const std::string& line) {
  int y, mo, d, h, mi, sec, ms;
  char tag[8] = {};
  return std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d %4s", &y, &mo, &d, &h, &mi, &sec, &ms, tag) == 8 &&
         std::string(tag) == "Zor2";
}

}  // namespace

// Text that comes from outside (a host's command name, a body's answer) may
// hold line breaks: it stays on the line the logger began, escaped.
TEST_F(DriverLoggerFolder, ControlCharactersInATextStayOnItsLine) {
  CLogger& log = ka7::log::Logger();
  ASSERT_FALSE(log.running());
  Configure(log);
  log.Start();
  struct Case {
    std::function<void()> write;
    std::string expected;  // the whole text of the line, after the tag
  };
  const Case cases[] = {
      {[&] { log.Printf(1, " MIC_DedicatedCommand[%s]", "GET_X\r\n2030-01-01 00:00:00.000 Zor2 forged"); },
       " MIC_DedicatedCommand[GET_X\\r\\n2030-01-01 00:00:00.000 Zor2 forged]"},
      {[&] { log.Write(1, "a\nb\rc"); }, "a\\nb\\rc"},
      {[&] { log.WriteW(1, u"wide\r\nname \u00e9"); }, "wide\\r\\nname \xc3\xa9"},
      {[&] { log.Write(1, "bell\a esc\x1b[31m del\x7f tab\tkept"); }, "bell\\x07 esc\\x1B[31m del\\x7F tab\tkept"},
      {[&] { log.Printf(1, "recv: len(%d)\n", 4); }, "recv: len(4)\\n"},
      {[&] { ka7::log::TraceScope scope("Scope\nName", "[%s]", "x\r\ny"); },
       "Scope\\nName[x\\r\\ny] - start[thread id=0x"},
      // A backslash a host typed is doubled: its "\r" never reads as a line break.
      {[&] { log.Printf(1, " MIC_DedicatedCommand[%s]", "typed \\r, broken \r"); },
       " MIC_DedicatedCommand[typed \\\\r, broken \\r]"},
      {[&] { log.WriteW(1, u"C:\\Data\\x41"); }, "C:\\\\Data\\\\x41"},
  };
  for (const Case& c : cases) c.write();
  // A text of breaks longer than the line: cut before an escape, never inside one.
  log.Write(1, std::string(600, '\n').insert(0, "many").c_str());
  log.Write(1, std::string(600, '\\').insert(0, "many").c_str());
  const std::string path = log.currentFile();
  log.Stop();

  std::vector<std::string> lines;
  ASSERT_TRUE(SplitLines(Read(path), &lines)) << Read(path);
  for (const std::string& line : lines) {
    EXPECT_TRUE(Stamped(line)) << line;
    EXPECT_LE(line.size() + 2, 512u) << line;
  }
  auto textOf = [](const std::string& line) { return line.substr(line.find(" Zor2 ") + 6); };
  for (const Case& c : cases) {
    bool found = false;
    for (const std::string& line : lines) found = found || textOf(line).rfind(c.expected, 0) == 0;
    EXPECT_TRUE(found) << c.expected;
  }
  int many = 0;
  for (const std::string& line : lines) {
    const std::string t = textOf(line);
    const bool breaks = t.rfind("many\\n", 0) == 0, backslashes = t.rfind("many\\\\", 0) == 0;
    if (!breaks && !backslashes) continue;
    ++many;
    EXPECT_EQ(t.size() % 2, 0u) << "cut inside an escape: " << t.substr(t.size() - 4);
    EXPECT_EQ(t.back(), breaks ? 'n' : '\\');
  }
  EXPECT_EQ(many, 2);
}

namespace {

// Whether the text is UTF-8 made of whole characters.
bool WholeUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

// A line longer than its 512 bytes is cut between characters, never inside one,
// whichever way it was written and wherever the cut falls.
TEST_F(DriverLoggerFolder, ALineCutAtItsEndStopsBetweenCharacters) {
  CLogger& log = ka7::log::Logger();
  ASSERT_FALSE(log.running());
  Configure(log);
  log.Start();
  struct Letter {
    const char* utf8;
    const char16_t* utf16;
  } letters[] = {{"\u00e9", u"\u00e9"}, {"\u65e5", u"\u65e5"}, {"\U0001F52C", u"\U0001F52C"}};
  int written = 0;
  for (const Letter& l : letters) {
    // Every offset of the cut against the letters' bytes.
    for (int lead = 0; lead < 4; ++lead) {
      std::string text(static_cast<size_t>(lead), 'a');
      std::u16string wide(static_cast<size_t>(lead), u'a');
      for (int i = 0; i < 300; ++i) text += l.utf8, wide += l.utf16;
      log.Write(1, text.c_str());
      log.Printf(1, "%s", text.c_str());
      log.WriteW(1, wide.c_str());
      { ka7::log::TraceScope scope("Cut", "%s", text.c_str()); }
      // Escapes ahead of the letters move the cut again.
      log.Write(1, ("\n" + text).c_str());
      written += 6;  // the scope writes two
    }
  }
  const std::string path = log.currentFile();
  log.Stop();
  std::vector<std::string> lines;
  ASSERT_TRUE(SplitLines(Read(path), &lines));
  int cut = 0;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size() + 2, 512u);
    if (line.size() + 2 < 512 - 4) continue;  // not one of the long ones
    ++cut;
    EXPECT_TRUE(WholeUtf8(line)) << line.substr(line.size() - 8);
  }
  EXPECT_EQ(cut, written);
}

// A writer killed in the middle of a line leaves it without its end: whoever
// appends to that file next starts on a line of its own.
TEST_F(DriverLoggerFolder, ALineLeftCutIsEndedBeforeTheNextIsAppended) {
  const std::string today = TodayStamp();
  struct Case {
    const char* name;
    std::string before;  // what today's file holds when the logger opens it
    size_t linesBefore;
  };
  const Case cases[] = {
      {"cut in the text", "2024-06-01 10:00:00.000 Zor2 whole\r\n2024-06-01 10:00:00.001 Zor2 cut in the mid", 2},
      {"cut between CR and LF", "2024-06-01 10:00:00.000 Zor2 whole\r\n2024-06-01 10:00:00.001 Zor2 no LF\r", 2},
      {"ended", "2024-06-01 10:00:00.000 Zor2 whole\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + Name(today, 1);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.before;
    {
      CLogger log;
      Configure(log);
      log.Start();
      log.Printf(1, "appended");
      log.Stop();
    }
    const std::string text = Read(path);
    ASSERT_EQ(text.rfind(c.before, 0), 0u);
    std::vector<std::string> lines;
    ASSERT_TRUE(SplitLines(text, &lines)) << text;
    for (const std::string& line : lines) EXPECT_TRUE(Stamped(line)) << line;
    ASSERT_GT(lines.size(), c.linesBefore);
    EXPECT_NE(lines[c.linesBefore].find("Zor2 Start Log ---"), std::string::npos) << lines[c.linesBefore];
  }

  // Cut by another writer while this one has the file open: noticed with the
  // file's size at the next look.
  std::atomic<int64_t> tick{0};
  CLogger log;
  Configure(log);
  log.SetClock([&] { return tick.load(); }, [] { return 20240601; });
  log.Start();
  log.Printf(1, "first");
  const std::string path = log.currentFile();
  ASSERT_TRUE(WaitUntil([&] { return Read(path).find("first") != std::string::npos; }));
  std::ofstream(path, std::ios::binary | std::ios::app) << "2024-06-01 10:00:00.002 Zor2 other writer, cut";
  tick = 10000;
  log.Printf(1, "after the other writer");
  log.Stop();
  std::vector<std::string> lines;
  ASSERT_TRUE(SplitLines(Read(path), &lines)) << Read(path);
  bool after = false;
  for (const std::string& line : lines) {
    EXPECT_TRUE(Stamped(line)) << line;
    after = after || line.find(" Zor2 after the other writer") != std::string::npos;
  }
  EXPECT_TRUE(after);
}

// Lines go to the file in batches: far fewer writes than lines, none lost.
TEST_F(DriverLoggerFolder, WritesLinesInBatches) {
  CLogger log;
  Configure(log);
  log.Start();
  constexpr int kLines = 3000;
  for (int i = 0; i < kLines; ++i) log.Printf(1, "batched line %05d", i);
  ASSERT_TRUE(log.Flush(10000));
  const std::string text = Read(log.currentFile());
  EXPECT_NE(text.find("batched line 02999\r\n"), std::string::npos);
  EXPECT_EQ(log.linesWritten(), static_cast<uint64_t>(kLines) + 4);  // and the four header lines
  EXPECT_LT(log.fileWrites(), static_cast<uint64_t>(kLines) / 20) << log.fileWrites() << " writes";
  log.Stop();
}

// A line waits for the writer at most the flush delay: it is in the file while
// the logger runs on, without a stop or a flush; whether the writer was idle,
// or waiting on after a batch (when a line does not wake it).
TEST_F(DriverLoggerFolder, ALineReachesTheFileWithinTheFlushDelay) {
  CLogger log;
  Configure(log);
  log.SetFlushDelayMs(20);
  log.Start();
  log.Printf(1, "one lone line");
  EXPECT_TRUE(WaitUntil([&] { return Read(log.currentFile()).find("one lone line\r\n") != std::string::npos; }));
  // Right after a batch: the writer waits the flush delay before it goes idle.
  log.Printf(1, "the next line");
  EXPECT_TRUE(WaitUntil([&] { return Read(log.currentFile()).find("the next line\r\n") != std::string::npos; }));
  // Long after: it went idle meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  log.Printf(1, "a later line");
  EXPECT_TRUE(WaitUntil([&] { return Read(log.currentFile()).find("a later line\r\n") != std::string::npos; }));
  log.Stop();
}

// One batch that crosses the size limit several times: each file ends with the
// first line that took it past the limit, as when lines came one by one.
TEST_F(DriverLoggerFolder, ABatchIsSplitAtTheSizeLimitLineByLine) {
  int64_t tick = 0;
  CLogger log;
  Configure(log, 10, 100);
  log.SetFileSizeLimit(3000);
  log.SetClock([&] { return tick; }, [] { return 20240301; });
  log.SetFlushDelayMs(60000);  // one batch: the stop writes it
  log.Start();
  ASSERT_TRUE(log.Flush(10000));  // the header lines on their own
  const std::string payload(150, 'p');
  for (int i = 0; i < 100; ++i) log.Printf(1, "%03d %s", i, payload.c_str());
  log.Stop();
  const auto files = Sorted();
  ASSERT_GE(files.size(), 5u);
  int next = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    const std::string text = Read(dir_ + files[f]);
    // The lines of one file: all numbered lines in order, none torn.
    std::istringstream in(text);
    std::string line, last;
    while (std::getline(in, line)) {
      ASSERT_FALSE(line.empty());
      ASSERT_EQ(line.back(), '\r');
      last = line + "\n";
      const size_t at = line.find(" Zor2 ");
      ASSERT_NE(at, std::string::npos);
      if (line.size() > at + 9 && line[at + 6] >= '0' && line[at + 6] <= '9') {
        EXPECT_EQ(std::stoi(line.substr(at + 6, 3)), next) << files[f];
        ++next;
      }
    }
    if (f + 1 < files.size()) {
      EXPECT_GT(text.size(), 3000u) << files[f];
      EXPECT_LE(text.size() - last.size(), 3000u) << files[f];
    }
  }
  EXPECT_EQ(next, 100);
}

namespace {

// The files of a folder, each checked against the size limit (a file holds at
// most the limit before its last line), and how often each text of a line is in
// them.
std::map<std::string, int> LinesWithinTheLimit(const std::string& dir, uint64_t limit, size_t* fileCount) {
  std::map<std::string, int> seen;
  *fileCount = 0;
  for (const std::string& name : Files(dir)) {
    if (name.find(".txt") == std::string::npos) continue;
    ++*fileCount;
    const std::string text = Read(dir + name);
    EXPECT_LE(text.size(), limit + 512) << name;
    std::vector<std::string> lines;
    EXPECT_TRUE(SplitLines(text, &lines)) << name;
    for (const std::string& line : lines) {
      EXPECT_TRUE(Stamped(line)) << name << ": " << line;
      const size_t at = line.find(" Zor2 ");
      if (at != std::string::npos) ++seen[line.substr(at + 6)];
    }
  }
  return seen;
}

}  // namespace

// Writers of one file (the processes that share a log index) take turns at it:
// no file passes the size limit by more than a line, none is emptied under
// another writer, and no line is lost or torn.
TEST_F(DriverLoggerFolder, WritersSharingFilesKeepTheSizeLimitAndLoseNoLine) {
  constexpr uint64_t kLimit = 8192;
  constexpr int kWriters = 4, kLines = 300;
  std::vector<std::unique_ptr<CLogger>> logs;
  for (int w = 0; w < kWriters; ++w) {
    logs.push_back(std::make_unique<CLogger>());
    Configure(*logs.back());
    logs.back()->SetFileSizeLimit(kLimit);
    logs.back()->SetFlushDelayMs(1);
    logs.back()->SetShared(true);
    logs.back()->Start();
  }
  const std::string payload(120, 'p');
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < kLines; ++i) {
        logs[static_cast<size_t>(w)]->Printf(1, "writer %d line %03d %s", w, i, payload.c_str());
        // Small batches, so that the writers meet at the files often.
        if (i % 10 == 9) logs[static_cast<size_t>(w)]->Flush(10000);
      }
    });
  for (std::thread& t : threads) t.join();
  for (auto& log : logs) log->Stop();
  size_t files = 0;
  const auto seen = LinesWithinTheLimit(dir_, kLimit, &files);
  EXPECT_GE(files, kWriters * kLines * 150 / kLimit);
  int wrong = 0;
  std::string first;
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kLines; ++i) {
      char text[256];
      std::snprintf(text, sizeof text, "writer %d line %03d %s", w, i, payload.c_str());
      const auto it = seen.find(text);
      if ((it == seen.end() ? 0 : it->second) == 1) continue;
      if (wrong++ == 0) first = text;
    }
  EXPECT_EQ(wrong, 0) << "not once in the files, first: " << first;
}

namespace {

// The child of the test below: this test program again, with the process's own
// logger started afresh in the folder and lines held back (a long flush delay).
constexpr char kChildCase[] = "KA7_LOGGER_TEST_CHILD";

[[noreturn]] void RunChild(const std::string& what) {
  const size_t blank = what.find(' ');
  const int signal = std::atoi(what.substr(0, blank).c_str());
  CLogger& log = ka7::log::Logger();
  log.SetFolder(what.substr(blank + 1));
  log.SetPrefix("DebugKa7");
  log.SetTag("Zor2");
  log.SetLevel(10);
  log.SetMaxCount(100);
  log.SetFlushDelayMs(600000);
  log.Start();
  log.Printf(1, "before the end");
  if (signal == 0) std::exit(0);
  // A host in haste: no static object goes, a thread may still wait somewhere.
  if (signal == -1) std::quick_exit(0);
  ::raise(signal);
  std::_Exit(99);
}

}  // namespace

// The lines held back are in the file when the process ends: at exit and at
// quick_exit, followed by the end line, and before the default action of a
// fatal signal.
TEST_F(DriverLoggerFolder, HeldBackLinesAreWrittenWhenTheProcessEnds) {
  if (const char* child = std::getenv(kChildCase)) {
    // The child ends without its fixture's end: the folder it made goes first.
    std::error_code ec;
    std::filesystem::remove_all(tmp_.path(), ec);
    RunChild(child);
  }
  struct Case {
    const char* name;
    int signal;  // 0: exit, -1: quick_exit
  } cases[] = {{"exit", 0},         {"quick_exit", -1},      {"abort", SIGABRT},
               {"segfault", SIGSEGV}, {"terminate", SIGTERM}, {"bus", SIGBUS}};
  for (const Case& c : cases) {
    TempFolder tmp;
    const std::string dir = tmp.path() + "/";
    ::setenv(kChildCase, (std::to_string(c.signal) + " " + dir).c_str(), 1);
    ka7::platform::Process child;
    const int spawned = ka7::platform::Process::SpawnSilent(
        ka7::platform::ExecutablePath(), {"--gtest_filter=DriverLoggerFolder.HeldBackLinesAreWrittenWhenTheProcessEnds"},
        &child);
    ::unsetenv(kChildCase);
    ASSERT_EQ(spawned, 0) << c.name;
    ASSERT_TRUE(child.WaitEnded(20000)) << c.name;
    const int status = child.WaitStatus();
    if (c.signal <= 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
      EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
    }
    std::string all;
    for (const auto& f : Files(dir)) all += Read(dir + f);
    EXPECT_NE(all.find("Zor2 before the end\r\n"), std::string::npos) << c.name;
    // Ended in order, the log says so last.
    if (c.signal <= 0) {
      const std::string endLine = "Zor2 End Log --------------------------------------\r\n";
      EXPECT_TRUE(all.size() >= endLine.size() && all.compare(all.size() - endLine.size(), endLine.size(), endLine) == 0)
          << c.name << ": the log ends with\n" << all.substr(all.size() > 300 ? all.size() - 300 : 0);
    }
  }
}

namespace {

// The children of the test below: this test program again, attaching the driver
// library's logger with two log indexes and a small size limit; once all
// children hold their index, each writes its lines.
constexpr char kShareChild[] = "KA7_LOG_SHARE_CHILD";
constexpr uint64_t kShareLimit = 16384;
constexpr int kShareLines = 400;

std::string ShareLine(int pid, int i) {
  char text[160];
  std::snprintf(text, sizeof text, "process %d line %03d %s", pid, i, std::string(100, 'q').c_str());
  return text;
}

[[noreturn]] void RunShareChild(const std::string& what) {
  const size_t blank = what.find(' ');
  const std::string ready = what.substr(0, blank);
  const size_t children = static_cast<size_t>(std::atoi(what.substr(blank + 1).c_str()));
  ka7::driver::SetLogIndexesForTests(2);
  CLogger& log = ka7::log::Logger();
  log.SetFileSizeLimit(kShareLimit);
  log.SetFlushDelayMs(2);
  ka7::driver::AttachLibrary();
  std::ofstream(ready + "/" + std::to_string(::getpid())) << ka7::driver::AttachedLogIndex();
  if (!WaitUntil([&] { return Files(ready).size() >= children; }, 30000)) std::_Exit(3);
  for (int i = 0; i < kShareLines; ++i) {
    log.Write(1, ShareLine(::getpid(), i).c_str());
    if (i % 20 == 19) log.Flush(10000);
  }
  ka7::driver::DetachLibrary();
  std::_Exit(0);
}

}  // namespace

// More processes than log indexes: the ones beyond write the files of index 1
// with its holder, and those files keep the size limit; every line of every
// process is in the files once.
TEST(DriverLogAttach, ProcessesBeyondTheLogIndexesShareIndexOneWithinTheSizeLimit) {
  if (const char* child = std::getenv(kShareChild)) RunShareChild(child);
  TempFolder tmp;
  const std::string ready = tmp.path() + "/ready";
  ASSERT_TRUE(std::filesystem::create_directories(ready));
  constexpr int kChildren = 5;
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"XDG_DATA_HOME", "", false}, {"XDG_RUNTIME_DIR", "", false}, {"KA7_IPC_PREFIX", "", false}};
  for (Saved& v : saved)
    if (const char* e = std::getenv(v.name)) v.value = e, v.set = true;
  ::setenv("XDG_DATA_HOME", (tmp.path() + "/data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
  ::setenv("KA7_IPC_PREFIX", (ka7test::RunPrefix() + "k7share" + std::to_string(::getpid()) + "_").c_str(), 1);
  ::setenv(kShareChild, (ready + " " + std::to_string(kChildren)).c_str(), 1);
  std::vector<std::unique_ptr<ka7::platform::Process>> children;
  for (int c = 0; c < kChildren; ++c) {
    children.push_back(std::make_unique<ka7::platform::Process>());
    EXPECT_EQ(ka7::platform::Process::SpawnSilent(
                  ka7::platform::ExecutablePath(),
                  {"--gtest_filter=DriverLogAttach.ProcessesBeyondTheLogIndexesShareIndexOneWithinTheSizeLimit"},
                  children.back().get()),
              0);
  }
  ::unsetenv(kShareChild);
  for (Saved& v : saved) {
    if (v.set) ::setenv(v.name, v.value.c_str(), 1);
    else ::unsetenv(v.name);
  }
  std::vector<int> pids;
  for (auto& child : children) {
    if (!child->valid()) continue;
    pids.push_back(child->pid());
    ASSERT_TRUE(child->WaitEnded(60000));
    const int status = child->WaitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ASSERT_EQ(pids.size(), static_cast<size_t>(kChildren));
  // Two indexes: the holders of 1 and 2, and three processes with index 1.
  std::map<int, int> byIndex;
  for (const std::string& f : Files(ready)) ++byIndex[std::atoi(Read(ready + "/" + f).c_str())];
  EXPECT_EQ(byIndex, (std::map<int, int>{{1, kChildren - 1}, {2, 1}}));
  const std::string logs = tmp.path() + "/data/Orvel/Shared/Data/Ka7/Log/";
  for (const std::string& f : Files(logs))
    EXPECT_TRUE(f.rfind("DebugKa7Mic_01_", 0) == 0 || f.rfind("DebugKa7Mic_02_", 0) == 0) << f;
  size_t files = 0;
  const auto seen = LinesWithinTheLimit(logs, kShareLimit, &files);
  EXPECT_GE(files, static_cast<size_t>(kChildren) * kShareLines * 150 / kShareLimit);
  int wrong = 0;
  std::string first;
  for (int pid : pids)
    for (int i = 0; i < kShareLines; ++i) {
      const auto it = seen.find(ShareLine(pid, i));
      if ((it == seen.end() ? 0 : it->second) == 1) continue;
      if (wrong++ == 0) first = ShareLine(pid, i);
    }
  EXPECT_EQ(wrong, 0) << "not once in the files, first: " << first;
}

// The process's logger takes the fatal signals nobody handles while it runs and
// gives them back when it stops (the driver library may be unloaded then).
TEST_F(DriverLoggerFolder, FatalSignalsAreTakenWhileRunningAndGivenBack) {
  struct sigaction before{};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
  if (before.sa_handler != SIG_DFL || (before.sa_flags & SA_SIGINFO))
    KA7_SKIP_FOR_WANT_OF(true, "SIGTERM is handled or ignored already by what started this test");
  CLogger& log = ka7::log::Logger();
  ASSERT_FALSE(log.running());
  Configure(log);
  log.Start();
  struct sigaction running{};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &running), 0);
  EXPECT_NE(running.sa_handler, SIG_DFL);
  log.Stop();
  struct sigaction after{};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

namespace {

std::string Formatted(size_t size, const char* format, ...) {
  std::string out(size + 1, '#');
  va_list a;
  va_start(a, format);
  const size_t n = ka7::log::FormatInto(out.data(), size, format, a);
  va_end(a);
  // The length written, and a zero after it.
  if (size > 0 && (n >= size || out[n] != 0)) return "bad end";
  return out.substr(0, n);
}

std::string Reference(size_t size, const char* format, ...) {
  std::string out(size + 1, '#');
  va_list a;
  va_start(a, format);
  const int n = std::vsnprintf(out.data(), size, format, a);
  va_end(a);
  if (n < 0 || size == 0) return "";
  return out.substr(0, std::min(static_cast<size_t>(n), size - 1));
}

}  // namespace

// The log's own formatting gives vsnprintf's text for the conversions it does,
// leaves the others to it, and cuts where vsnprintf cuts.
TEST(DriverLogger, LineFormattingIsTheCLibrarys) {
#define KA7_SAME(size, ...) EXPECT_EQ(Formatted(size, __VA_ARGS__), Reference(size, __VA_ARGS__)) << #__VA_ARGS__
  for (size_t size : {512, 20, 7, 1, 0}) {
    KA7_SAME(size, "%s%s - start[thread id=0x%X]", "CMicDevice::MIC_DedicatedCommand", ": Cmd='X'", 0x287Au);
    KA7_SAME(size, "%s%s - end  [thread id=0x%X, time=%dms]", "Name", "", 0xFFFFFFFFu, -12);
    KA7_SAME(size, "     Get[%d]: From cache memory.[Seq:%X, Que:%d].", -1, 0x152u, 0);
    KA7_SAME(size, " Send[%d] ->: <<<%04X,%d>>>", 3, 0x1Au, 255);
    KA7_SAME(size, "%d %i %d %d", INT_MIN, INT_MAX, 0, -7);
    KA7_SAME(size, "%u %x %X %o", UINT_MAX, 0xABCDEFu, 0u, 8u);
    KA7_SAME(size, "%ld %lu %lld %llu %lx", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX, 0x7fffffffffffffffL);
    KA7_SAME(size, "%hd %hu %hhd %hhu %hx", 70000, 70000, 300, 300, 0x12345);
    KA7_SAME(size, "%zu %zd %jd %td", size_t{12345}, ssize_t{-5}, intmax_t{-9}, ptrdiff_t{-11});
    KA7_SAME(size, "[%5d|%-5d|%05d|%+d|% d|%+ d|%-+6d|%06.3d]", 42, 42, -42, 42, 42, 42, 42, -42);
    KA7_SAME(size, "[%.0d|%.0x|%#.0o|%#o|%#x|%#X|%#x|%#08x|%#-8X|%.5o]", 0, 0u, 0u, 8u, 255u, 255u, 0u, 255u, 255u, 8u);
    KA7_SAME(size, "[%*d|%-*d|%*d|%.*d|%.*d|%*.*u]", 6, 1, 6, 2, -6, 3, 4, 5, -1, 6, 8, 3, 7u);
    KA7_SAME(size, "[%s|%10s|%-10s|%.3s|%.*s|%10.2s|%.0s]", "text", "right", "left", "cut here", 2, "ab", "xyz", "none");
    KA7_SAME(size, "[%c|%3c|%-3c|%c]", 'a', 'b', 'c', 0xE9);
    KA7_SAME(size, "100%% and %d%%", 5);
    KA7_SAME(size, "%s", "");
    KA7_SAME(size, "no conversions at all");
    // Left to vsnprintf: floating point, pointers, wide texts, a null text, odd forms.
    KA7_SAME(size, "%d %.2f %s", 1, 2.345, "after");
    KA7_SAME(size, "%p %d", static_cast<void*>(nullptr), 3);
    KA7_SAME(size, "%d %s %d", 1, static_cast<const char*>(nullptr), 2);
    KA7_SAME(size, "%.2s|%d", static_cast<const char*>(nullptr), 2);
    KA7_SAME(size, "%ls %d", L"wide", 4);
    KA7_SAME(size, "%05s|%5%|%d", "zero", 6);
    KA7_SAME(size, "%2$d %1$d", 1, 2);
    KA7_SAME(size, "[%*d|%.*d]", 200000, 1, 200000, 2);
    KA7_SAME(size, "trailing %");
  }
#undef KA7_SAME
}

// Every combination of flags, width and precision of the integer and text
// conversions, against vsnprintf (a fixed seed: the same cases each run).
TEST(DriverLogger, LineFormattingMatchesTheCLibraryForAnyConversion) {
  std::mt19937 random(64);
  const char* conversions[] = {"d", "i", "u", "x", "X", "o", "ld", "lx", "lld", "llu", "hd", "hhu", "zu", "s", "c"};
  const int64_t values[] = {0, 1, -1, 9, 10, 255, -256, 65535, INT32_MAX, INT32_MIN, INT64_MIN, INT64_MAX,
                            0x123456789ABCLL};
  const char* texts[] = {"", "a", "Zor2", "CMicDedicatedCmd::MIC_DedicatedCommand"};
  for (int i = 0; i < 20000; ++i) {
    std::string format = "<%";
    for (const char flag : {'-', '+', ' ', '#', '0'})
      if (random() % 4 == 0) format += flag;
    if (random() % 2) format += std::to_string(random() % 25);
    if (random() % 2) format += "." + std::to_string(random() % 25);
    const std::string conversion = conversions[random() % std::size(conversions)];
    format += conversion + ">";
    const int64_t v = values[random() % std::size(values)];
    const char* text = texts[random() % std::size(texts)];
    const size_t size = random() % 3 == 0 ? random() % 30 : 512;
    std::string got, want;
    if (conversion == "s") {
      got = Formatted(size, format.c_str(), text), want = Reference(size, format.c_str(), text);
    } else if (conversion == "c") {
      got = Formatted(size, format.c_str(), static_cast<int>(v)), want = Reference(size, format.c_str(), static_cast<int>(v));
    } else if (conversion[0] == 'l' || conversion[0] == 'z') {
      got = Formatted(size, format.c_str(), v), want = Reference(size, format.c_str(), v);
    } else {
      got = Formatted(size, format.c_str(), static_cast<int>(v)), want = Reference(size, format.c_str(), static_cast<int>(v));
    }
    ASSERT_EQ(got, want) << format << " of " << v << " into " << size;
  }
}

// Scope lines are built without printf: the same text as the formats they
// stand for, also where a long name and detail are cut.
TEST_F(DriverLoggerFolder, ScopeLinesAreTheirFormatsText) {
  CLogger& log = ka7::log::Logger();
  ASSERT_FALSE(log.running());
  Configure(log);
  log.Start();
  const std::string longName(200, 'N'), longDetail(600, 'D');
  {
    ka7::log::TraceScope plain("CMicDevice::MIC_DedicatedCommand");
    ka7::log::TraceScope detailed("CMicDedicatedCmd::MIC_DedicatedCommand", ": Cmd='%s'", "SEND_BINARY_DATA_TO_MIC");
    detailed.Print(": CmdIndex=%d", 259);
    ka7::log::TraceScope cut(longName.c_str(), "%s", longDetail.c_str());
    cut.Print(": %s", longDetail.c_str());
  }
  const std::string path = log.currentFile();
  log.Stop();
  // Each line after its stamp and tag, with the thread id and time it names.
  std::vector<std::string> lines;
  std::istringstream in(Read(path));
  bool header = true;  // up to the program's version line
  for (std::string line; std::getline(in, line);) {
    if (!header && line.find("End Log ---") == std::string::npos) lines.push_back(line.substr(29));
    if (line.find(" Version:") != std::string::npos) header = false;
  }
  ASSERT_EQ(lines.size(), 8u);
  unsigned id = 0;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "%*[^[][thread id=0x%X]", &id), 1) << lines[0];
  // As the formats made them: the name cut to 127 bytes, the detail to 511,
  // the line to what its 512-byte buffer holds after stamp and tag.
  const auto made = [&](const char* format, const std::string& name, const std::string& detail, int ms = 0) {
    char b[2048];
    std::snprintf(b, sizeof b, format, name.substr(0, 127).c_str(), detail.substr(0, 511).c_str(), id, ms);
    return std::string(b).substr(0, 512 - 2 - 29) + "\r";
  };
  const auto time = [](const std::string& line) {
    const size_t at = line.rfind("time=");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 5);
  };
  EXPECT_EQ(lines[0], made("%s%s - start[thread id=0x%X]", "CMicDevice::MIC_DedicatedCommand", ""));
  EXPECT_EQ(lines[1], made("%s%s - start[thread id=0x%X]", "CMicDedicatedCmd::MIC_DedicatedCommand",
                           ": Cmd='SEND_BINARY_DATA_TO_MIC'"));
  EXPECT_EQ(lines[2], "CMicDedicatedCmd::MIC_DedicatedCommand: CmdIndex=259\r");
  EXPECT_EQ(lines[3], made("%s%s - start[thread id=0x%X]", longName, longDetail));
  EXPECT_EQ(lines[4], (longName.substr(0, 127) + ": " + longDetail).substr(0, 512 - 2 - 29) + "\r");
  EXPECT_EQ(lines[5], made("%s%s - end  [thread id=0x%X, time=%dms]", longName, longDetail, time(lines[5])));
  EXPECT_EQ(lines[6], made("%s%s - end  [thread id=0x%X, time=%dms]", "CMicDedicatedCmd::MIC_DedicatedCommand",
                           ": Cmd='SEND_BINARY_DATA_TO_MIC'", time(lines[6])));
  EXPECT_EQ(lines[7], made("%s%s - end  [thread id=0x%X, time=%dms]", "CMicDevice::MIC_DedicatedCommand", "",
                           time(lines[7])));
  EXPECT_GE(time(lines[7]), 0);
}

// The stamp's date and time are worked out once per second: lines follow the
// clock across a second, a day and a year, and back when it is set back.
TEST_F(DriverLoggerFolder, TimeStampsFollowTheClockAcrossSecondsAndDays) {
  tm eve{};
  eve.tm_year = 2025 - 1900, eve.tm_mon = 11, eve.tm_mday = 31, eve.tm_hour = 23, eve.tm_min = 59, eve.tm_sec = 59;
  eve.tm_isdst = -1;
  const time_t last = std::mktime(&eve);
  const int64_t ms[] = {0, 998, 999, 1000, 1001, 1999, 2000, 86401000, 500, 999};  // after 23:59:59.000
  std::atomic<int64_t> nowMs{0};  // the writer's own lines read it too
  CLogger log;
  Configure(log);
  log.SetWallClock([&] {
    const int64_t m = nowMs.load();
    return timespec{last + m / 1000, static_cast<long>(m % 1000) * 1000000 + 999999};
  });
  log.Start();
  for (size_t i = 0; i < std::size(ms); ++i) {
    nowMs = ms[i];
    log.Printf(1, "clock line %zu", i);
  }
  ASSERT_TRUE(log.Flush(10000));
  const std::string text = Read(log.currentFile());
  log.Stop();
  for (size_t i = 0; i < std::size(ms); ++i) {
    const time_t t = last + ms[i] / 1000;
    tm lt{};
    localtime_r(&t, &lt);
    char want[64];
    const size_t n = std::strftime(want, sizeof want, "%Y-%m-%d %H:%M:%S", &lt);
    std::snprintf(want + n, sizeof want - n, ".%03d Zor2 clock line %zu\r\n", static_cast<int>(ms[i] % 1000), i);
    EXPECT_NE(text.find(want), std::string::npos) << want;
  }
}
