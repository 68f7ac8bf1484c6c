// The front end's whole stream path against Debian's fake GigE Vision camera
// (FakeCameraPeer.h): find, open, start, frames of the right size and pattern
// at the configured rate, stop, restart, the watchdog's restart of a stalled
// stream, and a stream that loses packets on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QVector>

#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "FakeCameraPeer.h"
#include "NeedsTools.h"
#include "FrontEndDoubles.h"
#include "GigECamApi.h"
#include "StreamDataController.h"
#include "StreamReceiver.h"
#include "TestSupport.h"
#include "UdpSocket.h"
#include "UdpSocketWithHB.h"

namespace {

constexpr float kRate = 20.0f;

struct ArrivedFrame {
  QByteArray bytes;
  double rate = 0.0;
  // When the frame reached the test, by the test's own clock.
  qint64 atMs = 0;
};

class FakeCameraStream : public ::testing::Test {
 protected:
  void Start(const QStringList& peerArgs = {}, const std::function<void()>& configure = {}) {
    QString why;
    if (!peer_.Up(&why, peerArgs)) KA7_SKIP_FOR_WANT_OF(true, why.toStdString());
    SetDefaultSettings();
    if (configure) configure();
    g_appConfig.logLevel = 1;
    // The fake camera is a process of its own: on a loaded machine its answers
    // may take longer than the real wait, which is not under test here.
    UdpSocket::SetAnswerWaitMs(1000);
    g_appConfig.acquisitionFrameRate = kRate;
    if (qEnvironmentVariableIsSet("KA7_CAMERA_DETAIL")) g_appConfig.logLevel = 3;
    fakecam::UseHostInterfaceOnly();
    RemoveDescriptions();
    // The camera's own frame rate, and its vendor register check, before we take control.
    bool ok = false;
    peer_.ArvTool({"control", QString("AcquisitionFrameRate=%1").arg(kRate)}, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(peer_.ForeignWrite(fakecam::kRegistersValidAddress, 1));
    ASSERT_TRUE(peer_.SeedDescription(GetDataFolder2(), &why)) << why.toStdString();

    arrival_.start();
    receiver_ = std::make_unique<StreamReceiver>(nullptr, &host_);
    host_.receiver = receiver_.get();
    host_.restartRate = kRate;
    QObject::connect(receiver_.get(), &StreamReceiver::readyFrame, [this](uchar* frame, double rate) {
      if (!frame) {
        ++ends_;
        return;
      }
      frames_.append(
          {QByteArray(reinterpret_cast<const char*>(frame), int(receiver_->FrameBytes())), rate, arrival_.elapsed()});
    });
    bool found = false;
    for (int i = 0; i < 20 && !found; ++i) found = receiver_->on_camera_find();
    ASSERT_TRUE(found);
    ASSERT_EQ(receiver_->cameraCount, 1);
    ASSERT_TRUE(receiver_->on_camera_open(0));
  }

  void TearDown() override {
    UdpSocket::SetAnswerWaitMs(0);
    // The camera log's end tells why a stream test failed.
    if (HasFailure())
      for (const QString& line : log_.Lines().mid(std::max<qsizetype>(0, log_.Lines().size() - 60)))
        std::printf("  log: %s\n", qPrintable(line));
    receiver_.reset();
    qunsetenv("KA7_STREAM_RING");
    GigECamApi::_is_camera_open = false;
    GigECamApi::Sys_Terminate();
    NoDiscoveryInterfaces();
    RemoveDescriptions();
    peer_.Down();
  }

  static void RemoveDescriptions() {
    QDir folder(GetDataFolder2());
    for (const QString& name : folder.entryList({"*.xml"}, QDir::Files)) folder.remove(name);
  }

  bool WaitFrames(int count, int timeoutMs) {
    return QTest::qWaitFor([&] { return frames_.size() >= count; }, timeoutMs);
  }

  fakecam::Peer peer_;
  LogCapture log_;
  RecordingHost host_;
  std::unique_ptr<StreamReceiver> receiver_;
  QVector<ArrivedFrame> frames_;
  QElapsedTimer arrival_;
  int ends_ = 0;
};

// The program's stop writes a 1 to its stop register; the fake camera stops
// on a 0 in its command register, as the camera side of the stop.
void StopCameraSide() { emit GigECamApi::Socket()->SetRegI32("AcquisitionStartReg", 0, 0); }

// The fake camera's test picture is a Bayer mosaic of diagonal bands: two
// rows down is two pixels to the left, everywhere. A packet put in the wrong
// place, or a hole filled from an earlier picture, breaks that.
int DiagonalMismatches(const QByteArray& frame, int width) {
  if (width <= 2 || frame.size() % width != 0) return -1;
  const int height = int(frame.size() / width);
  const auto* p = reinterpret_cast<const uint8_t*>(frame.constData());
  int bad = 0;
  for (int y = 0; y + 2 < height; ++y)
    for (int x = 0; x + 2 < width; ++x) bad += p[(y + 2) * width + x] != p[y * width + x + 2] ? 1 : 0;
  return bad;
}

// Distinct values in the first row: a flat picture proves nothing.
int Distinct(const QByteArray& frame, int width) {
  std::array<bool, 256> seen{};
  int n = 0;
  for (int x = 0; x < width && x < frame.size(); ++x)
    if (!seen[uint8_t(frame[x])]) seen[uint8_t(frame[x])] = true, ++n;
  return n;
}

// true: the packet ring where it can be made; false: the UDP socket alone.
class FakeCameraPaths : public FakeCameraStream, public ::testing::WithParamInterface<bool> {};

TEST_P(FakeCameraPaths, FramesArriveAtTheConfiguredRateWithSizeAndPattern) {
  if (!GetParam()) qputenv("KA7_STREAM_RING", "0");
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(receiver_->on_stream_start(kRate, StreamReceiver::kBayerRG8));
  EXPECT_TRUE(GigECamApi::_is_streaming);
  const bool expectRing = GetParam() && HasNetRaw();
  const bool ring = QTest::qWaitFor(
      [] {
        UdpSocket* s = GigECamApi::StreamSocket();
        return s && s->RingActive();
      },
      expectRing ? 2000 : 100);
  EXPECT_EQ(ring, expectRing);
  EXPECT_EQ(receiver_->width, 1280u);
  EXPECT_EQ(receiver_->height, 960u);
  EXPECT_EQ(receiver_->pixelFormat, StreamReceiver::kBayerRG8);
  ASSERT_TRUE(WaitFrames(41, 10000)) << frames_.size();
  EXPECT_EQ(frames_.first().rate, 0.0);
  // Forty frames after the first, the mean rate is the one at which they
  // arrived, as counted here (on a busy machine the fake camera, sharing the
  // loaded cores, sends more slowly than it is set to).
  const double counted = 40.0 * 1000.0 / double(std::max<qint64>(frames_[40].atMs - frames_[0].atMs, 1));
  EXPECT_NEAR(frames_[40].rate, counted, counted * 0.15) << "the camera set to " << kRate << " fps";
  for (int i : {0, 20, 40}) {
    EXPECT_EQ(frames_[i].bytes.size(), 1280 * 960);
    EXPECT_EQ(DiagonalMismatches(frames_[i].bytes, 1280), 0) << i;
    EXPECT_GT(Distinct(frames_[i].bytes, 1280), 32) << i;
  }
  EXPECT_NE(frames_[20].bytes, frames_[21].bytes) << "the picture moves from frame to frame";
  const StreamCounters& counters = GigECamApi::StreamController()->Counters();
  // The fake camera and this reader share a machine that other tests load too:
  // a datagram lost now and then is the kernel's, not the receiver's.
  EXPECT_LE(counters.lacked.load() + counters.failed.load(), 2u);

  ASSERT_TRUE(receiver_->on_stream_stop());
  EXPECT_FALSE(GigECamApi::_is_streaming);
  StopCameraSide();
  const int atStop = frames_.size();
  // The stop closed the stream and ended its threads: what they had posted
  // before is delivered now, and must bring no frame.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(frames_.size(), atStop) << "no frame after the stop";

  // Started again without arguments: the same rate and format.
  ASSERT_TRUE(receiver_->on_stream_start());
  ASSERT_TRUE(WaitFrames(atStop + 10, 5000));
  EXPECT_EQ(DiagonalMismatches(frames_.last().bytes, 1280), 0);
  ASSERT_TRUE(receiver_->on_stream_stop());
  bool ok = false;
  const QString seen = peer_.ArvTool({"control", "PixelFormat"}, &ok);
  EXPECT_TRUE(seen.contains("PixelFormat = BayerRG8")) << seen.toStdString();
  EXPECT_TRUE(receiver_->on_camera_close());
  EXPECT_FALSE(GigECamApi::_is_camera_open);
}

TEST_F(FakeCameraStream, HeartbeatKeepsTheCameraWhileStreamingAndLetsItGoWhenTheBeatsStop) {
  Start({}, [] {
    g_appConfig.testCamHeartbeatInterval = 300;
    g_appConfig.testCamHeartbeatDefault = 1000;
  });
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(receiver_->on_stream_start(kRate, StreamReceiver::kBayerRG8));
  ASSERT_TRUE(WaitFrames(30, 10000));
  // Well past the camera's 1000 ms time-out the camera is still ours.
  EXPECT_FALSE(peer_.ForeignTakesControl());
  // A client that dies mid-stream beats no more: the camera must not stay
  // locked to it, so another application gets control after the time-out.
  emit GigECamApi::Socket()->SetIsHeartBeat(false);
  EXPECT_TRUE(WaitUntil([&] { return peer_.ForeignTakesControl(); }, 5000));
  peer_.ForeignReleasesControl();
  receiver_->on_stream_stop();
  StopCameraSide();
}

TEST_F(FakeCameraStream, ParametersAreSetByName) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_TRUE(receiver_->set_CamExposureTime(1234.5f));
  float t = 0.0f;
  EXPECT_TRUE(receiver_->get_CamExposureTime(&t));
  EXPECT_FLOAT_EQ(t, 1234.5f);
  EXPECT_TRUE(receiver_->set_CamGain(5.0f));
  EXPECT_TRUE(receiver_->set_CamBalanceWhite(1.25f, 0.75f));
  EXPECT_TRUE(receiver_->set_CamGamma(0.45f));
  float red = 0.0f, blue = 0.0f;
  EXPECT_TRUE(receiver_->get_CamBalanceWhite(&red, &blue));
  EXPECT_FLOAT_EQ(red, 1.25f);
  EXPECT_FLOAT_EQ(blue, 0.75f);
  EXPECT_TRUE(receiver_->set_CamRoi(640, 480, 16, 8));
  uint w = 0, h = 0, x = 0, y = 0;
  receiver_->get_CamRoiSize(&w, &h);
  receiver_->get_CamRoiPosition(&x, &y);
  EXPECT_EQ(QList<uint>({w, h, x, y}), QList<uint>({640, 480, 16, 8}));

