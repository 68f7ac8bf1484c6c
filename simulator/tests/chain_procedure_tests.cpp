// The driver's long procedures end to end: a host on the driver library, the
// server it starts and the real simulated body inside it. The immersion
// dispenser's discharge and the focus-holding offset search run on the body.
#include "Ka7_Mic_Driver.h"
#include "ChainTestSupport.h"
#include "MaskBit.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/stat.h>

using ka7::testing::SimulatedBodyTest;

namespace {

DedicatedCommandParam Request(const char16_t* name, const void* param) {
  return ka7::testing::NamedCommand(name, reinterpret_cast<uintptr_t>(param));
}

class ProcedureChain : public SimulatedBodyTest {
 protected:
  // The simulated body's settings file, written before the body starts.
  void WriteSimSettings(const char* text) {
    std::string path = dir_;
    for (const char* part : {"/data", "/Orvel", "/Shared", "/Data", "/Ka7", "/Sim"}) {
      path += part;
      ::mkdir(path.c_str(), 0700);
    }
    FILE* f = std::fopen((path + "/Ka7Simulator.ini").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  }

  void Open(uint64_t* accessories) { OpenSimulatedBody(accessories); }

  MIC_DATA Read(uint64_t mask) {
    MIC_DATA d{};
    d.uiDataUsageMask = mask;
    EXPECT_EQ(lib_.dataGet(&d), 0);
    return d;
  }

  int Set(uint64_t mask, void (*fill)(MIC_DATA&)) {
    MIC_DATA d{};
    d.uiDataUsageMask = mask;
    d.iZSpeed = d.iZTolerance = d.iXSpeed = d.iXTolerance = d.iYSpeed = d.iYTolerance = -1;
    fill(d);
    MIC_DATA result{};
    return lib_.dataSet(&d, &result, false);
  }

  // Z once it has not changed for a second (the body moves it in 250 ms steps).
  int32_t SettledZ() {
    int32_t last = Read(1).iZPOSITION;
    auto since = std::chrono::steady_clock::now();
    const auto end = since + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      const int32_t z = Read(1).iZPOSITION;
      if (z != last) since = std::chrono::steady_clock::now();
      last = z;
      if (std::chrono::steady_clock::now() - since > std::chrono::seconds(1)) break;
      WaitFor([] { return false; }, 50);
    }
    return last;
  }
};

using ka7::Bit;

}  // namespace

TEST_F(ProcedureChain, DischargeRunsThePumpsOnTheSimulatedBody) {
  WriteSimSettings("[---ACCESSORY---]\nPWSUnit=1\n");
  uint64_t accessories = 0;
  Open(&accessories);
  ASSERT_NE(accessories & Bit(36), 0u) << "the dispenser is not mounted";

  const int32_t pumpTime = 300;
  DedicatedCommandParam discharge = Request(u"RUN_WID_DISCHARGE", &pumpTime);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(lib_.command(&discharge, nullptr), 0);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(pumpTime));
  EXPECT_LT(took, std::chrono::seconds(30));
  const MIC_DATA after = Read(Bit(56) | Bit(58));
  EXPECT_EQ(after.iPWSS_Switch, 0);
  EXPECT_EQ(after.iPWSA_Switch, 0);

  // Nothing runs: the stop has nothing to do.
  const int32_t stop[2] = {0, 0};
  DedicatedCommandParam stopIn = Request(u"STOP_WID_SEQUENCE", stop);
  EXPECT_EQ(lib_.command(&stopIn, nullptr), 0);
  // A replenish needs a Z range reaching 250000 and an objective made for immersion;
  // a missing input is refused before anything moves.
  DedicatedCommandParam none = Request(u"RUN_WID_REPLENISH", nullptr);
  EXPECT_EQ(lib_.command(&none, nullptr), -6);
}

