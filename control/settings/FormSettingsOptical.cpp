// The Optical Device tab: what sits in each position of the nosepiece (and its
// DIC slider), the condenser turret, the two filter turrets, the two barrier
// wheels, the tube-base turret and the light path, and the intermediate
// magnification's range. The choice lists and the way a choice changes the
// metadata edit copy are the per-position settings dialogs' own rules.
#include <QScrollArea>

#include <algorithm>
#include <iterator>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "ControlByAccessory.h"
#include "CustomControls.h"
#include "DataFolders.h"
#include "FormSettings.h"
#include "MaskBit.h"
#include "NamePredicates.h"
#include "ObjectiveQueries.h"
#include "PositionSettings.h"
#include "ProcessFlags.h"
#include "RecordSettings.h"
#include "SystemRequests.h"

using namespace settings;
using popups::NamedChoice;

namespace {

using ka7::Bit;
// The barrier-wheel filters come first in the catalogue's barrier list; the
// later entries are emission bands used in filter descriptions.
constexpr int kBarrierWheelFilters = 27;
constexpr int kClearButtonRows = 3;

// Item codes by unit and position.
int ObjectiveItem(int p) { return 4104 + 4 * (p - 1); }
// Each nosepiece position spans four codes: objective, its clear button, slider, its clear button.
// Position 2 is therefore 4108, 4109, 4110 and 4111. The build, layout and enable code relies on
// this spacing, so a new item cannot be slipped in without moving the later codes.
int DicItem(int p) { return 4106 + 4 * (p - 1); }
int CondenserItem(int p) { return 4129 + 2 * (p - 1); }
// Each turret position spans three codes: cube name, clear button, wavelength text. Position 6
// takes 4159 to 4161, which ends just before the second turret's group code 4162.
int Turret1Item(int p) { return 4144 + 3 * (p - 1); }
int Turret2Item(int p) { return 4163 + 3 * (p - 1); }
// A wheel position spans two codes, name and clear button, so position 7 of the first wheel is
// 4194 and 4195, right before group 4196.
int Barrier1Item(int p) { return 4182 + 2 * (p - 1); }
int Barrier2Item(int p) { return 4197 + 2 * (p - 1); }
// The argument is the row on the tab, not the tube-base position. Code that reads or writes the
// metadata has to shift it by one.
int TubeBaseItem(int r) { return 4214 + 2 * (r - 1); }
// These rows have no clear button, so the codes are consecutive and can be laid out as one range.
int LightPathItem(int p) { return 4221 + (p - 1); }

QList<Choice> ToChoices(const QList<NamedChoice>& named) {
  QList<Choice> out;
  for (const NamedChoice& c : named) out.append({c.text, c.value});
  return out;
}

// Drops entries by value, not by place in the list, and leaves the remaining values unrenumbered.
// Values 0 to 26 stay, 27 and up are left out until kUserChoice is reached, and from there on
// entries stay again, so the user's own filters remain selectable.
QList<Choice> BarrierChoices(const QmcMetaData& meta, int itemCode) {
  QList<Choice> out;
  for (const NamedChoice& c : popups::OpticsChoices(meta, itemCode))
    if (c.value < kBarrierWheelFilters || c.value >= popups::kUserChoice) out.append({c.text, c.value});
  return out;
}

}  // namespace

bool FormSettings::IsCollarCase() const { return popups::CollarNosepieceBody(); }

