// The Movement tab: how the body's motorized units move — the nosepiece's
// toggle pairs, rotation lock and type, the Z escape per objective, the ZLK
// dish, the Z stage's escape, initial position and loop mode, skipping empty
// positions, the filter turrets' speed and shutters, and the initial positions
// of the light path and the two Mosa main branches.
#include <QScrollArea>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "BranchUnits.h"
#include "ControlByAccessory.h"
#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogMosaInit.h"
#include "FormScale.h"
#include "FormSettings.h"
#include "ObservationModes.h"
#include "PositionNames.h"
#include "ProcessFlags.h"
#include "SettingsHost.h"
#include "SettingsParts.h"

using namespace settings;

namespace {

// The Optical Path and branch rows need firmware V1.50 on a Ka7-E (or no body).
bool FirmwareForInitialPositions() {
  return g_bOffline || (ActiveFirmwareAtLeast(QStringLiteral("V1.50")) && g_iBodyModel == 0);
}

// The rotation locks; the lasting one (2) is taken from main firmware V2.20 on.
QList<Choice> RotationChoices(bool lasting) {
  // The stored numbers don't follow the order of the list: 1 allows rotation, 0 and 2 are the two
  // locks.
  QList<Choice> choices{{QStringLiteral("Allow Rotation"), 1}, {QStringLiteral("Disable Rotation (Reset on Restart)"), 0}};
  if (lasting) choices.append({QStringLiteral("Disable Rotation (Persistent)"), 2});
  return choices;
}

// Without a body the full list is offered, as there is no firmware to ask.
bool LastingRotationLockTaken() {
  return g_bOffline || ActiveFirmwareAtLeast(QStringLiteral("V2.20"));
}

// The rows of the tab that hold one body setting each: the item, its group,
// the command that sets it, the field and its usage bit.
struct MovementField {
  int code;
  int group;
  int command;
  // A member pointer lets one loop read or write the right field of whichever record it is given,
  // the edit copy, the sent one or the one held by the body.
  int32_t QmcDedicated::*field;
  uint64_t bit;
  // True when the bit belongs to uiDedicatedUsageMask2; put into the other mask, it would mark a
  // different setting.
  bool second;
};
// ApplyMovementTabArea, ReadUnsignalledSettingOf, DescribeMovementSetting, MovementSettingBits and
// MovementSettingsNotKept all walk this table. Settings kept in array elements (4269, 4271, the
// toggle pairs) or spread over several fields (4291, 4292) don't fit a row and are handled by code
// of their own.
const MovementField kMovementFields[] = {
    {4268, 4258, 0x131C, &QmcDedicated::iSet131C, QMC_DEDICATED_MASK_131C, false},
    {4273, 4272, 0x1214, &QmcDedicated::iSet1214, QMC_DEDICATED_MASK_1214, false},
    {4275, 4274, 0x1310, &QmcDedicated::iSet1310, QMC_DEDICATED_MASK_1310, false},
    {4276, 4274, 0x1314, &QmcDedicated::iSet1314, QMC_DEDICATED_MASK_1314, false},
    {4277, 4274, 0x1504, &QmcDedicated::iSet1504, QMC_DEDICATED_MASK_1504, false},
    {4279, 4278, 0x1508, &QmcDedicated::iSet1508, QMC_DEDICATED_MASK_1508, false},
    {4280, 4278, 0x1510, &QmcDedicated::iSet1510, QMC_DEDICATED_MASK_1510, false},
    {4281, 4278, 0x1514, &QmcDedicated::iSet1514, QMC_DEDICATED_MASK_1514, false},
    {4282, 4278, 0x150C, &QmcDedicated::iSet150C, QMC_DEDICATED_MASK_150C, false},
    {4284, 4283, 0x1704, &QmcDedicated::iSet1704, QMC_DEDICATED_MASK_1704, false},
    {4285, 4283, 0x1708, &QmcDedicated::iSet1708, QMC_DEDICATED_MASK_1708, false},
    {4287, 4286, 0x1320, &QmcDedicated::iSet1320, QMC_DEDICATED_MASK_1320, false},
    {4289, 4288, 0x1324, &QmcDedicated::iSet1324, QMC_DEDICATED_MASK2_1324, true},
};

// Settings whose change by another host the body does not signal: what the
// program has of them may be stale, so they are read again when their list
// opens, before the user picks, and the Send compares with the body's
// present value.
constexpr uint64_t kNotSignalled = QMC_DEDICATED_MASK_1320 | QMC_DEDICATED_MASK_1704 | QMC_DEDICATED_MASK_1708;
// The three branch bits have no row in the table above, so ReadUnsignalledSettingOf names them
// itself.
constexpr uint64_t kNotSignalled2 =
    QMC_DEDICATED_MASK2_1324 | QMC_DEDICATED_MASK2_1328 | QMC_DEDICATED_MASK2_132C | QMC_DEDICATED_MASK2_1330;

}  // namespace

