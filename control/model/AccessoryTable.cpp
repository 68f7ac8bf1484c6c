/*
 * Answers two questions about an accessory bit: what the unit is called on screen and how it is
 * controlled. Names come from constant rows, copied once into g_table, and pass through an
 * installed text source if there is one. The control answer is worked out afresh on each call from
 * the accessory mask, the body model, the control modes in g_sMetaData and the part codes in
 * g_sDedicated, so it follows changes in those globals. GetAccessoryName fills the table itself,
 * but AccessoryTable returns it as it stands, so InitAccessoryTable has to run before the rows are
 * read that way.
 */
#include "AccessoryTable.h"

#include "ActiveLink.h"
#include "NamePredicates.h"
#include "PartCodes.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "StatusPartCodes.h"

namespace {

struct TableRow {
  uint64_t bit;
  const char* key;
  const char* caption;  // English
};

// In the table's own order, which is not the bit order.
const TableRow kRows[kAccessoryTableRows] = {
    {ACC_ZSTAGE, "ACC_ZSTAGE", "Z Stage"},
    {ACC_XYSTAGE, "ACC_XYSTAGE", "XY Stage"},
    {ACC_NOSEPIECE, "ACC_NOSEPIECE", "Nosepiece"},
    {ACC_CONDENSER, "ACC_CONDENSER", "Condenser"},
    {ACC_TURRET1, "ACC_TURRET1", "Filter Turret 1"},
    {ACC_TURRET_SHUTTER1, "ACC_TURRET_SHUTTER1", "Filter Turret Shutter 1"},
    {ACC_TURRET2, "ACC_TURRET2", "Filter Turret 2"},
    {ACC_TURRET_SHUTTER2, "ACC_TURRET_SHUTTER2", "Filter Turret Shutter 2"},
    {ACC_BARRIER1, "ACC_BARRIER1", "Barrier Filter 1"},
    {ACC_BARRIER2, "ACC_BARRIER2", "Barrier Filter 2"},
    {ACC_LIGHTPATH, "ACC_LIGHTPATH", "Optical Path"},
    {ACC_DIA_LAMP, "ACC_DIA_LAMP", "DIA Lamp"},
    {ACC_EPI_LED, "ACC_EPI_LED", "X-PRONO"},
    {ACC_FERVOLUX, "ACC_FERVOLUX", "X-TUVA"},
    {ACC_SHUTTER_EPI, "ACC_SHUTTER_EPI", "EPI Shutter"},
    {ACC_SHUTTER_DIA, "ACC_SHUTTER_DIA", "DIA Shutter"},
    {ACC_SHUTTER_AUX, "ACC_SHUTTER_AUX", "AUX Shutter"},
    {ACC_ZLK, "ACC_ZLK", "ZLK"},
    {ACC_OPTZOOM, "ACC_OPTZOOM", "Inter Mag."},
    {ACC_EYEPIECE_CAMERAPORT, "ACC_EYEPIECE_CAMERAPORT", "Eyepiece Tubebase Observation Port"},
    {ACC_EYEPIECE_TUBEBASE, "ACC_EYEPIECE_TUBEBASE", "Eyepiece Tubebase Turret"},
    {ACC_CORRECTION_COLLAR, "ACC_CORRECTION_COLLAR", "Correction Collar"},
    {ACC_MOSA_MAIN_BRANCH1, "ACC_MOSA_MAIN_BRANCH1", "Mosa Main Branch 1"},
    {ACC_MOSA_MAIN_BRANCH2, "ACC_MOSA_MAIN_BRANCH2", "Mosa Main Branch 2"},
    {ACC_MOSA_SUB_BRANCH, "ACC_MOSA_SUB_BRANCH", "Mosa Sub Branch"},
    {ACC_DIC_PRISM, "ACC_DIC_PRISM", "DIC Slider"},
    {ACC_DIC_POLARIZER, "ACC_DIC_POLARIZER", "DIC Polarizer"},
    {ACC_ANALYZER_SLOT, "ACC_ANALYZER_SLOT", "Analyzer Slot"},
    {ACC_EXTENSION_BOX, "ACC_EXTENSION_BOX", "Extension I/O Box"},
    {ACC_BERTRAND_LENS, "ACC_BERTRAND_LENS", "Bertrand Lens"},
    {ACC_JOY, "ACC_JOY", "Joystick"},
    {ACC_BRISA, "ACC_BRISA", "Brisa"},
};

// Keeps the order of kRows. Until InitAccessoryTable has run, the bits are 0 and the keys empty.
AccessoryRow g_table[kAccessoryTableRows];
bool g_tableFilled = false;

// The function-local static is constructed on first use, so a source can be installed at any point
// of start-up. An empty function means that the English captions apply.
std::function<QString(const QString&)>& TextSource() {
  static std::function<QString(const QString&)> source;
  return source;
}

// Equipment items the rules read.
enum Item : int {
  // The values index sPartCodeTable directly and must agree with its item numbers. Each
  // illuminator entry is the first of three consecutive items.
  kItemDiaLamp = 0,
  kItemPolarizer = 1,
  kItemCondenser = 2,
  kItemStage = 10,
  kItemNosepiece = 11,
  kItemUpperTurret = 12,
  kItemLowerTurret = 13,
  kItemAnalyzer = 14,
  kItemStageUp = 19,
  kItemTubeBase = 21,
  kItemUpperMain = 40,
  kItemUpperSub = 41,
  kItemUpperIlluminator1 = 46,
  kItemLowerMain = 50,
  kItemLowerSub = 51,
  kItemLowerIlluminator1 = 56,
};

const QString& Code(int item) { return g_sDedicated.sPartCodeTable[item].sPartCode; }
bool Absent(int item) { return IsBlankOrUnmount(Code(item)); }
bool Holds(int item, const QString& code) { return IsPartCode(Code(item), code); }
// The stage-up item records the raised stage.
bool StageUp() { return Code(kItemStageUp) == QLatin1StringView("Stage Up"); }

int Ctl(int index) { return g_sMetaData.iControlMode[index]; }

// CM[k] stays when the body reported it intelligent or motorized; otherwise
// the recorded part code tells manual from not mounted.
int Fallback(int index, int item) {
  // A mode of 0 or 1 is returned without a look at the part code. With -1 or 2 the code decides
  // alone: a recorded part gives 2 even if the mode was -1, and a blank one gives -1 even if the
  // mode was 2.
  const int mode = Ctl(index);
  if (mode != -1 && mode != emmsManual) return mode;
  return Absent(item) ? -1 : emmsManual;
}

int PresentOrAbsent(int item) { return Absent(item) ? -1 : emmsManual; }

// The lower-turret item may hold the barrier wheel of a raised stage instead
// of a filter turret.
int LowerTurretRule() {
  // Without this test the wheel's code, which is not blank, would count as a manual filter turret.
  if (Holds(kItemLowerTurret, PartCodeOf(PartRole::StageUpBarrierWheel))) return -1;
  return PresentOrAbsent(kItemLowerTurret);
}

// The flag is true for turret 1 and false for turret 2, which makes the two take opposite layers.
// With placement 1, turret 1 reads the upper item and turret 2 the lower; with any other value, -1
// included, it is the reverse.
int TurretRule(int index, bool upperWhenNumberIsOne) {
  const int mode = Ctl(index);
  if (mode != -1 && mode != emmsManual) return mode;
  const bool upper = (Ctl(kCtlTurretPlacement) == 1) == upperWhenNumberIsOne;
  return upper ? PresentOrAbsent(kItemUpperTurret) : LowerTurretRule();
}

// Searches items 56 to 58, and items 46 to 48 as well if the raised stage is recorded. Codes left
// in the upper slots without a raised stage therefore do not count.
bool IlluminatorRecorded(std::initializer_list<QString> codes) {
  auto search = [&](int first) {
    for (int item = first; item < first + 3; ++item)
      for (const QString& code : codes)
        if (Holds(item, code)) return true;
    return false;
  };
  if (StageUp() && search(kItemUpperIlluminator1)) return true;
  return search(kItemLowerIlluminator1);
}

// The layer is that of main branch 1. Branch 2 sits in the opposite one, so its caller passes the
// two items swapped. A placement other than 1 or 2 leaves the mode as it was.
int LayerBranch(int layer, int upperItem, int lowerItem, int current) {
  if (layer == 1) return PresentOrAbsent(upperItem);
  if (layer == 2) return PresentOrAbsent(lowerItem);
  return current;
}

}  // namespace

