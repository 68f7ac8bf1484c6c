// The main window's camera control with its front end on a clock of the
// test's own: the log lines of the control codes, the simulated camera's
// frames composed for the visible form, white balance, the camera notices
// and the description export without a camera.
#include <gtest/gtest.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include "AppConfig.h"
#include "DataFolders.h"
#include "WaitFor.h"
#include "FormSettings.h"
#include "CustomControls.h"
#include "DialogEnv.h"
#include "DialogMsgBox.h"
#include "DialogCrop.h"
#include "DialogSplash.h"
#include "DesignWidgets.h"
#include "FormAssistCamera.h"
#include "FormXYZ.h"
#include "FrameStage.h"
#include "FrontEndDoubles.h"
#include "GigECamApi.h"
#include "GvcpProtocol.h"
#include "ImageCreater.h"
#include "Ka7StatusPages.h"
#include "Ka7UsageBits.h"
#include "LanguageTable.h"
#include "LinkFakes.h"
#include "MainWindow.h"
#include "MessageBoxTap.h"
#include "ProcessFlags.h"
#include "Startup.h"
#include "QmcRecords.h"
#include "ScriptedCamera.h"
#include "StreamReceiver.h"
#include "TapDesign.h"
#include "UdpSocket.h"
#include "WidgetMicroscopeBase.h"

namespace {

class AnsweringRunner : public ModalRunner {
 public:
  void Run(QDialog* dialog) override {
    if (auto* box = qobject_cast<DialogMsgBox*>(dialog)) shown << box->ShownLines().join(QLatin1Char(' '));
    const int index = answers.isEmpty() ? 0 : answers.takeFirst();
    if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(index);
  }
  QList<int> answers;
  QStringList shown;
};

class IdleLink : public WidgetMicroscopeBase {
 public:
  void ConnectSocket() override {}
};

class MainWindowCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    savedEnv_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
    saved_ = g_appConfig;
    savedExecType_ = ExecType;
    // The start mode these tests assume (the README's); a test that needs
    // another sets it. An earlier test of the process may have left any.
    ExecType = kExecUnlimited;
    g_appConfig.port = 99999;
    g_appConfig.autoSearch = false;
    g_appConfig.interfaces.clear();
    g_appConfig.acquisitionFrameRate = 5.0f;
    g_appConfig.cameraDestination = dir_.path() + "/pictures";
    // No discovery leaves the test's process.
    UdpSocket::SetInterfaceSource([] { return QList<NetworkInterfaceEntry>{}; });
    g_sDedicated.sAssistCameraMAC.clear();
    g_sDedicated.rCrop = QRect();
    g_sData.iBertrandLens = 0;
    SetModalRunner(&runner_);
    MainWindow::SetLogWatcher([this](const QString& line, int level) { log_ << qMakePair(line, level); });
    MainWindow::SetFrontEndFactory([this](QObject* parent, CameraHost* host) {
      auto clock = std::make_unique<ManualClock>();
      clock_ = clock.get();
      return new StreamReceiver(parent, host, nullptr, nullptr, std::move(clock));
    });
    g_pMicEthernet = &link_;
    g_pMicUSB = &usb_;
    g_pMicActive = &usb_;
  }
  void TearDown() override {
    window_.reset();
    g_pMainWindow = nullptr;
    MainWindow::SetFrontEndFactory(nullptr);
    MainWindow::SetLogWatcher(nullptr);
    SetModalRunner(nullptr);
    UdpSocket::SetInterfaceSource(nullptr);
    GigECamApi::_is_camera_open = false;
    GigECamApi::_is_streaming = false;
    g_pMicEthernet = g_pMicUSB = g_pMicActive = nullptr;
    g_sDedicated.sAssistCameraMAC.clear();
    g_appConfig = saved_;
    ExecType = savedExecType_;
    qputenv("XDG_DATA_HOME", savedEnv_);
  }
  void Make() {
    window_ = std::make_unique<MainWindow>(QString());
    g_pMainWindow = window_.get();
  }
  QStringList Lines(const QString& text) const {
    QStringList out;
    for (const auto& [line, level] : log_)
      if (line.contains(text)) out << line;
    return out;
  }
  int LevelOf(const QString& text) const {
    for (const auto& [line, level] : log_)
      if (line.contains(text)) return level;
    return -1;
  }
  // The simulated camera opened and streaming on form 6000.
  FormAssistCamera* SimulatedLiveOnForm6000() {
    g_sDedicated.sAssistCameraMAC = "Simulator";
    window_->Transition(6000, -1);
    window_->ControlCamera(CAMERA_CONTROL_CONNECT);
    auto* form = window_->findChild<FormAssistCamera*>("acWidget");
    form->requestStartCamera();
    QCoreApplication::processEvents();
    return form;
  }

  QTemporaryDir dir_;
  QByteArray savedEnv_;
  AppConfig saved_;
  int32_t savedExecType_ = 1;
  AnsweringRunner runner_;
  IdleLink link_, usb_;
  QList<QPair<QString, int>> log_;
  ManualClock* clock_ = nullptr;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowCamera, ControlCodesAndTheirLogLines) {
  Make();
  ASSERT_NE(window_->CameraFrontEnd(), nullptr) << "made with the window";
  log_.clear();
  window_->ControlCamera(CAMERA_CONTROL_START);
  EXPECT_EQ(Lines("[[CCC]] ControlCamera CAMERA_CONTROL_START"),
            QStringList{"[[CCC]] ControlCamera CAMERA_CONTROL_START  skip (Not opened)"});
  EXPECT_EQ(LevelOf("skip (Not opened)"), 2);

  log_.clear();
  window_->ControlCamera(13);
  EXPECT_EQ(Lines("ControlCamera"), (QStringList{"[[CCC]] ControlCamera CAMERA_CONTROL_Unknown(13) IN",
                                                 "[[CCC]] ControlCamera CAMERA_CONTROL_Unknown(13) OUT"}));

  StreamReceiver* first = window_->CameraFrontEnd();
  log_.clear();
  window_->ControlCamera(CAMERA_CONTROL_INITIALISE);
  EXPECT_EQ(window_->CameraFrontEnd(), first) << "a second initialise keeps the front end";
  EXPECT_EQ(Lines("  skip").size(), 1);

  log_.clear();
  window_->ControlCamera(CAMERA_CONTROL_POWERON);
  EXPECT_EQ(Lines("[[CCC]] ControlCamera CAMERA_CONTROL_POWERON  skip").size(), 1) << "no body connected";

  window_->ControlCamera(CAMERA_CONTROL_TERMINATE);
  EXPECT_EQ(window_->CameraFrontEnd(), nullptr);
  log_.clear();
  window_->ControlCamera(CAMERA_CONTROL_TERMINATE);
  EXPECT_EQ(Lines("[[CCC]] ControlCamera CAMERA_CONTROL_TERMINATE  skip").size(), 1);
  EXPECT_FALSE(window_->IsAssistCameraSimulated());
  float gain = 0;
  EXPECT_FALSE(window_->GetCamGain(gain)) << "no camera, no values";
  EXPECT_TRUE(window_->GetCameraInfoText().isEmpty());
}

