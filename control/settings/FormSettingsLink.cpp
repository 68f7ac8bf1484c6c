// The Link tab: what follows the nosepiece on the body (the autorun table of
// condenser, filter turrets, filter shutters and barrier filters per
// objective position), the filter shutters' link, the DIA lamp intensity per
// objective position, and the parfocal and parcentricity corrections with
// their Set and Reset, which act on the body at once.
#include <QScrollArea>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "DesignCustom.h"
#include "FormSettings.h"
#include "LogWriter.h"
#include "MicSendService.h"
#include "SendEndText.h"
#include "ProcessFlags.h"
#include "QmcData.h"
#include "PositionNames.h"
#include "SettingsParts.h"

using namespace settings;

namespace {

// Takes 0 to 100 without leading zeros: "7" and "42" match the first branch, "100" the second,
// "05" neither. ApplyLinkTabArea clamps the number again before it stores it.
const char kIntensityPattern[] = "[1-9]?[0-9]|100";

// The autorun entry's units in the order of the popups 4296-4302 and where
// each lives in an entry (condenser, FL1, FL1 shutter, FL2, FL2 shutter,
// barrier 1, barrier 2).
struct AutorunUnit {
  int code;
  // Index into both bFlag and iValue of a QmcSlot; the flag says whether the unit takes part, the
  // value where it goes.
  int slot;
};
// The popups list both turrets before both shutters, while an entry keeps each shutter right
// behind its turret. So 4298 maps to 3 and 4299 to 2, and the slot can't be computed as code -
// 4296.
constexpr AutorunUnit kAutorunUnits[] = {{4296, 0}, {4297, 1}, {4298, 3}, {4299, 2}, {4300, 4}, {4301, 5}, {4302, 6}};

// OFF carries -1, which no position uses; ShowAutorunEntry and ApplyLinkTabArea rely on that sign
// to tell a cleared flag from a position. An upper limit of 0 leaves OFF as the only choice.
QList<Choice> OffAndPositions(int range) {
  QList<Choice> c{{QStringLiteral("OFF"), -1}};
  for (int n = 1; n <= g_sMetaData.iPosRange[range][1]; ++n) c.append({QString::number(n), n});
  return c;
}

// Close is a real value, 0, so OFF has to be -1 here too.
QList<Choice> OffCloseOpen() {
  return {{QStringLiteral("OFF"), -1}, {QStringLiteral("Close"), 0}, {QStringLiteral("Open"), 1}};
}

// Adds one segment per nosepiece position, at least one and at most six. Selectable rows start on
// position 1 (segment index 0); display-only rows start with nothing marked, until the
// correction's Show method marks the body's present position.
void FillPositions(DesignCustom* selector, bool selectable) {
  if (!selector) return;
  const int last = std::clamp(g_sMetaData.iPosRange[kRangeNosepiece][1], 1, 6);
  for (int n = 1; n <= last; ++n) {
    selector->segmentTexts.append(QString::number(n));
    selector->segmentValues.append(n);
    selector->segmentEnabled.append(selectable);
  }
  selector->selectedSegment = selectable ? 0 : -1;
}

// The live DIA lamp intensity as a percentage of the lamp's range.
int LiveDiaPercent() {
  const int lo = g_sMetaData.iPosRange[kRangeDIALamp][0];
  const int hi = g_sMetaData.iPosRange[kRangeDIALamp][1];
  const int value = g_sData.iDIALampPos;
  // A range that ends at 100 or below is passed through unscaled. The test also keeps an empty
  // range from becoming a division by zero below.
  if (hi <= lo || hi <= 100) return value;
  // Adding half the span rounds to the nearest percent: with a range of 0 to 255, 129 gives (12900
  // + 127) / 255 = 51. The 64-bit product can't overflow on a wide range.
  return int((qint64(value - lo) * 100 + (hi - lo) / 2) / (hi - lo));
}

}  // namespace

