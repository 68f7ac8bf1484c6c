// The settings file: round trips, start-mode gates, clamps and link rules,
// damaged files, failed writes and the import check.
#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "ListSettings.h"
#include "LogWriter.h"
#include "NeedsTools.h"
#include "Process.h"
#include "ProcessFlags.h"
#include "Settings.h"
#include "SettingsFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <sys/resource.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#include <thread>

namespace {

// ---------------------------------------------------------------------------
// Round trips

struct KeyCase {
  // The path of the setting as group and name joined by a slash, in the form Values() gives back,
  // so one string serves both the check in the file and the failure message.
  QString key;
  // Puts the test value into a record; the round trip runs it once per case before the first save.
  std::function<void(AppConfig&)> set;
  // Gives the field as text so that whole numbers, switches, decimals and lists are compared by
  // one EXPECT_EQ. The text of the loaded record is held against the text of the record saved
  // earlier, never against a literal.
  std::function<QString(const AppConfig&)> get;
};

// The field is pasted in as source text, so an array element such as checkModeEpiLightpath[0]
// works as well as a plain member. The lambdas capture nothing and work on the record they are
// handed, which lets one case read both g_appConfig and the saved copy.
#define INT_CASE(key, field, value) \
  KeyCase{key, [](AppConfig& c) { c.field = value; }, [](const AppConfig& c) { return QString::number(c.field); }}
// The getter spells the switch as "true" or "false", so a failed comparison reads like the line in
// the settings file.
#define BOOL_CASE(key, field, value)                                  \
  KeyCase{key, [](AppConfig& c) { c.field = value; }, [](const AppConfig& c) { \
            return QString::fromLatin1(c.field ? "true" : "false");          \
          }}
// QString::number prints six significant digits, so 0.1f compares as "0.1" and the rounding of a
// float on its way through text does not show up as a difference.
#define FLOAT_CASE(key, field, value) \
  KeyCase{key, [](AppConfig& c) { c.field = value; }, [](const AppConfig& c) { return QString::number(c.field); }}

// Every scalar key that SaveSystemSettings writes, each with a value that is
// neither its default nor the value of a neighbouring key.
std::vector<KeyCase> AllScalarCases() {
  // The values have to survive the load's own rules. Retry counts and intervals lie inside their
  // clamps, 29 of at most 30 for CAMERA_FIND_RETRY for instance. The frame rate of 7.5 lies above
  // the usual bound of 5 and comes back only because CAMERA_EXTEND is on in the same list.
  // FULL_DEBUG must be off, as it would force CHANGE_BUTTON=false to true on load. A new case has
  // to fit its neighbours in the same way.
  std::vector<KeyCase> v = {
      KeyCase{"SETTING/ADDRESS", [](AppConfig& c) { c.address = QStringLiteral("10.1.2.3"); },
              [](const AppConfig& c) { return c.address; }},
      INT_CASE("SETTING/PORT", port, 50001),
      BOOL_CASE("SETTING/AUTO_SEARCH", autoSearch, true),
      INT_CASE("SETTING/HOME_TYPE", homeType, 1),
      BOOL_CASE("SETTING/XY_RELATIVE", xyRelative, true),
      BOOL_CASE("SETTING/Z_RELATIVE", zRelative, true),
      BOOL_CASE("SETTING/OBJ_LINK", objLink, true),
      BOOL_CASE("SETTING/AW_MIC_IMAGE", awMicImage, true),
      BOOL_CASE("SETTING/AW_LIVE_EFFECT", awLiveEffect, false),
      INT_CASE("SETTING/CHECK_MODE_EPI_LIGHTPATH_1", checkModeEpiLightpath[0], 2),
      INT_CASE("SETTING/CHECK_MODE_EPI_LIGHTPATH_2", checkModeEpiLightpath[1], 3),
      FLOAT_CASE("SETTING/WHITE_BALANCE_RED", whiteBalanceRed, 1.25f),
      FLOAT_CASE("SETTING/WHITE_BALANCE_BLUE", whiteBalanceBlue, 0.1f),
      BOOL_CASE("SETTING/SUPPORT_SIMULATOR", supportSimulator, true),
      BOOL_CASE("SETTING/SUPPORT_KA7U", supportKa7U, true),
      BOOL_CASE("SETTING/SUPPORT_ETHERNET", supportEthernet, true),
      INT_CASE("SETTING/XYZ_PANEL_TYPE", xyzPanelType, 3),
      INT_CASE("SETTING/BRISA_OPE_IGNORE_TYPE", brisaOpeIgnoreType, 2),
      INT_CASE("SETTING/BRISA_OPE_IGNORE_MSEC", brisaOpeIgnoreMsec, 1234),
      INT_CASE("SETTING/DEFAULT_SIM_EPI", defaultSimEpi, 2),
      BOOL_CASE("SETTING/CROP_CROSS_LINE", cropCrossLine, true),
      BOOL_CASE("SETTING/EXPORT_FULL_MICDATA", exportFullMicData, true),
      INT_CASE("SETTING/INTENSI_INTERVAL_Ka7A", intensiIntervalKa7A, 301),
      INT_CASE("SETTING/INTENSI_INTERVAL_Ka7E", intensiIntervalKa7E, 601),
      INT_CASE("SETTING/EPILED_INTERVAL_Ka7A", epiLedIntervalKa7A, 101),
      INT_CASE("SETTING/EPILED_INTERVAL_Ka7E", epiLedIntervalKa7E, 102),
      INT_CASE("SETTING/MIC_POLLING_INTERVAL", micPollingInterval, 0),
      KeyCase{"REGIST/MIC_MAC_ADDRESS",
              [](AppConfig& c) {
                // Only the first and the last of the 20 slots are filled. The 18 empty ones
                // between them must come back too, or the last address would land at another index
                // and the joined text would differ.
                c.registMicMacAddress[0] = QStringLiteral("00:11:22:33:44:55");
                c.registMicMacAddress[19] = QStringLiteral("66:77:88:99:AA:BB");
              },
              [](const AppConfig& c) { return c.registMicMacAddress.join(QLatin1Char('|')); }},
      FLOAT_CASE("CAMERA/ACQUISITION_FRAME_RATE", acquisitionFrameRate, 7.5f),
      // Commas, quotes, a leading at-sign and non-Latin letters all need escaping.
      KeyCase{"CAMERA/DESTINATION",
              [](AppConfig& c) { c.cameraDestination = QStringLiteral("@/tmp/Bilder, \"neu\"/画像 100%"); },
              [](const AppConfig& c) { return c.cameraDestination; }},
      BOOL_CASE("ASSIST/USER_CUSTOM", assistUserCustom, true),
      INT_CASE("TEST/LIVE_ON_OFF_INTERVAL", testLiveOnOffInterval, 1500),
      INT_CASE("TEST/DIALOG_ON_OFF_INTERVAL", testDialogOnOffInterval, 1600),
      INT_CASE("TEST/IMAGE_RECEIVE_ABORT_COUNT", testImageReceiveAbortCount, 17),
      INT_CASE("TEST/STREAM_RETRY_INTERVAL", testStreamRetryInterval, 18),
      INT_CASE("TEST/STREAM_RECEIVE_WAIT_MODE", testStreamReceiveWaitMode, 3),
      INT_CASE("TEST/STREAM_RECEIVE_WAIT", testStreamReceiveWait, 4321),
      BOOL_CASE("TEST/STREAM_UNREACH_MESSAGE", testStreamUnreachMessage, false),
      BOOL_CASE("TEST/MESSAGE_BOX_TIME", testMessageBoxTime, true),
      INT_CASE("TEST/CAM_HEARTBEAT_DEFAULT", testCamHeartbeatDefault, 15001),
      INT_CASE("TEST/CAM_HEARTBEAT_INTERVAL", testCamHeartbeatInterval, 5001),
      INT_CASE("TEST/CAM_HEARTBEAT_TYPE", testCamHeartbeatType, 2),
      INT_CASE("TEST/CAM_HEARTBEAT_PRIORITY", testCamHeartbeatPriority, 4),
      BOOL_CASE("TEST/TELI_CAM_SDK", testTeliCamSdk, true),
      BOOL_CASE("TEST/ASSIST_CAMERA_POWER", testAssistCameraPower, true),
      BOOL_CASE("TEST/CONTENTS_LIGHT", testContentsLight, true),
      BOOL_CASE("TEST/DRAW_INFO", testDrawInfo, true),
      BOOL_CASE("TEST/DIALOG_CAMERA", testDialogCamera, true),
      BOOL_CASE("TEST/ASSIST_DISPLAY_OBS", testAssistDisplayObs, true),
      BOOL_CASE("TEST/ASSIST_EFFECT", testAssistEffect, false),
      BOOL_CASE("TEST/ASSIST_EFFECT_ZOOM", testAssistEffectZoom, true),
      INT_CASE("TEST/ASSIST_EFFECT_PH_RING_WIDE", testAssistEffectPhRingWide, 6),
      BOOL_CASE("TEST/ASSIST_EFFECT_OFF_FOCUS", testAssistEffectOffFocus, true),
      BOOL_CASE("TEST/STREAM_START_STOP_SKIP", testStreamStartStopSkip, true),
      INT_CASE("TEST/CAMERA_PITCH_X", testCameraPitchX, 321),
      INT_CASE("TEST/CAMERA_PITCH_Y", testCameraPitchY, 322),
      INT_CASE("TEST/STREAM_START_WAIT", testStreamStartWait, 23),
      INT_CASE("TEST/CAMERA_FIND_RETRY", testCameraFindRetry, 29),
      INT_CASE("TEST/CAMERA_FIND_INTERVAL", testCameraFindInterval, 9999),
      INT_CASE("TEST/STREAM_STOP_RETRY", testStreamStopRetry, 9),
      INT_CASE("TEST/STREAM_STOP_INTERVAL", testStreamStopInterval, 999),
      INT_CASE("TEST/STREAM_START_RETRY", testStreamStartRetry, 8),
      INT_CASE("TEST/STREAM_START_INTERVAL", testStreamStartInterval, 998),
      INT_CASE("TEST/STREAM_OPEN_RETRY", testStreamOpenRetry, 7),
      INT_CASE("TEST/STREAM_OPEN_INTERVAL", testStreamOpenInterval, 997),
      INT_CASE("TEST/STREAM_CLOSE_RETRY", testStreamCloseRetry, 6),
      INT_CASE("TEST/STREAM_CLOSE_INTERVAL", testStreamCloseInterval, 996),
      INT_CASE("TEST/SEARCH_IPV4ADR_RETRY", testSearchIpv4AdrRetry, 5),
      INT_CASE("TEST/SEARCH_IPV4ADR_INTERVAL", testSearchIpv4AdrInterval, 995),
      INT_CASE("TEST/SOCKET_IP_TTL", testSocketIpTtl, 128),
      BOOL_CASE("TEST/STREAM_RESTART_DISCON", testStreamRestartDiscon, true),
      INT_CASE("TEST/SEND_RST_PACKET", testSendRstPacket, 0),
      BOOL_CASE("TEST/SUPPORT_RELOAD", testSupportReload, true),
      INT_CASE("TEST/STATUS_FLAG_REACTION", testStatusFlagReaction, 501),
      BOOL_CASE("TEST/CAMERA_EXTEND", testCameraExtend, true),
      BOOL_CASE("TEST/EXPAND_NETWORK_SEARCH", testExpandNetworkSearch, true),
      BOOL_CASE("TEST/EXPOSURE_TIME", testExposureTime, true),
      INT_CASE("TEST/DPx1000", testDpx1000, 1000),
      INT_CASE("TEST/GRAPH_DOT_LINE", testGraphDotLine, 1),
      INT_CASE("AUTOSHOT/INTERVAL", autoShotInterval, 250),
      BOOL_CASE("AUTOSHOT/ASSISTGUIDE", autoShotAssistGuide, true),
      BOOL_CASE("AUTOSHOT/ASSISTGRAPH", autoShotAssistGraph, true),
      INT_CASE("LOG/LEVEL", logLevel, 2),
      BOOL_CASE("LOG/TELI_CAM_SDK_HIGH", logTeliCamSdkHigh, true),
      INT_CASE("LOG/REMAKE_SIZE_MEGA", logRemakeSizeMega, 4),
      INT_CASE("LOG/BACKUP_DAYS", logBackupDays, 30),
      BOOL_CASE("LOG/LOG_DIRECT", logDirect, false),
      BOOL_CASE("LOG/SIMPLE_NAME", logSimpleName, true),
      INT_CASE("LOG/COMMAND_RULER", logCommandRuler, 0),
      BOOL_CASE("LANG/FULL_DEBUG", langFullDebug, false),
      BOOL_CASE("LANG/RELOAD_BUTTON", langReloadButton, true),
      BOOL_CASE("LANG/CHANGE_BUTTON", langChangeButton, false),
      BOOL_CASE("LANG/ADD_MARK", langAddMark, true),
  };
  // Field indexes start at 0 and key names at 1, so i = 0 belongs to OBSERVATION_DISP_1. The rule
  // i % 3 != 0 switches off the keys 1, 4, 7, 10, 13 and 16, a pattern in which a shift by one
  // index shows. The index and the value are captured by copy because the cases are used after the
  // loop has ended.
  for (int i = 0; i < 16; ++i) {
    const bool value = i % 3 != 0;  // a mix, since the default is all true
    v.push_back(KeyCase{QStringLiteral("ASSIST/OBSERVATION_DISP_%1").arg(i + 1),
                        [i, value](AppConfig& c) { c.observationDisp[i] = value; },
                        [i](const AppConfig& c) { return QString::fromLatin1(c.observationDisp[i] ? "true" : "false"); }});
  }
  return v;
}

// The classes add nothing to SettingsTest; each gives a topic its own suite name, so that it can
// be run by a filter. Here the int parameter is the start mode that the test puts into ExecType.
class SettingsRoundTrip : public SettingsTest, public ::testing::WithParamInterface<int> {};
class SettingsModes : public SettingsTest {};
class SettingsLink : public SettingsTest {};
class SettingsClamps : public SettingsTest {};
class SettingsKeys : public SettingsTest {};
class SettingsEdited : public SettingsTest {};
class SettingsBadFile : public SettingsTest {};
class SettingsWrite : public SettingsTest {};
class SettingsImport : public SettingsTest {};

// Writes a record full of unusual values, reads it into a reset record and writes it once more.
// The first half finds keys that are lost or swapped, the second finds values that change when
// they are merely loaded and saved.
TEST_P(SettingsRoundTrip, EveryScalarKeyIsReadBackAsWritten) {
  ExecType = GetParam();
  ResetDefaults();
  const auto cases = AllScalarCases();
  // The keys of the developer groups are neither written nor read without this switch, so most of
  // the cases would fail without it. It is set in the record for the save here and stands in the
  // file for the load further down.
  g_appConfig.dev = true;
  for (const KeyCase& k : cases) k.set(g_appConfig);
  languages_.SetLanguage(QStringLiteral("Japanese"));
  languages_.SetLanguageAssist(QStringLiteral("Chinese"));
  // A full copy is taken before the save, since the reset and the load below overwrite g_appConfig
  // and would leave nothing to compare with.
  const AppConfig written = g_appConfig;

  // The developer switch is only ever set by hand.
  const QString first = MakeIni(QStringLiteral("first.ini"), "[SETTING]\ndev=true\n[DATA]\nVERSION=11\n");
  SaveSystemSettings(first);

  // The file is read apart from the program's own loader, so a mistake made alike in saving and in
  // loading cannot cancel itself out. Keys of the [General] section carry no group name here,
  // which is why the marker is looked up as plain INI.
  const auto inFile = Values(first);
  EXPECT_EQ(inFile.value("INI"), "Ka7Control");
  EXPECT_EQ(inFile.value("SETTING/LANGUAGE"), "Japanese");
  EXPECT_EQ(inFile.value("SETTING/LANGUAGE_ASSIST"), "Chinese");
  // Checked apart from the values, so that a key the save leaves out is named as missing instead
  // of turning up later as a wrong value.
  for (const KeyCase& k : cases) EXPECT_TRUE(inFile.contains(k.key)) << k.key.toStdString();

  // Without the reset the values set above would still be in the record, and a loader that read
  // nothing would pass.
  ResetDefaults();
  LoadSystemSettings(first, true);
  for (const KeyCase& k : cases) EXPECT_EQ(k.get(g_appConfig), k.get(written)) << k.key.toStdString();
  EXPECT_EQ(languages_.LanguageName(), "Japanese");
  EXPECT_EQ(languages_.AssistLanguageName(), "Chinese");
  // The save does not write the switch, so it can be true here only because the load read it from
  // the file made by hand.
  EXPECT_TRUE(g_appConfig.dev);

  // What was read writes the very same file again.
  const QString second = MakeIni(QStringLiteral("second.ini"), "[SETTING]\ndev=true\n[DATA]\nVERSION=11\n");
  SaveSystemSettings(second);
  // The two files are compared as maps of keys and values, so the order of the lines and their
  // spacing do not matter. Both began with the same hand-made lines, which is why the keys the
  // program does not write match as well.
  EXPECT_EQ(Values(second), inFile);
}

// Only start modes that write every group can meet the test for each key; the others leave out
// some groups, as EachModeWritesItsGroups lays down. The language key differs too, since the
// default mode writes LANGUAGE_SETUP in place of LANGUAGE.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsRoundTrip, ::testing::Values(kExecUnlimited, kExecFullSize, kExecQm88));

// ---------------------------------------------------------------------------
// Start modes

TEST_F(SettingsModes, EachModeWritesItsGroups) {
  // One bit for each of the start modes 0 to 6, so a mask can be cut down from the full set with &
  // ~.
  constexpr int kAll = 0x7F;
  // Turns a list of modes into a mask: modes({0, 5, 6}) gives 1 + 32 + 64 = 97, and a row is
  // tested against mode 5 with 97 & 32.
  auto modes = [](std::initializer_list<int> list) {
    int m = 0;
    for (int i : list) m |= 1 << i;
    return m;
  };
  // The masks are the groups in which the save decides what a mode writes. Mode 3 is in none of
  // them, so for that mode each row of the table expects its key to be absent.
  const int notCamera = modes({0, 1, 4, 5, 6});
  const int guide = modes({0, 4, 5, 6});
  const int link = modes({0, 1, 5, 6});
  const int camera = modes({0, 2, 4, 5, 6});
  const int full = modes({0, 5, 6});
  const struct {
    const char* key;
    // Bit n is set where start mode n writes the key; 0 means that no mode does, even though the
    // record may hold a value for it.
    int modes;
  } table[] = {
      {"INI", kAll & ~modes({3})},
      {"SETTING/LANGUAGE_SETUP", modes({1})},
      {"SETTING/LANGUAGE", modes({0, 4, 5, 6})},
      {"SETTING/HOME_TYPE", notCamera},
      {"SETTING/SUPPORT_KA7U", notCamera},
      {"SETTING/SUPPORT_SIMULATOR", notCamera},
      {"SETTING/AW_MIC_IMAGE", notCamera},
      {"SETTING/AW_LIVE_EFFECT", notCamera},
      {"SETTING/EXPORT_FULL_MICDATA", notCamera},
      {"SETTING/CHECK_MODE_EPI_LIGHTPATH_1", notCamera},
      {"SETTING/CHECK_MODE_EPI_LIGHTPATH_2", notCamera},
      {"ASSIST/OBSERVATION_DISP_1", guide},
      {"ASSIST/OBSERVATION_DISP_16", guide},
      {"SETTING/WHITE_BALANCE_RED", kAll & ~modes({3})},
      {"SETTING/WHITE_BALANCE_BLUE", kAll & ~modes({3})},
      {"SETTING/CROP_CROSS_LINE", kAll & ~modes({3})},
      {"SETTING/ADDRESS", link},
      {"SETTING/PORT", link},
      {"SETTING/AUTO_SEARCH", link},
      {"SETTING/SUPPORT_ETHERNET", link},
      {"REGIST/MIC_MAC_ADDRESS", link},
      {"SETTING/LANGUAGE_ASSIST", guide},
      {"ASSIST/USER_CUSTOM", guide},
      {"CAMERA/ACQUISITION_FRAME_RATE", camera},
      {"CAMERA/DESTINATION", camera},
      {"SETTING/XY_RELATIVE", full},
      {"SETTING/Z_RELATIVE", full},
      {"SETTING/OBJ_LINK", full},
      {"SETTING/XYZ_PANEL_TYPE", full},
      {"SETTING/BRISA_OPE_IGNORE_TYPE", full},
      {"SETTING/BRISA_OPE_IGNORE_MSEC", full},
      {"SETTING/DEFAULT_SIM_EPI", full},
      {"SETTING/INTENSI_INTERVAL_Ka7A", full},
      {"SETTING/MIC_POLLING_INTERVAL", full},
      {"TEST/CAMERA_FIND_RETRY", full},
      {"TEST/SUPPORT_RELOAD_EPILED", full},
      {"AUTOSHOT/INTERVAL", full},
      {"LOG/LEVEL", full},
      {"LANG/ADD_MARK", full},
      // Never written by the program.
      {"SETTING/dev", 0},
      {"SETTING/sim", 0},
      {"CONNECT/MIC_IP_ADDRESS", 0},
      {"CONNECT/MIC_MAC_ADDRESS", 0},
      {"CONNECT/CAM_IP_ADDRESS", 0},
      {"TEST/LIVE_ON_OFF_TIME_1", 0},
      {"DATA/VERSION", 0},
  };
  for (int mode = 0; mode <= 6; ++mode) {
    SCOPED_TRACE(mode);
    ExecType = mode;
    ResetDefaults();
    // Set in the record only. That is enough for the save to write the developer keys, while the
    // row for SETTING/dev checks that the switch itself does not reach the file.
    g_appConfig.dev = true;
    // The simulator key is written only while the switch is on, so with it off the modes of the
    // row would look wrong.
    g_appConfig.supportSimulator = true;
    g_appConfig.port = 50000;  // the address is written only for the network link
    // Each mode gets a file of its own. A save keeps the keys it finds, so with a shared file the
    // keys of an earlier mode would be counted for a later one.
    const QString p = Path(QStringLiteral("mode%1.ini").arg(mode));
    SaveSystemSettings(p);
    const auto keys = Values(p);
    for (const auto& row : table) {
      // Compares presence with the bit and so works both ways: a key that is missing fails, and so
      // does a key written in a mode that should leave it out.
      EXPECT_EQ(keys.contains(row.key), (row.modes & (1 << mode)) != 0) << row.key;
    }
  }
}

// Leaves the mode at the fixture's own and changes the values instead. On the USB link the address
// is dropped while the port is still written, as 99999, because the port is what records the
// choice of link. IsUsbConnection follows the port in the record at once, with no load or save
// between.
TEST_F(SettingsModes, AddressNotWrittenForUsbLinkAndSimulatorOnlyWhileOn) {
  g_appConfig.port = kUsbPort;
  g_appConfig.supportSimulator = false;
  const QString p = Path(QStringLiteral("usb.ini"));
  SaveSystemSettings(p);
  const auto keys = Values(p);
  EXPECT_FALSE(keys.contains("SETTING/ADDRESS"));
  EXPECT_FALSE(keys.contains("SETTING/SUPPORT_SIMULATOR"));
  EXPECT_EQ(keys.value("SETTING/PORT"), "99999");
  EXPECT_TRUE(IsUsbConnection());
  g_appConfig.port = 50000;
  EXPECT_FALSE(IsUsbConnection());
}

TEST_F(SettingsModes, SaverGates) {
  using S = SettingsSaver;
  const struct {
    S saver;
    const char* name;
    // A set bit means blocked, the opposite of the masks in EachModeWritesItsGroups. The value
    // 0x7F & ~1 for LiveOnOffTime blocks modes 1 to 6 and leaves mode 0 alone.
    int blockedModes;  // bit per start mode
    // True for savers that must stand back once the settings file was edited during the run. The
    // last three rows are false: they store what was found while running and go on writing in
    // every mode and state.
    bool blockedByEdit;
  } table[] = {
      {S::System, "System", 1 << 3, true},
      {S::Button, "Button", (1 << 1) | (1 << 2) | (1 << 3), true},
      {S::CustomCheck, "CustomCheck", (1 << 1) | (1 << 2) | (1 << 3), true},
      {S::Memory, "Memory", (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4), true},
      {S::MicData, "MicData", (1 << 2) | (1 << 3), true},
      {S::UserFunction, "UserFunction", (1 << 2) | (1 << 3), true},
      {S::LiveOnOffTime, "LiveOnOffTime", 0x7F & ~1, true},
      {S::SysData, "SysData", 0, false},
      {S::MicAddress, "MicAddress", 0, false},
      {S::CameraAddress, "CameraAddress", 0, false},
  };
  // Runs each saver through both edit states and the seven modes. The two conditions are
  // independent, so a saver allowed by its mode must still be refused by the edit, and the other
  // way round.
  for (bool edited : {false, true}) {
    IniEdited = edited;
    for (int mode = 0; mode <= 6; ++mode) {
      ExecType = mode;
      for (const auto& row : table) {
        // Shifting brings the mode's bit down to the lowest place. For Memory in mode 4 the mask
        // is 2 + 4 + 8 + 16 = 30, and 30 >> 4 leaves 1, so it is blocked.
        const bool expected = !((row.blockedModes >> mode) & 1) && !(edited && row.blockedByEdit);
        EXPECT_EQ(IsSaverEnabled(row.saver), expected) << row.name << " mode " << mode << " edited " << edited;
      }
    }
  }
}

TEST_F(SettingsModes, ReadConditions) {
  // One file serves all rows, so a difference in the result can come only from the start mode and
  // the screen type. It holds both language keys with different names, which shows which of them a
  // mode has read.
  const QString p = MakeIni(QStringLiteral("read.ini"),
                            "[General]\nINI=Ka7Control\n[SETTING]\nPORT=50001\nSUPPORT_ETHERNET=true\n"
                            "AUTO_SEARCH=true\nHOME_TYPE=1\nLANGUAGE=Chinese\nLANGUAGE_SETUP=Japanese\n");
  const struct {
    int mode;
    int screenType;
    // Where the link keys are not read the port stays at 99999, although the file asks for 50001
    // and permits the network.
    int port;
    bool autoSearch;
    int homeType;
    const char* language;
  } table[] = {
      {kExecUnlimited, 0, 50001, true, 1, "Chinese"},
      {kExecDefault, 1, 50001, true, 1, "Japanese"},  // separate language key in the default mode
      {kExecAssistCamera, 0, 99999, false, 1, "Chinese"},  // link keys not read
      {kExecGetCamXml, 0, 99999, false, 1, "Chinese"},
      {kExecAssistGuide, 0, 99999, false, 1, "Chinese"},
      {kExecFullSize, 2, 50001, true, 0, "Chinese"},  // smartphone screen keeps its home type
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.mode);
    // The mode and the screen type must be set before the load, since they decide which keys it
    // takes.
    ExecType = row.mode;
    g_iScreenType = row.screenType;
    ResetDefaults();
    // The file says 1, so starting from 0 shows whether the key was taken. For screen type 2 the
    // value has to stay 0.
    g_appConfig.homeType = 0;
    LoadSystemSettings(p, true);
    EXPECT_EQ(g_appConfig.port, row.port);
    EXPECT_EQ(g_appConfig.autoSearch, row.autoSearch);
    EXPECT_EQ(g_appConfig.homeType, row.homeType);
    EXPECT_EQ(languages_.LanguageName(), row.language);
  }
}

