// What the frame asks of the Link, Controller, Indicator, Assist Camera,
// Illuminator, Import/Export and Information tabs beyond their build, layout,
// refresh and apply steps.
#include "FormSettings.h"

// Their sub-dialogs (program-function list, crop, exports, import, editor,
// log viewer, transfer) open here, item by item, as those tabs are built;
// false leaves the item to the common list and text entry.
bool FormSettings::OpenOtherTabSubDialog(int code) {
  Q_UNUSED(code);
  return false;
}

// Their texts, written by every retranslation after those of the other tabs.
void FormSettings::RetranslateOtherTabs() {}

// Whether a tab's page has its rows yet: a tab without them looks disabled, so
// that no tap leads to an empty page.
bool FormSettings::TabPageBuilt(int tab) {
  switch (tab) {
    case settings::kTabLink:
    case settings::kTabController:
    case settings::kTabIndicator:
    case settings::kTabAssistCamera:
    case settings::kTabIlluminator:
    case settings::kTabFile:
    case settings::kTabInfo:
      return false;
    default:
      return true;
  }
}
