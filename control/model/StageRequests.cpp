/*
 * Works out where the stage, the Z drive and the focus offset may go, and turns moves, soft limits
 * and joystick input into sends to the body. Targets are clamped against the ranges and limits in
 * g_sMetaData, relative ones starting from the position in g_sData. With an offline or manual
 * body, moves and limits are written straight into those two globals and joystick commands are
 * ignored. With a live body the globals are only read here, and the values travel in a record
 * whose usage mask names the fields that count. The joystick part also remembers its last command
 * per drive, to suppress repeats.
 */
#include "StageRequests.h"

#include <QDebug>
#include <algorithm>
#include <QStringList>
#include <cmath>
#include <limits>
#include <utility>

#include "DrivingState.h"
#include "MicSendService.h"
#include "QmcMetaData.h"

namespace {
// Bits of uiDataUsageMask. FinishMove uses the three axis bits both to pick the fields it writes
// and to tell the body which fields count.
constexpr uint64_t kBitZ = 0x1;
constexpr uint64_t kBitX = 0x2;
constexpr uint64_t kBitY = 0x4;
constexpr uint64_t kBitZLKOffset = 0x20000;
constexpr uint64_t kMetaXSoft = KA7_USAGE_MASK(KA7_META_BIT_X_SOFT_LIMIT);
constexpr uint64_t kMetaYSoft = KA7_USAGE_MASK(KA7_META_BIT_Y_SOFT_LIMIT);
constexpr uint64_t kMetaZSoft = KA7_USAGE_MASK(KA7_META_BIT_Z_SOFT_LIMIT);
constexpr uint64_t kMetaXEnable = KA7_USAGE_MASK(KA7_QMC_META_BIT_X_SOFT_LIMIT_ENABLE);
constexpr uint64_t kMetaYEnable = KA7_USAGE_MASK(KA7_QMC_META_BIT_Y_SOFT_LIMIT_ENABLE);
constexpr uint64_t kMetaZEnable = KA7_USAGE_MASK(KA7_QMC_META_BIT_Z_SOFT_LIMIT_ENABLE);

// The upper bound first; the lower bound wins when lo > hi.
int Clamp(int v, int lo, int hi) {
  // With lo 10 and hi 3, a value of 5 first drops to 3 and is then raised to 10. std::clamp may
  // not replace this, since it is undefined for crossed bounds, which limits and ranges can
  // produce here.
  const int c = hi < v ? hi : v;
  return lo < c ? c : lo;
}

// Current position plus a step in device units; a sum beyond 32 bits stops at
// the end of the range instead of wrapping to the other side.
int Step(int current, double stepUm, double unitsPerUm) {
  // The fraction is cut towards zero, so 0.29 um at 10 units per um is 2 units, and -0.29 um is
  // -2. NaN has to be caught before the sum, because converting it to an integer is undefined; it
  // becomes a step of 0.
  double units = std::trunc(stepUm * unitsPerUm);
  if (std::isnan(units)) units = 0;
  // The sum is formed in double, which holds every 32-bit integer exactly, so it cannot overflow
  // before it is clamped. An infinite step ends at the limit of the range too.
  const double sum = std::clamp(double(current) + units, double(std::numeric_limits<int32_t>::min()),
                                double(std::numeric_limits<int32_t>::max()));
  return int32_t(sum);
}

// An enabled soft limit holds absolute moves too; the body would stop there.
int ClampAbsoluteX(int x) {
  const QmcMetaData& m = g_sMetaData;
  // The travel range is applied last and so has the final word. With soft limits 0 to 500 and a
  // range of 100 to 400, a target of 450 passes the first clamp and ends at 400.
  if (m.bXSoftLimitEnable) x = Clamp(x, m.iXSoftLimit[0], m.iXSoftLimit[1]);
  return Clamp(x, m.iXRange[0], m.iXRange[1]);
}
int ClampAbsoluteY(int y) {
  const QmcMetaData& m = g_sMetaData;
  if (m.bYSoftLimitEnable) y = Clamp(y, m.iYSoftLimit[0], m.iYSoftLimit[1]);
  return Clamp(y, m.iYRange[0], m.iYRange[1]);
}
int ClampAbsoluteZ(int z) {
  const QmcMetaData& m = g_sMetaData;
  if (m.bZSoftLimitEnable) z = Clamp(z, m.iZSoftLimit[0], m.iZSoftLimit[1]);
  return Clamp(z, m.iZRange[0], m.iZRange[1]);
}

// Targets already clamped; writes them, then sends or applies locally.
QmcData& FinishMove(QmcData& r, uint64_t mask, int x, int y, int z, bool dropWhenBusy, MoveFollow then = {}) {
  // The caller's record gets the target in every case, even when nothing is sent; only the usage
  // mask tells the difference.
  if (mask & kBitX) r.iXPos = x;
  if (mask & kBitY) r.iYPos = y;
  if (mask & kBitZ) r.iZPos = z;
  // No body will report a new position here, so the program's own position is set at once. The
  // mask is 0 because nothing went out, and `then` is not called.
  if (IsOfflineOrManualBody()) {
    r.uiDataUsageMask = 0;
    if (mask & kBitX) g_sData.iXPos = x;
    if (mask & kBitY) g_sData.iYPos = y;
    if (mask & kBitZ) g_sData.iZPos = z;
    return r;
  }
  r.uiDataUsageMask = mask;
  // The comma keeps both assignments under the one condition, so an axis outside the mask keeps
  // the speed and tolerance it had.
  if (mask & kBitX) r.iXSpeed = 1, r.iXTolerance = 9;
  if (mask & kBitY) r.iYSpeed = 1, r.iYTolerance = 9;
  if (mask & kBitZ) r.iZSpeed = 1, r.iZTolerance = 9;
  // A move dropped while the body is busy waits for its turn as a step of
  // the page's own: not said.
  int sent = 0;
  SendInTurn([&](BodyQueue& frames) { sent = frames.Data(r, dropWhenBusy); }).AsUsersSend(nullptr, std::move(then));
  // The mask was needed for the send itself and is cleared only afterwards, so a caller that reads
  // 0 knows that no frame was taken.
  if (sent < 1) r.uiDataUsageMask = 0;
  return r;
}

enum class Axis { XY, Z };

// Common path of all limit setters. The set flags say which bounds the caller really gives; the
// numbers passed for the others are placeholders and must not be used.
int SendLimits(Axis axis, const char* trace, int xl, int yl, int xu, int yu, int zl, int zu, bool setXL,
               bool setYL, bool setXU, bool setYU, bool setZL, bool setZU, const LimitEnd& then) {
  QmcMetaData& g = g_sMetaData;
  // Only the given bounds change and the enable flags stay as they are. `then` is not called on
  // this path, nor when the function returns -1 or -2, so callers must act on the return value as
  // well.
  if (IsOfflineOrManualBody()) {
    if (setXL) g.iXSoftLimit[0] = xl;
    if (setYL) g.iYSoftLimit[0] = yl;
    if (setXU) g.iXSoftLimit[1] = xu;
    if (setYU) g.iYSoftLimit[1] = yu;
    if (setZL) g.iZSoftLimit[0] = zl;
    if (setZU) g.iZSoftLimit[1] = zu;
    return 0;
  }
  // X and Y are refused together when either of them stands at a limit, while Z is judged alone.
  if (axis == Axis::XY ? (g_sData.iXLimitState != 0 || g_sData.iYLimitState != 0) : g_sData.iZLimitState != 0)
    return -1;
  QmcMetaData meta;
  QString line = QLatin1String(trace);
  if (axis == Axis::XY) {
    // The mask names the soft limits of both axes, so all four bounds must be filled. Bounds not
    // given come from the current metadata: a lower limit of 100, 200 with stored upper limits
    // 5000, 6000 goes out as 100 to 5000 and 200 to 6000.
    meta.uiMetaDataUsageMask = kMetaXSoft | kMetaYSoft;
    meta.iXSoftLimit[0] = setXL ? xl : g.iXSoftLimit[0];
    meta.iYSoftLimit[0] = setYL ? yl : g.iYSoftLimit[0];
    meta.iXSoftLimit[1] = setXU ? xu : g.iXSoftLimit[1];
    meta.iYSoftLimit[1] = setYU ? yu : g.iYSoftLimit[1];
    // Setting a limit also switches it on, but the enable field is sent only where the metadata
    // shows it off.
    if (g.bXSoftLimitEnable == 0) meta.uiMetaDataUsageMask |= kMetaXEnable, meta.bXSoftLimitEnable = 1;
    if (g.bYSoftLimitEnable == 0) meta.uiMetaDataUsageMask |= kMetaYEnable, meta.bYSoftLimitEnable = 1;
    line += QStringLiteral(" %1 %2 y= %3 %4")
                .arg(meta.iXSoftLimit[0])
                .arg(meta.iXSoftLimit[1])
                .arg(meta.iYSoftLimit[0])
                .arg(meta.iYSoftLimit[1]);
  } else {
    meta.uiMetaDataUsageMask = kMetaZSoft;
    meta.iZSoftLimit[0] = setZL ? zl : g.iZSoftLimit[0];
    meta.iZSoftLimit[1] = setZU ? zu : g.iZSoftLimit[1];
    if (g.bZSoftLimitEnable == 0) meta.uiMetaDataUsageMask |= kMetaZEnable, meta.bZSoftLimitEnable = 1;
    line += QStringLiteral(" %1 %2").arg(meta.iZSoftLimit[0]).arg(meta.iZSoftLimit[1]);
  }
  qDebug().noquote() << line;
  if (!GetMicSendService()) return -2;
  int sent = 0;
  BodySend send = SendToBody([&](BodyQueue& frames) { sent = frames.MetaData(meta); });
  // Limits the window refused never reached the link: the caller says them.
  std::move(send).AsUsersSend(nullptr, sent < 0 ? LimitEnd{} : then);
  return sent < 0 ? -2 : 0;
}

// Function-local statics that keep the last accepted command for each drive. An empty text means
// none is known, and then even a stop is sent.
QString& LastXY() {
  static QString text;
  return text;
}
QString& LastZ() {
  static QString text;
  return text;
}

// Sends stop (and move) unless the command equals the last one handed over.
// A list the link did not take is forgotten, so a lost stop goes out again.
void SendJoystick(QString& last, const QString& stop, const QString& command) {
  if (IsOfflineOrManualBody()) return;
  if (command == last) return;
  // A movement is always preceded by the stop in the same list, so a change of direction stops the
  // drive first. A plain stop goes out once, not twice.
  QStringList list{stop};
  if (command != stop) list << command;
  int result = 0;
  SendToBody([&](BodyQueue& frames) { result = frames.Commands(list); }).AsUsersSend();
  last = result > 0 ? command : QString();
}
}  // namespace

