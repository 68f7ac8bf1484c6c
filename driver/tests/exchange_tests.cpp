// Command texts through the real server and back: the driver's device exchange
// and command layer against OrvelKa7S with its stand-in body, which answers
// every packet with its code, parameters and sequence number.
#include "CommandCodec.h"
#include "DevicePacket.h"
#include "LibraryAttach.h"
#include "MicDeviceBase.h"
#include "OrvelDevices.h"
#include "ServerTestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>
#include "TempFolders.h"

using namespace ka7;
using ka7::testing::LinkTest;

namespace {

class DriverExchange : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    if (onSimulator_) ::unsetenv("KA7_TEST_SIMULATOR_FILE");  // restored by the fixture
    ASSERT_GE(devices_.FindOrStartServer(), 0);
    devices_.StartWatch();
    ASSERT_TRUE(devices_.RegisterProcess(reinterpret_cast<uintptr_t>(&devices_)));
    devices_.Refresh();
    ASSERT_EQ(devices_.Connect(0), 1);
    dev_ = devices_.Device(0);
    ASSERT_NE(dev_, nullptr);
  }
  void TearDown() override {
    devices_.Close();
    LinkTest::TearDown();
  }
  // A raw type-2 request for `sequence` whose own time-out is `timeoutMs`,
  // waited for here up to 20 s: the response's result, or 1 when RES never came.
  int32_t RawReplyWait(uint16_t sequence, int32_t timeoutMs) {
    auto& prc = dev_->prc();
    auto* b = dev_->buffer().buffer();
    if (!dev_->LockExchange(10000)) return 1;
    {
      platform::MutexGuard lock(prc.mlock());
      std::memset(&b->record.request, 0, sizeof b->record.request);
      b->record.request.type = link::kRequestWaitReply;
      b->record.request.clientRow = dev_->clientRow;
      b->record.request.sequence = sequence;
      b->record.request.timeout = timeoutMs;
      b->record.response.word0 = 4711;
    }
    prc.ackEvent().Reset();
    prc.resEvent().Reset();
    prc.sendEvent().Set();
    int32_t result = 1;
    if (prc.resEvent().Wait(20000)) {
      platform::MutexGuard lock(prc.mlock());
      result = b->record.response.result;
    }
    dev_->UnlockExchange();
    return result;
  }
  bool onSimulator_ = false;  // the simulated body instead of the stand-in
  driver::COrvelDevices devices_;
  driver::COrvelDevice* dev_ = nullptr;
};

// The same against the simulated body itself.
class DriverExchangeOnSimulator : public DriverExchange {
 protected:
  DriverExchangeOnSimulator() { onSimulator_ = true; }
};

}  // namespace

TEST_F(DriverExchange, TextsTravelAsPacketsAndComeBackAsTexts) {
  std::string answer;
  ASSERT_EQ(dev_->GetStringData("0A00,1,2,3,4,5,-6", &answer), 0);
  EXPECT_EQ(answer, "1,2,3,4,5,-6");
  answer = "kept";
  ASSERT_EQ(dev_->GetStringData("0D00,1", &answer), 0);  // no formatter for the group
  EXPECT_EQ(answer, "kept");
  EXPECT_EQ(dev_->GetStringData(nullptr, &answer), static_cast<int>(driver::MIP_ERROR_BADARGUMENT));

  // The sequence number of the server comes back in bytes 60-61 of the answer.
  uint8_t packet[64] = {1, 0, 0x02, 0x00};
  uint8_t reply[64] = {};
  ASSERT_EQ(dev_->SendRawPacket(packet, reply), 0);
  const uint16_t seq = link::PacketSequence(packet);
  EXPECT_GE(seq, 1);
  EXPECT_LE(seq, 32767);
  EXPECT_EQ(link::PacketSequence(reply), seq);
  EXPECT_EQ(reply[1], 0xA0);

  driver::CMicDeviceBase base(dev_);
  int32_t v[3] = {9, 9, 9};
  EXPECT_EQ(base.GetCommandValues("1C18,5,7", 3, v), -10);  // two values for three
  EXPECT_EQ(v[0], 5);
  EXPECT_EQ(v[1], 7);
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(base.GetCommandValues("1C18,5,7", 0, v), driver::LX_ERR_INVALIDARG);
  EXPECT_EQ(base.GetCommandValues("1C18,5,7", 2, v), 0);
  const int32_t list[] = {1, -2, 3};
  EXPECT_EQ(base.SetCommandList("2000", 3, list), 0);
  std::u16string wide;
  EXPECT_EQ(base.GetCommand(u"0A10,4,3,2,1", &wide), 0);
  EXPECT_EQ(wide, u"4,3,2,1");
  EXPECT_EQ(base.SetCommand_Overlap("0200,1"), 0);
  EXPECT_EQ(base.WaitForDevice(), 0);
  driver::CMicDeviceBase none;
  EXPECT_EQ(none.SetCommand("0200,3"), -9);
  EXPECT_EQ(none.GetCommandValues("0A00", 1, v), -9);
}