// The default mode keeps its language under a key of its own, so choosing one there must not alter
// the language of the other modes. The file starts with LANGUAGE only. The default mode does not
// fall back to it, writes its choice beside it and leaves it as it was; the second load proves
// that the other mode still finds Chinese.
TEST_F(SettingsModes, DefaultModeKeepsItsOwnLanguage) {
  const QString p = MakeIni(QStringLiteral("lang.ini"), "[SETTING]\nLANGUAGE=Chinese\n");
  ExecType = kExecDefault;
  ResetDefaults();
  LoadSystemSettings(p, true);
  EXPECT_EQ(languages_.LanguageName(), "English");  // no LANGUAGE_SETUP yet
  languages_.SetLanguage(QStringLiteral("Japanese"));
  SaveSystemSettings(p);
  const auto keys = Values(p);
  EXPECT_EQ(keys.value("SETTING/LANGUAGE_SETUP"), "Japanese");
  EXPECT_EQ(keys.value("SETTING/LANGUAGE"), "Chinese");

  ExecType = kExecUnlimited;
  ResetDefaults();
  LoadSystemSettings(p, true);
  EXPECT_EQ(languages_.LanguageName(), "Chinese");
}

// A language value only ever selects among the listed languages: a path in any
// of the three keys selects English and is not written back, in every mode,
// with or without the program's language table.
TEST_F(SettingsModes, ALanguageValueNeverBecomesAPath) {
  // A relative path, an absolute path and a bare parent folder, one for each key, so that no key
  // can pass on the strength of another's check.
  const char* text =
      "[General]\nINI=Ka7Control\n[SETTING]\nLANGUAGE=../../../../etc/passwd\nLANGUAGE_SETUP=/etc/passwd\n"
      "LANGUAGE_ASSIST=..\n";
  for (const bool table : {true, false}) {
    for (const int mode : {kExecDefault, kExecUnlimited}) {
      SCOPED_TRACE(std::to_string(mode) + (table ? " with the table" : " without"));
      // Written anew for each pass, because the save at the end of a pass replaces the paths with
      // English and the next one would have nothing to refuse.
      const QString p = MakeIni(QStringLiteral("path.ini"), text);
      ExecType = mode;
      ResetDefaults();
      // Chosen before the load, which is the step that looks a name up. With a null table the load
      // must still refuse the path by itself, though it has nothing to apply the language to.
      SetLanguageChoice(table ? &languages_ : nullptr);
      LoadSystemSettings(p, true);
      EXPECT_EQ(languages_.LanguageName(), "English");
      // Looks at the key this mode reads. The assist language on the next line is checked in both
      // modes alike.
      EXPECT_EQ(mode == kExecDefault ? g_appConfig.languageSetup : g_appConfig.language, "English");
      EXPECT_EQ(g_appConfig.languageAssist, "English");
      SaveSystemSettings(p);
      const auto keys = Values(p);
      // All three keys must read English, also the one this mode does not normally write. A value
      // that is no language is therefore replaced in the file, while a listed language under the
      // other mode's key stays, as DefaultModeKeepsItsOwnLanguage shows.
      for (const char* key : {"SETTING/LANGUAGE", "SETTING/LANGUAGE_SETUP", "SETTING/LANGUAGE_ASSIST"})
        EXPECT_EQ(keys.value(key), "English") << key;
      // Searches the raw bytes as well, so the path cannot linger under some other key or in a
      // part of the file that Values() does not return.
      EXPECT_FALSE(ReadBytes(p).contains("passwd"));
    }
  }
  // The last pass leaves the table pointer null, so the fixture's table is put back here.
  SetLanguageChoice(&languages_);
}

