// The whole chain with the real simulated body: a host on the driver library,
// the server it starts, the server's simulator transport and libKa7Simulator.so.
// Only the host runs in this process; the body runs inside the server.
#include "CommandTable.h"
#include "Ka7_Mic_Driver.h"
#include "ChainTestSupport.h"
#include "SimCommands.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <thread>

#include "FileOps.h"
#include "Process.h"
#include "SampleBody.h"
#include "SimData.h"
#include "StandInXServer.h"

using ka7::testing::MicLib;
using ka7::testing::NamedCommand;
using ka7::testing::SimulatedBodyTest;

namespace {

std::atomic<int> g_pages{0};
std::atomic<int> g_badPages{0};
std::atomic<int> g_pageOne{0};

void OnStatus(const uint8_t page[64]) {
  const int kind = page[1] >> 4;
  if (page[0] == 0 || kind < 1 || kind > 4 || (page[1] & 0x0F) != 0) ++g_badPages;
  if (kind == 1) ++g_pageOne;
  ++g_pages;
}

bool IsFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class SimulatedBodyChain : public SimulatedBodyTest {
 protected:
  void SetUp() override {
    SimulatedBodyTest::SetUp();
    g_pages = g_badPages = g_pageOne = 0;
  }

  // One raw packet out through the binary channel and its answer back.
  bool Exchange(const uint8_t packet[64], uint8_t sent[64], uint8_t answer[64]) {
    DedicatedCommandParam send = NamedCommand(u"SEND_BINARY_DATA_TO_MIC", reinterpret_cast<uintptr_t>(packet));
    if (lib_.command(&send, sent) != 0) return false;
    DedicatedCommandParam receive = NamedCommand(u"RECIVE_BINARY_DATA_FROM_MIC", reinterpret_cast<uintptr_t>(sent));
    std::memset(answer, 0, 64);
    return lib_.command(&receive, answer) == 0;
  }
};

}  // namespace

TEST_F(SimulatedBodyChain, TheRealBodyAnswersPacketsAndSendsStatusPages) {
  uint32_t* types = nullptr;
  char16_t message[64] = {};
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody(nullptr, message, &types));
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(std::u16string(message), u"Connected to simulator.");
  // The simulated body's own controller type, as the library reports it.
  EXPECT_EQ(types[100], 11u);

  // The simulator keeps its settings in the test's private data folder.
  const std::string simFolder = dir_ + "/data/Orvel/Shared/Data/Ka7/Sim/";
  EXPECT_TRUE(IsFile(simFolder + "Ka7Simulator.ini"));
  EXPECT_TRUE(IsFile(simFolder + "Ka7Simulator.bin"));

  DedicatedCommandParam cb = NamedCommand(u"SET_STATUS_CALLBACK_FROM_MIC", reinterpret_cast<uintptr_t>(&OnStatus));
  ASSERT_EQ(lib_.command(&cb, nullptr), 0);

  struct Case {
    const char* what;
    int code;
    uint32_t param1;
    uint8_t expectByte1;
  } cases[] = {
      {"status page 1 requested", 0x0200, 1, 0xA0},
      {"status page index out of range", 0x0200, 5, 0xE2},
      {"a code of the table the body does not serve", 0xD283, 1, 0xE9},
      {"code not in the table", 0x0001, 0, 0xE1},
      {"parameter record index out of range", 0xE800, 99, 0xE2},
      {"parameter record index in range", 0xE800, 98, 0xA0},
  };
  uint32_t clientId = 0x0A000102;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t packet[64] = {};
    packet[0] = 1;
    packet[2] = static_cast<uint8_t>(c.code >> 8);
    packet[3] = static_cast<uint8_t>(c.code);
    for (int i = 0; i < 4; ++i) {
      packet[6 + i] = static_cast<uint8_t>(c.param1 >> (24 - 8 * i));
      packet[52 + i] = static_cast<uint8_t>(clientId >> (24 - 8 * i));
    }
    uint8_t sent[64], answer[64];
    ASSERT_TRUE(Exchange(packet, sent, answer));
    const int seq = sent[60] << 8 | sent[61];
    EXPECT_GE(seq, 1);
    EXPECT_LE(seq, 32767);
    EXPECT_EQ(answer[0], 1);
    EXPECT_EQ(answer[1], c.expectByte1);
    EXPECT_EQ(answer[2] << 8 | answer[3], c.code);
    // The sender's id comes back in 56-59, the sequence number in 60-61.
    EXPECT_EQ(0, std::memcmp(answer + 56, packet + 52, 4));
    EXPECT_EQ(answer[60] << 8 | answer[61], seq);
    ++clientId;
  }

  // Status pages of the simulated body reach the callback on the library's thread
  // (page 1 was asked for above).
  EXPECT_TRUE(WaitFor([] { return g_pageOne.load() > 0; }, 10000)) << "no status page 1 within 10 s";
  EXPECT_EQ(g_badPages.load(), 0);

  EXPECT_EQ(lib_.close(), 0);
  opened_ = false;
}

namespace {

// What the host saw of the stage on the position pages, in order.
struct StagePage {
  int32_t x, y;
  bool movingX, movingY;
};
std::mutex g_stageLock;
std::vector<StagePage> g_stagePages;

int32_t PageWord(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

void OnStagePage(const uint8_t page[64]) {
  if ((page[1] >> 4) != 2) return;
  std::lock_guard<std::mutex> l(g_stageLock);
  g_stagePages.push_back({PageWord(page + 18), PageWord(page + 26), (page[59] & 1) != 0, (page[59] & 2) != 0});
}

std::vector<StagePage> StagePages() {
  std::lock_guard<std::mutex> l(g_stageLock);
  return g_stagePages;
}

// The first page at or after `from` that matches; -1 when none yet.
int FindPage(const std::vector<StagePage>& pages, size_t from, const std::function<bool(const StagePage&)>& match) {
  for (size_t i = from; i < pages.size(); ++i)
    if (match(pages[i])) return static_cast<int>(i);
  return -1;
}

std::array<uint8_t, 64> StagePacket(int code, std::initializer_list<int32_t> params) {
  std::array<uint8_t, 64> p{};
  p[0] = 1;
  p[2] = static_cast<uint8_t>(code >> 8);
  p[3] = static_cast<uint8_t>(code);
  int at = 6;
  for (int32_t v : params) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (24 - 8 * i));
    at += 4;
  }
  return p;
}

}  // namespace

