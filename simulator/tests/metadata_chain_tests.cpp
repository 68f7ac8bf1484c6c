// Optics metadata through the whole chain: a host on the driver library, the
// server it starts and the real simulated body. What a host sets is what the body
// keeps: a fresh open reads it back from the body, not from the library's cache.
#include "Ka7_Mic_Driver.h"
#include "ChainTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using ka7::testing::SimulatedBodyTest;

namespace {

class SimulatedBodyMetadata : public SimulatedBodyTest {
 protected:
  // An open of the simulated body by a host that has bound the library already.
  int OpenAgain() {
    int32_t count = -1;
    uint32_t* types = nullptr;
    if (int r = lib_.deviceList(&count, &types); r != 0) return r;
    uint64_t accessories = 0;
    char16_t message[64] = {};
    return lib_.simulatorOpen(0, &accessories, 64, message);
  }
};

template <size_t N>
void PutText(char16_t (&dst)[N], const char16_t* text) {
  for (size_t i = 0; i < N; ++i) dst[i] = 0;
  for (size_t i = 0; i < N && text[i]; ++i) dst[i] = text[i];
}

// Objective slot n (1-6) as raw bytes of the record.
uint8_t* ObjectiveSlot(MIC_METADATA& m, int n) { return reinterpret_cast<uint8_t*>(&m) + 8 + (n - 1) * 192; }

void PutName(MIC_METADATA& m, size_t block, int n, const char16_t* name, const char16_t* code) {
  auto* p = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(&m) + block + (n - 1) * 80);
  for (int i = 0; i < 40; ++i) p[i] = 0;
  for (int i = 0; i < 30 && name[i]; ++i) p[i] = name[i];
  for (int i = 0; i < 10 && code[i]; ++i) p[30 + i] = code[i];
}

}  // namespace

