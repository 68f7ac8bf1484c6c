// The camera API's stream channel on loopback: a scripted camera answers the
// control side, the test sends crafted GVSP datagrams to the stream socket,
// and the receiver and assembler threads turn them into frames. Every case
// runs on both read paths: the UDP socket and the packet ring.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTest>
#include <QSemaphore>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <memory>
#include <vector>

#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "GigECamApi.h"
#include "GvcpProtocol.h"
#include "GvspProtocol.h"
#include "NeedsTools.h"
#include "PacketRing.h"
#include "ScriptedCamera.h"
#include "StreamDataController.h"
#include "TestSupport.h"
#include "ThreadPolicy.h"
#include "UdpSocket.h"

namespace {

constexpr uint32_t kChannelPerPacket = 16;
constexpr uint32_t kChannelPacketSize = 36 + kChannelPerPacket;

const char kChannelDescription[] = R"(<?xml version="1.0" encoding="utf-8"?>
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
  <IntReg Name="OffsetXReg"><Address>0x108</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="OffsetYReg"><Address>0x10c</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="AcquisitionStartReg"><Address>0x124</Address><Length>4</Length><AccessMode>WO</AccessMode></IntReg>
  <IntReg Name="PixelFormatReg"><Address>0x128</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="PixelSizeReg"><Address>0x140</Address><Length>4</Length><AccessMode>RO</AccessMode></IntReg>
  <IntReg Name="AcquisitionStopReg"><Address>0x144</Address><Length>4</Length><AccessMode>WO</AccessMode></IntReg>
)";
// The vendor's register check, named without an address: the program's
// fixed registers stand for it.
const char kRegisterCheck[] = R"(
  <IntReg Name="DeviceRegistersCheckReg"><pAddress>CheckAddress</pAddress><Length>4</Length><AccessMode>WO</AccessMode></IntReg>
  <IntReg Name="DeviceRegistersValidReg"><pAddress>ValidAddress</pAddress><Length>4</Length><AccessMode>RO</AccessMode></IntReg>
)";
const char kDescriptionEnd[] = "</RegisterDescription>\n";

// A camera described in standard features only, as most makers do: none of
// the program's register names, no register check, no pixel size register,
// and a stop command that writes 0 where the start writes 1.
const char kStandardDescription[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Standard" VendorName="Test">
  <Integer Name="Width"><pValue>WidthRegister</pValue></Integer>
  <IntReg Name="WidthRegister"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <Integer Name="Height"><pValue>HeightRegister</pValue></Integer>
  <IntReg Name="HeightRegister"><Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <Integer Name="OffsetX"><pValue>OffsetXRegister</pValue></Integer>
  <IntReg Name="OffsetXRegister"><Address>0x108</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <Integer Name="OffsetY"><pValue>OffsetYRegister</pValue></Integer>
  <IntReg Name="OffsetYRegister"><Address>0x10c</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <Enumeration Name="PixelFormat">
    <EnumEntry Name="BayerRG8"><Value>17301513</Value></EnumEntry>
    <pValue>PixelFormatRegister</pValue>
  </Enumeration>
  <IntReg Name="PixelFormatRegister"><Address>0x128</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <Command Name="AcquisitionStart"><pValue>AcquisitionCommand</pValue><CommandValue>1</CommandValue></Command>
  <Command Name="AcquisitionStop"><pValue>AcquisitionCommand</pValue><CommandValue>0</CommandValue></Command>
  <IntReg Name="AcquisitionCommand"><Address>0x124</Address><Length>4</Length><AccessMode>WO</AccessMode></IntReg>
</RegisterDescription>
)";

// Byte i of block b's picture: b * 64 + i (mod 256).
QByteArray Picture(uint16_t block, uint32_t size) {
  QByteArray p(size, '\0');
  for (uint32_t i = 0; i < size; ++i) p[i] = static_cast<char>(block * 64 + i);
  return p;
}