// With no table the load cannot apply a language, yet it must not lose the choice: the names stay
// in the record and the save writes them out again. Each mode is checked for its own key, Japanese
// from LANGUAGE and Chinese from LANGUAGE_SETUP.
TEST_F(SettingsModes, WithoutALanguageChoiceTheNamesStayInTheRecord) {
  SetLanguageChoice(nullptr);
  const QString p = MakeIni(QStringLiteral("names.ini"),
                            "[SETTING]\nLANGUAGE=Japanese\nLANGUAGE_SETUP=Chinese\nLANGUAGE_ASSIST=Chinese\n");
  for (const int mode : {kExecUnlimited, kExecDefault}) {
    SCOPED_TRACE(mode);
    ExecType = mode;
    ResetDefaults();
    SetLanguageChoice(nullptr);
    LoadSystemSettings(p, true);
    EXPECT_EQ(languages_.LanguageName(), "English");  // nothing applied
    // The output starts empty, so a name found in it was written from the record and not merely
    // left over from the file that was read.
    const QString out = MakeIni(QStringLiteral("out.ini"), "");
    SaveSystemSettings(out);
    const auto keys = Values(out);
    if (mode == kExecDefault) {
      EXPECT_EQ(g_appConfig.languageSetup, "Chinese");
      EXPECT_EQ(keys.value("SETTING/LANGUAGE_SETUP"), "Chinese");
    } else {
      EXPECT_EQ(g_appConfig.language, "Japanese");
      EXPECT_EQ(keys.value("SETTING/LANGUAGE"), "Japanese");
      EXPECT_EQ(keys.value("SETTING/LANGUAGE_ASSIST"), "Chinese");
    }
  }
}

// ---------------------------------------------------------------------------
// Link selection

TEST_F(SettingsLink, PortNormalisation) {
  // A link the file does not permit falls to the network, and the network without its own
  // permission falls to USB. PORT=0 without SUPPORT_KA7U goes to 50000, and then to 99999 if
  // SUPPORT_ETHERNET is off too. The ports -1 and -2 need SUPPORT_SIMULATOR, or the older key sim.
  // The Qm88 mode forces the network on and so never ends on USB, and the three modes that do not
  // read the link keys stay on USB whatever the file says.
  const struct {
    int mode;
    const char* setting;  // lines of the SETTING group
    int port;
    bool ethernet;
    // Expected true for the Qm88 rows only, although each file says false: that start mode sets it
    // by itself.
    bool teliSdk;
  } table[] = {
      {kExecDefault, "PORT=0", kUsbPort, false, false},  // no Ka7-U: network, no network: USB
      {kExecDefault, "PORT=0\nSUPPORT_ETHERNET=true", 50000, true, false},
      {kExecDefault, "PORT=0\nSUPPORT_KA7U=true", 0, false, false},
      {kExecUnlimited, "PORT=-1\nsim=true", -1, false, false},
      {kExecUnlimited, "PORT=-2", kUsbPort, false, false},
      {kExecFullSize, "PORT=-2\nSUPPORT_SIMULATOR=true", -2, false, false},
      {kExecFullSize, "PORT=-1\nSUPPORT_ETHERNET=true", 50000, true, false},
      {kExecDefault, "PORT=50001", 50001, false, false},  // only 50000 falls back to USB
      {kExecDefault, "PORT=99999\nSUPPORT_ETHERNET=true", kUsbPort, true, false},
      {kExecQm88, "PORT=99999", 50000, true, true},
      {kExecQm88, "PORT=0", 50000, true, true},
      {kExecQm88, "PORT=0\nSUPPORT_KA7U=true", 0, true, true},
      {kExecQm88, "PORT=-1\nSUPPORT_SIMULATOR=true\nSUPPORT_ETHERNET=false", -1, true, true},
      {kExecAssistCamera, "PORT=50000\nSUPPORT_ETHERNET=true", kUsbPort, false, false},
      {kExecAssistGuide, "PORT=0\nSUPPORT_ETHERNET=true", kUsbPort, false, false},
      {kExecGetCamXml, "SUPPORT_ETHERNET=true", kUsbPort, false, false},
  };
  int n = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(QStringLiteral("mode %1: %2").arg(row.mode).arg(row.setting).toStdString());
    ExecType = row.mode;
    ResetDefaults();
    // The counter gives each row its own file, so nothing from an earlier row can be read again.
    const QString p = MakeIni(QStringLiteral("port%1.ini").arg(n++),
                              QByteArray("[SETTING]\n") + row.setting + "\n[TEST]\nTELI_CAM_SDK=false\n");
    LoadSystemSettings(p, true);
    EXPECT_EQ(g_appConfig.port, row.port);
    EXPECT_EQ(g_appConfig.supportEthernet, row.ethernet);
    EXPECT_EQ(g_appConfig.testTeliCamSdk, row.teliSdk);
  }
}

// A link the settings file asks for and the program does not take is said in
// the log, with the key that would let it take it; the rest of the program
// (the failure box) learns the same from the settings record.
TEST_F(SettingsLink, ALinkTheFileAsksForAndTheProgramDoesNotTakeIsSaid) {
  const struct {
    int mode;
    const char* setting;
    // The port as the file gives it and the port the run uses. They are kept apart in startLink,
    // because the record's port alone no longer tells what was asked for.
    int asked, taken;
    // Names the key for the link that was asked for, not for the step where the fall ended. PORT=0
    // reports SUPPORT_KA7U even though it passes the network link on its way down to USB.
    const char* permission;  // empty: none (the start mode decides, or nothing differs)
    const char* said;        // in the log; empty: nothing said of the port
  } table[] = {
      {kExecUnlimited, "PORT=50000", 50000, kUsbPort, "SETTING/SUPPORT_ETHERNET",
       "SETTING/PORT=50000 asks for the network link, which needs SETTING/SUPPORT_ETHERNET=true in the settings "
       "file: the USB link (SETTING/PORT=99999) is taken"},
      {kExecDefault, "PORT=0", 0, kUsbPort, "SETTING/SUPPORT_KA7U",
       "SETTING/PORT=0 asks for the simulated Ka7-U, which needs SETTING/SUPPORT_KA7U=true"},
      {kExecFullSize, "PORT=-2\nSUPPORT_ETHERNET=true", -2, 50000, "SETTING/SUPPORT_SIMULATOR",
       "SETTING/PORT=-2 asks for the simulated Ka7-A, which needs SETTING/SUPPORT_SIMULATOR=true in the settings "
       "file: the network link (SETTING/PORT=50000) is taken"},
      {kExecQm88, "PORT=99999", kUsbPort, 50000, "",
       "SETTING/PORT=99999 asks for the USB link, which this start mode does not take: the network link "
       "(SETTING/PORT=50000) is taken"},
      {kExecUnlimited, "PORT=50000\nSUPPORT_ETHERNET=true", 50000, 50000, "", ""},
      {kExecUnlimited, "PORT=50001", 50001, 50001, "", ""},
      {kExecUnlimited, "PORT=99999", kUsbPort, kUsbPort, "", ""},
  };
  int n = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(QStringLiteral("mode %1: %2").arg(row.mode).arg(row.setting).toStdString());
    ExecType = row.mode;
    ResetDefaults();
    const QString p = MakeIni(QStringLiteral("choice%1.ini").arg(n++), QByteArray("[SETTING]\n") + row.setting + "\n");
    // The log grows from row to row, so its length is noted first and only the text added by this
    // load is judged. Otherwise a row that expects silence would find the words of an earlier one.
    const qsizetype logBefore = LogText().size();
    LoadSystemSettings(p, true);
    const QString said = LogText().mid(logBefore);
    EXPECT_EQ(g_appConfig.port, row.taken);
    EXPECT_EQ(g_appConfig.startLink.asked, row.asked);
    EXPECT_EQ(g_appConfig.startLink.taken, row.taken);
    EXPECT_EQ(g_appConfig.startLink.permission, row.permission);
    // Tests the first character, which is the end mark for an empty text: such a row expects that
    // the load says nothing about the port.
    if (*row.said) {
      EXPECT_TRUE(said.contains(row.said)) << said.toStdString();
    } else {
      EXPECT_FALSE(said.contains("SETTING/PORT")) << said.toStdString();
    }
  }
}

