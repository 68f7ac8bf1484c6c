// Accessory waits, the Z trace of an auto-focus run, the focus-holding offset step,
// the programmable buttons against a scripted body; GVCP discovery and the assist
// camera probe against a fake camera on loopback; the device object's use of them.
#include "AccessoryWaits.h"
#include "CameraDiscovery.h"
#include "LibraryAttach.h"
#include "Logger.h"
#include "MicDevice.h"
#include "Profile.h"
#include "ServerTestSupport.h"
#include "FileOps.h"
#include "SoftRecipe.h"
#include "UdpEndpoint.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ka7::driver;
using ka7::platform::UdpEndpoint;
using Texts = std::vector<std::string>;
using ByteList = std::vector<uint8_t>;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

using Area = std::array<uint8_t, kDeviceAreaSize>;

// Builds an area that is zero except for bytes 58 and 59 of page 2 and byte 14 of page 3. The
// first two drive the accessory waits, the third the offset polling, so a test sets just the bit
// it is about.
Area MovingArea(uint8_t p2b58, uint8_t p2b59, uint8_t p3b14 = 0) {
  Area a{};
  a[kAreaPage2 + 58] = p2b58;
  a[kAreaPage2 + 59] = p2b59;
  a[kAreaPage3 + 14] = p3b14;
  return a;
}

// A body behind AccessoryIo: answers from a script, reports successive snapshots
// (the last one repeats) and records what was asked of it.
class ScriptedUnit : public AccessoryIo {
 public:
  // One list for both kinds of call, in order: a query is recorded with a leading "?", a send as
  // it is. Refused calls are recorded too.
  Texts sent;
  // Return code for a text that is to fail, keyed by the bare text without the "?" that `sent`
  // adds.
  std::map<std::string, int> refused;
  std::function<void(const std::string&, int, int32_t*)> answer;
  // Must hold at least one entry, since Snapshot indexes up to size() - 1. The default is one area
  // with nothing moving.
  std::vector<Area> areas{Area{}};
  // Both the number of snapshots taken and the index of the next frame, so setting it to 0 replays
  // the frames from the start.
  size_t snapshots = 0;
  bool available = true, closing = false;
  std::vector<int> sleeps;
  std::vector<std::pair<int, int>> requests;
  int statusWaits = 0;
  int64_t micros = 1000;

  // The values are cleared before the refusal is looked up, so a refused query hands back zeros
  // with its error code. A caller that used them regardless would show up as lost old values. A
  // refusal also wins over `answer`.
  int Query(const char* text, int count, int32_t* values) override {
    sent.push_back(std::string("?") + text);
    for (int i = 0; i < count; ++i) values[i] = 0;
    if (auto it = refused.find(text); it != refused.end()) return it->second;
    if (answer) answer(text, count, values);
    return 0;
  }
  int Send(const char* text) override {
    sent.push_back(text);
    auto it = refused.find(text);
    return it == refused.end() ? 0 : it->second;
  }
  int RequestStatus(int type, int wait) override {
    requests.push_back({type, wait});
    return 0;
  }
  // With three frames the calls see 0, 1, 2, 2, 2 and so on. A single moving frame therefore
  // stands for a unit that never stops.
  void Snapshot(uint8_t area[kDeviceAreaSize]) override {
    const Area& a = areas[std::min(snapshots, areas.size() - 1)];
    ++snapshots;
    std::memcpy(area, a.data(), a.size());
  }
  bool Available() override { return available; }
  bool Closing() override { return closing; }
  // Returns at once; the tests compare the recorded durations instead of spending the time.
  void Sleep(int ms) override { sleeps.push_back(ms); }
  // Each reading is 250 later than the one before, the first being 1250, so two samples cannot
  // share a time.
  int64_t Micros() override { return micros += 250; }
  void WaitStatusChange(int) override { ++statusWaits; }
};

// A GigE Vision camera on loopback: answers each request it receives with the
// datagrams its script gives for that request's number (from 0).
class FakeCamera {
 public:
  using Script = std::function<std::vector<ByteList>(int request)>;
  // Port 0 lets the system choose a free port, which is read back before the thread starts. The
  // thread comes last because Serve uses the socket and the other members from its first step.
  explicit FakeCamera(Script script) : script_(std::move(script)) {
    EXPECT_TRUE(socket_.Open());
    EXPECT_TRUE(socket_.Bind(0));
    port_ = socket_.LocalPort();
    thread_ = std::thread([this] { Serve(); });
  }
  // The join comes before the members are destroyed, since Serve still uses the socket, the script
  // and the request list until it sees the flag.
  ~FakeCamera() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return port_; }
  // Returns a copy under the lock, because the camera's thread may be adding a request at the same
  // moment.
  std::vector<ByteList> requests() {
    std::lock_guard<std::mutex> l(m_);
    return requests_;
  }

 private:
  void Serve() {
    uint8_t buffer[2048];
    while (!stop_) {
      // The wait is bounded so that the loop gets back to `stop_` even when no request comes;
      // otherwise the join in the destructor would hang.
      if (socket_.WaitReadable(20) != 1) continue;
      uint32_t from = 0;
      uint16_t fromPort = 0;
      const int n = socket_.ReceiveFrom(buffer, sizeof buffer, &from, &fromPort);
      if (n < 0) continue;
      int index;
      {
        std::lock_guard<std::mutex> l(m_);
        index = static_cast<int>(requests_.size());
        // Recorded before any answer is sent: a test that has received the answer is sure to find
        // its request in requests().
        requests_.emplace_back(buffer, buffer + n);
      }
      // The script runs on the camera's thread and outside the lock. Whatever it captures by
      // reference has to outlive the camera.
      for (const ByteList& d : script_(index)) socket_.SendTo(from, fromPort, d.data(), d.size());
    }
  }

  Script script_;
  UdpEndpoint socket_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<ByteList> requests_;
  std::thread thread_;
};

