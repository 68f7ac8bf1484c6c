// Optics metadata: answers of the body parsed into the record's blocks, writes of
// what differs from the cache, and the metadata exports against the stand-in body.
#include "Ka7UsageBits.h"
#include "Logger.h"
#include "MetadataReader.h"
#include "MicDevice.h"
#include "MicDeviceBase.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace ka7::driver;

namespace {

// Stands in for the body: answers and refusals are looked up by the exact text sent, and each
// query or command is logged in order, also when it is refused. The reader's two callbacks hold a
// pointer to this struct, so it must outlive the reader it hands out.
struct ScriptedAnswers {
  std::map<std::string, std::string> answers;
  std::map<std::string, int> refused;
  std::vector<std::string> asked, commands;
  MetadataReader Reader() {
    return MetadataReader(
        [this](const std::string& text, std::string* answer) {
          asked.push_back(text);
          // A refusal wins over a scripted answer for the same text and leaves the answer string
          // as the caller passed it.
          if (auto it = refused.find(text); it != refused.end()) return it->second;
          // A query nobody scripted succeeds with an empty text, so a test lists just the answers
          // it is about.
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

// Stops at the first zero or at the array's end, so a field filled to its last character, with no
// terminator, is still read in full.
template <size_t N>
std::u16string Str(const char16_t (&t)[N]) {
  std::u16string s;
  for (size_t i = 0; i < N && t[i]; ++i) s += t[i];
  return s;
}

// The offset counts bytes but chars counts 16-bit characters: a name of 30 characters takes 60
// bytes, which is why the code of the same record is read at offset + 60.
std::u16string Slot(const MIC_METADATA& m, size_t offset, size_t chars) {
  const auto* p = reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(&m) + offset);
  std::u16string s;
  for (size_t i = 0; i < chars && p[i]; ++i) s += p[i];
  return s;
}

// Objective records start at byte 8 and n counts from 1, so n = 1 reads at 8 and n = 2 one record
// further. Copying the bytes out avoids a typed pointer into the middle of the record.
ObjectiveRecord Objective(const MIC_METADATA& m, int n) {
  ObjectiveRecord o;
  std::memcpy(&o, reinterpret_cast<const uint8_t*>(&m) + 8 + (n - 1) * sizeof o, sizeof o);
  return o;
}

// The text must not be longer than n: the subtraction is unsigned and would wrap to a huge count.
// Lengths are in bytes, so a name in UTF-8 gets fewer blanks than its letters suggest.
std::string Pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

}  // namespace

TEST(MicMetadataReader, AnswersFillTheBlocks) {
  ScriptedAnswers body;
  // Magnification travels in tenths and aperture in thousandths: 100 must come out as 10.0 and
  // 1450 as 1.45.
  body.answers["1900,1"] = "1,CFI60ABC,100,1450,2,Plan Apo,0.13,OFN,Oil,0";
  // A second query completes the same objective: after the position come the count, the condition
  // flags, the phase ring and, further on, the two prism codes, a number and the modulation text.
  // The prism codes arrive with an Arabic multiplier.
  body.answers["1938,1"] = "1,1,12,Ph3,PhL,D,N2x3-A,E,20x3-A,5,MC";
  // Asked for position 3, the body names position 4 in its answer. The text has to land in the
  // slot that was asked for, while the mismatch still shows in the result.
  body.answers["1904,3"] = "4," + Pad("Phase ring 1", 30) + "," + Pad("PH1", 10);
  body.answers["1918,2"] = "2," + Pad("Eyepiece 100", 30) + "," + Pad("EYE", 10);
  body.answers["1934"] = "365,470,555,625";
  body.refused["1904,5"] = -8;
  MIC_METADATA m{};
  const int r = body.Reader().Read(
      kOpticsBlockBits & (KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES) | KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES) |
                          KA7_USAGE_MASK(KA7_META_BIT_LIGHTPATH_NAMES) | KA7_USAGE_MASK(KA7_META_BIT_LED_WAVELENGTHS)),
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
  // The 3 after the x turns Roman; the 2 before it belongs to the name and stays.
  EXPECT_EQ(Str(o.prismCode), u"N2xIII-A");
  EXPECT_EQ(Str(o.prismCode2), u"20xIII-A");
  EXPECT_EQ(o.value180, 5);
  EXPECT_EQ(Str(o.modulationText), u"MC");

  // A name record is 80 bytes, 30 characters of name and 10 of code at two bytes each. Condenser
  // position 3 therefore starts at 1544 + 160 = 1704 and light-path position 2 at 4744 + 80 =
  // 4824.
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
  // The four wavelengths are 32-bit numbers side by side from byte 9224 to 9239. Checking the
  // first and the last shows that the answer was split in order and to its end.
  int32_t waves[4];
  std::memcpy(waves, reinterpret_cast<const uint8_t*>(&m) + 9224, sizeof waves);
  EXPECT_EQ(waves[0], 365);
  EXPECT_EQ(waves[3], 625);
  // Only the asked blocks are read: seven condenser positions, four light-path positions.
  int condenser = 0, turret = 0;
  // Searching backwards from position 0 is a prefix test, so each sum counts the queries of one
  // kind whatever position they ask for. The turret names were not in the mask, so their count
  // must stay zero.
  for (const auto& a : body.asked) condenser += a.rfind("1904,", 0) == 0, turret += a.rfind("1908,", 0) == 0;
  EXPECT_EQ(condenser, 7);
  EXPECT_EQ(turret, 0);
}

// Takes each code to Roman and back, so a change to one direction alone fails here. In x1x2 the
// first multiplier is converted and the last 2 is left; N2 has no x and passes unchanged.
TEST(MicMetadataReader, PrismMultipliersTurnRomanAndBack) {
  struct Case {
    std::u16string arabic, roman;
  } cases[] = {{u"20x3-A", u"20xIII-A"}, {u"100x8-A", u"100xVIII-A"}, {u"x1x2", u"xIx2"}, {u"N2", u"N2"}};
  for (const Case& c : cases) {
    ObjectiveRecord o{};
    for (size_t i = 0; i < c.arabic.size(); ++i) o.prismCode2[i] = c.arabic[i];
    RomanizeObjectiveTexts(&o);
    EXPECT_EQ(Str(o.prismCode2), c.roman);
    // The record was zeroed before the call, so the conversion itself raises the count and the
    // status to 1. A zero in these two fields does not survive it.
    EXPECT_EQ(o.count, 1);
    EXPECT_EQ(o.zlkStatus, 1);
    ArabizeObjectiveTexts(&o);
    EXPECT_EQ(Str(o.prismCode2), c.arabic);
  }
}

TEST(MicMetadataReader, OnlyWhatDiffersIsWritten) {
  MIC_METADATA cache{};
  // Writes no terminating zero. That holds here because each text goes into a zeroed slot or
  // replaces one of the same length; a shorter text would keep the tail of the old one.
  auto put = [](MIC_METADATA& m, size_t offset, const std::u16string& text) {
    auto* p = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(&m) + offset);
    for (size_t i = 0; i < text.size(); ++i) p[i] = text[i];
  };
  put(cache, 1544, u"Ring A");
  put(cache, 1544 + 60, u"RA");
  const int32_t waves[4] = {365, 470, 555, 625};
  std::memcpy(reinterpret_cast<uint8_t*>(&cache) + 9224, waves, sizeof waves);

