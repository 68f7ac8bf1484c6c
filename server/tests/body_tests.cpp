// The body object over a scripted transport, in this process with the real message
// controller: sequence numbers, the connection sequence, sends with their retries,
// reads, the status thread with its reconnect and give-up, and the body's services.
#include "CommMsgBuffer.h"
#include "DevicePacket.h"
#include "Ka7StatusPages.h"
#include "DeviceTable.h"
#include "JMicDevice.h"
#include "JMicDriverUSB.h"
#include "MainObject.h"
#include "ScriptedTransport.h"
#include "ServerTestSupport.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using namespace ka7;
using ka7::testing::BodyScript;
using ka7::testing::FakeClock;
using ka7::testing::LinkTest;
using ka7::testing::Outcome;
using ka7::testing::Packet;
using server::CJMicDevice;

TEST(ServerSequence, RunsFrom1To32767AndNeverStampsZero) {
  int previous = server::NextSequenceNumber();
  bool wrapped = false;
  for (int i = 0; i < 40000; ++i) {
    const int s = server::NextSequenceNumber();
    ASSERT_GE(s, 1);
    ASSERT_LE(s, 32767);
    if (previous == 32767) {
      EXPECT_EQ(s, 1);
      wrapped = true;
    } else {
      ASSERT_EQ(s, previous + 1);
    }
    previous = s;
  }
  EXPECT_TRUE(wrapped);
}

TEST(ServerUnsavedGroups, CodesMarkTheirGroups) {
  struct Case {
    uint16_t code;
    int32_t param;
    int group;  // -1 none, -2 clears `param`
  } cases[] = {
      {0x0104, 6, -2},  {0x0104, 16, -1}, {0x0204, 0, 9},   {0x0200, 0, -1},  {0x0224, 0, -1},  {0x0310, 0, 9},
      {0x0328, 0, -1},  {0x1004, 0, 3},   {0x1100, 0, 0},   {0x1138, 0, 0},   {0x110C, 0, 1},   {0x1134, 0, 4},
      {0x1120, 0, 2},   {0x1300, 0, 5},   {0x1508, 0, 5},   {0x1504, 0, 6},   {0x1304, 0, 6},   {0x140C, 0, 7},
      {0x121C, 0, 4},   {0x1700, 0, 5},   {0x1710, 0, 8},   {0x17FF, 0, -1},  {0x1718, 0, -1},  {0x50FF, 0, 15},
      {0x5030, 0, -1},  {0xC104, 0, 14},  {0x0A10, 0, -1},  {0x1B04, 0, -1},
  };
  for (const auto& c : cases) {
    uint8_t p[64];
    server::BuildBodyPacket(p, c.code, {c.param}, 11);
    int cleared = -1;
    EXPECT_EQ(server::UnsavedGroupOf(p, &cleared), c.group) << std::hex << c.code;
    if (c.group == -2) {
      EXPECT_EQ(cleared, c.param);
    }
  }
}

TEST(ServerBodyPacket, CarriesCodeParametersAndTheTypeMark) {
  uint8_t p[64];
  server::BuildBodyPacket(p, 0x0328, {3, -1}, 13);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(link::PacketCode(p), 0x0328);
  EXPECT_EQ(link::GetBE32(p + 6), 3);
  EXPECT_EQ(link::GetBE32(p + 10), -1);
  EXPECT_EQ(p[58], '0');
  EXPECT_EQ(p[59], '2');
  EXPECT_EQ(server::GetPacketSequence(nullptr), 0);
}

namespace {

// The real clock, counting the pauses the body's save thread begins.
class SavePauseClock : public server::IBodyClock {
 public:
  static constexpr int kSavePauseMs = 60000;
  int64_t NowMs() override { return real_->NowMs(); }
  void SleepMs(int ms) override { real_->SleepMs(ms); }
  bool PauseUnless(platform::Event& stop, int ms) override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (std::strcmp(name, "ka7s save") != 0) return real_->PauseUnless(stop, ms);
    ++savePauses;
    // A pause far longer than any stall of a busy machine: a disconnection that
    // waited it out cannot pass for a slow one.
    return real_->PauseUnless(stop, kSavePauseMs);
  }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int ms,
                 const std::function<bool()>& ready) override {
    return real_->WaitUntil(cv, lock, ms, ready);
  }
  std::atomic<int> savePauses{0};

 private:
  std::shared_ptr<server::IBodyClock> real_ = server::SystemBodyClock();
};

class ServerBody : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    sim_ = std::make_shared<BodyScript>();
    clock_ = std::make_shared<FakeClock>();
  }
  void Start() {
    main_ = std::make_unique<server::CSDKMainObject>(ka7::testing::ScriptedAccess(sim_, clock_));
    ASSERT_TRUE(main_->OpenLink());
    body_ = main_->devices().Slot(0);
    ASSERT_NE(body_, nullptr);
  }
  void TearDown() override {
    main_.reset();
    LinkTest::TearDown();
  }
  int Connect() {
    std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
    return body_->Connect();
  }
  int Available() { return main_->messageController().GetAvailable(-1); }
  // Sends a packet as the command thread does.
  int Send(uint16_t code, std::initializer_list<int32_t> params, uint8_t* packet = nullptr) {
    uint8_t own[64];
    uint8_t* p = packet ? packet : own;
    server::BuildBodyPacket(p, code, params, 11);
    std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
    return body_->SendToDevice(p, 1, 0);
  }

  std::shared_ptr<BodyScript> sim_;
  std::shared_ptr<FakeClock> clock_;
  std::unique_ptr<server::CSDKMainObject> main_;
  CJMicDevice* body_ = nullptr;
};

}  // namespace

