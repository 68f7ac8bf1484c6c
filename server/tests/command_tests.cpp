// Requests as the command thread serves them, in this process over scripted bodies:
// the string commands, packets and reply waits, and the server's packet log, which
// never shows a password.
#include "DevicePacket.h"
#include "Ka7StatusPages.h"
#include "Logger.h"
#include "MainObject.h"
#include "Process.h"
#include "ScriptedTransport.h"
#include "ServerTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <thread>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace ka7;
using ka7::testing::BodyScript;
using ka7::testing::FakeClock;
using ka7::testing::LinkTest;

namespace {

class ServerCommands : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    sim_ = std::make_shared<BodyScript>();
    usb_ = std::make_shared<BodyScript>();
    clock_ = std::make_shared<FakeClock>();
    records_ = std::make_shared<std::vector<server::UsbDeviceRecord>>();
    server::UsbDeviceRecord r;
    r.recordNumber = 0;
    r.interfacePath = "usb-1-2";
    r.hardwareId = "USB\\VID_9E5D&PID_7837&REV_0100";
    records_->push_back(r);
    main_ = std::make_unique<server::CSDKMainObject>(ka7::testing::ScriptedAccess(sim_, clock_, {usb_}, records_));
    main_->SetProgramDataFolder(dir_ + "/no-shipped-files");
    ASSERT_TRUE(main_->OpenLink());
    auto* b = main_->messageController().buffer().buffer();
    b->clients[0] = {-1, static_cast<uint32_t>(::getpid()), 1};  // row 0 on the simulated body
  }
  void TearDown() override {
    main_.reset();
    log::Logger().Stop();
    LinkTest::TearDown();
  }
  int Run(const std::string& text, std::string* answer = nullptr, int row = 0) {
    link::RequestRecord r{};
    r.messageIndex = main_->messageController().buffer().buffer()->record.messageIndex;
    r.request.type = link::kRequestString;
    r.request.clientRow = row;
    std::snprintf(reinterpret_cast<char*>(r.request.payload), link::kPayloadSize, "%s", text.c_str());
    main_->DispatchRequest(r);
    if (answer) *answer = reinterpret_cast<const char*>(r.response.payload);
    EXPECT_EQ(r.response.type, link::kRequestString);
    EXPECT_EQ(r.response.sequence, 0);
    return r.response.result;
  }
  link::RequestRecord Packet(const uint8_t* packet, int row = 0) {
    link::RequestRecord r{};
    r.messageIndex = main_->messageController().buffer().buffer()->record.messageIndex;
    r.request.type = link::kRequestPacket;
    r.request.clientRow = row;
    std::memcpy(r.request.payload, packet, 64);
    main_->DispatchRequest(r);
    return r;
  }
  link::RequestRecord Wait(int sequence, int timeout = -1, int row = 0) {
    link::RequestRecord r{};
    r.messageIndex = main_->messageController().buffer().buffer()->record.messageIndex;
    r.request.type = link::kRequestWaitReply;
    r.request.clientRow = row;
    r.request.sequence = sequence;
    r.request.timeout = timeout;
    main_->DispatchRequest(r);
    return r;
  }

  // A packet as a host's request slot brings it: *handed is the cache entry of
  // its reply when the server filed it before answering, else -1.
  link::RequestRecord SlotPacket(const uint8_t* packet, int row, int* handed) {
    link::RequestRecord r{};
    r.request.type = link::kRequestPacket;
    r.request.clientRow = row;
    std::memcpy(r.request.payload, packet, 64);
    main_->DispatchRequest(r, false, handed);
    return r;
  }
  // Row 1, a second host on the simulated body (whose replies come at once),
  // sends `packet` (code 0A04, which the body never answers).
  link::RequestRecord UnansweredPacketOfASecondHost(uint8_t packet[64]) {
    EXPECT_EQ(Run("Connect(0)"), 0);
    main_->messageController().buffer().buffer()->clients[1] = {-1, static_cast<uint32_t>(::getpid()), 2};
    {
      std::lock_guard<std::mutex> l(sim_->m);
      sim_->repliesAtOnce = true;
      sim_->silent = {0x0A04};
    }
    server::BuildBodyPacket(packet, 0x0A04, {55}, 11);
    return Packet(packet, 1);
  }
  // The second host's unanswered `packet` (*slow) passed over by the resend
  // logic until given up, and the body seen moving from a status page it
  // sent after the connection's own; the command thread not started yet.
  void TheBodyMovesWithAGivenUpPacketOfASecondHost(uint8_t packet[64], link::RequestRecord* slow) {
    *slow = UnansweredPacketOfASecondHost(packet);
    ASSERT_EQ(slow->request.result, 0);
    for (int visit = 0; visit < 4; ++visit) main_->messageController().NextUnansweredEntry(nullptr, -1);
    server::CJMicDevice* body = main_->devices().Slot(0);
    ASSERT_NE(body, nullptr);
    // The status thread has stored the four pages the connection asked for: one
    // it stored after the page below would put its own older copy of page 2 back.
    const link::DeviceArea& area = main_->messageController().buffer().buffer()->devices[0];
    const link::EventSlot& events = main_->messageController().buffer().eventPart()->slots[0];
    ASSERT_TRUE(WaitFor(
        [&] {
          return area.changeCounter[0] > 0 && area.changeCounter[1] > 0 && area.changeCounter[2] > 0 &&
                 events.page4Counter > 0;
        },
        15000));
    // Every page the body sends from now on says it moves, also those the
    // connection asked for and a busy machine delivers late.
    {
      std::lock_guard<std::mutex> l(sim_->m);
      sim_->moving = true;
    }
    ka7::testing::Packet page = sim_->MakePage(2);
    ASSERT_EQ(body->put_NewStatus(page.data()), 0);
    ASSERT_TRUE(body->ReportsMoving(-1));
  }
  // The body's reply to `packet` sent as `sequence`, coming late.
  void PushLateReply(const uint8_t packet[64], int sequence) {
    std::lock_guard<std::mutex> l(sim_->m);
    ka7::testing::Packet late{};
    std::memcpy(late.data(), packet, 64);
    late[1] = 0xA0;
    link::SetPacketSequence(late.data(), static_cast<uint16_t>(sequence));
    sim_->replies.push_back(late);
  }
  // Posts a request in a host's slot (a packet of `code` with `param` when
  // code is given) and wakes the command thread.
  void PostInSlot(int slot, int type, int row, int sequence, int stamp, int code = 0, int param = 0) {
    link::CCommRequestSlots& slots = main_->messageController().slots();
    link::RequestSlot& r = slots.table()->slots[slot];
    r.request = {};
    r.request.type = type;
    r.request.clientRow = row;
    r.request.length = 64;
    r.request.sequence = sequence;
    r.request.timeout = 60000;
    if (code) server::BuildBodyPacket(r.request.payload, static_cast<uint16_t>(code), {param}, 11);
    r.stamp = stamp;
    r.state.store(link::kSlotPosted);
    slots.postedEvent().Set();
  }
  // What a host writes in its slot when it took the reply at `position` itself.
  void NoteTaken(int slot, int position, int sequence, int row) {
    link::RequestSlot& s = main_->messageController().slots().table()->slots[slot];
    const uint32_t n = s.takenWritten.load();
    s.taken[n % link::kTakenNotes] = {position, sequence, row, 0};
    s.takenWritten.store(n + 1);
  }
  // Starts the server's log, everything at level 10 and below, in a folder of its own.
  std::string StartLog(const std::string& name) {
    const std::string folder = dir_ + "/" + name + "/";
    auto& L = log::Logger();
    L.SetFolder(folder);
    L.SetLevel(10);
    L.SetMaxCount(10);
    L.Start();
    return folder;
  }
  // Everything the logger wrote into the folder.
  static std::string LogText(const std::string& folder) {
    std::string text;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(folder + e->d_name);
        std::stringstream ss;
        ss << f.rdbuf();
        text += ss.str();
      }
      ::closedir(d);
    }
    return text;
  }

  std::shared_ptr<BodyScript> sim_, usb_;
  std::shared_ptr<FakeClock> clock_;
  std::shared_ptr<std::vector<server::UsbDeviceRecord>> records_;
  std::unique_ptr<server::CSDKMainObject> main_;
};

}  // namespace

