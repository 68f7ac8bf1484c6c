#pragma once
// Text pieces of the command builders: user texts made safe for a command
// text, the objective texts, and the few record predicates the builders need
// that the state model does not offer yet.
#include <QString>

#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "QmcModeData.h"

namespace mictext {

// A user-entered text as one argument of a command text. A comma would start
// a further argument, so it becomes a blank; the text is cut to 64 characters,
// more than any frame field holds, so that a command text stays short.
QString Field(const QString& text);

// "Lmbd" for every lambda sign, as the body writes series names.
QString ConvertSeriesToMic(const QString& series);
// 16 -> "16.0", 0.3 -> "0.3": the shortest decimal, at least one decimal place.
QString ShortDecimal(double value);
// Comma-joined fields of the two objective set commands, each field made safe.
QString BuildObjectiveCommandText(const QmcObjective& objective);
QString BuildObjectiveCommandText2(const QmcObjective& objective);

// Display text of a filter position name with the open/analyzer rule:
// "Empty" for an open or blank name, "ANALY" for an analyzer; the built-in
// filter table (not present in this program yet) gives no other name, so
// every other name gives an empty text.
QString FilterTableName(const QString& name);

// Part code of the high-colour-rendering LED lamphouse, equipment item 0.
inline const QString kLedLamphousePartCode = QStringLiteral("LHD10600");
bool IsLedDiaLamp(const QmcDedicated& record);

// Record rules of the state model that the parsers need and the model does
// not offer yet; each keeps the model's meaning.

// The lambda sign for every "Lmbd", as the display writes series names.
QString ConvertSeriesToDisp(const QString& series);
// An empty name becomes "-----", and the description the same text.
void ComplementFilterName(QmcPositionName& entry);
// A filter-turret entry: an empty name becomes "-----" with the description
// "-----:-----:-----", an open or analyzer name gets that description; a
// complete "EX..:DM..:EM.." description stays. Without the built-in filter
// table no other description is derived.
void ComplementFilterData(QmcPositionName& entry);
// The fifteen control-mode and placement fields are equal.
bool IsSameControlModes(const QmcMetaData& a, const QmcMetaData& b);
// One of the eight entries has a non-zero usage mask.
bool AnyModeEntryUsed(const QmcModeData& record);

}  // namespace mictext