TEST_F(ServerBody, ConnectionSequenceOfBothBodyTypes) {
  struct Case {
    int type;
    std::vector<uint16_t> codes;
    std::vector<int32_t> pages;  // parameters of the 0200 requests in order
  } cases[] = {
      {11, {0x0200, 0x0200, 0x0200, 0x0200, 0x0800, 0x3608}, {4, 3, 2, 1}},
      {13, {0x0200, 0x0200, 0x0800}, {2, 1}},
  };
  for (const auto& c : cases) {
    sim_ = std::make_shared<BodyScript>();
    sim_->controllerType = c.type;
    Start();
    ASSERT_EQ(Connect(), 0) << c.type;
    EXPECT_TRUE(body_->IsConnected());
    EXPECT_EQ(body_->IsAvailable(), 1);
    EXPECT_EQ(Available(), 1);
    EXPECT_EQ(sim_->SentCodes(), c.codes) << c.type;
    std::vector<int32_t> pages;
    for (const Packet& p : sim_->sent)
      if (link::PacketCode(p.data()) == 0x0200) pages.push_back(link::GetBE32(p.data() + 6));
    EXPECT_EQ(pages, c.pages);
    // Every packet of the sequence carries the type mark.
    EXPECT_EQ(sim_->sent[0][59], c.type == 11 ? '1' : '2');
    EXPECT_EQ(body_->FirmwareVersion(), 140);
    EXPECT_EQ(body_->PendingReplies(), 0);
    // Connecting again while available does nothing.
    const size_t before = sim_->sent.size();
    EXPECT_EQ(Connect(), 0);
    EXPECT_EQ(sim_->sent.size(), before);
    main_.reset();
  }
}

// A real body gets its controller's pause before each first-page request; the
// simulated body answers at once and is not kept waiting, nor is either polled:
// the first pages are waited for until the status thread caches them.
TEST_F(ServerBody, FirstPagePausesAreTheRealBodysOnly) {
  auto usb = std::make_shared<BodyScript>();
  auto records = std::make_shared<std::vector<server::UsbDeviceRecord>>();
  main_ = std::make_unique<server::CSDKMainObject>(ka7::testing::ScriptedAccess(sim_, clock_, {usb}, records));
  ASSERT_TRUE(main_->OpenLink());
  server::UsbDeviceRecord record;
  record.recordNumber = 0;
  record.interfacePath = "usb-1-2";
  record.hardwareId = "USB\\VID_9E5D&PID_7836&REV_0100";
  *records = {record};
  ASSERT_EQ(main_->devices().EnumerateUsbBodies(), 2);
  for (int slot : {0, 1}) {
    const auto before = clock_->sleeps().size();
    {
      std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
      ASSERT_EQ(main_->devices().Slot(slot)->Connect(), 0) << slot;
    }
    const auto sleeps = clock_->sleeps();
    const std::vector<int> during(sleeps.begin() + static_cast<long>(before), sleeps.end());
    const std::vector<int> pauses = slot == 0 ? std::vector<int>{} : std::vector<int>{100, 100};
    EXPECT_EQ(during, pauses) << slot;
  }
}

TEST_F(ServerBody, APageThreeThatNeverComesFailsTheConnectionAfterSixSeconds) {
  sim_->autoPages = false;
  Start();
  const int64_t t0 = clock_->NowMs();
  EXPECT_EQ(Connect(), -18);
  EXPECT_GE(clock_->NowMs() - t0, 6000);
  EXPECT_FALSE(body_->IsConnected());
  EXPECT_EQ(Available(), 0);
  EXPECT_GE(sim_->Count("Disconnect"), 1);
}

TEST_F(ServerBody, FirmwareTextsAndTheKnobRule) {
  struct Case {
    const char* firmware;
    int version;
    int knobResult;  // of a 0218 while the knob bits are set
  } cases[] = {{"1.40", 140, 0}, {"1.39", 139, -1}, {" 2.2", 220, 0}, {"x", 0, -1}};
  for (const auto& c : cases) {
    sim_ = std::make_shared<BodyScript>();
    sim_->firmware = c.firmware;
    Start();
    ASSERT_EQ(Connect(), 0);
    EXPECT_EQ(body_->FirmwareVersion(), c.version) << c.firmware;
    Packet page2 = sim_->MakePage(2);
    page2[48] = 0x01;
    sim_->PushPage(page2);
    ASSERT_TRUE(WaitFor([&] {
      uint8_t pages[256];
      body_->StatusPages(pages);
      return pages[64 + 48] == 1;
    }, 5000));
    EXPECT_EQ(Send(0x0218, {1, 2, 3}), c.knobResult) << c.firmware;
    EXPECT_EQ(Send(0x0204, {1}), 0);  // other codes always go
    main_.reset();
  }
}

TEST_F(ServerBody, SendRetriesOnTheLastError) {
  struct Case {
    uint32_t lastError;
    int probe;
    int attempts;
    int result;
  } cases[] = {
      {121, 0, 10, server::kErrIoFailed},   // the device still answers: ten tries, 5 ms apart
      {1117, 0, 10, server::kErrDeviceGone},
      {121, -99, 1, server::kErrIoFailed},  // it does not: at once
      {21, 0, 1, -99},                      // not ready
      {5, 0, 1, server::kErrIoFailed},      // anything else: no retry
  };
  for (const auto& c : cases) {
    sim_ = std::make_shared<BodyScript>();
    Start();
    ASSERT_EQ(Connect(), 0);
    {
      std::lock_guard<std::mutex> l(sim_->m);
      sim_->probeResult = c.probe;
      for (int i = 0; i < 12; ++i) sim_->sendOutcomes.push_back({c.result == -99 ? server::kErrDeviceGone : c.result, c.lastError});
      sim_->calls.clear();
    }
    const auto sleepsBefore = clock_->sleeps().size();
    EXPECT_EQ(Send(0x0204, {1}), c.result) << c.lastError;
    EXPECT_EQ(sim_->Count("Send"), c.attempts) << c.lastError;
    const auto sleeps = clock_->sleeps();
    const int fives = static_cast<int>(std::count(sleeps.begin() + static_cast<long>(sleepsBefore), sleeps.end(), 5));
    EXPECT_EQ(fives, c.attempts == 10 ? 10 : (c.lastError == 121 || c.lastError == 1117 ? 1 : 0)) << c.lastError;
    {
      std::lock_guard<std::mutex> l(sim_->m);
      sim_->sendOutcomes.clear();
      sim_->probeResult = 0;
    }
    main_.reset();
  }
}

