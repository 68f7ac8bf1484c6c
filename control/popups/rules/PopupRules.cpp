/*
 * Looks up the turret units in one fixed table and turns taps on buttons, dial and bar into
 * positions and lamp levels. A chosen value is written straight into g_sData when offline or on
 * the manual body; otherwise it goes out as a record whose usage mask names the changed fields.
 * What the last turret request asked for is remembered in one shared slot, which
 * TakePopupRefusalKey reads and empties to word a refusal. The geometry functions keep no state.
 */
#include "PopupRules.h"

#include <QLineF>
#include <algorithm>
#include <cmath>
#include <utility>

#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "DrivingState.h"
#include "Ka7UsageBits.h"
#include "MicSendService.h"
#include "ModelColor.h"
#include "ObjectiveQueries.h"
#include "PositionNames.h"
#include "QmcRecords.h"
#include "TurretQueries.h"

namespace popups {
namespace {

// The columns follow TurretUnit's field order. The offset of -1 for code 14 makes position 1 read
// "0:". FindTurretUnit hands out pointers into this list, so it must stay unchanged once built.
const QList<TurretUnit>& Units() {
  static const QList<TurretUnit> units = {
      {5, KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE), 6, 0, 107, 500},
      {6, KA7_USAGE_MASK(KA7_DATA_BIT_CONDENSER), 7, 0, 109, 350},
      {7, KA7_USAGE_MASK(KA7_DATA_BIT_TURRET1POS), 6, 0, 108, 400},
      {9, KA7_USAGE_MASK(KA7_DATA_BIT_TURRET2POS), 6, 0, 108, 400},
      {11, KA7_USAGE_MASK(KA7_DATA_BIT_BARRIER1), 7, 0, 109, 250},
      {12, KA7_USAGE_MASK(KA7_DATA_BIT_BARRIER2), 7, 0, 109, 250},
      {13, KA7_USAGE_MASK(KA7_DATA_BIT_LIGHTPATH), 4, 0, 109, 600},
      {14, KA7_USAGE_MASK(KA7_DATA_BIT_TUBEBASE_TURRET), 4, -1, 109, 600},
  };
  return units;
}

std::function<bool()>& BusyCheck() {
  static std::function<bool()> check;
  return check;
}

// What a turret popup last asked of the body and waits to hear of.
enum class Pending { None, Position, Link };
// There is a single slot for all popups, so a later request replaces an earlier one that was not
// yet told.
Pending& PendingRequest() {
  static Pending pending = Pending::None;
  return pending;
}

// Code 5 has no entry because PositionTexts builds the nosepiece's text from its objectives.
int NameList(int code) {
  switch (code) {
    case 6: return kNameCondenser;
    case 7: return kNameTurret1;
    case 9: return kNameTurret2;
    case 11: return kNameBarrier1;
    case 12: return kNameBarrier2;
    case 13: return kNameLightPath;
    case 14: return kNameExPhase;
    default: return -1;
  }
}

// The % operator keeps the sign of a, so n is added to bring the result into 0..n-1: Mod(-2, 6) is
// 4. n must be above zero.
int Mod(int a, int n) { return ((a % n) + n) % n; }

}  // namespace

const TurretUnit* FindTurretUnit(int code) {
  for (const TurretUnit& u : Units())
    if (u.code == code) return &u;
  return nullptr;
}

QList<int> TurretItemCodes() {
  QList<int> codes;
  for (const TurretUnit& u : Units()) codes << u.code;
  return codes;
}

// Covers the same codes as Units(). ChooseTurretPosition dereferences the result after checking
// only the table, so a new unit has to be added in both places.
int32_t* TurretField(QmcData& r, int code) {
  switch (code) {
    case 5: return &r.iNosepiece;
    case 6: return &r.iCondenser;
    case 7: return &r.iTurret1Pos;
    case 9: return &r.iTurret2Pos;
    case 11: return &r.iBarrier1;
    case 12: return &r.iBarrier2;
    case 13: return &r.iLightPath;
    case 14: return &r.iTubeBaseTurret;
    default: return nullptr;
  }
}

int CurrentTurretPosition(int code) {
  int32_t* field = TurretField(g_sData, code);
  return field ? *field : 1;
}

// With n = 6 and c = 3, button 1 gives k = 0 and position 3, while button 2 gives k = 5, p = 8
// and, wrapped, position 2.
int ButtonToPosition(bool rotating, int n, int c, int b) {
  if (!rotating || n < 1) return b;
  const int k = Mod(n - b + 1, n);
  // An unknown current position is treated as position 1, here and in PositionToButton.
  if (c < 1) return k + 1;
  const int p = c + k;
  return p > n ? p - n : p;
}

