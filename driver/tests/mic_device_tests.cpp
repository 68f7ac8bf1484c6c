// The device object behind the exports, in this process against the real server:
// device list, open and close, the dedicated-command table and dispatcher, the
// binary channel, decoding of status pages, the server-event handler and the
// worker threads. Where the server's stand-in body produces no status pages, the
// test writes them into the shared area and raises the client's INFO event, as
// the server does when a body reports.
#include "CommMsgBuffer.h"
#include "DedicatedCommandTable.h"
#include "DevicePacket.h"
#include "Event.h"
#include "FileOps.h"
#include "Folders.h"
#include "Ka7StatusPages.h"
#include "Ka7UsageBits.h"
#include "LibraryAttach.h"
#include "Logger.h"
#include "MicDevice.h"
#include "Profile.h"
#include "ServerTestSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace ka7;
using driver::CMicDevice;
using ka7::testing::LinkTest;

namespace {

DedicatedCommandParam Param(const char16_t* name, const void* param = nullptr) {
  DedicatedCommandParam p{};
  for (int i = 0; i < 255 && name[i]; ++i) p.command[i] = name[i];
  p.param = reinterpret_cast<uintptr_t>(param);
  return p;
}

std::u16string Text(const char16_t* s) { return s; }

// What the host callbacks saw, in order. Callbacks are plain functions, so they
// report into this one record.
struct Seen {
  struct Event {
    char kind;  // 's' status page, 'd' dedicated, 'g' general, 'm' metadata
    uint32_t code;
    std::vector<uint8_t> bytes;
    std::thread::id thread;
  };
  std::mutex m;
  std::vector<Event> events;
  void Add(char kind, uint32_t code, const void* p, size_t n) {
    std::lock_guard<std::mutex> l(m);
    const auto* b = static_cast<const uint8_t*>(p);
    events.push_back({kind, code, b ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>(), std::this_thread::get_id()});
  }
  std::vector<Event> Copy() {
    std::lock_guard<std::mutex> l(m);
    return events;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(m);
    events.clear();
  }
};
Seen g_seen;

void OnStatus(const uint8_t packet[64]) { g_seen.Add('s', 0, packet, 64); }
// The payload of each dedicated event, as wide as its code says (one int32 unless listed).
size_t PayloadSize(uint32_t code) {
  switch (code) {
    case 8: case 38: return 16;   // two uint64
    case 10: return 8;            // the accessory mask
    case 14: case 30: return 8;   // two int32
    case 20: return 12;           // three int32
    default: return 4;
  }
}
void OnDedicated(uint32_t code, int32_t* param) { g_seen.Add('d', code, param, PayloadSize(code)); }
void OnGeneral(uint32_t code, uint64_t* record) { g_seen.Add('g', code, record, sizeof(MIC_DATA)); }

class MicDevice : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    g_seen.Clear();
    dev_ = std::make_unique<CMicDevice>();
  }
  void TearDown() override {
    dev_.reset();
    shared_.Close();
    LinkTest::TearDown();
  }
  // The server runs after the device list; then its shared area can be written.
  void StartServer() {
    int32_t count = -1;
    uint32_t* types = nullptr;
    ASSERT_EQ(dev_->MIC_GetDeviceList(&count, &types), 0);
    ASSERT_TRUE(shared_.Init(false));
  }
  int Open() {
    uint64_t acc = 0;
    char16_t msg[64];
    return dev_->MIC_Open(0, &acc, 64, msg, true);
  }
  // Changes the simulated body's shared block as the server does, then raises our INFO event.
  void Report(const std::function<void(link::DeviceArea&, link::EventSlot&)>& change) {
    {
      link::CCommMsgBuffer::SharedWrite lock(shared_, link::CCommMsgBuffer::statusLock());
      change(shared_.buffer()->devices[0], shared_.eventPart()->slots[0]);
    }
    driver::COrvelDevice* d = dev_->GetDevice();
    ASSERT_NE(d, nullptr);
    platform::Event* info = d->prc().GetInfoEvent(d->clientRow);
    ASSERT_NE(info, nullptr);
    info->Set();
  }
  // From now on the stand-in body never sends a status page asked for.
  void SilencePages() { std::ofstream(dir_ + "/ka7-stub-silent-pages") << "1"; }
  void Page(link::DeviceArea& a, int page, int byte, uint8_t value) { a.statusPages[page - 1][byte] = value; }
  int Command(const char16_t* name, const void* param, void* out) {
    DedicatedCommandParam p = Param(name, param);
    return dev_->MIC_DedicatedCommand(&p, out);
  }
  bool WaitSeen(const std::function<bool(const std::vector<Seen::Event>&)>& done) {
    return WaitFor([&] { return done(g_seen.Copy()); }, 5000);
  }

  std::unique_ptr<CMicDevice> dev_;
  link::CCommMsgBuffer shared_;
};

}  // namespace

TEST(MicCommandTable, EveryIdAndNameOnceLookedUpExactly) {
  const driver::DedicatedCommandRow* rows = driver::DedicatedCommandTable();
  std::set<std::u16string> names;
  for (int i = 0; i < driver::kDedicatedCommandCount; ++i) {
    EXPECT_EQ(rows[i].id, i);
    names.insert(rows[i].name);
    EXPECT_EQ(driver::FindDedicatedCommand(rows[i].name), i);
  }
  EXPECT_EQ(names.size(), 349u);
  // The header's constants name the table's rows.
  const struct {
    const char16_t* name;
    int id;
  } constants[] = {{MIC_CMD_GET_IS_SIMULATION, 1}, {MIC_CMD_WaitForZLK, 103}, {MIC_CMD_SET_KNOB_Z_ENABLE, 187},
                   {MIC_CMD_RUN_MODE_PRESET, 249}, {MIC_CMD_RECIVE_BINARY_DATA_FROM_MIC, 260},
                   {MIC_CMD_SaveMetadatas, 286},   {MIC_CMD_GET_KA7_BUZZER, 291}, {MIC_CMD_GET_INCUBATOR_MOUNT, 348}};
  for (const auto& c : constants) EXPECT_EQ(driver::FindDedicatedCommand(c.name), c.id) << c.id;
  struct Case {
    const char16_t* name;
    int id;
  } cases[] = {{u"RECIVE_BINARY_DATA_FROM_MIC", 260}, {u"SEND_BINARY_DATA_TO_MIC", 259},
               {u"SET_STATUS_CALLBACK_FROM_MIC", 257}, {u"RUN_FILTERTURRET_TOPBOTTOM_EXCAHNGE", 12},
               {u"WaitForZLK", 103},                  {u"GET_INCUBATOR_MOUNT", 348},
               {u"RECEIVE_BINARY_DATA_FROM_MIC", -1}, {u"get_system_type", -1},
               {u"GET_SYSTEM_TYPE ", -1},             {u"", -1}};
  for (const auto& c : cases) EXPECT_EQ(driver::FindDedicatedCommand(c.name), c.id) << driver::FindDedicatedCommand(c.name);
  // A name field without its terminator matches nothing.
  char16_t full[256];
  for (auto& u : full) u = u'A';
  EXPECT_EQ(driver::FindDedicatedCommand(full), -1);
}

TEST(MicConversion, FactorsUnitsAndValues) {
  CMicDevice dev;
  double f = 0;
  char16_t unit[8] = {u'x', 0};
  EXPECT_EQ(dev.MIC_Convert_GetParams(0x1, &f, 8, unit), 0);
  EXPECT_DOUBLE_EQ(f, 0.01);
  EXPECT_EQ(Text(unit), u"um");
  EXPECT_EQ(dev.MIC_Convert_GetParams(0x8, &f, 8, unit), 0);
  EXPECT_DOUBLE_EQ(f, 1.0);
  EXPECT_EQ(Text(unit), u"");
  EXPECT_EQ(dev.MIC_Convert_GetParams(uint64_t{1} << 42, &f, 8, unit), 0);
  EXPECT_DOUBLE_EQ(f, 0.3125);
  unit[0] = u'k';
  for (uint64_t bad : {uint64_t{0x100000}, uint64_t{0x3}, uint64_t{0}, uint64_t{1} << 43, uint64_t{1} << 41}) {
    EXPECT_EQ(dev.MIC_Convert_GetParams(bad, &f, 8, unit), -5) << bad;
    EXPECT_DOUBLE_EQ(f, 1.0);
  }
  EXPECT_EQ(unit[0], u'k');  // left as it was
  EXPECT_EQ(dev.MIC_Convert_GetParams(0x1, nullptr, 8, nullptr), 0);  // nothing to write, nothing written

  struct D2P {
    uint64_t mask;
    int32_t value;
    double expected;
    int result;
  } d2p[] = {{0x1, 12345, 123.45, 0}, {0x2, -5, -0.5, 0}, {uint64_t{1} << 42, 8, 2.5, 0},
             {0x8, 3, 3.0, 0},        {uint64_t{1} << 43, 7, 7.0, 0}, {0x200000, 2, 1.5, 0},
             {0x200000, 1, 1.0, 0},   {0x200000, 5, 0.0, 0},          {0x100000, 9, 9.0, -5},
             {0x8000000, 333, 0.0, 0}};  // no lamp range read yet
  for (const auto& c : d2p) {
    double p = -1;
    EXPECT_EQ(dev.MIC_Convert_Dev2Phys(c.mask, c.value, &p), c.result) << c.mask;
    EXPECT_NEAR(p, c.expected, 1e-9) << c.mask;
  }
  struct P2D {
    uint64_t mask;
    double value;
    int32_t expected;
    int result;
  } p2d[] = {// Scaled items round to the nearest step (0.3 / 0.1 is a hair below 3 in binary).
             {0x2, 0.3, 3, 0}, {0x4, -0.3, -3, 0}, {0x1, 0.29, 29, 0}, {0x2, 0.04, 0, 0}, {0x2, 0.06, 1, 0},
             {uint64_t{1} << 42, 0.9, 3, 0}, {0x1, 123.45, 12345, 0}, {0x1, 1e30, INT32_MAX, 0},
             {0x1, -1e30, INT32_MIN, 0},
             // Plain items keep their whole part.
             {0x8, 3.9, 3, 0}, {0x200000, 1.0, 1, 0}, {0x200000, 1.5, 2, 0}, {0x200000, 1.2, 0, 0},
             {uint64_t{1} << 20, 4.7, 4, -5}};
  for (const auto& c : p2d) {
    int32_t v = -1;
    EXPECT_EQ(dev.MIC_Convert_Phys2Dev(c.mask, c.value, &v), c.result) << c.mask;
    EXPECT_EQ(v, c.expected) << c.mask << " " << c.value;
  }
  EXPECT_EQ(dev.MIC_Convert_Dev2Phys(0x1, 1, nullptr), -6);

  // With the dia lamp's range 0..1000 from the metadata.
  MIC_METADATA m{};
  const int32_t lo = 0, hi = 1000;
  std::memcpy(reinterpret_cast<uint8_t*>(&m) + 9408, &lo, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(&m) + 9412, &hi, 4);
  dev.SetMetadataCache(m);
  double p = 0;
  EXPECT_EQ(dev.MIC_Convert_Dev2Phys(0x8000000, 333, &p), 0);
  EXPECT_DOUBLE_EQ(p, 33.3);
  int32_t v = 0;
  EXPECT_EQ(dev.MIC_Convert_Phys2Dev(0x8000000, 33.3, &v), 0);
  EXPECT_EQ(v, 333);
  EXPECT_EQ(dev.MIC_Convert_Phys2Dev(0x8000000, 150, &v), 0);
  EXPECT_EQ(v, 1000);
}

