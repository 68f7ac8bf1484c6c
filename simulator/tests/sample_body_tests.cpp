// The configured body of a first run and the focus-holding sweep sample: what
// a client reads from them, and that settings a user has are never replaced.
#include <gtest/gtest.h>

#include "FileOps.h"
#include "Profile.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "FamilyCommands.h"
#include "FamilyTestSupport.h"
#include "SampleBody.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

class SimSampleBody : public FamilyTest {
 protected:
  std::string Text(int table, int n) { return sim_.Store.ImgText(table + img::NameSlot * (n - 1), img::NameSlot); }
  // The code of an equipment slot without the blanks that pad it to 8 characters.
  std::string Equipment(int slot) {
    std::string code = sim_.Store.ImgText(img::ManualUnits + img::ManualUnitSize * slot, 8);
    while (!code.empty() && code.back() == ' ') code.pop_back();
    return code;
  }
};

TEST_F(SimSampleBody, AFirstRunMeetsAConfiguredBody) {
  CKa7SimData& s = sim_.Store;
  ASSERT_TRUE(HasNoSettingsFiles(s));
  ASSERT_TRUE(ApplySampleBodyOnFirstRun(s));
  ASSERT_EQ(sim_.Connect(), 0);  // loads (no files yet) and writes the pair
  EXPECT_TRUE(std::filesystem::exists(s.IniPath()));
  EXPECT_TRUE(std::filesystem::exists(s.BinPath()));

  // Six objectives from 4x to 100x oil, as the 1900 query answers them.
  const int magnification[6] = {40, 100, 200, 400, 600, 1000};
  const int aperture[6] = {130, 300, 500, 750, 1400, 1450};
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    const Packet answer = Exchange(MakePacket(0x1900, {n}));
    EXPECT_EQ(answer[18] << 8 | answer[19], magnification[n - 1]);
    EXPECT_EQ(answer[20] << 8 | answer[21], aperture[n - 1]);
    EXPECT_NE(answer[10], 0) << "an order number";
  }
  EXPECT_NE(Text(img::ObjectiveNames2, 3).find(",N2,DP20,NR,DP20HR,"), std::string::npos) << Text(img::ObjectiveNames2, 3);
  EXPECT_EQ(Text(img::CondenserNames, 2), "Ph1\\e,Ph1\\e");
  EXPECT_EQ(Text(img::FilterBlock1_Names, 3), "GFP-S\\e,GFP-S\\e");
  EXPECT_EQ(Text(img::Ba1Filter_Names, 1), "OPEN\\e,OPEN\\e");
  EXPECT_EQ(Equipment(12), "ZLK11110");  // the focus-holding unit's DIC nosepiece, as the status reports it
  EXPECT_EQ(Equipment(3), "CND10250");   // the motorized condenser turret of the E body

  // Three observation modes, the others unset.
  uint8_t name[14] = {};
  s.ImgBytes(img::ModePresetNames + 15 * 1, name, sizeof name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name)), "Ph 20x");
  EXPECT_EQ(s.Img(img::ModePresetEnables + 1024 * 2 + 4 * 0x80), 1);
  EXPECT_EQ(s.Img(img::ModePresetValues + 1024 * 2 + 4 * 0x80), 3);
  EXPECT_EQ(s.Img(img::ModePresetEnables + 1024 * 4 + 4 * 0x80), 0);
  EXPECT_EQ(sim_.Disconnect(), 0);
}

TEST_F(SimSampleBody, TheABodyHasItsIntelligentUnits) {
  ApplySampleBody(sim_.Store, 13);
  EXPECT_EQ(Equipment(3), "CND10240");
  EXPECT_EQ(Equipment(2), "PLZ10120");
  EXPECT_EQ(Equipment(12), "NSP11030");  // the intelligent DIC nosepiece its status reports
  EXPECT_EQ(Equipment(13), "FTI11210");
  EXPECT_EQ(Equipment(15), "Unmount");  // the analyzer sits in the lower turret
  EXPECT_EQ(Text(img::FilterBlock2_Names, 5), "ANALY\\e,ANALY\\e");
  EXPECT_EQ(sim_.Store.Live(lv::acc::Nosepiece), 4098);
  EXPECT_EQ(sim_.Store.Live(lv::acc::FilterwheelBarrier1), 0);
  EXPECT_EQ(sim_.Store.Live(lv::acc::MOSA_SubBranch1), 0);
}