TEST_F(SimulatedBodyChain, HostSeesTheStageMoveOnItsStatusPages) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  {
    std::lock_guard<std::mutex> l(g_stageLock);
    g_stagePages.clear();
  }
  DedicatedCommandParam cb = NamedCommand(u"SET_STATUS_CALLBACK_FROM_MIC", reinterpret_cast<uintptr_t>(&OnStagePage));
  ASSERT_EQ(lib_.command(&cb, nullptr), 0);
  uint8_t sent[64], answer[64];

  // An absolute X move: 150 ms with the moving flag up, then the target.
  size_t mark = StagePages().size();
  ASSERT_TRUE(Exchange(StagePacket(0xD1A8, {500000, 5, 1}).data(), sent, answer));
  ASSERT_EQ(answer[1], 0xA0);
  int moving = -1, settled = -1;
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto pages = StagePages();
        moving = FindPage(pages, mark, [](const StagePage& p) { return p.movingX && p.x != 500000; });
        settled = FindPage(pages, mark, [](const StagePage& p) { return !p.movingX && p.x == 500000; });
        return moving >= 0 && settled > moving;
      },
      10000))
      << "no page with X moving, then X settled at 500000 (moving " << moving << ", settled " << settled << ")";

  // A vectorial X move at speed 1 runs into the upper soft limit (570000) in about 0.35 s,
  // its position moving on with every step.
  mark = StagePages().size();
  ASSERT_TRUE(Exchange(StagePacket(0x23AF, {1, 1, 1, 1, 0}).data(), sent, answer));
  ASSERT_EQ(answer[1], 0xA0);  // answered at once, the move runs on
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto pages = StagePages();
        return FindPage(pages, mark, [](const StagePage& p) { return !p.movingX && p.x == 570000; }) >= 0;
      },
      10000))
      << "X did not settle at its limit";
  const auto pages = StagePages();
  const int end = FindPage(pages, mark, [](const StagePage& p) { return !p.movingX && p.x == 570000; });
  ASSERT_GE(end, 0);
  int between = 0;
  int32_t last = 500000;
  for (int i = static_cast<int>(mark); i < end; ++i) {
    EXPECT_GE(pages[i].x, last) << "page " << i;  // never backwards
    last = pages[i].x;
    // A page reads the flags a moment after the positions, so the last page on
    // the way may already show the move ended.
    if (pages[i].x > 500000 && pages[i].x < 570000 && pages[i].movingX) ++between;
  }
  EXPECT_GE(between, 3) << "too few positions on the way";
  EXPECT_FALSE(pages[end].movingY);

  EXPECT_EQ(lib_.close(), 0);
  opened_ = false;
}

namespace {

int RunNamed(MicLib& lib, const char16_t* name, const void* input, void* output) {
  DedicatedCommandParam in = NamedCommand(name, reinterpret_cast<uintptr_t>(input));
  return lib.command(&in, output);
}

}  // namespace

// The knob, buzzer, observation, mode-preset and network-port families end to end: a host's named commands become the
// body's texts, and what the simulated body keeps comes back through them.
TEST_F(SimulatedBodyChain, FamilyCommandsReachTheSimulatedBody) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());

  int32_t setting[4] = {};
  ASSERT_EQ(RunNamed(lib_, u"GET_KNOB_Z_SETTING", nullptr, setting), 0);
  for (int32_t on : {0, 1}) {
    ASSERT_EQ(RunNamed(lib_, u"SET_KNOB_Z_ENABLE", &on, nullptr), 0) << on;
    int32_t got = -1, now[4] = {};
    ASSERT_EQ(RunNamed(lib_, u"GET_KNOB_Z_ENABLE", nullptr, &got), 0);
    EXPECT_EQ(got, on);
    // Only the enable changed in the body's record.
    ASSERT_EQ(RunNamed(lib_, u"GET_KNOB_Z_SETTING", nullptr, now), 0);
    EXPECT_EQ(now[0], on == 1 ? 3 : 0);
    EXPECT_EQ(now[1], setting[1]);
    EXPECT_EQ(now[2], setting[2]);
    EXPECT_EQ(now[3], setting[3]);
  }
  for (int32_t speed : {3, 1}) {
    ASSERT_EQ(RunNamed(lib_, u"SET_KNOB_X_SPEED", &speed, nullptr), 0) << speed;
    int32_t got = -1;
    ASSERT_EQ(RunNamed(lib_, u"GET_KNOB_X_SPEED", nullptr, &got), 0);
    EXPECT_EQ(got, speed);
  }
  const int32_t badSpeed = 0;
  EXPECT_EQ(RunNamed(lib_, u"SET_KNOB_Y_SPEED", &badSpeed, nullptr), -4);

  const int32_t buzzer = 2;
  ASSERT_EQ(RunNamed(lib_, u"SET_KA7_BUZZER", &buzzer, nullptr), 0);
  int32_t got = -1;
  ASSERT_EQ(RunNamed(lib_, u"GET_KA7_BUZZER", nullptr, &got), 0);
  EXPECT_EQ(got, 2);
  int32_t locked = -1;
  ASSERT_EQ(RunNamed(lib_, u"GET_KA7_BUSY_DATASET_IS_LOCKED", nullptr, &locked), 0);
  EXPECT_EQ(locked, 0);  // nobody holds the simulated E body
  EXPECT_EQ(RunNamed(lib_, u"GET_KNOB_Z_ENABLE", nullptr, nullptr), -6);

  // Observation interlocks and mode presets.
  for (int32_t on : {1, 0}) {
    ASSERT_EQ(RunNamed(lib_, u"SET_OBSERVATION_NOSEPIECE_ENABLE", &on, nullptr), 0) << on;
    int32_t back = -1;
    ASSERT_EQ(RunNamed(lib_, u"GET_OBSERVATION_NOSEPIECE_ENABLE", nullptr, &back), 0);
    EXPECT_EQ(back, on);
  }
  const int32_t preset = 1, badPreset = 9;
  EXPECT_EQ(RunNamed(lib_, u"RUN_MODE_PRESET", &preset, nullptr), 0);
  EXPECT_EQ(RunNamed(lib_, u"RUN_MODE_PRESET", &badPreset, nullptr), -4);
  EXPECT_EQ(RunNamed(lib_, u"SET_MODE_PRESET_NAME", u"2,Phase", nullptr), 0);
  char16_t name[64] = {};
  ASSERT_EQ(RunNamed(lib_, u"GET_MODE_PRESET_NAME", u"2", name), 0);
  EXPECT_NE(std::u16string(name).find(u"Phase"), std::u16string::npos);
  EXPECT_EQ(RunNamed(lib_, u"SET_MODE_PRESET_NAME", u"2,a,b", nullptr), -4);

  // The network port's address and board number.
  const int32_t address[4] = {10, 1, 2, 3};
  ASSERT_EQ(RunNamed(lib_, u"SET_LAN_IP_ADDRESS", address, nullptr), 0);
  int32_t back[4] = {};
  ASSERT_EQ(RunNamed(lib_, u"GET_LAN_IP_ADDRESS", nullptr, back), 0);
  EXPECT_EQ(std::vector<int32_t>(back, back + 4), std::vector<int32_t>(address, address + 4));
  char16_t board[16] = u"K7-0042";
  ASSERT_EQ(RunNamed(lib_, u"SET_LAN_BOARD_NO", board, nullptr), 0);
  char16_t boardBack[16] = {};
  ASSERT_EQ(RunNamed(lib_, u"GET_LAN_BOARD_NO", nullptr, boardBack), 0);
  EXPECT_EQ(std::u16string(boardBack, 7), u"K7-0042");

  EXPECT_EQ(lib_.close(), 0);
  opened_ = false;
}

