// The data store: status pages, change marks, timed movements, settings files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FileOps.h"
#include "LastError.h"
#include "Profile.h"
#include "SimData.h"
#include "SimTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

class SimStore : public ::testing::Test {
 protected:
  ScopedTestEnv env_;

  std::string Folder() const { return env_.data() + "/Orvel/Shared/Data/Ka7/Sim/"; }
  void WriteIni(const std::string& text) {
    std::filesystem::create_directories(Folder());
    std::ofstream(Folder() + "Ka7Simulator.ini") << text;
  }
  static std::string Read(const std::string& path) {
    std::string s;
    ka7::platform::ReadFileBytes(path, &s);
    return s;
  }
};

std::vector<uint8_t> PageBytes(std::initializer_list<std::pair<int, uint8_t>> set, uint8_t b0, uint8_t b1) {
  std::vector<uint8_t> p(64, 0);
  p[0] = b0;
  p[1] = b1;
  for (const auto& [at, v] : set) p[static_cast<size_t>(at)] = v;
  return p;
}

TEST_F(SimStore, DefaultPagesByteForByte) {
  CKa7SimData s;
  s.Clock.UseFakeTime();
  s.SetDefaults();
  uint8_t pages[256];
  s.BuildStatusPages(pages);
  const auto page1 =
      PageBytes({{4, 1},  {5, 1},  {6, 1},  {7, 1},  {8, 1},  {9, 1},  {10, 2}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1},
             {16, 1}, {17, 3}, {18, 1}, {19, 1}, {20, 2}, {21, 1}, {23, 1}, {25, 1}, {26, 1}, {27, 1}, {28, 2}, {29, 1},
             {30, 1}, {31, 1}, {32, 1}, {33, 1}, {35, 1}, {36, 1}, {38, 1}, {40, 1}, {41, 1}, {42, 1}},
            0x40, 0x10);
  const auto page2 = PageBytes({{3, 0x11},
                            {4, 0x11},
                            {5, 0x11},
                            {6, 0x12},
                            {7, 0x21},
                            {8, 0x21},
                            {9, 0x22},
                            {12, 0xC3},
                            {13, 0x50},
                            {40, 0x10},
                            {41, 0x15},
                            {44, 0x41},
                            {45, 0x11},
                            {46, 0x10},
                            {49, 0x80}},  // V1.80: the nosepiece may turn, in bit 7
                           0x40, 0x20);
  const auto page3 = PageBytes({{4, 0x11},
                            {5, 0x10},
                            {6, 0x11},
                            {10, 0x0B},
                            {11, 0xB8},
                            {12, 0x84},
                            {13, 0x20},
                            {31, 1},
                            {42, 0x10},
                            {44, 0x10},
                            {46, 0x10},
                            {51, 1},
                            {53, 1}},
                           0x40, 0x30);
  const auto page4 = PageBytes({}, 0x40, 0x40);
  EXPECT_EQ(std::vector<uint8_t>(pages, pages + 64), page1);
  EXPECT_EQ(std::vector<uint8_t>(pages + 64, pages + 128), page2);
  EXPECT_EQ(std::vector<uint8_t>(pages + 128, pages + 192), page3);
  EXPECT_EQ(std::vector<uint8_t>(pages + 192, pages + 256), page4);

  // The A body: its own type byte, pages 3 and 4 empty.
  s.ControllerType = 13;
  s.BuildStatusPages(pages);
  EXPECT_EQ(pages[0], 0x41);
  EXPECT_EQ(pages[64], 0x41);
  EXPECT_EQ(std::vector<uint8_t>(pages + 128, pages + 256), std::vector<uint8_t>(128, 0));
}

// The nosepiece rotation mode in byte 49 of page 2: two bits from main
// firmware 2.20 on, before that one bit (7) that says whether it may turn;
// a page applied back reads it the same way.
TEST_F(SimStore, NosepieceRotationModeByFirmware) {
  struct Case {
    const char* firmware;
    int32_t mode;
    uint8_t bits;  // bits 6-7 of byte 49
    int32_t readBack;
  };
  const Case cases[] = {
      {"V1.80", 1, 0x80, 1}, {"V1.80", 0, 0x00, 0}, {"V2.10", 5, 0x80, 1},
      {"V2.20", 1, 0x40, 1}, {"V2.20", 2, 0x80, 2}, {"V2.20", 0, 0x00, 0},
  };
  for (const Case& c : cases) {
    CKa7SimData s;
    s.Clock.UseFakeTime();
    s.SetDefaults();
    s.SetImgText(img::UnitVersions, 16, c.firmware);
    s.SetImg(img::NosepieceDirEnable, c.mode);
    uint8_t pages[256];
    s.BuildStatusPages(pages);
    EXPECT_EQ(pages[64 + 49] & 0xC0, c.bits) << c.firmware << " mode " << c.mode;
    s.SetImg(img::NosepieceDirEnable, 7);
    s.ApplyStatusPage(pages + 64);
    EXPECT_EQ(s.Img(img::NosepieceDirEnable), c.readBack) << c.firmware << " mode " << c.mode;
  }
}

