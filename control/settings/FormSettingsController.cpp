// The Controller tab: the body's eight function buttons, the program's
// thirty custom function buttons, the shuttle switches, the DIA lamp switch,
// the Z knob, the XY joystick, the body's button panels and the ZLK offset
// dial.
#include <QScrollArea>

#include "ActiveLink.h"
#include "AppConfig.h"
#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogChoiceLists.h"
#include "FormSettings.h"
#include "PrgFuncTable.h"
#include "ProcessFlags.h"
#include "SettingsParts.h"
#include "SharedPopups.h"
#include "PopupGeometry.h"

using namespace settings;

namespace {

// Tests the mask in g_sDedicated, not the one in editDedicated, so bits set by
// ApplyControllerTabArea for pending edits do not change which rows are shown.
bool LiveBit(uint64_t bit) { return (g_sDedicated.uiDedicatedUsageMask & bit) != 0; }
bool V110() { return ActiveFirmwareAtLeast(QStringLiteral("V1.10")); }
bool V120() { return ActiveFirmwareAtLeast(QStringLiteral("V1.20")); }
bool V121() { return ActiveFirmwareAtLeast(QStringLiteral("V1.21")); }

bool CustomButtonsShown() {
  return (ExecType == kExecUnlimited || ExecType == kExecFullSize || ExecType == kExecQm88) && g_iBodyModel == 0 &&
         V120();
}

// Two lists with opposite numbering: here Enable is 1, in EnableDisable it is 0. Swapping them at
// a call would invert the stored setting without changing the words on screen.
QList<Choice> DisableEnable() { return {{QStringLiteral("Disable"), 0}, {QStringLiteral("Enable"), 1}}; }
QList<Choice> EnableDisable() { return {{QStringLiteral("Enable"), 0}, {QStringLiteral("Disable"), 1}}; }

// The program functions as one popup: the table's rows in order.
QList<Choice> ProgramFunctions() {
  QList<Choice> c;
  // The caption is the row's items joined by spaces; the stored value is the row's iNumber and not
  // its position, so reordering the table leaves saved assignments intact.
  for (const PrgFuncRow& row : g_prgFuncTable.rows) c.append({row.sItems.join(QLatin1Char(' ')), row.iNumber});
  return c;
}

// The eight codes map to iSet0310 by code - 4322, so the range must stay contiguous and in step
// with that array.
bool IsFunctionButton(int code) { return code >= 4322 && code <= 4329; }
// Ten codes serve thirty entries: a code gives the place within a page, and the page itself comes
// from item 4331.
bool IsCustomButton(int code) { return code >= 4332 && code <= 4341; }

}  // namespace