// true: the packet ring where it can be made; false: the UDP socket alone.
class StreamChannel : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam())
      qunsetenv("KA7_STREAM_RING");
    else
      qputenv("KA7_STREAM_RING", "0");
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
    ASSERT_NO_FATAL_FAILURE(WriteDescription(true));
    camera_.SetString(0x200, "Local:stream.xml;100000;10", 512);
    ASSERT_TRUE(sender_.bind(QHostAddress(address), 0));
    camera_.SetWord(0x0D1C, sender_.localPort());
    camera_.SetWord(0x0D04, kChannelPacketSize);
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
    qunsetenv("KA7_STREAM_RING");
  }

  static void WriteDescription(bool registerCheck) {
    WriteDescription(QByteArray(kChannelDescription) + (registerCheck ? kRegisterCheck : "") + kDescriptionEnd);
  }
  static void WriteDescription(const QByteArray& xml) {
    QDir().mkpath(GetDataFolder2());
    QFile file(GetDataFolder2() + "/stream.xml");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml);
  }

  // The ring is made on the receiver thread once the camera is known.
  bool RingActive(int waitMs) {
    return QTest::qWaitFor(
        [] {
          UdpSocket* s = GigECamApi::StreamSocket();
          return s && s->RingActive();
        },
        waitMs);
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
    if (GetParam() && HasNetRaw()) {
      EXPECT_TRUE(RingActive(2000));
    } else {
      EXPECT_FALSE(RingActive(100));
    }
  }

  void Send(const std::vector<uint8_t>& d) {
    sender_.writeDatagram(reinterpret_cast<const char*>(d.data()), qint64(d.size()), QHostAddress(cameraIp_), port_);
  }

  // Leader, the payloads in `ids` order (ids of the whole picture when
  // empty), trailer.
  void SendFrame(uint16_t block, uint32_t width, uint32_t height, QList<uint32_t> ids = {}) {
    const uint32_t size = width * height;
    const QByteArray picture = Picture(block, size);
    const uint32_t packets = (size + kChannelPerPacket - 1) / kChannelPerPacket;
    if (ids.isEmpty())
      for (uint32_t id = 1; id <= packets; ++id) ids << id;
    Send(gvsp::BuildLeader(block, GigECamApi::kBayerRG8, width, height));
    for (uint32_t id : ids) {
      const uint32_t at = (id - 1) * kChannelPerPacket;
      Send(gvsp::BuildPayload(block, id, reinterpret_cast<const uint8_t*>(picture.constData()) + at,
                              std::min(kChannelPerPacket, size - at)));
    }
    Send(gvsp::BuildTrailer(block, packets + 1, height));
  }

  // The assembler has ended each run it began (a run ends once no frame came
  // for its idle time).
  bool AssemblerIdle() {
    return QTest::qWaitFor(
        [&] { return log_.Matching("[[CCC]] StructFrame OUT").size() == log_.Matching("[[CCC]] StructFrame IN").size(); },
        5000);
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

TEST_P(StreamChannel, OpenPointsTheCameraHereAndSendsTheOpeningByte) {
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

// A camera let go without a word while it streamed (it stopped answering)
// may still be sending toward the stream it had: opened again, its
// acquisition is stopped and its channel closed first, so that the next
// start is a start. An open after an ordinary close writes neither.
TEST_P(StreamChannel, ACameraLetGoWhileItStreamedIsStoppedWhenOpenedAgain) {
  const auto writes = [this](uint32_t address) {
    return camera_.CountRequests(
        [address](const SeenRequest& r) { return r.command == gvcp::WRITEREG_CMD && r.address == address; });
  };
  // The heartbeat's reads (control privilege, version) go on until the drop
  // switches it off, and a beat under way then still ends: no word of the drop.
  const auto notHeartbeat = [](const SeenRequest& r) {
    return r.command != gvcp::READREG_CMD || (r.address != 0x0A00 && r.address != 0x0000);
  };
  OpenAndStart();
  camera_.ClearRequests();
  GigECamApi::CamDrop();
  // The drop ends the heartbeat; once it has ended, every read it sent has been
  // answered, so the camera's record is complete.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log_.Matching("[[CCC]] HeartBeat Loop OUT").isEmpty(); }, 5000));
  EXPECT_EQ(camera_.CountRequests(notHeartbeat), 0u) << "something said to a camera that went";
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_EQ(writes(0x0144), 1u) << "acquisition not stopped";
  EXPECT_EQ(camera_.Word(0x0144), 1u);
  EXPECT_EQ(camera_.Word(0x0D00), 0u) << "stream channel not closed";
  EXPECT_EQ(log_.Matching("[[CCC]] GigECamApi::CamOpen  the stream it had when let go: acquisition stopped, "
                          "channel closed")
                .size(),
            1);
  ASSERT_EQ(GigECamApi::CamClose(0), 0);
  camera_.ClearRequests();
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_EQ(writes(0x0144), 0u) << "a stop written after an ordinary close";
}

TEST_P(StreamChannel, NoHostOnTheCamerasSubnet) {
  GigECamApi::SetHostAddressSource([] { return QList<GigECamApi::HostAddress>{{0x0A000001, 0xFF000000}}; });
  EXPECT_EQ(GigECamApi::StrmOpen(0, nullptr), -1);
  EXPECT_EQ(log_.Matching("[[CCC]] StrmOpen Get ipv4address  Retry[1/3]...").size(), 1);
  EXPECT_EQ(log_.Matching("[[CCC]] StrmOpen Get ipv4address  Retry[2/3]...").size(), 1);
  EXPECT_EQ(log_.Matching("[[CCC]] StrmOpen  error !ipv4address").size(), 1);
}

TEST_P(StreamChannel, FramesFromCraftedDatagrams) {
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
  // Once the assembler has ended its run, what the garbage counted is in.
  const StreamCounters& counters = GigECamApi::StreamController()->Counters();
  ASSERT_TRUE(AssemblerIdle());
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

// Frames handed over instead of copied: the block is the frame's, it keeps its
// bytes for as long as it is held however many frames come after, and frames
// that came and went before the front end asked are counted.
TEST_P(StreamChannel, FramesHandedOverKeepTheirBytesWhileHeld) {
  OpenAndStart();
  SendFrame(1, 16, 4);
  ASSERT_TRUE(WaitBlock(1));
  PixelRef first;
  ASSERT_EQ(GigECamApi::TakeImage(1, &first), 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(first->data()), 64), Picture(1, 64));
  // Frames in plenty pass while the first is held: every buffer turns over.
  for (uint16_t block = 2; block <= 12; ++block) {
    SendFrame(block, 16, 4);
    ASSERT_TRUE(WaitBlock(block)) << block;
  }
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(first->data()), 64), Picture(1, 64)) << "held, never written";
  PixelRef latest;
  ASSERT_EQ(GigECamApi::TakeImage(12, &latest), 0);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(latest->data()), 64), Picture(12, 64));
  EXPECT_NE(latest.get(), first.get());
  EXPECT_EQ(GigECamApi::StreamController()->Buffers().passedOver.load(), 10u) << "frames 2 to 11 were never asked for";
  EXPECT_EQ(GigECamApi::StreamController()->Buffers().noFreeBlock.load(), 0u);
  // A frame already handed out is not handed out again.
  PixelRef again;
  EXPECT_EQ(GigECamApi::TakeImage(12, &again), GigECamApi::kFrameTimeout);
  EXPECT_FALSE(again);
  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  EXPECT_EQ(GigECamApi::TakeImage(13, &again), GigECamApi::kStreamingStopped);
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
  // The blocks outlive the stream's buffers as long as they are held.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(first->data()), 64), Picture(1, 64));
}

