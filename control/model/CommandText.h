#pragma once
// Pieces of command texts ("1234,a,b") built from user-entered texts.
#include <QString>

// A text as one argument of a command text. A comma would start a further
// argument, so it becomes a blank, as does a NUL; the text is cut to 64
// characters, more than any frame field holds.
QString CommandTextField(const QString& text);
