/*
 * Puts the program-wide settings a home pad reads into a known state, then sizes, lays out and
 * fills the pad.
 */
#include "HomePadShots.h"

#include "AccessoryTable.h"
#include "AppConfig.h"
#include "HomeMetrics.h"
#include "PadBody.h"
#include "PadLayouts.h"
#include "ProcessFlags.h"

namespace ka7test {

void StartPictureTool(ActiveLinkView& link) {
  SetActiveLinkView(&link);
  InstallPadBodyView();
  InitAccessoryTable();
  UiScale = 1.0f;
  ExecType = kExecDefault;
}

void UseHomePadDefaults() {
  g_iScreenType = 0;
  pads::UseScreenTypeMetrics(0);
  // The tool calls this once per body, so buttons left from the previous one are dropped first.
  g_appConfig.remoconButton.clear();
  DefaultRemoconButtons(g_appConfig.remoconButton, true, true);
}

void ShowHomePad(FormRemocon& pad) {
  pad.resize(1280, 800);
  pad.setAttribute(Qt::WA_DontShowOnScreen);
  pad.show();
  pad.Relayout();
  pad.Refresh(false);
  pad.UpdateMicroscopePicture();
}

}  // namespace ka7test
