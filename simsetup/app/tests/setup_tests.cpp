// The set-up program: its row rules, the per-type copies of the settings pair,
// the dialog driven in this process, and the program itself run unattended.
#include <gtest/gtest.h>

#include <QScreen>
#include <QScrollArea>
#include <sys/wait.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QMouseEvent>
#include <QPushButton>

#include "FileOps.h"
#include "SampleBody.h"
#include "Process.h"
#include "SetupDialog.h"
#include "SetupRows.h"
#include "SimTestEnv.h"

using namespace ka7;
using namespace ka7::simsetup;
using namespace ka7::sim::lv;
namespace img = ka7::sim::img;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(SimSetupRows, RowRulesTable) {
  // Each case: start from the Ka7-E defaults, set some rows, change one, expect rows.
  struct Set {
    int row, value;
  };
  const struct {
    const char* what;
    std::vector<Set> before;
    std::string version;
    Set change;
    std::vector<Set> expect;
  } cases[] = {
      {"FL1 upper pushes FL2 down", {{4, 0}, {7, 1}}, "V1.80", {4, 1}, {{4, 1}, {7, 2}, {6, 1}, {9, 1}}},
      {"FL2 upper pushes FL1 down", {{4, 1}, {7, 0}}, "V1.80", {7, 1}, {{7, 1}, {4, 2}, {9, 1}}},
      {"FL1 shutter follows FL1", {{4, 2}, {6, 1}}, "V1.80", {4, 0}, {{6, 0}}},
      {"shutter 2 takes EPI from shutter 1", {{16, 1}, {17, 2}}, "V1.80", {17, 1}, {{17, 1}, {16, 0}}},
      {"shutter 1 takes AUX from shutter 2", {{16, 1}, {17, 3}}, "V1.80", {16, 3}, {{16, 3}, {17, 0}}},
      {"epi LED pushes the Fervolux out", {{31, 0}, {32, 1}}, "V1.80", {31, 1}, {{31, 1}, {32, 0}}},
      {"Fervolux pushes the epi LED out", {{31, 1}, {32, 0}}, "V1.80", {32, 1}, {{32, 1}, {31, 0}}},
      {"unmounting one changes nothing else", {{31, 0}, {32, 1}}, "V1.80", {32, 0}, {{31, 0}, {32, 0}}},
      {"V2.00 lamp house falls back", {{18, 1}, {19, 0}}, "V2.00", {18, 2}, {{18, 1}}},
      {"V2.10 lamp house stays", {{18, 1}, {19, 0}}, "V2.10", {18, 2}, {{18, 2}}},
      {"lamp pushes the halogen out", {{18, 0}, {19, 1}}, "V2.10", {18, 1}, {{18, 1}, {19, 0}}},
      {"halogen pushes the lamp out", {{18, 1}, {19, 0}}, "V2.10", {19, 1}, {{19, 1}, {18, 0}}},
      {"halogen keeps the lamp house", {{18, 2}, {19, 0}}, "V2.10", {19, 1}, {{19, 1}, {18, 2}}},
      {"CORR_ZLK nosepiece mounts collar and ZLK", {{21, 0}, {23, 0}}, "V1.80", {1, 4369}, {{21, 1}, {23, 1}}},
      {"intelligent nosepiece has no ZLK", {{21, 1}, {23, 1}}, "V1.80", {1, 4098}, {{21, 0}, {23, 0}}},
      {"sub-branch without its main branch", {{24, 1}, {26, 0}, {28, 2}}, "V1.80", {28, 2}, {{28, 0}}},
      {"main branch 2 pushes branch 1", {{24, 1}, {26, 0}}, "V1.80", {26, 1}, {{26, 1}, {24, 2}}},
  };
  for (const auto& c : cases) {
    CSetupRows rows;
    rows.Fill(kBodyE);
    for (int n = 1; n <= kRows; ++n) rows.Select(n, kRowSpecs[n].defE);
    for (const Set& s : c.before) rows.Select(s.row, s.value);
    rows.SetMainVersion(c.version);
    rows.Select(c.change.row, c.change.value);
    rows.OnChanged(c.change.row);
    for (const Set& e : c.expect) EXPECT_EQ(rows.Value(e.row), e.value) << c.what << ": row " << e.row;
  }
  CSetupRows rows;
  rows.Fill(kBodyE);
  rows.OnChanged(1);
  EXPECT_FALSE(rows.Enabled(21));  // the collar row follows the nosepiece only
  for (int n : {23, 34, 35, 36, 38}) EXPECT_FALSE(rows.Enabled(n)) << n;
  rows.Fill(kBodyA);
  for (int n : {21, 22, 23, 33, 45}) EXPECT_FALSE(rows.Enabled(n)) << n;
  EXPECT_EQ(rows.Choices(14).size(), 1u);  // Ka7-A: X only "UnMounted"
}

