// The assist camera is given back whatever goes wrong, and never shown
// wrong: Debian's fake camera behind a relay that answers the program late or
// not at all at a chosen step, and a second controller from another address
// that must be refused while the program holds the camera and must be able to
// take it within a heartbeat of every failure and every Cancel.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <mutex>
#include <vector>

#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "DesignWidgets.h"
#include "DialogEnv.h"
#include "DialogMsgBox.h"
#include "DialogSplash.h"
#include "FakeCameraPeer.h"
#include "FormAssistCamera.h"
#include "GigECamApi.h"
#include "GvcpProtocol.h"
#include "MainWindow.h"
#include "NeedsTools.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "Startup.h"
#include "StreamReceiver.h"
#include "UdpSocket.h"
#include "WaitFor.h"
#include "WidgetMicroscopeBase.h"

namespace {

constexpr uint32_t kWidthAddress = 0x100;        // the fake camera's width register
constexpr uint32_t kPixelFormatAddress = 0x128;  // its pixel format register
constexpr uint32_t kScdaAddress = 0x0D18;        // the stream channel's destination
// The program's beat interval (TEST/CAM_HEARTBEAT_INTERVAL): the control is
// to be back within it.
constexpr int kHeartbeatMs = 5000;
constexpr int kAnswerMs = 90;
constexpr int kCancel = 0x400000;

bool ReadOf(const fakecam::RelayedRequest& r, uint32_t address) {
  return r.command == gvcp::READREG_CMD && r.address == address;
}
[[maybe_unused]] bool WriteOf(const fakecam::RelayedRequest& r, uint32_t address) {
  return r.command == gvcp::WRITEREG_CMD && r.address == address;
}

// Answers each box with Cancel where it offers it, else its first button,
// and keeps its lines.
class CancellingRunner : public ModalRunner {
 public:
  void Run(QDialog* dialog) override {
    if (auto* box = qobject_cast<DialogMsgBox*>(dialog)) {
      shown << box->ShownLines().join(QLatin1Char(' '));
      for (int i = 0; i < box->buttonTexts.size(); ++i)
        if (box->ButtonCode(i) == kCancel) {
          box->SetPressedPopupButton(i);
          return;
        }
    }
    if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(0);
  }
  QStringList shown;
};

class SilentLink : public WidgetMicroscopeBase {
 public:
  void ConnectSocket() override {}
};

// The longest time the window's event loop took no turn during `action`.
qint64 LongestStall(const std::function<void()>& action) {
  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> turns{0};
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] { turns.push_back(clock.elapsed()); });
  beat.start(10);
  action();
  turns.push_back(clock.elapsed());
  qint64 longest = 0;
  for (size_t i = 1; i < turns.size(); ++i) longest = std::max(longest, turns[i] - turns[i - 1]);
  return longest;
}

