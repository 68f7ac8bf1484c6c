// The server's message controller in this process: the fan-out of status pages
// with its change and edge counters, the command/response cache, and the parser
// of string commands.
#include "DevicePacket.h"
#include "MainObject.h"
#include "MsgController.h"
#include "ServerTestSupport.h"

#include <cstring>
#include <functional>
#include <unistd.h>

using namespace ka7;
using ka7::testing::LinkTest;

TEST(ServerStringCommand, ParsesNameAndArguments) {
  struct Case {
    const char* text;
    const char* name;
    std::vector<int> args;
  } cases[] = {
      {"GetDeviceCount", "GetDeviceCount", {0}},
      {"GetDeviceCount()", "GetDeviceCount", {0}},
      {"Connect(1)", "Connect", {1}},
      {"ZDriveKeep(0, -1,+20,x)", "ZDriveKeep", {0, -1, 20, 0}},
      {"SetIOSignalInfo(0,,5)", "SetIOSignalInfo", {0, 0, 5}},
      {"A(b(1,2)3)", "A(b", {1, 2}},  // the inner ")" stays in the last argument, where reading stops
      {"Odd)(7", "Odd", {0}},  // cut at the last ")" first: no "(" is left
      {"NoSuchCommand(1)", "NoSuchCommand", {1}},
      {"", "", {0}},
  };
  for (const auto& c : cases) {
    const auto p = server::ParseStringCommand(c.text);
    EXPECT_EQ(p.name, c.name) << c.text;
    EXPECT_EQ(p.args, c.args) << c.text;
  }
  std::string many = "X(";
  for (int i = 0; i < 200; ++i) many += std::to_string(i) + ",";
  EXPECT_EQ(server::ParseStringCommand(many + ")").args.size(), 128u);
}

namespace {

class ServerController : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(msg_.Init());
    auto* b = msg_.buffer().buffer();
    // Rows 0 and 3 on the simulated body (device index -1), row 1 on the first USB body.
    b->clients[0] = {-1, static_cast<uint32_t>(::getpid()), 1};
    b->clients[3] = {-1, static_cast<uint32_t>(::getpid()), 2};
    b->clients[1] = {0, static_cast<uint32_t>(::getpid()), 3};
    for (int row : {0, 1, 3}) {
      msg_.prc().GetInfoEvent(row)->Reset();
      msg_.prc().GetIoptEvent(row)->Reset();
    }
  }
  void TearDown() override {
    msg_.Close();
    LinkTest::TearDown();
  }
  link::DeviceArea& Area(int device) { return msg_.buffer().buffer()->devices[device + 1]; }
  bool Info(int row) { return msg_.prc().GetInfoEvent(row)->Wait(0); }
  bool Iopt(int row) { return msg_.prc().GetIoptEvent(row)->Wait(0); }

  link::RequestRecord Command(int row, int seq, uint16_t code = 0x0200) {
    link::RequestRecord r{};
    r.request.type = link::kRequestPacket;
    r.request.clientRow = row;
    r.request.sequence = seq;
    r.request.payload[0] = 1;
    r.request.payload[2] = static_cast<uint8_t>(code >> 8);
    r.request.payload[3] = static_cast<uint8_t>(code);
    return r;
  }
  link::RequestRecord Reply(int row, int seq, uint16_t code = 0x0200, uint8_t answer = 0xA0) {
    link::RequestRecord r{};
    r.response.type = link::kRequestWaitReply;
    r.response.clientRow = row;
    r.response.sequence = seq;
    r.response.length = 64;
    r.response.payload[0] = 1;
    r.response.payload[1] = answer;
    r.response.payload[2] = static_cast<uint8_t>(code >> 8);
    r.response.payload[3] = static_cast<uint8_t>(code);
    r.response.payload[60] = static_cast<uint8_t>(seq >> 8);
    r.response.payload[61] = static_cast<uint8_t>(seq);
    return r;
  }

  server::CSDKMsgController msg_;
};

}  // namespace

