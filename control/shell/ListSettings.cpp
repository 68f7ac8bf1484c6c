#include "ListSettings.h"

// The list-valued groups come with the state model's records; until then
// nothing is read or written.
bool LoadButtonSettings(const QString&) { return false; }
bool LoadCustomCheck(const QString&) { return false; }
bool LoadMemory(const QString&) { return false; }
bool LoadUserFunction(const QString&) { return false; }
bool LoadMicData(const QString&, QmcData&, QmcMetaData&, QmcDedicated&, QmcModeData&) { return false; }
bool LoadSysData(const QString&, QmcDedicated&) { return false; }
void SaveButtonSettings(const QString&) {}
void SaveCustomCheck(const QString&) {}
void SaveMemory(const QString&) {}
void SaveMicData(const QString&, const QmcData&, const QmcMetaData&, const QmcDedicated&,
                 const QmcModeData&) {}
void SaveUserFunction(const QString&) {}
void SaveSysData(const QString&, const QmcDedicated&) {}