// A host whose reply wait the server still served when the host died (or gave
// up) gets its response written later, RES set, whoever holds the record by
// then: the next host's own request must not take it for its answer (the
// host's stamp, written into the response half with the request, made it look
// like its own, and a live host got the answer of a dead one's packet).
TEST_F(DriverExchange, AResponseLeftInTheRecordIsNotTakenForTheNextRequest) {
  auto& prc = dev_->prc();
  auto* b = dev_->buffer().buffer();
  uint8_t packet[64] = {1, 0, 0x0A, 0x00, 0, 0, 0, 0, 0, 42};
  ASSERT_TRUE(dev_->LockExchange(10000));  // the shared record, as a host without a slot
  ASSERT_EQ(dev_->SendBinary(" test", packet), 0);
  dev_->UnlockExchange();
  int32_t index = 0;
  {
    platform::MutexGuard lock(prc.mlock());
    b->record.response = {};
    b->record.response.word0 = 4711;
    b->record.response.type = link::kRequestWaitReply;
    b->record.response.length = 64;
    b->record.response.payload[0] = 1;
    b->record.response.payload[1] = 0xA0;
    b->record.response.payload[2] = 0x58;
    b->record.response.payload[3] = 0x20;
    index = b->record.messageIndex;
    prc.resEvent().Set();
  }
  uint8_t reply[64] = {};
  int r = -1;
  std::thread host;
  {
    // The body keeps its reply while the server has the reply wait taken: the
    // server's own response comes only once the reply is let go.
    const std::string held = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/ka7-stub-held-replies";
    std::ofstream(held) << "1";
    host = std::thread([&] {
      if (!dev_->LockExchange(10000)) return;
      r = dev_->ReceiveBinary(" test", packet, reply);
      dev_->UnlockExchange();
    });
    EXPECT_TRUE(WaitFor(
        [&] {
          platform::MutexGuard lock(prc.mlock());
          return b->record.messageIndex != index;
        },
        10000));
    std::remove(held.c_str());
  }
  host.join();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(link::PacketCode(reply), 0x0A00);
  EXPECT_EQ(link::PacketSequence(reply), link::PacketSequence(packet));
  EXPECT_NE(link::PacketSequence(packet), 0);
}

TEST_F(DriverExchange, LaterAnswersFirstTheEarlierFromTheCache) {
  uint8_t a[64], b[64];
  driver::BuildCommandPacket(a, "0A00,11", 11);
  driver::BuildCommandPacket(b, "0A00,22", 11);
  ASSERT_EQ(dev_->SendBinary("A", a), 0);
  ASSERT_EQ(dev_->SendBinary("B", b), 0);
  ASSERT_NE(link::PacketSequence(a), link::PacketSequence(b));
  uint8_t reply[64];
  ASSERT_EQ(dev_->ReceiveBinary("B", b, reply), 0);
  EXPECT_EQ(link::GetBE32(reply + 6), 22);
  EXPECT_EQ(link::PacketSequence(reply), link::PacketSequence(b));
  ASSERT_EQ(dev_->ReceiveBinary("A", a, reply), 0);  // read on the way, now from the cache
  EXPECT_EQ(link::GetBE32(reply + 6), 11);
  EXPECT_EQ(link::PacketSequence(reply), link::PacketSequence(a));
}

TEST_F(DriverExchange, AReplyWaitWithATimeOutOfZeroAnswersMinus19) {
  uint8_t a[64];
  driver::BuildCommandPacket(a, "0A00,1", 11);
  ASSERT_EQ(dev_->SendBinary("A", a), 0);
  EXPECT_EQ(RawReplyWait(link::PacketSequence(a), 0), -19);
  uint8_t reply[64];
  ASSERT_EQ(dev_->ReceiveBinary("A", a, reply), 0);  // still there for a patient caller
  EXPECT_EQ(link::GetBE32(reply + 6), 1);
}

