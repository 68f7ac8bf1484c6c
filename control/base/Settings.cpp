#include "Settings.h"

#include "AddressText.h"
#include "AppConfig.h"
#include "DataFolders.h"
#include "FileOps.h"
#include "LastError.h"
#include "LogWriter.h"
#include "Process.h"
#include "ProcessFlags.h"
#include "Utilities.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <QSettings>
#include <QStorageInfo>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

bool IniEdited = false;

namespace {

constexpr int kRegistSlots = 20;
constexpr float kFrameRateLimit = 5.0f;
const char kEnglish[] = "English";

QStringList& PendingMessages() {
  static QStringList messages;
  return messages;
}

void Note(const QString& text) { NoteSettingsMessage(text); }

// Without a language choice installed, the names are only kept in the settings.
LanguageChoice*& Languages() {
  static LanguageChoice* choice = nullptr;
  return choice;
}

void ApplyLanguage(const QString& name) {
  if (Languages()) Languages()->SetLanguage(name);
}

void ApplyLanguageAssist(const QString& name) {
  if (Languages()) Languages()->SetLanguageAssist(name);
}

bool IsSafeFileName(const QString& name);

// A language named in the settings file, as the record keeps it: a name that is
// not one of the listed languages (a path, say) reads as English.
QString ListedLanguage(const QString& name) {
  if (!IsSafeFileName(name) || name.startsWith(QLatin1Char('.')) || (Languages() && !Languages()->Lists(name)))
    return QString::fromLatin1(kEnglish);
  return name;
}

const char* const kLanguageKeys[] = {"SETTING/LANGUAGE", "SETTING/LANGUAGE_SETUP", "SETTING/LANGUAGE_ASSIST"};

QString CurrentLanguageName(const AppConfig& c) {
  if (Languages()) return Languages()->LanguageName();
  return ExecType == kExecDefault ? c.languageSetup : c.language;
}

QString CurrentAssistLanguageName(const AppConfig& c) {
  return Languages() ? Languages()->AssistLanguageName() : c.languageAssist;
}

QString Key(const char* key) { return QString::fromLatin1(key); }

// Reads scalar keys with the value in memory as the default.
class IniReader {
 public:
  explicit IniReader(const QString& path) : s_(path, QSettings::IniFormat) {}

  QSettings& s() { return s_; }

  // Qt converts an out-of-range number by cutting its high bits; such a text
  // does not convert, so it gives 0 like any other.
  int readInt(const QString& key, int current) {
    const QVariant v = s_.value(key, current);
    bool ok = false;
    const int value = v.typeId() == QMetaType::QString ? v.toString().toInt(&ok) : v.toInt(&ok);
    return ok ? value : 0;
  }
  int readInt(const char* key, int current) { return readInt(Key(key), current); }
  bool readBool(const QString& key, bool current) { return s_.value(key, current).toBool(); }
  bool readBool(const char* key, bool current) { return readBool(Key(key), current); }
  QString readText(const QString& key, const QString& current) { return s_.value(key, current).toString(); }
  QString readText(const char* key, const QString& current) { return readText(Key(key), current); }
  // "nan" and "inf" convert, but no frame rate or ratio can use them.
  float readFloat(const char* key, float current) {
    bool ok = false;
    const float v = s_.value(Key(key), current).toFloat(&ok);
    return ok && std::isfinite(v) ? v : 0.0f;
  }

 private:
  QSettings s_;
};

// Writes scalar keys through a SettingsFileWriter.
class IniWriter {
 public:
  explicit IniWriter(const QString& path) : w_(path) {}
  void write(const char* key, const QVariant& value) { w_.settings().setValue(Key(key), value); }
  void write(const QString& key, const QVariant& value) { w_.settings().setValue(key, value); }
  // What the file to be rewritten holds under the key (invalid when absent).
  QVariant held(const char* key) { return w_.settings().value(Key(key)); }
  bool finish() { return w_.finish(); }

