/*
 * Moves pad buttons, pad layouts, tablet modes and user functions between g_appConfig and an ini
 * file. Each loader checks a version number first and leaves its lists as they are when that is
 * below 1 or the key holds no list. Entries such as layouts lie end to end in one flat list with
 * no separators, so each reader reports how many values it took and the loop moves on by that
 * count. The savers write the same order back through a SettingsSink, together with the version.
 */
#include "ListSettings.h"

#include <QFile>
#include <QSettings>
#include <QVariantList>
#include <algorithm>

#include "AppConfig.h"
#include "PadLayouts.h"
#include "Settings.h"
#include "ValueList.h"

namespace {

// Stored beside the lists. The pad version read from a file is handed on to ReadPadLayout, so the
// layout reader knows which form it has; the other two are only compared with 1 on loading.
constexpr int kPadDisplayVersion = 3;
constexpr int kCustomCheckVersion = 1;
constexpr int kUserFunctionVersion = 1;

bool ReadList(QSettings& settings, const char* key, QVariantList& out) {
  return ReadSettingsList(settings, key, out);
}

QVariantList IntList(const QList<int>& values) {
  QVariantList out;
  out.reserve(values.size());
  for (int v : values) out.append(v);
  return out;
}

// A value that is no number becomes 0 and keeps its place, so the entries after it do not shift to
// another index.
QList<int> ToIntList(const QVariantList& values) {
  QList<int> out;
  out.reserve(values.size());
  for (const QVariant& v : values) out.append(v.toInt());
  return out;
}

// The pads index the current lists by item code; an older or edited file may
// hold a list of another length. The XYZ pad's own button stays last.
void NormaliseHomeList(QList<int>& list) {
  // Missing places are filled with 0 at the end, after which the resize only has an effect on a
  // list that is too long.
  if (list.size() < kRemoconButtonCount)
    list.append(QList<int>(kRemoconButtonCount - list.size(), 0));
  list.resize(kRemoconButtonCount);
}

// Grows and shrinks the list just before its last entry. For a count of 5, 5 6 9 becomes 5 6 0 9
// and then 5 6 0 0 9; for a count of 3, 1 2 3 4 9 loses the 4 and then the 3, leaving 1 2 9.
void NormaliseXyzList(QList<int>& list) {
  // An empty list has no last entry to keep, and the insert position below would be -1.
  if (list.isEmpty()) {
    list = QList<int>(kXyzButtonCount, 0);
    return;
  }
  while (list.size() < kXyzButtonCount) list.insert(list.size() - 1, 0);
  while (list.size() > kXyzButtonCount) list.removeAt(list.size() - 2);
}

// Without a readable list the layouts stay untouched; a list stored as empty clears them. Each
// layout starts from the default buttons of its form before the stored values are read into it.
void ReadLayouts(QSettings& settings, const char* key, int formId, int version, QList<PadLayout>& layouts) {
  QVariantList values;
  if (!ReadSettingsEntryList(settings, key, values)) return;
  QList<int> defaults;
  if (formId == kPadFormHome)
    DefaultRemoconButtons(defaults, false, true);
  else
    DefaultXyzButtons(defaults, false, true);
  layouts.clear();
  int pos = 0;
  while (pos < values.size()) {
    PadLayout layout{formId, QString(), defaults};
    const int used = ReadPadLayout(layout, values, version, pos);
    // Stopping here keeps the layouts read so far. Going on with a count of 0 would never leave
    // this position.
    if (used <= 0) break;
    layouts.append(layout);
    pos += used;
  }
}

QVariantList WriteLayouts(const QList<PadLayout>& layouts) {
  QVariantList out;
  for (const PadLayout& layout : layouts) out.append(WritePadLayout(layout));
  return out;
}

}  // namespace

bool ReadSettingsList(QSettings& settings, const char* key, QVariantList& out) {
  return ToValueList(settings.value(QLatin1String(key)), out);
}

bool ReadSettingsEntryList(QSettings& settings, const char* key, QVariantList& out) {
  const QString name = QLatin1String(key);
  const QVariant value = settings.value(name);
  if (ToValueList(value, out)) return true;
  // "@Invalid()" reads as no value at all, as a missing key does.
  const bool empty = !value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
  // Both a missing key and a stored empty value arrive here as empty, and only contains() tells
  // them apart. Taking a missing key for an empty list would make the callers clear entries they
  // should keep.
  if (!empty || !settings.contains(name)) return false;
  out.clear();
  return true;
}

