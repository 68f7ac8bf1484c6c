#pragma once
// Small shared functions: number and time texts, address parsing, position-name
// tests, colour and image adjustments, gesture angles, the image cache and a
// screenshot of the main window.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QTime>
#include <QVariant>
#include <cstdint>

class QWidget;

QString FormatNumber(double value, int decimals);
void CurrentDateTimeText(QString& out, int mode);
QString CurrentTimeText();
QString TimeText(const QTime& time);
QString DurationText(int milliseconds);
QList<QVariant> IntListToVariantList(const QList<int>& values, int maxCount);
QList<int> VariantListToIntList(const QList<QVariant>& values, int maxCount);

// An IPv4 address text read by the program's one reader (AddressText.h), for
// what an entry takes and what the link sends alike. Any other text is no
// address: false, and four zeros.
[[nodiscard]] bool TextToIPv4Bytes(const QString& text, uint8_t out[4]);
// Whether four address bytes are a subnet mask: bits set from the left and
// none after the first clear one.
bool IsIPv4MaskBytes(const uint8_t bytes[4]);
QString IPv4BytesToText(const uint8_t bytes[4]);
// An IPv6 address text read by the same reader into its eight words; any
// other text: false, and eight zeros.
[[nodiscard]] bool TextToIPv6Words(const QString& text, uint16_t out[8]);
QString IPv6WordsToText(const uint16_t words[8]);
void TextToMacBytes(const QString& text, uint8_t out[6]);
QString MacBytesToText(const uint8_t bytes[6]);
bool IsValidMacAddress(const QString& text);
// The set bits of a mask text (255.255.255.0: 24); 0 for a text that is no address.
int MaskPrefixLength(const QString& text);

// Firmware version texts ("V1.9", "V1.10", "V10.00") compared by their
// numbers: V1.9 is below V1.10, which plain text order gets wrong. A text that
// is no version is neither at least nor below anything.
bool FirmwareAtLeast(const QString& version, const QString& reference);
bool FirmwareBelow(const QString& version, const QString& reference);

bool IsBlankName(const QString& text);
bool IsOpenName(const QString& text);
int OpenNameKind(const QString& text);
QString BlankToEmpty(const QString& text);
bool IsAnalyzerName(const QString& text);

QColor LighterColor(const QColor& color, int n);
QColor DarkerColor(const QColor& color, int n);
QImage ScaleImageAlpha(const QImage& image, int percent);
QImage HighlightImage(const QImage& image);

double VectorAngleDegrees(int dx, int dy);
int AngleToHalfPlane(double angle);
int AngleToDirection8(double angle);
bool IsBeyondDragThreshold(int dx, int dy);

QImage LoadImageCached(const QString& name, bool* loaded = nullptr);
QPixmap LoadPixmap(const QString& name);
// The window that SaveMainWindowShot grabs; without one it does nothing.
void SetMainWindowForShots(QWidget* window);
void SaveMainWindowShot(const QString& path);
