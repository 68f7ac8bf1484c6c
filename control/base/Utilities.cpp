#include "Utilities.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <bit>
#include <cmath>

#include "AddressText.h"
#include "AppConfig.h"

namespace {

// Parts of an address text in order; missing parts are empty.
QStringList AddressParts(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[:.,]"));
  return text.split(separators);
}

// A part that is not a number counts as 0; the caller keeps the low bits.
qint64 PartValue(const QStringList& parts, int index, int base) {
  if (index >= parts.size()) return 0;
  bool ok = false;
  const qint64 value = parts.at(index).toLongLong(&ok, base);
  return ok ? value : 0;
}

// 64-bit so that a huge n cannot overflow.
int ClampChannel(qint64 value) { return static_cast<int>(std::clamp<qint64>(value, 0, 255)); }

QColor ShiftedColor(const QColor& color, qint64 n) {
  return QColor(ClampChannel(color.red() + n), ClampChannel(color.green() + n),
                ClampChannel(color.blue() + n), 255);
}

QString HmsText(qint64 hours, qint64 minutes, qint64 seconds) {
  return QString::asprintf("%lld:%02lld:%02lld", hours, minutes, seconds);
}

struct ImageCache {
  QMutex mutex;
  QList<QPair<QString, QImage>> entries;
};

ImageCache& Images() {
  static ImageCache cache;
  return cache;
}

// Whether loading `name` can find anything. The image reader, given a name that
// is not there, also tries it with every image suffix it knows appended (twenty
// opens of files that do not exist); the skin widgets ask for each content
// image under the bare name and in five folders before the one that holds it,
// so at start-up those probes cost more than decoding the images found. A name
// that already carries an image suffix and does not exist is therefore a miss
// at once; a name without one is left to the reader ("check" finds
// "check.png").
bool ImageFileMayExist(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
  if (dot <= slash + 1) return true;  // no suffix (".hidden" is a name, not a suffix)
  static const QStringList kSuffixes = [] {
    QStringList out;
    for (const QByteArray& f : QImageReader::supportedImageFormats()) out << QString::fromLatin1(f).toLower();
    return out;
  }();
  if (!kSuffixes.contains(name.mid(dot + 1).toLower())) return true;
  return QFileInfo::exists(name);
}

QPointer<QWidget>& ShotWindow() {
  static QPointer<QWidget> window;
  return window;
}

}  // namespace

QString FormatNumber(double value, int decimals) {
  QString text = QString::number(value, 'f', std::max(0, decimals));
  // Without a decimal point the zeros are part of the integer.
  if (!text.contains(QLatin1Char('.'))) return text;
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  if (text.endsWith(QLatin1Char('.'))) text += QLatin1Char('0');
  return text;
}

void CurrentDateTimeText(QString& out, int mode) {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  const char* format = mode == 1   ? "%04d/%02d/%02d %02d:%02d:%02d"
                       : mode == 2 ? "%04d-%02d-%02d %02d-%02d-%02d"
                                   : "%04d%02d%02d%02d%02d%02d";
  out = QString::asprintf(format, d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

QString CurrentTimeText() { return TimeText(QTime::currentTime()); }

QString TimeText(const QTime& time) {
  if (!time.isValid()) return HmsText(0, 0, 0);
  return HmsText(time.hour(), time.minute(), time.second());
}

QString DurationText(int milliseconds) {
  qint64 ms = milliseconds;
  const bool negative = ms < 0;
  if (negative) ms = -ms;
  const QString text = HmsText(ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60);
  return negative ? QLatin1Char('-') + text : text;
}

QList<QVariant> IntListToVariantList(const QList<int>& values, int maxCount) {
  QList<QVariant> result;
  for (int value : values) {
    if (maxCount > 0 && result.size() >= maxCount) break;
    result.append(value);
  }
  return result;
}

QList<int> VariantListToIntList(const QList<QVariant>& values, int maxCount) {
  QList<int> result;
  for (const QVariant& value : values) {
    if (maxCount >= 1 && result.size() >= maxCount) break;
    bool ok = false;
    const int number = value.toInt(&ok);
    result.append(ok ? number : 0);
  }
  return result;
}

bool TextToIPv4Bytes(const QString& text, uint8_t out[4]) {
  const AddressReading r = ReadAddress(text, AddressKinds::kIPv4);
  std::copy(r.bytes.begin(), r.bytes.begin() + 4, out);
  return r.taken();
}

bool IsIPv4MaskBytes(const uint8_t bytes[4]) {
  const uint32_t value = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  const uint32_t host = ~value;
  return (host & (host + 1)) == 0;
}

QString IPv4BytesToText(const uint8_t bytes[4]) {
  return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

bool TextToIPv6Words(const QString& text, uint16_t out[8]) {
  const AddressReading r = ReadAddress(text, AddressKinds::kIPv6);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint16_t>(r.bytes[2 * i] << 8 | r.bytes[2 * i + 1]);
  return r.taken();
}

QString IPv6WordsToText(const uint16_t words[8]) {
  QStringList parts;
  for (int i = 0; i < 8; ++i) parts.append(QString::number(words[i], 16));
  return parts.join(QLatin1Char(':'));
}

void TextToMacBytes(const QString& text, uint8_t out[6]) {
  const QStringList parts = AddressParts(text);
  for (int i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>(PartValue(parts, i, 16) & 0xFF);
}

QString MacBytesToText(const uint8_t bytes[6]) {
  return QString::asprintf("%02X.%02X.%02X.%02X.%02X.%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                           bytes[4], bytes[5]);
}

bool IsValidMacAddress(const QString& text) {
  QString digits = text;
  digits.remove(QLatin1Char(':')).remove(QLatin1Char('-')).remove(QLatin1Char('.'));
  if (digits.size() != 12) return false;
  return std::any_of(digits.cbegin(), digits.cend(), [](QChar c) { return c != QLatin1Char('0'); });
}

int MaskPrefixLength(const QString& text) {
  uint8_t bytes[4];
  if (!TextToIPv4Bytes(text, bytes)) return 0;
  int bits = 0;
  for (uint8_t b : bytes) bits += std::popcount(b);
  return bits;
}

bool IsBlankName(const QString& text) {
  QString rest = text;
  rest.remove(QLatin1Char('-')).remove(QLatin1Char(' '));
  return rest.trimmed().isEmpty();
}

bool IsOpenName(const QString& text) {
  return text == QStringLiteral("OPEN") || text == QStringLiteral("Empty");
}

int OpenNameKind(const QString& text) { return (IsOpenName(text) || IsBlankName(text)) ? 1 : 0; }

QString BlankToEmpty(const QString& text) { return IsBlankName(text) ? QString() : text; }

bool IsAnalyzerName(const QString& text) {
  return text.contains(QStringLiteral("ANALY"), Qt::CaseSensitive);
}

QColor LighterColor(const QColor& color, int n) { return ShiftedColor(color, n); }

QColor DarkerColor(const QColor& color, int n) { return ShiftedColor(color, -qint64(n)); }

QImage ScaleImageAlpha(const QImage& image, int percent) {
  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      const int alpha = qAlpha(line[x]);
      if (alpha == 0) continue;
      // Never down to 0: a visible pixel stays visible.
      const int scaled =
          static_cast<int>(std::clamp<qint64>(qint64(alpha) * percent / 100, 1, 255));
      line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), scaled);
    }
  }
  return result;
}

QImage HighlightImage(const QImage& image) {
  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  const auto lift = [](int v) { return v < 192 ? (v + 192) / 2 : v - 63; };
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      const QRgb p = line[x];
      if (qAlpha(p) == 0) continue;
      line[x] = qRgba(lift(qRed(p)), lift(qGreen(p)), lift(qBlue(p)), qAlpha(p));
    }
  }
  return result;
}

