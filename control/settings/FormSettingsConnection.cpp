// The Connection tab: how the mounted units are connected to each other — the
// light path each turret shutter serves, the sides of the camera ports, which
// filter turret and which Mosa main branch sit in the upper place, how the
// barrier wheels are fitted, the incubator, and the wavelength of each channel
// of the epi LED illuminator.
#include <QScrollArea>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "AccessoryTable.h"
#include "AppConfig.h"
#include "BranchUnits.h"
#include "CustomControls.h"
#include "DialogCheckFlSetting.h"
#include "FilterQueries.h"
#include "SharedPopups.h"
#include "DesignCustom.h"
#include "FormSettings.h"
#include "LogWriter.h"
#include "ObservationModes.h"
#include "PositionPredicates.h"
#include "ProcessFlags.h"
#include "SystemRequests.h"
#include "MaskBit.h"

using namespace settings;

namespace {

using ka7::Bit;
// iPosRange entry of the epi LED's channels (first and last channel number).
constexpr int kRangeEpiLedChannels = 13;

// The values start at 1, which lets ApplyConnectionTabArea treat anything not above 0 as no choice
// made.
QList<Choice> ShutterRoles() {
  return {{QStringLiteral("EPI"), 1}, {QStringLiteral("DIA"), 2}, {QStringLiteral("AUX"), 3}};
}
QList<Choice> PortSides() {
  return {{QStringLiteral("-----"), 0}, {QStringLiteral("Left"), 1}, {QStringLiteral("Right"), 2},
          {QStringLiteral("Front"), 3}, {QStringLiteral("Aux"), 4}};
}
QList<Choice> UpperLower() { return {{QStringLiteral("Upper"), 1}, {QStringLiteral("Lower"), 0}}; }
QList<Choice> WheelTypes() {
  return {{QStringLiteral("-----"), 0}, {QStringLiteral("Left"), 1}, {QStringLiteral("Right"), 2},
          {QStringLiteral("Center"), 3}};
}

// The channels of the epi LED, clamped to the eight wavelengths the record keeps.
std::pair<int, int> LedChannels(const QmcMetaData& meta) {
  // A recorded range of 0 to 12 becomes 1 to 8, and 3 to 5 stays as it is. A range of 0 to 0
  // becomes 1 to 0, which is empty: loops over it do not run and range checks against it fail.
  const int first = std::max(1, meta.iPosRange[kRangeEpiLedChannels][0]);
  const int last = std::min(8, meta.iPosRange[kRangeEpiLedChannels][1]);
  return {first, last};
}

}  // namespace

void FormSettings::BuildConnectionTab(QWidget* area, QScrollArea* clip) {
  AddGroupLabel(4080, QString(), area, clip);
  for (int code : {4081, 4082}) {
    AddRowLabel(code, QString(), area, clip);
    AddChoiceItem(code, ShutterRoles(), area);
  }
  AddGroupSeparator(4080, area, clip);
  AddGroupLabel(4083, QString(), area, clip);
  for (int code : {4084, 4085}) {
    AddRowLabel(code, QString(), area, clip);
    AddChoiceItem(code, PortSides(), area);
  }
  AddGroupSeparator(4083, area, clip);
  AddGroupLabel(4086, QString(), area, clip);
  for (int code : {4087, 4088}) {
    AddRowLabel(code, QString(), area, clip);
    AddChoiceItem(code, UpperLower(), area);
  }
  AddGroupSeparator(4086, area, clip);
  AddGroupLabel(4089, QString(), area, clip);
  for (int code : {4090, 4091}) {
    AddRowLabel(code, QString(), area, clip);
    AddChoiceItem(code, WheelTypes(), area);
  }
  AddGroupSeparator(4089, area, clip);
  AddGroupLabel(4092, QString(), area, clip);
  for (int code : {4093, 4094}) {
    AddRowLabel(code, QString(), area, clip);
    AddChoiceItem(code, UpperLower(), area);
  }
  // The epi module the TIRF check uses, beside the Epi-FL one of the check list.
  AddRowLabel(kCodeTirfModule, QString(), area, clip);
  // Looks like the other rows' choices; a tap opens the module dialog.
  AddPopupItem(kCodeTirfModule, area);
  AddGroupSeparator(4092, area, clip);
  AddGroupLabel(4095, QString(), area, clip);
  AddRowLabel(4096, QString(), area, clip);
  AddChoiceItem(4096, {{QStringLiteral("Unmount"), 0}, {QStringLiteral("Mount"), 1}}, area);
  AddGroupSeparator(4095, area, clip);
  AddGroupLabel(4097, QString(), area, clip);
  AddRowLabel(4098, QString(), area, clip);
  if (DesignCustom* channels = AddCustomItem(4098, area, clip)) {
    // The segments come from g_sMetaData at build time, while the later range checks use editMeta.
    // A selected channel can therefore fall outside the edited range, which is why those checks
    // exist.
    const auto [first, last] = LedChannels(g_sMetaData);
    for (int c = first; c <= last; ++c) {
      channels->segmentTexts.append(QString::number(c));
      channels->segmentValues.append(c);
      channels->segmentEnabled.append(true);
    }
    // This is an index into the segment lists, not a channel number: with channels 3 to 5, index 0
    // stands for channel 3. An empty list gets -1.
    channels->selectedSegment = channels->segmentValues.isEmpty() ? -1 : 0;
  }
  AddRowLabel(4099, QString(), area, clip);
  // Up to "999nm": the entry starts with the row's text, unit and all.
  AddEditItem(4099, QString(), area, WavelengthPattern(), 5);
  AddGroupSeparator(4097, area, clip);
}

