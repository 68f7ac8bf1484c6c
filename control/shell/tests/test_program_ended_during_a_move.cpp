// Ka7Control as a process on the simulated body, its stage slowed so that a
// move to a stored position takes some 15 s, ended while that move is under
// way: with SIGTERM, as a logout ends it, or with its window closed, as a
// user ends it. The process is gone within the few seconds a user is
// promised, not at the move's end; the simulated body ends its move at the
// target all the same; and a start of the program right after the end comes
// up and connects. The same when the program is ended right after Yes on the
// offer to connect again, while that connection waits on the move.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "BodyThroughTheDriver.h"
#include "LogsOfTheHome.h"
#include "ProgramWithAFingerProcess.h"
#include "ServersOfAPrefix.h"
#include "SimulatedBodyHome.h"
#include "SlowedStage.h"

namespace program_ended_during_a_move {

constexpr int kBoundMs = 90000;  // a bound for a fault, not a speed
// 0.2 mm a second, a stored position 4 mm away: 20 s of travel, ended some
// 2 s (0.4 mm) into it. The program is to be gone while the stage still
// travels: its end does not wait for the move.
constexpr int kStageRate = 2000;
constexpr int kDistance = 40000;
constexpr int kTravelled = 2 * kStageRate;

// Gathers the program's output into `out` until a line is `start` or begins
// with it and a space;
// that line, or nothing when the program ended first or `ms` ran out.
QByteArray WaitForLine(QProcess& program, QByteArray& out, const QByteArray& start, int ms) {
  QDeadlineTimer bound(ms);
  for (;;) {
    for (const QByteArray& line : out.split('\n'))
      if (line == start || line.startsWith(start + ' ')) return line;
    if (bound.hasExpired() || program.state() == QProcess::NotRunning) return {};
    program.waitForReadyRead(int(std::clamp<qint64>(bound.remainingTime(), 1, 100)));
    out += program.readAllStandardOutput();
  }
}

// The runs of the driver's log files in the private home (a run goes from a
// "Start Log" line to the next, each the log of one start), oldest first.
QList<QStringList> DriverLogRuns() {
  const QDir dir(FolderOfTheHome(QStringLiteral("/Orvel/Shared/Data/Ka7/Log")));
  QList<QStringList> runs;
  for (const QString& name : dir.entryList({QStringLiteral("DebugKa7Mic_*")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
      if (line.contains(QStringLiteral(" Zor2 Start Log ---")) || runs.isEmpty()) runs.append(QStringList());
      runs.last() << line;
    }
  }
  // Each line begins with its time stamp.
  std::stable_sort(runs.begin(), runs.end(), [](const QStringList& a, const QStringList& b) { return a[0] < b[0]; });
  return runs;
}

// The last lines of a run, for the words of a failure.
std::string Tail(const QStringList& run) {
  return run.mid(std::max<qsizetype>(0, run.size() - 12)).join('\n').toStdString();
}

void Finish(QProcess& program) {
  if (program.state() == QProcess::NotRunning) return;
  program.kill();
  program.waitForFinished(kBoundMs);
}

// Starts `program` with a finger that moves the stage by `distance` from a
// stored position and waits for the move under way: its start and target X.
::testing::AssertionResult MoveUnderWay(QProcess& program, QByteArray& out, int distance, int32_t* fromX,
                                        int32_t* toX) {
  StartWithAFinger(program, {QStringLiteral("move:%1").arg(distance), QString::number(kTravelled)});
  const QByteArray underWay = WaitForLine(program, out, "under way", kBoundMs);
  const QList<QByteArray> words = underWay.split(' ');
  if (words.size() != 4) {
    Finish(program);
    return ::testing::AssertionFailure() << "the move did not get under way; the program said: " << out.toStdString()
                                         << "\n"
                                         << ProgramLogsOfTheHome().right(3000).toStdString();
  }
  *fromX = words[2].toInt();
  *toX = words[3].toInt();
  return ::testing::AssertionSuccess();
}

// The program, gone `goneAfter` ms after its end began, left the stage still
// travelling from `fromX` to `toX` (read by a host of ours).
::testing::AssertionResult GoneWhileTheStageTravels(int32_t fromX, int32_t toX, qint64 goneAfter) {
  QMap<QString, BodyAnswer> answers;
  if (auto read = AskTheBody({QStringLiteral("XY")}, &answers); !read) return read;
  const int32_t x = answers[QStringLiteral("XY")].values.at(1);
  if (x != toX && (x - fromX) * (toX - x) > 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the program was gone " << goneAfter
                                       << " ms after its end began, with the stage at " << x << " (the move goes from "
                                       << fromX << " to " << toX << ")\n"
                                       << ProgramLogsOfTheHome().right(3000).toStdString();
}

// A start right after the end connects; `out` keeps what it said.
::testing::AssertionResult Connects(QProcess& second, QByteArray& out) {
  if (!WaitForLine(second, out, "connected", kBoundMs).isEmpty()) return ::testing::AssertionSuccess();
  Finish(second);
  return ::testing::AssertionFailure() << "the start right after the end did not connect; it said: "
                                       << out.toStdString() << second.readAllStandardError().toStdString() << "\n"
                                       << ProgramLogsOfTheHome().right(3000).toStdString();
}

// Ends a program by SIGTERM: gone, with exit code 0.
::testing::AssertionResult EndsInOrder(QProcess& program) {
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  if (!program.waitForFinished(kBoundMs)) {
    Finish(program);
    return ::testing::AssertionFailure() << "the program did not end";
  }
  if (program.exitCode() != 0) return ::testing::AssertionFailure() << "exit code " << program.exitCode();
  return ::testing::AssertionSuccess();
}

enum class End { kSigterm, kWindowClosed };

class ProgramEndedDuringAMove : public ::testing::TestWithParam<End> {};

TEST_P(ProgramEndedDuringAMove, IsGoneWhileTheStageTravelsTheBodyEndsItsMoveAndAStartRightAfterConnects) {
  SavedEnvironment environment;
  QTemporaryDir home;
  const ServersOfTheHomeEnd serversEnd(environment);
  ASSERT_TRUE(PrepareSimulatedBodyHome(home, GetParam() == End::kSigterm ? "k7mvterm" : "k7mvclose"));
  ASSERT_TRUE(ProgramOnASlowedStage::WriteBodyWithAStageOf(kStageRate));

  QProcess first;
  QByteArray out;
  int32_t fromX = 0, toX = 0;
  ASSERT_TRUE(MoveUnderWay(first, out, kDistance, &fromX, &toX));
  // A host of our own keeps the body on and reads where the stage is.
  BodyKeptOn keptOn;
  ASSERT_TRUE(keptOn.open());

  // Ended, and started again at once, as a user who closes and starts again.
  QElapsedTimer sinceTheEnd;
  sinceTheEnd.start();
  if (GetParam() == End::kSigterm)
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGTERM), 0);
  else
    first.write("close\n");
  QProcess second;
  StartWithAFinger(second, {QStringLiteral("connect"), QStringLiteral("0")});
  const bool gone = first.waitForFinished(kBoundMs);
  const qint64 goneAfter = sinceTheEnd.elapsed();
  if (!gone) Finish(first);
  ASSERT_TRUE(gone);
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_TRUE(GoneWhileTheStageTravels(fromX, toX, goneAfter));

  QByteArray secondOut;
  ASSERT_TRUE(Connects(second, secondOut));
  // The simulated body goes on with the move of a host that has gone, to its target.
  const bool arrived = !WaitForLine(second, secondOut, "at " + QByteArray::number(toX), kBoundMs).isEmpty();
  EXPECT_TRUE(arrived) << "the stage did not arrive at " << toX << "; the program said: " << secondOut.toStdString();
  EXPECT_TRUE(EndsInOrder(second));
  EXPECT_TRUE(keptOn.Release());
  // Each start wrote a log of the driver's, the one ended during the move as
  // well: every line it was given is in it, its end line last.
  const QList<QStringList> runs = DriverLogRuns();
  // (Our own hosts write theirs beside them; the first is the ended program's.)
  ASSERT_GE(runs.size(), 2) << "a log of the driver's for each start";
  for (const QStringList& run : runs)
    EXPECT_TRUE(run.last().contains(QStringLiteral(" Zor2 End Log ---"))) << "a run ends with\n" << Tail(run);
  // The first start's last call, the status callback cleared as its link
  // ended, came after the move's answer was asked for, which never came.
  const QStringList& ended = runs.first();
  auto lastWith = [&](const QString& text) {
    for (qsizetype i = ended.size() - 1; i >= 0; --i)
      if (ended[i].contains(text)) return i;
    return qsizetype(-1);
  };
  const qsizetype asked = lastWith(QStringLiteral("Cmd='RECIVE_BINARY_DATA_FROM_MIC' - start"));
  const qsizetype last = lastWith(QStringLiteral("Cmd='SET_STATUS_CALLBACK_FROM_MIC' - end"));
  EXPECT_GT(asked, 0) << Tail(ended);
  EXPECT_GT(last, asked) << "the link's last call is not in the log; it ends with\n" << Tail(ended);
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramEndedDuringAMove, ::testing::Values(End::kSigterm, End::kWindowClosed),
                         [](const ::testing::TestParamInfo<End>& info) {
                           return std::string(info.param == End::kSigterm ? "SIGTERM" : "WindowClosed");
                         });

// The same move, some 30 s long, and the server stopped in it until the
// program has said the body lost and offered to connect again, then
// continued: it goes on with the move, and the driver library answers the
// program's next open only once the move has ended. The user taps Yes on the
// offer and ends the program right after: it is gone while the stage still
// travels (a host of our own keeps the body on and reads it), and a start
// right after connects.
class ProgramEndedRightAfterYesDuringAMove : public ::testing::TestWithParam<End> {};

TEST_P(ProgramEndedRightAfterYesDuringAMove, IsGoneWhileTheStageStillTravelsAndAStartRightAfterConnects) {
  SavedEnvironment environment;
  QTemporaryDir home;
  const ServersOfTheHomeEnd serversEnd(environment);
  ASSERT_TRUE(PrepareSimulatedBodyHome(home, GetParam() == End::kSigterm ? "k7yesterm" : "k7yesclose"));
  ASSERT_TRUE(ProgramOnASlowedStage::WriteBodyWithAStageOf(kStageRate));

  QProcess first;
  QByteArray out;
  int32_t fromX = 0, toX = 0;
  ASSERT_TRUE(MoveUnderWay(first, out, 30 * kStageRate, &fromX, &toX));
  const std::vector<pid_t> servers = ka7test::ServersStartedBy(static_cast<pid_t>(first.processId()));
  ASSERT_FALSE(servers.empty()) << "no server of the program's";
  ASSERT_EQ(::kill(servers.back(), SIGSTOP), 0);
  const bool offered = !WaitForLine(first, out, "offer", kBoundMs).isEmpty();
  ::kill(servers.back(), SIGCONT);
  if (!offered) {
    Finish(first);
    FAIL() << "no offer to connect again; the program said: " << out.toStdString() << "\n"
           << ProgramLogsOfTheHome().right(3000).toStdString();
  }
  BodyKeptOn keptOn;
  ASSERT_TRUE(keptOn.open());
  first.write("yes\n");
  if (WaitForLine(first, out, "yes", kBoundMs).isEmpty()) {
    Finish(first);
    FAIL() << "Yes was not tapped; the program said: " << out.toStdString();
  }

  QElapsedTimer sinceTheEnd;
  sinceTheEnd.start();
  if (GetParam() == End::kSigterm)
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGTERM), 0);
  else
    first.write("close\n");
  const bool gone = first.waitForFinished(kBoundMs);
  const qint64 goneAfter = sinceTheEnd.elapsed();
  if (!gone) Finish(first);
  ASSERT_TRUE(gone);
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  // Gone while the body still moved its stage: the end did not wait for the move.
  EXPECT_TRUE(GoneWhileTheStageTravels(fromX, toX, goneAfter));

  QProcess second;
  StartWithAFinger(second, {QStringLiteral("connect"), QStringLiteral("0")});
  QByteArray secondOut;
  ASSERT_TRUE(Connects(second, secondOut));
  EXPECT_TRUE(EndsInOrder(second));
  EXPECT_TRUE(keptOn.Release());
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramEndedRightAfterYesDuringAMove,
                         ::testing::Values(End::kSigterm, End::kWindowClosed),
                         [](const ::testing::TestParamInfo<End>& info) {
                           return std::string(info.param == End::kSigterm ? "SIGTERM" : "WindowClosed");
                         });

}  // namespace program_ended_during_a_move