// Builds an eight-byte header with its 16-bit fields high byte first, then the payload. The
// default 248 gives length bytes 00 F8, and an ackId of 256 gives 01 00. The 0xAB fill also lands
// where the camera's MAC address is read, so a plain Ack() comes from AB:AB:AB:AB:AB:AB.
ByteList Ack(uint16_t status = 0, uint16_t ackId = 0, size_t payload = 248, uint8_t code = kGvcpDiscoveryAck) {
  ByteList d(kGvcpAckHeaderSize + payload, 0xAB);
  d[0] = static_cast<uint8_t>(status >> 8);
  d[1] = static_cast<uint8_t>(status);
  d[2] = 0;
  d[3] = code;
  d[4] = static_cast<uint8_t>(payload >> 8);
  d[5] = static_cast<uint8_t>(payload);
  d[6] = static_cast<uint8_t>(ackId >> 8);
  d[7] = static_cast<uint8_t>(ackId);
  return d;
}

DiscoveryOptions Loopback(uint16_t cameraPort, std::vector<uint32_t> interfaces = {kLoopback}) {
  DiscoveryOptions o;
  o.localPort = 0;
  o.cameraPort = cameraPort;
  // The list is captured by copy, because the function is called after this parameter is gone.
  o.interfaces = [interfaces] { return interfaces; };
  return o;
}

// Each part is widened to unsigned before the shift, as 192 << 24 does not fit a signed int.
// Ip(192, 168, 0, 3) gives 0xC0A80003.
uint32_t Ip(int a, int b, int c, int d) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
         static_cast<uint32_t>(d);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Waits

TEST(MicAccessoryWait, MovingBitsFollowTheFirmwareAndTheStepBudget) {
  struct Case {
    const char* name;
    bool preV11;
    std::vector<Area> frames;
    // Expected calls of WaitStatusChange, and what the error counter reads after one run that
    // began at 0.
    int waits, errors;
  };
  // 1500 frames with the stage bit of byte 59 set, then a still one. The case expects one wait for
  // each moving frame and no error, while a unit held by byte 58 ends with an error once the
  // budget is used.
  std::vector<Area> stageMoving(1500, MovingArea(0, 1));
  stageMoving.push_back(MovingArea(0, 0));
  const Case cases[] = {
      {"1.1 on: byte 59 is not a moving bit", false, {MovingArea(0, 0xFF)}, 0, 0},
      {"1.1 on: only bit 0 of byte 58", false, {MovingArea(0xFE, 0)}, 0, 0},
      {"1.1 on: waits while bit 0 of byte 58 is set", false,
       {MovingArea(1, 0), MovingArea(1, 0), MovingArea(0, 0x03)}, 2, 0},
      {"before 1.1: every bit of byte 58", true, {MovingArea(0x80, 0), MovingArea(0, 0)}, 1, 0},
      {"before 1.1: every bit of byte 59", true, {MovingArea(0, 4), MovingArea(0, 4), MovingArea(0, 0)}, 2, 0},
      {"a unit that never stops uses up the budget", false, {MovingArea(1, 0)}, kAccessoryWaitBudget, 1},
      {"before 1.1 a moving stage costs no steps", true, stageMoving, 1500, 0},
  };
  for (const Case& c : cases) {
    ScriptedUnit unit;
    unit.areas = c.frames;
    int errors = 0;
    WaitAccessoriesMoving(unit, &errors, c.preV11);
    EXPECT_EQ(unit.statusWaits, c.waits) << c.name;
    EXPECT_EQ(errors, c.errors) << c.name;
  }
}

TEST(MicAccessoryWait, StopsWaitingAfterTenFailuresAndForAnUnavailableOrClosingBody) {
  ScriptedUnit unit;
  unit.areas = {MovingArea(1, 0)};
  // Starts one short of the limit, so that a single run out of budget makes the tenth failure.
  int errors = 9;
  WaitAccessoriesMoving(unit, &errors, false);
  EXPECT_EQ(errors, 10);
  // The first run took snapshots, so the count is zeroed to cover the next two calls. At 10 the
  // call just raises the counter to 11, and at 11 it leaves it alone; neither reads the area.
  unit.snapshots = 0;
  WaitAccessoriesMoving(unit, &errors, false);  // the tenth failure is reported once
  EXPECT_EQ(errors, 11);
  WaitAccessoriesMoving(unit, &errors, false);
  EXPECT_EQ(errors, 11);
  EXPECT_EQ(unit.snapshots, 0u);

  // Back to 0, so that the failure limit cannot be what ends the next calls. Each of the two
  // conditions is then tried alone, with the other one at its harmless value.
  errors = 0;
  unit.available = false;
  WaitAccessoriesMoving(unit, &errors, false);
  unit.available = true;
  unit.closing = true;
  WaitAccessoriesMoving(unit, &errors, false);
  EXPECT_EQ(unit.snapshots, 0u);
  EXPECT_EQ(errors, 0);
}