TEST_P(StreamChannel, StreamTakenOnlyFromTheCamera) {
  OpenAndStart();
  // Another host on the camera's subnet aims a whole frame at the stream port.
  QUdpSocket stranger;
  ASSERT_TRUE(stranger.bind(QHostAddress(QString::fromStdString(ProcessLoopbackAddress(1))), 0));
  const auto sendFrom = [&](QUdpSocket& from, uint16_t block) {
    const QByteArray picture = Picture(block, 64);
    std::vector<std::vector<uint8_t>> d = {gvsp::BuildLeader(block, GigECamApi::kBayerRG8, 16, 4)};
    for (uint32_t id = 1; id <= 4; ++id)
      d.push_back(gvsp::BuildPayload(block, id, reinterpret_cast<const uint8_t*>(picture.constData()) + (id - 1) * 16, 16));
    d.push_back(gvsp::BuildTrailer(block, 5, 4));
    for (const auto& datagram : d)
      from.writeDatagram(reinterpret_cast<const char*>(datagram.data()), qint64(datagram.size()),
                         QHostAddress(cameraIp_), port_);
  };
  sendFrom(stranger, 7);
  if (!GetParam()) {
    // The camera's own address from another port is not the camera's stream either.
    QUdpSocket otherPort;
    ASSERT_TRUE(otherPort.bind(QHostAddress(cameraIp_), 0));
    sendFrom(otherPort, 8);
  }
  SendFrame(9, 16, 4);
  ASSERT_TRUE(WaitBlock(9));
  EXPECT_FALSE(completed_.contains(7));
  EXPECT_FALSE(completed_.contains(8));
  EXPECT_EQ(Image(9, 64), Picture(9, 64));
  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
}