TEST_F(MicDevice, DeviceListOpenAndClose) {
  int32_t count = -1;
  uint32_t* types = nullptr;
  ASSERT_EQ(dev_->MIC_GetDeviceList(&count, &types), 0);
  ASSERT_EQ(types, dev_->DeviceTypeList());
  ASSERT_GE(count, 0);
  for (int i = count; i < 100; ++i) EXPECT_EQ(types[i], 0xFFFFFFFFu) << i;

  EXPECT_EQ(dev_->MIC_Close(), -10);  // nothing open
  uint64_t acc = 0;
  char16_t msg[64];
  if (count == 0) {
    // Index 0 and below mean server device 1, which does not exist here.
    EXPECT_EQ(dev_->MIC_Open(-3, &acc, 64, msg, false), -5);
    EXPECT_EQ(Text(msg), u"Device not found.");
  }
  ASSERT_EQ(dev_->MIC_Open(7, &acc, 64, msg, true), 0);
  EXPECT_EQ(Text(msg), u"Connected to simulator.");
  EXPECT_NE(acc & Bit(18), 0u);
  EXPECT_EQ(dev_->simulatorFlag(), 1);
  EXPECT_NE(types[100], 0u);
  int32_t sim = -1;
  EXPECT_EQ(Command(u"GET_IS_SIMULATION", nullptr, &sim), 0);
  EXPECT_EQ(sim, 1);
  EXPECT_EQ(dev_->MIC_Open(0, &acc, 64, msg, true), -10);
  EXPECT_EQ(Text(msg), u"Already connected.");
  // A zero length or an unwritable buffer is never written.
  char16_t untouched[4] = {u'q', 0};
  EXPECT_EQ(dev_->MIC_Open(0, &acc, 0, untouched, true), -10);
  EXPECT_EQ(untouched[0], u'q');

  EXPECT_EQ(dev_->MIC_Close(), 0);
  EXPECT_EQ(types[100], 0u);
  EXPECT_EQ(dev_->MIC_Close(), -10);
  int32_t type = -1;
  EXPECT_EQ(Command(u"GET_SYSTEM_TYPE", nullptr, &type), -9);  // needs an available body
  // The same body opens again after a close.
  ASSERT_EQ(dev_->MIC_Open(0, &acc, 64, msg, true), 0);
  EXPECT_EQ(Command(u"GET_SYSTEM_TYPE", nullptr, &type), 0);
  EXPECT_EQ(type, static_cast<int32_t>(types[100]));
  EXPECT_EQ(dev_->MIC_Close(), 0);
}

TEST_F(MicDevice, DispatcherRefusesWhatItCannotServe) {
  // Without a body: names it does not know, and commands that need the body.
  EXPECT_EQ(Command(u"NO_SUCH_COMMAND", nullptr, nullptr), -5);
  EXPECT_EQ(Command(u"get_version", nullptr, nullptr), -5);
  int32_t out = 0;
  EXPECT_EQ(Command(u"GET_NOSEPIECE_TYPE", nullptr, &out), -9);
  uint64_t mask = 0x55;
  EXPECT_EQ(Command(u"SETUP_SIMULATOR_CONFIG", &mask, nullptr), 0);
  EXPECT_EQ(dev_->dedicated().simulatorConfigMask(), 0x55u);
  EXPECT_EQ(Command(u"SETUP_SIMULATOR_CONFIG", nullptr, nullptr), 0);  // missing: left unchanged
  EXPECT_EQ(dev_->dedicated().simulatorConfigMask(), 0x55u);
  EXPECT_EQ(dev_->MIC_DedicatedCommand(nullptr, nullptr), -6);

  // The log count lives in the settings file.
  EXPECT_EQ(Command(u"GET_LOG_MAXCOUNT", nullptr, &out), 0);
  EXPECT_EQ(out, 100);
  const int32_t seven = 7;
  EXPECT_EQ(Command(u"SET_LOG_MAXCOUNT", &seven, nullptr), 0);
  EXPECT_EQ(Command(u"GET_LOG_MAXCOUNT", nullptr, &out), 0);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(Command(u"GET_LOG_MAXCOUNT", nullptr, nullptr), -6);
  EXPECT_EQ(Command(u"SET_LOG_MAXCOUNT", nullptr, nullptr), -6);

  StartServer();
  ASSERT_EQ(Open(), 0);
  const int32_t on = 1;
  EXPECT_EQ(Command(u"SET_Z_SOFTLIMIT_ENABLE", &on, nullptr), -5);
  EXPECT_EQ(Command(u"GET_NOSEPIECE_TYPE", nullptr, &out), 0);
  EXPECT_EQ(Command(u"GET_NOSEPIECE_TYPE", nullptr, nullptr), -6);
  // A served family refuses a missing input.
  EXPECT_EQ(Command(u"RUN_AF", nullptr, nullptr), -6);
  EXPECT_EQ(Command(u"SET_DATASET_VERIFY", &on, nullptr), 0);
  out = 0;
  EXPECT_EQ(Command(u"GET_DATASET_VERIFY", nullptr, &out), 0);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(Command(u"GET_SYSTEM_TYPE", nullptr, nullptr), -6);
  struct {
    uint32_t unit, item;
  } version{12, 0};
  char16_t text[10];
  EXPECT_EQ(Command(u"GET_VERSION", &version, text), -4);
  EXPECT_EQ(Command(u"GET_VERSION", nullptr, text), -6);
  version = {10, 0};
  EXPECT_EQ(Command(u"GET_VERSION", &version, text), 0);
  EXPECT_EQ(text[0], u'3');
}

namespace {
void OnMetadataMaskForSetter(uint64_t) {}
}  // namespace

TEST_F(MicDevice, BinaryChannelCarriesPacketsAndRefusesBadPointers) {
  // A page that cannot be touched, and code that is only data.
  void* noAccess = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(noAccess, MAP_FAILED);
  static uint8_t notCode[16];

  // The callback slots work without a body.
  EXPECT_EQ(Command(u"SET_STATUS_CALLBACK_FROM_MIC", reinterpret_cast<const void*>(&OnStatus), nullptr), 0);
  uint64_t slot = 0;
  EXPECT_EQ(Command(u"GET_STATUS_CALLBACK_FROM_MIC", nullptr, &slot), 0);
  EXPECT_EQ(slot, reinterpret_cast<uintptr_t>(&OnStatus));
  EXPECT_EQ(Command(u"SET_STATUS_CALLBACK_FROM_MIC", notCode, nullptr), -9);
  EXPECT_EQ(Command(u"GET_STATUS_CALLBACK_FROM_MIC", nullptr, &slot), 0);
  EXPECT_EQ(slot, 0u);  // a bad address clears the slot
  EXPECT_EQ(Command(u"SET_STATUS_CALLBACK_FROM_MIC", nullptr, nullptr), 0);
  EXPECT_EQ(Command(u"GET_STATUS_CALLBACK_FROM_MIC", nullptr, nullptr), -9);
  EXPECT_EQ(Command(u"GET_STATUS_CALLBACK_FROM_MIC", nullptr, noAccess), -9);
  EXPECT_EQ(Command(u"SET_GENERALCALLBACK_SP", nullptr, nullptr), -9);
  EXPECT_EQ(Command(u"SET_GENERALCALLBACK_SP", reinterpret_cast<const void*>(&OnGeneral), nullptr), 0);
  EXPECT_EQ(Command(u"GET_GENERALCALLBACK_SP", nullptr, &slot), 0);
  EXPECT_EQ(slot, reinterpret_cast<uintptr_t>(&OnGeneral));
  uint8_t out[64];
  EXPECT_EQ(Command(u"SEND_BINARY_DATA_TO_MIC", out, out), -9);  // no body

  StartServer();
  ASSERT_EQ(Open(), 0);
  uint8_t packet[64] = {1, 0, 0x0A, 0x00};
  packet[6] = 0x12;
  packet[60] = packet[61] = 0x77;
  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(Command(u"SEND_BINARY_DATA_TO_MIC", packet, out), 0);
  const uint16_t seq = link::PacketSequence(out);
  EXPECT_GE(seq, 1);
  EXPECT_LE(seq, 32767);
  EXPECT_EQ(std::memcmp(out, packet, 60), 0);
  EXPECT_EQ(std::memcmp(out + 62, packet + 62, 2), 0);
  uint8_t answer[64] = {};
  ASSERT_EQ(Command(u"RECIVE_BINARY_DATA_FROM_MIC", out, answer), 0);
  EXPECT_EQ(answer[1], 0xA0);
  EXPECT_EQ(link::PacketCode(answer), 0x0A00);
  EXPECT_EQ(answer[6], 0x12);
  EXPECT_EQ(link::PacketSequence(answer), seq);

  // Bad pointers: counted as missing, never touched.
  EXPECT_EQ(Command(u"SEND_BINARY_DATA_TO_MIC", packet, nullptr), -6);
  EXPECT_EQ(Command(u"SEND_BINARY_DATA_TO_MIC", packet, noAccess), -6);
  // A packet that cannot be read is a missing parameter, not a success.
  for (const void* bad : {static_cast<const void*>(noAccess), static_cast<const void*>(nullptr)}) {
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(Command(u"SEND_BINARY_DATA_TO_MIC", bad, out), -6);
    for (uint8_t b : out) EXPECT_EQ(b, 0);  // nothing sent, a zero packet back
  }
  EXPECT_EQ(Command(u"RECIVE_BINARY_DATA_FROM_MIC", out, nullptr), -6);
  std::memset(answer, 0x5A, sizeof answer);
  EXPECT_EQ(Command(u"RECIVE_BINARY_DATA_FROM_MIC", nullptr, answer), -6);
  EXPECT_EQ(Command(u"RECIVE_BINARY_DATA_FROM_MIC", noAccess, answer), -6);
  for (uint8_t b : answer) EXPECT_EQ(b, 0x5A);  // left unchanged
  EXPECT_EQ(Command(u"GET_BINARY_COUNTER_FROM_MIC", nullptr, nullptr), -6);

  // Counters: a raised bit of page 1 counts in its group and bit.
  Report([](link::DeviceArea& a, link::EventSlot&) { a.binaryCounters[8 * 2 + 5] = 3; });
  BinaryCounters counters{};
  ASSERT_EQ(Command(u"GET_BINARY_COUNTER_FROM_MIC", nullptr, &counters), 0);
  EXPECT_EQ(counters.counter[2][5], 3u);

  // The second general callback goes at close; the status callback stays.
  EXPECT_EQ(Command(u"SET_STATUS_CALLBACK_FROM_MIC", reinterpret_cast<const void*>(&OnStatus), nullptr), 0);
  ASSERT_EQ(dev_->MIC_Close(), 0);
  EXPECT_EQ(Command(u"GET_GENERALCALLBACK_SP", nullptr, &slot), 0);
  EXPECT_EQ(slot, 0u);
  EXPECT_EQ(Command(u"GET_STATUS_CALLBACK_FROM_MIC", nullptr, &slot), 0);
  EXPECT_EQ(slot, reinterpret_cast<uintptr_t>(&OnStatus));
  ::munmap(noAccess, 4096);
}

