#pragma once
// A save of the settings file made on the user's action that could not be
// written is told to the user in the main window's box; the log has it in
// any case. Saves at the program's end are only logged.
#include <functional>

#include <QString>

class SettingsWriteWatch;

// The box's words for a failure seen by `watch`: the reason and the file.
QString SettingsNotWrittenText(const SettingsWriteWatch& watch);
// Shows that box when `watch` saw a failure; true when there was one.
bool TellWhenSettingsNotWritten(const SettingsWriteWatch& watch);
// Runs `saves` and tells the user when one of them could not write.
bool SaveTellingTheUser(const std::function<void()>& saves);
