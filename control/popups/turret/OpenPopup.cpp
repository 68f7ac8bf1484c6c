#include "OpenPopup.h"

#include "DialogLight.h"
#include "DialogTurretBase.h"
#include "PopupRules.h"

namespace popups {
namespace {
// Against the pad's area: centred across, upper part.
constexpr int kPopupPlacement = 130;
}  // namespace

void ShowTurretPopup(DialogTurretBase* popup, int code, const QString& title, const QString& icon, bool titleError,
                     const QList<int>& modePositions) {
  popup->SetTitleText(title);
  popup->SetTitleIcon(icon);
  popup->Layout(code);
  popup->SetTitleError(titleError);
  popup->MovePopupTo(kPopupPlacement);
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
  popup->MovePopupTo(kPopupPlacement);
  popup->LoadValue();
  popup->show();
  popup->raise();
}

}  // namespace popups
