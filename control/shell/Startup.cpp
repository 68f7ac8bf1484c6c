#include "Startup.h"
#include "CFilterData.h"
#include "CheckMode.h"
#include "FilterBandTable.h"

#include "PadTexts.h"

#include "AccessoryTable.h"
#include "AccessoryMask.h"
#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "DrivingState.h"
#include "AuronWidgets.h"
#include "LanguageTable.h"
#include "TouchKeyboard.h"
#include "LogWriter.h"
#include "MainWindow.h"
#include "MainWindowRules.h"
#include "ListSettings.h"
#include "ModelLog.h"
#include "PadBody.h"
#include "QmcRecords.h"
#include "RecordSettings.h"
#include "Settings.h"
#include "WidgetMicroscope.h"
#include "WidgetMicroscopeUSB.h"
#include "ActiveLink.h"
#include "HeldKeys.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <iterator>

MainWindow* g_pMainWindow = nullptr;
WidgetMicroscopeBase* g_pMicEthernet = nullptr;
WidgetMicroscopeBase* g_pMicUSB = nullptr;
WidgetMicroscopeBase* g_pMicActive = nullptr;

namespace {

// The keys held at start, as the X server sees them. Wayland has no query of
// the keyboard's state for a program, and without a display there is no
// keyboard to ask: no key is held then. Tests replace the query.
HeldKeys SystemHeldKeys() {
  HeldKeys keys;
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return keys;
  ka7::platform::HeldModifierKeys x;
  if (!ka7::platform::QueryX11ModifierKeys(nullptr, &x)) return keys;
  keys.leftShift = x.leftShift;
  keys.rightShift = x.rightShift;
  keys.leftCtrl = x.leftCtrl;
  keys.rightCtrl = x.rightCtrl;
  return keys;
}

std::function<HeldKeys()> g_heldKeysQuery = SystemHeldKeys;

QString g_micDataIniPath;

// The settings file applies and saves the languages of the toolkit's table.
class TableLanguageChoice final : public LanguageChoice {
 public:
  void SetLanguage(const QString& name) override { LanguageTable::instance().SetLanguage(name); }
  void SetLanguageAssist(const QString& name) override {
    LanguageTable::instance().SetLanguageAssist(name);
  }
  QString LanguageName() const override { return LanguageTable::instance().LanguageName(); }
  QString AssistLanguageName() const override { return LanguageTable::instance().AssistLanguageName(); }
  bool Lists(const QString& name) const override { return LanguageTable::instance().HasLanguage(name); }
};

struct Switch {
  const char* text;
  int kind;  // 0 start mode, 1 language, 2 hide
  int value;
};

const Switch kSwitches[] = {
    {"/Unlimited", 0, kExecUnlimited},    {"/AssistCamera", 0, kExecAssistCamera},
    {"/GetCamXml", 0, kExecGetCamXml},    {"/AssistGuide", 0, kExecAssistGuide},
    {"/FullSize", 0, kExecFullSize},      {"/Qm88", 0, kExecQm88},
    {"/ENG", 1, 0}, {"/JPN", 1, 1}, {"/FRA", 1, 2}, {"/GER", 1, 3},
    {"/ITA", 1, 4}, {"/POR", 1, 5}, {"/SPA", 1, 6}, {"/CHI", 1, 7},
    {"/HIDE", 2, 1},
};

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine cl;
  for (const QString& arg : arguments) {
    for (const Switch& s : kSwitches) {
      const QLatin1StringView sw(s.text);
      if (!arg.startsWith(sw, Qt::CaseSensitive)) continue;
      if (s.kind == 0) {
        cl.execType = s.value;
        if (s.value == kExecAssistCamera) {
          // One separator character after the switch, then the address.
          const QString mac = arg.mid(sw.size() + 1);
          // "Simulator" names the simulated camera, as a stored address does.
          if (mac.size() == 17 || mac == QLatin1String("Simulator")) {
            cl.assistCameraMac = mac;
          } else if (arg.size() > sw.size()) {
            cl.notes.append(QStringLiteral("/AssistCamera: address ignored, not 17 characters: \"%1\"")
                                .arg(arg.mid(sw.size())));
          }
        }
      } else if (s.kind == 1) {
        cl.language = s.value;
      } else {
        cl.hide = true;
      }
      break;
    }
  }
  return cl;
}