// Creates the items with blank captions and, for most popups, without entries. RefreshOpticalTab
// fills the lists and selects the current values later, so a popup row added here also needs a
// place in the fill and select methods. The codes must agree with LayoutOpticalTab, which finds
// the items again by code.
void FormSettings::BuildOpticalTab(QWidget* area, QScrollArea* clip) {
  // A row consists of an address label such as "3 :", a row label and either a popup or an edit
  // field of at most 10 characters, all under the same code.
  auto nameRow = [&](int code, int address, bool popup) {
    AddAddressLabel(code, QStringLiteral("%1 :").arg(address), area, clip);
    AddRowLabel(code, QString(), area, clip);
    if (popup) AddPopupItem(code, area);
    else AddEditItem(code, QString(), area, NamePattern(10), 10);
  };
  auto clearButton = [&](int code) { AddButtonItem(code, QString(), kTextCentred, area, clip); };

  AddGroupLabel(4103, QString(), area, clip);
  for (int p = 1; p <= 6; ++p) {
    nameRow(ObjectiveItem(p), p, true);
    clearButton(ObjectiveItem(p) + 1);
    AddRowLabel(DicItem(p), QString(), area, clip);
    AddPopupItem(DicItem(p), area);
    clearButton(DicItem(p) + 1);
    // The separator goes between positions. The last position has none because the group separator
    // follows it.
    if (p < 6) AddRowSeparator(ObjectiveItem(p), area, clip);
  }
  AddGroupSeparator(4103, area, clip);

  AddGroupLabel(4128, QString(), area, clip);
  for (int p = 1; p <= 7; ++p) {
    nameRow(CondenserItem(p), p, true);
    clearButton(CondenserItem(p) + 1);
  }
  AddGroupSeparator(4128, area, clip);

  for (int turret : {1, 2}) {
    const int group = turret == 1 ? 4143 : 4162;
    AddGroupLabel(group, QString(), area, clip);
    for (int p = 1; p <= 6; ++p) {
      const int code = turret == 1 ? Turret1Item(p) : Turret2Item(p);
      nameRow(code, p, true);
      clearButton(code + 1);
      AddRowLabel(code + 2, QString(), area, clip);
      AddEditItem(code + 2, QString(), area, NamePattern(30), 30);
      // The wavelength is derived from the chosen cube and is for display: ShowTurretRow writes
      // it, and ApplyOpticalTabArea has no branch for this code.
      SetEditItemDimmed(code + 2, true);
      if (p < 6) AddRowSeparator(code, area, clip);
    }
    AddGroupSeparator(group, area, clip);
  }

  for (int wheel : {1, 2}) {
    const int group = wheel == 1 ? 4181 : 4196;
    AddGroupLabel(group, QString(), area, clip);
    for (int p = 1; p <= 7; ++p) {
      const int code = wheel == 1 ? Barrier1Item(p) : Barrier2Item(p);
      nameRow(code, p, true);
      clearButton(code + 1);
    }
    AddGroupSeparator(group, area, clip);
  }

  AddGroupLabel(4211, QString(), area, clip);
  AddRowLabel(4212, QString(), area, clip);
  // The values 0 and 1 are the zoom range itself: RefreshOpticalTab selects by them and
  // ApplyOpticalTabArea hands them on to SetZoomNames.
  AddChoiceItem(4212, {{QStringLiteral("1x/1.5x"), 0}, {QStringLiteral("1x/2x"), 1}}, area);
  AddGroupSeparator(4211, area, clip);

  AddGroupLabel(4213, QString(), area, clip);
  for (int r = 1; r <= 3; ++r) {
    nameRow(TubeBaseItem(r), r, true);
    clearButton(TubeBaseItem(r) + 1);
  }
  // This list is filled once, here, and RefreshOpticalChoices leaves it alone. The optional tab
  // edits objectives, condensers, filter cubes and barrier filters, so its edits add no tube-base
  // entries.
  const QList<Choice> tubeBase = ToChoices(popups::OpticsChoices(g_sMetaData, 14));
  for (int r = 1; r <= 3; ++r) SetChoices(TubeBaseItem(r), tubeBase);
  AddGroupSeparator(4213, area, clip);

  AddGroupLabel(4220, QString(), area, clip);
  // Light-path names are typed freely, hence edit fields and no clear buttons.
  for (int p = 1; p <= 4; ++p) nameRow(LightPathItem(p), p, false);
  AddGroupSeparator(4220, area, clip);
}