TEST_F(MainWindowCamera, SimulatedCameraFramesReachTheAssistCameraForm) {
  Make();
  FormAssistCamera* form = SimulatedLiveOnForm6000();
  EXPECT_TRUE(window_->IsAssistCameraSimulated());
  EXPECT_TRUE(window_->IsAssistCameraStreaming());
  ASSERT_NE(clock_, nullptr);
  EXPECT_EQ(clock_->started[FrontEndClock::kSimFrameTimer], QList<int>{200}) << "5 frames a second";
  clock_->Advance(600);
  QCoreApplication::processEvents();
  ASSERT_FALSE(form->LivePicture().isNull());
  EXPECT_EQ(form->LivePicture().size(), QSize(1280, 960)) << "no crop: the camera's frame size";
  EXPECT_TRUE(form->Tool(6009)->isEnabled());
  EXPECT_TRUE(form->Tool(6008)->isEnabled());
  EXPECT_EQ(window_->GetCameraInfoText(), "Simulator");

  // A crop stored for the body: the composed picture has its size.
  g_sDedicated.rCrop = QRect(160, 120, 960, 720);
  window_->UpdateCameraOutputSize();
  clock_->Advance(200);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->LivePicture().size(), QSize(960, 720));

  // White balance of the simulated camera keeps its ratios.
  EXPECT_TRUE(window_->GetCameraWhiteBalance());
  EXPECT_EQ(g_appConfig.whiteBalanceRed, 1.0f);
  EXPECT_EQ(g_appConfig.whiteBalanceBlue, 1.0f);

  window_->ControlCamera(CAMERA_CONTROL_STOP);
  EXPECT_FALSE(window_->IsAssistCameraStreaming());
  clock_->Advance(1000);
  QCoreApplication::processEvents();
  window_->Terminate();
  EXPECT_FALSE(GigECamApi::_is_camera_open) << "the end stops, closes and deletes the camera";
  EXPECT_EQ(window_->CameraFrontEnd(), nullptr);
}

