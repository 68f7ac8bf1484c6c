#pragma once
// Text pieces of the command builders: user texts made safe for a command
// text, the objective texts, and the few record predicates the builders need
// that the state model does not offer yet.
#include <QString>

#include "QmcDedicated.h"
#include "QmcMetaData.h"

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

}  // namespace mictext
