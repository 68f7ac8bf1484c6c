/*
 * Moves the body records, the stored positions and the system data between memory and an ini file.
 * Each record is flattened into a list of values and kept under one key, so loading means fetching
 * the list, bringing an older layout up to date and handing it to the matching reader. The caller
 * supplies the records, while the stored positions go straight to and from globals. Export runs
 * the savers on a work file that then replaces the target. Import is preceded by a probe that
 * loads the parts into throwaway copies to learn what a file offers.
 */
#include "RecordSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariantList>

#include "AppConfig.h"
#include "DataFolders.h"
#include "ListSettings.h"
#include "QmcRecords.h"
#include "Settings.h"
#include "ValueList.h"

namespace {

// Files of version 9 and 10 pass through the list upgrades, version 11 is read directly.
constexpr int kMicDataVersion = 11;         // DATA/VERSION written
constexpr int kMicDataVersionReadable = 9;  // older records are not read
constexpr int kMicDataVersionCurrent = 11;  // older lists are upgraded first

bool ReadList(QSettings& settings, const char* key, QVariantList& out) {
  return ReadSettingsList(settings, key, out);
}

// Owner read and write only, before and after a write that puts a password
// into the file.
void KeepPrivate(const QString& path) {
  QFile file(path);
  const auto privateRights = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  // Creating the file with its rights already set leaves no moment in which it exists with the
  // default ones; an existing file gets them from setPermissions below.
  if (!file.exists()) {
    if (file.open(QIODevice::WriteOnly, privateRights)) file.close();
  }
  file.setPermissions(privateRights);
}

// LoadMicData does not set this, so the caller has to mark the records after a successful load.
bool g_micRecordsValid = false;

}  // namespace

void MarkMicRecordsValid() { g_micRecordsValid = true; }
bool MicRecordsValid() { return g_micRecordsValid; }
void ClearMicRecordsValid() { g_micRecordsValid = false; }

bool LoadMemory(const QString& path) {
  ClearMemoryXYZ();
  QSettings settings(path, QSettings::IniFormat);
  QVariantList values;
  bool read = false;
  if (ReadSettingsEntryList(settings, "MEMORY/XYZ", values)) {
    read = true;
    // A group of fewer than four left at the end is dropped.
    for (int pos = 0; pos + 4 <= values.size(); pos += 4) {
      // Ten values give positions from 0 and 4; at 8 the test 8 + 4 <= 10 fails and the last two
      // values are left out.
      MemoryXYZ position;
      ReadMemoryXYZ(position, values, pos);
      g_listMemoryXYZ.append(position);
    }
  }
  // Just the kinds of the four body positions are kept here; their coordinates travel in the
  // dedicated record. A list of another length is ignored whole.
  if (ReadList(settings, "MEMORY/MICROSCOPE", values) && values.size() == 4) {
    read = true;
    for (int i = 0; i < 4; ++i) g_sDedicated.sStoredPos[i].iPosKind = values.at(i).toInt();
  }
  return read;
}

void SaveMemory(const QString& path) {
  if (!IsSaverEnabled(SettingsSaver::Memory)) return;
  SettingsSink settings(path);
  QVariantList positions;
  for (const MemoryXYZ& p : g_listMemoryXYZ) positions = WriteMemoryXYZ(p, std::move(positions));
  QVariantList kinds;
  for (const MemoryXYZ& p : g_sDedicated.sStoredPos) kinds.append(p.iPosKind);
  settings->setValue(QStringLiteral("MEMORY/XYZ"), StoredList(positions));
  settings->setValue(QStringLiteral("MEMORY/MICROSCOPE"), kinds);
}

