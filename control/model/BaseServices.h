#pragma once
// What the state model uses of the program's floor library: the offline flag,
// the name tests and the number and address texts.
#include <QString>
#include <cstdint>

extern bool g_bOffline;
QString FormatNumber(double value, int decimals);
void TextToMacBytes(const QString& text, uint8_t out[6]);
bool IsBlankName(const QString& text);
bool IsOpenName(const QString& text);