// A body that never answers holds a reply wait no longer than the wait's own
// time-out: each read of the body is bounded by what is left of it. (Three
// reads of the body's own 3 s each made a wait of 1 s take 9 s, and every other
// host waited with it; one read of 3 s made a wait of 300 ms take 3 s.)
TEST_F(DriverExchangeOnSimulator, AReplyThatNeverComesEndsAtTheWaitsOwnTimeOut) {
  uint8_t silent[64];
  driver::BuildCommandPacket(silent, "23A0,5", 11);  // a Z run of a mode the body leaves unanswered
  ASSERT_EQ(dev_->SendBinary("A", silent), 0);
  // A read of the body that ignores the wait's time left lasts the body's
  // whole read time, and so does every wait that makes one.
  constexpr int64_t kOneBodyReadMs = 3000;
  int64_t shortestShortWait = INT64_MAX;
  for (const int32_t timeoutMs : {300, 300, 300, 1200}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RawReplyWait(link::PacketSequence(silent), timeoutMs), -19) << timeoutMs;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, timeoutMs - 10) << "ended before its time-out";
    // Room for a busy machine's stall, well under the 9 s of the three reads.
    EXPECT_LT(ms, timeoutMs + 3000) << "held past its time-out of " << timeoutMs << " ms";
    if (timeoutMs == 300) shortestShortWait = std::min<int64_t>(shortestShortWait, ms);
  }
  // A busy machine stalls one wait now and then, never each of three: the
  // shortest of them ended well before one read of the body could.
  EXPECT_LT(shortestShortWait, kOneBodyReadMs - 1000) << "each wait of 300 ms lasted a whole read of the body";
  // The body still answers what it does answer.
  uint8_t a[64], reply[64];
  driver::BuildCommandPacket(a, "0A00,1", 11);
  ASSERT_EQ(dev_->SendBinary("A", a), 0);
  ASSERT_EQ(dev_->ReceiveBinary("A", a, reply), 0);
  EXPECT_EQ(link::PacketSequence(reply), link::PacketSequence(a));
}

// A server that works long on a request runs all the while, however quiet it
// is: the host waits for its answer past the moment after which a stopped
// server is given up, and past the silences after which it asks whether the
// server lives.
TEST_F(DriverExchangeOnSimulator, AServerThatWorksLongOnARequestIsWaitedFor) {
  uint8_t silent[64];
  driver::BuildCommandPacket(silent, "23A0,5", 11);  // a Z run of a mode the body leaves unanswered
  ASSERT_EQ(dev_->SendBinary("A", silent), 0);
  dev_->SetServerAnswerMs(500);
  constexpr int kWorkMs = 3000;  // thrice the moment after which a stopped server is given up
  int16_t sequence = static_cast<int16_t>(link::PacketSequence(silent));
  uint8_t reply[64] = {};
  const auto start = std::chrono::steady_clock::now();
  // The server's answer is the wait's time-out (-19): a failure, but its own.
  EXPECT_FALSE(dev_->RequestWithResponse(link::kRequestWaitReply, nullptr, 64, &sequence, kWorkMs, reply, 64));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  dev_->SetServerAnswerMs(0);
  EXPECT_GE(ms, kWorkMs - 10) << "given up while the server worked";
  uint8_t a[64];
  driver::BuildCommandPacket(a, "0A00,1", 11);
  ASSERT_EQ(dev_->SendBinary("A", a), 0);
  ASSERT_EQ(dev_->ReceiveBinary("A", a, reply), 0);
  EXPECT_EQ(link::PacketSequence(reply), link::PacketSequence(a));
}