TEST(MicZTrace, SamplesUntilTheRunEndsThenMarksTheRestAndWaitsForAccessories) {
  auto table = std::make_unique<ZTraceTable>();
  ScriptedUnit unit;
  int samples = 0;
  // Queries 1 to 3 report a running focus with z at 1000, 2000 and 3000; the fourth reports the
  // end. That last answer is not stored, which is why the table holds three entries.
  unit.answer = [&](const std::string& text, int count, int32_t* v) {
    ASSERT_EQ(text, "D9A0");
    ASSERT_EQ(count, 2);
    ++samples;
    v[0] = 1000 * samples;
    v[1] = samples <= 3 ? 1 : 0;
  };
  // After the run: a unit moving on the older firmware's bits is waited for.
  unit.areas = {MovingArea(0, 4), MovingArea(0, 0)};
  int errors = 0;
  RecordZTrace(unit, table.get(), 9, &errors);
  EXPECT_EQ(table->count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(table->entries[i].z, 1000 * (i + 1));
    EXPECT_GT(table->entries[i].timeUs, i == 0 ? 0 : table->entries[i - 1].timeUs);
  }
  // The whole rest of the table carries the unused marks, so a reader can tell where the samples
  // stop without the count.
  for (int i = 3; i < kZTraceEntries; ++i) {
    ASSERT_EQ(table->entries[i].timeUs, -1) << i;
    ASSERT_EQ(table->entries[i].z, kZTraceUnusedZ) << i;
  }
  // One pause of 16 at the start, then one of 10 for each of the three stored samples. The query
  // that reports the end adds none.
  EXPECT_EQ(unit.sleeps, (std::vector<int>{16, 10, 10, 10}));
  EXPECT_EQ(unit.requests, (std::vector<std::pair<int, int>>{{0, 0}}));
  // The first frame moves by bit 2 of byte 59, which counts as moving just under the rule for
  // firmware before 1.1. One wait shows that the trace uses that rule.
  EXPECT_EQ(unit.statusWaits, 1);

  // Below trace setting 9 the samples are not paced; a failing query ends the trace.
  ScriptedUnit quiet;
  quiet.refused["D9A0"] = -9;
  RecordZTrace(quiet, table.get(), 8, &errors);
  EXPECT_EQ(table->count, 0);
  // The table is reused and this entry held a sample of the first run, so -1 shows that old
  // samples are wiped even when nothing new is recorded.
  EXPECT_EQ(table->entries[0].timeUs, -1);
  EXPECT_EQ(quiet.sleeps, (std::vector<int>{16}));

  // A run that never reports its end fills the table but its last entry.
  ScriptedUnit endless;
  endless.answer = [](const std::string&, int, int32_t* v) { v[1] = 1; };
  RecordZTrace(endless, table.get(), 1, &errors);
  EXPECT_EQ(table->count, kZTraceEntries - 1);
  // One query for each stored sample: once the table is full up to its last entry, the body is not
  // asked again. That entry stays as an end mark.
  EXPECT_EQ(endless.sent.size(), static_cast<size_t>(kZTraceEntries - 1));
  EXPECT_EQ(table->entries[kZTraceEntries - 1].z, kZTraceUnusedZ);
}

TEST(MicZlkOffset, OffsetIsReappliedForQualifyingPositionsAndPolledWhenRefused) {
  struct Case {
    const char* name;
    ZlkOffsetTarget target;
    bool refused, available;
    std::vector<Area> frames;
    int result;
    Texts sent;
    // Expected polls after a refusal. Each poll is one sleep of 100 and one status request {1, 0},
    // so both records are checked against this number.
    size_t polls;
  };
  const Texts offset = {"21FF,C9,-1"};
  // The offset counts as unsettled while byte 14 of page 3 reads 2. With the frames busy, busy,
  // idle the third poll sees it settled, hence 3 polls.
  const Area busy = MovingArea(0, 0, 2), idle = MovingArea(0, 0, 0);
  const Case cases[] = {
      {"below the range", {0, 1, 6, 0}, false, true, {idle}, 0, {}, 0},
      {"above the range", {7, 1, 6, 0}, false, true, {idle}, 0, {}, 0},
      {"objective word 1", {3, 1, 6, 1}, false, true, {idle}, 0, {}, 0},
      {"accepted", {3, 1, 6, 0x4D0052}, false, true, {busy}, 1, offset, 0},
      {"refused: polled until the offset settles", {6, 1, 6, 0}, true, true, {busy, busy, idle}, 1, offset, 3},
      {"refused: at most 20 polls", {1, 1, 6, 0}, true, true, {busy}, 1, offset, 20},
      {"refused on an unavailable body", {1, 1, 6, 0}, true, false, {busy}, 1, offset, 0},
  };
  for (const Case& c : cases) {
    ScriptedUnit unit;
    unit.areas = c.frames;
    unit.available = c.available;
    if (c.refused) unit.refused["21FF,C9,-1"] = -1;
    // The result tells whether the offset was called for, not whether the body took it: it is 1
    // even when the command is refused and the polls run out, and 0 when the target does not
    // qualify.
    EXPECT_EQ(WaitZlkOffset(unit, c.target), c.result) << c.name;
    // A refused command appears once in the list, so the polling does not send it again.
    EXPECT_EQ(unit.sent, c.sent) << c.name;
    EXPECT_EQ(unit.sleeps, std::vector<int>(c.polls, 100)) << c.name;
    EXPECT_EQ(unit.requests, (std::vector<std::pair<int, int>>(c.polls, {1, 0}))) << c.name;
  }
}