TEST_F(ServerController, PageOneRisingBitsCountOncePerBit) {
  uint8_t image[256] = {};
  image[48] = 0x05;  // bits 0 and 2 of group 0
  image[55] = 0x05;  // the same bits in the second byte: still one count each
  image[56] = 0x80;  // group 1 bit 7 through the second byte
  ASSERT_EQ(msg_.OnNewStatus(-1, 0, image), 0);
  EXPECT_EQ(Area(-1).changeCounter[0], 1);
  EXPECT_EQ(Area(-1).binaryCounters[0], 1);
  EXPECT_EQ(Area(-1).binaryCounters[1], 0);
  EXPECT_EQ(Area(-1).binaryCounters[2], 1);
  EXPECT_EQ(Area(-1).binaryCounters[15], 1);
  EXPECT_EQ(Area(-1).statusPages[0][48], 0x05);
  EXPECT_TRUE(Info(0));
  EXPECT_TRUE(Info(3));
  EXPECT_FALSE(Info(1));  // another body's client
  EXPECT_FALSE(Iopt(0));
  // The same page again: no bit rose.
  ASSERT_EQ(msg_.OnNewStatus(-1, 0, image), 0);
  EXPECT_EQ(Area(-1).changeCounter[0], 2);
  EXPECT_EQ(Area(-1).binaryCounters[0], 1);
  // A bit that fell and rose again counts again.
  image[48] = image[55] = 0x04;
  msg_.OnNewStatus(-1, 0, image);
  image[48] = 0x05;
  msg_.OnNewStatus(-1, 0, image);
  EXPECT_EQ(Area(-1).binaryCounters[0], 2);
  EXPECT_EQ(Area(-1).binaryCounters[2], 1);
}

TEST_F(ServerController, PageThreeEdgesAndTheIoEvent) {
  uint8_t image[256] = {};
  image[128 + 23] = 0x01;
  ASSERT_EQ(msg_.OnNewStatus(-1, 2, image), 0);
  const auto base = Area(-1);
  image[128 + 23] = 0x02;  // bit 0 fell, bit 1 rose
  image[128 + 25] = 0x80;  // byte 25 bit 7 rose
  image[128 + 29] = 0x03;  // byte 29: rising edges only
  Iopt(0);
  Iopt(3);
  ASSERT_EQ(msg_.OnNewStatus(-1, 2, image), 0);
  EXPECT_EQ(Area(-1).changeCounter[2], base.changeCounter[2] + 1);
  EXPECT_EQ(Area(-1).risingEdges[1], base.risingEdges[1] + 1);
  EXPECT_EQ(Area(-1).fallingEdges[0], base.fallingEdges[0] + 1);
  EXPECT_EQ(Area(-1).risingEdges[0], base.risingEdges[0]);
  EXPECT_EQ(Area(-1).risingEdges[23], 1);
  EXPECT_EQ(Area(-1).risingEdges29[0], 1);
  EXPECT_EQ(Area(-1).risingEdges29[1], 1);
  EXPECT_TRUE(Iopt(0));
  EXPECT_TRUE(Iopt(3));
  EXPECT_FALSE(Iopt(1));
  image[128 + 29] = 0;  // falling on byte 29 is not counted
  msg_.OnNewStatus(-1, 2, image);
  EXPECT_EQ(Area(-1).risingEdges29[0], 1);
}

