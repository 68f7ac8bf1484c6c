#pragma once
// The stage page's stored positions and soft limits without widgets: the rows
// of the memory dialog, storing, deleting and re-kinding a position in the
// program's list or in the body's four slots (body slots change at most once
// a second), and the XY and Z limit choices at the current position.
#include <QList>
#include <QString>
#include <functional>

#include "QmcDedicated.h"
#include "StageRequests.h"

namespace pads {

// Pages of the memory dialog (iMemoryPage): the body's four slots, the program's list.
inline constexpr int kMemoryBodyPage = 0;
inline constexpr int kMemoryUserPage = 1;
inline constexpr int kBodySlots = 4;
// Body slots change at most this often.
inline constexpr int kBodySlotSpacingMs = 1000;

// An entry holds a position when X and Y are set and it is not a Z entry, or
// Z is set and it is not an XY entry.
bool HoldsPosition(const MemoryXYZ& p);
// A memory dialog row: the name ("M1", "T3"), then the flag and value of X,
// Y and Z, tab-separated.
QString MemoryRowText(const QString& name, const MemoryXYZ& p);
// Title of the memory-kind list: "M2. 100.0um, ..." (comma-joined style).
QString MemoryKindTitle(const QString& name, const MemoryXYZ& p);

struct MemoryRow {
  QString text;
  int value = 0;
  bool empty = false;
};
// The rows of a page (body: four "M" rows; user: one "T" row per entry).
QList<MemoryRow> MemoryRows(int page);
// "Memory" is offered while there is room, "Delete all" while something is stored.
bool MemoryHasRoom(int page);
bool MemoryHasEntries(int page);

// The body's four slots: every change goes out as one dedicated record with
// both position bits, at most once a second; offline (or on the manual body)
// the mirror is written instead. The clock is injectable (ms).
class BodyMemory {
 public:
  BodyMemory();
  std::function<qint64()> now;
  // Milliseconds since the last change sent (large before the first one).
  qint64 SinceLastChange() const;
  // The current position into the first slot holding none: the slot's index,
  // -1 when every slot is used or a change went out less than a second ago.
  int StoreCurrent();
  // Clears one slot that holds a position; false when nothing was done.
  bool DeleteSlot(int slot);
  // Clears all four (no waiting: the user confirmed it).
  void DeleteAll();
  // The kind of a slot: kept by the program only (the body stores coordinates
  // alone), so the mirror changes and the settings file keeps it at once.
  bool ChangeKind(int slot, int kind, const QString& iniPath);

 private:
  bool Send(const QmcDedicated& change);
  qint64 last_ = -1;
};

// The user's list (at most ten, written to the settings file at once).
bool StoreUserPosition(const QString& iniPath);
bool DeleteUserPosition(int index, const QString& iniPath);
void DeleteAllUserPositions(const QString& iniPath);
bool ChangeUserKind(int index, int kind, const QString& iniPath);

// The limit lists: XY 4 Set Upper Left, 5 Set Lower Right, 6 Clear Upper
// Left, 7 Clear Lower Right; Z 1 Set Upper, 3 Clear Upper. `requested` is
// false when the guard at the current position failed (nothing is shown
// then); else `result` is the setter's (0 done, -1 refused, -2 not sent).
// `then` hears the end of the limit's own send.
struct LimitOutcome {
  bool requested = false;
  int result = 0;
};
LimitOutcome ApplyXYLimitChoice(int choice, const LimitEnd& then = {});
LimitOutcome ApplyZLimitChoice(int choice, const LimitEnd& then = {});

// The frame rates the camera list offers.
QList<double> FrameRateChoices(bool extended);

}  // namespace pads