void FormSettings::LayoutConnectionTab() {
  int y = 0;
  // Each entry holds the group code, then the first and last row code. The incubator group has a
  // single row, so 4096 stands in both places.
  const int groups[][3] = {{4080, 4081, 4082}, {4083, 4084, 4085}, {4086, 4087, 4088},
                           {4089, 4090, 4091}, {4092, 4093, 4094}, {4095, 4096, 4096}};
  for (const auto& g : groups) {
    PlaceGroupHeader(g[0], y);
    PlaceAddressRows(g[1], g[2], y);
    if (g[0] == 4092) {
      // The TIRF row is not in the 4093 to 4094 run and needs a second call. Stepping y back by
      // one rowOffset first closes the gap that a separate call would otherwise leave.
      y -= rows.rowOffset;
      PlaceAddressRows(kCodeTirfModule, kCodeTirfModule, y);
    }
    PlaceGroupSeparator(g[0], y);
  }
  // Laid out apart from the table because a list row comes before its address row.
  PlaceGroupHeader(4097, y);
  PlaceListRow(4098, y);
  PlaceAddressRows(4099, 4099, y);
  PlaceGroupSeparator(4097, y);
  FinishTabLayout(kTabConnection, y);
}

// Both rows are derived from one stored placement entry, so they are set together and cannot
// disagree after a change to either.
void FormSettings::RefreshTurretSides() {
  const auto [first, second] = ChoicesOfUpperPlace(editMeta.iControlMode[kCtlTurretPlacement]);
  SetItemValue(4087, first, first);
  SetItemValue(4088, second, second);
}

// Works like RefreshTurretSides, on the branch placement entry.
void FormSettings::RefreshMainBranchSides() {
  const auto [first, second] = ChoicesOfUpperPlace(editMeta.iControlMode[kCtlBranchPlacement]);
  SetItemValue(4093, first, first);
  SetItemValue(4094, second, second);
}

void FormSettings::RefreshLedWavelength() {
  const int c = GetCustomItemValue(4098);
  const auto [first, last] = LedChannels(editMeta);
  // With an empty range or no valid selection the entry keeps the text it has.
  if (c < first || c > last) return;
  // Channels count from 1 and the array from 0, so channel 3 reads iLedWavelength[2]. A value of 0
  // or less is shown as an empty entry.
  const int nm = editMeta.iLedWavelength[c - 1];
  SetItemText(4099, nm > 0 ? FormatWavelength(nm) : QString());
}

