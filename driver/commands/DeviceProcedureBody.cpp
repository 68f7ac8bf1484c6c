/*
 * Fills in the members of the procedure body that take more than one forwarded call: text answers,
 * the busy flag, the clock and the wait for the ZLK unit. The wait polls ReadStatus until the
 * reading settles, then asks the command layer for Z, so its result joins two sources. The busy
 * methods fetch the device object on each call and cope with there being none.
 */
#include "DeviceProcedureBody.h"

#include "Ka7UsageBits.h"
#include "Logger.h"
#include "OrvelDevice.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace ka7::driver {
namespace {

constexpr uint64_t kZlkAccessory = 0x200;
constexpr uint64_t kUnitReading =
    MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_ZLK_SWITCH | MIC_DATA_MASK_ZLK_OFFSET | MIC_DATA_MASK_ZLK_STATUS;
constexpr int kPollMs = 50;
// A reading unchanged this long counts as settled (the body moves Z in steps of 250 ms).
constexpr int kSettleMs = 300;
constexpr int32_t kInPositionBit = 0x0002;

}  // namespace

int DeviceProcedureBody::GetText(const std::string& text, std::string* answer) {
  std::u16string wide;
  const int r = base_.GetCommand(Widen(text).c_str(), &wide);
  *answer = log::Narrow(wide.c_str());
  return r;
}

// Without the accessory bit this returns 0 and leaves the outputs untouched, so callers must
// initialise them. Running out of time is not an error either: the loop just ends and the last
// reading is returned.
int DeviceProcedureBody::WaitForZlk(int ms, int32_t* status, int32_t* offset, int32_t* z, int32_t* sw) {
  if (!(device_.GetAccessoryMask() & kZlkAccessory)) return 0;
  const int wait = ms > 0 ? ms : 5000;
  // Settled: the reading has not changed for a while, and a unit that is on
  // reports itself in position.
  MIC_DATA last = FreshDataRecord(kUnitReading);
  bool haveLast = false;
  int64_t since = NowMs();
  const int64_t end = since + wait;
  while (NowMs() < end) {
    MIC_DATA now = FreshDataRecord(kUnitReading);
    if (ReadStatus(kUnitReading, &now) == 0) {
      const bool same = haveLast && now.iZLK_SWITCH == last.iZLK_SWITCH && now.iZLK_OFFSET == last.iZLK_OFFSET &&
                        now.iZPOSITION == last.iZPOSITION && now.iZLK_STATUS == last.iZLK_STATUS;
      // The first good reading counts as a change too, so settling takes at least kSettleMs from
      // there. A failed read neither restarts nor advances the comparison.
      if (!same) since = NowMs();
      last = now;
      haveLast = true;
      const bool inPosition = now.iZLK_SWITCH == 0 || (now.iZLK_STATUS & kInPositionBit) != 0;
      if (same && inPosition && NowMs() - since >= kSettleMs) break;
    }
    Sleep(kPollMs);
  }
  MIC_DATA now = FreshDataRecord(kUnitReading);
  const int r = ReadStatus(kUnitReading, &now);
  if (r != 0) return r;
  // A Z answered by the device replaces the one from ReadStatus; if the query fails, the
  // ReadStatus value stands and the call still succeeds.
  int32_t d9a0[4] = {};
  if (base_.GetCommandValues("D9A0", 1, d9a0) == 0) now.iZPOSITION = d9a0[0];
  *status = now.iZLK_STATUS;
  *offset = now.iZLK_OFFSET;
  *z = now.iZPOSITION;
  *sw = now.iZLK_SWITCH;
  return 0;
}

int DeviceProcedureBody::SetBusy(int value) {
  COrvelDevice* d = base_.device();
  return d ? d->SetKa7Busy(value) : MIC_RESULT_UNAVAILABLE;
}

int DeviceProcedureBody::ReadBusy(int32_t* value) {
  int v = 0;
  COrvelDevice* d = base_.device();
  const int r = d ? d->ReadBusyFlag(&v) : MIC_RESULT_UNAVAILABLE;
  *value = v;
  return r;
}

bool DeviceProcedureBody::BusyOwnedByOther() {
  COrvelDevice* d = base_.device();
  return d && d->BusyOwnedByOther();
}

void DeviceProcedureBody::Sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t DeviceProcedureBody::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace ka7::driver
