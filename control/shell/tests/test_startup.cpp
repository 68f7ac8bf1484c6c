#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "DataFolders.h"
#include "FilterBandTable.h"
#include "FilterQueries.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "PadLayouts.h"
#include "ProcessFlags.h"
#include "RecordSettings.h"
#include "ServersOfAPrefix.h"
#include "Settings.h"
#include "Startup.h"
#include "UnexpectedModalRunner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <iterator>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include "TempFolders.h"

namespace {

struct CommandLineCase {
  QStringList args;
  int execType;
  bool hide;
  int language;
  QString mac;
};

}  // namespace

TEST(StartupCommandLine, Table) {
  const QString mac = QStringLiteral("00:11:22:AA:BB:CC");
  const CommandLineCase cases[] = {
      {{"/usr/bin/Ka7Control"}, kExecDefault, false, -1, {}},
      {{"Ka7Control", "/Unlimited"}, kExecUnlimited, false, -1, {}},
      {{"Ka7Control", "/GetCamXml"}, kExecGetCamXml, false, -1, {}},
      {{"Ka7Control", "/AssistGuide"}, kExecAssistGuide, false, -1, {}},
      {{"Ka7Control", "/FullSize"}, kExecFullSize, false, -1, {}},
      {{"Ka7Control", "/FullSizeAndMore"}, kExecFullSize, false, -1, {}},  // a prefix matches
      {{"Ka7Control", "/fullsize"}, kExecDefault, false, -1, {}},          // case counts
      {{"Ka7Control", "/Qm88", "/HIDE"}, kExecQm88, true, -1, {}},
      {{"Ka7Control", "/Qm88", "/Unlimited"}, kExecUnlimited, false, -1, {}},  // last wins
      {{"Ka7Control", "/AssistCamera=" + mac}, kExecAssistCamera, false, -1, mac},
      {{"Ka7Control", "/AssistCamera"}, kExecAssistCamera, false, -1, {}},
      {{"Ka7Control", "/AssistCamera=00:11:22"}, kExecAssistCamera, false, -1, {}},
      {{"Ka7Control", "/AssistCamera=" + mac + "X"}, kExecAssistCamera, false, -1, {}},
      {{"Ka7Control", "/ENG", "/JPN"}, kExecDefault, false, 1, {}},
      {{"Ka7Control", "/GER"}, kExecDefault, false, 3, {}},
      {{"Ka7Control", "/CHI"}, kExecDefault, false, 7, {}},
      {{"Ka7Control", "/hide", "-x", "garbage"}, kExecDefault, false, -1, {}},
      // The program path is compared like every other argument.
      {{"/Unlimited/bin/Ka7Control"}, kExecUnlimited, false, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.execType, c.execType);
    EXPECT_EQ(cl.hide, c.hide);
    EXPECT_EQ(cl.language, c.language);
    EXPECT_EQ(cl.assistCameraMac, c.mac);
  }
}

TEST(StartupCommandLine, RejectedAddressIsNoted) {
  const CommandLine cl = ParseCommandLine({"Ka7Control", "/AssistCamera:12345"});
  EXPECT_EQ(cl.execType, kExecAssistCamera);
  ASSERT_EQ(cl.notes.size(), 1);
  EXPECT_TRUE(cl.notes.first().contains("/AssistCamera"));
}

TEST(StartupCommandLine, LanguageNames) {
  const char* expected[] = {"English", "Japanese", "English", "English",
                            "English", "English", "English", "Chinese"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(LanguageNameOfSwitch(i), QString::fromLatin1(expected[i]));
}

class StartupMetrics : public ::testing::Test {
 protected:
  void SetUp() override {
    ExecType = kExecDefault;
    g_bOffline = false;
    g_iScreenType = 0;
  }
  void TearDown() override { SetHeldKeysQuery(nullptr); }
};

TEST_F(StartupMetrics, HeldKeysChooseScreenTypeAndOffline) {
  struct Case {
    int execType;
    HeldKeys keys;
    int screenType;
    bool offline;
    float scale;
  } cases[] = {
      {kExecDefault, {}, 0, false, 1.0f},
      {kExecDefault, {true, false, false, false}, 2, false, 1.0f},
      {kExecDefault, {false, false, true, false}, 1, false, 1.0f},
      {kExecDefault, {true, false, true, false}, 2, false, 1.0f},  // shift is tested first
      {kExecDefault, {false, false, false, true}, 0, true, 1.0f},
      {kExecDefault, {false, true, false, false}, 0, true, 1.0f},
      {kExecUnlimited, {false, false, true, false}, 1, false, 1.0f},
      {kExecQm88, {true, false, true, false}, 0, false, 1.5f},  // keys ignored for the type
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.execType);
    ExecType = c.execType;
    g_bOffline = false;
    g_iScreenType = 0;
    SetHeldKeysQuery([k = c.keys] { return k; });
    InitScreenMetrics();
    EXPECT_EQ(g_iScreenType, c.screenType);
    EXPECT_EQ(g_bOffline, c.offline);
    EXPECT_FLOAT_EQ(UiScale, c.scale);
    EXPECT_EQ(g_design.title1_height, InitDesignMetrics(c.screenType).title1_height);
  }
}