// Walks the groups from top to bottom with one running y, which each Place call moves on. The
// order of the calls is thus the order on the screen, and the final y goes to FinishTabLayout.
void FormSettings::LayoutOpticalTab() {
  int y = 0;
  // Looks the separator up instead of testing the position number. For the last position none was
  // built, so the lookup yields null and y stays where it is.
  auto positionSeparator = [&](int code) {
    if (DesignBase* sep = Skin("subSep", code)) {
      y += rows.rowOffset;
      sep->setGeometry(int(8 * UiScale), y, rows.areaWidth - int(16 * UiScale), int(3 * UiScale));
      y += sep->height() + 2 * rows.rowOffset;
    }
  };
  PlaceGroupHeader(4103, y);
  for (int p = 1; p <= 6; ++p) {
    PlaceAddressRowWithButtons(ObjectiveItem(p), ObjectiveItem(p) + 1, y, kClearButtonRows);
    PlaceAddressRowWithButtons(DicItem(p), DicItem(p) + 1, y, kClearButtonRows);
    positionSeparator(ObjectiveItem(p));
  }
  y += rows.rowOffset;
  PlaceGroupSeparator(4103, y);
  PlaceGroupHeader(4128, y);
  for (int p = 1; p <= 7; ++p) PlaceAddressRowWithButtons(CondenserItem(p), CondenserItem(p) + 1, y, kClearButtonRows);
  y += rows.rowOffset;
  PlaceGroupSeparator(4128, y);
  for (int turret : {1, 2}) {
    const int group = turret == 1 ? 4143 : 4162;
    PlaceGroupHeader(group, y);
    for (int p = 1; p <= 6; ++p) {
      const int code = turret == 1 ? Turret1Item(p) : Turret2Item(p);
      PlaceAddressRowWithButtons(code, code + 1, y, kClearButtonRows);
      // The wavelength row has no button of its own, so it uses the plain row placement under the
      // cube's row.
      PlaceAddressRow(code + 2, y);
      positionSeparator(code);
    }
    y += rows.rowOffset;
    PlaceGroupSeparator(group, y);
  }
  for (int wheel : {1, 2}) {
    const int group = wheel == 1 ? 4181 : 4196;
    PlaceGroupHeader(group, y);
    for (int p = 1; p <= 7; ++p) {
      const int code = wheel == 1 ? Barrier1Item(p) : Barrier2Item(p);
      PlaceAddressRowWithButtons(code, code + 1, y, kClearButtonRows);
    }
    y += rows.rowOffset;
    PlaceGroupSeparator(group, y);
  }
  PlaceGroupHeader(4211, y);
  PlaceAddressRows(4212, 4212, y);
  PlaceGroupSeparator(4211, y);
  PlaceGroupHeader(4213, y);
  for (int r = 1; r <= 3; ++r) PlaceAddressRowWithButtons(TubeBaseItem(r), TubeBaseItem(r) + 1, y, kClearButtonRows);
  y += rows.rowOffset;
  PlaceGroupSeparator(4213, y);
  PlaceGroupHeader(4220, y);
  PlaceAddressRows(LightPathItem(1), LightPathItem(4), y);
  PlaceGroupSeparator(4220, y);
  FinishTabLayout(kTabOptical, y);
}

static_assert(FormSettings::kHeldNameChoice == popups::kHeldObjectiveChoice, "one value for what the body holds");

// Each position gets its own list because the objective the body holds there is passed in along
// with the edit copy. Callers must select again afterwards, as RefreshOpticalChoices does with
// SelectObjectives.
void FormSettings::FillObjectiveChoices() {
  const bool collar = IsCollarCase();
  for (int p = 1; p <= 6; ++p)
    SetChoices(ObjectiveItem(p),
               ToChoices(popups::ObjectiveChoices(editMeta, g_sMetaData.sObjective[p - 1], p, collar)));
}

// Positions of one unit share the same list, so it is computed once and handed to each of them.
// Both turrets offer the same cubes, while each barrier wheel asks for its own list. Names the
// body holds but the lists lack are added afterwards by the select methods.
void FormSettings::FillOpticsChoices() {
  const QList<Choice> condensers = ToChoices(popups::OpticsChoices(editMeta, 6));
  const QList<Choice> filters = ToChoices(popups::FilterCubeChoices(editMeta));
  const QList<Choice> barrier1 = BarrierChoices(editMeta, 11);
  const QList<Choice> barrier2 = BarrierChoices(editMeta, 12);
  for (int p = 1; p <= 7; ++p) {
    SetChoices(CondenserItem(p), condensers);
    SetChoices(Barrier1Item(p), barrier1);
    SetChoices(Barrier2Item(p), barrier2);
  }
  for (int p = 1; p <= 6; ++p) {
    SetChoices(Turret1Item(p), filters);
    SetChoices(Turret2Item(p), filters);
  }
}