TEST_F(SimStore, BuildingClampsAndFixesTheState) {
  CKa7SimData s;
  s.Clock.UseFakeTime();
  s.SetDefaults();
  s.SetLive(lv::st::Condenser_Pos, 9);
  s.SetLive(lv::acc::Turret2, 1);
  s.SetLive(lv::acc::Turret1, 1);
  s.SetImg(img::XStage_EnableLimit, 0);
  s.SetLive(lv::st::XStage_Pos, 600000);
  s.SetLive(lv::st::ZStage_Pos, 1000000);
  s.SetLive(lv::st::ZStage_Target, 1000000);
  s.SetLive(lv::rz::MainSwitch, 1);
  uint8_t pages[256];
  s.BuildStatusPages(pages);
  EXPECT_EQ(pages[64 + 4] & 15, 7);
  EXPECT_EQ(s.Live(lv::st::Condenser_Pos), 7);
  EXPECT_EQ(s.Live(lv::acc::Turret2), 2);
  EXPECT_EQ(s.Live(lv::st::XStage_Pos), 570100);
  EXPECT_EQ(pages[64 + 51] & 3, 1);  // X at its upper limit reads 1
  EXPECT_EQ(pages[64 + 50] & 3, 2);  // Z at its upper limit reads 2
  EXPECT_EQ(pages[128 + 29], 1);     // the main switch is reported once
  s.BuildStatusPages(pages);
  EXPECT_EQ(pages[128 + 29], 0);

  // An objective that cannot hold focus.
  s.SetImg(img::ObjectiveExtraValue, 1);
  s.SetLive(lv::rz::ZLK_Run, 1);
  s.BuildStatusPages(pages);
  const int word = pages[128 + 12] << 8 | pages[128 + 13];
  EXPECT_EQ(word & 1, 0);        // ZLK_Run
  EXPECT_EQ(word >> 5 & 1, 1);   // ZLK_OBJ_ERR
  EXPECT_EQ(word >> 15 & 1, 1);  // ZLK_ERR
}

// Page 4 with the LED units mounted: the first unit's switches, levels and
// settings, and a bit for each unit that holds reference levels (the records
// lie packed one after another in the units' block).
TEST_F(SimStore, LedUnitsOnPageFour) {
  CKa7SimData s;
  s.Clock.UseFakeTime();
  s.SetDefaults();
  ASSERT_GE(s.Brisa.OpenSharedMemory(), 0);
  s.SetLive(lv::acc::Brisa, 1);
  s.Brisa.SetSyncMode(0, 5);
  for (int unit : {0, 2}) {  // the second unit holds none
    s.Brisa.SetSwitch(unit, 1, 1);
    s.Brisa.SetIntensity(unit, 1, 40 + unit);
    s.Brisa.SetMultiSelect(unit, true);
  }
  uint8_t pages[256];
  s.BuildStatusPages(pages);
  const uint8_t* p4 = pages + 192;
  EXPECT_EQ(p4[18], 1);     // remote control connected
  EXPECT_EQ(p4[19], 3);     // its display and the buzzer on
  EXPECT_EQ(p4[20], 2);     // the sync mode, capped
  EXPECT_EQ(p4[23], 0x01);  // channel 1 on
  EXPECT_EQ(p4[24], 0x00);
  EXPECT_EQ(p4[25], 40);
  EXPECT_EQ(p4[29], 0x05);

  s.Brisa.SetMultiSelect(2, false);
  s.BuildStatusPages(pages);
  EXPECT_EQ(p4[29], 0x01);
  s.SetLive(lv::acc::Brisa, 0);  // unmounted: nothing of the units
  s.BuildStatusPages(pages);
  EXPECT_EQ(std::vector<uint8_t>(p4 + 18, p4 + 30), std::vector<uint8_t>(12, 0));
}