TEST_F(SimulatedBodyMetadata, WhatAHostSetsIsReadBackFromTheBody) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());

  constexpr uint64_t kMask = KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES) | KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES) |
                             KA7_USAGE_MASK(KA7_META_BIT_TURRET1_NAMES) | KA7_USAGE_MASK(KA7_META_BIT_LED_WAVELENGTHS);
  MIC_METADATA before{};
  before.uiMetaDataUsageMask = kMask;
  ASSERT_EQ(lib_.metadataGet(&before), 0);

  // An objective the catalogue does not know (so every field comes from the body), with a
  // count of 3 and a prism code in Roman form; a condenser and a turret position; the LED waves.
  MIC_METADATA set = before;
  uint8_t* slot = ObjectiveSlot(set, 4);
  std::memset(slot, 0, 192);
  struct Objective {
    char16_t code[8];
    double magnification, aperture;
    int32_t zlk;
    char16_t series[14], wd[4], feature[4], immersion[4], further[5];
    uint8_t r98[2];
    int32_t count, collar, conditions;
    char16_t phase[7], extPhase[4], dic[2], prism[8], dic2[2], prism2[10];
    uint8_t r178[2];
    int32_t value180;
    char16_t mc[3];
    uint8_t r190[2];
  } o{};
  static_assert(sizeof(Objective) == 192);
  PutText(o.code, u"TST40X01");
  o.magnification = 40;
  o.aperture = 0.95;
  o.zlk = 1;
  PutText(o.series, u"TESTAPO");
  PutText(o.wd, u"0.2");
  PutText(o.feature, u"APO");
  PutText(o.immersion, u"DRY");
  o.count = 3;
  o.collar = 1;
  o.conditions = 5;
  PutText(o.phase, u"PH2");
  PutText(o.prism2, u"40xIII-A");
  std::memcpy(slot, &o, sizeof o);
  // A catalogue objective: whatever the host says of it, the catalogue's values are written.
  Objective known{};
  PutText(known.code, u"OB20X01");
  known.magnification = 99;
  std::memcpy(ObjectiveSlot(set, 5), &known, sizeof known);
  PutName(set, 1544, 2, u"Oil condenser NA1.40", u"CO140");
  PutName(set, 2184, 3, u"GFP", u"FB488");
  const int32_t waves[4] = {385, 470, 555, 640};
  std::memcpy(reinterpret_cast<uint8_t*>(&set) + 9224, waves, sizeof waves);
  // An objective whose texts the body keeps otherwise than given: blanks at the
  // ends, prism codes longer than the body's fields, a UTF-16 unit without its
  // pair, bytes the body does not keep at all.
  Objective odd{};
  PutText(odd.code, u" TSTODD1");
  odd.magnification = 60;
  odd.aperture = 1.4;
  odd.zlk = 1;
  PutText(odd.series, u"  LEAD ");
  PutText(odd.immersion, u"A\xD800");
  PutText(odd.further, u"xyz");
  odd.count = 1;
  PutText(odd.prism, u"20xIII-A");
  PutText(odd.prism2, u"40xIII-ABC");
  std::memcpy(ObjectiveSlot(set, 6), &odd, sizeof odd);
  set.uiMetaDataUsageMask = kMask;
  ASSERT_EQ(lib_.metadataSet(&set), 0);
  // What this host's cache holds now is what any host reads from the body.
  MIC_METADATA cached{};
  cached.uiMetaDataUsageMask = kMask;
  ASSERT_EQ(lib_.metadataGet(&cached), 0);

  // A fresh open reads every block from the body again.
  ASSERT_EQ(lib_.close(), 0);
  opened_ = false;
  ASSERT_EQ(OpenAgain(), 0);
  opened_ = true;
  MIC_METADATA after{};
  after.uiMetaDataUsageMask = kMask;
  ASSERT_EQ(lib_.metadataGet(&after), 0);

  const auto* a = reinterpret_cast<const uint8_t*>(&after);
  const auto* s = reinterpret_cast<const uint8_t*>(&set);
  struct Block {
    const char* what;
    size_t offset, size;
  } blocks[] = {{"objective 4", 8 + 3 * 192, 88},  // code to immersion
                {"objective 4 count to modulation text", 8 + 3 * 192 + 100, 92},
                {"condenser position 2", 1544 + 80, 80},
                {"turret 1 position 3", 2184 + 160, 80},
                {"epi LED wavelengths", 9224, 16}};
  for (const Block& b : blocks) EXPECT_EQ(std::memcmp(a + b.offset, s + b.offset, b.size), 0) << b.what;
  Objective back;
  std::memcpy(&back, a + 8 + 3 * 192, sizeof back);
  EXPECT_EQ(back.count, 3);
  EXPECT_EQ(std::u16string(back.prism2, back.prism2 + 8), u"40xIII-A");
  Objective catalogue;
  std::memcpy(&catalogue, a + 8 + 4 * 192, sizeof catalogue);
  EXPECT_EQ(std::u16string(catalogue.code, catalogue.code + 7), u"OB20X01");
  EXPECT_DOUBLE_EQ(catalogue.magnification, 20);
  EXPECT_DOUBLE_EQ(catalogue.aperture, 0.75);
  EXPECT_EQ(std::u16string(catalogue.prism, catalogue.prism + 8), u"20xIII-A");
  EXPECT_EQ(std::memcmp(ObjectiveSlot(cached, 6), ObjectiveSlot(after, 6), 192), 0) << "objective 6";
  Objective kept;
  std::memcpy(&kept, ObjectiveSlot(after, 6), sizeof kept);
  EXPECT_EQ(std::u16string(kept.code), u"TSTODD1");
  EXPECT_EQ(std::u16string(kept.series), u"LEAD");
  EXPECT_EQ(std::u16string(kept.immersion), u"A?");
  EXPECT_EQ(std::u16string(kept.prism), u"20xIII-");
  EXPECT_EQ(std::u16string(kept.prism2), u"40xIII-AB");
}

