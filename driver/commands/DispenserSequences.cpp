/*
 * Runs the timed pump and Z sequences of the immersion dispenser and the stop that ends them. Run
 * checks who owns the busy flag and dispatches; each sequence then takes the lock, validates its
 * inputs and works through its steps, looking at the abort flag between them. Initiate and
 * Replenish end in Final, which stops the supply, returns Z and lets the absorb pump run on. Stop
 * raises the abort flag, waits for the lock and then runs Final itself, so an aborted sequence can
 * simply return and leave the tidying to it.
 */
#include "DispenserSequences.h"

#include "Ka7UsageBits.h"
#include "Logger.h"
#include "MicDeviceBase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace ka7::driver {
namespace {

constexpr const char* kDispenserHandler = "CMicDedicatedCmd::MIC_DedicatedCommand_WID";
constexpr const char* kInitiate = "CMicDedicatedCmd::WID_Initiate";
constexpr const char* kReplenish = "CMicDedicatedCmd::WID_Replenish";
constexpr const char* kDischarge = "CMicDedicatedCmd::WID_Discharge";

enum : int { kRunInitiate = 311, kRunReplenish, kRunDischarge, kStopSequence };

constexpr uint64_t kMaskZ = MIC_DATA_MASK_ZPOSITION;
constexpr uint64_t kMaskNosepiece = MIC_DATA_MASK_NOSEPIECE;
constexpr uint64_t kMaskSupply = MIC_DATA_MASK_PWSS_SWITCH;
constexpr uint64_t kMaskAbsorb = MIC_DATA_MASK_PWSA_SWITCH;
constexpr int kDispenserAccessoryBit = 36;
constexpr int32_t kReplenishZLimit = 250000;
constexpr int kSliceMs = 100;

// One input value: its default when 0 or less (where it has one), then its range.
struct Checked {
  const char* handler;
  int result = 0;
  // `reportLow` is the lower end the message names.
  int Value(int32_t given, int32_t fallback, int32_t low, int32_t high, int32_t reportLow, bool hasDefault = true) {
    // After the first failure later values pass through unchecked, so one message is logged and
    // the first error stands. Callers test `result` once, after the last value.
    if (result != 0) return given;
    // With a fallback of 7, both 0 and -3 become 7. Without a default, -1 stays -1 and fails a
    // range that starts at 0.
    const int32_t v = hasDefault && given <= 0 ? fallback : given;
    if (v < low || v > high) {
      log::Logger().Printf(-1, "%s: Range error.[%d: %d~%d]", handler, v, reportLow, high);
      result = LX_ERR_INVALIDARG;
    }
    return v;
  }
};

// Mode 2 is accepted from firmware 2.2 on; below that only 0 and 1 pass.
int RotationHigh(IProcedureBody& body) { return body.FirmwareVersion() >= 2.2 ? 2 : 1; }

}  // namespace

bool ImmersionDispenser::Handles(int id) { return id >= kRunInitiate && id <= kStopSequence; }

int ImmersionDispenser::InputCount(int id) {
  switch (id) {
    case kRunInitiate: return 7;
    case kRunReplenish: return 9;
    case kRunDischarge: return 1;
    case kStopSequence: return 2;
    default: return 0;
  }
}