  // Each case changes a copy of the cache and lists the exact commands that difference must
  // produce, in order. The comparison covers the whole list, so an extra or a missing command
  // fails as well.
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
         // Goes to position 2, at byte 8 + 192, which is why both objective commands carry a 2.
         // The focus correction, 1220, must follow them; the condenser and wavelength cases expect
         // no such command.
         ObjectiveRecord o{};
         const std::u16string code = u"OBJ1";
         for (size_t i = 0; i < code.size(); ++i) o.code[i] = code[i];
         // Scaled the opposite way from reading: 40 is sent as 400 and 0.95 as 950.
         o.magnification = 40, o.aperture = 0.95, o.count = 1;
         // Stored in Roman, sent in Arabic: the command 1138 carries N2x3.
         const std::u16string prism = u"N2xIII";
         for (size_t i = 0; i < prism.size(); ++i) o.prismCode[i] = prism[i];
         std::memcpy(reinterpret_cast<uint8_t*>(&m) + 8 + 192, &o, sizeof o);
       },
       {"1100,2,OBJ1,400,950,1,,,,,1", "1138,2,0,0,,,,N2x3,,,0,", "1220,9"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both copies start equal, so whatever the case changes is the whole difference the write can
    // find. The write also updates the second copy, which the repeat below depends on.
    MIC_METADATA record = cache, kept = cache;
    c.change(record);
    ScriptedAnswers body;
    EXPECT_EQ(body.Reader().Write(kOpticsBlockBits, record, &kept), c.result);
    EXPECT_EQ(body.commands, c.commands);
    // What the body took is now the cache: writing again sends nothing.
    ScriptedAnswers again;
    // Uses a fresh script, so its command list starts empty and shows just what the second write
    // sends.
    EXPECT_EQ(again.Reader().Write(kOpticsBlockBits, record, &kept), 0);
    EXPECT_TRUE(again.commands.empty());
  }

  // A refused position keeps its old cached value and is the result.
  MIC_METADATA record = cache, kept = cache;
  put(record, 1544, u"Ring Z");
  ScriptedAnswers body;
  // The refusal is found by the full command text. It includes the unchanged code RA, because a
  // position is sent whole even when just its name differs.
  body.refused["1104,1," + Pad("Ring Z", 30) + "," + Pad("RA", 10)] = -8;
  EXPECT_EQ(body.Reader().Write(kOpticsBlockBits, record, &kept), -8);
  // With the old name still in the cache, the position goes on differing from the record, so a
  // later write tries it again.
  EXPECT_EQ(Slot(kept, 1544, 30), u"Ring A");
}

// The body keeps 30 bytes of a name and 10 of a code: a longer text is sent cut
// between characters, and what a host reads back from the cache is what the
// body keeps, so that writing the same record again sends nothing.
TEST(MicMetadataReader, NamesAndCodesLongerThanTheirFieldsAreCutBetweenCharacters) {
  auto repeat = [](const std::u16string& s, int n) {
    std::u16string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Gives the bytes expected on the wire. Field limits and padding count these bytes, not
  // characters.
  auto utf8 = [](const std::u16string& s) { return ka7::log::Narrow(s.c_str()); };
  // The accented letter takes two bytes in UTF-8, so 30 of them are 60 bytes and 15 fill the name.
  // An x with ten three-byte letters is 31 bytes: the tenth is dropped whole, leaving 28 bytes and
  // two blanks. In the code field x with three such letters is exactly 10 bytes, and five two-byte
  // letters are 10 as well.
  struct Case {
    const char* what;
    std::u16string name, code;          // as the host gives them
    std::u16string keptName, keptCode;  // as the body keeps them
  } cases[] = {
      {"thirty two-byte letters", repeat(u"\u00e9", 30), u"E", repeat(u"\u00e9", 15), u"E"},
      {"a three-byte letter across the end", u"x" + repeat(u"\u65e5", 10), u"X", u"x" + repeat(u"\u65e5", 9), u"X"},
      {"a code of three-byte letters", u"Name", u"x" + repeat(u"\u65e5", 9), u"Name", u"x" + repeat(u"\u65e5", 3)},
      {"a code of two-byte letters", u"Name", repeat(u"\u00e9", 7), u"Name", repeat(u"\u00e9", 5)},
      {"ASCII that fits", repeat(u"A", 30), repeat(u"B", 10), repeat(u"A", 30), repeat(u"B", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MIC_METADATA cache{}, record{};
    // Points at condenser position 2. The pointer counts characters, so slot + 30 is the code, 60
    // bytes further on.
    auto* slot = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(&record) + 1544 + 80);
    // Copying adds no terminator. The zeroed record ends the shorter names, and a name of 30
    // characters runs right up to the code, so readers must stop at the field's length.
    c.name.copy(slot, c.name.size());
    c.code.copy(slot + 30, c.code.size());
    ScriptedAnswers body;
    ASSERT_EQ(body.Reader().Write(KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES), record, &cache), 0);
    ASSERT_EQ(body.commands.size(), 1u);
    // Padding is worked out from the cut text in bytes: 28 bytes of name get two blanks, while 15
    // two-byte letters get none.
    EXPECT_EQ(body.commands[0], "1104,2," + Pad(utf8(c.keptName), 30) + "," + Pad(utf8(c.keptCode), 10));
    EXPECT_EQ(Slot(cache, 1544 + 80, 30), c.keptName);
    EXPECT_EQ(Slot(cache, 1544 + 80 + 60, 10), c.keptCode);
    ScriptedAnswers again;
    EXPECT_EQ(again.Reader().Write(KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES), record, &cache), 0);
    // The message is evaluated just when the check fails, that is when there is a first command to
    // show.
    EXPECT_TRUE(again.commands.empty()) << again.commands.front();
  }

  // An objective's texts the same way: its code keeps 8 bytes.
  MIC_METADATA cache{}, record{};
  ObjectiveRecord o{};
  // One A and four two-byte letters are 9 bytes, one too many for the field. Cutting at 8 would
  // split the last letter, so three letters stay and 7 bytes are sent.
  const std::u16string code = u"A" + repeat(u"\u00e9", 4);  // 9 bytes
  code.copy(o.code, code.size());
  o.magnification = 10, o.aperture = 0.3, o.count = 1;
  std::memcpy(reinterpret_cast<uint8_t*>(&record) + 8, &o, sizeof o);
  ScriptedAnswers body;
  ASSERT_EQ(body.Reader().Write(KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES), record, &cache), 0);
  ASSERT_FALSE(body.commands.empty());
  // Compares the start of the first command, up to the magnification of 10 sent as 100. What
  // follows, in this command and in later ones, is left to the other tests.
  EXPECT_EQ(body.commands[0].rfind("1100,1," + utf8(u"A" + repeat(u"\u00e9", 3)) + ",100,", 0), 0u) << body.commands[0];
  EXPECT_EQ(Str(Objective(cache, 1).code), u"A" + repeat(u"\u00e9", 3));
}