TEST_F(MainWindowCamera, TheStagePageShowsTheLivePictureAndItsCameraArea) {
  g_appConfig.xyzPanelType = 3;
  Make();
  window_->show();
  SimulatedLiveOnForm6000();
  window_->Transition(1000, 6000);
  ASSERT_EQ(window_->CurrentFormId(), 1000);
  auto* stage = qobject_cast<FormXYZ*>(window_->findChild<FormXYZ*>("xyzWidget"));
  ASSERT_NE(stage, nullptr);
  EXPECT_TRUE(window_->IsAssistCameraStreaming()) << "pad view: the camera runs";
  EXPECT_EQ(stage->DisplayMode(), 3) << "the camera is open: its area shows";
  stage->TrackPad()->pBackground.reset();
  clock_->Advance(400);
  QCoreApplication::processEvents();
  ASSERT_TRUE(stage->TrackPad()->pBackground) << "the frame is under the track pad";
  EXPECT_EQ(stage->TrackPad()->pBackground->size(), QSize(1280, 960));

  // The region-of-interest button opens the window's own dialog, which takes the frames.
  DesignBase* roiButton = stage->manage.find("CameraAreaButton1017");
  ASSERT_NE(roiButton, nullptr);
  QTest::mouseClick(stage, Qt::LeftButton, {}, roiButton->mapTo(stage, roiButton->rect().center()));
  auto* roi = qobject_cast<DialogCrop*>(window_->GetSubDialog(106));
  ASSERT_NE(roi, nullptr);
  ASSERT_TRUE(roi->isVisible());
  EXPECT_EQ(stage->lastOpened, 1017);
  clock_->Advance(400);
  QCoreApplication::processEvents();
  EXPECT_EQ(roi->picture.size(), QSize(1280, 960));
  roi->SetPressedPopupButton(0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(roi->isVisible());
  EXPECT_TRUE(window_->IsAssistCameraStreaming()) << "started again in pad view";
}

// Leaving a form stops the stream it asked for: the stage page's live view
// ends with the page when its Home button is pressed.
TEST_F(MainWindowCamera, LeavingAFormStopsItsStream) {
  g_appConfig.xyzPanelType = 3;
  Make();
  window_->show();
  SimulatedLiveOnForm6000();
  window_->Transition(1000, 6000);
  auto* stage = window_->findChild<FormXYZ*>("xyzWidget");
  ASSERT_NE(stage, nullptr);
  ASSERT_TRUE(window_->IsAssistCameraStreaming()) << "pad view: the camera runs";
  TapDesign(stage, stage->manage.find("HomeButton"));
  ASSERT_EQ(window_->CurrentFormId(), 0);
  EXPECT_FALSE(window_->IsAssistCameraStreaming()) << "the stream outlived its page";
  EXPECT_FALSE(Lines("[[CCC]] ControlCamera CAMERA_CONTROL_STOP IN").isEmpty());
}

// Closing the crop dialog by a tap outside it keeps the stream running and
// gives the view the body's crop back: the next frames and the next capture
// have the crop's size, not the whole frame the dialog showed.
TEST_F(MainWindowCamera, ATapOutsideTheCropDialogKeepsTheBodysCrop) {
  g_sDedicated.rCrop = QRect(160, 120, 960, 720);
  Make();
  window_->show();
  FormAssistCamera* form = SimulatedLiveOnForm6000();
  clock_->Advance(400);
  QCoreApplication::processEvents();
  ASSERT_EQ(form->LivePicture().size(), QSize(960, 720));

  TapDesign(form, form->Tool(6013));
  DialogCrop* crop = form->CropDialog();
  ASSERT_TRUE(crop->isVisible());
  clock_->Advance(400);
  QCoreApplication::processEvents();
  EXPECT_FALSE(crop->picture.isNull()) << "the frames go to the dialog";
  EXPECT_NE(window_->Composer()->RoiRect(), QRect(160, 120, 960, 720)) << "the dialog shows the whole frame";

  TapDesign(form, form->design.find("Ghost"));
  EXPECT_FALSE(crop->isVisible());
  EXPECT_TRUE(window_->IsAssistCameraStreaming()) << "a tap outside does not stop the stream";
  EXPECT_EQ(g_sDedicated.rCrop, QRect(160, 120, 960, 720));
  // The region the view and the capture take from the frame is the body's crop again.
  EXPECT_EQ(window_->Composer()->RoiRect(), QRect(160, 120, 960, 720)) << "the view lost the body's crop";
  const quint32 before = window_->Composer()->FrameCount();
  clock_->Advance(400);
  QCoreApplication::processEvents();
  ASSERT_GT(window_->Composer()->FrameCount(), before);
  EXPECT_EQ(form->LivePicture().size(), QSize(960, 720)) << "the view lost the body's crop";
  ASSERT_TRUE(form->Tool(6009)->isEnabled());
  TapDesign(form, form->Tool(6009));
  ASSERT_FALSE(form->LastCapturePath().isEmpty());
  EXPECT_EQ(QImage(form->LastCapturePath()).size(), QSize(960, 720)) << "the capture lost the body's crop";
}

// The form's capture says it was written, and where, as the pads' captures
// do: the window's box shows "Captured." with the file for a moment.
TEST_F(MainWindowCamera, ACaptureSaysItWasWrittenAndWhere) {
  Make();
  window_->show();
  FormAssistCamera* form = SimulatedLiveOnForm6000();
  clock_->Advance(400);
  QCoreApplication::processEvents();
  ASSERT_TRUE(form->Tool(6009)->isEnabled());
  TapDesign(form, form->Tool(6009));
  const QString path = form->LastCapturePath();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(path));
  auto* box = window_->findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->isVisible()) << "no word of the capture";
  // The box wraps a long path over its lines.
  const QStringList lines = box->ShownLines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0], "Captured.");
  EXPECT_EQ(lines.mid(1).join(QString()).remove(' '), QString(path).remove(' '));
  // The box goes by itself; the camera goes on.
  QTRY_VERIFY_WITH_TIMEOUT(!box->isVisible(), 5000);
  EXPECT_TRUE(window_->IsAssistCameraStreaming());
}

// Four taps on the form's capture tool 0.9 s apart, each while the notice of
// the one before still shows: four files. The taps go to the window at the
// tool's place, to whatever lies on top there (a cover, if one is shown).
TEST_F(MainWindowCamera, CapturesTappedInARowAreEachTaken) {
  Make();
  window_->show();
  FormAssistCamera* form = SimulatedLiveOnForm6000();
  clock_->Advance(400);
  QCoreApplication::processEvents();
  DesignButton* capture = form->Tool(6009);
  ASSERT_TRUE(capture->isEnabled());
  const QPoint at = capture->mapTo(window_.get(), capture->rect().center());
  auto* box = window_->findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  ASSERT_NE(box, nullptr);
  for (int tap = 1; tap <= 4; ++tap) {
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->isVisible()) << "tap " << tap << ": the capture says so";
    clock_->Advance(900);  // frames come 5 a second
    QCoreApplication::processEvents();
  }
  const QStringList files = QDir(g_appConfig.cameraDestination).entryList({"Image*.png"}, QDir::Files);
  EXPECT_EQ(files.size(), 4) << files.join(' ').toStdString();
  EXPECT_FALSE(window_->findChild<QWidget*>(QStringLiteral("Ghost"))->isVisible()) << "a notice leaves the form to the finger";
}