void FormSettings::BuildControllerTabArea(QWidget* area, QScrollArea* clip) {
  // Label and choice item share one code, which is how the layout, refresh and apply methods
  // address the row later.
  auto popup = [&](int code, const QString& caption, const QList<Choice>& choices) {
    AddRowLabel(code, caption, area, clip);
    AddChoiceItem(code, choices, area);
  };
  AddGroupIcon(4321, QStringLiteral("icon_microscope.png"), QString(), area, clip);
  AddGroupLabel(4321, QString(), area, clip);
  const char* const fn[] = {"FnL", "FnR", "Fn1", "Fn2", "Fn3", "Fn4", "Fn5", "Fn6"};
  // The lists start empty because FillFunctionButtonLists supplies them on each refresh from the
  // program function table.
  for (int i = 0; i < 8; ++i) popup(4322 + i, QString::fromLatin1(fn[i]), {});
  AddGroupSeparator(4321, area, clip);

  AddGroupIcon(4330, QStringLiteral("Tablet.png"), QString(), area, clip);
  AddGroupLabel(4330, QString(), area, clip);
  AddRowLabel(4331, QString(), area, clip);
  // The segments carry the values 1 to 3, which ShowCustomFunctionPage and ApplyControllerTabArea
  // take as a one-based page number. The preselected segment is index 0, which is page 1.
  if (DesignCustom* pages = AddCustomItem(4331, area, clip)) {
    for (int p = 1; p <= 3; ++p) {
      pages->segmentTexts.append(QString::number(p));
      pages->segmentValues.append(p);
      pages->segmentEnabled.append(true);
    }
    pages->selectedSegment = 0;
  }
  // Builds the captions 01 to 10 for the first page; ShowCustomFunctionPage rewrites them when
  // another page is chosen.
  for (int k = 0; k < 10; ++k) popup(4332 + k, QStringLiteral("%1").arg(k + 1, 2, 10, QLatin1Char('0')), {});
  AddGroupSeparator(4330, area, clip);

  AddGroupLabel(4342, QString(), area, clip);
  // Both shuttle lists depend on the firmware version, so they stay empty here and are filled by
  // FillShuttleSwitchLists.
  popup(4343, QString(), {});
  popup(4344, QString(), {});
  AddGroupSeparator(4342, area, clip);

  AddGroupLabel(4345, QString(), area, clip);
  popup(4346, QString(), DisableEnable());
  AddGroupSeparator(4345, area, clip);

  AddGroupLabel(4347, QString(), area, clip);
  popup(4348, QString(),
        {{QStringLiteral("Both Disable"), 0}, {QStringLiteral("Ka7 Enable"), 1}, {QStringLiteral("Joystick Enable"), 2},
         {QStringLiteral("Both Enable"), 3}});
  popup(4349, QString(),
        {{QStringLiteral("Both Invert"), 0}, {QStringLiteral("Ka7 Normal/Joystick Invert"), 1},
         {QStringLiteral("Ka7 Invert/Joystick Normal"), 2}, {QStringLiteral("Both Normal"), 3}});
  // This speed list is fixed at build time, unlike the one of 4358, which FillXySpeedList refills
  // according to the firmware.
  popup(4350, QString(), XySpeedChoices(true));
  popup(4351, QString(), {{QStringLiteral("Pressing Coarse"), 0}, {QStringLiteral("Toggle"), 1}});
  popup(4352, QString(), DisableEnable());
  AddGroupSeparator(4347, area, clip);

  AddGroupLabel(4353, QString(), area, clip);
  const QList<Choice> direction{{QStringLiteral("Joystick Normal"), 0}, {QStringLiteral("Joystick Invert"), 1}};
  popup(4354, QString(), DisableEnable());
  popup(4355, QString(), direction);
  popup(4356, QString(), DisableEnable());
  popup(4357, QString(), direction);
  // Left empty until FillXySpeedList, since its choices differ from V1.20 on.
  popup(4358, QString(), {});
  popup(4359, QString(), DisableEnable());
  popup(4360, QString(), {{QStringLiteral("Normal"), 0}, {QStringLiteral("Low"), 1}});
  AddGroupSeparator(4353, area, clip);

  AddGroupLabel(4361, QString(), area, clip);
  // These five rows store 0 for Enable, hence the reversed list.
  for (int code = 4362; code <= 4366; ++code) popup(code, QString(), EnableDisable());
  AddGroupSeparator(4361, area, clip);

  AddGroupLabel(4367, QString(), area, clip);
  popup(4368, QString(), DisableEnable());
  popup(4369, QString(), {{QStringLiteral("Normal"), 0}, {QStringLiteral("Invert"), 1}});
  popup(4370, QString(), {{QStringLiteral("Pressing Coarse"), 0}, {QStringLiteral("Toggle"), 1}});
  AddGroupSeparator(4367, area, clip);
}