namespace {
class MicMetadata : public ka7::testing::LinkTest {};
}  // namespace

TEST_F(MicMetadata, ExportsAgainstTheStandInBody) {
  CMicDevice dev;
  MIC_METADATA m{};
  m.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES);
  // A null record is refused with -6 even though nothing is open, so that check comes before the
  // one for an open device. A proper record gives -9 until the open has succeeded.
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
  // Fills the record with a marker byte, so that whatever the get leaves alone can be recognised.
  // The mask is set afterwards because the fill overwrites it too.
  std::memset(&got, 0x5A, sizeof got);
  got.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES);
  ASSERT_EQ(dev.MIC_MetadataGet(&got), 0);
  // 640 bytes are eight records of 80. The block ends at 1544 + 640 = 2184, the very byte checked
  // next, so a copy running one byte too far would be caught.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&got) + 1544, reinterpret_cast<const uint8_t*>(&cache) + 1544, 640),
            0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&got)[2184], 0x5A);  // turret 1 not asked: untouched

  // A changed condenser position is written and kept.
  MIC_METADATA set = cache;
  // The rest of the record equals the cache, so position 2 is the one difference within the block
  // being set.
  set.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES);
  const std::u16string name = u"New ring";
  auto* slot = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(&set) + 1544 + 80);
  // Zeroes the rest of the field. Without that, the end of a longer name read at the open would
  // stay behind the new one.
  for (size_t i = 0; i < 30; ++i) slot[i] = i < name.size() ? name[i] : 0;
  EXPECT_EQ(dev.MIC_MetadataSet(&set), 0);
  EXPECT_EQ(Slot(dev.MetadataCacheCopy(), 1544 + 80, 30), name);

  // Bits that name no block are passed over; equipment and control modes are served.
  struct {
    uint64_t mask;
    int set, get;
  } cases[] = {{KA7_USAGE_MASK(21), 0, 0},
               {MIC_METADATA_MASK_EQUIPMENT_CONTROL, 0, 0},
               {KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES) | KA7_USAGE_MASK(63), 0, 0},
               {KA7_USAGE_MASK(KA7_META_BIT_X_SOFT_LIMIT) | KA7_USAGE_MASK(KA7_MIC_META_BIT_PHYSICAL_RANGES), 0,
                0},  // no stage on the stand-in: nothing to do
               {0, 0, 0}};
  for (const auto& c : cases) {
    // Each case takes a fresh copy, because the get writes into the record it is given.
    MIC_METADATA r = set;
    r.uiMetaDataUsageMask = c.mask;
    EXPECT_EQ(dev.MIC_MetadataSet(&r), c.set) << std::hex << c.mask;
    EXPECT_EQ(dev.MIC_MetadataGet(&r), c.get) << std::hex << c.mask;
  }
  EXPECT_EQ(dev.MIC_Close(), 0);
}

namespace {

// A range is two 32-bit numbers side by side, the lower end first. The offset is in bytes from the
// start of the record.
std::pair<int32_t, int32_t> Pair(const MIC_METADATA& m, size_t offset) {
  int32_t v[2];
  std::memcpy(v, reinterpret_cast<const uint8_t*>(&m) + offset, sizeof v);
  return {v[0], v[1]};
}

void SetPair(MIC_METADATA& m, size_t offset, int32_t lo, int32_t hi) {
  const int32_t v[2] = {lo, hi};
  std::memcpy(reinterpret_cast<uint8_t*>(&m) + offset, v, sizeof v);
}

// Builds a mask from bit numbers, which must lie in 0 to 63: 28 and 30 give 0x50000000. The
// shifted 1 is 64 bits wide so that bits above 31 work too.
uint64_t AccMask(std::initializer_list<int> bits) {
  uint64_t m = 0;
  for (int b : bits) m |= uint64_t{1} << b;
  return m;
}

}  // namespace

TEST(MicMetadataRanges, PhysicalRangesFromDefaultsAndTheBody) {
  ScriptedAnswers body;
  // With the first nosepiece query refused, the range must come from 2883, whose answer 1,5 is the
  // one expected below.
  body.refused["2880"] = -9;
  body.answers["2883"] = "1,5";
  body.answers["28B0"] = "1,2";
  body.answers["28C8"] = "1,2";
  body.answers["28CA"] = "1,2";
  body.answers["28B7"] = "0,4095";
  // The lamp case expects 0,4095 from the answer above. Taking this one for lamp type 1 would fail
  // it.
  body.answers["28B6"] = "0,1";
  body.answers["2888"] = "1,3";  // never asked: no condenser
  MIC_METADATA m{};
  // The mask of mounted units decides which queries are sent. Units missing from it are not asked
  // about and keep their default range, as the condenser does with 1 to 7.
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
  // The scripted answer 1,2 is stored in two ways: as 0 to 1 for the shutters and the switch,
  // which count from zero, and unchanged as 1 to 2 for the mirror.
  for (const Case& c : cases) EXPECT_EQ(Pair(m, c.offset), c.expected) << c.name;
  EXPECT_EQ(std::count(body.asked.begin(), body.asked.end(), "2888"), 0);
}

