// The main object, the request workers and the command families, driven directly.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "CommandTable.h"
#include "SimCommands.h"
#include "FileOps.h"
#include "Ka7SimulatorApi.h"
#include "LastError.h"
#include "SimMain.h"
#include "SimTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Fixture for the tests below: GoogleTest builds a new one for each test, so settings, live state
// and queued replies do not carry over from one test to the next. Within a test they do, and
// several tests count on that.
class SimCore : public ::testing::Test {
 protected:
  // Declared before sim_ on purpose: members are built in this order and destroyed in reverse, so
  // the test environment is in place before the simulator starts and outlasts it.
  ScopedTestEnv env_;
  CKa7SimMain sim_;

  void SetUp() override {
    sim_.Store.Clock.UseFakeTime();  // moves and saves without real pauses
    // Upper limit for a Receive that expects an answer. Tests that expect silence lower it first,
    // otherwise they would sit out this whole wait.
    sim_.ReceiveTimeoutMs = kStateWaitMs;
  }

  // One external request and its answer.
  Packet Exchange(const Packet& request) {
    // Receive takes the oldest reply in the ring, so the answer belongs to this request only if no
    // earlier reply is still queued. Both checks are EXPECTs: after a failure the function goes on
    // and may hand back a packet of zeros, and the caller's own checks still run.
    EXPECT_EQ(sim_.Send(request.data()), 0);
    Packet reply{};
    EXPECT_EQ(sim_.Receive(reply.data()), 0) << "code " << std::hex << Code(request);
    return reply;
  }
  void SetFirmware(const char* text) { sim_.Store.SetImgText(img::UnitVersions, 16, text); }
};

TEST_F(SimCore, ReplyRingKeeps48InOrder) {
  // Pushes one reply more than fits. The 49th is the one lost: the push reports
  // kErrorInsufficientBuffer, and the loop further down still reads sequence numbers 1 to 48, so a
  // full ring drops the newest reply and overwrites nothing. A successful push sets the last error
  // to 0.
  for (int i = 1; i <= 49; ++i) {
    Packet p = MakePacket(0x0100, {}, static_cast<uint16_t>(i));
    sim_.PushReply(p.data());
    EXPECT_EQ(ka7::platform::GetLastError(), i <= 48 ? 0u : kErrorInsufficientBuffer) << i;
  }
  EXPECT_EQ(sim_.ReplyCount(), 48);
  for (int i = 1; i <= 48; ++i) {
    Packet p{};
    ASSERT_EQ(sim_.Receive(p.data()), 0);
    EXPECT_EQ(Seq(p), i);
  }
  // The ring is empty now, so this Receive has to run into its timeout; 50 ms keeps that short.
  sim_.ReceiveTimeoutMs = 50;
  Packet p{};
  EXPECT_EQ(sim_.Receive(p.data()), -1);
  EXPECT_EQ(ka7::platform::GetLastError(), kErrorSemTimeout);
}

TEST_F(SimCore, UnavailableBodyRefusesLikeAGoneDevice) {
  sim_.Store.IsAvailable = 0;
  Packet p = MakePacket(0x0A04);
  EXPECT_EQ(sim_.Send(p.data()), -1);
  EXPECT_EQ(ka7::platform::GetLastError(), kErrorCrc);
  EXPECT_EQ(sim_.Receive(p.data()), -1);
  EXPECT_EQ(ka7::platform::GetLastError(), kErrorCrc);
  EXPECT_EQ(sim_.GetEventData(p.data()), -1);
  EXPECT_EQ(ka7::platform::GetLastError(), kErrorCrc);
  // The PNP path reports a different error from the three calls above, so callers cannot test for
  // a single code.
  EXPECT_EQ(sim_.ReceivePNPDataFromDevice(p.data(), 8), -1);
  EXPECT_EQ(ka7::platform::GetLastError(), kErrorBadUnit);
  // Setting the flag back is enough: the same object answers the next request without any
  // reopening step.
  sim_.Store.IsAvailable = 1;
  EXPECT_TRUE(Accepted(Exchange(MakePacket(0x0A04))));
}

