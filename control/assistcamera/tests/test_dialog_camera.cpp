// The camera settings dialog through its buttons and editors: the region
// steps and moves with their stop, wait and start, the pitch editors, the
// gain switch, the busy guard and the capture of the next frame.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include "CameraFakes.h"
#include "DialogCamera.h"

namespace {

// Drives a DialogCamera by its buttons and editors while a fake camera and a fake window record
// what it asks of them. A press goes through Tap to a named design element, and the tests then
// read the recorded codes and calls, the dialog's fields and the texts and states of its buttons.
// Pitches, frame rate and capture folder travel through the global g_appConfig, so SetUp fills
// them in again for each test. Waits are noted instead of slept, which keeps the tests fast and
// lets them check the length.
class DialogCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_appConfig.testCameraPitchX = 320;
    g_appConfig.testCameraPitchY = 240;
    g_appConfig.acquisitionFrameRate = 5.0f;
    g_appConfig.testDrawInfo = false;
    g_appConfig.cameraDestination = pictures_.path() + "/captures";
    DialogCamera::SetWaiter([this](int ms) { waits << ms; });
    // The camera has to be open before the dialog is laid out, because a later Layout keeps the
    // values already held and would not pick it up.
    camera_.open = true;
    dialog_ = std::make_unique<DialogCamera>();
    dialog_->SetButtonTexts({"OK"});
    dialog_->resize(900, 600);
    dialog_->Layout(0);
    dialog_->show();
  }
  // The dialog goes while the fakes still exist. The waiter is shared by the class and holds this
  // fixture's pointer, so it has to be taken away before the fixture dies.
  void TearDown() override {
    dialog_.reset();
    DialogCamera::SetWaiter(nullptr);
  }
  void Press(const char* name) { Tap(dialog_.get(), dialog_->design.find(name)); }
  bool On(const char* name) const { return dialog_->design.find(name)->isEnabled(); }

  QTemporaryDir pictures_;
  FakeCamera camera_;
  FakeWindow window_;
  QList<int> waits;
  std::unique_ptr<DialogCamera> dialog_;
};

TEST_F(DialogCameraTest, ReadsTheCameraOnceAndShowsIt) {
  EXPECT_EQ(dialog_->roiWidth, 1280);
  EXPECT_EQ(dialog_->gain, 5);
  EXPECT_EQ(dialog_->design.find("ResolutionButton")->GetText(), "1280 x 960");
  EXPECT_EQ(dialog_->design.find("GainTitle")->GetText(), "Gain  ( 1 - 18 )");
  EXPECT_EQ(dialog_->design.find("AutoGainButton")->GetText(), "Manual\n->AutoGain");
  for (const char* b : {"PositionLeftButton", "PositionRightButton", "PositionUpButton", "PositionDownButton",
                        "PositionCenterButton"})
    EXPECT_FALSE(On(b)) << b << ": the full sensor has nowhere to move";
  // A second layout keeps what the dialog holds; the editors stay the same widgets.
  QLineEdit* gainEdit = dialog_->gainEdit;
  // Changed behind the dialog's back: a second read would turn roiWidth into 640.
  camera_.roiW = 640;
  dialog_->Layout(0);
  EXPECT_EQ(dialog_->roiWidth, 1280);
  EXPECT_EQ(dialog_->gainEdit, gainEdit);
}