TEST(MicMetadataRanges, LogicalLimitsAreReadAndWrittenWithTheirGuards) {
  ScriptedAnswers body;
  body.answers["1B04"] = "900000";
  body.answers["1A08"] = "500000";
  body.answers["1B08"] = "-500000";
  MIC_METADATA cache{};
  // Has to run first: with an empty mask it fills the physical ranges from their defaults, and the
  // logical read falls back on those where the body gives no limit.
  body.Reader().ReadPhysicalRanges(0, 0, &cache);
  EXPECT_EQ(body.Reader().ReadLogicalRanges(AccMask({28, 30}), &cache), 0);
  EXPECT_EQ(Pair(cache, kZRangeLog), (std::pair<int32_t, int32_t>{0, 900000}));  // lower: the physical minimum
  EXPECT_EQ(Pair(cache, kXRangeLog), (std::pair<int32_t, int32_t>{-500000, 500000}));
  // An axis outside the mask is left alone. Its pair stays zero and does not take the physical
  // range, unlike an axis whose queries fail.
  EXPECT_EQ(Pair(cache, kYRangeLog), (std::pair<int32_t, int32_t>{0, 0}));  // not asked
  {
    // Two failed queries give the last failure (-10 | -4 would be -2), and keep the physical values.
    ScriptedAnswers failing;
    // The upper limit is asked first and the lower second, so the -4 of the lower one is the last
    // failure.
    failing.refused["1A0C"] = -10;
    failing.refused["1B0C"] = -4;
    MIC_METADATA m = cache;
    EXPECT_EQ(failing.Reader().ReadLogicalRanges(AccMask({29}), &m), -4);
    EXPECT_EQ(Pair(m, kYRangeLog), (std::pair<int32_t, int32_t>{-375000, 375000}));
  }

  struct Case {
    const char* name;
    uint64_t mask;
    std::function<void(MIC_METADATA&)> change;
    // In these cases 1 means at the upper limit and 2 at the lower. For Y, state 1 blocks just the
    // upper value, so a new lower one is still sent; Z in state 2 refuses a new upper limit too.
    int states[3];  // Z, X, Y move states
    std::vector<std::string> commands;
    int result;
  };
  // Each case starts from the limits read above: X from -500000 to 500000, Y 0 to 0, Z 0 to
  // 900000. A pair of -1 and 1 for Y therefore changes both ends and sends two commands, the upper
  // first, while -1 and 0 changes the lower end alone.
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
      {"Y alone is written too",
       AccMask({29}),
       [](MIC_METADATA& m) { SetPair(m, kYRangeLog, -1, 1); },
       {0, 0, 0},
       {"120C,1", "130C,-1"},
       0},
      {"Y at its upper limit refuses like X",
       AccMask({29}),
       [](MIC_METADATA& m) { SetPair(m, kYRangeLog, -1, 1); },
       {0, 0, 1},
       {"130C,-1"},
       -10},
      {"Y at its lower limit refuses the lower value",
       AccMask({28, 29}),
       [](MIC_METADATA& m) { SetPair(m, kYRangeLog, -1, 0); },
       {0, 0, 2},
       {},
       -10},
      {"X refused, then a body refusal: the last failure, not the two or-ed",
       AccMask({28, 29}),
       [](MIC_METADATA& m) {
         // X is stopped by its move state with -10 before anything is sent. Y then goes out and
         // the body refuses it with -4, so the later of the two is returned.
         SetPair(m, kXRangeLog, -500000, 400000);
         SetPair(m, kYRangeLog, 0, 7);
       },
       {0, 1, 0},
       {"120C,7"},
       -4},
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
    // Set for all cases, but it matches just the one that tries 7 as the upper Y limit.
    writer.refused["120C,7"] = -4;
    EXPECT_EQ(writer.Reader().WriteLogicalRanges(c.mask, record, &kept, c.states), c.result);
    EXPECT_EQ(writer.commands, c.commands);
    // Applies where nothing was sent. When one end is refused and the other accepted, the accepted
    // value may enter the cache, so the whole record can't be compared there.
    if (c.result != 0 && c.commands.empty()) {
      EXPECT_EQ(std::memcmp(&kept, &cache, sizeof kept), 0);  // refused: the cache is unchanged
    }
  }

  // A host asking for the ranges gets the physical block only with bit 31.
  MIC_METADATA out{};
  CopyRanges(AccMask({28}), cache, &out);
  EXPECT_EQ(Pair(out, kXRangeLog), Pair(cache, kXRangeLog));
  // The physical pair stays at the zero it had in the output record, because bit 28 asks for the
  // logical X limits alone.
  EXPECT_EQ(Pair(out, 9240), (std::pair<int32_t, int32_t>{0, 0}));
  CopyRanges(AccMask({31}), cache, &out);
  EXPECT_EQ(Pair(out, 9240), Pair(cache, 9240));
}

namespace {

// A code longer than eight characters is cut and a shorter one is followed by zeros. The kind is
// kept apart from the code, so a full code needs no terminator.
EquipmentEntry Entry(const std::u16string& code, char16_t kind) {
  EquipmentEntry e{};
  for (size_t i = 0; i < code.size() && i < 8; ++i) e.code[i] = code[i];
  e.kind = kind;
  return e;
}

// Compares all bytes, including those behind the end of a short code, so leftovers of an older
// code count as a difference.
bool Same(const EquipmentEntry& a, const EquipmentEntry& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The item must have a row in the table: the result of the search is used unchecked, and numbers
// such as 5 or 19 have none.
void PutItem(MIC_METADATA& m, int item, const EquipmentEntry& e) {
  PutEquipmentEntry(&m, *TheEquipmentTable().Find(item), e);
}

EquipmentEntry ItemOf(const MIC_METADATA& m, int item) { return GetEquipmentEntry(m, *TheEquipmentTable().Find(item)); }

}  // namespace

TEST(MicEquipmentRecords, EntriesLandWhereTheLayoutSays) {
  struct Case {
    int item;
    size_t offset;
    int bit;
  } cases[] = {{11, 9656, 0}, {2, 9674, 1}, {13, 9728, 5}, {45, 9890, 23}, {0, 10070, 36}, {14, 10214, 45}, {77, 10268, 50}};
  // Offsets and bits do not run in step. An entry takes 18 bytes, so item 13 lies four entries
  // after item 11 at 9656 + 72 = 9728, yet its bit is 5. Neither may be worked out from the other.
  const EquipmentTable& table = TheEquipmentTable();
  for (const Case& c : cases) {
    const EquipmentRow* row = table.Find(c.item);
    ASSERT_NE(row, nullptr) << c.item;
    EXPECT_EQ(row->offset, c.offset) << c.item;
    EXPECT_EQ(row->bit, uint64_t{1} << c.bit) << c.item;
  }
  // Item numbers that name no slot have no row; 35 rows, none reaching the ranges after them.
  for (int item : {5, 19, 60, 97, 100}) EXPECT_EQ(table.Find(item), nullptr) << item;
  int used = 0;
  uint64_t bits = 0;
  for (const EquipmentRow& r : table.rows) {
    // Rows with a negative item are unused places in the table and are left out of the count.
    if (r.item < 0) continue;
    ++used;
    // Two rows with the same bit would make a host that asks for one item get or write the other
    // as well.
    EXPECT_EQ(bits & r.bit, 0u) << r.item;
    bits |= r.bit;
    // Checks the end of each entry and not just its start: item 77 starts at 10268 and ends at
    // 10286.
    EXPECT_LE(r.offset + sizeof(EquipmentEntry), kPhysicalRanges2);
  }
  EXPECT_EQ(used, 35);

  // A record's entry is the 18 bytes at its place: code in UTF-16, then the kind.
  MIC_METADATA m{};
  PutItem(m, 0, Entry(u"LAMP", u'3'));
  const auto* p = reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(&m) + 10070);
  EXPECT_EQ(std::u16string(p, p + 4), u"LAMP");
  // The code takes characters 0 to 7 whatever its length, so the kind is character 8 even after a
  // code of four.
  EXPECT_EQ(p[8], u'3');
}