TEST_F(SimStore, WaitHandsOutChangedPagesInTurn) {
  CKa7SimData s;
  s.Clock.UseFakeTime({}, 12345 * 100);
  s.SetDefaults();
  s.PrimeLastPages();
  uint8_t page[64];

  // A changed position is reported on the next page.
  s.SetLive(lv::st::XStage_Pos, 1234);
  s.SignalChange(false);
  ASSERT_EQ(s.WaitStatusPage(page), 0);
  EXPECT_EQ(page[1], 0x20);
  EXPECT_EQ(page[2], 12345 & 0xFF);
  EXPECT_EQ(page[18] << 24 | page[19] << 16 | page[20] << 8 | page[21], 1234);

  // The Z drive's last approach: 10 short first, then the target without a further change.
  s.SetLive(lv::st::ZStage_Target, 60000);
  s.SignalChange(false);
  ASSERT_EQ(s.WaitStatusPage(page), 0);
  EXPECT_EQ(page[1], 0x20);
  EXPECT_EQ(page[10] << 24 | page[11] << 16 | page[12] << 8 | page[13], 59990);
  ASSERT_EQ(s.WaitStatusPage(page), 0);
  EXPECT_EQ(page[10] << 24 | page[11] << 16 | page[12] << 8 | page[13], 60000);

  // Two pages changed: both come, one after the other.
  s.SetLive(lv::st::YStage_Pos, 77);
  s.SetLive(lv::au::TIRF2X, 5);
  s.SignalChange(false);
  ASSERT_EQ(s.WaitStatusPage(page), 0);
  EXPECT_EQ(page[1], 0x20);
  ASSERT_EQ(s.WaitStatusPage(page), 0);
  EXPECT_EQ(page[1], 0x40);
  EXPECT_EQ(page[3 + 4], 0);
  EXPECT_EQ(page[3 + 5], 5);

  s.StopEvent.Set();
  EXPECT_EQ(s.WaitStatusPage(page), -1);
}

TEST_F(SimStore, ChangeMarksAndCounters) {
  CKa7SimData s;
  s.MarkChangedGr1(0, 1, false);
  EXPECT_EQ(s.Live(lv::ChangeMaskB), 2);
  EXPECT_EQ(s.Live(lv::ChangeMaskA), 0);
  s.ClearChangedGr1(0, 1);
  EXPECT_EQ(s.Live(lv::ChangeMaskB), 0);
  s.MarkChangedGr2(1, 3, false);
  s.ClearChangedGr2(1, 3);
  EXPECT_EQ(s.Live(lv::rz::Gr2ChangeMaskA + 4), 0);
  EXPECT_EQ(s.Live(lv::rz::Gr2ChangeMaskB + 4), 0);
  s.SetLive(lv::UpdateCounter, 0);
  const int before = s.Live(lv::UpdateCounter);
  s.MarkChangedGr1(7, 0, true);
  EXPECT_EQ(s.Live(lv::UpdateCounter), before);
  for (int i = 0; i < 65536; ++i) s.MarkChangedGr1(6, 2, true);
  EXPECT_EQ(s.Live(lv::UpdateCounter), 0);
  EXPECT_EQ(s.Live(lv::ChangeCounters + 4 * 68), 0);  // 65536 counts of one bit wrap at 256
  s.MarkChangedGr1(6, 2, true);
  EXPECT_EQ(s.Live(lv::ChangeCounters + 4 * 68), 1);
}

TEST_F(SimStore, NosepieceTurnWithZEscape) {
  CKa7SimData s;
  s.SetDefaults();
  std::vector<std::vector<int>> seen;  // at every pause: position, moving flag, Z position, Z target
  s.Clock.UseFakeTime([&](int) {
    seen.push_back({s.Live(lv::st::Nosepiece_Pos), s.Live(lv::st::Moving_Nosepiece), s.Live(lv::st::ZStage_Pos),
                    s.Live(lv::st::ZStage_Target)});
  });
  s.SetImg(img::ZStage_EscapeSetting + 8, 0);
  s.RotateNosepiece(3);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0][0], 0);
  EXPECT_EQ(seen[0][1], 1);
  EXPECT_EQ(seen[1][0], 3);
  EXPECT_EQ(s.Live(lv::st::Moving_Nosepiece), 0);

  seen.clear();
  s.SetImg(img::ZStage_EscapeSetting + 4, 1);
  s.SetLive(lv::st::ZStage_Pos, 400000);
  s.SetLive(lv::st::ZStage_Target, 400000);
  s.RotateNosepiece(2);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0][2], 225000);  // half way to the escape position
  EXPECT_EQ(seen[1][3], 50000);
  EXPECT_EQ(seen[2][0], 0);
  EXPECT_EQ(seen[5][3], 400000);
  EXPECT_EQ(s.Live(lv::st::ZStage_Escape), 0);
}

