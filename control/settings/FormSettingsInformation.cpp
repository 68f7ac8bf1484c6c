// The Information tab: read-only versions of the program, the connected body
// (as its answers filled the live dedicated record) and the assist camera.
#include <QScrollArea>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "AppVersion.h"
#include "FormSettings.h"
#include "ProcessFlags.h"
#include "SettingsHost.h"

using namespace settings;

namespace {

// The order here is the order on screen. Building and layout both walk this list, so a new body
// row needs an entry here and, if it is not shown on every body, a case in RowShown.
const int kBodyRows[] = {4418, 4419, 4420, 4421, 4422, 4423, 4424};

bool RowShown(int code, uint64_t accessories) {
  switch (code) {
    // Offline, rows 4419 to 4421 go away, since there is no connected body whose versions they
    // could show.
    case 4419: return (g_iBodyModel == 0 || g_iBodyModel == 1) && !g_bOffline;
    case 4420:
    case 4421: return g_iBodyModel == 0 && !g_bOffline;
    case 4423: return (accessories & ACC_BRISA) != 0;
    case 4424: return g_iBodyModel == 0;
    default: return true;
  }
}

}  // namespace

void FormSettings::BuildInformationTabArea(QWidget* area, QScrollArea* clip) {
  // Caption and value can share one code because their object names carry different prefixes, so
  // SetRowLabelText and SetItemLabel each find their own widget.
  auto row = [&](int code) {
    AddRowLabel(code, QString(), area, clip);
    AddLabelItem(code, QString(), area, clip);
  };
  AddGroupLabel(4415, QString(), area, clip);
  row(4416);
  AddGroupSeparator(4415, area, clip);
  AddGroupLabel(4417, QString(), area, clip);
  for (int code : kBodyRows) row(code);
  AddGroupSeparator(4417, area, clip);
  AddGroupLabel(4425, QString(), area, clip);
  row(4426);
  row(4427);
  AddGroupSeparator(4425, area, clip);
}

void FormSettings::LayoutInformationTabArea() {
  int y = 0;
  PlaceGroupHeader(4415, y);
  PlaceAddressRows(4416, 4416, y);
  PlaceGroupSeparator(4415, y);
  PlaceGroupHeader(4417, y);
  for (int code : kBodyRows) {
    const bool shown = RowShown(code, accessories);
    SetItemVisible(code, shown);
    if (shown) PlaceAddressRow(code, y);
  }
  // PlaceAddressRows adds this closing gap itself; rows placed one at a time need it added by
  // hand, here and again after the camera rows.
  y += rows.rowOffset;
  PlaceGroupSeparator(4417, y);
  PlaceGroupHeader(4425, y);
  const bool cameraInfo = ExecType != kExecQm88;
  SetItemVisible(4426, cameraInfo);
  // When the row is left out y does not move, so 4427 takes its place.
  if (cameraInfo) PlaceAddressRow(4426, y);
  PlaceAddressRow(4427, y);
  y += rows.rowOffset;
  PlaceGroupSeparator(4425, y);
  FinishTabLayout(kTabInfo, y);
}

// Leaves out the captions of 4419 to 4421: they depend on the body and are set by
// RefreshInformationTab, which therefore has to run as well after a change of language.
void FormSettings::RetranslateInformationTab() {
  SetGroupLabelText(4415, SettingsText("SET_ITM_0128"));
  SetRowLabelText(4416, SettingsText("SET_ITM_0129"), false);
  SetGroupLabelText(4417, SettingsText("SET_ITM_0005"));
  SetRowLabelText(4418, SettingsText("SET_ITM_0152"), false);
  SetRowLabelText(4422, SettingsText("SET_ITM_0130"), false);
  SetRowLabelText(4423, SettingsText("SET_ITM_0183"), false);
  SetRowLabelText(4424, SettingsText("SET_ITM_0189"), false);
  SetGroupLabelText(4425, SettingsText("ACC_ASSIST_CAMERA"));
  SetRowLabelText(4426, SettingsText("SET_ITM_0145"), false);
  SetRowLabelText(4427, SettingsText("SET_ITM_0130"), false);
}

void FormSettings::RefreshInformationTab() {
  LayoutInformationTabArea();
  SetItemLabel(4416, QStringLiteral("Ver ") + GetVersionText(true));
  const char* const models[] = {"Ka7-E", "Ka7-A", "Ka7"};
  // A model outside 0 to 2 would read past the array, so it gives an empty text.
  SetItemLabel(4418, (g_iBodyModel >= 0 && g_iBodyModel <= 2) ? tr(models[g_iBodyModel]) : QString());
  const QmcBodyInfo& info = g_sDedicated.sBodyInfo;
  const InfoRows body = BodyVersionRows(g_iBodyModel, g_bOffline, info.iInfoValue[0], info.sVersion, info.iInfoValue[1]);
  for (int i = 0; i < 3; ++i) {
    // Entry i belongs to code 4419 + i. A null key keeps the caption already there, while the
    // value is written in any case.
    if (body.row[i].key) SetRowLabelText(4419 + i, SettingsText(body.row[i].key), true);
    SetItemLabel(4419 + i, body.row[i].text);
  }
  // Offline these labels are not written and keep their last text. The two inner conditions match
  // those in RowShown.
  if (!g_bOffline) {
    SetItemLabel(4422, info.sMACAddress);
    if (accessories & ACC_BRISA) SetItemLabel(4423, info.sInfoText[0]);
    if (g_iBodyModel == 0) SetItemLabel(4424, info.sInfoText[1]);
  }
  // Without a host the camera labels stay as they are.
  if (SettingsHost* host = GetSettingsHost()) {
    if (ExecType != kExecQm88) SetItemLabel(4426, host->CameraInfoText());
    SetItemLabel(4427, host->CameraMacText());
  }
  // The live on/off test of the main window shows its times instead.
  if (g_appConfig.testLiveOnOffInterval > 0) {
    // Has to come after the version loop above, whose values it overwrites. Only the value labels
    // change; captions and visibility remain those of the version rows.
    SetItemLabel(4419, QStringLiteral("Start :") + g_appConfig.testLiveOnOffTime[0]);
    SetItemLabel(4420, QStringLiteral("Passed:") + g_appConfig.testLiveOnOffTime[1]);
    SetItemLabel(4421, QStringLiteral("Stop  :") + g_appConfig.testLiveOnOffTime[2]);
  }
}