DedicatedBits FormSettings::SettingsChangedUnsignalled() { return {kNotSignalled, kNotSignalled2, 0}; }

// Works out which bits belong to the row, keeps those that the body doesn't signal, and asks the
// host to read them. Row 4284 leaves the 1704 bit and causes a read; row 4268 yields 131C, which
// the masks remove, so nothing is read.
void FormSettings::ReadUnsignalledSettingOf(int code) {
  uint64_t mask = 0, mask2 = 0;
  if (code == 4291 || code == 4292) {
    // Either branch row needs its own field plus the shared iSet1330 to work out its value, so
    // both rows fetch all three together.
    mask2 = QMC_DEDICATED_MASK2_1328 | QMC_DEDICATED_MASK2_132C | QMC_DEDICATED_MASK2_1330;
  } else {
    for (const MovementField& f : kMovementFields)
      if (f.code == code) (f.second ? mask2 : mask) = f.bit;
  }
  mask &= kNotSignalled;
  mask2 &= kNotSignalled2;
  if (mask == 0 && mask2 == 0) return;
  if (SettingsHost* host = GetSettingsHost()) host->ReadFromTheBody(mask, mask2);
}

// Creates the rows once. Lists passed empty here (4269, 4289, 4291, 4292) depend on the body and
// are filled by RefreshMovementTabArea, which also replaces the provisional lists of 4268 and
// 4275.
void FormSettings::BuildMovementTabArea(QWidget* area, QScrollArea* clip) {
  auto popup = [&](int code, const QList<Choice>& choices) {
    AddRowLabel(code, QString(), area, clip);
    AddChoiceItem(code, choices, area);
  };
  AddGroupLabel(4258, QString(), area, clip);
  AddRowLabel(4259, QString(), area, clip);
  AddToggleItem(4259, QStringLiteral("OFF"), area, clip);
  AddRowLabel(4260, QString(), area, clip);
  AddToggleItem(4260, QString(), area, clip);
  AddRowLabel(4261, QString(), area, clip);
  AddToggleItem(4261, QString(), area, clip);
  // Each toggle pair is two buttons around an arrow: 4262 and 4264 around 4263, 4265 and 4267
  // around 4266. The buttons' labels are the position numbers themselves, and ApplyMovementTabArea
  // reads them back from there.
  for (int code : {4262, 4264, 4265, 4267}) AddButtonItem(code, QString(), kTextCentred, area, clip);
  for (int code : {4263, 4266}) {
    if (DesignBase* arrow = AddLabelItem(code, QString(QChar(0x21D4)), area, clip)) arrow->textFlags = kTextCentred;
  }
  popup(4268, RotationChoices(true));
  popup(4269, {});
  AddRowLabel(4270, QString(), area, clip);
  if (DesignCustom* positions = AddCustomItem(4270, area, clip)) {
    // Up to eight positions, where the Link tab's selectors stop at six. With an upper limit of 0
    // no segment is added and the selection stays at -1.
    for (int n = 1; n <= std::min(8, g_sMetaData.iPosRange[kRangeNosepiece][1]); ++n) {
      positions->segmentTexts.append(QString::number(n));
      positions->segmentValues.append(n);
      positions->segmentEnabled.append(true);
    }
    positions->selectedSegment = positions->segmentValues.isEmpty() ? -1 : 0;
  }
  popup(4271, OffOn());
  AddGroupSeparator(4258, area, clip);

  AddGroupLabel(4272, QString(), area, clip);
  popup(4273, {{QStringLiteral("Glass"), 0}, {QStringLiteral("Plastic"), 1}});
  AddGroupSeparator(4272, area, clip);

  AddGroupLabel(4274, QString(), area, clip);
  popup(4275, ZEscapeChoices(0));
  popup(4276, {{QStringLiteral("+500um"), 0}, {QStringLiteral("Last position-1000um"), 1}});
  // Open-loop is stored as 1 although it stands first in the list.
  popup(4277, {{QStringLiteral("Open-loop"), 1}, {QStringLiteral("Closed-loop"), 0}});
  AddGroupSeparator(4274, area, clip);

  AddGroupLabel(4278, QString(), area, clip);
  for (int code : {4279, 4280, 4281, 4282}) popup(code, OffOn());
  AddGroupSeparator(4278, area, clip);

  AddGroupLabel(4283, QString(), area, clip);
  for (int code : {4284, 4285}) popup(code, {{QStringLiteral("Normal"), 0}, {QStringLiteral("Slow"), 1}});
  AddGroupSeparator(4283, area, clip);

  AddGroupLabel(4286, QString(), area, clip);
  popup(4287, {{QStringLiteral("Close"), 0}, {QStringLiteral("Open"), 1}});
  AddGroupSeparator(4286, area, clip);

  AddGroupLabel(4288, QString(), area, clip);
  popup(4289, {});
  AddGroupSeparator(4288, area, clip);

  AddGroupLabel(4290, QString(), area, clip);
  popup(4291, {});
  popup(4292, {});
  AddGroupSeparator(4290, area, clip);
}

