// The control socket against a scripted camera on a loopback address of this
// test process: register words, access rules, strings by READMEM, request ids
// on the wire, and answers that are late, stale or from somewhere else.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QUdpSocket>
#include <atomic>
#include <bit>
#include <chrono>
#include <thread>

#include "AppConfig.h"
#include "Defaults.h"
#include "GvcpProtocol.h"
#include "ScriptedCamera.h"
#include "TestSupport.h"
#include "UdpSocket.h"

namespace {

uint MiscFor(quint8 access) { return uint{access} << 24; }

// Answers are waited for this long where the time itself is not under test,
// so that a loaded machine cannot fail a test.
constexpr int kSocketPatienceMs = 2000;

class UdpSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings();
    UdpSocket::SetAnswerWaitMs(kSocketPatienceMs);
    ASSERT_TRUE(camera_.ok()) << "cannot bind " << camera_.address() << ":3956";
    QHostAddress host(QString::fromStdString(camera_.address()));
    const quint32 v = host.toIPv4Address();
    const quint8 ip[4] = {quint8(v >> 24), quint8(v >> 16), quint8(v >> 8), quint8(v)};
    ASSERT_TRUE(socket_.SetIpAddress(ip));
    socket_.SetRegisterData("Word", 2, "0x100", 4, MiscFor(2));
    socket_.SetRegisterData("Other", 2, "0x104", 4, MiscFor(2));
    socket_.SetRegisterData("Float", 1, "0x108", 4, MiscFor(2));
    socket_.SetRegisterData("Masked", 3, "0x10C", 4, MiscFor(2));
    socket_.SetRegisterData("WriteOnly", 2, "0x110", 4, MiscFor(0));
    socket_.SetRegisterData("ReadOnly", 2, "0x114", 4, MiscFor(1));
    socket_.SetRegisterData("AtZero", 2, "0x0", 4, MiscFor(2));
    socket_.SetRegisterData("Text", 0, "0x48", 32, MiscFor(1));
    socket_.SetRegisterData("Decimal", 2, "256", 4, MiscFor(2));
  }

  void TearDown() override { UdpSocket::SetAnswerWaitMs(0); }

  size_t Count(uint16_t command) const {
    return camera_.CountRequests([command](const SeenRequest& r) { return r.command == command; });
  }

  ScriptedCamera camera_{ProcessLoopbackAddress()};
  UdpSocket socket_;
};

TEST_F(UdpSocketTest, TypedReadsTakeBigEndianWordsAtTheirOffsets) {
  camera_.SetWord(0x100, 0x11223344);
  camera_.SetWord(0x108, std::bit_cast<uint32_t>(-2.75f));
  quint8 b = 0;
  quint16 h = 0;
  quint32 w = 0;
  float f = 0;
  bool bit = true;
  EXPECT_EQ(socket_.GetRegI32("Word", &w), 0);
  EXPECT_EQ(w, 0x11223344u);
  EXPECT_EQ(socket_.GetRegI32("Decimal", &w), 0);  // "256" is the same register as "0x100"
  EXPECT_EQ(w, 0x11223344u);
  EXPECT_EQ(socket_.GetRegI8("Word", &b), 0);
  EXPECT_EQ(b, 0x44);  // least significant byte by default
  EXPECT_EQ(socket_.GetRegI8("Word", &b, 0), 0);
  EXPECT_EQ(b, 0x11);
  EXPECT_EQ(socket_.GetRegI16("Word", &h), 0);
  EXPECT_EQ(h, 0x3344);  // low half by default
  EXPECT_EQ(socket_.GetRegI16("Word", &h, 0), 0);
  EXPECT_EQ(h, 0x1122);
  EXPECT_EQ(socket_.GetRegI8("Word", &b, 4), -1);  // beyond the word read
  EXPECT_EQ(socket_.GetRegB("Word", &bit, 0), 0);
  EXPECT_FALSE(bit);  // 0x1... top bit clear
  EXPECT_EQ(socket_.GetRegB("Word", &bit, 3), 0);
  EXPECT_TRUE(bit);
  EXPECT_EQ(socket_.GetRegB("Word", &bit, 32), -1);
  EXPECT_EQ(socket_.GetRegF("Float", &f), 0);
  EXPECT_FLOAT_EQ(f, -2.75f);
  camera_.SetWord(0x104, 0xCAFEF00D);
  EXPECT_EQ(socket_.GetRegI32("Word", &w, 4), 0);  // address increment
  EXPECT_EQ(w, 0xCAFEF00Du);
  for (const SeenRequest& r : camera_.Requests()) EXPECT_EQ(r.command, gvcp::READREG_CMD);
}

