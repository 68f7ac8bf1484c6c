#include "EntryRules.h"

#include <QRegularExpression>

#include <cstdint>

#include "AddressText.h"
#include "LanguageTable.h"
#include "ObjectiveQueries.h"
#include "SettingsRules.h"
#include "Utilities.h"

namespace settings {
namespace {

QString Text(const char* key) { return LanguageTable::instance().Text(QString::fromLatin1(key)); }

// The address as the program's one reader writes it, when it takes the text;
// with `mask`, only a subnet mask.
std::optional<QString> TakenAddress(const QString& text, AddressKinds kinds, bool mask) {
  const AddressReading r = ReadAddress(text, kinds);
  if (!r.taken() || (mask && !IsIPv4MaskBytes(r.bytes.data()))) return std::nullopt;
  return r.text;
}

std::optional<QString> TakenNa(const QString& text) {
  // Empty is no NA (0), as a number entry that holds no number.
  if (text.isEmpty()) return text;
  // Catalogues write an NA with three decimals ("1.250", "0.010"): a third
  // decimal 0 is the same number, taken without it as the row shows it.
  QString taken = text;
  static const QRegularExpression thirdZero(QStringLiteral("\\.[0-9][0-9]0\\z"));
  if (thirdZero.match(taken).hasMatch()) taken.chop(1);
  static const QRegularExpression shape(QRegularExpression::anchoredPattern(NaPattern()));
  if (!shape.match(taken).hasMatch()) return std::nullopt;
  const qsizetype point = taken.indexOf(QLatin1Char('.'));
  const QString whole = point < 0 ? taken : taken.left(point);
  const QString decimals = point < 0 ? QString() : taken.mid(point + 1);
  const int thousandths = whole.toInt() * 1000 + (decimals + QStringLiteral("000")).left(3).toInt();
  if (thousandths > kHighestNaThousandths) return std::nullopt;
  return taken;
}

// A whole number written plainly (no sign, blank or leading zero) of at most
// `highest`.
bool IsWholeNumberUpTo(const QString& text, int highest) {
  static const QRegularExpression shape(QStringLiteral("\\A(?:0|[1-9][0-9]{0,8})\\z"));
  return shape.match(text).hasMatch() && text.toInt() <= highest;
}

std::optional<QString> TakenWavelength(const QString& text) {
  // Empty is no wavelength (0), which the row shows empty.
  if (text.isEmpty()) return text;
  // The entry starts with the row's text, the number with its unit.
  QString number = text;
  if (number.endsWith(QLatin1String("nm"))) number.chop(2);
  if (!IsWholeNumberUpTo(number, kHighestLedWavelengthNm)) return std::nullopt;
  return number;
}

}  // namespace

EntryRule EntryRuleOf(int code, bool usbLink) {
  switch (code) {
    case 4039: return usbLink ? EntryRule::kIPv4Address : EntryRule::kHostAddress;
    case 4042: return EntryRule::kSubnetMask;
    case 4043: return EntryRule::kIPv4Address;
    case 4099: return EntryRule::kLedWavelength;
    case 4231: return EntryRule::kNumericalAperture;
    case 4307: return EntryRule::kLampIntensity;
    default: return EntryRule::kNone;
  }
}

std::optional<QString> TakenEntryText(EntryRule rule, const QString& text) {
  switch (rule) {
    case EntryRule::kNone: return text;
    case EntryRule::kIPv4Address: return TakenAddress(text, AddressKinds::kIPv4, false);
    case EntryRule::kSubnetMask: return TakenAddress(text, AddressKinds::kIPv4, true);
    // The connection may also go to an IPv6 address.
    case EntryRule::kHostAddress: return TakenAddress(text, AddressKinds::kIPv4OrIPv6, false);
    case EntryRule::kNumericalAperture: return TakenNa(text);
    case EntryRule::kLedWavelength: return TakenWavelength(text);
    case EntryRule::kLampIntensity:
      if (IsWholeNumberUpTo(text, kHighestLampPercent)) return text;
      return std::nullopt;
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
    case EntryRule::kLedWavelength:
      return {Text("SET_MSG_0133").arg(0).arg(kHighestLedWavelengthNm), Text("SET_MSG_0161").arg(525)};
    case EntryRule::kLampIntensity:
      return {Text("SET_MSG_0133").arg(0).arg(kHighestLampPercent), Text("SET_MSG_0161").arg(50)};
  }
  return {};
}

QString EntryRefusal(const QString& text) { return Text("SET_MSG_0165").arg(text); }

QString NaText(double na) {
  QString text = FormatAperture(na);
  if (text.size() - text.indexOf(QLatin1Char('.')) == 2) text += QLatin1Char('0');
  return text;
}

}  // namespace settings