class CameraGivenBack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    savedEnv_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
    saved_ = g_appConfig;
    savedExecType_ = ExecType;
    ExecType = kExecUnlimited;
    // The program's own settings, as a start without a settings file has them.
    SetDefaultSettings();
    g_appConfig.port = 99999;
    g_appConfig.autoSearch = false;
    g_appConfig.interfaces.clear();
    g_appConfig.acquisitionFrameRate = 5.0f;
    g_appConfig.cameraDestination = dir_.path() + "/pictures";
    // Behind the relay no frame reaches the host: the no-image watchdog is not under test.
    g_appConfig.testStreamReceiveWait = 600000;
    peer_.SetRelayed(true);
    QString why;
    if (!peer_.Up(&why)) KA7_SKIP_FOR_WANT_OF(true, why.toStdString());
    // Each answer, late by the relay's 90 ms, well within the wait, also on a loaded machine.
    UdpSocket::SetAnswerWaitMs(1000);
    fakecam::UseHostInterfaceOnly();
    ASSERT_TRUE(peer_.ForeignWrite(fakecam::kRegistersValidAddress, 1));
    ASSERT_TRUE(peer_.ForeignWrite(0x0008, 0x00000011));
    ASSERT_TRUE(peer_.ForeignWrite(0x000C, 0x1CABCD01));
    ASSERT_TRUE(QDir().mkpath(GetDataFolder2()));
    ASSERT_TRUE(peer_.SeedDescription(GetDataFolder2(), &why)) << why.toStdString();
    SetModalRunner(&runner_);
    MainWindow::SetLogWatcher([this](const QString& line, int) {
      const std::lock_guard<std::mutex> lock(logMutex_);
      log_ << line;
    });
    g_pMicEthernet = &link_;
    g_pMicUSB = &usb_;
    g_pMicActive = &usb_;
  }
  void TearDown() override {
    window_.reset();
    MainWindow::SetLogWatcher(nullptr);
    // The camera log's end tells why a test failed.
    if (HasFailure())
      for (const QString& line : log_.mid(std::max<qsizetype>(0, log_.size() - 80)))
        std::printf("  log: %s\n", qPrintable(line));
    g_pMainWindow = nullptr;
    SetModalRunner(nullptr);
    UdpSocket::SetAnswerWaitMs(0);
    UdpSocket::SetInterfaceSource(nullptr);
    GigECamApi::Sys_Terminate();
    GigECamApi::_is_camera_open = false;
    GigECamApi::_is_streaming = false;
    peer_.Down();
    g_pMicEthernet = g_pMicUSB = g_pMicActive = nullptr;
    g_sDedicated.sAssistCameraMAC.clear();
    g_appConfig = saved_;
    ExecType = savedExecType_;
    qputenv("XDG_DATA_HOME", savedEnv_);
  }

  // The window on the assist-camera form, the camera found and registered.
  void Make() {
    window_ = std::make_unique<MainWindow>(QString());
    g_pMainWindow = window_.get();
    window_->show();
    usb_.m_state = ebmConnected;
    window_->Transition(6000, -1);
    window_->ControlCamera(CAMERA_CONTROL_FIND);
    ASSERT_EQ(window_->CameraFrontEnd()->cameraCount, 1);
    g_sDedicated.sAssistCameraMAC = window_->CameraFrontEnd()->GetCameraList().value(0);
    form_ = window_->findChild<FormAssistCamera*>("acWidget");
    ASSERT_NE(form_, nullptr);
  }
  void Press(int code) {
    DesignButton* tool = form_->Tool(code);
    ASSERT_TRUE(tool->isEnabled()) << code;
    QTest::mouseClick(form_, Qt::LeftButton, {}, tool->geometry().center());
  }
  // The second controller takes the camera within a heartbeat, and lets it go again.
  void ExpectTheCameraFree(const char* after) {
    QElapsedTimer since;
    since.start();
    const bool taken = WaitFor(kHeartbeatMs, [&] { return peer_.SecondControllerTakesControl(); });
    EXPECT_TRUE(taken) << "the program kept the camera's control " << since.elapsed() << " ms after " << after;
    if (taken) peer_.SecondControllerReleasesControl();
  }

  QTemporaryDir dir_;
  QByteArray savedEnv_;
  AppConfig saved_;
  int32_t savedExecType_ = 1;
  CancellingRunner runner_;
  SilentLink link_, usb_;
  fakecam::Peer peer_;
  std::unique_ptr<MainWindow> window_;
  FormAssistCamera* form_ = nullptr;
  std::mutex logMutex_;
  QStringList log_;
};

// The step of the live start at which the camera stops answering.
struct StoppedStep {
  const char* name;
  uint16_t command;
  uint32_t address;
};

void PrintTo(const StoppedStep& step, std::ostream* out) { *out << step.name; }

class CameraGivenBackAtAStep : public CameraGivenBack, public ::testing::WithParamInterface<StoppedStep> {};

// A camera that stops answering at one step of the live start: the failure
// is said, and its Cancel leaves the camera free (its control and heartbeat
// given back, not kept for as long as the program runs); Play opens it again.
TEST_P(CameraGivenBackAtAStep, ACancelOnAFailedLiveStartGivesTheCameraBack) {
  ASSERT_NO_FATAL_FAILURE(Make());
  window_->ControlCamera(CAMERA_CONTROL_CONNECT);
  ASSERT_TRUE(window_->IsAssistCameraOpen());
  window_->ControlCamera(CAMERA_CONTROL_STOP);
  EXPECT_FALSE(peer_.SecondControllerTakesControl()) << "refused while the program holds the camera";

  const StoppedStep step = GetParam();
  peer_.SetRelayRule([step](const fakecam::RelayedRequest& r) {
    return r.command == step.command && r.address == step.address ? fakecam::kWithheld : 0;
  });
  runner_.shown.clear();
  ASSERT_NO_FATAL_FAILURE(Press(6007));
  EXPECT_GT(peer_.Withheld(), 0);
  ASSERT_FALSE(runner_.shown.isEmpty());
  EXPECT_EQ(runner_.shown.last(), "Failed to start live.");
  EXPECT_FALSE(window_->IsAssistCameraStreaming());
  ExpectTheCameraFree("the Cancel");
  EXPECT_EQ(form_->CameraNotice(), "Failed to start live.");

  // The camera answers again: Play opens it and starts it.
  peer_.SetRelayRule(nullptr);
  runner_.shown.clear();
  ASSERT_NO_FATAL_FAILURE(Press(6007));
  EXPECT_TRUE(window_->IsAssistCameraStreaming())
      << "open status " << window_->CameraFrontEnd()->openStatus << "; " << runner_.shown.join(" | ").toStdString();
  EXPECT_FALSE(peer_.SecondControllerTakesControl()) << "refused while the program holds the camera";
}

