#pragma once
// The settings file "ka7control.ini": scalar keys group by group.
#include <QString>

bool LoadSystemSettings(const QString& path, bool full);
void SaveSystemSettings(const QString& path);