QPoint GetXYRangeSize() {
  const QmcMetaData& m = g_sMetaData;
  return {m.iXRange[1] - m.iXRange[0], m.iYRange[1] - m.iYRange[0]};
}
QPoint GetXYRangeCenter() {
  const QmcMetaData& m = g_sMetaData;
  return {(m.iXRange[1] + m.iXRange[0]) / 2, (m.iYRange[1] + m.iYRange[0]) / 2};
}
QPoint GetXYLimitCenter() {
  const QmcMetaData& m = g_sMetaData;
  return {(m.iXSoftLimit[1] + m.iXSoftLimit[0]) / 2, (m.iYSoftLimit[1] + m.iYSoftLimit[0]) / 2};
}
QPoint GetUpperLimitXY() { return {g_sMetaData.iXSoftLimit[1], g_sMetaData.iYSoftLimit[1]}; }
QPoint GetLowerLimitXY() { return {g_sMetaData.iXSoftLimit[0], g_sMetaData.iYSoftLimit[0]}; }
int GetUpperLimitZ() { return g_sMetaData.iZSoftLimit[1]; }
int GetLowerLimitZ() {
  const QmcMetaData& m = g_sMetaData;
  return m.iZSoftLimit[1] != m.iZRange[1] ? m.iZSoftLimit[0] : m.iZRange[0];
}
int GetZRangeMax() { return g_sMetaData.iZRange[1]; }
int GetZRangeMin() { return g_sMetaData.iZRange[0]; }
int GetZRangeSize() { return g_sMetaData.iZRange[1] - g_sMetaData.iZRange[0]; }