bool LoadMicData(const QString& path, QmcData* data, QmcMetaData* meta, QmcDedicated* dedicated,
                 QmcModeData* mode) {
  QSettings settings(path, QSettings::IniFormat);
  // A missing version reads as 0 and is refused like a layout older than 9, before a record is
  // touched.
  const int version = settings.value(QStringLiteral("DATA/VERSION"), 0).toInt();
  if (version < kMicDataVersionReadable) return false;
  bool read = false;
  QVariantList values;
  if (data && ReadList(settings, "DATA/DATA", values)) {
    ReadQmcData(*data, values);
    read = true;
  }
  if (meta && ReadList(settings, "DATA/META", values)) {
    // The readers go by position alone, so values an older layout lacks must be inserted first;
    // otherwise what follows the first gap would land in the wrong fields.
    if (version < kMicDataVersionCurrent) UpgradeMetaDataList(values);
    ReadQmcMetaData(*meta, values);
    read = true;
  }
  if (dedicated && ReadList(settings, "DATA/DEDICATED", values)) {
    if (version < kMicDataVersionCurrent) UpgradeDedicatedList(values);
    ReadQmcDedicated(*dedicated, values);
    read = true;
  }
  if (mode && ReadList(settings, "DATA/MODE", values)) {
    ReadQmcModeData(*mode, values);
    read = true;
  }
  // Tells that a list was found, not that it was complete: a short list leaves later fields as
  // they were.
  return read;
}

void SaveMicData(const QString& path, const QmcData* data, const QmcMetaData* meta,
                 const QmcDedicated* dedicated, const QmcModeData* mode) {
  SettingsSink settings(path);
  // Written even when every record is null, since LoadMicData refuses the lists without it. Keys
  // of null records are not touched.
  settings->setValue(QStringLiteral("DATA/VERSION"), kMicDataVersion);
  if (data) settings->setValue(QStringLiteral("DATA/DATA"), WriteQmcData(*data));
  if (meta) settings->setValue(QStringLiteral("DATA/META"), WriteQmcMetaData(*meta));
  if (dedicated) settings->setValue(QStringLiteral("DATA/DEDICATED"), WriteQmcDedicated(*dedicated));
  if (mode) settings->setValue(QStringLiteral("DATA/MODE"), WriteQmcModeData(*mode));
}

bool LoadSysData(const QString& path, QmcDedicated* dedicated) {
  if (!dedicated) return false;
  QSettings settings(path, QSettings::IniFormat);
  QVariantList values;
  if (!ReadList(settings, "DATA/SYSDATA", values)) return false;
  // The reader fills fields as it goes, so on false the values in front of the missing or
  // unsuitable one are already in the record.
  return ReadSysData(*dedicated, values) == 5;
}

void SaveSysData(const QString& path, const QmcDedicated* dedicated) {
  if (!dedicated) return;
  SettingsSink settings(path);
  // Inside a batch the work copy is kept private; it becomes the file.
  KeepPrivate(settings.filePath());
  settings->setValue(QStringLiteral("DATA/SYSDATA"), WriteSysData(*dedicated));
  // Forces the write now, so that the rights are then set on the file that holds the password;
  // writing may put a new file in the old one's place.
  settings->sync();
  KeepPrivate(settings.filePath());
}