TEST(MicEquipmentRecords, ReadAndWriteThroughTheBody) {
  ScriptedAnswers body;
  body.answers["1800,1"] = "1,LAMPCODE12,3";  // item 0: code cut to eight characters
  body.answers["1800,3"] = "3";                // item 2: no code, no kind
  body.refused["1800,12"] = -8;                // item 11
  body.answers["1800,14"] = "14,TURRET, ";     // item 13
  MIC_METADATA cache{}, record{};
  // These two items will fail to read. Old values are put in the cache first, so that keeping them
  // can be told from leaving the entry empty.
  PutItem(cache, 2, Entry(u"OLDCOND", u'4'));
  PutItem(cache, 11, Entry(u"OLDNOSE", u'2'));
  // Builds new records over the same script at each call, so the answers, refusals and logs carry
  // over between the steps below.
  auto reader = [&body] {
    return EquipmentRecords(
        [&body](const std::string& t, std::string* a) {
          body.asked.push_back(t);
          if (auto it = body.refused.find(t); it != body.refused.end()) return it->second;
          // An item without a script answers with an empty code and an empty kind. That is well
          // formed and reads as an empty entry, so the two scripted failures stay the only ones.
          auto it = body.answers.find(t);
          *a = it == body.answers.end() ? std::string("0,,") : it->second;
          return 0;
        },
        [&body](const std::string& t) {
          body.commands.push_back(t);
          auto it = body.refused.find(t);
          return it == body.refused.end() ? 0 : it->second;
        });
  };
  // The last failure is the result: the malformed answer of item 2, then the refusal of item 11.
  EXPECT_EQ(reader().Read(&record, &cache), -8);
  // One query for each row of the table: a failed item does not end the read.
  EXPECT_EQ(body.asked.size(), 35u);
  EXPECT_EQ(body.asked.front(), "1800,1");  // item 0 is slot 1 of the body
  EXPECT_TRUE(Same(ItemOf(record, 0), Entry(u"LAMPCODE", u'3')));
  EXPECT_TRUE(Same(ItemOf(cache, 0), Entry(u"LAMPCODE", u'3')));
  // A blank kind is kept as a blank and not turned into zero.
  EXPECT_TRUE(Same(ItemOf(cache, 13), Entry(u"TURRET", u' ')));
  // Items that failed keep what the cache had.
  EXPECT_TRUE(Same(ItemOf(cache, 2), Entry(u"OLDCOND", u'4')));
  EXPECT_TRUE(Same(ItemOf(cache, 11), Entry(u"OLDNOSE", u'2')));

  // Only the items of the usage mask are written; an accepted one becomes the cache's.
  MIC_METADATA set{};
  PutItem(set, 0, Entry(u"NEWLAMP", u'3'));
  PutItem(set, 2, Entry(u"COND", 0));
  PutItem(set, 11, Entry(u"NOSE", u'N'));
  PutItem(set, 13, Entry(u"SKIPPED", u'1'));
  // Bits 36, 1 and 0 are items 0, 2 and 11. Item 13 is filled in the record but its bit is
  // missing, so it must not be sent.
  set.uiEquipmentUsageMask = (uint64_t{1} << 36) | (uint64_t{1} << 1) | (uint64_t{1} << 0);
  body.refused["1000,12,NOSE,N"] = -1;
  EXPECT_EQ(reader().Write(set, &cache), -1);
  // The order is that of the items, not of their bits, and the number sent is the item plus one. A
  // kind of zero goes out as a blank so that the parameter is not empty.
  EXPECT_EQ(body.commands, (std::vector<std::string>{"1000,1,NEWLAMP,3", "1000,3,COND, ", "1000,12,NOSE,N"}));
  EXPECT_TRUE(Same(ItemOf(cache, 0), Entry(u"NEWLAMP", u'3')));
  // The cache takes the host's entry with its zero kind, not the blank that was sent for it.
  EXPECT_TRUE(Same(ItemOf(cache, 2), Entry(u"COND", 0)));
  EXPECT_TRUE(Same(ItemOf(cache, 11), Entry(u"OLDNOSE", u'2')));  // refused
  EXPECT_TRUE(Same(ItemOf(cache, 13), Entry(u"TURRET", u' ')));    // not asked

  // A code with a comma would become other parameters: refused, nothing sent.
  body.commands.clear();
  MIC_METADATA bad{};
  PutItem(bad, 0, Entry(u"A,B", u'1'));
  bad.uiEquipmentUsageMask = uint64_t{1} << 36;
  EXPECT_EQ(reader().Write(bad, &cache), -4);
  EXPECT_TRUE(body.commands.empty());
  MIC_METADATA none{};
  EXPECT_EQ(reader().Write(none, &cache), 0);
  EXPECT_TRUE(body.commands.empty());

  // What a host gets, and what a re-read finds changed.
  MIC_METADATA out{};
  std::memset(&out, 0x5A, sizeof out);
  // The rest of the output keeps its marker bytes, so a host's record is changed just at the items
  // it asks for.
  CopyEquipmentEntries(uint64_t{1} << 36, cache, &out);
  EXPECT_TRUE(Same(ItemOf(out, 0), Entry(u"NEWLAMP", u'3')));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&out)[9656], 0x5A);  // item 11 not asked
  MIC_METADATA other = cache;
  EXPECT_EQ(EquipmentDifferences(cache, other), 0u);
  PutItem(other, 13, Entry(u"TURRET", u'2'));  // the kind alone
  PutItem(other, 77, Entry(u"X", 0));
  // Each bit is that of the item in the table: 5 for item 13, whose code is the same and whose
  // kind alone differs, and 50 for item 77.
  EXPECT_EQ(EquipmentDifferences(cache, other), (uint64_t{1} << 5) | (uint64_t{1} << 50));
}