 private:
  SettingsFileWriter w_;
};

bool SameValue(const QVariant& a, const QVariant& b) {
  auto isList = [](const QVariant& v) {
    return v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList;
  };
  if (isList(a) || isList(b)) return a.toStringList() == b.toStringList();
  return a.toString() == b.toString();
}

// A key's value as this run holds it, unless the run set it on its own and
// it still stands: then the file's, so that the user's setting outlives a run
// that could not use it.
QVariant UsersValue(const AppConfig& c, const char* key, const QVariant& value) {
  const auto it = c.keptAsWritten.constFind(QLatin1StringView(key));
  if (it == c.keptAsWritten.cend() || !SameValue(value, it->taken)) return value;
  return it->written;
}

// The run takes `taken` where the file holds `written` (a valid value only:
// a key the file lacks holds nothing of the user's).
void KeepAsWritten(AppConfig& c, const char* key, const QVariant& written, const QVariant& taken) {
  if (!written.isValid() || SameValue(written, taken)) return;
  c.keptAsWritten.insert(QString::fromLatin1(key), AppConfig::KeptValue{written, taken});
}

int g_writeCounter = 0;

// The developer keys of the TEST, AUTOSHOT and LOG groups, in file order.
struct DevKey {
  const char* key;
  int AppConfig::*intField = nullptr;
  bool AppConfig::*boolField = nullptr;
  int low = INT_MIN;
  int high = INT_MAX;
  bool read = true;  // false: written only, the value in memory always wins
};

constexpr DevKey I(const char* key, int AppConfig::*f, int lo = INT_MIN, int hi = INT_MAX) {
  return DevKey{key, f, nullptr, lo, hi, true};
}
constexpr DevKey B(const char* key, bool AppConfig::*f, bool read = true) {
  return DevKey{key, nullptr, f, INT_MIN, INT_MAX, read};
}

const DevKey kDevKeys[] = {
    I("TEST/LIVE_ON_OFF_INTERVAL", &AppConfig::testLiveOnOffInterval),
    I("TEST/DIALOG_ON_OFF_INTERVAL", &AppConfig::testDialogOnOffInterval),
    I("TEST/IMAGE_RECEIVE_ABORT_COUNT", &AppConfig::testImageReceiveAbortCount),
    I("TEST/STREAM_RETRY_INTERVAL", &AppConfig::testStreamRetryInterval),
    I("TEST/STREAM_RECEIVE_WAIT_MODE", &AppConfig::testStreamReceiveWaitMode),
    I("TEST/STREAM_RECEIVE_WAIT", &AppConfig::testStreamReceiveWait),
    B("TEST/STREAM_UNREACH_MESSAGE", &AppConfig::testStreamUnreachMessage),
    B("TEST/MESSAGE_BOX_TIME", &AppConfig::testMessageBoxTime),
    I("TEST/CAM_HEARTBEAT_DEFAULT", &AppConfig::testCamHeartbeatDefault),
    I("TEST/CAM_HEARTBEAT_INTERVAL", &AppConfig::testCamHeartbeatInterval),
    I("TEST/CAM_HEARTBEAT_TYPE", &AppConfig::testCamHeartbeatType),
    I("TEST/CAM_HEARTBEAT_PRIORITY", &AppConfig::testCamHeartbeatPriority),
    B("TEST/TELI_CAM_SDK", &AppConfig::testTeliCamSdk),
    B("TEST/ASSIST_CAMERA_POWER", &AppConfig::testAssistCameraPower),
    B("TEST/CONTENTS_LIGHT", &AppConfig::testContentsLight),
    B("TEST/DRAW_INFO", &AppConfig::testDrawInfo),
    B("TEST/DIALOG_CAMERA", &AppConfig::testDialogCamera),
    B("TEST/ASSIST_DISPLAY_OBS", &AppConfig::testAssistDisplayObs),
    B("TEST/ASSIST_EFFECT", &AppConfig::testAssistEffect),
    B("TEST/ASSIST_EFFECT_ZOOM", &AppConfig::testAssistEffectZoom),
    I("TEST/ASSIST_EFFECT_PH_RING_WIDE", &AppConfig::testAssistEffectPhRingWide),
    B("TEST/ASSIST_EFFECT_OFF_FOCUS", &AppConfig::testAssistEffectOffFocus),
    B("TEST/STREAM_START_STOP_SKIP", &AppConfig::testStreamStartStopSkip),
    I("TEST/CAMERA_PITCH_X", &AppConfig::testCameraPitchX),
    I("TEST/CAMERA_PITCH_Y", &AppConfig::testCameraPitchY),
    I("TEST/STREAM_START_WAIT", &AppConfig::testStreamStartWait),
    I("TEST/CAMERA_FIND_RETRY", &AppConfig::testCameraFindRetry, 1, 30),
    I("TEST/CAMERA_FIND_INTERVAL", &AppConfig::testCameraFindInterval, 0, 10000),
    I("TEST/STREAM_STOP_RETRY", &AppConfig::testStreamStopRetry, 1, 10),
    I("TEST/STREAM_STOP_INTERVAL", &AppConfig::testStreamStopInterval, 0, 1000),
    I("TEST/STREAM_START_RETRY", &AppConfig::testStreamStartRetry, 1, 10),
    I("TEST/STREAM_START_INTERVAL", &AppConfig::testStreamStartInterval, 0, 1000),
    I("TEST/STREAM_OPEN_RETRY", &AppConfig::testStreamOpenRetry, 1, 10),
    I("TEST/STREAM_OPEN_INTERVAL", &AppConfig::testStreamOpenInterval, 0, 1000),
    I("TEST/STREAM_CLOSE_RETRY", &AppConfig::testStreamCloseRetry, 1, 10),
    I("TEST/STREAM_CLOSE_INTERVAL", &AppConfig::testStreamCloseInterval, 0, 1000),
    I("TEST/SEARCH_IPV4ADR_RETRY", &AppConfig::testSearchIpv4AdrRetry, 1, 10),
    I("TEST/SEARCH_IPV4ADR_INTERVAL", &AppConfig::testSearchIpv4AdrInterval, 0, 1000),
    I("TEST/SOCKET_IP_TTL", &AppConfig::testSocketIpTtl, 1, 300),
    B("TEST/STREAM_RESTART_DISCON", &AppConfig::testStreamRestartDiscon),
    I("TEST/SEND_RST_PACKET", &AppConfig::testSendRstPacket),
    B("TEST/SUPPORT_RELOAD", &AppConfig::testSupportReload),
    B("TEST/SUPPORT_RELOAD_EPILED", &AppConfig::testSupportReloadEpiLed, false),
    I("TEST/STATUS_FLAG_REACTION", &AppConfig::testStatusFlagReaction),
    B("TEST/CAMERA_EXTEND", &AppConfig::testCameraExtend),
    B("TEST/EXPAND_NETWORK_SEARCH", &AppConfig::testExpandNetworkSearch),
    B("TEST/EXPOSURE_TIME", &AppConfig::testExposureTime),
    I("TEST/DPx1000", &AppConfig::testDpx1000),
    I("TEST/GRAPH_DOT_LINE", &AppConfig::testGraphDotLine),
    I("AUTOSHOT/INTERVAL", &AppConfig::autoShotInterval),
    B("AUTOSHOT/ASSISTGUIDE", &AppConfig::autoShotAssistGuide),
    B("AUTOSHOT/ASSISTGRAPH", &AppConfig::autoShotAssistGraph),
    I("LOG/LEVEL", &AppConfig::logLevel),
    B("LOG/TELI_CAM_SDK_HIGH", &AppConfig::logTeliCamSdkHigh),
    I("LOG/REMAKE_SIZE_MEGA", &AppConfig::logRemakeSizeMega),
    I("LOG/BACKUP_DAYS", &AppConfig::logBackupDays, 1, 365),
    B("LOG/LOG_DIRECT", &AppConfig::logDirect),
    B("LOG/SIMPLE_NAME", &AppConfig::logSimpleName),
    I("LOG/COMMAND_RULER", &AppConfig::logCommandRuler),
};

// Light-source pauses: at least 1 millisecond each.
struct PauseKey {
  const char* key;
  int AppConfig::*field;
};
const PauseKey kPauseKeys[] = {
    {"SETTING/INTENSI_INTERVAL_Ka7A", &AppConfig::intensiIntervalKa7A},
    {"SETTING/INTENSI_INTERVAL_Ka7E", &AppConfig::intensiIntervalKa7E},
    {"SETTING/EPILED_INTERVAL_Ka7A", &AppConfig::epiLedIntervalKa7A},
    {"SETTING/EPILED_INTERVAL_Ka7E", &AppConfig::epiLedIntervalKa7E},
};

const char* const kLangButtonKeys[] = {"LANG/RELOAD_BUTTON", "LANG/CHANGE_BUTTON", "LANG/ADD_MARK"};
bool AppConfig::*const kLangButtonFields[] = {&AppConfig::langReloadButton,
                                              &AppConfig::langChangeButton, &AppConfig::langAddMark};

QString IndexedKey(const char* prefix, int number) {
  return QString::fromLatin1(prefix) + QString::number(number);
}

// The body's address is kept as the file holds it: a text the one reader
// refuses is said here and by the link, which does not connect, and goes back
// to the file as it came, never as another address.
void NoteRefusedAddress(const char* key, const QString& text) {
  const AddressReading r = ReadAddress(text, AddressKinds::kIPv4OrIPv6);
  if (!r.taken())
    Note(QStringLiteral("%1 \"%2\" is no address the program connects to: %3")
             .arg(QLatin1String(key), PrintableText(text), r.why));
}

bool InModes(std::initializer_list<int> modes) {
  return std::find(modes.begin(), modes.end(), ExecType) != modes.end();
}

void LoadDevKeys(IniReader& ini, AppConfig& c) {
  for (const PauseKey& p : kPauseKeys) c.*p.field = std::max(ini.readInt(p.key, c.*p.field), 1);
  c.micPollingInterval = ini.readInt("SETTING/MIC_POLLING_INTERVAL", c.micPollingInterval);
  for (const DevKey& k : kDevKeys) {
    if (!k.read) continue;
    if (k.intField) {
      c.*k.intField = std::clamp(ini.readInt(k.key, c.*k.intField), k.low, k.high);
    } else {
      c.*k.boolField = ini.readBool(k.key, c.*k.boolField);
    }
  }
  c.langFullDebug = ini.readBool("LANG/FULL_DEBUG", c.langFullDebug);
  for (int i = 0; i < 3; ++i) {
    bool& field = c.*kLangButtonFields[i];
    field = c.langFullDebug ? true : ini.readBool(kLangButtonKeys[i], field);
  }
}

void SaveDevKeys(IniWriter& ini, const AppConfig& c) {
  for (const PauseKey& p : kPauseKeys) ini.write(p.key, c.*p.field);
  ini.write("SETTING/MIC_POLLING_INTERVAL", c.micPollingInterval);
  for (const DevKey& k : kDevKeys) {
    if (k.intField) {
      ini.write(k.key, c.*k.intField);
    } else {
      ini.write(k.key, UsersValue(c, k.key, c.*k.boolField));
    }
  }
  ini.write("LANG/FULL_DEBUG", c.langFullDebug);
  if (!c.langFullDebug) {
    for (int i = 0; i < 3; ++i) ini.write(kLangButtonKeys[i], c.*kLangButtonFields[i]);
  }
}

// The link a SETTING/PORT value selects, as the log names it.
QString LinkName(int port) {
  if (port == kUsbPort) return QStringLiteral("the USB link");
  if (port > 0) return QStringLiteral("the network link");
  if (port == 0) return QStringLiteral("the simulated Ka7-U");
  return port == -2 ? QStringLiteral("the simulated Ka7-A") : QStringLiteral("the simulated Ka7-E");
}

// What made the start-up load take another link than the file asks for.
LinkChoice ChoiceOf(int asked, int taken) {
  LinkChoice choice{asked, taken, QString()};
  if (!choice.differs()) return choice;
  if (asked == 0) choice.permission = QStringLiteral("SETTING/SUPPORT_KA7U");
  else if (asked < 0) choice.permission = QStringLiteral("SETTING/SUPPORT_SIMULATOR");
  else if (asked != kUsbPort) choice.permission = QStringLiteral("SETTING/SUPPORT_ETHERNET");
  if (choice.permission.isEmpty())
    Note(QStringLiteral("SETTING/PORT=%1 asks for %2, which this start mode does not take: %3 (SETTING/PORT=%4) is taken")
             .arg(asked).arg(LinkName(asked), LinkName(taken)).arg(taken));
  else
    Note(QStringLiteral("SETTING/PORT=%1 asks for %2, which needs %3=true in the settings file: %4 (SETTING/PORT=%5) "
                        "is taken")
             .arg(asked)
             .arg(LinkName(asked), choice.permission, LinkName(taken))
             .arg(taken));
  return choice;
}

// The link selection after a load, by start mode.
void NormaliseLink(AppConfig& c) {
  switch (ExecType) {
    case kExecUnlimited:
    case kExecDefault:
    case kExecFullSize:
      if (!c.supportKa7U && c.port == 0) c.port = 50000;
      if (!c.supportSimulator && c.port < 0) c.port = 50000;
      if (!c.supportEthernet && c.port == 50000) c.port = kUsbPort;
      break;
    case kExecAssistCamera:
    case kExecGetCamXml:
    case kExecAssistGuide:
      c.supportEthernet = false;
      break;
    case kExecQm88:
      c.testTeliCamSdk = true;
      c.supportEthernet = true;
      if (c.port == kUsbPort) c.port = 50000;
      if (!c.supportKa7U && c.port == 0) c.port = 50000;
      if (!c.supportSimulator && c.port < 0) c.port = 50000;
      break;
    default:
      break;
  }
}

}  // namespace

