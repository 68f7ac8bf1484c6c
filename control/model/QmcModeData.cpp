/*
 * Resets mode entries and whole mode records to the "not set" defaults of their types and names
 * the eight entries. Clearing the masks is a separate step that keeps the values.
 */
#include "QmcModeData.h"

namespace {
QmcModeData MakeInitialModes() {
  QmcModeData record;
  InitQmcModeData(record);
  return record;
}
}  // namespace

QmcModeData g_sMode = MakeInitialModes();

void InitQmcModeEntry(QmcModeEntry& entry) { entry = QmcModeEntry{}; }

void InitQmcModeData(QmcModeData& record) {
  record.uiDataUsageMask = 0;
  for (int n = 1; n <= 8; ++n) {
    InitQmcModeEntry(record.sEntry[n - 1]);
    record.sEntry[n - 1].sName = QStringLiteral("MD%1.").arg(n);
  }
}

void ClearModeEntryMasks(QmcModeData& record) {
  for (auto& entry : record.sEntry) entry.uiDataUsageMask = 0;
}