// LayoutLinkTabArea shows the two correction groups only while this holds: a motorized nosepiece
// and a Z stage must both be present.
bool FormSettings::ZReady() const {
  return (accessories & ACC_NOSEPIECE) && (accessories & ACC_ZSTAGE) &&
         g_sMetaData.iControlMode[kCtlNosepiece] == emmsMotorized;
}

// Creates the rows of all groups whatever the body; LayoutLinkTabArea hides those that don't
// apply, and RefreshLinkTabArea fills in the values.
void FormSettings::BuildLinkTabArea(QWidget* area, QScrollArea* clip) {
  auto popup = [&](int code, const QList<Choice>& choices) {
    AddRowLabel(code, QString(), area, clip);
    AddChoiceItem(code, choices, area);
  };
  AddGroupLabel(4293, QString(), area, clip);
  popup(4294, OffOn());
  AddRowLabel(4295, QString(), area, clip);
  FillPositions(AddCustomItem(4295, area, clip), true);
  popup(4296, OffAndPositions(kRangeCondenser));
  popup(4297, OffAndPositions(kRangeTurret1));
  popup(4298, OffAndPositions(kRangeTurret2));
  popup(4299, OffCloseOpen());
  popup(4300, OffCloseOpen());
  popup(4301, OffAndPositions(kRangeBarrier1));
  popup(4302, OffAndPositions(kRangeBarrier2));
  AddGroupSeparator(4293, area, clip);

  AddGroupLabel(4303, QString(), area, clip);
  // The stored value is inverted, 1 for OFF and 0 for ON, so this row needs its own list instead
  // of OffOn().
  popup(4304, {{QStringLiteral("OFF"), 1}, {QStringLiteral("ON"), 0}});
  AddGroupSeparator(4303, area, clip);

  AddGroupLabel(4305, QString(), area, clip);
  AddRowLabel(4306, QString(), area, clip);
  FillPositions(AddCustomItem(4306, area, clip), true);
  AddRowLabel(4307, QString(), area, clip);
  AddEditItem(4307, QString(), area, QString::fromLatin1(kIntensityPattern), 3);
  AddButtonItem(4308, QString(), kTextCentred, area, clip);
  AddGroupSeparator(4305, area, clip);

  // Both correction groups share one numbering: +1 switch, +2 position, +3 correction text, +4
  // Set, +5 Reset. Group 4309 thus owns 4310 to 4314 and group 4315 owns 4316 to 4320; the Show,
  // Refresh and Apply methods use these codes literally.
  for (int group : {4309, 4315}) {
    AddGroupLabel(group, QString(), area, clip);
    popup(group + 1, OffOn());
    AddRowLabel(group + 2, QString(), area, clip);
    FillPositions(AddCustomItem(group + 2, area, clip), false);
    AddRowLabel(group + 3, QString(), area, clip);
    AddEditItem(group + 3, QString(), area);
    SetEditItemDimmed(group + 3, true);
    AddRowLabel(group + 4, QString(), area, clip);
    AddButtonItem(group + 4, QString(), kTextCentred, area, clip);
    AddRowLabel(group + 5, QString(), area, clip);
    AddButtonItem(group + 5, QString(), kTextCentred, area, clip);
    AddGroupSeparator(group, area, clip);
  }
}