// The three host callbacks are checked as the status callback is: a pointer
// that is not code is refused with -9 and switches the callback off, so that no
// library thread ever calls into data or into nothing.
TEST_F(MicDevice, CallbackSettersRefuseAPointerThatIsNotCode) {
  void* noAccess = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(noAccess, MAP_FAILED);
  static uint8_t notCode[16];
  const std::vector<std::pair<const char*, std::function<int(const void*)>>> setters = {
      {"metadata", [&](const void* p) { return dev_->MIC_MetaDataCallbackSet(reinterpret_cast<MIC_MetaDataCallback>(const_cast<void*>(p))); }},
      {"dedicated", [&](const void* p) { return dev_->MIC_DedicatedCallbackSet(reinterpret_cast<MIC_DedicatedCallback>(const_cast<void*>(p))); }},
      {"general", [&](const void* p) { return dev_->MIC_GeneralCallbackSet(reinterpret_cast<MIC_GeneralCallback>(const_cast<void*>(p))); }},
  };
  for (const auto& [name, set] : setters) {
    EXPECT_EQ(set(notCode), -9) << name;
    EXPECT_EQ(set(noAccess), -9) << name;
    EXPECT_EQ(set(reinterpret_cast<const void*>(uintptr_t{0x10})), -9) << name;
    EXPECT_EQ(set(nullptr), 0) << name;  // switched off
  }
  EXPECT_EQ(dev_->MIC_MetaDataCallbackSet(&OnMetadataMaskForSetter), 0);
  EXPECT_EQ(dev_->MIC_GeneralCallbackSet(&OnGeneral), 0);
  // After a refusal nothing is called: the events of an open and a page change arrive safely.
  EXPECT_EQ(dev_->MIC_DedicatedCallbackSet(reinterpret_cast<MIC_DedicatedCallback>(static_cast<void*>(notCode))), -9);
  StartServer();
  ASSERT_EQ(Open(), 0);
  Report([](link::DeviceArea& a, link::EventSlot&) { a.available = a.available == 1 ? 0 : 1; });
  Report([](link::DeviceArea& a, link::EventSlot&) { a.available = 1; });
  EXPECT_EQ(dev_->MIC_Close(), 0);
  ::munmap(noAccess, 4096);
}

TEST_F(MicDevice, StatusPagesAreDecodedForTheMountedUnits) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  // Pages as a body reports them: its units on page 1, their state on pages 2 and 4.
  uint8_t area[driver::kDeviceAreaSize] = {}, record[driver::kPage4RecordSize] = {};
  uint8_t* p1 = area + driver::kAreaPage1;
  uint8_t* p2 = area + driver::kAreaPage2;
  uint8_t* p4 = record + driver::kRecordPage4;
  p1[4] = 1;   // motorized nosepiece
  p1[16] = 1;  // Z drive
  p1[17] = 1;  // XY stage
  p1[19] = 2;  // shutter channel A carries the dia shutter
  p1[20] = 1;  // channel B the epi shutter
  p1[33] = 1;  // epi LED
  p1[40] = 1;  // TIRF unit 1
  p2[3] = 0x13;
  link::PutBE32(p2 + 10, 123456);
  link::PutBE32(p2 + 18, static_cast<uint32_t>(-5));
  p2[9] = 0x01;   // channel A open, B closed
  p2[45] = 0xA2;  // epi LED channel 2 selected: position 2, on
  link::PutBE16(p4 + 3, static_cast<uint16_t>(-100));

  const uint64_t acc = dev_->RefreshAccessory(p1);
  for (int bit : {0, 1, 2, 10, 11, 18, 28, 30, 31, 41}) EXPECT_NE(acc & Bit(bit), 0u) << bit;
  for (int bit : {3, 4, 12, 42}) EXPECT_EQ(acc & Bit(bit), 0u) << bit;

  MIC_DATA d{};
  d.uiDataUsageMask = MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_XPOSITION | MIC_DATA_MASK_NOSEPIECE |
                      MIC_DATA_MASK_NOSEPIECE_FLAG | MIC_DATA_MASK_SHUTTER_EPI | MIC_DATA_MASK_SHUTTER_DIA |
                      MIC_DATA_MASK_SHUTTER_AUX | MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS |
                      MIC_DATA_MASK_EPILED_SWITCH | MIC_DATA_MASK_CONDENSER;
  d.uiTirfSubMask = MIC_DATA_SUBMASK_TIRF1_XPOSITION | MIC_DATA_SUBMASK_TIRF1_YPOSITION | MIC_DATA_SUBMASK_TIRF2_XPOSITION;
  d.iCONDENSER = 77;
  d.iSHUTTER_AUX = 9;
  ASSERT_EQ(dev_->MIC_DataGet_FromStatus(d.uiDataUsageMask, d.uiTirfSubMask, &d, area, record), 0);
  EXPECT_EQ(d.uiDataUsageMask, (MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_XPOSITION | MIC_DATA_MASK_NOSEPIECE |
                                MIC_DATA_MASK_NOSEPIECE_FLAG | MIC_DATA_MASK_SHUTTER_EPI | MIC_DATA_MASK_SHUTTER_DIA |
                                MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH |
                                MIC_DATA_MASK_TIRF));
  EXPECT_EQ(d.uiTirfSubMask, 0x3u);  // unit 2 is not mounted
  EXPECT_EQ(d.iZPOSITION, 123456);
  EXPECT_EQ(d.iXPOSITION, -5);
  EXPECT_EQ(d.iNOSEPIECE, 3);
  EXPECT_EQ(d.iNosepieceFlag, 1);
  EXPECT_EQ(d.iCONDENSER, 77);  // not mounted: not written
  EXPECT_EQ(d.iSHUTTER_DIA, 1);
  EXPECT_EQ(d.iSHUTTER_EPI, 0);
  EXPECT_EQ(d.iSHUTTER_AUX, 0);  // all three shutters are always written
  EXPECT_EQ(d.iEPI_LEDUnit, 2);
  const int32_t pos[4] = {0, 2, 0, 0}, sw[4] = {0, 1, 0, 0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(d.iEPI_LEDPos[k], pos[k]) << k;
    EXPECT_EQ(d.iEPI_LEDSwitch[k], sw[k]) << k;
  }
  EXPECT_EQ(d.iTirf1XPOSITION, -100);
  EXPECT_EQ(d.iTirf1YPOSITION, 0);

  // Nothing mounted among the asked items: untouched, result 0.
  MIC_DATA none{};
  none.uiDataUsageMask = MIC_DATA_MASK_CONDENSER;
  none.iCONDENSER = 5;
  EXPECT_EQ(dev_->MIC_DataGet_FromStatus(none.uiDataUsageMask, 0, &none, area, record), 0);
  EXPECT_EQ(none.uiDataUsageMask, MIC_DATA_MASK_CONDENSER);
  EXPECT_EQ(none.iCONDENSER, 5);

  // Control modes from the same page: motorized nosepiece and stage.
  dev_->GetAccessoryControl(p1);
  EXPECT_EQ(dev_->controlMode(driver::kCtlNosepiece), 1);
  EXPECT_EQ(dev_->controlMode(driver::kCtlStage), 1);
  EXPECT_EQ(dev_->MakeEnabledDataMask(MIC_DATA_MASK_NOSEPIECE | MIC_DATA_MASK_CONDENSER | MIC_DATA_MASK_ZLK_STATUS |
                                      MIC_DATA_MASK_XPOSITION),
            MIC_DATA_MASK_NOSEPIECE | MIC_DATA_MASK_XPOSITION);

  // A live get answers from the body's own pages: only asked items, nothing else.
  MIC_DATA live{};
  live.uiDataUsageMask = MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_NOSEPIECE;
  EXPECT_EQ(dev_->MIC_DataGet(&live), 0);
  EXPECT_EQ(live.uiDataUsageMask & ~(MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_NOSEPIECE), 0u);
  MIC_DATA zero{};
  EXPECT_EQ(dev_->MIC_DataGet(&zero), 0);
}