QString LanguageNameOfSwitch(int number) {
  switch (number) {
    case 1: return QStringLiteral("Japanese");
    case 7: return QStringLiteral("Chinese");
    default: return QStringLiteral("English");
  }
}

void SetHeldKeysQuery(std::function<HeldKeys()> query) {
  g_heldKeysQuery = query ? std::move(query) : std::function<HeldKeys()>(SystemHeldKeys);
}

DesignMetrics InitDesignMetrics(int screenType) {
  static const DesignMetrics kTable[3] = {
      // 4:3 tablet
      {48, 24, 24, 16, 20, 32, 48, 24, 32, 18, 32, 32, 16, 16, 34, 16, 8, 0, 15, 9, 2, 5, 100,
       16, 16, 1, 34, 16, 9, 4, 2},
      // 16:10 tablet
      {36, 24, 24, 16, 20, 32, 36, 24, 32, 18, 32, 24, 16, 16, 24, 9, 8, 0, 13, 8, 1, 4, 100,
       16, 9, 1, 24, 16, 9, 4, 2},
      // 16:9 smartphone
      {32, 12, 8, 12, 20, 32, 42, 12, 16, 18, 32, 28, 11, 11, 11, 11, 0, 8, 8, 8, 2, 2, 100,
       11, 11, 1, 0, 11, 11, 4, 2},
  };
  const int i = (screenType == 0 || screenType == 1) ? screenType : 2;
  return kTable[i];
}

void UpdateRemoconButtonRows(int height) {
  const int h = static_cast<int>(static_cast<float>(height) / UiScale);
  const DesignMetrics& d = g_design;
  const int rows = (h - d.remocon_row_allowance - d.remocon_area_bottom - d.remocon_bottom -
                    d.remocon_label_height - d.title2_height - d.title1_height + 2) /
                   (d.button_size + 2);
  if (rows != g_design.remocon_button_row) {
    g_design.remocon_button_row = rows;
    qDebug() << "### g_design.remocon_button_row" << rows;
  }
}

void InitScreenMetrics() {
  UiScale = (ExecType == kExecQm88) ? 1.5f : 1.0f;
  qDebug() << "DP rate is" << UiScale;

  const HeldKeys keys = g_heldKeysQuery();
  if (keys.rightShift || keys.rightCtrl) g_bOffline = true;

  if (ExecType == kExecQm88) {
    g_iScreenType = 0;
  } else if (keys.leftShift) {
    g_iScreenType = 2;
  } else if (keys.leftCtrl) {
    g_iScreenType = 1;
  }
  static const char* const kNames[] = {"Device is 4:3 tablet", "Device is 16:10 tablet",
                                       "Device is 16:9 smart phone"};
  if (g_iScreenType >= 0 && g_iScreenType <= 2) qDebug() << kNames[g_iScreenType];

  g_design = InitDesignMetrics(g_iScreenType);

  if (ExecType == kExecFullSize || ExecType == kExecQm88) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      UpdateRemoconButtonRows(screen->availableGeometry().height());
  }
}

QString ExpandStyleSheet(const QString& text, float scale, int screenType) {
  auto t = [](float v) { return QString::number(static_cast<int>(v)); };
  const float spin = (screenType == 0 || screenType == 1) ? 32.0f : 24.0f;
  const float barWidth = static_cast<float>(InitDesignMetrics(screenType).scroll_bar_width) * scale;
  const std::pair<const char*, QString> kPlaceholders[] = {
      {"%SCROLL_BAR_WIDTH%", t(barWidth)},
      {"%SCROLL_BAR_RADIUS%", t(barWidth / 2.0f)},
      {"%BORDER_WIDTH%", t(scale)},
      {"%BORDER_RADIUS%", t(scale * 5.0f)},
      {"%FONT_SIZE_SMALL%", t(scale * 14.0f)},
      {"%FONT_SIZE_MIDDLE%", t(scale * 18.0f)},
      {"%FONT_SIZE_LARGE%", t(scale * 22.0f)},
      {"%FONT_SIZE_MENU%", t(scale * 16.0f)},
      {"%ICON_SIZE%", t(scale * 32.0f)},
      {"%SPIN_BUTTON_SIZE%", t(spin * scale)},
      {"%MENU_RADIUS%", t(scale)},
      {"%MENU_PADDING%", t(scale * 0.0f)},
      {"%MENU_PADDING_V%", t(scale * 12.0f)},
      {"%MENU_PADDING_H%", t(scale * 40.0f)},
      {"%MENU_ICON_SIZE%", t(scale * 16.0f)},
      {"%MENU_ICON_PADDING%", t(scale * 12.0f)},
      {"%EDIT_PADDING%", t(scale * 4.0f)},
  };
  QString out = text;
  for (const auto& [key, value] : kPlaceholders)
    out.replace(QLatin1StringView(key), value, Qt::CaseSensitive);
  return out;
}