TEST_F(StartupMetrics, DesignTableColumns) {
  const DesignMetrics t0 = InitDesignMetrics(0), t1 = InitDesignMetrics(1), t2 = InitDesignMetrics(2);
  EXPECT_EQ(t0.title1_height, 48);
  EXPECT_EQ(t1.title1_height, 36);
  EXPECT_EQ(t2.title1_height, 32);
  EXPECT_EQ(t2.title2_height, 42);
  EXPECT_EQ(t0.remocon_button_row, 5);
  EXPECT_EQ(t1.remocon_button_row, 4);
  EXPECT_EQ(t2.remocon_button_row, 2);
  EXPECT_EQ(t1.remocon_bottom, 9);
  EXPECT_EQ(t2.remocon_area_bottom, 8);
  EXPECT_EQ(t1.remocon_row_allowance, 13);
  EXPECT_EQ(t2.button_spacing, 0);
  EXPECT_EQ(t0.xyz_label_height, 34);
  EXPECT_EQ(t2.xyz_label_height, 0);
  EXPECT_EQ(t2.settings_margin_v, 11);
  EXPECT_EQ(t0.scroll_bar_gap, 2);
  // Any type other than 0 and 1 takes the 16:9 column.
  EXPECT_EQ(InitDesignMetrics(7).title1_height, 32);
  EXPECT_EQ(InitDesignMetrics(-1).title1_height, 32);
}

TEST_F(StartupMetrics, ButtonRowsFromHeight) {
  struct Case {
    int screenType;
    float scale;
    int height;
    int rows;
  } cases[] = {
      {0, 1.0f, 900, 7},   // (900-15-0-16-34-48-48+2)/102
      {0, 1.0f, 1080, 9},  // 921/102
      {0, 1.5f, 1080, 5},  // 720 -> 561/102
      {1, 1.0f, 800, 6},   // (800-13-0-9-24-36-36+2)/102 = 684/102
      {2, 1.0f, 400, 2},   // (400-8-8-11-11-42-32+2)/102 = 290/102
      {0, 1.0f, 100, 0},   // stored as computed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    g_design = InitDesignMetrics(c.screenType);
    UiScale = c.scale;
    UpdateRemoconButtonRows(c.height);
    EXPECT_EQ(g_design.remocon_button_row, c.rows);
  }
}

