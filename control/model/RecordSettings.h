#pragma once
// The body records (DATA), the stored positions (MEMORY) and the system data
// in "ka7control.ini", and the export and import of settings files with them.
//
// Every loader and saver opens its own QSettings on the path and closes it
// before returning. SaveMemory writes nothing in a start mode that does not
// keep the positions, or once the settings file was edited (IsSaverEnabled);
// for the records that is the caller's question.
#include <QString>

struct QmcData;
struct QmcMetaData;
struct QmcDedicated;
struct QmcModeData;

// The stored positions are always cleared first.
bool LoadMemory(const QString& path);
void SaveMemory(const QString& path);

// The body records are written at exit only when they hold something real:
// read from the settings file, received from a body, or entered and sent by
// the user on a body the program sends no settings to. A run that had none of
// these must not write its defaults over good settings.
void MarkMicRecordsValid();
bool MicRecordsValid();
// At every start, before the records are read.
void ClearMicRecordsValid();

// Any record may be null and is then skipped; true when a record was read.
bool LoadMicData(const QString& path, QmcData* data, QmcMetaData* meta, QmcDedicated* dedicated,
                 QmcModeData* mode);
// True only when all five system values were taken.
bool LoadSysData(const QString& path, QmcDedicated* dedicated);
void SaveMicData(const QString& path, const QmcData* data, const QmcMetaData* meta,
                 const QmcDedicated* dedicated, const QmcModeData* mode);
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

// Writes a fresh export file from the current settings and the given records.
// The access password is never exported. False when the name was refused,
// nothing could be written in this start mode, or the write failed; then
// `why`, when given, receives the reason (the system's words where it has them).
bool ExportSettings(const QString& name, const QmcMetaData& meta, const QmcDedicated& dedicated,
                    const QmcModeData& mode, QString* why = nullptr);

// Parts of an exported file that an import can take.
struct ImportParts {
  bool appSettings = false;
  bool displayLayout = false;
  bool tabletModes = false;
  bool micSettingsData = false;
  bool fullSystemData = false;  // DATA/SYSDATA, taken with micSettingsData
  bool micModes = false;
};
// What the file offers; nothing for a file that ReadIniDataVersion refuses.
// The settings in memory are unchanged afterwards.
ImportParts ProbeImportFile(const QString& path);
// Reads the ticked parts; false (and nothing read) when the file is refused.
bool ImportSettings(const QString& path, const ImportParts& parts, QmcMetaData& meta,
                    QmcDedicated& dedicated, QmcModeData& mode);
