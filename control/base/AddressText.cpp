#include "AddressText.h"

#include <QHostAddress>
#include <QStringList>

#include "Utilities.h"

namespace {

// The longest text the settings form's address entries let a user type.
constexpr qsizetype kLongestAddressText = 39;

bool IsDecimal(QStringView text) {
  for (QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return !text.isEmpty();
}

// The value of a hexadecimal digit; -1 for any other character.
int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

QString Quoted(QStringView text) { return QLatin1Char('"') + text.toString() + QLatin1Char('"'); }

// Four decimal numbers 0-255, as the header says; `why` names the first fault.
bool ReadIPv4(QStringView text, uint8_t out[4], QString& why) {
  const QList<QStringView> parts = text.split(QLatin1Char('.'));
  bool fourNumbers = parts.size() == 4;
  for (QStringView part : parts) fourNumbers = fourNumbers && IsDecimal(part);
  if (!fourNumbers) {
    why = QStringLiteral("it is not four numbers from 0 to 255 with a point between each two");
    return false;
  }
  for (QStringView part : parts)
    if (part.size() > 1 && part.front() == QLatin1Char('0')) {
      why = QStringLiteral("the number %1 has a leading zero, which some programs read as octal; "
                           "write the number meant without it")
                .arg(Quoted(part));
      return false;
    }
  for (int i = 0; i < 4; ++i) {
    // Three digits at most: a long number never overflows the conversion.
    const int value = parts[i].size() > 3 ? 256 : parts[i].toInt();
    if (value > 255) {
      why = QStringLiteral("the number %1 is above 255").arg(Quoted(parts[i]));
      return false;
    }
    out[i] = static_cast<uint8_t>(value);
  }
  return true;
}

// Groups of one to four hexadecimal digits with ":" between each two, the last
// one optionally an IPv4 address (two groups). Appends their 16-bit words.
bool ReadGroups(QStringView text, bool ipv4Tail, QList<uint16_t>& words) {
  if (text.isEmpty()) return true;
  const QList<QStringView> groups = text.split(QLatin1Char(':'));
  for (qsizetype i = 0; i < groups.size(); ++i) {
    const QStringView g = groups[i];
    if (ipv4Tail && i == groups.size() - 1 && g.contains(QLatin1Char('.'))) {
      uint8_t b[4];
      QString ignored;
      if (!ReadIPv4(g, b, ignored)) return false;
      words << uint16_t(b[0] << 8 | b[1]) << uint16_t(b[2] << 8 | b[3]);
      continue;
    }
    if (g.isEmpty() || g.size() > 4) return false;
    uint16_t word = 0;
    for (QChar c : g) {
      const int digit = HexDigit(c);
      if (digit < 0) return false;
      word = uint16_t(word << 4 | digit);
    }
    words << word;
  }
  return true;
}

bool ReadIPv6(QStringView text, uint8_t out[16]) {
  if (text.size() > kLongestAddressText) return false;
  const qsizetype gap = text.indexOf(QStringLiteral("::"));
  if (gap >= 0 && text.indexOf(QStringLiteral("::"), gap + 1) >= 0) return false;
  QList<uint16_t> head, tail;
  if (gap < 0) {
    if (!ReadGroups(text, true, head) || head.size() != 8) return false;
  } else {
    if (!ReadGroups(text.left(gap), false, head) || !ReadGroups(text.mid(gap + 2), true, tail)) return false;
    // "::" stands for one group of zeros at least.
    if (head.size() + tail.size() > 7) return false;
  }
  QList<uint16_t> words = head;
  while (words.size() + tail.size() < 8) words << 0;
  words << tail;
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = uint8_t(words[i] >> 8);
    out[2 * i + 1] = uint8_t(words[i] & 0xFF);
  }
  return true;
}

}  // namespace

AddressReading ReadAddress(const QString& text, AddressKinds kinds) {
  AddressReading r;
  if (text.isEmpty()) {
    r.why = QStringLiteral("no address is written");
    return r;
  }
  // A colon marks an IPv6 address; an IPv4 address has none.
  if (text.contains(QLatin1Char(':'))) {
    if (kinds == AddressKinds::kIPv4) {
      r.why = QStringLiteral("an IPv6 address is not taken here");
      return r;
    }
    uint8_t b[16];
    if (!ReadIPv6(text, b)) {
      r.why = QStringLiteral("it is not an IPv6 address of up to eight groups of hexadecimal digits "
                             "with \":\" between each two and \"::\" at most once");
      return r;
    }
    std::copy(b, b + 16, r.bytes.begin());
    r.family = AddressFamily::kIPv6;
    r.text = QHostAddress(b).toString();
    return r;
  }
  uint8_t b[4];
  QString why;
  if (!ReadIPv4(text, b, why)) {
    r.why = why;
    return r;
  }
  if (kinds == AddressKinds::kIPv6) {
    r.why = QStringLiteral("an IPv4 address is not taken here");
    return r;
  }
  std::copy(b, b + 4, r.bytes.begin());
  r.family = AddressFamily::kIPv4;
  r.text = IPv4BytesToText(b);
  return r;
}