// Values are loaded from the edit copies first, then each row is enabled by what is mounted. A
// group header looks enabled by its own condition, which can differ from that of a single row.
void FormSettings::RefreshConnectionTab() {
  SetItemValue(4081, editDedicated.iShutterTurret1, editDedicated.iShutterTurret1);
  SetItemValue(4082, editDedicated.iShutterTurret2, editDedicated.iShutterTurret2);
  SetItemValue(4084, GetEpiUnitSide1(editMeta), 0);
  SetItemValue(4085, GetEpiUnitSide2(editMeta), 0);
  RefreshTurretSides();
  SetItemValue(4090, editDedicated.iBarrier1Type, 0);
  SetItemValue(4091, editDedicated.iBarrier2Type, 0);
  RefreshMainBranchSides();
  SetItemValue(4096, editDedicated.iSetLast, 0);
  RefreshLedWavelength();

  // Either of the two low bits being set enables that shutter's row; one such shutter is enough
  // for the group header.
  const bool shutter1 = (ActiveStatusByte(1, ka7::status::page1::Shutter1) & 0x3) != 0;
  const bool shutter2 = (ActiveStatusByte(1, ka7::status::page1::Shutter2) & 0x3) != 0;
  SetGroupEnabledLook(4080, shutter1 || shutter2);
  SetItemEnabled(4081, shutter1);
  SetItemEnabled(4082, shutter2);
  const bool ea = g_iBodyModel == 0 || g_iBodyModel == 1;
  SetGroupEnabledLook(4083, ea);
  SetItemEnabled(4084, ea);
  SetItemEnabled(4085, ea);
  // Upper and lower only mean something with two turrets, so both must be present. The barrier
  // rows below need just their own wheel.
  const bool turrets = (accessories & ACC_TURRET1) && (accessories & ACC_TURRET2);
  SetGroupEnabledLook(4086, turrets);
  SetItemEnabled(4087, turrets);
  SetItemEnabled(4088, turrets);
  SetGroupEnabledLook(4089, (accessories & (ACC_BARRIER1 | ACC_BARRIER2)) != 0);
  SetItemEnabled(4090, (accessories & ACC_BARRIER1) != 0);
  SetItemEnabled(4091, (accessories & ACC_BARRIER2) != 0);
  const bool branches = (accessories & ACC_MOSA_MAIN_BRANCH1) && (accessories & ACC_MOSA_MAIN_BRANCH2);
  SetGroupEnabledLook(4092, branches);
  SetItemEnabled(4093, branches);
  SetItemEnabled(4094, branches);
  // One branch is enough here, so this row can be enabled while 4093 and 4094, which need both,
  // are not.
  SetItemEnabled(kCodeTirfModule, (accessories & (ACC_MOSA_MAIN_BRANCH1 | ACC_MOSA_MAIN_BRANCH2)) != 0);
  RefreshTirfModule();
  SetGroupEnabledLook(4095, true);
  SetItemEnabled(4096, true);
  const bool led = (accessories & ACC_EPI_LED) != 0;
  SetGroupEnabledLook(4097, led);
  SetItemEnabled(4098, led);
  SetItemEnabled(4099, led);
}

// A code of -1 takes over all rows, any other code just the row it names. Results go into
// editDedicated and editMeta with their usage mask bits; where two rows can clash, the other row
// is rewritten to match.
void FormSettings::ApplyConnectionTabArea(int code) {
  const bool all = code == -1;
  QmcDedicated& d = editDedicated;
  if (all || code == 4081) {
    const int v = GetItemValue(4081);
    if (v > 0) {
      d.iShutterTurret1 = v;
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_SHUTTER_TURRET1;
      // A result of 2 means the other shutter's assignment was affected, so its row and mask bit
      // must follow. In a full pass this happens before row 4082 is read below, so that block
      // picks up the adjusted value.
      if (ResolveShutterAssignments(d, 1) == 2) {
        SetItemValue(4082, d.iShutterTurret2, d.iShutterTurret2);
        d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_SHUTTER_TURRET2;
      }
    }
  }
  if (all || code == 4082) {
    const int v = GetItemValue(4082);
    if (v > 0) {
      d.iShutterTurret2 = v;
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_SHUTTER_TURRET2;
      if (ResolveShutterAssignments(d, 2) == 1) {
        SetItemValue(4081, d.iShutterTurret1, d.iShutterTurret1);
        d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_SHUTTER_TURRET1;
      }
    }
  }
  for (int item : {4084, 4085}) {
    if (!all && code != item) continue;
    const int entry = item == 4084 ? 1 : 2;
    const QString side = GetPortSideText(GetItemValue(item));
    QmcPositionName& port = editMeta.sPositionName[kNameDSC][entry];
    // Names are written and the mask bit is set only on a difference, so a full pass does not mark
    // unchanged ports. Name and description are kept equal.
    if (port.sName != side || port.sDescription != side) {
      port.sName = side;
      port.sDescription = side;
      editMeta.uiMetaDataUsageMask |= Bit(KA7_META_BIT_CAMERA_PORT_NAMES);
      g_LogWriter.writeLine(QStringLiteral("ApplyConnectionTabArea: %1:").arg(item) + side, 1);
    }
  }
  if (all || code == 4087 || code == 4088) {
    // Both rows describe the same entry, so a full pass reads only the first; reading 4088 as well
    // would just overwrite it. The refresh afterwards brings the partner row into line.
    if (code == 4087 || all) editMeta.iControlMode[kCtlTurretPlacement] = UpperPlaceFromChoice(true, GetItemValue(4087));
    if (code == 4088) editMeta.iControlMode[kCtlTurretPlacement] = UpperPlaceFromChoice(false, GetItemValue(4088));
    RefreshTurretSides();
  }
  for (int wheel : {1, 2}) {
    const int item = wheel == 1 ? 4090 : 4091;
    if (!all && code != item) continue;
    // Maps wheel 1 to 2 and wheel 2 to 1.
    const int other = 3 - wheel;
    const int otherItem = other == 1 ? 4090 : 4091;
    int32_t& type = wheel == 1 ? d.iBarrier1Type : d.iBarrier2Type;
    int32_t& otherType = other == 1 ? d.iBarrier1Type : d.iBarrier2Type;
    const int32_t held = wheel == 1 ? g_sDedicated.iBarrier1Type : g_sDedicated.iBarrier2Type;
    const int32_t otherHeld = other == 1 ? g_sDedicated.iBarrier1Type : g_sDedicated.iBarrier2Type;
    // A negative value from the row is stored as 0, the same as the dashes.
    type = std::max(0, GetItemValue(item));
    d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_BARRIER_SIDES;
    // A direct choice on this wheel replaces whatever the clash rule did to it, so a later change
    // of the other wheel must not restore the old type over it. A full pass is not such a choice
    // and keeps the mark.
    if (!all) barrierClearedByClash_[wheel - 1] = false;
    // Taken back to what the body holds: the other wheel gets back what the
    // clash rule took from it with the change.
    if (barrierClearedByClash_[other - 1] && type == held && otherType == 0 && otherHeld > 0) {
      otherType = otherHeld;
      barrierClearedByClash_[other - 1] = false;
      SetItemValue(otherItem, otherType, 0);
    }
    // Runs after the restore so that a restored pair is checked as well. The mask bit set above
    // serves both wheels, so the other one needs no bit of its own.
    if (ResolveBarrierTypes(d, wheel) == other) {
      SetItemValue(otherItem, otherType, 0);
      barrierClearedByClash_[other - 1] = true;
    }
  }
  if (all || code == 4093 || code == 4094) {
    // Follows the turret rows: one entry behind two rows, with 4093 deciding in a full pass.
    if (code == 4093 || all) editMeta.iControlMode[kCtlBranchPlacement] = UpperPlaceFromChoice(true, GetItemValue(4093));
    if (code == 4094) editMeta.iControlMode[kCtlBranchPlacement] = UpperPlaceFromChoice(false, GetItemValue(4094));
    RefreshMainBranchSides();
  }
  if (all || code == 4096) {
    d.iSetLast = std::max(0, GetItemValue(4096));
    d.uiDedicatedUsageMask2 |= QMC_DEDICATED_MASK2_REGISTER90;
    // Written back so the row shows what was stored, including a negative value turned into 0.
    SetItemValue(4096, d.iSetLast, 0);
  }
  if (all || code == 4099) {
    // Only the selected channel is taken from the entry, even in a full pass; the other channels
    // keep their values in editMeta. The refresh then shows the parsed number in its standard
    // form.
    const int c = GetCustomItemValue(4098);
    const auto [first, last] = LedChannels(editMeta);
    if (c >= first && c <= last) {
      editMeta.iLedWavelength[c - 1] = ParseWavelengthText(GetItemText(4099));
      editMeta.uiMetaDataUsageMask |= Bit(KA7_META_BIT_LED_WAVELENGTHS);
      RefreshLedWavelength();
    }
  }
}