// Every slot the program's equipment editor shows holds a code: a part or
// "Unmount". The units the body reports are those the slots name.
TEST_F(SimSampleBody, EverySlotOfTheEditorHoldsACode) {
  ApplySampleBody(sim_.Store, kBodyE);
  // Equipment items of the editor's slots (the slot is the item + 1).
  const int items[] = {0,  1,  2,  3,  4,  10, 11, 12, 13, 14, 19, 20, 21, 30, 31, 40, 41,
                       42, 43, 44, 45, 46, 47, 48, 50, 51, 52, 53, 54, 55, 56, 57, 58, 60};
  for (int item : items) EXPECT_NE(Equipment(item + 1), "") << "equipment item " << item;
  EXPECT_EQ(Equipment(5), "CSH10420");   // the contrast shield
  EXPECT_EQ(Equipment(11), "STG10110");  // the motorized stage with encoders
  EXPECT_EQ(Equipment(31), "BAW11310");
  EXPECT_EQ(Equipment(45), "Unmount");   // no third module on the upper tier
  EXPECT_EQ(Equipment(52), "Unmount");   // no sub branch on the lower tier
  // The barrier wheels' sides, registers 96 and 97.
  EXPECT_EQ(Equipment(96), "BA1left");
  EXPECT_EQ(Equipment(97), "BA2right");
  // The mounted units: turret 1 upper, the epi LED and no fibre light, main
  // branch 1 upper with the sub branch.
  CKa7SimData& s = sim_.Store;
  EXPECT_EQ(s.Live(lv::acc::Turret1), 1);
  EXPECT_EQ(s.Live(lv::acc::Turret2), 2);
  EXPECT_EQ(s.Live(lv::acc::Epi_LED), 1);
  EXPECT_EQ(s.Live(lv::acc::Fervolux), 0);
  EXPECT_EQ(s.Live(lv::acc::MOSA_MainBranch1), 1);
  EXPECT_EQ(s.Live(lv::acc::MOSA_SubBranch1), 1);
}

// The programmable buttons carry functions the simulated body carries out:
// a client pressing any of them through the emulated body keys is answered,
// none refused.
TEST_F(SimSampleBody, EveryButtonFunctionIsCarriedOut) {
  ASSERT_TRUE(ApplySampleBodyOnFirstRun(sim_.Store));
  ASSERT_EQ(sim_.Connect(), 0);
  for (int n = 0; n < 8; ++n) {
    const int function = sim_.Store.Img(img::PrgButtonFunction + 4 * n);
    SCOPED_TRACE(function);
    EXPECT_EQ(RunOnWorker(MakePacket(0x23D4, {function, 0}), 1, false), 0) << "button " << n + 1;
  }
  EXPECT_EQ(sim_.Disconnect(), 0);
}

TEST_F(SimSampleBody, SettingsThatExistAreNeverReplaced) {
  CKa7SimData& s = sim_.Store;
  std::filesystem::create_directories(std::filesystem::path(s.IniPath()).parent_path());
  std::ofstream(s.IniPath()) << "[---OPTICAL_NAMES---]\r\n ObjectiveNames_001=\"MY-OBJ,10,0.25,1,Mine,1,Dry,x,1\"\r\n";
  EXPECT_FALSE(ApplySampleBodyOnFirstRun(s));
  ASSERT_EQ(sim_.Connect(), 0);
  EXPECT_EQ(Text(img::ObjectiveNames, 1).substr(0, 6), "MY-OBJ");
  EXPECT_EQ(Text(img::ObjectiveNames, 2), "") << "nothing of the sample beside them";
  EXPECT_EQ(sim_.Disconnect(), 0);
}

