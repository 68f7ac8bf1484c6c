// The vendor SDK wrapper against our stand-in library with the same entry
// points: loading only from a place no one else can write, binding, the
// heartbeat step, the camera and stream steps, the reader's rotation and its
// handling of empty, failed and wrong-sized reads.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

#include <memory>

#include "AppConfig.h"
#include "Defaults.h"
#include "DynamicLibrary.h"
#include "GigECamApi.h"
#include "TeliCamSDK.h"

namespace {

// The stand-in's script controls, reached through the same loaded library.
struct FakeControls {
  // The pointers below lead into this library, so they are usable only while it stays loaded.
  ka7::platform::DynamicLibrary library;
  void (*reset)() = nullptr;
  void (*setHeartbeat)(uint8_t, uint32_t) = nullptr;
  void (*lastHeartbeatSet)(uint8_t*, uint32_t*, int*) = nullptr;
  void (*scriptRead)(uint32_t, uint32_t) = nullptr;
  int (*reads)() = nullptr;
  // A failed load returns early and leaves the pointers null, and a missing symbol is meant to
  // show the same way. A constructor cannot report either, so SetUp checks ok() before a test
  // calls through them.
  explicit FakeControls(const char* path) {
    if (library.Load(path) != ka7::platform::DynamicLibrary::Result::Ok) return;
    reset = library.Function<void (*)()>("FakeTeli_Reset");
    setHeartbeat = library.Function<void (*)(uint8_t, uint32_t)>("FakeTeli_SetHeartbeat");
    lastHeartbeatSet = library.Function<void (*)(uint8_t*, uint32_t*, int*)>("FakeTeli_LastHeartbeatSet");
    scriptRead = library.Function<void (*)(uint32_t, uint32_t)>("FakeTeli_ScriptRead");
    reads = library.Function<int (*)()>("FakeTeli_Reads");
    if (reset) reset();
  }
  bool ok() const { return reset && setHeartbeat && lastHeartbeatSet && scriptRead && reads; }
};

// The stand-in libraries copied into a private folder of our own: the wrapper
// loads code only from a place no one else can write, wherever the build tree lies.
QString TrustedCopy(const QTemporaryDir& dir, const char* library) {
  // The copy keeps the library's own file name. Two libraries copied into one folder need
  // different names, or the second call would remove the first copy.
  const QString copy = dir.filePath(QFileInfo(QString::fromLocal8Bit(library)).fileName());
  // QFile::copy does not overwrite an existing file, so a leftover copy has to go first. If there
  // is none, the failed remove does no harm.
  QFile::remove(copy);
  // An empty path tells the caller that the copy failed; SetUp asserts on it.
  if (!QFile::copy(QString::fromLocal8Bit(library), copy)) return {};
  ::chmod(copy.toLocal8Bit().constData(), 0755);
  return copy;
}

class TeliSdk : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings();
    // CamOpen is expected to write this time to the camera; the first test looks for the same
    // 15000.
    g_appConfig.testCamHeartbeatDefault = 15000;
    ASSERT_TRUE(trusted_.isValid());
    ::chmod(trusted_.path().toLocal8Bit().constData(), 0755);
    lib_ = TrustedCopy(trusted_, KA7_FAKE_TELI_SDK);
    libNoHeartbeat_ = TrustedCopy(trusted_, KA7_FAKE_TELI_SDK_NO_HEARTBEAT);
    ASSERT_FALSE(lib_.isEmpty());
    ASSERT_FALSE(libNoHeartbeat_.isEmpty());
    // This must be the very file the tests hand to TeliCamSDK. The loader keeps one instance per
    // file, so scripts set here reach the wrapper's calls; another copy would have its own state.
    controls_ = std::make_unique<FakeControls>(lib_.toLocal8Bit().constData());
    ASSERT_TRUE(fake().ok());
    // These flags are static and outlive a test. One that stopped at a failed ASSERT may have left
    // them set, and the next CamOpen would then start from a wrong state.
    GigECamApi::_is_camera_open = false;
    GigECamApi::_is_streaming = false;
  }
  void TearDown() override {
    GigECamApi::_is_camera_open = false;
    GigECamApi::_is_streaming = false;
    GigECamApi::_active_cam_index = -1;
  }
  FakeControls& fake() { return *controls_; }
  QTemporaryDir trusted_;
  QString lib_, libNoHeartbeat_;
  // Declared after trusted_, so it is destroyed first, before the folder holding the library is
  // removed.
  std::unique_ptr<FakeControls> controls_;
};

