#pragma once
// The settings file "ka7control.ini": its marker and version keys, the scalar
// groups (SETTING, REGIST, CAMERA, ASSIST, TEST, AUTOSHOT, LOG, LANG), the
// CONNECT keys, the start-mode gates of every saver, the start-up check of the
// file and the names of export files. The export and import of the records
// with the settings are the state model's (RecordSettings.h).
//
// Every loader and saver opens its own QSettings on the path and closes it
// before returning; nothing keeps the file open.
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

// Marker key outside every group and its only accepted value.
inline constexpr char kIniMarkerKey[] = "INI";
inline constexpr char kIniMarkerValue[] = "Ka7Control";

// Version keys: what the savers write and the lowest values the readers take.
inline constexpr char kDataVersionKey[] = "DATA/VERSION";
inline constexpr int kDataVersion = 11;
inline constexpr int kDataVersionImportable = 9;  // older records are not imported
inline constexpr int kDataVersionDestination = 10;  // older files hold no usable CAMERA/DESTINATION
inline constexpr char kDisplayVersionKey[] = "CUSTOM/DISPLAY_VERSION";
inline constexpr int kDisplayVersion = 3;
inline constexpr char kCustomVersionKey[] = "CUSTOM/CUSTOM_VERSION";
inline constexpr int kCustomVersion = 1;
inline constexpr char kUserFnVersionKey[] = "CUSTOM/USER_FN_VERSION";
inline constexpr int kUserFnVersion = 1;

// Set once the user has saved edited text over the settings file or restored
// the defaults from the settings form; from then on the gated savers write
// nothing until the next start. Never cleared while the program runs.
extern bool IniEdited;

// Writes keys into a settings file without putting the old file at risk: the
// changes go into a copy beside it, the copy is read back, and only a complete
// copy replaces the file, in one step. Without finish() nothing is stored.
class SettingsFileWriter {
 public:
  explicit SettingsFileWriter(const QString& path);
  ~SettingsFileWriter();
  SettingsFileWriter(const SettingsFileWriter&) = delete;
  SettingsFileWriter& operator=(const SettingsFileWriter&) = delete;

  QSettings& settings();
  // False, logged, when anything failed; the file is then as it was. Inside
  // an open SettingsFileBatch of the same file nothing is stored yet: the
  // batch stores everything at once.
  bool finish();
  // The file the writes land in until finish(): the work copy.
  QString workPath() const;

 private:
  friend class SettingsFileBatch;
  friend class SettingsSink;
  bool commit();

  QString target_;
  QString work_;
  QString why_;  // what went wrong, for the log
  std::unique_ptr<QSettings> settings_;
  QStringList copiedKeys_;  // what the file held when it was copied
  SettingsFileWriter* batch_ = nullptr;  // the open batch this writer writes through
  bool failed_ = false;
  bool finished_ = false;
  bool ok_ = false;
};

// Sees whether a settings file could not be written (a full or read-only
// folder, ...) while it lives, so that a save made on the user's action can
// be told to the user; the log says it in any case. GUI thread only.
class SettingsWriteWatch {
 public:
  SettingsWriteWatch();
  bool failed() const;
  // The file and the reason of the last failure seen; empty without one.
  QString path() const;
  QString why() const;

 private:
  quint64 from_;
};

// One write for many saves: while a batch of a settings file is open, every
// saver of that file writes into the batch's work copy, and finish() replaces
// the file once, with all of their groups; a process killed before that
// leaves the file as it was. One batch at a time, on the GUI thread.
class SettingsFileBatch {
 public:
  explicit SettingsFileBatch(const QString& path);
  ~SettingsFileBatch();  // without finish(), nothing is stored
  SettingsFileBatch(const SettingsFileBatch&) = delete;
  SettingsFileBatch& operator=(const SettingsFileBatch&) = delete;
  bool finish();

 private:
  std::unique_ptr<SettingsFileWriter> writer_;
};

// The settings a saver writes into: the open batch's when it covers the path,
// else a writer of its own on the path, which replaces the file when this goes.
class SettingsSink {
 public:
  explicit SettingsSink(const QString& path);
  ~SettingsSink();
  SettingsSink(const SettingsSink&) = delete;
  SettingsSink& operator=(const SettingsSink&) = delete;
  QSettings& operator*() { return *settings_; }
  QSettings* operator->() { return settings_; }
  // The file the writes land in: a work copy that becomes the file.
  QString filePath() const { return filePath_; }

 private:
  std::unique_ptr<SettingsFileWriter> own_;
  QSettings* settings_ = nullptr;
  QString filePath_;
};