// The older key sim still counts as permission for a simulated link. The save writes that
// permission under SUPPORT_SIMULATOR, so the next start no longer depends on the old key, which
// stays because a save leaves keys it does not write alone.
TEST_F(SettingsLink, LegacySimulatorKeyIsSavedAsTheNewOne) {
  const QString p = CopyFixture("legacy_sim.ini", QStringLiteral("ka7control.ini"));
  LoadSystemSettings(p, true);
  EXPECT_EQ(g_appConfig.port, -1);
  EXPECT_TRUE(g_appConfig.supportSimulator);
  SaveSystemSettings(p);
  const auto keys = Values(p);
  EXPECT_EQ(keys.value("SETTING/SUPPORT_SIMULATOR"), "true");
  EXPECT_EQ(keys.value("SETTING/PORT"), "-1");
  EXPECT_EQ(keys.value("SETTING/sim"), "true");  // left as it was, never written
}

TEST_F(SettingsLink, NoIpv4InterfaceTurnsAutoSearchOff) {
  // The interface list is supplied by the test, so the result does not hang on the network of the
  // machine it runs on. One Ethernet interface leaves the search on, an empty list turns it off.
  // The record is reset between the loads, so each answer comes from its own load.
  const QString p = MakeIni(QStringLiteral("search.ini"), "[SETTING]\nAUTO_SEARCH=true\n");
  for (int mode : {kExecUnlimited, kExecQm88}) {
    ExecType = mode;
    SetNetworkInterfaceSource([] { return QList<ScannedInterface>{Ethernet()}; });
    ResetDefaults();
    LoadSystemSettings(p, true);
    EXPECT_TRUE(g_appConfig.autoSearch) << mode;

    SetNetworkInterfaceSource([] { return QList<ScannedInterface>{}; });
    ResetDefaults();
    LoadSystemSettings(p, true);
    EXPECT_FALSE(g_appConfig.autoSearch) << mode;
  }
}

// What a run sets on its own for a reason of its own (no IPv4 interface to
// search on, a start mode, a link the file does not permit) is that run's: the
// save at its end writes back what the file held, and only a change of the
// user's is written over it. (A laptop started once without its network lost
// SETTING/AUTO_SEARCH=true for good.)
TEST_F(SettingsLink, WhatARunSetsOnItsOwnLeavesTheUsersSettingInTheFile) {
  struct Case {
    const char* name;
    int mode;
    bool ipv4;
    const char* setting;  // the file's lines of the SETTING group
    const char* key;
    const char* inRun;    // the value the run holds
    const char* saved;    // what the file holds after the save
    // An empty function stands for a run in which the user changes nothing.
    std::function<void(AppConfig&)> user;  // a change of the user's during the run
  };
  // The two user changes are made in different ways. A port other than the one the run took is
  // enough by itself to be written. For AUTO_SEARCH the user's choice is the same false the run
  // already holds, so the value cannot show the change and the key has to be taken out of
  // keptAsWritten. The last row has no such key in its file, so there is nothing to preserve and
  // the run's value is written.
  const Case cases[] = {
      {"no IPv4: no search, the choice kept", kExecUnlimited, false, "AUTO_SEARCH=true", "SETTING/AUTO_SEARCH",
       "false", "true", {}},
      {"no IPv4 in the set-up start", kExecDefault, false, "AUTO_SEARCH=true", "SETTING/AUTO_SEARCH", "false", "true",
       {}},
      {"with IPv4 the run searches", kExecUnlimited, true, "AUTO_SEARCH=true", "SETTING/AUTO_SEARCH", "true", "true",
       {}},
      {"the user's own change is written", kExecUnlimited, false, "AUTO_SEARCH=true", "SETTING/AUTO_SEARCH", "false",
       "false", [](AppConfig& c) { c.keptAsWritten.remove(QStringLiteral("SETTING/AUTO_SEARCH")); }},
      {"network link not permitted", kExecUnlimited, true, "PORT=50000", "SETTING/PORT", "99999", "50000", {}},
      {"Ka7-U not permitted", kExecDefault, true, "PORT=0", "SETTING/PORT", "99999", "0", {}},
      {"another link chosen by the user", kExecUnlimited, true, "PORT=50000", "SETTING/PORT", "99999", "-1",
       [](AppConfig& c) { c.port = -1; }},
      {"the camera unit's start keeps the USB link", kExecQm88, true, "PORT=99999", "SETTING/PORT", "50000", "99999",
       {}},
      {"the camera unit's start keeps the network refused", kExecQm88, true, "SUPPORT_ETHERNET=false",
       "SETTING/SUPPORT_ETHERNET", "true", "false", {}},
      {"no key of the user's: the run's value", kExecQm88, true, "PORT=50000", "SETTING/SUPPORT_ETHERNET", "true",
       "true", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExecType = c.mode;
    // The flag is captured by copy because the source is stored and called later, during the loads
    // below, and must not depend on the loop's reference.
    SetNetworkInterfaceSource([ipv4 = c.ipv4] {
      return ipv4 ? QList<ScannedInterface>{Ethernet()} : QList<ScannedInterface>{};
    });
    ResetDefaults();
    const QString p = MakeIni(QStringLiteral("own%1.ini").arg(n++),
                              QByteArray("[General]\nINI=Ka7Control\n[SETTING]\n") + c.setting + "\n");
    LoadSystemSettings(p, true);
    const QString key = QString::fromLatin1(c.key);
    // Knows three keys only, and one that is neither PORT nor AUTO_SEARCH is read as
    // supportEthernet. A row for a fourth key needs a branch of its own here, or it would compare
    // the wrong field.
    const QString inRun = key == QLatin1String("SETTING/PORT") ? QString::number(g_appConfig.port)
                          : key == QLatin1String("SETTING/AUTO_SEARCH")
                              ? QString::fromLatin1(g_appConfig.autoSearch ? "true" : "false")
                              : QString::fromLatin1(g_appConfig.supportEthernet ? "true" : "false");
    EXPECT_EQ(inRun.toStdString(), c.inRun);
    // Calling an empty std::function throws, so rows without a user change are skipped.
    if (c.user) c.user(g_appConfig);
    SaveSystemSettings(p);
    EXPECT_EQ(Values(p).value(key).toStdString(), c.saved);
    // The next run on the same machine starts from the user's setting again.
    ResetDefaults();
    // A second run must not wear the setting down. With PORT=-1 saved by the user and no simulator
    // permitted, this load takes USB again, and the save still has to write -1.
    LoadSystemSettings(p, true);
    SaveSystemSettings(p);
    EXPECT_EQ(Values(p).value(key).toStdString(), c.saved);
  }
}

// The body's address as the file holds it: the program's one address reader
// judges it, a text it refuses is said in the log, and the file gets back at
// exit the text it held, never another address read out of it ("010.0.0.1"
// was written back as 8.0.0.1, "1.2.3" as 1.2.0.3, "167772161" as 10.0.0.1,
// a name as an empty text).
TEST_F(SettingsLink, TheBodysAddressIsReadOnceAndWrittenBackAsItWas) {
  struct Case {
    const char* text;
    const char* why;  // a part of the line that says why; null: taken, nothing said
  };
  // The refused texts are ones that a lenient reader would turn into some address or into nothing,
  // and each names the reason it should get. The first two rows are ordinary addresses of both
  // kinds, which must pass without a word in the log.
  const Case cases[] = {
      {"10.0.0.1", nullptr},
      {"fe80::1", nullptr},
      {"010.0.0.1", "the number \"010\" has a leading zero"},
      {"1.2.3", "it is not four numbers from 0 to 255"},
      {"0x0A.0.0.1", "it is not four numbers from 0 to 255"},
      {"167772161", "it is not four numbers from 0 to 255"},
      {"10.0.0.300", "the number \"300\" is above 255"},
      {"bodyhost", "it is not four numbers from 0 to 255"},
      {"fe80::1::2", "it is not an IPv6 address"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ResetDefaults();
    const QString p = MakeIni(QStringLiteral("address%1.ini").arg(n++),
                              QByteArray("[SETTING]\nPORT=50000\nSUPPORT_ETHERNET=true\nADDRESS=") + c.text + "\n");
    const qsizetype logBefore = LogText().size();
    LoadSystemSettings(p, true);
    // The address is judged only on the network link. Had the port fallen to USB, the silence
    // expected of the good rows would prove nothing, so the row stops here.
    ASSERT_EQ(g_appConfig.port, 50000);
    // The record keeps the text as the file gave it, even when it is refused. That is what allows
    // the save below to write it back unchanged.
    EXPECT_EQ(g_appConfig.address.toStdString(), c.text);
    const QString said = LogText().mid(logBefore);
    const QString line = QStringLiteral("SETTING/ADDRESS \"%1\" is no address the program connects to: ").arg(c.text);
    if (c.why) {
      EXPECT_TRUE(said.contains(line + QLatin1String(c.why))) << said.toStdString();
    } else {
      EXPECT_FALSE(said.contains(QStringLiteral("SETTING/ADDRESS"))) << said.toStdString();
    }
    SaveSystemSettings(p);
    EXPECT_EQ(Values(p).value("SETTING/ADDRESS").toStdString(), c.text);
  }
  // On the USB link the address is not used and nothing is said of it.
  ResetDefaults();
  const QString usb = MakeIni(QStringLiteral("address_usb.ini"), "[SETTING]\nPORT=99999\nADDRESS=010.0.0.1\n");
  // Uses a text that was refused with a message above, so the silence here comes from the link and
  // not from the address.
  const qsizetype logBefore = LogText().size();
  LoadSystemSettings(usb, true);
  EXPECT_FALSE(LogText().mid(logBefore).contains(QStringLiteral("SETTING/ADDRESS")));
}

TEST_F(SettingsLink, ImportLeavesLinkAddressAndDeveloperKeys) {
  g_appConfig.dev = false;
  // A copy of the record before the import, since the values that must not change are compared
  // with what this run held and not with fixed numbers.
  const AppConfig before = g_appConfig;
  const QString p = CopyFixture("export_v11.ini", QStringLiteral("import.ini"));
  // False as the second argument makes this an import instead of the full load at start. Link,
  // address, log level and developer switch belong to this installation and must not follow a file
  // brought from elsewhere, while ordinary choices such as XY_RELATIVE do.
  LoadSystemSettings(p, false);
  EXPECT_EQ(g_appConfig.port, before.port);
  EXPECT_EQ(g_appConfig.address, before.address);
  EXPECT_FALSE(g_appConfig.dev);
  EXPECT_EQ(g_appConfig.logLevel, before.logLevel);
  EXPECT_TRUE(g_appConfig.xyRelative);  // a key of every load is taken
}

// The custom-guide switch an export carries comes back with its import.
TEST_F(SettingsLink, ImportTakesTheCustomGuideSwitch) {
  ExecType = kExecUnlimited;
  // Both values are tried, because one of them equals the default and would pass even if the
  // import ignored the key.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    g_appConfig.assistUserCustom = on;
    const QString p = Path(QStringLiteral("custom%1.ini").arg(on));
    SaveSystemSettings(p);
    // The record is turned to the opposite after the save, so the value expected below can come
    // only from the file.
    g_appConfig.assistUserCustom = !on;
    LoadSystemSettings(p, false);
    EXPECT_EQ(g_appConfig.assistUserCustom, on);
  }
}

// ---------------------------------------------------------------------------
// Clamps and conversions

TEST_F(SettingsClamps, DeveloperKeys) {
  const struct {
    const char* line;
    // A pointer to the member, so that one loop can check a different field of the record in each
    // row.
    int AppConfig::*field;
    // Bounds that the rows bear out are 1 to 30 and 0 to 10000 for the camera search, 1 to 10 and
    // 0 to 1000 for the other retries and their intervals, 1 to 300 for the TTL, 1 to 365 for the
    // backup days and at least 1 for the light intervals. A text that is no number becomes 0
    // before the clamp, so "abc" ends at the lower bound, or at 0 where there is none.
    int expected;
  } table[] = {
      {"TEST/CAMERA_FIND_RETRY=0", &AppConfig::testCameraFindRetry, 1},
      {"TEST/CAMERA_FIND_RETRY=100", &AppConfig::testCameraFindRetry, 30},
      {"TEST/CAMERA_FIND_INTERVAL=-5", &AppConfig::testCameraFindInterval, 0},
      {"TEST/CAMERA_FIND_INTERVAL=20000", &AppConfig::testCameraFindInterval, 10000},
      {"TEST/STREAM_STOP_RETRY=11", &AppConfig::testStreamStopRetry, 10},
      {"TEST/STREAM_STOP_INTERVAL=1001", &AppConfig::testStreamStopInterval, 1000},
      {"TEST/STREAM_START_RETRY=0", &AppConfig::testStreamStartRetry, 1},
      {"TEST/STREAM_START_INTERVAL=-1", &AppConfig::testStreamStartInterval, 0},
      {"TEST/STREAM_OPEN_RETRY=50", &AppConfig::testStreamOpenRetry, 10},
      {"TEST/STREAM_OPEN_INTERVAL=5000", &AppConfig::testStreamOpenInterval, 1000},
      {"TEST/STREAM_CLOSE_RETRY=-3", &AppConfig::testStreamCloseRetry, 1},
      {"TEST/STREAM_CLOSE_INTERVAL=1000", &AppConfig::testStreamCloseInterval, 1000},
      {"TEST/SEARCH_IPV4ADR_RETRY=10", &AppConfig::testSearchIpv4AdrRetry, 10},
      {"TEST/SEARCH_IPV4ADR_INTERVAL=1001", &AppConfig::testSearchIpv4AdrInterval, 1000},
      {"TEST/SOCKET_IP_TTL=0", &AppConfig::testSocketIpTtl, 1},
      {"TEST/SOCKET_IP_TTL=301", &AppConfig::testSocketIpTtl, 300},
      {"TEST/CAMERA_FIND_RETRY=abc", &AppConfig::testCameraFindRetry, 1},  // no number: 0, then clamped
      {"LOG/BACKUP_DAYS=0", &AppConfig::logBackupDays, 1},
      {"LOG/BACKUP_DAYS=1000", &AppConfig::logBackupDays, 365},
      {"LOG/BACKUP_DAYS=365", &AppConfig::logBackupDays, 365},
      {"SETTING/INTENSI_INTERVAL_Ka7A=0", &AppConfig::intensiIntervalKa7A, 1},
      {"SETTING/INTENSI_INTERVAL_Ka7E=-7", &AppConfig::intensiIntervalKa7E, 1},
      {"SETTING/EPILED_INTERVAL_Ka7A=1", &AppConfig::epiLedIntervalKa7A, 1},
      {"SETTING/EPILED_INTERVAL_Ka7E=abc", &AppConfig::epiLedIntervalKa7E, 1},
      {"SETTING/MIC_POLLING_INTERVAL=-5", &AppConfig::micPollingInterval, -5},  // no clamp
      {"LOG/LEVEL=99999999999", &AppConfig::logLevel, 0},  // out of range: no number
  };
  int n = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(row.line);
    ResetDefaults();
    const QByteArray line(row.line);
    // Splits the row at its slash: "LOG/BACKUP_DAYS=0" gives the section LOG and the line
    // BACKUP_DAYS=0. For rows of the SETTING group the file then holds that section twice, and the
    // load has to take the keys of both parts. The line dev=true stands first in each file, since
    // these keys are not read without it.
    const int slash = line.indexOf('/');
    const QByteArray text = "[SETTING]\ndev=true\n[" + line.left(slash) + "]\n" + line.mid(slash + 1) + "\n";
    LoadSystemSettings(MakeIni(QStringLiteral("clamp%1.ini").arg(n++), text), true);
    EXPECT_EQ(g_appConfig.*row.field, row.expected);
  }
}