// Position 0 means all six, any other value just that one. The slider list depends on the
// objective in the edit copy, so this has to run again whenever that objective changes. Without
// the DIC accessory the method returns early and leaves lists and enabled states untouched.
void FormSettings::FillPrismChoices(int position) {
  if (!(accessories & ACC_DIC_PRISM)) return;
  // Both bounds derive from position: 0 gives 1 to 6, and 4 gives 4 to 4.
  for (int p = position == 0 ? 1 : position; p <= (position == 0 ? 6 : position); ++p) {
    QList<Choice> choices;
    const QStringList prisms = popups::DicSliderChoices(editMeta, p);
    for (int i = 0; i < prisms.size(); ++i) choices.append({prisms.at(i), i});
    SetChoices(DicItem(p), choices);
    // With no entry or a single one there is nothing to choose, so the popup and its clear button
    // are disabled. Two entries are enough to enable both.
    const bool several = prisms.size() > 1;
    SetItemEnabled(DicItem(p), several);
    SetItemEnabled(DicItem(p) + 1, several);
  }
}

// Searches the texts already in the item, so FillPrismChoices must have run for this position
// first. A position outside the range, or a missing item, ends the call without a change.
void FormSettings::SelectPrismName(int position) {
  if (!popups::PositionInRange(editMeta, 5, position)) return;
  auto* item = Item<CustomPushButton>("subItem", DicItem(position));
  if (!item) return;
  const int i = popups::DicSliderIndexFor(item->itemTexts, editMeta, position);
  // An empty list gets index -1, no selection, whatever index the lookup returned.
  item->SetCurrentIndex(item->itemTexts.isEmpty() ? -1 : i);
}

// Shows the edit copy's objectives, where position 0 stands for all six. The slider row is handled
// in the same pass because its choices hang on the objective: fill first, then select.
// FillObjectiveChoices must have set the popup lists before.
void FormSettings::SelectObjectives(int position) {
  for (int p = position == 0 ? 1 : position; p <= (position == 0 ? 6 : position); ++p) {
    auto* item = Item<CustomPushButton>("subItem", ObjectiveItem(p));
    if (!item) continue;
    QList<NamedChoice> named;
    // Rebuilds the choice list from the item's parallel text and value lists, so the lookup
    // searches what the popup offers at this moment.
    for (int i = 0; i < item->itemTexts.size(); ++i) named.append({item->itemTexts.at(i), item->itemValues.at(i).toInt()});
    // The objective the body holds is offered as the body holds it (a host
    // may put any): the row shows it, an OK on it changes nothing and a change
    // can be taken back to it.
    const int value =
        popups::ObjectiveChoiceFor(named, editMeta, g_sMetaData.sObjective[p - 1], editMeta.sObjective[p - 1]);
    // A part code of spaces counts as empty. Such a position shows value 0 even if the lookup
    // found a match.
    if (value >= 0 && !editMeta.sObjective[p - 1].sPartCode.trimmed().isEmpty()) {
      SetItemValue(ObjectiveItem(p), value, 0);
      FillPrismChoices(p);
      SelectPrismName(p);
    } else {
      // An empty position or an objective without a match falls back to value 0 in both popups,
      // and the slider with its clear button is disabled, as there is no objective to take one.
      SetItemValue(ObjectiveItem(p), 0, 0);
      SetItemValue(DicItem(p), 0, 0);
      SetItemEnabled(DicItem(p), false);
      SetItemEnabled(DicItem(p) + 1, false);
    }
  }
}

namespace {
// Selects in each item the entry whose text is the stored name.
template <typename ItemOf>
void SelectNames(FormSettings& form, const QmcMetaData& meta, int list, int first, int last, int offset,
                 ItemOf item) {
  // The offset shifts the row to its place in the name array. With offset 0, row 1 reads index 0;
  // with offset 1, as for the tube base, row 1 reads index 1, which is position 2.
  for (int p = first; p <= last; ++p) form.SelectHeldName(item(p), meta.sPositionName[list][p - 1 + offset].sName);
}
}  // namespace