void FormSettings::LayoutMovementTabArea() {
  int y = 0;
  PlaceGroupHeader(4258, y);
  PlaceIconButtonRow(4259, y, -1);
  PlaceIconButtonRow(4260, y, 4262);
  PlaceIconButtonRow(4261, y, 4265);
  y += g_iScreenType >= 2 ? S(6) : S(10);
  PlaceAddressRow(4268, y);
  PlaceAddressRow(4269, y);
  PlaceListRow(4270, y);
  PlaceAddressRow(4271, y);
  y += rows.rowOffset;
  PlaceGroupSeparator(4258, y);
  // Heading, first row and last row of each remaining group. The codes between first and last must
  // be consecutive, as the rows are placed by range.
  const int groups[][3] = {{4272, 4273, 4273}, {4274, 4275, 4277}, {4278, 4279, 4282}, {4283, 4284, 4285},
                           {4286, 4287, 4287}, {4288, 4289, 4289}, {4290, 4291, 4292}};
  for (const auto& g : groups) {
    PlaceGroupHeader(g[0], y);
    PlaceAddressRows(g[1], g[2], y);
    PlaceGroupSeparator(g[0], y);
  }
  FinishTabLayout(kTabMovement, y);
}

// Shows the escape setting of the position chosen in 4270; without a valid position the popup is
// left as it is.
void FormSettings::ShowZEscapeOfSelectedPosition() {
  const int p = GetCustomItemValue(4270);
  if (InNosepieceRange(p)) SetItemValue(4271, editDedicated.iSet1300[p - 1], 0);
}