TEST_F(TeliSdk, OpensTheCameraAndStreamsFramesThroughThreeBuffers) {
  TeliCamSDK sdk(lib_);
  ASSERT_TRUE(sdk.SysInitialize());
  EXPECT_TRUE(sdk.SysInitialize()) << "a second call skips";
  EXPECT_EQ(GigECamApi::_active_cam_index.load(), -1);
  ASSERT_EQ(sdk.SysGetNumOfCameras(), 1);
  TeliCamSdkBackEnd backEnd(&sdk);
  CameraInfo info{};
  ASSERT_TRUE(backEnd.CamGetInformation(0, &info));
  EXPECT_STREQ(info.modelName, "FK-1280C");
  EXPECT_EQ(info.currentIp[0], 10);
  EXPECT_EQ(info.macAddress[5], 0x5F);
  EXPECT_FALSE(sdk.CamGetInformation(1, nullptr)) << "index beyond the count";

  ASSERT_TRUE(sdk.CamOpen(0));
  EXPECT_TRUE(GigECamApi::_is_camera_open);
  EXPECT_FALSE(sdk.CamOpen(0)) << "already open";
  uint8_t disable = 0;
  uint32_t time = 0;
  int sets = 0;
  fake().lastHeartbeatSet(&disable, &time, &sets);
  EXPECT_EQ(disable, 0);
  EXPECT_EQ(time, 15000u) << "the camera reported its heartbeat on: the time is set";
  EXPECT_EQ(sdk.SysGetNumOfCameras(), 1) << "the stored count while a camera is open";

  // The front end's open: a 640 x 480 camera is set to 1280 x 960.
  quint32 w = 0, h = 0, x = 0, y = 0;
  ASSERT_TRUE(sdk.GetCamRoi(&w, &h, &x, &y));
  EXPECT_EQ(w, 640u);
  ASSERT_TRUE(sdk.SetCamRoi(1280, 960, 0, 0));
  float gain = 0;
  ASSERT_TRUE(sdk.SetCamGain(5.0f));
  ASSERT_TRUE(sdk.GetCamGain(&gain));
  EXPECT_EQ(gain, 5.0f);

  uchar image[16] = {};
  EXPECT_FALSE(sdk.GetImage(image, sizeof image)) << "before the stream";
  // The spy is attached before StrmStart so that it sees the first frame; the buffer numbers below
  // are counted from there.
  QSignalSpy frames(&sdk, &StreamSignals::CompleteStructured);
  ASSERT_TRUE(sdk.StrmOpenSimple());
  // One byte per pixel of the region set above: 1280 x 960 = 1,228,800, not the 307,200 of the
  // camera's initial 640 x 480.
  EXPECT_EQ(sdk.ImageSize(), 1280u * 960u);
  EXPECT_TRUE(GigECamApi::_is_streaming);
  EXPECT_FALSE(sdk.GetImage(image, sizeof image)) << "no frame yet";
  EXPECT_FALSE(sdk.StrmOpenSimple()) << "already open";
  ASSERT_TRUE(sdk.StrmStart());
  // Four frames are the fewest that show the wrap: 0, 1, 2 and then 0 again. The wait gives up
  // after five seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() >= 4; }, 5000));
  // Buffers in turn: 0, 1, 2, 0 ...
  for (int i = 0; i < 4; ++i) EXPECT_EQ(frames.at(i).at(0).toInt(), i % 3);
  // A frame has arrived by now, so the same call succeeds, although 16 bytes hold only a small
  // part of the image.
  EXPECT_TRUE(sdk.GetImage(image, sizeof image));
  ASSERT_TRUE(sdk.StrmStop());
  ASSERT_TRUE(sdk.StrmClose());
  EXPECT_FALSE(sdk.Reader().isRunning());
  EXPECT_FALSE(GigECamApi::_is_streaming);
  EXPECT_EQ(sdk.StreamHandle(), 0u);
  ASSERT_TRUE(sdk.CamClose());
  EXPECT_FALSE(GigECamApi::_is_camera_open);
  EXPECT_EQ(GigECamApi::_active_cam_index.load(), -1);
}

TEST_F(TeliSdk, EmptyFailedAndWrongSizedReadsKeepTheCurrentBuffer) {
  TeliCamSDK sdk(lib_);
  ASSERT_TRUE(sdk.SysInitialize());
  ASSERT_EQ(sdk.SysGetNumOfCameras(), 1);
  ASSERT_TRUE(sdk.CamOpen(0));
  QSignalSpy frames(&sdk, &StreamSignals::CompleteStructured);
  ASSERT_TRUE(sdk.StrmOpenSimple());
  // The script is filled after the stream is open, because the short frame needs ImageSize(), and
  // before StrmStart, so that the reader meets these results first.
  for (int i = 0; i < 5; ++i) fake().scriptRead(telisdk::kNoNewImage, 0);
  fake().scriptRead(0x8FFF, 0);                // a failed read
  fake().scriptRead(0, sdk.ImageSize() - 1);   // a short frame
  ASSERT_TRUE(sdk.StrmStart());
  ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() >= 1; }, 5000));
  // Five empty reads, one failed and one short make seven, so the first good frame takes at least
  // an eighth. Had just one of the seven moved the rotation, that frame would report buffer 1.
  EXPECT_GE(fake().reads(), 8);
  // The good frame went to the buffer after "none": buffer 0.
  EXPECT_EQ(frames.at(0).at(0).toInt(), 0);
  // Closed without StrmStop: the close has to succeed on a stream that was started and not
  // stopped.
  ASSERT_TRUE(sdk.StrmClose());
  ASSERT_TRUE(sdk.CamClose());
}