TEST_F(ServerCommands, StringCommandsAnswerTheirResults) {
  struct Case {
    const char* text;
    int result;
    const char* answer;
  } cases[] = {
      {"GetDeviceCount", 0, "2"},
      {"GetDeviceCount()", 0, "2"},
      {"GetDeviceName(0)", 0, "Scripted simulator"},
      {"GetDeviceName(1)", 0, "usb-1-2"},
      {"GetDeviceName(2)", -1, ""},
      {"ControlerType(0)", 0, "11"},
      {"ControlerType(1)", 0, "13"},
      {"ControlerType(5)", -1, "-1"},
      {"ControlerType(-1)", -1, "-1"},
      {"Connect(-1)", -1, ""},
      {"Connect(2)", -1, ""},
      {"SetIOSignalInfo(0,3,4)", 0, ""},
      {"SetIOSignalInfo(7,3,4)", -1, ""},
      {"SaveMetaDatas(0)", 0, ""},
      {"SaveMetaDatas(9)", -1, ""},
      {"Ka7IsBusy(0,1)", -15, ""},  // the body is not connected: the busy flag's failure passes through
      {"Ka7IsBusy(9,1)", -1, ""},
      {"ZDriveKeep(0,1,10,0)", -1, ""},  // the body does not permit it (page 1 bit clear)
      {"ZDriveKeep(3,1,10,0)", -1, ""},
      {"SetAssayMode(4,1,1000)", -1, ""},
      {"GetOpticalFilePath(7)", -11, ""},
      {"GetOpticalFilePath(-1)", -11, ""},
      {"GetOpticalFilePath(6)", -1, ""},  // no shipped optics files here: missing
      {"ShowWindow(0,1)", -1, ""},  // no simulator window here to show: the client hears of it
      {"SetSoftwareTrigger(0,1,256)", 0, ""},
      {"SetSoftwareTrigger(4,1,256)", -1, ""},
      {"NoSuchCommand(1)", -1, ""},
      {"connect(0)", -1, ""},  // names are case-sensitive
  };
  for (const auto& c : cases) {
    std::string answer = "unset";
    EXPECT_EQ(Run(c.text, &answer), c.result) << c.text;
    EXPECT_EQ(answer, c.answer) << c.text;
  }
  EXPECT_EQ(sim_->Count("SetIOSignalInfo 3,4"), 1);
}

TEST_F(ServerCommands, ConnectDisconnectAndTheBodysServices) {
  EXPECT_EQ(Run("Connect(0)"), 0);
  server::CJMicDevice* body = main_->devices().Slot(0);
  ASSERT_TRUE(body->IsConnected());
  const size_t sent = sim_->sent.size();
  EXPECT_EQ(Run("Connect(0)"), 0);  // connected and available: nothing again
  EXPECT_EQ(sim_->sent.size(), sent);
  EXPECT_EQ(Run("SetAssayMode(0,1,1000)"), 0);
  EXPECT_EQ(sim_->SentCodes().back(), 0x1304);
  // A client row still bound keeps the body connected; the cleanup runs all the same.
  EXPECT_EQ(Run("Disconnect(0)"), -1);
  EXPECT_TRUE(body->IsConnected());
  main_->messageController().buffer().buffer()->clients[0].deviceIndex = link::kFreeRow;
  EXPECT_EQ(Run("Disconnect(0)"), 0);
  EXPECT_FALSE(body->IsConnected());
  // The disconnection ended the assay mode first: the saved limit went back.
  const auto codes = sim_->SentCodes();
  EXPECT_NE(std::find(codes.begin() + static_cast<long>(sent), codes.end(), 0x1304), codes.end());
  EXPECT_EQ(Run("Connect(1)"), 0);  // the USB body of the table
  EXPECT_EQ(usb_->Count("Connect"), 1);
}