TEST_P(StreamChannel, FloodWhileTheAssemblerIsBusyQueuesNoBacklog) {
  OpenAndStart();
  StreamDataController* controller = GigECamApi::StreamController();
  // Hold the assembler's thread while a burst of small frames comes in.
  auto started = std::make_shared<QSemaphore>();
  auto release = std::make_shared<QSemaphore>();
  auto* blocker = new QObject;
  blocker->moveToThread(controller->StructureThread());
  QMetaObject::invokeMethod(
      blocker,
      [blocker, started, release] {
        started->release();
        release->tryAcquire(1, 10000);
        blocker->deleteLater();
      },
      Qt::QueuedConnection);
  ASSERT_TRUE(started->tryAcquire(1, 5000));
  constexpr uint16_t kFrames = 60;
  for (uint16_t block = 1; block <= kFrames; ++block) SendFrame(block, 16, 4);
  // Wait until the receiver has read them all: of the frames that came while
  // the assembler was held, those beyond what the other buffers hold are dropped.
  constexpr uint16_t kWaiting = StreamBuffers::kCount - 1;
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->Buffers().droppedRaw.load() >= kFrames - kWaiting; }, 5000))
      << controller->Buffers().droppedRaw.load();
  release->release();
  ASSERT_TRUE(WaitBlock(kFrames));
  // After its run the assembler assembles nothing more.
  ASSERT_TRUE(AssemblerIdle());
  QCoreApplication::processEvents();
  // One wake-up was queued while the assembler was held, not one per frame;
  // the frames that waited are assembled, no more.
  EXPECT_LE(log_.Matching("[[CCC]] StructFrame IN").size(), 3);
  EXPECT_LE(completed_.size(), qsizetype{kWaiting});
  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
}

// While frames keep coming, the assembler waits for each next one instead of
// being woken through its thread's event loop per frame; the stop returns it.
TEST_P(StreamChannel, AStreamWakesTheAssemblerThroughItsEventLoopOnce) {
  OpenAndStart();
  constexpr uint16_t kFrames = 8;
  for (uint16_t block = 1; block <= kFrames; ++block) {
    SendFrame(block, 16, 4);
    ASSERT_TRUE(WaitBlock(block));
  }
  EXPECT_EQ(log_.Matching("[[CCC]] StructFrame IN").size(), 1);
  EXPECT_EQ(log_.Matching("[[CCC]] StructFrame OUT").size(), 0) << "still waiting for the next frame";
  EXPECT_EQ(GigECamApi::StreamController()->Counters().complete.load(), uint64_t{kFrames});
  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  // Well before its idle time runs out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return log_.Matching("[[CCC]] StructFrame OUT").size() == 1; },
                              FrameDataStructure::kIdleWaitMs - 100));
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
}

// Woken by the receiver for every frame, the assembler does not cut into it
// on a busy processor: it runs once the receiver sleeps.
TEST_P(StreamChannel, TheAssemblerDoesNotCutIntoTheReceiverWhenWoken) {
  OpenAndStart();
  auto* probe = new QObject;
  probe->moveToThread(GigECamApi::StreamController()->StructureThread());
  auto answer = std::make_shared<std::atomic<int>>(-1);
  QMetaObject::invokeMethod(
      probe,
      [probe, answer] {
        *answer = ka7::platform::RunsWithoutPreemptingOnWakeUp() ? 1 : 0;
        probe->deleteLater();
      },
      Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer->load() >= 0; }, 5000));
  EXPECT_EQ(answer->load(), 1);
  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
}

