#include "SampleBody.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "Event.h"
#include "FileOps.h"
#include "Folders.h"
#include "SimData.h"
#include "SimUtil.h"

namespace ka7::sim {
namespace {

// One objective: its data record (order number, magnification, aperture,
// ZLK status, model, working distance, lens feature, immersion, closing
// number) and its optics record (collar, observation mask, phase, external
// phase, DIC module and slider, DIC HR module and slider, dark-field module,
// Vrex). Each is what a Send of the control program's catalogue entry of its
// order number leaves on the body, field by field (a test holds the two
// equal), so that the program shows the catalogue's objective and a Send of
// the same code changes nothing. The lens feature comes before the immersion,
// the order in which the driver and the control program write and read them.
struct Objective {
  const char* order;
  double magnification, aperture;
  int zlk;
  const char *model, *wd, *feature, *immersion;
  int closing;
  int collar, mask;
  const char *phase, *exPhase, *dic, *slider, *dicHr, *sliderHr;
  int darkField;
  const char* vrex;
};

// Observation mask bits: 0 BF, 1 FL, 2 PH, 3 DIC.
const Objective kObjectives[6] = {
    {"PFL10400", 4, 0.13, 1, "PlanFluor", "17.0", "", "Dry", 1, 0, 0xF, "Ph1", "", "N1", "DP4", "", "", 0, ""},
    {"PFL11000", 10, 0.30, 2, "PlanFluor", "16.0", "", "Dry", 1, 0, 0xF, "Ph1", "10x", "N1", "DP10", "", "", 0, ""},
    {"PFL12000", 20, 0.50, 2, "PlanFluor", "2.10", "", "Dry", 1, 0, 0xF, "Ph1", "20x", "N2", "DP20", "NR", "DP20HR", 0,
     ""},
    {"PFL14000", 40, 0.75, 2, "PlanFluor", "0.66", "", "Dry", 1, 0, 0xF, "Ph2", "40x", "N2", "DP40", "NR", "DP40HR", 0,
     ""},
    {"PFO16000", 60, 1.40, 2, "PlanFluor", "0.30", "", "Oil", 1, 0, 0xB, "", "", "NR", "DP60", "NR", "DP60HR", 0, ""},
    {"PFO20000", 100, 1.45, 2, "PlanFluor", "0.20", "", "Oil", 1, 0, 0xB, "", "", "NR", "DP100", "", "", 0, ""},
};

// Full and short name of every position of a unit; the short name is the
// one the pads show. The filter cube names are those of the built-in filter
// table and of the control program's catalogue (MicData.ini), the barrier
// filters long-pass ones of the catalogue's barrier-wheel list ("BA" and the
// edge in nm), so that its forms offer them and the guide reads their bands.
struct Names {
  int offset;
  const char* names[8];
};
const Names kNames[] = {
    {img::CondenserNames, {"OPEN", "Ph1", "Ph2", "Ph3", "N1", "N2", "NR"}},
    {img::FilterBlock1_Names, {"OPEN", "DAPI-S", "GFP-S", "TRITC-S", "Cy5-S", "FITC-S"}},
    {img::FilterBlock2_Names, {"OPEN", "CFP-S", "YFP-S", "mCh-S", "ANALY", "Cy7-S"}},
    {img::Ba1Filter_Names, {"OPEN", "BA420", "BA515", "BA590", "BA530", "BA650", "BA715"}},
    {img::Ba2Filter_Names, {"OPEN", "BA450", "BA520", "BA570", "BA420", "BA510", "BA400"}},
    {img::ExternalPH_Ring, {"OPEN", "ExPh10x", "ExPh40x", "ExPh100x"}},
    {img::Mosa_MainBranch1, {"EPI-FL"}},
    {img::Mosa_MainBranch2, {"TIRF"}},
    {img::DIC_Prism, {"DP4", "DP10", "DP20", "DP40", "DP60", "DP100"}},
    {img::DSC, {"left", "right", "front", "aux"}},
};

// Which units are mounted and how they are run (the accessory block of the
// live state): a motorized Ka7-E with the focus-holding unit, both filter
// turrets (turret 1 upper), both barrier wheels, the LED dia lamphouse, the
// epi LED illuminator, two Mosa main branches (1 upper, 2 lower) with the sub
// branch on main branch 1. The Ka7-A column is what its set-up program can
// store for that body: intelligent units, no motorized stage, shutters,
// barrier wheels or focus-holding unit, and no sub branch (the status would
// name a motorized one, which an intelligent main branch cannot carry). Both
// columns are fixed points of the set-up program's rules, so that its "Reset
// sim data" and OK store exactly this body.
struct Accessory {
  int offset;
  int e, a;
};
const Accessory kAccessories[] = {
    {lv::acc::Nosepiece, 4113, 4098},
    {lv::acc::Condenser, 1, 2},
    {lv::acc::DicPolarizer, 1, 1},
    {lv::acc::Turret1, 1, 1},
    {lv::acc::Turret1_Motorized, 1, 0},
    {lv::acc::Turret1_Shutter, 1, 1},
    {lv::acc::Turret2, 2, 2},
    {lv::acc::Turret2_Motorized, 1, 0},
    {lv::acc::Turret2_Shutter, 1, 1},
    {lv::acc::FilterwheelBarrier1, 1, 0},
    {lv::acc::FilterwheelBarrier2, 1, 0},
    {lv::acc::LightPath, 1, 1},
    {lv::acc::ZStage, 1, 0},
    {lv::acc::XStage, 1, 0},
    {lv::acc::Encoder, 1, 0},
    {lv::acc::YStage, 1, 0},
    {lv::acc::Shutter1, 1, 0},
    {lv::acc::Shutter2, 2, 0},
    {lv::acc::Dia_LED, 1, 1},
    {lv::acc::Dia_Halogen, 0, 0},
    {lv::acc::Eyepiece_TubeBase, 1, 2},
    {lv::acc::Correction_Collar, 0, 0},
    {lv::acc::Correction_CollarType, 0, 0},
    {lv::acc::ZLK, 1, 0},
    {lv::acc::MOSA_MainBranch1, 1, 1},
    {lv::acc::MOSA_MainBranch1_Motorized, 1, 0},
    {lv::acc::MOSA_MainBranch2, 2, 2},
    {lv::acc::MOSA_MainBranch2_Motorized, 1, 0},
    {lv::acc::MOSA_SubBranch1, 1, 0},
    {lv::acc::OPT_Zoom, 1, 1},
    {lv::acc::Analyzer_Slot, 1, 1},
    {lv::acc::Epi_LED, 1, 1},
    {lv::acc::Fervolux, 0, 0},
    {lv::acc::Extension_Box, 1, 0},
    {lv::acc::JOY, 1, 0},
    {lv::acc::PWSUnit, 0, 0},
    {lv::acc::BottomUnit, 1, 0},
    {lv::acc::ZLKOffsetHandle, 1, 2},
    {lv::acc::TIRF1, 1, 1},
    {lv::acc::TIRF2, 1, 1},
    {lv::acc::TIRF3, 1, 1},
    {lv::acc::Brisa, 0, 0},
    {lv::acc::Analyzer, 1, 0},
    {lv::acc::DSC1, 0, 0},
    {lv::acc::DSC2, 0, 0},
    {lv::acc::Main, 1, 1},
};

// Equipment codes by slot (equipment item + 1), those of the control program's
// equipment description files, for every slot its editor shows: lamp,
// polarizer, condenser, its lens and contrast shield, stage, nosepiece, the two
// filter turrets of the raised stage, analyzer, stage-up mark, tube and tube
// base, the barrier wheels, the two epi tiers (branches, modules, field stops,
// illuminators) and the stand. Each part is the one the body's status names
// for its unit (the program sets those from the status at every connection),
// fits the pairs the consistency rules allow, and a slot without a unit holds
// "Unmount": a new user meets no slot left to register.
struct Equipment {
  int slot;
  const char* e;  // Ka7-E
  const char* a;  // Ka7-A (nullptr: as the E body)
};
const Equipment kEquipment[] = {
    {1, "LHD10500", nullptr},     // LED dia lamphouse: the one the status reports; the
                                  // high-colour-rendering one needs firmware V2.10
    {2, "PLZ10120", nullptr},     // intelligent DIC polarizer (the status reports it so)
    {3, "CND10250", "CND10240"},  // motorized condenser turret; intelligent on the A body
    {4, "CNL10340", nullptr},     // long-working-distance condenser lens (PhL, Ph1-Ph3)
    {5, "CSH10420", nullptr},     // the standard contrast shield, which suits that lens
    {11, "STG10110", "STG10200"}, // motorized stage with encoders; a plain one on the A body
    {12, "ZLK11110", "NSP11030"}, // focus-holding unit with its motorized DIC nosepiece;
                                  // the intelligent DIC nosepiece on the A body
    {13, "FTM11220", "FTI11210"}, // filter turret, upper layer: motorized; intelligent on A
    {14, "FTM11220", "FTI11210"}, // and the lower layer
    {15, "ANL11410", "Unmount"},  // analyzer slot (the A body has the turret's analyzer)
    {20, "Stage Up", nullptr},    // both turrets report a layer: the stage is raised
    {21, "TUB12010", nullptr},    // eyepiece tube
    {22, "TBM12110", "TBP12120"}, // motorized tube base for external phase contrast; the
                                  // A body's reports its camera port
    {31, "BAW11310", "Unmount"},  // motorized barrier filter wheels, left
    {32, "BAW11310", "Unmount"},  // and right
    {41, "EMB20020", "EMB20010"}, // upper tier: motorized main branch; intelligent on A
    {42, "EMB20030", "Unmount"},  // and motorized sub branch
    {43, "EFM20110", nullptr},    // Epi-FL module
    {44, "ETM20210", "Unmount"},  // TIRF module, behind the sub branch
    {45, "Unmount", nullptr},     // no third module
    {46, "EFS20510", nullptr},    // field stop
    {47, "ILL15430", nullptr},    // X-PRONO LED illuminator on the Epi-FL module
    {48, "ILL15430", "Unmount"},  // and on the TIRF module
    {49, "Unmount", nullptr},     // no third illuminator
    {51, "EMB20020", "EMB20010"}, // lower tier: main branch
    {52, "Unmount", nullptr},     // no sub branch
    {53, "EFM20110", nullptr},    // Epi-FL module
    {54, "Unmount", nullptr},
    {55, "Unmount", nullptr},
    {56, "EFS20510", nullptr},    // field stop
    {57, "ILL15430", nullptr},    // X-PRONO LED illuminator
    {58, "Unmount", nullptr},
    {59, "Unmount", nullptr},
    {61, "Standard", nullptr},    // an upright stand
};

// The sides of the two barrier wheels, body registers 96 and 97 beside the
// equipment codes: wheel 1 on the left, wheel 2 on the right, as the BA slots.
const Equipment kBarrierSides[] = {{96, "BA1left", "BA1none"}, {97, "BA2right", "BA2none"}};

// The functions of the programmable buttons FnL, FnR and the six joystick
// buttons: functions the simulated body carries out as emulated keys, so
// that every function button the pads offer answers: the nosepiece forward
// and back, the three observation modes, the eyepiece and the right port,
// the next cube of filter turret 1.
const int kButtonFunctions[8] = {18, 19, 201, 202, 203, 71, 72, 38};

// Three observation modes: name, then unit byte and value pairs (units of the
// mode presets: 80 nosepiece, 88 condenser, 8C/8D turret 1 and its shutter,
// 90/91 turret 2 and its shutter, 94/95 barrier wheels, 98 light path,
// B4/B5 dia LED switch and level, on the body's 0-2100 scale: 840 and 1260
// are 40 % and 60 %).
struct Preset {
  const char* name;
  int units[13][2];
};
const Preset kPresets[] = {
    {"BF 10x", {{0x80, 2}, {0x88, 1}, {0x8C, 1}, {0x8D, 0}, {0x90, 1}, {0x91, 0}, {0x94, 1}, {0x95, 1}, {0x98, 1},
                {0xB4, 1}, {0xB5, 840}}},
    {"Ph 20x", {{0x80, 3}, {0x88, 2}, {0x8C, 1}, {0x8D, 0}, {0x90, 1}, {0x91, 0}, {0x94, 1}, {0x95, 1}, {0x98, 1},
                {0xB4, 1}, {0xB5, 1260}}},
    {"FL GFP 40x", {{0x80, 4}, {0x88, 1}, {0x8C, 3}, {0x8D, 1}, {0x90, 1}, {0x91, 0}, {0x94, 1}, {0x95, 1},
                    {0x98, 1}, {0xB4, 0}}},
};

const int kEpiLedWavelengths[4] = {385, 470, 555, 625};

// The two stored records of an objective, as the body's slots hold them.
std::string DataRecord(const Objective& o) {
  char text[img::NameSlot];
  std::snprintf(text, sizeof text, "%s,%g,%g,%d,%s,%s,%s,%s,%d", o.order, o.magnification, o.aperture, o.zlk, o.model,
                o.wd, o.feature, o.immersion, o.closing);
  return text;
}
std::string OpticsRecord(const Objective& o) {
  char text[img::NameSlot];
  std::snprintf(text, sizeof text, "%d,%d,%s,%s,%s,%s,%s,%s,%d,%s", o.collar, o.mask, o.phase, o.exPhase, o.dic,
                o.slider, o.dicHr, o.sliderHr, o.darkField, o.vrex);
  return text;
}

// The same objective as the earlier build's sample body stored it: a lens
// feature "FL" and no external phase ring, where the catalogue has none and
// the ring of its magnification.
Objective AsTheEarlierSampleHeldIt(Objective o) {
  o.feature = "FL";
  o.exPhase = "";
  return o;
}

void SetSlot(CKa7SimData& s, int table, int n, const std::string& text) {
  s.SetImgText(table + img::NameSlot * (n - 1), img::NameSlot, text);
}

// Padded with blanks, as the settings file stores an entry, so that a reload
// changes nothing.
void SetEquipment(CKa7SimData& s, int slot, std::string code) {
  code.resize(8, ' ');
  const int entry = img::ManualUnits + img::ManualUnitSize * slot;
  s.SetImgBytes(entry, reinterpret_cast<const uint8_t*>(code.data()), 8);
  const uint8_t end = 0;
  s.SetImgBytes(entry + 8, &end, 1);
}

std::string Pair(const char* name) { return std::string(name) + "\\e," + name + "\\e"; }

}  // namespace

bool HasNoSettingsFiles(CKa7SimData& store) {
  return !platform::FileExists(store.IniPath()) && !platform::FileExists(store.BinPath());
}

void ApplySampleBody(CKa7SimData& s, int controllerType) {
  const bool aBody = controllerType == kBodyA;
  for (int n = 1; n <= 6; ++n) {
    const Objective& o = kObjectives[n - 1];
    SetSlot(s, img::ObjectiveNames, n, DataRecord(o));
    s.SetImg(img::ObjectiveExtraValue + 4 * (n - 1), o.zlk);
    SetSlot(s, img::ObjectiveNames2, n, OpticsRecord(o));
  }
  for (const Names& table : kNames)
    for (int n = 1; n <= 8 && table.names[n - 1]; ++n) SetSlot(s, table.offset, n, Pair(table.names[n - 1]));
  for (const Accessory& a : kAccessories) s.SetLive(a.offset, aBody ? a.a : a.e);
  for (const Equipment& e : kEquipment) SetEquipment(s, e.slot, aBody && e.a ? e.a : e.e);
  for (const Equipment& e : kBarrierSides) SetEquipment(s, e.slot, aBody && e.a ? e.a : e.e);
  for (int n = 0; n < 8; ++n) s.SetImg(img::PrgButtonFunction + 4 * n, kButtonFunctions[n]);
  for (int n = 1; n <= 8; ++n) {
    const int preset = n - 1;
    for (int u = 0; u < 256; ++u) s.SetImg(img::ModePresetEnables + 1024 * n + 4 * u, 0);
    if (preset >= static_cast<int>(std::size(kPresets))) continue;
    const Preset& p = kPresets[preset];
    uint8_t name[14] = {};
    for (size_t i = 0; i < sizeof name && p.name[i]; ++i) name[i] = static_cast<uint8_t>(p.name[i]);
    s.SetImgBytes(img::ModePresetNames + 15 * preset, name, sizeof name);
    for (const auto& unit : p.units) {
      if (unit[0] == 0) break;
      s.SetImg(img::ModePresetEnables + 1024 * n + 4 * unit[0], 1);
      s.SetImg(img::ModePresetValues + 1024 * n + 4 * unit[0], unit[1]);
    }
  }
  for (int n = 0; n < 4; ++n) s.SetImg(img::EPI_LED_Wavelength + 4 * n, kEpiLedWavelengths[n]);
  // The 10x objective in place, at its focus.
  s.SetLive(lv::st::NosepieceTarget, 2);
  s.SetLive(lv::st::Nosepiece_Pos, 2);
  s.SetLive(lv::st::ZStage_Pos, 286000);
  s.SetLive(lv::st::ZStage_Target, 286000);
  // Both main branches turned to their Epi-FL module (module 1 of each tier),
  // not to a module place the tier leaves empty.
  s.SetLive(lv::st::MOSA_MainBranch1, 2);
  s.SetLive(lv::st::MOSA_MainBranch2, 2);
}

bool ApplySampleBodyOnFirstRun(CKa7SimData& store) {
  if (!HasNoSettingsFiles(store)) return false;
  ApplySampleBody(store, store.ControllerType);
  SimLog("no settings files: the sample body (controller type %d) is set up", static_cast<int>(store.ControllerType));
  return true;
}

int BringEarlierSampleObjectivesUp(CKa7SimData& s) {
  int brought = 0;
  for (int n = 1; n <= 6; ++n) {
    const std::string data = s.ImgText(img::ObjectiveNames + img::NameSlot * (n - 1), img::NameSlot);
    const std::string optics = s.ImgText(img::ObjectiveNames2 + img::NameSlot * (n - 1), img::NameSlot);
    for (const Objective& o : kObjectives) {
      // Both records exactly as that sample wrote them: anything a host
      // changed since is the host's and stays.
      const Objective earlier = AsTheEarlierSampleHeldIt(o);
      if (data != DataRecord(earlier) || optics != OpticsRecord(earlier)) continue;
      SetSlot(s, img::ObjectiveNames, n, DataRecord(o));
      SetSlot(s, img::ObjectiveNames2, n, OpticsRecord(o));
      SimLog("objective %d (%s): the earlier build's sample record (lens feature \"FL\", no external phase ring) "
             "brought to the catalogue's (lens feature \"%s\", external phase ring \"%s\")",
             n, o.order, o.feature, o.exPhase);
      ++brought;
      break;
    }
  }
  return brought;
}

std::string SampleSweepText() {
  // The focus-holding unit, swept over its offsets 0 to 40000 with the 10x
  // objective: a reflection peak where the unit holds that Z position, on a
  // baseline of sensor noise. The driver reads the first readings of a
  // recording, one per tenth of the samples it was told.
  std::string out = "Z,Signal\r\n";
  out.reserve(static_cast<size_t>((kSweepLastZ - kSweepFirstZ) / kSweepZStep + 1) * kSweepLines * 14);
  char line[48];
  for (int z = kSweepFirstZ; z <= kSweepLastZ; z += kSweepZStep) {
    const double peak = std::clamp(5140.0 + (z - 286000) / 10.0, 0.0, 40000.0);
    const int readings = kSweepLines / 10;
    for (int k = 0; k < kSweepLines; ++k) {
      int signal = 150 + (k * 37) % 23;
      if (k < readings) {
        const double offset = 40000.0 * k / readings;
        const double d = (offset - peak) / 3000.0;
        signal += static_cast<int>(3000.0 * std::exp(-d * d));
      }
      std::snprintf(line, sizeof line, "%d,%d\r\n", z, signal);
      out += line;
    }
  }
  return out;
}

std::string SampleFilePath() {
  // No data folder, no file: never a path from the file system's root.
  if (simsetup::MakeProgramDataPath(nullptr).empty()) return {};
  return simsetup::MakeProgramDataPath("\\Orvel\\Shared\\Data\\sample_data.csv");
}

bool WriteSampleSweepFile() {
  const std::string path = SampleFilePath();
  if (path.empty()) return false;
  if (platform::FileExists(path)) return true;
  const std::string folder = path.substr(0, path.find_last_of('/'));
  platform::MakeDirs(folder);
  const std::string text = SampleSweepText();
  // A file the user put there meanwhile is theirs: never written over.
  return platform::WriteFileAtomicIfAbsent(path, text.data(), text.size());
}

namespace {

// The one background write of the sample file. Never destroyed: the library's
// main object joins the thread as it disconnects, also at unload.
struct SweepWriter {
  std::mutex lock;
  std::thread thread;
  platform::Event done;
  SweepWriter() { done.CreateLocal(platform::Event::Kind::ManualReset, true); }
};

SweepWriter& Writer() {
  static auto* w = new SweepWriter;
  return *w;
}

}  // namespace

void StartSampleSweepFile() {
  const std::string path = SampleFilePath();
  if (path.empty() || platform::FileExists(path)) return;
  SweepWriter& w = Writer();
  std::lock_guard<std::mutex> l(w.lock);
  if (w.thread.joinable()) return;
  w.done.Reset();
  w.thread = std::thread([&w] {
    WriteSampleSweepFile();
    w.done.Set();
  });
}

bool WaitSampleSweepFile(int timeoutMs) { return Writer().done.Wait(timeoutMs); }

void JoinSampleSweepFile() {
  SweepWriter& w = Writer();
  std::lock_guard<std::mutex> l(w.lock);
  if (w.thread.joinable()) w.thread.join();
}

}  // namespace ka7::sim
