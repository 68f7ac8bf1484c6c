/*
 * Polls the body through AccessoryIo until units that move on their own have come to rest, and
 * reads values that belong to such waits. The loops are bounded by a step budget, a table size or
 * a poll count, and the waits also stop when the device closes or becomes unavailable.
 * WaitAccessoriesMoving keeps its error count with the caller, and RecordZTrace passes that count
 * on when it ends with such a wait.
 */
#include "AccessoryWaits.h"

#include "Logger.h"

#include <algorithm>
#include <cstdio>

namespace ka7::driver {

void WaitAccessoriesMoving(AccessoryIo& io, int* errors, bool preV11Bits) {
  auto& L = log::Logger();
  // At the maximum the message is logged once and the counter is moved past it, so later calls
  // return silently without waiting.
  if (*errors == kAccessoryWaitMaxErrors) {
    L.Printf(-1, " WaitForMovingOf_Accessory: Error counter exceeds the maximum.");
    *errors = kAccessoryWaitMaxErrors + 1;
    return;
  }
  if (*errors > kAccessoryWaitMaxErrors || io.Closing()) return;
  int budget = kAccessoryWaitBudget;
  for (;;) {
    if (!io.Available()) break;
    uint8_t area[kDeviceAreaSize];
    io.Snapshot(area);
    const uint8_t* p2 = area + kAreaPage2;
    const int m58 = preV11Bits ? p2[page2::Moving] : (p2[page2::Moving] & 1);
    const int m59 = preV11Bits ? p2[page2::Moving + 1] : 0;
    // Older firmware: a moving stage does not use up the budget.
    if (!(preV11Bits && (p2[page2::Moving + 1] & 3))) --budget;
    if ((m58 | m59) == 0 || budget < 0) break;
    L.Printf(10, " Accessory is moving...[Step:%d , 0x%X, 0x%X]", kAccessoryWaitBudget + 1 - budget, m58, m59);
    io.WaitStatusChange(500);
    if (io.Closing()) break;
  }
  // Only a used-up budget counts as an error; closing or an unavailable body does not by itself.
  if (budget <= 0) ++*errors;
}

void RecordZTrace(AccessoryIo& io, ZTraceTable* t, int traceSetting, int* errors) {
  io.Sleep(16);
  t->count = 0;
  const int64_t start = io.Micros();
  // At most 5999 samples: the table always ends with an unused entry.
  while (t->count < kZTraceEntries - 1) {
    int32_t v[2] = {};
    // A failed query ends the trace just as a zero second value does, and the samples taken so far
    // are kept.
    if (io.Query("D9A0", 2, v) != 0 || v[1] == 0) break;
    const int64_t us = io.Micros() - start;
    t->entries[t->count] = {static_cast<int32_t>(std::clamp<int64_t>(us, INT32_MIN, INT32_MAX)), v[0]};
    ++t->count;
    if (traceSetting >= 9) io.Sleep(10);
  }
  for (int i = t->count; i < kZTraceEntries; ++i) t->entries[i] = {-1, kZTraceUnusedZ};
  io.RequestStatus(0, 0);
  WaitAccessoriesMoving(io, errors, true);
}

int WaitZlkOffset(AccessoryIo& io, const ZlkOffsetTarget& t) {
  if (t.position < t.rangeMin || t.position > t.rangeMax || t.objectiveWord == 1) return 0;
  if (io.Send("21FF,C9,-1") == 0) return 1;
  // Waits about two seconds at most; the result is 1 even if the bit never clears.
  for (int i = 0; i < 20 && !io.Closing() && io.Available(); ++i) {
    io.Sleep(100);
    io.RequestStatus(1, 0);  // the 100 ms sleep paces the polls
    uint8_t area[kDeviceAreaSize];
    io.Snapshot(area);
    if (!(area[kAreaPage3 + 14] & 2)) break;
  }
  return 1;
}

void ReadProgrammableButtonValues(AccessoryIo& io, int controllerType, double version, ProgrammableButtons* b) {
  const int buttons = controllerType == 13 ? 1 : 8;
  char text[32];
  for (int i = 1; i <= buttons; ++i) {
    std::snprintf(text, sizeof text, "0B10,%d", i);
    int32_t v = 0;
    // A failed read skips this button only, and the others are still read.
    if (io.Query(text, 1, &v) != 0) continue;
    b->job[i - 1] = v;
    if (v != 0) b->jobIdMask |= 1u << (i - 1);
    else b->jobIdMask &= ~(1u << (i - 1));
  }
  if (controllerType == 13 || version < 1.2) return;
  int32_t v[8] = {};
  if (io.Query("0B28", 8, v) != 0) return;
  for (int k = 0; k < 8; ++k) {
    // The reply is inverted: zero means enabled and sets the bit.
    if (v[k] == 0) b->enableMask |= 1u << k;
    else b->enableMask &= ~(1u << k);
  }
}

}  // namespace ka7::driver
