#include "AppVersion.h"

namespace {
const char kAppVersion[] = "3.0.2.117";
}

QString GetVersionText(bool full) {
  QString v = QString::fromLatin1(kAppVersion);
  const int first = v.indexOf('.');
  const int second = v.indexOf('.', first + 1);
  if (second >= 0) v.remove(second, 1);
  if (!full) {
    const int last = v.lastIndexOf('.');
    if (last >= 0) v.truncate(last);
  }
  return v;
}
