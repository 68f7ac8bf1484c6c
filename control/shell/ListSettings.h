#pragma once
// List-valued settings of "ka7control.ini": body records, pad layouts,
// memories, check modes and user functions.
#include <QString>

struct QmcData;
struct QmcMetaData;
struct QmcDedicated;
struct QmcModeData;

bool LoadButtonSettings(const QString& path);
bool LoadCustomCheck(const QString& path);
bool LoadMemory(const QString& path);
bool LoadUserFunction(const QString& path);
bool LoadMicData(const QString& path, QmcData& data, QmcMetaData& meta, QmcDedicated& dedicated,
                 QmcModeData& mode);
bool LoadSysData(const QString& path, QmcDedicated& dedicated);

void SaveButtonSettings(const QString& path);
void SaveCustomCheck(const QString& path);
void SaveMemory(const QString& path);
void SaveMicData(const QString& path, const QmcData& data, const QmcMetaData& meta,
                 const QmcDedicated& dedicated, const QmcModeData& mode);
void SaveUserFunction(const QString& path);
void SaveSysData(const QString& path, const QmcDedicated& dedicated);
