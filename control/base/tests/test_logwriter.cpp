/*
 * Checks the log writer from outside: lines go in through its write calls, and the files they
 * leave in a temporary folder are read back and compared. A fixture supplies the configuration and
 * a clock that stands still until a test moves it, so most file names and stamps can be foretold
 * to the millisecond. A writer needs its config and folder first, then init(), which picks the
 * file name; in direct mode a line is on disk when the call returns, in queued mode it waits for
 * the writer's thread. Tests that need an untouched folder or several settings build their own
 * writer on the fixture's config and clock.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

#include "AppConfig.h"
#include "LogWriter.h"
#include "AppVersion.h"
#include "ProcessFlags.h"

namespace {

// The rotation limit in bytes under defaultLogConfig, which sets logRemakeSizeMega to 1.
constexpr qint64 kMiB = 1048576;
// The text has a leading blank of its own, which brings " -Ruler-{ " to 10 characters, the width
// of "Command : ". The first 0 thus stands under the first hex digit, and as a digit with its
// blank takes two columns, each ruler digit marks one dumped byte, 64 in all.
const QString kRuler = QStringLiteral(
    " -Ruler-{ 0 1 2 3 4 5 6 7 8 9 A B C D E F 0 1 2 3 4 5 6 7 8 9 A B C D E F"
    " 0 1 2 3 4 5 6 7 8 9 A B C D E F 0 1 2 3 4 5 6 7 8 9 A B C D E F }");

QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// A file that is missing and one that is empty both give an empty array, so tests that care about
// the difference ask QFileInfo::exists as well.
QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Lines of a log file without their CR LF; fails the test on a bare LF.
QStringList fileLines(const QString& path) {
  const QString text = QString::fromUtf8(readAll(path));
  if (text.isEmpty()) return {};
  EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n"))) << path.toStdString();
  // Equal counts mean that no LF stands without its CR.
  EXPECT_EQ(text.count(QLatin1Char('\n')), text.count(QStringLiteral("\r\n")));
  QStringList lines = text.split(QStringLiteral("\r\n"));
  // The split leaves an empty piece behind the last CR LF: "a\r\nb\r\n" gives "a", "b" and "".
  // Without this removal every line count would be one too high.
  lines.removeLast();
  return lines;
}

// The text part of each line, after "yyyy-MM-dd hh:mm:ss.zzz ".
QStringList fileTexts(const QString& path) {
  QStringList texts;
  for (const QString& line : fileLines(path)) texts << line.mid(24);
  return texts;
}

// Replaces whatever the file held. A failed ASSERT in a helper returns from the helper alone, so
// the calling test is marked as failed but runs on.
void makeFile(const QString& path, qint64 size, char fill = 'x') {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(QByteArray(size, fill)), size);
}

// Lets a file grow by another hand than the writer's, without a line end, to push it over the
// limit between two writes.
void appendBytes(const QString& path, qint64 size) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
  ASSERT_EQ(f.write(QByteArray(size, 'y')), size);
}

// The base that tests change one field at a time: only level 1 lines pass, files rotate at 1 MiB,
// lines are written directly and no ruler follows a dump.
AppConfig defaultLogConfig() {
  AppConfig c;
  c.logLevel = 1;
  c.logRemakeSizeMega = 1;
  c.logBackupDays = 5;
  c.logDirect = true;
  c.logSimpleName = false;
  c.logCommandRuler = 0;
  return c;
}

class LogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    attach(writer, dir.path());
  }

  // The writer gets a pointer to the config and a clock that reads clockNow at the moment of the
  // call. A test can therefore change either after attaching, and writers attached side by side
  // share both. It must run before init(), which needs the folder and the time for the file name.
  void attach(LogWriter& w, const QString& folder) {
    w.setConfig(&config);
    w.setClock([this] { return clockNow; });
    w.setFolder(folder);
  }

  QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

  QTemporaryDir dir;
  AppConfig config = defaultLogConfig();
  QDateTime clockNow = at(2024, 3, 15, 10, 0, 0);
  LogWriter writer;  // last: destroyed before the clock and config it uses
};

TEST_F(LogWriterTest, LineIsTimeStampedUtf8WithCrLf) {
  // The 6 ms show up in the stamps as .006 but not in the file name, which ends at the second.
  clockNow = at(2024, 3, 15, 9, 8, 7, 6);
  writer.init();
  EXPECT_EQ(writer.currentFilePath(), path("ka7control_20240315-090807.log"));
  writer.write("Grüße 5 µm", 1);
  writer.writeLine(QStringLiteral("second"), 1);
  // Compares raw bytes, not decoded text, so a wrong encoding or line end cannot slip through.
  EXPECT_EQ(readAll(writer.currentFilePath()),
            QByteArray("2024-03-15 09:08:07.006 Grüße 5 µm\r\n2024-03-15 09:08:07.006 second\r\n"));
}

TEST_F(LogWriterTest, LevelFilterAppliesToEveryKindOfLine) {
  struct Case {
    int configLevel;
    int level;
    bool written;
  };
  // A line is written when its level is not above the configured one: with 3 all three levels
  // pass, with 2 a level 3 line is dropped, and with 0 even level 1 is dropped.
  const Case cases[] = {{1, 1, true},  {1, 2, false}, {1, 3, false}, {3, 1, true},
                        {3, 2, true},  {3, 3, true},  {2, 3, false}, {0, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "LOG/LEVEL " << c.configLevel << ", line level " << c.level);
    // Each case needs its own folder: the clock stands still, so all these writers choose the same
    // file name and would otherwise add to one file.
    QTemporaryDir d;
    config.logLevel = c.configLevel;
    LogWriter w;
    attach(w, d.path());
    w.init();
    const unsigned char bytes[] = {0x01};
    w.write("by write", c.level);
    w.writeLine(QStringLiteral("by writeLine"), c.level);
    w.writeHex("Command", bytes, 1, c.level);
    const QStringList expected = c.written ? QStringList{QStringLiteral("by write"), QStringLiteral("by writeLine"),
                                                         QStringLiteral("Command : 01")}
                                           : QStringList{};
    EXPECT_EQ(fileTexts(w.currentFilePath()), expected);
  }
}

// The marker counts only at the start of a text. Such a line is dropped even though its level
// would let it pass.
TEST_F(LogWriterTest, DebugTextsNeverReachTheFile) {
  writer.init();
  writer.write("### only for the debugger", 1);
  writer.writeLine(QStringLiteral("### neither"), 1);
  writer.write("kept ### in the middle", 1);
  EXPECT_EQ(fileTexts(writer.currentFilePath()), QStringList{QStringLiteral("kept ### in the middle")});
}

TEST_F(LogWriterTest, HexDumpFormatsTagAndBytes) {
  struct Case {
    const char* tag;
    std::vector<unsigned char> bytes;
    const char* expected;
  };
  // The tag is padded or cut to 8 characters, then come ": " and two capital hex digits per byte,
  // without gaps. "STT-1" gets three blanks, and an empty tag leaves eight blanks before the
  // colon.
  const Case cases[] = {
      {"Command", {0x01, 0x00, 0x02, 0x00}, "Command : 01000200"},
      {"ABCDEFGHIJ", {0xAB, 0xFF}, "ABCDEFGH: ABFF"},  // 10 characters: the first 8 stay
      {"STT-1", {0x0F, 0xA0}, "STT-1   : 0FA0"},
      {"OtherCon", {0x7F, 0x80}, "OtherCon: 7F80"},
      {"", {}, "        : "},
  };
  writer.init();
  QStringList expected;
  for (const Case& c : cases) {
    writer.writeHex(c.tag, c.bytes.data(), static_cast<int>(c.bytes.size()), 1);
    expected << QString::fromLatin1(c.expected);
  }
  EXPECT_EQ(fileTexts(writer.currentFilePath()), expected);
}

// A null buffer or a negative length still logs the tag, with no bytes behind it; a null tag
// counts as an empty one. A null text gives no line at all, so four calls leave three lines.
TEST_F(LogWriterTest, HexDumpRefusesBadBufferWithoutCrash) {
  writer.init();
  const unsigned char bytes[] = {0x12, 0x34};
  writer.writeHex("Command", nullptr, 4, 1);
  writer.writeHex("Command", bytes, -3, 1);
  writer.writeHex(nullptr, bytes, 2, 1);
  writer.write(nullptr, 1);
  EXPECT_EQ(fileTexts(writer.currentFilePath()),
            (QStringList{QStringLiteral("Command : "), QStringLiteral("Command : "), QStringLiteral("        : 1234")}));
}

// The values 0 and 1 do not depend on the clock: three dumps within one second get no ruler with 0
// and three rulers with 1.
TEST_F(LogWriterTest, RulerZeroNeverOneAfterEveryDump) {
  const unsigned char bytes[] = {0x01, 0x02};
  for (int ruler : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "LOG/COMMAND_RULER " << ruler);
    QTemporaryDir d;
    config.logCommandRuler = ruler;
    LogWriter w;
    attach(w, d.path());
    w.init();
    for (int i = 0; i < 3; ++i) w.writeHex("Command", bytes, 2, 1);  // all in one second
    QStringList expected;
    for (int i = 0; i < 3; ++i) {
      expected << QStringLiteral("Command : 0102");
      if (ruler == 1) expected << kRuler;
    }
    EXPECT_EQ(fileTexts(w.currentFilePath()), expected);
  }
}

TEST_F(LogWriterTest, RulerWithPeriodFollowsTimeOfDay) {
  struct Step {
    QDateTime time;
    bool ruler;
  };
  struct Sequence {
    int period;
    std::vector<Step> steps;
  };
  // A ruler follows when the time of day is at least the period past that of the last ruler; the
  // date plays no part. After the ruler at 10:01:00, the next day's 00:00:05 and 09:00:00 lie
  // before it, 10:01:59 is 59 s past it, and 10:02:00 reaches the 60.
  const Sequence sequences[] = {
      {60,
       {
           {at(2024, 3, 15, 0, 0, 30), false},   // 30 s after the initial "00000000000000"
           {at(2024, 3, 15, 10, 0, 0), true},
           {at(2024, 3, 15, 10, 0, 0), false},   // same second
           {at(2024, 3, 15, 10, 0, 59), false},
           {at(2024, 3, 15, 10, 1, 0), true},    // exactly the period
           {at(2024, 3, 16, 0, 0, 5), false},    // after midnight the difference is negative
           {at(2024, 3, 16, 9, 0, 0), false},
           {at(2024, 3, 16, 10, 1, 59), false},
           {at(2024, 3, 16, 10, 2, 0), true},
       }},
      {2,
       {
           {at(2024, 3, 15, 10, 0, 0), true},
           {at(2024, 3, 15, 10, 0, 0), false},
           {at(2024, 3, 15, 10, 0, 1), false},
           {at(2024, 3, 15, 10, 0, 2), true},
       }},
  };
  const unsigned char bytes[] = {0xFE};
  for (const Sequence& seq : sequences) {
    QTemporaryDir d;
    config.logCommandRuler = seq.period;
    LogWriter w;
    attach(w, d.path());
    // The clock must stand at the first step before init(), which takes the file name from it.
    clockNow = seq.steps.front().time;
    w.init();
    const QString file = w.currentFilePath();
    for (size_t i = 0; i < seq.steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "period " << seq.period << ", step " << i << " at "
                                      << seq.steps[i].time.toString(Qt::ISODate).toStdString());
      clockNow = seq.steps[i].time;
      // The steps share one file, so each is judged by the lines it adds: one for the dump, two
      // with a ruler.
      const qsizetype before = fileTexts(file).size();
      w.writeHex("STT-2", bytes, 1, 1);
      const QStringList texts = fileTexts(file);
      // This has to be an ASSERT, since texts[before] below would reach past the end of the list
      // if nothing had been added.
      ASSERT_EQ(texts.size(), before + (seq.steps[i].ruler ? 2 : 1));
      EXPECT_EQ(texts[before], QStringLiteral("STT-2   : FE"));
      if (seq.steps[i].ruler) {
        EXPECT_EQ(texts.last(), kRuler);
      }
    }
  }
}

// The size is compared before the line is written, and a file exactly at the limit counts as full.
// At one byte less the line still goes in whole: "next" takes 24 + 4 + 2 = 30 bytes, so that file
// ends at 1048605 bytes, above the limit.
TEST_F(LogWriterTest, NewFileWhenCurrentReachesExactlyTheLimit) {
  for (qint64 size : {kMiB - 1, kMiB}) {
    SCOPED_TRACE(testing::Message() << "current file of " << size << " bytes");
    QTemporaryDir d;
    LogWriter w;
    attach(w, d.path());
    clockNow = at(2024, 3, 15, 10, 0, 0);
    w.init();
    const QString first = w.currentFilePath();
    // Fills the file after init() has named it and before the first line, so the writer meets this
    // size when it first writes.
    makeFile(first, size);
    clockNow = at(2024, 3, 15, 10, 0, 5);
    w.write("next", 1);
    const QString second = d.path() + QStringLiteral("/ka7control_20240315-100005.log");
    if (size < kMiB) {
      EXPECT_EQ(w.currentFilePath(), first);
      EXPECT_FALSE(QFileInfo::exists(second));
      EXPECT_TRUE(readAll(first).endsWith("next\r\n"));
    } else {
      EXPECT_EQ(w.currentFilePath(), second);
      EXPECT_EQ(QFileInfo(first).size(), size);
      EXPECT_EQ(fileTexts(second), QStringList{QStringLiteral("next")});
    }
  }
}

TEST_F(LogWriterTest, RotationWithinOneSecondKeepsEarlierLines) {
  writer.init();
  const QString first = writer.currentFilePath();
  makeFile(first, kMiB);
  // The clock stays on the second of the file's name: the new name is the same.
  writer.write("a", 1);
  writer.write("b", 1);
  EXPECT_EQ(writer.currentFilePath(), first);
  const QByteArray content = readAll(first);
  // The old content must survive: a rotation that truncated the file of the same name would lose
  // it.
  EXPECT_EQ(content.left(kMiB), QByteArray(kMiB, 'x'));
  EXPECT_TRUE(content.endsWith("a\r\n2024-03-15 10:00:00.000 b\r\n"));

  // One second later the name differs, so the rotation that was due all along takes place and the
  // full file is left as it was.
  clockNow = clockNow.addSecs(1);
  writer.write("c", 1);
  EXPECT_EQ(writer.currentFilePath(), path("ka7control_20240315-100001.log"));
  EXPECT_EQ(fileTexts(writer.currentFilePath()), QStringList{QStringLiteral("c")});
  EXPECT_EQ(readAll(first), content);
}

// A run killed while writing a line, and the next started within the same
// second, has the same file: its first line starts on a line of its own.
TEST_F(LogWriterTest, AFileLeftWithACutLineGetsItsEndBeforeTheNextLine) {
  // Only the missing part of the line end is added: CR LF after cut text, a lone LF after a CR,
  // nothing after a whole line. The cut text itself stays.
  struct Case {
    const char* name;
    QByteArray before, after;
  } cases[] = {
      {"cut in the text", "2024-03-15 10:00:00.000 whole\r\n2024-03-15 10:00:00.100 cut in the mi",
       "2024-03-15 10:00:00.000 whole\r\n2024-03-15 10:00:00.100 cut in the mi\r\n2024-03-15 10:00:00.000 next\r\n"},
      {"cut between CR and LF", "2024-03-15 10:00:00.100 no LF\r",
       "2024-03-15 10:00:00.100 no LF\r\n2024-03-15 10:00:00.000 next\r\n"},
      {"ended", "2024-03-15 10:00:00.100 whole\r\n",
       "2024-03-15 10:00:00.100 whole\r\n2024-03-15 10:00:00.000 next\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir d;
    LogWriter w;
    attach(w, d.path());
    const QString file = d.path() + QStringLiteral("/ka7control_20240315-100000.log");
    {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_EQ(f.write(c.before), c.before.size());
    }
    w.init();
    ASSERT_EQ(w.currentFilePath(), file);
    w.write("next", 1);
    EXPECT_EQ(readAll(file), c.after);
  }
}

// A rotation onto a name whose file is there already (a run of that second)
// goes on at that file's end: it never empties it.
TEST_F(LogWriterTest, ARotationNeverEmptiesAFileOfItsName) {
  writer.init();
  writer.write("first", 1);
  const QString first = writer.currentFilePath();
  const QString next = path("ka7control_20240315-100005.log");
  // The ten bytes have no line end, so the expected content also shows the CR LF put in before the
  // new line.
  makeFile(next, 10, 'z');
  // Puts the current file over the limit; the clock, moved on five seconds below, then leads the
  // rotation to the name prepared above.
  appendBytes(first, kMiB);
  clockNow = at(2024, 3, 15, 10, 0, 5);
  writer.write("next", 1);
  EXPECT_EQ(writer.currentFilePath(), next);
  EXPECT_EQ(readAll(next), QByteArray("zzzzzzzzzz\r\n2024-03-15 10:00:05.000 next\r\n"));
}

// Where another program may write into the same folder (its data folder could
// not be locked), two writers started in one second never share a file: the
// second takes the next second's name, and so does a rotation onto a name
// that another writer has.
TEST_F(LogWriterTest, InASharedFolderEveryWriterWritesFilesOfItsOwn) {
  LogWriter other;
  attach(other, dir.path());
  // Must come before init(), because init() already picks the name, and in a shared folder it
  // passes over names that are taken.
  writer.setFolderShared(true);
  other.setFolderShared(true);
  writer.init();
  other.init();
  writer.write("mine", 1);
  other.write("theirs", 1);
  writer.write("mine again", 1);
  const QString mine = path("ka7control_20240315-100000.log");
  const QString theirs = path("ka7control_20240315-100001.log");
  EXPECT_EQ(writer.currentFilePath(), mine);
  EXPECT_EQ(other.currentFilePath(), theirs);
  EXPECT_EQ(fileTexts(mine), (QStringList{QStringLiteral("mine"), QStringLiteral("mine again")}));
  EXPECT_EQ(fileTexts(theirs), QStringList{QStringLiteral("theirs")});

  // A file left by a run before (killed in the same second) is not written into either.
  LogWriter third;
  attach(third, dir.path());
  third.setFolderShared(true);
  // The names of 10:00:00 and 10:00:01 are taken, so this writer moves on to 10:00:02 although the
  // clock still shows 10:00:00.
  third.init();
  third.write("third", 1);
  EXPECT_EQ(third.currentFilePath(), path("ka7control_20240315-100002.log"));
  EXPECT_EQ(fileTexts(mine), (QStringList{QStringLiteral("mine"), QStringLiteral("mine again")}));

  // My file full one second later: the rotation's name is taken, the next is mine.
  appendBytes(mine, kMiB);
  // The search starts from the clock's second: 10:00:01 belongs to the other writer and 10:00:02
  // to the third, which leaves 10:00:03.
  clockNow = at(2024, 3, 15, 10, 0, 1);
  writer.write("rotated", 1);
  EXPECT_EQ(writer.currentFilePath(), path("ka7control_20240315-100003.log"));
  EXPECT_EQ(fileTexts(writer.currentFilePath()), QStringList{QStringLiteral("rotated")});
  EXPECT_EQ(fileTexts(theirs), QStringList{QStringLiteral("theirs")});
  // The name keeps its usual form, with no suffix to tell writers apart: 11 characters of prefix,
  // 15 of date and time, 4 of extension.
  EXPECT_EQ(writer.currentFilePath().section('/', -1).size(), 30);

  // Deleted under it, its own file is made anew under the same name.
  ASSERT_TRUE(QFile::remove(writer.currentFilePath()));
  // More than a second has to pass before the writer looks at its open file again. The clock is
  // now at 10:00:02.500, yet the name of 10:00:03 stays, as the writer already owns it.
  clockNow = clockNow.addMSecs(1500);
  writer.write("again", 1);
  EXPECT_EQ(writer.currentFilePath(), path("ka7control_20240315-100003.log"));
  EXPECT_EQ(fileTexts(writer.currentFilePath()), QStringList{QStringLiteral("again")});
}

TEST_F(LogWriterTest, SimpleNameDeletesOldFileAndNeverRotates) {
  config.logSimpleName = true;
  // Stands for the log of an earlier run. With the simple name init() removes it, and the new file
  // appears only with the first line written.
  makeFile(path("ka7control.log"), 100, 'o');
  writer.init();
  const QString simple = path("ka7control.log");
  EXPECT_EQ(writer.currentFilePath(), simple);
  EXPECT_FALSE(QFileInfo::exists(simple));

  writer.write("first", 1);
  EXPECT_EQ(fileTexts(simple), QStringList{QStringLiteral("first")});
  // Twice the limit and ten seconds on: with a dated name this would rotate, with the simple name
  // the file just grows.
  appendBytes(simple, 2 * kMiB);
  clockNow = clockNow.addSecs(10);
  writer.write("second", 1);
  EXPECT_EQ(writer.currentFilePath(), simple);
  EXPECT_TRUE(readAll(simple).endsWith("second\r\n"));
  EXPECT_GT(QFileInfo(simple).size(), 2 * kMiB);
  // The simple name has no underscore part, so the list of dated log files leaves it out.
  EXPECT_TRUE(writer.listLogFiles(false).isEmpty());
}

TEST_F(LogWriterTest, InitDeletesFilesOlderThanBackupDays) {
  // Never deleted here, whatever their dates say.
  const QStringList untouched = {"ka7control.log", "ka7control_20000101.log", "other_20000101-000000.log",
                                 "ka7control_20000101-000000.txt", "ka7control_20000101-000000.log.bak"};
  // Standard names whose date part is no date: older than any cut-off.
  const QStringList invalid = {"ka7control_20241332-000000.log", "ka7control_abcdefgh-000000.log",
                               "ka7control_20230229-000000.log", "KA7CONTROL_20000101-000000.LOG"};
  struct Case {
    QDate today;
    int days;
    QStringList keptDates;
    QStringList deletedDates;
  };
  // The cut-off is today less the configured days, and that day itself is kept: from 2024-03-15
  // with 5 days, 20240310 stays and 20240309 goes. The last case crosses the end of a leap
  // February, where one day before 1 March is 29 February. A date in the future is kept too.
  const Case cases[] = {
      {QDate(2024, 3, 15), 1, {"20240315", "20240314", "20240316"}, {"20240313", "20240101"}},
      {QDate(2024, 3, 15), 5, {"20240315", "20240312", "20240310"}, {"20240309", "20231231"}},
      {QDate(2024, 3, 1), 1, {"20240301", "20240229"}, {"20240228"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "today " << c.today.toString(Qt::ISODate).toStdString() << ", BACKUP_DAYS "
                                    << c.days);
    QTemporaryDir d;
    auto dated = [](const QString& date) { return QStringLiteral("ka7control_%1-235959.log").arg(date); };
    QStringList all = untouched + invalid;
    for (const QString& date : c.keptDates + c.deletedDates) all << dated(date);
    // All files are made at this moment, so age can only come from the date in the name, not from
    // the file's own time.
    for (const QString& name : all) makeFile(d.path() + QLatin1Char('/') + name, 10);

    // Days and clock must be set before init(), which does the deleting.
    config.logBackupDays = c.days;
    clockNow = QDateTime(c.today, QTime(8, 0, 0));
    LogWriter w;
    attach(w, d.path());
    w.init();

    for (const QString& name : untouched) EXPECT_TRUE(QFileInfo::exists(d.filePath(name))) << name.toStdString();
    for (const QString& name : invalid) EXPECT_FALSE(QFileInfo::exists(d.filePath(name))) << name.toStdString();
    for (const QString& date : c.keptDates)
      EXPECT_TRUE(QFileInfo::exists(d.filePath(dated(date)))) << date.toStdString();
    for (const QString& date : c.deletedDates)
      EXPECT_FALSE(QFileInfo::exists(d.filePath(dated(date)))) << date.toStdString();
  }
}

TEST_F(LogWriterTest, ListLogFilesMatchesIgnoringCaseAndSorts) {
  for (const char* name : {"ka7control_20240102-000000.log", "KA7CONTROL_20240101-000000.LOG", "ka7control_b.log",
                           "Ka7Control_A.log", "ka7control.log", "ka7control_x.log.bak", "xka7control_1.log",
                           "ka7control_20240103-0000000.log"})
    makeFile(path(QString::fromLatin1(name)), 1);

  // The order ignores case as well: by plain character codes "Ka7Control_A.log" would come before
  // the names in small letters. No init() is needed to list the folder.
  EXPECT_EQ(writer.listLogFiles(false),
            (QStringList{"KA7CONTROL_20240101-000000.LOG", "ka7control_20240102-000000.log",
                         "ka7control_20240103-0000000.log", "Ka7Control_A.log", "ka7control_b.log"}));
  // With true, only names with eight characters of date and six of time remain; the one with seven
  // zeros drops out, as do the A and b files.
  EXPECT_EQ(writer.listLogFiles(true),
            (QStringList{"KA7CONTROL_20240101-000000.LOG", "ka7control_20240102-000000.log"}));

  LogWriter missing;
  attach(missing, path("no-such-folder"));
  EXPECT_TRUE(missing.listLogFiles(false).isEmpty());
  missing.init();  // deletion over a missing folder does nothing
}

// In direct mode there is no queue to serve, so the thread returns by itself without stop().
TEST_F(LogWriterTest, DirectModeThreadEndsAtOnce) {
  writer.init();
  writer.start();
  EXPECT_TRUE(writer.wait(5000));
}

TEST_F(LogWriterTest, QueuedLinesAppearOnlyAfterFlushAndStopEndsThread) {
  config.logDirect = false;
  writer.setFlushPeriodMs(20);
  writer.init();
  const QString file = writer.currentFilePath();
  writer.write("one", 1);
  writer.write("two", 1);
  EXPECT_FALSE(QFileInfo::exists(file));  // waiting for the thread

  writer.stop();  // set before start: the thread flushes once and ends
  writer.start();
  ASSERT_TRUE(writer.wait(10000));
  EXPECT_EQ(fileTexts(file), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

  // The thread has ended, so this line stays in the queue until a thread runs again; it is not
  // lost.
  writer.write("after the last flush", 1);
  EXPECT_EQ(fileTexts(file), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

  // The stop flag was cleared: a restarted thread keeps running until stopped again.
  writer.start();
  EXPECT_FALSE(writer.wait(100));
  writer.stop();
  ASSERT_TRUE(writer.wait(10000));
  EXPECT_EQ(fileTexts(file),
            (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("after the last flush")}));
}

TEST_F(LogWriterTest, QueuedFlushChecksSizeOncePerBatch) {
  config.logDirect = false;
  writer.setFlushPeriodMs(20);
  writer.init();
  const QString first = writer.currentFilePath();
  // The current file is full before the batch is flushed, so the flush has to rotate first.
  makeFile(first, kMiB);
  for (const char* text : {"p1", "p2", "p3"}) writer.write(text, 1);
  // The clock moves after the lines are queued, so the new file is named for the flush at
  // 10:00:02, not for the time of the writes. It is set before start() because the thread reads
  // clockNow, which has no lock.
  clockNow = clockNow.addSecs(2);
  writer.stop();
  writer.start();
  ASSERT_TRUE(writer.wait(10000));
  // An unchanged size proves that none of the three lines went into the full file.
  EXPECT_EQ(QFileInfo(first).size(), kMiB);
  EXPECT_EQ(writer.currentFilePath(), path("ka7control_20240315-100002.log"));
  EXPECT_EQ(fileTexts(writer.currentFilePath()),
            (QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")}));
}

// Expects 8 * 500 = 4000 whole lines in one file. A line has at most 24 + 8 + 80 + 2 = 114 bytes,
// so the total stays under 456000, well below the limit, and no rotation can spread the lines.
// Raising the counts or the padding has to keep that margin.
TEST_F(LogWriterTest, LinesFromSeveralThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  const QString padding(80, QLatin1Char('z'));
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct mode" : "queued mode");
    QTemporaryDir d;
    config.logDirect = direct;
    LogWriter w;
    attach(w, d.path());
    w.setFlushPeriodMs(5);
    w.init();
    w.start();  // in queued mode flushes run while the writers work
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&w, &padding, &ready, t] {
        // Start together so that the writers really overlap.
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        for (int i = 0; i < kLines; ++i) w.writeLine(QStringLiteral("T%1 L%2 %3").arg(t).arg(i).arg(padding), 1);
      });
    // All writers must be done before stop(), so that the thread's last flush finds the whole
    // queue.
    for (auto& th : threads) th.join();
    w.stop();
    ASSERT_TRUE(w.wait(10000));

    // A torn or mixed line fails this pattern, as the padding must be exactly 80 long and end the
    // line. The thread number is a single digit, which holds for up to ten threads.
    const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} T(\\d) L(\\d+) z{80}$"));
    std::map<int, int> nextLine;
    const QStringList lines = fileLines(w.currentFilePath());
    ASSERT_EQ(lines.size(), kThreads * kLines);
    for (const QString& line : lines) {
      const auto m = shape.match(line);
      ASSERT_TRUE(m.hasMatch()) << line.toStdString();
      const int t = m.captured(1).toInt();
      // A thread's counter starts at 0 in the map and goes up with each of its lines. Lines of
      // different threads may alternate freely, but a lost, doubled or swapped line breaks the
      // count.
      EXPECT_EQ(m.captured(2).toInt(), nextLine[t]++) << "lines of one thread keep their order";
    }
  }
}

TEST_F(LogWriterTest, UnopenableFileLosesLinesWithoutCrash) {
  makeFile(path("blocker"), 1);
  const QString unreachable = path("blocker/logs");  // a folder under a plain file
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct mode" : "queued mode");
    config.logDirect = direct;
    LogWriter w;
    attach(w, unreachable);
    w.setFlushPeriodMs(5);
    w.init();
    // In direct mode the write itself meets the folder that cannot exist; in queued mode the
    // thread's flush does, after the start below. Both must end normally.
    w.write("lost", 1);
    w.stop();
    w.start();
    ASSERT_TRUE(w.wait(10000));
    EXPECT_FALSE(QFileInfo::exists(w.currentFilePath()));
    EXPECT_TRUE(w.listLogFiles(false).isEmpty());
  }

  // Before init the path is empty: the line goes nowhere.
  LogWriter early;
  attach(early, dir.path());
  early.write("too early", 1);
  EXPECT_TRUE(early.currentFilePath().isEmpty());
  EXPECT_TRUE(early.listLogFiles(false).isEmpty());
}

TEST_F(LogWriterTest, MergeLineCarriesDateAndVersionAtLevelThree) {
  writer.init();
  writer.writeMerge("status changed");
  // At level 1 the merge line is dropped, and as no line was written the file does not even exist.
  EXPECT_FALSE(QFileInfo::exists(writer.currentFilePath()));

  // Takes effect without a new init(), since the writer reads the level through the config
  // pointer.
  config.logLevel = 3;
  clockNow = at(2024, 3, 15, 23, 59, 58);
  writer.writeMerge("status changed");
  // The date inside the text comes from the test clock as well. The version is asked for at run
  // time, so a new version does not break the test.
  EXPECT_EQ(fileTexts(writer.currentFilePath()),
            QStringList{QStringLiteral("[[MRG]] 2024-03-15 V") + GetVersionText(true) +
                        QStringLiteral(" status changed")});
}

}  // namespace

// The file stays open between lines; once a second the writer looks at it
// again: a file deleted meanwhile is made anew, one grown past the limit by
// another hand is rotated.
TEST_F(LogWriterTest, OpenFileIsLookedAtAgainOnceASecond) {
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted" : "grown past the limit");
    QTemporaryDir d;
    LogWriter w;
    attach(w, d.path());
    clockNow = at(2024, 3, 15, 10, 0, 0);
    w.init();
    w.write("first", 1);
    const QString first = w.currentFilePath();
    ASSERT_EQ(fileTexts(first), QStringList{QStringLiteral("first")});
    if (deleted) {
      ASSERT_TRUE(QFile::remove(first));
    }
    else appendBytes(first, kMiB);
    // One and a half seconds is past the writer's one-second interval. The milliseconds do not
    // enter the name, so the rotated file is the one of 10:00:01.
    clockNow = clockNow.addMSecs(1500);
    w.write("later", 1);
    if (deleted) {
      EXPECT_EQ(w.currentFilePath(), first);
      EXPECT_EQ(fileTexts(first), QStringList{QStringLiteral("later")});
    } else {
      EXPECT_EQ(w.currentFilePath(), d.path() + QStringLiteral("/ka7control_20240315-100001.log"));
      EXPECT_EQ(fileTexts(w.currentFilePath()), QStringList{QStringLiteral("later")});
    }
  }
}

// Without a test clock the stamp is the local time of the zone in force (the
// zone's offset is kept for a second per thread: a fresh thread asks anew).
TEST_F(LogWriterTest, RealClockStampsAreLocalTime) {
  const bool hadZone = qEnvironmentVariableIsSet("TZ");
  const QByteArray zone = qgetenv("TZ");
  // In a POSIX TZ string the sign is reversed: a minus means east of Greenwich.
  qputenv("TZ", "XYZ-9");  // nine hours ahead of UTC
  tzset();
  // Set up by hand and not through attach(), which would install the test clock.
  LogWriter w;
  w.setConfig(&config);
  w.setFolder(dir.path());
  w.init();
  const QDateTime before = QDateTime::currentDateTimeUtc();
  std::thread([&w] { w.write("zoned", 1); }).join();
  // The zone is put back before the first ASSERT, which could leave the test early and pass the
  // changed zone on to later tests.
  if (hadZone) qputenv("TZ", zone);
  else qunsetenv("TZ");
  tzset();
  const QStringList lines = fileLines(w.currentFilePath());
  ASSERT_EQ(lines.size(), 1);
  ASSERT_TRUE(lines[0].endsWith(QStringLiteral(" zoned")));
  QDateTime stamped = QDateTime::fromString(lines[0].left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
  ASSERT_TRUE(stamped.isValid());
  // Changes only the label, not the digits: the local time is now read as if it were UTC. Its
  // distance from the true UTC time is then the zone's offset, 9 * 3600 = 32400 s, with 5 s
  // allowed for the run.
  stamped.setTimeSpec(Qt::UTC);
  EXPECT_NEAR(double(before.secsTo(stamped)), 9.0 * 3600, 5.0);
}
