/*
 * Stores, deletes and re-kinds stage positions and applies limit choices, working on the global
 * records and the program's list. Changes to the user's list are written to the settings file
 * within the same call. Body slots go another way: offline the mirror in g_sDedicated is written
 * directly, otherwise a changed record is sent through BodyMemory::Send, which also notes the time
 * that spaces the next store or single delete. HoldsPosition is the shared test of whether a slot
 * is used, for rows, buttons, storing and deleting alike.
 */
#include "StageLists.h"

#include <QElapsedTimer>
#include <algorithm>
#include <limits>

#include "DrivingState.h"
#include "MicSendService.h"
#include "NamePredicates.h"
#include "QmcData.h"
#include "QmcMetaData.h"
#include "QmcRecords.h"
#include "RecordSettings.h"
#include "StageRequests.h"
#include "StoredPositions.h"
#include "SettingsNotWritten.h"

namespace pads {

namespace {
// The two position bits of the dedicated record: the Z values, X and Y.
constexpr uint64_t kStoredPositionBits = QMC_DEDICATED_MASK_STORED_Z | QMC_DEDICATED_MASK_STORED_XY;

// The values are in the order kind, Z, X, Y. With no coordinate set, HoldsPosition is false and
// the slot is free for the next store.
MemoryXYZ EmptySlot() { return MemoryXYZ{0, kUnsetCoordinate, kUnsetCoordinate, kUnsetCoordinate}; }

// Counts from its own first call, so early readings are near 0. That is why last_ marks "nothing
// sent yet" with -1 and not with 0.
qint64 MonotonicMs() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed();
}
}  // namespace

// X without Y counts as unset. With only Z set, an entry of kind 0 or 2 holds a position, but one
// of kind 1 is empty.
bool HoldsPosition(const MemoryXYZ& p) {
  const bool xy = p.iX != kUnsetCoordinate && p.iY != kUnsetCoordinate;
  const bool z = p.iZ != kUnsetCoordinate;
  return (xy && p.iPosKind != 2) || (z && p.iPosKind != 1);
}

QString MemoryRowText(const QString& name, const MemoryXYZ& p) {
  QString values;
  FormatMemoryXYZ(p, values, 2);
  return name + QLatin1Char('\t') + values;
}

QString MemoryKindTitle(const QString& name, const MemoryXYZ& p) {
  QString values;
  FormatMemoryXYZ(p, values, 1);
  return name + QStringLiteral(". ") + values;
}

QList<MemoryRow> MemoryRows(int page) {
  QList<MemoryRow> rows;
  if (page == kMemoryBodyPage) {
    for (int i = 0; i < kBodySlots; ++i) {
      const MemoryXYZ& p = g_sDedicated.sStoredPos[i];
      // The value is the 0-based slot, so "M3" carries 2. Free slots are listed as well, flagged
      // as empty.
      rows.append({MemoryRowText(QStringLiteral("M%1").arg(i + 1), p), i, !HoldsPosition(p)});
    }
  } else {
    for (int i = 0; i < g_listMemoryXYZ.size(); ++i)
      rows.append({MemoryRowText(QStringLiteral("T%1").arg(i + 1), g_listMemoryXYZ[i]), i, false});
  }
  return rows;
}

// Uses the same limits as StoreCurrent and StoreUserPosition but not the one-second spacing, so a
// store can still be turned down while there is room.
bool MemoryHasRoom(int page) {
  if (page != kMemoryBodyPage) return g_listMemoryXYZ.size() < kMaxMemoryXYZ;
  return std::any_of(std::begin(g_sDedicated.sStoredPos), std::end(g_sDedicated.sStoredPos),
                     [](const MemoryXYZ& p) { return !HoldsPosition(p); });
}

bool MemoryHasEntries(int page) {
  if (page != kMemoryBodyPage) return !g_listMemoryXYZ.isEmpty();
  return std::any_of(std::begin(g_sDedicated.sStoredPos), std::end(g_sDedicated.sStoredPos), HoldsPosition);
}

BodyMemory::BodyMemory() : now(MonotonicMs) {}

qint64 BodyMemory::SinceLastChange() const {
  // The largest value lets the first change pass the spacing test at once. After a change at 5000
  // ms, a store at 5600 is turned down (600) and one at 6000 goes through (1000).
  return last_ < 0 ? std::numeric_limits<qint64>::max() : now() - last_;
}

bool BodyMemory::Send(const QmcDedicated& change) {
  // Noted before the send and kept whatever comes of it, so an attempt that sent nothing holds up
  // the next store for a second too.
  last_ = now();
  int sent = 0;
  SendToBody([&](BodyQueue& frames) { sent = frames.Dedicated(change); }).AsUsersSend();
  return sent > 0;
}

int BodyMemory::StoreCurrent() {
  int slot = -1;
  for (int i = 0; i < kBodySlots && slot < 0; ++i)
    if (!HoldsPosition(g_sDedicated.sStoredPos[i])) slot = i;
  if (slot < 0) return -1;
  if (IsOfflineOrManualBody()) {
    g_sDedicated.sStoredPos[slot] = MemoryXYZ{0, g_sData.iZPos, g_sData.iXPos, g_sData.iYPos};
    return slot;
  }
  if (SinceLastChange() < kBodySlotSpacingMs) return -1;
  // Starts from the mirror because the two mask bits cover all four slots: the other three go out
  // with the values they have. The mirror itself is not written here.
  QmcDedicated change = g_sDedicated;
  const uint64_t m = g_sData.uiDataUsageMask;
  // An axis without its usage bit goes out as unset. With m = 0x1 the slot gets Z alone and, being
  // of kind 0, still counts as used.
  change.sStoredPos[slot] = MemoryXYZ{0, (m & 0x1) ? g_sData.iZPos : kUnsetCoordinate,
                                      (m & 0x2) ? g_sData.iXPos : kUnsetCoordinate,
                                      (m & 0x4) ? g_sData.iYPos : kUnsetCoordinate};
  change.uiDedicatedUsageMask = kStoredPositionBits;
  change.uiDedicatedUsageMask2 = 0;
  Send(change);
  return slot;
}

