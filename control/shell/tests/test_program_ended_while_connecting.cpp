// Ka7Control as a process, ended while it connects to the simulated body over
// the USB link: with SIGTERM (a window close, a logout) or SIGKILL, at the
// connection's start or where a walk over the epi LED channels would be under
// way. The body stays on the epi LED channel a host of the tests' own
// selected before the start, as such a host reads it through the driver
// afterwards: the connection takes the channels' states from the driver and
// selects none.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <optional>
#include <string>

#include "BodyThroughTheDriver.h"
#include "LogsOfTheHome.h"
#include "SimulatedBodyHome.h"

namespace {

constexpr int kEndedProgramWaitMs = 60000;  // a bound for a fault, not a speed

// A channel selection on the wire, as the program logs each frame it sends.
const QString kSelectionOnTheWire = QStringLiteral("Command : 010023F4");

class ProgramEndedWhileConnecting : public ::testing::TestWithParam<int> {};

TEST_P(ProgramEndedWhileConnecting, LeavesTheBodyOnItsEpiLedChannel) {
  const int signal = GetParam();
  SavedEnvironment environment;
  QTemporaryDir home;
  const ServersOfTheHomeEnd serversEnd(environment);
  ASSERT_TRUE(PrepareSimulatedBodyHome(home, signal == SIGTERM ? "k7endterm" : "k7endkill"));
  std::optional<BodyKeptOn> body;  // on across the program's starts, as a microscope stays on
  std::string why;
  ASSERT_TRUE(KeepTheBodyOnChannel(body, 3, why)) << why;

  // The instants: the log's "Boot connect start", or its n-th channel
  // selection, and where none comes, the connection's end.
  for (const int selections : {0, 1, 4}) {
    SCOPED_TRACE(testing::Message() << "ended at selection " << selections);
    RemoveProgramLogsOfTheHome();
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProgram(QStringLiteral(KA7_CONTROL_EXE));
    program.setArguments({QStringLiteral("/Unlimited")});
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    QString log;
    const bool reached = WaitFor(kEndedProgramWaitMs, [&] {
      log = ProgramLogsOfTheHome();
      if (program.state() == QProcess::NotRunning) return true;
      if (selections == 0) return log.contains(QStringLiteral("Boot connect start"));
      return log.count(kSelectionOnTheWire) >= selections || log.contains(QStringLiteral("MainWindow::MicConnected"));
    });
    ASSERT_EQ(program.state(), QProcess::Running) << log.right(3000).toStdString();
    ::kill(pid_t(program.processId()), signal);
    const bool ended = program.waitForFinished(kEndedProgramWaitMs);
    if (!ended) {
      program.kill();
      program.waitForFinished(5000);
    }
    log = ProgramLogsOfTheHome();
    ASSERT_TRUE(reached) << log.right(3000).toStdString();
    ASSERT_TRUE(ended) << log.right(3000).toStdString();
    if (signal == SIGTERM) {
      EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << log.right(3000).toStdString();
      EXPECT_TRUE(log.contains(QStringLiteral("Ka7-control: finished"))) << log.right(3000).toStdString();
    }
    EXPECT_EQ(log.count(kSelectionOnTheWire), 0) << "the connection selected a channel";
    int channel = 0;
    ASSERT_TRUE(BodyEpiLedChannel(&channel));
    EXPECT_EQ(channel, 3) << "the body is left on the channel the program reached";
  }
  EXPECT_TRUE(body->Release());
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramEndedWhileConnecting, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGKILL");
                         });

}  // namespace
