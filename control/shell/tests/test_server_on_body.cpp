// The running program on the simulated body and the server behind it. When
// the server ends (killed, or ended in order by a signal), the program says
// that the body is no longer connected, as for a body found silent, and offers
// to connect again; Yes, pressed as a finger would, reaches the body again
// through a new server. The same in the assist-camera start, with the
// simulated camera live. When another session of the user has a server
// running, the program's connection says so in its box. A test's end leaves
// no server and nothing of its names.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "BodyThroughTheDriver.h"
#include "DialogEnv.h"
#include "DialogMsgBox.h"
#include "FormAssistCamera.h"
#include "LogsOfTheHome.h"
#include "MainWindow.h"
#include "MessageBoxTap.h"
#include "Process.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "ServerOfTheProgram.h"
#include "SimulatedBodyHome.h"
#include "WaitFor.h"
#include "WidgetMicroscopeBase.h"

namespace {

constexpr int kStateWaitMs = 60000;  // a bound for a fault, not a speed

// Answers each modal box with the button of `code` (Ok), pressed where it
// lies, and keeps its lines.
class TappingRunner : public ModalRunner {
 public:
  TappingRunner() { SetModalRunner(this); }
  ~TappingRunner() override { SetModalRunner(nullptr); }
  TappingRunner(const TappingRunner&) = delete;
  TappingRunner& operator=(const TappingRunner&) = delete;
  void Run(QDialog* dialog) override {
    auto* box = qobject_cast<DialogMsgBox*>(dialog);
    if (box) lines << box->ShownLines().join(QLatin1Char(' '));
    const bool tapped = TapMessageBoxButton(box, kMsgOk);
    EXPECT_TRUE(tapped) << "a modal box without Ok";
    if (!tapped)
      if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(0);
  }
  QStringList lines;
};

// Ends the server under the connected program with `signal` and waits for the
// program to say so: the link at rest, the box of a body found silent
// answered, the offer to connect again up.
void EndTheServerAndWaitForTheOffer(MainWindow& window, TappingRunner& runner, int signal = SIGKILL) {
  const pid_t server = ServerOfThisProgram();
  ASSERT_GT(server, 0) << "no server of the program's";
  ASSERT_EQ(::kill(server, signal), 0);
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return OfferShown(window); }))
      << "the program did not say that the body is gone; boxes: " << runner.lines.join(" | ").toStdString();
  WidgetMicroscopeBase* link = window.ActiveLink();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->m_state, ebmIdle);
  EXPECT_EQ(runner.lines.join(" | ").toStdString(), "Communication error has occurred.");
  EXPECT_FALSE(window.IsMicConnected());
}

TEST(ServerEndOnTheSimulatedBody, TheProgramSaysTheBodyIsGoneAndConnectsAgainOnYes) {
  TappingRunner runner;
  ProgramOnSimulatedBody program("k7srvend", {}, ProgramStart().Unlimited());
  ASSERT_TRUE(program.connected());
  MainWindow& window = program.window();
  const pid_t first = ServerOfThisProgram();
  ASSERT_NO_FATAL_FAILURE(EndTheServerAndWaitForTheOffer(window, runner));

  ASSERT_TRUE(TapMessageBoxButton(window, kMsgYes));
  FormRemocon* pad = WaitForConnectedHomePad(window);
  ASSERT_NE(pad, nullptr) << "Yes did not reach the body again";
  EXPECT_EQ(window.CurrentFormId(), 0);
  const pid_t next = ServerOfThisProgram();
  EXPECT_GT(next, 0);
  EXPECT_NE(next, first);
  EXPECT_EQ(runner.lines.size(), 1) << runner.lines.join(" | ").toStdString();
}

TEST(ServerEndOnTheSimulatedBody, TheAssistCameraStartSaysTheBodyIsGoneAndGoesLiveAgainOnYes) {
  TappingRunner runner;
  ProgramOnSimulatedBody program("k7srvcam", {}, ProgramStart().AssistCameraOnTheSimulatedCamera());
  ASSERT_TRUE(program.connected());
  MainWindow& window = program.window();
  ASSERT_EQ(ExecType, kExecAssistCamera);
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return window.IsAssistCameraStreaming(); })) << "no live picture";
  ASSERT_NO_FATAL_FAILURE(EndTheServerAndWaitForTheOffer(window, runner));
  EXPECT_FALSE(window.IsAssistCameraStreaming());
  EXPECT_EQ(window.CurrentFormId(), 6000);

  ASSERT_TRUE(TapMessageBoxButton(window, kMsgYes));
  ASSERT_TRUE(WaitForConnection(window)) << "Yes did not reach the body again";
  EXPECT_TRUE(WaitFor(kStateWaitMs, [&] { return window.IsAssistCameraStreaming(); })) << "the live picture did not come back";
  EXPECT_EQ(window.CurrentFormId(), 6000);
  EXPECT_EQ(runner.lines.size(), 1) << runner.lines.join(" | ").toStdString();
  g_sDedicated.sAssistCameraMAC.clear();
}

