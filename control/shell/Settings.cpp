#include "Settings.h"

// The settings groups are read and written by the settings module; until it is
// in, the program runs on its defaults and writes nothing.
bool LoadSystemSettings(const QString&, bool) { return false; }
bool LoadButtonSettings(const QString&) { return false; }
bool LoadCustomCheck(const QString&) { return false; }
bool LoadMemory(const QString&) { return false; }
bool LoadUserFunction(const QString&) { return false; }
bool LoadMicData(const QString&, QmcData&, QmcMetaData&, QmcDedicated&, QmcModeData&) { return false; }
bool LoadSysData(const QString&, QmcDedicated&) { return false; }
void SaveSystemSettings(const QString&) {}
void SaveButtonSettings(const QString&) {}
void SaveCustomCheck(const QString&) {}
void SaveMemory(const QString&) {}
void SaveMicData(const QString&, const QmcData&, const QmcMetaData&, const QmcDedicated&,
                 const QmcModeData&) {}
void SaveUserFunction(const QString&) {}
void SaveSysData(const QString&, const QmcDedicated&) {}
