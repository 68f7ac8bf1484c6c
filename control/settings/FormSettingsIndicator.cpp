// The Indicator tab: what the two function LEDs show, the joystick LCD's
// view and its detail pages, the front-panel and DIC LEDs and the buzzer.
#include <QScrollArea>

#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "DesignCustom.h"
#include "FormSettings.h"
#include "ProcessFlags.h"
#include "Utilities.h"

using namespace settings;

namespace {

// Gates the view popup 4375: below V1.80 RefreshIndicatorTabArea shows value 0 and takes no taps
// on the row, whatever the record holds.
bool LcdViewFirmware() { return ActiveFirmwareAtLeast(QStringLiteral("V1.80")); }

}  // namespace

// Creates the widgets only; LayoutIndicatorTabArea places them and decides which are seen. A popup
// given an empty list here gets its choices from the Fill methods on refresh, because those lists
// depend on the body model, the firmware or a stored name.
void FormSettings::BuildIndicatorTabArea(QWidget* area, QScrollArea* clip) {
  auto popup = [&](int code, const QString& caption, const QList<Choice>& choices) {
    AddRowLabel(code, caption, area, clip);
    AddChoiceItem(code, choices, area);
  };
  AddGroupLabel(4371, QString(), area, clip);
  popup(4372, QStringLiteral("FnL"), {});
  popup(4373, QStringLiteral("FnR"), {});
  AddGroupSeparator(4371, area, clip);
  AddGroupLabel(4374, QString(), area, clip);
  popup(4375, QString(), {{QStringLiteral("Detail view"), 0}, {QStringLiteral("Simple view"), 1}});
  AddGroupSeparator(4374, area, clip);
  AddGroupLabel(4376, QString(), area, clip);
  QList<Choice> pages;
  for (int n = 1; n <= 10; ++n) pages.append({QString::number(n), n});
  popup(4377, QString(), pages);
  AddRowLabel(4378, QString(), area, clip);
  // The text, value and enabled lists run in parallel, one entry per segment. GetCustomItemValue
  // looks up segmentValues by the selected index, so an entry added to one list needs its partner
  // in the others.
  if (DesignCustom* selector = AddCustomItem(4378, area, clip)) {
    for (int n = 1; n <= 10; ++n) {
      selector->segmentTexts.append(QString::number(n));
      selector->segmentValues.append(n);
      selector->segmentEnabled.append(true);
    }
    selector->rows = 2;
    // An index, not a page number: index 0 holds value 1, so page 1 is chosen before the first tap
    // and ShowLcdPage has a page to show.
    selector->selectedSegment = 0;
  }
  for (int code : {4379, 4380, 4381}) popup(code, QString(), {});
  AddGroupSeparator(4376, area, clip);
  AddGroupLabel(4382, QString(), area, clip);
  popup(4383, QString(), {{QStringLiteral("OFF"), 0}, {QStringLiteral("ON"), 1}});
  popup(4384, QString(),
        {{QStringLiteral("Always OFF"), 0}, {QStringLiteral("ON-OFF"), 1}, {QStringLiteral("Normal"), 2}});
  AddGroupSeparator(4382, area, clip);
  AddGroupLabel(4385, QString(), area, clip);
  popup(4386, QString(), {});
  AddGroupSeparator(4385, area, clip);
}

void FormSettings::LayoutIndicatorTabArea() {
  const bool e = g_iBodyModel == 0;
  const bool ea = e || g_iBodyModel == 1;
  // Read from the live record, while ApplyIndicatorTabArea sets the bit in the edited one, so an
  // edit does not by itself bring row 4384 into view.
  const bool dicLed = (g_sDedicated.uiDedicatedUsageMask & QMC_DEDICATED_MASK_0230) != 0;
  int y = 0;
  // Sets visibility first, then stacks only the rows that are on. A hidden group leaves y alone,
  // so the next one closes up: with body model 1, groups 4374 and 4376 vanish and 4382 follows
  // straight after 4371, which then holds 4372 alone.
  auto group = [&](int heading, bool shown, std::initializer_list<std::pair<int, bool>> rowsShown) {
    SetGroupVisible(heading, shown);
    for (const auto& [code, on] : rowsShown) SetItemVisible(code, shown && on);
    if (!shown) return;
    PlaceGroupHeader(heading, y);
    for (const auto& [code, on] : rowsShown) {
      if (!on) continue;
      // The page selector can be taller than one row, and only PlaceListRow adds that extra height
      // to y.
      if (code == 4378) PlaceListRow(code, y);
      else PlaceAddressRow(code, y);
    }
    y += rows.rowOffset;
    PlaceGroupSeparator(heading, y);
  };
  group(4371, ea, {{4372, true}, {4373, e}});
  group(4374, e, {{4375, true}});
  group(4376, e, {{4377, true}, {4378, true}, {4379, true}, {4380, true}, {4381, true}});
  group(4382, ea, {{4383, true}, {4384, dicLed}});
  group(4385, ea, {{4386, true}});
  FinishTabLayout(kTabIndicator, y);
}