TEST(MicProgrammableButtons, JobsAndEnablesByControllerTypeAndFirmware) {
  Texts all8;
  for (int i = 1; i <= 8; ++i) all8.push_back("?0B10," + std::to_string(i));
  Texts all8And28 = all8;
  all8And28.push_back("?0B28");
  struct Case {
    const char* name;
    int type;
    double version;
    Texts sent;
    // Expected masks, with button n at bit n - 1. Jobs on buttons 1, 3, 5 and 7 give 0x55, and
    // enables for the first four give 0x0F. An enable mask of 0xF0 is the starting value left
    // alone, because "0B28" was not asked.
    uint32_t jobs, enables;
  };
  const Case cases[] = {
      {"type 13: button 1 only, no enables", 13, 1.3, {"?0B10,1"}, 0x01, 0xF0},
      {"firmware 1.2: all buttons and their enables", 11, 1.2, all8And28, 0x55, 0x0F},
      {"firmware 1.1: no enables", 11, 1.1, all8, 0x55, 0xF0},
  };
  for (const Case& c : cases) {
    ScriptedUnit unit;
    // Odd buttons have a job; "0B28" enables (0) the first four.
    unit.answer = [](const std::string& text, int count, int32_t* v) {
      if (text == "0B28") {
        for (int k = 0; k < count; ++k) v[k] = k < 4 ? 0 : 1;
      } else {
        // Skips the five characters "0B10," to reach the button number: "0B10,3" gives 3 and so
        // job 21, while an even button gets job 0, which means none.
        const int button = std::atoi(text.c_str() + 5);
        v[0] = button % 2 ? 7 * button : 0;
      }
    };
    ProgrammableButtons b;
    b.jobIdMask = 0xFE;  // stale bits of the buttons read must go
    b.enableMask = 0xF0;
    ReadProgrammableButtonValues(unit, c.type, c.version, &b);
    EXPECT_EQ(unit.sent, c.sent) << c.name;
    // Type 13 reads just button 1, so only bit 0 is rewritten: the starting 0xFE becomes 0xFF. The
    // other types read all eight, and the stale bits go.
    EXPECT_EQ(b.jobIdMask, c.type == 13 ? 0xFFu : c.jobs) << c.name;
    EXPECT_EQ(b.enableMask, c.enables) << c.name;
    EXPECT_EQ(b.job[0], 7) << c.name;
  }

  // A failed read keeps that button as it was.
  ScriptedUnit unit;
  unit.answer = [](const std::string&, int, int32_t* v) { v[0] = 0; };
  unit.refused["0B10,2"] = -9;
  ProgrammableButtons b;
  b.jobIdMask = 0x03;
  b.job[1] = 44;
  ReadProgrammableButtonValues(unit, 11, 1.0, &b);
  // Button 1 reads job 0 and loses its bit. Button 2 is refused and keeps bit 1, so 0x03 becomes
  // 0x02. Its job stays 44 although the refused query handed back a zero.
  EXPECT_EQ(b.jobIdMask, 0x02u);
  EXPECT_EQ(b.job[1], 44);
}

// ---------------------------------------------------------------------------------------------
// GVCP discovery

TEST(MicCameraDiscovery, InterfacesAreSearchedInNetworkOrder) {
  EXPECT_EQ(OrderInterfaces({Ip(10, 0, 0, 5), Ip(192, 168, 0, 3), Ip(172, 16, 1, 2)}),
            (std::vector<uint32_t>{Ip(192, 168, 0, 3), Ip(172, 16, 1, 2), Ip(10, 0, 0, 5)}));
  EXPECT_EQ(OrderInterfaces({Ip(20, 1, 1, 1), Ip(192, 10, 0, 1), Ip(21, 0, 0, 1), Ip(192, 168, 9, 9),
                             Ip(127, 0, 0, 1), Ip(192, 168, 1, 2)}),
            (std::vector<uint32_t>{Ip(192, 168, 1, 2), Ip(192, 168, 9, 9), Ip(192, 10, 0, 1), Ip(21, 0, 0, 1),
                                   Ip(127, 0, 0, 1), Ip(20, 1, 1, 1)}));
  // Equal keys keep their order.
  EXPECT_EQ(OrderInterfaces({Ip(8, 8, 8, 8), Ip(8, 8, 8, 8), Ip(1, 2, 3, 4)}),
            (std::vector<uint32_t>{Ip(1, 2, 3, 4), Ip(8, 8, 8, 8), Ip(8, 8, 8, 8)}));
}

TEST(MicCameraDiscovery, RequestAndAcknowledgementLayouts) {
  // The broadcast address replaces the last octet with 255, taking the interface's network to be
  // its first three octets.
  EXPECT_EQ(DiscoveryBroadcastAddress(Ip(192, 168, 0, 3)), Ip(192, 168, 0, 255));
  const DiscoveryRequest r = BuildDiscoveryRequest(Ip(192, 168, 0, 3));
  EXPECT_EQ(ByteList(r.begin(), r.end()),
            (ByteList{0x42, 0x01, 0x00, 0x02, 0, 0, 0, 0, 0x03, 0x00, 0xA8, 0xC0, 0, 0, 0, 0}));

  const ByteList ack = Ack();
  struct Case {
    const char* name;
    ByteList datagram;
    // Tells whether the parser takes the datagram as an answer at all. An error status is still
    // accepted and handed on, so the caller has to look at `status`. The id 256 case sets just the
    // high byte of the id, which a check of the low byte alone would let through.
    bool accepted;
    uint16_t status;
    size_t payload;
  };
  const Case cases[] = {
      {"empty", {}, false, 0, 0},
      {"seven bytes", ByteList(ack.begin(), ack.begin() + 7), false, 0, 0},
      {"header only", Ack(0, 0, 0), true, 0, 0},
      {"not an acknowledgement of discovery", Ack(0, 0, 8, 0x05), false, 0, 0},
      {"acknowledge id 1", Ack(0, 1), false, 0, 0},
      {"acknowledge id 256", Ack(0, 256), false, 0, 0},
      {"error status", Ack(0x8002), true, 0x8002, 248},
  };
  for (const Case& c : cases) {
    // A fresh result for each case, hiding the datagram of the same name above, so that values
    // parsed earlier cannot satisfy a later case.
    DiscoveryAck ack;
    EXPECT_EQ(ParseDiscoveryAck(c.datagram.data(), c.datagram.size(), &ack), c.accepted) << c.name;
    if (!c.accepted) continue;
    EXPECT_EQ(ack.status, c.status) << c.name;
    EXPECT_EQ(ack.payloadSize, c.payload) << c.name;
  }
  EXPECT_FALSE(ParseDiscoveryAck(nullptr, 8, nullptr));
}

