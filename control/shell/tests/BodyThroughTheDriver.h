#pragma once
// The body as a host of the tests' own reads it through the driver library,
// beside the program under test: raw commands and their answers, and the
// body's dedicated settings compared with a record (the settings file's, an
// export's) row by row of the program's own settings table.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "QmcDedicated.h"
#include "QmcDedicatedSettings.h"

// One answer of the body: its kind byte and the twelve 32-bit values of bytes 6 to 53.
struct BodyAnswer {
  int kind = -1;
  std::vector<int32_t> values;
  bool Acknowledged() const { return (kind & 0xF0) == 0xA0; }
  // The answer's bytes from byte 6 on.
  uint8_t Byte(int at) const {
    const int i = at - 6;
    if (i < 0 || i / 4 >= int(values.size())) return 0;
    return uint8_t(uint32_t(values[size_t(i / 4)]) >> (24 - 8 * (i % 4)));
  }
};

// The host's answers by command, from its output once it has ended.
inline ::testing::AssertionResult BodyHostAnswers(QProcess& host, const QStringList& commands,
                                                  QMap<QString, BodyAnswer>* answers) {
  if (host.exitStatus() != QProcess::NormalExit || host.exitCode() != 0)
    return ::testing::AssertionFailure() << "the host failed: " << host.readAllStandardError().toStdString();
  for (const QByteArray& line : host.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() != 14) continue;
    BodyAnswer a;
    a.kind = words[1].toInt(nullptr, 16);
    for (int i = 2; i < 14; ++i) a.values.push_back(int32_t(words[i].toLongLong()));
    (*answers)[QString::fromLatin1(words[0])] = a;
  }
  for (const QString& c : commands)
    if (!answers->contains(c)) return ::testing::AssertionFailure() << "no answer to " << c.toStdString();
  return ::testing::AssertionSuccess();
}

// A host of the tests' own run on the driver library with `arguments` (after
// the library) to its end; fails when it does not end in time.
inline ::testing::AssertionResult RunBodyHost(QProcess& host, const QStringList& arguments) {
  host.setProgram(QStringLiteral(KA7_BODY_HOST_EXE));
  host.setArguments(QStringList{QStringLiteral(KA7_MIC_DRIVER_LIBRARY)} + arguments);
  host.start();
  if (!host.waitForFinished(60000)) {
    host.kill();
    host.waitForFinished(5000);
    return ::testing::AssertionFailure() << "the host did not end in time";
  }
  return ::testing::AssertionSuccess();
}

// Sends each command ("1A00", "1320:0", ...) from a host process of its own;
// the answers by command. Fails when the host does not end in time or fails.
inline ::testing::AssertionResult AskTheBody(const QStringList& commands, QMap<QString, BodyAnswer>* answers) {
  QProcess host;
  if (auto r = RunBodyHost(host, commands); !r) return r;
  return BodyHostAnswers(host, commands, answers);
}

// The six objectives as a host of the tests' own gets them through the driver
// (MIC_MetadataGet): position n's fields at n - 1, as the host prints them
// (code, magnification, NA, ZLK status, series, working distance, lens
// feature, immersion, count, then the optics record's ten fields).
inline ::testing::AssertionResult BodyObjectives(QList<QStringList>* objectives) {
  QProcess host;
  if (auto r = RunBodyHost(host, {QStringLiteral("OBJ")}); !r) return r;
  if (host.exitStatus() != QProcess::NormalExit || host.exitCode() != 0)
    return ::testing::AssertionFailure() << "the host failed: " << host.readAllStandardError().toStdString();
  objectives->clear();
  for (const QByteArray& line : host.readAllStandardOutput().split('\n')) {
    const QStringList fields = QString::fromLatin1(line).split(QLatin1Char('\t'));
    if (fields.size() < 3 || fields.first() != QLatin1String("OBJ") || fields.at(1).toInt() != objectives->size() + 1)
      continue;
    *objectives << fields.mid(2);
  }
  if (objectives->size() != 6) return ::testing::AssertionFailure() << objectives->size() << " objectives read";
  return ::testing::AssertionSuccess();
}

// The body's epi LED channel as a host of the tests' own reads it through the
// driver (MIC_DataGet), after selecting `select` (1..4) as a host's data set
// does when it is not 0.
inline ::testing::AssertionResult BodyEpiLedChannel(int* channel, int select = 0) {
  const QString command = select != 0 ? QStringLiteral("EPI:%1").arg(select) : QStringLiteral("EPI");
  QMap<QString, BodyAnswer> answers;
  if (auto r = AskTheBody({command}, &answers); !r) return r;
  const BodyAnswer& a = answers[command];
  if (!a.Acknowledged())
    return ::testing::AssertionFailure() << command.toStdString() << ": the library's result " << a.values.at(1);
  *channel = a.values.at(0);
  return ::testing::AssertionSuccess();
}