TEST_F(SimulatedBodyMetadata, OpenLearnsEveryEpiLedChannel) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  // The status page shows the selected channel only; the server selected each in turn
  // when it connected the body, so every channel's position is known (the simulated
  // body starts them all at 1), and channel 1 is selected again.
  MIC_DATA d{};
  d.uiDataUsageMask = MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS;
  ASSERT_EQ(lib_.dataGet(&d), 0);
  EXPECT_EQ(d.iEPI_LEDUnit, 1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(d.iEPI_LEDPos[k], 1) << "channel " << k + 1;

  // Channel 3 stepped to 4 and switched on, the others off; channel 1 stays selected.
  MIC_DATA set{}, out{};
  set.uiDataUsageMask = MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH;
  set.iZSpeed = set.iZTolerance = set.iXSpeed = set.iXTolerance = set.iYSpeed = set.iYTolerance = -1;
  set.iEPI_LEDUnit = 0;  // every channel
  const int32_t pos[4] = {1, 1, 4, 1}, sw[4] = {0, 0, 1, 0};
  for (int k = 0; k < 4; ++k) set.iEPI_LEDPos[k] = pos[k], set.iEPI_LEDSwitch[k] = sw[k];
  ASSERT_EQ(lib_.dataSet(&set, &out, false), 0);
  // A new open knows the channels as the body has them, not as this one set them.
  ASSERT_EQ(lib_.close(), 0);
  opened_ = false;
  ASSERT_EQ(OpenAgain(), 0);
  opened_ = true;
  MIC_DATA again{};
  again.uiDataUsageMask = MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH;
  ASSERT_EQ(lib_.dataGet(&again), 0);
  EXPECT_EQ(again.iEPI_LEDUnit, 1);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(again.iEPI_LEDPos[k], pos[k]) << "channel " << k + 1;
    EXPECT_EQ(again.iEPI_LEDSwitch[k], sw[k]) << "channel " << k + 1;
  }
}

TEST_F(SimulatedBodyMetadata, DiaLampSwitchedOnWaitsItsDelay) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());

  int32_t delay = 600;
  ASSERT_EQ(Command(u"SET_DIALAMP_SWITCH_DELAYTIME", &delay, nullptr), 0);

  auto lamp = [&](int on) {
    MIC_DATA d{}, out{};
    d.uiDataUsageMask = MIC_DATA_MASK_DIALAMP_SWITCH;
    d.iDIA_LAMP_Switch = on;
    d.iZSpeed = d.iZTolerance = d.iXSpeed = d.iXTolerance = d.iYSpeed = d.iYTolerance = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib_.dataSet(&d, &out, false), 0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  lamp(0);
  EXPECT_GE(lamp(1), 600);  // switched on: the lamp's delay before the set is verified
}

namespace {

std::string HexUnits(const std::u16string& s) {
  std::string out;
  char unit[8];
  for (char16_t c : s) {
    std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

// The lines of a host's output file that begin with `tag`, without it.
std::vector<std::string> Tagged(const std::string& path, const std::string& tag) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(tag + " ", 0) == 0) out.push_back(line.substr(tag.size() + 1));
  return out;
}

bool HasLine(const std::string& path, const std::string& line) {
  std::ifstream in(path);
  std::string l;
  while (std::getline(in, l))
    if (l == line) return true;
  return false;
}

}  // namespace