bool WriteSystemSettings(const QString& path) {
  if (!IsSaverEnabled(SettingsSaver::System)) return false;
  const AppConfig& c = g_appConfig;
  IniWriter ini(path);

  ini.write(kIniMarkerKey, QString::fromLatin1(kIniMarkerValue));

  if (ExecType != kExecAssistCamera) {
    ini.write(ExecType == kExecDefault ? "SETTING/LANGUAGE_SETUP" : "SETTING/LANGUAGE", CurrentLanguageName(c));
    ini.write("SETTING/HOME_TYPE", c.homeType);
    ini.write("SETTING/SUPPORT_KA7U", c.supportKa7U);
    if (c.supportSimulator) ini.write("SETTING/SUPPORT_SIMULATOR", true);
    ini.write("SETTING/AW_MIC_IMAGE", c.awMicImage);
    ini.write("SETTING/AW_LIVE_EFFECT", c.awLiveEffect);
    ini.write("SETTING/EXPORT_FULL_MICDATA", c.exportFullMicData);
    for (int i = 0; i < 2; ++i)
      ini.write(IndexedKey("SETTING/CHECK_MODE_EPI_LIGHTPATH_", i + 1), c.checkModeEpiLightpath[i]);
    if (InModes({kExecUnlimited, kExecAssistGuide, kExecFullSize, kExecQm88})) {
      for (int i = 0; i < 16; ++i) ini.write(IndexedKey("ASSIST/OBSERVATION_DISP_", i + 1), c.observationDisp[i]);
    }
  }

  ini.write("SETTING/WHITE_BALANCE_RED", c.whiteBalanceRed);
  ini.write("SETTING/WHITE_BALANCE_BLUE", c.whiteBalanceBlue);
  ini.write("SETTING/CROP_CROSS_LINE", c.cropCrossLine);

  if (InModes({kExecUnlimited, kExecDefault, kExecFullSize, kExecQm88})) {
    if (c.port != kUsbPort) ini.write("SETTING/ADDRESS", c.address);
    ini.write("SETTING/PORT", UsersValue(c, "SETTING/PORT", c.port));
    ini.write("SETTING/AUTO_SEARCH", UsersValue(c, "SETTING/AUTO_SEARCH", c.autoSearch));
    ini.write("SETTING/SUPPORT_ETHERNET", UsersValue(c, "SETTING/SUPPORT_ETHERNET", c.supportEthernet));
    ini.write("REGIST/MIC_MAC_ADDRESS", c.registMicMacAddress);
  }

  if (InModes({kExecUnlimited, kExecAssistGuide, kExecFullSize, kExecQm88})) {
    ini.write("SETTING/LANGUAGE_ASSIST", CurrentAssistLanguageName(c));
    ini.write("ASSIST/USER_CUSTOM", c.assistUserCustom);
  }
  // The language keys this mode does not own are carried over, but only as
  // language names: whatever else a file held there is not written back.
  for (const char* key : kLanguageKeys) {
    const QVariant held = ini.held(key);
    if (held.isValid() && ListedLanguage(held.toString()) != held.toString())
      ini.write(key, ListedLanguage(held.toString()));
  }

  if (InModes({kExecUnlimited, kExecAssistCamera, kExecAssistGuide, kExecFullSize, kExecQm88})) {
    ini.write("CAMERA/ACQUISITION_FRAME_RATE", c.acquisitionFrameRate);
    ini.write("CAMERA/DESTINATION", c.cameraDestination);
  }

  if (InModes({kExecUnlimited, kExecFullSize, kExecQm88})) {
    ini.write("SETTING/XY_RELATIVE", c.xyRelative);
    ini.write("SETTING/Z_RELATIVE", c.zRelative);
    ini.write("SETTING/OBJ_LINK", c.objLink);
    ini.write("SETTING/XYZ_PANEL_TYPE", c.xyzPanelType);
    ini.write("SETTING/BRISA_OPE_IGNORE_TYPE", c.brisaOpeIgnoreType);
    ini.write("SETTING/BRISA_OPE_IGNORE_MSEC", c.brisaOpeIgnoreMsec);
    ini.write("SETTING/DEFAULT_SIM_EPI", c.defaultSimEpi);
    if (c.dev) SaveDevKeys(ini, c);
  }
  return ini.finish();
}