TEST(SimSetupRows, OkMovesALoneSecondUnitIntoTheFirstPlace) {
  simtest::ScopedTestEnv env;
  sim::CKa7SimData s;
  CSetupRows rows;
  rows.Fill(kBodyE);
  for (int n = 1; n <= kRows; ++n) rows.Select(n, kRowSpecs[n].defE);
  rows.Select(4, 0);  // FL1 unmounted
  rows.Select(5, 0);
  rows.Select(7, 2);  // FL2 lower, motorized
  rows.Select(8, 1);
  rows.Select(10, 0);
  rows.Select(11, 1);
  rows.Select(14, 2);
  rows.ReadInto(s);
  EXPECT_EQ(s.Live(acc::Turret1), 2);
  EXPECT_EQ(s.Live(acc::Turret1_Motorized), 1);
  EXPECT_EQ(s.Live(acc::Turret2), 0);
  EXPECT_EQ(s.Live(acc::Turret2_Motorized), 0);
  EXPECT_EQ(s.Live(acc::FilterwheelBarrier1), 1);
  EXPECT_EQ(s.Live(acc::FilterwheelBarrier2), 0);
  EXPECT_EQ(s.Live(acc::XStage), 1);
  EXPECT_EQ(s.Live(acc::Encoder), 1);
  ApplyBodyTypeRestrictions(s, kBodyE);
  EXPECT_EQ(s.Live(acc::Turret1_Shutter), 1);
  EXPECT_EQ(s.Live(acc::Turret2_Shutter), 0);
  EXPECT_EQ(s.Live(acc::Main), 1);
}

TEST(SimSetupRows, NormalizeBringsValuesIntoRange) {
  simtest::ScopedTestEnv env;
  sim::CKa7SimData s;
  s.SetLive(acc::OPT_Zoom, 0);
  s.SetLive(acc::Shutter1, 9);
  s.SetLive(acc::Nosepiece, 4113);
  s.SetLive(acc::Turret1, 1);
  s.SetLive(acc::Turret2, 1);
  s.SetLive(acc::Epi_LED, 1);
  s.SetLive(acc::Fervolux, 1);
  NormalizeAccessories(s, kBodyA);
  EXPECT_EQ(s.Live(acc::OPT_Zoom), 0);  // a stored "UnMounted" zoom reopens as such
  EXPECT_EQ(s.Live(acc::Shutter1), 3);
  EXPECT_EQ(s.Live(acc::Nosepiece), 4098);
  EXPECT_EQ(s.Live(acc::Turret1), 2);  // the first turret yields
  EXPECT_EQ(s.Live(acc::Fervolux), 0);
  s.LoadSettings();  // the unit versions' start values
  ASSERT_EQ(FirstUnitVersion(s), "V1.80");
  WriteMainVersion(s, "");
  EXPECT_FALSE(FirstUnitVersion(s).empty());  // an empty text leaves the versions
  WriteMainVersion(s, "V2.10");
  EXPECT_EQ(FirstUnitVersion(s), "V2.10");
}