// The body's status shows one epi LED channel; the other three come from the
// server's table, whoever changed them last, and read with the page. A channel
// the table does not know (not learned yet, or a server of an older build that
// keeps no table and leaves it zero) is never reported as off at step 0: the
// host's read fails and says so in the channel's entries.
TEST_F(MicDevice, EpiLedChannelsComeFromTheServersTableAndTheSelectedOneFromItsPage) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  uint8_t p1[64] = {};
  p1[33] = 1;  // epi LED
  ASSERT_NE(dev_->RefreshAccessory(p1) & Bit(31), 0u);
  using Table = std::array<link::EpiLedChannel, 4>;
  struct Case {
    const char* what;
    Table table;
    uint64_t asked;
    int result;
    int32_t pos[4], sw[4];   // what the host's read reports
    int32_t dpos[4], dsw[4];  // what the library's own decoding takes
  } const cases[] = {
      {"every channel known; the page wins for the selected one",
       {{{1, 3, 1, 0}, {1, 1, 1, 0}, {1, 4, 0, 0}, {1, 6, 1, 0}}},
       MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH,
       0,
       {3, 5, 4, 6},
       {1, 0, 0, 1},
       {3, 5, 4, 6},
       {1, 0, 0, 1}},
      {"channel 3 never seen",
       {{{1, 3, 1, 0}, {1, 1, 1, 0}, {0, 6, 1, 0}, {1, 6, 1, 0}}},
       MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH,
       MIC_RESULT_UNAVAILABLE,
       {3, 5, -1, 6},
       {1, 0, -1, 1},
       {3, 5, 0, 6},
       {1, 0, 0, 1}},
      {"a server that keeps no table: only the page's channel is known",
       {},
       MIC_DATA_MASK_EPILED_POS,
       MIC_RESULT_UNAVAILABLE,
       {-1, 5, -1, -1},
       {9, 9, 9, 9},
       {0, 5, 0, 0},
       {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Report([&](link::DeviceArea& a, link::EventSlot& e) {
      a.statusPages[0][33] = 1;
      a.changeCounter[0]++;
      a.statusPages[1][45] = 0x52;  // channel 2 selected: step 5, off
      a.changeCounter[1]++;
      std::memcpy(e.epiLed, c.table.data(), sizeof e.epiLed);
    });
    MIC_DATA live{};
    int r = 1;
    ASSERT_TRUE(WaitFor(
        [&] {
          live = MIC_DATA{};
          for (int k = 0; k < 4; ++k) live.iEPI_LEDSwitch[k] = 9;
          live.uiDataUsageMask = MIC_DATA_MASK_EPILED_UNIT | c.asked;
          r = dev_->MIC_DataGet(&live);
          return r == c.result && live.iEPI_LEDUnit == 2 && std::equal(c.pos, c.pos + 4, live.iEPI_LEDPos) &&
                 std::equal(c.sw, c.sw + 4, live.iEPI_LEDSwitch);
        },
        5000));
    EXPECT_EQ(r, c.result);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(live.iEPI_LEDPos[k], c.pos[k]) << "channel " << k + 1;
      EXPECT_EQ(live.iEPI_LEDSwitch[k], c.sw[k]) << "channel " << k + 1;
    }
    // The selected channel alone is known whatever the table holds.
    MIC_DATA unit{};
    unit.uiDataUsageMask = MIC_DATA_MASK_EPILED_UNIT;
    EXPECT_EQ(dev_->MIC_DataGet(&unit), 0);
    EXPECT_EQ(unit.iEPI_LEDUnit, 2);
    // The snapshot the status threads decode goes with the table of its own update.
    uint8_t area[driver::kDeviceAreaSize], record[driver::kPage4RecordSize];
    MIC_DATA decoded{};
    EXPECT_TRUE(WaitFor(
        [&] {
          dev_->CopyDeviceArea(area, record);
          decoded = MIC_DATA{};
          return dev_->MIC_DataGet_FromStatus(MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS |
                                                  MIC_DATA_MASK_EPILED_SWITCH,
                                              0, &decoded, area, record) == 0 &&
                 decoded.iEPI_LEDUnit == 2 && std::equal(c.dpos, c.dpos + 4, decoded.iEPI_LEDPos) &&
                 std::equal(c.dsw, c.dsw + 4, decoded.iEPI_LEDSwitch);
        },
        5000));
    EXPECT_EQ(decoded.iEPI_LEDUnit, 2);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(decoded.iEPI_LEDPos[k], c.dpos[k]) << "channel " << k + 1;
      EXPECT_EQ(decoded.iEPI_LEDSwitch[k], c.dsw[k]) << "channel " << k + 1;
    }
  }
}

// A host that selects the epi LED channels itself, over the binary channel,
// tells the server of its walk over them with a named command beside the
// table (its value the record's parameter itself): the begin is answered with
// the channel the walk is to end on, the one the hosts' page shows; the end
// with 0. Without a body, or with another value, nothing is told.
TEST_F(MicDevice, AHostsOwnWalkOverTheEpiLedChannelsIsToldToTheServer) {
  auto walk = [&](uint64_t value, void* out) {
    DedicatedCommandParam p = Param(MIC_CMD_SET_EPI_LED_WALK);
    p.param = value;
    return dev_->MIC_DedicatedCommand(&p, out);
  };
  int32_t channel = -1;
  EXPECT_EQ(walk(1, &channel), MIC_RESULT_UNAVAILABLE);
  EXPECT_EQ(channel, -1);
  StartServer();
  ASSERT_EQ(Open(), 0);
  Report([](link::DeviceArea& a, link::EventSlot&) {
    a.statusPages[1][status::page2::Epi_LED] = 0x53;  // channel 3 selected: step 5, off
    a.changeCounter[1]++;
  });
  EXPECT_EQ(walk(2, &channel), MIC_RESULT_OUT_OF_RANGE);
  EXPECT_EQ(channel, -1);
  EXPECT_EQ(walk(1, &channel), 0);
  EXPECT_EQ(channel, 3);
  EXPECT_EQ(walk(0, &channel), 0);
  EXPECT_EQ(channel, 0);
  // The channel is the host's to ask for.
  EXPECT_EQ(walk(1, nullptr), 0);
  EXPECT_EQ(walk(0, nullptr), 0);
}

// An open takes the body's state from its status pages, and so does every
// read: pages the server has not written into the shared area yet (a server of
// an older build ended the body's connection before they were there; a
// re-connection empties them for a moment) are waited for at the open, and an
// open whose pages never come fails; a read while they are empty fails. (The
// open took an empty page 1 for a body without units, and the first read
// answered 0 with the nosepiece and the condenser at 0.)
TEST_F(MicDevice, NoOpenOrReadTakesStatusPagesTheServerHasNotWritten) {
  namespace page1 = status::page1;
  namespace page2 = status::page2;
  // Another host keeps the body connected: an open's connection ends at once,
  // with the shared area as it stands.
  Start(ClientPath(), {"connect", "0", "1", "keeper"});
  {
    platform::Event keeper;
    ASSERT_EQ(keeper.Open("keeper", platform::Event::Kind::ManualReset, true), 0);
    ASSERT_TRUE(keeper.Wait(60000));
  }
  StartServer();
  SilencePages();
  auto write = [&](bool filled) {
    link::CCommMsgBuffer::SharedWrite lock(shared_, link::CCommMsgBuffer::statusLock());
    link::DeviceArea& a = shared_.buffer()->devices[0];
    std::memset(a.statusPages, 0, sizeof a.statusPages);
    if (filled) {
      for (int p = 0; p < 3; ++p) {
        a.statusPages[p][status::kBodyCode] = status::kBodyCodeE;
        a.statusPages[p][status::kKind] = static_cast<uint8_t>((p + 1) << 4);
      }
      a.statusPages[0][page1::Nosepiece] = 1;
      a.statusPages[0][page1::Condenser] = 1;
      a.statusPages[1][page2::Nosepiece_Pos] = 3;
      a.statusPages[1][page2::Condenser_Pos] = 2;
    }
    for (int& c : a.changeCounter) ++c;
  };
  auto read = [&](int* nosepiece, int* condenser) {
    MIC_DATA d{};
    d.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE | MIC_DATA_MASK_CONDENSER;
    const int r = dev_->MIC_DataGet(&d);
    *nosepiece = d.iNOSEPIECE;
    *condenser = d.iCONDENSER;
    return r;
  };
  auto& log = ka7::log::Logger();
  const std::string oldFolder = log.folder();
  const int oldLevel = log.level();
  log.SetFolder(dir_ + "/log");
  log.SetLevel(5);
  log.Start();
  auto logged = [&](const std::string& line) {
    std::string text;
    return platform::ReadFileBytes(log.currentFile(), &text) && text.find(line) != std::string::npos;
  };

  // The pages come while the open waits for them.
  write(false);
  {
    auto opened = std::async(std::launch::async, [&] { return Open(); });
    EXPECT_TRUE(WaitFor([&] { return logged("MIC_OpenSub: waiting for the body's status pages."); }, 30000));
    write(true);
    ASSERT_EQ(opened.get(), 0);
  }
  int nosepiece = 0, condenser = 0;
  EXPECT_EQ(read(&nosepiece, &condenser), 0);
  EXPECT_EQ(nosepiece, 3);
  EXPECT_EQ(condenser, 2);

  // Emptied under an open body: no read answers until they are back.
  write(false);
  EXPECT_EQ(read(&nosepiece, &condenser), MIC_RESULT_UNAVAILABLE);
  write(true);
  EXPECT_EQ(read(&nosepiece, &condenser), 0);
  EXPECT_EQ(nosepiece, 3);
  EXPECT_EQ(condenser, 2);
  ASSERT_EQ(dev_->MIC_Close(), 0);

  // They never come: the open fails, and says why.
  write(false);
  uint64_t accessories = 0;
  char16_t message[64] = {};
  EXPECT_EQ(dev_->MIC_Open(0, &accessories, 64, message, true), MIC_RESULT_DEVICE_ERROR);
  EXPECT_EQ(std::u16string(message), u"Failure to connect.");
  EXPECT_TRUE(WaitFor([&] { return logged("the body's status pages did not come within"); }, 10000));
  log.Stop();
  log.SetFolder(oldFolder);
  log.SetLevel(oldLevel);
}