// The values in the file differ from the defaults 1, 3 and 300, so the defaults found after the
// load show that nothing was taken. The save must then leave the three lines as they stand;
// writing the record's values over them would wipe out settings that apply again once the switch
// is set.
TEST_F(SettingsClamps, WithoutDeveloperSwitchNothingBehindItIsReadOrWritten) {
  const QString p = MakeIni(QStringLiteral("nodev.ini"),
                            "[SETTING]\nINTENSI_INTERVAL_Ka7A=5\n[LOG]\nLEVEL=5\n[TEST]\nCAMERA_FIND_RETRY=20\n");
  LoadSystemSettings(p, true);
  EXPECT_EQ(g_appConfig.logLevel, 1);
  EXPECT_EQ(g_appConfig.testCameraFindRetry, 3);
  EXPECT_EQ(g_appConfig.intensiIntervalKa7A, 300);
  SaveSystemSettings(p);
  const auto keys = Values(p);
  EXPECT_EQ(keys.value("LOG/LEVEL"), "5");
  EXPECT_EQ(keys.value("TEST/CAMERA_FIND_RETRY"), "20");
  EXPECT_EQ(keys.value("SETTING/INTENSI_INTERVAL_Ka7A"), "5");
  // Looks through the whole file, so a developer key the save adds of its own accord is found as
  // well. The one TEST key allowed is the one that was in the file from the start.
  for (const QString& k : keys.keys()) {
    EXPECT_FALSE(k.startsWith("TEST/") && k != "TEST/CAMERA_FIND_RETRY") << k.toStdString();
    EXPECT_FALSE(k.startsWith("AUTOSHOT/") || k.startsWith("LANG/")) << k.toStdString();
    EXPECT_NE(k, "SETTING/MIC_POLLING_INTERVAL");
  }
}

// The load forces the three dependent switches on in the record, against the false values in the
// file. The save has to tell forced values from stored ones: those in the file stay false, and
// CHANGE_BUTTON, which the file did not have, is not added.
TEST_F(SettingsClamps, LanguageFullDebugMarksTextsAndLeavesStoredKeys) {
  const QString p = MakeIni(QStringLiteral("lang.ini"),
                            "[SETTING]\ndev=true\n[LANG]\nFULL_DEBUG=true\nADD_MARK=false\nRELOAD_BUTTON=false\n");
  LoadSystemSettings(p, true);
  EXPECT_TRUE(g_appConfig.langAddMark);
  EXPECT_TRUE(g_appConfig.langReloadButton);
  EXPECT_TRUE(g_appConfig.langChangeButton);
  SaveSystemSettings(p);
  const auto keys = Values(p);
  EXPECT_EQ(keys.value("LANG/FULL_DEBUG"), "true");
  EXPECT_EQ(keys.value("LANG/ADD_MARK"), "false");
  EXPECT_EQ(keys.value("LANG/RELOAD_BUTTON"), "false");
  EXPECT_FALSE(keys.contains("LANG/CHANGE_BUTTON"));
}

// Here the record wins over the file, unlike for other developer keys. The load ignores the false,
// the record stays true and the save writes true over it, so an edit of this key by hand does not
// last.
TEST_F(SettingsClamps, EpiLedReloadIsNeverRead) {
  const QString p = MakeIni(QStringLiteral("epi.ini"), "[SETTING]\ndev=true\n[TEST]\nSUPPORT_RELOAD_EPILED=false\n");
  LoadSystemSettings(p, true);
  EXPECT_TRUE(g_appConfig.testSupportReloadEpiLed);
  SaveSystemSettings(p);
  EXPECT_EQ(Values(p).value("TEST/SUPPORT_RELOAD_EPILED"), "true");
}

TEST_F(SettingsClamps, FrameRate) {
  const struct {
    const char* text;
    // The second argument of the load: true for the full load at start, false for an import.
    bool full;
    // The upper bound is 5 and is lifted only when CAMERA_EXTEND is read, which in turn needs the
    // developer switch: 10.0 becomes 5 without it and stays 10 with it. Text that is no number
    // gives 0, and so do "nan" and "inf", which a float parser can accept although no camera could
    // run at such a rate.
    float expected;
  } table[] = {
      {"[CAMERA]\nACQUISITION_FRAME_RATE=10.0\n", true, 5.0f},
      {"[SETTING]\ndev=true\n[TEST]\nCAMERA_EXTEND=true\n[CAMERA]\nACQUISITION_FRAME_RATE=10.0\n", true, 10.0f},
      // Without the developer switch the extension is not read.
      {"[TEST]\nCAMERA_EXTEND=true\n[CAMERA]\nACQUISITION_FRAME_RATE=10.0\n", true, 5.0f},
      {"[CAMERA]\nACQUISITION_FRAME_RATE=2.5\n", true, 2.5f},
      {"[CAMERA]\nACQUISITION_FRAME_RATE=10.0\n", false, 5.0f},  // every load, the import too
      {"[CAMERA]\nACQUISITION_FRAME_RATE=fast\n", true, 0.0f},
      {"[CAMERA]\nACQUISITION_FRAME_RATE=nan\n", true, 0.0f},
      {"[CAMERA]\nACQUISITION_FRAME_RATE=inf\n", true, 0.0f},
  };
  int n = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    ResetDefaults();
    LoadSystemSettings(MakeIni(QStringLiteral("rate%1.ini").arg(n++), row.text), row.full);
    EXPECT_FLOAT_EQ(g_appConfig.acquisitionFrameRate, row.expected);
  }
}

TEST_F(SettingsClamps, TextsThatDoNotConvert) {
  const QString p = MakeIni(QStringLiteral("conv.ini"),
                            "[SETTING]\nADDRESS=300.1.2.3\nXYZ_PANEL_TYPE=two\nHOME_TYPE=\n"
                            "WHITE_BALANCE_RED=red\n[REGIST]\nMIC_MAC_ADDRESS=00:11:22:33:44:55\n");
  // These two fields start away from 0, so the zeros below come from texts that failed to convert
  // and not from keys that were passed over.
  g_appConfig.homeType = 1;
  g_appConfig.whiteBalanceRed = 2.0f;
  LoadSystemSettings(p, true);
  // Kept as written: the link refuses it, the file keeps it (no empty text).
  EXPECT_EQ(g_appConfig.address, "300.1.2.3");
  EXPECT_EQ(g_appConfig.xyzPanelType, 0);
  EXPECT_EQ(g_appConfig.homeType, 0);
  EXPECT_FLOAT_EQ(g_appConfig.whiteBalanceRed, 0.0f);
  // A single text is a list of one; the other slots stay.
  ASSERT_EQ(g_appConfig.registMicMacAddress.size(), 20);
  EXPECT_EQ(g_appConfig.registMicMacAddress[0], "00:11:22:33:44:55");
  EXPECT_TRUE(g_appConfig.registMicMacAddress[1].isEmpty());

  // The address is written only on the network link, so the port is switched before the save;
  // otherwise the line in the file would merely have been left alone.
  g_appConfig.port = 50000;
  SaveSystemSettings(p);
  EXPECT_EQ(Values(p).value("SETTING/ADDRESS"), "300.1.2.3");

  // A value that is no list keeps the slots as they were.
  ResetDefaults();
  // Marks one slot so that a list that was cleared can be told from a list that was kept. The
  // value @Rect(...) is how QSettings stores a rectangle, a type that has no list of texts in it.
  g_appConfig.registMicMacAddress[3] = QStringLiteral("kept");
  LoadSystemSettings(MakeIni(QStringLiteral("rect.ini"), "[REGIST]\nMIC_MAC_ADDRESS=@Rect(1 2 3 4)\n"), true);
  ASSERT_EQ(g_appConfig.registMicMacAddress.size(), 20);
  EXPECT_EQ(g_appConfig.registMicMacAddress[3], "kept");
}

// The folder is taken only from a file whose data version is at least 10, and only in a full load.
// The second and third files hold the same text, so the argument of the load alone makes the
// difference.
TEST_F(SettingsClamps, DestinationNeedsDataVersionTen) {
  const QString before = g_appConfig.cameraDestination;
  LoadSystemSettings(MakeIni(QStringLiteral("v9.ini"), "[DATA]\nVERSION=9\n[CAMERA]\nDESTINATION=/x/old\n"), true);
  EXPECT_EQ(g_appConfig.cameraDestination, before);
  LoadSystemSettings(MakeIni(QStringLiteral("v10.ini"), "[DATA]\nVERSION=10\n[CAMERA]\nDESTINATION=/x/new\n"), false);
  EXPECT_EQ(g_appConfig.cameraDestination, before);  // not in an import
  LoadSystemSettings(MakeIni(QStringLiteral("v10b.ini"), "[DATA]\nVERSION=10\n[CAMERA]\nDESTINATION=/x/new\n"), true);
  EXPECT_EQ(g_appConfig.cameraDestination, "/x/new");
}