class SimSetupDialogTest : public ::testing::Test {
 protected:
  simtest::ScopedTestEnv env_;
  void SaveWithType(int type, int nosepiece, int show) {
    sim::CKa7SimData s;
    s.SetDefaults();
    s.LoadSettings();
    s.ControllerType = type;
    s.SetLive(acc::Nosepiece, nosepiece);
    s.SetImg(img::ShowSimulator, show);
    s.SaveSettings();
  }
};

// The dialog fits the screen's free height: its unit rows scroll instead.
TEST_F(SimSetupDialogTest, TheDialogFitsTheScreenAndItsRowsScroll) {
  sim::CKa7SimData s;
  CSetupDialog d(s, 0);
  d.show();
  const QRect room = d.screen()->availableGeometry();
  EXPECT_LE(d.height(), room.height());
  EXPECT_LE(d.width(), room.width());
  QScrollArea* rows = d.rowsArea();
  ASSERT_NE(rows, nullptr);
  // Every row lies in the scrolled area and can be brought into view.
  for (int n = 1; n <= kRows; ++n) {
    ASSERT_TRUE(rows->widget()->isAncestorOf(d.rowList(n))) << n;
    rows->ensureWidgetVisible(d.rowList(n));
    const QPoint top = d.rowList(n)->mapTo(rows->viewport(), QPoint(0, 0));
    EXPECT_TRUE(rows->viewport()->rect().contains(QRect(top, d.rowList(n)->size()))) << "row " << n;
  }
}

TEST_F(SimSetupDialogTest, DefaultShowsTheColumnAndWritesNothing) {
  sim::CKa7SimData s;
  CSetupDialog d(s, 0);
  d.OnDefault();
  EXPECT_EQ(d.rowList(32)->currentText(), "Mounted");    // Fervolux
  EXPECT_EQ(d.rowList(31)->currentText(), "UnMounted");  // epi LED
  EXPECT_EQ(d.rowList(1)->currentData().toInt(), 4113);
  EXPECT_FALSE(std::filesystem::exists(s.IniPath()));
  EXPECT_FALSE(std::filesystem::exists(s.BinPath()));
}

TEST_F(SimSetupDialogTest, DeviceSwitchWithoutOkLeavesTheMainPairAsItWas) {
  SaveWithType(kBodyA, 4098, 0);  // leaves the .Ka7A copies
  SaveWithType(kBodyE, 4145, 2);  // the main pair and the .Ka7E copies
  sim::CKa7SimData probe;
  const std::string ini = Slurp(probe.IniPath()), bin = Slurp(probe.BinPath());
  ASSERT_FALSE(ini.empty());
  {
    sim::CKa7SimData s;
    CSetupDialog d(s, 0);
    EXPECT_EQ(d.rows().Value(1), 4145);
    d.deviceList()->setCurrentIndex(1);
    d.OnDeviceChanged();
    EXPECT_EQ(d.rows().Value(1), 4098);               // the Ka7-A copies' values
    EXPECT_EQ(s.Img(img::ShowSimulator), 2);          // kept across the switch
    EXPECT_EQ(s.ImgText(img::LightPath_Prism + 256, 128), "AUX,AUX");
    EXPECT_EQ(s.ControllerType.load(), kBodyE);       // only OK changes the type
    d.deviceList()->setCurrentIndex(0);
    d.OnDeviceChanged();
    d.OnCancel();
  }
  EXPECT_EQ(Slurp(probe.IniPath()), ini);
  EXPECT_EQ(Slurp(probe.BinPath()), bin);
  EXPECT_EQ(Slurp(probe.IniPath() + ".bak"), ini);
  EXPECT_EQ(Slurp(probe.BinPath() + ".bak"), bin);
}