TEST(MicEquipmentRecords, KindsGiveTheBaseOfUnitsWithoutStatus) {
  CMicDevice dev;  // nothing open: no accessory reports, every unit takes its base
  struct Case {
    int item;
    char16_t kind;
    ControlUnit unit;
    int mode;
  } cases[] = {
      {11, 0, kCtlNosepiece, -1},   {11, u' ', kCtlNosepiece, -1},  {11, u'-', kCtlNosepiece, -1},
      {11, u'2', kCtlNosepiece, 2}, {2, u'4', kCtlCondenser, 2},    {12, u'1', kCtlTurret1, 2},
      {12, u'1', kCtlTurret1Shutter, 2}, {13, u'A', kCtlTurret2Shutter, 2}, {14, u'1', kCtlAnalyzerSlot, 2},
      {40, u'1', kCtlMosaMain1, 2}, {50, u'1', kCtlMosaMain2, 2},  {1, u'3', kCtlPolarizer, 2},
      {10, u'1', kCtlStage, 2},     {21, u'1', kCtlEyepieceCameraPort, 2},
      {2, u'-', kCtlCondenser, -1},
  };
  // A page of zeros reports no unit, which leaves the decision to the records.
  const uint8_t page1[64] = {};
  for (const Case& c : cases) {
    MIC_METADATA m{};
    PutItem(m, c.item, Entry(u"PART", c.kind));
    // The cache must be set before the modes are worked out, because the kinds are taken from it.
    dev.SetMetadataCache(m);
    dev.GetAccessoryControl(page1);
    EXPECT_EQ(dev.controlMode(c.unit), c.mode) << c.item << " kind " << static_cast<int>(c.kind);
  }
  // A page that reports the unit decides over its record; an unchanged result reports no change.
  MIC_METADATA m{};
  PutItem(m, 11, Entry(u"PART", u'2'));
  dev.SetMetadataCache(m);
  uint8_t motorized[64] = {};
  // Byte 4 of the page reports the nosepiece, which has bit 0 in the returned mask of changes.
  motorized[4] = 1;
  EXPECT_NE(dev.GetAccessoryControl(motorized) & 1u, 0u);
  EXPECT_EQ(dev.controlMode(kCtlNosepiece), 1);
  // The same page again changes nothing, so the mask is empty. A caller can use it to tell news
  // from repetition.
  EXPECT_EQ(dev.GetAccessoryControl(motorized), 0u);
  EXPECT_EQ(dev.GetAccessoryControl(page1), 1u);  // back to the base of its record
  EXPECT_EQ(dev.controlMode(kCtlNosepiece), 2);
}

namespace {

OpticsNameRecord NameRecord(const std::u16string& name, const std::u16string& code) {
  OpticsNameRecord r{};
  for (size_t i = 0; i < name.size() && i < 30; ++i) r.name[i] = name[i];
  for (size_t i = 0; i < code.size() && i < 10; ++i) r.code[i] = code[i];
  return r;
}

// Turret 1 starts at 2184 and any other number is taken as turret 2, at 2184 + 8 * 80 = 2824.
// Positions count from 1. The whole record is replaced, so an empty name clears the position, code
// included.
void PutTurretName(MIC_METADATA& m, int turret, int position, const std::u16string& name) {
  const OpticsNameRecord r = NameRecord(name, u"");
  std::memcpy(reinterpret_cast<uint8_t*>(&m) + (turret == 1 ? 2184 : 2824) + (position - 1) * 80, &r, sizeof r);
}

}  // namespace

TEST(MicAnalyzerLocator, FoundByNameAndReadFromTheTurret) {
  MIC_METADATA m{};
  // The pair at 9312 is the range of turret 2; the way back at its highest position is taken from
  // such a range further down.
  SetPair(m, 9296, 1, 6);
  SetPair(m, 9312, 1, 6);
  PutTurretName(m, 1, 2, u"Analyzer");
  PutTurretName(m, 2, 3, u"analyzer \x01");  // trailing blanks and control characters do not count

  MIC_METADATA onlyTurret1{};
  PutTurretName(onlyTurret1, 1, 4, u"ANALYZER");

  struct Case {
    const char* name;
    const MIC_METADATA* metadata;
    // Zero in both words turns the search off. The table covers which turret is searched first and
    // when the other is tried after it; a search of turret 2 alone ends with entry 0 here,
    // although turret 1 holds the name.
    int pref1, pref2;
    int list, entry;
  } cases[] = {
      {"no preference: not searched", &m, 0, 0, 0, 0},
      {"turret 1 first", &m, 1, 0, 1, 2},
      {"turret-1 word 1 wins", &m, 1, 2, 1, 2},
      {"turret 2 first", &m, 0, 1, 2, 3},
      {"turret 1 first on any other word", &m, 2, 0, 1, 2},
      {"turret 2, then turret 1 when its word is 0", &onlyTurret1, 0, 2, 1, 4},
      {"turret 2, then turret 1 when the turret-2 word is 1", &onlyTurret1, 2, 1, 1, 4},
      {"turret 2 alone otherwise", &onlyTurret1, 2, 2, 2, 0},
  };
  for (const Case& c : cases) {
    AnalyzerLocator a;
    // The name to look for stands in the code field of the reference record and is compared with
    // the name field of the turret positions.
    a.SetReference(7, NameRecord(u"", u"ANALYZER"));
    a.SetReferenceIndex(7);
    a.SetPreferences(c.pref1, c.pref2);
    // Comes after the reference and the preferences, since this call does the search with whatever
    // is set by then.
    a.MatchCurrentObjective(*c.metadata);
    EXPECT_EQ(a.place().entry, c.entry) << c.name;
    // With entry 0 nothing was found, and the list has no meaning to check.
    if (c.entry) {
      EXPECT_EQ(a.place().list, c.list) << c.name;
    }
  }

  // Turret 2, analyzer at 3: position 5 reads out and becomes the way back; 3 reads in.
  AnalyzerLocator a;
  a.SetReference(8, NameRecord(u"", u"Analyzer"));  // the record after the index counts too
  a.SetReferenceIndex(7);
  a.SetPreferences(0, 1);
  a.MatchCurrentObjective(m);
  EXPECT_EQ(a.AnalyzerInPath(2, 5), 0);
  EXPECT_EQ(a.place().returnPosition, 5);
  // Arriving at position 3, where the name was found, reads as in the path. The way back stays at
  // 5 from the call before and is not replaced by the analyzer's own position.
  EXPECT_EQ(a.AnalyzerInPath(5, 3), 1);
  EXPECT_EQ(a.place().last, 1);
  EXPECT_EQ(a.place().returnPosition, 5);

  // At the turret's highest position the way back wraps to its lowest.
  MIC_METADATA top{};
  SetPair(top, 9312, 1, 6);
  PutTurretName(top, 2, 6, u"ANALYZER");
  AnalyzerLocator w;
  w.SetReference(0, NameRecord(u"", u"ANALYZER"));
  w.SetPreferences(0, 1);
  w.MatchCurrentObjective(top);
  // The analyzer is in from the first call, with 0 as the earlier position, so there is no
  // position to go back to yet. The next one after 6 is outside the range of 1 to 6, which gives
  // 1.
  EXPECT_EQ(w.AnalyzerInPath(0, 6), 1);
  EXPECT_EQ(w.place().returnPosition, 1);

  // An empty reference names nothing, not every empty position.
  AnalyzerLocator e;
  e.SetPreferences(1, 0);
  // All names in this record are empty, so an empty reference would match position 1 if it were
  // compared like any other text.
  e.MatchCurrentObjective(MIC_METADATA{});
  EXPECT_FALSE(e.Known());
  EXPECT_EQ(e.AnalyzerInPath(1, 1), 0);
}