TEST_F(ServerController, PageFourTouchesOnlyTheEventSlot) {
  uint8_t image[256];
  std::memset(image, 0x11, sizeof image);
  image[192] = 0x42;
  const auto before = Area(-1);
  ASSERT_EQ(msg_.OnNewStatus(-1, 3, image), 0);
  const auto& slot = msg_.buffer().eventPart()->slots[0];
  EXPECT_EQ(slot.page4Counter, 1);
  EXPECT_EQ(slot.page4[0], 0x42);
  EXPECT_EQ(std::memcmp(&before, &Area(-1), sizeof before), 0);
  uint8_t snap[256];
  ASSERT_EQ(msg_.GetStatusSnapshot(-1, snap), 0);
  EXPECT_EQ(snap[192], 0x42);
  EXPECT_EQ(snap[0], 0);
  EXPECT_EQ(msg_.OnNewStatus(7, 0, image), -1);  // no shared area for it
  EXPECT_EQ(msg_.OnNewStatus(-1, 4, image), -1);
}

TEST_F(ServerController, SoftwareTriggerBusyAndZKeep) {
  msg_.OnSoftwareTrigger(-1, 0x01, 0x0100);
  EXPECT_EQ(Area(-1).risingEdges[0], 1);
  EXPECT_EQ(Area(-1).fallingEdges[0], 1);
  EXPECT_EQ(Area(-1).risingEdges[16], 1);
  EXPECT_EQ(Area(-1).fallingEdges[16], 1);
  EXPECT_EQ(Area(-1).risingEdges[8], 0);
  EXPECT_TRUE(Info(0));

  EXPECT_EQ(msg_.IsBusy(-1), 0);
  uint8_t image[256] = {};
  image[128 + 21] = 0x01;
  msg_.OnNewStatus(-1, 2, image);
  EXPECT_EQ(msg_.IsBusy(-1), 1);
  msg_.SetBusyOwner(3, -1, 2);
  EXPECT_EQ(msg_.IsBusy(-1), 2);
  EXPECT_EQ(msg_.buffer().eventPart()->slots[0].busyOwner, 3);

  Info(0);
  msg_.SetKeepZDriveStatus(-1, -1, 50, 1000, 7);
  EXPECT_EQ(Area(-1).zKeepStatus, 0);
  EXPECT_EQ(Area(-1).zKeepPosition, 7);
  EXPECT_FALSE(Info(0));
  msg_.SetKeepZDriveStatus(-1, 1, 50, 1000, 9);
  EXPECT_EQ(Area(-1).changeCounter[1], 1);
  EXPECT_TRUE(Info(0));
  msg_.SetKeepZDriveStatus(-1, 1, 60, 2000, 9);  // same status and position: nothing
  EXPECT_EQ(Area(-1).zKeepTolerance, 50);
  EXPECT_FALSE(Info(0));
}

// A host woken by its INFO or IOPT event reads its area at once: no event is set
// while a write of the server's thread is under way, also when the write that
// wakes is nested in another (a counted reply is filed inside the cache's
// write); the events are set as the outermost write ends. (The hosts of a
// counted reply were woken inside the cache's write, found it under way and
// slept 1 ms before they read again: half their status pages came late.)
TEST_F(ServerController, HostsAreWokenOnlyOnceTheWriteUnderWayHasEnded) {
  uint8_t page1[256] = {}, page3[256] = {};
  page1[48] = 0x01;
  page3[128 + 23] = 0x01;
  int seq = 0;
  const struct {
    const char* what;
    std::function<void()> write;
    bool io;  // the IOPT event too
  } cases[] = {
      {"a counted reply", [&] { ASSERT_GE(msg_.AddedToCacheReply(Reply(0, seq, 0x1100)), 0); }, false},
      {"status page 1", [&] { ASSERT_EQ(msg_.OnNewStatus(-1, 0, page1), 0); }, false},
      {"status page 3", [&] { ASSERT_EQ(msg_.OnNewStatus(-1, 2, page3), 0); }, true},
      {"availability", [&] { ASSERT_EQ(msg_.SetAvailable(-1, 1), 0); }, false},
      {"software trigger", [&] { msg_.OnSoftwareTrigger(-1, 0x01, 0); }, false},
      {"Z keep status", [&] { msg_.SetKeepZDriveStatus(-1, 1, 50, 1000, 9); }, false},
      {"busy owner", [&] { msg_.SetBusyOwner(0, -1, 1); }, false},
  };
  ASSERT_GE(server::CommandCounterEntry(0x1100), 0);
  const auto& generation = msg_.buffer().buffer()->writeGeneration;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++seq;
    ASSERT_GE(msg_.AddedToCacheCommand(Command(0, seq, 0x1100)), 0);
    for (int row : {0, 3}) {
      msg_.prc().GetInfoEvent(row)->Reset();
      msg_.prc().GetIoptEvent(row)->Reset();
    }
    {
      link::CCommMsgBuffer::SharedWrite under(msg_.buffer(), link::CCommMsgBuffer::cacheLock());
      c.write();
      EXPECT_NE(generation & 0xFF, 0u);
      EXPECT_FALSE(Info(0));
      EXPECT_FALSE(Info(3));
      EXPECT_FALSE(Iopt(0));
    }
    EXPECT_EQ(generation & 0xFF, 0u);
    EXPECT_TRUE(Info(0));
    EXPECT_TRUE(Info(3));
    EXPECT_FALSE(Info(1));  // another body's client
    EXPECT_EQ(Iopt(0), c.io);
  }
}

