#pragma once
// The process-wide settings record: one field per settings key, plus the values
// fixed at start-up (interface list, client id, working folders). Everything is
// zero or empty until SetDefaultSettings gives the defaults; the settings file is
// read over them afterwards.
#include <QHash>
#include <QList>
#include <QVariant>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "PadLayouts.h"

struct NetworkInterfaceEntry {
  QString address;    // dotted form
  QString mask;       // dotted form
  QString broadcast;  // dotted form
  quint32 value = 0;  // first octet in the most significant byte
};

// The link the settings file asks for (SETTING/PORT as the start-up load read
// it) and the one the start mode and the SETTING/SUPPORT_ keys let the
// program take; the load says in the log where they differ.
struct LinkChoice {
  int asked = 0;
  int taken = 0;
  // The key that, true, lets the program take the link asked for
  // ("SETTING/SUPPORT_ETHERNET"); empty where the start mode decides.
  QString permission;
  bool differs() const { return asked != taken; }
};

struct AppConfig {
  // SETTING group
  bool dev = false;                          // SETTING/dev
  QString address;                           // SETTING/ADDRESS (dotted text)
  int port = 0;                              // SETTING/PORT
  bool autoSearch = false;                   // SETTING/AUTO_SEARCH
  QString languageSetup;                     // SETTING/LANGUAGE_SETUP
  QString language;                          // SETTING/LANGUAGE
  QString languageAssist;                    // SETTING/LANGUAGE_ASSIST
  int homeType = 0;                          // SETTING/HOME_TYPE
  bool xyRelative = false;                   // SETTING/XY_RELATIVE
  bool zRelative = false;                    // SETTING/Z_RELATIVE
  bool objLink = false;                      // SETTING/OBJ_LINK
  bool awMicImage = false;                   // SETTING/AW_MIC_IMAGE
  bool awLiveEffect = false;                 // SETTING/AW_LIVE_EFFECT
  std::array<int, 2> checkModeEpiLightpath{};  // SETTING/CHECK_MODE_EPI_LIGHTPATH_1, _2
  float whiteBalanceRed = 0.0f;              // SETTING/WHITE_BALANCE_RED
  float whiteBalanceBlue = 0.0f;             // SETTING/WHITE_BALANCE_BLUE
  bool supportSimulator = false;             // SETTING/SUPPORT_SIMULATOR
  bool supportKa7U = false;                  // SETTING/SUPPORT_KA7U
  bool supportEthernet = false;              // SETTING/SUPPORT_ETHERNET
  int xyzPanelType = 0;                      // SETTING/XYZ_PANEL_TYPE
  int brisaOpeIgnoreType = 0;                // SETTING/BRISA_OPE_IGNORE_TYPE
  int brisaOpeIgnoreMsec = 0;                // SETTING/BRISA_OPE_IGNORE_MSEC
  int defaultSimEpi = 0;                     // SETTING/DEFAULT_SIM_EPI
  bool cropCrossLine = false;                // SETTING/CROP_CROSS_LINE
  bool exportFullMicData = false;            // SETTING/EXPORT_FULL_MICDATA
  int intensiIntervalKa7A = 0;               // SETTING/INTENSI_INTERVAL_Ka7A
  int intensiIntervalKa7E = 0;               // SETTING/INTENSI_INTERVAL_Ka7E
  int epiLedIntervalKa7A = 0;                // SETTING/EPILED_INTERVAL_Ka7A
  int epiLedIntervalKa7E = 0;                // SETTING/EPILED_INTERVAL_Ka7E
  int micPollingInterval = 0;                // SETTING/MIC_POLLING_INTERVAL

  // REGIST group
  QStringList registMicMacAddress;           // REGIST/MIC_MAC_ADDRESS, 20 texts

  // CONNECT group: the address written there is SETTING/ADDRESS; the MAC is set
  // by the link when a body connects.
  QString connectMicMacAddress;              // CONNECT/MIC_MAC_ADDRESS

  // CAMERA group
  float acquisitionFrameRate = 0.0f;         // CAMERA/ACQUISITION_FRAME_RATE
  QString cameraDestination;                 // CAMERA/DESTINATION