void FormSettings::SelectHeldName(int code, const QString& name) {
  auto* item = Item<CustomPushButton>("subItem", code);
  if (!item) return;
  // A name the catalogue does not list (a host may set any) is shown as the
  // body holds it, and an OK on it changes nothing; a blank one is "-----".
  const int old = static_cast<int>(item->itemValues.indexOf(QVariant(kHeldNameChoice)));
  // At most one held entry exists at a time. If the item still offers "A" from before and the name
  // is now "B", "A" is removed before "B" is added. Text and value are removed at the same index
  // because the two lists run in parallel.
  if (old >= 0 && item->itemTexts.value(old) != name) {
    item->itemTexts.removeAt(old);
    item->itemValues.removeAt(old);
  }
  // A name already in the list is not added again, so a catalogue name keeps its catalogue value
  // and is selected there.
  if (!IsBlankText(name) && !item->itemTexts.contains(name)) item->AddItem(name, kHeldNameChoice);
  SelectItemByText(code, name, 0, Qt::CaseSensitive);
}

// Position 0 selects all seven rows, any other value just that row. The list must be filled
// beforehand, since the selection goes by text.
void FormSettings::SelectCondenserNames(int position) {
  SelectNames(*this, editMeta, kNameCondenser, position == 0 ? 1 : position, position == 0 ? 7 : position, 0,
              CondenserItem);
}

void FormSettings::SelectBarrier1Names(int position) {
  SelectNames(*this, editMeta, kNameBarrier1, position == 0 ? 1 : position, position == 0 ? 7 : position, 0,
              Barrier1Item);
}

void FormSettings::SelectBarrier2Names(int position) {
  SelectNames(*this, editMeta, kNameBarrier2, position == 0 ? 1 : position, position == 0 ? 7 : position, 0,
              Barrier2Item);
}

// The argument counts rows from 1 to 3, not tube-base positions, with 0 for all three.
void FormSettings::SelectTubeBaseNames(int position) {
  // Rows 1-3 show tube-base positions 2-4.
  SelectNames(*this, editMeta, kNameExPhase, position == 0 ? 1 : position, position == 0 ? 3 : position, 1,
              TubeBaseItem);
}

namespace {
// A turret row: the cube the edit copy holds, and its wavelength. A cube a
// host named on the body is offered as the body holds it (its name and code)
// as long as the body holds it, so that an OK on it changes nothing and a
// change can be taken back to it.
void ShowTurretRow(FormSettings& form, const QmcMetaData& edit, int list, int code, int p) {
  auto* item = form.Item<CustomPushButton>("subItem", code);
  if (!item) return;
  const QmcPositionName& stored = edit.sPositionName[list][p - 1];
  const QmcPositionName& held = g_sMetaData.sPositionName[list][p - 1];
  // Unlike SelectHeldName, this removes the held entry on each call and adds it anew, because the
  // cube on the body may have changed or may no longer be one named by a host.
  const int old = static_cast<int>(item->itemValues.indexOf(QVariant(FormSettings::kHeldNameChoice)));
  if (old >= 0) {
    item->itemTexts.removeAt(old);
    item->itemValues.removeAt(old);
  }
  if (popups::IsHostNamedCube(held)) item->AddItem(popups::HeldCubeText(held), FormSettings::kHeldNameChoice);
  // Name and description must both match. If the edit copy has the held name with another
  // description, the row is looked up among the filter choices instead.
  const bool asHeld = popups::IsHostNamedCube(held) && stored.sName == held.sName &&
                      stored.sDescription == held.sDescription;
  form.SetItemValue(code, asHeld ? FormSettings::kHeldNameChoice : popups::FilterChoiceFor(edit, stored.sName), 0);
  // The wavelength follows the cube in the edit copy, so it is right both for the held cube and
  // for a newly chosen one.
  form.SetItemText(code + 2, popups::CubeWavelengthText(stored));
}
}  // namespace

void FormSettings::RefreshTurret1Names(int position) {
  for (int p = position == 0 ? 1 : position; p <= (position == 0 ? 6 : position); ++p)
    ShowTurretRow(*this, editMeta, kNameTurret1, Turret1Item(p), p);
}

void FormSettings::RefreshTurret2Names(int position) {
  for (int p = position == 0 ? 1 : position; p <= (position == 0 ? 6 : position); ++p)
    ShowTurretRow(*this, editMeta, kNameTurret2, Turret2Item(p), p);
}