TEST_F(SimCore, CommandTableRows) {
  const auto& table = CommandTable();
  ASSERT_EQ(table.size(), kCommandTableRows);
  int waits = 0;
  for (const auto& row : table) waits += row.waitFlag == 1;
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(table[23].code, 0x0228u);
  EXPECT_EQ(FindCommand(0x17FF)->waitFlag, 1u);
  EXPECT_EQ(FindCommand(0xD198)->waitFlag, 1u);
  EXPECT_EQ(FindCommand(0x3000), nullptr);
  // A missing row does not by itself mean a refusal. 0xE030 has none, yet ParameterDatabaseRecords
  // below gets it accepted, while 0x3000 is refused with 1 in CapturedRequestReportsItsRefusal.
  EXPECT_EQ(FindCommand(0xE030), nullptr);
  // Every family is built: no row is left on the refusal of an unbuilt family.
  for (const auto& row : table) EXPECT_NE(row.handler, &SimCmdNotSupported) << std::hex << row.code;
}

TEST_F(SimCore, ParameterDatabaseRecords) {
  Packet tag = MakePacket(0xE030, {0});
  // In the request the text follows the first parameter and starts at byte 10; in the answer to
  // 0xE830 it starts at byte 6.
  std::memcpy(tag.data() + 10, "PDBV2.00", 8);
  EXPECT_TRUE(Accepted(Exchange(tag)));
  Packet r = Exchange(MakePacket(0xE830, {0}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 6), 8), "PDBV2.00");
  // Record 98 is the highest one accepted: 99 is refused with 2, and so is -1. The answer carries
  // the value alone, without the record number, so -17 comes back as value 1 with its sign kept.
  EXPECT_TRUE(Accepted(Exchange(MakePacket(0xE005, {98, -17}))));
  EXPECT_EQ(Value(Exchange(MakePacket(0xE805, {98})), 1), -17);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0xE005, {99}))), 2);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0xE805, {-1}))), 2);

  // E8B4 gives no answer at all.
  ASSERT_EQ(sim_.Send(MakePacket(0xE8B4, {0}).data()), 0);
  // Send has reported success, so silence can only be seen by waiting; 200 ms replaces the long
  // default.
  sim_.ReceiveTimeoutMs = 200;
  Packet none{};
  EXPECT_EQ(sim_.Receive(none.data()), -1);
  EXPECT_EQ(ka7::platform::GetLastError(), kErrorSemTimeout);
}

