#pragma once
// The simulated body's settings files written before the program starts, as
// the set-up program's "Reset sim data" writes them: the sample body of a
// controller type (11 the Ka7-E, 13 the Ka7-A), then changed by `adjust` for a
// test that needs another unit mounted.
#include <functional>

#include "SampleBody.h"
#include "SimData.h"
#include "SimLayout.h"

inline bool WriteSampleBodySettings(int controllerType,
                                    const std::function<void(ka7::sim::CKa7SimData&)>& adjust = {}) {
  // As the simulator's first run: its defaults, the sample body over them.
  ka7::sim::CKa7SimData store;
  store.SetDefaults();
  store.ControllerType = controllerType;
  ka7::sim::ApplySampleBody(store, controllerType);
  // No files yet: the load keeps what the sample wrote and takes the defaults for the rest.
  store.LoadSettings();
  if (adjust) adjust(store);
  store.SaveSettings();
  return !ka7::sim::HasNoSettingsFiles(store);
}

// An equipment code of the simulated body's record (slot = equipment item + 1).
inline void SetSimulatedEquipment(ka7::sim::CKa7SimData& store, int slot, const char* code) {
  uint8_t text[9] = {};
  for (int i = 0; i < 8 && code[i]; ++i) text[i] = static_cast<uint8_t>(code[i]);
  store.SetImgBytes(ka7::sim::img::ManualUnits + ka7::sim::img::ManualUnitSize * slot, text, sizeof text);
}