// Enabled states are set for whole groups first and the choices are refreshed after that. The
// order matters: the refresh disables single items again, such as the slider of an empty position,
// and a later group enable would undo it.
void FormSettings::RefreshOpticalTab() {
  auto enable = [this](int group, const QList<int>& codes, bool on) {
    SetGroupEnabledLook(group, on);
    for (int code : codes) SetItemEnabled(code, on);
  };
  QList<int> codes;
  // The range runs from the first objective, 4104, to the last slider's clear button, 4127, with
  // no gaps.
  for (int c = 4104; c <= 4127; ++c) codes << c;
  enable(4103, codes, GetControlByAccessory(ACC_NOSEPIECE) != -1);
  codes.clear();
  for (int c = 4129; c <= 4142; ++c) codes << c;
  enable(4128, codes, GetControlByAccessory(ACC_CONDENSER) != -1);
  for (int turret : {1, 2}) {
    const bool on = GetControlByAccessory(turret == 1 ? ACC_TURRET1 : ACC_TURRET2) != -1;
    codes.clear();
    for (int p = 1; p <= 6; ++p) {
      const int code = turret == 1 ? Turret1Item(p) : Turret2Item(p);
      codes << code << code + 1 << code + 2;
    }
    enable(turret == 1 ? 4143 : 4162, codes, on);
    for (int p = 1; p <= 6; ++p) SetEditItemEnabledLook((turret == 1 ? Turret1Item(p) : Turret2Item(p)) + 2, on);
  }
  for (int wheel : {1, 2}) {
    codes.clear();
    for (int p = 1; p <= 7; ++p) {
      const int code = wheel == 1 ? Barrier1Item(p) : Barrier2Item(p);
      codes << code << code + 1;
    }
    // The barrier wheels are tested directly in the accessory mask, whereas the other groups count
    // as present when GetControlByAccessory returns something other than -1.
    enable(wheel == 1 ? 4181 : 4196, codes, (accessories & (wheel == 1 ? ACC_BARRIER1 : ACC_BARRIER2)) != 0);
  }
  enable(4211, {4212}, GetControlByAccessory(ACC_OPTZOOM) != -1);
  enable(4213, {4214, 4215, 4216, 4217, 4218, 4219}, GetControlByAccessory(ACC_EYEPIECE_TUBEBASE) != -1);
  enable(4220, {4221, 4222, 4223, 4224}, GetControlByAccessory(ACC_LIGHTPATH) != -1);

  RefreshOpticalChoices();
  SelectTubeBaseNames(0);
  for (int p = 1; p <= 4; ++p) SetItemText(LightPathItem(p), editMeta.sPositionName[kNameLightPath][p - 1].sName);
  SetItemValue(4212, IsZoom2x(editMeta) ? 1 : 0, 0);
}

// Fills each list before selecting in it, because setting the choices replaces what the popups
// offered, including an added held entry. The collar step stays last: SelectObjectives can enable
// slider 5 again, so codes 4120 to 4123, objective and slider of position 5 with their buttons,
// are disabled after it.
void FormSettings::RefreshOpticalChoices() {
  FillObjectiveChoices();
  SelectObjectives(0);
  FillOpticsChoices();
  SelectCondenserNames(0);
  RefreshTurret1Names(0);
  RefreshTurret2Names(0);
  SelectBarrier1Names(0);
  SelectBarrier2Names(0);
  // The collar's motor takes nosepiece position 5.
  if (IsCollarCase())
    for (int c = 4120; c <= 4123; ++c) SetItemEnabled(c, false);
}

// Takes over edits from the optional tab once, guarded by the flag that ApplyOptionalTabArea sets.
// The live metadata is what gets saved; it already has the user's entries, and other pending
// changes in the edit copy stay out of the file.
void FormSettings::TakeOptionalListsChanges() {
  if (!optionalListsChangedFlag) return;
  RefreshOpticalChoices();
  SaveMicData(GetIniFilePath(), nullptr, &g_sMetaData, nullptr, nullptr);
  optionalListsChangedFlag = false;
}