INSTANTIATE_TEST_SUITE_P(Steps, CameraGivenBackAtAStep,
                         ::testing::Values(StoppedStep{"RegionWidthRead", gvcp::READREG_CMD, kWidthAddress},
                                           StoppedStep{"PixelFormat", gvcp::WRITEREG_CMD, kPixelFormatAddress},
                                           StoppedStep{"StreamDestination", gvcp::WRITEREG_CMD, kScdaAddress}),
                         [](const auto& info) { return std::string(info.param.name); });

// The open reads the camera's region with the other steps' tries: one late
// answer to the first width read does not fail it, and live then shows the
// full 1280 x 960 frame. A camera that never answers that read fails the
// open, which says so, goes not live, and leaves the camera free.
TEST_F(CameraGivenBack, TheOpenTriesTheRegionReadAndNeverGoesLiveAfterAFailure) {
  struct Case {
    const char* what;
    int firstAnswer;  // of the width reads: ms late, or withheld (then all are)
  };
  const Case cases[] = {{"one late answer", 1300}, {"no answer", fakecam::kWithheld}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The camera's own description, read from it: a stored copy that fails
    // to open the camera would give way to it, and open the camera a second time.
    QDir data(GetDataFolder2());
    for (const QString& name : data.entryList({"*.xml", "*.checked"}, QDir::Files)) data.remove(name);
    ASSERT_NO_FATAL_FAILURE(Make());
    auto widthReads = std::make_shared<std::atomic<int>>(0);
    const int first = c.firstAnswer;
    peer_.SetRelayRule([widthReads, first](const fakecam::RelayedRequest& r) {
      if (!ReadOf(r, kWidthAddress)) return 0;
      if (first == fakecam::kWithheld) return fakecam::kWithheld;
      return ++*widthReads == 1 ? first : 0;
    });
    runner_.shown.clear();
    window_->ControlCamera(CAMERA_CONTROL_CONNECT);
    if (c.firstAnswer != fakecam::kWithheld) {
      ASSERT_TRUE(window_->IsAssistCameraOpen());
      EXPECT_GE(widthReads->load(), 2) << "the late read was not tried again";
      ASSERT_NO_FATAL_FAILURE(Press(6007));
      ASSERT_TRUE(window_->IsAssistCameraStreaming()) << runner_.shown.join(" | ").toStdString();
      EXPECT_EQ(window_->CameraFrontEnd()->width, 1280u) << "the camera's own frame, stretched";
      EXPECT_EQ(window_->CameraFrontEnd()->height, 960u);
      EXPECT_TRUE(runner_.shown.isEmpty()) << runner_.shown.join(" | ").toStdString();
      window_->ControlCamera(CAMERA_CONTROL_STOP);
      window_->ControlCamera(CAMERA_CONTROL_DISCONNECT);
    } else {
      EXPECT_FALSE(window_->IsAssistCameraOpen()) << "a failed open was left open";
      EXPECT_FALSE(window_->IsAssistCameraStreaming());
      ExpectTheCameraFree("the failed open");
      EXPECT_EQ(window_->StartAssistCameraMode(), -3);
      EXPECT_EQ(runner_.shown, QStringList{"Failed to start live."}) << "the failed open was not said";
      EXPECT_EQ(form_->CameraNotice(), "Failed to start live.");
      EXPECT_FALSE(window_->IsAssistCameraStreaming());
    }
    peer_.SetRelayRule(nullptr);
    window_.reset();
    g_pMainWindow = nullptr;
  }
}