TEST_F(UdpSocketTest, TypedWritesSendBigEndianWords) {
  const struct {
    std::function<CAM_API_STATUS()> write;
    uint32_t address, word;
  } cases[] = {
      {[&] { return socket_.SetRegI8("Word", 0x7F); }, 0x100, 0x0000007F},
      {[&] { return socket_.SetRegI16("Word", 0xABCD); }, 0x100, 0x0000ABCD},
      {[&] { return socket_.SetRegI32("Word", 0x01020304); }, 0x100, 0x01020304},
      {[&] { return socket_.SetRegI32("Word", 0x0A0B0C0D, 4); }, 0x104, 0x0A0B0C0D},
      {[&] { return socket_.SetRegF("Float", 5.0f); }, 0x108, 0x40A00000},
      {[&] { return socket_.SetRegA("Masked", QByteArray::fromHex("0a4d0001")); }, 0x10C, 0x0A4D0001},
      {[&] { return socket_.SetRegI32("WriteOnly", 9); }, 0x110, 9},
  };
  for (const auto& c : cases) {
    camera_.ClearRequests();
    ASSERT_EQ(c.write(), 0);
    ASSERT_EQ(camera_.Requests().size(), 1u);
    EXPECT_EQ(camera_.Requests()[0].command, gvcp::WRITEREG_CMD);
    EXPECT_EQ(camera_.Requests()[0].address, c.address);
    EXPECT_EQ(camera_.Word(c.address), c.word);
  }
  // A value that is not one register word is not sent.
  camera_.ClearRequests();
  EXPECT_EQ(socket_.SetRegA("Word", QByteArray("abc")), -1);
  EXPECT_TRUE(camera_.Requests().empty());
}

TEST_F(UdpSocketTest, SetRegBWritesOnlyAChangedBit) {
  camera_.SetWord(0x10C, 0x80000001);
  EXPECT_EQ(socket_.SetRegB("Masked", true, 0), 0);
  EXPECT_EQ(socket_.SetRegB("Masked", true, 31), 0);
  EXPECT_EQ(Count(gvcp::WRITEREG_CMD), 0u);
  EXPECT_EQ(socket_.SetRegB("Masked", false, 31), 0);
  EXPECT_EQ(Count(gvcp::WRITEREG_CMD), 1u);
  EXPECT_EQ(camera_.Word(0x10C), 0x80000000u);
}

TEST_F(UdpSocketTest, AccessRulesRefuseWithoutSending) {
  quint32 w = 0;
  EXPECT_EQ(socket_.GetRegI32("WriteOnly", &w), -1);
  EXPECT_EQ(socket_.SetRegI32("ReadOnly", 1), -1);
  EXPECT_EQ(socket_.GetRegI32("Missing", &w), -1);
  EXPECT_EQ(socket_.SetRegI32("Missing", 1), -1);
  EXPECT_EQ(socket_.SetRegI32("AtZero", 1), -1);  // a write to address 0 is refused
  EXPECT_EQ(socket_.GetRegI32("Word", nullptr), -1);
  EXPECT_TRUE(camera_.Requests().empty());
  EXPECT_EQ(socket_.GetRegI32("ReadOnly", &w), 0);  // read-only reads
}

TEST_F(UdpSocketTest, StringRegistersAreReadByReadmem) {
  camera_.SetString(0x48, "Fake Vendor", 32);
  QString text;
  ASSERT_EQ(socket_.GetRegS("Text", &text), 0);
  EXPECT_EQ(text, "Fake Vendor");
  QByteArray raw;
  ASSERT_EQ(socket_.GetRegA("Text", &raw), 0);
  EXPECT_EQ(raw.size(), 32);
  const auto seen = camera_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].command, gvcp::READMEM_CMD);
  EXPECT_EQ(seen[0].address, 0x48u);
  EXPECT_EQ(seen[0].count, 32);
}

TEST_F(UdpSocketTest, RequestIdsOnTheWireWrapFrom65535ToOne) {
  socket_.SetLastRequestId(65534);
  quint32 w = 0;
  ASSERT_EQ(socket_.GetRegI32("Word", &w), 0);
  ASSERT_EQ(socket_.GetRegI32("Word", &w), 0);
  ASSERT_EQ(socket_.SetRegI32("Word", 1), 0);
  const auto seen = camera_.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].reqId, 65535);
  EXPECT_EQ(seen[1].reqId, 1);
  EXPECT_EQ(seen[2].reqId, 2);
}