QString LoadStyleSheet() {
  QFile f(QStringLiteral(":/StyleSheet/Mossfield.qss"));
  if (!f.open(QIODevice::ReadOnly)) {
    g_LogWriter.writeLine(QStringLiteral("Style sheet not readable: %1").arg(f.fileName()), 1);
    return QString();
  }
  return ExpandStyleSheet(QString::fromUtf8(f.readAll()), UiScale, g_iScreenType);
}

void SetScaledPixelSize(QFont& font, int size) {
  font.setPixelSize(static_cast<int>(static_cast<float>(size) * UiScale));
}

uint64_t DefaultSimAccessoryMask(int bodyModel) {
  uint64_t mask;
  switch (bodyModel) {
    case 0: mask = 0x37FFF0FFFull; break;
    case 1: mask = 0x2766501FCull; break;
    case 2: mask = 0x76258DFFull; break;
    default: mask = 0x762401FCull; break;
  }
  switch (g_appConfig.defaultSimEpi) {
    case 1: mask |= ACC_EPI_LED; break;
    case 2: mask |= ACC_FERVOLUX; break;
    case 3: mask |= ACC_BRISA; break;
    default: break;
  }
  return mask;
}

QString MicDataIniPath() { return g_micDataIniPath; }

void ConnectProgramLayers() {
  static TableLanguageChoice languages;
  SetLanguageChoice(&languages);
  InstallPadBodyView();
  InitAccessoryTable();
  // A key that no language file carries reads as the English caption.
  SetAccessoryTextSource([](const QString& key) {
    // The key display shows every text as its key, accessory names too.
    if (LanguageTable::instance().KeyDisplay()) return key;
    const QString text = LanguageTable::instance().Text(key);
    return text.isEmpty() || text == key ? EnglishAccessoryCaption(key) : text;
  });
  // The pads' texts come from the language table too (a missing key keeps the pads' own English).
  pads::SetPadTextSource([](const QString& key) { return LanguageTable::instance().Text(key); });
  CheckMode::SetTextSource([](const QString& key) { return LanguageTable::instance().Text(key); });
  // Filter names and bands are looked up in the built-in filter table.
  SetFilterBandTable(&CFilterData::Instance());
}

