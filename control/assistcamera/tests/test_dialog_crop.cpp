// The crop dialog through its buttons and a finger on the picture: the crop
// sizes, the drag kept on the sensor, the Bertrand lens cancel, white
// balance, the exposure slider and the camera buttons.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "CameraFakes.h"
#include "DialogCrop.h"

namespace {

// Works a DialogCrop with taps and drags over a fake camera and window, and checks the crop
// rectangle, the button states and the calls that reach the camera. Open hands in a rectangle,
// matches it to a size, lays the dialog out and gives it a full-sensor frame. The rectangle is
// held in camera pixels while the finger moves in screen pixels, with displayScale between the
// two. The place on screen is worked out in painting, so a test that has moved the rectangle
// repaints before it aims at it again. Settings that add controls are made before Open.
class DialogCropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are global and outlast a test, so the optional controls are switched off here
    // and a test that needs them turns them on.
    g_appConfig.testExposureTime = false;
    g_appConfig.testAssistCameraPower = false;
    g_appConfig.testDrawInfo = false;
    dialog_ = std::make_unique<DialogCrop>();
    dialog_->SetButtonTexts({"Cancel", "OK"});
  }
  void Open(const QRect& rect) { ASSERT_NO_FATAL_FAILURE(OpenWith(rect)); }
  void OpenWith(const QRect& rect) {
    dialog_->cropRect = rect;
    // Needs the rectangle set first and comes before Layout, so that the size buttons show the
    // matched index. A rectangle of another size is emptied here.
    dialog_->matchCropIndex();
    dialog_->Layout(0);
    dialog_->show();
    QPixmap frame(1280, 960);
    frame.fill(Qt::darkGray);
    dialog_->setImage(frame);
    // The crop area on screen is known once drawn.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    // repaint draws at once, where update would wait for the event loop, so cropOnScreen belongs
    // to the rectangle just handed in even when the window was already showing.
    dialog_->repaint();
  }
  QPoint CropCentre() const { return dialog_->cropOnScreen.center(); }

  FakeCamera camera_;
  FakeWindow window_;
  std::unique_ptr<DialogCrop> dialog_;
};

TEST_F(DialogCropTest, ARectangleOpensWithItsSizeOrAsOff) {
  Open(QRect(7, 9, 800, 600));
  EXPECT_EQ(dialog_->cropIndex, 2);
  EXPECT_EQ(dialog_->cropRect, QRect(7, 9, 800, 600)) << "its place is kept";
  // 900 x 700 is neither of the two crop sizes, so the dialog falls back to index 0.
  Open(QRect(0, 0, 900, 700));
  EXPECT_EQ(dialog_->cropIndex, 0);
  EXPECT_TRUE(dialog_->cropRect.isEmpty());
  EXPECT_TRUE(FindDesign<DesignButton>(dialog_->design, "Radio0")->checked);
}

TEST_F(DialogCropTest, SizeButtonsCentreTheirRectangleAndOffEmptiesIt) {
  Open(QRect());
  Tap(dialog_.get(), dialog_->design.find("Radio1"));
  EXPECT_EQ(dialog_->cropIndex, 1);
  EXPECT_EQ(dialog_->cropRect.topLeft(), QPoint(160, 120));
  EXPECT_EQ(dialog_->cropRect.bottomRight(), QPoint(1119, 839));
  EXPECT_TRUE(FindDesign<DesignButton>(dialog_->design, "Radio1")->checked);
  EXPECT_FALSE(FindDesign<DesignButton>(dialog_->design, "Radio0")->checked);
  Tap(dialog_.get(), dialog_->design.find("Radio2"));
  EXPECT_EQ(dialog_->cropRect, QRect(240, 180, 800, 600));
  Tap(dialog_.get(), dialog_->design.find("Radio0"));
  EXPECT_TRUE(dialog_->cropRect.isEmpty());
  // Until this paint cropOnScreen still describes the former rectangle.
  dialog_->repaint();
  EXPECT_TRUE(dialog_->cropOnScreen.isEmpty()) << "nothing drawn over the picture";
}