TEST_F(ServerCommands, PacketsAndReplyWaits) {
  ASSERT_EQ(Run("Connect(0)"), 0);
  uint8_t a[64] = {}, b[64] = {};
  server::BuildBodyPacket(a, 0x0A00, {11}, 11);
  server::BuildBodyPacket(b, 0x0A04, {22}, 11);
  const auto ra = Packet(a);
  const auto rb = Packet(b);
  ASSERT_EQ(ra.request.result, 0);
  ASSERT_EQ(rb.request.result, 0);
  const int sa = ra.request.sequence, sb = rb.request.sequence;
  EXPECT_NE(sa, sb);
  EXPECT_EQ(link::PacketSequence(ra.request.payload), sa);  // stamped into bytes 60-61
  // The later one first: the earlier reply is read on the way and filed.
  const auto wb = Wait(sb);
  EXPECT_EQ(wb.response.result, 0);
  EXPECT_EQ(link::GetBE32(wb.response.payload + 6), 22);
  const size_t reads = static_cast<size_t>(sim_->Count("Receive"));
  const auto wa = Wait(sa);
  EXPECT_EQ(wa.response.result, 0);
  EXPECT_EQ(link::GetBE32(wa.response.payload + 6), 11);
  EXPECT_EQ(static_cast<size_t>(sim_->Count("Receive")), reads);  // from the cache
  // Nothing pending: 0 and an empty payload.
  const auto none = Wait(0);
  EXPECT_EQ(none.response.result, 0);
  EXPECT_EQ(none.response.payload[0], 0);
  // Sequence 0 drains and answers with the last reply; a refusal makes it -1.
  sim_->refuse = {0x0A08};
  uint8_t c[64], d[64];
  server::BuildBodyPacket(c, 0x0A08, {1}, 11);
  server::BuildBodyPacket(d, 0x0A0C, {2}, 11);
  Packet(c);
  Packet(d);
  const auto drained = Wait(0);
  EXPECT_EQ(drained.response.result, -1);
  EXPECT_EQ(link::PacketCode(drained.response.payload), 0x0A0C);
  // A time-out of 0 with a reply pending: -19 at once.
  const auto pending = Packet(a);
  EXPECT_EQ(Wait(pending.request.sequence, 0).response.result, -19);
  EXPECT_EQ(Wait(pending.request.sequence).response.result, 0);
  // An unbound row reaches no body.
  EXPECT_EQ(Packet(a, 5).request.result, -99);
  EXPECT_EQ(Wait(1, -1, 5).response.result, -99);
}

// A wait for a number no client sent to the body has nothing to wait for: it
// is refused at once, without reading the body (a client asking for random
// numbers held every other client back until its time-out), and the reply that
// is pending stays for its own wait.
TEST_F(ServerCommands, AWaitForANumberNeverSentIsRefusedAtOnce) {
  ASSERT_EQ(Run("Connect(0)"), 0);
  uint8_t a[64] = {};
  server::BuildBodyPacket(a, 0x0A00, {33}, 11);
  const auto sent = Packet(a);
  ASSERT_EQ(sent.request.result, 0);
  const int seq = sent.request.sequence;
  const int reads = sim_->Count("Receive");
  for (int never : {(seq + 1) & 0xFFFF, (seq + 0x100) & 0xFFFF, 0xFFFF}) {
    const auto w = Wait(never);
    EXPECT_EQ(w.response.result, -14) << never;
    EXPECT_EQ(w.response.payload[0], 0) << never;
  }
  EXPECT_EQ(sim_->Count("Receive"), reads);
  // A number sent from another row of the same body is still waited for.
  auto* b = main_->messageController().buffer().buffer();
  b->clients[1] = {-1, static_cast<uint32_t>(::getpid()), 1};
  const auto w = Wait(seq, -1, 1);
  EXPECT_EQ(w.response.result, 0);
  EXPECT_EQ(link::GetBE32(w.response.payload + 6), 33);
}

// A reply wait for a number ends with that number's own reply or with an
// error, never with another answer taken for a success: on every row (a row
// above 15 read a pending count of 0 and got an empty answer), and when the
// late reply of a command given up comes first (it was counted out twice, and
// the wait took it for its own once the count fell to 0).
TEST_F(ServerCommands, AReplyWaitEndsWithItsOwnReplyOrAnError) {
  ASSERT_EQ(Run("Connect(0)"), 0);
  auto* b = main_->messageController().buffer().buffer();
  for (int row : {1, 15, 16, 31}) {
    b->clients[row] = {-1, static_cast<uint32_t>(::getpid()), static_cast<uint64_t>(100 + row)};
    uint8_t a[64] = {};
    server::BuildBodyPacket(a, 0x0A00, {1000 * row + 7}, 11);
    const auto sent = Packet(a, row);
    ASSERT_EQ(sent.request.result, 0) << row;
    const auto w = Wait(sent.request.sequence, -1, row);
    EXPECT_EQ(w.response.result, 0) << row;
    EXPECT_EQ(link::GetBE32(w.response.payload + 6), 1000 * row + 7) << row;
    EXPECT_EQ(link::PacketSequence(w.response.payload), sent.request.sequence & 0xFFFF) << row;
  }
  // Row 1's packet: its reply does not come, and its resends are given up.
  uint8_t x[64] = {};
  server::BuildBodyPacket(x, 0x0A04, {55}, 11);
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->autoReply = false;
  }
  const auto lost = Packet(x, 1);
  ASSERT_EQ(lost.request.result, 0);
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->autoReply = true;
  }
  for (int visit = 0; visit < 4; ++visit) main_->messageController().NextUnansweredEntry(nullptr, -1);
  EXPECT_EQ(main_->messageController().GetPendingCount(0), 0);
  // Its reply comes late after all, ahead of row 0's.
  PushLateReply(x, lost.request.sequence);
  uint8_t a[64] = {};
  server::BuildBodyPacket(a, 0x0A00, {77}, 11);
  const auto mine = Packet(a, 0);
  const auto w = Wait(mine.request.sequence, -1, 0);
  EXPECT_EQ(w.response.result, 0);
  EXPECT_EQ(link::GetBE32(w.response.payload + 6), 77);
  EXPECT_EQ(link::PacketSequence(w.response.payload), mine.request.sequence & 0xFFFF);
  EXPECT_EQ(main_->messageController().GetPendingCount(0), 0);
}