TEST_F(ServerBody, ABodyNotConnectedGetsNoRetries) {
  Start();
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->sendOutcomes.push_back({server::kErrIoFailed, 121});
  }
  EXPECT_EQ(Send(0x0204, {1}), server::kErrIoFailed);
  EXPECT_EQ(sim_->Count("Send"), 1);
  EXPECT_EQ(sim_->Count("Probe"), 0);
}

TEST_F(ServerBody, ReadsCountPendingRepliesAndWaitFirst) {
  Start();
  ASSERT_EQ(Connect(), 0);
  uint8_t reply[64];
  {
    std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
    sim_->calls.clear();
    // Nothing outstanding: -98 without touching the transport.
    EXPECT_EQ(body_->ReceiveFromDevice(reply, 3, 1), -98);
    EXPECT_EQ(sim_->Count("Receive"), 0);
  }
  // The same code twice in a row: the first reply is collected before the second send.
  uint8_t a[64];
  ASSERT_EQ(Send(0x0204, {1}, a), 0);
  EXPECT_EQ(body_->PendingReplies(), 1);
  ASSERT_EQ(Send(0x0204, {2}), 0);
  {
    std::lock_guard<std::mutex> l(sim_->m);
    const auto& c = sim_->calls;
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[c.size() - 2], "Receive");
    EXPECT_EQ(c.back(), "Send");
  }
  EXPECT_EQ(body_->PendingReplies(), 1);
  // Eight outstanding: the ninth send waits first, whatever its code.
  for (int i = 0; i < 7; ++i) ASSERT_EQ(Send(static_cast<uint16_t>(0x0A00 + 4 * i), {i}), 0);
  EXPECT_EQ(body_->PendingReplies(), 8);
  ASSERT_EQ(Send(0x0B00, {9}), 0);
  EXPECT_LT(body_->PendingReplies(), 9);
  // A read takes one pending reply and never goes below zero.
  {
    std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
    while (body_->PendingReplies() > 0) ASSERT_EQ(body_->ReceiveFromDevice(reply, 1, 1), 0);
    EXPECT_EQ(body_->ReceiveFromDevice(reply, 1, 1), -98);
  }
}

TEST_F(ServerBody, BadStatusPagesLeaveTheCacheAlone) {
  Start();
  uint8_t before[256], after[256];
  body_->StatusPages(before);
  Packet p{};
  p[1] = 0x20;
  EXPECT_EQ(body_->put_NewStatus(p.data()), -16);
  p[0] = 0x40;
  p[1] = 0x50;
  EXPECT_EQ(body_->put_NewStatus(p.data()), -17);
  p[1] = 0x00;
  EXPECT_EQ(body_->put_NewStatus(p.data()), -17);
  body_->StatusPages(after);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
  p[1] = 0x30;
  p[21] = 1;
  EXPECT_EQ(body_->put_NewStatus(p.data()), 0);
  body_->StatusPages(after);
  EXPECT_EQ(after[128 + 21], 1);
}

TEST_F(ServerBody, StatusThreadReconnectsOnceThenGivesUp) {
  Start();
  ASSERT_EQ(Connect(), 0);
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->calls.clear();
    for (int i = 0; i < 10; ++i) sim_->statusOutcomes.push_back({server::kErrDeviceGone, 1117});
  }
  sim_->cv.notify_all();
  sim_->PushPage(sim_->MakePage(1));  // wakes the waiting read; the scripted failures follow
  ASSERT_TRUE(WaitFor([&] { return body_->IsAvailable() == 0; }, 10000));
  EXPECT_EQ(Available(), 0);
  EXPECT_TRUE(body_->IsConnected());  // given up, not disconnected
  EXPECT_EQ(sim_->Count("Connect"), 1);
  EXPECT_EQ(sim_->Count("Disconnect"), 1);
  const auto sleeps = clock_->sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 3000), 1);
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 500), 3);
  // Four counted failures (the read that took the page had begun before the count).
  EXPECT_EQ(sim_->Count("Status"), 4);
}

TEST_F(ServerBody, StatusThreadGivesUpAtOnceWhenTheDeviceIsGone) {
  Start();
  ASSERT_EQ(Connect(), 0);
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->probeResult = -99;
    sim_->statusOutcomes.push_back({server::kErrStatusFailed, 31});
    sim_->pages.push_back(sim_->MakePage(1));
  }
  sim_->cv.notify_all();
  ASSERT_TRUE(WaitFor([&] { return body_->IsAvailable() == 0; }, 10000));
  const auto sleeps = clock_->sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 500), 0);
  // A later Connect disconnects and connects again.
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->probeResult = 0;
  }
  EXPECT_EQ(Connect(), 0);
  EXPECT_EQ(body_->IsAvailable(), 1);
  EXPECT_EQ(sim_->Count("Connect"), 2);
}

