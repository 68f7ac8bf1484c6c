// The camera API's stream channel on loopback: a scripted camera answers the
// control side, the test sends crafted GVSP datagrams to the stream socket,
// and the receiver and assembler threads turn them into frames.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTest>
#include <QUdpSocket>

#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "GigECamApi.h"
#include "GvcpProtocol.h"
#include "GvspProtocol.h"
#include "ScriptedCamera.h"
#include "StreamDataController.h"
#include "TestSupport.h"
#include "UdpSocket.h"

namespace {

constexpr uint32_t kPerPacket = 16;
constexpr uint32_t kPacketSize = 36 + kPerPacket;

const char kDescription[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Scripted" VendorName="Test">
  <IntReg Name="GevVersionMajorReg"><Address>0x0000</Address><Length>4</Length><AccessMode>RO</AccessMode></IntReg>
  <IntReg Name="GevVersionMinorReg"><Address>0x0000</Address><Length>4</Length><AccessMode>RO</AccessMode></IntReg>
  <IntReg Name="GevHeartbeatTimeoutReg"><Address>0x0938</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <MaskedIntReg Name="GevGVCPHeartbeatDisableReg"><Address>0x0954</Address><Length>4</Length><AccessMode>RW</AccessMode><Bit>31</Bit></MaskedIntReg>
  <IntReg Name="GevCCPReg"><Address>0x0A00</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="GevMCPHostPortReg"><Address>0x0B00</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="GevSCPHostPortReg"><Address>0x0D00</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="GevSCPSPacketSizeReg"><Address>0x0D04</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="GevSCDAReg"><Address>0x0D18</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="GevSCSPReg"><Address>0x0D1C</Address><Length>4</Length><AccessMode>RO</AccessMode></IntReg>
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="HeightReg"><Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="AcquisitionStartReg"><Address>0x124</Address><Length>4</Length><AccessMode>WO</AccessMode></IntReg>
  <IntReg Name="PixelFormatReg"><Address>0x128</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="PixelSizeReg"><Address>0x140</Address><Length>4</Length><AccessMode>RO</AccessMode></IntReg>
  <IntReg Name="AcquisitionStopReg"><Address>0x144</Address><Length>4</Length><AccessMode>WO</AccessMode></IntReg>
</RegisterDescription>
)";

// Byte i of block b's picture: b * 64 + i (mod 256).
QByteArray Picture(uint16_t block, uint32_t size) {
  QByteArray p(size, '\0');
  for (uint32_t i = 0; i < size; ++i) p[i] = static_cast<char>(block * 64 + i);
  return p;
}

class StreamChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings();
    g_appConfig.logLevel = 2;
    g_appConfig.testCamHeartbeatInterval = 100;
    g_appConfig.testCamHeartbeatDefault = 3000;
    UdpSocket::SetAnswerWaitMs(400);
    ASSERT_TRUE(camera_.ok());
    const QString address = QString::fromStdString(camera_.address());
    cameraIp_ = QHostAddress(address).toIPv4Address();
    UdpSocket::SetInterfaceSource([address] {
      NetworkInterfaceEntry e;
      e.address = address;
      e.mask = "255.0.0.0";
      e.broadcast = address;
      return QList<NetworkInterfaceEntry>{e};
    });
    // The host address for the stream: the camera's own loopback address.
    GigECamApi::SetHostAddressSource([ip = cameraIp_] { return QList<GigECamApi::HostAddress>{{ip, 0xFF000000}}; });
    QDir().mkpath(GetDataFolder2());
    QFile file(GetDataFolder2() + "/stream.xml");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kDescription);
    file.close();
    camera_.SetString(0x200, "Local:stream.xml;100000;10", 512);
    ASSERT_TRUE(sender_.bind(QHostAddress(address), 0));
    camera_.SetWord(0x0D1C, sender_.localPort());
    camera_.SetWord(0x0D04, kPacketSize);
    camera_.SetWord(0x100, 16);
    camera_.SetWord(0x104, 4);
    camera_.SetWord(0x128, GigECamApi::kBayerRG8);
    camera_.SetWord(0xA048, 1);

    ASSERT_EQ(GigECamApi::Sys_Initialize(), 0);
    quint8 count = 0;
    ASSERT_EQ(GigECamApi::Sys_GetNumOfCameras(&count), 0);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  }

  void TearDown() override {
    GigECamApi::_is_camera_open = false;
    GigECamApi::Sys_Terminate();
    GigECamApi::SetHostAddressSource(nullptr);
    UdpSocket::SetAnswerWaitMs(0);
    NoDiscoveryInterfaces();
    QFile::remove(GetDataFolder2() + "/stream.xml");
  }

  // Opens and starts the stream and records the blocks it completes.
  void OpenAndStart() {
    ASSERT_EQ(GigECamApi::StrmOpen(0, nullptr), 0);
    StreamDataController* controller = GigECamApi::StreamController();
    ASSERT_NE(controller, nullptr);
    port_ = controller->ReceivePort();
    ASSERT_NE(port_, 0);
    QObject::connect(controller, &StreamSignals::CompleteStructured, &context_,
                     [this](ushort block) { completed_ << block; }, Qt::QueuedConnection);
    ASSERT_EQ(GigECamApi::StrmStart(), 0);
  }

  void Send(const std::vector<uint8_t>& d) {
    sender_.writeDatagram(reinterpret_cast<const char*>(d.data()), qint64(d.size()), QHostAddress(cameraIp_), port_);
  }

  // Leader, the payloads in `ids` order (ids of the whole picture when
  // empty), trailer.
  void SendFrame(uint16_t block, uint32_t width, uint32_t height, QList<uint32_t> ids = {}) {
    const uint32_t size = width * height;
    const QByteArray picture = Picture(block, size);
    const uint32_t packets = (size + kPerPacket - 1) / kPerPacket;
    if (ids.isEmpty())
      for (uint32_t id = 1; id <= packets; ++id) ids << id;
    Send(gvsp::BuildLeader(block, GigECamApi::kBayerRG8, width, height));
    for (uint32_t id : ids) {
      const uint32_t at = (id - 1) * kPerPacket;
      Send(gvsp::BuildPayload(block, id, reinterpret_cast<const uint8_t*>(picture.constData()) + at,
                              std::min(kPerPacket, size - at)));
    }
    Send(gvsp::BuildTrailer(block, packets + 1, height));
  }

  bool WaitBlock(ushort block) {
    return QTest::qWaitFor([&] { return completed_.contains(block); }, 5000);
  }

  QByteArray Image(ushort index, qint64 capacity, CAM_API_STATUS* status = nullptr) {
    QByteArray out(capacity, '\x5A');
    const CAM_API_STATUS s = GigECamApi::GetImage(reinterpret_cast<uchar*>(out.data()), index, capacity);
    if (status) *status = s;
    return out;
  }

  LogCapture log_;
  ScriptedCamera camera_{ProcessLoopbackAddress()};
  quint32 cameraIp_ = 0;
  QUdpSocket sender_;
  ushort port_ = 0;
  QObject context_;
  QList<ushort> completed_;
};