// A reply a resend brought twice is read in the place of another in the
// body's count of outstanding replies: the count says nothing is outstanding
// while a packet's reply is still to be read, and its wait ended with -14 (a
// lost answer). It looks once more before it gives up.
TEST_F(ServerCommands, AReplyCountedOutByATwiceBroughtReplyIsStillRead) {
  ASSERT_EQ(Run("Connect(0)"), 0);
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->repliesAtOnce = true;
  }
  uint8_t x[64] = {};
  server::BuildBodyPacket(x, 0x0A04, {5}, 11);
  const auto first = Packet(x, 0);
  ASSERT_EQ(Wait(first.request.sequence).response.result, 0);
  {
    // The body answers the packet once more, as it does after a resend.
    std::lock_guard<std::mutex> l(sim_->m);
    ka7::testing::Packet again{};
    std::memcpy(again.data(), first.request.payload, 64);
    again[1] = 0xA0;
    sim_->replies.push_back(again);
  }
  uint8_t a[64] = {};
  server::BuildBodyPacket(a, 0x0A00, {66}, 11);
  const auto mine = Packet(a, 0);
  const auto w = Wait(mine.request.sequence);
  EXPECT_EQ(w.response.result, 0);
  EXPECT_EQ(link::GetBE32(w.response.payload + 6), 66);
}

// The request of a host that has ended is dropped: a wait it left behind stops
// within moments however long the body keeps it waiting (it waited out its own
// time-out, 300 s for the driver's, and every other host with it), and a
// request it left in the record is not run at all.
TEST_F(ServerCommands, TheRequestsOfAnEndedHostAreDropped) {
  ASSERT_EQ(Run("Connect(0)"), 0);
  platform::Process host;
  ASSERT_EQ(platform::Process::Spawn("/bin/sleep", {"30"}, &host), 0);
  auto* b = main_->messageController().buffer().buffer();
  b->clients[2] = {-1, static_cast<uint32_t>(host.pid()), 1};
  // The body moves and the packet's reply does not come.
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->autoReply = false;
  }
  uint8_t image[256] = {};
  image[64] = 0x40;
  image[64 + 58] = 0x01;
  main_->messageController().OnNewStatus(-1, 1, image);
  uint8_t a[64] = {};
  server::BuildBodyPacket(a, 0x0A00, {9}, 11);
  const auto sent = Packet(a, 2);
  ASSERT_EQ(sent.request.result, 0);
  host.Signal(SIGKILL);
  ASSERT_TRUE(host.WaitEnded(5000));
  // Far longer than any stall of a busy machine: a wait that ran on to its
  // time-out cannot pass for a slow one.
  constexpr int kTimeoutMs = 40000;
  const auto start = std::chrono::steady_clock::now();
  const auto w = Wait(sent.request.sequence, kTimeoutMs, 2);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(w.response.result, 0);
  EXPECT_LT(ms, kTimeoutMs / 4) << "the wait of an ended host ran on";
  const size_t sentBefore = sim_->sent.size();
  EXPECT_NE(Packet(a, 2).request.result, 0);
  EXPECT_EQ(sim_->sent.size(), sentBefore) << "a packet of an ended host went to the body";
  EXPECT_NE(Wait(sent.request.sequence, kTimeoutMs, 2).response.result, 0);
}

