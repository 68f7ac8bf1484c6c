/*
 * Derives the displayed version from the build's version string by removing dots.
 */
#include "AppVersion.h"

#include "Ka7Version.h"

QString GetProductVersion() { return QString::fromLatin1(KA7_PRODUCT_VERSION); }

QString GetVersionText(bool full) {
  QString v = GetProductVersion();
  const int first = v.indexOf('.');
  const int second = v.indexOf('.', first + 1);
  if (second >= 0) v.remove(second, 1);
  if (!full) {
    const int last = v.lastIndexOf('.');
    if (last >= 0) v.truncate(last);
  }
  return v;
}
