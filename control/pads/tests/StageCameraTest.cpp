// The stage page's camera: the camera area of the side panel (display mode
// 3) through its buttons, the region-of-interest dialog it opens (frames
// routed to it, OK sends the crop, the camera stopped and started again), the
// camera started in pad view and stopped in map view, and the capture.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "CameraFakes.h"
#include "DesignCustom.h"
#include "DialogCrop.h"
#include "FormXYZ.h"
#include "FrameStage.h"
#include "PadsFixture.h"
#include "QmcDedicated.h"
#include "StageTestHost.h"

using namespace padstest;

namespace {

// The stage page's host with the main window's region-of-interest dialog.
class CameraStageHost : public StagePopupHost {
 public:
  // The button order fixes the indexes the tests tap: RoiButton(0) is Cancel and RoiButton(1) is
  // OK.
  CameraStageHost() {
    roi.setAttribute(Qt::WA_DontShowOnScreen);
    roi.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
  }
  DialogCrop roi;
  DialogBase* GetSubDialog(int code) const override {
    // The cast is needed because the base method is const but hands out a dialog that callers may
    // change.
    if (code == 106) return const_cast<DialogCrop*>(&roi);
    return StagePopupHost::GetSubDialog(code);
  }
  DialogBase* PrepareSubDialog(int code) override {
    if (code != 106) return StagePopupHost::PrepareSubDialog(code);
    // The same dialog object serves each opening. Without dropping the old connections, a handler
    // from an earlier opening would also answer the next button press.
    QObject::disconnect(&roi, &DialogBase::PressedPopupButton, nullptr, nullptr);
    return &roi;
  }
  void ClosePopups() override {
    StagePopupHost::ClosePopups();
    roi.hide();
  }
};

class StageCameraTest : public PadsTest {
 protected:
  // The base SetUp runs first because it installs its own recorder as send service, which is
  // replaced further down. The globals are saved before anything here changes them.
  void SetUp() override {
    PadsTest::SetUp();
    config_ = g_appConfig;
    screen_ = g_iScreenType;
    g_iScreenType = 0;
    g_appConfig.cameraDestination = dir_.path() + "/captures";
    g_appConfig.acquisitionFrameRate = 5.0f;
    g_appConfig.xyzPanelType = 3;
    QmcMetaData& m = g_sMetaData;
    m.iXRange[0] = m.iXSoftLimit[0] = -1000000;
    m.iXRange[1] = m.iXSoftLimit[1] = 1000000;
    m.iYRange[0] = m.iYSoftLimit[0] = -800000;
    m.iYRange[1] = m.iYSoftLimit[1] = 800000;
    m.iZRange[0] = m.iZSoftLimit[0] = 0;
    m.iZRange[1] = m.iZSoftLimit[1] = 1000000;
    g_sData.uiDataUsageMask = 0x7;
    link.mask = 0x3;
    camera.open = true;
    window.formId = 1000;
    // The crop goes to the body through the stand-in window.
    SetMicSendService(&window);
    SetPadHost(&host);
    SetSharedPopupHost(&host);
  }
  void TearDown() override {
    // The page goes first, while the hosts it was using are still registered. The base TearDown
    // comes last and clears the send service, which still points to window.
    page.reset();
    SetSharedPopupHost(nullptr);
    SetPadHost(nullptr);
    g_appConfig = config_;
    g_iScreenType = screen_;
    PadsTest::TearDown();
  }
  // The page is built here and not in SetUp, so a test can change globals or the camera before it
  // exists.
  void Show() {
    page = std::make_unique<FormXYZ>();
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(1024, 695);
    page->show();
    page->Retranslate(0);
    Settle();
  }
  DesignBase* Skin(const QString& name) const { return page->manage.find(name); }
  DesignBase* AreaButton(int code) const { return Skin(QStringLiteral("CameraAreaButton%1").arg(code)); }
  DesignBase* RoiButton(int index) const { return host.roi.design.find(QStringLiteral("Button%1").arg(index)); }
  static QPixmap Frame(const QSize& size, QColor colour) {
    QPixmap p(size);
    p.fill(colour);
    return p;
  }

  QTemporaryDir dir_;
  CameraStageHost host;
  FakeCamera camera;
  FakeWindow window;
  std::unique_ptr<FormXYZ> page;