// Takes values from the edit copy but most enabled states from the live body, so a pending change
// never unlocks a row. Lists that depend on the body are rebuilt before their value is set, so
// that the value can find its entry.
void FormSettings::RefreshMovementTabArea() {
  QmcDedicated& d = editDedicated;
  // 1. Rotation types by what the body reports.
  QList<Choice> types{{QStringLiteral("Normal"), 0}, {QStringLiteral("Shuttle"), 1}};
  if (CollarNosepieceReported()) types.append({QStringLiteral("ACC Type"), 2});
  SetChoices(4269, types);
  SetChoices(4268, RotationChoices(LastingRotationLockTaken()));
  // 2. Z escape of position 5 while the collar holds it.
  SetSegmentUnselectable(4270, IsCollarNosepieceBody() ? 5 : 0);
  // 3. Values.
  SetItemChecked(4259, d.iSet1500 == 0);
  // The three toggles show one field: 0 is OFF, 1 the first pair, 2 the second pair.
  SetItemChecked(4260, d.iSet1500 == 1);
  SetItemChecked(4261, d.iSet1500 == 2);
  // The first index is the pair, the second the side: [0][1] is the right-hand button of the first
  // pair, 4264.
  SetItemLabel(4262, QString::number(d.iSet1400[0][0]));
  SetItemLabel(4264, QString::number(d.iSet1400[0][1]));
  SetItemLabel(4265, QString::number(d.iSet1400[1][0]));
  SetItemLabel(4267, QString::number(d.iSet1400[1][1]));
  SetItemValue(4268, d.iSet131C, 0);
  SetItemValue(4269, d.iSet1200[0], 0);
  SetItemValue(4273, d.iSet1214, 0);
  // The list is built from the stored value, so it has to be replaced whenever iSet1310 may have
  // changed.
  SetChoices(4275, ZEscapeChoices(d.iSet1310));
  SetItemValue(4275, d.iSet1310, 0);
  SetItemValue(4276, d.iSet1314, 0);
  SetItemValue(4277, d.iSet1504, 0);
  SetItemValue(4279, d.iSet1508, 0);
  SetItemValue(4280, d.iSet1510, 0);
  SetItemValue(4281, d.iSet1514, 0);
  SetItemValue(4282, d.iSet150C, 0);
  SetItemValue(4284, d.iSet1704, 0);
  SetItemValue(4285, d.iSet1708, 0);
  SetItemValue(4287, d.iSet1320, 0);
  ShowZEscapeOfSelectedPosition();

  // 4. Enabled states.
  const uint64_t live = g_sDedicated.uiDedicatedUsageMask;
  const bool nosepiece = (accessories & ACC_NOSEPIECE) && g_sMetaData.iControlMode[kCtlNosepiece] == emmsMotorized;
  auto row = [this](int code, bool on) { SetItemEnabled(code, on); };
  SetGroupEnabledLook(4258, nosepiece);
  for (int code = 4259; code <= 4267; ++code) row(code, nosepiece);
  row(4268, nosepiece && (live & QMC_DEDICATED_MASK_131C));
  row(4269, nosepiece && (live & QMC_DEDICATED_MASK_1200));
  // The escape rows are locked while bit 0 of the PWSUnit status byte is set; the same test guards
  // row 4275 below.
  const bool zEscape = nosepiece && (ActiveStatusByte(1, ka7::status::page1::PWSUnit) & 1) == 0;
  row(4270, zEscape);
  row(4271, zEscape);
  const bool zlk = (accessories & ACC_ZLK) != 0;
  SetGroupEnabledLook(4272, zlk);
  row(4273, zlk);
  const bool zStage = (accessories & ACC_ZSTAGE) != 0;
  SetGroupEnabledLook(4274, zStage);
  row(4275, zStage && (ActiveStatusByte(1, ka7::status::page1::PWSUnit) & 1) == 0);
  row(4276, zStage);
  row(4277, zStage);
  // The heading stays lit because the four rows below depend on four different units, each tested
  // on its own.
  SetGroupEnabledLook(4278, true);
  row(4279, nosepiece);
  row(4280, (accessories & ACC_TURRET1) && g_sMetaData.iControlMode[kCtlTurret1] == emmsMotorized);
  row(4281, (accessories & ACC_TURRET2) && g_sMetaData.iControlMode[kCtlTurret2] == emmsMotorized);
  row(4282, (accessories & ACC_CONDENSER) && g_sMetaData.iControlMode[kCtlCondenser] == emmsMotorized);
  SetGroupEnabledLook(4283, (live & (QMC_DEDICATED_MASK_1704 | QMC_DEDICATED_MASK_1708)) != 0);
  row(4284, (live & QMC_DEDICATED_MASK_1704) != 0);
  row(4285, (live & QMC_DEDICATED_MASK_1708) != 0);
  SetGroupEnabledLook(4286, (live & QMC_DEDICATED_MASK_1320) != 0);
  row(4287, (live & QMC_DEDICATED_MASK_1320) != 0);
  const bool firmware = FirmwareForInitialPositions();
  const bool path = (accessories & ACC_LIGHTPATH) && firmware;
  SetGroupEnabledLook(4288, path);
  row(4289, path);
  const bool branch1 = firmware && (accessories & ACC_MOSA_MAIN_BRANCH1) &&
                       g_sMetaData.iControlMode[kCtlMosa1] == emmsMotorized;
  const bool branch2 = firmware && (accessories & ACC_MOSA_MAIN_BRANCH2) &&
                       g_sMetaData.iControlMode[kCtlMosa2] == emmsMotorized;
  // One usable branch is enough to light the heading; each row still follows its own branch.
  SetGroupEnabledLook(4290, branch1 || branch2);
  row(4291, branch1);
  row(4292, branch2);

  // 5. The light path's initial position by its names.
  if (path) {
    // Entries read as the number, a colon and the registered name, and the number is the value
    // stored. While the row is disabled its list is left alone.
    QList<Choice> positions;
    for (int p = 1; p <= 4; ++p)
      positions.append({QStringLiteral("%1:").arg(p) + editMeta.sPositionName[kNameLightPath][p - 1].sName, p});
    SetChoices(4289, positions);
    SetItemValue(4289, editDedicated.iSet1324, 0);
  }
  // 6. The branches' initial positions by the modules there: value k names
  // the module the branch's dialog and its pad popup name on their button k.
  const bool subMounted = (ActiveAccessoryMask() & ACC_MOSA_SUB_BRANCH) != 0;
  for (int b : {1, 2}) {
    if (!(b == 1 ? branch1 : branch2)) continue;
    // The sub branch sits on one of the two main branches; only that one can offer it as a
    // separate starting point.
    const bool carriesSub = subMounted && editMeta.iControlMode[kCtlSubBranchHost] == b;
    const bool mirrored = b == 1 ? IsMosaBranch1Usable() : IsMosaBranch2Usable();
    const modes::MosaInitModules modules = modes::MosaInitButtonModules(mirrored, carriesSub);
    QList<Choice> entries;
    for (int k = 1; k <= 3; ++k) {
      QString module;
      // Buttons count from 1 and the module array runs the other way: button 1 takes module[2],
      // button 3 takes module[0].
      GetEpiModuleName(module, b, modules.module[3 - k], editMeta, editDedicated);
      // An output without a registered module says so rather than nothing.
      if (module.trimmed().isEmpty()) module = QStringLiteral("-----");
      entries.append({QStringLiteral("%1 : ").arg(k) + module, k});
    }
    const int code = b == 1 ? 4291 : 4292;
    SetChoices(code, entries);
    const int initial = b == 1 ? d.iSet1328 : d.iSet132C;
    // Folds two fields into one choice, the reverse of what ApplyMovementTabArea stores. A branch
    // field of 2 gives 1. Otherwise the sub branch decides: iSet1330 of 2, or no sub branch here,
    // gives 2, and any other iSet1330 gives 3.
    int value = 2;
    if (initial == 2) value = 1;
    else if (carriesSub && d.iSet1330 != 2) value = 3;
    SetItemValue(code, value, 0);
  }
}

