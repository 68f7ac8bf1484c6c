/*
 * Calls members of a dialog by name through Qt's meta-object system, so the caller needs nothing
 * but a QObject pointer. Each Call and Ask function first checks with Offers that the name exists
 * and then invokes it directly, which means the member has finished when the function returns.
 * Call reports whether the invocation worked, while the Ask functions hand back the member's own
 * result.
 */
#include "SettingsFileDialogs.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>

namespace filedialogs {

namespace {
// Whether the object offers the member at all, so that a missing one is no
// warning on the console.
bool Offers(QObject* dialog, const char* member) {
  if (!dialog) return false;
  const QMetaObject* meta = dialog->metaObject();
  // Inherited methods are included in the count. Only the name is compared, so a member with other
  // parameters passes here and it is invokeMethod that then fails.
  for (int i = 0; i < meta->methodCount(); ++i)
    if (meta->method(i).name() == member) return true;
  return false;
}
}  // namespace

bool Call(QObject* dialog, const char* member) {
  return Offers(dialog, member) && QMetaObject::invokeMethod(dialog, member, Qt::DirectConnection);
}

bool Call(QObject* dialog, const char* member, bool arg) {
  return Offers(dialog, member) && QMetaObject::invokeMethod(dialog, member, Qt::DirectConnection, Q_ARG(bool, arg));
}

bool Call(QObject* dialog, const char* member, int arg) {
  return Offers(dialog, member) && QMetaObject::invokeMethod(dialog, member, Qt::DirectConnection, Q_ARG(int, arg));
}

bool Call(QObject* dialog, const char* member, const QString& arg) {
  return Offers(dialog, member) &&
         QMetaObject::invokeMethod(dialog, member, Qt::DirectConnection, Q_ARG(QString, arg));
}

bool Call(QObject* dialog, const char* member, const QStringList& arg) {
  return Offers(dialog, member) &&
         QMetaObject::invokeMethod(dialog, member, Qt::DirectConnection, Q_ARG(QStringList, arg));
}

bool AskBool(QObject* dialog, const char* member, int arg) {
  // Stays false if the member is missing or the call fails, so the caller cannot tell that from a
  // real answer of false.
  bool result = false;
  if (Offers(dialog, member))
    QMetaObject::invokeMethod(dialog, member, Qt::DirectConnection, Q_RETURN_ARG(bool, result), Q_ARG(int, arg));
  return result;
}

bool AskBool(QObject* dialog, const char* member) {
  bool result = false;
  if (Offers(dialog, member))
    QMetaObject::invokeMethod(dialog, member, Qt::DirectConnection, Q_RETURN_ARG(bool, result));
  return result;
}

QString AskText(QObject* dialog, const char* member) {
  QString result;
  if (Offers(dialog, member))
    QMetaObject::invokeMethod(dialog, member, Qt::DirectConnection, Q_RETURN_ARG(QString, result));
  return result;
}

QStringList AskList(QObject* dialog, const char* member) {
  QStringList result;
  if (Offers(dialog, member))
    QMetaObject::invokeMethod(dialog, member, Qt::DirectConnection, Q_RETURN_ARG(QStringList, result));
  return result;
}

}  // namespace filedialogs
