// Optics metadata: answers of the body parsed into the record's blocks, writes of
// what differs from the cache, and the metadata exports against the stand-in body.
#include "Logger.h"
#include "MetadataReader.h"
#include "MicDevice.h"
#include "MicDeviceBase.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace ka7::driver;

namespace {

struct ScriptedAnswers {
  std::map<std::string, std::string> answers;
  std::map<std::string, int> refused;
  std::vector<std::string> asked, commands;
  MetadataReader Reader() {
    return MetadataReader(
        [this](const std::string& text, std::string* answer) {
          asked.push_back(text);
          if (auto it = refused.find(text); it != refused.end()) return it->second;
          auto it = answers.find(text);
          *answer = it == answers.end() ? std::string() : it->second;
          return 0;
        },
        [this](const std::string& text) {
          commands.push_back(text);
          auto it = refused.find(text);
          return it == refused.end() ? 0 : it->second;
        });
  }
};

template <size_t N>
std::u16string Str(const char16_t (&t)[N]) {
  std::u16string s;
  for (size_t i = 0; i < N && t[i]; ++i) s += t[i];
  return s;
}

std::u16string Slot(const MIC_METADATA& m, size_t offset, size_t chars) {
  const auto* p = reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(&m) + offset);
  std::u16string s;
  for (size_t i = 0; i < chars && p[i]; ++i) s += p[i];
  return s;
}

ObjectiveRecord Objective(const MIC_METADATA& m, int n) {
  ObjectiveRecord o;
  std::memcpy(&o, reinterpret_cast<const uint8_t*>(&m) + 8 + (n - 1) * sizeof o, sizeof o);
  return o;
}

std::string Pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

}  // namespace