TEST_F(StreamChannel, OpenPointsTheCameraHereAndSendsTheOpeningByte) {
  OpenAndStart();
  EXPECT_EQ(camera_.Word(0x0D18), cameraIp_);
  EXPECT_EQ(camera_.Word(0x0D00), port_);
  EXPECT_NE(camera_.Word(0x0B00), 0u);
  EXPECT_EQ(camera_.Word(0x0124), 1u) << "acquisition started";
  ASSERT_TRUE(QTest::qWaitFor([&] { return sender_.hasPendingDatagrams(); }, 3000));
  QByteArray tipping(int(sender_.pendingDatagramSize()), '\0');
  sender_.readDatagram(tipping.data(), tipping.size());
  EXPECT_EQ(tipping, QByteArray(1, 'A'));
  EXPECT_EQ(log_.Matching("[[CCC]] RefleshFrameBuffer  SizeChanged! 64").size(), 1);

  EXPECT_EQ(GigECamApi::StrmStop(), 0);
  EXPECT_EQ(camera_.Word(0x0144), 1u) << "acquisition stopped";
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
  EXPECT_EQ(GigECamApi::StreamController(), nullptr);
  EXPECT_EQ(camera_.Word(0x0D00), 0u);
  EXPECT_EQ(camera_.Word(0x0D18), 0u);
  EXPECT_EQ(camera_.Word(0x0B00), 0u);
  EXPECT_EQ(GigECamApi::StrmStart(), -1) << "no stream open";
}

TEST_F(StreamChannel, NoHostOnTheCamerasSubnet) {
  GigECamApi::SetHostAddressSource([] { return QList<GigECamApi::HostAddress>{{0x0A000001, 0xFF000000}}; });
  EXPECT_EQ(GigECamApi::StrmOpen(0, nullptr), -1);
  EXPECT_EQ(log_.Matching("[[CCC]] StrmOpen Get ipv4address  Retry[1/3]...").size(), 1);
  EXPECT_EQ(log_.Matching("[[CCC]] StrmOpen Get ipv4address  Retry[2/3]...").size(), 1);
  EXPECT_EQ(log_.Matching("[[CCC]] StrmOpen  error !ipv4address").size(), 1);
}