TEST_F(SimSetupDialogTest, OkStoresTheRowsAndTheSimulatorStartsWithThem) {
  {
    sim::CKa7SimData s;
    CSetupDialog d(s, 0);
    d.deviceList()->setCurrentIndex(1);
    d.OnDeviceChanged();  // no Ka7-A copies yet: the rows come from memory
    d.versionList()->setCurrentIndex(16);  // V2.10
    d.showBox()->setChecked(true);
    d.OnOK();
    EXPECT_EQ(d.rows().Value(10), 0);
    QApplication::processEvents();
  }
  sim::CKa7SimData sim;  // what the simulator reads when it connects
  sim.LoadSettings();
  EXPECT_EQ(sim.ControllerType.load(), kBodyA);
  EXPECT_EQ(sim.Img(img::ShowSimulator), 1);
  EXPECT_EQ(sim.Live(acc::ZLK), 0);
  EXPECT_EQ(sim.Live(acc::Main), 1);
  EXPECT_EQ(FirstUnitVersion(sim), "V2.10");
  EXPECT_EQ(Slurp(sim.IniPath() + ".Ka7A"), Slurp(sim.IniPath()));
  EXPECT_EQ(Slurp(sim.BinPath() + ".Ka7A"), Slurp(sim.BinPath()));
  EXPECT_FALSE(std::filesystem::exists(sim.IniPath() + ".Ka7E"));
}

namespace {

int RunProgram(const char* press) {
  ::setenv("KA7_SIMSETUP_TEST_PRESS", press, 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  platform::Process p;
  EXPECT_EQ(platform::Process::Spawn(KA7_SIMSETUP_PROGRAM, {}, &p), 0);
  if (!p.WaitEnded(60000)) {
    p.Signal(SIGKILL);
    p.WaitEnded(5000);
    return -1;
  }
  const int st = p.WaitStatus();
  return WIFEXITED(st) ? WEXITSTATUS(st) : -2;
}

}  // namespace

TEST_F(SimSetupDialogTest, ProgramExitsWithTheDialogsResult) {
  sim::CKa7SimData probe;
  EXPECT_EQ(RunProgram("Cancel"), kResultCancel);
  EXPECT_FALSE(std::filesystem::exists(probe.IniPath()));  // cancel writes nothing
  EXPECT_FALSE(std::filesystem::exists(probe.BinPath()));
  EXPECT_EQ(RunProgram("OK"), kResultOk & 0xFF);  // 1002 as the system keeps it
  ASSERT_TRUE(std::filesystem::exists(probe.IniPath()));
  EXPECT_EQ(platform::RegularFileSize(probe.BinPath()), static_cast<int64_t>(sim::kSettingsImageSize));
  EXPECT_EQ(Slurp(probe.IniPath() + ".Ka7E"), Slurp(probe.IniPath()));
  EXPECT_EQ(Slurp(probe.BinPath() + ".Ka7E"), Slurp(probe.BinPath()));
  // The first save already holds every section (the folder is made before the first write).
  EXPECT_NE(Slurp(probe.IniPath()).find("ControllerType"), std::string::npos);
  EXPECT_NE(Slurp(probe.IniPath()).find("ShowSimulator"), std::string::npos);
}

TEST_F(SimSetupDialogTest, ResetThenCancelLeavesNoMainFiles) {
  SaveWithType(kBodyE, 4113, 0);
  sim::CKa7SimData probe;
  ASSERT_TRUE(std::filesystem::exists(probe.IniPath()));
  {
    sim::CKa7SimData s;
    CSetupDialog d(s, 0);
    d.OnResetSimData();
    EXPECT_FALSE(std::filesystem::exists(probe.IniPath()));  // deleted at once
    EXPECT_EQ(d.rowList(31)->currentText(), "Mounted");      // the sample body shows: its epi LED
    EXPECT_EQ(d.rowList(32)->currentText(), "UnMounted");    // and no fibre light
    d.OnCancel();
    EXPECT_EQ(s.SettingsLoaded.load(), 0);  // nothing more is written at the end
  }
  EXPECT_FALSE(std::filesystem::exists(probe.IniPath()));
  EXPECT_FALSE(std::filesystem::exists(probe.BinPath()));
  EXPECT_TRUE(std::filesystem::exists(probe.IniPath() + ".Ka7E"));  // the copies stay
}

// "Reset sim data" brings back the configured sample body of the type chosen
// in the dialog; OK writes it for the simulator.
TEST_F(SimSetupDialogTest, ResetGivesTheSampleBodyOfTheChosenType) {
  SaveWithType(kBodyE, 4113, 0);
  {
    sim::CKa7SimData s;
    CSetupDialog d(s, 0);
    s.SetImgText(img::ObjectiveNames, 128, "MINE,10,0.3,1,,,,,1");
    d.deviceList()->setCurrentIndex(1);
    d.OnDeviceChanged();
    d.OnResetSimData();
    d.OnOK();
    QApplication::processEvents();
  }
  sim::CKa7SimData sim;
  sim.LoadSettings();
  EXPECT_EQ(sim.ControllerType.load(), kBodyA);
  EXPECT_EQ(sim.ImgText(img::ObjectiveNames, 128).substr(0, 9), "PFL10400,");
  EXPECT_EQ(sim.ImgText(img::ManualUnits + img::ManualUnitSize * 3, 9), "CND10240");  // the A body's condenser
}

namespace {

// A tap on a button of the dialog, found by its text: press and release at its centre.
void Press(QWidget& dialog, const QString& text) {
  QPushButton* button = nullptr;
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->text() == text) button = b;
  ASSERT_NE(button, nullptr) << text.toStdString();
  const QPointF at = QRectF(button->rect()).center();
  QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(button, &press);
  QApplication::sendEvent(button, &release);
}

}  // namespace