TEST(MicCameraDiscovery, DirectRequestCarriesTheMatchingInterfaceAndKeepsTheSender) {
  FakeCamera camera([](int) { return std::vector<ByteList>{Ack(0, 0, 1500)}; });
  // The loopback interface is listed second, so its address in the request shows that it was
  // chosen by the target's network and not by its place in the list.
  UdpSocket socket(Loopback(camera.port(), {Ip(10, 1, 2, 3), kLoopback}));
  ASSERT_TRUE(socket.valid());
  ASSERT_TRUE(socket.DiscoverOn(kLoopback));
  uint8_t payload[kDiscoveryPayloadMax];
  size_t length = 0;
  EXPECT_EQ(socket.ReceiveDiscoveryAck(payload, sizeof payload, &length), 0);
  // An oversized datagram is cut to what the buffer holds.
  EXPECT_EQ(length, kDiscoveryPayloadMax);
  EXPECT_EQ(payload[0], 0xAB);
  EXPECT_EQ(socket.senderAddress(), kLoopback);
  EXPECT_EQ(socket.senderPort(), camera.port());
  EXPECT_EQ(socket.lastUsed(), kLoopback);
  const auto requests = camera.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], (ByteList{0x42, 0x01, 0x00, 0x02, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x7F, 0, 0, 0, 0}));

  // No interface in the target's network: the request carries address 0.
  UdpSocket other(Loopback(camera.port(), {Ip(10, 1, 2, 3)}));
  ASSERT_TRUE(other.DiscoverOn(kLoopback));
  EXPECT_EQ(other.ReceiveDiscoveryAck(payload, sizeof payload, &length), 0);
  // The camera numbers requests over its whole life and both sockets talk to it, so the second
  // socket's request is entry 1.
  const auto both = camera.requests();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(ByteList(both[1].begin() + 8, both[1].begin() + 12), (ByteList{0, 0, 0, 0}));

  // Missing or short buffers are refused before anything is read.
  EXPECT_EQ(socket.ReceiveDiscoveryAck(nullptr, 2048, &length), kAckNoBuffer);
  EXPECT_EQ(socket.ReceiveDiscoveryAck(payload, sizeof payload, nullptr), kAckNoBuffer);
  EXPECT_EQ(socket.ReceiveDiscoveryAck(payload, 100, &length), kAckNoBuffer);
}

TEST(MicCameraDiscovery, BadDatagramsAreSkippedUntilTheWaitEnds) {
  // Short, foreign and wrongly numbered datagrams first; the good one last.
  FakeCamera camera([](int request) {
    // Request 0 gets three datagrams that are all rejected: one too short, one with a foreign
    // code, one with id 1. Request 1 gets the same three and then a valid one with 4 payload
    // bytes.
    std::vector<ByteList> d = {ByteList{0x00, 0x00, 0x00}, Ack(0, 0, 8, 0x09), Ack(0, 1)};
    if (request == 1) d.push_back(Ack(0, 0, 4));
    return d;
  });
  UdpSocket socket(Loopback(camera.port()));
  uint8_t payload[kDiscoveryPayloadMax];
  size_t length = 99;
  ASSERT_TRUE(socket.DiscoverOn(kLoopback));
  EXPECT_EQ(socket.ReceiveDiscoveryAck(payload, sizeof payload, &length), kAckTimedOut);
  // After a timeout the length still holds the 99 it was given; it is written when an answer is
  // accepted.
  EXPECT_EQ(length, 99u);
  ASSERT_TRUE(socket.DiscoverOn(kLoopback));
  EXPECT_EQ(socket.ReceiveDiscoveryAck(payload, sizeof payload, &length), 0);
  EXPECT_EQ(length, 4u);
}

TEST(MicCameraDiscovery, BroadcastCountsTheCamerasOfTheFirstInterfaceThatHasAny) {
  // Two cameras answer the first broadcast; the second interface is never tried.
  FakeCamera two([](int) { return std::vector<ByteList>{Ack(), Ack()}; });
  UdpSocket socket(Loopback(two.port(), {kLoopback, Ip(127, 0, 0, 2)}));
  EXPECT_EQ(socket.DiscoverAll(), 2);
  EXPECT_EQ(two.requests().size(), 1u);
  EXPECT_EQ(socket.lastUsed(), kLoopback);
  EXPECT_EQ(socket.senderAddress(), kLoopback);

  // A camera answering with an error status ends that interface's collection.
  FakeCamera failing([](int) { return std::vector<ByteList>{Ack(), Ack(0x8006), Ack()}; });
  UdpSocket counted(Loopback(failing.port()));
  // The good answer before the error counts and the one after it does not, so three datagrams give
  // 1.
  EXPECT_EQ(counted.DiscoverAll(), 1);

  // Silent interfaces: each is tried, none counts.
  FakeCamera silent([](int) { return std::vector<ByteList>{}; });
  UdpSocket none(Loopback(silent.port(), {kLoopback, Ip(127, 0, 0, 2)}));
  EXPECT_EQ(none.DiscoverAll(), 0);
  // Both interfaces lead to the same fake camera, so two requests mean that each interface was
  // tried once.
  EXPECT_EQ(silent.requests().size(), 2u);
  EXPECT_EQ(none.lastUsed(), Ip(127, 0, 0, 2));
}

