// The assist-camera form through its real tools: the tool states as the
// camera opens and streams, capture (the file, the "Captured" view, every tap
// a file of a frame of its own, a failure said), the frame-rate list, and the
// crop dialog's start, stop and resume of the stream.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTimerEvent>

#include "CameraFakes.h"
#include "DialogCrop.h"
#include "DialogList.h"
#include "FormAssistCamera.h"
#include "QmcData.h"

namespace {

// Runs what was posted to the event loop up to now: a send's end is heard there.
bool RunPosted() {
  bool reached = false;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
  QElapsedTimer bound;
  bound.start();
  while (!reached && bound.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return reached;
}

class FormAssistCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_appConfig.acquisitionFrameRate = 5.0f;
    g_appConfig.testCameraExtend = false;
    g_appConfig.cameraDestination = pictures_.path() + "/Ka7 Control";
    g_sData.iBertrandLens = 0;
    g_sDedicated.rCrop = QRect();
    g_sDedicated.rCropBertrand = QRect();
    form_ = std::make_unique<FormAssistCamera>();
    form_->resize(1024, 695);
    form_->show();
  }
  void TearDown() override {
    form_.reset();
    FormAssistCamera::SetFolderChooser(nullptr);
  }

  QPixmap Frame(QColor colour = Qt::darkGreen) {
    QPixmap p(1280, 960);
    p.fill(colour);
    return p;
  }
  std::array<bool, 7> Tools() const {
    std::array<bool, 7> on{};
    for (int c = 6007; c <= 6013; ++c) on[c - 6007] = form_->Tool(c)->isEnabled();
    return on;
  }
  void Press(int code) { Tap(form_.get(), form_->Tool(code)); }
  // The camera opens; the main window tells the form.
  void Open() {
    camera_.open = true;
    form_->updateCameraButton();
  }

  QTemporaryDir pictures_;
  FakeCamera camera_;
  FakeWindow window_;
  std::unique_ptr<FormAssistCamera> form_;
};

TEST_F(FormAssistCameraTest, ToolsFollowTheCameraAndStartStopTheStream) {
  form_->updateCameraButton();
  EXPECT_EQ(Tools(), (std::array<bool, 7>{false, false, false, false, false, false, false}))
      << "no camera: every tool off, capture included";
  Open();
  EXPECT_EQ(Tools(), (std::array<bool, 7>{true, false, false, false, true, true, true}));
  Press(6007);
  EXPECT_EQ(camera_.codes, QList<int>{CAMERA_CONTROL_START});
  EXPECT_EQ(Tools(), (std::array<bool, 7>{false, true, false, true, true, true, true}));
  form_->setLiveImage(Frame());
  EXPECT_TRUE(form_->Tool(6009)->isEnabled()) << "a frame shown switches capture on";
  Press(6008);
  EXPECT_EQ(camera_.codes.last(), CAMERA_CONTROL_STOP);
  EXPECT_EQ(Tools(), (std::array<bool, 7>{true, false, true, false, true, true, true}));
  Press(6010);
  EXPECT_EQ(camera_.whiteBalances, 0) << "white balance is off while the stream is stopped";
}

TEST_F(FormAssistCameraTest, RequestStartRunsFromTheEventLoop) {
  camera_.open = true;
  form_->requestStartCamera();
  EXPECT_TRUE(camera_.codes.isEmpty()) << "queued: not inside the caller";
  QCoreApplication::processEvents();
  EXPECT_EQ(camera_.codes, QList<int>{CAMERA_CONTROL_START});
  EXPECT_TRUE(form_->Tool(6008)->isEnabled());
}