TEST_F(DialogCropTest, DraggingMovesTheRectangleAndKeepsItOnTheSensor) {
  Open(QRect(160, 120, 960, 720));
  const double scale = dialog_->displayScale;
  ASSERT_GT(scale, 0.0);
  const QPoint from = CropCentre();
  // A single motion, so the division is truncated once and the result can be compared exactly. At
  // a scale of 0.5, for example, 20 screen pixels would be 40 camera pixels and the left edge
  // would go from 160 to 200.
  Drag(dialog_.get(), from, from + QPoint(20, 10), 1);
  EXPECT_EQ(dialog_->cropRect.topLeft(), QPoint(160 + int(20 / scale), 120 + int(10 / scale)));
  EXPECT_FALSE(dialog_->cropDrag);
  // The next press has to land inside the moved rectangle, whose place on screen is known after
  // painting.
  dialog_->repaint();
  Drag(dialog_.get(), CropCentre(), CropCentre() + QPoint(2000, 2000), 20);
  EXPECT_EQ(dialog_->cropRect.bottomRight(), QPoint(1279, 959)) << "its last column and row on the sensor";
  EXPECT_EQ(dialog_->cropRect.size(), QSize(960, 720));
  dialog_->repaint();
  Drag(dialog_.get(), CropCentre(), CropCentre() - QPoint(2000, 2000), 20);
  EXPECT_EQ(dialog_->cropRect.topLeft(), QPoint(0, 0));
  // A press outside the rectangle does not drag it.
  const QRect before = dialog_->cropRect;
  // The rectangle now lies at (0, 0) and covers 960 x 720 of the sensor, so the lower right corner
  // of the picture is free of it.
  const QPoint outside = dialog_->pictureArea.bottomRight() - QPoint(3, 3);
  Drag(dialog_.get(), outside, outside - QPoint(40, 40));
  EXPECT_EQ(dialog_->cropRect, before);
}

TEST_F(DialogCropTest, SmallMotionsAddUp) {
  Open(QRect(160, 120, 960, 720));
  const QPoint from = CropCentre();
  // Each step is less than one camera pixel; together they are many.
  Drag(dialog_.get(), from, from + QPoint(30, 0), 60);
  // Each change drops the fraction of a camera pixel it truncated, no more.
  EXPECT_GE(dialog_->cropRect.left(), 160 + int(30 / dialog_->displayScale) * 3 / 4);
}

TEST_F(DialogCropTest, ABertrandLensChangeCancelsTheDialogOnceWithItsMessage) {
  Open(QRect(160, 120, 960, 720));
  QSignalSpy pressed(dialog_.get(), &DialogBase::PressedPopupButton);
  dialog_->UpdateBertrandLens();
  ASSERT_EQ(pressed.size(), 1);
  // The number is the index into the button texts given in SetUp, where 0 is Cancel and 1 is OK.
  EXPECT_EQ(pressed[0][0].toInt(), 0) << "Cancel: the owner does not take the rectangle";
  ASSERT_EQ(window_.messages.size(), 1);
  EXPECT_EQ(window_.messages[0], "Camera setting is canceled due to the Bertrand lens in/out status change.");
  EXPECT_FALSE(dialog_->bertrandMessage);
  // While the message is open, frames are dropped and a second change is ignored.
  dialog_->bertrandMessage = true;
  QPixmap other(1280, 960);
  other.fill(Qt::red);
  // The key of a QPixmap changes with its content, so an equal key means the red frame was not
  // taken over.
  const qint64 before = dialog_->picture.cacheKey();
  dialog_->setImage(other);
  EXPECT_EQ(dialog_->picture.cacheKey(), before);
  dialog_->UpdateBertrandLens();
  EXPECT_EQ(pressed.size(), 1);
}