double VectorAngleDegrees(int dx, int dy) {
  // The screen's y grows downwards; gestures count angles with y up.
  double angle = std::atan2(-static_cast<double>(dy), static_cast<double>(dx)) * 180.0 / 3.14159265;
  if (angle < 0.0) angle += 360.0;
  return angle;
}

int AngleToHalfPlane(double angle) {
  if (angle >= 0.0 && angle < 180.0) return 3;
  if (angle >= 180.0 && angle <= 360.0) return 4;
  return 0;
}

int AngleToDirection8(double angle) {
  if (!(angle >= 0.0 && angle <= 360.0)) return 0;  // NaN included
  if (angle <= 22.5) return 2;
  if (angle <= 67.5) return 6;
  // 112.5 and 292.5 would otherwise fall between sectors: both go to the
  // vertical direction next to them.
  if (angle <= 112.5) return 3;
  if (angle < 157.5) return 5;
  if (angle <= 202.5) return 1;
  if (angle <= 247.5) return 7;
  if (angle <= 292.5) return 4;
  if (angle < 337.5) return 8;
  return 2;
}

bool IsBeyondDragThreshold(int dx, int dy) {
  return std::abs(qint64(dx)) >= 64 || std::abs(qint64(dy)) >= 64;
}

QImage LoadImageCached(const QString& name, bool* loaded) {
  ImageCache& cache = Images();
  {
    QMutexLocker lock(&cache.mutex);
    for (const auto& entry : cache.entries) {
      if (entry.first == name) {
        if (loaded) *loaded = true;
        return entry.second;
      }
    }
  }
  // Failures are not remembered: a file may appear later.
  const QImage image = name.isEmpty() || !ImageFileMayExist(name) ? QImage() : QImage(name);
  if (image.isNull()) {
    if (loaded) *loaded = false;
    return QImage();
  }
  {
    QMutexLocker lock(&cache.mutex);
    cache.entries.append({name, image});
  }
  if (loaded) *loaded = true;
  return image;
}

QPixmap LoadPixmap(const QString& name) {
  const QImage image = LoadImageCached(name);
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

void SetMainWindowForShots(QWidget* window) { ShotWindow() = window; }

void SaveMainWindowShot(const QString& path) {
  QWidget* window = ShotWindow().data();
  if (!window) return;
  if (!window->grab().save(path)) qDebug() << "*** SaveMainWindowShot : save failed" << path;
}

namespace {
// "V1.02" -> {1, 2}; false when the text is not a version.
bool ParseFirmwareVersion(const QString& text, int& major, int& minor) {
  QString t = text.trimmed();
  if (t.startsWith(QLatin1Char('V'), Qt::CaseInsensitive)) t = t.mid(1);
  const QStringList parts = t.split(QLatin1Char('.'));
  if (parts.size() < 2) return false;
  bool ok1 = false, ok2 = false;
  major = parts[0].toInt(&ok1);
  minor = parts[1].toInt(&ok2);
  return ok1 && ok2 && major >= 0 && minor >= 0;
}
}  // namespace

bool FirmwareAtLeast(const QString& version, const QString& reference) {
  int a = 0, b = 0, x = 0, y = 0;
  if (!ParseFirmwareVersion(version, a, b) || !ParseFirmwareVersion(reference, x, y)) return false;
  return a > x || (a == x && b >= y);
}

bool FirmwareBelow(const QString& version, const QString& reference) {
  int a = 0, b = 0, x = 0, y = 0;
  if (!ParseFirmwareVersion(version, a, b) || !ParseFirmwareVersion(reference, x, y)) return false;
  return a < x || (a == x && b < y);
}