TEST_F(SimCore, OperatorSettingsFromOutside) {
  // The rows run in order on one simulator, so a query row reads what earlier rows stored; moving
  // a row can change the expected answers. Refusal 0 means accepted, 1 that this firmware or
  // controller lacks the command, 2 that a parameter is out of range. Firmware can also change
  // only the answer: 0x0228 stores 5, which V1.40 reports as 0 and V1.10 as 5.
  const struct {
    const char* firmware;
    int controller;
    Packet request;
    int refusal;
    std::vector<int32_t> answer;  // query values from byte 6
  } cases[] = {
      {"V1.80", 11, MakePacket(0x0204, {7}), 0, {}},
      {"V1.80", 11, MakePacket(0x0A04), 0, {7}},
      {"V1.80", 11, MakePacket(0x0208, {2}), 2, {}},
      {"V1.80", 11, MakePacket(0x0210, {3, 0, 4, 0}), 2, {}},
      {"V1.80", 11, MakePacket(0x0210, {3, 0, 3, 0}), 0, {}},
      {"V1.80", 11, MakePacket(0x0A10), 0, {3, 0, 3, 0}},
      {"V1.80", 11, MakePacket(0x0210, {-1, 0, 3, 0}), 2, {}},
      {"V1.80", 13, MakePacket(0x0210, {3, 0, 3, 0}), 1, {}},
      {"V1.80", 13, MakePacket(0x0204, {1}), 0, {}},
      {"V1.20", 11, MakePacket(0x0218, {1, 2, 1}), 0, {}},
      {"V1.20", 11, MakePacket(0x0A18), 0, {1, 2, 0}},
      {"V1.00", 11, MakePacket(0x0A18), 0, {1, 2, 1}},
      {"V1.00", 11, MakePacket(0x0214, {1}), 0, {}},
      {"V1.00", 11, MakePacket(0x0A14), 0, {1}},
      {"V1.10", 11, MakePacket(0x0214, {0}), 0, {}},
      {"V1.10", 11, MakePacket(0x0A14), 0, {0}},
      {"V1.00", 11, MakePacket(0x0A14), 0, {1}},  // the newer firmware stored nothing
      {"V1.00", 11, MakePacket(0x023C, {1}), 1, {}},
      {"V1.10", 11, MakePacket(0x023C, {1}), 0, {}},
      {"V1.10", 11, MakePacket(0x0240, {1}), 1, {}},
      {"V2.20", 11, MakePacket(0x0240, {2}), 0, {}},
      {"V2.20", 11, MakePacket(0x0A40), 0, {2}},
      {"garbage", 11, MakePacket(0x023C, {1}), 1, {}},
      {"V1.80", 11, MakePacket(0x0228, {5}), 0, {}},
      {"V1.40", 11, MakePacket(0x0A28), 0, {0}},
      {"V1.10", 11, MakePacket(0x0A28), 0, {5}},
      {"V1.80", 11, MakePacket(0x0230, {3}), 2, {}},
      {"V1.80", 11, MakePacket(0x022C, {1}), 0, {}},
      {"V1.80", 11, MakePacket(0x0A2C), 0, {1}},
      {"V1.80", 11, MakePacket(0x0104, {16}), 2, {}},
  };
  for (const auto& c : cases) {
    // Version and controller are set again for each row because they are judged per request. An
    // unreadable version counts as lacking the feature: "garbage" gets 0x023C refused with 1, just
    // as V1.00 does.
    SetFirmware(c.firmware);
    sim_.Store.ControllerType = c.controller;
    const Packet r = Exchange(c.request);
    // An ASSERT, since the rows after a failed one would be reading state that was never stored.
    ASSERT_EQ(Refusal(r), c.refusal) << std::hex << Code(c.request) << " " << c.firmware;
    for (size_t i = 0; i < c.answer.size(); ++i)
      EXPECT_EQ(Value(r, static_cast<int>(i) + 1), c.answer[i]) << std::hex << Code(c.request) << " value " << i;
  }
  EXPECT_EQ(sim_.Store.Img(img::YStage_JOY_KNOB_m), 1);  // 0218's third value, copied
  EXPECT_EQ(sim_.Store.Live(lv::st::XYKnobSpeed), 1);
}