// Two host processes and the body read one name: one host sets names through
// MIC_MetadataSet, its own MIC_MetadataGet gives what the body keeps, another
// host reads the same, and so does the first after it opened the body again. A
// trailing line break or bell is cut and the name taken; a name with a control
// character left (DEL, NEL, the line separators, a tab inside), a comma or "\e"
// is refused with -4 and changes nothing; blanks at either end are dropped; a
// UTF-16 unit without its pair is kept as "?".
TEST_F(SimulatedBodyMetadata, TwoHostsReadEveryNameAsTheBodyKeepsIt) {
  struct Case {
    const char* what;
    std::u16string name, code;
    int result;
    std::u16string keptName, keptCode;  // when taken
  } cases[] = {
      {"DEL", u"Name\u007F", u"C", -4, u"", u""},
      {"NEL (C1)", u"Name\u0085", u"C", -4, u"", u""},
      {"last C1", u"Name\u009F", u"C", -4, u"", u""},
      {"line separator", u"Name\u2028", u"C", -4, u"", u""},
      {"paragraph separator", u"Name\u2029", u"C", -4, u"", u""},
      {"trailing CR LF", u"Name\r\n", u"C7", 0, u"Name", u"C7"},
      {"trailing bell", u"Bell\a", u"C8", 0, u"Bell", u"C8"},
      {"tab inside", u"Na\tme", u"C", -4, u"", u""},
      {"DEL in the code", u"Name", u"C\u007F", -4, u"", u""},
      {"comma", u"Name,2", u"C", -4, u"", u""},
      {"the body's field marker", u"A\\eB", u"C", -4, u"", u""},
      {"leading and trailing blanks", u"   Lead  ", u"  C1 ", 0, u"Lead", u"C1"},
      {"a lone high surrogate", u"A\xD800" u"B", u"C2", 0, u"A?B", u"C2"},
      {"a lone low surrogate in the code", u"Low", u"\xDC00" u"C3", 0, u"Low", u"?C3"},
      {"letters beyond ASCII", u"\u00e9t\u00e9 \u65e5\U0001F52C", u"C4", 0, u"\u00e9t\u00e9 \u65e5\U0001F52C", u"C4"},
      {"a backslash alone", u"A\\B", u"C5", 0, u"A\\B", u"C5"},
      {"a no-break space is no blank", u"\u00a0NBSP", u"C6", 0, u"\u00a0NBSP", u"C6"},
  };
  // Condenser, barrier wheel 1 and 2: 21 positions, one per case.
  const int bits[] = {3, 5, 6};
  const int positions = 7;
  std::vector<std::string> args = {BinDir() + "/libKa7_Mic_Driver.so", "set", dir_ + "/setter.txt", dir_ + "/go"};
  std::vector<std::string> where;
  for (size_t i = 0; i < std::size(cases); ++i) {
    where.push_back(std::to_string(bits[i / positions]) + ":" + std::to_string(i % positions + 1));
    args.push_back(where.back() + ":" + HexUnits(cases[i].name) + ":" + HexUnits(cases[i].code));
  }
  auto& setter = Start(BinDir() + "/sim_names_host", args);
  ASSERT_TRUE(WaitFor([&] { return HasLine(dir_ + "/setter.txt", "end") || setter.HasEnded(); }, 60000));
  ASSERT_TRUE(HasLine(dir_ + "/setter.txt", "end")) << "setter ended with " << ExitCode(setter);
  // Another host, while the setter has the body open.
  auto& reader = Start(BinDir() + "/sim_names_host",
                       {BinDir() + "/libKa7_Mic_Driver.so", "get", dir_ + "/reader.txt", "3", "5", "6"});
  ASSERT_TRUE(reader.WaitEnded(60000));
  EXPECT_EQ(ExitCode(reader), 0);
  std::ofstream(dir_ + "/go") << "go";
  ASSERT_TRUE(setter.WaitEnded(60000));
  EXPECT_EQ(ExitCode(setter), 0);

  const auto before = Tagged(dir_ + "/setter.txt", "before");
  const auto results = Tagged(dir_ + "/setter.txt", "result");
  const auto cache = Tagged(dir_ + "/setter.txt", "cache");
  const auto reopen = Tagged(dir_ + "/setter.txt", "reopen");
  const auto read = Tagged(dir_ + "/reader.txt", "read");
  ASSERT_EQ(results.size(), std::size(cases));
  ASSERT_EQ(cache.size(), std::size(bits) * positions);
  // The setting host's cache, the other host and the body after a reopen: one text.
  EXPECT_EQ(cache, read);
  EXPECT_EQ(cache, reopen);
  auto slotOf = [&](const std::vector<std::string>& lines, const std::string& at) {
    for (const std::string& l : lines)
      if (l.rfind(at + ":", 0) == 0) return l.substr(at.size() + 1);
    return std::string("missing");
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(results[i], where[i] + " " + std::to_string(c.result));
    const std::string kept = slotOf(read, where[i]);
    if (c.result == 0) EXPECT_EQ(kept, HexUnits(c.keptName) + ":" + HexUnits(c.keptCode));
    else EXPECT_EQ(kept, slotOf(before, where[i])) << "a refused name changed the body";
  }
}