TEST_F(SimStore, MissingFoldersAndTwoSaves) {
  {
    CKa7SimData s;
    s.SetDefaults();
    s.LoadSettings();  // nothing there: the defaults stay
    s.SaveSettings();
  }
  EXPECT_EQ(ka7::platform::RegularFileSize(Folder() + "Ka7Simulator.bin"), 311076);
  std::string ini = Read(Folder() + "Ka7Simulator.ini");
  EXPECT_EQ(ini.rfind("\r\n[---LAN---]\r\n IP_address=127.0.0.1\r\n", 0), 0u) << ini.substr(0, 80);
  EXPECT_EQ(ini.find("---UNIT_VERSION---"), std::string::npos);
  EXPECT_NE(ini.find(" ZStage_UpperLimit=1000000\r\n"), std::string::npos);
  EXPECT_NE(ini.find(" Board_No=\"KA7-SIM-01-01\"\r\n"), std::string::npos);
  EXPECT_NE(ini.find(" MicEquipmen_001=\"        ,0\"\r\n"), std::string::npos);
  EXPECT_NE(ini.find("[---ACCESSORY---]\r\n Nosepiece=4113\r\n"), std::string::npos);
  EXPECT_EQ(Read(Folder() + "Ka7Simulator.ini.Ka7E"), ini);
  EXPECT_EQ(Read(Folder() + "Ka7Simulator.bin.Ka7E"), Read(Folder() + "Ka7Simulator.bin"));
  {
    CKa7SimData s;
    s.SetDefaults();
    s.LoadSettings();
    s.SaveSettings();
  }
  const std::string second = Read(Folder() + "Ka7Simulator.ini");
  const size_t at = second.find("\r\n[---UNIT_VERSION---]\r\n 00_CPU=V1.80,1FF0,CPU_0001\r\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(at, second.find("---OPTICAL_NAMES---"));          // appended at the end
  EXPECT_EQ(second.find("\r\n\r\n\r\n"), std::string::npos);  // reformatting twice adds nothing
}

// The slow stage's rate is read from the stage section, and a save leaves
// the key as the user wrote it; none, or a rate below 0, is no slow stage.
TEST_F(SimStore, TheSlowStagesRateIsReadAndKept) {
  const struct {
    const char* line;
    int32_t rate;
  } cases[] = {{"Sim_StageTravelRate=5000\n", 5000}, {"Sim_StageTravelRate=-3\n", 0}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteIni(std::string("[---STAGE_CONTROL---]\nXStage_Speed=3\n") + c.line);
    CKa7SimData s;
    s.SetDefaults();
    s.StageTravelRate = 77;
    s.LoadSettings();
    EXPECT_EQ(s.StageTravelRate.load(), c.rate);
    s.SaveSettings();
    EXPECT_EQ(Read(Folder() + "Ka7Simulator.ini").find("Sim_StageTravelRate=") != std::string::npos, *c.line != 0);
  }
}

TEST_F(SimStore, FixUpsWhileLoading) {
  WriteIni(
      "[---SYSTEM---]\nControllerType=14\n"
      "[---UNIT_LIMIT---]\nZStage_UpperLimit=5000\nZStage_EscapePos=-1\n"
      "[---UNIT_CONTROL---]\nKa7Read_Mode=0\nKa7Busy=1\n"
      "[---STAGE_CONTROL---]\nZStage_EscapeSetting=0,1,0\n"
      "[---STATUS---]\nMoving_ZStage=1\nNosepiece_Pos=4\nZStage_Pos=70000\nXStage_Disp=5\n"
      "[---LAN---]\nIP_address=300.1.2.3\nMAC_address=0A-0B-0C-0D-0E-FF\n"
      "[---UNIT_VERSION---]\n00_CPU=\n01_CPU=V1.90,ABCD,NAME\n"
      "[---OPTICAL_NAMES---]\nObjectiveNames_001=\"only,one\"\nObjectiveNames_002=\"a,b,c, 40 ,x\"\n"
      "[---MANUAL_UNIT---]\nMicEquipmen_002=\"AB12    ,7\"\n");
  CKa7SimData s;
  EXPECT_EQ(s.ControllerType, 11);
  s.SetDefaults();
  testing::internal::CaptureStderr();
  s.LoadSettings();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.Img(img::ZStage_UpperLimit), 1000000);
  EXPECT_EQ(s.Img(img::ZStage_EscapePos), 50000);
  EXPECT_EQ(s.Img(img::Ka7Read_Mode), 1);
  EXPECT_EQ(s.Img(img::Ka7Busy), 0);
  EXPECT_EQ(s.Live(lv::st::Moving_ZStage), 0);
  EXPECT_EQ(s.Live(lv::st::NosepieceTarget), 4);
  EXPECT_EQ(s.Live(lv::st::ZStage_Target), 70000);
  EXPECT_EQ(s.Live(lv::st::XStage_Disp), 0);
  const int escape[6] = {0, 1, 0, 1, 1, 1};  // a short list leaves the rest
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.Img(img::ZStage_EscapeSetting + 4 * i), escape[i]);
  // A number above 255 is no address: refused and said, the address as it was.
  EXPECT_EQ(s.Img(img::IP_address), 127);
  EXPECT_EQ(s.Img(img::IP_address + 12), 1);
  EXPECT_NE(said.find("IP_address \"300.1.2.3\" is no address (the number \"300\" is above 255); 127.0.0.1 kept"),
            std::string::npos)
      << said;
  EXPECT_EQ(s.Img(img::MAC_address + 20), 0xFF);
  EXPECT_EQ(s.ImgText(img::UnitVersions, 16), "V1.80");  // empty value keeps the record
  EXPECT_EQ(s.ImgText(img::UnitVersions + 144, 16), "V1.90");
  EXPECT_EQ(s.ImgText(img::UnitVersions + 144 + 16, 16), "ABCD");
  EXPECT_EQ(s.Img(img::ObjectiveExtraValue), 0);
  EXPECT_EQ(s.Img(img::ObjectiveExtraValue + 4), 40);
  EXPECT_EQ(s.ImgText(img::ObjectiveNames + 128, 128), "a,b,c, 40 ,x");
  EXPECT_EQ(s.ImgText(img::LightPath_Prism + 256, 128), "B100,B100");
  EXPECT_EQ(s.ImgText(img::OPT_Zoom + 128, 128), "1.5x,1.5x");
  uint8_t entry[9];
  s.ImgBytes(img::ManualUnits + 36, entry, 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(entry), 8), "AB12    ");
  EXPECT_EQ(entry[8], 7);  // the number after the code, in the entry's zero byte
  EXPECT_EQ(s.Img(img::InjectErrorCode), 2);
  EXPECT_EQ(s.SettingsLoaded, 1);
}