TEST_F(SimCore, InternalRequestsSkipTheRangeChecksAndMarkBothSets) {
  // The value 2 is refused when it comes from outside, as OperatorSettingsFromOutside shows, but
  // is stored here.
  sim_.RunCommand(0x0208, 2, 0);
  EXPECT_EQ(sim_.Store.Img(img::PanelLED), 2);
  EXPECT_EQ(sim_.Store.Live(lv::ChangeMaskA + 8) & 1, 1);
  EXPECT_EQ(sim_.Store.Live(lv::ChangeMaskB + 8) & 1, 1);
  // From outside over the USB link only the USB set is marked, and a query clears it.
  sim_.Store.SetLive(lv::ChangeMaskA + 8, 0);
  sim_.Store.SetLive(lv::ChangeMaskB + 8, 0);
  Exchange(MakePacket(0x0208, {1}));
  EXPECT_EQ(sim_.Store.Live(lv::ChangeMaskA + 8), 0);
  EXPECT_EQ(sim_.Store.Live(lv::ChangeMaskB + 8), 1);
  Exchange(MakePacket(0x0A08));
  EXPECT_EQ(sim_.Store.Live(lv::ChangeMaskB + 8), 0);
  // The text holds the code in hexadecimal and then two parameters. The return value does not tell
  // whether anything ran: a first parameter of 0 also gives 0, and only the unchanged buzzer value
  // shows that the command was skipped.
  EXPECT_EQ(sim_.RunTextCommand(u"0204,9,0"), 0);
  EXPECT_EQ(sim_.Store.Img(img::Buzzer), 9);
  EXPECT_EQ(sim_.RunTextCommand(u"0204,0,0"), 0);  // first parameter 0: nothing runs
  EXPECT_EQ(sim_.Store.Img(img::Buzzer), 9);
  EXPECT_EQ(sim_.RunTextCommand(nullptr), -1);
}

TEST_F(SimCore, InjectedErrorsAndSwallowedReplies) {
  // The count says how many coming requests are refused and the code is the refusal they get. With
  // a count of 1 the first RunCommand leaves the buzzer at 1 and brings the count to 0, so the
  // second one stores 5.
  sim_.Store.SetImg(img::InjectErrorCount, 1);
  sim_.Store.SetImg(img::InjectErrorCode, 3);
  sim_.RunCommand(0x0204, 5, 0);  // even a request of the window is refused
  EXPECT_EQ(sim_.Store.Img(img::Buzzer), 1);
  EXPECT_EQ(sim_.Store.Img(img::InjectErrorCount), 0);
  sim_.RunCommand(0x0204, 5, 0);
  EXPECT_EQ(sim_.Store.Img(img::Buzzer), 5);

  sim_.Store.SetImg(img::InjectErrorCount, 1);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x0A04, {}, 7, 0x11223344))), 3);

  sim_.Store.SetImg(img::NoResponse, 1);
  // A refusal is not swallowed; the next accepted answer is.
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x0208, {9}))), 2);
  ASSERT_EQ(sim_.Send(MakePacket(0x0A04).data()), 0);
  // Send returns before a worker has handled the request. Without this wait, the empty ring below
  // could simply mean that the worker had not got there yet, and a later request might be the one
  // swallowed.
  ASSERT_TRUE(WaitFor([&] { return sim_.Store.Img(img::NoResponse) == 0; })) << "the request was not taken";
  sim_.ReceiveTimeoutMs = 300;
  Packet none{};
  EXPECT_EQ(sim_.Receive(none.data()), -1);
  sim_.ReceiveTimeoutMs = kStateWaitMs;
  EXPECT_TRUE(Accepted(Exchange(MakePacket(0x0A04))));
}

TEST_F(SimCore, CapturedRequestReportsItsRefusal) {
  for (const auto& [code, expect] : {std::pair{0x3000, 1}, std::pair{0xD183, 9}, std::pair{0x0A04, 0}}) {
    auto w = sim_.AcquireWorker(0);
    ASSERT_NE(w, nullptr);
    int result = 0;
    uint64_t ticket = 0;
    // The worker writes result through the pointer, so the variable must outlive the request and
    // may be read only after WaitDone has returned for this ticket.
    w->RunCommand(code, 1, 0, &result, &ticket);
    w->WaitDone(ticket);
    EXPECT_EQ(result, expect) << std::hex << code;
    EXPECT_EQ(w->State(), WorkerState::Idle);
  }
  EXPECT_EQ(sim_.ReplyCount(), 0);  // captured answers never reach the ring
}