// A body stored by the earlier build (its settings file names no version)
// holds its sample objectives with the lens feature "FL" and no external phase
// ring: loaded, each such record is the sample's of now, and stays so in the
// files; a record a host wrote otherwise is the host's. That happens once: the
// file is marked, and the same records a host writes later stay the host's.
TEST_F(SimSampleBody, AnEarlierSampleObjectiveIsBroughtToTheCataloguesAtLoad) {
  CKa7SimData& s = sim_.Store;
  ASSERT_TRUE(ApplySampleBodyOnFirstRun(s));
  ASSERT_EQ(sim_.Connect(), 0);
  const std::string now2 = Text(img::ObjectiveNames, 2), optics2 = Text(img::ObjectiveNames2, 2);
  const std::string now4 = Text(img::ObjectiveNames, 4), optics4 = Text(img::ObjectiveNames2, 4);
  ASSERT_EQ(sim_.Disconnect(), 0);
  const std::string version = ka7::platform::GetProfileString(s.IniPath(), "---SYSTEM---", "SettingsFileVersion", "");
  ASSERT_FALSE(version.empty()) << "this build marks its files";
  ASSERT_TRUE(ka7::platform::DeleteProfileKey(s.IniPath(), "---SYSTEM---", "SettingsFileVersion"));
  const std::string section = "---OPTICAL_NAMES---";
  const struct {
    const char* key;
    const char* value;
  } earlier[] = {
      {"ObjectiveNames_002", "\"PFL11000,10,0.3,2,PlanFluor,16.0,FL,Dry,1\""},
      {"ObjectiveNames2_002", "\"0,15,Ph1,,N1,DP10,,,0,\""},
      {"ObjectiveNames_004", "\"PFL14000,40,0.75,2,PlanFluor,0.66,FL,Dry,1\""},
      {"ObjectiveNames2_004", "\"0,15,Ph2,,N2,DP40,NR,DP40HR,0,\""},
      // A host's own ring for the 20x objective: not the earlier sample's.
      {"ObjectiveNames_003", "\"PFL12000,20,0.5,2,PlanFluor,2.10,FL,Dry,1\""},
      {"ObjectiveNames2_003", "\"0,15,Ph1,Mine,N2,DP20,NR,DP20HR,0,\""},
  };
  for (const auto& k : earlier) ASSERT_TRUE(ka7::platform::WriteProfileString(s.IniPath(), section, k.key, k.value));
  ASSERT_EQ(sim_.Connect(), 0);
  EXPECT_EQ(Text(img::ObjectiveNames, 2), now2);
  EXPECT_EQ(Text(img::ObjectiveNames2, 2), optics2);
  EXPECT_NE(optics2.find(",10x,"), std::string::npos) << optics2;
  EXPECT_EQ(Text(img::ObjectiveNames, 4), now4);
  EXPECT_EQ(Text(img::ObjectiveNames2, 4), optics4);
  EXPECT_EQ(Text(img::ObjectiveNames, 3), "PFL12000,20,0.5,2,PlanFluor,2.10,FL,Dry,1") << "the host's record";
  EXPECT_EQ(Text(img::ObjectiveNames2, 3), "0,15,Ph1,Mine,N2,DP20,NR,DP20HR,0,");
  // The load wrote the file anew, marked: the next one reads the records of now.
  EXPECT_EQ(ka7::platform::GetProfileString(s.IniPath(), section, "ObjectiveNames2_002", ""), optics2);
  EXPECT_EQ(ka7::platform::GetProfileString(s.IniPath(), "---SYSTEM---", "SettingsFileVersion", ""), version);
  ASSERT_EQ(sim_.Disconnect(), 0);

  // The earlier sample's records, stored on purpose in a file of this build:
  // the host's, at every load.
  for (const auto& k : earlier) ASSERT_TRUE(ka7::platform::WriteProfileString(s.IniPath(), section, k.key, k.value));
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    ASSERT_EQ(sim_.Connect(), 0);
    EXPECT_EQ(Text(img::ObjectiveNames, 2), "PFL11000,10,0.3,2,PlanFluor,16.0,FL,Dry,1");
    EXPECT_EQ(Text(img::ObjectiveNames2, 2), "0,15,Ph1,,N1,DP10,,,0,");
    EXPECT_EQ(Text(img::ObjectiveNames, 4), "PFL14000,40,0.75,2,PlanFluor,0.66,FL,Dry,1");
    ASSERT_EQ(sim_.Disconnect(), 0);
  }
}