// "Reset sim data", then OK, stores the very body a first run of the simulated
// body writes: the same settings files, byte for byte, whatever body was
// there before.
TEST_F(SimSetupDialogTest, ResetThenOkStoresTheBodyOfAFirstRun) {
  std::string firstIni, firstBin;
  {
    // The simulated body's first run: the sample, then the connection's load
    // and save, then the save at its end.
    sim::CKa7SimData s;
    s.SetDefaults();
    ASSERT_TRUE(sim::ApplySampleBodyOnFirstRun(s));
    s.LoadSettings();
    s.SaveSettings();
    s.SaveSettings();
    firstIni = Slurp(s.IniPath());
    firstBin = Slurp(s.BinPath());
    s.DeleteSettingsFiles();
  }
  ASSERT_FALSE(firstIni.empty());
  // Another body meanwhile: other units, another main version.
  {
    sim::CKa7SimData s;
    s.SetDefaults();
    s.LoadSettings();
    s.SetLive(acc::Nosepiece, 4145);
    s.SetLive(acc::Turret1, 2);
    s.SetLive(acc::Turret2, 1);
    s.SetLive(acc::Fervolux, 1);
    s.SetLive(acc::Epi_LED, 0);
    s.SetImg(img::PrgButtonFunction, 113);
    WriteMainVersion(s, "V2.20");
    s.SaveSettings();
  }
  {
    sim::CKa7SimData s;
    s.SetDefaults();
    {
      CSetupDialog d(s, 0);
      d.show();
      Press(d, "Reset sim data");
      EXPECT_EQ(d.rowList(4)->currentText(), "Upper mounted.");  // FL1
      EXPECT_EQ(d.rowList(31)->currentText(), "Mounted");         // the epi LED
      EXPECT_EQ(d.rowList(32)->currentText(), "UnMounted");       // no fibre light
      Press(d, "OK");
      for (int i = 0; i < 20 && d.isVisible(); ++i) QApplication::processEvents();
    }
    // The program's end saves once more while the store is marked loaded.
    if (s.SettingsLoaded == 1) s.SaveSettings();
    const std::string ini = Slurp(s.IniPath());
    EXPECT_EQ(ini, firstIni);
    const std::string bin = Slurp(s.BinPath());
    ASSERT_EQ(bin.size(), firstBin.size());
    std::string differing;
    for (size_t i = 0; i < bin.size() && differing.size() < 200; ++i)
      if (bin[i] != firstBin[i]) differing += std::to_string(i) + " ";
    EXPECT_EQ(differing, "") << "image offsets that differ from the first run's";
  }
}