TEST_F(DialogCameraTest, ResolutionStepsStopWaitWriteAndStart) {
  // Four presses go once round from the full sensor and end on it again, which is the state the
  // refused write below starts from.
  const QStringList texts{"960 x 720", "640 x 480", "320 x 240", "1280 x 960"};
  for (const QString& text : texts) {
    camera_.codes.clear();
    waits.clear();
    Press("ResolutionButton");
    // The list is compared whole, so a missing, extra or swapped code fails. The stream has to be
    // stopped before the region is written.
    EXPECT_EQ(camera_.codes, (QList<int>{CAMERA_CONTROL_STOP, CAMERA_CONTROL_START}));
    EXPECT_EQ(waits, QList<int>{500}) << "300 ms and one frame at 5 per second";
    EXPECT_EQ(dialog_->design.find("ResolutionButton")->GetText(), text);
    EXPECT_EQ(dialog_->roiX, 0);
  }
  EXPECT_EQ(camera_.calls.filter("SetCamRoi(").last(), "SetCamRoi(1280,960,0,0)");
  // A refused write changes nothing, and the stream still starts again.
  camera_.refuseRoi = true;
  camera_.codes.clear();
  Press("ResolutionButton");
  EXPECT_EQ(camera_.codes, (QList<int>{CAMERA_CONTROL_STOP, CAMERA_CONTROL_START}));
  // An accepted step would have made this 960. The dialog takes the new size over after the camera
  // has accepted it.
  EXPECT_EQ(dialog_->roiWidth, 1280);
}

// A region of 960 x 720 leaves 320 columns and 240 rows free, so one pitch of 320 or 240 goes
// straight from one edge to the other, and the middle lies at (160, 120).
TEST_F(DialogCameraTest, MovesAreClampedAndAnUnchangedTargetLeavesTheCameraAlone) {
  Press("ResolutionButton");  // 960 x 720 at (0, 0)
  EXPECT_FALSE(On("PositionLeftButton"));
  EXPECT_FALSE(On("PositionUpButton"));
  EXPECT_TRUE(On("PositionRightButton"));
  EXPECT_TRUE(On("PositionDownButton"));
  EXPECT_TRUE(On("PositionCenterButton"));
  Press("PositionRightButton");
  EXPECT_EQ(dialog_->roiX, 320);
  EXPECT_EQ(dialog_->design.find("PositionXLabel")->GetText(), "320");
  EXPECT_FALSE(On("PositionRightButton"));
  camera_.codes.clear();
  // Called directly, since the button is off by now. The target 320 + 320 = 640 is cut back to
  // 320, which equals the present offset, so there is no reason to interrupt the stream.
  dialog_->buttonClicked(11);  // clamped to 320 again
  EXPECT_TRUE(camera_.codes.isEmpty()) << "the camera is not touched";
  Press("PositionDownButton");
  EXPECT_EQ(dialog_->roiY, 240);
  Press("PositionCenterButton");
  EXPECT_EQ(QPoint(dialog_->roiX, dialog_->roiY), QPoint(160, 120));
  EXPECT_EQ(camera_.calls.last(), "SetCamRoiPosition(160,120)");
}

TEST_F(DialogCameraTest, PitchEditorsDecideWhichButtonsMove) {
  Press("ResolutionButton");
  dialog_->pitchYEdit->setText("320");
  // The editor writes to the settings as its text changes, with no OK in between, and the button
  // states follow at once.
  EXPECT_EQ(g_appConfig.testCameraPitchY, 320);
  EXPECT_FALSE(On("PositionDownButton")) << "320 rows is no step of the sensor's 24-row blocks";
  dialog_->pitchYEdit->setText("240");
  EXPECT_TRUE(On("PositionDownButton"));
  dialog_->pitchXEdit->setText("");
  // Empty text counts as 0, so a half-edited field never keeps the earlier pitch.
  EXPECT_EQ(g_appConfig.testCameraPitchX, 0);
}

// The switch is usable while the edited gain lies within 1 to 18: 7 passes, 30 is above, and an
// empty editor gives 0, which is below. Going back to manual sends the gain again after the mode,
// since automatic gain was in charge until then.
TEST_F(DialogCameraTest, GainSwitchAndItsEditor) {
  dialog_->gainEdit->setText("7");
  Press("AutoGainButton");
  EXPECT_EQ(dialog_->autoGain, 1);
  EXPECT_EQ(dialog_->design.find("AutoGainButton")->GetText(), "AutoGain\n->Manual");
  Press("AutoGainButton");
  EXPECT_EQ(dialog_->autoGain, 0);
  EXPECT_EQ(camera_.calls.filter("SetCamAutoGain"), (QStringList{"SetCamAutoGain(1)", "SetCamAutoGain(0)"}));
  EXPECT_EQ(camera_.calls.last(), "SetCamGain(7)") << "manual again: the edited gain";
  dialog_->gainEdit->setText("30");
  EXPECT_FALSE(On("AutoGainButton"));
  dialog_->gainEdit->setText("");
  EXPECT_EQ(dialog_->gain, 0);
  EXPECT_FALSE(On("AutoGainButton"));
}