TEST(MicCameraDiscovery, ProbeAsksAKnownAddressTwiceAndSearchesOtherwise) {
  struct Case {
    const char* name;
    std::string configured;
    bool answers;
    bool found;
    std::string address;
    // Requests the camera should see. A silent known address costs two with one 10 ms sleep
    // between them and is not followed by a search; a search costs one, as a single interface is
    // listed.
    size_t requests;
    std::vector<int> sleeps;
  };
  const Case cases[] = {
      {"known address answers", "127.0.0.1", true, true, "127.0.0.1", 1, {}},
      {"known address silent: asked once more after 10 ms", "127.0.0.1", false, false, "127.0.0.1", 2, {10}},
      {"0.0.0.0 searches", "0.0.0.0", true, true, "127.0.0.1", 1, {}},
      {"255.255.255.255 searches", "255.255.255.255", true, true, "127.0.0.1", 1, {}},
      {"a text that is no address searches", "camera-1", true, true, "127.0.0.1", 1, {}},
      // Taken number by number, "127.000.000.001" would be this camera: a number with a
      // leading zero is no address, and the search finds the camera.
      {"a number with a leading zero is not asked: a search", "127.000.000.001", true, true, "127.0.0.1", 1, {}},
      {"a number with a leading zero, nothing found, keeps the text", "127.000.000.001", false, false,
       "127.000.000.001", 1, {}},
      {"nothing found keeps the text", "0.0.0.0", false, false, "0.0.0.0", 1, {}},
  };
  const MacAddress ours{0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};  // what Ack() carries
  for (const Case& c : cases) {
    FakeCamera camera([&](int) { return c.answers ? std::vector<ByteList>{Ack()} : std::vector<ByteList>{}; });
    std::string address = c.configured;
    std::vector<int> sleeps;
    // On a loaded machine the camera's thread may wait its turn longer than the
    // probe's usual wait for an answer; its requests are counted all the same.
    DiscoveryOptions options = Loopback(camera.port());
    options.readableMs = 1000;
    EXPECT_EQ(ProbeAssistCamera(&address, options, [&](int ms) { sleeps.push_back(ms); }, &ours), c.found)
        << c.name;
    EXPECT_EQ(address, c.address) << c.name;
    EXPECT_EQ(camera.requests().size(), c.requests) << c.name;
    EXPECT_EQ(sleeps, c.sleeps) << c.name;
  }
}