TEST_F(ServerController, RepliesComeBackFromTheCacheInAnyOrder) {
  ASSERT_GE(msg_.AddedToCacheCommand(Command(0, 1)), 0);
  ASSERT_GE(msg_.AddedToCacheCommand(Command(0, 2, 0x0218)), 0);
  EXPECT_EQ(msg_.GetPendingCount(0), 2);
  EXPECT_EQ(msg_.GetPendingCount(3), 2);  // the same body
  EXPECT_EQ(msg_.GetPendingCount(1), 0);
  EXPECT_FALSE(msg_.RetrieveFromCache(2, nullptr));
  // The reply of the second arrives first, read by whoever waits.
  ASSERT_GE(msg_.AddedToCacheReply(Reply(0, 2, 0x0218, 0xE5)), 0);
  EXPECT_EQ(Area(-1).binaryCounters[19], 1);  // 0218 counts even when refused
  ASSERT_GE(msg_.AddedToCacheReply(Reply(0, 1)), 0);
  EXPECT_EQ(msg_.GetPendingCount(0), 0);
  link::RequestRecord out{};
  ASSERT_TRUE(msg_.RetrieveFromCache(1, &out));
  EXPECT_EQ(out.response.payload[61], 1);
  ASSERT_TRUE(msg_.RetrieveFromCache(2, &out));
  EXPECT_EQ(out.response.payload[1], 0xE5);
  // Filed twice: the first copy stays.
  EXPECT_GE(msg_.AddedToCacheReply(Reply(0, 2, 0x0218, 0xA0)), 0);
  ASSERT_TRUE(msg_.RetrieveFromCache(2, &out));
  EXPECT_EQ(out.response.payload[1], 0xE5);
  // Errors are answered, never filed.
  EXPECT_EQ(msg_.AddedToCacheReply(Reply(0, 0)), -2);
  EXPECT_EQ(msg_.AddedToCacheReply(Reply(-1, 5)), -99);
  EXPECT_EQ(msg_.AddedToCacheReply(Reply(0, 77)), -3);
  EXPECT_EQ(msg_.AddedToCacheCommand(Command(-1, 5)), -98);
  EXPECT_FALSE(msg_.RetrieveFromCache(0, &out));
}

