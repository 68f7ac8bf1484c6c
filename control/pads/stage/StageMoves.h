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
  // The running command completed: the waiting request goes out.
  void CheckMoveRetry();
  // A swipe that waits is a step from where the stage is when it goes: a
  // target taken while the stage still moves would undo part of the move.
  struct PendingStep {
    bool active = false;
    bool depth = false;  // Z, else X and Y
    double dx = 0, dy = 0, dz = 0;
  };
  PendingStep sPendingStep;
  // The builder's result is in sPendingMove: keep it when it was refused.
  void KeepPendingMove(uint64_t bits);

  // The lines of the confirmation prompt for a target (empty for no valid kind).
  static QStringList MovePrompt(const MemoryXYZ& target, int screenType);
  // Prompted move to a position; true when a move was requested.
  bool MoveToPosition(const MemoryXYZ& target);
  // Every unanswered command has its answer (or the queue is stale).
  static bool IsCommandQueueIdle();

  // The step of one slow swipe (um) as the info area lists it.
  static double PageStepWidth(bool fast);
};

}  // namespace pads