TEST_F(MainWindowCamera, AFrameForAFormWithoutACameraViewIsDropped) {
  Make();
  SimulatedLiveOnForm6000();
  window_->Transition(2000, 6000);
  ASSERT_EQ(window_->CurrentFormId(), 2000);
  // The switch stopped the stream; one started while this form shows sends
  // its frames to a form that has no view for them.
  window_->ControlCamera(CAMERA_CONTROL_START);
  ASSERT_TRUE(window_->IsAssistCameraStreaming());
  const quint32 before = window_->Composer()->FrameCount();
  log_.clear();
  clock_->Advance(400);
  QCoreApplication::processEvents();
  EXPECT_FALSE(Lines("[[CCC]] onReadyFrame bef!").isEmpty());
  EXPECT_EQ(LevelOf("[[CCC]] onReadyFrame bef!"), 3);
  EXPECT_EQ(window_->Composer()->FrameCount(), before) << "not composed";
}

TEST_F(MainWindowCamera, LiveTimeNotices) {
  Make();
  runner_.answers = {1};  // Cancel, Retry
  EXPECT_TRUE(window_->ShowLiveTimeMessage(true));
  ASSERT_EQ(runner_.shown.size(), 1);
  EXPECT_EQ(runner_.shown[0], "Failed to start live.");
  runner_.answers = {0};
  EXPECT_FALSE(window_->ShowLiveTimeMessage(true)) << "Cancel";
  g_appConfig.testStreamReceiveWaitMode = 3;
  window_->LiveStartTime = QTime(10, 0, 0);
  window_->LiveStopTime = QTime(10, 0, 5);
  window_->LiveSpan = 5000;
  EXPECT_FALSE(window_->ShowLiveTimeMessage(false));
  EXPECT_TRUE(runner_.shown.last().startsWith("Live is aborted."));
  EXPECT_TRUE(runner_.shown.last().contains("LiveStartTime = 10:00:00")) << runner_.shown.last().toStdString();
  window_->bCameraOneShot = true;
  window_->ShowCameraMessage();
  EXPECT_FALSE(window_->bCameraOneShot);
  EXPECT_EQ(runner_.shown.last(), "Failed to capture the image.");
}

TEST_F(MainWindowCamera, DescriptionExportWithoutACamera) {
  ExecType = kExecGetCamXml;
  runner_.answers = {1, 0};  // Ok to "connect only a single camera", then Ok
  Make();
  ASSERT_EQ(runner_.shown.size(), 2);
  EXPECT_EQ(runner_.shown[0], "Connect only a single camera.");
  EXPECT_EQ(runner_.shown[1], "Could not find camera.");
  EXPECT_EQ(window_->CameraFrontEnd(), nullptr);
  // Cancel: nothing more is asked or said.
  window_.reset();
  runner_.shown.clear();
  runner_.answers = {0};
  Make();
  EXPECT_EQ(runner_.shown, QStringList{"Connect only a single camera."});
}

// A camera client whose searches find what the test scripts, call by call,
// and which notes the thread each search ran on.
class SearchingClient : public OwnClientBackEnd {
 public:
  explicit SearchingClient(std::vector<int> found) : found_(std::move(found)) {}
  bool IsCameraOpen() const override { return false; }
  bool IsStreaming() const override { return false; }
  CAM_API_STATUS Sys_Initialize() override { return 0; }
  CAM_API_STATUS Sys_GetNumOfCameras(quint8* count) override {
    std::lock_guard<std::mutex> l(lock_);
    const size_t call = threads_.size();
    threads_.push_back(std::this_thread::get_id());
    *count = quint8(call < found_.size() ? found_[call] : found_.back());
    return 0;
  }
  CAM_API_STATUS Cam_GetInformation(int index, CameraInfo* info) override {
    *info = {};
    const uint8_t mac[6] = {0x00, 0x11, 0x1C, 0xAB, 0xCD, uint8_t(index)};
    std::copy(std::begin(mac), std::end(mac), info->macAddress);
    return 0;
  }
  CAM_API_STATUS CamOpen(int index) override {
    opened.push_back(index);
    return -1;
  }
  std::vector<std::thread::id> Threads() const {
    std::lock_guard<std::mutex> l(lock_);
    return threads_;
  }
  std::vector<int> opened;

 private:
  mutable std::mutex lock_;
  const std::vector<int> found_;
  std::vector<std::thread::id> threads_;
};

// A camera client that finds one camera with the given MAC address and
// whose open ends with the given result.
class RefusingClient : public OwnClientBackEnd {
 public:
  RefusingClient(std::array<uint8_t, 6> mac, CAM_API_STATUS open) : mac_(mac), open_(open) {}
  bool IsCameraOpen() const override { return false; }
  bool IsStreaming() const override { return false; }
  CAM_API_STATUS Sys_Initialize() override { return 0; }
  CAM_API_STATUS Sys_GetNumOfCameras(quint8* count) override {
    *count = 1;
    return 0;
  }
  CAM_API_STATUS Cam_GetInformation(int, CameraInfo* info) override {
    *info = {};
    std::copy(mac_.begin(), mac_.end(), info->macAddress);
    return 0;
  }
  CAM_API_STATUS CamOpen(int) override { return open_; }

 private:
  std::array<uint8_t, 6> mac_;
  CAM_API_STATUS open_;
};