// Any host may answer a broadcast: only the body's own camera, told by its MAC
// address, gives its address; without the body's MAC the search trusts nobody.
TEST(MicCameraDiscovery, OnlyTheBodysOwnCameraIsTaken) {
  // The MAC address sits 10 bytes into the payload. A stranger's differs from the body's in the
  // last byte alone, so a comparison that stopped early would take the wrong camera.
  const auto withMac = [](uint8_t last) {
    ByteList d = Ack();
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, last};
    std::memcpy(d.data() + kGvcpAckHeaderSize + 10, mac, 6);
    return d;
  };
  const MacAddress body{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  struct Case {
    const char* name;
    std::string configured;
    std::vector<ByteList> answers;
    // Null stands for a body whose MAC address is not known. Then even the right camera's answer
    // is not taken.
    const MacAddress* mac;
    bool found;
    std::string address;
  };
  const Case cases[] = {
      {"a stranger alone is not taken", "0.0.0.0", {withMac(0x99)}, &body, false, "0.0.0.0"},
      {"the body's camera after a stranger", "0.0.0.0", {withMac(0x99), withMac(0x5E)}, &body, true, "127.0.0.1"},
      {"no MAC known: no search", "0.0.0.0", {withMac(0x5E)}, nullptr, false, "0.0.0.0"},
      {"a stranger at the known address", "127.0.0.1", {withMac(0x99)}, &body, false, "127.0.0.1"},
      {"the camera at the known address", "127.0.0.1", {withMac(0x5E)}, &body, true, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    FakeCamera camera([&](int) { return c.answers; });
    std::string address = c.configured;
    EXPECT_EQ(ProbeAssistCamera(&address, Loopback(camera.port()), [](int) {}, c.mac), c.found) << c.name;
    EXPECT_EQ(address, c.address) << c.name;
  }
}

TEST(MicCameraDiscovery, AddressTexts) {
  uint32_t a = 0;
  EXPECT_TRUE(ka7::platform::ParseIpv4("192.168.0.3", &a));
  EXPECT_EQ(a, Ip(192, 168, 0, 3));
  EXPECT_EQ(ka7::platform::Ipv4Text(a), "192.168.0.3");
  for (const char* bad :
       {"", "1.2.3", "1.2.3.4.", "256.1.1.1", "1..2.3", " 1.2.3.4", "1.2.3.4x", "0001.2.3.4", "010.1.2.3", "1.2.3.00"})
    EXPECT_FALSE(ka7::platform::ParseIpv4(bad, &a)) << bad;
}

// ---------------------------------------------------------------------------------------------
// The device object

namespace {

// Private folders (and so a private settings file) per test; the server and the
// simulated body only where a test opens one.
class MicDeviceAccessory : public ka7::testing::LinkTest {
 protected:
  // The device goes first, while what the base fixture set up for it is still there.
  void TearDown() override {
    dev_.reset();
    LinkTest::TearDown();
  }
  // An ASSERT that fails in here ends this helper but not the test that called it. The last
  // argument of MIC_Open selects the simulator, and the sleep function is replaced so that the
  // device's pauses take no time.
  void OpenSimulator() {
    dev_ = std::make_unique<CMicDevice>();
    dev_->SetSleepFunction([](int) {});
    int32_t count = -1;
    uint32_t* types = nullptr;
    ASSERT_EQ(dev_->MIC_GetDeviceList(&count, &types), 0);
    uint64_t acc = 0;
    char16_t msg[64];
    ASSERT_EQ(dev_->MIC_Open(0, &acc, 64, msg, true), 0);
  }
  // The block starts zeroed and at most 255 units are copied, so a shorter name stays terminated.
  int Command(const char16_t* name, void* out = nullptr) {
    DedicatedCommandParam p{};
    for (int i = 0; i < 255 && name[i]; ++i) p.command[i] = name[i];
    return dev_->MIC_DedicatedCommand(&p, out);
  }
  std::unique_ptr<CMicDevice> dev_;
};

}  // namespace

TEST_F(MicDeviceAccessory, WithoutABodyTheWaitsRefuse) {
  CMicDevice dev;
  EXPECT_EQ(dev.WaitForMovingOf_ZLKOffset(1), -9);
  dev.RecordZTrace();
  EXPECT_EQ(dev.zTrace().count, 0);
  // A value the device would not produce by chance: finding it again shows that a refused check
  // leaves the caller's variable untouched.
  int32_t value = 12345;
  EXPECT_NE(dev.CheckCollarRange(&value), 0);
  EXPECT_EQ(value, 12345);
}

TEST_F(MicDeviceAccessory, AssistCameraAddressComesFromAndGoesToTheSettingsFile) {
  const std::string file = SdkSettings::File();
  // rfind with position 0 matches at the start alone, so this is a prefix test. It stops the test
  // before anything is written, because the settings file is deleted further down and must not be
  // a real one.
  ASSERT_EQ(file.rfind(dir_, 0), 0u);  // the test's own folder
  // Reads the key afresh from the file each time. The default "(none)" is no address, so a missing
  // key cannot be mistaken for a written one.
  auto read = [&] { return ka7::platform::GetProfileString(file, "ASSIST_CAM", "CameraIP", "(none)"); };
  FakeCamera camera([](int) { return std::vector<ByteList>{Ack()}; });
  CMicDevice dev;
  std::vector<int> sleeps;
  dev.SetSleepFunction([&](int ms) { sleeps.push_back(ms); });
  dev.SetCameraDiscovery(Loopback(camera.port()));
  dev.SetCameraMacSource([](MacAddress* mac) {
    mac->fill(0xAB);  // what the fake camera answers with
    return true;
  });

  // No camera port on the body: nothing is probed or written.
  dev.SetAccessoryMask(ka7::Bit(18));
  dev.AssistCameraAddress();
  EXPECT_EQ(dev.GetAccessoryMask(), ka7::Bit(18));
  EXPECT_TRUE(camera.requests().empty());
  EXPECT_EQ(read(), "(none)");

  // No address kept (0.0.0.0): the search finds the camera and its address is kept.
  dev.SetAccessoryMask(ka7::Bit(35));
  dev.AssistCameraAddress();
  EXPECT_EQ(dev.GetAccessoryMask(), ka7::Bit(35) | ka7::Bit(34));
  EXPECT_EQ(read(), "127.0.0.1");

  // The kept address is asked directly and stays.
  dev.SetAccessoryMask(ka7::Bit(35));
  dev.AssistCameraAddress();
  EXPECT_EQ(dev.GetAccessoryMask(), ka7::Bit(35) | ka7::Bit(34));
  EXPECT_EQ(read(), "127.0.0.1");
  EXPECT_TRUE(sleeps.empty());

  // "255.255.255.255" searches as well.
  ASSERT_TRUE(ka7::platform::WriteProfileString(file, "ASSIST_CAM", "CameraIP", "255.255.255.255"));
  dev.SetAccessoryMask(ka7::Bit(35));
  dev.AssistCameraAddress();
  EXPECT_EQ(dev.GetAccessoryMask(), ka7::Bit(35) | ka7::Bit(34));
  EXPECT_EQ(read(), "127.0.0.1");

  // Nothing answers: no camera, and a kept address is written back as it was.
  FakeCamera silent([](int) { return std::vector<ByteList>{}; });
  dev.SetCameraDiscovery(Loopback(silent.port()));
  dev.SetAccessoryMask(ka7::Bit(35));
  dev.AssistCameraAddress();
  EXPECT_EQ(dev.GetAccessoryMask(), ka7::Bit(35));
  EXPECT_EQ(sleeps, (std::vector<int>{10}));
  EXPECT_EQ(read(), "127.0.0.1");
  std::remove(file.c_str());
  // With the file gone there is no kept address, so this is a search, and the silent camera leaves
  // it without a result.
  dev.AssistCameraAddress();
  EXPECT_EQ(read(), "(none)");  // 0.0.0.0 is never written
}

TEST_F(MicDeviceAccessory, AnAutoFocusRunWithItsTraceFlagRecordsTheZTrace) {
  OpenSimulator();
  // The family has not raised the flag: the run leaves the trace alone.
  Command(u"RUN_AF_ZPRINT");
  // Any recorded trace leaves the last entry marked -1, even a full one. A 0 there shows that the
  // table was not touched at all.
  EXPECT_EQ(dev_->zTrace().entries[kZTraceEntries - 1].timeUs, 0);
  dev_->dedicated().SetZTraceRequested(true);
  Command(u"RUN_AF_ZPRINT");
  EXPECT_EQ(dev_->zTrace().entries[kZTraceEntries - 1].timeUs, -1);
  EXPECT_EQ(dev_->zTrace().entries[kZTraceEntries - 1].z, kZTraceUnusedZ);
  // Each open starts with the flag down.
  ASSERT_EQ(dev_->MIC_Close(), 0);
  uint64_t acc = 0;
  char16_t msg[64];
  ASSERT_EQ(dev_->MIC_Open(0, &acc, 64, msg, true), 0);
  EXPECT_FALSE(dev_->dedicated().ZTraceRequested());
}

TEST_F(MicDeviceAccessory, OpenNamesTheRecipeFileTakesTheTriggerEventAndEmptiesTheQueue) {
  auto& L = ka7::log::Logger();
  const std::string oldFolder = L.folder(), oldPrefix = L.prefix();
  // Folder and prefix are set before the open, because the open derives the recipe file's name
  // from them: the folder, then the prefix followed by "_Recipe.bin".
  L.SetFolder(dir_ + "/log");
  L.SetPrefix("DebugKa7Mic_07");
  OpenSimulator();
  const std::string file = dir_ + "/log/DebugKa7Mic_07_Recipe.bin";
  EXPECT_EQ(dev_->recipe().recipeFile(), file);
  EXPECT_NE(dev_->recipe().ioptEvent(), nullptr);

  // A record waiting for a software trigger stays queued; starting wrote the file.
  MIC_DATA d{};
  d.uiDataUsageMask = MIC_DATA_MASK_CONDENSER;
  ASSERT_EQ(dev_->MIC_DataSetPrepare(&d, kSoftwareTriggerBit, 1), 0);
  EXPECT_EQ(dev_->recipe().WritePosition(), 1);
  EXPECT_EQ(ka7::platform::RegularFileSize(file), static_cast<int64_t>(kRecipeFileSize));

  // Stopping writes the queue as it stands: positions first, then the slots.
  d.uiDataUsageMask = 0;
  // An empty usage mask with trigger 0 and counter 0 ends the prepared run.
  ASSERT_EQ(dev_->MIC_DataSetPrepare(&d, 0, 0), 0);
  std::string bytes;
  ASSERT_TRUE(ka7::platform::ReadFileBytes(file, &bytes));
  ASSERT_EQ(bytes.size(), kRecipeFileSize);
  // Two 32-bit positions take the first 8 bytes, which is why slot 0 is read from offset 8. The
  // first is the write position, 1 after one queued record.
  int32_t positions[2];
  std::memcpy(positions, bytes.data(), sizeof positions);
  EXPECT_EQ(positions[0], 1);
  RecipeRecord slot0;
  std::memcpy(&slot0, bytes.data() + 8, sizeof slot0);
  EXPECT_EQ(slot0.trigger, kSoftwareTriggerBit);
  EXPECT_EQ(slot0.count, 1u);
  EXPECT_EQ(slot0.index, 0);

  // The next open starts from an empty queue.
  ASSERT_EQ(dev_->MIC_Close(), 0);
  EXPECT_EQ(dev_->recipe().ioptEvent(), nullptr);
  uint64_t acc = 0;
  char16_t msg[64];
  ASSERT_EQ(dev_->MIC_Open(0, &acc, 64, msg, true), 0);
  EXPECT_EQ(dev_->recipe().WritePosition(), 0);
  EXPECT_EQ(dev_->recipe().recipeFile(), file);
  // The device is destroyed before the logger gets its old folder back, so whatever it still
  // writes while closing goes to the test's folder.
  dev_.reset();
  L.SetFolder(oldFolder);
  L.SetPrefix(oldPrefix);
}

TEST_F(MicDeviceAccessory, APageOneChangeOutsideTheAccessoryBytesChangesNothing) {
  OpenSimulator();
  uint8_t p1[kStatusPageSize] = {};
  p1[4] = 1, p1[7] = 2, p1[10] = 1, p1[19] = 1, p1[20] = 2, p1[21] = 1, p1[23] = 3, p1[24] = 0x11;
  p1[26] = 1, p1[28] = 2, p1[30] = 1;
  const uint64_t mask = dev_->RefreshAccessory(p1);
  const CMicDevice::AccessoryKinds kinds = dev_->accessoryKinds();
  EXPECT_EQ(kinds.turret[0], 2);
  EXPECT_EQ(kinds.shutter[1], 2);
  EXPECT_EQ(kinds.lamp, 0);
  EXPECT_EQ(kinds.collar, 1);
  // Control bits, the analyzer byte and bytes no unit uses.
  uint8_t changed[kStatusPageSize];
  std::memcpy(changed, p1, sizeof changed);
  // Several of these bytes lie right beside ones set above, such as 8 after 7 and 11 after 10, so
  // a read that is off by one would change the mask or the kinds.
  changed[8] = 1, changed[11] = 1, changed[27] = 1, changed[29] = 1, changed[32] = 0xFF;
  for (int b = 44; b < kStatusPageSize; ++b) changed[b] = 0xA5;
  EXPECT_EQ(dev_->RefreshAccessory(changed), mask);
  const CMicDevice::AccessoryKinds after = dev_->accessoryKinds();
  // Compares the whole structure, including the kinds not checked by name above.
  EXPECT_EQ(std::memcmp(&after, &kinds, sizeof kinds), 0);
}