namespace {

// A device whose metadata-set steps report in and answer as scripted.
class StepDevice : public CMicDevice {
 public:
  std::vector<std::string> steps;
  // Results in the order of the steps: ranges, optics, equipment, control. Each override passes
  // its own index.
  int results[4] = {};
  int CheckLogicalRanges(const MIC_METADATA&) override { return Step("ranges", 0); }
  int MetaData_SetXYZCorrection(const MIC_METADATA&) override { return Step("optics", 1); }
  int MetaData_SetMicEquipments(const MIC_METADATA&) override { return Step("equipment", 2); }
  int MetaData_SetMicEquipmentControl(const MIC_METADATA&) override { return Step("control", 3); }

 private:
  // Logs before answering, so a step that fails is in the list too.
  int Step(const char* name, int k) {
    steps.push_back(name);
    return results[k];
  }
};

// Lists the devices and opens the first, giving back the first nonzero result. Tests must check it
// before using the device.
int OpenStandIn(CMicDevice& dev) {
  int32_t count = -1;
  uint32_t* types = nullptr;
  if (int r = dev.MIC_GetDeviceList(&count, &types); r != 0) return r;
  uint64_t acc = 0;
  char16_t msg[64];
  return dev.MIC_Open(0, &acc, 64, msg, true);
}

// Global because the callback is a plain function that can carry no state of its own. The lock is
// needed since reports come from the status thread while the test reads them.
struct MetadataReports {
  std::mutex m;
  std::vector<std::array<uint64_t, 3>> seen;  // usage, control and equipment masks
} g_reports;

// The value is the address of a record passed as a number. The three masks are copied out and the
// pointer is not kept after the call.
void OnMetadata(uint64_t value) {
  const auto* r = reinterpret_cast<const MIC_METADATA*>(static_cast<uintptr_t>(value));
  std::lock_guard<std::mutex> l(g_reports.m);
  g_reports.seen.push_back({r->uiMetaDataUsageMask, r->uiEquipmentControlMask, r->uiEquipmentUsageMask});
}

}  // namespace

TEST_F(MicMetadata, SetRunsItsStepsInOrderAndReportsTheLastFailure) {
  StepDevice dev;
  ASSERT_EQ(OpenStandIn(dev), 0);
  struct Case {
    int results[4];
    int expected;
  } cases[] = {
      {{0, 0, 0, 0}, 0},       {{-10, 0, 0, 0}, -10},  {{-10, -8, 0, 0}, -8},
      {{-10, -8, -5, 0}, -5},  {{0, -1, 0, -4}, -1},   {{0, 0, 0, -4}, 0},  // control modes are not reported
  };
  for (const Case& c : cases) {
    // The fourth case has a failure in the second and in the fourth step and must give -1: the
    // control step runs, but its result does not replace an earlier failure.
    std::copy(std::begin(c.results), std::end(c.results), dev.results);
    dev.steps.clear();
    MIC_METADATA m{};
    // All bits are set so that no step is passed over for want of being asked.
    m.uiMetaDataUsageMask = ~uint64_t{0};
    EXPECT_EQ(dev.MIC_MetadataSet(&m), c.expected);
    // All four steps are expected in every case, also after a failure in the first.
    EXPECT_EQ(dev.steps, (std::vector<std::string>{"ranges", "optics", "equipment", "control"}));
  }
  EXPECT_EQ(dev.MIC_Close(), 0);
}

TEST_F(MicMetadata, EquipmentAndControlModesThroughTheStandInBody) {
  CMicDevice dev;
  ASSERT_EQ(OpenStandIn(dev), 0);
  {
    std::lock_guard<std::mutex> l(g_reports.m);
    // The list outlives a single test, so older reports are dropped before the callback is set.
    // Otherwise the wait below could end on one of them.
    g_reports.seen.clear();
  }
  ASSERT_EQ(dev.MIC_MetaDataCallbackSet(OnMetadata), 0);

  // The stand-in body keeps no part codes: every entry reads empty, every unit without status is absent.
  MIC_METADATA got{};
  std::memset(&got, 0x5A, sizeof got);
  got.uiMetaDataUsageMask = MIC_METADATA_MASK_EQUIPMENT_CONTROL;
  got.uiEquipmentUsageMask = ~uint64_t{0};
  // Bits 1 and 45 ask for the condenser and the analyzer slot. The nosepiece is left out, so its
  // field must keep the marker bytes.
  got.uiEquipmentControlMask = (uint64_t{1} << 1) | (uint64_t{1} << 45);
  ASSERT_EQ(dev.MIC_MetadataGet(&got), 0);
  EXPECT_TRUE(Same(ItemOf(got, 2), EquipmentEntry{}));
  EXPECT_TRUE(Same(ItemOf(got, 77), EquipmentEntry{}));
  EXPECT_EQ(got.iCondenserControl, -1);
  EXPECT_EQ(got.iAnalyzerSlotControl, -1);
  EXPECT_EQ(got.iNosepieceControl, 0x5A5A5A5A);  // not asked

  // A condenser recorded by the host makes it a manual unit at once.
  MIC_METADATA set{};
  set.uiMetaDataUsageMask = MIC_METADATA_MASK_EQUIPMENT_CONTROL;
  set.uiEquipmentUsageMask = uint64_t{1} << 1;  // item 2
  PutItem(set, 2, Entry(u"COND", u'4'));
  // Bit 48 belongs to unit 1. Its mode is the host's own value, taken as given, while the
  // condenser's follows from the record.
  set.uiEquipmentControlMask = uint64_t{1} << 48;
  set.iUnit1Control = 1;
  ASSERT_EQ(dev.MIC_MetadataSet(&set), 0);
  EXPECT_EQ(dev.controlMode(kCtlUnit1), 1);

  // The body reports its equipment changed; the status thread reads it again (empty on the
  // stand-in) and tells the host which record and which control mode changed.
  ASSERT_TRUE(WaitFor(
      [] {
        std::lock_guard<std::mutex> l(g_reports.m);
        return !g_reports.seen.empty();
      },
      10000));
  std::array<uint64_t, 3> report;
  {
    std::lock_guard<std::mutex> l(g_reports.m);
    // Copies the first report under the lock, because the status thread may add more while the
    // checks run.
    report = g_reports.seen.front();
  }
  // Other bits may be set as well, so the mask is compared within the equipment and control bits
  // alone.
  EXPECT_EQ(report[0] & MIC_METADATA_MASK_EQUIPMENT_CONTROL, MIC_METADATA_MASK_EQUIPMENT_CONTROL);
  EXPECT_EQ(report[1], uint64_t{1} << 1);  // the condenser's control mode
  EXPECT_EQ(report[2], uint64_t{1} << 1);  // the condenser's record
  // Reading the empty record again removed the condenser the host had entered, so its mode falls
  // back to absent.
  EXPECT_EQ(dev.controlMode(kCtlCondenser), -1);
  EXPECT_EQ(dev.controlMode(kCtlUnit1), 1);  // units 1-3 are the host's own
  EXPECT_EQ(dev.MIC_Close(), 0);
}