TEST_F(ServerController, AnUnansweredEntryOutlivesTheNext128Commands) {
  ASSERT_EQ(msg_.AddedToCacheCommand(Command(0, 1000)), 0);
  for (int seq = 1; seq <= 127; ++seq) {
    ASSERT_GE(msg_.AddedToCacheCommand(Command(0, seq)), 0);
    ASSERT_GE(msg_.AddedToCacheReply(Reply(0, seq)), 0);
    ASSERT_TRUE(msg_.RetrieveFromCache(seq, nullptr, 0));  // taken by its client
  }
  // The 129th command finds the ring full; the waiting entry is skipped, not lost.
  EXPECT_EQ(msg_.AddedToCacheCommand(Command(0, 2000)), 1);
  ASSERT_GE(msg_.AddedToCacheReply(Reply(0, 1000)), 0);
  EXPECT_TRUE(msg_.RetrieveFromCache(1000, nullptr));
  EXPECT_EQ(msg_.GetPendingCount(0), 1);  // 2000 is still out
  // Now entry 0 holds an answer and may go.
  EXPECT_EQ(msg_.AddedToCacheCommand(Command(0, 2001)), 2);
}

// A reply read on the way stays until its own client takes it, whoever else
// reads it meanwhile and however many commands pass.
TEST_F(ServerController, AnAnswerStaysUntilItsOwnClientTakesIt) {
  struct Case {
    int collector;  // who took the reply before the other commands passed
    bool kept;
  } cases[] = {{-2, true}, {-1, true}, {3, true}, {1, true}, {0, false}};
  int seq = 1;
  for (const Case& c : cases) {
    const int mine = seq++;
    ASSERT_GE(msg_.AddedToCacheCommand(Command(0, mine)), 0);
    ASSERT_GE(msg_.AddedToCacheReply(Reply(3, mine, 0x0200, 0xA7)), 0);  // read by row 3's wait
    if (c.collector != -2) {
      ASSERT_TRUE(msg_.RetrieveFromCache(mine, nullptr, c.collector));
    }
    for (int i = 0; i < 300; ++i, ++seq) {
      ASSERT_GE(msg_.AddedToCacheCommand(Command(3, seq)), 0);
      ASSERT_GE(msg_.AddedToCacheReply(Reply(3, seq)), 0);
      ASSERT_TRUE(msg_.RetrieveFromCache(seq, nullptr, 3));
    }
    link::RequestRecord out{};
    EXPECT_EQ(msg_.RetrieveFromCache(mine, &out, 0), c.kept) << c.collector;
    if (c.kept) {
      EXPECT_EQ(out.response.payload[1], 0xA7);
      EXPECT_EQ(link::PacketSequence(out.response.payload), mine);
    }
    ASSERT_TRUE(!c.kept || msg_.RetrieveFromCache(mine, nullptr, 0));  // now taken
  }
  EXPECT_EQ(msg_.GetPendingCount(0), 0);
}

// When every entry waits for its client, the one filed longest ago goes (not the
// one at the write position), and its client's late wait finds no command of its
// number; the pending count does not change for an answer that goes.
TEST_F(ServerController, AFullRingOfUntakenAnswersDropsTheOneFiledLongestAgo) {
  for (int seq = 1; seq <= 128; ++seq) {
    ASSERT_EQ(msg_.AddedToCacheCommand(Command(0, seq)), seq - 1);
    ASSERT_GE(msg_.AddedToCacheReply(Reply(3, seq)), 0);  // read on the way by row 3
  }
  ASSERT_TRUE(msg_.RetrieveFromCache(100, nullptr, 0));
  EXPECT_EQ(msg_.AddedToCacheCommand(Command(3, 200)), 99);  // the only free entry
  EXPECT_EQ(msg_.AddedToCacheCommand(Command(3, 201)), 0);   // full: seq 1, though the write position is at 100
  EXPECT_FALSE(msg_.FindCommand(1, nullptr, nullptr));
  EXPECT_FALSE(msg_.RetrieveFromCache(1, nullptr, 0));
  EXPECT_TRUE(msg_.RetrieveFromCache(101, nullptr, -1));
  EXPECT_EQ(msg_.GetPendingCount(0), 2);  // 200 and 201
}