// The body kept on by a host of the tests' own, from the construction until
// Release(). The server, and the simulated body in it, end about a second
// after their last host, and a body started again has its live state back at
// the start (the XY knob speed "Normal" among it); while this lives, the
// program stopped and started again finds the body as it left it, as it finds
// a microscope that stayed on.
class BodyKeptOn {
 public:
  BodyKeptOn() {
    host_.setProgram(QStringLiteral(KA7_BODY_HOST_EXE));
    host_.setArguments({QStringLiteral(KA7_MIC_DRIVER_LIBRARY), QStringLiteral("--hold"), QString::fromLatin1(kCheck)});
    host_.start();
    QByteArray out;
    QDeadlineTimer deadline(60000);
    while (!out.contains("open\n") && host_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
      host_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
      out += host_.readAllStandardOutput();
    }
    open_ = out.contains("open\n");
  }
  ~BodyKeptOn() { (void)Release(); }
  BodyKeptOn(const BodyKeptOn&) = delete;
  BodyKeptOn& operator=(const BodyKeptOn&) = delete;

  // The host holds the body open.
  bool open() const { return open_; }

  // Lets the body go; the host asks it once more through the link it held.
  // Fails when the host did not hold the body to the end.
  ::testing::AssertionResult Release() {
    if (released_) return ::testing::AssertionSuccess();
    released_ = true;
    host_.closeWriteChannel();
    if (host_.state() != QProcess::NotRunning && !host_.waitForFinished(60000)) {
      host_.kill();
      host_.waitForFinished(5000);
      return ::testing::AssertionFailure() << "the holding host did not end in time";
    }
    QMap<QString, BodyAnswer> answers;
    return BodyHostAnswers(host_, {QString::fromLatin1(kCheck)}, &answers);
  }