// The assist-camera start mode and the form without a camera name the real
// reason: a camera that was found but not opened is told by why its open
// failed (another application holds control, or it serves no usable
// description), whatever its address looks like; an address that is no
// address, and a camera not found, by their own texts.
TEST_F(MainWindowCamera, AMissingCameraIsToldByItsRealReason) {
  struct Case {
    const char* what;
    std::array<uint8_t, 6> cameraMac;
    QString registered;
    CAM_API_STATUS open;
    int result;
    QString text;
  };
  g_appConfig.testCameraFindRetry = 1;
  const std::array<uint8_t, 6> real = {0x00, 0x11, 0x1C, 0xAB, 0xCD, 0x01};
  const std::array<uint8_t, 6> zeros = {};
  const Case cases[] = {
      {"control held by another application", real, "00.11.1C.AB.CD.01", GigECamApi::kNoControlAccess, -3,
       "Camera is in used by another application."},
      {"a camera with an all-zero address, control refused", zeros, "00.00.00.00.00.00",
       GigECamApi::kNoControlAccess, -3, "Camera is in used by another application."},
      {"no usable description", real, "00.11.1C.AB.CD.01", GigECamApi::kNoDescription, -3,
       "Failed to get data of camera."},
      {"another camera", real, "00.11.1C.AB.CD.02", 0, -1, "Could not find camera."},
      {"no address registered", real, "", 0, -2, "Camera's MAC address is not registered."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow::SetFrontEndFactory([&](QObject* parent, CameraHost* host) {
      return new StreamReceiver(parent, host, std::make_unique<RefusingClient>(c.cameraMac, c.open), nullptr,
                                std::make_unique<ManualClock>());
    });
    Make();
    window_->show();
    window_->Transition(6000, -1);
    g_sDedicated.sAssistCameraMAC = c.registered;
    window_->ControlCamera(CAMERA_CONTROL_FIND);
    window_->ControlCamera(CAMERA_CONTROL_CONNECT);
    ASSERT_FALSE(window_->IsAssistCameraOpen());
    runner_.shown.clear();
    EXPECT_EQ(window_->StartAssistCameraMode(), c.result);
    EXPECT_EQ(runner_.shown, QStringList{c.text});
    // The form, asked to start the camera, shows the same words over its view.
    auto* form = window_->findChild<FormAssistCamera*>("acWidget");
    form->requestStartCamera();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->CameraNotice(), c.text);
    EXPECT_FALSE(form->Tool(6007)->isEnabled());
    window_.reset();
    g_pMainWindow = nullptr;
  }
}

// The connected step searches for the assist camera before it connects it.
// Begun with the connection, the search runs beside the body's open and
// queries: the connected step takes its result instead of holding the GUI
// thread for it, unless it missed the camera the body records.
TEST_F(MainWindowCamera, TheConnectedStepTakesTheCameraSearchBegunWithTheConnection) {
  struct Case {
    const char* what;
    std::vector<int> found;  // cameras each search finds, in call order
    QString recorded;        // the body's camera MAC
    int searchesWhenConnected;
    bool opens;
  };
  const Case cases[] = {
      {"found ahead", {1}, "00.11.1C.AB.CD.00", 0, true},
      {"the recorded camera came up after the search: searched again", {0, 1}, "00.11.1C.AB.CD.00", 1, true},
      {"no camera and none recorded", {0}, "", 0, false},
      {"a camera the body does not record", {1}, "", 0, false},
  };
  g_appConfig.testCameraFindRetry = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SearchingClient* client = nullptr;
    MainWindow::SetFrontEndFactory([&](QObject* parent, CameraHost* host) {
      auto own = std::make_unique<SearchingClient>(c.found);
      client = own.get();
      return new StreamReceiver(parent, host, std::move(own), nullptr, std::make_unique<ManualClock>());
    });
    usb_.m_state = ebmIdle;
    usb_.m_protocol.sDedicated.sAssistCameraMAC = c.recorded;
    usb_.m_protocol.sDedicated.sBodyInfo.sVersion = "V1.80";
    Make();  // the default start boots the USB link
    ASSERT_NE(client, nullptr);
    QDir().mkpath(QFileInfo(GetIniFilePath()).path());
    log_.clear();
    // The search was begun with the connection, off the GUI thread.
    const std::thread::id gui = std::this_thread::get_id();
    window_->MicConnected();
    const std::vector<std::thread::id> threads = client->Threads();
    ASSERT_GE(threads.size(), 1u);
    EXPECT_NE(threads[0], gui) << "the search begun with the connection ran on the GUI thread";
    EXPECT_EQ(int(threads.size()) - 1, c.searchesWhenConnected);
    for (size_t i = 1; i < threads.size(); ++i) EXPECT_EQ(threads[i], gui);
    EXPECT_EQ(Lines("searched ahead").size(), c.searchesWhenConnected == 0 ? 1u : 0u);
    EXPECT_EQ(client->opened, c.opens ? std::vector<int>{0} : std::vector<int>{});
    // The search comes before the connect, and both before the forms are refreshed.
    const auto at = [&](const QString& text) {
      for (int i = 0; i < log_.size(); ++i)
        if (log_[i].first.contains(text)) return i;
      return -1;
    };
    EXPECT_LT(at("ControlCamera CAMERA_CONTROL_FIND IN"), at("ControlCamera CAMERA_CONTROL_CONNECT IN"));
    EXPECT_LT(at("ControlCamera CAMERA_CONTROL_CONNECT OUT"), at("MicConnected: forms refreshed"));
    // Any other search runs there and then: a result from the boot is not reused.
    window_->ControlCamera(CAMERA_CONTROL_FIND);
    EXPECT_EQ(client->Threads().size(), threads.size() + 1);
    window_.reset();
    g_pMainWindow = nullptr;
  }
}