TEST_F(FormAssistCameraTest, CaptureWritesThePictureShowsItAndWaitsForTheNextFrame) {
  Open();
  Press(6007);
  ASSERT_TRUE(camera_.streaming);
  form_->setLiveImage(Frame(Qt::red));
  ASSERT_TRUE(form_->Tool(6009)->isEnabled());
  Press(6009);
  const QString path = form_->LastCapturePath();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(path.startsWith(g_appConfig.cameraDestination + "/Image"));
  EXPECT_TRUE(path.endsWith(".png"));
  const QImage written(path);
  ASSERT_FALSE(written.isNull()) << "the folder is made on the first capture";
  EXPECT_EQ(written.size(), QSize(1280, 960));
  EXPECT_EQ(QColor(written.pixel(10, 10)), QColor(Qt::red));
  EXPECT_TRUE(window_.messages.isEmpty());
  EXPECT_TRUE(form_->Tool(6009)->isEnabled()) << "the stream runs: the next tap is taken too";
  DesignBase* captured = form_->design.find("CaptureLabel");
  ASSERT_NE(captured, nullptr);
  EXPECT_TRUE(captured->isVisible());
  EXPECT_EQ(captured->GetText(), "Captured");

  // A tap before a new frame came in waits for it: the same frame is not
  // written twice.
  Press(6009);
  EXPECT_EQ(form_->LastCapturePath(), path);
  // While the captured picture shows, live frames do not replace it; the
  // waiting capture takes the new one and shows it.
  form_->setLiveImage(Frame(Qt::blue));
  EXPECT_EQ(form_->LivePicture().toImage().pixelColor(5, 5), QColor(Qt::red));
  const QString second = form_->LastCapturePath();
  ASSERT_NE(second.toStdString(), path.toStdString());
  EXPECT_EQ(QColor(QImage(second).pixel(5, 5)), QColor(Qt::blue));
  EXPECT_TRUE(captured->isVisible());
  // The 2 s capture view ends.
  QTimerEvent end(form_->captureTimer.timerId());
  QCoreApplication::sendEvent(form_.get(), &end);
  EXPECT_FALSE(captured->isVisible());
  form_->setLiveImage(Frame(Qt::green));
  EXPECT_EQ(form_->LivePicture().toImage().pixelColor(5, 5), QColor(Qt::green));
  EXPECT_EQ(form_->LastCapturePath(), second) << "no capture waits any more";
  EXPECT_TRUE(form_->Tool(6009)->isEnabled());

  // A stopped stream: the picture shown is taken once, then the tool is off.
  Press(6008);
  ASSERT_TRUE(form_->Tool(6009)->isEnabled());
  Press(6009);
  EXPECT_EQ(QColor(QImage(form_->LastCapturePath()).pixel(5, 5)), QColor(Qt::green));
  EXPECT_FALSE(form_->Tool(6009)->isEnabled()) << "nothing new to take";
}