TEST_F(MicMetadata, AnalyzerIsReadFromItsTurretPosition) {
  CMicDevice dev;
  ASSERT_EQ(OpenStandIn(dev), 0);
  MIC_METADATA m = dev.MetadataCacheCopy();
  PutTurretName(m, 1, 2, u"ANALYZER");
  dev.SetMetadataCache(m);
  dev.analyzer().SetReference(0, NameRecord(u"", u"ANALYZER"));
  dev.analyzer().SetPreferences(1, 0);
  // Needed after the cache, the reference and the preferences are in place: it finds the position
  // that the status is compared with.
  dev.MatchCurrentObjective();

  uint8_t area[kDeviceAreaSize] = {}, record[kPage4RecordSize] = {};
  // Byte 7 of page 1 reports turret 1 as present. It has to be taken in by the refresh before the
  // turret's position can be used.
  area[kAreaPage1 + 7] = 1;  // filter turret 1
  dev.RefreshAccessory(area + kAreaPage1);
  for (int position : {2, 5}) {
    // Byte 5 of page 2 is the position of turret 1. Position 2 holds the name and reads 1;
    // position 5 reads 0 and is remembered as the way back.
    area[kAreaPage2 + 5] = static_cast<uint8_t>(position);
    MIC_DATA d{};
    // Starts from a value that is neither 0 nor 1, so a field left unwritten can't pass for an
    // answer.
    d.iANALYZER_POS = 9;
    ASSERT_EQ(dev.MIC_DataGet_FromStatus(MIC_DATA_MASK_ANALYZER_POS, 0, &d, area, record), 0);
    EXPECT_EQ(d.uiDataUsageMask, MIC_DATA_MASK_ANALYZER_POS);
    EXPECT_EQ(d.iANALYZER_POS, position == 2 ? 1 : 0) << position;
  }
  EXPECT_EQ(dev.analyzer().place().returnPosition, 5);
  EXPECT_EQ(dev.MIC_Close(), 0);
}

TEST_F(MicMetadata, AHostGetsEveryBlockOfOneStateOfTheCache) {
  CMicDevice dev;
  ASSERT_EQ(OpenStandIn(dev), 0);
  // Two states of the cache, each filled with one byte; a get of the physical ranges and
  // two optics blocks must never mix them, however the cache changes meanwhile.
  MIC_METADATA a, b;
  std::memset(&a, 0x11, sizeof a);
  std::memset(&b, 0x22, sizeof b);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Replaces the whole cache as fast as it can, so that a get which read its blocks under
    // separate locks would soon meet a change between two of them.
    for (int i = 0; !stop; ++i) dev.SetMetadataCache(i % 2 ? a : b);
  });
  int mixed = 0, gets = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < until) {
    MIC_METADATA got{};
    got.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_MIC_META_BIT_PHYSICAL_RANGES) |
                              KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES) |
                              KA7_USAGE_MASK(KA7_META_BIT_CAMERA_PORT_NAMES);
    ASSERT_EQ(dev.MIC_MetadataGet(&got), 0);
    const auto* p = reinterpret_cast<const uint8_t*>(&got);
    // The status thread re-reads blocks from the body too: only the writer's two states count.
    const uint8_t seen[4] = {p[9240], p[10288], p[1544], p[8584]};
    bool ours = true;
    for (uint8_t v : seen) ours = ours && (v == 0x11 || v == 0x22);
    // If fewer than all four bytes equal the first, the blocks come from different states. A
    // sample with any other value is left out of the count.
    if (ours && std::count(std::begin(seen), std::end(seen), seen[0]) != 4) ++mixed;
    ++gets;
  }
  // Has to be set before the join, since the writer loops until it sees the flag.
  stop = true;
  writer.join();
  // The number of gets goes into the message to show how many tries a failure came from.
  EXPECT_EQ(mixed, 0) << "of " << gets << " gets";
  EXPECT_EQ(dev.MIC_Close(), 0);
}

TEST(MicAnalyzerLocator, FoundByItsNameWithoutFurtherSetUp) {
  CMicDevice dev;  // nothing opened: no status thread rewrites the cache meanwhile
  struct Case {
    int turret, position;
    std::u16string name;
    int list, entry;
  } cases[] = {
      {1, 3, u"Analyzer", 1, 3}, {2, 5, u"ANALYSER", 2, 5}, {2, 2, u"analyzer  ", 2, 2}, {1, 4, u"Analyzer cube", 0, 0},
      // The name our sample bodies and the control program give the analyzer cube.
      {2, 5, u"ANALY", 2, 5}, {1, 6, u"Analy ", 1, 6}};
  for (const Case& c : cases) {
    MIC_METADATA m = dev.MetadataCacheCopy();
    // Clears all eight positions of both turrets, so a name left by the case before can't be found
    // instead.
    for (int t = 1; t <= 2; ++t)
      for (int p = 1; p <= 8; ++p) PutTurretName(m, t, p, u"");
    PutTurretName(m, c.turret, c.position, c.name);
    dev.SetMetadataCache(m);
    // Searches with the device's own reference and preferences, as the test sets neither. The
    // whole name has to match: Analyzer cube is not found, while blanks at the end and the case of
    // the letters make no difference.
    dev.MatchCurrentObjective();
    EXPECT_EQ(dev.analyzer().place().entry, c.entry) << std::string(c.name.begin(), c.name.end());
    if (c.entry) {
      EXPECT_EQ(dev.analyzer().place().list, c.list);
    }
  }
}
