#pragma once
#include <QVariant>
#include <QVariantList>

// The value as a list when it holds one (a list or a string list); false for
// anything else, a missing key included. Settings files keep lists either way.
bool ToValueList(const QVariant& value, QVariantList& out);

// A list as a settings file keeps it. An empty list is written as an empty
// value: Qt would write "@Invalid()", which reads back as no value at all and
// shows as a fault to whoever reads the file. Either reads as no list.
QVariant StoredList(const QVariantList& values);