// The splash's Cancel during a slow camera's open leaves the camera free,
// and Play, lit, opens it again.
TEST_F(CameraGivenBack, AfterTheSplashsCancelPlayOpensTheCameraAgain) {
  ASSERT_NO_FATAL_FAILURE(Make());
  peer_.SetRelayRule([](const fakecam::RelayedRequest&) { return kAnswerMs; });
  emit window_->updateConnectProcess(QStringLiteral("Connecting ..."), 0);
  auto* splash = window_->findChild<DialogSplash*>(QStringLiteral("dialogSplash"));
  ASSERT_NE(splash, nullptr);
  ASSERT_TRUE(WaitFor(5000, [&] { return splash->isVisible(); }));
  auto* cancel = splash->findChild<DesignButton*>(QStringLiteral("cancelButton"));
  ASSERT_NE(cancel, nullptr);
  bool tapped = false;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    // Control taken: the open's register steps are under way.
    if (tapped || !GigECamApi::_is_camera_open || !splash->isVisible()) return;
    tapped = true;
    QTest::mouseClick(splash, Qt::LeftButton, {}, cancel->geometry().center());
  });
  beat.start(10);
  window_->ControlCamera(CAMERA_CONTROL_CONNECT);
  beat.stop();
  ASSERT_TRUE(tapped) << "the window took no tap while the camera was opened";
  EXPECT_FALSE(window_->IsAssistCameraOpen());
  ExpectTheCameraFree("the splash's Cancel");

  ASSERT_NO_FATAL_FAILURE(Press(6007)) << "Play stays dim after the Cancel";
  EXPECT_TRUE(window_->IsAssistCameraOpen()) << "Play did not open the camera again";
  EXPECT_TRUE(window_->IsAssistCameraStreaming());
  EXPECT_FALSE(peer_.SecondControllerTakesControl()) << "refused while the program holds the camera";
  EXPECT_TRUE(runner_.shown.isEmpty()) << runner_.shown.join(" | ").toStdString();
}

// With a camera that answers each request late, starting and stopping its
// live picture leave the window painting and taking taps (with 90 ms they
// held it 1.8 s and 0.4 s before), as does a start that fails at the
// stream's destination (it held it 10 s); the camera is free after that
// failure. The answers come a second late here: a window held for some of
// them stands out from one slowed by a loaded machine.
TEST_F(CameraGivenBack, LiveStartAndStopKeepTheWindowLive) {
  constexpr int kSlowAnswerMs = 1000;
  ASSERT_NO_FATAL_FAILURE(Make());
  window_->ControlCamera(CAMERA_CONTROL_CONNECT);
  ASSERT_TRUE(window_->IsAssistCameraOpen());
  window_->ControlCamera(CAMERA_CONTROL_STOP);
  // Each late answer well within the wait for it, also on a loaded machine.
  UdpSocket::SetAnswerWaitMs(6 * kSlowAnswerMs);
  peer_.SetRelayRule([](const fakecam::RelayedRequest&) { return kSlowAnswerMs; });

  const qint64 atStart = LongestStall([&] { Press(6007); });
  ASSERT_TRUE(window_->IsAssistCameraStreaming());
  // No picture reaches the host behind the relay, so the form offers no Stop
  // yet: the stop every form's Stop and switch asks for.
  const qint64 atStop = LongestStall([&] { window_->ControlCamera(CAMERA_CONTROL_STOP); });
  EXPECT_FALSE(window_->IsAssistCameraStreaming());
  EXPECT_TRUE(window_->IsAssistCameraOpen());

  // Each withheld answer is waited for a second, on whatever thread waits.
  UdpSocket::SetAnswerWaitMs(1000);
  peer_.SetRelayRule([](const fakecam::RelayedRequest& r) { return WriteOf(r, kScdaAddress) ? fakecam::kWithheld : 0; });
  runner_.shown.clear();
  const qint64 atFailure = LongestStall([&] { Press(6007); });
  std::cout << "[ live    ] longest stalls: start " << atStart << " ms, stop " << atStop << " ms, failed start "
            << atFailure << " ms" << std::endl;
  EXPECT_LT(atStart, 4 * kSlowAnswerMs) << "the window froze while live started";
  EXPECT_LT(atStop, 4 * kSlowAnswerMs) << "the window froze while live stopped";
  EXPECT_LT(atFailure, 4 * kSlowAnswerMs) << "the window froze while live failed to start";
  EXPECT_EQ(runner_.shown, QStringList{"Failed to start live."});
  EXPECT_FALSE(window_->IsAssistCameraStreaming());
  ExpectTheCameraFree("the failed start's Cancel");
}

// A camera that never answers is said by each test on it, which fails under
// CI and skips without; a process that runs two such tests ends (its relay
// once read a socket without data for good, and the test's end waited on it).
TEST(CameraGivenBackHarness, ACameraThatNeverAnswersFailsEachTestUnderCiAndSaysWhy) {
  QString why;
  if (!fakecam::MachineAllowsPeer(&why)) KA7_SKIP_FOR_WANT_OF(true, why.toStdString());
  const QString faults = fakecam::SilentCameraFaults(
      "CameraGivenBack.TheOpenTriesTheRegionReadAndNeverGoesLiveAfterAFailure:"
      "CameraGivenBack.AfterTheSplashsCancelPlayOpensTheCameraAgain",
      2);
  EXPECT_TRUE(faults.isEmpty()) << faults.toStdString();
}

}  // namespace