// A reply wait given up while the server still works on it (the host's abort)
// leaves its answer in the host's request slot later: the host's next request
// waits until the server is done with the old one and reads its own answer.
TEST_F(DriverExchangeOnSimulator, AnAnswerGivenUpInTheSlotIsNotTakenForTheNextOne) {
  ASSERT_GE(dev_->requestSlot(), 0);
  uint8_t silent[64];
  driver::BuildCommandPacket(silent, "23A0,5", 11);  // left unanswered by the body
  ASSERT_EQ(dev_->SendBinary("A", silent), 0);
  constexpr int32_t kServerWaitMs = 1200;
  int16_t seq = static_cast<int16_t>(link::PacketSequence(silent));
  uint8_t zeros[64] = {};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(dev_->Request(link::kRequestWaitReply, zeros, 64, &seq, kServerWaitMs));
  auto gaveUp = std::async(std::launch::async, [&] {
    uint8_t out[64];
    return dev_->Response(out, 64);
  });
  const link::RequestSlot& slot = dev_->slots().table()->slots[dev_->requestSlot()];
  ASSERT_TRUE(WaitFor([&] { return slot.state.load() == link::kSlotTaken; }, 5000)) << "the server never took it";
  dev_->abortEvent().Set();
  ASSERT_EQ(gaveUp.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(gaveUp.get());
  dev_->abortEvent().Reset();
  uint8_t a[64], reply[64] = {};
  driver::BuildCommandPacket(a, "0A00,7", 11);
  ASSERT_EQ(dev_->SendBinary("A", a), 0);
  ASSERT_EQ(dev_->ReceiveBinary("A", a, reply), 0);
  EXPECT_EQ(link::PacketSequence(reply), link::PacketSequence(a));
  EXPECT_EQ(link::PacketCode(reply), 0x0A00);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, kServerWaitMs - 10) << "the next request went before the server was done with the old one";
}

