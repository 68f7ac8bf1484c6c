/*
 * Shows a turret or lamp popup in a fixed order: Layout comes before the steps that fill the
 * popup, and showing and raising come last. For the turret, the choice flag and mode positions are
 * stored before PrepareShow and UpdatePositions, which read them.
 */
#include "OpenPopup.h"

#include "DialogLight.h"
#include "DialogTurretBase.h"
#include "PopupGeometry.h"
#include "PopupRules.h"

namespace popups {
void ShowTurretPopup(DialogTurretBase* popup, int code, const QString& title, const QString& icon, bool titleError,
                     const QList<int>& modePositions) {
  popup->SetTitleText(title);
  popup->SetTitleIcon(icon);
  popup->Layout(code);
  popup->SetTitleError(titleError);
  popup->MovePopupTo(kPlaceRightCentre);
  popup->SetChoiceEnabled(ChoiceEnabledFor(code));
  popup->SetModePositions(modePositions);
  popup->PrepareShow();
  popup->UpdatePositions();
  popup->show();
  popup->raise();
}

void ShowLampPopup(DialogLightBase* popup, int code, const QString& title, bool titleError) {
  popup->SetTitleText(title);
  popup->Layout(code);
  popup->SetTitleError(titleError);
  popup->MovePopupTo(kPlaceRightCentre);
  popup->LoadValue();
  popup->show();
  popup->raise();
}

}  // namespace popups