TEST(StartupStyleSheet, PlaceholdersAtBothScales) {
  struct Case {
    const char* key;
    int at10;
    int at15;
  } cases[] = {
      {"%SCROLL_BAR_WIDTH%", 4, 6},  {"%SCROLL_BAR_RADIUS%", 2, 3}, {"%BORDER_WIDTH%", 1, 1},
      {"%BORDER_RADIUS%", 5, 7},     {"%FONT_SIZE_SMALL%", 14, 21}, {"%FONT_SIZE_MIDDLE%", 18, 27},
      {"%FONT_SIZE_LARGE%", 22, 33}, {"%FONT_SIZE_MENU%", 16, 24},  {"%ICON_SIZE%", 32, 48},
      {"%SPIN_BUTTON_SIZE%", 32, 48}, {"%MENU_RADIUS%", 1, 1},      {"%MENU_PADDING%", 0, 0},
      {"%MENU_PADDING_V%", 12, 18},  {"%MENU_PADDING_H%", 40, 60},  {"%MENU_ICON_SIZE%", 16, 24},
      {"%MENU_ICON_PADDING%", 12, 18}, {"%EDIT_PADDING%", 4, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const QString text = QStringLiteral("a:%1;b:%1;").arg(QLatin1String(c.key));
    EXPECT_EQ(ExpandStyleSheet(text, 1.0f, 0), QStringLiteral("a:%1;b:%1;").arg(c.at10));
    EXPECT_EQ(ExpandStyleSheet(text, 1.5f, 0), QStringLiteral("a:%1;b:%1;").arg(c.at15));
  }
  EXPECT_EQ(ExpandStyleSheet("%SPIN_BUTTON_SIZE%", 1.0f, 2), "24");
  EXPECT_EQ(ExpandStyleSheet("%SPIN_BUTTON_SIZE%", 1.0f, 1), "32");
  // Placeholders are case-sensitive; lower-case text stays.
  EXPECT_EQ(ExpandStyleSheet("%icon_size%", 1.0f, 0), "%icon_size%");
}

TEST(StartupStyleSheet, EmbeddedSheetHasNoPlaceholderLeft) {
  UiScale = 1.5f;
  g_iScreenType = 0;
  const QString sheet = LoadStyleSheet();
  ASSERT_FALSE(sheet.isEmpty());
  EXPECT_FALSE(sheet.contains('%')) << sheet.toStdString();
  EXPECT_TRUE(sheet.contains("font-size: 27px"));
}

TEST(StartupVersion, Texts) {
  EXPECT_EQ(GetVersionText(true), "3.02.117");
  EXPECT_EQ(GetVersionText(false), "3.02");
}

TEST(StartupAccessory, SimulatedMasks) {
  struct Case {
    int model;
    int epi;
    uint64_t mask;
  } cases[] = {
      {0, 0, 0x37FFF0FFFull},
      {1, 0, 0x2766501FCull},
      {2, 0, 0x76258DFFull},
      {9, 0, 0x762401FCull},
      {-1, 0, 0x762401FCull},
      {0, 1, 0x37FFF0FFFull | (1ull << 31)},
      {2, 2, 0x76258DFFull | (1ull << 15)},
      {1, 3, 0x2766501FCull | (1ull << 34)},
      {1, 4, 0x2766501FCull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model * 10 + c.epi);
    g_appConfig.defaultSimEpi = c.epi;
    EXPECT_EQ(DefaultSimAccessoryMask(c.model), c.mask);
  }
  // The masks spelled out as bits agree with the numbers.
  auto bits = [](std::initializer_list<std::pair<int, int>> ranges) {
    uint64_t m = 0;
    for (auto [a, b] : ranges)
      for (int i = a; i <= b; ++i) m |= 1ull << i;
    return m;
  };
  g_appConfig.defaultSimEpi = 0;
  EXPECT_EQ(DefaultSimAccessoryMask(0), bits({{0, 11}, {16, 30}, {32, 33}}));
  EXPECT_EQ(DefaultSimAccessoryMask(1),
            bits({{2, 8}, {16, 16}, {18, 18}, {21, 22}, {25, 26}, {28, 30}, {33, 33}}));
  EXPECT_EQ(DefaultSimAccessoryMask(2),
            bits({{0, 8}, {10, 11}, {15, 16}, {18, 18}, {21, 21}, {25, 26}, {28, 30}}));
  EXPECT_EQ(DefaultSimAccessoryMask(5), bits({{2, 8}, {18, 18}, {21, 21}, {25, 26}, {28, 30}}));
}

TEST(StartupFonts, ScaledPixelSizeTruncates) {
  QFont f;
  UiScale = 1.5f;
  SetScaledPixelSize(f, 15);
  EXPECT_EQ(f.pixelSize(), 22);
  UiScale = 1.0f;
  SetScaledPixelSize(f, 15);
  EXPECT_EQ(f.pixelSize(), 15);
}

// The lower libraries reach the language table and the state model once
// start-up has connected them.
TEST(StartupLayers, SettingsApplyTheLanguageTableAndPadsSeeTheBody) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("ka7control.ini"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[SETTING]\nLANGUAGE=Japanese\nLANGUAGE_ASSIST=Chinese\n");
  }
  const int32_t savedExec = ExecType;
  const AppConfig savedConfig = g_appConfig;
  const int32_t savedModel = g_iBodyModel;
  ExecType = kExecUnlimited;
  LanguageTable& lang = LanguageTable::instance();
  lang.LoadLanguage(QStringLiteral("test"));
  lang.TakeMessages();
  lang.SetLanguage(QStringLiteral("English"));
  lang.SetLanguageAssist(QStringLiteral("English"));

  ConnectProgramLayers();
  LoadSystemSettings(path, true);
  EXPECT_EQ(lang.LanguageName(), "Japanese");
  EXPECT_EQ(lang.AssistLanguageName(), "Chinese");

  // Saves write the table's languages, not what was read.
  lang.SetLanguage(QStringLiteral("Chinese"));
  SaveSystemSettings(path);
  EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("SETTING/LANGUAGE")).toString(),
            "Chinese");

  // The pads' Ka7-A rules follow the body model of the state model.
  g_iBodyModel = 1;
  g_appConfig.remoconLayouts = {PadLayout{kPadFormHome, QStringLiteral("all"), QList<int>(68, 11)}};
  EXPECT_EQ(GetRemoconButtonList(0)[11 - 5], 0);
  g_iBodyModel = 0;
  EXPECT_EQ(GetRemoconButtonList(0)[11 - 5], 11);

  // Accessory names come from the language table; a key it lacks reads as
  // the English caption.
  EXPECT_EQ(GetAccessoryName(ACC_BRISA), lang.Text(QStringLiteral("ACC_BRISA")) == QStringLiteral("ACC_BRISA")
                                             ? QStringLiteral("Brisa")
                                             : lang.Text(QStringLiteral("ACC_BRISA")));
  EXPECT_FALSE(GetAccessoryName(ACC_BRISA).isEmpty());
  EXPECT_TRUE(GetAccessoryName(0x3).isEmpty());
  // The key display shows the keys, of accessories as of every other text.
  lang.ToggleKeyDisplay();
  EXPECT_EQ(GetAccessoryName(ACC_BRISA), QStringLiteral("ACC_BRISA"));
  EXPECT_EQ(GetAccessoryName(ACC_EPI_LED), QStringLiteral("ACC_EPI_LED"));
  lang.ToggleKeyDisplay();
  EXPECT_FALSE(lang.KeyDisplay());

  SetAccessoryTextSource(nullptr);
  SetLanguageChoice(nullptr);
  SetPadBodyView(nullptr);
  g_iBodyModel = savedModel;
  g_appConfig = savedConfig;
  ExecType = savedExec;
}