TEST_F(SimCore, AllWorkersBusyMakesSendFail) {
  std::vector<std::shared_ptr<CKa7SimCmdExec>> taken;
  // AcquireWorker reserves a worker even before it is given a request, so holding kWorkerCount of
  // them leaves none for Send.
  for (int i = 0; i < kWorkerCount; ++i) taken.push_back(sim_.AcquireWorker(0));
  for (const auto& w : taken) ASSERT_NE(w, nullptr);
  EXPECT_EQ(sim_.Send(MakePacket(0x0A04).data()), -1);
  // The return value is 0 although no worker was free, so a caller cannot learn from it that the
  // request was dropped.
  EXPECT_EQ(sim_.RunCommand(0x0204, 3, 0), 0);  // the window's request does nothing
  EXPECT_EQ(sim_.Store.Img(img::Buzzer), 1);
  // Each reserved worker is given one request and waited for, which makes it available again; the
  // Exchange at the end depends on that.
  for (const auto& w : taken) {
    uint64_t t = 0;
    w->RunCommand(0x0A04, 0, 0, nullptr, &t);
    w->WaitDone(t);
  }
  EXPECT_TRUE(Accepted(Exchange(MakePacket(0x0A04))));
}

TEST_F(SimCore, AcceptedWithoutEffectOnlyOnTheEBody) {
  EXPECT_TRUE(Accepted(Exchange(MakePacket(0xC138, {1}))));
  EXPECT_TRUE(Accepted(Exchange(MakePacket(0x1B14))));
  sim_.Store.ControllerType = 13;
  EXPECT_EQ(Refusal(Exchange(MakePacket(0xC138, {1}))), 1);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0xD09C))), 1);
}

TEST_F(SimCore, TemporaryStateFileRestoresTheLiveState) {
  // Parameter 0 reads the file back and a non-zero one writes it: 1 is used here and 7 in a later
  // test. The file holds nosepiece position 1, so the 4 set next is undone by the read.
  Exchange(MakePacket(0xFFFF, {1}));
  const std::string path = env_.runtime() + "/Ka7Simulator.bin";
  std::string bytes;
  ASSERT_TRUE(ka7::platform::ReadFileBytes(path, &bytes));
  EXPECT_EQ(bytes.size(), kTempStateSize);
  sim_.Store.SetLive(lv::st::Nosepiece_Pos, 4);
  Exchange(MakePacket(0xFFFF, {0}));
  EXPECT_EQ(sim_.Store.Live(lv::st::Nosepiece_Pos), 1);
  std::remove(path.c_str());
  sim_.Store.SetLive(lv::st::Nosepiece_Pos, 5);
  EXPECT_TRUE(Accepted(Exchange(MakePacket(0xFFFF, {0}))));  // no file: nothing changes
  EXPECT_EQ(sim_.Store.Live(lv::st::Nosepiece_Pos), 5);
}

// Reading the state back signals a change, with or without a file; writing it does not.
TEST_F(SimCore, TemporaryStateFileChangeSignal) {
  const std::string path = env_.runtime() + "/Ka7Simulator.bin";
  const struct {
    const char* what;
    int32_t parameter;
    bool fileBefore;
    bool signalled;
  } cases[] = {
      {"write", 1, false, false},
      {"read", 0, true, true},
      {"read without a file", 0, false, true},
  };
  for (const auto& c : cases) {
    std::remove(path.c_str());
    if (c.fileBefore) {
      ASSERT_TRUE(Accepted(Exchange(MakePacket(0xFFFF, {1})))) << c.what;
    }
    // Has to come after the file is prepared and directly before the request under test, so that a
    // signal left from earlier steps is not taken for this one.
    sim_.Store.ChangeEvent.Reset();
    EXPECT_TRUE(Accepted(Exchange(MakePacket(0xFFFF, {c.parameter})))) << c.what;
    EXPECT_EQ(sim_.Store.ChangeEvent.IsSet(), c.signalled) << c.what;
  }
}

