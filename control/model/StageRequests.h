#pragma once
// Travel range and soft limits of the stage and the Z drive, the requests
// that move them or set new limits, and the joystick commands.
#include <QPoint>

#include <functional>

#include "QmcData.h"
#include "SendOutcome.h"

QPoint GetXYRangeSize();
QPoint GetXYRangeCenter();
QPoint GetXYLimitCenter();
QPoint GetUpperLimitXY();
QPoint GetLowerLimitXY();
int GetUpperLimitZ();
int GetLowerLimitZ();
int GetZRangeMax();
int GetZRangeMin();
int GetZRangeSize();

// 0 done, -1 refused (the axis stands at a limit), -2 not accepted by the
// main window. `then` hears the end of the limit's own send (not of the
// link's whole queue).
using LimitEnd = std::function<void(const SendEnd&)>;
int SetLimitXY(int xLower, int yLower, int xUpper, int yUpper, const LimitEnd& then = {});
int SetLowerLimitXY(int x, int y, const LimitEnd& then = {});
int SetUpperLimitXY(int x, int y, const LimitEnd& then = {});
int SetUpperLowerLimitXY(int x, int y, const LimitEnd& then = {});
int SetLowerUpperLimitXY(int x, int y, const LimitEnd& then = {});
int SetLimitZ(int zLower, int zUpper, const LimitEnd& then = {});
int SetLowerLimitZ(int z, const LimitEnd& then = {});
int SetUpperLimitZ(int z, const LimitEnd& then = {});
int ClearLowerLimitXY(const LimitEnd& then = {});
int ClearUpperLimitXY(const LimitEnd& then = {});
int ClearUpperLowerLimitXY(const LimitEnd& then = {});
int ClearLowerUpperLimitXY(const LimitEnd& then = {});
int ClearLowerLimitZ(const LimitEnd& then = {});
int ClearUpperLimitZ(const LimitEnd& then = {});

// Each fills the caller's record and returns it; its usage mask then names
// what went out (0: nothing was sent). A send that went out not at all is
// said as the user's send, but one dropped while the body is busy; `then`,
// where given, hears every end of it (the body's refusal among them), in a
// later turn of the event loop.
using MoveFollow = std::function<void(const SendEnd&)>;
QmcData& MakeXYMoveRequest(QmcData& record, int x, int y, bool dropWhenBusy, MoveFollow then = {});
QmcData& MakeRelativeXYMoveRequest(QmcData& record, double dxUm, double dyUm, bool dropWhenBusy);
QmcData& MakeXYZMoveRequest(QmcData& record, int x, int y, int z, bool dropWhenBusy, MoveFollow then = {});
QmcData& MakeZMoveRequest(QmcData& record, int z, bool dropWhenBusy, MoveFollow then = {});
QmcData& MakeRelativeZMoveRequest(QmcData& record, double dzUm, bool dropWhenBusy);
QmcData& MakeFocusOffsetRequest(QmcData& record, int offset, MoveFollow then = {});

// Only the signs count. A command equal to the last one sent is not sent again.
void SendJoystickXY(int dx, int dy);
void SendJoystickZ(int dz);
// Forgets the last joystick commands (tests; a new body).
void ResetJoystickState();