// The chosen index of each pad is checked even when the version is too low and nothing was read,
// so on return it is either a valid layout index or -1.
bool LoadButtonSettings(const QString& path) {
  QSettings settings(path, QSettings::IniFormat);
  AppConfig& c = g_appConfig;
  const int version = settings.value(QStringLiteral("CUSTOM/DISPLAY_VERSION"), 0).toInt();
  if (version >= 1) {
    QVariantList values;
    if (ReadList(settings, "SETTING/REMOCON_BUTTON", values)) {
      c.remoconButton = ToIntList(values);
      NormaliseHomeList(c.remoconButton);
    }
    if (ReadList(settings, "SETTING/XYZ_BUTTON", values)) {
      c.xyzButton = ToIntList(values);
      NormaliseXyzList(c.xyzButton);
    }
    // Layouts are loaded before the index checks below, which compare with their number.
    ReadLayouts(settings, "CUSTOM/REMOCON", kPadFormHome, version, c.remoconLayouts);
    ReadLayouts(settings, "CUSTOM/XYZ", kPadFormXyz, version, c.xyzLayouts);
    c.defaultRemocon = settings.value(QStringLiteral("CUSTOM/DEFAULT_REMOCON"), c.defaultRemocon).toInt();
    c.defaultXyz = settings.value(QStringLiteral("CUSTOM/DEFAULT_XYZ"), c.defaultXyz).toInt();
  }
  // A chosen layout takes precedence over the button list read from SETTING. With two layouts,
  // index 1 replaces the list, while index 2 falls back to -1 and the list read above stays.
  if (c.defaultRemocon >= 0 && c.defaultRemocon < c.remoconLayouts.size())
    c.remoconButton = GetRemoconButtonList(c.defaultRemocon);
  else
    c.defaultRemocon = -1;
  if (c.defaultXyz >= 0 && c.defaultXyz < c.xyzLayouts.size())
    c.xyzButton = GetXyzButtonList(c.defaultXyz);
  else
    c.defaultXyz = -1;
  return version >= 1;
}

void SaveButtonSettings(const QString& path) {
  if (!IsSaverEnabled(SettingsSaver::Button)) return;
  SettingsSink settings(path);
  const AppConfig& c = g_appConfig;
  settings->setValue(QStringLiteral("SETTING/REMOCON_BUTTON"), StoredList(IntList(c.remoconButton)));
  settings->setValue(QStringLiteral("SETTING/XYZ_BUTTON"), StoredList(IntList(c.xyzButton)));
  settings->setValue(QStringLiteral("CUSTOM/DISPLAY_VERSION"), kPadDisplayVersion);
  settings->setValue(QStringLiteral("CUSTOM/REMOCON"), StoredList(WriteLayouts(c.remoconLayouts)));
  settings->setValue(QStringLiteral("CUSTOM/XYZ"), StoredList(WriteLayouts(c.xyzLayouts)));
  settings->setValue(QStringLiteral("CUSTOM/DEFAULT_REMOCON"), c.defaultRemocon);
  settings->setValue(QStringLiteral("CUSTOM/DEFAULT_XYZ"), c.defaultXyz);
}

bool LoadCustomCheck(const QString& path) {
  QSettings settings(path, QSettings::IniFormat);
  if (settings.value(QStringLiteral("CUSTOM/CUSTOM_VERSION"), 0).toInt() < 1) return false;
  QVariantList values;
  // The result tells only about the version, so this is still true; the modes already held are
  // kept.
  if (!ReadSettingsEntryList(settings, "CUSTOM/CHECK", values)) return true;
  TabletModeList& modes = g_appConfig.tabletModes;
  modes.clear();
  int pos = 0;
  while (pos < values.size()) {
    // Each entry starts from a cleared check, so that a short entry does not
    // inherit the fields of the one before it.
    TabletModeEntry entry;
    entry.name = values.at(pos).toString();
    // The name counts as one value and the check adds what it used: a name at 0 followed by four
    // values puts the next entry at 5. The 1 also moves the loop on when the check finds nothing
    // left.
    pos += 1 + ReadCustomCheck(entry.check, values, pos + 1);
    modes.append(entry);
  }
  return true;
}

void SaveCustomCheck(const QString& path) {
  if (!IsSaverEnabled(SettingsSaver::CustomCheck)) return;
  SettingsSink settings(path);
  QVariantList values;
  for (const TabletModeEntry& entry : g_appConfig.tabletModes) {
    values.append(entry.name);
    // The growing list is handed over and taken back with the check's values added, which avoids
    // copying it for each entry. The name goes in first, as LoadCustomCheck expects.
    values = WriteCustomCheck(entry.check, std::move(values));
  }
  settings->setValue(QStringLiteral("CUSTOM/CUSTOM_VERSION"), kCustomCheckVersion);
  settings->setValue(QStringLiteral("CUSTOM/CHECK"), StoredList(values));
}

bool LoadUserFunction(const QString& path) {
  QSettings settings(path, QSettings::IniFormat);
  if (settings.value(QStringLiteral("CUSTOM/USER_FN_VERSION"), 0).toInt() < 1) return false;
  QVariantList values;
  if (ReadList(settings, "CUSTOM/USER_FN", values)) {
    auto& functions = g_appConfig.userFunction;
    // The table keeps its own size. With 10 places and 3 stored values only the first 3 are set;
    // with 12 stored values the last 2 are ignored.
    const int count = std::min<int>(values.size(), int(functions.size()));
    for (int i = 0; i < count; ++i) functions[i] = values.at(i).toInt();
  }
  return true;
}

void SaveUserFunction(const QString& path) {
  SettingsSink settings(path);
  QVariantList values;
  // Zeros are written too, because a value's position in the list is its function index on
  // loading.
  for (int v : g_appConfig.userFunction) values.append(v);
  settings->setValue(QStringLiteral("CUSTOM/USER_FN_VERSION"), kUserFunctionVersion);
  settings->setValue(QStringLiteral("CUSTOM/USER_FN"), values);
}