TEST_F(ServerCommands, ThePacketLogNeverShowsThePassword) {
  const std::string folder = StartLog("log");
  auto& L = log::Logger();
  ASSERT_EQ(Run("Connect(0)"), 0);
  // "1000,98,..." writes the password: slot 98, then its text.
  uint8_t secret[64] = {};
  server::BuildBodyPacket(secret, 0x1000, {}, 11);
  secret[6] = 0;
  secret[7] = 98;
  std::memcpy(secret + 8, "HUNTER22", 8);
  const auto r = Packet(secret);
  ASSERT_EQ(r.request.result, 0);
  ASSERT_EQ(Wait(r.request.sequence).response.result, 0);
  // A plain packet is logged as it is.
  uint8_t plain[64] = {};
  server::BuildBodyPacket(plain, 0x1004, {0x48554E54}, 11);  // "HUNT"
  const auto p = Packet(plain);
  ASSERT_EQ(Wait(p.request.sequence).response.result, 0);
  L.Stop();
  const std::string text = LogText(folder);
  const std::string hex = "48554E5445523232";  // the secret as the log would show it
  EXPECT_EQ(text.find(hex), std::string::npos) << text.substr(text.find(hex) > 300 ? text.find(hex) - 300 : 0, 400);
  std::string packetLines;
  for (size_t at = text.find(":"); at != std::string::npos;) {
    const size_t end = text.find('\n', at);
    const size_t begin = text.rfind('\n', at);
    const std::string line = text.substr(begin + 1, end - begin);
    if (line.find("->:") != std::string::npos || line.find("<-:") != std::string::npos || line.find("Ret[") != std::string::npos)
      packetLines += line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  EXPECT_NE(text.find(" Send[-1] ->: 0100100000000062,****************"), std::string::npos) << packetLines;
  EXPECT_NE(text.find(" Recv[-1] <-: 01A0100000000062,****************"), std::string::npos);
  EXPECT_NE(text.find("  Ret[-1]   : 01A0100000000062,****************"), std::string::npos);
  EXPECT_NE(text.find(" Send[-1] ->: 0100100400004855,4E54"), std::string::npos);  // a plain one, in the clear
}

// A reply wait for sequence 0 (the driver's WaitForDevice) logs its start and
// its end; one for a number logs the reply instead.
TEST_F(ServerCommands, ReplyWaitsLogTheirEnds) {
  const std::string folder = StartLog("waitlog");
  auto& L = log::Logger();
  ASSERT_EQ(Run("Connect(0)"), 0);
  uint8_t a[64] = {};
  server::BuildBodyPacket(a, 0x0A00, {11}, 11);
  Packet(a);
  EXPECT_EQ(Wait(0).response.result, 0);
  const auto r = Packet(a);
  EXPECT_EQ(Wait(r.request.sequence).response.result, 0);
  L.Stop();
  const std::string text = LogText(folder);
  EXPECT_NE(text.find("  Start[-1] : WaitForDevice.[Que:1]."), std::string::npos) << text;
  EXPECT_NE(text.find("    End[-1] : WaitForDevice.[Que:0]."), std::string::npos) << text;
  EXPECT_NE(text.find("  Ret[-1]   : "), std::string::npos);
}

// A body whose replies follow their packets at once (the simulated body) has the
// reply of a packet from a request slot read and filed before the send is
// answered: the host takes it from the cache without a reply wait. A body that
// does not, or a reply that does not come at once, leaves the reply to the
// host's reply wait, with nothing logged as an error.
TEST_F(ServerCommands, APacketFromASlotIsAnsweredWithItsReplyFiledWhenTheBodyRepliesAtOnce) {
  const std::string folder = StartLog("handlog");
  auto& L = log::Logger();
  ASSERT_EQ(Run("Connect(0)"), 0);
  struct Case {
    bool atOnce, replies, handed;
  } cases[] = {{false, true, false}, {true, true, true}, {true, false, false}};
  int value = 100;
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> l(sim_->m);
      sim_->repliesAtOnce = c.atOnce;
      sim_->autoReply = c.replies;
    }
    uint8_t a[64] = {};
    server::BuildBodyPacket(a, 0x0A00, {++value}, 11);
    int handed = 7;
    const auto sent = SlotPacket(a, 0, &handed);
    ASSERT_EQ(sent.request.result, 0) << c.atOnce << c.replies;
    EXPECT_EQ(handed >= 0, c.handed) << c.atOnce << c.replies;
    if (!c.replies) continue;
    if (c.handed) {
      const link::RequestRecord& e = main_->messageController().buffer().buffer()->cache[handed];
      EXPECT_EQ(e.request.sequence & 0xFFFF, sent.request.sequence & 0xFFFF);
      EXPECT_EQ(e.response.sequence & 0xFFFF, sent.request.sequence & 0xFFFF);
      EXPECT_EQ(link::GetBE32(e.response.payload + 6), value);
      EXPECT_EQ(main_->messageController().GetPendingCount(0), 0) << "the reply still counts as pending";
    }
    // Either way the reply wait gets it; after a hand-over without reading the body.
    const int reads = sim_->Count("Receive");
    const auto w = Wait(sent.request.sequence);
    EXPECT_EQ(w.response.result, 0);
    EXPECT_EQ(link::GetBE32(w.response.payload + 6), value);
    EXPECT_EQ(sim_->Count("Receive") == reads, c.handed) << c.atOnce << c.replies;
  }
  L.Stop();
  const std::string text = LogText(folder);
  EXPECT_EQ(text.find("bad response"), std::string::npos) << text;
  EXPECT_EQ(text.find("<NG:"), std::string::npos) << text;
}

// Replies that hosts took from the cache themselves (noted in their slots) are
// theirs: their entries no longer count as waited for, so a host that never
// asks for its replies through the server cannot crowd out another host's
// reply that is still to be collected; each take is logged as a reply served
// from the cache, once the server runs its next request.
TEST_F(ServerCommands, RepliesTakenByTheirHostsLeaveRoomForTheRepliesOthersStillWaitFor) {
  const std::string folder = StartLog("takenlog");
  auto& L = log::Logger();
  ASSERT_EQ(Run("Connect(0)"), 0);
  auto* b = main_->messageController().buffer().buffer();
  b->clients[1] = {-1, static_cast<uint32_t>(::getpid()), 2};  // a second host on the same body
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->repliesAtOnce = true;
  }
  uint8_t packet[64] = {};
  server::BuildBodyPacket(packet, 0x0A00, {4711}, 11);
  int handed = -1;
  const auto theirs = SlotPacket(packet, 1, &handed);  // host 1 comes for it later
  ASSERT_GE(handed, 0);
  int firstSequence = 0;
  for (int i = 0; i < 200; ++i) {
    server::BuildBodyPacket(packet, 0x0A04, {i}, 11);
    const auto mine = SlotPacket(packet, 0, &handed);
    ASSERT_GE(handed, 0) << i;
    if (i == 0) firstSequence = mine.request.sequence & 0xFFFF;
    NoteTaken(0, handed, mine.request.sequence, 0);
  }
  const auto w = Wait(theirs.request.sequence, -1, 1);
  EXPECT_EQ(w.response.result, 0) << "the other host's reply was dropped";
  EXPECT_EQ(link::GetBE32(w.response.payload + 6), 4711);
  L.Stop();
  const std::string text = LogText(folder);
  EXPECT_EQ(text.find("cache full"), std::string::npos) << "entries taken by their host still held";
  char line[64];
  std::snprintf(line, sizeof line, "Get[-1]: From cache memory.[Seq:%X, Que:", firstSequence);
  EXPECT_NE(text.find(line), std::string::npos) << text.substr(0, 2000);
}