// The dashes remain when the index is outside 0 to 5, the list comes back empty or the entry has
// no name.
void FormSettings::RefreshTirfModule() {
  QString name = QStringLiteral("-----");
  const int value = GetValidIlluminatorIndex(1, g_appConfig.checkModeEpiLightpath[1]);
  IlluminatorEntry entries[6];
  // The range test stands first because the later conditions index the six-element array with
  // value.
  if (value >= 0 && value < 6 && GetIlluminatorList(1, entries, true, true) != 0 && !entries[value].name.isEmpty())
    name = entries[value].name;
  if (auto* item = Item<CustomPushButton>("subItem", kCodeTirfModule)) item->setText(name);
}

// The choice lives in g_appConfig rather than in the edited records, so no usage mask bit is
// involved. A change raises settingsChangedFlag and is not saved here.
void FormSettings::OpenTirfModule() {
  SharedPopupHost* popups = GetSharedPopupHost();
  auto* dialog = popups ? qobject_cast<DialogCheckFlSetting*>(popups->PrepareSubDialog(kEpiPathPopup)) : nullptr;
  if (!dialog) {
    ShowSubDialog(false, 4020);
    return;
  }
  connect(dialog, &DialogBase::PressedPopupButton, this, [this, dialog](int index) {
    // Only index 1 with a different value changes anything. The selection is read before
    // ShowSubDialog closes the popup, and the row text is refreshed whichever button was pressed.
    if (index == 1 && dialog->selectedValue != g_appConfig.checkModeEpiLightpath[1]) {
      g_appConfig.checkModeEpiLightpath[1] = dialog->selectedValue;
      settingsChangedFlag = true;
      g_LogWriter.writeLine(QStringLiteral("### DialogCheckFlSetting selected=%1").arg(dialog->selectedValue), 1);
    }
    ShowSubDialog(false, 4020);
    RefreshTirfModule();
  });
  dialog->Prepare(SettingsText("SET_ITM_0431"), 1, g_appConfig.checkModeEpiLightpath[1]);
  dialog->MovePopupTo(0x82);
  dialog->Layout(0);
  dialog->show();
  dialog->raise();
}