bool BodyMemory::DeleteSlot(int slot) {
  if (slot < 0 || slot >= kBodySlots || !HoldsPosition(g_sDedicated.sStoredPos[slot])) return false;
  if (IsOfflineOrManualBody()) {
    g_sDedicated.sStoredPos[slot] = EmptySlot();
    return true;
  }
  if (SinceLastChange() < kBodySlotSpacingMs) return false;
  QmcDedicated change = g_sDedicated;
  change.sStoredPos[slot] = EmptySlot();
  change.uiDedicatedUsageMask = kStoredPositionBits;
  change.uiDedicatedUsageMask2 = 0;
  Send(change);
  return true;
}

void BodyMemory::DeleteAll() {
  if (IsOfflineOrManualBody()) {
    for (MemoryXYZ& p : g_sDedicated.sStoredPos) p = EmptySlot();
    return;
  }
  // No slot has to be preserved, so this starts from a fresh record instead of the mirror. It
  // skips the spacing test, but Send notes the time, and a store right after it is turned down.
  QmcDedicated change;
  InitQmcDedicated(change);
  for (MemoryXYZ& p : change.sStoredPos) p = EmptySlot();
  change.uiDedicatedUsageMask = kStoredPositionBits;
  change.uiDedicatedUsageMask2 = 0;
  Send(change);
}

bool BodyMemory::ChangeKind(int slot, int kind, const QString& iniPath) {
  if (slot < 0 || slot >= kBodySlots || kind < 0 || kind > 2) return false;
  // The kind helps decide whether a slot is used: a slot with only Z set counts as free once its
  // kind becomes 1.
  g_sDedicated.sStoredPos[slot].iPosKind = kind;
  SaveTellingTheUser([&] { SaveMemory(iniPath); });
  return true;
}

bool StoreUserPosition(const QString& iniPath) {
  if (g_listMemoryXYZ.size() >= kMaxMemoryXYZ) return false;
  AddMemoryXYZ(0);
  SaveTellingTheUser([&] { SaveMemory(iniPath); });
  return true;
}

bool DeleteUserPosition(int index, const QString& iniPath) {
  if (index < 0 || index >= g_listMemoryXYZ.size()) return false;
  // Later entries move up: with index 1 removed, the former "T3" becomes "T2". An index kept from
  // before no longer fits.
  g_listMemoryXYZ.removeAt(index);
  SaveTellingTheUser([&] { SaveMemory(iniPath); });
  return true;
}

void DeleteAllUserPositions(const QString& iniPath) {
  ClearMemoryXYZ();
  SaveTellingTheUser([&] { SaveMemory(iniPath); });
}

bool ChangeUserKind(int index, int kind, const QString& iniPath) {
  if (index < 0 || index >= g_listMemoryXYZ.size() || kind < 0 || kind > 2) return false;
  g_listMemoryXYZ[index].iPosKind = kind;
  SaveTellingTheUser([&] { SaveMemory(iniPath); });
  return true;
}

LimitOutcome ApplyXYLimitChoice(int choice, const LimitEnd& then) {
  const QmcMetaData& m = g_sMetaData;
  const int x = g_sData.iXPos, y = g_sData.iYPos;
  // 10 device units are 1 um. Each new limit lies on the inner side of the
  // opposite limit of its axis, so no lower limit ever ends above its upper one.
  switch (choice) {
    case 4:
      // Upper left means the lower X and the upper Y limit. At x = 500, y = 800 they become 490
      // and 810, 1 um beyond the position, or the end of the travel range if that is nearer.
      if (!(x < m.iXSoftLimit[1] && y > m.iYSoftLimit[0])) return {};
      return {true, SetLowerUpperLimitXY(std::max(x - 10, m.iXRange[0]), std::min(y + 10, m.iYRange[1]), then)};
    case 5:
      // The mirror case: x = 500, y = 800 gives an upper X limit of 510 and a lower Y limit of
      // 790.
      if (!(x > m.iXSoftLimit[0] && y < m.iYSoftLimit[1])) return {};
      return {true, SetUpperLowerLimitXY(std::min(x + 10, m.iXRange[1]), std::max(y - 10, m.iYRange[0]), then)};
    case 6: return {true, ClearLowerUpperLimitXY(then)};
    case 7: return {true, ClearUpperLowerLimitXY(then)};
    default: return {};
  }
}

LimitOutcome ApplyZLimitChoice(int choice, const LimitEnd& then) {
  const QmcMetaData& m = g_sMetaData;
  const int z = g_sData.iZPos;
  // 100 device units are 1 um.
  switch (choice) {
    case 1:
      // A position exactly on the lower limit is turned down as well. At z = 7000 the new upper
      // limit is 7100, or 7050 if the range ends there.
      if (!(z > m.iZSoftLimit[0])) return {};
      return {true, SetUpperLimitZ(std::min(z + 100, m.iZRange[1]), then)};
    case 3: return {true, ClearUpperLimitZ(then)};
    default: return {};
  }
}

QList<double> FrameRateChoices(bool extended) {
  QList<double> rates{1.0, 3.0, 5.0};
  if (extended) rates << 10.0 << 15.0 << 30.0;
  return rates;
}

}  // namespace pads