TEST_F(StreamChannel, FramesFromCraftedDatagrams) {
  OpenAndStart();
  SendFrame(1, 16, 4);
  ASSERT_TRUE(WaitBlock(1));
  CAM_API_STATUS status = -1;
  EXPECT_EQ(Image(1, 64, &status), Picture(1, 64));
  EXPECT_EQ(status, 0);

  // Packet 3 lost: its place keeps frame 1's bytes.
  SendFrame(2, 16, 4, {1, 2, 4});
  ASSERT_TRUE(WaitBlock(2));
  QByteArray expected = Picture(2, 64);
  expected.replace(32, 16, Picture(1, 64).mid(32, 16));
  EXPECT_EQ(Image(2, 64), expected);
  EXPECT_EQ(GigECamApi::StreamController()->Counters().lacked.load(), 1u);

  // Two frames back to back, and garbage between them: headers alone,
  // payloads of no frame, ids beyond the frame. Each assembly takes the
  // newest frame, so frame 3 may give way to frame 4; frame 4 comes whole.
  SendFrame(3, 16, 4, {1, 2, 3, 4, 90});
  Send(std::vector<uint8_t>(8, 0x01));
  Send(std::vector<uint8_t>(3, 0xFF));
  SendFrame(4, 16, 4, {2, 1, 3, 4});
  ASSERT_TRUE(WaitBlock(4));
  EXPECT_EQ(Image(4, 64), Picture(4, 64));

  // The same frame again is refused and logged.
  const StreamCounters& counters = GigECamApi::StreamController()->Counters();
  QTest::qWait(100);
  const uint64_t failed = counters.failed.load();
  SendFrame(4, 16, 4);
  ASSERT_TRUE(QTest::qWaitFor([&] { return counters.failed.load() > failed; }, 5000));
  EXPECT_FALSE(log_.Matching("[[CCC]] Slots-Event failed 0,").isEmpty());
  SendFrame(5, 16, 4);
  ASSERT_TRUE(WaitBlock(5));
  EXPECT_EQ(Image(5, 64), Picture(5, 64));

  // The copy never runs past the destination.
  SendFrame(6, 16, 4);
  ASSERT_TRUE(WaitBlock(6));
  QByteArray cut(16, '\x5A');
  ASSERT_EQ(GigECamApi::GetImage(reinterpret_cast<uchar*>(cut.data()), 6, 10), 0);
  EXPECT_EQ(cut, Picture(6, 64).left(10) + QByteArray(6, '\x5A'));
  // A frame already handed out is not handed out again.
  EXPECT_EQ(GigECamApi::GetImage(reinterpret_cast<uchar*>(cut.data()), 6, 10), GigECamApi::kFrameTimeout);

  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  EXPECT_EQ(GigECamApi::GetImage(nullptr, 4, 0), GigECamApi::kStreamingStopped);
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
}

TEST_F(StreamChannel, LargerRegionMakesLargerBuffers) {
  OpenAndStart();
  SendFrame(1, 16, 4);
  ASSERT_TRUE(WaitBlock(1));
  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  // Width alone changes: the buffers must grow, or the wider picture is cut.
  camera_.SetWord(0x100, 32);
  ASSERT_EQ(GigECamApi::StrmStart(), 0);
  EXPECT_EQ(log_.Matching("[[CCC]] RefleshFrameBuffer  SizeChanged! 128").size(), 1);
  SendFrame(2, 32, 4);
  ASSERT_TRUE(WaitBlock(2));
  EXPECT_EQ(Image(2, 128), Picture(2, 128));
  // A start with nothing changed keeps them.
  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  ASSERT_EQ(GigECamApi::StrmStart(), 0);
  EXPECT_EQ(log_.Matching("SizeChanged!").size(), 2);
  SendFrame(3, 32, 4);
  ASSERT_TRUE(WaitBlock(3));
  EXPECT_EQ(Image(3, 128), Picture(3, 128));
  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
}

TEST_F(StreamChannel, StartRefusedWithoutTheRegisterCheck) {
  camera_.SetWord(0xA048, 0);
  ASSERT_EQ(GigECamApi::StrmOpen(0, nullptr), 0);
  EXPECT_EQ(GigECamApi::StrmStart(), GigECamApi::kRegisterCheckFailed);
  EXPECT_FALSE(GigECamApi::_is_streaming);
  EXPECT_EQ(log_.Matching("[[CCC]] StrmStart  pDeviceRegistersCheck == 0").size(), 1);
  camera_.SetWord(0x0D04, 36);  // a packet that carries no image bytes
  camera_.SetWord(0xA048, 1);
  EXPECT_EQ(GigECamApi::StrmStart(), GigECamApi::kStreamBuffersNotSet);
  EXPECT_FALSE(GigECamApi::_is_streaming);
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
}

}  // namespace