TEST_F(UdpSocketTest, StaleAnswerBeforeTheRightOneIsDropped) {
  camera_.SetWord(0x100, 42);
  camera_.StaleFirstFor([](const SeenRequest& r) { return r.address == 0x100; });
  quint32 w = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(socket_.GetRegI32("Word", &w), 0) << i;
    EXPECT_EQ(w, 42u) << i;
  }
}

// An answer that came within the wait is taken even when the reading thread
// was held off the processor until the wait had run out, as on a busy machine.
TEST_F(UdpSocketTest, AnAnswerThatCameInTimeIsTakenByAThreadHeldPastTheWait) {
  camera_.SetWord(0x100, 0x5A5A);
  UdpSocket::SetAnswerWaitMs(50);
  UdpSocket::SetAnswerWaitHook([](UdpSocket* socket) {
    // Held until the answer waits in the socket and the wait has run out.
    QElapsedTimer held;
    held.start();
    while (!socket->hasPendingDatagrams() && held.elapsed() < 10000) socket->waitForReadyRead(100);
    while (held.elapsed() <= UdpSocket::AnswerWaitMs()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  quint32 w = 0;
  const int status = socket_.GetRegI32("Word", &w);
  UdpSocket::SetAnswerWaitHook(nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(w, 0x5A5Au);
}

TEST_F(UdpSocketTest, LateAnswerDoesNotSpoilTheNextRequest) {
  camera_.SetWord(0x100, 7);
  camera_.SetWord(0x104, 8);
  camera_.LateFor([](const SeenRequest& r) { return r.address == 0x104; }, 300);
  quint32 w = 0;
  UdpSocket::SetAnswerWaitMs(0);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(socket_.GetRegI32("Other", &w), -1);  // its answer comes too late
  EXPECT_LT(clock.elapsed(), 1000);
  UdpSocket::SetAnswerWaitMs(kSocketPatienceMs);
  // Let the late answer arrive and wait in the socket, then ask for something else.
  ASSERT_TRUE(socket_.waitForReadyRead(2000));
  ASSERT_EQ(socket_.GetRegI32("Word", &w), 0);
  EXPECT_EQ(w, 7u);
  ASSERT_EQ(socket_.GetRegI32("Word", &w), 0);
  EXPECT_EQ(w, 7u);
}

TEST_F(UdpSocketTest, AnswersOnlyFromTheCameraAddressAndPort) {
  camera_.SetWord(0x100, 1234);
  camera_.ForeignFirstFor([](const SeenRequest& r) { return r.address == 0x100; }, /*otherPort=*/true);
  camera_.ForeignFirstFor([](const SeenRequest& r) { return r.address == 0x100; }, /*otherPort=*/false);
  quint32 w = 0;
  ASSERT_EQ(socket_.GetRegI32("Word", &w), 0);
  EXPECT_EQ(w, 1234u);  // not the forged 0xBADBAD00
  ASSERT_EQ(socket_.SetRegI32("Word", 99), 0);
  EXPECT_EQ(camera_.Word(0x100), 99u);
}

TEST_F(UdpSocketTest, CameraStatusesFailTheAccessAndShowInTheDetailLog) {
  LogCapture log;
  g_appConfig.logTeliCamSdkHigh = true;
  camera_.StatusFor([](const SeenRequest& r) { return r.address == 0x104; }, 0x8006);
  camera_.StatusFor([](const SeenRequest& r) { return r.address == 0x108; }, 0x800D);
  quint32 w = 0;
  float f = 0;
  EXPECT_EQ(socket_.SetRegI32("Other", 5), -1);
  EXPECT_EQ(camera_.Word(0x104), 0u);
  EXPECT_EQ(socket_.GetRegF("Float", &f), -1);
  EXPECT_EQ(socket_.GetRegI32("Word", &w), 0);
  g_appConfig.logTeliCamSdkHigh = false;
  EXPECT_EQ(log.Matching("[H] UdpSocket::[E:8006] Access Denied.").size(), 1);
  EXPECT_EQ(log.Matching("[H] UdpSocket::[E:800D] Unknown Error.").size(), 1);
  EXPECT_GE(log.Matching("[H] UdpSocket::[D:0000] Success.").size(), 1);
  EXPECT_EQ(log.Matching("[H] UdpSocket::>> Send Packet (R/W) ...... Command=0x0082").size(), 1);
}

TEST_F(UdpSocketTest, SilentCameraEndsAfterOneBoundedWait) {
  camera_.SilentFor([](const SeenRequest&) { return true; });
  UdpSocket::SetAnswerWaitMs(0);
  quint32 w = 0;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(socket_.GetRegI32("Word", &w), -1);
  EXPECT_GE(clock.elapsed(), UdpSocket::kAnswerWaitMs - 5);
  EXPECT_LT(clock.elapsed(), 1000);
  QByteArray out;
  EXPECT_EQ(socket_.ReceivePacket(gvcp::READREG_ACK, 1, nullptr), gvcp::STATUS_UNKNOWN);
  EXPECT_EQ(socket_.ReceivePacket(gvcp::READREG_ACK, 1, &out), gvcp::STATUS_NO_ANSWER);
}

TEST_F(UdpSocketTest, ForeignFloodDoesNotStretchTheAnswerWait) {
  // Senders that are not the camera keep datagrams pending the whole time;
  // the wait for the (missing) answer must still end at its deadline.
  camera_.SilentFor([](const SeenRequest&) { return true; });
  UdpSocket::SetAnswerWaitMs(0);
  // Each dropped datagram is logged; a slow log makes the reader the slower side for sure.
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const quint16 port = socket_.GetReceivePort();
  std::atomic<bool> stop{false};
  std::vector<std::thread> flood;
  for (int t = 0; t < 4; ++t)
    flood.emplace_back([&] {
      QUdpSocket sender;
      const QByteArray junk(16, 'x');
      QElapsedTimer started;
      started.start();
      while (!stop.load() && started.elapsed() < 4000) sender.writeDatagram(junk, QHostAddress::LocalHost, port);
    });
  quint32 w = 0;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(socket_.GetRegI32("Word", &w), -1);
  const qint64 took = clock.elapsed();
  stop = true;
  for (std::thread& t : flood) t.join();
  qInstallMessageHandler(previous);
  EXPECT_LT(took, 1500);
}

TEST_F(UdpSocketTest, TippingSendsOneByteToTheStreamSource) {
  QUdpSocket receiver;
  ASSERT_TRUE(receiver.bind(QHostAddress(QString::fromStdString(camera_.address())), 0));
  const quint32 v = receiver.localAddress().toIPv4Address();
  const quint8 address[4] = {quint8(v >> 24), quint8(v >> 16), quint8(v >> 8), quint8(v)};
  ASSERT_TRUE(socket_.Tipping(address, receiver.localPort()));
  ASSERT_TRUE(receiver.waitForReadyRead(2000));
  char byte = 0;
  EXPECT_EQ(receiver.readDatagram(&byte, 1), 1);
  EXPECT_EQ(byte, 0x41);
}

}  // namespace

namespace {

// Discovery goes to each network's broadcast address and to the limited
// broadcast, which every GigE Vision camera answers, sent from the
// interface's own address so that it leaves by that interface.
TEST(DiscoveryTargets, EachNetworksBroadcastThenTheLimitedBroadcastFromItsAddress) {
  const auto entry = [](const char* address, const char* mask, const char* broadcast) {
    NetworkInterfaceEntry e;
    e.address = address;
    e.mask = mask;
    e.broadcast = broadcast;
    return e;
  };
  const QList<NetworkInterfaceEntry> interfaces = {
      entry("10.84.5.2", "255.255.255.0", "10.84.5.255"),
      entry("192.168.1.3", "255.255.0.0", "192.168.255.255"),
      // A point-to-point link without a network broadcast: the limited one is sent once only.
      entry("172.16.0.9", "255.255.255.255", "255.255.255.255"),
  };
  QStringList seen;
  for (const UdpSocket::DiscoveryTarget& t : UdpSocket::DiscoveryTargets(interfaces))
    seen << t.destination + (t.source.isEmpty() ? QString() : " from " + t.source);
  EXPECT_EQ(seen, (QStringList{"10.84.5.255", "255.255.255.255 from 10.84.5.2", "192.168.255.255",
                               "255.255.255.255 from 192.168.1.3", "255.255.255.255"}));
  EXPECT_TRUE(UdpSocket::DiscoveryTargets({}).isEmpty());
}

}  // namespace
