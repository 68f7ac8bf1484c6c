#pragma once
// Small pieces the settings form's sources share.
#include <QList>
#include <QString>
#include <cstdint>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "Ka7StatusPages.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "PopupGeometry.h"
#include "ProcessFlags.h"
#include "QmcMetaData.h"
#include "SettingsRules.h"
#include "SharedPopups.h"

// The phone layout (16:9) and smaller.
inline bool Small() { return g_iScreenType >= 2; }
// A widget name with the item code: "Item" and 4020 give "Item4020".
inline QString Name(const char* prefix, int code) { return QString::fromLatin1(prefix) + QString::number(code); }
inline void Log(const QString& text) { g_LogWriter.writeLine(text, 1); }
inline QString Hex(uint64_t mask) { return QStringLiteral("0x") + QString::number(mask, 16); }
inline MainWindowServices* Window() { return GetMainWindowServices(); }
inline SharedPopupHost* Popups() { return GetSharedPopupHost(); }

inline QList<settings::Choice> OffOn() { return {{QStringLiteral("OFF"), 0}, {QStringLiteral("ON"), 1}}; }

// A nosepiece position (1..6) inside the body's nosepiece range.
inline bool InNosepieceRange(int p) {
  return p >= g_sMetaData.iPosRange[kRangeNosepiece][0] && p <= g_sMetaData.iPosRange[kRangeNosepiece][1] && p >= 1 &&
         p <= 6;
}