namespace {

// Names typed by a user go into log lines; control characters must not split them.
QString Printable(const QString& text) {
  QString out;
  for (const QChar ch : text) {
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) {
      out += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'));
    } else {
      out += ch;
    }
  }
  return out;
}

bool IsSafeFileName(const QString& name) {
  if (name.isEmpty() || name.contains(QStringLiteral(".."))) return false;
  for (const QChar ch : name) {
    if (ch == QLatin1Char('/') || ch == QLatin1Char('\\')) return false;
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) return false;
  }
  return true;
}

QString BackupPath(const QString& path) {
  const QString base =
      path + QStringLiteral(".bak-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
  QString candidate = base;
  for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
    candidate = base + QLatin1Char('-') + QString::number(n);
  return candidate;
}

}  // namespace

bool ReplaceFile(const QString& from, const QString& to, QString* why) {
  std::error_code ec;
  std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                          std::filesystem::path(QFile::encodeName(to).toStdString()), ec);
  if (ec && why) *why = QString::fromLocal8Bit(ec.message());
  return !ec;
}

QString SettingsExportFolder() {
  return g_appConfig.exportFolder.isEmpty() ? GetDataFolder() + QStringLiteral("/Export")
                                            : g_appConfig.exportFolder;
}

QString PrintableText(const QString& text) { return Printable(text); }

void NoteSettingsMessage(const QString& text) {
  // Before the log writer has its file, lines would be lost; keep them for start-up.
  if (g_LogWriter.currentFilePath().isEmpty()) {
    PendingMessages().append(text);
  } else {
    g_LogWriter.writeLine(text, 1);
  }
}

void SetLanguageChoice(LanguageChoice* choice) { Languages() = choice; }

