/*
 * Builds the comma-joined argument texts of two objective commands and converts names between
 * their stored and displayed forms. User texts pass through Field before the join, so the number
 * of commas stays fixed and arguments can be assigned by position. In the other direction, series
 * names get their lambda sign back and empty filter names get placeholders. Nothing is kept
 * between calls; the two Complement functions change the entry they are given.
 */
#include "MicTextAids.h"

#include <QStringList>

#include "AccessoryMask.h"
#include "LinkEnv.h"
#include "NamePredicates.h"

namespace mictext {

QString Field(const QString& text) {
  QString s = text.left(64);
  // A zero character is blanked as well, because the frame encoder ends a command text at the
  // first one. "A,B" becomes "A B", with its length unchanged.
  for (QChar& c : s)
    if (c == QLatin1Char(',') || c == QChar(0)) c = QLatin1Char(' ');
  return s;
}

QString ConvertSeriesToMic(const QString& series) {
  QString s = series;
  s.replace(QChar(0x03BB), QStringLiteral("Lmbd"));
  return s;
}

QString ShortDecimal(double value) {
  QString s = QString::number(value, 'g', 15);
  // An exponent form such as 1e+20 must not get ".0" appended; the test for 'n' covers both "nan"
  // and "inf".
  if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1Char('n')))
    s += QStringLiteral(".0");
  return s;
}

QString BuildObjectiveCommandText(const QmcObjective& o) {
  // Order matters: these nine fields follow a leading number in the objective template. The two
  // products are cut to whole numbers, so magnification 2.5 goes out as 25 and NA 0.75 as 750. The
  // series is converted first, so the length cut in Field counts the longer "Lmbd".
  const QStringList fields = {Field(o.sPartCode),
                              QString::number(int32_t(o.dMagnification * 10)),
                              QString::number(int32_t(o.dNA * 1000)),
                              QString::number(o.iImmersionCode),
                              Field(ConvertSeriesToMic(o.sSeries)),
                              ShortDecimal(o.dWD),
                              Field(o.sType),
                              Field(o.sImmersion),
                              QString::number(o.iKind)};
  return fields.join(QLatin1Char(','));
}

QString BuildObjectiveCommandText2(const QmcObjective& o) {
  const QStringList fields = {QString::number(o.iCollar),    QString::number(o.uiFlags),
                              Field(o.sPhaseRing),           Field(o.sExPhase),
                              Field(o.sDICType),             Field(o.sDICPrism),
                              Field(o.sDICType2),            Field(o.sDICPrism2),
                              QString::number(o.iClass),     Field(o.sVrex)};
  return fields.join(QLatin1Char(','));
}

QString FilterTableName(const QString& name) {
  if (IsOpenOrBlankName(name)) return QStringLiteral("Empty");
  if (name.contains(QStringLiteral("ANALY"))) return QStringLiteral("ANALY");
  return QString();
}

bool IsLedDiaLamp(const QmcDedicated& record) {
  return record.sPartCodeTable[0].sPartCode == kLedLamphousePartCode;
}

QString ConvertSeriesToDisp(const QString& series) {
  QString s = series;
  s.replace(QStringLiteral("Lmbd"), QString(QChar(0x03BB)));
  return s;
}

void ComplementFilterName(QmcPositionName& entry) {
  // A name that is present returns early, leaving even an empty description as it is.
  if (!entry.sName.isEmpty()) return;
  entry.sName = QStringLiteral("-----");
  entry.sDescription = entry.sName;
}

namespace {
const QString kNoFilterTexts = QStringLiteral("-----:-----:-----");

}  // namespace

void ComplementFilterData(QmcPositionName& entry) {
  if (entry.sName.isEmpty()) {
    entry.sName = QStringLiteral("-----");
    entry.sDescription = kNoFilterTexts;
    return;
  }
  if (IsOpenOrBlankName(entry.sName) || entry.sName.contains(QStringLiteral("ANALY"))) {
    entry.sDescription = kNoFilterTexts;
    return;
  }
  // A complete description stays; an incomplete one would be derived from the
  // built-in filter table, which this program does not carry yet.
}

bool IsSameControlModes(const QmcMetaData& a, const QmcMetaData& b) {
  for (int i = 0; i < 15; ++i)
    if (a.iControlMode[i] != b.iControlMode[i]) return false;
  return true;
}

bool AnyModeEntryUsed(const QmcModeData& record) {
  for (const QmcModeEntry& e : record.sEntry)
    if (e.uiDataUsageMask != 0) return true;
  return false;
}

}  // namespace mictext
