/*
 * Describes every pad button by its item code and works out what it shows at the moment: icon,
 * caption, enable state and LED level bars. The fixed part is one table, reached through
 * FindPadItem; the changing part is read on each call from the shared globals g_sData,
 * g_sMetaData, g_sDedicated and g_appConfig. Nothing computed from that state is cached, so a
 * caller has to ask again after it changes. StatusIconFor, CaptionFor and EnableRuleFor each
 * switch on the same codes, so a new or changed item usually touches all three as well as the
 * table.
 */
#include "PadItems.h"

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "BranchUnits.h"
#include "FilterQueries.h"
#include "ObjectiveQueries.h"
#include "PadLayouts.h"
#include "PositionNames.h"
#include "PositionPredicates.h"
#include "PrgFuncTable.h"
#include "ProcessFlags.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "AccessoryTable.h"
#include "SystemRequests.h"
#include "TurretQueries.h"

namespace pads {
namespace {

using K = ItemKind;

// Entries must run from kFirstItem to kLastItem in code order without gaps, because FindPadItem
// uses code - kFirstItem as the index. An accessory bit of 0 marks an item tied to no accessory,
// and a null key one without a function key.
QList<PadItem> BuildTable() {
  QList<PadItem> t{
      {5, K::Popup, ACC_NOSEPIECE, 3, "DSP_NOSEPIECE", "Nosepiece", "Nosepiece.png"},
      {6, K::Popup, ACC_CONDENSER, 8, "DSP_CONDENSER", "Condenser", "Condenser.png"},
      {7, K::Popup, ACC_TURRET1, 4, "DSP_TURRET1", "FL1", "FL1.png"},
      {8, K::Toggle, ACC_TURRET_SHUTTER1, 5, "DSP_TURRET_SHUTTER1", "FL Shutter 1", "FL_Shutter1_Open.png"},
      {9, K::Popup, ACC_TURRET2, 6, "DSP_TURRET2", "FL2", "FL2.png"},
      {10, K::Toggle, ACC_TURRET_SHUTTER2, 7, "DSP_TURRET_SHUTTER2", "FL Shutter 2", "FL_Shutter2_Open.png"},
      {11, K::Popup, ACC_BARRIER1, 24, "DSP_BARRIER1", "BA1", "BA1.png"},
      {12, K::Popup, ACC_BARRIER2, 25, "DSP_BARRIER2", "BA2", "BA2.png"},
      {13, K::Popup, ACC_LIGHTPATH, 9, "DSP_LIGHTPATH", "Optical Path", "LightPath.png"},
      {14, K::Popup, ACC_EYEPIECE_TUBEBASE, 29, "DSP_EYEPIECE_TUBEBASE", "Ex. Ph.", "ExPh.png"},
      {15, K::Display, ACC_EYEPIECE_CAMERAPORT, 28, "DSP_EYEPIECE_CAMERAPORT", "Obs. Port", "CameraPort_Open.png"},
      {16, K::Toggle, ACC_SHUTTER_DIA, 11, "DSP_SHUTTER_DIA", "DIA Shutter", "DIA_Shutter_Open.png"},
      {17, K::Toggle, ACC_DIA_LAMP, 26, "DSP_DIA_LAMP_SWITCH", "DIA Lamp", "DIA_LED_ON.png"},
      {18, K::Popup, ACC_DIA_LAMP, 27, "DSP_DIA_LAMP_INTENSITY", "DIA Lamp", "DIA_LED_Intensity.png"},
      {19, K::Action, ACC_ZSTAGE, 22, "DSP_ESC", "ESC", "Z_Refocus.png"},
      {20, K::Toggle, ACC_SHUTTER_EPI, 10, "DSP_SHUTTER_EPI", "EPI Shutter", "DIA_Shutter_Open.png"},
      {21, K::Switch, ACC_EPI_LED, 40, "DSP_EPI_LED_SWITCH", "X-PRONO", "EPI_LED_ON.png"},
      {22, K::Popup, ACC_EPI_LED, 39, "DSP_EPI_LED_POS", "X-PRONO", "Fervolux_Pos.png"},
      {23, K::Toggle, ACC_FERVOLUX, 14, "DSP_FERVOLUX_SHUTTER", "X-TUVA", "Fervolux_Open.png"},
      {24, K::Popup, ACC_FERVOLUX, 13, "DSP_FERVOLUX_POS", "X-TUVA", "Fervolux_Pos.png"},
      {25, K::Popup, ACC_MOSA_MAIN_BRANCH1, 31, "DSP_MOSA_MAIN_BRANCH1", "Mosa 1", "Mosa1.png"},
      {26, K::Popup, ACC_MOSA_MAIN_BRANCH2, 32, "DSP_MOSA_MAIN_BRANCH2", "Mosa 2", "Mosa2.png"},
      {27, K::Display, ACC_DIC_PRISM, 34, "DSP_DIC_PRISM", "DIC Slider", "DIC_IN.png"},
      {28, K::Display, ACC_ANALYZER_SLOT, 36, "DSP_ANALYZER_SLOT", "Analyzer", "Analy_IN.png"},
      {29, K::Display, ACC_DIC_POLARIZER, 35, "DSP_DIC_POLARIZER", "Polarizer", "Polarizer_IN.png"},
      {30, K::Action, 0, -1, "DSP_CAPTURE", "Capture", "Capture.png"},
      {31, K::Display, ACC_OPTZOOM, 21, "DSP_OPTZOOM", "Inter Mag.", "OptZoom1.0.png"},
      {32, K::Display, ACC_BERTRAND_LENS, 41, "DSP_BERTRAND_LENS", "Bertrand", "BertrandLens_O.png"},
      {33, K::Action, 0, -1, nullptr, "FnL", "HOME_FnL.png"},
      {34, K::Action, 0, -1, nullptr, "FnR", "HOME_FnR.png"},
  };
  static const char* const kFn[] = {"HOME_Fn1.png", "HOME_Fn2.png", "HOME_Fn3.png",
                                    "HOME_Fn4.png", "HOME_Fn5.png", "HOME_Fn6.png"};
  for (int c = 35; c <= 40; ++c) t.append({c, K::Action, 0, -1, nullptr, "", kFn[c - 35]});
  // Static because the items receive constData() pointers into these arrays, which must outlive
  // this call. The list must not change once the table is built. Code 41 gets HOME_CFn01.png and
  // code 70 HOME_CFn30.png.
  static QList<QByteArray> userIcons;
  if (userIcons.isEmpty())
    for (int n = 1; n <= 30; ++n) userIcons.append(QStringLiteral("HOME_CFn%1.png").arg(n, 2, 10, QLatin1Char('0')).toLatin1());
  for (int c = 41; c <= 70; ++c) t.append({c, K::Action, 0, -1, nullptr, "", userIcons[c - 41].constData()});
  t.append({71, K::Switch, ACC_BRISA, 43, "DSP_BRISA_SWITCH", "Brisa", "EPI_LED_ON.png"});
  t.append({72, K::Popup, ACC_BRISA, 42, "DSP_BRISA_POS", "Brisa", "Fervolux_Pos.png"});
  return t;
}

bool On(int32_t v) { return v != 0; }

// Both ends belong to the range; `range` must point at two values, lower bound first.
bool InRange(int value, const int32_t* range) { return value >= range[0] && value <= range[1]; }

QString NameInList(int list, int rangeIndex, int position) {
  // The position has to lie in the range the metadata gives and also within 1 to 8, since position
  // - 1 indexes the name array below. Position 0 therefore gives "?" even if the range allows it.
  if (!InRange(position, g_sMetaData.iPosRange[rangeIndex]) || position < 1 || position > 8) return QStringLiteral("?");
  return g_sMetaData.sPositionName[list][position - 1].sName;
}

QString UnitName(PosUnit unit) {
  QString name;
  return CurrentName(unit, name) ? name : QStringLiteral("?");
}

// "U:" or "L:" only when both turrets of the pair are mounted.
QString TurretPrefix(int turret, uint64_t pairBits) {
  if ((ActiveAccessoryMask() & pairBits) != pairBits) return {};
  // The control mode holds the number of the upper turret: with 2 there, turret 2 gets "U:" and
  // turret 1 "L:". The shutter captions use the same placement but pass the shutter bits as the
  // pair.
  const int upper = g_sMetaData.iControlMode[kCtlTurretPlacement];
  return upper == turret ? QStringLiteral("U:") : QStringLiteral("L:");
}

QString OpenClose(int32_t v) { return On(v) ? QStringLiteral("Open") : QStringLiteral("Close"); }
QString InOut(int32_t v) { return On(v) ? QStringLiteral("IN") : QStringLiteral("OUT"); }

QColor ToColor(int nm) {
  ModelColor c;
  // A wavelength without a colour of its own is drawn white.
  if (!WavelengthToColor(c, nm)) return QColor(255, 255, 255);
  return QColor(c.red, c.green, c.blue, 255);
}

int BarHeightForStep(int step, int height) {
  static const double kShare[7] = {0.1, 0.1, 0.2, 0.4, 0.6, 0.8, 1.0};
  // Steps outside 1 to 6 get the lowest share, so a lit channel still has a short bar. At height
  // 15, step 3 gives 6 and step 1 gives int(1.5) = 1.
  const double share = (step >= 1 && step <= 6) ? kShare[step] : 0.1;
  return int(height * share);
}

ChannelBar PlaceBar(const BarArea& a, int n, int height, const QColor& colour) {
  ChannelBar bar;
  bar.visible = true;
  bar.color = colour;
  const int left = a.area.left() + (a.area.width() + a.spacing) * n;
  // All bars share this base line and grow upwards from it. With the area at (17, 73), 15 by 15,
  // and spacing 2, a bar of height 6 for n = 2 starts at x = 17 + 17 * 2 = 51 and y = 87 - 6 = 81.
  const int bottom = a.area.top() + a.area.height() - 1;
  bar.rect = QRect(left, bottom - height, a.area.width(), height);
  return bar;
}

}  // namespace

const QList<PadItem>& PadItemTable() {
  // Built on the first call and constant afterwards, so the pointers FindPadItem returns stay
  // valid while the program runs.
  static const QList<PadItem> table = BuildTable();
  return table;
}

const PadItem* FindPadItem(int code) {
  // Codes outside the table give null, which callers have to check unless they have already
  // limited the code.
  if (code < kFirstItem || code > kLastItem) return nullptr;
  return &PadItemTable()[code - kFirstItem];
}

uint64_t ItemCodeToAccessoryBit(int code) {
  // The ESC item carries ACC_ZSTAGE in the table but reports no bit here. EnableRuleFor reads the
  // table entry directly and so still enables it by that bit.
  if (code == 19) return 0;
  const PadItem* item = FindPadItem(code);
  return item ? item->accessoryBit : 0;
}

int AccessoryBitToItemCode(uint64_t bit) {
  // The XY stage has no entry in the table, so it needs a code of its own; the Z bits are answered
  // here too, since ACC_ZLK is not in the table either.
  if (bit == ACC_XYSTAGE) return kXyStageFocusCode;
  if (bit == ACC_ZSTAGE || bit == ACC_ZLK) return 19;
  // The sub branch hangs on main branch 1 or 2, as the metadata places it.
  if (bit == ACC_MOSA_SUB_BRANCH) return g_sMetaData.iControlMode[14] == 1 ? 25 : 26;
  // A bit that serves two items (switch and level) names the higher code.
  const QList<PadItem>& table = PadItemTable();
  // Searching from the end makes ACC_DIA_LAMP give 18 rather than 17, and ACC_BRISA 72 rather than
  // 71. Without the test for 0, an empty bit would match code 70, whose accessory bit is 0.
  for (auto it = table.crbegin(); it != table.crend(); ++it)
    if (bit != 0 && it->accessoryBit == bit) return it->code;
  return 0;
}

QList<int> DataMaskToItemCodes(uint64_t mask) { return ItemCodesForDataMask(mask); }

// Both low bits must be set; one alone does not count as this tube. The answer changes the key,
// icon and caption of code 15 and can enable code 30.
bool IsEyeShutterTube() { return (ActiveStatusByte(1, ka7::status::page1::Eyepiece_TubeBase) & 0x3) == 0x3; }

QString PadFunctionKey(int code) {
  // The same button acts under another key with this tube, so the table's key is used only
  // otherwise. Items with a null key give an empty string.
  if (code == 15 && IsEyeShutterTube()) return QStringLiteral("DSP_EYEPIECE_SHUTTER");
  const PadItem* item = FindPadItem(code);
  return item && item->key ? QString::fromLatin1(item->key) : QString();
}

// `labelBadge` may be null and is written only for codes that have a badge; for the others it
// keeps its value, so the caller should set it beforehand. A code outside the table gives an empty
// name.
QString StatusIconFor(int code, int* labelBadge) {
  auto badge = [&](int b) {
    if (labelBadge) *labelBadge = b;
  };
  const QmcData& d = g_sData;
  switch (code) {
    case 5: return GetNosepieceImage();
    case 6: return QStringLiteral("Condenser.png");
    case 7: return GetTurret1Image();
    case 9: return GetTurret2Image();
    case 8: return On(d.iTurret1Shutter) ? QStringLiteral("FL_Shutter1_Open.png") : QStringLiteral("FL_Shutter1_Close.png");
    case 10: return On(d.iTurret2Shutter) ? QStringLiteral("FL_Shutter2_Open.png") : QStringLiteral("FL_Shutter2_Close.png");
    case 11: return GetBarrier1Image();
    case 12: return GetBarrier2Image();
    case 13: return QStringLiteral("LightPath.png");
    case 14: return QStringLiteral("ExPh.png");
    case 15:
      if (IsEyeShutterTube())
        return On(d.iTubeBaseCamPort) ? QStringLiteral("EyeShutter_Open.png") : QStringLiteral("EyeShutter_Close.png");
      return On(d.iTubeBaseCamPort) ? QStringLiteral("CameraPort_Open.png") : QStringLiteral("CameraPort_Close.png");
    case 16:
      badge(5);
      return On(d.iShutterDIA) ? QStringLiteral("DIA_Shutter_Open.png") : QStringLiteral("DIA_Shutter_Close.png");
    case 17:
      badge(5);
      // The lit icon needs the switch on and the lamp position within its range, while the caption
      // of code 17 follows the switch alone.
      return On(d.iDIALampSwitch) && InRange(d.iDIALampPos, g_sMetaData.iPosRange[kRangeDIALamp])
                 ? QStringLiteral("DIA_LED_ON.png")
                 : QStringLiteral("DIA_LED_OFF.png");
    case 18: badge(5); return QStringLiteral("DIA_LED_Intensity.png");
    case 19: return On(d.iZEscape) ? QStringLiteral("Z_Escape.png") : QStringLiteral("Z_Refocus.png");
    case 20:
      badge(6);
      // The EPI shutter shares the DIA shutter's pictures; badge 6 instead of 5 tells the two
      // apart.
      return On(d.iShutterEpi) ? QStringLiteral("DIA_Shutter_Open.png") : QStringLiteral("DIA_Shutter_Close.png");
    case 21: badge(6); return AnyEpiLedSwitchOn(d) ? QStringLiteral("EPI_LED_ON.png") : QStringLiteral("EPI_LED_OFF.png");
    case 22:
    case 24:
    case 72: badge(6); return QStringLiteral("Fervolux_Pos.png");
    case 23:
      badge(6);
      return On(d.iFervoluxShutter) ? QStringLiteral("Fervolux_Open.png") : QStringLiteral("Fervolux_Close.png");
    case 25: return QStringLiteral("Mosa1.png");
    case 26: return QStringLiteral("Mosa2.png");
    case 27: return On(d.iDICPrism) ? QStringLiteral("DIC_IN.png") : QStringLiteral("DIC_OUT.png");
    case 28: return On(d.iAnalyzer) ? QStringLiteral("Analy_IN.png") : QStringLiteral("Analy_OUT.png");
    case 29: return On(d.iDICPolarizer) ? QStringLiteral("Polarizer_IN.png") : QStringLiteral("Polarizer_OUT.png");
    case 30: return QStringLiteral("Capture.png");
    // Only zoom position 2 shows 1.5; every other value, 0 included, falls back to 1.0.
    case 31: return d.iZoom == 2 ? QStringLiteral("OptZoom1.5.png") : QStringLiteral("OptZoom1.0.png");
    case 32: return On(d.iBertrandLens) ? QStringLiteral("BertrandLens_B.png") : QStringLiteral("BertrandLens_O.png");
    case 71: badge(6); return AnyBrisaSwitchOn(d) ? QStringLiteral("EPI_LED_ON.png") : QStringLiteral("EPI_LED_OFF.png");
    default:
      // The range lies inside the table, so FindPadItem cannot return null here.
      if (code >= 33 && code <= 70) return QString::fromLatin1(FindPadItem(code)->icon);
      return {};
  }
}

int FunctionIdOfButton(int code) {
  // Codes 33 to 40 read entries 0 to 7 of the dedicated settings, and codes 41 to 70 entries 0 to
  // 29 of the application's configuration. 0 means that the button has no function.
  if (code >= 33 && code <= 40) return g_sDedicated.iSet0310[code - 33];
  if (code >= 41 && code <= 70) return g_appConfig.userFunction[size_t(code - 41)];
  return 0;
}

QStringList FunctionCaption(int code) {
  const int id = FunctionIdOfButton(code);
  if (id <= 0) return {};
  return BuildPrgFuncItemList(g_prgFuncTable, id);
}

// A "?" stands for a name that cannot be resolved, while an empty string means there is nothing to
// write on the button.
QString CaptionFor(int code) {
  const QmcData& d = g_sData;
  switch (code) {
    case 5: {
      const QmcObjective* o = NosepieceObjectiveAt(0);
      return o ? GetObjectiveButtonText(*o) : QStringLiteral("?");
    }
    case 6: return UnitName(PosUnit::Condenser);
    case 11: return UnitName(PosUnit::Barrier1);
    case 12: return UnitName(PosUnit::Barrier2);
    case 13: return NameInList(kNameLightPath, kRangeLightPath, d.iLightPath);
    case 14: return UnitName(PosUnit::ExPhase);
    case 7: return TurretPrefix(1, ACC_TURRET1 | ACC_TURRET2) + UnitName(PosUnit::Turret1);
    case 9: return TurretPrefix(2, ACC_TURRET1 | ACC_TURRET2) + UnitName(PosUnit::Turret2);
    case 8: return TurretPrefix(1, ACC_TURRET_SHUTTER1 | ACC_TURRET_SHUTTER2) + OpenClose(d.iTurret1Shutter);
    case 10: return TurretPrefix(2, ACC_TURRET_SHUTTER1 | ACC_TURRET_SHUTTER2) + OpenClose(d.iTurret2Shutter);
    case 15:
      if (IsEyeShutterTube()) return OpenClose(d.iTubeBaseCamPort);
      return On(d.iTubeBaseCamPort) ? QStringLiteral("EYE") : QStringLiteral("CAMERA");
    case 16: return OpenClose(d.iShutterDIA);
    case 20: return OpenClose(d.iShutterEpi);
    case 23: return OpenClose(d.iFervoluxShutter);
    case 17: return On(d.iDIALampSwitch) ? QStringLiteral("ON") : QStringLiteral("OFF");
    case 18: return QString::number(d.iDIALampPos);
    // Caption and icon name opposite things: with iZEscape set the icon is Z_Escape.png and the
    // caption reads "Refocus".
    case 19: return On(d.iZEscape) ? QStringLiteral("Refocus") : QStringLiteral("Esc");
    case 21: return AnyEpiLedSwitchOn(d) ? QStringLiteral("ON") : QStringLiteral("OFF");
    case 71: return AnyBrisaSwitchOn(d) ? QStringLiteral("ON") : QStringLiteral("OFF");
    // While a channel is lit the text stays empty, as EpiLedBars supplies a bar for each lit
    // channel.
    case 22: return AnyEpiLedSwitchOn(d) ? QString() : QStringLiteral("OFF");
    case 24: return GetNDFilterName(d);
    case 25:
    case 26: {
      const int state = code == 25 ? GetMosaBranch1State() : GetMosaBranch2State();
      QString name;
      GetMosaModuleName(name, code == 25 ? 1 : 2, state, true);
      return name;
    }
    case 27: return On(d.iDICPrism) ? GetCurrentPrismName() : QStringLiteral("OUT");
    case 28: return InOut(d.iAnalyzer);
    case 29: return InOut(d.iDICPolarizer);
    case 32: return InOut(d.iBertrandLens);
    case 30: return QStringLiteral("Capture");
    case 31: return GetCurrentZoomName();
    case 72: return BrisaCaption();
    default:
      if (code >= 33 && code <= 70) return FunctionCaption(code).join(QLatin1Char('\n'));
      return {};
  }
}

EnableState EnableRuleFor(int code, uint64_t mask, bool displayOnlyBefore) {
  EnableState s;
  // The caller's earlier flag carries over unless a rule below sets it. Codes 8 and 10 overwrite
  // it in both directions; the other rules can only turn it on.
  s.displayOnly = displayOnlyBefore;
  const PadItem* item = FindPadItem(code);
  if (!item) return s;
  // Capture and the function buttons have no accessory bit, so they are decided before the mask is
  // looked at.
  if (code == 30) {
    s.enabled = IsEyeShutterTube() || g_bOffline;
  } else if (code >= 33 && code <= 70) {
    // Function buttons work only with body model 0, and only if the function assigned at this
    // moment is available.
    s.enabled = g_iBodyModel == 0 && IsRemoteFunctionAvailable(FunctionIdOfButton(code)) != 0;
  } else if (item->accessoryBit != 0) {
    s.enabled = (mask & item->accessoryBit) != 0;
  }
  if (code == 8) s.displayOnly = g_sMetaData.iControlMode[kCtlTurret1Shutter] == emmsIntelligent;
  if (code == 10) s.displayOnly = g_sMetaData.iControlMode[kCtlTurret2Shutter] == emmsIntelligent;
  // These are exactly the items of kind Display in the table; an item added there with that kind
  // has to be added here too.
  if (code == 15 || code == 27 || code == 28 || code == 29 || code == 31 || code == 32) s.displayOnly = true;
  // Stands last so that it also overrides what codes 8 and 10 have just set.
  if (ExecType == kExecAssistGuide) s.displayOnly = true;
  return s;
}

BarArea ChannelBarArea(float scale) {
  // Each length is scaled and truncated by itself: at scale 2 the area is at (34, 146), 30 by 30,
  // with spacing 4.
  auto t = [scale](int v) { return int(float(v) * scale); };
  return {QRect(t(17), t(73), t(15), t(15)), int(2.0f * scale)};
}

QList<ChannelBar> EpiLedBars(const BarArea& area, bool windowExists) {
  QList<ChannelBar> bars;
  const bool mounted = windowExists && (ActiveAccessoryMask() & ACC_EPI_LED);
  // There is one entry per channel, so the list index is the channel number. Channels that are
  // off, or not mounted, get an invisible bar instead of being left out.
  for (int n = 0; n < 4; ++n) {
    if (!mounted || g_sData.iEpiLedSwitch[n] != 1) {
      bars.append(ChannelBar{});
      continue;
    }
    bars.append(PlaceBar(area, n, BarHeightForStep(g_sData.iEpiLedPos[n], area.area.height()),
                         ToColor(g_sMetaData.iLedWavelength[n])));
  }
  return bars;
}

QList<ChannelBar> BrisaBars(const BarArea& area, bool windowExists) {
  QList<ChannelBar> bars;
  const bool separate = g_sDedicated.iSet1238 == 1;
  const bool mounted = windowExists && (ActiveAccessoryMask() & ACC_BRISA);
  for (int n = 0; n < 4; ++n) {
    // Bars appear only while iSet1238 is 1; with any other value BrisaCaption shows a single level
    // as text instead.
    if (!separate || !mounted || g_sData.iBrisaSwitch[n] != 1) {
      bars.append(ChannelBar{});
      continue;
    }
    // The position counts as a percentage of the area height: 50 in an area 15 high gives int(7.5)
    // = 7.
    const int h = int(g_sData.iBrisaPos[n] / 100.0 * area.area.height());
    bars.append(PlaceBar(area, n, h, ToColor(g_sMetaData.iLedWavelength2[n])));
  }
  return bars;
}

QString BrisaCaption(bool windowExists) {
  const bool any = AnyBrisaSwitchOn(g_sData);
  // With separate channels the levels are shown by BrisaBars, so only the state with everything
  // off needs a text.
  if (g_sDedicated.iSet1238 == 1) return any ? QString() : QStringLiteral("OFF");
  if (!any) return QStringLiteral("OFF");
  // Without separate channels, channel 0 speaks for the whole unit. If only another channel is on,
  // the caption falls through to "0".
  if (windowExists && (ActiveAccessoryMask() & ACC_BRISA) && g_sData.iBrisaSwitch[0] == 1)
    return QString::number(g_sData.iBrisaPos[0]);
  return QStringLiteral("0");
}

}  // namespace pads
