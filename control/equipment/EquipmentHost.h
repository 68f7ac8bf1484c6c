#pragma once
// What the equipment editor needs of the main window besides the form switch
// and message boxes (MainWindowServices) and the sends (MicSendService): the
// settings form's dedicated edit copy it starts from, and the link's control
// modes recomputed after the part codes changed. The main window installs
// one; tests install a fake. Without one the editor starts from the mirror.
#include "QmcDedicated.h"

class EquipmentHost {
 public:
  virtual ~EquipmentHost() = default;
  virtual QmcDedicated SettingsFormDedicated() const = 0;
  virtual void ApplyControlStateForItem(int item) = 0;
};

// Not owned; nullptr (the default) means no main window.
void SetEquipmentHost(EquipmentHost* host);
EquipmentHost* GetEquipmentHost();