// Between frames the receiver sleeps until the next datagram comes or the
// stream stops, not in slices that wake it for nothing; the stop still ends
// its wait at once instead of at the wait's bound.
TEST_P(StreamChannel, AnIdleStreamSleepsUntilTheNextDatagramOrTheStop) {
  OpenAndStart();
  SendFrame(1, 16, 4);
  ASSERT_TRUE(WaitBlock(1));
  const uint64_t waitsBefore = UdpSocket::StreamCounts().waits.load();
  QTest::qWait(400);
  // Slices of a few ms would have woken it dozens of times.
  EXPECT_LE(UdpSocket::StreamCounts().waits.load() - waitsBefore, 3u);
  SendFrame(2, 16, 4);
  ASSERT_TRUE(WaitBlock(2));
  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  QElapsedTimer sinceStop;
  sinceStop.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return log_.Matching("[[CCC]] SlotsReceivePackets OUT").size() == 1; }, 5000));
  EXPECT_LT(sinceStop.elapsed(), UdpSocket::kRingWaitMs - 100);
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
}


TEST_P(StreamChannel, LargerRegionMakesLargerBuffers) {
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

TEST_P(StreamChannel, StartRefusedWithoutTheRegisterCheck) {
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

// The camera described in standard features that reports no subnet mask:
// the stream goes to the host on its network all the same, the start asks
// no register check of a camera that has none (nor at the vendor's
// addresses), the pixel size comes from the pixel format, and start and stop
// write the values of its commands.
TEST_P(StreamChannel, CameraOfStandardFeaturesStreams) {
  ASSERT_EQ(GigECamApi::CamClose(0), 0);
  ASSERT_NO_FATAL_FAILURE(WriteDescription(QByteArray(kStandardDescription)));
  camera_.SetSubnetMask(0);
  quint8 count = 0;
  ASSERT_EQ(GigECamApi::Sys_GetNumOfCameras(&count), 0);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  // What the vendor's check address and the own pixel size address hold is not asked.
  camera_.SetWord(0xA048, 0);
  camera_.SetWord(0x140, 4);
  camera_.ClearRequests();
  ASSERT_NO_FATAL_FAILURE(OpenAndStart());
  EXPECT_EQ(camera_.Word(0x0D18), cameraIp_) << "the stream comes here";
  EXPECT_EQ(camera_.Word(0x0124), 1u) << "started by its command";
  EXPECT_EQ(camera_.CountRequests([](const SeenRequest& r) {
              return (r.address >= 0xA000 && r.address < 0xB000) || r.address == 0x140;
            }),
            0u);
  EXPECT_EQ(log_.Matching("[[CCC]] StrmStart  no register check on this camera: taken as passed").size(), 1);
  SendFrame(1, 16, 4);
  ASSERT_TRUE(WaitBlock(1));
  EXPECT_EQ(Image(1, 64), Picture(1, 64)) << "one byte per pixel, as its pixel format says";
  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  EXPECT_EQ(camera_.Word(0x0124), 0u) << "stopped by its command's value";
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
}

// Frames sent straight onto the loopback interface, as a camera's would
// arrive, for headers a UDP socket cannot send.
class LoopbackInjector {
 public:
  LoopbackInjector() {
    fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    to_.sll_family = AF_PACKET;
    to_.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    to_.sll_halen = 6;
  }
  ~LoopbackInjector() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0 && to_.sll_ifindex > 0; }
  void Send(const std::vector<uint8_t>& frame) {
    ::sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
  }

 private:
  int fd_ = -1;
  sockaddr_ll to_{};
};

void PutFrame16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = uint8_t(v >> 8);
  f[at + 1] = uint8_t(v);
}

using StreamRing = StreamChannel;