TEST_F(ProcedureChain, InitiateFeedsAndTakesAwayTheWaterAndBringsZBack) {
  // A dispenser, and an objective made for immersion (closing number 2) in place; its
  // code is none of the catalogue's, so the body's record counts.
  WriteSimSettings("[---ACCESSORY---]\nPWSUnit=1\n[---OPTICAL_NAMES---]\n"
                   "ObjectiveNames_001=OBWI6099,60,1.2,2,PLANAPO,0.28,WI,APO,2\n");
  uint64_t accessories = 0;
  Open(&accessories);
  ASSERT_NE(accessories & Bit(36), 0u) << "the dispenser is not mounted";
  ASSERT_EQ(Set(Bit(0), [](MIC_DATA& d) { d.iZPOSITION = 150000; }), 0);
  const int32_t z0 = SettledZ();
  // The host reads the objectives: the dispenser checks the one in place in them.
  static MIC_METADATA meta{};
  meta.uiMetaDataUsageMask = 1;
  ASSERT_EQ(lib_.metadataGet(&meta), 0);

  // Short delay and supply; the absorb pump runs on 100 ms after the supply stops.
  const int32_t in[7] = {0, 0, 0, 0, 1, 1, 101};
  DedicatedCommandParam initiate = Request(u"RUN_WID_INITIATE", in);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(lib_.command(&initiate, nullptr), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  const MIC_DATA after = Read(Bit(56) | Bit(58));
  EXPECT_EQ(after.iPWSS_Switch, 0);
  EXPECT_EQ(after.iPWSA_Switch, 0);
  EXPECT_EQ(SettledZ(), z0);
}

TEST_F(ProcedureChain, FocusHoldingOffsetSearchFindsTheOffsetOnTheSimulatedBody) {
  // An objective the focus-holding unit works with (field 3: 2) in place.
  WriteSimSettings("[---OPTICAL_NAMES---]\nObjectiveNames_001=OB20X01,20,0.75,2,PLANAPO,0.60,DRY,APO,2\n");
  uint64_t accessories = 0;
  Open(&accessories);
  ASSERT_NE(accessories & 0x200u, 0u) << "no focus-holding unit";

  // A Z position the unit can hold: where it settles at offset 9000. Then the unit
  // goes off and its offset elsewhere, as after focusing by hand.
  ASSERT_EQ(Set(Bit(17) | Bit(19), [](MIC_DATA& d) { d.iZLK_OFFSET = 9000, d.iZLK_DM = 2; }), 0);
  ASSERT_EQ(Set(Bit(16), [](MIC_DATA& d) { d.iZLK_SWITCH = 1; }), 0);
  SettledZ();
  ASSERT_EQ(Set(Bit(16), [](MIC_DATA& d) { d.iZLK_SWITCH = 0; }), 0);
  ASSERT_EQ(Set(Bit(17), [](MIC_DATA& d) { d.iZLK_OFFSET = 3000; }), 0);
  const int32_t z0 = SettledZ();
  const MIC_DATA before = Read(Bit(16) | Bit(17));
  ASSERT_EQ(before.iZLK_SWITCH, 0);
  ASSERT_EQ(before.iZLK_OFFSET, 3000);

  // The body's sensor recording for the sweep: a reflection peak halfway up the range.
  {
    FILE* f = std::fopen((dir_ + "/data/Orvel/Shared/Data/sample_data.csv").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("z,signal\n", f);
    for (int k = 0; k < 200; ++k) std::fprintf(f, "%d,%d\n", z0, k < 20 ? std::max(1, 5000 - 400 * std::abs(k - 10)) : 1);
    std::fclose(f);
  }

  const int32_t stopLevel = 0;
  DedicatedCommandParam search = Request(u"RUN_ZLK_SEARCH_OFFSET", &stopLevel);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(lib_.command(&search, nullptr), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
  const int32_t z = SettledZ();
  const MIC_DATA after = Read(Bit(16) | Bit(17));
  EXPECT_EQ(after.iZLK_SWITCH, 1);
  EXPECT_NEAR(after.iZLK_OFFSET, 9000, 2);
  EXPECT_NEAR(z, z0, 20);

  // With the unit on, a second search has nothing to do.
  EXPECT_EQ(lib_.command(&search, nullptr), 0);
}

TEST_F(ProcedureChain, FocusHoldingOffsetSearchWithoutARecordingRestoresTheBody) {
  uint64_t accessories = 0;
  Open(&accessories);
  const MIC_DATA before = Read(Bit(0) | Bit(16) | Bit(17));
  ASSERT_EQ(before.iZLK_SWITCH, 0);
  // No sample file (the first run writes one beside the open: once it is
  // there it goes): the sweep records nothing, so no candidate range is found.
  const std::string sample = dir_ + "/data/Orvel/Shared/Data/sample_data.csv";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(sample) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(std::filesystem::exists(sample));
  std::remove(sample.c_str());
  const int32_t stopLevel = 3;
  DedicatedCommandParam search = Request(u"RUN_ZLK_SEARCH_OFFSET", &stopLevel);
  EXPECT_EQ(lib_.command(&search, nullptr), -9);
  const MIC_DATA after = Read(Bit(0) | Bit(16) | Bit(17));
  EXPECT_EQ(after.iZLK_SWITCH, 0);
  EXPECT_EQ(after.iZLK_OFFSET, before.iZLK_OFFSET);
  EXPECT_EQ(after.iZPOSITION, before.iZPOSITION);
}

// A new user's first run: the sample body, with its 10x objective at its
// start position, and the sweep sample the first run wrote. The offset
// search finds the offset that holds Z there and leaves the unit on.
TEST_F(ProcedureChain, FocusHoldingOffsetSearchWorksOnTheSampleBodyOfAFirstRun) {
  uint64_t accessories = 0;
  Open(&accessories);
  ASSERT_NE(accessories & 0x200u, 0u) << "no focus-holding unit";
  const int32_t z0 = SettledZ();
  ASSERT_EQ(Read(Bit(3)).iNOSEPIECE, 2);
  ASSERT_EQ(Read(Bit(16)).iZLK_SWITCH, 0);
  const int32_t stopLevel = 0;
  DedicatedCommandParam search = Request(u"RUN_ZLK_SEARCH_OFFSET", &stopLevel);
  EXPECT_EQ(lib_.command(&search, nullptr), 0);
  EXPECT_EQ(Read(Bit(16)).iZLK_SWITCH, 1);
  EXPECT_NEAR(SettledZ(), z0, 20);
}