// A command the resend logic gave up stays given up when a newer command takes
// its entry (a given-up entry goes first): a wait for it that still looked for
// the entry read on until its time-out, holding its host for 300 s.
TEST_F(ServerController, ACommandGivenUpStaysGivenUpWhenItsEntryGoes) {
  ASSERT_EQ(msg_.AddedToCacheCommand(Command(0, 1)), 0);
  ASSERT_GE(msg_.AddedToCacheCommand(Command(0, 2)), 0);
  ASSERT_GE(msg_.AddedToCacheReply(Reply(0, 2)), 0);
  EXPECT_FALSE(msg_.GivenUp(1));
  EXPECT_FALSE(msg_.GivenUp(2));
  for (int visit = 0; visit < 4; ++visit) msg_.NextUnansweredEntry(nullptr, -1);
  EXPECT_TRUE(msg_.GivenUp(1));
  EXPECT_FALSE(msg_.GivenUp(2)) << "answered";
  // The ring fills with commands still awaited; the next takes the given-up entry.
  for (int seq = 3; seq <= 129; ++seq) ASSERT_GE(msg_.AddedToCacheCommand(Command(0, seq)), 0);
  EXPECT_FALSE(msg_.FindCommand(1, nullptr, nullptr));
  EXPECT_TRUE(msg_.GivenUp(1));
  EXPECT_FALSE(msg_.GivenUp(129));
}

// A client that sends without ever collecting its answers gives up its own
// oldest answer when the cache is full, not the answer another client is just
// coming for (a host flooding from its slot pushed the answer of an honest
// host's packet out between the packet and its reply wait).
TEST_F(ServerController, AClientThatNeverCollectsGivesUpItsOwnAnswersFirst) {
  ASSERT_EQ(msg_.AddedToCacheCommand(Command(0, 1)), 0);
  ASSERT_GE(msg_.AddedToCacheReply(Reply(0, 1, 0x0200, 0xA7)), 0);  // row 0 is on its way for it
  for (int seq = 2; seq <= 400; ++seq) {
    ASSERT_GE(msg_.AddedToCacheCommand(Command(3, seq)), 0);
    ASSERT_GE(msg_.AddedToCacheReply(Reply(3, seq)), 0);  // never taken
  }
  link::RequestRecord out{};
  ASSERT_TRUE(msg_.RetrieveFromCache(1, &out, 0));
  EXPECT_EQ(out.response.payload[1], 0xA7);
  EXPECT_FALSE(msg_.RetrieveFromCache(2, nullptr, 3));
  EXPECT_TRUE(msg_.RetrieveFromCache(400, nullptr, 3));
}

// A new command of a client that holds a single untaken answer leaves that
// answer alone when the cache is full (the host's status thread sends while
// its main thread is on its way for it): the client holding the most untaken
// answers gives up its oldest.
TEST_F(ServerController, AFullCacheKeepsTheAnswerTheSendersOtherThreadIsComingFor) {
  ASSERT_EQ(msg_.AddedToCacheCommand(Command(0, 1)), 0);
  ASSERT_GE(msg_.AddedToCacheReply(Reply(0, 1, 0x0200, 0xA7)), 0);
  for (int seq = 2; seq <= link::kCacheEntries; ++seq) {
    ASSERT_GE(msg_.AddedToCacheCommand(Command(3, seq)), 0);
    ASSERT_GE(msg_.AddedToCacheReply(Reply(3, seq)), 0);  // never taken
  }
  ASSERT_GE(msg_.AddedToCacheCommand(Command(0, 500)), 0);
  link::RequestRecord out{};
  ASSERT_TRUE(msg_.RetrieveFromCache(1, &out, 0));
  EXPECT_EQ(out.response.payload[1], 0xA7);
  EXPECT_FALSE(msg_.RetrieveFromCache(2, nullptr, 3));
}