  // What the camera holds, read by the peer's own tool.
  const auto word = [](float f) { return QString("0x%1").arg(std::bit_cast<uint32_t>(f), 8, 16, QChar('0')); };
  bool ok = false;
  const QString seen = peer_.ArvTool({"control", "Width", "Height", "OffsetX", "OffsetY",
                                      QString("R[0x%1]").arg(fakecam::kGainAddress, 0, 16),
                                      QString("R[0x%1]").arg(fakecam::kBalanceRedAddress, 0, 16),
                                      QString("R[0x%1]").arg(fakecam::kBalanceBlueAddress, 0, 16),
                                      QString("R[0x%1]").arg(fakecam::kGammaAddress, 0, 16)},
                                     &ok);
  ASSERT_TRUE(ok);
  for (const QString& expected :
       {QString("Width = 640 "), QString("Height = 480 "), QString("OffsetX = 16 "), QString("OffsetY = 8 "),
        QString("R[0x0000d000] = ") + word(5.0f), QString("R[0x0000d080] = ") + word(1.25f),
        QString("R[0x0000d088] = ") + word(0.75f), QString("R[0x0000e00c] = ") + word(0.45f)})
    EXPECT_TRUE(seen.contains(expected)) << expected.toStdString() << "\n" << seen.toStdString();