// A camera client whose search holds in its count until the test lets it go
// (at most 10 s).
class HeldSearchClient : public OwnClientBackEnd {
 public:
  bool IsCameraOpen() const override { return false; }
  bool IsStreaming() const override { return false; }
  CAM_API_STATUS Sys_Initialize() override { return 0; }
  CAM_API_STATUS Sys_GetNumOfCameras(quint8* count) override {
    std::unique_lock<std::mutex> l(lock_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(l, std::chrono::seconds(10), [this] { return released_; });
    finished_ = true;
    *count = found_;
    return 0;
  }
  // The cameras the search finds: MAC addresses 00:11:1C:AB:CD:01, :02, ...
  CAM_API_STATUS Cam_GetInformation(int index, CameraInfo* info) override {
    *info = CameraInfo{};
    const uint8_t mac[6] = {0x00, 0x11, 0x1C, 0xAB, 0xCD, uint8_t(index + 1)};
    std::copy(std::begin(mac), std::end(mac), info->macAddress);
    return 0;
  }
  void SetFound(quint8 cameras) {
    std::lock_guard<std::mutex> l(lock_);
    found_ = cameras;
  }
  // The search has come out of its count.
  bool Finished() const {
    std::lock_guard<std::mutex> l(lock_);
    return finished_;
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> l(lock_);
    return changed_.wait_for(l, std::chrono::seconds(10), [this] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> l(lock_);
    released_ = true;
    changed_.notify_all();
  }
  bool Released() const {
    std::lock_guard<std::mutex> l(lock_);
    return released_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
  bool finished_ = false;
  quint8 found_ = 0;
};

// A form switch while the search begun with the connection still runs does
// not wait for it: with no camera open there is no stream for it to stop.
TEST_F(MainWindowCamera, AFormSwitchDoesNotWaitForTheCameraSearchBegunWithTheConnection) {
  g_appConfig.testCameraFindRetry = 1;
  HeldSearchClient* client = nullptr;
  MainWindow::SetFrontEndFactory([&](QObject* parent, CameraHost* host) {
    auto own = std::make_unique<HeldSearchClient>();
    client = own.get();
    return new StreamReceiver(parent, host, std::move(own), nullptr, std::make_unique<ManualClock>());
  });
  usb_.m_state = ebmIdle;
  Make();  // the default start boots the USB link and begins the search
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->WaitEntered()) << "no search begun with the connection";
  window_->Transition(1000, -1);  // the stage page
  window_->Transition(0, -1);  // and home again
  EXPECT_FALSE(client->Released()) << "the form switch waited for the search";
  EXPECT_TRUE(window_->CameraFrontEnd()->FindPending());
  client->Release();
  window_.reset();
  g_pMainWindow = nullptr;
}

// The search the connection's boot begins starts as the camera front end is
// set up, before the forms are built: it is under way when the window's first
// form switch (after the building) boots the link, and the boot begins no other.
TEST_F(MainWindowCamera, TheCameraSearchBeginsBeforeTheFormsAreBuilt) {
  g_appConfig.testCameraFindRetry = 1;
  HeldSearchClient* client = nullptr;
  StreamReceiver* frontEnd = nullptr;
  MainWindow::SetFrontEndFactory([&](QObject* parent, CameraHost* host) {
    auto own = std::make_unique<HeldSearchClient>();
    client = own.get();
    frontEnd = new StreamReceiver(parent, host, std::move(own), nullptr, std::make_unique<ManualClock>());
    return frontEnd;
  });
  int pendingAtFirstSwitch = -1;
  MainWindow::SetLogWatcher([&](const QString& line, int level) {
    log_ << qMakePair(line, level);
    if (pendingAtFirstSwitch < 0 && line.startsWith(QStringLiteral("MainWindow::Transition=")))
      pendingAtFirstSwitch = frontEnd && frontEnd->FindPending() ? 1 : 0;
  });
  usb_.m_state = ebmIdle;
  Make();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(pendingAtFirstSwitch, 1) << "the search was not under way when the forms were built";
  ASSERT_TRUE(client->WaitEntered());
  client->Release();
  window_->CameraFrontEnd()->JoinFind();
  EXPECT_FALSE(window_->CameraFrontEnd()->FindPending());
  window_.reset();
  g_pMainWindow = nullptr;
}

// The assist camera's power buttons say what became of their send as every
// send of the user's does: a refusal and a body another host locks are told,
// one the body took says nothing. Pressed on the crop dialog, as a user does.
TEST_F(MainWindowCamera, TheCameraPowerButtonsSayWhatBecameOfTheirSend) {
  // The words a user reads: the shipped English texts, the keys again after.
  struct EnglishTexts {
    EnglishTexts() { LanguageTable::instance().UseShippedLanguage(QStringLiteral("English")); }
    ~EnglishTexts() {
      LanguageTable::instance().Clear();
      LanguageTable::instance().SetDataFolder(folder);
    }
    const QString folder = LanguageTable::instance().DataFolder();
  } english;
  g_appConfig.testAssistCameraPower = true;
  Make();
  window_->show();
  FormAssistCamera* form = SimulatedLiveOnForm6000();
  TapDesign(form, form->Tool(6013));
  DialogCrop* crop = form->CropDialog();
  ASSERT_TRUE(crop && crop->isVisible());
  DesignBase* powerOff = crop->design.find(QStringLiteral("PowerOFF"));
  ASSERT_NE(powerOff, nullptr);
  // A body with a camera port whose camera is on.
  g_bOffline = false;
  g_iBodyModel = 0;
  usb_.m_state = ebmConnected;
  MicProtocol& p = usb_.m_protocol;
  p.StatusPage[0][ka7::status::page1::Eyepiece_TubeBase] |= 3;
  p.sData.uiDataUsageMask |= KA7_USAGE_MASK(KA7_DATA_BIT_CAMERA);
  auto* box = window_->findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  ASSERT_NE(box, nullptr);
  struct Case {
    const char* name;
    bool locked;
    int answer;
    QString said;
  };
  const Case cases[] = {
      {"taken", false, qmc::kKindAcknowledged, {}},
      {"refused", false, qmc::kKindRefused, QStringLiteral("The microscope refused the request.")},
      {"locked", true, 0, QStringLiteral("The microscope is locked by another program. Nothing was sent.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_sData.iCamera = 1;
    p.sDedicated.iSet0224 = c.locked ? 1 : 0;
    const int queued = usb_.m_iQueued;
    TapDesign(crop, powerOff);
    if (c.locked) {
      EXPECT_EQ(usb_.m_iQueued, queued) << "a locked body was sent to";
    } else {
      ASSERT_EQ(usb_.m_iQueued, usb_.FramesAnswered() + 1) << "the power went to the body";
      const uint8_t* frame = usb_.m_frames[usb_.FramesAnswered()];
      usb_.CommandSockReadCore(
          linktest::AnswerTo(std::vector<uint8_t>(frame, frame + qmc::kWireSize), {}, c.answer).data());
    }
    if (c.said.isEmpty()) {
      // Whatever the end handed on has run.
      ASSERT_TRUE(RunEventsPostedSoFar());
      EXPECT_FALSE(box->isVisible()) << box->ShownLines().join(' ').toStdString();
      continue;
    }
    ASSERT_TRUE(WaitFor(5000, [&] { return box->isVisible(); })) << "nothing said";
    EXPECT_EQ(box->ShownLines().join(QLatin1Char(' ')), c.said);
    EXPECT_TRUE(TapMessageBoxButton(*window_, kMsgOk));
    ASSERT_TRUE(WaitFor(5000, [&] { return !box->isVisible(); }));
  }
}

// Started without a switch, the program shows its settings form while the
// camera search begun with the connection still runs: the form does not wait
// for it, offers the registered camera at once, and the cameras found when
// the search ends.
TEST_F(MainWindowCamera, TheSettingsFormOffersTheFoundCamerasWithoutWaitingForTheSearch) {
  ExecType = kExecDefault;
  g_appConfig.testCameraFindRetry = 1;
  const QString registered = QStringLiteral("00.11.1C.AB.CD.09");
  g_sDedicated.sAssistCameraMAC = registered;
  HeldSearchClient* client = nullptr;
  MainWindow::SetFrontEndFactory([&](QObject* parent, CameraHost* host) {
    auto own = std::make_unique<HeldSearchClient>();
    client = own.get();
    client->SetFound(2);
    return new StreamReceiver(parent, host, std::move(own), nullptr, std::make_unique<ManualClock>());
  });
  usb_.m_state = ebmIdle;
  Make();
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->WaitEntered()) << "no search begun with the connection";
  ASSERT_EQ(window_->CurrentFormId(), 4000) << "the settings form first";
  FormSettings* form = window_->Settings();
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(client->Finished()) << "the settings form waited for the search";
  auto* cameras = form->findChild<CustomPushButton*>(QStringLiteral("subItem4028"));
  ASSERT_NE(cameras, nullptr);
  EXPECT_TRUE(cameras->itemTexts.contains(registered));
  EXPECT_EQ(cameras->text(), registered);

  client->Release();
  ASSERT_TRUE(WaitFor(10000, [&] { return cameras->itemTexts.contains(QStringLiteral("00.11.1C.AB.CD.02")); }))
      << cameras->itemTexts.join(' ').toStdString();
  EXPECT_TRUE(cameras->itemTexts.contains(QStringLiteral("00.11.1C.AB.CD.01")));
  EXPECT_TRUE(cameras->itemTexts.contains(registered)) << "the registered camera stays a choice";
  EXPECT_EQ(cameras->text(), registered);
  EXPECT_FALSE(window_->CameraFrontEnd()->FindPending());
  window_.reset();
  g_pMainWindow = nullptr;
}

}  // namespace

namespace {

// What the slow camera serves: its image size, region, pixel format,
// acquisition, gain, gamma and firmware, each a register the open sets or
// reads after the description (the GigE Vision ones sit at their bootstrap
// addresses).
const char kSlowCameraDescription[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Slow" VendorName="Test" xmlns="http://www.genicam.org/GenApi/Version_1_0">
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="HeightReg"><Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="OffsetXReg"><Address>0x108</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="OffsetYReg"><Address>0x10c</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="PixelFormatReg"><Address>0x128</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="AcquisitionStartReg"><Address>0x124</Address><Length>4</Length><AccessMode>WO</AccessMode></IntReg>
  <IntReg Name="AcquisitionStopReg"><Address>0x144</Address><Length>4</Length><AccessMode>WO</AccessMode></IntReg>
  <FloatReg Name="GainReg"><Address>0x3000</Address><Length>4</Length><AccessMode>RW</AccessMode></FloatReg>
  <IntReg Name="GainAutoReg"><Address>0x3010</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <FloatReg Name="GammaReg"><Address>0x3020</Address><Length>4</Length><AccessMode>RW</AccessMode></FloatReg>
  <StringReg Name="DeviceFirmwareVersionReg"><Address>0x1000</Address><Length>32</Length><AccessMode>RO</AccessMode></StringReg>
</RegisterDescription>
)";

constexpr uint32_t kControlPrivilegeAddress = 0x0A00;

}  // namespace

// A camera that answers every request some 90 ms late (a slow camera, or a
// busy network) takes a second and more to open. Meanwhile the window's
// event loop keeps turning and it takes taps: the splash's Cancel, tapped
// once the camera's control is taken, ends the open within a few answers,
// nothing is said of it, the camera is let go (its control released, the
// heartbeat with it) and nothing of the open runs on; the next open opens it.
TEST_F(MainWindowCamera, ASlowCamerasOpenKeepsTheWindowLiveAndItsCancelLetsTheCameraGo) {
  constexpr int kAnswerMs = 90;
  ScriptedCamera camera(ProcessLoopbackAddress());
  ASSERT_TRUE(camera.ok()) << "cannot bind " << camera.address() << ":3956";
  camera.SetWord(0x0000, 0x00010002);  // GigE Vision 1.2
  camera.SetWord(0x100, 1280);
  camera.SetWord(0x104, 960);
  camera.SetWord(0x128, GigECamApi::kBayerRG8);
  camera.SetString(0x1000, "2.0", 32);
  // The description named by the camera is the stored copy: reading it
  // costs the open one answer.
  camera.SetString(0x200, "Local:slowcam.xml;100000;400", 512);
  ASSERT_TRUE(QDir().mkpath(GetDataFolder2()));
  {
    QFile stored(GetDataFolder2() + "/slowcam.xml");
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    stored.write(kSlowCameraDescription);
  }
  camera.LateFor([](const SeenRequest& r) { return r.command != gvcp::DISCOVERY_CMD; }, kAnswerMs);
  const QString address = QString::fromStdString(camera.address());
  UdpSocket::SetInterfaceSource([address] {
    NetworkInterfaceEntry e;
    e.address = address;
    e.mask = "255.0.0.0";
    e.broadcast = address;  // the scripted camera listens on its own address only
    return QList<NetworkInterfaceEntry>{e};
  });
  // Each late answer well within the wait for it, also on a loaded machine.
  UdpSocket::SetAnswerWaitMs(1000);
  struct Restore {
    ~Restore() {
      UdpSocket::SetAnswerWaitMs(0);
      GigECamApi::Sys_Terminate();
    }
  } restore;
  g_appConfig.testCameraFindRetry = 1;

  Make();
  window_->show();
  // As when the body has connected: the camera is opened next.
  usb_.m_state = ebmConnected;
  window_->ControlCamera(CAMERA_CONTROL_FIND);
  ASSERT_EQ(window_->CameraFrontEnd()->cameraCount, 1);
  g_sDedicated.sAssistCameraMAC = window_->CameraFrontEnd()->GetCameraList().value(0);
  emit window_->updateConnectProcess(QStringLiteral("Connecting ..."), 0);
  auto* splash = window_->findChild<DialogSplash*>(QStringLiteral("dialogSplash"));
  ASSERT_NE(splash, nullptr);
  ASSERT_TRUE(WaitFor(5000, [&] { return splash->isVisible(); }));
  auto* cancel = splash->findChild<DesignButton*>(QStringLiteral("cancelButton"));
  ASSERT_NE(cancel, nullptr);

  // A timer of the window's thread, looked at while the camera is opened.
  QElapsedTimer clock;
  clock.start();
  bool opening = false;
  std::vector<qint64> turns;
  qint64 tappedAt = -1;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    if (!opening) return;
    turns.push_back(clock.elapsed());
    // Control taken: the register steps after the description are under way.
    if (tappedAt < 0 && GigECamApi::_is_camera_open && splash->isVisible()) {
      tappedAt = clock.elapsed();
      QTest::mouseClick(splash, Qt::LeftButton, {}, cancel->geometry().center());
    }
  });
  beat.start(10);
  const auto open = [&] {
    turns.clear();
    opening = true;
    turns.push_back(clock.elapsed());
    window_->ControlCamera(CAMERA_CONTROL_CONNECT);
    turns.push_back(clock.elapsed());
    opening = false;
  };
  const auto longestStall = [&] {
    qint64 longest = 0;
    for (size_t i = 1; i < turns.size(); ++i) longest = std::max(longest, turns[i] - turns[i - 1]);
    return longest;
  };