namespace {

// General-callback events of prepared records: 20 for each run, with the record's Z.
std::mutex g_recipeLock;
std::vector<std::pair<uint32_t, int32_t>> g_recipeEvents;

void OnRecipeEvent(uint32_t code, uint64_t* record) {
  if (code < 20 || code > 22) return;
  MIC_DATA d{};
  std::memcpy(&d, record, sizeof d);
  const int32_t z = d.iZPOSITION;
  std::lock_guard<std::mutex> l(g_recipeLock);
  g_recipeEvents.push_back({code, z});
}

int RecipeRuns() {
  std::lock_guard<std::mutex> l(g_recipeLock);
  int n = 0;
  for (const auto& e : g_recipeEvents) n += e.first == 20;
  return n;
}

MIC_DATA ZRecord(int32_t z) {
  MIC_DATA d{};
  d.uiDataUsageMask = MIC_DATA_MASK_ZPOSITION;
  d.iZPOSITION = z;
  d.iZSpeed = d.iZTolerance = d.iXSpeed = d.iXTolerance = d.iYSpeed = d.iYTolerance = -1;
  return d;
}

}  // namespace

// Prepared records on the simulated body: one waits for two software triggers raised
// by the host's command, one for two pulses of an I/O line that the simulated body
// makes when told; each runs its data set once its triggers came.
TEST_F(SimulatedBodyChain, PreparedRecordsRunWhenTheirTriggersCome) {
  {
    std::lock_guard<std::mutex> l(g_recipeLock);
    g_recipeEvents.clear();
  }
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  ASSERT_TRUE(lib_.dataSetPrepare && lib_.dataGet && lib_.generalCallbackSet);
  ASSERT_EQ(lib_.generalCallbackSet(&OnRecipeEvent), 0);

  MIC_DATA now = ZRecord(0);
  ASSERT_EQ(lib_.dataGet(&now), 0);
  const int32_t target = now.iZPOSITION == 150000 ? 160000 : 150000;

  MIC_DATA first = ZRecord(target);
  ASSERT_EQ(lib_.dataSetPrepare(&first, uint64_t{1} << 63, 2), 0);
  // Nothing runs before the triggers: the engine has taken the record and
  // looked for them (they count from there on).
  const auto logged = [this](const char* text) { return DriverLog().find(text) != std::string::npos; };
  ASSERT_TRUE(WaitFor([&] { return logged("Wait_IOSignal --> software trigger 0, waiting on") || RecipeRuns() > 0; },
                      10000));
  EXPECT_EQ(RecipeRuns(), 0);
  // One trigger of two: the engine sees it and waits on.
  const int32_t softwareOnly = 0;  // no line: the total count alone
  ASSERT_EQ(RunNamed(lib_, u"SET_SOFTWARE_TRIGGER", &softwareOnly, nullptr), 0);
  ASSERT_TRUE(WaitFor([&] { return logged("Wait_IOSignal --> software trigger 1, waiting on") || RecipeRuns() > 0; },
                      10000));
  EXPECT_EQ(RecipeRuns(), 0);
  ASSERT_EQ(RunNamed(lib_, u"SET_SOFTWARE_TRIGGER", &softwareOnly, nullptr), 0);
  ASSERT_TRUE(WaitFor([] { return RecipeRuns() == 1; }, 30000)) << "the prepared record did not run";
  EXPECT_TRUE(WaitFor(
      [&] {
        MIC_DATA z = ZRecord(0);
        return lib_.dataGet(&z) == 0 && z.iZPOSITION == target;
      },
      10000));

  // Control line 0, one pulse: the simulated body makes it (a second pulse would
  // wait for the body's next status change, as its pulses are made).
  MIC_DATA second = ZRecord(target + 5000);
  ASSERT_EQ(lib_.dataSetPrepare(&second, 0x1, 1), 0);
  ASSERT_TRUE(WaitFor([] { return RecipeRuns() == 2; }, 30000)) << "the I/O-line record did not run";
  EXPECT_TRUE(WaitFor(
      [&] {
        MIC_DATA z = ZRecord(0);
        return lib_.dataGet(&z) == 0 && z.iZPOSITION == target + 5000;
      },
      10000));

  // An empty record stops the engine and says so once.
  MIC_DATA stop{};
  ASSERT_EQ(lib_.dataSetPrepare(&stop, 0, 0), 0);
  EXPECT_TRUE(WaitFor(
      [] {
        std::lock_guard<std::mutex> l(g_recipeLock);
        return !g_recipeEvents.empty() && g_recipeEvents.back().first == 22;
      },
      5000));
  EXPECT_EQ(lib_.close(), 0);
  opened_ = false;
}