int SetLimitXY(int xl, int yl, int xu, int yu, const LimitEnd& then) {
  return SendLimits(Axis::XY, "SetLowerLimitXY: x=", xl, yl, xu, yu, 0, 0, true, true, true, true, false, false, then);
}
int SetLowerLimitXY(int x, int y, const LimitEnd& then) {
  return SendLimits(Axis::XY, "SetLowerLimitXY: x=", x, y, 0, 0, 0, 0, true, true, false, false, false, false, then);
}
int SetUpperLimitXY(int x, int y, const LimitEnd& then) {
  return SendLimits(Axis::XY, "SetUpperLimitXY: x=", 0, 0, x, y, 0, 0, false, false, true, true, false, false, then);
}
// The first word of the name belongs to X and the second to Y: x becomes the upper X bound and y
// the lower Y bound. SetLowerUpperLimitXY is the mirror case.
int SetUpperLowerLimitXY(int x, int y, const LimitEnd& then) {
  return SendLimits(Axis::XY, "SetUpperLimitXY: x=", 0, y, x, 0, 0, 0, false, true, true, false, false, false, then);
}
int SetLowerUpperLimitXY(int x, int y, const LimitEnd& then) {
  return SendLimits(Axis::XY, "SetLowerLimitXY: x=", x, 0, 0, y, 0, 0, true, false, false, true, false, false, then);
}
int SetLimitZ(int zl, int zu, const LimitEnd& then) {
  return SendLimits(Axis::Z, "SetLowerLimitZ: z=", 0, 0, 0, 0, zl, zu, false, false, false, false, true, true, then);
}
int SetLowerLimitZ(int z, const LimitEnd& then) {
  return SendLimits(Axis::Z, "SetLowerLimitZ: z=", 0, 0, 0, 0, z, 0, false, false, false, false, true, false, then);
}
int SetUpperLimitZ(int z, const LimitEnd& then) {
  return SendLimits(Axis::Z, "SetUpperLimitZ: z=", 0, 0, 0, 0, 0, z, false, false, false, false, false, true, then);
}

