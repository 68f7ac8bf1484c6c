#include "PadTexts.h"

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
    if (!t.isEmpty() && t != k) return t;
  }
  return QString::fromUtf8(english);
}

QString PadTextArg(const char* key, const char* english, const QString& arg) {
  return PadText(key, english).arg(arg);
}
}  // namespace pads