  // ASSIST group
  bool assistUserCustom = false;             // ASSIST/USER_CUSTOM
  std::array<bool, 16> observationDisp{};    // ASSIST/OBSERVATION_DISP_1 .. 16

  // CUSTOM group
  int defaultRemocon = 0;                    // CUSTOM/DEFAULT_REMOCON
  int defaultXyz = 0;                        // CUSTOM/DEFAULT_XYZ
  std::array<int, 30> userFunction{};        // CUSTOM/USER_FN

  // TEST group
  int testLiveOnOffInterval = 0;             // TEST/LIVE_ON_OFF_INTERVAL
  std::array<QString, 3> testLiveOnOffTime;  // TEST/LIVE_ON_OFF_TIME_1 .. 3
  int testDialogOnOffInterval = 0;           // TEST/DIALOG_ON_OFF_INTERVAL
  int testImageReceiveAbortCount = 0;        // TEST/IMAGE_RECEIVE_ABORT_COUNT
  int testStreamRetryInterval = 0;           // TEST/STREAM_RETRY_INTERVAL
  int testStreamReceiveWaitMode = 0;         // TEST/STREAM_RECEIVE_WAIT_MODE
  int testStreamReceiveWait = 0;             // TEST/STREAM_RECEIVE_WAIT
  bool testStreamUnreachMessage = false;     // TEST/STREAM_UNREACH_MESSAGE
  bool testMessageBoxTime = false;           // TEST/MESSAGE_BOX_TIME
  int testCamHeartbeatDefault = 0;           // TEST/CAM_HEARTBEAT_DEFAULT
  int testCamHeartbeatInterval = 0;          // TEST/CAM_HEARTBEAT_INTERVAL
  int testCamHeartbeatType = 0;              // TEST/CAM_HEARTBEAT_TYPE
  int testCamHeartbeatPriority = 0;          // TEST/CAM_HEARTBEAT_PRIORITY
  bool testTeliCamSdk = false;               // TEST/TELI_CAM_SDK
  bool testAssistCameraPower = false;        // TEST/ASSIST_CAMERA_POWER
  bool testContentsLight = false;            // TEST/CONTENTS_LIGHT
  bool testDrawInfo = false;                 // TEST/DRAW_INFO
  bool testDialogCamera = false;             // TEST/DIALOG_CAMERA
  bool testAssistDisplayObs = false;         // TEST/ASSIST_DISPLAY_OBS
  bool testAssistEffect = false;             // TEST/ASSIST_EFFECT
  bool testAssistEffectZoom = false;         // TEST/ASSIST_EFFECT_ZOOM
  int testAssistEffectPhRingWide = 0;        // TEST/ASSIST_EFFECT_PH_RING_WIDE
  bool testAssistEffectOffFocus = false;     // TEST/ASSIST_EFFECT_OFF_FOCUS
  bool testStreamStartStopSkip = false;      // TEST/STREAM_START_STOP_SKIP
  int testCameraPitchX = 0;                  // TEST/CAMERA_PITCH_X
  int testCameraPitchY = 0;                  // TEST/CAMERA_PITCH_Y
  int testStreamStartWait = 0;               // TEST/STREAM_START_WAIT
  int testCameraFindRetry = 0;               // TEST/CAMERA_FIND_RETRY
  int testCameraFindInterval = 0;            // TEST/CAMERA_FIND_INTERVAL
  int testStreamStopRetry = 0;               // TEST/STREAM_STOP_RETRY
  int testStreamStopInterval = 0;            // TEST/STREAM_STOP_INTERVAL
  int testStreamStartRetry = 0;              // TEST/STREAM_START_RETRY
  int testStreamStartInterval = 0;           // TEST/STREAM_START_INTERVAL
  int testStreamOpenRetry = 0;               // TEST/STREAM_OPEN_RETRY
  int testStreamOpenInterval = 0;            // TEST/STREAM_OPEN_INTERVAL
  int testStreamCloseRetry = 0;              // TEST/STREAM_CLOSE_RETRY
  int testStreamCloseInterval = 0;           // TEST/STREAM_CLOSE_INTERVAL
  int testSearchIpv4AdrRetry = 0;            // TEST/SEARCH_IPV4ADR_RETRY
  int testSearchIpv4AdrInterval = 0;         // TEST/SEARCH_IPV4ADR_INTERVAL
  int testSocketIpTtl = 0;                   // TEST/SOCKET_IP_TTL
  bool testStreamRestartDiscon = false;      // TEST/STREAM_RESTART_DISCON
  int testSendRstPacket = 0;                 // TEST/SEND_RST_PACKET
  bool testSupportReload = false;            // TEST/SUPPORT_RELOAD
  bool testSupportReloadEpiLed = false;      // TEST/SUPPORT_RELOAD_EPILED
  int testStatusFlagReaction = 0;            // TEST/STATUS_FLAG_REACTION
  bool testCameraExtend = false;             // TEST/CAMERA_EXTEND
  bool testExpandNetworkSearch = false;      // TEST/EXPAND_NETWORK_SEARCH
  bool testExposureTime = false;             // TEST/EXPOSURE_TIME
  int testDpx1000 = 0;                       // TEST/DPx1000
  int testGraphDotLine = 0;                  // TEST/GRAPH_DOT_LINE