// ---------------------------------------------------------------------------
// Live on/off times, CONNECT keys

TEST_F(SettingsKeys, LiveOnOffTimes) {
  const QString p = Path(QStringLiteral("live.ini"));
  // In the default mode this saver is blocked, and a blocked saver must not even create the file.
  ExecType = kExecDefault;
  SaveLiveOnOffTime(p, 0, QStringLiteral("2024-01-01 10:00:00"));
  EXPECT_FALSE(QFileInfo::exists(p));

  ExecType = kExecUnlimited;
  // The index starts at 0 and the key at 1, so index 1 is stored as LIVE_ON_OFF_TIME_2. There are
  // three slots: 3 and -1 lie outside on either side and must neither write a key nor touch the
  // record. The count of two keys below, the marker and this one time, confirms it.
  SaveLiveOnOffTime(p, 1, QStringLiteral("2024-01-01 10:00:05"));
  SaveLiveOnOffTime(p, 3, QStringLiteral("out of range"));
  SaveLiveOnOffTime(p, -1, QStringLiteral("out of range"));
  auto keys = Values(p);
  EXPECT_EQ(keys.value("INI"), "Ka7Control");
  EXPECT_EQ(keys.value("TEST/LIVE_ON_OFF_TIME_2"), "2024-01-01 10:00:05");
  EXPECT_EQ(keys.size(), 2);
  EXPECT_EQ(g_appConfig.testLiveOnOffTime[1], "2024-01-01 10:00:05");
  EXPECT_TRUE(LogText().contains("SaveLiveOnOffTime: index 3 refused"));

  // The times are read only while the test interval is set.
  ResetDefaults();
  LoadSystemSettings(p, true);
  EXPECT_TRUE(g_appConfig.testLiveOnOffTime[1].isEmpty());
  // Set by hand in the record, because the file holds no interval. The load then takes the times
  // even as an import.
  g_appConfig.testLiveOnOffInterval = 1;
  LoadSystemSettings(p, false);
  EXPECT_EQ(g_appConfig.testLiveOnOffTime[1], "2024-01-01 10:00:05");

  // After an edit the file belongs to the user until the next start. The bytes are compared, so
  // even a rewrite with the same content would show if it changed the layout.
  IniEdited = true;
  const QByteArray edited = ReadBytes(p);
  SaveLiveOnOffTime(p, 2, QStringLiteral("later"));
  EXPECT_EQ(ReadBytes(p), edited);
}

TEST_F(SettingsKeys, ConnectAddressesAreWrittenInEveryModeAndState) {
  // The modes include the one in which the system saver writes nothing, and there the file also
  // counts as edited. The addresses must be stored all the same, because the next connection
  // starts from them.
  for (int mode : {kExecGetCamXml, kExecAssistCamera, kExecDefault}) {
    ExecType = mode;
    IniEdited = mode == kExecGetCamXml;
    const QString p = Path(QStringLiteral("connect%1.ini").arg(mode));
    QString address, mac;
    // Reading from a file that does not exist yet gives empty texts and no failure.
    LoadMicAddress(p, address, mac);
    EXPECT_TRUE(address.isEmpty() && mac.isEmpty());

    // The body's address and its hardware address are taken from the record, while the camera's
    // address is handed over as an argument. The three end up as separate CONNECT keys in one
    // file, so the second saver must keep what the first has written.
    g_appConfig.address = QStringLiteral("192.168.5.6");
    g_appConfig.connectMicMacAddress = QStringLiteral("00:0A:0B:0C:0D:0E");
    SaveMicAddress(p);
    SaveCameraAddress(p, QStringLiteral("169.254.1.2"));
    LoadMicAddress(p, address, mac);
    EXPECT_EQ(address, "192.168.5.6");
    EXPECT_EQ(mac, "00:0A:0B:0C:0D:0E");
    QString camera;
    LoadCameraAddress(p, camera);
    EXPECT_EQ(camera, "169.254.1.2");
  }
}

// The body found last is read as every address is: a text the one reader
// refuses is no address to look for first, is said why, and stays in the file.
TEST_F(SettingsKeys, AFoundAddressTheReaderRefusesIsNoneAndStaysInTheFile) {
  const struct {
    const char* text;
    // Empty for a refused text, so a caller sees the same as if none had been stored and only the
    // message tells the two apart. The IPv6 row shows that this reader is narrower than the one
    // for SETTING/ADDRESS, which takes fe80::1.
    const char* address;  // what the reader gives back
    const char* why;      // in what it says; empty: nothing said
  } cases[] = {
      {"192.168.0.10", "192.168.0.10", ""},
      {"", "", ""},
      {"010.0.0.1", "", "\"010.0.0.1\" is no address: the number \"010\" has a leading zero"},
      {"300.1.1.1", "", "\"300.1.1.1\" is no address: the number \"300\" is above 255"},
      {"fe80::1", "", "\"fe80::1\" is no address: an IPv6 address is not taken here"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QByteArray text = QByteArray("[CONNECT]\nMIC_IP_ADDRESS=") + c.text + "\nMIC_MAC_ADDRESS=00.4D.E2.61.80.09\n";
    const QString p = MakeIni(QStringLiteral("found%1.ini").arg(n++), text);
    // Both outputs start with leftover text. The load has to clear them itself, or a refused
    // address would leave the caller with the old one and a good address with an old complaint.
    QString address = QStringLiteral("left over"), mac, refused = QStringLiteral("left over");
    LoadMicAddress(p, address, mac, &refused);
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(mac, "00.4D.E2.61.80.09");
    if (*c.why) {
      EXPECT_TRUE(refused.startsWith("CONNECT/MIC_IP_ADDRESS ")) << refused.toStdString();
      EXPECT_TRUE(refused.contains(c.why)) << refused.toStdString();
    } else {
      EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
    }
    // Reading must not write: the refused text stays in the file, down to the byte.
    EXPECT_EQ(ReadBytes(p), text);
  }
}

TEST_F(SettingsKeys, QuickSavesAndLoadsNeverSeeAnEarlierValue) {
  // Same-sized values written and read back faster than the clock ticks.
  const QString p = Path(QStringLiteral("quick.ini"));
  for (int i = 0; i < 200; ++i) {
    // The last digit runs from 0 to 9, so the text keeps its length. A reader that went by the
    // file's size and time stamp to decide whether to read again would return the address of the
    // round before.
    const QString address = QStringLiteral("10.0.0.%1").arg(i % 10);
    SaveCameraAddress(p, address);
    QString read;
    LoadCameraAddress(p, read);
    // An ASSERT, since after the first stale value the remaining rounds would only repeat the same
    // failure.
    ASSERT_EQ(read, address) << i;
  }
}

// ---------------------------------------------------------------------------
// Edits made while the program runs

TEST_F(SettingsEdited, EditorSaveOrRestoreSurvivesUntilRestart) {
  const QString p = Path(QStringLiteral("ka7control.ini"));
  SaveSystemSettings(p);
  // Holds a comment line and spaces around an equals sign, which a rewrite through QSettings would
  // not keep. The byte comparison below therefore notices a save even if the values came out the
  // same.
  const QByteArray edited = "; edited by hand\n[SETTING]\nPORT=50000\nXY_RELATIVE = true\n";
  WriteBytes(p, edited);
  // Marks the file as changed during the run. The record is then given other values, so a save
  // that went ahead would show in the port and in XY_RELATIVE.
  IniEdited = true;
  g_appConfig.xyRelative = false;
  g_appConfig.port = 0;
  SaveSystemSettings(p);
  SaveLiveOnOffTime(p, 0, QStringLiteral("now"));
  EXPECT_EQ(ReadBytes(p), edited);

  // Defaults restored: the file is gone and stays gone.
  QFile::remove(p);
  // A missing file is no reason to write a new one while the mark is set: the removal was the
  // user's wish, and the old values would come back with the save.
  SaveSystemSettings(p);
  EXPECT_FALSE(QFileInfo::exists(p));
}

TEST_F(SettingsEdited, HandEditKeepsKeysTheProgramDoesNotWrite) {
  const QString p = Path(QStringLiteral("ka7control.ini"));
  SaveSystemSettings(p);
  // Someone adds the developer switch in an editor while the program runs.
  QFile f(p);
  ASSERT_TRUE(f.open(QIODevice::Append));
  // Adds a second [SETTING] section at the end, as a careless edit might. IniEdited is not set in
  // this test, so the save does go ahead and has to merge with what it finds in the file.
  f.write("\n[SETTING]\ndev=true\n");
  // Closed before the save, so that the added lines have left the buffer and are in the file when
  // it is read.
  f.close();
  g_appConfig.xyRelative = true;
  SaveSystemSettings(p);
  const auto keys = Values(p);
  EXPECT_EQ(keys.value("SETTING/dev"), "true");
  EXPECT_EQ(keys.value("SETTING/XY_RELATIVE"), "true");
}

// ---------------------------------------------------------------------------
// Damaged files

// A file far beyond any real settings file is not read at all: it is moved aside
// whole, the program starts on its defaults, and the save writes a small new file.
TEST_F(SettingsBadFile, AFileFarTooLargeIsKeptAsideUnread) {
  const QString folder = Path(QStringLiteral("large"));
  QDir().mkpath(folder);
  const QString p = folder + QStringLiteral("/ka7control.ini");
  {
    // The block closes the file at its end, so the size taken below covers everything that was
    // written.
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[General]\nINI=Ka7Control\n[SETTING]\nXY_RELATIVE=true\nLANGUAGE=Japanese\n[PAD]\n");
    // The lines go on until the size has just passed the bound, so the file is too large by no
    // more than one line. The settings at its head are well formed and would be taken if the file
    // were read after all.
    const QByteArray line = "FILLER_KEY_0123456789=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n";
    while (f.size() <= kMaxSettingsFileBytes) f.write(line);
  }
  const qint64 size = QFileInfo(p).size();
  ResetDefaults();
  const qsizetype logBefore = LogText().size();
  // Covers the check, the load and the save together. The limit is generous and is meant to catch
  // a file that is parsed after all, not to measure speed.
  QElapsedTimer clock;
  clock.start();
  const SettingsFileCheck check = CheckSettingsFile(p);
  EXPECT_EQ(check.state, SettingsFileState::TooLarge);
  EXPECT_FALSE(QFileInfo::exists(p));
  ASSERT_FALSE(check.backupPath.isEmpty());
  // The size alone is compared: the file was moved as a whole and not cut down.
  EXPECT_EQ(QFileInfo(check.backupPath).size(), size);
  EXPECT_TRUE(LogText().mid(logBefore).contains(check.backupPath));
  LoadSystemSettings(p, true);
  EXPECT_FALSE(g_appConfig.xyRelative);  // nothing of it was read
  SaveSystemSettings(p);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_LT(QFileInfo(p).size(), 64 * 1024);
  EXPECT_EQ(Values(p).value("INI"), "Ka7Control");
  // Just within the bound, a file is read as any other.
  QFile::remove(check.backupPath);
  {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[General]\nINI=Ka7Control\n[SETTING]\nXY_RELATIVE=true\n[PAD]\n");
    // The same filler, but a line is added only while it still fits, so the file ends at or just
    // under the bound. Together with the first half this pins the bound from both sides.
    const QByteArray line = "FILLER_KEY_0123456789=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n";
    while (f.size() + line.size() <= kMaxSettingsFileBytes) f.write(line);
  }
  EXPECT_EQ(CheckSettingsFile(p).state, SettingsFileState::Valid);
  LoadSystemSettings(p, true);
  EXPECT_TRUE(g_appConfig.xyRelative);
}

TEST_F(SettingsBadFile, IsLoggedKeptAsideAndReplacedAtSave) {
  const struct {
    const char* fixture;  // nullptr: no file
    SettingsFileState state;
    const char* logText;  // nullptr: nothing to report
    // True where a copy is put aside under another name. Files that can be read in part are copied
    // and stay, a binary file is moved away, and an empty file needs no copy because there is
    // nothing in it to lose.
    bool backupExpected;
    bool originalStays;
    // Shows that an unrecognised file is still read as far as it goes: a missing marker or a
    // broken line does not throw away the settings that can be understood.
    bool xyRelative;  // read from what is left of the file
    bool awMicImage;
  } table[] = {
      {nullptr, SettingsFileState::Missing, "Settings file not found", false, false, false, false},
      {"empty.ini", SettingsFileState::Empty, "Settings file empty", false, true, false, false},
      {"truncated_after_marker.ini", SettingsFileState::Valid, nullptr, false, true, false, true},
      {"truncated_in_marker.ini", SettingsFileState::Unrecognised, "no \"INI\" marker", true, true, false, false},
      {"hand_written.ini", SettingsFileState::Unrecognised, "no \"INI\" marker", true, true, true, false},
      {"broken_section.ini", SettingsFileState::Unrecognised, "lines that cannot be read", true, true, true, false},
      {"binary.ini", SettingsFileState::Binary, "Settings file is not text", true, false, false, false},
  };
  int n = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(row.fixture ? row.fixture : "missing");
    const QString folder = Path(QStringLiteral("case%1").arg(n++));
    QDir().mkpath(folder);
    const QString p = folder + QStringLiteral("/ka7control.ini");
    QByteArray original;
    if (row.fixture) {
      ASSERT_TRUE(QFile::copy(FixturePath(row.fixture), p));
      // QFile::copy carries over the permissions of the fixture, which may be read-only in a
      // source tree. The owner's rights are set so that the outcome does not depend on how the
      // tree was checked out.
      QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      original = ReadBytes(p);
    }
    ResetDefaults();
    const qsizetype logBefore = LogText().size();

    // The check runs before the load, as it decides what the load finds: after it a binary file is
    // no longer in its place.
    const SettingsFileCheck check = CheckSettingsFile(p);
    EXPECT_EQ(check.state, row.state);
    LoadSystemSettings(p, true);
    EXPECT_EQ(g_appConfig.xyRelative, row.xyRelative);
    EXPECT_EQ(g_appConfig.awMicImage, row.awMicImage);
    EXPECT_EQ(g_appConfig.port, kUsbPort);
    // The fixture that counts as valid brings a rate of 2.5. In the other rows the default of 5
    // has to stand, whether the file is gone or merely says nothing of the rate.
    EXPECT_FLOAT_EQ(g_appConfig.acquisitionFrameRate, row.state == SettingsFileState::Valid ? 2.5f : 5.0f);

    const QString logged = LogText().mid(logBefore);
    if (row.logText) {
      EXPECT_TRUE(logged.contains(QString::fromUtf8(row.logText))) << logged.toStdString();
    } else {
      EXPECT_TRUE(logged.isEmpty()) << logged.toStdString();
    }
    EXPECT_EQ(!check.backupPath.isEmpty(), row.backupExpected);
    if (row.backupExpected) {
      EXPECT_TRUE(logged.contains(check.backupPath));
      EXPECT_EQ(ReadBytes(check.backupPath), original);
    }
    EXPECT_EQ(QFileInfo::exists(p), row.originalStays);

    // The save at exit writes a file of this program, and leaves the copy alone.
    SaveSystemSettings(p);
    const auto keys = Values(p);
    EXPECT_EQ(keys.value("INI"), "Ka7Control");
    // After the save only the groups written without the developer switch may be left. Remains of
    // the damaged file would show up here as a group that does not belong.
    for (const QString& k : keys.keys()) {
      const QString group = k.section('/', 0, 0);
      const QStringList written = {"SETTING", "CAMERA", "ASSIST", "REGIST"};
      EXPECT_TRUE(k == "INI" || written.contains(group))
          << k.toStdString();
    }
    EXPECT_FALSE(ReadBytes(p).contains('\0'));
    if (row.backupExpected) {
      EXPECT_EQ(ReadBytes(check.backupPath), original);
    }
  }
}