TEST_F(DialogCameraTest, ACommandWhileOneRunsIsDropped) {
  int inner = 0;
  // The second click arrives while the first command is still inside its wait. Were it let
  // through, it would wait as well and come back here, so inner staying at 1 shows it was dropped
  // before that point.
  DialogCamera::SetWaiter([&](int) {
    // As from a nested event loop during the wait.
    ++inner;
    dialog_->buttonClicked(1);
  });
  dialog_->buttonClicked(1);
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(camera_.calls.filter("SetCamRoi(").size(), 1);
  // One step from 1280; a second one would have reached 640.
  EXPECT_EQ(dialog_->roiWidth, 960);
}

// The button merely leaves a request, and the next frame that holds a picture fulfils it. The last
// setImage comes with no request pending, so the folder still holds one file.
TEST_F(DialogCameraTest, CaptureSavesTheNextRealFrameOnce) {
  Press("CaptureButton");
  EXPECT_EQ(dialog_->captureRequested, 1);
  dialog_->setImage(QPixmap());
  EXPECT_EQ(dialog_->captureRequested, 1) << "a null frame leaves the request pending";
  QPixmap frame(640, 480);
  frame.fill(Qt::cyan);
  dialog_->setImage(frame);
  EXPECT_EQ(dialog_->captureRequested, 0);
  const QString path = dialog_->LastCapturePath();
  ASSERT_FALSE(path.isEmpty());
  const QImage saved(path);
  EXPECT_EQ(saved.size(), QSize(640, 480)) << "the frame as received, not the view";
  dialog_->setImage(frame);
  EXPECT_EQ(QDir(g_appConfig.cameraDestination).entryList({"*.png"}).size(), 1);
}

TEST_F(DialogCameraTest, ACaptureThatWritesNothingSaysSo) {
  QFile blocker(pictures_.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A plain file stands where the folder should be, so the folder cannot be made and the save
  // fails.
  g_appConfig.cameraDestination = blocker.fileName();
  Press("CaptureButton");
  QPixmap frame(64, 48);
  frame.fill(Qt::cyan);
  dialog_->setImage(frame);
  // The request is used up by the failure too; otherwise every following frame would try again and
  // bring up the message each time.
  EXPECT_EQ(dialog_->captureRequested, 0);
  EXPECT_TRUE(dialog_->LastCapturePath().isEmpty());
  ASSERT_EQ(window_.messages.size(), 1);
  EXPECT_EQ(window_.messages[0], "Failed to save the image.");
}

// Stands outside the fixture, whose SetUp opens the camera. A press still sends stop and start,
// but with no region read the width stays 0.
TEST(DialogCameraClosed, WithoutACameraTheDialogShowsItsInitialValues) {
  FakeCamera camera;
  DialogCamera::SetWaiter([](int) {});
  DialogCamera dialog;
  dialog.SetButtonTexts({"OK"});
  dialog.resize(900, 600);
  dialog.Layout(0);
  EXPECT_EQ(dialog.design.find("ResolutionButton")->GetText(), "0 x 0");
  EXPECT_EQ(dialog.gain, -1);
  EXPECT_FALSE(dialog.design.find("AutoGainButton")->isEnabled());
  dialog.buttonClicked(1);
  EXPECT_EQ(camera.codes, (QList<int>{CAMERA_CONTROL_STOP, CAMERA_CONTROL_START}));
  EXPECT_EQ(dialog.roiWidth, 0);
  DialogCamera::SetWaiter(nullptr);
}

}  // namespace