 private:
  AppConfig config_;
  int screen_ = 0;
};

TEST_F(StageCameraTest, TheCameraAreaShowsOnlyWithAnOpenCamera) {
  Show();
  ASSERT_NE(page->CameraScrollArea(), nullptr);
  EXPECT_EQ(page->DisplayMode(), 3);
  EXPECT_TRUE(page->CameraScrollArea()->isVisible());
  EXPECT_FALSE(page->InfoScrollArea()->isVisible());
  EXPECT_EQ(Skin("CameraAreaTitle1013")->GetText(), "Setting");
  EXPECT_EQ(Skin("CameraAreaTitle1018")->GetText(), "Control");
  EXPECT_EQ(AreaButton(1015)->GetText(), "5.0") << "the frame rate";
  EXPECT_EQ(AreaButton(1017)->GetText(), "OFF") << "no crop";
  EXPECT_EQ(AreaButton(1020)->GetText(), "White Balance");
  EXPECT_EQ(AreaButton(1022)->GetText(), "Capture");
  // The area's items stack inside the panel, one under the other.
  int bottom = 0;
  for (int code = 1013; code <= 1022; ++code) {
    // A code is either a title or a button, never known in advance here, so the title name is
    // tried first and the button name second.
    DesignBase* w = Skin(QStringLiteral("CameraAreaTitle%1").arg(code));
    if (!w) w = AreaButton(code);
    ASSERT_NE(w, nullptr) << code;
    EXPECT_EQ(w->y(), bottom) << code;
    EXPECT_LE(w->geometry().right(), page->CameraScrollArea()->width()) << code;
    // QRect::bottom() is y + height - 1, hence the + 1: an item at 0 with height 40 has bottom 39,
    // and the next must start at 40.
    bottom = w->geometry().bottom() + 1;
  }

  camera.open = false;
  // The closed camera takes effect when the page is retranslated; the display mode then falls from
  // 3 to 2.
  page->Retranslate(1000);
  EXPECT_EQ(page->DisplayMode(), 2) << "no camera: the button area";
  EXPECT_FALSE(page->CameraScrollArea()->isVisible());
}

TEST_F(StageCameraTest, WhiteBalanceAndCaptureButtons) {
  Show();
  Tap(page.get(), AreaButton(1020));
  Settle();
  EXPECT_EQ(camera.whiteBalances, 1);

  host.camera.clear();
  Tap(page.get(), AreaButton(1022));
  Settle();
  // The tap only arms the capture. The file is written when the next frame arrives, which also
  // clears the flag.
  ASSERT_TRUE(page->actions.captureBusy);
  // The next frame is the capture: written, not shown.
  const QPixmap shot = Frame(QSize(640, 480), QColor(200, 40, 40));
  page->SetCameraImage(&shot);
  EXPECT_FALSE(page->actions.captureBusy);
  const QStringList files = QDir(g_appConfig.cameraDestination).entryList({"*.png"}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(QImage(g_appConfig.cameraDestination + "/" + files[0]).size(), QSize(640, 480));
}

TEST_F(StageCameraTest, TheRegionOfInterestDialogTakesTheFramesAndSendsTheCrop) {
  Show();
  // Drops the camera requests made while the page opened, so the list compared after OK holds only
  // those of the dialog.
  host.camera.clear();
  camera.calls.clear();
  Tap(page.get(), AreaButton(1017));
  Settle();
  ASSERT_TRUE(host.roi.isVisible());
  EXPECT_EQ(page->lastOpened, 1017);
  EXPECT_TRUE(camera.calls.contains("ClearCameraOutputRect")) << "the dialog shows the whole frame";
  EXPECT_TRUE(host.roi.cropRect.isEmpty());

  // Frames go to the dialog, not under the pad.
  const QPixmap frame = Frame(QSize(1280, 960), QColor(30, 90, 160));
  // The pointer is kept so that a frame wrongly given to the pad would show as a replaced
  // background.
  const QPixmap* before = page->TrackPad()->pBackground.get();
  page->SetCameraImage(&frame);
  EXPECT_EQ(host.roi.picture.size(), QSize(1280, 960));
  EXPECT_EQ(page->TrackPad()->pBackground.get(), before);

  // 960 x 720, then OK.
  DesignBase* size = host.roi.design.find(QStringLiteral("Radio1"));
  ASSERT_NE(size, nullptr);
  Tap(&host.roi, size);
  Tap(&host.roi, RoiButton(1));
  Settle();
  EXPECT_FALSE(host.roi.isVisible());
  ASSERT_EQ(window.dedicated.size(), 1);
  EXPECT_EQ(window.dedicated[0].uiDedicatedUsageMask, QMC_DEDICATED_MASK_CROP);
  // The crop is centred in the 1280 x 960 frame: left (1280 - 960) / 2 = 160, top (960 - 720) / 2
  // = 120. QRect corners are inclusive, so the right edge is 160 + 960 - 1 = 1119 and the bottom
  // 120 + 720 - 1 = 839.
  EXPECT_EQ(window.dedicated[0].rCrop, QRect(QPoint(160, 120), QPoint(1119, 839)));
  EXPECT_EQ(host.camera, (QList<int>{CAMERA_CONTROL_STOP, CAMERA_CONTROL_START})) << "stopped, and again in pad view";
  EXPECT_TRUE(camera.calls.contains("UpdateCameraOutputSize"));
  EXPECT_EQ(AreaButton(1017)->GetText(), "960 x 720");
  EXPECT_EQ(page->lastOpened, 166);

  // Frames are the pad's again.
  page->SetCameraImage(&frame);
  ASSERT_TRUE(page->TrackPad()->pBackground);
}

TEST_F(StageCameraTest, TheBertrandLensInWhileTheDialogIsOpenCancelsIt) {
  // Inclusive corners again: 1039 - 240 + 1 = 800 wide and 779 - 180 + 1 = 600 high.
  g_sDedicated.rCropBertrand = QRect(QPoint(240, 180), QPoint(1039, 779));
  Show();
  Tap(page.get(), AreaButton(1017));
  Settle();
  ASSERT_TRUE(host.roi.isVisible());
  EXPECT_FALSE(host.roi.bertrand);
  g_sData.iBertrandLens = 1;
  // The dialog was opened for the lens out, so this refresh finds its crop rectangle to be the
  // wrong one: it closes, tells the user why and sends nothing.
  page->RefreshCameraDialog();
  Settle();
  EXPECT_FALSE(host.roi.isVisible());
  ASSERT_EQ(window.messages.size(), 1);
  EXPECT_TRUE(window.messages[0].contains("Bertrand")) << window.messages[0].toStdString();
  EXPECT_TRUE(window.dedicated.isEmpty()) << "cancelled: nothing sent";
  // Opened again: the second rectangle.
  Tap(page.get(), AreaButton(1017));
  Settle();
  EXPECT_TRUE(host.roi.bertrand);
  EXPECT_EQ(host.roi.cropRect, g_sDedicated.rCropBertrand);
}

TEST_F(StageCameraTest, TheCoverClosesTheDialogAndMapViewStopsTheCamera) {
  Show();
  Tap(page.get(), AreaButton(1017));
  Settle();
  host.camera.clear();
  // A tap on the cover counts as a cancel: no crop is sent, but the camera is still stopped and
  // started again because the page is in pad view.
  Tap(page.get(), Skin("Ghost"));
  Settle();
  EXPECT_FALSE(host.roi.isVisible());
  EXPECT_EQ(host.camera, (QList<int>{CAMERA_CONTROL_STOP, CAMERA_CONTROL_START}));
  EXPECT_TRUE(window.dedicated.isEmpty());

  host.camera.clear();
  Tap(page.get(), Skin("MapButton"));
  EXPECT_EQ(host.camera, QList<int>{CAMERA_CONTROL_STOP}) << "map view: no camera";
  // In map view the dialog starts the camera for itself.
  Tap(page.get(), AreaButton(1017));
  Settle();
  // Only the last request is compared: what matters is that the camera runs while the dialog is
  // open.
  EXPECT_EQ(host.camera.last(), CAMERA_CONTROL_START);
  host.camera.clear();
  Tap(&host.roi, RoiButton(0));
  Settle();
  // Closing restores what the view needs, so here the START that follows in pad view must be
  // absent.
  EXPECT_EQ(host.camera, QList<int>{CAMERA_CONTROL_STOP}) << "not started again in map view";
  host.camera.clear();
  Tap(page.get(), Skin("MoveButton"));
  EXPECT_EQ(host.camera, QList<int>{CAMERA_CONTROL_START});

  // Another form shown: the page leaves the camera alone.
  window.formId = 0;
  // The page is back in pad view, where this tap sent a STOP earlier; with another form id in the
  // window it must send nothing.
  host.camera.clear();
  Tap(page.get(), Skin("MapButton"));
  EXPECT_TRUE(host.camera.isEmpty());
}

}  // namespace
