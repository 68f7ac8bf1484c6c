/*
 * Holds the rules for editing a mode, without widgets: a row code leads to a label, a list of
 * choices, a usage bit and a field in the record. Open copies a tablet or microscope mode into the
 * editor's own entry or mode, and the other methods work on that copy, so the global records are
 * read here but not written. The usage mask of the copy decides which rows count, and Field
 * decides where a row's value is kept, if anywhere. TakeCurrent, ClearAll and Collect change the
 * copy, and the Collect methods for the two kinds hand it back to the caller.
 */
#include "ModeEditor.h"

#include <QtGlobal>

#include "ActiveLink.h"
#include "AppConfig.h"
#include "LanguageTable.h"
#include "Ka7UsageBits.h"
#include "MaskBit.h"
#include "ObjectiveQueries.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "SystemRequests.h"

namespace modeedit {

namespace {

using ka7::Bit;

// One entry of the static table below: the language key with its English fallback and the number
// of the usage bit, not the mask itself.
struct Row {
  int code;
  const char* key;
  const char* english;
  int bit;  // -1: none
};

// Labels and usage bits; 13, 14, 19-34 and 35 get their labels in LabelOf.
constexpr Row kRows[] = {
    {1, "SET_ITM_0071", "Current", -1},
    {2, "SET_ITM_0146", "Clear all", -1},
    {3, "SET_ITM_0039", "Name", -1},
    {4, "ACC_NOSEPIECE", "Nosepiece", 3},
    {5, "ACC_CONDENSER", "Condenser", 8},
    {6, "ACC_TURRET1_S", "FL1", 4},
    {7, "ACC_TURRET2_S", "FL2", 6},
    {8, "ACC_TURRET_SHUTTER1_S", "FL Shutter 1", 5},
    {9, "ACC_TURRET_SHUTTER2_S", "FL Shutter 2", 7},
    {10, "ACC_BARRIER1_S", "BA1", 24},
    {11, "ACC_BARRIER2_S", "BA2", 25},
    {12, "ACC_LIGHTPATH", "Optical Path", 9},
    {13, "ACC_SHUTTER_EPI", "EPI Shutter", 10},
    {14, "ACC_SHUTTER_DIA", "DIA Shutter", 11},
    {15, "ACC_DIA_LAMP", "DIA Lamp", 26},
    {16, "SET_ITM_0070", "Intensity", 27},
    {17, "ACC_FERVOLUX", "X-TUVA", 14},
    {18, "SET_ITM_0070", "Intensity", 13},
    {35, "ACC_EYEPIECE_CAMERAPORT_S", "Observation Port", 28},
    {36, "ACC_EYEPIECE_TUBEBASE_S", "Ex. Ph.", 29},
    {37, "ACC_MOSA_MAIN_BRANCH1_M", "Mosa Main1", 31},
    {38, "ACC_MOSA_MAIN_BRANCH2_M", "Mosa Main2", 32},
    {39, "ACC_MOSA_SUB_BRANCH_S", "Mosa Sub", 33},
    {40, "ACC_OPTZOOM", "Inter Mag.", 21},
    {41, "ACC_DIC_PRISM", "DIC Slider", 34},
    {42, "ACC_DIC_POLARIZER", "DIC Polarizer", 35},
    {43, "ACC_ANALYZER_SLOT", "Analyzer Slot", 36},
    {44, "ACC_BERTRAND_LENS", "Bertrand Lens", 41},
};

// Returns null for codes without an entry, which includes the LED rows 19 to 34; their labels and
// bits are computed.
const Row* FindRow(int code) {
  for (const Row& r : kRows)
    if (r.code == code) return &r;
  return nullptr;
}

// Channel 0..3 of the epi LED (19..26) or Brisa (27..34) rows.
int Channel(int code) { return ((code - 19) % 8) / 2; }
// Each LED unit has eight rows, a switch and an intensity for each of four channels. Code 23 is
// the switch of epi LED channel 2 (counted from 0), as (23 - 19) % 8 / 2 = 2; code 30 is the
// intensity of Brisa channel 1, as 11 % 8 / 2 = 1.
bool IsEpiLed(int code) { return code >= 19 && code <= 26; }
bool IsBrisa(int code) { return code >= 27 && code <= 34; }
// Within a pair the odd code is the switch and the even one the intensity.
bool IsSwitchRow(int code) { return (IsEpiLed(code) || IsBrisa(code)) && (code % 2 == 1); }

void AddChoice(Choices& c, const QString& text, int value) {
  c.texts << text;
  c.values << value;
}

// Here 0 is a real state, so "-----" needs -1 as its value.
Choices TwoState(const char* off, const char* on) {
  Choices c;
  AddChoice(c, QStringLiteral("-----"), -1);
  AddChoice(c, QString::fromLatin1(off), 0);
  AddChoice(c, QString::fromLatin1(on), 1);
  return c;
}

// Unlike TwoState, the two real choices count from 1 and 0 stands for "-----". The two helpers
// can't be swapped without changing what the record stores.
Choices InOut(const char* second, const char* third) {
  Choices c;
  AddChoice(c, QStringLiteral("-----"), 0);
  AddChoice(c, QString::fromLatin1(second), 1);
  AddChoice(c, QString::fromLatin1(third), 2);
  return c;
}

// "n:name" for n = 1 to the unit's highest position (at most the eight names kept).
Choices Positions(int range, int list, bool numbered, int numberOffset = 0) {
  Choices c;
  AddChoice(c, QStringLiteral("-----"), 0);
  // The cap of eight keeps n - 1 within the stored names even when the unit reports a higher
  // position.
  const int count = qMin(g_sMetaData.iPosRange[range][1], 8);
  for (int n = 1; n <= count; ++n) {
    const QString name = g_sMetaData.sPositionName[list][n - 1].sName;
    // The offset changes the shown number and not the value: with offset 1 the first position
    // reads "0:name" but still stores 1. The name is put in by the last arg call, so a percent
    // sign in it is not taken as a place marker.
    AddChoice(c, numbered ? QStringLiteral("%1:%2").arg(n - numberOffset).arg(name) : name, n);
  }
  return c;
}

// The low two bits of this status byte tell what row 35 is: 0 to 2 make it the observation port, 3
// the eyepiece shutter. LabelOf and ChoicesOf both ask here, so the label and the choices agree.
bool ObservationPortRow() { return (ActiveStatusByte(1, ka7::status::page1::Eyepiece_TubeBase) & 0x03) < 3; }

}  // namespace

QString EditorText(const char* key, const char* english) {
  const QString k = QString::fromLatin1(key);
  const QString text = LanguageTable::instance().Text(k);
  // An empty text or the key itself coming back counts as no translation.
  if (text.isEmpty() || text == k) return QString::fromUtf8(english);
  return text;
}

// Every code not named here is a popup, even one outside the row range, so callers must pass real
// row codes.
ItemKind KindOf(int code) {
  if (code == kCurrentItem || code == kClearItem) return ItemKind::Button;
  if (code == kNameItem || code == kIntensityItem) return ItemKind::Edit;
  return ItemKind::Popup;
}

// Fourteen characters for tablet modes or firmware V1.10 and later, otherwise four. The pattern
// also accepts an empty name; the dialog checks for that separately.
QString NameValidatorPattern(bool tablet, bool firmwareV110) {
  return (tablet || firmwareV110) ? QStringLiteral("[-+/*%&(). 0-9a-zA-Z]{0,14}")
                                  : QStringLiteral("[-+/*%&(). 0-9a-zA-Z]{0,4}");
}

// Whole numbers from 0 to 100 without leading zeros: 7, 42 and 100 match, 07 and 101 do not.
QString IntensityValidatorPattern() { return QStringLiteral("[1-9]?[0-9]|100"); }

// Gives the texts a popup row offers, paired with the values the record stores. The first entry is
// "-----", whose value is 0 or -1 depending on the device. Codes that have no popup get an empty
// list.
Choices ChoicesOf(int code) {
  switch (code) {
    case 4: {
      Choices c;
      AddChoice(c, QStringLiteral("-----"), 0);
      const int count = qMin(g_sMetaData.iPosRange[kRangeNosepiece][1], 8);
      for (int n = 1; n <= count; ++n)
        AddChoice(c, QStringLiteral("%1:%2").arg(n).arg(BuildObjectiveName(g_sMetaData.sObjective[n - 1], true, true)),
                  n);
      return c;
    }
    case 5: return Positions(kRangeCondenser, kNameCondenser, true);
    case 6: return Positions(kRangeTurret1, kNameTurret1, true);
    case 7: return Positions(kRangeTurret2, kNameTurret2, true);
    case 10: return Positions(kRangeBarrier1, kNameBarrier1, true);
    case 11: return Positions(kRangeBarrier2, kNameBarrier2, true);
    case 12: return Positions(kRangeLightPath, kNameLightPath, false);
    // The offset of 1 makes this row count its positions from 0.
    case 36: return Positions(kRangeTubeBaseTurret, kNameExPhase, true, 1);
    case 8: case 9: case 13: case 14: return TwoState("Close", "Open");
    case 15: case 17: return TwoState("OFF", "ON");
    case 18: {
      Choices c;
      AddChoice(c, QStringLiteral("-----"), -1);
      const int* r = g_sMetaData.iPosRange[kRangeFervolux];
      // Listed from the highest position down; the stored value is still the position number.
      for (int n = r[1]; n >= r[0]; --n) AddChoice(c, GetNDFilterName(g_sData, n), n);
      return c;
    }
    case 35: return ObservationPortRow() ? TwoState("CAMERA", "EYE") : TwoState("Close", "Open");
    case 37: case 38: case 39: return InOut("OUT", "IN");
    case 40: return InOut("1x", "1.5x/2x");
    case 41: case 42: case 43: case 44: return TwoState("OUT", "IN");
    default: break;
  }
  if (IsSwitchRow(code)) return TwoState("OFF", "ON");
  if (IsEpiLed(code)) {
    Choices c;
    AddChoice(c, QStringLiteral("-----"), 0);
    const int* r = g_sMetaData.iPosRange[kRangeEpiLedIntensity];
    for (int n = r[0]; n <= r[1]; ++n) AddChoice(c, GetEpiLedIntensityText(g_sData, n), n);
    return c;
  }
  if (IsBrisa(code)) {
    Choices c;
    AddChoice(c, QStringLiteral("-----"), 0);
    const int* r = g_sMetaData.iPosRange[kRangeBrisaIntensity];
    // Starts one above the lowest value. If the range is 0 to 100, the list offers 1 to 100 and 0
    // is left to "-----".
    for (int n = r[0] + 1; n <= r[1]; ++n) AddChoice(c, QString::number(n), n);
    return c;
  }
  return {};
}

// Returns a mask with the device's bit, or 0 for codes that have none. The buttons and the name
// give 0, which is why IsRowShown treats the name separately.
uint64_t ItemUsageBit(int code, bool tablet) {
  if (code < 4 || code > kLastItem) return 0;
  // In a microscope mode the two shutter rows stand for whichever devices the dedicated settings
  // assign, so their bits are looked up; in a tablet mode they are fixed in the table.
  if (!tablet && code == 13) return GetShutter1UsageBit(g_sDedicated);
  if (!tablet && code == 14) return GetShutter2UsageBit(g_sDedicated);
  // The four channels share one bit for the switches and one for the intensities, so they appear
  // or disappear together.
  if (IsEpiLed(code)) return Bit(code % 2 == 1 ? 40 : 39);
  if (IsBrisa(code)) return Bit(code % 2 == 1 ? 43 : 42);
  const Row* r = FindRow(code);
  return r && r->bit >= 0 ? Bit(r->bit) : 0;
}

QString LabelOf(int code, bool tablet) {
  if (code == kCurrentItem || code == kClearItem) return {};
  if (!tablet && (code == 13 || code == 14)) {
    // The label follows the assigned device, not the row: row 13 reads "DIA Shutter" when the
    // first shutter is the DIA one. For another device it falls back to "Shutter 1" or "Shutter
    // 2".
    const uint64_t bit = code == 13 ? GetShutter1UsageBit(g_sDedicated) : GetShutter2UsageBit(g_sDedicated);
    if (bit == Bit(KA7_DATA_BIT_SHUTTER_EPI)) return EditorText("ACC_SHUTTER_EPI", "EPI Shutter");
    if (bit == Bit(KA7_DATA_BIT_SHUTTER_DIA)) return EditorText("ACC_SHUTTER_DIA", "DIA Shutter");
    return code == 13 ? EditorText("ACC_SHUTTER1", "Shutter 1") : EditorText("ACC_SHUTTER2", "Shutter 2");
  }
  if (IsSwitchRow(code)) {
    // The first switch of each unit carries the unit's name.
    const int channel = Channel(code) + 1;
    // Code 21 is channel 1 counted from 0 and so reads "Ch:2"; code 19 also gets the unit's name
    // in front.
    if (channel > 1) return QStringLiteral("Ch:%1").arg(channel);
    const QString unit = IsEpiLed(code) ? EditorText("ACC_EPI_LED", "X-PRONO") : EditorText("ACC_BRISA", "Brisa");
    return unit + QStringLiteral(" Ch:1");
  }
  if (IsEpiLed(code) || IsBrisa(code)) return EditorText("SET_ITM_0070", "Intensity");
  if (code == 35 && !ObservationPortRow()) return EditorText("ACC_EYEPIECE_EYE_SHUTTER_S", "Eyepiece Shutter");
  const Row* r = FindRow(code);
  return r ? EditorText(r->key, r->english) : QString();
}

QString ButtonText(int code) {
  const Row* r = FindRow(code);
  return (r && (code == kCurrentItem || code == kClearItem)) ? EditorText(r->key, r->english) : QString();
}

// True when the first shutter is the DIA one and the second the EPI one; a single match is not
// enough.
bool ShuttersExchanged(bool tablet) {
  return !tablet && GetShutter1UsageBit(g_sDedicated) == Bit(KA7_DATA_BIT_SHUTTER_DIA) &&
         GetShutter2UsageBit(g_sDedicated) == Bit(KA7_DATA_BIT_SHUTTER_EPI);
}

// Keeps the EPI shutter above the DIA shutter. When they are exchanged the order runs 12, 14, 13,
// 15; the codes still lead to the same fields, as just the place on screen changes.
QList<int> RowOrder(bool tablet) {
  QList<int> order;
  const bool exchanged = ShuttersExchanged(tablet);
  for (int code = kNameItem; code <= kLastItem; ++code) {
    if (exchanged && code == 13) order << 14;
    else if (exchanged && code == 14) order << 13;
    else order << code;
  }
  return order;
}

// ---------------------------------------------------------------- ModeEditor

ModeEditor::ModeEditor() {
  // Both records start out initialised, as Open fills just the one for the chosen kind.
  InitQmcModeData(mode);
  ClearModeEntry(entry);
}

// Loads the record to edit and returns the dialog title. Later calls depend on the tablet flag and
// modeIndex set here.
QString ModeEditor::Open(bool tabletMode, int index) {
  tablet = tabletMode;
  modeIndex = index;
  if (tablet) {
    const TabletModeList& list = g_appConfig.tabletModes;
    // An index below 0 or past the end of the list means a new mode, which takes its usage mask
    // from the current data record. A stored mode keeps the mask it was saved with.
    const bool isNew = index < 0 || index >= list.size();
    if (isNew) {
      ClearModeEntry(entry);
      entry.check.uiDataUsageMask = g_sData.uiDataUsageMask;
    } else {
      entry = list[index];
    }
    return EditorText("REM_ITM_0013", "Save to Tablet") + QStringLiteral(" (") +
           (isNew ? QStringLiteral("New") : QString::number(index + 1)) + QStringLiteral(")");
  }
  // The whole set of microscope modes is copied, since CollectMicroscopeMode returns the whole
  // set.
  mode = g_sMode;
  for (int i = 0; i < 8; ++i) {
    // Just the edited entry keeps its usage mask, with the name bit added; the other entries keep
    // their values but get an empty mask.
    if (i == index) mode.sEntry[i].uiDataUsageMask |= kNameBit;
    else mode.sEntry[i].uiDataUsageMask = 0;
  }
  return EditorText("REM_ITM_0015", "Save to Microscope") + QStringLiteral(" (%1)").arg(index + 1);
}

uint64_t ModeEditor::EditedUsageMask() const {
  if (tablet) return entry.check.uiDataUsageMask;
  if (IsMicroscopeIndexValid()) return mode.sEntry[modeIndex].uiDataUsageMask;
  return 0;
}

// Shares the one code table with the version below. The cast does no harm because that version
// writes nothing and the result is const again.
const int32_t* ModeEditor::Field(int code) const { return const_cast<ModeEditor*>(this)->Field(code); }

// Finds where the record being edited keeps a row's value, or returns null when it has no such
// field. Shown, TakeCurrent, Collect and IsRowEditable rest on this mapping, so a new device needs
// a case here for each kind of mode that stores it.
int32_t* ModeEditor::Field(int code) {
  if (tablet) {
    CustomCheck& c = entry.check;
    if (IsSwitchRow(code)) return IsEpiLed(code) ? &c.iEpiLedSwitch[Channel(code)] : &c.iBrisaSwitch[Channel(code)];
    if (IsEpiLed(code)) return &c.iEpiLedPos[Channel(code)];
    if (IsBrisa(code)) return &c.iBrisaPos[Channel(code)];
    switch (code) {
      case 4: return &c.iNosepiece;
      case 5: return &c.iCondenser;
      case 6: return &c.iTurret1Pos;
      case 7: return &c.iTurret2Pos;
      case 8: return &c.iTurret1Shutter;
      case 9: return &c.iTurret2Shutter;
      case 10: return &c.iBarrier1;
      case 11: return &c.iBarrier2;
      case 12: return &c.iLightPath;
      case 13: return &c.iShutterEpi;
      case 14: return &c.iShutterDIA;
      case 15: return &c.iDIALampSwitch;
      case 16: return &c.iDIALampPos;
      case 17: return &c.iFervoluxShutter;
      case 18: return &c.iFervoluxPos;
      case 35: return &c.iTubeBaseCamPort;
      case 36: return &c.iTubeBaseTurret;
      case 37: return &c.iMosaMainBranch1;
      case 38: return &c.iMosaMainBranch2;
      case 39: return &c.iMosaSubBranch;
      case 40: return &c.iZoom;
      case 41: return &c.iDICPrism;
      case 42: return &c.iDICPolarizer;
      case 43: return &c.iAnalyzer;
      case 44: return &c.iBertrandLens;
      default: return nullptr;
    }
  }
  if (!IsMicroscopeIndexValid()) return nullptr;
  QmcModeEntry& e = mode.sEntry[modeIndex];
  // Microscope modes have no epi LED fields; the Brisa ones exist in both kinds.
  if (IsEpiLed(code)) return nullptr;
  if (IsBrisa(code)) return IsSwitchRow(code) ? &e.iBrisaSwitch[Channel(code)] : &e.iBrisaPos[Channel(code)];
  switch (code) {
    case 4: return &e.iNosepiece;
    case 5: return &e.iCondenser;
    case 6: return &e.iTurret1Pos;
    case 7: return &e.iTurret2Pos;
    case 8: return &e.iTurret1Shutter;
    case 9: return &e.iTurret2Shutter;
    case 10: return &e.iBarrier1;
    case 11: return &e.iBarrier2;
    case 12: return &e.iLightPath;
    // A microscope mode stores shutters by slot, A and B, whatever device is assigned; a tablet
    // mode stores them by device, EPI and DIA.
    case 13: return &e.iShutterA;
    case 14: return &e.iShutterB;
    case 15: return &e.iDIALampSwitch;
    case 16: return &e.iDIALampPos;
    case 36: return &e.iTubeBaseTurret;
    case 37: return &e.iMosaMainBranch1;
    case 38: return &e.iMosaMainBranch2;
    case 39: return &e.iMosaSubBranch;
    case 40: return &e.iZoom;
    case 41: return &e.iDICPrism;
    case 42: return &e.iDICPolarizer;
    case 43: return &e.iAnalyzer;
    case 44: return &e.iBertrandLens;
    default: return nullptr;  // 17, 18 and 35: the body keeps no such field
  }
}

bool ModeEditor::HasField(int code) const { return Field(code) != nullptr; }

bool ModeEditor::IsRowShown(int code) const {
  if (code == kNameItem) return true;
  const uint64_t bit = UsageBit(code);
  // The first test also covers codes without a usage bit, which stay hidden.
  return bit != 0 && (EditedUsageMask() & bit) != 0;
}

// A row can be shown and still not be editable: in a microscope mode the epi LED rows may be in
// the mask but have no field.
bool ModeEditor::IsRowEditable(int code) const { return IsRowShown(code) && (code == kNameItem || HasField(code)); }

// The reverse of Collect: record to row values. Rows without a field are left out of the result.
ItemValues ModeEditor::Shown() const {
  ItemValues v;
  v.name = tablet ? entry.name : (IsMicroscopeIndexValid() ? mode.sEntry[modeIndex].sName : QString());
  for (int code = 4; code <= kLastItem; ++code) {
    const int32_t* f = Field(code);
    if (!f) continue;
    // A negative intensity means none is set and shows as empty text; 0 is a real value and shows
    // as "0".
    if (code == kIntensityItem) v.intensity = *f < 0 ? QString() : QString::number(*f);
    else v.values.insert(code, *f);
  }
  return v;
}

namespace {
// The present value of an item's device in the data record.
int32_t LiveValue(const QmcData& d, int code, bool tablet) {
  if (IsSwitchRow(code)) return IsEpiLed(code) ? d.iEpiLedSwitch[Channel(code)] : d.iBrisaSwitch[Channel(code)];
  if (IsEpiLed(code)) return d.iEpiLedPos[Channel(code)];
  if (IsBrisa(code)) return d.iBrisaPos[Channel(code)];
  switch (code) {
    case 4: return d.iNosepiece;
    case 5: return d.iCondenser;
    case 6: return d.iTurret1Pos;
    case 7: return d.iTurret2Pos;
    case 8: return d.iTurret1Shutter;
    case 9: return d.iTurret2Shutter;
    case 10: return d.iBarrier1;
    case 11: return d.iBarrier2;
    case 12: return d.iLightPath;
    // Uses the same assignment as ItemUsageBit, so the value read belongs to the device named in
    // the row's label.
    case 13: return tablet ? d.iShutterEpi : GetDataFieldByMask(d, GetShutter1UsageBit(g_sDedicated));
    case 14: return tablet ? d.iShutterDIA : GetDataFieldByMask(d, GetShutter2UsageBit(g_sDedicated));
    case 15: return d.iDIALampSwitch;
    case 16: return d.iDIALampPos;
    case 17: return d.iFervoluxShutter;
    case 18: return d.iFervoluxPos;
    case 35: return d.iTubeBaseCamPort;
    case 36: return d.iTubeBaseTurret;
    case 37: return d.iMosaMainBranch1;
    case 38: return d.iMosaMainBranch2;
    case 39: return d.iMosaSubBranch;
    case 40: return d.iZoom;
    case 41: return d.iDICPrism;
    case 42: return d.iDICPolarizer;
    case 43: return d.iAnalyzer;
    case 44: return d.iBertrandLens;
    default: return 0;
  }
}
}  // namespace

// Copies the present state of the microscope into the record. Devices outside the usage mask, or
// without a field, keep what the record held.
void ModeEditor::TakeCurrent(const QString& typedName) {
  if (!tablet && !IsMicroscopeIndexValid()) return;
  if (tablet) entry.name = typedName;
  else mode.sEntry[modeIndex].sName = typedName;
  const uint64_t mask = EditedUsageMask();
  for (int code = 4; code <= kLastItem; ++code) {
    const uint64_t bit = UsageBit(code);
    int32_t* f = Field(code);
    if (bit != 0 && (mask & bit) != 0 && f) *f = LiveValue(g_sData, code, tablet);
  }
}

void ModeEditor::ClearAll(const QString& typedName) {
  if (tablet) {
    // The mask is saved first and put back after the clearing, so the same rows stay in the mode
    // and lose just their values.
    const uint64_t mask = entry.check.uiDataUsageMask;
    ClearModeEntry(entry);
    entry.check.uiDataUsageMask = mask;
    entry.name = typedName;
    return;
  }
  if (!IsMicroscopeIndexValid()) return;
  QmcModeEntry& e = mode.sEntry[modeIndex];
  const uint64_t mask = e.uiDataUsageMask;
  InitQmcModeEntry(e);
  e.uiDataUsageMask = mask;
  e.sName = typedName;
}

// Writes the row values into the record. Rows outside the mask are skipped, so values the widgets
// hold for hidden rows don't reach it.
void ModeEditor::Collect(const ItemValues& items) {
  const uint64_t mask = EditedUsageMask();
  for (int code = 4; code <= kLastItem; ++code) {
    const uint64_t bit = UsageBit(code);
    int32_t* f = Field(code);
    if (bit == 0 || (mask & bit) == 0 || !f) continue;
    if (code == kIntensityItem) {
      bool ok = false;
      // Text that is not a number, an empty one included, is stored as -1, which Shown turns back
      // into empty text; " 42 " is trimmed and stored as 42.
      const int v = items.intensity.trimmed().toInt(&ok);
      *f = ok ? v : -1;
    } else {
      *f = items.Value(code);
    }
  }
}

TabletModeEntry ModeEditor::CollectTabletMode(const ItemValues& items) {
  // For the other kind of mode the entry is returned without taking the row values.
  if (tablet) {
    entry.name = items.name;
    Collect(items);
  }
  return entry;
}

QmcModeData ModeEditor::CollectMicroscopeMode(const ItemValues& items) {
  // Without a valid index the modes go back as they stand, since there is no entry to write the
  // values to.
  if (!tablet && IsMicroscopeIndexValid()) {
    mode.sEntry[modeIndex].sName = items.name;
    Collect(items);
  }
  return mode;
}

}  // namespace modeedit
