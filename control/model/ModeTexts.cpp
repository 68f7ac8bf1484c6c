// Kept apart: the mode-entry text asks the mode rules whether the entry
// requests a unit.
#include "ModeRequests.h"
#include "SystemRequests.h"

QString GetTextOrUnset(const QmcModeEntry& entry) {
  return HasAnyDeviceRequest(entry) ? entry.sName : QStringLiteral("(Unset)");
}