int ApplicationInit(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));

  ExecType = kExecDefault;
  g_bHide = false;
  const CommandLine cl = ParseCommandLine(args);
  ExecType = cl.execType;
  g_bHide = cl.hide;

  ConnectProgramLayers();
  // A start in a process that ran the program before (a host that starts it
  // again, the tests) reads the settings of the environment it starts in, not
  // those of the folders the last run worked out.
  ForgetDataFolders();
  const QString iniPath = GetIniFilePath();
  PrepareDataFolders();
  // Full, read-only or unreadable: the program still runs, and the window says so once.
  SetDataFolderReadRefusal(CheckFolderReadable(GetDataFolder(), iniPath));
  SetDataFolderRefusal(CheckFolderWritable(GetDataFolder()));
  InitScreenMetrics();

  ResetMicDataAtExit();
  ClearMemoryXYZ();

  SetDefaultSettings();

  LanguageTable& lang = LanguageTable::instance();
  lang.SetDataFolder(GetDataFolder());
  lang.LoadLanguage(GetVersionText(true));

  // A run killed while it saved left its work copy beside the file.
  RemoveSettingsWorkCopies(iniPath);
  CheckSettingsFile(iniPath);
  LoadSystemSettings(iniPath, true);
  LoadButtonSettings(iniPath);
  LoadCustomCheck(iniPath);
  LoadMemory(iniPath);
  LoadUserFunction(iniPath);
  lang.SetMarking(g_appConfig.langAddMark);  // forced on by LANG/FULL_DEBUG
  SetAuronTouchKeyboard(ShowTouchKeyboard, HideTouchKeyboard);

  if (cl.language >= 0) {
    lang.SetLanguage(LanguageNameOfSwitch(cl.language));
    lang.SetLanguageAssist(LanguageNameOfSwitch(cl.language));
  }

  g_LogWriter.init();
  SetModelLogSink([](const QString& text, int level) { g_LogWriter.writeLine(text, level); });
  g_LogWriter.start(QThread::InheritPriority);
  g_LogWriter.write("Ka7-control: start", 1);
  g_LogWriter.writeLine(QStringLiteral("Application version=") + GetVersionText(true), 1);
  g_LogWriter.writeLine(QStringLiteral("ExecType(arg)=%1").arg(ExecType), 1);
  for (const QString& m : lang.TakeMessages()) g_LogWriter.writeLine(m, 1);
  for (const QString& m : TakeSettingsMessages()) g_LogWriter.writeLine(m, 1);
  for (const QString& n : cl.notes) g_LogWriter.writeLine(n, 1);

  if (const FolderWriteRefusal refusal = DataFolderReadRefusal(); refusal.refused()) {
    const QString msg = QStringLiteral("Data folder not readable: %1 (%2): the settings file is not read")
                            .arg(GetDataFolder(), refusal.why);
    qWarning().noquote() << msg;
    g_LogWriter.writeLine(msg, 1);
  }
  auto noteWriteRefusal = [] {
    const FolderWriteRefusal refusal = DataFolderRefusal();
    const QString msg = QStringLiteral("Data folder not usable: %1 (%2): settings, log and pictures are not kept")
                            .arg(GetDataFolder(), refusal.why);
    qWarning().noquote() << msg;
    g_LogWriter.writeLine(msg, 1);
  };
  if (DataFolderRefusal().refused()) noteWriteRefusal();
  // The write check passed, and yet the start's own copies may fill the folder.
  auto copyRefused = [&](int error) {
    if (error == 0 || DataFolderRefusal().refused()) return;
    SetDataFolderRefusal(RefusalOfError(error));
    noteWriteRefusal();
  };
  copyRefused(lang.CopyRefusalError());

  int copyError = 0;
  g_micDataIniPath = CopyResourceFile(QStringLiteral(":/Microscope"), QStringLiteral("MicData.ini"), &copyError);
  copyRefused(copyError);
  if (!QFileInfo::exists(g_micDataIniPath)) {
    // The shipped file serves where the data folder takes no copy.
    g_LogWriter.writeLine(QStringLiteral("Resource copy failed: %1; the shipped file is read").arg(g_micDataIniPath), 1);
    g_micDataIniPath = QStringLiteral(":/Microscope/MicData.ini");
  }

  CreateLinks(g_micDataIniPath);
  SeedRecordsFromLinks(iniPath, cl.assistCameraMac);
  // The USB link's server comes up and the body is opened while the window is
  // built: every start mode but the camera-description fetch boots the
  // connection from the window, and the boot takes the open body.
  if (g_appConfig.port == kUsbPort && ExecType != kExecGetCamXml)
    if (auto* usb = qobject_cast<WidgetMicroscopeUSB*>(g_pMicUSB)) usb->StartServerEarly();

  for (const char* name : {"Equipment.ini", "EquipmentKa7A.ini", "EquipmentKa7U.ini"}) {
    copyError = 0;
    const QString path = CopyResourceFile(QStringLiteral(":/Microscope"), QString::fromLatin1(name), &copyError);
    copyRefused(copyError);
    if (!QFileInfo::exists(path))
      g_LogWriter.writeLine(QStringLiteral("Resource copy failed: %1").arg(path), 1);
  }
  return 0;
}

void PartCodesAsTheBodyHolds(QmcDedicated& record) {
  // The link's record has the registers as the body answered them; the
  // program's own carries what it derived from the status pages as well.
  // A body the equipment is not sent to (offline, the manual Ka7-U) holds
  // what the user entered, and only the program's record has that.
  if (g_pMicActive && !IsOfflineOrManualBody()) {
    const QmcDedicated& body = g_pMicActive->m_protocol.sDedicated;
    std::copy(std::begin(body.sPartCodeTable), std::end(body.sPartCodeTable), std::begin(record.sPartCodeTable));
  }
}