TEST_F(SimCore, UnusableTemporaryStateFilesAreRefused) {
  CKa7SimData& s = sim_.Store;
  const std::string path = env_.runtime() + "/Ka7Simulator.bin";
  s.SetLive(lv::st::Nosepiece_Pos, 2);
  s.SetLive(lv::st::Condenser_Pos, 9);  // no condenser has it, but a settings file may hold it
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0xFFFF, {7}))));
  std::string good;
  ASSERT_TRUE(ka7::platform::ReadFileBytes(path, &good));
  ASSERT_EQ(good.size(), kTempStateSize);
  // Written whole through a temporary file, private to the user.
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Copies the good file and overwrites four bytes at a live-state offset, which is also the
  // offset in the file. Each damaged copy keeps the right size and differs in one field, so a
  // refusal must come from that field's value.
  auto with = [&](int off, int32_t v) {
    std::string b = good;
    std::memcpy(b.data() + off, &v, 4);
    return b;
  };
  const struct {
    const char* what;
    std::string bytes;  // empty: no file at all
  } cases[] = {
      {"no file", ""},
      {"cut short", good.substr(0, 1000)},
      {"one byte too long", good + '\0'},
      {"negative update counter", with(lv::UpdateCounter, -5)},
      {"change counter 300", with(lv::ChangeCounters + 4 * 17, 300)},
      {"run flag 5", with(lv::st::StopSwitch, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path.c_str());
    if (!c.bytes.empty()) {
      ASSERT_TRUE(ka7::platform::WriteFileAtomic(path, c.bytes.data(), c.bytes.size()));
    }
    // The markers 5 and 6 differ from the 2 and 9 in the file, so even a partly applied restore
    // would show in one of them.
    s.SetLive(lv::st::Nosepiece_Pos, 5);
    s.SetLive(lv::st::Condenser_Pos, 6);
    s.ChangeEvent.Reset();
    EXPECT_TRUE(Accepted(Exchange(MakePacket(0xFFFF, {0}))));
    EXPECT_EQ(s.Live(lv::st::Nosepiece_Pos), 5);
    EXPECT_EQ(s.Live(lv::st::Condenser_Pos), 6);
    EXPECT_TRUE(s.ChangeEvent.Wait(0));  // signalled all the same
  }
  // The sound file still restores, with the odd position as it was.
  ASSERT_TRUE(ka7::platform::WriteFileAtomic(path, good.data(), good.size()));
  EXPECT_TRUE(Accepted(Exchange(MakePacket(0xFFFF, {0}))));
  EXPECT_EQ(s.Live(lv::st::Nosepiece_Pos), 2);
  EXPECT_EQ(s.Live(lv::st::Condenser_Pos), 9);
}

