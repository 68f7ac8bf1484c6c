// The pads' capture: the camera started for one shot, the frame written (PNG,
// or JPEG with Exif for the camera control unit), announced, the camera
// stopped again, and a capture that wrote nothing said.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "CameraServices.h"
#include "DataFolders.h"
#include "FormRemocon.h"
#include "JpgExifReadWrite.h"
#include "PadHost.h"
#include "PadsFixture.h"

using namespace padstest;

namespace {

// One object stands in for both the pad's host and the camera services, and records what the pad
// asks of them. Tests compare these records, so calls that play no part in a capture do nothing or
// return false.
class CaptureHost : public PadHost, public CameraServices {
 public:
  QStringList messages;
  QList<int> codes;
  bool open = true, streaming = false;
  int savedNotices = 0;
  void Transition(int, int) override {}
  int ShowMessage(const QString& text, int) override {
    messages << text;
    return 1024;
  }
  // Goes into the same list as ShowMessage, so a test sees the text but not which of the two calls
  // brought it.
  void ShowMessageModeless(const QString& text, int, FormRemoconBase*) override { messages << text; }
  bool OpenPopup(int, FormRemoconBase*) override { return false; }
  void ClosePopups() override {}
  bool IsLinkBusy() const override { return false; }
  // Only notes the code. A start or stop does not change streaming, so a test that needs a running
  // stream sets the flag itself.
  void ControlCamera(int code) override { codes << code; }
  void ReturnToCameraUnit() override {}
  bool IsAssistCameraOpen() const override { return open; }
  bool IsAssistCameraStreaming() const override { return open && streaming; }
  bool GetCameraWhiteBalance() override { return false; }
  bool GetCamAutoExposure(bool&) override { return false; }
  bool SetCamAutoExposure(bool) override { return false; }
  bool GetCamAutoGain(bool&) override { return false; }
  bool SetCamAutoGain(bool) override { return false; }
  bool GetCamExposureTime(float&) override { return false; }
  bool SetCamExposureTime(float) override { return false; }
  bool GetCamExposureTimeMinMax(float&, float&) override { return false; }
  bool GetCamGain(float&) override { return false; }
  bool SetCamGain(float) override { return false; }
  bool GetCamGainMinMax(float&, float&) override { return false; }
  bool GetCamRoiSize(int&, int&) override { return false; }
  bool GetCamRoiPosition(int&, int&) override { return false; }
  bool SetCamRoi(int, int, int, int) override { return false; }
  bool SetCamRoiPosition(int, int) override { return false; }
  void ClearCameraOutputRect() override {}
  void UpdateCameraOutputSize() override {}
  void NoteCaptureSaved() override { ++savedNotices; }
};

// Puts host_ behind both global service pointers and sends the pictures to a temporary folder,
// which QTemporaryDir removes with the fixture. A test builds its own FormRemocon, which is gone
// before TearDown runs.
class PadCaptureTest : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    saved_ = g_appConfig;
    // Nothing here creates this subfolder; it does not exist when the first capture is written.
    g_appConfig.cameraDestination = dir_.path() + "/captures";
    SetPadHost(&host_);
    SetCameraServices(&host_);
  }
  void TearDown() override {
    // host_ dies with the fixture, so both globals must let go of it here or they would dangle
    // into the next test.
    SetPadHost(nullptr);
    SetCameraServices(nullptr);
    g_appConfig = saved_;
    PadsTest::TearDown();
  }
  // The size is checked again on the file read back, so the two must be changed together.
  QPixmap Frame() const {
    QPixmap p(1280, 960);
    p.fill(QColor(40, 160, 60));
    return p;
  }

  QTemporaryDir dir_;
  CaptureHost host_;
  AppConfig saved_;
};

TEST_F(PadCaptureTest, ACaptureStartsTheCameraWritesThePictureAndStopsIt) {
  FormRemocon pad;
  QSignalSpy saved(&pad, &FormRemoconBase::imageSaved);
  pad.buttonClicked(30);
  // The item is placed nowhere on this body's pad; its tap is what the button sends.
  ASSERT_TRUE(pad.actions.captureBusy) << "the tap started no capture";
  EXPECT_EQ(host_.codes, QList<int>{CAMERA_CONTROL_ONESHOT}) << "the camera was not streaming";
  ASSERT_EQ(saved.size(), 1);
  // imageSaved is emitted twice per successful capture: with an empty path when the tap is taken,
  // then with the file's path once it is written.
  EXPECT_TRUE(saved[0][0].toString().isEmpty()) << "capturing...";
  // An empty pixmap does not use up the capture: it stays pending, and the real frame that follows
  // is still written.
  EXPECT_TRUE(pad.SaveCapture(QPixmap()).isEmpty()) << "no frame, nothing written";
  const QString path = pad.SaveCapture(Frame());
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(path.endsWith(".png"));
  EXPECT_EQ(QImage(path).size(), QSize(1280, 960));
  ASSERT_EQ(saved.size(), 2);
  EXPECT_EQ(saved[1][0].toString(), path);
  EXPECT_EQ(host_.codes.last(), CAMERA_CONTROL_STOP) << "started for the shot, stopped after it";
  EXPECT_FALSE(pad.actions.captureBusy);
  EXPECT_TRUE(pad.SaveCapture(Frame()).isEmpty()) << "one frame per capture";
  // The host is told of a saved picture in the camera control unit's capture, not in this one.
  EXPECT_EQ(host_.savedNotices, 0);
}