// Stacks the groups from top to bottom with one running y. Visibility comes from the body model,
// the firmware and the live usage mask, so this has to run again whenever one of them changes.
void FormSettings::LayoutControllerTabArea() {
  const bool e = g_iBodyModel == 0;
  const bool ea = e || g_iBodyModel == 1;
  int y = 0;
  // Places one group and moves y past it. Each row's own condition is combined with the group's,
  // so a row can be dropped without leaving a gap for it.
  auto group = [&](int heading, bool shown, std::initializer_list<std::pair<int, bool>> rowsShown) {
    // Visibility is set before the early return below; otherwise the rows of a hidden group would
    // stay on screen at their old positions.
    for (const auto& [code, on] : rowsShown) SetItemVisible(code, shown && on);
    SetGroupVisible(heading, shown);
    PlaceGroupHeaderIfVisible(heading, shown, y, 2, 0);
    if (!shown) return;
    for (const auto& [code, on] : rowsShown) {
      if (!on) continue;
      // 4331 is the segmented page selector, not a label with a popup, and takes a different
      // placing call.
      if (code == 4331) PlaceListRow(code, y);
      else PlaceAddressRow(code, y);
    }
    y += rows.rowOffset;
    PlaceGroupSeparator(heading, y);
  };
  // Body model 1 keeps this group but shows just its first button, 4322; model 0 shows all eight.
  group(4321, ea,
        {{4322, true}, {4323, e}, {4324, e}, {4325, e}, {4326, e}, {4327, e}, {4328, e}, {4329, e}});
  const bool custom = CustomButtonsShown();
  group(4330, custom,
        {{4331, true}, {4332, true}, {4333, true}, {4334, true}, {4335, true}, {4336, true}, {4337, true},
         {4338, true}, {4339, true}, {4340, true}, {4341, true}});
  group(4342, e, {{4343, true}, {4344, true}});
  // This group depends on the live bit alone, with no test of the body model.
  group(4345, LiveBit(QMC_DEDICATED_MASK_020C), {{4346, true}});
  // Row 4351 needs its live bit and firmware older than V1.10; from V1.10 on it is hidden even if
  // the bit is set.
  group(4347, e,
        {{4348, LiveBit(QMC_DEDICATED_MASK_0210)},
         {4349, LiveBit(QMC_DEDICATED_MASK_0210)},
         {4350, LiveBit(QMC_DEDICATED_MASK_023C)},
         {4351, LiveBit(QMC_DEDICATED_MASK_0210) && !V110()},
         {4352, LiveBit(QMC_DEDICATED_MASK_0214)}});
  // Row 4358 has two sources: bit 0240 from V1.20 on, bit 0218 before. RefreshControllerTabArea
  // and ApplyControllerTabArea make the same choice, and the three must agree.
  group(4353, e,
        {{4354, LiveBit(QMC_DEDICATED_MASK_0218)},
         {4355, LiveBit(QMC_DEDICATED_MASK_0234)},
         {4356, LiveBit(QMC_DEDICATED_MASK_021C)},
         {4357, LiveBit(QMC_DEDICATED_MASK_0238)},
         {4358, V120() ? LiveBit(QMC_DEDICATED_MASK_0240) : LiveBit(QMC_DEDICATED_MASK_0218)},
         {4359, LiveBit(QMC_DEDICATED_MASK_0228)},
         {4360, LiveBit(QMC_DEDICATED_MASK_022C)}});
  // With body model 1 just row 4363 of this group remains.
  group(4361, ea, {{4362, e}, {4363, true}, {4364, e}, {4365, e}, {4366, e}});
  group(4367, e, {{4368, true}, {4369, true}, {4370, true}});
  FinishTabLayout(kTabController, y);
}

void FormSettings::FillFunctionButtonLists() {
  const QList<Choice> functions = ProgramFunctions();
  for (int code = 4322; code <= 4329; ++code) SetChoices(code, functions);
  // A custom button may also be left without a function.
  QList<Choice> custom{{QStringLiteral("-----"), 0}};
  // The empty entry has value 0 and comes first, followed by the same functions that the body's
  // own buttons offer.
  custom.append(functions);
  for (int code = 4332; code <= 4341; ++code) SetChoices(code, custom);
}

void FormSettings::FillShuttleSwitchLists() {
  // Two version tests are passed because the choices may differ at V1.20 and again at V1.21.
  const QList<Choice> entries = ShuttleSwitchChoices(V120(), V121());
  SetChoices(4343, entries);
  SetChoices(4344, entries);
}

void FormSettings::FillXySpeedList() { SetChoices(4358, XySpeedChoices(V120())); }

// Loads the ten visible rows from g_appConfig.userFunction for the selected page. These
// assignments belong to the program's settings and not to the body's edit copy.
void FormSettings::ShowCustomFunctionPage() {
  const int page = GetCustomItemValue(4331);
  // Without a valid page the rows keep what they show, and no index outside the thirty entries is
  // formed.
  if (page < 1 || page > 3) return;
  for (int k = 0; k < 10; ++k) {
    // On page 2 with k = 3 the entry is 10 * 1 + 3 = 13, and the row caption reads 14.
    const int entry = 10 * (page - 1) + k;
    SetRowLabelText(4332 + k, QStringLiteral("%1").arg(entry + 1, 2, 10, QLatin1Char('0')), true);
    SetItemValue(4332 + k, g_appConfig.userFunction[entry], 0);
  }
}