TEST_F(MicDevice, ServerEventsReachTheHostOnTheLibrarysThreads) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(dev_->MIC_DedicatedCallbackSet(&OnDedicated), 0);
  ASSERT_EQ(dev_->MIC_GeneralCallbackSet(&OnGeneral), 0);
  ASSERT_EQ(Command(u"SET_STATUS_CALLBACK_FROM_MIC", reinterpret_cast<const void*>(&OnStatus), nullptr), 0);
  const auto self = std::this_thread::get_id();

  // Page 2 moves Z: the page reaches the status callback, the position thread the general one.
  Report([&](link::DeviceArea& a, link::EventSlot&) {
    link::PutBE32(a.statusPages[1] + 10, 4321);
    a.changeCounter[1]++;
  });
  // Both come before the next step: a page seen late would be taken for the next one's.
  ASSERT_TRUE(WaitSeen([](const auto& ev) {
    bool general = false, page = false;
    for (const auto& e : ev) {
      general = general || (e.kind == 'g' && e.code == 1);
      page = page || (e.kind == 's' && link::GetBE32(e.bytes.data() + 10) == 4321);
    }
    return general && page;
  }));
  for (const auto& e : g_seen.Copy()) {
    EXPECT_NE(e.thread, self);
    if (e.kind == 's') {
      EXPECT_EQ(link::GetBE32(e.bytes.data() + 10), 4321);
    }
    if (e.kind == 'g' && e.code == 1) {
      MIC_DATA d;
      std::memcpy(&d, e.bytes.data(), sizeof d);
      EXPECT_NE(d.uiDataUsageMask & MIC_DATA_MASK_ZPOSITION, 0u);
      EXPECT_EQ(d.iZPOSITION, 4321);
    }
  }

  // Availability lost together with a page-1 change: event 15 and a zero page come first.
  g_seen.Clear();
  Report([&](link::DeviceArea& a, link::EventSlot&) {
    a.available = 0;
    a.statusPages[0][50] = 0x40;
    a.changeCounter[0]++;
  });
  ASSERT_TRUE(WaitSeen([](const auto& ev) {
    int pages = 0;
    for (const auto& e : ev) pages += e.kind == 's';
    return pages >= 2;
  }));
  auto ev = g_seen.Copy();
  std::vector<const Seen::Event*> order;
  for (const auto& e : ev)
    if (e.kind == 's' || (e.kind == 'd' && e.code == 15)) order.push_back(&e);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0]->kind, 'd');
  int32_t available = -1;
  std::memcpy(&available, order[0]->bytes.data(), 4);
  EXPECT_EQ(available, 0);
  EXPECT_EQ(order[1]->kind, 's');
  for (uint8_t b : order[1]->bytes) EXPECT_EQ(b, 0);
  EXPECT_EQ(order[2]->kind, 's');
  EXPECT_EQ(order[2]->bytes[50], 0x40);
  MIC_DATA d{};
  d.uiDataUsageMask = 1;
  EXPECT_EQ(dev_->MIC_DataGet(&d), -9);  // not available

  // Back again: event 15 with 1.
  g_seen.Clear();
  Report([&](link::DeviceArea& a, link::EventSlot&) { a.available = 1; });
  ASSERT_TRUE(WaitSeen([](const auto& ev) {
    for (const auto& e : ev)
      if (e.kind == 'd' && e.code == 15) return true;
    return false;
  }));
  for (const auto& e : g_seen.Copy()) {
    if (e.kind == 'd' && e.code == 15) std::memcpy(&available, e.bytes.data(), 4);
  }
  EXPECT_EQ(available, 1);

  // Trigger counts rising by 2 and 1 with a page-3 change: two events 30.
  g_seen.Clear();
  Report([&](link::DeviceArea& a, link::EventSlot&) {
    a.risingEdges[0] += 2;
    a.risingEdges[1] += 1;
    a.fallingEdges[3] += 1;
    a.statusPages[2][23] ^= 1;
    a.changeCounter[2]++;
  });
  ASSERT_TRUE(WaitSeen([](const auto& ev) {
    int n = 0;
    for (const auto& e : ev) n += e.kind == 'd' && e.code == 30;
    return n >= 2;
  }));
  std::vector<std::pair<int32_t, int32_t>> masks;
  for (const auto& e : g_seen.Copy()) {
    if (e.kind != 'd' || e.code != 30) continue;
    int32_t m[2];
    std::memcpy(m, e.bytes.data(), 8);
    masks.push_back({m[0], m[1]});
  }
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks[0], std::make_pair(3, 8));
  EXPECT_EQ(masks[1], std::make_pair(1, 0));

  // After close nothing more arrives.
  ASSERT_EQ(dev_->MIC_Close(), 0);
  g_seen.Clear();
  {
    link::CCommMsgBuffer::SharedWrite lock(shared_, link::CCommMsgBuffer::statusLock());
    shared_.buffer()->devices[0].changeCounter[1]++;
  }
  EXPECT_FALSE(WaitFor([] { return !g_seen.Copy().empty(); }, 300));
}

namespace {

uint8_t* AreaBytes(link::DeviceArea& a) { return reinterpret_cast<uint8_t*>(&a); }
void PutArea32(link::DeviceArea& a, int offset, int32_t v) { std::memcpy(AreaBytes(a) + offset, &v, sizeof v); }
int32_t Int32At(const Seen::Event& e, size_t index) {
  int32_t v = 0;
  if (e.bytes.size() >= (index + 1) * 4) std::memcpy(&v, e.bytes.data() + index * 4, 4);
  return v;
}

// The codes the callback thread fires from its table (25 is the test's own marker).
const std::set<uint32_t> kCallBackCodes = {8, 14, 20, 21, 22, 31, 35, 36, 38, 39, 51, 52, 53, 81, 82, 90, 100, 101, 102};

}  // namespace

// Each row of the callback thread's table: its change fires its event with its
// payload and nothing else of the table; the enable mask gates 81 and 82, the
// I/O-event switch 100 to 102.
TEST_F(MicDevice, CallbackThreadFiresOneEventPerChangedRow) {
  StartServer();
  // Set before the open: the state found at open fires nothing.
  ASSERT_EQ(dev_->MIC_DedicatedCallbackSet(&OnDedicated), 0);
  ASSERT_EQ(dev_->MIC_GeneralCallbackSet(&OnGeneral), 0);
  ASSERT_EQ(Open(), 0);
  const uint64_t acc = dev_->GetAccessoryMask();
  ASSERT_NE(acc & Bit(0), 0u);  // the stand-in has a Z drive

  using Change = std::function<void(link::DeviceArea&, link::EventSlot&)>;
  uint8_t marker = 0x40;
  // Every report also writes a fresh page-3 byte 21 (event 25). The thread runs its
  // passes one after the other, so once the marker of the report after a change has
  // arrived, every event of that change has been fired.
  auto report = [&](const Change& change) {
    const uint8_t value = ++marker;
    Report([&](link::DeviceArea& a, link::EventSlot& s) {
      if (change) change(a, s);
      a.statusPages[2][21] = value;
      for (int32_t& c : a.changeCounter) ++c;
      ++s.page4Counter;
    });
    return WaitSeen([value](const auto& ev) {
      for (const auto& e : ev)
        if (e.kind == 'd' && e.code == 25 && Int32At(e, 0) == value) return true;
      return false;
    });
  };
  auto step = [&](const Change& change) {
    g_seen.Clear();
    EXPECT_TRUE(report(change));
    EXPECT_TRUE(report(nullptr));
    std::vector<Seen::Event> fired;
    for (const auto& e : g_seen.Copy())
      if (e.kind == 'd' && kCallBackCodes.count(e.code)) fired.push_back(e);
    return fired;
  };
  EXPECT_TRUE(step(nullptr).empty());

  struct Row {
    const char* what;
    Change change;
    uint32_t code;                 // 0: nothing of the table fires
    std::vector<int32_t> payload;  // int32 words of the payload
    std::function<void()> before = {};
  };
  auto p1 = [](int byte, uint8_t v) { return [=](link::DeviceArea& a, link::EventSlot&) { a.statusPages[0][byte] = v; }; };
  auto p2 = [](int byte, uint8_t v) { return [=](link::DeviceArea& a, link::EventSlot&) { a.statusPages[1][byte] = v; }; };
  auto p3 = [](int byte, uint8_t v) { return [=](link::DeviceArea& a, link::EventSlot&) { a.statusPages[2][byte] = v; }; };
  auto p4 = [](int byte, uint8_t v) { return [=](link::DeviceArea& a, link::EventSlot& s) { s.page4[byte] = v; }; };
  auto mask8182 = [&](uint32_t m) { return [this, m] { dev_->SetEventEnable8182(m); }; };
  auto ioSwitch = [&](int on) { return [this, on] { dev_->SetIoEventSwitch(on); }; };
  // The same switch through the illuminator's named command.
  auto brisaEvents = [&](int32_t on) {
    return [this, on] { ASSERT_EQ(Command(u"SET_BRISA_EVENTS_ENABLE", &on, nullptr), 0); };
  };
  const Row rows[] = {
      {"moving Z", p2(48, 4), 38, {1, 0, 0, 0}},
      {"Z stopped", p2(48, 0), 38, {0, 0, 0, 0}},
      {"page 3 byte 26 bit 0", p3(26, 1), 21, {1}},
      {"area int32 656", [](link::DeviceArea& a, link::EventSlot&) { PutArea32(a, 656, 77); }, 22, {77}},
      {"page 2 byte 49 top bits", p2(49, 0xC5), 35, {3}},
      {"page 2 byte 49 low bits only", p2(49, 0xC0), 0, {}},
      {"page 3 byte 30 bit 0", p3(30, 1), 51, {1}},
      {"page 3 byte 30 bit 1", p3(30, 3), 53, {1}},
      {"page 3 byte 31 bit 0", p3(31, 1), 52, {1}},
      {"branch kinds", [](link::DeviceArea& a, link::EventSlot&) {
         a.statusPages[0][26] = 1, a.statusPages[0][28] = 2, a.statusPages[0][30] = 3;
       }, 20, {1, 2, 3}},
      {"sub-branch kind alone", p1(30, 1), 0, {}},
      {"shutter kinds", [](link::DeviceArea& a, link::EventSlot&) {
         a.statusPages[0][19] = 1, a.statusPages[0][20] = 3;
       }, 8, {0x400, 0, 0x1000, 0}},
      {"turret kinds", [](link::DeviceArea& a, link::EventSlot&) {
         a.statusPages[0][7] = 2, a.statusPages[0][10] = 1;
       }, 14, {2, 1}},
      {"counter answered by 0B00", [](link::DeviceArea& a, link::EventSlot&) { PutArea32(a, 104, 9); }, 31, {}},
      {"programmable button 3 state", [](link::DeviceArea& a, link::EventSlot&) { PutArea32(a, 436, 1); }, 90, {4}},
      {"body data saved (84)", [](link::DeviceArea& a, link::EventSlot&) { PutArea32(a, 84, 5); }, 36, {0}},
      {"body data saved (88)", [](link::DeviceArea& a, link::EventSlot&) { PutArea32(a, 88, 5); }, 36, {1}},
      {"81 switched off", p3(35, 0x03), 0, {}, mask8182(0)},
      {"81 switched on", p3(35, 0x04), 81, {4}, mask8182(1)},
      {"82 without a PWS switch or a stored nibble", p3(35, 0x24), 0, {}, mask8182(3)},
      {"82 with a PWS switch", [](link::DeviceArea& a, link::EventSlot&) {
         a.statusPages[1][60] = 1, a.statusPages[2][35] = 0x54;
       }, 82, {5}},
      {"82 from a stored nibble", [](link::DeviceArea& a, link::EventSlot&) {
         a.statusPages[1][60] = 0, a.statusPages[2][35] = 0x64;
       }, 82, {6}},
      {"82 switched off", p3(35, 0x74), 0, {}, mask8182(1)},
      {"page 4 byte 19 bit 0", p4(19, 1), 102, {1}},
      {"page 4 byte 19 bit 2", p4(19, 5), 101, {1}},
      {"page 4 byte 20 low bits", p4(20, 2), 100, {2}},
      {"page 4 with the I/O events off", [](link::DeviceArea&, link::EventSlot& s) {
         s.page4[19] = 0, s.page4[20] = 1;
       }, 0, {}, ioSwitch(0)},
      {"page 4 byte 20 high bits", p4(20, 0xF1), 0, {}, ioSwitch(1)},
      {"illuminator reports off", p4(19, 1), 0, {}, brisaEvents(0)},
      {"any other value turns them on", p4(19, 0), 102, {0}, brisaEvents(5)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.before) row.before();
    const auto fired = step(row.change);
    if (row.code == 0) {
      EXPECT_TRUE(fired.empty()) << "fired " << (fired.empty() ? 0 : fired[0].code);
      continue;
    }
    ASSERT_EQ(fired.size(), 1u) << "first " << (fired.empty() ? 0 : fired[0].code);
    EXPECT_EQ(fired[0].code, row.code);
    for (size_t k = 0; k < row.payload.size(); ++k) EXPECT_EQ(Int32At(fired[0], k), row.payload[k]) << k;
  }

  // Without a change nothing at all is fired by the passes.
  const auto quiet = step(nullptr);
  EXPECT_TRUE(quiet.empty());
  EXPECT_EQ(dev_->MIC_Close(), 0);
}