// An address of the LAN section is read as every program of the suite reads
// one: a text that is none leaves the address as it was, and goes back to the
// file as it came until the body is given another address.
TEST_F(SimStore, ALanAddressThatIsNoneIsKeptAsWritten) {
  // A whole line of the file, with the line end it keeps.
  auto holds = [](const std::string& file, const std::string& line) {
    return file.find(line + "\r\n") != std::string::npos || file.find(line + "\n") != std::string::npos;
  };
  for (const char* text : {"300.1.1.1", "010.0.0.1", "1.2.3"}) {
    SCOPED_TRACE(text);
    std::filesystem::remove(Folder() + "Ka7Simulator.bin");  // the last round's image
    WriteIni(std::string("[---LAN---]\nIP_address=") + text + "\nSubnet_mask=255.255.0.0\nGateway_address=" + text +
             "\n");
    CKa7SimData s;
    s.SetDefaults();
    testing::internal::CaptureStderr();
    s.LoadSettings();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(std::string("IP_address \"") + text + "\" is no address"), std::string::npos) << said;
    EXPECT_NE(said.find(std::string("Gateway_address \"") + text + "\" is no address"), std::string::npos) << said;
    const int ip[4] = {127, 0, 0, 1}, mask[4] = {255, 255, 0, 0};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(s.Img(img::IP_address + 4 * i), ip[i]);
      EXPECT_EQ(s.Img(img::Subnet_mask + 4 * i), mask[i]);
      EXPECT_EQ(s.Img(img::Gateway_address + 4 * i), 0);
    }
    s.SaveSettings();
    const std::string kept = Read(Folder() + "Ka7Simulator.ini");
    EXPECT_TRUE(holds(kept, std::string(" IP_address=") + text)) << kept;
    EXPECT_TRUE(holds(kept, std::string(" Gateway_address=") + text)) << kept;
    EXPECT_TRUE(holds(kept, " Subnet_mask=255.255.0.0")) << kept;
    s.SetImg(img::IP_address + 12, 9);
    s.SaveSettings();
    const std::string changed = Read(Folder() + "Ka7Simulator.ini");
    EXPECT_TRUE(holds(changed, " IP_address=127.0.0.9")) << changed;
    EXPECT_TRUE(holds(changed, std::string(" Gateway_address=") + text)) << changed;
  }
}