TEST_F(ServerBody, DisconnectSavesChangedGroupsAndEnablesTheSwitches) {
  Start();
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(Send(0x1304, {500}), 0);  // group 6
  ASSERT_EQ(Send(0x1100, {1}), 0);    // group 0
  EXPECT_TRUE(body_->UnsavedGroup(6));
  EXPECT_TRUE(body_->UnsavedGroup(0));
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->refuse = {0x0328};  // the first switch refuses: no more switch commands
    sim_->sent.clear();
  }
  {
    std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
    EXPECT_EQ(body_->Disconnect(), 0);
  }
  std::vector<std::pair<uint16_t, int32_t>> sent;
  for (const Packet& p : sim_->sent) sent.push_back({link::PacketCode(p.data()), link::GetBE32(p.data() + 6)});
  // 0B04 1: the locked-state test, which the first unlocked knob answers.
  const std::vector<std::pair<uint16_t, int32_t>> expected = {
      {0x3608, 0}, {0x0B04, 1}, {0x0104, 0}, {0x0104, 6}, {0x0328, 1}};
  EXPECT_EQ(sent, expected);
  EXPECT_FALSE(body_->UnsavedGroup(0));
  EXPECT_FALSE(body_->UnsavedGroup(6));
  EXPECT_FALSE(body_->IsConnected());
  EXPECT_EQ(Available(), 0);
  {
    std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
    EXPECT_EQ(body_->Disconnect(), 0);  // not connected: nothing more
  }
}

TEST_F(ServerBody, ThePeriodicSaveLeavesGroupsFiveToEightForLater) {
  Start();
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(Send(0x1304, {500}), 0);  // group 6 alone
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->sent.clear();
  }
  EXPECT_EQ(body_->SendSaveCommands(0), 0);
  EXPECT_TRUE(sim_->SentCodes().empty());
  ASSERT_EQ(Send(0x1100, {1}), 0);  // group 0 as well: both are saved
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->sent.clear();
  }
  EXPECT_EQ(body_->SendSaveCommands(0), 0);
  EXPECT_EQ(sim_->SentCodes(), (std::vector<uint16_t>{0x0104, 0x0104}));
  EXPECT_FALSE(body_->UnsavedGroup(6));
}

TEST_F(ServerBody, AssayModeKeepsOneSavedLimit) {
  Start();
  ASSERT_EQ(Connect(), 0);
  auto sentSince = [&](size_t from) {
    std::vector<std::pair<uint16_t, int32_t>> out;
    std::lock_guard<std::mutex> l(sim_->m);
    for (size_t i = from; i < sim_->sent.size(); ++i)
      out.push_back({link::PacketCode(sim_->sent[i].data()), link::GetBE32(sim_->sent[i].data() + 6)});
    return out;
  };
  std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
  const size_t from = sim_->sent.size();
  // The echoing body reports the query's own parameters as the current limit: 0.
  EXPECT_EQ(body_->set_AssayMode(1, 1000), 0);
  EXPECT_EQ(body_->set_AssayMode(1, 2000), 0);  // a second start does nothing
  EXPECT_EQ(body_->set_AssayMode(0, 0), 0);
  EXPECT_EQ(body_->set_AssayMode(0, 0), 0);  // nothing saved any more
  const std::vector<std::pair<uint16_t, int32_t>> expected = {{0x1B04, 0}, {0x1304, 1000}, {0x1304, 0}};
  EXPECT_EQ(sentSince(from), expected);
}

TEST_F(ServerBody, ZKeepingIsRefusedWithoutThePermissionBitOrOnAnABody) {
  Start();
  ASSERT_EQ(Connect(), 0);
  EXPECT_EQ(body_->ZDriveKeep(1, 10, 0), -1);  // the page 1 bit is clear
  Packet page1 = sim_->MakePage(1);
  page1[16] = 1;
  sim_->PushPage(page1);
  ASSERT_TRUE(WaitFor([&] {
    uint8_t pages[256];
    body_->StatusPages(pages);
    return pages[16] == 1;
  }, 5000));
  EXPECT_EQ(body_->ZDriveKeep(1, 10, 0), 0);
  int state = 0, tol = 0, time = 0, target = 0;
  main_->messageController().GetKeepZDriveStatus(-1, &state, &tol, &time, &target);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(tol, 10);
  EXPECT_EQ(body_->ZDriveKeep(0, 10, 0), 0);
  main_->messageController().GetKeepZDriveStatus(-1, &state, &tol, &time, &target);
  EXPECT_EQ(state, 0);
}

// A disconnection never waits out the save thread's pause, whether or not a save
// was asked for just before, and the disconnection still saves what was changed.
TEST_F(ServerBody, DisconnectDoesNotWaitOutTheSavePause) {
  for (const bool saveAsked : {false, true}) {
    SCOPED_TRACE(saveAsked ? "save asked" : "no save asked");
    sim_ = std::make_shared<BodyScript>();
    auto access = ka7::testing::ScriptedAccess(sim_, clock_);
    auto clock = std::make_shared<SavePauseClock>();
    access.clock = clock;
    main_ = std::make_unique<server::CSDKMainObject>(std::move(access));
    ASSERT_TRUE(main_->OpenLink());
    body_ = main_->devices().Slot(0);
    ASSERT_NE(body_, nullptr);
    ASSERT_EQ(Connect(), 0);
    ASSERT_EQ(Send(0x1100, {1}), 0);  // group 0 unsaved
    if (saveAsked) {
      body_->SetSaveEvent();
      // The save thread is in its pause.
      ASSERT_TRUE(ka7::testing::LinkTest::WaitFor([&] { return clock->savePauses > 0; }, 5000));
    }
    const auto t0 = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
      EXPECT_EQ(body_->Disconnect(), 0);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, SavePauseClock::kSavePauseMs / 2);
    EXPECT_FALSE(body_->UnsavedGroup(0));
    main_.reset();
  }
}