// Stacks the visible groups from the top, with y as the running offset. A hidden group doesn't
// advance y, so the next one closes up to it.
void FormSettings::LayoutLinkTabArea() {
  const bool e = g_iBodyModel == 0;
  const bool ea = e || g_iBodyModel == 1;
  const bool z = ZReady();
  int y = 0;
  auto group = [&](int heading, int first, int last, bool shown) {
    // Visibility is set before the early return, otherwise a group that no longer applies would
    // stay on screen.
    SetGroupVisible(heading, shown);
    for (int code = first; code <= last; ++code) SetItemVisible(code, shown);
    if (!shown) return;
    PlaceGroupHeader(heading, y);
    for (int code = first; code <= last; ++code) {
      if (dynamic_cast<DesignCustom*>(Skin("subItem", code))) PlaceListRow(code, y);
      else PlaceAddressRow(code, y);
    }
    y += rows.rowOffset;
    PlaceGroupSeparator(heading, y);
  };
  group(4293, 4294, 4302, e);
  group(4303, 4304, 4304, e);
  // Placed by hand because button 4308 shares the row of field 4307, which the group helper can't
  // do: it gives each code a row of its own.
  SetGroupVisible(4305, ea);
  for (int code : {4306, 4307, 4308}) SetItemVisible(code, ea);
  if (ea) {
    PlaceGroupHeader(4305, y);
    PlaceListRow(4306, y);
    PlaceAddressRowWithButtons(4307, 4308, y, 3);
    y += rows.rowOffset;
    PlaceGroupSeparator(4305, y);
  }
  group(4309, 4310, 4314, z);
  group(4315, 4316, 4320, z);
  FinishTabLayout(kTabLink, y);
}

// Loads the popups from the edit copy for the position chosen in 4295. Positions count from 1 and
// slots from 0; without a valid position the popups keep what they show.
void FormSettings::ShowAutorunEntry() {
  const int p = GetCustomItemValue(4295);
  if (!InNosepieceRange(p)) return;
  const QmcSlot& slot = editDedicated.sSlot[p - 1];
  for (const AutorunUnit& u : kAutorunUnits)
    SetItemValue(u.code, slot.bFlag[u.slot] ? slot.iValue[u.slot] : -1, -1);
}

void FormSettings::ShowDiaIntensityOfSelectedPosition() {
  const int p = GetCustomItemValue(4306);
  if (InNosepieceRange(p)) SetItemText(4307, QString::number(editDedicated.iSet121C[p - 1]));
}

void FormSettings::CopyCurrentDiaIntensity() {
  // The text must be set first, since ApplyLinkTabArea reads the percentage back from the field.
  // It stores it for the position selected in 4306, which need not be the one the nosepiece is at.
  SetItemText(4307, QString::number(LiveDiaPercent()));
  ApplyLinkTabArea(4307);
}

// Reads the live records instead of the edit copy, because Set and Reset bypass that copy. Row 0
// of the table says whether position p has a correction, row 1 holds its value.
void FormSettings::ShowParfocalCorrection() {
  const int p = g_sData.iNosepiece;
  SetCustomItemValue(4311, p);
  if (!InNosepieceRange(p)) return;
  SetItemText(4312, ParfocalText(g_sDedicated.iSet1220Table[0][p - 1] != 0, g_sDedicated.iSet1220Table[1][p - 1],
                                 SettingsText("SET_MSG_0169")));
}

void FormSettings::ShowParcentricityCorrection() {
  const int p = g_sData.iNosepiece;
  SetCustomItemValue(4317, p);
  if (!InNosepieceRange(p)) return;
  // Same scheme as the parfocal table, but with two values per position, in rows 1 and 2.
  SetItemText(4318, ParcentricityText(g_sDedicated.iSet1228Table[0][p - 1] != 0, g_sDedicated.iSet1228Table[1][p - 1],
                                      g_sDedicated.iSet1228Table[2][p - 1], SettingsText("SET_MSG_0169")));
}

void FormSettings::RefreshLinkTabArea() {
  const QmcDedicated& d = editDedicated;
  SetItemValue(4294, d.iSet600C, 0);
  SetItemEnabled(4294, ActiveFirmwareAtLeast(QStringLiteral("V2.10")));
  // Position 5 is barred on a body with the collar nosepiece; 0 matches no segment, as their
  // values start at 1.
  const int reserved = IsCollarNosepieceBody() ? 5 : 0;
  SetSegmentUnselectable(4295, reserved);
  ShowAutorunEntry();
  SetItemValue(4304, d.iSet6004, 0);
  SetSegmentUnselectable(4306, reserved);
  ShowDiaIntensityOfSelectedPosition();
  SetItemValue(4310, d.iSet1204, 0);
  ShowParfocalCorrection();
  SetItemValue(4316, d.iSet1224, 0);
  ShowParcentricityCorrection();
  // The corrections' Set and Reset go to the body at once.
  for (int code : {4313, 4314, 4319, 4320}) SetItemEnabled(code, !LockedByAnotherHost());
  LayoutLinkTabArea();
}