// The inverse of ButtonToPosition for the same n and c: with n = 6, c = 3 and p = 2, d wraps from
// -1 to 5 and the result is button 2.
int PositionToButton(bool rotating, int n, int c, int p) {
  if (!rotating || n < 1) return p;
  if (c < 1) return Mod(n - p + 1, n) + 1;
  int d = p - c;
  if (d < 0) d += n;
  return Mod(n - d, n) + 1;
}

Turn PlanTurn(int n, int c, int t, int stepMs) {
  Turn turn;
  if (n < 1) return turn;
  const double step = 360.0 / n;
  // From 1 to 6 of six positions, forward is 5 and back is 1, so the turn is one step of -60
  // degrees.
  const int forward = Mod(t - c, n);
  const int back = Mod(c - t, n);
  if (forward < back) {
    turn.steps = forward;
    turn.angle = forward * step;
  } else {
    turn.steps = back;
    turn.angle = -back * step;
  }
  turn.durationMs = turn.steps * stepMs;
  return turn;
}

void SetLinkBusyCheck(std::function<bool()> check) { BusyCheck() = std::move(check); }

// Calling an empty std::function throws, so its presence is tested first.
bool LinkBusy() { return BusyCheck() && BusyCheck()(); }

Choice ChooseTurretPosition(int code, int position, bool skipWhenCurrent, bool linkNow) {
  const TurretUnit* unit = FindTurretUnit(code);
  if (!unit) return Choice::Nothing;
  if (IsOfflineOrManualBody()) {
    *TurretField(g_sData, code) = position;
    return Choice::Written;
  }
  // Applies only to a connected body; the offline branch above writes the position even when it is
  // the current one.
  if (skipWhenCurrent && position == CurrentTurretPosition(code)) return Choice::Nothing;
  QmcData request;
  InitQmcData(request);
  *TurretField(request, code) = position;
  request.uiDataUsageMask = unit->usageBit;
  if (!GetMicSendService()) return Choice::Nothing;
  int sent = 0;
  SendToBody([&](BodyQueue& frames) { sent = frames.Data(request, true); }).AsUsersSend();
  if (sent > 0) PendingRequest() = Pending::Position;
  // Comes after the position so that the link command follows the turn and its pending mark
  // replaces that of the position.
  if (linkNow) SendObjectiveLinkCommand(code);
  return Choice::Sent;
}

void SendObjectiveLinkCommand(int code) {
  if (code != 5 || !g_appConfig.objLink || !ObjectiveLinkOffered()) return;
  if (!GetMicSendService()) return;
  int sent = 0;
  SendToBody([&sent](BodyQueue& frames) { sent = frames.Command(QStringLiteral("6008")); }).AsUsersSend();
  if (sent > 0) PendingRequest() = Pending::Link;
}

bool ObjectiveLinkOffered() { return !ActiveBodyIsSimulated(); }

QString TakePopupRefusalKey(bool acknowledged) {
  const Pending pending = PendingRequest();
  // Emptied before the result is examined, so an acknowledged request cannot be blamed for a later
  // refusal.
  PendingRequest() = Pending::None;
  if (acknowledged || pending == Pending::None) return {};
  return pending == Pending::Link ? QStringLiteral("POP_MSG_LINK_REFUSED") : QStringLiteral("POP_MSG_POSITION_REFUSED");
}

bool PositionDisabled(int code, int position) { return code == 5 && IsNosepiecePositionHidden(position); }

QStringList PositionTexts(int code, int p, bool twoLines) {
  const TurretUnit* unit = FindTurretUnit(code);
  const QString number = QString::number(p + (unit ? unit->numberOffset : 0)) + QLatin1Char(':');
  if (code == 5) {
    const QmcObjective* o = NosepieceObjectiveAt(p);
    if (!o) return {number};
    if (twoLines) return {number + o->sSeries, GetObjectiveShortName(*o)};
    return {number + BuildObjectiveName(*o, true, true)};
  }
  const int list = NameList(code);
  if (list < 0 || p < 1 || p > 8) return {number};
  return {number + g_sMetaData.sPositionName[list][p - 1].sName};
}

// On false the three colour outputs are left untouched.
bool PositionColour(int code, int p, int& red, int& green, int& blue) {
  if (g_appConfig.homeType != 1) return false;
  int nm = 0;
  if (code == 7) nm = GetTurret1Wavelength(p);
  else if (code == 9) nm = GetTurret2Wavelength(p);
  else return false;
  ModelColor c;
  if (nm <= 0 || !WavelengthToColor(c, nm)) return false;
  red = c.red;
  green = c.green;
  blue = c.blue;
  return true;
}

