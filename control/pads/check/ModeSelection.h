#pragma once
// The pads' side of the observation modes and the check mode, without
// widgets: the rows of the body's mode list, what choosing a body mode does,
// the colours and the caption of the Mode and Check buttons, and the
// positions a turret popup marks.
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "SendOutcome.h"

class QObject;

namespace pads {

inline const QColor kNothingSelected = QColor(255, 255, 255);
inline const QColor kMatches = QColor(0, 204, 102);
inline const QColor kDiffers = QColor(219, 68, 55);
// At most this many program (tablet) modes are added from the pads.
inline constexpr int kMaxTabletModes = 20;
inline const QColor kUnsetRow = QColor(255, 255, 255, 77);

struct ModeRow {
  QString text;
  int value = 0;
  bool noDevice = false;  // "(Unset)": dimmed, choosing it does nothing
  int functionMarks = 0;  // bit n: function button 33 + n runs this mode
  QColor color = kNothingSelected;
};
// One row per body mode 0-7 of g_sMode.
QList<ModeRow> BodyModeRows();

enum class BodyModeChoice {
  Inert,           // the mode sets no device: nothing happens, the list stays
  Selected,        // assisted or manual body: selected only, nothing sent
  AppliedOffline,  // the program's own simulation: applied to g_sData
  Busy,            // the link is still busy: REM_MSG_0003 is shown instead
  Sent,            // "400" + mode number sent: the body applies its mode
};
// Runs the choice of body mode `mode` (0-7); `linkBusy` is the send
// service's busy rule. A mode sent is followed as the user's send: `then`
// hears its end (not once `context` has gone).
BodyModeChoice ChooseBodyMode(int mode, bool linkBusy, QObject* context = nullptr,
                              std::function<void(const SendEnd&)> then = {});

QColor ModeButtonColor(bool modeSelected, uint64_t difference);
// Caption of the Check button for a method bit (-1 none) and DIC variant.
QString CheckButtonCaption(int methodBit, int dicVariant);
QColor CheckButtonColor(int methodBit, uint64_t errorMask, uint64_t accessoryMask);
// Check-list rows "1. BF" ... "7. IMSI" with their values 115-121.
struct CheckRow {
  QString text;
  int value;
  int bit;
  int variant;
};
const QList<CheckRow>& CheckModeRows();

// Positions of a turret popup's unit (codes 5-14 but 8 and 10): the selected
// mode's position, or with a check mode every position of the range that the
// method does not allow.
QList<int> ModePositionsForItem(int code, bool modeSelected, int modePosition, bool checkModeSet,
                                const QList<int>& allowed, int rangeMin, int rangeMax);

// Advice lines of the home pad for a unit while a check mode is set: the DIC
// slider (27) and the polarizer (29) by their data fields, when the check
// mode's error or accessory mask names them.
QStringList CheckModeAdviceFor(int code, bool checkModeSet, uint64_t errorOrAccessoryMask);

}  // namespace pads
