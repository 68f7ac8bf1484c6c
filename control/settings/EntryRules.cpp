#include "EntryRules.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <cmath>
#include <cstdint>

#include "LanguageTable.h"
#include "SettingsRules.h"

namespace settings {
namespace {

QString Text(const char* key) { return LanguageTable::instance().Text(QString::fromLatin1(key)); }

// Four numbers of 0-255 separated by points, as one 32-bit value.
std::optional<uint32_t> IPv4Value(const QString& text) {
  static const QRegularExpression shape(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
  const QRegularExpressionMatch m = shape.match(text);
  if (!m.hasMatch()) return std::nullopt;
  uint32_t value = 0;
  for (int i = 1; i <= 4; ++i) {
    const int n = m.captured(i).toInt();
    if (n > 255) return std::nullopt;
    value = value << 8 | uint32_t(n);
  }
  return value;
}

QString IPv4Text(uint32_t value) {
  return QStringLiteral("%1.%2.%3.%4").arg(value >> 24).arg(value >> 16 & 0xFF).arg(value >> 8 & 0xFF).arg(value & 0xFF);
}

// Set bits from the left and none after the first clear one.
bool IsMask(uint32_t value) {
  const uint32_t host = ~value;
  return (host & (host + 1)) == 0;
}

std::optional<QString> TakenNa(const QString& text) {
  // Empty is no NA (0), as a number entry that holds no number.
  if (text.isEmpty()) return text;
  static const QRegularExpression shape(QRegularExpression::anchoredPattern(NaPattern()));
  if (!shape.match(text).hasMatch()) return std::nullopt;
  const qsizetype point = text.indexOf(QLatin1Char('.'));
  const QString whole = point < 0 ? text : text.left(point);
  const QString decimals = point < 0 ? QString() : text.mid(point + 1);
  const int thousandths = whole.toInt() * 1000 + (decimals + QStringLiteral("000")).left(3).toInt();
  if (thousandths > kHighestNaThousandths) return std::nullopt;
  return text;
}

}  // namespace

EntryRule EntryRuleOf(int code, bool usbLink) {
  switch (code) {
    case 4039: return usbLink ? EntryRule::kIPv4Address : EntryRule::kHostAddress;
    case 4042: return EntryRule::kSubnetMask;
    case 4043: return EntryRule::kIPv4Address;
    case 4231: return EntryRule::kNumericalAperture;
    default: return EntryRule::kNone;
  }
}

std::optional<QString> TakenEntryText(EntryRule rule, const QString& text) {
  switch (rule) {
    case EntryRule::kNone: return text;
    case EntryRule::kIPv4Address:
      if (const auto v = IPv4Value(text)) return IPv4Text(*v);
      return std::nullopt;
    case EntryRule::kSubnetMask:
      if (const auto v = IPv4Value(text); v && IsMask(*v)) return IPv4Text(*v);
      return std::nullopt;
    case EntryRule::kHostAddress: {
      if (const auto v = IPv4Value(text)) return IPv4Text(*v);
      // The connection may also go to an IPv6 address.
      const QHostAddress address(text);
      if (text.contains(QLatin1Char(':')) && address.protocol() == QAbstractSocket::IPv6Protocol)
        return address.toString();
      return std::nullopt;
    }
    case EntryRule::kNumericalAperture: return TakenNa(text);
  }
  return std::nullopt;
}

QStringList EntryRuleNotes(EntryRule rule) {
  switch (rule) {
    case EntryRule::kNone: return {};
    case EntryRule::kIPv4Address:
      return {Text("SET_MSG_0160"), Text("SET_MSG_0161").arg(QStringLiteral("192.168.0.10"))};
    case EntryRule::kSubnetMask:
      return {Text("SET_MSG_0160"), Text("SET_MSG_0162"), Text("SET_MSG_0161").arg(QStringLiteral("255.255.255.0"))};
    case EntryRule::kHostAddress:
      return {Text("SET_MSG_0160"), Text("SET_MSG_0163"), Text("SET_MSG_0161").arg(QStringLiteral("192.168.0.10"))};
    case EntryRule::kNumericalAperture:
      return {Text("SET_MSG_0164").arg(QString::number(kHighestNaThousandths / 1000.0)),
              Text("SET_MSG_0161").arg(QStringLiteral("1.45"))};
  }
  return {};
}

QString EntryRefusal(const QString& text) { return Text("SET_MSG_0165").arg(text); }

QString NaText(double na) {
  QString text = QString::number(std::round(na * 1000.0) / 1000.0, 'f', 3);
  if (text.endsWith(QLatin1Char('0'))) text.chop(1);
  return text;
}

}  // namespace settings