  // AUTOSHOT group
  int autoShotInterval = 0;                  // AUTOSHOT/INTERVAL
  bool autoShotAssistGuide = false;          // AUTOSHOT/ASSISTGUIDE
  bool autoShotAssistGraph = false;          // AUTOSHOT/ASSISTGRAPH

  // LOG group
  int logLevel = 0;                          // LOG/LEVEL: 0 drops every line until the defaults are set
  bool logTeliCamSdkHigh = false;            // LOG/TELI_CAM_SDK_HIGH
  int logRemakeSizeMega = 0;                 // LOG/REMAKE_SIZE_MEGA
  int logBackupDays = 0;                     // LOG/BACKUP_DAYS
  bool logDirect = true;                     // LOG/LOG_DIRECT
  bool logSimpleName = false;                // LOG/SIMPLE_NAME
  int logCommandRuler = 0;                   // LOG/COMMAND_RULER

  // LANG group
  bool langFullDebug = false;                // LANG/FULL_DEBUG
  bool langReloadButton = false;             // LANG/RELOAD_BUTTON
  bool langChangeButton = false;             // LANG/CHANGE_BUTTON
  bool langAddMark = false;                  // LANG/ADD_MARK

  // Fixed at start-up, not settings keys.
  QList<NetworkInterfaceEntry> interfaces;   // running non-loopback IPv4 addresses, in order found
  QString firstIpv4Address;
  QString firstIpv4Mask;
  quint32 clientId = 0;                      // carried in every command frame
  QStringList startupLogLines;               // written to the log by the main window
  LinkChoice startLink;                      // what the start-up load made of SETTING/PORT
  // Keys this run holds another value of than the settings file, for a reason
  // of this run (no IPv4 interface, the start mode, a link not permitted): the
  // file's value and this run's. While the value in memory is still this
  // run's, the saves write the file's back; a user's change drops the entry.
  struct KeptValue {
    QVariant written;
    QVariant taken;
  };
  QHash<QString, KeptValue> keptAsWritten;
  QString exportFolder;
  QString noteFolder;
  QString imagesFolder;
  float cameraFieldWidth = 0.0f;             // at magnification 1, 0.1 um stage units
  float cameraFieldHeight = 0.0f;
  float cameraWidthFactor = 0.0f;
  int gestureOption1 = 0;                    // two gesture-view options, both 1
  int gestureOption2 = 0;

  // List-valued settings
  QList<int> remoconButton;                  // SETTING/REMOCON_BUTTON, current home pad (68)
  QList<int> xyzButton;                      // SETTING/XYZ_BUTTON, current XYZ pad (69)
  QList<PadLayout> remoconLayouts;           // CUSTOM/REMOCON, form id 0
  QList<PadLayout> xyzLayouts;               // CUSTOM/XYZ, form id 1000
  TabletModeList tabletModes;                // CUSTOM/CHECK
};

extern AppConfig g_appConfig;