// A stopped server still holds the body's link: Yes on the offer cannot
// connect, and the box says why in the program's words (it said "Device not
// found.", as if there were no body). Once that server is gone, Yes connects.
TEST(ServerEndOnTheSimulatedBody, YesWhileAStoppedServerHoldsTheBodySaysThatItDoesNotAnswer) {
  TappingRunner runner;
  ProgramOnSimulatedBody program("k7srvstop", {}, ProgramStart().Unlimited());
  ASSERT_TRUE(program.connected());
  MainWindow& window = program.window();
  const pid_t server = ServerOfThisProgram();
  ASSERT_GT(server, 0);
  const ServerKilledAtTheEnd kill(server);
  ASSERT_NO_FATAL_FAILURE(EndTheServerAndWaitForTheOffer(window, runner, SIGSTOP));
  runner.lines.clear();
  ASSERT_TRUE(TapMessageBoxButton(window, kMsgYes));
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return !runner.lines.isEmpty(); })) << "no box after Yes";
  static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
  EXPECT_EQ(runner.lines.join(" | ").replace(kBlanks, QStringLiteral(" ")).toStdString(),
            "Could not connect to microscope. The microscope is held by its server, which does not answer (it is "
            "stopped). Continue or end that server, then connect again.");
  EXPECT_FALSE(window.IsMicConnected());
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return OfferShown(window); })) << "no offer after the box";
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_TRUE(TapMessageBoxButton(window, kMsgYes));
  ASSERT_TRUE(WaitForConnection(window)) << "Yes did not reach the body once the stopped server had gone";
  EXPECT_NE(ServerOfThisProgram(), server);
}

// SIGTERM (a logout, the process group's end) ends the server in order: the
// program says the body is gone as when the server is killed, and the
// server's end took the objects of its link with it; only the program's own
// (the clients' start objects) are left while it runs. (It ended at once,
// leaving all 77.)
TEST(ServerEndOnTheSimulatedBody, ATerminatedServerTakesItsObjectsAlongAndTheProgramSaysTheBodyIsGone) {
  TappingRunner runner;
  ProgramOnSimulatedBody program("k7srvterm", {}, ProgramStart().Unlimited());
  ASSERT_TRUE(program.connected());
  const std::string prefix = qgetenv("KA7_IPC_PREFIX").toStdString();
  ka7::platform::Process server;
  ASSERT_EQ(server.Open(ServerOfThisProgram()), 0);
  ASSERT_NO_FATAL_FAILURE(EndTheServerAndWaitForTheOffer(program.window(), runner, SIGTERM));
  ASSERT_TRUE(server.WaitEnded(kStateWaitMs)) << "the server did not end";
  std::vector<std::string> serversObjects;
  for (const std::string& name : ka7test::SharedObjectsOfPrefix(prefix))
    if (name.find("KA7SDK_") == std::string::npos) serversObjects.push_back(name);
  EXPECT_EQ(serversObjects, std::vector<std::string>{});
}

// The end of a test leaves no server of its names running and nothing of them
// in /dev/shm, with the program's server left running (it ended a second
// after the test, in a home that was gone) or killed and not replaced (a test
// that fails half-way: its 77 objects stayed).
TEST(ServerEndOnTheSimulatedBody, TheEndOfATestLeavesNoServerAndNothingOfItsNames) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the server killed" : "the server left running");
    std::string prefix;
    {
      TappingRunner runner;
      ProgramOnSimulatedBody program(killed ? "k7srvkilled" : "k7srvleft", {}, ProgramStart().Unlimited());
      ASSERT_TRUE(program.connected());
      prefix = qgetenv("KA7_IPC_PREFIX").toStdString();
      ASSERT_EQ(ka7test::ServersOfPrefix(prefix).size(), 1u);
      if (killed) {
        ASSERT_NO_FATAL_FAILURE(EndTheServerAndWaitForTheOffer(program.window(), runner));
        ASSERT_FALSE(ka7test::SharedObjectsOfPrefix(prefix).empty());
      }
    }
    EXPECT_EQ(ka7test::ServersOfPrefix(prefix), std::vector<pid_t>{});
    EXPECT_EQ(ka7test::SharedObjectsOfPrefix(prefix), std::vector<std::string>{});
  }
}

// Another session of the user (another runtime folder, the same names) has a
// host that holds the simulated body through a server of its own: the
// program's start cannot have a server, and its box says why beside "Could
// not connect to microscope." (the driver's word, which took 20 s and never
// reached the box), then offers to connect again. The driver's first refusal
// ends the attempt: the program asks it once, and neither opens the
// simulated body after the refused list nor lists again.
TEST(AnotherSessionsServer, TheProgramsBoxSaysWhyItCannotConnect) {
  TappingRunner runner;
  std::unique_ptr<BodyKeptOn> otherSession;
  auto startOtherSession = [&](const QTemporaryDir& home) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString other = home.path() + QStringLiteral("/other");
    if (!QDir().mkpath(other)) return false;
    QFile::setPermissions(other, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", other.toUtf8());
    otherSession = std::make_unique<BodyKeptOn>();
    qputenv("XDG_RUNTIME_DIR", runtime);
    return otherSession->open();
  };
  ProgramOnSimulatedBody program("k7srvother", startOtherSession, ProgramStart().Unlimited().NoWait());
  ASSERT_TRUE(otherSession && otherSession->open()) << "the other session's host did not open the body";
  MainWindow& window = program.window();
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return OfferShown(window); }))
      << "no offer to connect again; boxes: " << runner.lines.join(" | ").toStdString();
  EXPECT_EQ(runner.lines.join(" | ").toStdString(), "Could not connect to microscope. Another server is running.");
  EXPECT_FALSE(window.IsMicConnected());
  // Every call the program made ended before the box, each refused one after
  // a server it started had refused to run; their lines reach the log soon.
  const QString refused = QStringLiteral("the server refused to run: Another server is running.");
  QString driver;
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return (driver = DriverLogsOfTheHome()).contains(refused); }));
  EXPECT_EQ(driver.count(refused), 1) << driver.toStdString();
  EXPECT_EQ(driver.count(QStringLiteral("MIC_GetDeviceList: Another server is running. [Err.-10]")), 1);
  EXPECT_EQ(driver.count(QStringLiteral("ret = -10")), 0) << "an open was refused after the list";
  program.Stop();
  EXPECT_TRUE(otherSession->Release()) << "the other session's body was disturbed";
}

}  // namespace