// Stores a changed row in the edit copy and sets its usage bit; only the Set and Reset buttons
// lead to an immediate send. A value written without its bit would not be marked as changed.
void FormSettings::ApplyLinkTabArea(int code) {
  QmcDedicated& d = editDedicated;
  switch (code) {
    case 4294:
      d.iSet600C = GetItemValue(code);
      d.uiDedicatedUsageMask2 |= QMC_DEDICATED_MASK2_600C;
      return;
    case 4304:
      d.iSet6004 = GetItemValue(code);
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_6004;
      return;
    case 4310:
      d.iSet1204 = GetItemValue(code);
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_1204;
      return;
    case 4316:
      d.iSet1224 = GetItemValue(code);
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_1224;
      return;
    case 4307: {
      const int p = GetCustomItemValue(4306);
      if (!InNosepieceRange(p)) return;
      // Text that is no number, an empty field included, converts to 0 and is stored as 0%.
      d.iSet121C[p - 1] = std::clamp(GetItemText(4307).toInt(), 0, 100);
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_121C;
      return;
    }
    case 4313:
    case 4314:
      SendCorrectionRequest(true, code == 4313);
      return;
    case 4319:
    case 4320:
      SendCorrectionRequest(false, code == 4319);
      return;
    default:
      break;
  }
  for (const AutorunUnit& u : kAutorunUnits) {
    if (u.code != code) continue;
    const int p = GetCustomItemValue(4295);
    if (!InNosepieceRange(p)) return;
    const int v = GetItemValue(code);
    QmcSlot& slot = d.sSlot[p - 1];
    // OFF clears only the flag and leaves the old position in iValue: choosing OFF after 3 gives
    // flag 0, value 3, which ShowAutorunEntry still shows as OFF.
    if (v >= 0) slot.iValue[u.slot] = v;
    slot.bFlag[u.slot] = v >= 0 ? 1 : 0;
    d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_SLOTS;
    if (code == 4297) g_LogWriter.writeLine(QStringLiteral("ApplyLinkTabArea: %1 %2").arg(code).arg(v), 1);
    return;
  }
}

// Set (true) or Reset of a correction goes to the body at once, the switch
// turned off first while it is on; the edit copy keeps nothing of it. The
// rows show what the body reads back; what it did not take is said.
void FormSettings::SendCorrectionRequest(bool parfocal, bool set) {
  if (!InNosepieceRange(g_sData.iNosepiece)) return;
  const uint64_t switchBit = parfocal ? QMC_DEDICATED_MASK_1204 : QMC_DEDICATED_MASK_1224;
  const uint64_t requestBit = parfocal ? QMC_DEDICATED_MASK_1220 : QMC_DEDICATED_MASK_1228;
  // Taken from the live record: a switch changed in the form but not yet sent doesn't count.
  const bool switchOn = (parfocal ? g_sDedicated.iSet1204 : g_sDedicated.iSet1224) != 0;
  // Both records are full copies of the live one with the usage masks cut to a single bit, so that
  // only the switch or only the request is marked in each.
  QmcDedicated off = g_sDedicated;
  off.uiDedicatedUsageMask = switchBit;
  off.uiDedicatedUsageMask2 = 0;
  (parfocal ? off.iSet1204 : off.iSet1224) = 0;
  QmcDedicated request = g_sDedicated;
  request.uiDedicatedUsageMask = requestBit;
  request.uiDedicatedUsageMask2 = 0;
  (parfocal ? request.iSet1220 : request.iSet1228) = set ? 1 : 0;
  SendToBody([&](BodyQueue& frames) {
    if (switchOn) frames.Dedicated(off);
    frames.Dedicated(request);
  }).Then(this, [](const SendEnd& end) { SaySendEnd(end, {}); });
}