// SetChoices drops the selection, so this and the other Fill methods must run before SetItemValue
// restores the stored value.
void FormSettings::FillBuzzerList() {
  SetChoices(4386, BuzzerChoices(g_iBodyModel, ActiveFirmwareAtLeast(QStringLiteral("V1.10"))));
}

void FormSettings::FillStatusOutputLists() {
  const QString interMag = g_sMetaData.sPositionName[kNameZoom][1].sName;
  const QList<Choice> outputs = StatusOutputChoices(g_iBodyModel, interMag);
  SetChoices(4372, outputs);
  SetChoices(4373, outputs);
}

void FormSettings::FillLcdLineLists() {
  // By the firmware's number, so that "V1.9" is not taken for newer than "V1.40".
  const bool z = FirmwareAtLeast(g_sDedicated.sBodyInfo.sVersion, QStringLiteral("V1.40"));
  const QList<Choice> lines = LcdLineChoices(g_iBodyModel, z);
  for (int code : {4379, 4380, 4381}) SetChoices(code, lines);
}

// Loads the three line popups from the edited record. Pages count from 1 and the array from 0:
// page 3 reads iSet0318[2][0] to [2][2] into 4379, 4380 and 4381. The range check also stops the
// -1 and 0 that GetCustomItemValue gives for no widget and no selection.
void FormSettings::ShowLcdPage() {
  const int page = GetCustomItemValue(4378);
  if (page < 1 || page > 10) return;
  for (int line = 0; line < 3; ++line) SetItemValue(4379 + line, editDedicated.iSet0318[page - 1][line], 0);
}

void FormSettings::RefreshIndicatorTabArea() {
  const QmcDedicated& d = editDedicated;
  FillBuzzerList();
  FillStatusOutputLists();
  SetItemValue(4372, d.iSet0314[0], 0);
  SetItemValue(4373, d.iSet0314[1], 0);
  const bool view = LcdViewFirmware();
  // Only the display falls back to 0; the stored iSet0330 is left as it is for a body that has the
  // view.
  SetItemValue(4375, view ? d.iSet0330 : 0, 0);
  SetGroupEnabledLook(4374, view);
  SetItemEnabled(4375, view);
  SetItemValue(4377, d.iSet031C, 0);
  FillLcdLineLists();
  ShowLcdPage();
  SetItemValue(4383, d.iSet0208, 0);
  SetItemValue(4384, d.iSet0230, 0);
  SetItemValue(4386, d.iSet0204, 0);
  LayoutIndicatorTabArea();
}

// Copies one popup's value into the edited record and sets the matching usage bit, which marks
// that setting as used. The live record is not touched.
void FormSettings::ApplyIndicatorTabArea(int code) {
  QmcDedicated& d = editDedicated;
  const int value = GetItemValue(code);
  switch (code) {
    case 4372:
    case 4373:
      d.iSet0314[code - 4372] = value;
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_0314;
      return;
    case 4375:
      d.iSet0330 = value;
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_0330;
      return;
    case 4377:
      d.iSet031C = value;
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_031C;
      return;
    case 4379:
    case 4380:
    case 4381: {
      const int page = GetCustomItemValue(4378);
      if (page < 1 || page > 10) return;
      // The chosen page picks the first index: on page 4, code 4380 writes iSet0318[3][1], the
      // same cell ShowLcdPage reads.
      d.iSet0318[page - 1][code - 4379] = value;
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_0318;
      return;
    }
    case 4383:
      d.iSet0208 = value;
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_0208;
      return;
    case 4384:
      d.iSet0230 = value;
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_0230;
      return;
    case 4386:
      d.iSet0204 = value;
      d.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_0204;
      return;
    // Page selector 4378 ends here too, since turning the page changes no setting.
    default:
      return;
  }
}
