#pragma once
// The motion rules of the stage page, without widgets: track-pad drags and
// swipes become stage requests through the state model's builders, at most
// one request waits while the body is busy and goes out when the running
// command completes, and a chosen position is moved to after a prompt.
// The page feeds gestures in and refreshes itself when told to.
#include <QPoint>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "QmcData.h"
#include "QmcDedicated.h"

namespace pads {

class StageMoves {
 public:
  StageMoves();

  // Usage bits of the moves.
  static constexpr uint64_t kBitsZ = 0x1;
  static constexpr uint64_t kBitsXY = 0x6;
  static constexpr uint64_t kBitsXYZ = 0x7;
  static constexpr uint64_t kBitsFocusOffset = 0x20000;

  QmcData sTrackStart;
  QmcData sPendingMove;
  bool bXYStage = true;
  bool bZDrive = true;
  // Called after a move that only changed the records (offline, manual body).
  std::function<void()> onRecordsChanged;

  bool AnyAxis() const { return bXYStage || bZDrive; }
  // The focus-holding unit holds the focus: Z gestures change its offset.
  static bool FocusOffsetMode();

  void TrackStart(bool vertical);
  // Intermediate and final target of a drag (percent of the view, y down).
  void TrackXY(QPoint diff, bool vertical);
  void TrackZ(QPoint diff);
  // Direction 3 up, 4 down.
  void DepthSwipe(int direction);
  // Eight-way codes 1..8; a swipe of at most 50 ms is fast.
  void PageSwipe(int direction, int timeMs);
  // The running command completed (`isAck`: every frame acknowledged),
  // whatever page is shown: the waiting request goes out, from where the
  // stage has arrived.
  void CheckMoveRetry(bool isAck = true);
  // The builder's result is in sPendingMove: keep it when it was refused.
  void KeepPendingMove(uint64_t bits);
  // The connection has ended or a new one begun: no command of the last one
  // will complete, so nothing waits for one (a lost body is said by the
  // window).
  void Forget();

  // Where a move takes the stage, per axis (X and Y in 0.1 um, Z in 0.01 um,
  // the focus offset in its own units): a base plus the steps of gestures.
  // An axis in `fromArrival` has for its base where the running command
  // leaves the stage, known only once that command has completed: a target
  // worked out earlier would undo part of the move, or send the stage back.
  struct Aim {
    uint64_t bits = 0;         // the axes asked for: kBitsXY, kBitsZ, kBitsFocusOffset
    uint64_t fromArrival = 0;  // axes whose base waits for the running command
    uint64_t withinSoftLimits = 0;  // axes of a swipe: it stops at the soft limits
    int32_t base[4] = {};      // X, Y, Z, focus offset
    int64_t step[4] = {};
  };
  // The one request that waits for the running command; swipes made
  // meanwhile add their steps to it.
  Aim sWaiting;
  // The running drag's steps so far from where it started, for the axes whose
  // start waits for the running command (sTrackStart holds the others).
  Aim sDragStart;
  // The targets of the page's last move that the link took, where the stage
  // is once the body has acknowledged it (bits 0: none known).
  Aim sUnderWay;

  // The lines of the confirmation prompt for a target (empty for no valid kind).
  static QStringList MovePrompt(const MemoryXYZ& target, int screenType);
  // Prompted move to a position; true when a move was requested.
  bool MoveToPosition(const MemoryXYZ& target);
  // Every unanswered command has its answer (or the queue is stale).
  static bool IsCommandQueueIdle();

  // The step of one slow swipe (um) as the info area lists it.
  static double PageStepWidth(bool fast);
  // Where an aim takes the stage on one axis (0 X, 1 Y, 2 Z, 3 focus offset),
  // from `base`.
  static int32_t Target(const Aim& aim, int axis, int32_t base);

 private:
  // Where a gesture made now starts on the axes of `bits`: where the waiting
  // request goes, else where the running command leaves the stage, else
  // where the stage is.
  Aim StartingAim(uint64_t bits);
  // The running drag's aim with its steps from the drag's start.
  Aim DragAim(uint64_t bits, const int64_t (&steps)[4]) const;
  // A gesture's aim replaces what waits on its axes; it goes out unless it
  // waits for the running command to know where it starts.
  void Ask(const Aim& aim);
  void SendWaiting();
};

}  // namespace pads