// The LED illuminator's settings, assay mode and the simulator state patch against
// the simulated body.
TEST_F(SimulatedBodyChain, IlluminatorAssayModeAndSimulatorStateReachTheBody) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  ASSERT_TRUE(lib_.dataSet && lib_.dataGet);

  // This simulated body has no LED illuminator: the settings reach it and it
  // refuses them; a refused read leaves the host's value.
  const int32_t one = 1;
  for (const char16_t* name : {u"SET_BRISA_ASYNC_MODE", u"SET_BRISA_TRIGGER_ENABLE", u"SET_BRISA_REMOCON_DISPLAY"})
    EXPECT_EQ(RunNamed(lib_, name, &one, nullptr), -10);
  int32_t back = 77;
  EXPECT_EQ(RunNamed(lib_, u"GET_BRISA_ASYNC_MODE", nullptr, &back), -10);
  EXPECT_EQ(back, 77);
  int32_t events = -1;
  ASSERT_EQ(RunNamed(lib_, u"GET_BRISA_EVENTS_ENABLE", &events, nullptr), 0);
  EXPECT_EQ(events, 1);
  const int32_t off = 0;
  ASSERT_EQ(RunNamed(lib_, u"SET_BRISA_EVENTS_ENABLE", &off, nullptr), 0);
  ASSERT_EQ(RunNamed(lib_, u"GET_BRISA_EVENTS_ENABLE", &events, nullptr), 0);
  EXPECT_EQ(events, 0);

  // Z above the ceiling (the full travel here, no table objective): lowered to 10 below it first.
  MIC_DATA high = ZRecord(999995);
  MIC_DATA highResult{};
  ASSERT_EQ(lib_.dataSet(&high, &highResult, false), 0);
  // The assay mode judges Z by the status the host holds: the page with the new
  // position may come after the move's answer, and on a busy machine after the
  // mode was asked for, which then saw the old Z and lowered nothing.
  MIC_DATA seen{};
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);;) {
    seen = ZRecord(0);
    ASSERT_EQ(lib_.dataGet(&seen), 0);
    if (seen.iZPOSITION == 999995 || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(seen.iZPOSITION, 999995);
  for (int32_t mode : {1, 0}) EXPECT_EQ(RunNamed(lib_, u"SET_ASSAY_MODE", &mode, nullptr), 0) << mode;
  // The lowered position reaches the host with the body's next status page, which
  // may come after the command's answer.
  MIC_DATA lowered{};
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    lowered = ZRecord(0);
    ASSERT_EQ(lib_.dataGet(&lowered), 0);
    if (lowered.iZPOSITION == 999990 || std::chrono::steady_clock::now() >= limit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(lowered.iZPOSITION, 999990);
  EXPECT_EQ(RunNamed(lib_, u"SET_ASSAY_MODE", nullptr, nullptr), -6);

  // Z configured: the simulated Z stands at the target before the data set runs;
  // the simulator's own settings files stay as they were and no state file remains.
  const std::string simFolder = dir_ + "/data/Orvel/Shared/Data/Ka7/Sim/";
  std::string iniBefore;
  ASSERT_TRUE(ka7::platform::ReadFileBytes(simFolder + "Ka7Simulator.ini", &iniBefore));
  const uint64_t config = MIC_DATA_MASK_ZPOSITION;
  ASSERT_EQ(RunNamed(lib_, u"SETUP_SIMULATOR_CONFIG", &config, nullptr), 0);
  MIC_DATA now = ZRecord(0);
  ASSERT_EQ(lib_.dataGet(&now), 0);
  MIC_DATA set = ZRecord(now.iZPOSITION == 210000 ? 220000 : 210000);
  MIC_DATA result{};
  ASSERT_EQ(lib_.dataSet(&set, &result, false), 0);
  EXPECT_TRUE(WaitFor(
      [&] {
        MIC_DATA z = ZRecord(0);
        return lib_.dataGet(&z) == 0 && z.iZPOSITION == set.iZPOSITION;
      },
      10000));
  EXPECT_FALSE(IsFile(dir_ + "/Ka7Simulator.bin"));
  EXPECT_TRUE(IsFile(simFolder + "Ka7Simulator.bin"));
  std::string iniAfter;
  ASSERT_TRUE(ka7::platform::ReadFileBytes(simFolder + "Ka7Simulator.ini", &iniAfter));
  EXPECT_EQ(iniAfter, iniBefore);

  EXPECT_EQ(lib_.close(), 0);
  opened_ = false;
}

namespace {

std::atomic<int> g_postedZEvents{0};
std::atomic<int> g_postedZ{0};

void OnGeneral(uint32_t code, uint64_t* record) {
  if (code != 1 || !record) return;
  MIC_DATA d;
  std::memcpy(&d, record, sizeof d);
  if (d.uiDataUsageMask == 1) {
    g_postedZ = d.iZPOSITION;
    ++g_postedZEvents;
  }
}

// The stage position as the host reads it.
bool StagePosition(void* handle, int32_t* x, int32_t* y) {
  auto get = reinterpret_cast<decltype(&MIC_DataGet)>(::dlsym(handle, "MIC_DataGet"));
  if (!get) return false;
  MIC_DATA d{};
  d.uiDataUsageMask = 0x6;
  if (get(&d) != 0) return false;
  *x = d.iXPOSITION;
  *y = d.iYPOSITION;
  return true;
}

}  // namespace

// Focus holding, stage settings, vector and asynchronous moves end to end: the
// simulated body keeps what the families set, an asynchronous move ends at its
// target, a STOP from another host thread ends one with -8, and the simulated
// body's calibration files are its own.
TEST_F(SimulatedBodyChain, StageAndFocusFamiliesReachTheSimulatedBody) {
  uint64_t accessories = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody(&accessories));

  // The open created the simulated body's calibration files, not a real body's.
  const std::string shared = std::string(std::getenv("XDG_DATA_HOME")) + "/Orvel/Shared/Data/Ka7/";
  for (const char* axis : {"XStg", "YStg"}) {
    struct stat st{};
    ASSERT_EQ(::stat((shared + "Ka7SdkCalib_" + axis + "_sim.dat").c_str(), &st), 0) << axis;
    EXPECT_EQ(st.st_size, 480) << axis;
    EXPECT_NE(::stat((shared + "Ka7SdkCalib_" + axis + ".dat").c_str(), &st), 0) << axis;
  }

  // Settings the body keeps.
  for (int32_t v : {1, 0}) {
    ASSERT_EQ(RunNamed(lib_, MIC_CMD_SET_FOCUS_CORRECTION_ENABLE, &v, nullptr), 0) << v;
    int32_t back = -1;
    ASSERT_EQ(RunNamed(lib_, MIC_CMD_GET_FOCUS_CORRECTION_ENABLE, nullptr, &back), 0);
    EXPECT_EQ(back, v);
  }
  const MIC_CUSTOM_SPEED speed{2, 5000, 0, 0, 0, 0, 0};
  ASSERT_EQ(RunNamed(lib_, MIC_CMD_SET_X_CUSTOM_SPEED, &speed, nullptr), 0);
  const int32_t index = 2;
  MIC_CUSTOM_SPEED back{};
  ASSERT_EQ(RunNamed(lib_, MIC_CMD_GET_X_CUSTOM_SPEED, &index, &back), 0);
  EXPECT_EQ(back.index, 2);
  EXPECT_EQ(back.speed, 5000);
  EXPECT_EQ(back.prescaler, 3);
  const MIC_CUSTOM_SPEED badIndex{10, 5000, 0, 0, 0, 0, 0};
  EXPECT_EQ(RunNamed(lib_, MIC_CMD_SET_Y_CUSTOM_SPEED, &badIndex, nullptr), MIC_RESULT_OUT_OF_RANGE);
  const int32_t zlkControl = 1;
  EXPECT_EQ(RunNamed(lib_, MIC_CMD_SET_ZLK_CONTROL, &zlkControl, nullptr), 0);
  int32_t zlkBack = -1;
  ASSERT_EQ(RunNamed(lib_, MIC_CMD_GET_ZLK_CONTROL, nullptr, &zlkBack), 0);
  EXPECT_EQ(zlkBack, 1);
  MIC_AF_ZPRINT_RECORD zprint;
  ASSERT_EQ(RunNamed(lib_, MIC_CMD_GET_AF_ZPOSITION, nullptr, &zprint), 0);
  EXPECT_EQ(zprint.count, 0);
  EXPECT_EQ(zprint.z[0], MIC_AF_ZPRINT_UNUSED_Z);
  EXPECT_EQ(RunNamed(lib_, MIC_CMD_REFOCUS_ZDRIVE, nullptr, nullptr), MIC_RESULT_NO_ESCAPE);
  int32_t keep[3] = {-1, -1, -1};
  EXPECT_EQ(RunNamed(lib_, MIC_CMD_GET_ZDRIVE_KEEP_POS, nullptr, keep), 0);

  // A vector stop with nothing moving sends nothing.
  const int32_t idle[4] = {0, 0, 0, 0};
  EXPECT_EQ(RunNamed(lib_, MIC_CMD_RUN_XY_VECTORIAL_TRANSFER, idle, nullptr), 0);

  // An asynchronous move ends at its target (the calibrated fast step, then the absolute move).
  int32_t x0 = 0, y0 = 0;
  ASSERT_TRUE(StagePosition(lib_.handle, &x0, &y0));
  const MIC_XY_ASYNC_MOVE move{x0 + 200000, 1, y0 - 100000, 1};
  ASSERT_EQ(RunNamed(lib_, MIC_CMD_RUN_XY_ASYNCMOVE, &move, nullptr), 0);
  int32_t x1 = 0, y1 = 0;
  ASSERT_EQ(RunNamed(lib_, MIC_CMD_WaitForDevice, nullptr, nullptr), 0);
  ASSERT_TRUE(StagePosition(lib_.handle, &x1, &y1));
  EXPECT_EQ(x1, move.x);
  EXPECT_EQ(y1, move.y);
  const MIC_XY_ASYNC_MOVE badSpeed{0, 20, 0, 1};
  EXPECT_EQ(RunNamed(lib_, MIC_CMD_RUN_XY_ASYNCMOVE, &badSpeed, nullptr), MIC_RESULT_OUT_OF_RANGE);

  // STOP from another host thread ends a long slow move with -8; the stage stands.
  std::atomic<int> result{1};
  const MIC_XY_ASYNC_MOVE slow{x1 - 300000, 8, y1, 0};  // step 8: about 6 s for 30 mm
  std::thread mover([&] { result = RunNamed(lib_, MIC_CMD_RUN_XY_ASYNCMOVE, &slow, nullptr); });
  int32_t xm = x1, ym = y1;
  // Until the stage has left its place (bounded), then stop it.
  for (int i = 0; i < 300 && xm == x1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    StagePosition(lib_.handle, &xm, &ym);
  }
  EXPECT_NE(xm, x1) << "the stage did not start";
  EXPECT_EQ(RunNamed(lib_, MIC_CMD_STOP_XY_ASYNCMOVE, nullptr, nullptr), 0);
  mover.join();
  EXPECT_EQ(result, MIC_RESULT_ABORTED);
  int32_t xs = 0, ys = 0;
  ASSERT_TRUE(StagePosition(lib_.handle, &xs, &ys));
  EXPECT_GT(xs, slow.x);  // stopped on the way

  // WaitForZLK: with a focus-holding unit the Z it reads reaches the host as general event 1.
  auto setGeneral = reinterpret_cast<decltype(&MIC_GeneralCallbackSet)>(::dlsym(lib_.handle, "MIC_GeneralCallbackSet"));
  ASSERT_NE(setGeneral, nullptr);
  g_postedZEvents = 0;
  ASSERT_EQ(setGeneral(OnGeneral), 0);
  const int32_t waitMs = 300;
  int32_t zlk[2] = {-1, -1};
  EXPECT_EQ(RunNamed(lib_, MIC_CMD_WaitForZLK, &waitMs, zlk), 0);
  // The simulated body has the unit (accessory bit 9) on a motorized nosepiece.
  ASSERT_NE(accessories & (uint64_t{1} << 9), 0u);
  for (int i = 0; i < 200 && g_postedZEvents == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(g_postedZEvents, 1);
  setGeneral(nullptr);

  // Closing the body stops a move still running on another host thread.
  ASSERT_TRUE(StagePosition(lib_.handle, &x1, &y1));
  const MIC_XY_ASYNC_MOVE away{x1 + 300000, 8, y1, 0};
  result = 1;
  std::thread closing([&] { result = RunNamed(lib_, MIC_CMD_RUN_XY_ASYNCMOVE, &away, nullptr); });
  xm = x1;
  for (int i = 0; i < 300 && xm == x1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    StagePosition(lib_.handle, &xm, &ym);
  }
  EXPECT_NE(xm, x1) << "the stage did not start";
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(lib_.close(), 0);
  opened_ = false;
  closing.join();
  EXPECT_EQ(result, MIC_RESULT_ABORTED);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

// ka7simwindow, the run command's --sim-window: a host beside the program's
// own that has the server show the simulator window (exit status 0 only when
// the server showed it), and with --while stays until the program has ended.
TEST_F(SimulatedBodyChain, TheWindowToolShowsTheSimulatorWindowWhileTheProgramRuns) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());  // the program's host, as Ka7Control's
  using ka7::platform::Process;
  const auto exitCode = [](const Process& p) { return p.WaitStatus() == -1 ? -1 : (p.WaitStatus() >> 8) & 0xff; };
  // The server's window is offscreen as the server's own test display is:
  // the tool is told so, else it would find no display to show it on.
  const std::string env = "/usr/bin/env", offscreen = "QT_QPA_PLATFORM=offscreen";
  Process once;
  ASSERT_EQ(Process::Spawn(env, {offscreen, KA7_SIM_WINDOW_TOOL}, &once), 0);
  ASSERT_TRUE(once.WaitEnded(30000));
  EXPECT_EQ(exitCode(once), 0) << "the server showed the window";

  Process program;  // stands for Ka7Control
  ASSERT_EQ(Process::Spawn("/bin/sleep", {"600"}, &program), 0);  // lives until it is ended
  Process staying;
  ASSERT_EQ(Process::Spawn(env, {offscreen, KA7_SIM_WINDOW_TOOL, "--while", std::to_string(program.pid())}, &staying),
            0);
  // Once the window is shown the tool watches the program: a process
  // descriptor of its own beside the one the driver library keeps on the server.
  const std::string fds = "/proc/" + std::to_string(staying.pid()) + "/fd";
  const auto watching = [&] {
    int found = 0;
    if (DIR* d = ::opendir(fds.c_str())) {
      while (dirent* e = ::readdir(d)) {
        char target[64] = {};
        if (::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0 &&
            std::string(target) == "anon_inode:[pidfd]")
          ++found;
      }
      ::closedir(d);
    }
    return found >= 2;
  };
  for (int i = 0; i < 3000 && !watching() && !staying.HasEnded(); ++i) staying.WaitEnded(10);
  ASSERT_TRUE(watching()) << "the tool shows the window and watches the program";
  EXPECT_FALSE(staying.HasEnded());
  ASSERT_TRUE(program.Signal(SIGTERM));
  ASSERT_TRUE(program.WaitEnded(10000));
  ASSERT_TRUE(staying.WaitEnded(30000)) << "the tool ends with the program";
  EXPECT_EQ(exitCode(staying), 0);

  Process wrong;
  ASSERT_EQ(Process::Spawn(KA7_SIM_WINDOW_TOOL, {"--while", "x"}, &wrong), 0);
  ASSERT_TRUE(wrong.WaitEnded(10000));
  EXPECT_EQ(exitCode(wrong), 2) << "a bad argument is refused";
}

namespace {

constexpr int kStateWaitMs = 60000;  // a bound for a fault, not a speed

// ka7simwindow --while PID beside the test's own host, its window offscreen as
// the server's is; what it says (standard output and error) is read as it comes.
class WindowToolWhile {
 public:
  explicit WindowToolWhile(pid_t program) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const int started = ka7::platform::Process::SpawnWithOutput(
        "/bin/sh", {"-c", "QT_QPA_PLATFORM=offscreen exec \"$0\" --while \"$1\" 2>&1", KA7_SIM_WINDOW_TOOL,
                    std::to_string(program)},
        out[1], &tool_);
    ::close(out[1]);
    if (started != 0) {
      ::close(out[0]);
      return;
    }
    out_ = out[0];
  }
  ~WindowToolWhile() {
    if (tool_.valid() && !tool_.HasEnded()) {
      tool_.Signal(SIGKILL);
      tool_.WaitEnded(5000);
    }
    if (out_ >= 0) ::close(out_);
  }
  WindowToolWhile(const WindowToolWhile&) = delete;
  WindowToolWhile& operator=(const WindowToolWhile&) = delete;

  bool running() const { return tool_.valid() && out_ >= 0; }
  pid_t pid() const { return tool_.pid(); }
  // Waits until the tool has said `text` since the last mark, within `ms`.
  bool Says(const std::string& text, int ms = kStateWaitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (said_.find(text, mark_) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      pollfd p{out_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) return false;
      char buffer[512];
      const ssize_t got = ::read(out_, buffer, sizeof buffer);
      if (got <= 0) return said_.find(text, mark_) != std::string::npos;
      said_.append(buffer, size_t(got));
    }
    return true;
  }
  // What it said after this is looked at by the next Says.
  void Mark() { mark_ = said_.size(); }
  const std::string& said() const { return said_; }
  // Its exit status once it has ended within `ms`, else -1.
  int EndsWith(int ms = kStateWaitMs) {
    if (!tool_.WaitEnded(ms)) return -1;
    const int status = tool_.WaitStatus();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  ka7::platform::Process tool_;
  int out_ = -1;
  std::string said_;
  size_t mark_ = 0;
};

// The parent of a live process, 0 when it cannot be read.
pid_t ParentOf(pid_t pid) {
  std::string stat;
  if (!ka7::platform::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat", &stat)) return 0;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  return pid_t(std::atoi(stat.c_str() + close + 4));  // ") S ppid"
}

// The test host's losses of its body, as the driver tells a host (the program
// connects again only after it was told).
std::atomic<int> g_bodyLost{0};
void OnHostEvent(uint32_t code, int32_t* param) {
  if (code == MIC_EVENT_AVAILABILITY && param && *param == 0) ++g_bodyLost;
}

}  // namespace

class WindowToolChain : public SimulatedBodyChain {
 protected:
  void SetUp() override {
    SimulatedBodyChain::SetUp();
    ASSERT_TRUE(lib_.Load(BinDir() + "/libKa7_Mic_Driver.so")) << ::dlerror();
    const auto set = reinterpret_cast<decltype(&MIC_DedicatedCallbackSet)>(::dlsym(lib_.handle, "MIC_DedicatedCallbackSet"));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set(&OnHostEvent), 0);
    g_bodyLost = 0;
  }
  // The test host (the program's) opens the simulated body; the server it is on.
  pid_t HostOpens() {
    uint64_t mounted = 0;
    char16_t text[64] = {};
    EXPECT_EQ(lib_.simulatorOpen(0, &mounted, 64, text), 0);
    opened_ = true;
    const std::vector<pid_t> servers = ServersOfThisTest();
    EXPECT_EQ(servers.size(), 1u);
    return servers.empty() ? 0 : servers[0];
  }
  // Kills the server the test host has its body open on; true once the host was
  // told (`toldAlready`: it was told when the server stopped, and is not again).
  bool KillHostsServer(pid_t server, bool toldAlready = false) {
    const int before = g_bodyLost;
    ka7::platform::Process p;
    if (p.Open(server) != 0 || !p.Signal(SIGKILL) || !p.WaitEnded(10000)) return false;
    return toldAlready || WaitFor([&] { return g_bodyLost > before; }, kStateWaitMs);
  }
  // After the loss, as the program does when the user answers Yes.
  pid_t HostOpensAgain() {
    EXPECT_EQ(lib_.close(), 0);
    opened_ = false;
    return HostOpens();
  }
};