// A host that ended holds nothing for itself any more: its uncollected answers
// no longer keep their cache entries from the hosts still there (they stayed
// until a full cache pushed them out, one command at a time), and its request
// slot is free.
TEST_F(ServerCommands, AHostThatEndedLeavesNoAnswersHeldAndNoSlot) {
  const std::string folder = StartLog("endedlog");
  ASSERT_EQ(Run("Connect(0)"), 0);
  platform::Process other;
  ASSERT_EQ(platform::Process::SpawnSilent("/bin/sleep", {"60"}, &other), 0);
  const uint32_t pid = static_cast<uint32_t>(other.pid());
  auto* b = main_->messageController().buffer().buffer();
  b->clients[1] = {-1, pid, 2};
  link::RequestSlot& slot = main_->messageController().slots().table()->slots[5];
  slot.owner.store(pid);
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->repliesAtOnce = true;
  }
  // The other host's answers fill the cache; it collects none of them.
  uint8_t packet[64] = {};
  for (int i = 0; i < link::kCacheEntries; ++i) {
    server::BuildBodyPacket(packet, 0x0A04, {i}, 11);
    int handed = -1;
    SlotPacket(packet, 1, &handed);
    ASSERT_GE(handed, 0) << i;
  }
  ASSERT_TRUE(other.Signal(SIGKILL));
  ASSERT_TRUE(other.WaitEnded(5000));
  EXPECT_EQ(main_->StopService(pid, 2), 0);
  EXPECT_EQ(b->clients[1].processId, 0u);
  EXPECT_EQ(slot.owner.load(), 0u);
  for (int i = 0; i < 20; ++i) {
    server::BuildBodyPacket(packet, 0x0A00, {i}, 11);
    int handed = -1;
    const auto mine = SlotPacket(packet, 0, &handed);
    ASSERT_GE(handed, 0) << i;
    NoteTaken(0, handed, mine.request.sequence, 0);
  }
  log::Logger().Stop();
  EXPECT_EQ(LogText(folder).find("cache full"), std::string::npos) << "answers of the ended host still held";
}

// A host that ended with a request in its slot: the cleanup after it leaves
// the slot to the request, and it is free once the request is served (its
// dead owner kept it for good).
TEST_F(ServerCommands, AHostThatEndedWithARequestInItsSlotLeavesTheSlotFree) {
  ASSERT_EQ(Run("Connect(0)"), 0);
  platform::Process other;
  ASSERT_EQ(platform::Process::SpawnSilent("/bin/sleep", {"60"}, &other), 0);
  const uint32_t pid = static_cast<uint32_t>(other.pid());
  main_->messageController().buffer().buffer()->clients[1] = {-1, pid, 2};
  link::RequestSlot& slot = main_->messageController().slots().table()->slots[5];
  slot.owner.store(pid);
  PostInSlot(5, link::kRequestPacket, 1, 0, 501, 0x0A00, 7);
  ASSERT_TRUE(other.Signal(SIGKILL));
  ASSERT_TRUE(other.WaitEnded(5000));
  EXPECT_EQ(main_->StopService(pid, 2), 0);
  EXPECT_EQ(slot.owner.load(), pid) << "taken back under a request still to serve";
  main_->StartCommandThread();
  main_->messageController().slots().postedEvent().Set();
  ASSERT_TRUE(WaitFor([&] { return slot.answered.load() == 501; }, 15000));
  EXPECT_TRUE(WaitFor([&] { return slot.owner.load() == 0; }, 15000)) << "the slot stayed with the ended host";
}

// A note that does not fit its entry (another row's, another number, outside
// the cache) takes nothing: the entry stays held for its own host.
TEST_F(ServerCommands, ANoteOfATakenReplyCountsOnlyForItsOwnEntry) {
  ASSERT_EQ(Run("Connect(0)"), 0);
  auto* b = main_->messageController().buffer().buffer();
  b->clients[1] = {-1, static_cast<uint32_t>(::getpid()), 2};
  auto replies = [&](bool atOnce) {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->repliesAtOnce = atOnce;
    sim_->autoReply = atOnce;
  };
  uint8_t packet[64] = {};
  // Filed first: the entry a full cache gives up.
  replies(false);
  server::BuildBodyPacket(packet, 0x0A04, {0}, 11);
  ASSERT_EQ(Packet(packet, 0).request.result, 0);
  replies(true);
  server::BuildBodyPacket(packet, 0x0A00, {4711}, 11);
  int handed = -1;
  const auto theirs = SlotPacket(packet, 1, &handed);
  ASSERT_GE(handed, 0);
  const int seq = theirs.request.sequence & 0xFFFF;
  NoteTaken(0, handed, seq, 0);
  NoteTaken(0, handed, seq + 1, 1);
  NoteTaken(0, link::kCacheEntries, seq, 1);
  NoteTaken(0, -1, seq, 1);
  // The cache fills with commands nobody has answered; the one that finds it
  // full drops the oldest, not host 1's reply.
  replies(false);
  for (int i = 1; i < link::kCacheEntries; ++i) {
    server::BuildBodyPacket(packet, 0x0A04, {i}, 11);
    ASSERT_EQ(Packet(packet, 0).request.result, 0);
  }
  const auto w = Wait(seq, 0, 1);
  EXPECT_EQ(w.response.result, 0) << "a note of another row or number took host 1's reply";
  EXPECT_EQ(link::GetBE32(w.response.payload + 6), 4711);
}

// The command thread waits for a body's reply only when nothing else is queued:
// with two hosts' packets posted at once, the first is answered at once (its
// host's reply wait collects the reply), the last with its reply filed.
TEST_F(ServerCommands, AReplyIsWaitedForOnlyWhileNoOtherRequestWaits) {
  ASSERT_EQ(Run("Connect(0)"), 0);
  auto* b = main_->messageController().buffer().buffer();
  b->clients[1] = {-1, static_cast<uint32_t>(::getpid()), 2};
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->repliesAtOnce = true;
  }
  link::CCommRequestSlots& slots = main_->messageController().slots();
  for (int row = 0; row < 2; ++row) {
    link::RequestSlot& s = slots.table()->slots[row];
    s.request = {};
    s.request.type = link::kRequestPacket;
    s.request.clientRow = row;
    s.request.length = 64;
    server::BuildBodyPacket(s.request.payload, 0x0A00, {row}, 11);
    s.stamp = 100 + row;
    s.handedPosition = 7;
    s.state.store(link::kSlotPosted);
  }
  main_->StartCommandThread();
  slots.postedEvent().Set();
  const link::RequestSlot* s = slots.table()->slots;
  ASSERT_TRUE(WaitFor([&] { return s[0].answered.load() == 100 && s[1].answered.load() == 101; }, 5000));
  EXPECT_EQ(s[0].request.result, 0);
  EXPECT_EQ(s[1].request.result, 0);
  EXPECT_EQ(s[0].handedPosition, -1) << "waited for a reply while another host's packet was queued";
  EXPECT_GE(s[1].handedPosition, 0) << "nothing else was queued";
}