TEST(MicMetadataReader, AnswersFillTheBlocks) {
  ScriptedAnswers body;
  body.answers["1900,1"] = "1,CFI60ABC,100,1450,2,Plan Apo,0.13,OFN,Oil,0";
  body.answers["1938,1"] = "1,1,12,Ph3,PhL,D,N2x3-A,E,20x3-A,5,MC";
  body.answers["1904,3"] = "4," + Pad("Phase ring 1", 30) + "," + Pad("PH1", 10);
  body.answers["1918,2"] = "2," + Pad("Eyepiece 100", 30) + "," + Pad("EYE", 10);
  body.answers["1934"] = "365,470,555,625";
  body.refused["1904,5"] = -8;
  MIC_METADATA m{};
  const int r = body.Reader().Read(kOpticsBlockBits & (KA7_USAGE_MASK(0) | KA7_USAGE_MASK(3) | KA7_USAGE_MASK(7) |
                                                       KA7_USAGE_MASK(14)),
                                   &m);
  EXPECT_NE(r, 0);  // position 3 answered for 4, position 5 refused

  const ObjectiveRecord o = Objective(m, 1);
  EXPECT_EQ(Str(o.code), u"CFI60ABC");
  EXPECT_DOUBLE_EQ(o.magnification, 10.0);
  EXPECT_DOUBLE_EQ(o.aperture, 1.45);
  EXPECT_EQ(o.zlkStatus, 2);
  EXPECT_EQ(Str(o.series), u"Plan Apo");
  EXPECT_EQ(Str(o.immersion), u"Oil");
  EXPECT_EQ(o.count, 1);
  EXPECT_EQ(o.conditionFlags, 12);
  EXPECT_EQ(Str(o.phaseRing), u"Ph3");
  EXPECT_EQ(Str(o.prismCode), u"N2xIII-A");
  EXPECT_EQ(Str(o.prismCode2), u"20xIII-A");
  EXPECT_EQ(o.value180, 5);
  EXPECT_EQ(Str(o.modulationText), u"MC");

  struct Case {
    size_t offset;  // slot of the record
    std::u16string name, code;
  } cases[] = {
      {1544 + 2 * 80, u"Phase ring 1", u"PH1"},  // answered for another position: still used
      {1544 + 4 * 80, u"", u""},                 // refused: left zeroed
      {4744 + 1 * 80, u"Eyepiece 100", u"EYE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Slot(m, c.offset, 30), c.name) << c.offset;
    EXPECT_EQ(Slot(m, c.offset + 60, 10), c.code) << c.offset;
  }
  int32_t waves[4];
  std::memcpy(waves, reinterpret_cast<const uint8_t*>(&m) + 9224, sizeof waves);
  EXPECT_EQ(waves[0], 365);
  EXPECT_EQ(waves[3], 625);
  // Only the asked blocks are read: seven condenser positions, four light-path positions.
  int condenser = 0, turret = 0;
  for (const auto& a : body.asked) condenser += a.rfind("1904,", 0) == 0, turret += a.rfind("1908,", 0) == 0;
  EXPECT_EQ(condenser, 7);
  EXPECT_EQ(turret, 0);
}

TEST(MicMetadataReader, PrismMultipliersTurnRomanAndBack) {
  struct Case {
    std::u16string arabic, roman;
  } cases[] = {{u"20x3-A", u"20xIII-A"}, {u"100x8-A", u"100xVIII-A"}, {u"x1x2", u"xIx2"}, {u"N2", u"N2"}};
  for (const Case& c : cases) {
    ObjectiveRecord o{};
    for (size_t i = 0; i < c.arabic.size(); ++i) o.prismCode2[i] = c.arabic[i];
    RomanizeObjectiveTexts(&o);
    EXPECT_EQ(Str(o.prismCode2), c.roman);
    EXPECT_EQ(o.count, 1);
    EXPECT_EQ(o.zlkStatus, 1);
    ArabizeObjectiveTexts(&o);
    EXPECT_EQ(Str(o.prismCode2), c.arabic);
  }
}

TEST(MicMetadataReader, OnlyWhatDiffersIsWritten) {
  MIC_METADATA cache{};
  auto put = [](MIC_METADATA& m, size_t offset, const std::u16string& text) {
    auto* p = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(&m) + offset);
    for (size_t i = 0; i < text.size(); ++i) p[i] = text[i];
  };
  put(cache, 1544, u"Ring A");
  put(cache, 1544 + 60, u"RA");
  const int32_t waves[4] = {365, 470, 555, 625};
  std::memcpy(reinterpret_cast<uint8_t*>(&cache) + 9224, waves, sizeof waves);

  struct Case {
    const char* name;
    std::function<void(MIC_METADATA&)> change;
    std::vector<std::string> commands;
    int result;
  };
  const Case cases[] = {
      {"same as the cache", [](MIC_METADATA&) {}, {}, 0},
      {"one condenser name",
       [&](MIC_METADATA& m) { put(m, 1544 + 80, u"Ring B"), put(m, 1544 + 80 + 60, u"RB"); },
       {"1104,2," + Pad("Ring B", 30) + "," + Pad("RB", 10)},
       0},
      {"wavelengths",
       [](MIC_METADATA& m) {
         const int32_t w[4] = {400, 470, 555, 625};
         std::memcpy(reinterpret_cast<uint8_t*>(&m) + 9224, w, sizeof w);
       },
       {"1134,400,470,555,625"},
       0},
      {"an objective, then the focus correction",
       [&](MIC_METADATA& m) {
         ObjectiveRecord o{};
         const std::u16string code = u"OBJ1";
         for (size_t i = 0; i < code.size(); ++i) o.code[i] = code[i];
         o.magnification = 40, o.aperture = 0.95, o.count = 1;
         const std::u16string prism = u"N2xIII";
         for (size_t i = 0; i < prism.size(); ++i) o.prismCode[i] = prism[i];
         std::memcpy(reinterpret_cast<uint8_t*>(&m) + 8 + 192, &o, sizeof o);
       },
       {"1100,2,OBJ1,400,950,1,,,,,1", "1138,2,0,0,,,,N2x3,,,0,", "1220,9"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MIC_METADATA record = cache, kept = cache;
    c.change(record);
    ScriptedAnswers body;
    EXPECT_EQ(body.Reader().Write(kOpticsBlockBits, record, &kept), c.result);
    EXPECT_EQ(body.commands, c.commands);
    // What the body took is now the cache: writing again sends nothing.
    ScriptedAnswers again;
    EXPECT_EQ(again.Reader().Write(kOpticsBlockBits, record, &kept), 0);
    EXPECT_TRUE(again.commands.empty());
  }

  // A refused position keeps its old cached value and is the result.
  MIC_METADATA record = cache, kept = cache;
  put(record, 1544, u"Ring Z");
  ScriptedAnswers body;
  body.refused["1104,1," + Pad("Ring Z", 30) + "," + Pad("RA", 10)] = -8;
  EXPECT_EQ(body.Reader().Write(kOpticsBlockBits, record, &kept), -8);
  EXPECT_EQ(Slot(kept, 1544, 30), u"Ring A");
}

namespace {
class MicMetadata : public ka7::testing::LinkTest {};
}  // namespace

TEST_F(MicMetadata, ExportsAgainstTheStandInBody) {
  CMicDevice dev;
  MIC_METADATA m{};
  m.uiMetaDataUsageMask = KA7_USAGE_MASK(3);
  EXPECT_EQ(dev.MIC_MetadataGet(nullptr), -6);
  EXPECT_EQ(dev.MIC_MetadataSet(nullptr), -6);
  EXPECT_EQ(dev.MIC_MetadataGet(&m), -9);
  EXPECT_EQ(dev.MIC_MetadataSet(&m), -9);

  int32_t count = -1;
  uint32_t* types = nullptr;
  ASSERT_EQ(dev.MIC_GetDeviceList(&count, &types), 0);
  uint64_t acc = 0;
  char16_t msg[64];
  ASSERT_EQ(dev.MIC_Open(0, &acc, 64, msg, true), 0);

  // The host gets the cached block as the open read it.
  const MIC_METADATA cache = dev.MetadataCacheCopy();
  MIC_METADATA got{};
  std::memset(&got, 0x5A, sizeof got);
  got.uiMetaDataUsageMask = KA7_USAGE_MASK(3);
  ASSERT_EQ(dev.MIC_MetadataGet(&got), 0);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&got) + 1544, reinterpret_cast<const uint8_t*>(&cache) + 1544, 640),
            0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&got)[2184], 0x5A);  // turret 1 not asked: untouched

  // A changed condenser position is written and kept.
  MIC_METADATA set = cache;
  set.uiMetaDataUsageMask = KA7_USAGE_MASK(3);
  const std::u16string name = u"New ring";
  auto* slot = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(&set) + 1544 + 80);
  for (size_t i = 0; i < 30; ++i) slot[i] = i < name.size() ? name[i] : 0;
  EXPECT_EQ(dev.MIC_MetadataSet(&set), 0);
  EXPECT_EQ(Slot(dev.MetadataCacheCopy(), 1544 + 80, 30), name);

  // Bits that name no block are passed over; equipment and control modes are served.
  struct {
    uint64_t mask;
    int set, get;
  } cases[] = {{KA7_USAGE_MASK(21), 0, 0},
               {MIC_METADATA_MASK_EQUIPMENT_CONTROL, 0, 0},
               {KA7_USAGE_MASK(3) | KA7_USAGE_MASK(63), 0, 0},
               {KA7_USAGE_MASK(28) | KA7_USAGE_MASK(31), 0, 0},  // no stage on the stand-in: nothing to do
               {0, 0, 0}};
  for (const auto& c : cases) {
    MIC_METADATA r = set;
    r.uiMetaDataUsageMask = c.mask;
    EXPECT_EQ(dev.MIC_MetadataSet(&r), c.set) << std::hex << c.mask;
    EXPECT_EQ(dev.MIC_MetadataGet(&r), c.get) << std::hex << c.mask;
  }
  EXPECT_EQ(dev.MIC_Close(), 0);
}