// The status thread's reconnect closes and opens the handle only between two
// exchanges, never under a send that is using it.
TEST_F(ServerBody, ReconnectNeverClosesTheHandleUnderASend) {
  Start();
  ASSERT_EQ(Connect(), 0);
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->sendHoldMs = 40;
  }
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    for (int i = 0; i < 100 && !stop; ++i) Send(0x1100, {1});
  });
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->statusOutcomes.push_back({server::kErrDeviceGone, 1117});
  }
  sim_->PushPage(sim_->MakePage(1));  // wakes the waiting read; the scripted failure follows
  auto calls = [&] {
    std::lock_guard<std::mutex> l(sim_->m);
    std::string t;
    for (const auto& c : sim_->calls)
      if (c != "Send" && c != "Receive") t += c + " ";
    return t;
  };
  EXPECT_TRUE(WaitFor([&] { return sim_->Count("Connect") >= 2; }, 10000)) << calls();
  stop = true;
  sender.join();
  std::lock_guard<std::mutex> l(sim_->m);
  EXPECT_EQ(sim_->closedWhileSending, 0);
  sim_->sendHoldMs = 0;
}

namespace {

// Replies read straight from one body, as the command thread would hand them.
class DirectReplies : public server::CJMicDriverRequestInterface {
 public:
  CJMicDevice* body = nullptr;
  int WaitResponse(int, int sequence, uint8_t* reply) override {
    uint8_t own[64];
    uint8_t* buffer = reply ? reply : own;
    for (int tries = 0; tries < 100; ++tries) {
      if (const int r = body->ReceiveFromDevice(buffer, 1, 0); r != 0) return r;
      if (server::GetPacketSequence(buffer) == sequence) return 0;
    }
    return -11;
  }
  std::recursive_timed_mutex& GetCommandLock() override { return lock_; }
  int NextUnansweredEntry(link::RequestRecord*, int) override { return -1; }

 private:
  std::recursive_timed_mutex lock_;
};

// The message controller, except that status page 1 reaches the clients' shared
// area only once the test lets it.
class PageOneHeld : public server::CSDKEventInterface {
 public:
  explicit PageOneHeld(server::CSDKEventInterface& inner) : inner_(inner) {}
  int OnNewStatus(int deviceIndex, int pageIndex, const uint8_t image[256]) override {
    if (pageIndex == 0) {
      std::unique_lock<std::mutex> l(m_);
      holding_ = true;
      cv_.notify_all();
      cv_.wait_for(l, std::chrono::seconds(10), [&] { return released_; });
    }
    return inner_.OnNewStatus(deviceIndex, pageIndex, image);
  }
  bool WaitHolding() {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return holding_; });
  }
  void Release() {
    std::lock_guard<std::mutex> l(m_);
    released_ = true;
    cv_.notify_all();
  }
  void OnSoftwareTrigger(int d, uint32_t m8, uint32_t m16) override { inner_.OnSoftwareTrigger(d, m8, m16); }
  int GetStatusSnapshot(int d, uint8_t image[256]) override { return inner_.GetStatusSnapshot(d, image); }
  int SetAvailable(int d, int value) override { return inner_.SetAvailable(d, value); }
  int GetAvailable(int d) override { return inner_.GetAvailable(d); }
  int ResetClientEvents() override { return inner_.ResetClientEvents(); }
  int SetKeepZDriveStatus(int d, int status, int tolerance, int waitMs, int position) override {
    return inner_.SetKeepZDriveStatus(d, status, tolerance, waitMs, position);
  }
  void GetKeepZDriveStatus(int d, int* status, int* tolerance, int* waitMs, int* position) override {
    inner_.GetKeepZDriveStatus(d, status, tolerance, waitMs, position);
  }
  void SetBusyOwner(int owner, int d, int value) override { inner_.SetBusyOwner(owner, d, value); }
  int IsBusy(int d) override { return inner_.IsBusy(d); }
  void ForgetEpiLedChannels(int d) override { inner_.ForgetEpiLedChannels(d); }

 private:
  server::CSDKEventInterface& inner_;
  std::mutex m_;
  std::condition_variable cv_;
  bool holding_ = false, released_ = false;
};

// The fake clock, counting the waits of the connection for its first pages.
class PageWaitClock : public FakeClock {
 public:
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int ms,
                 const std::function<bool()>& ready) override {
    ++waits;
    return FakeClock::WaitUntil(cv, lock, ms, ready);
  }
  std::atomic<int> waits{0};
};

}  // namespace

// A connection ends once its first pages are in the clients' shared area, not as
// soon as the status thread has cached them: a client that opens the body reads
// the body's state from that area the moment the connection is made.
TEST_F(ServerBody, AConnectionEndsOnceItsFirstPagesReachTheClients) {
  Start();  // the message controller and its shared area
  auto clock = std::make_shared<PageWaitClock>();
  auto script = std::make_shared<BodyScript>();
  DirectReplies replies;
  PageOneHeld events(main_->messageController());
  CJMicDevice body(&replies, &events, ka7::testing::ScriptedAccess(script, clock).transports, clock);
  replies.body = &body;
  body.SetDevice(-1, -1, nullptr, -1);
  ASSERT_NE(body.transport(), nullptr);

  std::atomic<bool> returned{false};
  int result = -1;
  uint8_t seen[256] = {};
  std::thread connecting([&] {
    result = body.Connect();
    main_->messageController().GetStatusSnapshot(-1, seen);
    returned = true;
  });
  ASSERT_TRUE(events.WaitHolding());
  // Page 1 is cached and on its way to the clients: the connection either ends
  // now (too early) or goes on waiting for it.
  const int waitsBefore = clock->waits;
  EXPECT_TRUE(WaitFor([&] { return returned || clock->waits > waitsBefore; }, 10000));
  EXPECT_FALSE(returned) << "connected before page 1 reached the clients";
  events.Release();
  connecting.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(seen[0], 0x40) << "page 1 as the clients saw it at the connection";
  EXPECT_EQ(seen[1], 0x10);
  body.Disconnect();
}