TEST_F(DialogCropTest, WhiteBalanceButtonOnlyWhenTheOwnerAsks) {
  Open(QRect());
  EXPECT_EQ(dialog_->design.find("WhiteBalanceButton"), nullptr);
  // Set before the second Open, because the button is made by the layout or not at all.
  dialog_->whiteBalance = true;
  camera_.open = true;
  Open(QRect());
  DesignBase* wb = dialog_->design.find("WhiteBalanceButton");
  ASSERT_NE(wb, nullptr);
  EXPECT_EQ(wb->GetText(), "White Balance");
  Tap(dialog_.get(), wb);
  EXPECT_EQ(camera_.whiteBalances, 1);
}

TEST_F(DialogCropTest, ExposureSliderSetsTheCameraOnReleaseOnlyInManualExposure) {
  g_appConfig.testExposureTime = true;
  camera_.open = true;
  camera_.exposure = 1000.0f;
  Open(QRect());
  // The slider's limits come from the camera's range cut to 30 and 100000.
  EXPECT_EQ(dialog_->usableMin, 30.0f) << "the camera's 10 us is below the slider";
  EXPECT_EQ(dialog_->usableMax, 100000.0f);
  ASSERT_FALSE(dialog_->exposureArea.isEmpty());
  const QRect area = dialog_->exposureArea;
  // One row inside the top edge, beyond the last stop of the scale, where the value holds at
  // 100000 and can be compared without a tolerance.
  const QPoint top(area.center().x(), area.top() + 1);
  Drag(dialog_.get(), QPoint(area.center().x(), area.center().y()), top);
  // One call for the whole drag: the motions in between do not reach the camera.
  ASSERT_EQ(camera_.calls.filter("SetCamExposureTime").size(), 1);
  EXPECT_FLOAT_EQ(camera_.exposure, 100000.0f);
  EXPECT_FLOAT_EQ(dialog_->exposureTime, 100000.0f);

  // A release far away ends the drag without setting anything.
  Drag(dialog_.get(), area.center(), area.center() + QPoint(400, 0));
  // Still the one call from the first drag, as the finger was 400 pixels off to the side when it
  // lifted.
  EXPECT_EQ(camera_.calls.filter("SetCamExposureTime").size(), 1);

  // With automatic exposure a press on the slider does nothing.
  Tap(dialog_.get(), dialog_->design.find("AeButton"));
  EXPECT_TRUE(camera_.autoExposure);
  EXPECT_TRUE(FindDesign<DesignButton>(dialog_->design, "AeButton")->checked);
  Drag(dialog_.get(), area.center(), top);
  EXPECT_EQ(camera_.calls.filter("SetCamExposureTime").size(), 1);
  // The press is turned away at the start, so no drag is left open for a later motion to continue.
  EXPECT_FALSE(dialog_->exposureDrag);
}

TEST_F(DialogCropTest, CameraButtonsAskTheMainWindow) {
  g_appConfig.testAssistCameraPower = true;
  Open(QRect());
  // StreamStop and Disconnect send the same stop code; the other six have a code of their own.
  const std::pair<const char*, int> buttons[] = {
      {"StreamStop", CAMERA_CONTROL_STOP},     {"Disconnect", CAMERA_CONTROL_STOP},
      {"Terminate", CAMERA_CONTROL_TERMINATE}, {"PowerOFF", CAMERA_CONTROL_POWEROFF},
      {"StreamStart", CAMERA_CONTROL_START},   {"Connect", CAMERA_CONTROL_CONNECT},
      {"Initialise", CAMERA_CONTROL_INITIALISE}, {"PowerON", CAMERA_CONTROL_POWERON}};
  for (const auto& [name, code] : buttons) {
    SCOPED_TRACE(name);
    // Emptied for each button, so the comparison below also fails when a tap sends more than one
    // code.
    camera_.codes.clear();
    Tap(dialog_.get(), dialog_->design.find(name));
    EXPECT_EQ(camera_.codes, QList<int>{code});
  }
}

}  // namespace
