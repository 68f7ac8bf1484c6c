#pragma once
// The steps that prepare and show a device popup over a pad, in the order the
// pad needs them; the caller has wired the popup's signals to the pad first.
#include <QList>
#include <QString>

class DialogTurretBase;
class DialogLightBase;

namespace popups {
void ShowTurretPopup(DialogTurretBase* popup, int code, const QString& title, const QString& icon, bool titleError,
                     const QList<int>& modePositions);
void ShowLampPopup(DialogLightBase* popup, int code, const QString& title, bool titleError);
}  // namespace popups
