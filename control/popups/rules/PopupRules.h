#pragma once
// The rules of the device popups, free of widgets: which unit a turret popup
// serves and where its position lives, how the circular popup numbers its
// buttons and turns, what a position choice or a lamp level sends, and how a
// finger position on the dial or the bar becomes a level.
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "QmcData.h"
#include "SendOutcome.h"

class QObject;

namespace popups {

// One positioned unit a turret popup serves.
struct TurretUnit {
  int code = 0;              // pad item code
  uint64_t usageBit = 0;     // the data-mask bit that requests a change
  int positions = 0;         // what the main window gives the popup
  int numberOffset = 0;      // added to every number shown
  int settingsDialog = 0;    // 107 objective, 108 filter, 109 optics
  int stepMs = 400;          // circular popup: time per position step
};

// The unit of an item code; nullptr for codes no turret popup serves.
const TurretUnit* FindTurretUnit(int code);
QList<int> TurretItemCodes();
// The unit's field in a data record; nullptr for other codes.
int32_t* TurretField(QmcData& record, int code);
// The unit's position in g_sData; 1 for other codes.
int CurrentTurretPosition(int code);

// Circular popup numbering: the current position is button 1 at the top and
// the others follow clockwise downwards from the upper right in reverse
// order. Not rotating, buttons number positions directly.
int ButtonToPosition(bool rotating, int count, int current, int button);
int PositionToButton(bool rotating, int count, int current, int position);

// The turn to a chosen position: signed degrees (clockwise positive) and its
// duration. Ties turn counter-clockwise.
struct Turn {
  double angle = 0.0;
  int durationMs = 0;
  int steps = 0;
};
Turn PlanTurn(int count, int current, int target, int stepMs);

// The busy rule of the link (unanswered frames, queue younger than 10 s);
// the main window installs it. Without one the link counts as free.
void SetLinkBusyCheck(std::function<bool()> check);
bool LinkBusy();

enum class Choice { Written, Sent, Nothing };
// A position chosen on a turret popup. Offline or on the manual body the
// position is written into g_sData. Otherwise the change goes to the send
// service with the busy check, unless `skipWhenCurrent` and it is already
// there. With the nosepiece's "Link" setting on and `linkNow`, "6008" follows.
Choice ChooseTurretPosition(int code, int position, bool skipWhenCurrent, bool linkNow);
// "6008" after a nosepiece turn, when the "Link" setting is on and offered.
void SendObjectiveLinkCommand(int code);
// The nosepiece popup offers "Link" (objective-linked settings, "6008") only
// where the body carries it out: not on the simulated body, which refuses it.
bool ObjectiveLinkOffered();
// The language key of the message that tells the user the body refused what a
// turret popup last asked of it (a position, the objective link), once the
// link's queue has ended; empty when the queue was acknowledged or no popup
// request was waiting. Each request is told at most once.
QString TakePopupRefusalKey(bool acknowledged);

// The reserved nosepiece position 5 of the body with the collar's nosepiece.
bool PositionDisabled(int code, int position);
// The text lines of a position button: "n:name" for most units, the
// nosepiece's series and short name on two lines (circular) or its built
// name on one line (list).
QStringList PositionTexts(int code, int position, bool twoLines);
// The wavelength colour of a filter turret or barrier position in the
// "Tesselo" home style; invalid otherwise.
bool PositionColour(int code, int position, int& red, int& green, int& blue);

// ---- the dia lamp ----
struct LightRange {
  int minimum = 0;
  int maximum = 100;
  int majorSteps = 4;
  int minorSteps = 25;
};
// The range of the dia lamp level from the metadata (0..100 by default).
LightRange DiaLampRange();
// The dial: the angle from the centre, clockwise from straight up, clamped to
// +-135 degrees, scaled onto the range and truncated toward zero.
int DialValue(const QPointF& centre, const QPointF& point, const LightRange& range);
// The angle of a dial level, degrees from straight up.
double DialAngle(int value, const LightRange& range);
// The bar: x clamped to the bar's left..right, scaled and truncated.
int BarValue(const QRect& bar, int x, const LightRange& range);
// The label level of tick i.
int TickValue(int i, const LightRange& range);
// The record that sets the lamp to `value`: level bit when it differs, the
// switch bit and "on" when the lamp is off and the value is above the minimum.
QmcData LampRequest(int value, const LightRange& range);
// Sends or writes it; true when something was sent or written. A send is
// followed as the user's: `then` hears its end (not once `context` has gone).
bool SendLampValue(int value, const LightRange& range, QObject* context = nullptr,
                   std::function<void(const SendEnd&)> then = {});

}  // namespace popups

namespace popups {
// Whether a tap on a position chooses it: not for a unit the body reports
// as intelligent (nosepiece, condenser, filter turrets, light path).
bool ChoiceEnabledFor(int code);
}  // namespace popups