namespace {

// The open batch's writer (GUI thread only).
SettingsFileWriter* g_batchWriter = nullptr;

QString TargetOf(const QString& path) {
  const QFileInfo info(path);
  // Write through a link to the file it names, as an editor would.
  return info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : path;
}

// The work copies are "<file>.tmp<pid>_<start>-<n>", named by the writing
// process and its start time (so that a later process of the same id is
// never taken for the writer), with Qt's lock file, Qt's own temporary or
// our read-back copy as further suffixes. Earlier runs named them
// "<file>.tmp<pid>-<n>".
QString WorkPrefix(const QString& target) { return QFileInfo(target).fileName() + QStringLiteral(".tmp"); }

unsigned long long OwnStartTime() {
  static const unsigned long long start =
      ka7::platform::ProcessStartTime(static_cast<pid_t>(QCoreApplication::applicationPid()));
  return start;
}

QString WorkWriterTag() {
  const unsigned long long start = OwnStartTime();
  const QString pid = QString::number(QCoreApplication::applicationPid());
  return start ? pid + QLatin1Char('_') + QString::number(start) : pid;
}

// Whether the writer a work copy names has ended: its process is gone, or
// the process of that id started at another time than the writer did. A
// writer that cannot be looked at counts as running: its copy stays.
bool WorkWriterEnded(const QString& pidText, const QString& startText) {
  bool ok = false;
  const qlonglong pid = pidText.toLongLong(&ok);
  if (!ok || pid <= 0 || pid > INT_MAX) return true;  // names no process at all
  const auto id = static_cast<pid_t>(pid);
  if (ka7::platform::ProcessEnded(id)) return true;
  if (startText.isEmpty()) return false;
  const unsigned long long start = startText.toULongLong(&ok);
  const unsigned long long now = ka7::platform::ProcessStartTime(id);
  return ok && now != 0 && now != start;
}

// What start-up found in each settings file, by its target: whether this run
// may replace a file whose settings it never read.
enum class FoundAtStart { Read, Nothing, NotReadable };
QHash<QString, FoundAtStart>& StartFindings() {
  static QHash<QString, FoundAtStart> findings;
  return findings;
}

void NoteFoundAtStart(const QString& path, SettingsFileState state) {
  FoundAtStart found = FoundAtStart::Read;
  switch (state) {
    case SettingsFileState::Unreadable:
      found = FoundAtStart::NotReadable;
      break;
    case SettingsFileState::Missing:
    case SettingsFileState::Empty:
    case SettingsFileState::Binary:
    case SettingsFileState::TooLarge:
      found = FoundAtStart::Nothing;
      break;
    case SettingsFileState::Valid:
    case SettingsFileState::Unrecognised:
      break;
  }
  StartFindings().insert(TargetOf(path), found);
}

// A run that read nothing of the file writes its settings, the defaults
// among them, only where there is still nothing to lose; one that could not
// read it leaves it alone. Either is logged, never silent. Empty when the
// file may be replaced, else why not.
QString WhyNotReplaced(const QString& target) {
  const auto found = StartFindings().constFind(target);
  if (found == StartFindings().constEnd() || *found == FoundAtStart::Read) return {};
  if (*found == FoundAtStart::NotReadable) {
    Note(QStringLiteral("Settings file was not readable at start; this run leaves it as it is: %1").arg(target));
    return QStringLiteral("it was not readable at start");
  }
  const QFileInfo now(target);
  if (!now.exists() || (now.isFile() && now.size() == 0)) return {};
  Note(QStringLiteral("Settings file holds settings this run did not read (it had none at start); "
                      "not overwritten: %1")
           .arg(target));
  return QStringLiteral("it holds settings this run did not read");
}

// Why a file of about `bytes` could not be written into `folder`, as far as
// the folder tells (Qt's settings writer keeps the system's reason to
// itself); empty when it tells nothing.
QString WhyTheFolderRefuses(const QString& folder, qint64 bytes) {
  const QStorageInfo disk(folder);
  if (disk.isValid() && disk.isReadOnly()) return qt_error_string(EROFS);
  const QFileInfo info(folder);
  if (info.exists() && !info.isWritable()) return qt_error_string(EACCES);
  // The copy, Qt's own temporary of it and the copy read back stand side by side.
  if (disk.isValid() && disk.bytesAvailable() < 3 * std::max<qint64>(bytes, 4096)) return qt_error_string(ENOSPC);
  return {};
}

// The failures of settings files seen so far, with the last one's words.
struct WriteFailures {
  quint64 count = 0;
  QString path;
  QString why;
};
WriteFailures& Failures() {
  static WriteFailures failures;
  return failures;
}

}  // namespace

SettingsFileWriter::SettingsFileWriter(const QString& path) {
  target_ = TargetOf(path);
  if (g_batchWriter && g_batchWriter != this && g_batchWriter->target_ == target_) {
    batch_ = g_batchWriter;
    work_ = batch_->work_;
    return;
  }
  work_ = target_ + QStringLiteral(".tmp%1-%2").arg(WorkWriterTag()).arg(++g_writeCounter);
  QFile::remove(work_);
  const QFileInfo real(target_);
  why_ = WhyNotReplaced(target_);
  if (!why_.isEmpty()) {
    failed_ = true;
  } else if (real.exists()) {
    QFile old(target_);
    if (!real.isFile()) {
      failed_ = true;
      why_ = QStringLiteral("it is not a file");
    } else if (!old.copy(work_)) {
      failed_ = true;
      why_ = WhyTheFolderRefuses(real.absolutePath(), real.size());
      if (why_.isEmpty()) why_ = old.errorString();
    }
  }
  settings_ = std::make_unique<QSettings>(work_, QSettings::IniFormat);
  if (!failed_ && real.exists()) copiedKeys_ = settings_->allKeys();
}

SettingsFileWriter::~SettingsFileWriter() {
  if (!finished_ && !batch_) {
    settings_.reset();
    QFile::remove(work_);
    QFile::remove(work_ + QStringLiteral(".lock"));
  }
}

QSettings& SettingsFileWriter::settings() { return batch_ ? batch_->settings() : *settings_; }

QString SettingsFileWriter::workPath() const { return work_; }

bool SettingsFileWriter::finish() {
  if (finished_) return ok_;
  finished_ = true;
  if (batch_) {
    ok_ = !batch_->failed_;
    return ok_;
  }
  ok_ = commit();
  settings_.reset();
  // What the file holds now is this run's: its later saves go ahead.
  if (ok_) StartFindings().remove(target_);
  if (!ok_) {
    // Gone before the line is logged: on a full disk their room is the log's.
    QFile::remove(work_);
    QFile::remove(work_ + QStringLiteral(".lock"));
    if (why_.isEmpty()) why_ = QStringLiteral("it could not be replaced");
    Note(QStringLiteral("Settings file not written: %1 (%2)").arg(target_, why_));
    WriteFailures& failures = Failures();
    ++failures.count;
    failures.path = target_;
    failures.why = why_;
  }
  return ok_;
}

SettingsWriteWatch::SettingsWriteWatch() : from_(Failures().count) {}

bool SettingsWriteWatch::failed() const { return Failures().count != from_; }

QString SettingsWriteWatch::path() const { return failed() ? Failures().path : QString(); }

QString SettingsWriteWatch::why() const { return failed() ? Failures().why : QString(); }

SettingsFileBatch::SettingsFileBatch(const QString& path) {
  // A second batch would write around the first; it writes on its own.
  writer_ = std::make_unique<SettingsFileWriter>(path);
  if (!g_batchWriter) g_batchWriter = writer_.get();
}

SettingsFileBatch::~SettingsFileBatch() {
  if (g_batchWriter == writer_.get()) g_batchWriter = nullptr;
}

bool SettingsFileBatch::finish() {
  if (g_batchWriter == writer_.get()) g_batchWriter = nullptr;
  return writer_->finish();
}