namespace {

// A home of its own for a start in this process: HOME and the XDG folders
// point into a temporary folder while it lives, the data folder made, and the
// names of the server the start's driver starts are its own; the server is
// ended, and what its names left removed, before the home goes.
class PrivateHome {
 public:
  PrivateHome() {
    for (const QByteArray& n : kNames) saved_.append({qEnvironmentVariableIsSet(n.constData()), qgetenv(n.constData())});
    qputenv("HOME", dir_.path().toUtf8());
    qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
    static int count = 0;
    prefix_ = ka7test::RunPrefix() + "k7start" + std::to_string(::getpid()) + "_" + std::to_string(count++) + "_";
    qputenv("KA7_IPC_PREFIX", QByteArray::fromStdString(prefix_));
    QDir().mkpath(Folder());
  }
  ~PrivateHome() {
    ka7test::EndServersOfPrefix(prefix_);
    for (int i = 0; i < int(std::size(kNames)); ++i) {
      if (saved_[i].first)
        qputenv(kNames[i].constData(), saved_[i].second);
      else
        qunsetenv(kNames[i].constData());
    }
  }
  bool Valid() const { return dir_.isValid() && QFileInfo(Folder()).isDir(); }
  QString Folder() const { return dir_.path() + "/data/Orvel/Ka7 Control"; }

 private:
  inline static const QByteArray kNames[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "KA7_IPC_PREFIX"};
  QTemporaryDir dir_;
  std::string prefix_;
  QList<QPair<bool, QByteArray>> saved_;
};

}  // namespace

// The program started a second time in one process (the user's host closing it
// and starting it again, or the tests) reads the settings of the environment it
// starts in: the folders of the first start are not kept.
TEST(StartupAgain, ASecondStartReadsTheSettingsOfItsOwnDataFolder) {
  const AppConfig savedConfig = g_appConfig;

  struct Run {
    const char* ini;
    bool simulator;
  } runs[] = {{"[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=99999\r\n", false},
              {"[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=99999\r\nSUPPORT_SIMULATOR=true\r\n", true}};
  for (const Run& run : runs) {
    PrivateHome home;
    ASSERT_TRUE(home.Valid());
    const QString folder = home.Folder();
    {
      QFile ini(folder + "/ka7control.ini");
      ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
      ini.write(run.ini);
    }
    char arg0[] = "Ka7Control";
    char* args[] = {arg0, nullptr};
    UnexpectedModalRunner noModalBox;
    g_pMainWindow = nullptr;  // no window in these starts
    ASSERT_EQ(ApplicationInit(1, args), 0);
    EXPECT_EQ(GetIniFilePath(), folder + "/ka7control.ini") << "the settings file of this start's home";
    EXPECT_EQ(g_appConfig.supportSimulator, run.simulator);
    ApplicationShutdown();
  }
  g_appConfig = savedConfig;
}