// The run command's --sim-window beside the program: the server ends under both
// (killed). The tool says so, starts no server of its own while none runs, and
// once the program's host has the body open again on a new server it opens it
// there and has the window shown again.
TEST_F(WindowToolChain, TheWindowToolShowsTheWindowAgainOnTheServerOfTheProgramsNextOpen) {
  const pid_t first = HostOpens();  // the program's host, as Ka7Control's
  ASSERT_NE(first, 0);
  using ka7::platform::Process;
  Process program;  // stands for Ka7Control
  ASSERT_EQ(Process::Spawn("/bin/sleep", {"600"}, &program), 0);
  WindowToolWhile tool(program.pid());
  ASSERT_TRUE(tool.running());
  ASSERT_TRUE(tool.Says("the simulator window is shown")) << tool.said();

  ASSERT_TRUE(KillHostsServer(first));
  ASSERT_TRUE(tool.Says("lost with its server")) << tool.said();
  ASSERT_TRUE(tool.Says("no server runs")) << tool.said();

  // The program connects again: its open starts the new server.
  tool.Mark();
  const pid_t next = HostOpensAgain();
  ASSERT_NE(next, 0);
  ASSERT_TRUE(tool.Says("the simulator window is shown again")) << tool.said();
  EXPECT_EQ(ServersOfThisTest(), std::vector<pid_t>{next}) << "one server, the program's";
  EXPECT_EQ(ParentOf(next), ::getpid()) << "the program's open started the server";

  ASSERT_TRUE(program.Signal(SIGTERM));
  ASSERT_TRUE(program.WaitEnded(10000));
  EXPECT_EQ(tool.EndsWith(), 0) << tool.said();
}