SettingsSink::SettingsSink(const QString& path) {
  if (g_batchWriter && g_batchWriter->target_ == TargetOf(path)) {
    settings_ = &g_batchWriter->settings();
    filePath_ = g_batchWriter->workPath();
    return;
  }
  // On its own a saver replaces the file as a batch does: whole, or not at all.
  own_ = std::make_unique<SettingsFileWriter>(path);
  settings_ = &own_->settings();
  filePath_ = own_->workPath();
}

SettingsSink::~SettingsSink() {
  if (own_) own_->finish();
}

void RemoveSettingsWorkCopies(const QString& path) {
  const QString target = TargetOf(path);
  const QFileInfo info(target);
  const QString prefix = WorkPrefix(target);
  static const QRegularExpression rest(QStringLiteral("^([0-9]+)(?:_([0-9]+))?-[0-9]+(?:[-.].*)?$"));
  const QStringList names =
      QDir(info.absolutePath()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
  QHash<QString, bool> ended;  // by writer
  for (const QString& name : names) {
    const QRegularExpressionMatch m = rest.match(name.mid(prefix.size()));
    if (!m.hasMatch()) continue;
    const QString writer = m.captured(1) + QLatin1Char('_') + m.captured(2);
    auto known = ended.constFind(writer);
    if (known == ended.constEnd()) known = ended.insert(writer, WorkWriterEnded(m.captured(1), m.captured(2)));
    const QString copy = info.absolutePath() + QLatin1Char('/') + name;
    if (!*known) {
      // Another program of ours on this folder is saving: its copy is its save.
      Note(QStringLiteral("Kept a work copy of the settings file, its writer (process %1) still runs: %2")
               .arg(m.captured(1), copy));
    } else if (QFile::remove(copy)) {
      Note(QStringLiteral("Removed a work copy of the settings file left by an earlier run: %1").arg(copy));
    }
  }
}

bool SettingsFileWriter::commit() {
  if (failed_) return false;
  QSettings& s = *settings_;
  const QString folder = QFileInfo(target_).absolutePath();
  const qint64 size = std::max<qint64>(QFileInfo(target_).size(), 0);
  // Where Qt says only that it failed, the folder may tell why.
  auto refused = [&](const char* otherwise) {
    why_ = WhyTheFolderRefuses(folder, size);
    if (why_.isEmpty()) why_ = QString::fromLatin1(otherwise);
    return false;
  };
  s.sync();
  if (s.status() == QSettings::AccessError) return refused("the new settings could not be stored");
  if (!QFileInfo(work_).isFile()) {
    if (s.allKeys().isEmpty()) return true;  // nothing to store
    return refused("the new settings could not be stored");
  }

  // The savers only add and change keys: a copy that lost some of those it
  // was copied with (taken away or emptied under the writer) would replace
  // the file with less than it held.
  if (!copiedKeys_.isEmpty()) {
    const QStringList now = s.allKeys();
    const QSet<QString> held(now.begin(), now.end());
    for (const QString& key : std::as_const(copiedKeys_))
      if (!held.contains(key)) {
        why_ = QStringLiteral("its copy lost settings while it was written");
        return false;
      }
  }

  // Qt takes a short write (disk full) for a complete one; read the copy back
  // under another name, past Qt's cache, before it replaces the file. A plain
  // copy, since not every data folder can hold a link.
  const QString alias = work_ + QStringLiteral("-check");
  QFile::remove(alias);
  if (!QFile::copy(work_, alias)) return refused("its copy could not be read back");
  bool same = true;
  {
    const QSettings check(alias, QSettings::IniFormat);
    const QStringList keys = s.allKeys();
    same = check.status() == QSettings::NoError && check.allKeys().size() == keys.size();
    for (const QString& k : keys) {
      if (!same) break;
      same = SameValue(s.value(k), check.value(k));
    }
  }
  const qint64 checkedSize = QFileInfo(alias).size();
  QFile::remove(alias);
  if (!same) return refused("its copy did not read back as written");

  // Qt's cache knows a file by size and modification time to the millisecond;
  // a same-sized file stored within the same millisecond would read as the old one.
  const QFileInfo before(target_);
  if (before.exists()) {
    const QDateTime old = before.lastModified();
    if (QFileInfo(work_).lastModified() <= old) {
      QFile f(work_);
      // Never made here: a copy gone meanwhile must not come back empty.
      if (f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        f.setFileTime(old.addMSecs(1), QFileDevice::FileModificationTime);
    }
  }
  // Only the copy just read back takes the file's name, and only once its
  // bytes are on the disk.
  const QFileInfo work(work_);
  if (!work.isFile() || work.size() != checkedSize) return refused("its copy changed after it was read back");
  if (!ka7::platform::SyncFile(QFile::encodeName(work_).toStdString())) {
    why_ = qt_error_string(static_cast<int>(ka7::platform::GetLastError()));
    return false;
  }
  return ReplaceFile(work_, target_, &why_);
}

bool IsSaverEnabled(SettingsSaver saver) {
  const int m = ExecType;
  switch (saver) {
    case SettingsSaver::System:
      return !IniEdited && m != kExecGetCamXml;
    case SettingsSaver::Button:
    case SettingsSaver::CustomCheck:
      return !IniEdited && m != kExecDefault && m != kExecAssistCamera && m != kExecGetCamXml;
    case SettingsSaver::Memory:
      return !IniEdited && m != kExecDefault && m != kExecAssistCamera && m != kExecGetCamXml &&
             m != kExecAssistGuide;
    case SettingsSaver::MicData:
    case SettingsSaver::UserFunction:
      return !IniEdited && m != kExecAssistCamera && m != kExecGetCamXml;
    case SettingsSaver::LiveOnOffTime:
      return !IniEdited && m == kExecUnlimited;
    case SettingsSaver::SysData:
    case SettingsSaver::MicAddress:
    case SettingsSaver::CameraAddress:
      return true;
  }
  return false;
}

bool ReadIniDataVersion(const QString& path, bool checkVersion) {
  if (!QFileInfo(path).isFile()) return false;
  IniReader ini(path);
  if (ini.s().value(Key(kIniMarkerKey)).toString() != QLatin1StringView(kIniMarkerValue)) return false;
  if (!checkVersion) return true;
  return ini.readInt(kDataVersionKey, 0) >= kDataVersionImportable;
}

void LoadSystemSettings(const QString& path, bool full) {
  AppConfig& c = g_appConfig;
  IniReader ini(path);

  if (full) {
    c.dev = ini.readBool("SETTING/dev", c.dev);
    c.address = ini.readText("SETTING/ADDRESS", c.address);
  }
  if (!InModes({kExecAssistCamera, kExecGetCamXml, kExecAssistGuide})) {
    if (full) c.port = ini.readInt("SETTING/PORT", c.port);
    c.autoSearch = ini.readBool("SETTING/AUTO_SEARCH", c.autoSearch);
  }
  // Without an IPv4 interface there is nothing to search on: this run does
  // not search, and the file keeps the user's choice for the next.
  c.keptAsWritten.remove(QStringLiteral("SETTING/AUTO_SEARCH"));
  if (MaskPrefixLength(c.firstIpv4Mask) == 0) {
    KeepAsWritten(c, "SETTING/AUTO_SEARCH", c.autoSearch, false);
    c.autoSearch = false;
  }

  if (ExecType == kExecDefault) {
    c.languageSetup = ListedLanguage(ini.readText("SETTING/LANGUAGE_SETUP", QString::fromLatin1(kEnglish)));
    ApplyLanguage(c.languageSetup);
  } else {
    c.language = ListedLanguage(ini.readText("SETTING/LANGUAGE", QString::fromLatin1(kEnglish)));
    ApplyLanguage(c.language);
  }
  c.languageAssist = ListedLanguage(ini.readText("SETTING/LANGUAGE_ASSIST", QString::fromLatin1(kEnglish)));
  ApplyLanguageAssist(c.languageAssist);

  if (g_iScreenType < 2) c.homeType = ini.readInt("SETTING/HOME_TYPE", c.homeType);

  c.xyRelative = ini.readBool("SETTING/XY_RELATIVE", c.xyRelative);
  c.zRelative = ini.readBool("SETTING/Z_RELATIVE", c.zRelative);
  c.objLink = ini.readBool("SETTING/OBJ_LINK", c.objLink);
  c.awMicImage = ini.readBool("SETTING/AW_MIC_IMAGE", c.awMicImage);
  c.awLiveEffect = ini.readBool("SETTING/AW_LIVE_EFFECT", c.awLiveEffect);
  c.acquisitionFrameRate = ini.readFloat("CAMERA/ACQUISITION_FRAME_RATE", c.acquisitionFrameRate);

  for (int i = 0; i < 2; ++i) {
    const QString key = IndexedKey("SETTING/CHECK_MODE_EPI_LIGHTPATH_", i + 1);
    c.checkModeEpiLightpath[i] = ini.readInt(key, c.checkModeEpiLightpath[i]);
  }
  for (int i = 0; i < 16; ++i) {
    const QString key = IndexedKey("ASSIST/OBSERVATION_DISP_", i + 1);
    c.observationDisp[i] = ini.readBool(key, c.observationDisp[i]);
  }
  // Written with every export, so taken with every import too.
  c.assistUserCustom = ini.readBool("ASSIST/USER_CUSTOM", c.assistUserCustom);

  if (full) {
    c.whiteBalanceRed = ini.readFloat("SETTING/WHITE_BALANCE_RED", c.whiteBalanceRed);
    c.whiteBalanceBlue = ini.readFloat("SETTING/WHITE_BALANCE_BLUE", c.whiteBalanceBlue);
    c.supportSimulator = ini.readBool("SETTING/SUPPORT_SIMULATOR", c.supportSimulator);
    if (!c.supportSimulator) c.supportSimulator = ini.readBool("SETTING/sim", false);
    c.supportKa7U = ini.readBool("SETTING/SUPPORT_KA7U", c.supportKa7U);
    c.supportEthernet = ini.readBool("SETTING/SUPPORT_ETHERNET", c.supportEthernet);

    const QVariant macs = ini.s().value(QStringLiteral("REGIST/MIC_MAC_ADDRESS"));
    if (macs.typeId() == QMetaType::QStringList || macs.typeId() == QMetaType::QString) {
      QStringList list = macs.toStringList();
      // Readers index the 20 slots; a shorter list must not leave them short.
      while (list.size() < kRegistSlots) list.append(QString());
      c.registMicMacAddress = list;
    }

    if (ini.readInt(kDataVersionKey, 0) >= kDataVersionDestination)
      c.cameraDestination = ini.readText("CAMERA/DESTINATION", c.cameraDestination);

    c.xyzPanelType = ini.readInt("SETTING/XYZ_PANEL_TYPE", c.xyzPanelType);
    c.brisaOpeIgnoreType = ini.readInt("SETTING/BRISA_OPE_IGNORE_TYPE", c.brisaOpeIgnoreType);
    c.brisaOpeIgnoreMsec = ini.readInt("SETTING/BRISA_OPE_IGNORE_MSEC", c.brisaOpeIgnoreMsec);
    c.defaultSimEpi = ini.readInt("SETTING/DEFAULT_SIM_EPI", c.defaultSimEpi);
    c.cropCrossLine = ini.readBool("SETTING/CROP_CROSS_LINE", c.cropCrossLine);
    c.exportFullMicData = ini.readBool("SETTING/EXPORT_FULL_MICDATA", c.exportFullMicData);

    if (c.dev) LoadDevKeys(ini, c);
  }

  if (!c.testCameraExtend && c.acquisitionFrameRate > kFrameRateLimit) c.acquisitionFrameRate = kFrameRateLimit;
  if (c.testLiveOnOffInterval >= 1) {
    for (int i = 0; i < 3; ++i)
      c.testLiveOnOffTime[i] = ini.readText(IndexedKey("TEST/LIVE_ON_OFF_TIME_", i + 1), c.testLiveOnOffTime[i]);
  }

  const int asked = c.port;
  const bool ethernet = c.supportEthernet;
  const bool teliSdk = c.testTeliCamSdk;
  NormaliseLink(c);
  if (full) {
    c.startLink = ChoiceOf(asked, c.port);
    // What the start mode or a missing permission made of the link is this
    // run's; the file keeps what the user wrote.
    for (const char* key : {"SETTING/PORT", "SETTING/SUPPORT_ETHERNET", "TEST/TELI_CAM_SDK"})
      c.keptAsWritten.remove(QString::fromLatin1(key));
    KeepAsWritten(c, "SETTING/PORT", asked, c.port);
    KeepAsWritten(c, "SETTING/SUPPORT_ETHERNET", ethernet, c.supportEthernet);
    KeepAsWritten(c, "TEST/TELI_CAM_SDK", teliSdk, c.testTeliCamSdk);
  }
  // Said only where the network link would connect to it.
  if (full && c.port > 0 && c.port != kUsbPort) NoteRefusedAddress("SETTING/ADDRESS", c.address);
}

void SaveSystemSettings(const QString& path) { WriteSystemSettings(path); }

void SaveLiveOnOffTime(const QString& path, int index, const QString& text) {
  if (index < 0 || index > 2) {
    Note(QStringLiteral("SaveLiveOnOffTime: index %1 refused").arg(index));
    return;
  }
  if (!IsSaverEnabled(SettingsSaver::LiveOnOffTime)) return;
  g_appConfig.testLiveOnOffTime[index] = text;
  IniWriter ini(path);
  ini.write(kIniMarkerKey, QString::fromLatin1(kIniMarkerValue));
  ini.write(IndexedKey("TEST/LIVE_ON_OFF_TIME_", index + 1), text);
  ini.finish();
}

void LoadMicAddress(const QString& path, QString& address, QString& mac, QString* refused) {
  IniReader ini(path);
  address = ini.readText("CONNECT/MIC_IP_ADDRESS", QString());
  mac = ini.readText("CONNECT/MIC_MAC_ADDRESS", QString());
  if (refused) refused->clear();
  if (address.isEmpty()) return;
  const AddressReading r = ReadAddress(address);
  if (r.taken()) return;
  if (refused)
    *refused = QStringLiteral("CONNECT/MIC_IP_ADDRESS \"%1\" is no address: %2").arg(PrintableText(address), r.why);
  address.clear();
}

void SaveMicAddress(const QString& path) {
  IniWriter ini(path);
  ini.write("CONNECT/MIC_IP_ADDRESS", g_appConfig.address);
  ini.write("CONNECT/MIC_MAC_ADDRESS", g_appConfig.connectMicMacAddress);
  ini.finish();
}

void ClearMicAddress(const QString& path) {
  IniWriter ini(path);
  ini.write("CONNECT/MIC_IP_ADDRESS", QString());
  ini.write("CONNECT/MIC_MAC_ADDRESS", QString());
  ini.finish();
}

void LoadCameraAddress(const QString& path, QString& address) {
  IniReader ini(path);
  address = ini.readText("CONNECT/CAM_IP_ADDRESS", QString());
}

void SaveCameraAddress(const QString& path, const QString& address) {
  IniWriter ini(path);
  ini.write("CONNECT/CAM_IP_ADDRESS", address);
  ini.finish();
}

bool IsUsbConnection() { return g_appConfig.port == kUsbPort; }

namespace {

SettingsFileCheck LookAtSettingsFile(const QString& path) {
  SettingsFileCheck result;
  const QFileInfo info(path);
  if (!info.exists()) {
    result.state = SettingsFileState::Missing;
    Note(QStringLiteral("Settings file not found, defaults used: %1").arg(path));
    return result;
  }
  QFile file(path);
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
    result.state = SettingsFileState::Unreadable;
    Note(QStringLiteral("Settings file not readable, defaults used: %1").arg(path));
    return result;
  }
  if (file.size() > kMaxSettingsFileBytes) {
    // Reading it would take the start, and rewriting it the exit, tens of seconds
    // and a gigabyte of memory: it is moved aside unread, as a damaged file is.
    file.close();
    result.state = SettingsFileState::TooLarge;
    const QString backup = BackupPath(path);
    if (QFile::rename(path, backup)) {
      result.backupPath = backup;
      Note(QStringLiteral("Settings file of %1 bytes is far too large, defaults used; moved aside to %2")
               .arg(info.size())
               .arg(backup));
    } else {
      Note(QStringLiteral("Settings file of %1 bytes is far too large and could not be moved aside: %2")
               .arg(info.size())
               .arg(path));
    }
    return result;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  if (bytes.isEmpty()) {
    result.state = SettingsFileState::Empty;
    Note(QStringLiteral("Settings file empty, defaults used: %1").arg(path));
    return result;
  }

  if (bytes.contains('\0')) {
    // Nothing in it can be a setting; moving it aside lets the save at exit
    // start a clean file instead of merging its garbage.
    result.state = SettingsFileState::Binary;
    const QString backup = BackupPath(path);
    if (QFile::rename(path, backup)) {
      result.backupPath = backup;
      Note(QStringLiteral("Settings file is not text, defaults used; moved aside to %1").arg(backup));
    } else {
      Note(QStringLiteral("Settings file is not text and could not be moved aside: %1").arg(path));
    }
    return result;
  }

  QString marker;
  QSettings::Status status;
  {
    QSettings s(path, QSettings::IniFormat);
    marker = s.value(Key(kIniMarkerKey)).toString();
    status = s.status();
  }
  if (status == QSettings::NoError && marker == QLatin1StringView(kIniMarkerValue)) {
    result.state = SettingsFileState::Valid;
    return result;
  }

  // Still read for whatever keys it holds, but the next save rewrites it, so
  // keep a copy of the text as it was.
  result.state = SettingsFileState::Unrecognised;
  const QString why = status != QSettings::NoError ? QStringLiteral("lines that cannot be read")
                                                   : QStringLiteral("no \"INI\" marker");
  const QString backup = BackupPath(path);
  if (QFile::copy(path, backup)) {
    result.backupPath = backup;
    Note(QStringLiteral("Settings file has %1: %2; copy kept as %3").arg(why, path, backup));
  } else {
    Note(QStringLiteral("Settings file has %1: %2; no copy could be made").arg(why, path));
  }
  return result;
}

}  // namespace

SettingsFileCheck CheckSettingsFile(const QString& path) {
  const SettingsFileCheck result = LookAtSettingsFile(path);
  NoteFoundAtStart(path, result.state);
  return result;
}

QStringList TakeSettingsMessages() {
  QStringList out;
  out.swap(PendingMessages());
  return out;
}

QString SettingsExportPath(const QString& name) {
  if (!IsSafeFileName(name)) return QString();
  return SettingsExportFolder() + QLatin1Char('/') + name + QStringLiteral(".ini");
}
