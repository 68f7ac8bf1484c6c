#pragma once
// The simulated body's settings files written before the program starts: the
// Ka7-E sample as the simulator's first run writes it, or a body as a user sets
// it up in the set-up program, through that program's own dialog and store
// code; then changed by `adjust` for a test that needs another unit mounted.
#include <QPushButton>
#include <QTest>

#include <functional>

#include "SampleBody.h"
#include "SetupDialog.h"
#include "SimData.h"
#include "SimLayout.h"

// The set-up program as a user runs it on the settings in the private home:
// the body type chosen in its device list (11 Ka7-E, 13 Ka7-A), "Reset sim
// data" pressed when `reset` (the type's sample body), then OK; the program's
// teardown saves once more. False when a control is missing or no settings
// file was written.
inline bool WriteWithSetupProgram(int controllerType, bool reset,
                                  const std::function<void(ka7::sim::CKa7SimData&)>& adjust = {}) {
  ka7::sim::CKa7SimData store;
  store.SetDefaults();
  {
    ka7::simsetup::CSetupDialog dialog(store, 0);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) return false;
    QComboBox* device = dialog.deviceList();
    const int wanted = device->findData(controllerType);
    if (wanted < 0) return false;
    // The keys a user presses on the list; each choice is taken as it is made.
    while (device->currentIndex() < wanted) QTest::keyClick(device, Qt::Key_Down);
    while (device->currentIndex() > wanted) QTest::keyClick(device, Qt::Key_Up);
    auto press = [&](const char* text) {
      for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == QLatin1String(text)) {
          QTest::mouseClick(b, Qt::LeftButton);
          return true;
        }
      return false;
    };
    if (reset && !press("Reset sim data")) return false;
    if (!press("OK")) return false;
  }
  if (store.SettingsLoaded == 1) store.SaveSettings();
  if (adjust) {
    adjust(store);
    store.SaveSettings();
  }
  return !ka7::sim::HasNoSettingsFiles(store);
}

// The sample body of a controller type: the Ka7-E (11) as the simulator's first
// run writes it; the Ka7-A (13) as the set-up program writes it when a user
// chooses "Ka7-A", presses "Reset sim data" and OK (its rows then hold only
// the units a Ka7-A can have).
inline bool WriteSampleBodySettings(int controllerType,
                                    const std::function<void(ka7::sim::CKa7SimData&)>& adjust = {}) {
  if (controllerType != ka7::sim::kBodyE) return WriteWithSetupProgram(controllerType, true, adjust);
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