// A host waiting for the reply of a packet the body never answers (a number
// asked for at random that hit such a command) held the command thread, and
// every other host with it, for its whole time-out of 300 s. The other hosts'
// round trips go on while it reads nothing, each with its own answer, and its
// wait ends with -14 once its command is given up.
TEST_F(ServerCommands, AReplyThatNeverComesHoldsNoOtherHostBack) {
  uint8_t x[64] = {};
  const auto lost = UnansweredPacketOfASecondHost(x);
  ASSERT_EQ(lost.request.result, 0);
  const link::RequestSlot* s = main_->messageController().slots().table()->slots;
  main_->StartCommandThread();
  PostInSlot(1, link::kRequestWaitReply, 1, lost.request.sequence, 201);
  ASSERT_TRUE(WaitFor([&] { return s[1].state.load() == link::kSlotTaken; }, 5000));
  for (int trip = 0; trip < 3; ++trip) {
    PostInSlot(0, link::kRequestPacket, 0, 0, 100 + 2 * trip, 0x0A00, 70 + trip);
    ASSERT_TRUE(WaitFor([&] { return s[0].answered.load() == 100 + 2 * trip; }, 2000))
        << "the packet waited behind the other host's reply wait";
    ASSERT_EQ(s[0].request.result, 0);
    const int sequence = s[0].request.sequence & 0xFFFF;
    PostInSlot(0, link::kRequestWaitReply, 0, sequence, 101 + 2 * trip);
    ASSERT_TRUE(WaitFor([&] { return s[0].answered.load() == 101 + 2 * trip; }, 2000))
        << "the reply wait waited behind the other host's";
    EXPECT_EQ(s[0].response.result, 0);
    EXPECT_EQ(link::PacketCode(s[0].response.payload), 0x0A00);
    EXPECT_EQ(link::GetBE32(s[0].response.payload + 6), 70 + trip);
    EXPECT_EQ(link::PacketSequence(s[0].response.payload), sequence);
  }
  EXPECT_EQ(s[1].answered.load(), 0) << "still waiting";
  // The resend logic gives the command up (as other waits' resends do).
  for (int visit = 0; visit < 4; ++visit) main_->messageController().NextUnansweredEntry(nullptr, -1);
  ASSERT_TRUE(WaitFor([&] { return s[1].answered.load() == 201; }, 15000)) << "held on after its command was given up";
  EXPECT_EQ(s[1].response.result, -14);
  EXPECT_EQ(s[1].response.payload[0], 0);
}

// A body at work (a move) answers when it is done: the wait for such a
// command goes on after the resend logic gave it up, and gets its late reply.
TEST_F(ServerCommands, AWaitForACommandGivenUpGoesOnWhileTheBodyMoves) {
  const std::string folder = StartLog("moving");
  uint8_t x[64] = {};
  link::RequestRecord slow{};
  ASSERT_NO_FATAL_FAILURE(TheBodyMovesWithAGivenUpPacketOfASecondHost(x, &slow));
  ASSERT_TRUE(main_->messageController().GivenUp(slow.request.sequence));

  const link::RequestSlot& s = main_->messageController().slots().table()->slots[1];
  main_->StartCommandThread();
  PostInSlot(1, link::kRequestWaitReply, 1, slow.request.sequence, 301);
  // A read of its own has come up empty, and the body is seen moving.
  ASSERT_TRUE(WaitFor([&] { return LogText(folder).find(" Moving[-1]") != std::string::npos; }, 15000))
      << "the wait ended " << (s.answered.load() == 301 ? "with " + std::to_string(s.response.result) : "not")
      << " without seeing the body move";
  PushLateReply(x, slow.request.sequence);
  ASSERT_TRUE(WaitFor([&] { return s.answered.load() == 301; }, 15000));
  EXPECT_EQ(s.response.result, 0);
  EXPECT_EQ(link::GetBE32(s.response.payload + 6), 55);
  EXPECT_EQ(link::PacketSequence(s.response.payload), slow.request.sequence & 0xFFFF);
}

// The server's stop ends a wait for a moving body's next status page: this
// body has no worker of its own that would send one, and the wait would go on
// for the request's minute, far past the bound below.
TEST_F(ServerCommands, TheServersStopEndsAWaitForAMovingBody) {
  const std::string folder = StartLog("stopped-moving");
  uint8_t x[64] = {};
  link::RequestRecord slow{};
  ASSERT_NO_FATAL_FAILURE(TheBodyMovesWithAGivenUpPacketOfASecondHost(x, &slow));

  main_->StartCommandThread();
  PostInSlot(1, link::kRequestWaitReply, 1, slow.request.sequence, 401);
  ASSERT_TRUE(WaitFor([&] { return LogText(folder).find(" Moving[-1]") != std::string::npos; }, 15000))
      << "the wait did not come to the moving body";
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    main_->Stop();
    stopped = true;
  });
  const bool ended = WaitFor([&] { return stopped.load(); }, 30000);
  if (!ended) {
    // Lets the wait end for the test's own end: the body goes.
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->open = false;
    sim_->cv.notify_all();
  }
  stopper.join();
  EXPECT_TRUE(ended) << "the stop waited for the moving body";
}