// Finds the item behind the code by comparing it with each position's code and returns at the
// match. Changes go to the edit copy, while the live metadata serves as the reference for what the
// body holds. A code that matches nothing, such as a wavelength text, has no effect.
void FormSettings::ApplyOpticalTabArea(int code) {
  const int value = GetItemValue(code);
  for (int p = 1; p <= 6; ++p) {
    if (code == ObjectiveItem(p)) {
      // The slider is touched just when TakeObjective reports true. Otherwise the slider name in
      // the edit copy stays as it is.
      if (popups::TakeObjective(editMeta, g_sMetaData.sObjective[p - 1], p, value)) {
        // Another objective has no slider yet; the body's own objective gets its slider back.
        const bool held = editMeta.sObjective[p - 1].sPartCode == g_sMetaData.sObjective[p - 1].sPartCode;
        QmcPositionName& slider = editMeta.sPositionName[kNameDICPrism][p - 1];
        if (held) slider = g_sMetaData.sPositionName[kNameDICPrism][p - 1];
        else slider.Clear();
        // Set for both outcomes, since restoring and clearing each write the slider name.
        editMeta.uiMetaDataUsageMask |= Bit(KA7_META_BIT_DIC_PRISM_NAMES);
      }
      return;
    }
    if (code == DicItem(p)) {
      popups::TakeDicSlider(editMeta, p, GetItemCurrentText(code));
      return;
    }
    if (code == Turret1Item(p) || code == Turret2Item(p)) {
      // The popups functions address the turrets as units 7 and 9, so the unit is derived once and
      // serves both the held cube and a normal choice.
      const int unit = code == Turret1Item(p) ? 7 : 9;
      if (value == kHeldNameChoice) {
        const int list = popups::FilterTurretList(unit);
        // The cube the body holds, as a host named it.
        QmcPositionName& slot = editMeta.sPositionName[list][p - 1];
        const QmcPositionName& held = g_sMetaData.sPositionName[list][p - 1];
        // Choosing the held cube while the edit copy already has it leaves the usage mask alone.
        // After a change to another cube, the same choice copies name and description back and
        // sets the turret's bit.
        if (slot.sName != held.sName || slot.sDescription != held.sDescription) {
          slot = held;
          editMeta.uiMetaDataUsageMask |= popups::FilterTurretBit(unit);
        }
        return;
      }
      popups::TakeFilter(editMeta, unit, p, value);
      return;
    }
  }
  for (int p = 1; p <= 7; ++p) {
    if (code == CondenserItem(p)) {
      // Named parts are taken over by their text, not by the choice value, so a held name outside
      // the catalogue passes through unchanged.
      popups::TakeOpticsName(editMeta, 6, p, GetItemCurrentText(code));
      return;
    }
    if (code == Barrier1Item(p) || code == Barrier2Item(p)) {
      popups::TakeOpticsName(editMeta, code == Barrier1Item(p) ? 11 : 12, p, GetItemCurrentText(code));
      return;
    }
  }
  for (int r = 1; r <= 3; ++r)
    if (code == TubeBaseItem(r)) {
      // Row 1 writes position 2, the counterpart of the offset 1 in SelectTubeBaseNames. Both
      // shifts must change together.
      popups::TakeOpticsName(editMeta, 14, r + 1, GetItemCurrentText(code));
      return;
    }
  for (int p = 1; p <= 4; ++p)
    if (code == LightPathItem(p)) {
      // This is an edit field, so its typed text is read, where the popups give the text of the
      // current entry.
      popups::TakeOpticsName(editMeta, 13, p, GetItemText(code));
      return;
    }
  if (code == 4212) {
    // The range the body has keeps the body's own texts ("1.0x" stays "1.0x").
    const int range = value == 1 ? 1 : 0;
    // If the body has 1x/2x and the user picks value 1, the body's names are copied back. Picking
    // 0 lets SetZoomNames write the names of the other range.
    if (range == (IsZoom2x(g_sMetaData) ? 1 : 0))
      std::copy(std::begin(g_sMetaData.sPositionName[kNameZoom]), std::end(g_sMetaData.sPositionName[kNameZoom]),
                std::begin(editMeta.sPositionName[kNameZoom]));
    else
      SetZoomNames(editMeta, range);
    editMeta.uiMetaDataUsageMask |= Bit(KA7_META_BIT_ZOOM_NAMES);
  }
}