// The first run writes the sweep sample on a thread of its own: a search
// asked for at once still reads every line, and once the body is disconnected
// the file is whole on disk.
TEST_F(SimSampleBody, TheSampleWrittenAsideIsReadWholeAndDoneByDisconnect) {
  const std::string path = SampleFilePath();
  ASSERT_FALSE(std::filesystem::exists(path));
  StartSampleSweepFile();
  StartSampleSweepFile();  // one writer at most
  CKa7SimData& s = sim_.Store;
  s.SetLive(lv::st::ZStage_Target, 286000);
  ASSERT_EQ(RunOnWorker(MakePacket(0xD340, {0}), 1, false), 0);
  ASSERT_EQ(RunOnWorker(MakePacket(0xD340, {1}), 1, false), 0);
  const Packet count = Exchange(MakePacket(0xD350));
  EXPECT_EQ(count[6] << 24 | count[7] << 16 | count[8] << 8 | count[9], kSweepLines);
  ASSERT_EQ(sim_.Connect(), 0);
  ASSERT_EQ(sim_.Disconnect(), 0);
  std::string text;
  ASSERT_TRUE(ka7::platform::ReadFileBytes(path, &text));
  EXPECT_EQ(text, SampleSweepText());
  // With the file there, nothing starts again.
  StartSampleSweepFile();
  EXPECT_TRUE(WaitSampleSweepFile(0));
}

// The sweep sample: a recording at every Z of the grid, which the search
// loads when Z stands on the grid; a file that exists stays as it is.
TEST_F(SimSampleBody, TheSweepSampleLoadsAtAGridPosition) {
  const std::string path = SampleFilePath();
  ASSERT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(WriteSampleSweepFile());
  ASSERT_TRUE(std::filesystem::exists(path));
  CKa7SimData& s = sim_.Store;
  s.SetLive(lv::st::ZStage_Target, 286000);
  ASSERT_EQ(RunOnWorker(MakePacket(0xD340, {0}), 1, false), 0);
  ASSERT_EQ(RunOnWorker(MakePacket(0xD340, {1}), 1, false), 0);
  Packet count = Exchange(MakePacket(0xD350));
  EXPECT_EQ(count[6] << 24 | count[7] << 16 | count[8] << 8 | count[9], kSweepLines);
  // The readings rise to a peak and fall again within the first tenth.
  int peak = 0, at = -1;
  for (int k = 0; k < kSweepLines / 10; ++k) {
    const Packet r = Exchange(MakePacket(0xD342, {k + 1}));
    const int value = r[10] << 24 | r[11] << 16 | r[12] << 8 | r[13];
    const int z = r[34] << 24 | r[35] << 16 | r[36] << 8 | r[37];
    EXPECT_EQ(z, 286000);
    if (value > peak) peak = value, at = k;
  }
  EXPECT_GT(peak, 2000);
  EXPECT_GE(at, 1);
  EXPECT_LT(at, kSweepLines / 10 - 1);
  // Off the grid nothing loads; a file of the user's own is kept.
  s.SetLive(lv::st::ZStage_Target, 286001);
  RunOnWorker(MakePacket(0xD340, {0}), 1, false);
  RunOnWorker(MakePacket(0xD340, {1}), 1, false);
  count = Exchange(MakePacket(0xD350));
  EXPECT_EQ(count[9], 0);
  std::ofstream(path) << "z,reading\n1,2\n";
  EXPECT_TRUE(WriteSampleSweepFile());
  std::string text;
  std::getline(std::ifstream(path), text);
  EXPECT_EQ(text, "z,reading");
}

}  // namespace
