// The running program on the simulated body and the server behind it. When
// the server ends (killed), the program says that the body is no longer
// connected, as for a body found silent, and offers to connect again; Yes,
// pressed as a finger would, reaches the body again through a new server. The
// same in the assist-camera start, with the simulated camera live. When
// another session of the user has a server running, the program's connection
// says so in its box.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <sys/types.h>

#include "BodyThroughTheDriver.h"
#include "DialogEnv.h"
#include "DialogMsgBox.h"
#include "FormAssistCamera.h"
#include "MainWindow.h"
#include "MessageBoxTap.h"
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

// Kills the server under the connected program and waits for the program to
// say so: the link at rest, the box of a body found silent answered, the
// offer to connect again up.
void KillTheServerAndWaitForTheOffer(MainWindow& window, TappingRunner& runner) {
  const pid_t server = ServerOfThisProgram();
  ASSERT_GT(server, 0) << "no server of the program's";
  ASSERT_EQ(::kill(server, SIGKILL), 0);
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
  ASSERT_NO_FATAL_FAILURE(KillTheServerAndWaitForTheOffer(window, runner));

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
  ASSERT_NO_FATAL_FAILURE(KillTheServerAndWaitForTheOffer(window, runner));
  EXPECT_FALSE(window.IsAssistCameraStreaming());
  EXPECT_EQ(window.CurrentFormId(), 6000);

  ASSERT_TRUE(TapMessageBoxButton(window, kMsgYes));
  ASSERT_TRUE(WaitForConnection(window)) << "Yes did not reach the body again";
  EXPECT_TRUE(WaitFor(kStateWaitMs, [&] { return window.IsAssistCameraStreaming(); })) << "the live picture did not come back";
  EXPECT_EQ(window.CurrentFormId(), 6000);
  EXPECT_EQ(runner.lines.size(), 1) << runner.lines.join(" | ").toStdString();
  g_sDedicated.sAssistCameraMAC.clear();
}

// What the driver libraries of the hosts logged in the private home: their
// calls and the servers they started. Only the program's calls are refused.
QString DriverLogs() {
  const QDir dir(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Orvel/Shared/Data/Ka7/Log"));
  QString all;
  for (const QString& name : dir.entryList({QStringLiteral("DebugKa7Mic_*")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) all += QString::fromUtf8(file.readAll());
  }
  return all;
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
    const QString other = home.path() + QStringLiteral("/other-session");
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
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return (driver = DriverLogs()).contains(refused); }));
  EXPECT_EQ(driver.count(refused), 1) << driver.toStdString();
  EXPECT_EQ(driver.count(QStringLiteral("MIC_GetDeviceList: Another server is running. [Err.-10]")), 1);
  EXPECT_EQ(driver.count(QStringLiteral("ret = -10")), 0) << "an open was refused after the list";
  program.Stop();
  EXPECT_TRUE(otherSession->Release()) << "the other session's body was disturbed";
}

}  // namespace