// Writes the changed row into the edit copy with its usage bit; nothing is sent from here. Rows
// that need more than one field are handled in the switch, the rest through kMovementFields.
void FormSettings::ApplyMovementTabArea(int code) {
  QmcDedicated& d = editDedicated;
  switch (code) {
    case 4259:
    case 4260:
    case 4261:
      d.iSet1500 = code - 4259;
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_1500;
      // All three are set again so that exactly one is checked, also when the user clicks the one
      // already on.
      SetItemChecked(4259, d.iSet1500 == 0);
      SetItemChecked(4260, d.iSet1500 == 1);
      SetItemChecked(4261, d.iSet1500 == 2);
      return;
    case 4262:
    case 4264:
    case 4265:
    case 4267: {
      // Code 4267 gives toggle 2 and the second side, so it writes iSet1400[1][1]; its partner is
      // 4265, at [1][0].
      const int toggle = code <= 4264 ? 1 : 2;
      const bool second = code == 4264 || code == 4267;
      // The number is taken from the button's label, so the label has to carry the new position
      // before this runs.
      d.iSet1400[toggle - 1][second ? 1 : 0] = GetLabelItemText(code).toInt();
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_1400;
      // The pair stays two positions: the partner moves on (or back) by one.
      if (ResolveBranchPositionPair(d, toggle, second ? 2 : 1)) {
        // The helper has changed the partner's number in the record, so its button must be
        // relabelled or it would show the old position.
        const int partner = toggle == 1 ? (second ? 4262 : 4264) : (second ? 4265 : 4267);
        SetItemLabel(partner, QString::number(d.iSet1400[toggle - 1][second ? 0 : 1]));
      }
      return;
    }
    case 4271: {
      // The escape value belongs to the position selected in 4270, so changing the popup touches
      // that one array element only.
      const int p = GetCustomItemValue(4270);
      if (InNosepieceRange(p)) {
        d.iSet1300[p - 1] = GetItemValue(4271);
        d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_1300;
      }
      return;
    }
    case 4291:
    case 4292: {
      const int b = code - 4290;
      // The choice comes from the branch's dialog and not from the popup, which is only set to
      // match; without a dialog nothing is changed.
      DialogMosaInit* dialog = MosaInitDialog(b);
      if (!dialog) return;
      const int v = dialog->GetValue();
      SetItemValue(code, v, 0);
      (b == 1 ? d.iSet1328 : d.iSet132C) = v == 1 ? 2 : 1;
      d.uiDedicatedUsageMask2 |= b == 1 ? QMC_DEDICATED_MASK2_1328 : QMC_DEDICATED_MASK2_132C;
      // iSet1330 is written only if the sub branch sits on this main branch and the choice leads
      // to it. Choice 3 stores 1 in the branch field and 1 in iSet1330, choice 2 stores 1 and 2,
      // and choice 1 stores 2 and leaves iSet1330 as it was.
      if (v != 1 && (ActiveAccessoryMask() & ACC_MOSA_SUB_BRANCH) && editMeta.iControlMode[kCtlSubBranchHost] == b) {
        d.iSet1330 = v == 2 ? 2 : 1;
        d.uiDedicatedUsageMask2 |= QMC_DEDICATED_MASK2_1330;
      }
      return;
    }
    default:
      break;
  }
  for (const MovementField& f : kMovementFields) {
    if (f.code != code) continue;
    d.*(f.field) = GetItemValue(code);
    (f.second ? d.uiDedicatedUsageMask2 : d.uiDedicatedUsageMask) |= f.bit;
    return;
  }
  // Kept out of the table because the value is an element of an array, which a member pointer to
  // int32_t can't address.
  if (code == 4269) {
    d.iSet1200[0] = GetItemValue(code);
    d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_1200;
  }
}

