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
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <string>
#include <vector>

#include "BodyThroughTheDriver.h"
#include "ProgramWithAFingerProcess.h"
#include "ServersOfAPrefix.h"
#include "SimulatedBodyHome.h"
#include "SlowedStage.h"

namespace program_ended_during_a_move {

constexpr int kBoundMs = 90000;  // a bound for a fault, not a speed
// What a user is promised: the program is gone within 3 s of its end.
constexpr int kGoneMs = 3000;
// 0.2 mm a second, a stored position 3 mm away: 15 s of travel, ended some
// 2 s (0.4 mm) into it.
constexpr int kStageRate = 2000;
constexpr int kDistance = 30000;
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

void Finish(QProcess& program) {
  if (program.state() == QProcess::NotRunning) return;
  program.kill();
  program.waitForFinished(kBoundMs);
}

enum class End { kSigterm, kWindowClosed };

class ProgramEndedDuringAMove : public ::testing::TestWithParam<End> {};

TEST_P(ProgramEndedDuringAMove, IsGoneWithinSecondsTheBodyEndsItsMoveAndAStartRightAfterConnects) {
  SavedEnvironment environment;
  QTemporaryDir home;
  const ServersOfTheHomeEnd serversEnd(environment);
  ASSERT_TRUE(PrepareSimulatedBodyHome(home, GetParam() == End::kSigterm ? "k7mvterm" : "k7mvclose"));
  ASSERT_TRUE(ProgramOnASlowedStage::WriteBodyWithAStageOf(kStageRate));

  QProcess first;
  StartWithAFinger(first, {QStringLiteral("move:%1").arg(kDistance), QString::number(kTravelled)});
  QByteArray out;
  const QByteArray underWay = WaitForLine(first, out, "under way", kBoundMs);
  if (underWay.isEmpty()) {
    Finish(first);
    FAIL() << "the move did not get under way; the program said: " << out.toStdString() << "\n"
           << ProgramLogsOfTheHome().right(3000).toStdString();
  }
  const QList<QByteArray> words = underWay.split(' ');
  ASSERT_EQ(words.size(), 4) << underWay.toStdString();
  const int32_t toX = words[3].toInt();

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
  EXPECT_LE(goneAfter, kGoneMs) << "the program was gone " << goneAfter << " ms after its end began\n"
                                << ProgramLogsOfTheHome().right(3000).toStdString();
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);

  QByteArray secondOut;
  const bool connected = !WaitForLine(second, secondOut, "connected", kBoundMs).isEmpty();
  if (!connected) {
    Finish(second);
    FAIL() << "the start right after the end did not connect; it said: " << secondOut.toStdString()
           << second.readAllStandardError().toStdString() << "\n"
           << ProgramLogsOfTheHome().right(3000).toStdString();
  }
  // The simulated body goes on with the move of a host that has gone, to its target.
  const bool arrived = !WaitForLine(second, secondOut, "at " + QByteArray::number(toX), kBoundMs).isEmpty();
  EXPECT_TRUE(arrived) << "the stage did not arrive at " << toX << "; the program said: " << secondOut.toStdString();
  ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
  const bool secondEnded = second.waitForFinished(kBoundMs);
  if (!secondEnded) Finish(second);
  EXPECT_TRUE(secondEnded);
  EXPECT_EQ(second.exitCode(), 0);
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
  StartWithAFinger(first, {QStringLiteral("move:%1").arg(30 * kStageRate), QString::number(kTravelled)});
  QByteArray out;
  const QByteArray underWay = WaitForLine(first, out, "under way", kBoundMs);
  if (underWay.isEmpty()) {
    Finish(first);
    FAIL() << "the move did not get under way; the program said: " << out.toStdString() << "\n"
           << ProgramLogsOfTheHome().right(3000).toStdString();
  }
  const QList<QByteArray> words = underWay.split(' ');
  ASSERT_EQ(words.size(), 4) << underWay.toStdString();
  const int32_t fromX = words[2].toInt();
  const int32_t toX = words[3].toInt();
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
  QMap<QString, BodyAnswer> answers;
  ASSERT_TRUE(AskTheBody({QStringLiteral("XY")}, &answers));
  const int32_t x = answers[QStringLiteral("XY")].values.at(1);
  EXPECT_TRUE(x != toX && (x - fromX) * (toX - x) > 0)
      << "the program was gone " << goneAfter << " ms after its end began, with the stage at " << x
      << " (the move goes from " << fromX << " to " << toX << ")\n"
      << ProgramLogsOfTheHome().right(3000).toStdString();

  QProcess second;
  StartWithAFinger(second, {QStringLiteral("connect"), QStringLiteral("0")});
  QByteArray secondOut;
  const bool connected = !WaitForLine(second, secondOut, "connected", kBoundMs).isEmpty();
  if (!connected) {
    Finish(second);
    FAIL() << "the start right after the end did not connect; it said: " << secondOut.toStdString()
           << second.readAllStandardError().toStdString() << "\n"
           << ProgramLogsOfTheHome().right(3000).toStdString();
  }
  ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
  const bool secondEnded = second.waitForFinished(kBoundMs);
  if (!secondEnded) Finish(second);
  EXPECT_TRUE(secondEnded);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(keptOn.Release());
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramEndedRightAfterYesDuringAMove,
                         ::testing::Values(End::kSigterm, End::kWindowClosed),
                         [](const ::testing::TestParamInfo<End>& info) {
                           return std::string(info.param == End::kSigterm ? "SIGTERM" : "WindowClosed");
                         });

}  // namespace program_ended_during_a_move