// Four taps 0.9 s apart while frames come at 5 per second, each inside the
// capture view of the one before: four files, each of its own frame.
TEST_F(FormAssistCameraTest, EveryTapGivesAFileOfItsOwnFrame) {
  Open();
  Press(6007);
  const QColor colours[] = {Qt::red, Qt::blue, Qt::yellow, Qt::cyan};
  QStringList paths;
  for (const QColor& colour : colours) {
    form_->setLiveImage(Frame(colour));
    ASSERT_TRUE(form_->Tool(6009)->isEnabled());
    Press(6009);
    paths << form_->LastCapturePath();
    EXPECT_TRUE(form_->captureTimer.isActive());
  }
  paths.removeDuplicates();
  ASSERT_EQ(paths.size(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(QColor(QImage(paths[i]).pixel(5, 5)), colours[i]) << i;
  EXPECT_EQ(QDir(g_appConfig.cameraDestination).entryList({"Image*.png"}, QDir::Files).size(), 4);
}

// Two captures within one second keep both pictures: the second takes the
// next free second instead of writing over the first.
TEST_F(FormAssistCameraTest, TwoCapturesWithinASecondKeepBoth) {
  Open();
  Press(6007);
  QStringList paths;
  for (QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
    if (form_->captureTimer.isActive()) {
      QTimerEvent end(form_->captureTimer.timerId());
      QCoreApplication::sendEvent(form_.get(), &end);
    }
    form_->setLiveImage(Frame(colour));
    ASSERT_TRUE(form_->Tool(6009)->isEnabled());
    Press(6009);
    paths << form_->LastCapturePath();
  }
  ASSERT_EQ(paths.size(), 2);
  EXPECT_NE(paths[0], paths[1]) << "the second capture wrote over the first";
  EXPECT_EQ(QColor(QImage(paths[0]).pixel(5, 5)), QColor(Qt::red));
  EXPECT_EQ(QColor(QImage(paths[1]).pixel(5, 5)), QColor(Qt::blue));
  EXPECT_EQ(QDir(g_appConfig.cameraDestination).entryList({"Image*.png"}, QDir::Files).size(), 2);
}

// Without a camera the view says why; an open camera takes the words away.
TEST_F(FormAssistCameraTest, WithoutACameraTheViewSaysWhy) {
  camera_.notice = "Could not find camera.";
  form_->updateCameraButton();
  EXPECT_EQ(form_->CameraNotice(), "Could not find camera.");
  DesignBase* notice = form_->design.find("CameraNotice");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(form_->design.find("LiveImage")->geometry().contains(notice->geometry())) << "over the live view";
  EXPECT_EQ(Tools(), (std::array<bool, 7>{false, false, false, false, false, false, false}));
  Open();
  EXPECT_TRUE(form_->CameraNotice().isEmpty()) << "an open camera needs no words";
  EXPECT_FALSE(notice->isVisible());
}

// A camera gone during live: the last picture stays under the reason, the
// tools stand as when stopped, and Play asks for the start that opens the
// camera again.
TEST_F(FormAssistCameraTest, ACameraLostDuringLiveStandsAsStoppedUnderItsReason) {
  Open();
  Press(6007);
  form_->setLiveImage(Frame());
  const qint64 shown = form_->LivePicture().cacheKey();
  camera_.open = false;
  camera_.streaming = false;
  camera_.lost = true;
  camera_.notice = "Could not find camera.";
  form_->setLiveImage(QPixmap());  // the live image ended
  form_->updateCameraButton();
  EXPECT_EQ(Tools(), (std::array<bool, 7>{true, false, true, false, true, true, true})) << "as when stopped";
  EXPECT_EQ(form_->CameraNotice(), "Could not find camera.");
  EXPECT_EQ(form_->LivePicture().cacheKey(), shown) << "the last picture stays";
  camera_.codes.clear();
  Press(6007);
  EXPECT_EQ(camera_.codes, QList<int>{CAMERA_CONTROL_START});
  // Opened again.
  camera_.lost = false;
  camera_.open = true;
  camera_.streaming = true;
  form_->updateCameraButton();
  EXPECT_TRUE(form_->CameraNotice().isEmpty());
  EXPECT_EQ(Tools(), (std::array<bool, 7>{false, true, true, true, true, true, true}));
}

// A camera that stalled and was let go, opened again by Play: until the first
// picture of the new stream comes, the last one stays dimmed under "Please
// wait ...", and neither Stop nor the tools of a live picture are lit; the
// first new picture makes it live. A start that never gets one stops with
// the old picture still dimmed, under the reason.
TEST_F(FormAssistCameraTest, AStreamStartedAgainIsLiveOnlyOnceItsFirstPictureComes) {
  Open();
  Press(6007);
  form_->setLiveImage(Frame(Qt::red));
  const qint64 old = form_->LivePicture().cacheKey();
  // Lost.
  camera_.open = false;
  camera_.streaming = false;
  camera_.lost = true;
  camera_.notice = "Could not find camera.";
  form_->setLiveImage(QPixmap());
  form_->updateCameraButton();
  ASSERT_EQ(form_->CameraNotice(), "Could not find camera.");
  // Play opens it again and starts the stream; no picture yet.
  camera_.lost = false;
  camera_.open = true;
  camera_.awaitingFrame = true;
  Press(6007);
  ASSERT_TRUE(camera_.streaming);
  EXPECT_EQ(form_->CameraNotice(), "Please wait ...") << "the old picture shown as live";
  EXPECT_EQ(form_->LivePicture().cacheKey(), old);
  EXPECT_EQ(Tools(), (std::array<bool, 7>{false, false, true, false, true, true, true}))
      << "Stop or white balance lit without a picture";
  // A picture of the old stream still on its way changes nothing.
  form_->setLiveImage(Frame(Qt::gray));
  EXPECT_EQ(form_->CameraNotice(), "Please wait ...");
  EXPECT_FALSE(form_->Tool(6008)->isEnabled());
  // The first picture of the new stream: live.
  camera_.awaitingFrame = false;
  form_->setLiveImage(Frame(Qt::blue));
  EXPECT_TRUE(form_->CameraNotice().isEmpty());
  EXPECT_EQ(form_->LivePicture().toImage().pixelColor(5, 5), QColor(Qt::blue));
  EXPECT_EQ(Tools(), (std::array<bool, 7>{false, true, true, true, true, true, true}));

  // Started again, and no picture comes before the watchdog stops it.
  Press(6008);
  camera_.awaitingFrame = true;
  Press(6007);
  EXPECT_EQ(form_->CameraNotice(), "Please wait ...");
  camera_.streaming = false;  // "Failed to start live.", Cancel
  form_->updateCameraButton();
  EXPECT_EQ(form_->CameraNotice(), "Failed to start live.") << "the old picture shown as the camera's";
  EXPECT_EQ(Tools(), (std::array<bool, 7>{true, false, true, false, true, true, true}));
  // Played again, now pictures come.
  camera_.awaitingFrame = false;
  Press(6007);
  form_->setLiveImage(Frame(Qt::green));
  EXPECT_TRUE(form_->CameraNotice().isEmpty());
  Press(6008);
  EXPECT_TRUE(form_->CameraNotice().isEmpty()) << "a stream stopped after its pictures is no failure";
}

TEST_F(FormAssistCameraTest, ACaptureThatWritesNothingSaysSo) {
  Open();
  Press(6007);
  ASSERT_TRUE(camera_.streaming);
  // The capture folder cannot be made: a file stands where it would go.
  QFile blocker(pictures_.path() + "/blocked");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  g_appConfig.cameraDestination = blocker.fileName() + "/Ka7 Control";
  form_->setLiveImage(Frame());
  Press(6009);
  EXPECT_TRUE(form_->LastCapturePath().isEmpty());
  ASSERT_EQ(window_.messages.size(), 1);
  EXPECT_EQ(window_.messages[0], "Failed to save the image.");
  EXPECT_FALSE(form_->design.find("CaptureLabel")->isVisible()) << "no capture view for a capture that failed";
}

TEST_F(FormAssistCameraTest, CaptureFolderChoice) {
  Open();
  const QString chosen = pictures_.path() + "/new/deeper";
  QString offered;
  FormAssistCamera::SetFolderChooser([&](QWidget*, const QString& current) {
    offered = current;
    return chosen;
  });
  const QString before = g_appConfig.cameraDestination;
  Press(6011);
  EXPECT_EQ(offered, before);
  EXPECT_EQ(g_appConfig.cameraDestination, chosen);
  EXPECT_TRUE(QFileInfo(chosen).isDir());
  EXPECT_TRUE(window_.messages.isEmpty());
  // Cancelled: nothing changes.
  FormAssistCamera::SetFolderChooser([](QWidget*, const QString&) { return QString(); });
  Press(6011);
  EXPECT_EQ(g_appConfig.cameraDestination, chosen);
}

TEST_F(FormAssistCameraTest, FrameRateListChangesTheRateAndRestartsARunningStream) {
  Open();
  Press(6007);
  ASSERT_TRUE(camera_.streaming);
  camera_.codes.clear();
  Press(6012);
  DialogList* list = form_->ListPopup();
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->texts, (QStringList{"1.0", "3.0", "5.0"}));
  EXPECT_EQ(list->checked, (QList<bool>{false, false, true}));
  EXPECT_TRUE(form_->design.find("Ghost")->isVisible());
  // OK on the rate in use only closes the list.
  list->SetPressedPopupButton(1);
  EXPECT_FALSE(list->isVisible());
  EXPECT_TRUE(camera_.codes.isEmpty());

  Press(6012);
  Tap(list, list->design.find("ListItem1"));
  EXPECT_EQ(list->checked, (QList<bool>{false, true, false}));
  list->SetPressedPopupButton(1);
  EXPECT_EQ(g_appConfig.acquisitionFrameRate, 3.0f);
  EXPECT_EQ(camera_.codes, (QList<int>{CAMERA_CONTROL_STOP, CAMERA_CONTROL_START})) << "one stop and one start";
  EXPECT_FALSE(form_->design.find("Ghost")->isVisible());

  g_appConfig.testCameraExtend = true;
  Press(6012);
  EXPECT_EQ(list->texts.size(), 6);
  // A tap outside the list closes it.
  Tap(form_.get(), form_->design.find("Ghost"));
  EXPECT_FALSE(list->isVisible());
}

TEST_F(FormAssistCameraTest, CropDialogStartsAStoppedStreamAndLeavesItStoppedAfterOk) {
  Open();
  g_sDedicated.rCrop = QRect(0, 0, 800, 600);
  Press(6013);
  DialogCrop* crop = form_->CropDialog();
  ASSERT_TRUE(crop->isVisible());
  EXPECT_EQ(camera_.codes, QList<int>{CAMERA_CONTROL_START}) << "the dialog needs pictures";
  EXPECT_TRUE(camera_.calls.contains("ClearCameraOutputRect"));
  EXPECT_EQ(crop->cropIndex, 2);
  EXPECT_FALSE(crop->bertrand);
  EXPECT_TRUE(form_->cropShown);
  // Frames go to the dialog while it is open.
  form_->setLiveImage(Frame(Qt::yellow));
  EXPECT_FALSE(crop->picture.isNull());
  EXPECT_TRUE(form_->LivePicture().isNull());

  Tap(crop, crop->design.find("Radio1"));
  EXPECT_EQ(crop->cropRect, QRect(160, 120, 960, 720));
  camera_.codes.clear();
  Tap(crop, crop->design.find("Button1"));  // OK
  EXPECT_FALSE(crop->isVisible());
  EXPECT_EQ(camera_.codes, QList<int>{CAMERA_CONTROL_STOP}) << "stopped, and not started again";
  ASSERT_EQ(window_.dedicated.size(), 1);
  EXPECT_EQ(window_.dedicated[0].uiDedicatedUsageMask, QMC_DEDICATED_MASK_CROP);
  EXPECT_EQ(window_.dedicated[0].rCrop, QRect(160, 120, 960, 720));
  ASSERT_TRUE(RunPosted());
  EXPECT_EQ(g_sDedicated.rCrop, QRect(160, 120, 960, 720));
  EXPECT_TRUE(camera_.calls.contains("UpdateCameraOutputSize"));
}

TEST_F(FormAssistCameraTest, CropOkIsTheProgramsOnlyOnceTheBodyAnsweredIt) {
  const struct {
    SendEnd end;
    bool said;
  } rows[] = {{SendEnd::Refused(), true},
              {SendEnd::NotSent(NotSentBecause::kLocked), true},
              {SendEnd::Lost(), false}};
  Open();
  for (const auto& r : rows) {
    const int outcome = int(r.end.outcome);
    g_sDedicated.rCrop = QRect(0, 0, 800, 600);
    window_.end = r.end;
    window_.dedicated.clear();
    window_.messages.clear();
    Press(6013);
    DialogCrop* crop = form_->CropDialog();
    ASSERT_TRUE(crop->isVisible());
    Tap(crop, crop->design.find("Radio1"));
    Tap(crop, crop->design.find("Button1"));  // OK
    ASSERT_EQ(window_.dedicated.size(), 1) << outcome;
    EXPECT_EQ(window_.dedicated[0].rCrop, QRect(160, 120, 960, 720)) << "the choice goes to the body";
    ASSERT_TRUE(RunPosted());
    EXPECT_EQ(g_sDedicated.rCrop, QRect(0, 0, 800, 600)) << outcome << ": the body keeps its crop";
    EXPECT_EQ(!window_.messages.isEmpty(), r.said) << outcome << " " << window_.messages.join('|').toStdString();
  }
}

TEST_F(FormAssistCameraTest, CropDialogOverARunningStreamResumesItAndTheGhostLeavesItRunning) {
  Open();
  Press(6007);
  ASSERT_TRUE(camera_.streaming);
  g_sData.iBertrandLens = 1;
  g_sDedicated.rCropBertrand = QRect(5, 5, 960, 720);
  camera_.codes.clear();
  Press(6013);
  DialogCrop* crop = form_->CropDialog();
  EXPECT_TRUE(camera_.codes.isEmpty()) << "already streaming";
  EXPECT_TRUE(crop->bertrand);
  EXPECT_EQ(crop->cropIndex, 1);
  Tap(crop, crop->design.find("Button0"));  // Cancel
  EXPECT_EQ(camera_.codes, (QList<int>{CAMERA_CONTROL_STOP, CAMERA_CONTROL_START}));
  EXPECT_TRUE(window_.dedicated.isEmpty());

  Press(6013);
  camera_.codes.clear();
  Tap(form_.get(), form_->design.find("Ghost"));
  EXPECT_FALSE(crop->isVisible());
  EXPECT_FALSE(camera_.codes.contains(CAMERA_CONTROL_STOP)) << "a tap outside does not stop the stream";
  EXPECT_TRUE(camera_.streaming);
}

TEST_F(FormAssistCameraTest, LiveViewScalesWithTheForm) {
  form_->resize(640, 700);
  const QRect view = form_->design.find("LiveImage")->geometry();
  EXPECT_EQ(view.width(), 640);
  EXPECT_EQ(view.height(), 480);
  form_->resize(1600, 500);
  const QRect low = form_->design.find("LiveImage")->geometry();
  EXPECT_EQ(low.width(), low.height() * 1280 / 960) << "a low form: the height decides";
  EXPECT_LT(low.width(), 1280);
}

}  // namespace