TEST_F(SimStore, FixUpsWithTheFocusUnitAndTheABody) {
  WriteIni(
      "[---SYSTEM---]\nControllerType=13\n"
      "[---UNIT_LIMIT---]\nZStage_EscapePos=70000\nNosepieceDirEnable=0\n"
      "[---ACCESSORY---]\nPWSUnit=1\nNosepiece=4369\nDia_LED=1\nDia_Halogen=5\nTIRF2=0\n"
      "[---ADDUNIT---]\nTIRF2X=9\nTIRF1X=8\n");
  CKa7SimData s;
  EXPECT_EQ(s.ControllerType, 13);
  s.SetDefaults();
  s.LoadSettings();
  EXPECT_EQ(s.Img(img::ZStage_EscapePos), 50000);
  EXPECT_EQ(s.Img(img::NosepieceDirEnable), 1);
  EXPECT_EQ(s.Img(img::NosepieceDir), 2);
  EXPECT_EQ(s.Live(lv::acc::Dia_Halogen), 1);
  EXPECT_EQ(s.Live(lv::au::TIRF2X), 0);
  EXPECT_EQ(s.Live(lv::au::TIRF1X), 8);
  EXPECT_EQ(s.Live(lv::au::TIRF3InvertY), 1);
  EXPECT_EQ(s.ImgText(img::LightPath_Prism + 256, 128), "AUX,AUX");
  s.SaveSettings();
  EXPECT_TRUE(ka7::platform::FileExists(Folder() + "Ka7Simulator.ini.Ka7A"));
  EXPECT_FALSE(ka7::platform::FileExists(Folder() + "Ka7Simulator.ini.Ka7E"));
}

TEST_F(SimStore, WrongSizeImageIsSetAsideAndTheIniKept) {
  WriteIni("[---UNIT_LIMIT---]\nXStage_UpperLimit=123456\n");
  const std::string bin = Folder() + "Ka7Simulator.bin";
  const std::string shortImage(311075, 'x');
  ASSERT_TRUE(ka7::platform::WriteFileAtomic(bin, shortImage.data(), shortImage.size()));
  ASSERT_TRUE(ka7::platform::WriteFileAtomic(bin + ".Ka7E", "e", 1));
  ASSERT_TRUE(ka7::platform::CopyFileAtomic(Folder() + "Ka7Simulator.ini", Folder() + "Ka7Simulator.ini.Ka7E"));
  CKa7SimData s;
  EXPECT_FALSE(ka7::platform::FileExists(bin));
  EXPECT_EQ(ka7::platform::RegularFileSize(bin + ".invalid"), 311075);
  EXPECT_TRUE(ka7::platform::FileExists(Folder() + "Ka7Simulator.ini"));
  EXPECT_TRUE(ka7::platform::FileExists(bin + ".Ka7E"));
  EXPECT_TRUE(ka7::platform::FileExists(Folder() + "Ka7Simulator.ini.Ka7E"));
  s.SetDefaults();
  s.LoadSettings();
  EXPECT_EQ(s.Img(img::XStage_UpperLimit), 123456);

  // Replaced by a short file after start-up: refused too, never half-read.
  ASSERT_TRUE(ka7::platform::WriteFileAtomic(bin, "abc", 3));
  s.SetImg(img::ZStage_EscapePos, 4242);
  s.LoadSettings();
  EXPECT_EQ(s.Img(img::ZStage_EscapePos), 4242);
  EXPECT_EQ(ka7::platform::RegularFileSize(bin + ".invalid"), 3);
}

TEST_F(SimStore, ImageRoundTripsThroughTheBinFile) {
  {
    CKa7SimData s;
    s.SetDefaults();
    s.SetImg(img::ParamDb + 16 + 4 * 200, 99);  // a field without an ini key
    s.SaveSettings();
  }
  CKa7SimData s;
  s.LoadSettings();
  EXPECT_EQ(s.Img(img::ParamDb + 16 + 4 * 200), 99);
  EXPECT_EQ(s.ImgText(img::ParamDb, 9), "PDBV1.00");
}

}  // namespace