// The settings file at exit is replaced once, with every group the start mode
// saves; work copies that a run killed while saving left beside it are gone
// after the next start, and nothing else is touched.
TEST(StartupSettingsFile, TheExitSaveIsOneWriteAndTheNextStartRemovesLeftWorkCopies) {
  const AppConfig savedConfig = g_appConfig;
  const bool savedOffline = g_bOffline;
  PrivateHome home;
  ASSERT_TRUE(home.Valid());
  const QString folder = home.Folder();
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(folder + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write("ka7control.ini", "[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=0\r\n");
  // Writers that have ended: ids above the highest the system gives out.
  long maxPid = 4194304;
  {
    QFile f(QStringLiteral("/proc/sys/kernel/pid_max"));
    if (f.open(QIODevice::ReadOnly)) maxPid = f.readAll().trimmed().toLong();
  }
  const QString first = QString::number(maxPid + 1), second = QString::number(maxPid + 2);
  const QStringList leftovers = {"ka7control.ini.tmp" + first + "-1", "ka7control.ini.tmp" + first + "-1.lock",
                                 "ka7control.ini.tmp" + second + "_5512-12-check",
                                 "ka7control.ini.tmp" + second + "_5512-12.aBc123"};
  const QStringList kept = {"ka7control.ini.bak-20240101-000000", "other.ini.tmp" + first + "-1",
                            "ka7control.ini.tmpx-1"};
  for (const QString& name : leftovers + kept) write(name, "[General]\r\nINI=Ka7Control\r\n");

  char arg0[] = "Ka7Control";
  char arg1[] = "/Unlimited";
  char* args[] = {arg0, arg1, nullptr};
  UnexpectedModalRunner noModalBox;
  g_pMainWindow = nullptr;
  ASSERT_EQ(ApplicationInit(2, args), 0);
  for (const QString& name : leftovers) EXPECT_FALSE(QFileInfo::exists(folder + "/" + name)) << name.toStdString();
  for (const QString& name : kept) EXPECT_TRUE(QFileInfo::exists(folder + "/" + name)) << name.toStdString();

  // Every saver of this start mode has something to write, the records and the system data too.
  MarkMicRecordsValid();
  g_bOffline = true;
  const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify, 0);
  ASSERT_GE(inotify_add_watch(inotify, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CREATE), 0);
  ApplicationShutdown();
  int writes = 0;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = read(inotify, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(at);
      if (e->len > 0 && QString::fromUtf8(e->name) == QLatin1String("ka7control.ini")) ++writes;
      at += sizeof(inotify_event) + e->len;
    }
  }
  close(inotify);
  EXPECT_EQ(writes, 1) << "the file is replaced once at exit";
  const QSettings ini(folder + "/ka7control.ini", QSettings::IniFormat);
  for (const char* key : {"INI", "SETTING/PORT", "CUSTOM/DISPLAY_VERSION", "CUSTOM/CUSTOM_VERSION", "MEMORY/XYZ",
                          "DATA/VERSION", "DATA/DATA", "CUSTOM/USER_FN_VERSION", "DATA/SYSDATA"})
    EXPECT_TRUE(ini.contains(QLatin1String(key))) << key;
  EXPECT_EQ(QFileInfo(folder + "/ka7control.ini").permissions() & (QFile::ReadOther | QFile::ReadGroup),
            QFile::Permissions())
      << "the system data keeps the file private";
  QStringList work = QDir(folder).entryList({"ka7control.ini.tmp*"}, QDir::Files | QDir::Hidden);
  work.removeAll("ka7control.ini.tmpx-1");
  EXPECT_TRUE(work.isEmpty()) << work.join(' ').toStdString();
  g_appConfig = savedConfig;
  g_bOffline = savedOffline;
  ExecType = kExecDefault;
}