// A packet the simulated body answers at once comes back from the send with
// its reply filed in the cache: the host takes it from there without another
// exchange, so even a server that is stopped meanwhile does not hold it up. A
// packet the body leaves unanswered is answered without it, and its reply wait
// decides as before.
TEST_F(DriverExchangeOnSimulator, AnAnswerFiledWithTheSendIsTakenWithoutAnotherExchange) {
  ASSERT_GE(dev_->requestSlot(), 0);
  const std::vector<pid_t> servers = ServersOfThisTest();
  ASSERT_EQ(servers.size(), 1u);
  dev_->SetServerAnswerMs(300);  // a stopped server is given up quickly, should the host ask it
  const link::RequestSlot& slot = dev_->slots().table()->slots[dev_->requestSlot()];
  struct Case {
    const char* text;
    bool handed;
  } cases[] = {{"0A00,7", true}, {"23A0,5", false}};
  for (const Case& c : cases) {
    uint8_t packet[64], reply[64] = {};
    // The body answers within the server's short wait unless this machine is
    // very busy: tried a few times (the unanswered one once: sent again, it
    // would wait for the first one's reply).
    bool handed = false;
    for (int attempt = 0; attempt < (c.handed ? 20 : 1) && !handed; ++attempt) {
      driver::BuildCommandPacket(packet, c.text, 11);
      ASSERT_EQ(dev_->SendBinary("A", packet), 0);
      handed = slot.handedPosition >= 0;
      if (!handed && c.handed) {
        ASSERT_EQ(dev_->ReceiveBinary("A", packet, reply), 0);
      }
    }
    ASSERT_EQ(handed, c.handed) << c.text;
    if (!c.handed) continue;
    ::kill(servers[0], SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    const int r = dev_->ReceiveBinary("A", packet, reply);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ::kill(servers[0], SIGCONT);
    ASSERT_EQ(r, 0) << c.text;
    EXPECT_LT(ms, 200) << "the host waited for the server";
    EXPECT_EQ(link::PacketSequence(reply), link::PacketSequence(packet));
    EXPECT_EQ(link::PacketCode(reply), 0x0A00);
    // Taken once: asked again, the server serves it from the cache as before.
    uint8_t again[64] = {};
    ASSERT_EQ(dev_->ReceiveBinary("A", packet, again), 0);
    EXPECT_EQ(std::memcmp(again, reply, 64), 0);
  }
}

TEST_F(DriverExchange, BusyFlagOfAnotherClientGuardsTextsAndRawPackets) {
  {
    link::CCommMsgBuffer::SharedWrite lock(dev_->buffer(), link::CCommMsgBuffer::statusLock());
    auto& slot = dev_->buffer().eventPart()->slots[0];
    slot.busyValue = 1;
    slot.busyOwner = dev_->clientRow + 1;
  }
  int flag = 0;
  dev_->ReadBusyFlag(&flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(dev_->SendStringData("0200,3", 0), driver::kBusyElsewhere);
  uint8_t packet[64] = {1, 0, 0x21, 0xFF};
  EXPECT_EQ(dev_->SendRawPacket(packet, nullptr), driver::kBusyElsewhere);
  EXPECT_EQ(dev_->ZDriveKeep(1, 0, 0), driver::kBusyElsewhere);
  EXPECT_EQ(dev_->SetKa7Busy(0), driver::kBusyElsewhere);
  EXPECT_EQ(dev_->SendStringData("0A00", 0), 0);  // not guarded
  {
    link::CCommMsgBuffer::SharedWrite lock(dev_->buffer(), link::CCommMsgBuffer::statusLock());
    dev_->buffer().eventPart()->slots[0].busyOwner = dev_->clientRow;  // our own flag
  }
  EXPECT_EQ(dev_->SendStringData("0200,3", 0), 0);
  EXPECT_EQ(dev_->SetIOSignalInfo(0, 5), 0);  // trigger 0: nothing sent
  EXPECT_EQ(dev_->SetKa7Busy(1), 0);          // already what the body reports: nothing sent
}

TEST(DriverExchangeMaps, RefusalsToResults) {
  struct Case {
    int refusal;
    uint32_t error;
    int result;
  } cases[] = {{1, 0xE00004BA, -5}, {9, 0xE00004BA, -5}, {2, 0xE00004BB, -4}, {3, 0xE00004C2, -8},
               {4, 0xE00004B4, -1}, {6, 0xE00004BD, -1}, {5, 0xE00004B8, -10}, {7, 0xE00004BE, -10},
               {8, 0xE00004B3, -10}, {12, 0xE00004B1, -10}};
  for (const auto& c : cases) {
    EXPECT_EQ(driver::MapServerError(c.refusal), c.error) << c.refusal;
    EXPECT_EQ(driver::MapDeviceError(static_cast<int32_t>(driver::MapServerError(c.refusal))), c.result) << c.refusal;
  }
  EXPECT_EQ(driver::MapServerError(0), 0u);
  EXPECT_EQ(driver::MapDeviceError(0xE0000000 + 1211), -4);
  EXPECT_EQ(driver::MapDeviceError(0xE0000000 + 1218), -8);
  EXPECT_EQ(driver::MapDeviceError(-16), -16);
  EXPECT_EQ(driver::MapDeviceError(5), -9);
  EXPECT_EQ(driver::MapDeviceError(static_cast<int32_t>(driver::MIP_ERROR_DEVICE)), -10);
}

TEST(DriverSettings, ClampsAndLogIndexes) {
  EXPECT_EQ(driver::SdkSettings::ClampLogLevel(0), 1);
  EXPECT_EQ(driver::SdkSettings::ClampLogLevel(-5), 1);
  EXPECT_EQ(driver::SdkSettings::ClampLogMaxCount(600), 500);
  EXPECT_EQ(driver::SdkSettings::ClampLogMaxCount(-3), 0);
  EXPECT_EQ(driver::SdkSettings::ClampBusyWaitTime(8000), 8000);
  EXPECT_EQ(driver::SdkSettings::ClampBusyWaitTime(8001), 8000);
  EXPECT_EQ(driver::SdkSettings::ClampBusyWaitTime(-1), 0);

  const ka7test::TempFolder folder("k7idx");
  ASSERT_TRUE(folder.valid());
  const std::string& dir = folder.path();
  const char* oldRt = std::getenv("XDG_RUNTIME_DIR");
  const char* oldPrefix = std::getenv("KA7_IPC_PREFIX");
  const std::string savedRt = oldRt ? oldRt : "", savedPrefix = oldPrefix ? oldPrefix : "";
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("KA7_IPC_PREFIX", (ka7test::RunPrefix() + "k7idx" + std::to_string(::getpid()) + "_").c_str(), 1);
  auto first = std::make_unique<driver::LogIndexReservation>();
  driver::LogIndexReservation second, third;
  EXPECT_EQ(first->index(), 1);
  EXPECT_EQ(second.index(), 2);
  EXPECT_EQ(third.index(), 3);
  first.reset();
  driver::LogIndexReservation again;
  EXPECT_EQ(again.index(), 1);
  EXPECT_TRUE(again.held());
  // Every index held: index 1, without holding it.
  driver::LogIndexReservation beyond(2);
  EXPECT_EQ(beyond.index(), 1);
  EXPECT_FALSE(beyond.held());
  if (oldRt) ::setenv("XDG_RUNTIME_DIR", savedRt.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
  if (oldPrefix) ::setenv("KA7_IPC_PREFIX", savedPrefix.c_str(), 1); else ::unsetenv("KA7_IPC_PREFIX");
}