namespace {

// A body's epi LED illuminator behind the scripted transport: "23F4" selects,
// steps and switches as the body's keys do, and each change brings a page 2;
// the pages show the selected channel only. Its fields are the script's, under
// the script's lock.
class ScriptedIlluminator {
 public:
  bool mounted = true;
  int selected = 0;
  int step[4] = {3, 2, 5, 1};
  int on[4] = {1, 0, 0, 1};
  std::vector<int> deaf;  // channels the body does not take
  std::vector<int> keys;  // every "23F4" parameter, in order

  ScriptedIlluminator() = default;
  ScriptedIlluminator(const ScriptedIlluminator&) = delete;
  ScriptedIlluminator& operator=(const ScriptedIlluminator&) = delete;
  // The script answers without it from then on (a disconnection at the test's end).
  ~ScriptedIlluminator() {
    if (!script_) return;
    std::lock_guard<std::mutex> l(script_->m);
    script_->pageState = nullptr;
    script_->shape = nullptr;
  }

  void Attach(BodyScript& script) {
    script_ = &script;
    script.pageState = [this](int page, Packet& p) {
      if (page == 1 && mounted) p[ka7::status::page1::Epi_LED] = 1;
      if (page == 2 && selected >= 1 && selected <= 4)
        p[ka7::status::page2::Epi_LED] =
            static_cast<uint8_t>(selected | step[selected - 1] << 4 | on[selected - 1] << 7);
    };
    script.shape = [this, &script](const uint8_t* packet, Packet&) {
      if (link::PacketCode(packet) != 0x23F4) return;
      const int k = static_cast<int>(link::GetBE32(packet + 6));
      keys.push_back(k);
      if (k >= 1 && k <= 4 && std::find(deaf.begin(), deaf.end(), k) == deaf.end()) selected = k;
      if (selected >= 1 && selected <= 4) {
        int& s = step[selected - 1];
        if (k == 5) s = std::max(s - 1, 0);
        if (k == 6) s = std::min(s + 1, 7);
        if (k == 7 || k == 8) on[selected - 1] = k == 8 ? 1 : 0;
      }
      script.pages.push_back(script.MakePage(2));
    };
  }

 private:
  BodyScript* script_ = nullptr;
};

// The channel table of the simulated body's slot, as the clients read it.
std::array<link::EpiLedChannel, 4> EpiLedTable(server::CSDKMainObject& main) {
  std::array<link::EpiLedChannel, 4> t{};
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::statusLock());
  std::memcpy(t.data(), main.messageController().buffer().eventPart()->slots[0].epiLed, sizeof t);
  return t;
}

std::string TableText(const std::array<link::EpiLedChannel, 4>& t) {
  std::string s;
  for (const link::EpiLedChannel& c : t)
    s += c.known ? std::to_string(c.step) + (c.on ? "+ " : "- ") : std::string("? ");
  return s;
}

}  // namespace