namespace {

std::pair<int32_t, int32_t> Pair(const MIC_METADATA& m, size_t offset) {
  int32_t v[2];
  std::memcpy(v, reinterpret_cast<const uint8_t*>(&m) + offset, sizeof v);
  return {v[0], v[1]};
}

void SetPair(MIC_METADATA& m, size_t offset, int32_t lo, int32_t hi) {
  const int32_t v[2] = {lo, hi};
  std::memcpy(reinterpret_cast<uint8_t*>(&m) + offset, v, sizeof v);
}

uint64_t AccMask(std::initializer_list<int> bits) {
  uint64_t m = 0;
  for (int b : bits) m |= uint64_t{1} << b;
  return m;
}

}  // namespace

TEST(MicMetadataRanges, PhysicalRangesFromDefaultsAndTheBody) {
  ScriptedAnswers body;
  body.refused["2880"] = -9;
  body.answers["2883"] = "1,5";
  body.answers["28B0"] = "1,2";
  body.answers["28C8"] = "1,2";
  body.answers["28CA"] = "1,2";
  body.answers["28B7"] = "0,4095";
  body.answers["28B6"] = "0,1";
  body.answers["2888"] = "1,3";  // never asked: no condenser
  MIC_METADATA m{};
  body.Reader().ReadPhysicalRanges(AccMask({2, 9, 10, 21}), 1, &m);
  struct Case {
    const char* name;
    size_t offset;
    std::pair<int32_t, int32_t> expected;
  } cases[] = {
      {"X stage default", 9240, {-570000, 570000}},
      {"nosepiece from the second query", 9264, {1, 5}},
      {"condenser not mounted keeps its default", 9272, {1, 7}},
      {"epi shutter, one less at both ends", 9376, {0, 1}},
      {"dia shutter shares the answer", 9384, {0, 1}},
      {"aux shutter shares the answer", 9392, {0, 1}},
      {"ZLK switch, one less", 9352, {0, 1}},
      {"ZLK mirror", 9368, {1, 2}},
      {"dia lamp of type 1", 9408, {0, 4095}},
      {"correction collar default", 9504, {-4960, 4960}},
      {"second table", 10344, {0, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(Pair(m, c.offset), c.expected) << c.name;
  EXPECT_EQ(std::count(body.asked.begin(), body.asked.end(), "2888"), 0);
}

TEST(MicMetadataRanges, LogicalLimitsAreReadAndWrittenWithTheirGuards) {
  ScriptedAnswers body;
  body.answers["1B04"] = "900000";
  body.answers["1A08"] = "500000";
  body.answers["1B08"] = "-500000";
  MIC_METADATA cache{};
  body.Reader().ReadPhysicalRanges(0, 0, &cache);
  EXPECT_EQ(body.Reader().ReadLogicalRanges(AccMask({28, 30}), &cache), 0);
  EXPECT_EQ(Pair(cache, kZRangeLog), (std::pair<int32_t, int32_t>{0, 900000}));  // lower: the physical minimum
  EXPECT_EQ(Pair(cache, kXRangeLog), (std::pair<int32_t, int32_t>{-500000, 500000}));
  EXPECT_EQ(Pair(cache, kYRangeLog), (std::pair<int32_t, int32_t>{0, 0}));  // not asked

  struct Case {
    const char* name;
    uint64_t mask;
    std::function<void(MIC_METADATA&)> change;
    int states[3];  // Z, X, Y move states
    std::vector<std::string> commands;
    int result;
  };
  const Case cases[] = {
      {"unchanged limits send nothing", AccMask({28, 29, 30}), [](MIC_METADATA&) {}, {0, 0, 0}, {}, 0},
      {"new X upper limit",
       AccMask({28}),
       [](MIC_METADATA& m) { SetPair(m, kXRangeLog, -500000, 400000); },
       {0, 0, 0},
       {"1208,400000"},
       0},
      {"X at its upper limit refuses a new upper limit",
       AccMask({28}),
       [](MIC_METADATA& m) { SetPair(m, kXRangeLog, -500000, 400000); },
       {0, 1, 0},
       {},
       -10},
      {"Y only together with X",
       AccMask({29}),
       [](MIC_METADATA& m) { SetPair(m, kYRangeLog, -1, 1); },
       {0, 0, 0},
       {},
       0},
      {"Y with X",
       AccMask({28, 29}),
       [](MIC_METADATA& m) { SetPair(m, kYRangeLog, -1, 1); },
       {0, 0, 0},
       {"120C,1", "130C,-1"},
       0},
      {"Z at a limit", AccMask({30}), [](MIC_METADATA& m) { SetPair(m, kZRangeLog, 0, 800000); }, {2, 0, 0}, {}, -10},
      {"Z upper limit", AccMask({30}), [](MIC_METADATA& m) { SetPair(m, kZRangeLog, 0, 800000); }, {0, 0, 0},
       {"1304,800000"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MIC_METADATA record = cache, kept = cache;
    c.change(record);
    ScriptedAnswers writer;
    EXPECT_EQ(writer.Reader().WriteLogicalRanges(c.mask, record, &kept, c.states), c.result);
    EXPECT_EQ(writer.commands, c.commands);
    if (c.result != 0) {
      EXPECT_EQ(std::memcmp(&kept, &cache, sizeof kept), 0);  // refused: the cache is unchanged
    }
  }

  // A host asking for the ranges gets the physical block only with bit 31.
  MIC_METADATA out{};
  CopyRanges(AccMask({28}), cache, &out);
  EXPECT_EQ(Pair(out, kXRangeLog), Pair(cache, kXRangeLog));
  EXPECT_EQ(Pair(out, 9240), (std::pair<int32_t, int32_t>{0, 0}));
  CopyRanges(AccMask({31}), cache, &out);
  EXPECT_EQ(Pair(out, 9240), Pair(cache, 9240));
}