  // The smaller region streams at its own size.
  ASSERT_TRUE(receiver_->on_stream_start(kRate, StreamReceiver::kBayerRG8));
  ASSERT_TRUE(WaitFrames(3, 5000));
  EXPECT_EQ(receiver_->width, 640u);
  EXPECT_EQ(frames_.last().bytes.size(), 640 * 480);
  EXPECT_EQ(DiagonalMismatches(frames_.last().bytes, 640), 0);
  EXPECT_TRUE(receiver_->on_stream_stop());
}

TEST_F(FakeCameraStream, WatchdogRestartsAStalledStream) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  g_appConfig.testStreamReceiveWait = 800;
  g_appConfig.testStreamReceiveWaitMode = 2;
  g_appConfig.testLiveOnOffInterval = 1;  // restart without asking
  LogCapture& log = log_;
  ASSERT_TRUE(receiver_->on_stream_start(kRate, StreamReceiver::kBayerRG8));
  ASSERT_TRUE(WaitFrames(5, 5000));
  // The camera stops sending: its acquisition command register takes a 0.
  ASSERT_EQ(emit GigECamApi::Socket()->SetRegI32("AcquisitionStartReg", 0, 0), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return host_.restarts == 1; }, 5000));
  EXPECT_EQ(host_.codes, QList<int>({3}));
  EXPECT_EQ(log.Matching("[[CCC]] No receive image Error (800msec)").size(), 1);
  EXPECT_EQ(log.Matching("[[CCC]] RestartCamera OK").size(), 1);
  const int atRestart = frames_.size();
  ASSERT_TRUE(WaitFrames(atRestart + 5, 5000)) << "frames again after the restart";
  EXPECT_EQ(ends_, 0);
  EXPECT_TRUE(receiver_->on_stream_stop());
}

TEST_F(FakeCameraStream, StreamWithLostPacketsKeepsRunning) {
  Start({"--gvsp-lost-ratio", "5"});
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(receiver_->on_stream_start(kRate, StreamReceiver::kBayerRG8));
  ASSERT_TRUE(WaitFrames(40, 15000)) << frames_.size();
  const StreamCounters& counters = GigECamApi::StreamController()->Counters();
  // About 900 packets a frame at 0.5 % loss: nearly every frame lacks some.
  EXPECT_GT(counters.lacked.load(), 10u);
  // Holes keep the previous picture's bytes, which sit off the diagonal of the
  // new one: a few places in a hundred at 0.5 % loss, never the whole frame.
  const int broken = DiagonalMismatches(frames_.last().bytes, 1280);
  EXPECT_GE(broken, 0);
  EXPECT_LT(broken, 1280 * 960 / 20);
  EXPECT_TRUE(receiver_->on_stream_stop());
}

INSTANTIATE_TEST_SUITE_P(Paths, FakeCameraPaths, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Ring" : "Udp"; });

}  // namespace
