#include "Settings.h"

// The scalar settings groups come with the settings module; until it is in, the
// program runs on its defaults and writes nothing.
bool LoadSystemSettings(const QString&, bool) { return false; }
void SaveSystemSettings(const QString&) {}