TEST_F(SettingsBadFile, UnreadableIsNotedAndDefaultsStay) {
  // A folder in the file's place cannot be read as a file even by root, whereas taking away the
  // read permission would have no effect when the tests run as root.
  const QString p = Path(QStringLiteral("ka7control.ini"));
  QDir().mkpath(p);  // a folder where the file should be
  const SettingsFileCheck check = CheckSettingsFile(p);
  EXPECT_EQ(check.state, SettingsFileState::Unreadable);
  LoadSystemSettings(p, true);
  EXPECT_EQ(g_appConfig.port, kUsbPort);
  EXPECT_TRUE(LogText().contains("Settings file not readable"));
  // The save must report its failure and must not clear the folder out of its way.
  SaveSystemSettings(p);
  EXPECT_TRUE(QFileInfo(p).isDir());
  EXPECT_TRUE(LogText().contains("Settings file not written: " + p));
}

// Settings never read are never overwritten: a file that could not be read
// at start is left alone for the run, and one that held nothing then is
// written only while it still holds nothing, or once this run wrote it.
TEST_F(SettingsBadFile, SettingsTheRunDidNotReadAreNotOverwritten) {
  // Settings as another program might write them in the meantime. Port and simulator differ from
  // this run's values, so an overwrite would be plain to see.
  const QByteArray another = "[General]\nINI=Ka7Control\n[SETTING]\nPORT=0\nSUPPORT_SIMULATOR=true\n";
  // What the run finds when it starts. Folder stands for a file that cannot be read, and Read is
  // the ordinary case against which the others are measured.
  enum class AtStart { Folder, Empty, Missing, Read };
  const struct {
    const char* name;
    AtStart atStart;
    bool anotherWritesMeanwhile;
    // The run may write over the file if it read it, or if the file is still as empty as it was at
    // start. In the last row the other program's PORT=0 is replaced, since settings that were read
    // are merged and saved as usual.
    bool written;
    const char* logged;
  } table[] = {
      {"not readable at start, readable at the save", AtStart::Folder, true, false, "was not readable at start"},
      {"empty at start, another's settings at the save", AtStart::Empty, true, false, "did not read"},
      {"missing at start, another's settings at the save", AtStart::Missing, true, false, "did not read"},
      {"empty at start and still", AtStart::Empty, false, true, nullptr},
      {"missing at start and still", AtStart::Missing, false, true, nullptr},
      {"read at start, changed meanwhile", AtStart::Read, true, true, nullptr},
  };
  int n = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    const QString folder = Path(QStringLiteral("unread%1").arg(n++));
    QDir().mkpath(folder);
    const QString p = folder + QStringLiteral("/ka7control.ini");
    switch (row.atStart) {
      case AtStart::Folder: QDir().mkpath(p); break;
      case AtStart::Empty: WriteBytes(p, QByteArray()); break;
      case AtStart::Missing: break;
      case AtStart::Read: WriteBytes(p, "[General]\nINI=Ka7Control\n[SETTING]\nPORT=99999\n"); break;
    }
    ResetDefaults();
    // Has to come before the other program writes, because the state at this moment decides later
    // whether the saves are allowed.
    CheckSettingsFile(p);
    LoadSystemSettings(p, true);
    if (row.anotherWritesMeanwhile) {
      // Needed only where a folder was placed at the path. In the other rows rmdir fails on a file
      // or on nothing, and the result is ignored.
      QDir().rmdir(p);
      WriteBytes(p, another);
    }
    const QByteArray before = ReadBytes(p);
    const qsizetype logBefore = LogText().size();
    SaveSystemSettings(p);
    // A saver that opens the file by itself must hold to the same rule as the system saver. Its
    // key CUSTOM/DISPLAY_VERSION is looked for below to show that it wrote too.
    SaveButtonSettings(p);  // a saver of its own, outside any batch
    const QString logged = LogText().mid(logBefore);
    if (row.written) {
      EXPECT_EQ(Values(p).value("CUSTOM/DISPLAY_VERSION"), "3");
      EXPECT_EQ(Values(p).value("SETTING/PORT"), QString::number(g_appConfig.port));
      EXPECT_FALSE(logged.contains("not written")) << logged.toStdString();
    } else {
      EXPECT_EQ(ReadBytes(p), before);
      EXPECT_TRUE(logged.contains(QString::fromLatin1(row.logged))) << logged.toStdString();
      EXPECT_TRUE(logged.contains("Settings file not written: " + p)) << logged.toStdString();
    }
    // Hidden files are listed as well, so no work copy or lock file may remain, whether the save
    // was carried out or refused.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"ka7control.ini"});
    if (!row.written) continue;
    // Once this run has written the file, its later saves merge with what
    // another hand added as every save does.
    {
      // QSettings writes its changes when it is destroyed, so the block makes sure that the line
      // is in the file before the next save begins.
      QSettings hand(p, QSettings::IniFormat);
      hand.setValue(QStringLiteral("CONNECT/CAM_IP_ADDRESS"), QStringLiteral("169.254.9.9"));
    }
    // Turned to the other value, so the save has a change to write and cannot pass merely because
    // the old line was still right.
    g_appConfig.xyRelative = !g_appConfig.xyRelative;
    SaveSystemSettings(p);
    EXPECT_EQ(Values(p).value("CONNECT/CAM_IP_ADDRESS"), "169.254.9.9");
    EXPECT_EQ(Values(p).value("SETTING/XY_RELATIVE"), g_appConfig.xyRelative ? "true" : "false");
  }
}

// ---------------------------------------------------------------------------
// Failed writes

// A work copy taken away or emptied under its writer (by anything but the
// writer) never replaces the file: the file stays whole.
TEST_F(SettingsWrite, AWorkCopyLostUnderItsWriterNeverReplacesTheFile) {
  const struct {
    const char* name;
    bool emptied;  // else removed
  } cases[] = {{"removed", false}, {"emptied", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString p = MakeIni(QString::fromLatin1(c.name) + QStringLiteral(".ini"),
                              "[General]\nINI=Ka7Control\n[SETTING]\nSUPPORT_SIMULATOR=true\nPORT=99999\n");
    const QByteArray before = ReadBytes(p);
    // The writer makes its changes in a copy beside the file, and finish() puts that copy in the
    // file's place. The file itself stays whole until then, so the test can spoil the copy in
    // between.
    SettingsFileWriter writer(p);
    writer.settings().setValue(QStringLiteral("SETTING/HOME_TYPE"), 1);
    if (c.emptied) {
      // An emptied copy still exists and could be moved into place without an error. The writer
      // must therefore look at what the copy holds and not only at whether the move succeeded.
      WriteBytes(writer.workPath(), QByteArray());
    } else {
      ASSERT_TRUE(QFile::remove(writer.workPath()));
    }
    const qsizetype logBefore = LogText().size();
    // False tells the caller, the log tells the user, and the file keeps its old bytes. The copy
    // must be gone in both cases, so that a failed save leaves nothing behind.
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(ReadBytes(p), before);
    EXPECT_TRUE(LogText().mid(logBefore).contains("Settings file not written: " + p));
    EXPECT_FALSE(QFileInfo::exists(writer.workPath()));
  }
}

// At start a work copy goes only once its writer has ended: a copy of a
// program still saving (this process here) stays, whatever else runs on the
// folder; one whose process has gone, or whose id a later process has taken,
// is removed with what Qt and the read-back left beside it.
TEST_F(SettingsWrite, AtStartOnlyTheWorkCopiesOfEndedWritersGo) {
  const QString folder = Path(QStringLiteral("copies"));
  QDir().mkpath(folder);
  const QString p = folder + QStringLiteral("/ka7control.ini");
  WriteBytes(p, "[General]\nINI=Ka7Control\n");
  const qint64 pid = QCoreApplication::applicationPid();
  // A process id alone does not name a writer, as the system hands ids out again. The start time
  // belongs to one process, so the two together tell a running writer from a later process with
  // the same id.
  const unsigned long long start = ka7::platform::ProcessStartTime(static_cast<pid_t>(pid));
  ASSERT_NE(start, 0u);
  // Used when the system's own limit cannot be read; it is the largest value Linux accepts for
  // pid_max on 64-bit machines.
  long maxPid = 4194304;
  {
    QFile f(QStringLiteral("/proc/sys/kernel/pid_max"));
    if (f.open(QIODevice::ReadOnly)) maxPid = f.readAll().trimmed().toLong();
  }
  const QString live = QStringLiteral("%1_%2").arg(pid).arg(start);
  // This process's id with another start time: the writer has ended and its id now belongs to
  // someone else, so the copy may go although the id is in use.
  const QString reused = QStringLiteral("%1_%2").arg(pid).arg(start + 1);
  // One above the highest id the system gives out, so no running process can have it by chance.
  const QString gone = QString::number(maxPid + 1);
  const struct {
    QString name;
    // A copy goes when its name fits this settings file and its writer has ended, together with
    // the lock, check and temporary files named after it. An id of 0 or one too long for a number
    // has no running writer either. Names of another settings file, a backup, or a name without a
    // number after .tmp are not work copies of this file and stay.
    bool stays;
  } table[] = {
      {"ka7control.ini.tmp" + live + "-3", true},
      {"ka7control.ini.tmp" + live + "-3.lock", true},
      {"ka7control.ini.tmp" + live + "-3-check", true},
      {"ka7control.ini.tmp" + live + "-3.Ab12Cd", true},
      {"ka7control.ini.tmp" + QString::number(pid) + "-9", true},  // the earlier name of a running writer
      {"ka7control.ini.tmp" + reused + "-4", false},
      {"ka7control.ini.tmp" + reused + "-4.lock", false},
      {"ka7control.ini.tmp" + gone + "_77-1", false},
      {"ka7control.ini.tmp" + gone + "-2-check", false},
      {"ka7control.ini.tmp0-1", false},
      {"ka7control.ini.tmp99999999999999999999-1", false},
      {"other.ini.tmp" + gone + "-1", true},
      {"ka7control.ini.bak-20240101-000000", true},
      {"ka7control.ini.tmpx-1", true},
  };
  for (const auto& row : table) WriteBytes(folder + "/" + row.name, "[General]\nINI=Ka7Control\n");
  const qsizetype logBefore = LogText().size();
  RemoveSettingsWorkCopies(p);
  for (const auto& row : table)
    EXPECT_EQ(QFileInfo::exists(folder + "/" + row.name), row.stays) << row.name.toStdString();
  // A copy that stays is reported with the process that holds it, and a removed one with its full
  // path, so the log explains what became of each.
  const QString logged = LogText().mid(logBefore);
  EXPECT_TRUE(logged.contains(QStringLiteral("its writer (process %1) still runs").arg(pid))) << logged.toStdString();
  EXPECT_TRUE(logged.contains("left by an earlier run: " + folder + "/ka7control.ini.tmp" + gone + "_77-1"));
  EXPECT_EQ(ReadBytes(p), QByteArray("[General]\nINI=Ka7Control\n"));
}


TEST_F(SettingsWrite, FailureIsLoggedAndOldFileKept) {
  // A file size limit makes the write fail even for root.
  const QString p = Path(QStringLiteral("ka7control.ini"));
  SaveSystemSettings(p);
  const QByteArray old = ReadBytes(p);
  ASSERT_FALSE(old.isEmpty());
  // The old file must lie well below the limit of 8192 bytes set further down, and the new one,
  // with its path of 20000 letters, well above it. Only then does the limit hit the new file
  // alone.
  ASSERT_LT(old.size(), 3000);

  g_appConfig.cameraDestination = QString(20000, QLatin1Char('x'));
  // A write beyond the limit raises SIGXFSZ, which ends the process by default. Once it is ignored
  // the write returns an error instead, and that is the failure the save has to cope with.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
  // restored without special rights.
  limited.rlim_cur = 8192;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  SaveSystemSettings(p);
  // Lifted right after the save, as the limit holds for the whole process and would also hit the
  // log and the test's own output.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(ReadBytes(p), old);
  EXPECT_TRUE(LogText().contains("Settings file not written: " + p)) << LogText().toStdString();
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(dir_.path()).entryList({"ka7control.ini*"}, QDir::Files), QStringList{"ka7control.ini"});
}