// A frame whose datagrams keep coming over several of the ring's blocks is
// waited for in one sleep as long as the rest of a frame took before,
// instead of a wake-up per block; a frame whose rest comes later than that,
// or sooner, is still taken whole.
TEST_P(StreamRing, AFrameOverSeveralBlocksIsWaitedForInOneSleep) {
  if (!HasNetRaw()) KA7_SKIP_FOR_WANT_OF(true, "no CAP_NET_RAW here (root has it): no packet ring");
  constexpr uint32_t kWidth = 16, kHeight = 16, kSize = kWidth * kHeight, kPackets = kSize / kChannelPerPacket;
  camera_.SetWord(0x104, kHeight);
  OpenAndStart();
  // The payloads evenly over `spreadMs`, as a camera paces a frame's burst.
  const auto paced = [&](uint16_t block, int spreadMs) {
    const QByteArray picture = Picture(block, kSize);
    Send(gvsp::BuildLeader(block, GigECamApi::kBayerRG8, kWidth, kHeight));
    for (uint32_t id = 1; id <= kPackets; ++id) {
      Send(gvsp::BuildPayload(block, id, reinterpret_cast<const uint8_t*>(picture.constData()) + (id - 1) * kChannelPerPacket,
                              kChannelPerPacket));
      QThread::usleep(static_cast<unsigned long>(spreadMs) * 1000 / kPackets);
    }
    Send(gvsp::BuildTrailer(block, kPackets + 1, kHeight));
  };
  const UdpSocket::StreamIoCounts& io = UdpSocket::StreamCounts();
  const int spread = 3 * int(PacketRing::kRetireMs);
  // The first frames teach the reader how long the rest takes.
  uint16_t block = 1;
  for (; block <= 3; ++block) {
    paced(block, spread);
    ASSERT_TRUE(WaitBlock(block));
  }
  const uint64_t napsBefore = io.naps.load();
  constexpr int kFrames = 10;
  std::vector<uint64_t> wakeUps;
  for (int i = 0; i < kFrames; ++i, ++block) {
    const uint64_t waits = io.waits.load(), naps = io.naps.load();
    paced(block, spread);
    ASSERT_TRUE(WaitBlock(block));
    EXPECT_EQ(Image(block, kSize), Picture(block, kSize));
    QTest::qWait(20);
    wakeUps.push_back(io.waits.load() - waits - (io.naps.load() - naps));
  }
  // Woken per block, the reader waits for the frame's first block and then
  // for each of at least two more (four waits a frame here), every frame;
  // sleeping for the rest, it waits for the first block, then once more now
  // and then when the sleep was too short. A frame the machine's load has
  // stretched past what was learnt wakes it more often: the typical frame
  // tells which reader this is.
  const uint64_t naps = io.naps.load() - napsBefore;
  std::vector<uint64_t> sorted = wakeUps;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_LE(sorted[kFrames / 2], 2u) << naps << " naps; wake-ups per frame: "
                                     << ::testing::PrintToString(wakeUps);
  EXPECT_GE(naps, uint64_t{kFrames / 2});
  // Later than learnt, then sooner: taken whole all the same.
  for (const int spreadMs : {3 * spread, 0, spread / 3}) {
    paced(block, spreadMs);
    ASSERT_TRUE(WaitBlock(block)) << spreadMs;
    EXPECT_EQ(Image(block, kSize), Picture(block, kSize)) << spreadMs;
    ++block;
  }
  EXPECT_EQ(GigECamApi::StreamController()->Counters().lacked.load(), 0u);
  EXPECT_EQ(GigECamApi::StreamController()->Counters().failed.load(), 0u);
  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
}