// Looks a setting up by command and builds its name from the group's and the row's labels on the
// form. For a command not in the table it returns false and leaves both outputs untouched.
bool FormSettings::DescribeMovementSetting(int command, int32_t value, QString* name, QString* valueText) const {
  for (const MovementField& f : kMovementFields) {
    if (f.command != command) continue;
    auto text = [this](const QString& widget) {
      const DesignBase* w = const_cast<DesignManage&>(manage_).find(widget);
      return w ? w->GetText().trimmed() : QString();
    };
    *name = (text(QStringLiteral("groupLabel%1").arg(f.group)) + QLatin1Char(' ') +
             text(QStringLiteral("subLabel%1").arg(f.code)))
                .trimmed();
    // The value by the text its row offers, the choices not offered here included.
    QList<Choice> choices;
    // The popup may lack the persistent lock on older firmware, so the full list is used; a value
    // of 2 then still gets its text.
    if (f.code == 4268) {
      choices = RotationChoices(true);
    } else if (const auto* item = findChild<const CustomPushButton*>(QStringLiteral("subItem%1").arg(f.code))) {
      // Stops at the shorter of the two lists, so a value without a text is never read past the
      // end.
      for (qsizetype i = 0; i < item->itemValues.size() && i < item->itemTexts.size(); ++i)
        choices.append({item->itemTexts.at(i), item->itemValues.at(i)});
    }
    *valueText = QString::number(value);
    // The plain number set before stays in place if no choice matches, for example while a list is
    // still empty.
    for (const Choice& c : choices)
      if (c.value.toInt() == value) *valueText = c.text;
    return true;
  }
  return false;
}

// Picks from a record the marked bits that kMovementFields covers, sorted into the two masks. Bits
// of the settings handled outside the table, such as 1200 or 1400, are left out.
DedicatedBits FormSettings::MovementSettingBits(const QmcDedicated& record) {
  DedicatedBits bits;
  for (const MovementField& f : kMovementFields) {
    if (f.second) bits.mask2 |= f.bit & record.uiDedicatedUsageMask2;
    else bits.mask |= f.bit & record.uiDedicatedUsageMask;
  }
  return bits;
}

// Compares what was sent with what the body holds afterwards and returns one message per setting
// that differs, in table order; an empty list means no difference was found among those read back.
QStringList FormSettings::MovementSettingsNotKept(const QmcDedicated& sent, const QmcDedicated& held,
                                                  const DedicatedBits& answered) const {
  QStringList notes;
  for (const MovementField& f : kMovementFields) {
    const uint64_t sentMask = f.second ? sent.uiDedicatedUsageMask2 : sent.uiDedicatedUsageMask;
    const uint64_t readMask = f.second ? answered.mask2 : answered.mask;
    // A setting counts only if it was sent and its answer arrived; without the second test an old
    // value in held could pass for a refusal. If 1704 was sent as 1 and read back as 0, the note
    // names Slow as asked and Normal as kept.
    if (!(sentMask & f.bit) || !(readMask & f.bit) || held.*(f.field) == sent.*(f.field)) continue;
    QString name, asked, kept;
    DescribeMovementSetting(f.command, sent.*(f.field), &name, &asked);
    DescribeMovementSetting(f.command, held.*(f.field), &name, &kept);
    notes << SettingsText("SET_MSG_0122").arg(name, asked, kept);
  }
  return notes;
}