// Removes the work copies of the settings file at `path` (and their lock
// files) that a process killed while saving left beside it. A copy whose
// writer still runs stays, whatever else runs on the folder: it is a save
// under way. Start-up only.
void RemoveSettingsWorkCopies(const QString& path);

// True when "INI" is exactly "Ka7Control" and, with the check, DATA/VERSION is 9 or more.
bool ReadIniDataVersion(const QString& path, bool checkVersion);

// Scalar keys. `full` is set for the start-up load and cleared for the import of
// application settings, which leaves the link selection and developer keys alone.
void LoadSystemSettings(const QString& path, bool full);
void SaveSystemSettings(const QString& path);
// SaveSystemSettings that tells whether the file was written; false also when
// this start mode writes nothing.
bool WriteSystemSettings(const QString& path);

// The interface languages belong to the toolkit; start-up installs the choice
// so that loads apply the stored languages and saves write the ones in use.
// Without one, the names are only kept in the settings record.
class LanguageChoice {
 public:
  virtual ~LanguageChoice() = default;
  virtual void SetLanguage(const QString& name) = 0;
  virtual void SetLanguageAssist(const QString& name) = 0;
  virtual QString LanguageName() const = 0;
  virtual QString AssistLanguageName() const = 0;
  // Whether the name is one of the language files listed; a settings value only
  // ever selects among those, it never becomes a path.
  virtual bool Lists(const QString& name) const { return !name.isEmpty(); }
};
// Not owned; pass nullptr before it goes away.
void SetLanguageChoice(LanguageChoice* choice);

// Writes TEST/LIVE_ON_OFF_TIME_<index + 1> (index 0..2) and keeps the text in memory.
void SaveLiveOnOffTime(const QString& path, int index, const QString& text);

// The body found last (CONNECT/MIC_IP_ADDRESS and CONNECT/MIC_MAC_ADDRESS).
// An address text the one reader refuses comes back empty, and `refused`,
// when given, says which text and why; the file keeps it as it is.
void LoadMicAddress(const QString& path, QString& address, QString& mac, QString* refused = nullptr);
void SaveMicAddress(const QString& path);
// Forgets the body found last (CONNECT/MIC_IP_ADDRESS and CONNECT/MIC_MAC_ADDRESS).
void ClearMicAddress(const QString& path);
void LoadCameraAddress(const QString& path, QString& address);
void SaveCameraAddress(const QString& path, const QString& address);

// SETTING/PORT 99999 selects the USB link.
inline constexpr int kUsbPort = 99999;
bool IsUsbConnection();

// Which savers may write in the current start mode and IniEdited state.
enum class SettingsSaver {
  System,
  Button,
  CustomCheck,
  Memory,
  MicData,
  UserFunction,
  SysData,
  LiveOnOffTime,
  MicAddress,
  CameraAddress,
};
bool IsSaverEnabled(SettingsSaver saver);

// Start-up look at the settings file before it is read. A file that is not
// recognisable as this program's settings is copied aside (binary content is
// moved aside, so that its garbage is not merged into the next save); every
// finding is noted for the log.
enum class SettingsFileState {
  Missing,
  Empty,
  Valid,
  Unrecognised,  // text without the marker, or lines Qt cannot parse: copied aside, still read
  Binary,        // NUL bytes: moved aside, the program starts on its defaults
  Unreadable,
  TooLarge,      // far beyond any real settings file: moved aside unread, defaults used
};
// A real settings file holds a few tens of kilobytes; one past this is no settings file.
inline constexpr qint64 kMaxSettingsFileBytes = 4 * 1024 * 1024;
struct SettingsFileCheck {
  SettingsFileState state = SettingsFileState::Missing;
  QString backupPath;  // empty when no copy was made
};
// What it finds also decides the saves of this run: a file that could not be
// read is not written, and one that held nothing (missing, empty, moved
// aside) is written only while it still holds nothing or once this run has
// written it, so that settings never read are not overwritten by defaults.
SettingsFileCheck CheckSettingsFile(const QString& path);

// Lines noted while the log writer had no file yet; start-up logs them once it runs.
QStringList TakeSettingsMessages();

// Path of the export file "<export folder>/<name>.ini"; empty when the name
// could leave the export folder or is otherwise unusable.
QString SettingsExportPath(const QString& name);

// The folder of export files.
QString SettingsExportFolder();
// Replaces `to` by `from` in one step, so that a reader sees the old or the new file.
// On failure `why`, when given, receives the system's reason.
bool ReplaceFile(const QString& from, const QString& to, QString* why = nullptr);
// The text with control characters escaped, fit for one log line.
QString PrintableText(const QString& text);
// Logged at once when the log writer has its file, else kept for start-up.
void NoteSettingsMessage(const QString& text);
