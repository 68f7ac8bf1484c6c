#pragma once
// List-valued settings of "ka7control.ini": body records (DATA), pad button
// lists and layouts (SETTING, CUSTOM), stored positions (MEMORY), tablet
// modes and user functions (CUSTOM). Each key holds one flat value list.
//
// Every loader and saver opens its own QSettings on the path and closes it
// before returning. Whether a saver may run in the current start mode is the
// caller's question (IsSaverEnabled).
#include <QString>

struct QmcData;
struct QmcMetaData;
struct QmcDedicated;
struct QmcModeData;

// True when the display version was 1 or more.
bool LoadButtonSettings(const QString& path);
// True when the custom version was 1 or more.
bool LoadCustomCheck(const QString& path);
// The stored positions are always cleared first.
bool LoadMemory(const QString& path);
// True when the user-function version was 1 or more.
bool LoadUserFunction(const QString& path);
// Any record may be null and is then skipped; true when a record was read.
bool LoadMicData(const QString& path, QmcData* data, QmcMetaData* meta, QmcDedicated* dedicated,
                 QmcModeData* mode);
// True only when all five system values were taken.
bool LoadSysData(const QString& path, QmcDedicated* dedicated);

void SaveButtonSettings(const QString& path);
void SaveCustomCheck(const QString& path);
void SaveMemory(const QString& path);
void SaveMicData(const QString& path, const QmcData* data, const QmcMetaData* meta,
                 const QmcDedicated* dedicated, const QmcModeData* mode);
void SaveUserFunction(const QString& path);
// The password is stored as plain text, so the file is kept private to the user.
void SaveSysData(const QString& path, const QmcDedicated* dedicated);

// All four records.
inline bool LoadMicData(const QString& path, QmcData& data, QmcMetaData& meta,
                        QmcDedicated& dedicated, QmcModeData& mode) {
  return LoadMicData(path, &data, &meta, &dedicated, &mode);
}
inline void SaveMicData(const QString& path, const QmcData& data, const QmcMetaData& meta,
                        const QmcDedicated& dedicated, const QmcModeData& mode) {
  SaveMicData(path, &data, &meta, &dedicated, &mode);
}
inline bool LoadSysData(const QString& path, QmcDedicated& dedicated) {
  return LoadSysData(path, &dedicated);
}
inline void SaveSysData(const QString& path, const QmcDedicated& dedicated) {
  SaveSysData(path, &dedicated);
}