bool ExportSettings(const QString& name, const QmcMetaData& meta, const QmcDedicated& dedicated,
                     const QmcModeData& mode, QString* why) {
  auto refused = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  const QString path = SettingsExportPath(name);
  if (path.isEmpty()) {
    NoteSettingsMessage(QStringLiteral("Export refused, name not usable: \"%1\"").arg(PrintableText(name)));
    return refused(QStringLiteral("the name cannot be used"));
  }
  // The same gates as for the settings file; without the application settings
  // there is no export worth the name.
  if (!IsSaverEnabled(SettingsSaver::System)) {
    NoteSettingsMessage(QStringLiteral("Export skipped in this start mode or after the settings file was edited: %1")
             .arg(path));
    return refused(QStringLiteral("settings are not written in this start mode"));
  }
  // The finished export is moved onto this path, so a link or folder standing there is turned down
  // before anything is written.
  if (QFileInfo(path).isSymLink() || QFileInfo(path).isDir()) {
    NoteSettingsMessage(QStringLiteral("Export refused, not a plain file: %1").arg(path));
    return refused(QStringLiteral("it is not a file"));
  }
  MakePath(SettingsExportFolder());

  // Written beside the target and renamed over it: an export of the same name
  // must not inherit keys of the earlier one, and a failure must not lose it.
  const QString temp = WorkFilePath(path);
  // The savers add keys to the file they find, so remains of an interrupted export would end up in
  // the new one.
  QFile::remove(temp);

  // The body's password never leaves the program in an export.
  QmcDedicated withoutPassword = dedicated;
  // Cleared in a copy, so the caller's record keeps its password. WriteSysData still writes five
  // values, which keeps the two rectangles behind it in place.
  withoutPassword.sPassword.clear();

  // The writers below say why they failed only to this watch.
  const SettingsWriteWatch writes;
  const bool ok = WriteSystemSettings(temp);
  if (IsSaverEnabled(SettingsSaver::Button)) SaveButtonSettings(temp);
  if (IsSaverEnabled(SettingsSaver::CustomCheck)) SaveCustomCheck(temp);
  // The body's live data is not part of an export.
  if (IsSaverEnabled(SettingsSaver::MicData)) SaveMicData(temp, nullptr, &meta, &withoutPassword, &mode);
  if (g_appConfig.exportFullMicData) SaveSysData(temp, &withoutPassword);
  if (IsSaverEnabled(SettingsSaver::UserFunction)) SaveUserFunction(temp);

  // The last test catches a run that reported no failure but left no file.
  if (!ok || writes.failed() || !QFileInfo(temp).isFile()) {
    QFile::remove(temp);
    const QString reason = writes.failed() ? writes.why() : QStringLiteral("the file could not be written");
    NoteSettingsMessage(QStringLiteral("Export not written: %1 (%2)").arg(path, reason));
    return refused(reason);
  }
  QString reason;
  if (!ReplaceFile(temp, path, &reason)) {
    QFile::remove(temp);
    NoteSettingsMessage(QStringLiteral("Export not stored: %1 (%2)").arg(path, reason));
    return refused(reason);
  }
  return true;
}

ImportParts ProbeImportFile(const QString& path) {
  ImportParts offer;
  if (!ReadIniDataVersion(path, true)) return offer;

  // The button and check loaders take no target record, so g_appConfig is put back before
  // returning; the body records are loaded into local copies instead.
  const AppConfig saved = g_appConfig;
  offer.appSettings = true;
  offer.displayLayout = LoadButtonSettings(path);
  offer.tabletModes = LoadCustomCheck(path);
  {
    QmcMetaData meta = g_sMetaData;
    QmcDedicated dedicated = g_sDedicated;
    offer.micSettingsData = LoadMicData(path, nullptr, &meta, &dedicated, nullptr);
  }
  {
    QmcModeData mode = g_sMode;
    offer.micModes = LoadMicData(path, nullptr, nullptr, nullptr, &mode);
  }
  {
    QmcDedicated dedicated = g_sDedicated;
    offer.fullSystemData = LoadSysData(path, &dedicated);
  }
  g_appConfig = saved;
  return offer;
}

// True means that the file was accepted. The loaders' results are not passed on, so a ticked part
// that the file lacks goes unreported.
bool ImportSettings(const QString& path, const ImportParts& parts, QmcMetaData& meta, QmcDedicated& dedicated,
                    QmcModeData& mode) {
  if (!ReadIniDataVersion(path, true)) {
    NoteSettingsMessage(QStringLiteral("Import refused, not a settings file of this program or too old: %1").arg(path));
    return false;
  }
  if (parts.appSettings) LoadSystemSettings(path, false);
  if (parts.displayLayout) LoadButtonSettings(path);
  if (parts.tabletModes) LoadCustomCheck(path);
  if (parts.micSettingsData) {
    LoadMicData(path, nullptr, &meta, &dedicated, nullptr);
    // Runs on the same dedicated record as the line above; the two lists hold different fields, so
    // neither overwrites the other.
    if (parts.fullSystemData) LoadSysData(path, &dedicated);
  }
  if (parts.micModes) LoadMicData(path, nullptr, nullptr, nullptr, &mode);
  return true;
}