// A wait for every reply of a row has taken the row's answers: they go before a
// command another row still waits for, however long ago that was filed.
TEST_F(ServerController, AWaitForEveryReplyReleasesTheRowsAnswers) {
  ASSERT_EQ(msg_.AddedToCacheCommand(Command(3, 1)), 0);  // row 3 waits for it
  for (int seq = 2; seq <= 128; ++seq) {
    ASSERT_EQ(msg_.AddedToCacheCommand(Command(0, seq)), seq - 1);
    ASSERT_GE(msg_.AddedToCacheReply(Reply(0, seq)), 0);
  }
  msg_.MarkAnsweredCollected(0);
  EXPECT_EQ(msg_.AddedToCacheCommand(Command(0, 200)), 1);
  EXPECT_TRUE(msg_.FindCommand(1, nullptr, nullptr));
  EXPECT_EQ(msg_.GetPendingCount(3), 2);
}

// The body's numbers come round again after 32767: a command under a number an
// old entry still holds drops that entry, and only the new reply answers it.
TEST_F(ServerController, ANumberSentAgainNeverGetsTheOldReply) {
  ASSERT_GE(msg_.AddedToCacheCommand(Command(0, 5)), 0);
  ASSERT_GE(msg_.AddedToCacheReply(Reply(0, 5, 0x0200, 0xA1)), 0);  // never taken
  ASSERT_GE(msg_.AddedToCacheCommand(Command(0, 7)), 0);             // never answered
  EXPECT_EQ(msg_.GetPendingCount(0), 1);
  ASSERT_GE(msg_.AddedToCacheCommand(Command(3, 5)), 0);
  ASSERT_GE(msg_.AddedToCacheCommand(Command(3, 7)), 0);
  EXPECT_EQ(msg_.GetPendingCount(0), 2);  // the old 7 no longer counts
  EXPECT_FALSE(msg_.RetrieveFromCache(5, nullptr, 3));
  int type = 0, row = -1;
  ASSERT_TRUE(msg_.FindCommand(5, &type, &row));
  EXPECT_EQ(row, 3);
  ASSERT_GE(msg_.AddedToCacheReply(Reply(3, 5, 0x0200, 0xA2)), 0);
  link::RequestRecord out{};
  ASSERT_TRUE(msg_.RetrieveFromCache(5, &out, 3));
  EXPECT_EQ(out.response.payload[1], 0xA2);
  EXPECT_EQ(msg_.GetPendingCount(0), 1);
}

TEST_F(ServerController, AFullRingOfWaitingEntriesDropsTheOldestAndItsPendingCount) {
  for (int seq = 1; seq <= 128; ++seq) ASSERT_EQ(msg_.AddedToCacheCommand(Command(0, seq)), seq - 1);
  EXPECT_EQ(msg_.GetPendingCount(0), 128);
  EXPECT_EQ(msg_.AddedToCacheCommand(Command(0, 129)), 0);
  EXPECT_EQ(msg_.GetPendingCount(0), 128);
  EXPECT_EQ(msg_.AddedToCacheReply(Reply(0, 1)), -3);  // its late reply has no entry
  EXPECT_GE(msg_.AddedToCacheReply(Reply(0, 129)), 0);
  EXPECT_EQ(msg_.GetPendingCount(0), 127);
}

TEST_F(ServerController, UnansweredEntriesAreHandedOutForResendAtMostThreeTimes) {
  msg_.AddedToCacheCommand(Command(0, 1));
  msg_.AddedToCacheCommand(Command(0, 2));
  msg_.AddedToCacheCommand(Command(0, 3));
  msg_.AddedToCacheReply(Reply(0, 2));
  link::RequestRecord e{};
  std::vector<int> order;
  for (int round = 0; round < 4; ++round) {
    for (int pos = msg_.NextUnansweredEntry(&e, -1); pos >= 0; pos = msg_.NextUnansweredEntry(&e, pos))
      order.push_back(e.request.sequence);
  }
  EXPECT_EQ(order, (std::vector<int>{3, 1, 3, 1, 3, 1}));
  EXPECT_EQ(msg_.GetPendingCount(0), 0);  // both given up
}