TEST_F(SimCore, PageRequestAndResetCommands) {
  sim_.Store.PrimeLastPages();
  Exchange(MakePacket(0x0200, {3}));
  Packet page{};
  ASSERT_EQ(sim_.GetEventData(page.data()), 0);
  EXPECT_EQ(page[1], 0x30);

  sim_.Store.SaveSettings();
  ASSERT_TRUE(ka7::platform::FileExists(sim_.Store.IniPath()));
  // Moves the buzzer away from its default of 1, so that finding 1 after the reset proves the
  // defaults were put back.
  sim_.Store.SetImg(img::Buzzer, 0);
  Exchange(MakePacket(0x0108, {123}));
  EXPECT_FALSE(ka7::platform::FileExists(sim_.Store.IniPath()));
  EXPECT_FALSE(ka7::platform::FileExists(sim_.Store.BinPath()));
  EXPECT_EQ(sim_.Store.Img(img::Buzzer), 1);
  EXPECT_EQ(sim_.Store.ImgText(img::ParamDb, 9), "PDBV1.00");

  // Both resets keep the network settings and the assist camera's address,
  // as the program's question says; every other setting is initialized.
  constexpr int kCameraMac = img::MAC_address + 6 * 4;
  for (const uint16_t reset : {uint16_t{0x0108}, uint16_t{0x010C}}) {
    SCOPED_TRACE(reset);
    CKa7SimData& s = sim_.Store;
    // Each group gets its own values (10 to 13, 0x20 to 0x25, 0xA0 to 0xA5), so a reset that mixed
    // up or shifted the fields would be noticed.
    for (int i = 0; i < 4; ++i) s.SetImg(img::IP_address + 4 * i, 10 + i);
    for (int i = 0; i < 6; ++i) s.SetImg(img::MAC_address + 4 * i, 0x20 + i);
    for (int i = 0; i < 6; ++i) s.SetImg(kCameraMac + 4 * i, 0xA0 + i);
    s.SetImgText(img::Board_No, 64, "KA7-LAB-07");
    s.SetImg(img::Buzzer, 0);
    EXPECT_TRUE(Accepted(Exchange(MakePacket(reset))));
    EXPECT_EQ(s.Img(img::Buzzer), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.Img(img::IP_address + 4 * i), 10 + i);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.Img(img::MAC_address + 4 * i), 0x20 + i);
    const Packet camera = Exchange(MakePacket(0x5828));
    // The answer packs each number into two bytes, high byte first, starting at byte 6. For i = 2
    // these are bytes 10 and 11, holding 0x00 and 0xA2.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(camera[6 + 2 * i] << 8 | camera[7 + 2 * i], 0xA0 + i) << i;
    EXPECT_EQ(s.ImgText(img::Board_No, 64), "KA7-LAB-07");
  }
}

// Many clients at once: workers, the ring, the store and the page builder share
// fields; run under ThreadSanitizer this must stay silent.
TEST_F(SimCore, ConcurrentRequestsPagesAndWindow) {
  sim_.Store.PrimeLastPages();
  std::atomic<int> sent{0}, received{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // Sequence numbers stay distinct across threads: 0 to 99, 1000 to 1099 and so on. Odd
        // rounds write the buzzer and even ones query it; the test counts replies and does not
        // look at whether they accept.
        const Packet p = MakePacket(i % 2 ? 0x0204 : 0x0A04, {i}, static_cast<uint16_t>(t * 1000 + i));
        // Send also fails while all workers are busy, hence the retries. The limit, at least 20
        // seconds of sleeping, lets a stuck thread end; its request then goes uncounted and the
        // final check of sent fails.
        for (int attempt = 0; attempt < 20000; ++attempt) {
          // The ring holds 48 replies: keep fewer than that in flight.
          if (sent - received < 40 && sim_.Send(p.data()) == 0) {
            ++sent;
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
  }
  std::thread window([&] {
    for (int i = 0; i < 50; ++i) {
      // The values 0 to 2 stay in range. The call does nothing when no worker is free, so no
      // stored result is checked here.
      sim_.RunCommand(0x0230, i % 3, 0);
      sim_.Store.SetLive(lv::st::XStage_Pos, i * 10);
      sim_.Store.SignalChange(false);
    }
  });
  std::thread status([&] {
    Packet page{};
    while (!stop) {
      // Signals a change before each call, to keep the page builder busy alongside the other
      // threads.
      sim_.Store.ChangeEvent.Set();
      sim_.GetEventData(page.data());
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // This is the sole receiver, and it has to run before the senders are joined, because they wait
  // for received to grow. The deadline turns a lost reply into a failed count instead of a hang.
  while (received < 400 && std::chrono::steady_clock::now() < until) {
    Packet r{};
    if (sim_.Receive(r.data()) == 0) ++received;
  }
  for (auto& th : threads) th.join();
  window.join();
  // Set before StopEvent, so that a GetEventData call returning because of the event finds the
  // loop condition already false.
  stop = true;
  sim_.Store.StopEvent.Set();
  status.join();
  EXPECT_EQ(sent, 400);
  EXPECT_EQ(received, 400);
}

}  // namespace