// Clearing moves the bound out to the end of the travel range and sends it like any other limit.
// It does not switch the soft limit off; on a live body a disabled one is even enabled.
int ClearLowerLimitXY(const LimitEnd& then) {
  const QmcMetaData& m = g_sMetaData;
  return SetLimitXY(m.iXRange[0], m.iYRange[0], m.iXSoftLimit[1], m.iYSoftLimit[1], then);
}
int ClearUpperLimitXY(const LimitEnd& then) {
  const QmcMetaData& m = g_sMetaData;
  return SetLimitXY(m.iXSoftLimit[0], m.iYSoftLimit[0], m.iXRange[1], m.iYRange[1], then);
}
int ClearUpperLowerLimitXY(const LimitEnd& then) {
  const QmcMetaData& m = g_sMetaData;
  return SetLimitXY(m.iXSoftLimit[0], m.iYRange[0], m.iXRange[1], m.iYSoftLimit[1], then);
}
int ClearLowerUpperLimitXY(const LimitEnd& then) {
  const QmcMetaData& m = g_sMetaData;
  return SetLimitXY(m.iXRange[0], m.iYSoftLimit[0], m.iXSoftLimit[1], m.iYRange[1], then);
}
// Z follows the same scheme: the cleared end takes the range value and the other end is sent again
// unchanged.
int ClearLowerLimitZ(const LimitEnd& then) { return SetLimitZ(g_sMetaData.iZRange[0], g_sMetaData.iZSoftLimit[1], then); }
int ClearUpperLimitZ(const LimitEnd& then) { return SetLimitZ(g_sMetaData.iZSoftLimit[0], g_sMetaData.iZRange[1], then); }

QmcData& MakeXYMoveRequest(QmcData& r, int x, int y, bool dropWhenBusy, MoveFollow then) {
  InitQmcData(r);
  return FinishMove(r, kBitX | kBitY, ClampAbsoluteX(x), ClampAbsoluteY(y), 0, dropWhenBusy, std::move(then));
}

QmcData& MakeXYZMoveRequest(QmcData& r, int x, int y, int z, bool dropWhenBusy, MoveFollow then) {
  InitQmcData(r);
  return FinishMove(r, kBitX | kBitY | kBitZ, ClampAbsoluteX(x), ClampAbsoluteY(y), ClampAbsoluteZ(z), dropWhenBusy,
                    std::move(then));
}

