#pragma once
// What the link reads of the application shell, gathered here so that the
// frame codec builds on its own (the fuzz targets link a stand-in of this).
#include <QString>
#include <cstdint>
#include <functional>

// The client id that every command frame carries.
uint32_t LinkClientId();
// Start mode "/AssistCamera": the program only serves the assist camera.
inline constexpr int32_t kExecAssistCameraMode = 2;

// Start mode and offline flag of the program.
int32_t LinkExecType();
bool LinkOffline();

// One log line; texts beginning "###" go to the debug stream only.
void LinkLog(const QString& text, int level = 1);
// Sees every line LinkLog is given, whatever the log level; nullptr removes it.
using LinkLogWatcher = std::function<void(const QString& text, int level)>;
void SetLinkLogWatcher(LinkLogWatcher watcher);