// Makes every symbolic-link creation of the calling thread fail with EPERM, as
// on a data folder whose file system has no links. Other threads keep theirs.
bool RefuseLinksOnThisThread() {
  // A filter for the system calls of the thread. The first three steps let calls of another
  // architecture through, since their numbers mean something else. Then the call number is
  // compared: symlink jumps two steps ahead and symlinkat one, both to the last line, which
  // returns EPERM; other calls fall through to the allow line before it. The jumps count
  // instructions, so a step added between them needs new distances.
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_symlink, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_symlinkat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
  // An ordinary process may set a filter only after it has given up gaining new privileges, hence
  // the order. A false result means that the system refused one of the two steps. The filter
  // cannot be taken off again and lasts as long as the thread, so call this on a thread made for
  // the purpose.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Savers inside a batch reach the file only when the batch finishes, all at
// once; a batch that never finishes (a process killed while saving) leaves
// the file as it was, and no work copy once it goes.
TEST_F(SettingsWrite, ABatchReplacesTheFileOnceOrNotAtAll) {
  for (const bool finish : {true, false}) {
    SCOPED_TRACE(finish ? "finished" : "dropped");
    // Line ends of the other kind are used on purpose: a dropped batch must leave them as they
    // are, and a file written again, even with the same values, could lose them.
    const QString p = MakeIni(finish ? "a.ini" : "b.ini", "[General]\r\nINI=Ka7Control\r\n");
    const QByteArray before = ReadBytes(p);
    {
      // The block ends the life of the batch. In the second pass finish() is never called, so its
      // destructor has to drop the work copy and leave the file alone.
      SettingsFileBatch batch(p);
      SaveSystemSettings(p);
      SaveButtonSettings(p);
      SaveCustomCheck(p);
      SaveUserFunction(p);
      SaveMicAddress(p);
      EXPECT_EQ(ReadBytes(p), before) << "nothing reaches the file before the batch ends";
      if (finish) {
        EXPECT_TRUE(batch.finish());
      }
    }
    const QMap<QString, QString> values = Values(p);
    // Keys from the groups that the savers above write. They must appear together or not at all,
    // so no saver may have slipped past the batch.
    for (const char* key : {"SETTING/PORT", "CUSTOM/DISPLAY_VERSION", "CUSTOM/CUSTOM_VERSION",
                            "CUSTOM/USER_FN_VERSION", "CONNECT/MIC_IP_ADDRESS"})
      EXPECT_EQ(values.contains(QLatin1String(key)), finish) << key;
    if (!finish) {
      EXPECT_EQ(ReadBytes(p), before);
    }
    // An empty name gives the folder of the fixture, and hidden files are included so that a lock
    // or a work copy is not overlooked.
    EXPECT_TRUE(QDir(Path(QString())).entryList({QStringLiteral("*.tmp*")}, QDir::Files | QDir::Hidden).isEmpty());
  }
  // Outside a batch every saver writes at once again.
  const QString p = Path(QStringLiteral("a.ini"));
  // The batch has ended, so it must no longer catch savers for this path: the value has to be in
  // the file as soon as the call returns.
  SaveCameraAddress(p, QStringLiteral("169.254.1.2"));
  EXPECT_EQ(Values(p).value(QStringLiteral("CONNECT/CAM_IP_ADDRESS")), QStringLiteral("169.254.1.2"));
}

TEST_F(SettingsWrite, SavesWhereNoLinkCanBeMade) {
#if !defined(__x86_64__)
  KA7_SKIP_FOR_WANT_OF(true, "the link filter is written for x86-64");
#endif
  const QString p = Path(QStringLiteral("ka7control.ini"));
  g_appConfig.xyRelative = true;
  bool filtered = false;
  bool linkRefused = false;
  // A thread of its own, because the filter stays on a thread for good. On the main thread it
  // would refuse links to the tests that follow.
  std::thread saver([&] {
    filtered = RefuseLinksOnThisThread();
    if (!filtered) return;
    // Proves that the filter works before the save is judged; without it the test would pass on a
    // thread where links are still allowed. The link would point to a file that does not exist
    // yet, which is no obstacle for a symbolic link, so a failure here comes from the filter.
    linkRefused = !QFile::link(p, p + QStringLiteral(".probe"));
    SaveSystemSettings(p);
  });
  // Joined before the two flags are read, as the thread writes them without a lock.
  saver.join();
  // Skipped on the main thread and not inside the lambda, where leaving would end only the
  // thread's function.
  if (!filtered) KA7_SKIP_FOR_WANT_OF(true, "no seccomp filter can be set here: links cannot be refused");
  ASSERT_TRUE(linkRefused);
  EXPECT_EQ(Values(p).value("SETTING/XY_RELATIVE"), "true");
  EXPECT_FALSE(LogText().contains("Settings file not written")) << LogText().toStdString();
  EXPECT_EQ(QDir(dir_.path()).entryList({"ka7control.ini*"}, QDir::Files), QStringList{"ka7control.ini"});
}

TEST_F(SettingsWrite, IntoFolderThatCannotExistIsLogged) {
  // A plain file used as if it were a folder. No path can exist below it, so the save fails for
  // root as well. Two savers are called and two lines are expected, which shows that each failure
  // is reported and not only the first.
  const QString blocker = MakeIni(QStringLiteral("plainfile"), "x");
  const QString p = blocker + QStringLiteral("/ka7control.ini");
  SaveSystemSettings(p);
  SaveMicAddress(p);
  EXPECT_EQ(LogText().count("Settings file not written: " + p), 2);
}

// ---------------------------------------------------------------------------
// Independent reader

TEST_F(SettingsWrite, PythonConfigparserReadsTheFile) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) KA7_SKIP_FOR_WANT_OF(true, "no python3 to read the file with configparser");

  // The version line is there beforehand, so the script also sees that a key the program does not
  // write is still in the file after the save.
  const QString p = MakeIni(QStringLiteral("ka7control.ini"), "[DATA]\nVERSION=11\n");
  g_appConfig.port = 50000;
  // Needed for LOG/BACKUP_DAYS, which is a developer key and would otherwise be missing from the
  // file.
  g_appConfig.dev = true;
  g_appConfig.registMicMacAddress[1] = QStringLiteral("00:11:22:33:44:55");
  g_appConfig.cameraDestination = QStringLiteral("/tmp/a, b");
  SaveSystemSettings(p);

  // Interpolation is turned off because a percent sign in a value would be taken for a reference,
  // and optionxform is replaced because configparser turns key names to lower case by default.
  // Missing keys print <missing> and so appear in the output; only a missing address list ends the
  // script with an error, which the check of the exit code reports.
  const char* script =
      "import configparser, sys\n"
      "cp = configparser.ConfigParser(interpolation=None)\n"
      "cp.optionxform = str\n"
      "cp.read(sys.argv[1], encoding='utf-8')\n"
      "for s, k in [('General','INI'), ('DATA','VERSION'), ('SETTING','PORT'),\n"
      "             ('CAMERA','ACQUISITION_FRAME_RATE'), ('LOG','BACKUP_DAYS'),\n"
      "             ('CAMERA','DESTINATION')]:\n"
      "    print(s + '/' + k + '=' + cp.get(s, k, fallback='<missing>'))\n"
      "print('REGIST=' + '|'.join(x.strip() for x in cp.get('REGIST', 'MIC_MAC_ADDRESS').split(',')))\n";
  QProcess py;
  py.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), p});
  ASSERT_TRUE(py.waitForFinished(30000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  EXPECT_TRUE(lines.contains("General/INI=Ka7Control")) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("DATA/VERSION=11"));
  EXPECT_TRUE(lines.contains("SETTING/PORT=50000"));
  EXPECT_TRUE(lines.contains("CAMERA/ACQUISITION_FRAME_RATE=5"));
  EXPECT_TRUE(lines.contains("LOG/BACKUP_DAYS=5"));
  // Twenty slots with only the second one filled: one separator stands before the address and 18
  // after it, 19 in all. The count shows that empty slots are written out and keep their places.
  EXPECT_TRUE(lines.contains("REGIST=|00:11:22:33:44:55" + QString(18, QLatin1Char('|'))));
  // The quotes are part of the stored text. They keep the comma from splitting the value into a
  // list when QSettings reads it, and configparser returns them as they stand.
  EXPECT_TRUE(lines.contains("CAMERA/DESTINATION=\"/tmp/a, b\""));
}

// ---------------------------------------------------------------------------
// Marker and version check

TEST_F(SettingsImport, VersionCheck) {
  const struct {
    const char* fixture;
    // The answer when the data version is checked as well as the marker. The rows put the border
    // between 8 and 9, and a file without a version is refused too.
    bool withCheck;
    // The answer when only the marker counts, so an export that is too old or has no version
    // passes. Files without a proper marker are refused in both columns.
    bool withoutCheck;
  } table[] = {
      {"export_v11.ini", true, true},
      {"export_v9.ini", true, true},
      {"export_v8.ini", false, true},
      {"export_no_version.ini", false, true},
      {"export_wrong_case.ini", false, false},
      {"hand_written.ini", false, false},
      {"empty.ini", false, false},
      {"binary.ini", false, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.fixture);
    const QString p = CopyFixture(row.fixture, QString::fromLatin1(row.fixture));
    EXPECT_EQ(ReadIniDataVersion(p, true), row.withCheck);
    EXPECT_EQ(ReadIniDataVersion(p, false), row.withoutCheck);
  }
  // A file that does not exist is refused even without the version check, and asking about it must
  // not create it. The next line checks this, since a check of an import must leave the folder as
  // it was.
  EXPECT_FALSE(ReadIniDataVersion(Path(QStringLiteral("missing.ini")), false));
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("missing.ini"))));
}

}  // namespace
