#pragma once
#include <QVariant>
#include <QVariantList>

// The value as a list when it holds one (a list or a string list); false for
// anything else, a missing key included. Settings files keep lists either way.
bool ToValueList(const QVariant& value, QVariantList& out);