int ImmersionDispenser::Run(IProcedureBody& body, int id, const int32_t* in) {
  auto& L = log::Logger();
  // Checked ahead of the input pointer and for all four ids, so a flag held by another client
  // decides the result even when `in` is null.
  if (body.BusyOwnedByOther()) {
    L.Printf(-1, "Ka7Busy was set by another client...");
    return MIC_RESULT_UNAVAILABLE;
  }
  if (!in) {
    L.Printf(-1, "%s: InParam is null, Ret = %d", kDispenserHandler, LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  switch (id) {
    case kRunInitiate:
    case kRunReplenish: {
      // The value found is put back afterwards rather than 0, so a flag that was already set stays
      // set. The sequences report failures by return value, so the restore follows their early
      // returns as well. Discharge leaves the flag alone.
      int32_t before = 0;
      body.ReadBusy(&before);
      body.SetBusy(1);
      const int r = id == kRunInitiate ? Initiate(body, in) : Replenish(body, in);
      body.SetBusy(before);
      return r;
    }
    case kRunDischarge:
      return Discharge(body, in);
    case kStopSequence:
      return Stop(body, in[0], in[1]);
    default:
      return MIC_RESULT_NOT_FOUND;
  }
}

// Only reads the flag. Stop clears it once it has the lock, so every later check in the same
// sequence sees the request too.
bool ImmersionDispenser::Aborted() {
  if (!abort_) return false;
  log::Logger().Printf(-1, " WID sequence: Abort request.");
  return true;
}

// Each sequence calls this with the lock held. Initiate reports a refusal with its own code, the
// other two with the general failure.
int ImmersionDispenser::Begin(IProcedureBody& body, WidSequenceKind kind, KindScope& scope) {
  auto& L = log::Logger();
  const int refusal = kind == kWidInitiate ? kWidResultMissingOrRunning : MIC_RESULT_UNAVAILABLE;
  if (const int running = kind_; running != kWidNone) {
    L.Printf(-1, " error: WID is running(%d).", running);
    return refusal;
  }
  // Set only after the running check: a refused call must not have its scope reset a kind it did
  // not set. If the accessory is missing, the scope takes the kind back on return.
  scope.Set(kind);
  if (!(body.AccessoryMask() & (uint64_t{1} << kDispenserAccessoryBit))) {
    L.Printf(-1, " error: WID is not mounted.");
    return refusal;
  }
  return 0;
}

// A failed read gives position 0, which the range 1 to 8 rejects, so an unknown objective is
// refused like an unsuitable one.
int ImmersionDispenser::CheckObjective(IProcedureBody& body) {
  MIC_DATA now = FreshDataRecord(kMaskNosepiece);
  const int read = body.ReadStatus(kMaskNosepiece, &now);
  MIC_METADATA meta;
  const bool haveMeta = body.Metadata(&meta);
  const int position = read == 0 ? now.iNOSEPIECE : 0;
  if (position < 1 || position > 8 || !haveMeta || MetadataFacts::ObjectiveCount(meta, position) < 2) {
    log::Logger().Printf(-1, " Error: Objective is not supported WID");
    return LX_ERR_INVALIDARG;
  }
  return 0;
}

int ImmersionDispenser::Wait(IProcedureBody& body, int ms) {
  // A wait of 250 ms sleeps 100, 100 and 50. Only the sleeps are counted, so the time spent on
  // status reads comes on top. The flag is tested before each sleep, not after the last one.
  for (int t = ms; t > 0; t -= kSliceMs) {
    if (Aborted()) return kWidResultAborted;
    MIC_DATA pumps = FreshDataRecord(kMaskSupply | kMaskAbsorb);
    // A failed read does not count as a stopped pump; the wait goes on.
    if (body.ReadStatus(kMaskSupply | kMaskAbsorb, &pumps) == 0 && pumps.iPWSA_Switch == 0) {
      // Nothing takes the water away any more: the supply must not run on alone.
      log::Logger().Printf(-1, " WID sequence: Abort request.");
      if (pumps.iPWSS_Switch != 0) {
        log::Logger().Printf(-1, " WID sequence: absorb pump stopped, supply pump stop");
        Pumps(body, kMaskSupply, 0, 0, 0, 0);
      }
      return kWidResultAborted;
    }
    body.Sleep(std::min(t, kSliceMs));
  }
  return 0;
}

// The mask selects which pump the record addresses; callers pass zeros for the other one.
int ImmersionDispenser::Pumps(IProcedureBody& body, uint64_t mask, int supply, int supplySpeed, int absorb,
                              int absorbSpeed) {
  MIC_DATA r = FreshDataRecord(mask);
  r.iPWSS_Switch = supply;
  r.iPWSS_Speed = supplySpeed;
  r.iPWSA_Switch = absorb;
  r.iPWSA_Speed = absorbSpeed;
  return body.DataSet(r);
}

int ImmersionDispenser::MoveZ(IProcedureBody& body, int target, int speed) {
  MIC_DATA r = FreshDataRecord(kMaskZ);
  r.iZPOSITION = target;
  r.iZSpeed = speed;
  r.iZTolerance = 9;
  return body.DataSet(r);
}

// Remembers where Z stands so that Final can return to it. The sequences ignore the result: a
// failed read leaves keptZ_ at 0, which Final takes as no position to return to.
int ImmersionDispenser::KeepCurrentZ(IProcedureBody& body) {
  MIC_DATA now = FreshDataRecord(kMaskZ);
  const int r = body.ReadStatus(kMaskZ, &now);
  // The record is sent back later as a data set, so its mask must name Z alone whatever the read
  // left there.
  now.uiDataUsageMask = kMaskZ;
  keptRecord_ = now;
  keptZ_ = r == 0 ? now.iZPOSITION : 0;
  return r;
}

int ImmersionDispenser::SendRotation(IProcedureBody& body, int mode) {
  char text[32];
  std::snprintf(text, sizeof text, "131C,%d", mode);
  return body.SendText(text);
}

int ImmersionDispenser::Initiate(IProcedureBody& body, const int32_t* v) {
  auto& L = log::Logger();
  std::lock_guard<std::timed_mutex> hold(lock_);
  // Declared after the lock guard and so destroyed before it: the kind is back to none by the time
  // the next sequence can get the lock.
  KindScope scope(kind_);
  if (int r = Begin(body, kWidInitiate, scope); r != 0) return r;
  int supplyDefault = 2, absorbDefault = 20;
  body.PumpDefaultSpeeds(&supplyDefault, &absorbDefault);
  Checked c{kInitiate};
  const int rotation = c.Value(v[0], 0, 0, RotationHigh(body), 0, false);
  const int zSpeed = c.Value(v[1], 7, 1, 19, 1);
  const int supplySpeed = c.Value(v[2], supplyDefault, 1, 25, 1);
  const int absorbSpeed = c.Value(v[3], absorbDefault, 1, 75, 1);
  const int delay = c.Value(v[4], 5000, 1, 999999, 1);
  const int supplyTime = c.Value(v[5], 180000, 1, 999999, 1);
  // The last input is a total that includes the supply time: 200000 with a supply time of 180000
  // leaves 20000 ms for the absorb pump. A total of 0 gives -180000 and so the default of 5000.
  int remaining = v[6] - supplyTime;
  if (remaining < 0) remaining = 5000;
  remaining = c.Value(remaining, 0, 0, 999999, 0, false);
  if (c.result != 0) return c.result;
  // The absorb pump must be set faster than the supply: the initial values 2 and 20 pass, 20 and
  // 20 are refused. Nothing has been sent to the device up to here.
  if (supplySpeed >= absorbSpeed) return LX_ERR_INVALIDARG;
  if (int r = CheckObjective(body); r != 0) return r;

  L.Printf(1, " WID Initiate step1: SET_NOSEPIECE_ROTATION(%d)", rotation);
  if (int r = SendRotation(body, rotation); r != 0) return r;
  if (Aborted()) return kWidResultAborted;
  L.Printf(1, " WID Initiate step2: Absorb pump start(Speed:%d)", absorbSpeed);
  // The absorb pump has to run before the first Wait, which would otherwise read it as stopped and
  // end the sequence.
  if (int r = Pumps(body, kMaskAbsorb, 0, 0, 1, absorbSpeed); r != 0) return r;
  if (Aborted()) return kWidResultAborted;
  L.Printf(1, " WID Initiate step3: Z move to 0.(Speed:%d)", zSpeed);
  // Must come before the move to 0, or the position to return to would be lost.
  KeepCurrentZ(body);
  if (int r = MoveZ(body, 0, zSpeed); r != 0) return r;
  if (Aborted()) return kWidResultAborted;
  L.Printf(1, " WID Initiate step4: Start supply pump after %dms.", delay);
  if (int r = Wait(body, delay); r != 0) return r;
  L.Printf(1, " WID Initiate step5: Supply pump start(Speed:%d)", supplySpeed);
  if (int r = Pumps(body, kMaskSupply, 1, supplySpeed, 0, 0); r != 0) return r;
  if (Aborted()) return kWidResultAborted;
  L.Printf(1, " WID Initiate step6: Stop supply pump after %dms.", supplyTime);
  if (int r = Wait(body, supplyTime); r != 0) return r;
  // The result of the final step is not passed on; the sequence counts as done once the supply
  // time has run.
  Final(body, remaining);
  return 0;
}

// Works like Initiate, with an optional bubble removal at a raised Z before the main supply run.
int ImmersionDispenser::Replenish(IProcedureBody& body, const int32_t* v) {
  auto& L = log::Logger();
  std::lock_guard<std::timed_mutex> hold(lock_);
  KindScope scope(kind_);
  if (int r = Begin(body, kWidReplenish, scope); r != 0) return r;
  MIC_METADATA meta;
  int32_t zLower = 0, zUpper = 0;
  // The limit equals the largest bubble Z accepted below, so any Z that passes the check lies
  // within the upper end of the range.
  if (!body.Metadata(&meta) || !MetadataFacts::ZRange(meta, &zLower, &zUpper) || zUpper < kReplenishZLimit) {
    L.Printf(-1, " error: It can not be executed because the limit is less than %d.", kReplenishZLimit);
    return MIC_RESULT_UNAVAILABLE;
  }
  int supplyDefault = 2, absorbDefault = 20;
  body.PumpDefaultSpeeds(&supplyDefault, &absorbDefault);
  Checked c{kReplenish};
  const int rotation = c.Value(v[0], 0, 0, RotationHigh(body), 0, false);
  const int zSpeed = c.Value(v[1], 7, 1, 19, 1);
  const int bubbleZ = c.Value(v[2], 250000, 1, 250000, 0);
  const int bubbleTime = c.Value(v[3], 500, 1, 10000, 0);
  const int supplySpeed = c.Value(v[4], supplyDefault, 1, 25, 1);
  const int absorbSpeed = c.Value(v[5], absorbDefault, 1, 75, 1);
  const int delay = c.Value(v[6], 1000, 1, 999999, 1);
  const int supplyTime = c.Value(v[7], 10000, 1, 999999, 1);
  int remaining = v[8] - supplyTime;
  if (remaining < 0) remaining = 5000;
  remaining = c.Value(remaining, 0, 0, 999999, 0, false);
  if (c.result != 0) return c.result;
  if (supplySpeed >= absorbSpeed) return LX_ERR_INVALIDARG;
  if (int r = CheckObjective(body); r != 0) return r;

  L.Printf(1, " WID Replenish step1: SET_NOSEPIECE_ROTATION(%d)", rotation);
  if (int r = SendRotation(body, rotation); r != 0) return r;
  if (Aborted()) return kWidResultAborted;
  L.Printf(1, " WID Replenish step2: Absorb pump start(Speed:%d)", absorbSpeed);
  if (int r = Pumps(body, kMaskAbsorb, 0, 0, 1, absorbSpeed); r != 0) return r;
  if (Aborted()) return kWidResultAborted;
  KeepCurrentZ(body);
  // Times of 1 to 15 ms skip the bubble removal. An input of 0 does not, because it has already
  // become the default of 500.
  if (bubbleTime >= 16) {
    L.Printf(1, " WID Replenish step3: Bubble_removal, Z move to %d.(Speed:%d)", bubbleZ, zSpeed);
    if (int r = MoveZ(body, bubbleZ, zSpeed); r != 0) return r;
    if (Aborted()) return kWidResultAborted;
    L.Printf(1, " WID Replenish step4: Bubble_removal, Supply pump start(Speed:%d)", supplySpeed);
    if (int r = Pumps(body, kMaskSupply, 1, supplySpeed, 0, 0); r != 0) return r;
    if (Aborted()) return kWidResultAborted;
    L.Printf(1, " WID Replenish step5: Bubble_removal, Stop supply pump after %dms.", bubbleTime);
    if (int r = Wait(body, bubbleTime); r != 0) return r;
    L.Printf(1, " WID Replenish step6: Bubble_removal, Supply pump stop.");
    // The supply is off while Z travels to 0 and during the delay; step 8 starts it again.
    if (int r = Pumps(body, kMaskSupply, 0, supplySpeed, 0, 0); r != 0) return r;
    if (Aborted()) return kWidResultAborted;
  }
  // Runs with or without the bubble removal, since the main supply run takes place at Z 0.
  if (int r = MoveZ(body, 0, zSpeed); r != 0) return r;
  if (Aborted()) return kWidResultAborted;
  L.Printf(1, " WID Replenish step7: Start supply pump after %dms.", delay);
  if (int r = Wait(body, delay); r != 0) return r;
  L.Printf(1, " WID Replenish step8: Supply pump start(Speed:%d)", supplySpeed);
  if (int r = Pumps(body, kMaskSupply, 1, supplySpeed, 0, 0); r != 0) return r;
  if (Aborted()) return kWidResultAborted;
  L.Printf(1, " WID Replenish step9: Stop supply pump after %dms.", supplyTime);
  if (int r = Wait(body, supplyTime); r != 0) return r;
  Final(body, remaining);
  return 0;
}

// Needs neither an objective check nor the Z range, as it does not move Z.
int ImmersionDispenser::Discharge(IProcedureBody& body, const int32_t* v) {
  auto& L = log::Logger();
  std::lock_guard<std::timed_mutex> hold(lock_);
  KindScope scope(kind_);
  if (int r = Begin(body, kWidDischarge, scope); r != 0) return r;
  // A Z kept by an earlier sequence must not be returned to by a stop of this one.
  keptZ_ = 0;
  int supplyDefault = 2, absorbDefault = 20;
  body.PumpDefaultSpeeds(&supplyDefault, &absorbDefault);
  Checked c{kDischarge};
  const int pumpTime = c.Value(v[0], 90000, 1, 999999, 1);
  if (c.result != 0) return c.result;
  // Discharge has no speed input: both pumps run at the absorb default.
  const int speed = absorbDefault;

  L.Printf(1, " WID Discharge step1: Pump start(Speed:%d)", speed);
  // One data set switches both pumps. The supply switch gets 2 here, where the other sequences
  // send 1.
  if (int r = Pumps(body, kMaskSupply | kMaskAbsorb, 2, speed, 1, speed); r != 0) return r;
  if (Aborted()) return kWidResultAborted;
  L.Printf(1, " WID Discharge step2: Stop pump after %dms.", pumpTime);
  if (int r = Wait(body, pumpTime); r != 0) return r;
  // The result of the pump stop is dropped so that the rotation is sent in any case; the caller
  // gets the result of the rotation.
  L.Printf(1, " WID Discharge step3: Pump stop");
  (void)Pumps(body, kMaskSupply | kMaskAbsorb, 0, speed, 0, speed);
  L.Printf(1, " WID Discharge step4: SET_NOSEPIECE_ROTATION(1)");
  return SendRotation(body, 1);
}

// Called with the lock held, by a sequence at its end or by Stop. The supply goes off first, then
// Z returns, and the absorb pump stops last so that it can take away what is left.
int ImmersionDispenser::Final(IProcedureBody& body, int timeMs) {
  auto& L = log::Logger();
  // The exchange uses the request up, so it applies to one final step only.
  if (dropKeptZ_.exchange(false)) keptZ_ = 0;
  MIC_DATA pumps = FreshDataRecord(kMaskSupply | kMaskAbsorb);
  int result = body.ReadStatus(kMaskSupply | kMaskAbsorb, &pumps);
  const bool supplyWasOn = result == 0 && pumps.iPWSS_Switch != 0;
  if (supplyWasOn) {
    L.Printf(1, " WID sequence final: Supply pump stop");
    result = Pumps(body, kMaskSupply, 0, pumps.iPWSS_Speed, 0, 0);
  }
  // The time spent on the Z return counts towards the run-on: with 5000 ms and a return of 1200
  // ms, 3800 ms remain.
  int t = timeMs;
  if (keptZ_ > 0) {
    L.Printf(1, " WID sequence final: Z move to %d.", keptRecord_.iZPOSITION);
    const int64_t started = body.NowMs();
    MIC_METADATA meta;
    int32_t zLower = 0, zUpper = 0;
    MIC_DATA back = keptRecord_;
    back.uiDataUsageMask = kMaskZ;
    back.iZSpeed = 7;
    back.iZTolerance = 0;
    // A range never read (empty) clamps nothing.
    if (body.Metadata(&meta) && MetadataFacts::ZRange(meta, &zLower, &zUpper) && zUpper > zLower)
      back.iZPOSITION = std::min(keptRecord_.iZPOSITION, zUpper);
    // Only the clamped copy is set: setting the kept record again would undo the clamp.
    (void)body.DataSet(back);
    t -= static_cast<int>(body.NowMs() - started);
  }
  // `result` comes from the status read or from stopping the supply. If either failed, the absorb
  // pump is left as it is.
  if (result == 0 && pumps.iPWSA_Switch != 0) {
    // The run-on applies only if the supply was still on; otherwise the absorb pump stops at once.
    if (supplyWasOn) {
      L.Printf(1, " WID sequence final: Stop absorb pump after %dms.", t);
      for (; t > 0; t -= kSliceMs) {
        // An abort cuts only the run-on short; the pump is still switched off below.
        if (abort_) {
          L.Printf(-1, " WID sequence: Abort request.");
          break;
        }
        MIC_DATA now = FreshDataRecord(kMaskAbsorb);
        if (body.ReadStatus(kMaskAbsorb, &now) == 0 && now.iPWSA_Switch == 0) break;
        body.Sleep(std::min(t, kSliceMs));
      }
    }
    L.Printf(1, " WID sequence final: Absorb pump stop");
    result = Pumps(body, kMaskAbsorb, 0, 0, 0, pumps.iPWSA_Speed);
  }
  // Clears the position so that a later final step does not move Z a second time.
  keptZ_ = 0;
  return result;
}

int ImmersionDispenser::Stop(IProcedureBody& body, int keepZ, int timeMs) {
  const int running = kind_;
  // With no sequence running, the stop succeeds without touching the pumps or Z.
  if (running == kWidNone) return 0;
  // Set before the abort flag, so a sequence that sees the abort cannot reach its final step
  // without this request.
  if (keepZ != 0) dropKeptZ_ = true;
  int t = timeMs > 0 ? timeMs : 5000;
  // Discharge keeps no Z and needs no run-on, so both inputs are overridden.
  if (running == kWidDischarge) {
    dropKeptZ_ = true;
    t = 0;
  }
  abort_ = true;
  std::unique_lock<std::timed_mutex> hold(lock_, std::defer_lock);
  // The sequence holds the lock until it returns, so getting it means the sequence has ended. On a
  // timeout both requests are withdrawn and the final step is not run, as the sequence still owns
  // the pumps.
  if (!hold.try_lock_for(std::chrono::milliseconds(kStopLockWaitMs))) {
    abort_ = false;
    dropKeptZ_ = false;
    log::Logger().Printf(-1, "CMicDedicatedCmd::WID_Stop: the running sequence did not end within %d ms.",
                         kStopLockWaitMs);
    return MIC_RESULT_UNAVAILABLE;
  }
  // Cleared before Final, whose run-on loop would otherwise break off at its first slice.
  abort_ = false;
  Final(body, t);
  dropKeptZ_ = false;
  return 0;
}

}  // namespace ka7::driver