// The tool ends with the program whatever state the body and its server are
// in: a server stopped (a debugger, Ctrl-Z) never answers the tool's letting go
// of the body, and a lost body leaves the tool waiting for a server.
TEST_F(WindowToolChain, TheWindowToolEndsWithTheProgramInEveryState) {
  using ka7::platform::Process;
  enum class Step { Shown, ServerStopped, ServerKilled, ShownAgainThenStopped, ServerWithoutTheBody };
  const struct {
    const char* name;
    Step step;
    const char* says;  // what the tool said of that state, after it was shown
  } cases[] = {
      {"the window shown", Step::Shown, "is shown"},
      {"its server stopped", Step::ServerStopped, "is shown"},
      {"the body lost, no server", Step::ServerKilled, "no server runs"},
      {"shown again, then that server stopped", Step::ShownAgainThenStopped, "is shown again"},
      // Last: the host's list-only registration with that server is not told
      // when the server ends, so no open of the host follows it here.
      {"the body lost, a server that serves it to nobody", Step::ServerWithoutTheBody,
       "no other host has the simulated body open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pid_t server = HostOpens();
    ASSERT_NE(server, 0);
    Process program;
    ASSERT_EQ(Process::Spawn("/bin/sleep", {"600"}, &program), 0);
    WindowToolWhile tool(program.pid());
    ASSERT_TRUE(tool.running());
    ASSERT_TRUE(tool.Says("the simulator window is shown")) << tool.said();
    bool stopped = false;
    auto stop = [&](pid_t pid) {
      const int before = g_bodyLost;
      ASSERT_EQ(::kill(pid, SIGSTOP), 0);
      ASSERT_TRUE(WaitFor([&] { return ProcessStopped(pid); }, kStateWaitMs));
      // The host is told of a stopped server as of one that ended.
      ASSERT_TRUE(WaitFor([&] { return g_bodyLost > before; }, kStateWaitMs)) << "the host was not told";
      stopped = true;
    };
    switch (c.step) {
      case Step::Shown:
        break;
      case Step::ServerStopped:
        ASSERT_NO_FATAL_FAILURE(stop(server));
        break;
      case Step::ServerKilled:
        ASSERT_TRUE(KillHostsServer(server));
        server = 0;
        break;
      case Step::ShownAgainThenStopped:
        ASSERT_TRUE(KillHostsServer(server));
        ASSERT_TRUE(tool.Says("no server runs")) << tool.said();
        server = HostOpensAgain();
        ASSERT_NE(server, 0);
        ASSERT_TRUE(tool.Says(c.says)) << tool.said();
        ASSERT_NO_FATAL_FAILURE(stop(server));
        break;
      case Step::ServerWithoutTheBody: {
        ASSERT_TRUE(KillHostsServer(server));
        ASSERT_TRUE(tool.Says("no server runs")) << tool.said();
        // The program's host lists the bodies (a new server) but opens none.
        EXPECT_EQ(lib_.close(), 0);
        opened_ = false;
        int32_t count = -1;
        uint32_t* list = nullptr;
        ASSERT_EQ(lib_.deviceList(&count, &list), 0);
        server = 0;
        break;
      }
    }
    ASSERT_TRUE(tool.Says(c.says)) << tool.said();
    for (pid_t pid : ServersOfThisTest()) EXPECT_EQ(ParentOf(pid), ::getpid()) << "a server the tool started";

    ASSERT_TRUE(program.Signal(SIGTERM));
    ASSERT_TRUE(program.WaitEnded(10000));
    EXPECT_EQ(tool.EndsWith(), 0) << "the tool did not end with the program: " << tool.said();
    // The server goes before the program's host lets its body go: a stopped
    // one would never answer it.
    if (server != 0) {
      ASSERT_TRUE(KillHostsServer(server, stopped));
    }
    if (opened_) lib_.close();
    opened_ = false;
    for (pid_t pid : ServersOfThisTest()) {
      Process p;
      if (p.Open(pid) == 0 && p.Signal(SIGKILL)) p.WaitEnded(10000);
    }
    ASSERT_TRUE(WaitFor([&] { return ServersOfThisTest().empty(); }, kStateWaitMs));
  }
}

namespace {

// ka7simwindow run with DISPLAY as given (empty: unset) and no other window
// system named; its exit status (-1: it did not end) and what it wrote.
struct ToolRun {
  int code = -1;
  std::string said;
};
ToolRun RunWindowToolOn(const std::string& display) {
  using ka7::platform::Process;
  ToolRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  std::string script = "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; ";
  if (!display.empty()) script += "export DISPLAY='" + display + "'; ";
  script += "exec \"$0\" 2>&1";
  Process tool;
  const int started = Process::SpawnWithOutput("/bin/sh", {"-c", script, KA7_SIM_WINDOW_TOOL}, out[1], &tool);
  ::close(out[1]);
  if (started != 0) {
    ::close(out[0]);
    return run;
  }
  // Until it has ended (its output's end), with a bound for a tool that hangs.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    pollfd p{out[0], POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) break;
    char buffer[512];
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    run.said.append(buffer, size_t(got));
  }
  ::close(out[0]);
  if (!tool.WaitEnded(5000)) {
    tool.Signal(SIGKILL);
    tool.WaitEnded(5000);
    return run;
  }
  const int status = tool.WaitStatus();
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

// ka7simwindow where no window can be shown: without a display, on one that
// nobody serves, or on a server that never answers, it says so, names DISPLAY
// and ends with 1, as the control program does, instead of reporting a window
// shown nowhere or waiting on the server.
TEST_F(SimulatedBodyChain, TheWindowToolWithoutADisplaySaysSoAndEnds) {
  ka7::testing::StandInXServer mute(ka7::testing::StandInXServer::Meanwhile::Sleeps, -1, {},
                                    8400 + int(::getpid() % 1000));
  ASSERT_TRUE(mute.running());
  const struct {
    const char* name;
    std::string display;
    const char* says;
  } cases[] = {
      {"nothing names a display", "", "no display to show the window on"},
      // A number far above those the tests and scripts start, and no socket of it.
      {"a display nobody serves", ":9873", "no X server at DISPLAY=:9873"},
      {"a server that never answers", mute.display(), "takes the connection but does not answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = RunWindowToolOn(c.display);
    EXPECT_EQ(run.code, 1) << run.said;
    EXPECT_EQ(run.said.rfind("ka7simwindow: ", 0), 0u) << run.said;
    EXPECT_NE(run.said.find(c.says), std::string::npos) << run.said;
    EXPECT_NE(run.said.find("DISPLAY"), std::string::npos) << run.said;
    EXPECT_EQ(run.said.find("is shown"), std::string::npos) << run.said;
  }
}

// A data set on the Ka7-A sample body, whose nosepiece, condenser, filter turrets
// and their shutters are moved by hand, and with them the analyzer cube in a
// turret: it returns 0 and moves nothing, the result holds where the units are,
// and the driver's log names each unit left out and why.
TEST_F(SimulatedBodyChain, ADataSetOfUnitsMovedByHandSaysInTheLogWhatItLeftOut) {
  {
    ka7::sim::CKa7SimData store;
    store.SetDefaults();
    store.ControllerType = ka7::sim::kBodyA;
    // Its analyzer cube in turret 2 under the sample's own name, "ANALY".
    ka7::sim::ApplySampleBody(store, ka7::sim::kBodyA);
    store.LoadSettings();
    store.SaveSettings();
  }
  uint32_t* types = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody(nullptr, nullptr, &types));
  ASSERT_EQ(types[100], 13u);
  constexpr uint64_t kByHand = MIC_DATA_MASK_NOSEPIECE | MIC_DATA_MASK_CONDENSER | MIC_DATA_MASK_TURRET1POS |
                               MIC_DATA_MASK_TURRET1SHUTTER | MIC_DATA_MASK_TURRET2POS | MIC_DATA_MASK_TURRET2SHUTTER |
                               MIC_DATA_MASK_ANALYZER_POS;
  MIC_DATA now{};
  now.uiDataUsageMask = kByHand;
  ASSERT_EQ(lib_.dataGet(&now), 0);
  ASSERT_EQ(now.uiDataUsageMask, kByHand) << "the sample body has every one of these units";
  MIC_DATA want = now;
  want.iNOSEPIECE = now.iNOSEPIECE % 6 + 1;
  want.iCONDENSER = now.iCONDENSER % 7 + 1;
  want.iTURRET1POS = now.iTURRET1POS % 6 + 1;
  want.iTURRET2POS = now.iTURRET2POS % 6 + 1;
  want.iTURRET1SHUTTER = now.iTURRET1SHUTTER ? 0 : 1;
  want.iTURRET2SHUTTER = now.iTURRET2SHUTTER ? 0 : 1;
  want.iANALYZER_POS = now.iANALYZER_POS ? 0 : 1;
  want.iZSpeed = want.iZTolerance = want.iXSpeed = want.iXTolerance = want.iYSpeed = want.iYTolerance = -1;
  MIC_DATA result{};
  ASSERT_EQ(lib_.dataSet(&want, &result, false), 0);
  EXPECT_EQ(result.uiDataUsageMask, kByHand);
  const int32_t MIC_DATA::*items[] = {&MIC_DATA::iNOSEPIECE,      &MIC_DATA::iCONDENSER,  &MIC_DATA::iTURRET1POS,
                                      &MIC_DATA::iTURRET1SHUTTER, &MIC_DATA::iTURRET2POS, &MIC_DATA::iTURRET2SHUTTER,
                                      &MIC_DATA::iANALYZER_POS};
  MIC_DATA after{};
  after.uiDataUsageMask = kByHand;
  ASSERT_EQ(lib_.dataGet(&after), 0);
  for (auto item : items) {
    EXPECT_EQ(result.*item, now.*item);
    EXPECT_EQ(after.*item, now.*item);
  }
  const char* names[] = {"MIC_DATA_MASK_NOSEPIECE",  "MIC_DATA_MASK_CONDENSER",      "MIC_DATA_MASK_TURRET1POS",
                         "MIC_DATA_MASK_TURRET1SHUTTER", "MIC_DATA_MASK_TURRET2POS", "MIC_DATA_MASK_TURRET2SHUTTER",
                         "MIC_DATA_MASK_ANALYZER_POS (control mode 0)"};
  std::string line;
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string log = DriverLog();
        const size_t at = log.find(" MIC_DataSet: not carried out, moved by hand on this body: ");
        if (at == std::string::npos) return false;
        line = log.substr(at, log.find('\r', at) - at);
        return true;
      },
      10000))
      << DriverLog();
  for (const char* name : names) EXPECT_NE(line.find(name), std::string::npos) << name << " in " << line;
  EXPECT_EQ(lib_.close(), 0);
  opened_ = false;
}