// Taps quicker than the frames: each is taken, from a frame of its own, and
// the camera started for them stops after the last.
TEST_F(PadCaptureTest, EveryTapIsTakenFromAFrameOfItsOwn) {
  FormRemocon pad;
  QSignalSpy saved(&pad, &FormRemoconBase::imageSaved);
  // The taps are counted rather than merged: three taps leave three captures waiting, and each
  // SaveCapture settles one.
  for (int tap = 0; tap < 3; ++tap) pad.buttonClicked(30);
  ASSERT_TRUE(pad.actions.captureBusy) << "the tap started no capture";
  EXPECT_EQ(host_.codes, QList<int>{CAMERA_CONTROL_ONESHOT}) << "the camera is started once";
  EXPECT_EQ(saved.size(), 3) << "each tap says it is capturing";
  QStringList paths;
  for (int frame = 0; frame < 3; ++frame) {
    paths << pad.SaveCapture(Frame());
    EXPECT_FALSE(paths.last().isEmpty()) << "frame " << frame;
    // Compares two truths, so it checks both ways: after frames 0 and 1 the last code is still the
    // one-shot start, and after frame 2 it must be the stop.
    EXPECT_EQ(host_.codes.last() == CAMERA_CONTROL_STOP, frame == 2) << "stopped only after the last";
  }
  // The three frames are saved straight after one another, so file names must differ even within
  // the same moment; otherwise a later picture would overwrite an earlier one.
  paths.removeDuplicates();
  EXPECT_EQ(paths.size(), 3) << "three files";
  for (const QString& path : paths) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
  EXPECT_FALSE(pad.actions.captureBusy);
  EXPECT_TRUE(pad.SaveCapture(Frame()).isEmpty()) << "no fourth";

  // A failing camera ends the captures still waiting.
  pad.buttonClicked(30);
  pad.buttonClicked(30);
  // Drops both waiting captures at once, where a frame would settle only one. A frame arriving
  // late is then refused.
  pad.ClearCaptureBusy();
  EXPECT_FALSE(pad.actions.captureBusy);
  EXPECT_TRUE(pad.SaveCapture(Frame()).isEmpty());
}

TEST_F(PadCaptureTest, TheCameraControlUnitsCaptureIsAJpegWithExif) {
  // This program type selects JPEG instead of PNG and the camera unit's image folder instead of
  // cameraDestination.
  ExecType = kExecQm88;
  host_.streaming = true;
  FormRemocon pad;
  pad.buttonClicked(30);
  ASSERT_TRUE(pad.actions.captureBusy) << "the tap started no capture";
  EXPECT_TRUE(host_.codes.isEmpty()) << "already streaming: nothing to start";
  const QString path = pad.SaveCapture(Frame());
  ASSERT_TRUE(path.endsWith(".jpg")) << path.toStdString();
  EXPECT_TRUE(path.startsWith(GetCameraUnitImageFolder() + "/Image"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // FFD8 opens a JPEG and FFE1 is the APP1 segment that carries Exif; a plain JFIF file would go
  // on with FFE0.
  EXPECT_EQ(bytes.left(4), QByteArray::fromHex("FFD8FFE1")) << "an Exif block first";
  // Exif keeps its text uncompressed, so the string can be looked for in the raw bytes.
  EXPECT_TRUE(bytes.contains("Qm88-Ka7AssistCam"));
  EXPECT_EQ(host_.savedNotices, 1);
  // The stop belongs to the capture that started the camera. This one started nothing, so no code
  // at all may be sent.
  EXPECT_TRUE(host_.codes.isEmpty()) << "the stream it found running is left running";
}

TEST_F(PadCaptureTest, ACaptureThatWritesNothingSaysSo) {
  // An ordinary file takes the place of the parent folder, so "captures" cannot be created beneath
  // it and the write must fail, whatever rights the test runs with.
  QFile blocker(dir_.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  g_appConfig.cameraDestination = blocker.fileName() + "/captures";
  FormRemocon pad;
  QSignalSpy saved(&pad, &FormRemoconBase::imageSaved);
  pad.buttonClicked(30);
  ASSERT_TRUE(pad.actions.captureBusy) << "the tap started no capture";
  EXPECT_TRUE(pad.SaveCapture(Frame()).isEmpty());
  // The one signal is the empty "capturing" notice from the tap.
  EXPECT_EQ(saved.size(), 1) << "no file is announced";
  EXPECT_EQ(host_.messages, QStringList{"Failed to capture the image."});
  // A failed write still ends the capture and stops the camera; otherwise the pad would stay busy
  // and the camera would run on.
  EXPECT_FALSE(pad.actions.captureBusy);
  EXPECT_EQ(host_.codes.last(), CAMERA_CONTROL_STOP);
}

TEST_F(PadCaptureTest, NoCaptureWithoutAnOpenCamera) {
  // The tap itself is ignored while the camera is closed, so nothing is left waiting and no start
  // code goes out.
  host_.open = false;
  FormRemocon pad;
  pad.buttonClicked(30);
  EXPECT_FALSE(pad.actions.captureBusy);
  EXPECT_TRUE(host_.codes.isEmpty());
}

}  // namespace
