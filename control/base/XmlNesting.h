#pragma once
// Element nesting of an XML text, checked before a document is built from it:
// the document parser walks nesting recursively, and its time grows faster than
// the depth, so a small file of deeply nested elements could hold the reader
// for minutes. The check streams through the text and stops at the limit.
#include <QByteArray>

// True unless some element lies more than `limit` levels deep. Malformed text
// passes: refusing it is the document parser's part.
bool XmlNestingWithin(const QByteArray& data, int limit);
