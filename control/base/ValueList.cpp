/*
 * Moves lists in and out of settings values, judging by the exact stored type, so a plain string
 * is not a list.
 */
#include "ValueList.h"

#include <QStringList>

bool ToValueList(const QVariant& value, QVariantList& out) {
  const int type = value.metaType().id();
  if (type == QMetaType::QVariantList) {
    out = value.toList();
    return true;
  }
  if (type == QMetaType::QStringList) {
    out.clear();
    for (const QString& s : value.toStringList()) out.append(s);
    return true;
  }
  // Here `out` keeps its former contents.
  return false;
}

QVariant StoredList(const QVariantList& values) { return values.isEmpty() ? QVariant(QString()) : QVariant(values); }