// Copies the edit copy into the rows. Each variable list is filled before its value is set, so
// that the value can be matched against the current choices.
void FormSettings::RefreshControllerTabArea() {
  const QmcDedicated& d = editDedicated;
  FillFunctionButtonLists();
  for (int i = 0; i < 8; ++i) SetItemValue(4322 + i, d.iSet0310[i], 0);
  ShowCustomFunctionPage();
  FillShuttleSwitchLists();
  SetItemValue(4343, d.iSet0324[0], 0);
  SetItemValue(4344, d.iSet0324[1], 0);
  SetItemValue(4346, d.iSet020C, 0);
  SetItemValue(4348, d.iSet0210[0], 0);
  SetItemValue(4349, d.iSet0210[1], 0);
  SetItemValue(4350, d.iSet023C, 0);
  SetItemValue(4351, d.iSet0210[2], 0);
  SetItemValue(4352, d.iSet0214, 0);
  FillXySpeedList();
  // The field follows the firmware: iSet0240 from V1.20 on, the third element of iSet0218 before
  // that.
  SetItemValue(4358, V120() ? d.iSet0240 : d.iSet0218[2], 0);
  SetItemValue(4354, d.iSet0218[0], 0);
  SetItemValue(4355, d.iSet0234, 0);
  SetItemValue(4356, d.iSet021C[0], 0);
  SetItemValue(4357, d.iSet0238, 0);
  SetItemValue(4359, d.iSet0228, 0);
  SetItemValue(4360, d.iSet022C, 0);
  // Rows 4362 to 4365 come from the four elements of iSet0304; the fifth row, 4366, has a field of
  // its own.
  for (int i = 0; i < 4; ++i) SetItemValue(4362 + i, d.iSet0304[i], 0);
  SetItemValue(4366, d.iSet0308, 0);
  for (int i = 0; i < 3; ++i) SetItemValue(4368 + i, d.iSet0220[i], 0);
  LayoutControllerTabArea();
  // The dial group is treated differently from the others: for body model 0 it stays visible
  // without its live bit, but is disabled.
  const bool dial = LiveBit(QMC_DEDICATED_MASK_0220);
  SetGroupEnabledLook(4367, dial);
  for (int code = 4368; code <= 4370; ++code) SetItemEnabled(code, dial);
}

// Takes the value the row shows now, so the item must already hold the new choice. Body settings
// go to the edit copy with their usage bit set; custom buttons go to g_appConfig and raise
// buttonsChangedFlag instead.
void FormSettings::ApplyControllerTabArea(int code) {
  QmcDedicated& d = editDedicated;
  const int value = GetItemValue(code);
  if (IsFunctionButton(code)) {
    // Code 4325, captioned Fn2, lands in element 3.
    d.iSet0310[code - 4322] = value;
    // One bit covers all eight buttons, so changing a single one marks the whole array.
    d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_0310;
    return;
  }
  if (IsCustomButton(code)) {
    const int page = GetCustomItemValue(4331);
    if (page < 1 || page > 3) return;
    // The inverse of ShowCustomFunctionPage: page 3 and code 4341 give 20 + 9 = 29, the last of
    // the thirty entries.
    g_appConfig.userFunction[10 * (page - 1) + (code - 4332)] = value;
    buttonsChangedFlag = true;
    return;
  }
  // Ties a row's code to its field and to the usage bit that marks the field as changed. A new row
  // needs an entry here as well as in the build, layout and refresh methods.
  struct Field {
    int code;
    int32_t* field;
    uint64_t bit;
  };
  // Read once so that the field and the bit of row 4358 are chosen by the same answer.
  const bool v120 = V120();
  const Field fields[] = {
      {4343, &d.iSet0324[0], QMC_DEDICATED_MASK_0324},
      {4344, &d.iSet0324[1], QMC_DEDICATED_MASK_0324},
      {4346, &d.iSet020C, QMC_DEDICATED_MASK_020C},
      {4348, &d.iSet0210[0], QMC_DEDICATED_MASK_0210},
      {4349, &d.iSet0210[1], QMC_DEDICATED_MASK_0210},
      {4350, &d.iSet023C, QMC_DEDICATED_MASK_023C},
      {4351, &d.iSet0210[2], QMC_DEDICATED_MASK_0210},
      {4352, &d.iSet0214, QMC_DEDICATED_MASK_0214},
      {4354, &d.iSet0218[0], QMC_DEDICATED_MASK_0218},
      {4355, &d.iSet0234, QMC_DEDICATED_MASK_0234},
      {4356, &d.iSet021C[0], QMC_DEDICATED_MASK_021C},
      {4357, &d.iSet0238, QMC_DEDICATED_MASK_0238},
      {4358, v120 ? &d.iSet0240 : &d.iSet0218[2], v120 ? QMC_DEDICATED_MASK_0240 : QMC_DEDICATED_MASK_0218},
      {4359, &d.iSet0228, QMC_DEDICATED_MASK_0228},
      {4360, &d.iSet022C, QMC_DEDICATED_MASK_022C},
      {4362, &d.iSet0304[0], QMC_DEDICATED_MASK_0304},
      {4363, &d.iSet0304[1], QMC_DEDICATED_MASK_0304},
      {4364, &d.iSet0304[2], QMC_DEDICATED_MASK_0304},
      {4365, &d.iSet0304[3], QMC_DEDICATED_MASK_0304},
      {4366, &d.iSet0308, QMC_DEDICATED_MASK_0308},
      {4368, &d.iSet0220[0], QMC_DEDICATED_MASK_0220},
      {4369, &d.iSet0220[1], QMC_DEDICATED_MASK_0220},
      {4370, &d.iSet0220[2], QMC_DEDICATED_MASK_0220},
  };
  // A code without an entry, such as the page selector 4331, falls through and changes nothing.
  for (const Field& f : fields)
    if (f.code == code) {
      *f.field = value;
      // Rows can share a bit: 4348, 4349 and 4351 all mark 0210, so an edit to one marks the three
      // values together.
      d.uiDedicatedUsageMask |= f.bit;
      return;
    }
}