TEST_P(StreamRing, TakesOnlyTheCamerasWellFormedDatagrams) {
  if (!HasNetRaw()) KA7_SKIP_FOR_WANT_OF(true, "no CAP_NET_RAW here (root has it): no packet ring");
  LoopbackInjector inject;
  ASSERT_TRUE(inject.ok());
  OpenAndStart();
  ASSERT_TRUE(RingActive(0));
  // A frame whose every packet is well formed, with foreign and malformed
  // ones between them carrying bytes that would spoil the picture.
  const QByteArray picture = Picture(7, 64);
  const auto payload = [&](uint32_t id) {
    return gvsp::BuildPayload(7, id, reinterpret_cast<const uint8_t*>(picture.constData()) + (id - 1) * kChannelPerPacket,
                              kChannelPerPacket);
  };
  const std::vector<uint8_t> spoiler = gvsp::BuildPayload(7, 2, std::vector<uint8_t>(kChannelPerPacket, 0xEE).data(), kChannelPerPacket);
  const uint64_t refusedBefore = UdpSocket::StreamCounts().refused.load();

  Send(gvsp::BuildLeader(7, GigECamApi::kBayerRG8, 16, 4));
  Send(payload(1));
  // From another sender, and from the camera to another port.
  QUdpSocket foreign;
  ASSERT_TRUE(foreign.bind(QHostAddress(QString::fromStdString(ProcessLoopbackAddress(1))), 0));
  foreign.writeDatagram(reinterpret_cast<const char*>(spoiler.data()), qint64(spoiler.size()), QHostAddress(cameraIp_),
                        port_);
  sender_.writeDatagram(reinterpret_cast<const char*>(spoiler.data()), qint64(spoiler.size()), QHostAddress(cameraIp_),
                        port_ + 1);
  const uint16_t source = sender_.localPort();
  const auto frame = [&](const std::vector<uint8_t>& p, int options = 0) {
    return EthernetUdpFrame(cameraIp_, cameraIp_, source, port_, p, options);
  };
  // A UDP length beyond its IP datagram, below the UDP header, an IP total
  // beyond the frame, a fragment, and a header too short to be IPv4.
  std::vector<uint8_t> f = frame(spoiler);
  PutFrame16(f, 14 + 20 + 4, uint16_t(8 + spoiler.size() + 1));
  inject.Send(f);
  f = frame(spoiler);
  PutFrame16(f, 14 + 20 + 4, 4);
  inject.Send(f);
  f = frame(spoiler);
  PutFrame16(f, 14 + 2, uint16_t(f.size()));
  inject.Send(f);
  f = frame(spoiler);
  PutFrame16(f, 14 + 6, 0x2000);
  inject.Send(f);
  f = frame(spoiler);
  f[14] = 0x43;
  inject.Send(f);
  f = frame(spoiler);
  f.resize(30);
  inject.Send(f);
  // Well formed, though odd: IP options before the UDP header.
  inject.Send(frame(payload(2), 3));
  Send(payload(3));
  Send(payload(4));
  Send(gvsp::BuildTrailer(7, 5, 4));

  ASSERT_TRUE(WaitBlock(7));
  EXPECT_EQ(Image(7, 64), picture);
  const StreamCounters& counters = GigECamApi::StreamController()->Counters();
  EXPECT_EQ(counters.lacked.load() + counters.failed.load(), 0u);
  // The first three pass the kernel's filter and are refused on reading.
  EXPECT_EQ(UdpSocket::StreamCounts().refused.load() - refusedBefore, 3u);
  // The UDP socket, still bound to the port, keeps nothing of the stream.
  char byte = 0;
  const int udp = static_cast<int>(GigECamApi::StreamSocket()->socketDescriptor());
  EXPECT_LT(::recv(udp, &byte, 1, MSG_PEEK | MSG_DONTWAIT), 0);
  // A stop wakes the waiting reader at once, not when its wait runs out.
  QElapsedTimer stop;
  stop.start();
  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log_.Matching("[[CCC]] SlotsReceivePackets OUT").isEmpty(); }, 2000));
  EXPECT_LT(stop.elapsed(), UdpSocket::kRingWaitMs / 2);
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
}

using StreamFallback = StreamChannel;

TEST_P(StreamFallback, UdpSocketWhenNoRingCanBeMade) {
  {
    WithoutNetRaw lowered;  // the receiver thread starts without it
    ASSERT_FALSE(HasNetRaw());
    ASSERT_EQ(GigECamApi::StrmOpen(0, nullptr), 0);
  }
  StreamDataController* controller = GigECamApi::StreamController();
  port_ = controller->ReceivePort();
  QObject::connect(controller, &StreamSignals::CompleteStructured, &context_,
                   [this](ushort block) { completed_ << block; }, Qt::QueuedConnection);
  ASSERT_EQ(GigECamApi::StrmStart(), 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !log_.Matching("[[CCC]] Stream read from the UDP socket (no packet ring: ").isEmpty(); }, 2000));
  EXPECT_EQ(log_.Matching("no packet ring").size(), 1);
  EXPECT_FALSE(RingActive(0));
  SendFrame(1, 16, 4);
  ASSERT_TRUE(WaitBlock(1));
  EXPECT_EQ(Image(1, 64), Picture(1, 64));
  ASSERT_EQ(GigECamApi::StrmStop(), 0);
  EXPECT_EQ(GigECamApi::StrmClose(), 0);
}

std::string PathName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Ring" : "Udp"; }

INSTANTIATE_TEST_SUITE_P(Paths, StreamChannel, ::testing::Bool(), PathName);
INSTANTIATE_TEST_SUITE_P(Paths, StreamRing, ::testing::Values(true), PathName);
INSTANTIATE_TEST_SUITE_P(Paths, StreamFallback, ::testing::Values(true), PathName);

}  // namespace
