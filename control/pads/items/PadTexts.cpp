/*
 * Looks up pad captions by language key through one lookup function shared by the whole process,
 * with the English text as fallback, and shortens captions to a pixel width.
 */
#include "PadTexts.h"

#include <QStringList>

#include "PadItems.h"

namespace pads {
namespace {
std::function<QString(const QString&)>& Source() {
  static std::function<QString(const QString&)> source;
  return source;
}
}  // namespace

void SetPadTextSource(std::function<QString(const QString& key)> source) { Source() = std::move(source); }

QString PadText(const char* key, const char* english) {
  const QString k = QString::fromLatin1(key);
  if (Source()) {
    const QString t = Source()(k);
    // A lookup that answers with nothing, or with the key itself, counts as not holding the key.
    if (!t.isEmpty() && t != k) return t;
  }
  return QString::fromUtf8(english);
}

QString ItemTitle(int code) {
  const PadItem* item = FindPadItem(code);
  return item && item->key ? PadText(item->key, item->english) : QString();
}

QString PadTextArg(const char* key, const char* english, const QString& arg) {
  return PadText(key, english).arg(arg);
}
QString FitPadCaption(const QString& text, const QFontMetrics& fm, int width) {
  if (width <= 0 || fm.horizontalAdvance(text) <= width) return text;
  const QString ellipsis(QChar(0x2026));
  QStringList parts = text.split(QLatin1Char(':'));
  // The turret's "U:" or "L:" layer mark stays in front.
  QString mark;
  if (parts.size() >= 2 && parts.first().size() == 1) mark = parts.takeFirst() + QLatin1Char(':');
  if (parts.size() >= 3) {
    // "U:470:495:525" gives the mark "U:" and three parts, so the result is "U:470…525". With only
    // two parts left nothing lies between them to drop, and the end is elided instead.
    const QString ends = mark + parts.first() + ellipsis + parts.last();
    if (fm.horizontalAdvance(ends) <= width) return ends;
  }
  return fm.elidedText(text, Qt::ElideRight, width);
}

}  // namespace pads