// The kept Z position of an escape: taken from the snapshot before the escape
// began, reported by event 39 when the escape ends while pending, kept across a
// resend; the page-2 move bytes reach the host as general events 3 and 4, the
// focus-holding status as event 5.
TEST_F(MicDevice, EscapeKeepsTheZPositionAndMovesReachTheGeneralCallback) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(dev_->MIC_DedicatedCallbackSet(&OnDedicated), 0);
  ASSERT_EQ(dev_->MIC_GeneralCallbackSet(&OnGeneral), 0);
  uint8_t marker = 0x40;
  using Change = std::function<void(link::DeviceArea&)>;
  auto report = [&](const Change& change) {
    const uint8_t value = ++marker;
    Report([&](link::DeviceArea& a, link::EventSlot&) {
      if (change) change(a);
      a.statusPages[2][21] = value;
      for (int32_t& c : a.changeCounter) ++c;
    });
    return WaitSeen([value](const auto& ev) {
      for (const auto& e : ev)
        if (e.kind == 'd' && e.code == 25 && Int32At(e, 0) == value) return true;
      return false;
    });
  };
  auto step = [&](const Change& change) {
    g_seen.Clear();
    EXPECT_TRUE(report(change));
    EXPECT_TRUE(report(nullptr));
    return g_seen.Copy();
  };
  auto kept = [](const std::vector<Seen::Event>& ev) {
    std::vector<int32_t> out;
    for (const auto& e : ev)
      if (e.kind == 'd' && e.code == 39) out.push_back(Int32At(e, 0));
    return out;
  };
  auto escape = [](bool on, int32_t z) {
    return [=](link::DeviceArea& a) {
      a.statusPages[1][50] = on ? 0x10 : 0;
      link::PutBE32(a.statusPages[1] + 10, z);
    };
  };
  ASSERT_TRUE(report([](link::DeviceArea& a) { link::PutBE32(a.statusPages[1] + 10, 1000); }));

  // The escape starts with Z already elsewhere: the position before it is kept.
  EXPECT_TRUE(kept(step(escape(true, 9000))).empty());
  dev_->SetKeptPositionFlags(1, 0);
  EXPECT_EQ(kept(step(escape(false, 9000))), std::vector<int32_t>{1000});
  // Not pending: the end of an escape reports nothing.
  EXPECT_TRUE(kept(step(escape(true, 2000))).empty());  // keeps 9000, clears pending
  EXPECT_TRUE(kept(step(escape(false, 2000))).empty());
  // Pending with resend: the kept position stays through the next escape and is
  // sent to the body again (from firmware 2.2 on), as the log of the exchange shows.
  auto& log = ka7::log::Logger();
  const std::string oldFolder = log.folder();
  const int oldLevel = log.level();
  log.SetFolder(dir_ + "/log");
  log.SetLevel(5);
  log.Start();
  dev_->SetFirmwareVersion(2.1);
  dev_->SetKeptPositionFlags(1, 1);
  EXPECT_TRUE(kept(step(escape(true, 3000))).empty());
  dev_->SetKeptPositionFlags(1, 0);
  EXPECT_EQ(kept(step(escape(false, 4000))), std::vector<int32_t>{9000});
  dev_->SetFirmwareVersion(2.2);
  dev_->SetKeptPositionFlags(1, 1);
  EXPECT_TRUE(kept(step(escape(true, 5000))).empty());
  dev_->SetKeptPositionFlags(1, 0);
  EXPECT_EQ(kept(step(escape(false, 5000))), std::vector<int32_t>{9000});
  const std::string logFile = log.currentFile();
  log.Stop();
  log.SetFolder(oldFolder);
  log.SetLevel(oldLevel);
  std::string text;
  ASSERT_TRUE(platform::ReadFileBytes(logFile, &text));
  const auto first = text.find("SendStringData: 1312,9000");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("SendStringData: 1312,", first + 1), std::string::npos);  // not for firmware 2.1

  // Z move state: general event 4 with Z and its move state.
  auto general = [](const std::vector<Seen::Event>& ev, uint32_t code) {
    std::vector<MIC_DATA> out;
    for (const auto& e : ev) {
      if (e.kind != 'g' || e.code != code) continue;
      MIC_DATA d;
      std::memcpy(&d, e.bytes.data(), sizeof d);
      out.push_back(d);
    }
    return out;
  };
  // General events come from a thread of their own, so a step that expects one
  // waits for it as well as for the dedicated marker.
  auto stepFiring = [&](const Change& change, uint32_t code) {
    (void)step(change);
    EXPECT_TRUE(WaitSeen([&](const auto& e) { return !general(e, code).empty(); })) << "general event " << code;
    return g_seen.Copy();
  };
  auto ev = stepFiring([](link::DeviceArea& a) { a.statusPages[1][50] = 2; }, 4);
  auto four = general(ev, 4);
  ASSERT_EQ(four.size(), 1u);
  EXPECT_EQ(four[0].uiDataUsageMask, MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_ZMOVE_STATE);
  EXPECT_EQ(four[0].iZMoveState, 2);
  EXPECT_EQ(four[0].iZPOSITION, 5000);
  // Back to 0 is no event.
  EXPECT_TRUE(general(step([](link::DeviceArea& a) { a.statusPages[1][50] = 0; }), 4).empty());

  // X move state: event 3 when the body has a stage, X and its state.
  const bool hasStage = dev_->GetAccessoryMask() & Bit(1);
  const Change xMoves = [](link::DeviceArea& a) { a.statusPages[1][51] = 1; };
  ev = hasStage ? stepFiring(xMoves, 3) : step(xMoves);
  if (hasStage) {
    auto three = general(ev, 3);
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].uiDataUsageMask & MIC_DATA_MASK_XMOVE_STATE, MIC_DATA_MASK_XMOVE_STATE);
    EXPECT_EQ(three[0].iXMoveState, 1);
  }

  // Focus-holding status: event 5 with only bit 18 and the 16-bit value.
  ev = stepFiring([](link::DeviceArea& a) { a.statusPages[2][12] = 0x02, a.statusPages[2][13] = 0x01; }, 5);
  auto five = general(ev, 5);
  ASSERT_EQ(five.size(), 1u);
  EXPECT_EQ(five[0].uiDataUsageMask, MIC_DATA_MASK_ZLK_STATUS);
  EXPECT_EQ(five[0].iZLK_STATUS, 0x201);

  // The I/O signal word: page-3 bytes 23, 24 and 25, lowest first.
  report([](link::DeviceArea& a) {
    a.statusPages[2][23] = 0x01, a.statusPages[2][24] = 0x02, a.statusPages[2][25] = 0x03;
  });
  EXPECT_EQ(dev_->GetStatusWordFromArea(), 0x030201);
  // The status word of a type-11 body: page 3 is asked for and the word read from
  // the page that came (page-3 byte 5 high, byte 6 low).
  ASSERT_EQ(dev_->GetDevice()->controllerType, 11);
  report([](link::DeviceArea& a) { a.statusPages[2][5] = 0x12, a.statusPages[2][6] = 0x34; });
  int32_t counter = 0;
  {
    link::CCommMsgBuffer::SharedWrite lock(shared_, link::CCommMsgBuffer::statusLock());
    counter = shared_.buffer()->devices[0].changeCounter[2];
  }
  const int word = dev_->GetStatusWord();
  link::CCommMsgBuffer::SharedWrite lock(shared_, link::CCommMsgBuffer::statusLock());
  const link::DeviceArea& a = shared_.buffer()->devices[0];
  EXPECT_NE(a.changeCounter[2], counter);  // a fresh page 3 came
  EXPECT_EQ(word, a.statusPages[2][5] << 8 | a.statusPages[2][6]);
}

// The position thread: what changed in the decoded record goes to the host with
// event 1; TIRF axes carry their sub-mask with bit 42, Brisa channels theirs with
// bit 43 only while the I/O events are on; a change of the turret kinds reports the
// analyzer even when its position stayed.
TEST_F(MicDevice, PositionThreadReportsChangedFieldsWithTheirSubMasks) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(dev_->MIC_GeneralCallbackSet(&OnGeneral), 0);
  // TIRF units 1-3 and the Brisa illuminator, as page 1 would name them.
  dev_->SetAccessoryMask(dev_->GetAccessoryMask() | Bit(41) | Bit(42) | Bit(43) |
                         Bit(44));
  int32_t z = 100;
  using Change = std::function<void(link::DeviceArea&, link::EventSlot&)>;
  // Each step also moves Z, so that each one has a record of its own to wait for.
  auto step = [&](const Change& change) -> MIC_DATA {
    const int32_t zNow = ++z;
    g_seen.Clear();
    Report([&](link::DeviceArea& a, link::EventSlot& s) {
      if (change) change(a, s);
      link::PutBE32(a.statusPages[1] + 10, zNow);
      for (int32_t& c : a.changeCounter) ++c;
      ++s.page4Counter;
    });
    MIC_DATA found{};
    EXPECT_TRUE(WaitSeen([&](const auto& ev) {
      for (const auto& e : ev) {
        if (e.kind != 'g' || e.code != 1) continue;
        std::memcpy(&found, e.bytes.data(), sizeof found);
        if ((found.uiDataUsageMask & MIC_DATA_MASK_ZPOSITION) && found.iZPOSITION == zNow) return true;
      }
      return false;
    }));
    return found;
  };
  step(nullptr);

  MIC_DATA d = step(nullptr);
  EXPECT_EQ(d.uiDataUsageMask, MIC_DATA_MASK_ZPOSITION);

  d = step([](link::DeviceArea&, link::EventSlot& s) { s.page4[5] = 0x01, s.page4[6] = 0x20; });  // TIRF 1 Y
  EXPECT_EQ(d.uiDataUsageMask, MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_TIRF);
  EXPECT_EQ(d.uiTirfSubMask, MIC_DATA_SUBMASK_TIRF1_YPOSITION);
  EXPECT_EQ(d.iTirf1YPOSITION, 0x120);

  d = step([](link::DeviceArea&, link::EventSlot& s) { s.page4[23] = 0x01, s.page4[28] = 4; });  // Brisa 1 on, 4 at 4
  EXPECT_EQ(d.uiDataUsageMask, MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_BRISA);
  EXPECT_EQ(d.uiBrisaSubMask, MIC_DATA_SUBMASK_BRISA1_SWITCH | MIC_DATA_SUBMASK_BRISA4_POS);
  EXPECT_EQ(d.iBRISA1_SWITCH, 1);
  EXPECT_EQ(d.iBRISA4_POS, 4);

  // The I/O events off: the channel's change is not reported.
  dev_->SetIoEventSwitch(0);
  d = step([](link::DeviceArea&, link::EventSlot& s) { s.page4[23] = 0x10; });
  EXPECT_EQ(d.uiDataUsageMask, MIC_DATA_MASK_ZPOSITION);
  dev_->SetIoEventSwitch(1);

  // Turret kinds changed: the callback thread has the analyzer reported, in the
  // step's own record or in one of its own right.
  step([](link::DeviceArea& a, link::EventSlot&) { a.statusPages[0][7] ^= 1; });
  EXPECT_TRUE(WaitSeen([](const auto& ev) {
    for (const auto& e : ev) {
      MIC_DATA r;
      if (e.kind != 'g' || e.code != 1) continue;
      std::memcpy(&r, e.bytes.data(), sizeof r);
      if (r.uiDataUsageMask & MIC_DATA_MASK_ANALYZER_POS) return true;
    }
    return false;
  }));
  d = step(nullptr);
  EXPECT_EQ(d.uiDataUsageMask, MIC_DATA_MASK_ZPOSITION);
  EXPECT_EQ(dev_->MIC_Close(), 0);
}

