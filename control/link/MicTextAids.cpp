#include "MicTextAids.h"

#include <QStringList>

#include "NamePredicates.h"

namespace mictext {

QString Field(const QString& text) {
  QString s = text.left(64);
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
  if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1Char('n')))
    s += QStringLiteral(".0");
  return s;
}

QString BuildObjectiveCommandText(const QmcObjective& o) {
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

}  // namespace mictext
