#pragma once
// What the link reads of the application shell, gathered here so that the
// frame codec builds on its own (the fuzz targets link a stand-in of this).
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// The client id that every command frame carries.
uint32_t LinkClientId();
// Start mode "/AssistCamera": the program only serves the assist camera.
inline constexpr int32_t kExecAssistCameraMode = 2;
// Start mode "/Qm88": the camera control unit mode.
inline constexpr int32_t kExecCameraUnitMode = 6;

// Start mode and offline flag of the program.
int32_t LinkExecType();
bool LinkOffline();

// The settings the link's timing and connection sequence read.
struct LinkSettings {
  int micPollingInterval = 60;   // s; 0 or less: no heartbeat
  int statusFlagReaction = 500;  // ms before changed settings are read again
  int epiLedIntervalKa7E = 100;  // ms between epi-LED commands
  int epiLedIntervalKa7A = 100;
  int intensiIntervalKa7E = 600;  // ms between lamp-intensity commands
  int intensiIntervalKa7A = 300;
  bool usbConnection = false;     // SETTING/PORT 99999
  bool supportSimulator = false;  // SETTING/SUPPORT_SIMULATOR: no body listed, open the simulated one
};
LinkSettings CurrentLinkSettings();
// The USB link is the one in use (the page parsers read other bytes then).
bool LinkIsUsbConnection();

// One log line; texts beginning "###" go to the debug stream only.
void LinkLog(const QString& text, int level = 1);
// A hex dump of `count` bytes with a tag ("Command", "[ACK]", "STT-2" ...).
void LinkLogHex(const char* tag, const uint8_t* bytes, int count, int level);
// Sees every line LinkLog and LinkLogHex are given, whatever the log level
// (hex dumps as "<tag>: <HEX>"); nullptr removes it.
using LinkLogWatcher = std::function<void(const QString& text, int level)>;
void SetLinkLogWatcher(LinkLogWatcher watcher);