void InitAccessoryTable() {
  if (g_tableFilled) return;
  for (int i = 0; i < kAccessoryTableRows; ++i) {
    g_table[i].bit = kRows[i].bit;
    g_table[i].key = QString::fromLatin1(kRows[i].key);
  }
  g_tableFilled = true;
}

const AccessoryRow* AccessoryTable() { return g_table; }

// Passing an empty function brings back the English captions.
void SetAccessoryTextSource(std::function<QString(const QString& key)> source) {
  TextSource() = std::move(source);
}

QString EnglishAccessoryCaption(const QString& key) {
  for (const TableRow& row : kRows)
    if (key == QLatin1StringView(row.key)) return QString::fromLatin1(row.caption);
  return QString();
}

QString GetAccessoryName(uint64_t bit) {
  InitAccessoryTable();
  for (const AccessoryRow& row : g_table) {
    if (row.bit != bit) continue;
    // The source's answer is returned as it is, so a key it does not know does not fall back to
    // English.
    return TextSource() ? TextSource()(row.key) : EnglishAccessoryCaption(row.key);
  }
  return QString();
}

// Entries 12 to 14 hold placements, not modes, and stay untouched; overwriting them would move the
// turrets and branches to other layers.
void SetAllControlModes(int32_t mode) {
  for (int i = 0; i < kControlModeDeviceCount; ++i) g_sMetaData.iControlMode[i] = mode;
}

