// Ka7Control as a process, on the simulated body over the USB link, ended in
// the middle of a walk over the epi LED channels that a user's tap began (the
// epi LED's popup reads the channels, selecting each in turn): killed, as a
// crash ends it, or with SIGTERM, as a logout does. A host of the tests' own
// selected channel 3 before, and reads channel 3 afterwards: the program told
// the server of its walk, and the server selects the channel found again once
// the killed program has gone; ended in order, the program does it itself.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <optional>
#include <string>

#include "BodyThroughTheDriver.h"
#include "Process.h"
#include "SimulatedBodyHome.h"

namespace {

constexpr int kBoundMs = 60000;  // a bound for a fault, not a speed
// The server puts the channel back within about a second of the program's end.
constexpr int kPutBackBoundMs = 20000;
constexpr int kEpiLedItem = 22;  // the pad's item that opens the epi LED's popup

QString ProgramLog() {
  const QDir dir(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Orvel/Ka7 Control"));
  QString all;
  for (const QString& name : dir.entryList({QStringLiteral("ka7control_*.log")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) all += QString::fromUtf8(file.readAll());
  }
  return all;
}

class ProgramEndedInItsWalk : public ::testing::TestWithParam<int> {};

TEST_P(ProgramEndedInItsWalk, LeavesTheBodyOnTheChannelTheWalkFound) {
  const int signal = GetParam();
  SavedEnvironment environment;
  QTemporaryDir home;
  ASSERT_TRUE(PrepareSimulatedBodyHome(home, signal == SIGTERM ? "k7walkterm" : "k7walkkill"));
  std::optional<BodyKeptOn> body;  // on across the program's starts, as a microscope stays on
  std::string why;
  ASSERT_TRUE(KeepTheBodyOnChannel(body, 3, why)) << why;

  // Ended where the body has answered the walk's first selection, or its fourth
  // (the last before the one that selects the channel found again).
  for (const int selections : {1, 4}) {
    SCOPED_TRACE(testing::Message() << "ended at selection " << selections);
    int channel = 0;
    ASSERT_TRUE(BodyEpiLedChannel(&channel, 3));
    ASSERT_EQ(channel, 3);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProgram(QStringLiteral(KA7_PROGRAM_WITH_A_FINGER_EXE));
    program.setArguments({QString::number(kEpiLedItem), QString::number(selections), QStringLiteral("/Unlimited")});
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto pid = static_cast<pid_t>(program.processId());
    const bool stopped = WaitFor(kBoundMs, [&] {
      return program.state() == QProcess::NotRunning || ka7::platform::ProcessStopped(pid);
    });
    const QString said = QString::fromLocal8Bit(program.readAllStandardOutput());
    if (!stopped || program.state() != QProcess::Running) {
      program.kill();
      program.waitForFinished(kBoundMs);
      FAIL() << "the program did not stop in its walk; it said: " << said.toStdString() << "\n"
             << ProgramLog().right(3000).toStdString();
    }
    ::kill(pid, signal);
    if (signal != SIGKILL) ::kill(pid, SIGCONT);
    const bool ended = program.waitForFinished(kBoundMs);
    if (!ended) {
      program.kill();
      program.waitForFinished(kBoundMs);
    }
    ASSERT_TRUE(ended) << ProgramLog().right(3000).toStdString();
    // The server puts the channel back once it has seen the program go: a read
    // before that may find the walk's channel.
    const bool back = WaitFor(kPutBackBoundMs, [&] { return BodyEpiLedChannel(&channel) && channel == 3; });
    EXPECT_TRUE(back) << "the body is left on channel " << channel;
  }
  EXPECT_TRUE(body->Release());
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramEndedInItsWalk, ::testing::Values(SIGKILL, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGKILL");
                         });

}  // namespace