// The zeros for X and Y are never written, since the mask holds only the Z bit.
QmcData& MakeZMoveRequest(QmcData& r, int z, bool dropWhenBusy, MoveFollow then) {
  InitQmcData(r);
  return FinishMove(r, kBitZ, 0, 0, ClampAbsoluteZ(z), dropWhenBusy, std::move(then));
}

QmcData& MakeRelativeXYMoveRequest(QmcData& r, double dx, double dy, bool dropWhenBusy) {
  const QmcMetaData& m = g_sMetaData;
  // X and Y count 10 units per um, so 2.5 um from position 1000 aims at 1025. Unlike absolute
  // moves, relative ones respect the soft limits even when these are not enabled. The target is
  // computed before InitQmcData touches the record, which matters if the caller passes g_sData
  // itself.
  int x = Clamp(Step(g_sData.iXPos, dx, 10), m.iXSoftLimit[0], m.iXSoftLimit[1]);
  int y = Clamp(Step(g_sData.iYPos, dy, 10), m.iYSoftLimit[0], m.iYSoftLimit[1]);
  InitQmcData(r);
  x = Clamp(x, m.iXRange[0], m.iXRange[1]);
  y = Clamp(y, m.iYRange[0], m.iYRange[1]);
  return FinishMove(r, kBitX | kBitY, x, y, 0, dropWhenBusy);
}

QmcData& MakeRelativeZMoveRequest(QmcData& r, double dz, bool dropWhenBusy) {
  const QmcMetaData& m = g_sMetaData;
  // Z counts 100 units per um, so a step of 0.5 um is 50 units.
  int z = Clamp(Step(g_sData.iZPos, dz, 100), m.iZSoftLimit[0], m.iZSoftLimit[1]);
  InitQmcData(r);
  z = Clamp(z, m.iZRange[0], m.iZRange[1]);
  return FinishMove(r, kBitZ, 0, 0, z, dropWhenBusy);
}

QmcData& MakeFocusOffsetRequest(QmcData& r, int offset, MoveFollow then) {
  InitQmcData(r);
  const int32_t* range = g_sMetaData.iPosRange[kRangeZLKOffset];
  // The offset has its own permitted range and is independent of the Z limits. The send is always
  // one to drop when the body is busy.
  r.iZLKOffset = Clamp(offset, range[0], range[1]);
  if (IsOfflineOrManualBody()) {
    r.uiDataUsageMask = 0;
    g_sData.iZLKOffset = r.iZLKOffset;
    return r;
  }
  r.uiDataUsageMask = kBitZLKOffset;
  int sent = 0;
  SendInTurn([&](BodyQueue& frames) { sent = frames.Data(r, true); }).AsUsersSend(nullptr, std::move(then));
  if (sent < 1) r.uiDataUsageMask = 0;
  return r;
}

void SendJoystickXY(int dx, int dy) {
  static const QString kStop = QStringLiteral("23AF,2,1,0,1,0");
  QString command = kStop;
  // Each axis gives a direction, 2 for negative and 1 otherwise, then 9 to move or 0 to rest. For
  // dx -3 and dy 0 the command is 23AF,1,2,9,1,0.
  if (dx != 0 || dy != 0)
    command = QStringLiteral("23AF,1,") + (dx < 0 ? QStringLiteral("2,") : QStringLiteral("1,")) +
              (dx != 0 ? QStringLiteral("9") : QStringLiteral("0")) +
              (dy < 0 ? QStringLiteral(",2,") : QStringLiteral(",1,")) +
              (dy != 0 ? QStringLiteral("9") : QStringLiteral("0"));
  SendJoystick(LastXY(), kStop, command);
}

void SendJoystickZ(int dz) {
  static const QString kStop = QStringLiteral("23A0,0,10");
  // The size of dz is ignored: -1 and -50 both give 23A0,2,9, so the second is suppressed as a
  // repeat.
  const QString command =
      dz == 0 ? kStop : QStringLiteral("23A0,") + (dz < 0 ? QStringLiteral("2,") : QStringLiteral("1,")) + QStringLiteral("9");
  SendJoystick(LastZ(), kStop, command);
}

void ResetJoystickState() {
  LastXY().clear();
  LastZ().clear();
}