// The status MUT thread: a page-1 change that alters the accessory mask gives event
// 10 with the new mask; one that leaves the mask as it was gives none.
TEST_F(MicDevice, AccessoryMaskChangesReachTheHostOnce) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(dev_->MIC_DedicatedCallbackSet(&OnDedicated), 0);
  const uint64_t before = dev_->GetAccessoryMask();
  auto masks = [] {
    std::vector<uint64_t> out;
    for (const auto& e : g_seen.Copy()) {
      if (e.kind != 'd' || e.code != 10) continue;
      uint64_t m;
      std::memcpy(&m, e.bytes.data(), sizeof m);
      out.push_back(m);
    }
    return out;
  };
  const bool hadCondenser = (before & Bit(3)) != 0;
  g_seen.Clear();
  Report([&](link::DeviceArea& a, link::EventSlot&) {
    a.statusPages[0][5] ^= 1;  // condenser mounted or gone
    a.changeCounter[0]++;
  });
  ASSERT_TRUE(WaitFor([&] { return !masks().empty(); }, 5000));
  EXPECT_EQ(masks(), std::vector<uint64_t>{before ^ Bit(3)});
  EXPECT_EQ((dev_->GetAccessoryMask() & Bit(3)) != 0, !hadCondenser);

  // A byte no unit is read from: the pass runs (the counters below tell) but fires no event 10.
  g_seen.Clear();
  Report([&](link::DeviceArea& a, link::EventSlot&) {
    a.statusPages[0][60] ^= 0x55;
    a.changeCounter[0]++;
    a.statusPages[2][21] ^= 0x80;  // page 3 too, as a marker of the callback thread
    a.changeCounter[2]++;
  });
  ASSERT_TRUE(WaitSeen([](const auto& ev) {
    for (const auto& e : ev)
      if (e.kind == 'd' && e.code == 25) return true;
    return false;
  }));
  // The MUT pass waits 500 ms before it looks; give it that and a margin.
  EXPECT_FALSE(WaitFor([&] { return !masks().empty(); }, 1500));
  EXPECT_EQ(dev_->MIC_Close(), 0);
}

// A status request asks the body for one page and, when told to, waits for that
// page's arrival; without a body or for an unknown page it is refused.
TEST_F(MicDevice, StatusRequestsWaitForTheirPage) {
  EXPECT_EQ(dev_->Request_USBStatus(1, 1), -9);  // nothing open
  StartServer();
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(dev_->Request_USBStatus(4, 1), -9);
  EXPECT_EQ(dev_->Request_USBStatus(-1, 0), -9);
  struct Case {
    int type;
    std::function<int32_t(link::CCommMsgBuffer&)> counter;
  } cases[] = {
      {0, [](link::CCommMsgBuffer& s) { return s.buffer()->devices[0].changeCounter[0]; }},
      {1, [](link::CCommMsgBuffer& s) { return s.buffer()->devices[0].changeCounter[1]; }},
      {2, [](link::CCommMsgBuffer& s) { return s.buffer()->devices[0].changeCounter[2]; }},
      {3, [](link::CCommMsgBuffer& s) { return s.eventPart()->slots[0].page4Counter; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto read = [&] {
      link::CCommMsgBuffer::SharedWrite lock(shared_, link::CCommMsgBuffer::statusLock());
      return c.counter(shared_);
    };
    const int32_t before = read();
    EXPECT_EQ(dev_->Request_USBStatus(c.type, c.type == 0 ? 0 : 1), 0);
    // Pages 2 to 4 have come when the waiting request returns; page 1 comes later.
    if (c.type != 0) {
      EXPECT_NE(read(), before);
    } else {
      EXPECT_TRUE(WaitFor([&] { return read() != before; }, 5000));
    }
  }
}

// A page asked for that never comes is an error after the bounded wait, not 0.
TEST_F(MicDevice, AStatusPageThatNeverComesIsAnError) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  SilencePages();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dev_->Request_USBStatus(1, 1), -10);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(3000));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(dev_->Request_USBStatus(1, 0), 0);  // not waited for: the send's result
}

// Pages 2 and 4 changed in one server event: a waiter for page 4 is woken too.
TEST_F(MicDevice, PagesTwoAndFourTogetherWakeTheWaiterForPageFour) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  SilencePages();
  std::atomic<int> result{1};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    result = dev_->Request_USBStatus(3, 1);
    done = true;
  });
  const auto start = std::chrono::steady_clock::now();
  // Reported again and again: the waiter resets its event before it asks.
  while (!done.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    Report([](link::DeviceArea& a, link::EventSlot& s) {
      ++a.changeCounter[1];
      ++s.page4Counter;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A host's command text with a number beyond 32 bits is refused, never sent cut.
TEST_F(MicDevice, ACommandWithANumberBeyond32BitsIsRefused) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Command(u"SET_USER_COMMAND", u"0204,2147483648", nullptr), -4);
  EXPECT_EQ(Command(u"SET_USER_COMMAND", u"0204,-2147483649", nullptr), -4);
  EXPECT_EQ(Command(u"SET_USER_COMMAND", u"0204,-2147483648", nullptr), 0);
}

namespace {
void OnMetadataMask(uint64_t value) {
  const auto* r = reinterpret_cast<const MIC_METADATA*>(static_cast<uintptr_t>(value));
  g_seen.Add('m', 0, &r->uiMetaDataUsageMask, sizeof r->uiMetaDataUsageMask);
}
}  // namespace

// The status MUT thread: each change value of the body's block names its metadata
// bit, each range counter its range bit; the host hears the bit of what changed.
TEST_F(MicDevice, ChangeValuesOfTheBlockNameTheirMetadataBits) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(dev_->MIC_MetaDataCallbackSet(&OnMetadataMask), 0);
  ASSERT_NE(dev_->GetAccessoryMask(), 0u);
  const struct {
    int offset;
    uint64_t bit;
  } cases[] = {{12, KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES)},    {16, KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES)},
               {20, KA7_USAGE_MASK(KA7_META_BIT_TURRET1_NAMES)}, {60, KA7_USAGE_MASK(KA7_META_BIT_CAMERA_PORT_NAMES)},
               {128, KA7_USAGE_MASK(KA7_META_BIT_Z_SOFT_LIMIT)}, {132, KA7_USAGE_MASK(KA7_META_BIT_X_SOFT_LIMIT)},
               {136, KA7_USAGE_MASK(KA7_META_BIT_Y_SOFT_LIMIT)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    g_seen.Clear();
    Report([&](link::DeviceArea& a, link::EventSlot&) {
      int32_t v;
      std::memcpy(&v, AreaBytes(a) + c.offset, sizeof v);
      PutArea32(a, c.offset, v + 1);
      a.changeCounter[0]++;
    });
    ASSERT_TRUE(WaitSeen([](const auto& ev) {
      for (const auto& e : ev)
        if (e.kind == 'm') return true;
      return false;
    }));
    uint64_t mask = 0;
    for (const auto& e : g_seen.Copy())
      if (e.kind == 'm') std::memcpy(&mask, e.bytes.data(), sizeof mask);
    EXPECT_EQ(mask, c.bit);
  }
}

// The PWS speeds a status read reports before any data set set them: from the
// settings file when it names them, else 2 and 20.
TEST_F(MicDevice, PwsSpeedsStartFromTheSettingsFile) {
  const struct {
    bool write;
    int pwss, pwsa;
  } cases[] = {{false, 2, 20}, {true, 7, 31}};
  StartServer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pwss);
    if (c.write) {
      ASSERT_TRUE(platform::MakeDirs(driver::GetSharedDataFolderA()));
      ASSERT_TRUE(platform::WriteProfileInt(driver::SdkSettings::File(), "PWS", "PWSS_Speed", c.pwss));
      ASSERT_TRUE(platform::WriteProfileInt(driver::SdkSettings::File(), "PWS", "PWSA_Speed", c.pwsa));
    }
    dev_ = std::make_unique<CMicDevice>();
    ASSERT_EQ(Open(), 0);
    dev_->SetAccessoryMask(dev_->GetAccessoryMask() | Bit(36) | Bit(37));
    MIC_DATA d{};
    d.uiDataUsageMask = MIC_DATA_MASK_PWSS_SWITCH | MIC_DATA_MASK_PWSA_SWITCH;
    ASSERT_EQ(dev_->MIC_DataGet(&d), 0);
    EXPECT_EQ(d.iPWSS_Speed, c.pwss);
    EXPECT_EQ(d.iPWSA_Speed, c.pwsa);
    EXPECT_EQ(dev_->MIC_Close(), 0);
  }
}