TEST_F(TeliSdk, HeartbeatStepAndItsFailures) {
  TeliCamSDK sdk(lib_);
  ASSERT_TRUE(sdk.SysInitialize());
  ASSERT_EQ(sdk.SysGetNumOfCameras(), 1);
  EXPECT_FALSE(sdk.SetHeartbeatTimeout(1000)) << "no camera";
  // Set before CamOpen, since opening the camera already runs the heartbeat step.
  fake().setHeartbeat(0, 0);
  ASSERT_TRUE(sdk.CamOpen(0));
  uint8_t disable = 0;
  uint32_t time = 0;
  int sets = 0;
  fake().lastHeartbeatSet(&disable, &time, &sets);
  EXPECT_EQ(sets, 0) << "the camera reported its heartbeat off: no time is set";
  // A time of 0 switches the heartbeat off, which reaches the library as disable = 1 with time 0.
  EXPECT_TRUE(sdk.SetHeartbeatTimeout(0));
  fake().lastHeartbeatSet(&disable, &time, &sets);
  EXPECT_EQ(disable, 1);
  EXPECT_EQ(time, 0u);
  // A refusal of the SDK is reported, not taken for success.
  fake().setHeartbeat(1, 0x8006);
  EXPECT_FALSE(sdk.SetHeartbeatTimeout(5000));
  ASSERT_TRUE(sdk.CamClose());
}

TEST_F(TeliSdk, LibraryMissingAnEntryPointIsNotInitialised) {
  TeliCamSDK sdk(libNoHeartbeat_);
  // One unresolved entry point fails the whole initialisation, and the camera count then stays 0.
  EXPECT_FALSE(sdk.SysInitialize());
  EXPECT_FALSE(sdk.IsInitialized());
  EXPECT_EQ(sdk.SysGetNumOfCameras(), 0);
  TeliCamSDK absent(QStringLiteral("/nonexistent/libTeliCamApi.so"));
  EXPECT_FALSE(absent.SysInitialize());
  // Both the length and the order of the table are pinned: adding or moving an entry means
  // changing these numbers.
  EXPECT_EQ(TeliCamSDK::EntryPoints().size(), 37u);
  EXPECT_STREQ(TeliCamSDK::EntryPoints()[7].name, "Cam_SetHeartbeat");
}

TEST_F(TeliSdk, LibraryOthersCanWriteIsRefused) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ::chmod(dir.path().toLocal8Bit().constData(), 0755);
  const QString copy = dir.filePath("libTeliCamApi.so");
  ASSERT_TRUE(QFile::copy(lib_, copy));
  ::chmod(copy.toLocal8Bit().constData(), 0757);
  {
    // The folder is 0755 here, so the file's write bit for others is the only ground for refusal.
    TeliCamSDK sdk(copy);
    EXPECT_FALSE(sdk.SysInitialize()) << "world-writable library";
  }
  ::chmod(copy.toLocal8Bit().constData(), 0755);
  ::chmod(dir.path().toLocal8Bit().constData(), 0777);
  {
    // Now the file is 0755 but the folder is open to others, who could put another file in its
    // place.
    TeliCamSDK sdk(copy);
    EXPECT_FALSE(sdk.SysInitialize()) << "world-writable folder";
  }
  ::chmod(dir.path().toLocal8Bit().constData(), 0755);
  {
    // The same file loads once both modes are back to 0755, which shows that the modes caused the
    // refusals.
    TeliCamSDK sdk(copy);
    EXPECT_TRUE(sdk.SysInitialize());
  }
  TeliCamSDK relative(QStringLiteral("libTeliCamApi.so"));
  EXPECT_FALSE(relative.SysInitialize()) << "never a search path";
}

TEST_F(TeliSdk, WrapperGoingAwayStopsItsReader) {
  auto sdk = std::make_unique<TeliCamSDK>(lib_);
  ASSERT_TRUE(sdk->SysInitialize());
  ASSERT_EQ(sdk->SysGetNumOfCameras(), 1);
  ASSERT_TRUE(sdk->CamOpen(0));
  ASSERT_TRUE(sdk->StrmOpenSimple());
  ASSERT_TRUE(sdk->StrmStart());
  // Makes sure a reader is really running, or the destruction below would prove nothing.
  ASSERT_TRUE(sdk->Reader().isRunning());
  sdk.reset();  // no close: the destructor must still end the reader first
  fake().reset();  // the stand-in's own frame thread
  SUCCEED();
}

}  // namespace