// The program-function list with its filters for the function buttons; the
// plain list when the window has none.
bool FormSettings::OpenProgramFunctionList(int code) {
  // False means that nothing was opened: the code is not a button row, there is no popup host, or
  // the host has no function list.
  if (!IsFunctionButton(code) && !IsCustomButton(code)) return false;
  SharedPopupHost* popups = GetSharedPopupHost();
  auto* list = popups ? qobject_cast<DialogPrgFuncList*>(popups->PrepareSubDialog(kPrgFuncListPopup)) : nullptr;
  if (!list) return false;
  // The other two shared popups are hidden first so that they do not stay open beside this one.
  for (int other : {kSharedListPopup, kSharedEditPopup})
    if (QWidget* d = popups->GetSubDialog(other)) d->hide();
  connect(list, &DialogBase::PressedPopupButton, this, &FormSettings::prgfuncListDialogClicked);
  connect(list, &DialogList::selectChanged, this, &FormSettings::prgfuncDialogSelectChanged);
  connect(list, &DialogRefineList::subDialogOpened, this, &FormSettings::onSubDialogOpened);
  // The popup's title is the row's own caption, for example Fn1, or 14 on the second custom page.
  if (DesignBase* caption = Skin("subLabel", code)) list->SetTitleText(caption->GetText());
  list->MovePopupTo(kPlaceRightCentre);
  // A negative value from the row is raised to 0 before it becomes the list's selection.
  list->iSelectedValue = std::max(0, GetItemValue(code));
  // Custom buttons differ from the body's buttons in both options; offering none matches the
  // "-----" entry in their plain list.
  list->bExcludeMarked = IsCustomButton(code);
  list->bOfferNone = IsCustomButton(code);
  // Both filters are reset on each opening, so a filter from an earlier button does not carry
  // over. The options and filters are set before RebuildRows builds the rows.
  list->sCategory = QStringLiteral("-----");
  list->sSubCategory = QStringLiteral("-----");
  list->RebuildRows(code);
  list->show();
  list->raise();
  list->Layout(code);
  return true;
}

void FormSettings::prgfuncListDialogClicked(int index) {
  const int code = currentSubDialog_;
  SharedPopupHost* popups = GetSharedPopupHost();
  auto* list = popups ? qobject_cast<DialogPrgFuncList*>(popups->GetSubDialog(kPrgFuncListPopup)) : nullptr;
  // Index 1 accepts the choice; another index skips to closing and leaves the setting as it was.
  if (index == 1 && list && (IsFunctionButton(code) || IsCustomButton(code))) {
    const int row = list->LastCheckedRow();
    // The chosen value goes into the button first, because ApplyControllerTabArea reads it back
    // from there rather than taking it as an argument.
    if (auto* item = Item<CustomPushButton>("subItem", code)) item->SetCurrentValue(row >= 0 ? list->values.value(row) : QVariant());
    ApplyControllerTabArea(code);
  }
  // Closes the popup after either answer.
  ShowSubDialog(false, kCloseCode);
}

// The index is not used; the list works out its own selection in UpdateSelection. Nothing is
// stored until the popup is accepted in prgfuncListDialogClicked.
void FormSettings::prgfuncDialogSelectChanged(int index) {
  Q_UNUSED(index);
  SharedPopupHost* popups = GetSharedPopupHost();
  if (auto* list = popups ? qobject_cast<DialogPrgFuncList*>(popups->GetSubDialog(kPrgFuncListPopup)) : nullptr)
    list->UpdateSelection();
}
