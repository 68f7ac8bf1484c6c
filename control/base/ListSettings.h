#pragma once
// List-valued settings of "ka7control.ini": pad button lists and layouts
// (SETTING, CUSTOM), tablet modes and user functions (CUSTOM). Each key holds
// one flat value list. The body records (DATA) and the stored positions
// (MEMORY) are kept by the state model (RecordSettings.h).
//
// Every loader and saver opens its own QSettings on the path and closes it
// before returning. A saver writes nothing in a start mode that does not keep
// its group, or once the settings file was edited (IsSaverEnabled).
#include <QSettings>
#include <QString>
#include <QVariantList>

#include "ValueList.h"

// True when the display version was 1 or more.
bool LoadButtonSettings(const QString& path);
// True when the custom version was 1 or more.
bool LoadCustomCheck(const QString& path);
// True when the user-function version was 1 or more.
bool LoadUserFunction(const QString& path);
void SaveButtonSettings(const QString& path);
void SaveCustomCheck(const QString& path);
void SaveUserFunction(const QString& path);

// A list key read without a default; false when it holds no list.
bool ReadSettingsList(QSettings& settings, const char* key, QVariantList& out);
// The same for a list of entries (layouts, tablet modes, stored positions),
// where the empty form this program writes (an empty value) and the one of
// its earlier versions ("@Invalid()") read as an empty list.
bool ReadSettingsEntryList(QSettings& settings, const char* key, QVariantList& out);