int ApplicationShutdown() {
  const QString iniPath = GetIniFilePath();
  g_LogWriter.write("[[Fin]] main  SaveSettings bef", 1);

  // Each group is written only in the start modes that use it, and all of
  // them in one replacement of the file: a kill in between leaves the old one.
  SettingsFileBatch batch(iniPath);
  SaveSystemSettings(iniPath);
  if (IsSaverEnabled(SettingsSaver::Button)) SaveButtonSettings(iniPath);
  if (IsSaverEnabled(SettingsSaver::CustomCheck)) SaveCustomCheck(iniPath);
  if (IsSaverEnabled(SettingsSaver::Memory)) SaveMemory(iniPath);
  if (IsSaverEnabled(SettingsSaver::MicData) && MicRecordsValid()) {
    QmcDedicated held = g_sDedicated;
    PartCodesAsTheBodyHolds(held);
    SaveMicData(iniPath, g_sData, g_sMetaData, held, g_sMode);
  }
  if (IsSaverEnabled(SettingsSaver::UserFunction)) SaveUserFunction(iniPath);

  if (g_bOffline) {
    // The simulated record must never keep a password.
    g_sDedicated.sPassword.clear();
    SaveSysData(iniPath, g_sDedicated);
  }
  batch.finish();
  g_LogWriter.write("[[Fin]] main  SaveSettings aft", 1);

  DeleteLinks();

  if (g_pMainWindow) {
    g_pMainWindow->Terminate();
    g_pMainWindow = nullptr;
  }
  g_LogWriter.write("Ka7-control: finished", 1);
  g_LogWriter.stop();
  g_LogWriter.wait();
  return 0;
}

// ---- the links ----

void CreateLinks(const QString& micDataIni) {
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  auto make = [&](WidgetMicroscopeBase* link) {
    link->SetMetaDataPath(micDataIni);
    link->LoadMetaData();
    // The links are widgets that are never shown.
    link->move(screen.right() + 1, screen.bottom() + 1);
    link->hide();
    return link;
  };
  g_pMicEthernet = make(new WidgetMicroscope);
  g_pMicActive = g_pMicEthernet;
  g_pMicUSB = make(new WidgetMicroscopeUSB);
}

void SeedRecordsFromLinks(const QString& iniPath, const QString& assistCameraMac) {
  // What the records are worth is decided here, at every start.
  ClearMicRecordsValid();
  if (g_pMicEthernet) {
    MicProtocol& p = g_pMicEthernet->m_protocol;
    p.sDataUpdate.uiDataUsageMask = 0;
    g_sData = p.sData;
    InitQmcMetaData(p.sMetaDataUpdate);
    g_sMetaData = p.sMetaData;
    g_sDedicated = g_pMicEthernet->GetDedicated();
  }
  // What the settings file holds goes over the link's defaults.
  if (LoadMicData(iniPath, g_sData, g_sMetaData, g_sDedicated, g_sMode)) MarkMicRecordsValid();
  g_sDedicated.iSet0224 = 0;
  if (g_appConfig.port < 1) LoadSysData(iniPath, g_sDedicated);
  if (!assistCameraMac.isEmpty()) g_sDedicated.sAssistCameraMAC = assistCameraMac;
  for (WidgetMicroscopeBase* link : {g_pMicEthernet, g_pMicUSB}) {
    if (!link) continue;
    MicProtocol& p = link->m_protocol;
    p.sData = g_sData;
    p.sMetaData = g_sMetaData;
    p.sDedicated = g_sDedicated;
    for (int item : GetEquipmentItems(p.sDedicated)) p.ApplyControlStateForItem(item);
  }
}

void DeleteLinks() {
  SetActiveLinkView(nullptr);
  if (g_pMicEthernet) {
    g_LogWriter.write("[[Fin]] main  g_pMicEthernet->close() bef", 1);
    delete g_pMicEthernet;
    g_pMicEthernet = nullptr;
    g_LogWriter.write("[[Fin]] main  g_pMicEthernet->close() aft", 1);
  }
  if (g_pMicUSB) {
    g_LogWriter.write("[[Fin]] main  g_pMicUSB->close() bef", 1);
    delete g_pMicUSB;
    g_pMicUSB = nullptr;
    g_LogWriter.write("[[Fin]] main  g_pMicUSB->close() aft", 1);
  }
  g_pMicActive = nullptr;
}