// The message loop's cleanup of an ended client never waits for the command lock,
// which a long body dialogue may hold: the body's part (the switches enabled
// again) follows on the command thread once the lock is free.
TEST_F(ServerCommands, ClientCleanupDoesNotWaitForTheCommandLock) {
  ASSERT_EQ(Run("Connect(0)"), 0);
  main_->StartCommandThread();
  {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->sent.clear();
  }
  std::atomic<bool> holding{false}, release{false};
  std::thread holder([&] {
    std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
    holding = true;
    // Far longer than any stall of a busy machine: a cleanup that waited for
    // the lock cannot pass for a slow one.
    for (int i = 0; i < 60000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(LinkTest::WaitFor([&] { return holding.load(); }, 5000));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(main_->ClientCleanup(0), 0);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  release = true;
  holder.join();
  EXPECT_LT(ms, 30000);
  // Row 0 is still bound to the simulated body: its switches are enabled again.
  EXPECT_TRUE(LinkTest::WaitFor(
      [&] {
        const auto codes = sim_->SentCodes();
        return std::count(codes.begin(), codes.end(), 0x0328) >= 1;
      },
      5000));
}

// A host's end enables the body's programmable switches again only where a
// host may have left one disabled: enabling enabled switches would have the
// body report its switch settings changed to the other hosts, whose programs
// then end what they show for it. What the hosts read and set tells.
TEST_F(ServerCommands, AHostsEndEnablesTheSwitchesOnlyWhenOneMayBeDisabled) {
  ASSERT_EQ(Run("Connect(0)"), 0);
  auto* b = main_->messageController().buffer().buffer();
  b->clients[1] = {-1, static_cast<uint32_t>(::getpid()), 2};  // a second host on the same body
  // The scripted body echoes a packet's values: a read "with" values answers them as the flags.
  auto file = [&](uint16_t code, std::initializer_list<int32_t> values) {
    uint8_t p[64] = {};
    server::BuildBodyPacket(p, code, values, 11);
    return Packet(p, 1);
  };
  auto answered = [&](const link::RequestRecord& sent) {
    ASSERT_EQ(Wait(sent.request.sequence, -1, 1).response.result, 0);
  };
  auto send = [&](uint16_t code, std::initializer_list<int32_t> values) {
    const auto sent = file(code, values);
    ASSERT_EQ(sent.request.result, 0);
    answered(sent);
  };
  auto read = [&](std::initializer_list<int32_t> flags) { send(0x0B28, flags); };
  auto set = [&](int32_t button, int32_t disabled) { send(0x0328, {button, disabled}); };
  // The host's end, with nothing sent before it: how many switches it enabled again.
  auto enabledAgain = [&] {
    {
      std::lock_guard<std::mutex> l(sim_->m);
      sim_->sent.clear();
    }
    // No command thread runs: the cleanup does the body's part itself.
    EXPECT_EQ(main_->ClientCleanup(0), 0);
    const auto codes = sim_->SentCodes();
    return std::count(codes.begin(), codes.end(), 0x0328);
  };
  const struct Step {
    const char* what;
    std::function<void()> hosts;
    bool enabledAgain;
  } steps[] = {
      {"nothing known of the switches", [] {}, true},
      {"a host read them all enabled", [&] { read({0, 0, 0, 0, 0, 0, 0, 0}); }, false},
      {"a host disabled one since", [&] { set(2, 1); }, true},
      {"a host read one disabled", [&] { read({0, 0, 1, 0, 0, 0, 0, 0}); }, true},
      {"a host read them all enabled again", [&] { read({0, 0, 0, 0, 0, 0, 0, 0}); }, false},
      {"a host set one, enabling it", [&] { set(5, 0); }, true},
      {"read enabled before a set that came after", [&] {
         const auto readSent = file(0x0B28, {0, 0, 0, 0, 0, 0, 0, 0});
         const auto setSent = file(0x0328, {4, 1});
         answered(readSent);
         answered(setSent);
       }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.hosts();
    EXPECT_EQ(enabledAgain(), step.enabledAgain ? 8 : 0);
  }
  // A body that goes may come back as another: nothing is known of its switches.
  read({0, 0, 0, 0, 0, 0, 0, 0});
  main_->messageController().SetAvailable(-1, 0);
  main_->messageController().SetAvailable(-1, 1);
  EXPECT_EQ(enabledAgain(), 8) << "after the body came back";
}

// A host whose reply another host's wait read on the way keeps it, however many
// commands pass before it asks: 128 commands used to overwrite it in the cache
// and the host got -14 for a packet the body had answered.
TEST_F(ServerCommands, AReplyReadOnTheWayWaitsForItsHostWhateverPassesMeanwhile) {
  ASSERT_EQ(Run("Connect(0)"), 0);
  auto* b = main_->messageController().buffer().buffer();
  b->clients[1] = {-1, static_cast<uint32_t>(::getpid()), 2};  // a second host on the same body
  for (const int passing : {127, 128, 129, 400}) {
    uint8_t mine[64] = {}, other[64] = {};
    server::BuildBodyPacket(mine, 0x0A00, {passing}, 11);
    const auto sent = Packet(mine, 0);
    ASSERT_EQ(sent.request.result, 0) << passing;
    for (int i = 0; i < passing; ++i) {
      server::BuildBodyPacket(other, 0x0A04, {i}, 11);
      const auto o = Packet(other, 1);
      ASSERT_EQ(o.request.result, 0) << passing;
      // The first of these waits reads the host's reply first and files it.
      const auto w = Wait(o.request.sequence, -1, 1);
      ASSERT_EQ(w.response.result, 0) << passing << " " << i;
      ASSERT_EQ(link::GetBE32(w.response.payload + 6), i) << passing;
    }
    const int reads = sim_->Count("Receive");
    const auto w = Wait(sent.request.sequence, -1, 0);
    EXPECT_EQ(w.response.result, 0) << passing;
    EXPECT_EQ(link::PacketCode(w.response.payload), 0x0A00) << passing;
    EXPECT_EQ(link::GetBE32(w.response.payload + 6), passing);
    EXPECT_EQ(link::PacketSequence(w.response.payload), sent.request.sequence) << passing;
    EXPECT_EQ(sim_->Count("Receive"), reads) << "not from the cache";
  }
}