// ---- the dia lamp ----

LightRange DiaLampRange() {
  LightRange r;
  r.minimum = g_sMetaData.iPosRange[kRangeDIALamp][0];
  r.maximum = g_sMetaData.iPosRange[kRangeDIALamp][1];
  // A range that names no span would divide by zero; the defaults serve.
  if (r.maximum <= r.minimum) {
    r.minimum = 0;
    r.maximum = 100;
  }
  return r;
}

int DialValue(const QPointF& centre, const QPointF& point, const LightRange& r) {
  // Clockwise from straight up; screen y grows downwards.
  const double dx = point.x() - centre.x();
  const double dy = centre.y() - point.y();
  // Straight below the centre counts to the start of the scale, so a touch
  // there never turns the lamp up fully.
  double angle = std::atan2(dx, dy) * 180.0 / M_PI;
  if (angle >= 180.0) angle = -180.0;
  // The lowest 90 degrees of the circle are a dead zone, split between both ends of the scale. For
  // 0..100, straight up gives 50 and a point due right gives 225 * 100 / 270, cut to 83.
  angle = std::clamp(angle, -135.0, 135.0);
  return r.minimum + static_cast<int>((angle + 135.0) * (r.maximum - r.minimum) / 270.0);
}

// Divides by the span, so the maximum must lie above the minimum, as DiaLampRange ensures. In
// 0..100, level 25 gives -67.5.
double DialAngle(int value, const LightRange& r) {
  return double(value - r.minimum) * 270.0 / double(r.maximum - r.minimum) - 135.0;
}

int BarValue(const QRect& bar, int x, const LightRange& r) {
  const int left = bar.left();
  const int right = bar.left() + bar.width() - 1;
  // A bar one pixel wide or less would make the divisor below zero or negative.
  if (right <= left) return r.minimum;
  x = std::clamp(x, left, right);
  return r.minimum + static_cast<int>(double(r.maximum - r.minimum) * (x - left) / double(right - left));
}

// Multiplying before the integer division keeps the precision: tick 3 of 4 on 0..255 is 765 / 4 =
// 191.
int TickValue(int i, const LightRange& r) { return r.minimum + (r.maximum - r.minimum) * i / r.majorSteps; }

QmcData LampRequest(int value, const LightRange& r) {
  QmcData request;
  InitQmcData(request);
  // Moving to the minimum never switches the lamp on, and nothing here switches it off. With the
  // lamp off and its stored level already equal to the value, only the switch bit is set.
  if (value != r.minimum && g_sData.iDIALampSwitch == 0) {
    request.uiDataUsageMask |= KA7_USAGE_MASK(KA7_DATA_BIT_DIALAMP_SWITCH);
    request.iDIALampSwitch = 1;
  }
  if (value != g_sData.iDIALampPos) {
    request.uiDataUsageMask |= KA7_USAGE_MASK(KA7_DATA_BIT_DIALAMP_POS);
    request.iDIALampPos = value;
  }
  return request;
}

bool SendLampValue(int value, const LightRange& r, QObject* context, std::function<void(const SendEnd&)> then) {
  const QmcData request = LampRequest(value, r);
  // Nothing to change: `then` is not called in this case, nor after the offline write below.
  if (request.uiDataUsageMask == 0) return false;
  if (IsOfflineOrManualBody()) {
    if (request.uiDataUsageMask & KA7_USAGE_MASK(KA7_DATA_BIT_DIALAMP_SWITCH))
      g_sData.iDIALampSwitch = request.iDIALampSwitch;
    if (request.uiDataUsageMask & KA7_USAGE_MASK(KA7_DATA_BIT_DIALAMP_POS)) g_sData.iDIALampPos = request.iDIALampPos;
    return true;
  }
  int sent = 0;
  SendToBody([&](BodyQueue& frames) { sent = frames.Data(request, true); }).AsUsersSend(context, std::move(then));
  return sent > 0;
}

}  // namespace popups

namespace popups {

bool ChoiceEnabledFor(int code) {
  int index = -1;
  switch (code) {
    case 5: index = kCtlNosepiece; break;
    case 6: index = kCtlCondenser; break;
    case 7: index = kCtlTurret1; break;
    case 9: index = kCtlTurret2; break;
    case 13: index = kCtlLightPath; break;
    // Units outside the switch stay selectable; returning here also keeps index -1 from reaching
    // the array.
    default: return true;
  }
  return g_sMetaData.iControlMode[index] != emmsIntelligent;
}

}  // namespace popups
