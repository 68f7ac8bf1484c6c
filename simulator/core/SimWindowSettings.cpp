/*
 * Turns operator choices into writes on the shared data store and gathers them back into one view.
 * No setting is cached here, so a later Read picks up whatever the store then holds, including
 * changes made elsewhere. Setters that touch live state or availability also signal a change; the
 * others only store their value.
 */
#include "SimWindowSettings.h"

namespace ka7::sim {

// Each field is a separate store access with no lock held here across them, so a concurrent change
// can leave old and new values mixed in one view.
SimWindowSettingsView CKa7SimWindowSettings::Read() const {
  SimWindowSettingsView v;
  v.isAvailable = store_.IsAvailable;
  v.simulateIOTrigger = store_.SimulateIOTrigger;
  v.injectErrorCount = store_.Img(img::InjectErrorCount);
  v.injectErrorCode = store_.Img(img::InjectErrorCode);
  v.noResponse = store_.Img(img::NoResponse);
  v.xyKnobSpeed = store_.Live(lv::st::XYKnobSpeed);
  v.startSwitch = store_.Live(lv::st::StartSwitch);
  v.stopSwitch = store_.Live(lv::st::StopSwitch);
  return v;
}

void CKa7SimWindowSettings::SetAvailable(bool on) {
  store_.IsAvailable = on ? 1 : 0;
  // Wakes the status wait, which then sees the body gone (or back).
  store_.SignalChange(false);
}

void CKa7SimWindowSettings::SetSimulateIOTrigger(bool on) { store_.SimulateIOTrigger = on ? 1 : 0; }

bool CKa7SimWindowSettings::SetInjectedError(int number, int count) {
  // A count of 0 passes: (3, 0) stores number 3 with no refusals pending, while (10, 1) and (3,
  // -1) are refused.
  if (number < kFirstInjectableError || number > kLastInjectableError || count < 0) {
    SimLog("refused to inject error %d %d times: the number must be %d to %d", number, count,
           kFirstInjectableError, kLastInjectableError);
    return false;
  }
  // The number first: a worker that takes the count must find the new number.
  store_.SetImg(img::InjectErrorCode, number);
  store_.SetImg(img::InjectErrorCount, count);
  return true;
}

void CKa7SimWindowSettings::SetNoResponse(bool on) { store_.SetImg(img::NoResponse, on ? 1 : 0); }

bool CKa7SimWindowSettings::SetXYKnobSpeed(int speed) {
  if (speed != kKnobNormal && speed != kKnobLow) {
    SimLog("refused XY knob speed %d: it must be %d or %d", speed, kKnobNormal, kKnobLow);
    return false;
  }
  // Stored before the signal, so that a woken waiter finds the new speed.
  store_.SetLive(lv::st::XYKnobSpeed, speed);
  store_.SignalChange(false);
  return true;
}

void CKa7SimWindowSettings::SetStartSwitch(bool on) {
  store_.SetLive(lv::st::StartSwitch, on ? 1 : 0);
  store_.SignalChange(false);
}

// Independent of the start switch: neither setter clears the other, so both can be on.
void CKa7SimWindowSettings::SetStopSwitch(bool on) {
  store_.SetLive(lv::st::StopSwitch, on ? 1 : 0);
  store_.SignalChange(false);
}

}  // namespace ka7::sim