// The I/O thread: one event 30 per step of the largest rise; a count that went
// down raises nothing, and later rises count from where it went.
TEST_F(MicDevice, TriggerCountsRiseOneEventPerStep) {
  StartServer();
  ASSERT_EQ(dev_->MIC_DedicatedCallbackSet(&OnDedicated), 0);
  ASSERT_EQ(Open(), 0);
  auto masks = [] {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const auto& e : g_seen.Copy())
      if (e.kind == 'd' && e.code == 30) out.push_back({Int32At(e, 0), Int32At(e, 1)});
    return out;
  };
  using Masks = std::vector<std::pair<int32_t, int32_t>>;
  auto step = [&](const std::function<void(link::DeviceArea&)>& change, size_t expected) {
    g_seen.Clear();
    Report([&](link::DeviceArea& a, link::EventSlot&) {
      change(a);
      a.statusPages[2][40] ^= 1;  // the I/O thread looks when page 3 changed
      a.changeCounter[2]++;
    });
    EXPECT_TRUE(WaitFor([&] { return masks().size() >= expected; }, 5000));
    return masks();
  };
  EXPECT_EQ(step([](link::DeviceArea& a) { a.risingEdges[5] += 3; }, 3),
            (Masks{{1 << 5, 0}, {1 << 5, 0}, {1 << 5, 0}}));
  // Bit 5 drops (a restarted count) while bit 6 of the second group rises once.
  EXPECT_EQ(step([](link::DeviceArea& a) { a.risingEdges[5] -= 10, a.fallingEdges[6] += 1; }, 1),
            (Masks{{0, 1 << 6}}));
  EXPECT_EQ(step([](link::DeviceArea& a) { a.risingEdges[5] += 1; }, 1), (Masks{{1 << 5, 0}}));
  EXPECT_EQ(dev_->MIC_Close(), 0);
}

namespace {

// What the callbacks of the lock tests saw: whether another thread got through
// the library while a callback ran, and what an export called from a callback returned.
struct LockProbe {
  CMicDevice* dev = nullptr;
  std::atomic<int> otherThreadDone{-1};  // -1 not tried, 0 still blocked after the wait, 1 through
  std::atomic<int> callbackResult{1};
  std::atomic<bool> inCallback{false};
  std::atomic<bool> otherDone{false};
};
LockProbe g_probe;

bool DeviceWaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// On the status thread's accessory event: waits for the test's own thread to
// get the accessory kinds and the control modes (both behind the library's
// device lock) while this callback still runs.
void OnDedicatedProbeLocks(uint32_t code, int32_t* param) {
  OnDedicated(code, param);
  if (code != 10 || g_probe.inCallback) return;
  g_probe.inCallback = true;
  g_probe.otherThreadDone = DeviceWaitUntil([] { return g_probe.otherDone.load(); }, 3000) ? 1 : 0;
}

// On the server-event thread's availability event: waits until the host has
// begun to close, then calls an export that takes the library's API lock.
void OnDedicatedCallsBackDuringClose(uint32_t code, int32_t* param) {
  OnDedicated(code, param);
  if (code != 15) return;
  g_probe.inCallback = true;
  DeviceWaitUntil([] { return g_probe.dev->IsClosed() != 0; }, 5000);
  MIC_DATA d{};
  d.uiDataUsageMask = MIC_DATA_MASK_ZPOSITION;
  d.iZPOSITION = 100;
  g_probe.callbackResult = g_probe.dev->MIC_DataSet(&d, nullptr, false);
}

}  // namespace

// A callback that runs on the status thread holds none of the library's locks:
// other host threads get through the library meanwhile, and a callback of the
// same kind from another library thread is not held back by it.
TEST_F(MicDevice, HostCallbacksRunWithNoLibraryLockHeld) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  g_probe.dev = dev_.get();
  g_probe.otherThreadDone = -1;
  g_probe.inCallback = false;
  g_probe.otherDone = false;
  ASSERT_EQ(dev_->MIC_DedicatedCallbackSet(&OnDedicatedProbeLocks), 0);
  Report([&](link::DeviceArea& a, link::EventSlot&) {
    a.statusPages[0][5] ^= 1;  // condenser mounted or gone: event 10 from the status thread
    a.changeCounter[0]++;
  });
  ASSERT_TRUE(WaitFor([] { return g_probe.inCallback.load(); }, 8000));
  (void)dev_->accessoryKinds();
  MIC_METADATA m{};
  m.uiMetaDataUsageMask = MIC_METADATA_MASK_EQUIPMENT_CONTROL;
  m.uiEquipmentControlMask = ~uint64_t{0};
  (void)dev_->MIC_MetadataGet(&m);
  g_probe.otherDone = true;
  ASSERT_TRUE(WaitFor([] { return g_probe.otherThreadDone != -1; }, 5000));
  EXPECT_EQ(g_probe.otherThreadDone.load(), 1);
  EXPECT_EQ(dev_->MIC_Close(), 0);
}

// The close holds the API lock while it waits for the server-event thread; an
// export called from a callback on that thread meanwhile is refused instead of
// waiting for the close, and the close ends.
TEST_F(MicDevice, ExportCalledFromACallbackDuringCloseIsRefusedNotDeadlocked) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  g_probe.dev = dev_.get();
  g_probe.inCallback = false;
  g_probe.callbackResult = 1;
  ASSERT_EQ(dev_->MIC_DedicatedCallbackSet(&OnDedicatedCallsBackDuringClose), 0);
  Report([&](link::DeviceArea& a, link::EventSlot&) { a.available = 0; });
  ASSERT_TRUE(DeviceWaitUntil([] { return g_probe.inCallback.load(); }, 5000));
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    dev_->MIC_Close();
    closed = true;
  });
  if (!DeviceWaitUntil([&] { return closed.load(); }, 10000)) {
    // The close and the callback wait for each other: nothing can end this process cleanly.
    ADD_FAILURE() << "MIC_Close and a callback on the server-event thread deadlocked";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  closer.join();
  EXPECT_LT(g_probe.callbackResult.load(), 0);
}

// Control modes are written by whichever thread refreshes them (a metadata get
// of the control block, the status thread) and read by host threads at any time;
// the controller type likewise (ThreadSanitizer watches this one).
TEST_F(MicDevice, ControlModesAndSystemTypeAreReadWhileAnotherThreadWrites) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  std::thread writer([&] {
    while (!stop) {
      MIC_METADATA m{};
      m.uiMetaDataUsageMask = MIC_METADATA_MASK_EQUIPMENT_CONTROL;
      m.uiEquipmentControlMask = ~uint64_t{0};
      (void)dev_->MIC_MetadataGet(&m);
      ++passes;
    }
  });
  for (int k = 0; k < 4; ++k) {
    Report([&](link::DeviceArea& a, link::EventSlot&) {
      a.statusPages[0][4] = static_cast<uint8_t>((a.statusPages[0][4] & ~3) | (k % 2 == 0 ? 2 : 1));
      a.statusPages[0][38] ^= 1;
      a.changeCounter[0]++;
    });
    const int expected = k % 2 == 0 ? 0 : 1;
    EXPECT_TRUE(WaitFor(
        [&] {
          (void)dev_->SystemType();
          MIC_DATA d{};
          d.uiDataUsageMask = MIC_DATA_MASK_ZPOSITION;
          (void)dev_->MIC_DataGet(&d);
          return dev_->controlMode(driver::kCtlNosepiece) == expected;
        },
        5000))
        << k;
  }
  stop = true;
  writer.join();
  EXPECT_GT(passes.load(), 0);
  EXPECT_EQ(dev_->MIC_Close(), 0);
}

namespace {

std::atomic<int> g_slowCallbacks{0};
std::atomic<bool> g_slowRunning{false}, g_slowRelease{false};
// The callback thread's marker event (code 25) runs until the test lets it go
// (at most 8 s), longer than the close waits for a worker.
void OnDedicatedSlow(uint32_t code, int32_t* param) {
  OnDedicated(code, param);
  if (code != 25 || g_slowCallbacks.fetch_add(1) != 0) return;
  g_slowRunning = true;
  DeviceWaitUntil([] { return g_slowRelease.load(); }, 8000);
  g_slowRunning = false;
}

}  // namespace

// A worker held up in a host callback past the close's wait keeps the body
// object it works with, through a refresh of the device list and a new open;
// the new open's workers start once it has ended.
TEST_F(MicDevice, AWorkerThatOutlivesTheCloseKeepsItsBody) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  g_slowCallbacks = 0;
  g_slowRelease = false;
  ASSERT_EQ(dev_->MIC_DedicatedCallbackSet(&OnDedicatedSlow), 0);
  Report([&](link::DeviceArea& a, link::EventSlot&) {
    a.statusPages[2][21] ^= 0x80;
    a.changeCounter[2]++;
  });
  ASSERT_TRUE(WaitFor([] { return g_slowRunning.load(); }, 5000));
  driver::COrvelDevice* body = dev_->GetDevice();
  std::weak_ptr<driver::COrvelDevice> share = dev_->devices().Hold(0);
  ASSERT_EQ(share.lock().get(), body);
  EXPECT_EQ(dev_->MIC_Close(), 0);
  EXPECT_TRUE(g_slowRunning.load());  // the callback is still running: its worker outlived the close
  int32_t count = -1;
  uint32_t* types = nullptr;
  ASSERT_EQ(dev_->MIC_GetDeviceList(&count, &types), 0);
  EXPECT_FALSE(share.expired());
  g_slowRelease = true;
  ASSERT_TRUE(WaitFor([] { return !g_slowRunning.load(); }, 5000));
  // Open again: the workers start anew and events arrive.
  ASSERT_EQ(Open(), 0);
  g_seen.Clear();
  Report([&](link::DeviceArea& a, link::EventSlot&) {
    a.statusPages[2][21] ^= 0x80;
    a.changeCounter[2]++;
  });
  EXPECT_TRUE(WaitSeen([](const auto& ev) {
    for (const auto& e : ev)
      if (e.kind == 'd' && e.code == 25) return true;
    return false;
  }));
  EXPECT_EQ(dev_->MIC_Close(), 0);
}

// The software-trigger command counts on the library's side and wakes a waiting record.
TEST_F(MicDevice, SoftwareTriggerCommandCountsItsLines) {
  StartServer();
  ASSERT_EQ(Open(), 0);
  const int32_t packed = 0x30201;  // control 0x01, extension 0x0302, count flag 0
  ASSERT_EQ(Command(u"SET_SOFTWARE_TRIGGER", &packed, nullptr), 0);
  int32_t counters[driver::kTriggerCounters] = {}, total = -1;
  dev_->GetDevice()->ReadTriggerCounters(counters, &total);
  EXPECT_EQ(total, 0);
  for (int k = 0; k < 24; ++k) EXPECT_EQ(counters[k], k == 0 || k == 9 || k == 16 || k == 17 ? 1 : 0) << k;
  const int32_t alone = 0;  // no line: the total alone
  ASSERT_EQ(Command(u"SET_SOFTWARE_TRIGGER", &alone, nullptr), 0);
  dev_->GetDevice()->ReadTriggerCounters(counters, &total);
  EXPECT_EQ(total, 1);
  EXPECT_EQ(Command(u"SET_SOFTWARE_TRIGGER", nullptr, nullptr), -6);
  EXPECT_EQ(dev_->MIC_Close(), 0);
}