  open();
  const qint64 took = turns.back() - turns.front();
  std::cout << "[ opening ] " << took << " ms, longest stall " << longestStall() << " ms, the tap "
            << (tappedAt < 0 ? -1 : turns.back() - tappedAt) << " ms before its end" << std::endl;
  ASSERT_GE(tappedAt, 0) << "the window took no tap while the camera was opened";
  // A few answers' time at most: the open held the window for all of them.
  EXPECT_LT(longestStall(), 4 * kAnswerMs) << "the window froze while the camera was opened";
  EXPECT_LT(turns.back() - tappedAt, 1500) << "the Cancel did not end the open promptly";
  EXPECT_FALSE(window_->IsAssistCameraOpen());
  EXPECT_FALSE(GigECamApi::_is_camera_open) << "the camera, and its heartbeat, were left running";
  EXPECT_FALSE(GigECamApi::OpenUnderWay());
  EXPECT_EQ(window_->CameraFrontEnd()->openStatus, GigECamApi::kOpenCancelled);
  EXPECT_EQ(camera.Word(kControlPrivilegeAddress), 0u) << "the camera's control was not released";
  EXPECT_TRUE(runner_.shown.isEmpty()) << runner_.shown.join(" | ").toStdString();

  // The next open, left alone, opens the camera.
  tappedAt = 0;
  open();
  EXPECT_TRUE(window_->IsAssistCameraOpen());
  EXPECT_EQ(window_->CameraFrontEnd()->openStatus, 0);
  EXPECT_EQ(camera.Word(kControlPrivilegeAddress), 2u);
  EXPECT_EQ(window_->CameraFrontEnd()->firmwareVersion, "2.0");
  window_->ControlCamera(CAMERA_CONTROL_DISCONNECT);
  EXPECT_EQ(camera.Word(kControlPrivilegeAddress), 0u);
  usb_.m_state = ebmIdle;
  window_.reset();
  g_pMainWindow = nullptr;
}
