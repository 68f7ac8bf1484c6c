/*
 * Carries the platform reader's result over into Qt strings; a refused address matches neither
 * family test, so its text stays empty and only the reason is filled.
 */
#include "AddressText.h"

#include <QHostAddress>

#include "Utilities.h"

AddressReading ReadAddress(const QString& text, AddressKinds kinds) {
  const ka7::platform::AddressReading read = ka7::platform::ReadAddress(text.toStdString(), kinds);
  AddressReading r;
  r.family = read.family;
  r.bytes = read.bytes;
  r.why = QString::fromStdString(read.why);
  if (read.family == AddressFamily::kIPv4) r.text = IPv4BytesToText(read.bytes.data());
  if (read.family == AddressFamily::kIPv6) r.text = QHostAddress(read.bytes.data()).toString();
  return r;
}