// Each case works out a mode, and the last step lowers it for the manual body. Cases that return
// directly skip that step because their answer is already final. A value that is not exactly one
// known bit, such as a combination of two, gives -1.
int GetControlByAccessory(uint64_t bit) {
  const uint64_t a = ActiveAccessoryMask();
  const int body = g_iBodyModel;
  const bool manualBody = body == 2;
  const bool set = (a & bit) != 0;
  int result = -1;
  switch (bit) {
    case ACC_ZSTAGE: result = set ? emmsMotorized : -1; break;
    case ACC_XYSTAGE: result = Fallback(kCtlXYStage, kItemStage); break;
    case ACC_NOSEPIECE: result = Fallback(kCtlNosepiece, kItemNosepiece); break;
    case ACC_CONDENSER: result = Fallback(kCtlCondenser, kItemCondenser); break;
    case ACC_TURRET1:
    case ACC_TURRET_SHUTTER1: result = TurretRule(kCtlTurret1, true); break;
    case ACC_TURRET2:
    case ACC_TURRET_SHUTTER2: result = TurretRule(kCtlTurret2, false); break;
    case ACC_LIGHTPATH:
      // The manual body has this unit whatever the part codes say, so the recorded tube base is
      // not consulted.
      if (manualBody) return emmsManual;
      result = Fallback(kCtlLightPath, kItemTubeBase);
      break;
    case ACC_SHUTTER_EPI: {
      // Body model 0 reports the shutter in the mask. On the others it exists only as part of the
      // simple attachment, whose upper position counts only with the raised stage.
      if (body == 0) return set ? emmsMotorized : -1;
      const QString& attachment = PartCodeOf(PartRole::SimpleEpiAttachment);
      result = ((Holds(kItemUpperMain, attachment) && StageUp()) || Holds(kItemLowerMain, attachment))
                   ? emmsManual
                   : -1;
      break;
    }
    case ACC_SHUTTER_DIA:
      if (body == 0) return set ? emmsMotorized : -1;
      result = Holds(kItemDiaLamp, StatusPartCode(StatusRole::PrecenteredLamphouse)) ? emmsManual : -1;
      break;
    case ACC_SHUTTER_AUX:
    case ACC_ZLK:
    case ACC_CORRECTION_COLLAR:
    case ACC_EXTENSION_BOX:
    case ACC_BRISA: result = -1; break;
    case ACC_FERVOLUX:
      // On the manual body the mask bit is ignored and the recorded illuminators decide.
      if (!manualBody && set) {
        result = emmsMotorized;
      } else {
        result = IlluminatorRecorded({PartCodeOf(PartRole::FervoluxFibreIlluminator),
                                      PartCodeOf(PartRole::FervoluxIlluminator)})
                     ? emmsManual
                     : -1;
      }
      break;
    case ACC_OPTZOOM:
      if (manualBody) return emmsManual;
      result = set ? emmsIntelligent : -1;
      break;
    case ACC_JOY: result = set ? emmsMotorized : -1; break;
    case ACC_BARRIER1:
    case ACC_BARRIER2:
      if (body == 0) return set ? emmsMotorized : -1;
      result = -1;
      break;
    case ACC_DIA_LAMP:
      result = !manualBody ? (set ? emmsMotorized : -1) : PresentOrAbsent(kItemDiaLamp);
      break;
    // A port missing from the mask still counts as manual when a tube base is recorded.
    case ACC_EYEPIECE_CAMERAPORT: result = set ? emmsIntelligent : PresentOrAbsent(kItemTubeBase); break;
    case ACC_EYEPIECE_TUBEBASE: result = Fallback(kCtlTubeBase, kItemTubeBase); break;
    case ACC_MOSA_MAIN_BRANCH1: {
      result = Ctl(kCtlMosa1);
      if (result == -1 || result == emmsManual)
        result = LayerBranch(Ctl(kCtlBranchPlacement), kItemUpperMain, kItemLowerMain, result);
      break;
    }
    case ACC_MOSA_MAIN_BRANCH2: {
      result = Ctl(kCtlMosa2);
      // The items are swapped compared with branch 1: if branch 1 is in layer 1, branch 2 reads
      // the lower main item.
      if (result == -1 || result == emmsManual)
        result = LayerBranch(Ctl(kCtlBranchPlacement), kItemLowerMain, kItemUpperMain, result);
      break;
    }
    case ACC_MOSA_SUB_BRANCH: {
      result = Ctl(kCtlMosaSub);
      if (result == -1 || result == emmsManual) {
        const int layer1 = Ctl(kCtlBranchPlacement);
        if (layer1 == 1 || layer1 == 2) {
          // The sub branch sits in the layer of the main branch that carries it. With branch 1 in
          // layer 2 and branch 2 as host, the layer is 3 - 2 = 1, so the upper sub item is read. A
          // host value other than 1 is treated as branch 2.
          const int layer = Ctl(kCtlSubBranchHost) == 1 ? layer1 : 3 - layer1;
          result = PresentOrAbsent(layer == 1 ? kItemUpperSub : kItemLowerSub);
        }
      }
      break;
    }
    case ACC_DIC_PRISM: {
      // The prism has no mode of its own and follows the nosepiece, except that a motorized
      // nosepiece makes it intelligent, not motorized. The sextuple nosepiece rules it out,
      // whatever was found before.
      result = Ctl(kCtlNosepiece);
      if (result == -1 || result == emmsManual)
        result = PresentOrAbsent(kItemNosepiece);
      else if (result == emmsMotorized)
        result = emmsIntelligent;
      if (Holds(kItemNosepiece, PartCodeOf(PartRole::SextupleNosepiece))) result = -1;
      break;
    }
    case ACC_DIC_POLARIZER:
      result = (!manualBody && set) ? emmsIntelligent : PresentOrAbsent(kItemPolarizer);
      break;
    case ACC_ANALYZER_SLOT:
      // The mask plays no part here: the recorded analyzer decides presence and the body model the
      // mode.
      result = Absent(kItemAnalyzer) ? -1 : (manualBody ? emmsManual : emmsIntelligent);
      break;
    case ACC_EPI_LED:
      if (!manualBody) return set ? emmsMotorized : -1;
      result = IlluminatorRecorded({PartCodeOf(PartRole::EpiLedIlluminator)}) ? emmsManual : -1;
      break;
    case ACC_BERTRAND_LENS:
      if (manualBody) return emmsManual;
      result = set ? emmsIntelligent : -1;
      break;
    default: return -1;
  }
  // Nothing on the manual body can be driven or reported, so both higher modes become manual,
  // while -1 stays not mounted.
  if (manualBody && (result == emmsIntelligent || result == emmsMotorized)) result = emmsManual;
  return result;
}