namespace {

// The program's languages, as the start installs them; while the exit save
// asks for the language in use, its work copy is taken away or emptied by
// another hand.
class CopyLosingLanguages final : public LanguageChoice {
 public:
  CopyLosingLanguages(const QString& folder, bool emptied) : folder_(folder), emptied_(emptied) {}
  void SetLanguage(const QString& name) override { LanguageTable::instance().SetLanguage(name); }
  void SetLanguageAssist(const QString& name) override { LanguageTable::instance().SetLanguageAssist(name); }
  QString LanguageName() const override {
    for (const QString& name : QDir(folder_).entryList({"ka7control.ini.tmp*"}, QDir::Files | QDir::Hidden)) {
      if (name.endsWith(QLatin1String(".lock"))) continue;
      QFile copy(folder_ + "/" + name);
      if (emptied_ ? copy.open(QIODevice::WriteOnly | QIODevice::Truncate) : copy.remove()) ++hit;
    }
    return LanguageTable::instance().LanguageName();
  }
  QString AssistLanguageName() const override { return LanguageTable::instance().AssistLanguageName(); }
  bool Lists(const QString& name) const override { return LanguageTable::instance().HasLanguage(name); }

  mutable int hit = 0;

 private:
  QString folder_;
  bool emptied_;
};

}  // namespace

// The user quits while something else (a clean-up tool, a second hand on the
// folder) takes the exit save's work copy away or empties it: the copy, which
// lost the keys the file held, never becomes the settings file, and the file
// keeps every key, those of groups the program never writes too.
TEST(StartupSettingsFile, TheExitSaveNeverReplacesTheFileWithACopyThatLostKeys) {
  const AppConfig savedConfig = g_appConfig;
  const struct {
    const char* name;
    bool emptied;
  } cases[] = {{"the copy emptied", true}, {"the copy taken away", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateHome home;
    ASSERT_TRUE(home.Valid());
    const QString folder = home.Folder();
    const QString ini = folder + "/ka7control.ini";
    {
      QFile f(ini);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      // The network link, which starts no server for the body at start.
      f.write("[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=50000\r\nSUPPORT_ETHERNET=true\r\n"
              "[LAB]\r\nBENCH=left of the window\r\n");
    }
    char arg0[] = "Ka7Control";
    char arg1[] = "/Unlimited";
    char* args[] = {arg0, arg1, nullptr};
    UnexpectedModalRunner noModalBox;
    g_pMainWindow = nullptr;
    ASSERT_EQ(ApplicationInit(2, args), 0);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    ASSERT_TRUE(before.contains("BENCH=left of the window"));
    ASSERT_EQ(g_appConfig.port, 50000);
    const QString log = g_LogWriter.currentFilePath();
    // Something to write: the exit save would change the file.
    g_appConfig.xyRelative = !g_appConfig.xyRelative;

    CopyLosingLanguages losing(folder, c.emptied);
    SetLanguageChoice(&losing);
    ApplicationShutdown();
    SetLanguageChoice(nullptr);

    ASSERT_GT(losing.hit, 0) << "the save asked for the language while its copy was open";
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), before.toStdString()) << "the file stays as it was";
    const QSettings read(ini, QSettings::IniFormat);
    EXPECT_EQ(read.value("LAB/BENCH").toString().toStdString(), "left of the window");
    EXPECT_EQ(read.value("SETTING/PORT").toString().toStdString(), "50000");
    QFile logFile(log);
    EXPECT_TRUE(logFile.open(QIODevice::ReadOnly) && logFile.readAll().contains(("Settings file not written: " + ini).toUtf8()))
        << log.toStdString();
    EXPECT_TRUE(QDir(folder).entryList({"ka7control.ini.tmp*"}, QDir::Files | QDir::Hidden).isEmpty());
  }
  g_appConfig = savedConfig;
  ExecType = kExecDefault;
}

// The program looks filter names up in its built-in table from the start,
// not only once a guide screen has been opened.
TEST(StartupLayers, TheFilterTableIsInstalledAtStart) {
  SetFilterBandTable(nullptr);
  ASSERT_TRUE(GetFilterTableName(QStringLiteral("FITC-S"), false).isEmpty());
  ConnectProgramLayers();
  ASSERT_NE(GetFilterBandTable(), nullptr);
  EXPECT_EQ(GetFilterTableName(QStringLiteral("FITC-S"), false), QStringLiteral("FAMILY-FITC-S"));
  SetAccessoryTextSource(nullptr);
  SetLanguageChoice(nullptr);
  SetPadBodyView(nullptr);
}