// The server learns the four channels once per connection, before any host is
// served: each channel it has not seen is selected until a page shows it (six
// tries at most), and the channel found is selected again. A channel the body does not
// take stays unknown; a new connection forgets what the last one learned.
TEST_F(ServerBody, AConnectionLearnsEveryEpiLedChannelAndEndsOnTheOneFound) {
  struct Case {
    const char* what;
    bool mounted;
    int selected;
    std::vector<int> deaf;
    std::vector<int> keys;
    int endsOn;
    const char* table;
  } cases[] = {
      {"channel 2 found", true, 2, {}, {1, 3, 4, 2}, 2, "3+ 2- 5- 1+ "},
      {"channel 1 found: not selected first", true, 1, {}, {2, 3, 4, 1}, 1, "3+ 2- 5- 1+ "},
      {"channel 4 found", true, 4, {}, {1, 2, 3, 4}, 4, "3+ 2- 5- 1+ "},
      {"none found: left on the last", true, 0, {}, {1, 2, 3, 4}, 4, "3+ 2- 5- 1+ "},
      {"a channel the body does not take stays unknown", true, 2, {3}, {1, 3, 4, 2}, 2, "3+ 2- ? 1+ "},
      {"without the illuminator nothing is sent", false, 2, {}, {}, 2, "? 2- ? ? "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_ = std::make_shared<BodyScript>();
    ScriptedIlluminator led;
    led.mounted = c.mounted;
    led.selected = c.selected;
    led.deaf = c.deaf;
    led.Attach(*sim_);
    Start();
    ASSERT_EQ(Connect(), 0);
    {
      std::lock_guard<std::mutex> l(sim_->m);
      // A key sent again counts once (a page a busy machine brought late), but the
      // channel the body does not take is tried six times.
      std::vector<int> once = led.keys;
      once.erase(std::unique(once.begin(), once.end()), once.end());
      EXPECT_EQ(once, c.keys);
      for (int d : c.deaf) EXPECT_EQ(std::count(led.keys.begin(), led.keys.end(), d), 6) << "channel " << d;
      EXPECT_EQ(led.selected, c.endsOn);
    }
    EXPECT_EQ(TableText(EpiLedTable(*main_)), c.table);
    // Nothing was stepped or switched on the way.
    EXPECT_EQ((std::array<int, 4>{led.step[0], led.step[1], led.step[2], led.step[3]}), (std::array<int, 4>{3, 2, 5, 1}));
    main_.reset();
  }

  // Connected again, to a body that now takes no channel: only the one found is known.
  sim_ = std::make_shared<BodyScript>();
  ScriptedIlluminator led;
  led.selected = 3;
  led.Attach(*sim_);
  Start();
  ASSERT_EQ(Connect(), 0);
  EXPECT_EQ(TableText(EpiLedTable(*main_)), "3+ 2- 5- 1+ ");
  {
    std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
    body_->Disconnect();
  }
  {
    std::lock_guard<std::mutex> l(sim_->m);
    led.deaf = {1, 2, 3, 4};
    led.step[2] = 6;
  }
  ASSERT_EQ(Connect(), 0);
  EXPECT_EQ(TableText(EpiLedTable(*main_)), "? ? 6- ? ");
}

// Whoever changes a channel (a host's packets, the body's own panel), the table
// follows the pages: each page 2 writes the channel it shows, and only that one.
TEST_F(ServerBody, TheEpiLedTableFollowsEveryPageTwo) {
  ScriptedIlluminator led;
  led.selected = 2;
  led.Attach(*sim_);
  Start();
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(TableText(EpiLedTable(*main_)), "3+ 2- 5- 1+ ");
  // Another program's keys: channel 3 selected, stepped up twice and switched on.
  for (int key : {3, 6, 6, 8}) ASSERT_EQ(Send(0x23F4, {key}), 0);
  EXPECT_TRUE(WaitFor([&] { return TableText(EpiLedTable(*main_)) == "3+ 2- 7+ 1+ "; }, 10000))
      << TableText(EpiLedTable(*main_));
  // The body's panel: channel 1 at step 4, off.
  {
    std::lock_guard<std::mutex> l(sim_->m);
    led.selected = 1;
    led.step[0] = 4;
    led.on[0] = 0;
    sim_->pages.push_back(sim_->MakePage(2));
  }
  sim_->cv.notify_all();
  EXPECT_TRUE(WaitFor([&] { return TableText(EpiLedTable(*main_)) == "4- 2- 7+ 1+ "; }, 10000))
      << TableText(EpiLedTable(*main_));
  // The page the clients read shows channel 1 with the table.
  uint8_t image[256];
  main_->messageController().GetStatusSnapshot(-1, image);
  EXPECT_EQ(image[64 + ka7::status::page2::Epi_LED], 0x41);
}

// A host's walk over the channels, told to the server, is put back by the server
// once its host has ended and let its row go (no selection of it can come
// after); one that ends as it should leaves nothing to put back. A walk begun
// while another is kept found that one's selection: it is told the channel the
// first walk found, and the server puts that one back once every host of them
// has gone. A walk that ends while only walks of ended hosts are kept ends
// them: what it left was chosen after they ended. A walk begun after one whose
// host has gone finds the channel put back; a disconnection puts back a walk
// still kept.
TEST_F(ServerBody, AWalkWhoseHostEndsIsPutBackByTheServer) {
  enum class Op {
    Begin,       // the host begins a walk: `value` the channel it is told to end on
    Select,      // the host selects channel `value`
    End,         // the host ends its walk
    Dies,        // the host ends, its row still held
    LetsGo,      // the host's row is let go
    Cleanup,     // the server's cleanup after a host runs
    Shows,       // the body shows channel `value`
    Disconnect,  // the body is disconnected
    Chooses,     // the host, walking no channels, selects channel `value`
    Panel,       // channel `value` is selected at the body's panel
  };
  struct Step {
    Op op;
    char host;
    int value;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<int> keys;  // every "23F4", the hosts' and the server's
    int endsOn;
  } const cases[] = {
      {"ended as it should: nothing put back",
       {{Op::Begin, 'A', 3}, {Op::Select, 'A', 1}, {Op::Select, 'A', 3}, {Op::End, 'A', 0}, {Op::Dies, 'A', 0},
        {Op::LetsGo, 'A', 0}, {Op::Cleanup, ' ', 0}},
       {1, 3},
       3},
      {"its host ended in the middle: put back once it let its row go",
       {{Op::Begin, 'A', 3}, {Op::Select, 'A', 1}, {Op::Dies, 'A', 0}, {Op::Cleanup, ' ', 0}, {Op::Shows, ' ', 1},
        {Op::LetsGo, 'A', 0}, {Op::Cleanup, ' ', 0}},
       {1, 3},
       3},
      {"two at once: the second is told the first one's channel, put back once both hosts went",
       {{Op::Begin, 'A', 3},
        {Op::Select, 'A', 1},
        {Op::Begin, 'B', 3},
        {Op::Select, 'B', 2},
        {Op::Dies, 'A', 0},
        {Op::LetsGo, 'A', 0},
        {Op::Cleanup, ' ', 0},
        {Op::Shows, ' ', 2},
        {Op::Dies, 'B', 0},
        {Op::LetsGo, 'B', 0},
        {Op::Cleanup, ' ', 0}},
       {1, 2, 3},
       3},
      {"two at once: the second ends as it should, the first with its host",
       {{Op::Begin, 'A', 3},
        {Op::Select, 'A', 1},
        {Op::Begin, 'B', 3},
        {Op::Select, 'B', 2},
        {Op::Select, 'B', 3},
        {Op::End, 'B', 0},
        {Op::Select, 'A', 4},
        {Op::Dies, 'A', 0},
        {Op::LetsGo, 'A', 0},
        {Op::Cleanup, ' ', 0}},
       {1, 2, 3, 4, 3},
       3},
      {"begun after one whose host let its row go: the channel is put back first",
       {{Op::Begin, 'A', 3}, {Op::Select, 'A', 4}, {Op::Dies, 'A', 0}, {Op::LetsGo, 'A', 0}, {Op::Begin, 'B', 3},
        {Op::Shows, ' ', 3}, {Op::End, 'B', 0}},
       {4, 3},
       3},
      {"begun while the ended host holds its row: told its channel; what it chose stands",
       {{Op::Begin, 'A', 3}, {Op::Select, 'A', 4}, {Op::Dies, 'A', 0}, {Op::Begin, 'B', 3}, {Op::Select, 'B', 2},
        {Op::End, 'B', 0}, {Op::LetsGo, 'A', 0}, {Op::Cleanup, ' ', 0}},
       {4, 2},
       2},
      {"a disconnection puts back a walk still kept",
       {{Op::Begin, 'A', 3}, {Op::Select, 'A', 2}, {Op::Disconnect, ' ', 0}},
       {2, 3},
       3},
      // A walk's host stopped (running, to the server) in its walk: what is
      // chosen meanwhile stands once that host ends, and a walk begun after
      // the choice is told the channel chosen.
      {"a host's selection during a stopped walk stands when its host ends",
       {{Op::Begin, 'A', 3}, {Op::Select, 'A', 4}, {Op::Chooses, 'B', 2}, {Op::Begin, 'C', 2}, {Op::Select, 'C', 1},
        {Op::Select, 'C', 2}, {Op::End, 'C', 0}, {Op::Dies, 'A', 0}, {Op::LetsGo, 'A', 0}, {Op::Cleanup, ' ', 0}},
       {4, 2, 1, 2},
       2},
      {"a walk that ends during a stopped walk: its channel stands, and the next walk is told it",
       {{Op::Begin, 'A', 3}, {Op::Select, 'A', 4}, {Op::Begin, 'B', 3}, {Op::Select, 'B', 2}, {Op::End, 'B', 0},
        {Op::Begin, 'C', 2}, {Op::Select, 'C', 1}, {Op::Dies, 'C', 0}, {Op::LetsGo, 'C', 0}, {Op::Cleanup, ' ', 0},
        {Op::Shows, ' ', 1}, {Op::Dies, 'A', 0}, {Op::LetsGo, 'A', 0}, {Op::Cleanup, ' ', 0}},
       {4, 2, 1, 2},
       2},
      {"a selection at the body's panel during a stopped walk stands when its host ends",
       {{Op::Begin, 'A', 3}, {Op::Select, 'A', 4}, {Op::Panel, ' ', 1}, {Op::Dies, 'A', 0}, {Op::LetsGo, 'A', 0},
        {Op::Cleanup, ' ', 0}},
       {4, 1},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_ = std::make_shared<BodyScript>();
    ScriptedIlluminator led;
    led.selected = 3;
    led.Attach(*sim_);
    Start();
    ASSERT_EQ(Connect(), 0);
    {
      std::lock_guard<std::mutex> l(sim_->m);
      led.keys.clear();  // the connection's own walk
    }
    std::map<char, CJMicDevice::Host> hosts;
    auto row = [](char host) { return host - 'A' + 1; };
    const CJMicDevice::HostState state = [&](int r, uint32_t pid) {
      const char host = static_cast<char>('A' + r - 1);
      EXPECT_EQ(pid, static_cast<uint32_t>(1000 + r));
      return hosts.count(host) ? hosts[host] : CJMicDevice::Host::Running;
    };
    auto shown = [&] {
      uint8_t image[256];
      main_->messageController().GetStatusSnapshot(-1, image);
      return image[64 + ka7::status::page2::Epi_LED] & 7;
    };
    for (const Step& s : c.steps) {
      const uint32_t pid = static_cast<uint32_t>(1000 + row(s.host));
      switch (s.op) {
        case Op::Begin:
          EXPECT_EQ(body_->BeginEpiLedWalk(row(s.host), pid, state), s.value) << "walk of " << s.host;
          break;
        case Op::Select:
          ASSERT_EQ(Send(0x23F4, {s.value}), 0);
          ASSERT_TRUE(WaitFor([&] { return shown() == s.value; }, 10000)) << "channel " << s.value;
          break;
        case Op::End:
          body_->EndEpiLedWalk(row(s.host), pid, state);
          break;
        case Op::Dies:
          hosts[s.host] = CJMicDevice::Host::Ended;
          break;
        case Op::LetsGo:
          hosts[s.host] = CJMicDevice::Host::LetGo;
          break;
        case Op::Cleanup:
          body_->PutBackEndedEpiLedWalks(state);
          break;
        case Op::Shows:
          EXPECT_EQ(shown(), s.value);
          break;
        case Op::Disconnect: {
          std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
          body_->Disconnect();
          break;
        }
        case Op::Chooses: {
          uint8_t packet[64];
          server::BuildBodyPacket(packet, 0x23F4, {s.value}, 11);
          body_->NoteEpiLedSelection(row(s.host), pid, packet);
          ASSERT_EQ(Send(0x23F4, {s.value}), 0);
          ASSERT_TRUE(WaitFor([&] { return shown() == s.value; }, 10000)) << "channel " << s.value;
          break;
        }
        case Op::Panel: {
          Packet page;
          {
            std::lock_guard<std::mutex> l(sim_->m);
            led.selected = s.value;
            page = sim_->MakePage(2);
          }
          sim_->PushPage(page);
          ASSERT_TRUE(WaitFor([&] { return shown() == s.value; }, 10000)) << "channel " << s.value;
          break;
        }
      }
    }
    {
      std::lock_guard<std::mutex> l(sim_->m);
      // A key sent again counts once (a page a busy machine brought late).
      std::vector<int> once = led.keys;
      once.erase(std::unique(once.begin(), once.end()), once.end());
      EXPECT_EQ(once, c.keys);
      EXPECT_EQ(led.selected, c.endsOn);
    }
    main_.reset();
  }
}