  // Ends the host with SIGKILL while it holds the body, as a host that dies
  // does; fails when it does not end in time.
  ::testing::AssertionResult Kill() {
    released_ = true;
    host_.kill();
    if (!host_.waitForFinished(60000)) {
      host_.kill();
      host_.waitForFinished(5000);
      return ::testing::AssertionFailure() << "the killed host did not end in time";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  static constexpr const char* kCheck = "0A04";
  QProcess host_;
  bool open_ = false;
  bool released_ = false;
};

// Another host at work on the body: it holds the body locked (SET_KA7_BUSY 1)
// from the construction until Release(); the lock goes with the host. At
// Release, still holding the lock, it sends `beforeItLetsGo` (commands as
// AskTheBody takes them), whose answers it then gives.
class BodyLockedByAnotherHost {
 public:
  explicit BodyLockedByAnotherHost(const QStringList& beforeItLetsGo = {}) : beforeItLetsGo_(beforeItLetsGo) {
    host_.setProgram(QStringLiteral(KA7_BODY_HOST_EXE));
    host_.setArguments(QStringList{QStringLiteral(KA7_MIC_DRIVER_LIBRARY), QStringLiteral("--hold-locked")} +
                       beforeItLetsGo);
    host_.start();
    QByteArray out;
    QDeadlineTimer deadline(60000);
    while (!out.contains("open\n") && host_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
      host_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
      out += host_.readAllStandardOutput();
    }
    locked_ = out.contains("open\n");
  }
  ~BodyLockedByAnotherHost() { (void)Release(); }
  BodyLockedByAnotherHost(const BodyLockedByAnotherHost&) = delete;
  BodyLockedByAnotherHost& operator=(const BodyLockedByAnotherHost&) = delete;

  bool locked() const { return locked_; }

  ::testing::AssertionResult Release() {
    if (released_) return ::testing::AssertionSuccess();
    released_ = true;
    host_.closeWriteChannel();
    if (host_.state() != QProcess::NotRunning && !host_.waitForFinished(60000)) {
      host_.kill();
      host_.waitForFinished(5000);
      return ::testing::AssertionFailure() << "the locking host did not end in time";
    }
    if (host_.exitStatus() != QProcess::NormalExit || host_.exitCode() != 0)
      return ::testing::AssertionFailure() << "the locking host failed: " << host_.readAllStandardError().toStdString();
    return BodyHostAnswers(host_, beforeItLetsGo_, &answers_);
  }

  // The answers to what it sent before it let go (after Release).
  const QMap<QString, BodyAnswer>& answers() const { return answers_; }

 private:
  QProcess host_;
  QStringList beforeItLetsGo_;
  QMap<QString, BodyAnswer> answers_;
  bool locked_ = false;
  bool released_ = false;
};

// For a program's start (ProgramOnSimulatedBody's `prepare`): the body kept
// on in `body`, with epi LED channel `channel` selected by a host of the
// tests' own, before the program's connection; false with `why` else. A host
// that reads the channel later is best left until the program's own walks
// are over, which select every channel in turn.
inline bool KeepTheBodyOnChannel(std::optional<BodyKeptOn>& body, int channel, std::string& why) {
  body.emplace();
  int selected = 0;
  if (!body->open()) why = "the holding host did not open the body";
  else if (auto r = BodyEpiLedChannel(&selected, channel); !r) why = r.message();
  else if (selected != channel)
    why = "after a host's selection of channel " + std::to_string(channel) + " the body shows " +
          std::to_string(selected);
  return why.empty();
}

// One value of the body's answer to a query.
inline ::testing::AssertionResult AskTheBodyFor(const QString& command, int valueIndex, int32_t* value) {
  QMap<QString, BodyAnswer> answers;
  if (auto r = AskTheBody({command}, &answers); !r) return r;
  const BodyAnswer& a = answers[command];
  if (!a.Acknowledged()) return ::testing::AssertionFailure() << command.toStdString() << " refused";
  *value = a.values.at(size_t(valueIndex));
  return ::testing::AssertionSuccess();
}

// Where the record differs from what the body answers, one line each: every
// value row of the settings table that the body answers, and the part code of
// every equipment register. Empty when they agree. Left out: what a settings
// file or an export has no place for (the network block; 1204 and 1224,
// whose places in the list hold 0).
inline std::string DedicatedDiffersFromTheBody(QmcDedicated record) {
  using S = QmcSettingShape;
  struct Asked {
    QString command;
    const QmcDedicatedSetting* row;
    int entry;  // 1-based for entries, 0 else
  };
  std::vector<Asked> asked;
  auto hex = [](int code) { return QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper(); };
  for (const QmcDedicatedSetting& row : QmcDedicatedSettings()) {
    if (!row.Uses(kQmcQueried) || !row.Uses(kQmcAnswered) || !row.pValues) continue;
    if (row.eMask == QmcUsageMask::kBodyInfo || row.uiCode == 0x1204 || row.uiCode == 0x1224) continue;
    const QString query = hex(row.AnswerCode());
    if (row.eShape == S::kValue || row.eShape == S::kValues || row.eShape == S::kValuePair)
      asked.push_back({query, &row, 0});
    else if (row.eShape == S::kEntries)
      for (int n = 1; n <= row.uiEntries; ++n) asked.push_back({query + QStringLiteral(":%1").arg(n), &row, n});
  }
  // The equipment registers 1 to 80, four to a query (their numbers 16-bit,
  // two to a parameter), so that the answer's groups lie within what is read.
  QStringList registers;
  for (int first = 1; first <= 80; first += 4)
    registers << QStringLiteral("1800:%1,%2").arg(first << 16 | (first + 1)).arg((first + 2) << 16 | (first + 3));
  QStringList commands = registers;
  for (const Asked& a : asked) commands << a.command;
  QMap<QString, BodyAnswer> answers;
  if (auto r = AskTheBody(commands, &answers); !r) return r.message();
  std::string out;
  for (const Asked& a : asked) {
    const BodyAnswer& answer = answers[a.command];
    if (!answer.Acknowledged()) continue;  // the body does not have it
    const QmcDedicatedSetting& row = *a.row;
    const int count = row.eShape == S::kValuePair ? 2 : row.uiCount;
    const int32_t* held = row.pValues(record, a.entry > 0 ? a.entry - 1 : 0);
    for (int i = 0; i < count; ++i) {
      const int32_t body = answer.values.at(size_t(i + (a.entry > 0 ? 1 : 0)));
      if (held[i] != body)
        out += a.command.toStdString() + " value " + std::to_string(i) + ": " + std::to_string(held[i]) +
               ", the body " + std::to_string(body) + "\n";
    }
  }
  for (const QString& command : registers) {
    const BodyAnswer& answer = answers[command];
    if (!answer.Acknowledged()) continue;
    for (int k = 0; k < 4; ++k) {
      const int at = 6 + 11 * k;
      const int reg = answer.Byte(at) << 8 | answer.Byte(at + 1);
      if (reg < 1 || reg > 80) continue;
      QByteArray code;
      for (int i = 0; i < 8 && answer.Byte(at + 2 + i) != 0; ++i) code += char(answer.Byte(at + 2 + i));
      const QString body = QString::fromLatin1(code).trimmed();
      const QString held = record.sPartCodeTable[reg - 1].sPartCode.trimmed();
      auto blank = [](const QString& c) { return c.isEmpty() || c == QLatin1String("Unmount"); };
      if (held != body && !(blank(held) && blank(body)))
        out += "register " + std::to_string(reg) + ": " + held.toStdString() + ", the body " + body.toStdString() + "\n";
    }
  }
  return out;
}
