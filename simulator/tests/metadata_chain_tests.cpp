// Optics metadata through the whole chain: a host on the driver library, the
// server it starts and the real simulated body. What a host sets is what the body
// keeps: a fresh open reads it back from the body, not from the library's cache.
#include "Ka7_Mic_Driver.h"
#include "ChainTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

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

  constexpr uint64_t kMask = KA7_USAGE_MASK(0) | KA7_USAGE_MASK(3) | KA7_USAGE_MASK(1) | KA7_USAGE_MASK(14);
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
  set.uiMetaDataUsageMask = kMask;
  ASSERT_EQ(lib_.metadataSet(&set), 0);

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
}

TEST_F(SimulatedBodyMetadata, OpenLearnsEveryEpiLedChannel) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  // The status page shows the selected channel only; the open selected each in turn, so
  // every channel's position is known (the simulated body starts them all at 1), and
  // channel 1 is selected again.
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
  // A new open forgets what this one remembered: what it knows, it learns from the body.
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
