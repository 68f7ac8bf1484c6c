// What the frame asks of the Link, Controller, Indicator, Assist Camera,
// Illuminator, Import/Export and Information tabs beyond their build, layout,
// refresh and apply steps.
#include "AppConfig.h"
#include "FormSettings.h"
#include "Settings.h"

// Their sub-dialogs (program-function list, crop, exports, import, editor,
// log viewer, transfer); false leaves the item to the common list and text
// entry.
bool FormSettings::OpenOtherTabSubDialog(int code) {
  if (OpenImportExportSubDialog(code)) return true;
  if (code == 4390) {
    OpenCropDialog();
    return true;
  }
  return OpenProgramFunctionList(code);
}

bool FormSettings::OtherTabTapped(int code) {
  switch (code) {
    case 4395:
    case 4396:
    case 4399:
    case 4400:
    case 4404:
    case 4405:
    case 4409:
    case 4411:
    case 4412:
      ShowSubDialog(true, code);
      return true;
    case 4397:
      ApplyImportExportTabArea(code);
      return true;
    case 4295:
      ShowAutorunEntry();
      return true;
    case 4306:
      ShowDiaIntensityOfSelectedPosition();
      return true;
    case 4308:
      CopyCurrentDiaIntensity();
      return true;
    case 4313:
    case 4314:
    case 4319:
    case 4320:
      ApplyLinkTabArea(code);
      return true;
    case 4331:
      ShowCustomFunctionPage();
      return true;
    case 4378:
      ShowLcdPage();
      return true;
    case 4389:
      ApplyAssistCameraTabArea(code);
      return true;
    case 4390:
      ShowSubDialog(true, code);
      return true;
    case 4410:
      // A tap on the log list ends the dialog on/off test.
      if (testTimer_.isActive()) testTimer_.stop();
      return false;
    default:
      return false;
  }
}

// Their texts, written by every retranslation after those of the other tabs.
void FormSettings::RetranslateOtherTabs() {
  struct Keys {
    int code;
    const char* heading;
    const char* item;
  };
  static const Keys keys[] = {
      {4394, "SET_ITM_0124", nullptr}, {4395, nullptr, "SET_ITM_0127"}, {4397, nullptr, "SET_ITM_0153"},
      {4398, "SET_ITM_0170", nullptr}, {4399, nullptr, "SET_ITM_0163"}, {4400, nullptr, "SET_ITM_0164"},
      {4403, "SET_ITM_0159", nullptr}, {4404, nullptr, "SET_ITM_0157"}, {4405, nullptr, "SET_ITM_0158"},
  };
  for (const Keys& k : keys) {
    if (k.heading) SetGroupLabelText(k.code, SettingsText(k.heading));
    if (k.item) SetItemCaption(k.code, SettingsText(k.item));
  }
  SetItemCaption(4396, SettingsText("SET_ITM_0126") +
                           (g_appConfig.exportFullMicData ? QStringLiteral(" (Full)") : QString()));
  RetranslateInformationTab();
}

// Whether a tab's page has its rows yet: a tab without them looks disabled, so
// that no tap leads to an empty page.
bool FormSettings::TabPageBuilt(int tab) {
  Q_UNUSED(tab);
  return true;
}
