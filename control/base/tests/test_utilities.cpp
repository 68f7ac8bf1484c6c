/*
 * Pins down the text, address, colour, gesture and image helpers with tables of inputs and exact
 * results, mostly at the edges of their ranges. A typical test walks its table, calls the helper
 * and compares, with SCOPED_TRACE or a streamed value naming the failing row. Buffers and flags
 * passed for output are filled beforehand with a wrong value, so a helper that leaves them
 * untouched fails. The image tests depend on state that outlives a call: loaded images stay cached
 * and the window for shots stays registered. Tests that use pixmaps or widgets must first get a
 * GUI application from EnsureGuiApplication.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "AddressText.h"
#include "AppConfig.h"
#include "Utilities.h"

namespace {

// Pixmaps and widgets need a GUI application; one is made on first need and kept.
bool EnsureGuiApplication() {
  if (!QCoreApplication::instance()) {
    // The platform is chosen while QApplication is constructed, so the variable has to be set
    // before that. Offscreen lets the tests run without a display, and a platform already set in
    // the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are
    // static; locals would dangle once this function returns.
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  // If a plain QCoreApplication was made earlier, no second application can be created. The cast
  // then gives null and the caller's ASSERT_TRUE stops the test before it touches a pixmap or
  // widget.
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Builds a one-line image whose x is the list index. The format is not premultiplied, so a colour
// keeps its exact red, green and blue even at alpha 0, which the comparisons of transparent pixels
// rely on.
QImage OnePixelRow(const QList<QRgb>& pixels) {
  QImage image(pixels.size(), 1, QImage::Format_ARGB32);
  for (int x = 0; x < pixels.size(); ++x) image.setPixel(x, 0, pixels[x]);
  return image;
}

}  // namespace

TEST(UtilitiesText, FormatNumber) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  const Case cases[] = {
      {0.0, 2, "0.0"},     {1.234, 2, "1.23"},  {1.5, 2, "1.5"},   {12.50, 2, "12.5"},
      {10.0, 2, "10.0"},   {100.0, 2, "100.0"}, {0.05, 2, "0.05"}, {-2.5, 2, "-2.5"},
      {1.005, 3, "1.005"}, {10.0, 0, "10"},  // no decimal point: the integer's zeros stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FormatNumber(c.value, c.decimals), c.expected);
  }
}

// Mode 7 has no format of its own and gives the same compact text as mode 0. The expected text
// comes from the real clock, so the comparison must allow for a second passing in between.
TEST(UtilitiesText, CurrentDateTimeTextModes) {
  struct Case {
    int mode;
    const char* qtFormat;
  };
  const Case cases[] = {
      {1, "yyyy/MM/dd hh:mm:ss"},
      {2, "yyyy-MM-dd hh-mm-ss"},
      {0, "yyyyMMddhhmmss"},
      {7, "yyyyMMddhhmmss"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    bool compared = false;
    // An attempt counts only if the clock shows the same second before and after the call. Five
    // tries make it very unlikely that each one straddles a tick.
    for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
      const QString before = QDateTime::currentDateTime().toString(c.qtFormat);
      QString text;
      CurrentDateTimeText(text, c.mode);
      if (QDateTime::currentDateTime().toString(c.qtFormat) != before) continue;
      EXPECT_EQ(text, before);
      compared = true;
    }
    // Without this check, a mode whose every attempt was skipped would pass without having been
    // compared.
    EXPECT_TRUE(compared);
  }
}

// The hour has no leading zero while minutes and seconds have two digits, and milliseconds are cut
// off, not rounded: 23:59:59.999 stays "23:59:59". An invalid QTime, whose parts are -1 in Qt,
// must read as midnight.
TEST(UtilitiesText, TimeTexts) {
  struct Case {
    QTime time;
    const char* expected;
  };
  const Case cases[] = {
      {QTime(9, 5, 3), "9:05:03"},
      {QTime(0, 0, 0), "0:00:00"},
      {QTime(23, 59, 59, 999), "23:59:59"},
      {QTime(), "0:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeText(c.time), c.expected);

  // The current time cannot be predicted, so only its shape is checked: an hour without leading
  // zero, then minutes and seconds from 00 to 59.
  static const QRegularExpression shape("^(0|[1-9]\\d?):[0-5]\\d:[0-5]\\d$");
  EXPECT_TRUE(shape.match(CurrentTimeText()).hasMatch()) << CurrentTimeText().toStdString();
}

// Milliseconds are cut towards zero, so 59999 gives 59 seconds and -1500 gives one second with a
// minus sign. Hours are not wrapped at 24. INT_MIN is the hard case because its magnitude does not
// fit an int: 2147483 whole seconds are 596 hours, 31 minutes and 23 seconds.
TEST(UtilitiesText, DurationText) {
  struct Case {
    int ms;
    const char* expected;
  };
  const Case cases[] = {
      {((1 * 60 + 2) * 60 + 3) * 1000, "1:02:03"},
      {59999, "0:00:59"},
      {0, "0:00:00"},
      {100 * 3600 * 1000, "100:00:00"},
      {-1500, "-0:00:01"},
      {INT_MIN, "-596:31:23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(DurationText(c.ms), c.expected);
  }
}

// The second argument limits how many items are converted. Zero or a negative number means the
// whole list, and a limit beyond the end is cut to the list's length.
TEST(UtilitiesText, ListConversions) {
  const QList<int> ints = {4, -1, 7};
  EXPECT_EQ(IntListToVariantList(ints, 0), QList<QVariant>({4, -1, 7}));
  EXPECT_EQ(IntListToVariantList(ints, -3), QList<QVariant>({4, -1, 7}));
  EXPECT_EQ(IntListToVariantList(ints, 2), QList<QVariant>({4, -1}));
  EXPECT_EQ(IntListToVariantList(ints, 10), QList<QVariant>({4, -1, 7}));

  const QList<QVariant> variants = {QVariant(12), QVariant(QStringLiteral("34")),
                                    QVariant(QStringLiteral("abc")), QVariant()};
  // An entry that is no number becomes 0 instead of being dropped, so later entries keep their
  // positions.
  EXPECT_EQ(VariantListToIntList(variants, 0), QList<int>({12, 34, 0, 0}));
  EXPECT_EQ(VariantListToIntList(variants, 1), QList<int>({12}));
  EXPECT_EQ(VariantListToIntList(variants, 3), QList<int>({12, 34, 0}));
}

// The one reader of IPv4 texts, for the entries and the link alike: a number
// the body cannot hold (999) is refused, never taken as its low bits (231).
TEST(UtilitiesAddress, TextToIPv4Bytes) {
  struct Case {
    const char* text;
    bool taken;
    uint8_t expected[4];
  };
  // Exactly four plain decimal numbers joined by dots are taken. The refused rows include leading
  // zeros, commas, a sign, a space in front, a trailing newline that a loose pattern end would let
  // through, and a number too large even for 64 bits.
  const Case cases[] = {
      {"192.168.0.10", true, {192, 168, 0, 10}},
      {"010.001.000.255", false, {0, 0, 0, 0}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"999.1.2.3", false, {0, 0, 0, 0}},
      {"1.2.3.300", false, {0, 0, 0, 0}},
      {"1.2.3.256", false, {0, 0, 0, 0}},
      {"10,1", false, {0, 0, 0, 0}},
      {"10,1,2,3", false, {0, 0, 0, 0}},
      {"1.2.3", false, {0, 0, 0, 0}},
      {"1.2.3.", false, {0, 0, 0, 0}},
      {"1.2.3.4.5", false, {0, 0, 0, 0}},
      {"1:2:3:4", false, {0, 0, 0, 0}},
      {"1.2.3.0004", false, {0, 0, 0, 0}},
      {"-1.2.3.4", false, {0, 0, 0, 0}},
      {" 1.2.3.4", false, {0, 0, 0, 0}},
      {"1.2.3.4\n", false, {0, 0, 0, 0}},
      {"a.7.b.1", false, {0, 0, 0, 0}},
      {"", false, {0, 0, 0, 0}},
      {"99999999999999999999.1.1.1", false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The filler shows that a refused text still writes the output: all four bytes must become 0,
    // so a caller never keeps an older address or half of a new one.
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(TextToIPv4Bytes(c.text, out), c.taken);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
  }
  const uint8_t bytes[4] = {192, 168, 0, 10};
  EXPECT_EQ(IPv4BytesToText(bytes), "192.168.0.10");

  struct Mask {
    uint8_t bytes[4];
    bool mask;
  };
  // A mask is an unbroken run of one bits from the top, and both no bits and all 32 bits count.
  // 240 is 11110000 and passes after 255.255, while 253 is 11111101 and has a gap.
  const Mask masks[] = {{{255, 255, 255, 0}, true}, {{255, 255, 240, 0}, true}, {{0, 0, 0, 0}, true},
                        {{255, 255, 255, 255}, true}, {{255, 0, 255, 0}, false}, {{255, 255, 253, 0}, false},
                        {{0, 0, 0, 1}, false}};
  for (const Mask& m : masks)
    EXPECT_EQ(IsIPv4MaskBytes(m.bytes), m.mask) << IPv4BytesToText(m.bytes).toStdString();
}

// The body's IPv6 address goes through the same reader: a text it refuses is
// no address, never the numbers found in it.
TEST(UtilitiesAddress, IPv6Words) {
  struct Case {
    const char* text;
    bool taken;
    uint16_t expected[8];
  };
  const Case cases[] = {
      {"fe80:0:0:0:1:ABCD:0:ffff", true, {0xfe80, 0, 0, 0, 1, 0xabcd, 0, 0xffff}},
      {"fe80::1", true, {0xfe80, 0, 0, 0, 0, 0, 0, 1}},
      {"::ffff:10.0.0.1", true, {0, 0, 0, 0, 0, 0xffff, 0x0a00, 0x0001}},
      {"12345", false, {}},
      {"zz.1", false, {}},
      {"1:2:3:4:5:6:7:8:9", false, {}},
      {"10.0.0.1", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint16_t out[8];
    std::fill(std::begin(out), std::end(out), 0xAAAA);
    EXPECT_EQ(TextToIPv6Words(c.text, out), c.taken);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
  }
  const uint16_t words[8] = {0xfe80, 0, 0, 0, 1, 0xabcd, 0, 0xffff};
  // Words are written in lower case without padding, and runs of zeros are written out.
  // ReadAddress differs here: its plain text shortens such runs with "::".
  EXPECT_EQ(IPv6WordsToText(words), "fe80:0:0:0:1:abcd:0:ffff");
}

// Every address text of the program, read once: what it takes it writes
// plainly; what it refuses it says why, and no other address is made of it
// ("010" is 8 to some readers and 10 to others, "1.2.3" is 1.2.0.3 and
// "167772161" 10.0.0.1 to the system's).
TEST(UtilitiesAddress, OneReaderForEveryAddressText) {
  constexpr AddressKinds v4 = AddressKinds::kIPv4;
  constexpr AddressKinds both = AddressKinds::kIPv4OrIPv6;
  struct Case {
    const char* text;
    AddressKinds kinds;
    const char* taken;  // the text written plainly; null: refused
    const char* why;    // a part of the reason given
  };
  // A row has either a plain text or a reason, never both. Texts with a colon are judged as IPv6
  // and the others as IPv4, which decides the wording of the reason. An IPv6 group may have at
  // most four digits: "0001" is taken and written as "::1", while "00001" is refused although its
  // value is the same.
  const Case cases[] = {
      {"10.0.0.1", v4, "10.0.0.1", nullptr},
      {"0.0.0.0", v4, "0.0.0.0", nullptr},
      {"255.255.255.255", both, "255.255.255.255", nullptr},
      {"010.0.0.1", both, nullptr, "the number \"010\" has a leading zero"},
      {"10.0.0.01", v4, nullptr, "the number \"01\" has a leading zero"},
      {"00.0.0.0", v4, nullptr, "leading zero"},
      {"1.2.3", both, nullptr, "not four numbers from 0 to 255"},
      {"0x0A.0.0.1", both, nullptr, "not four numbers from 0 to 255"},
      {"167772161", both, nullptr, "not four numbers from 0 to 255"},
      {"10.0.0.256", both, nullptr, "the number \"256\" is above 255"},
      {"10.0.0.1000", both, nullptr, "above 255"},
      {"1.2.3.4.5", both, nullptr, "not four numbers"},
      {" 10.0.0.1", both, nullptr, "not four numbers"},
      {"10.0.0.1 ", both, nullptr, "not four numbers"},
      {"+10.0.0.1", both, nullptr, "not four numbers"},
      {"microscope", both, nullptr, "not four numbers"},
      {"", both, nullptr, "no address is written"},
      {"fe80::1", v4, nullptr, "an IPv6 address is not taken here"},
      {"::1", both, "::1", nullptr},
      {"FE80:0:0:0:0:0:0:1", both, "fe80::1", nullptr},
      {"1:2:3:4:5:6:7:8", both, "1:2:3:4:5:6:7:8", nullptr},
      {"::", both, "::", nullptr},
      {"::ffff:10.0.0.1", both, "::ffff:10.0.0.1", nullptr},
      {"::ffff:010.0.0.1", both, nullptr, "not an IPv6 address"},
      {"1:2:3:4:5:6:7", both, nullptr, "not an IPv6 address"},
      {"1:2:3:4:5:6:7:8:9", both, nullptr, "not an IPv6 address"},
      {"1::2::3", both, nullptr, "not an IPv6 address"},
      {"1:::2", both, nullptr, "not an IPv6 address"},
      {":1:2:3:4:5:6:7", both, nullptr, "not an IPv6 address"},
      {"1:2:3:4:5:6:7:", both, nullptr, "not an IPv6 address"},
      {"1:2:3:4:5:6:7::8", both, nullptr, "not an IPv6 address"},
      {"12345::1", both, nullptr, "not an IPv6 address"},
      {"fe80::1%eth0", both, nullptr, "not an IPv6 address"},
      {"[::1]", both, nullptr, "not an IPv6 address"},
      {"0:0:0:0:0:0:0:0:0000000001", both, nullptr, "not an IPv6 address"},
      {"0000:0000:0000:0000:0000:0000:0000:0001", both, "::1", nullptr},
      {"0000:0000:0000:0000:0000:0000:0000:00001", both, nullptr, "not an IPv6 address"},
      {"1.2::3", both, nullptr, "not an IPv6 address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const AddressReading r = ReadAddress(QString::fromLatin1(c.text), c.kinds);
    // A wrong acceptance prints the text that was made of the input.
    EXPECT_EQ(r.taken(), c.taken != nullptr) << r.text.toStdString();
    if (c.taken) {
      EXPECT_EQ(r.text.toStdString(), c.taken);
      EXPECT_TRUE(r.why.isEmpty());
    } else {
      // A refused reading must be empty in text and bytes alike, so code that skips taken() cannot
      // pick up part of an address.
      EXPECT_TRUE(r.text.isEmpty()) << r.text.toStdString();
      EXPECT_TRUE(r.why.contains(QLatin1String(c.why))) << r.why.toStdString();
      EXPECT_EQ(r.bytes, (std::array<uint8_t, 16>{}));
    }
  }
  // The bytes are the address's own, in network order.
  const AddressReading v4address = ReadAddress(QStringLiteral("192.168.0.10"));
  EXPECT_EQ(v4address.family, AddressFamily::kIPv4);
  // An IPv4 address fills the first four of the sixteen bytes and the rest stay zero, so the
  // family has to be checked to know how many bytes count.
  EXPECT_EQ(v4address.bytes, (std::array<uint8_t, 16>{192, 168, 0, 10}));
  const AddressReading v6address = ReadAddress(QStringLiteral("2001:db8::a:1"), AddressKinds::kIPv6);
  EXPECT_EQ(v6address.family, AddressFamily::kIPv6);
  EXPECT_EQ(v6address.bytes, (std::array<uint8_t, 16>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0, 1}));
  // The kinds limit works both ways: an IPv4 text is refused where only IPv6 is asked for.
  EXPECT_FALSE(ReadAddress(QStringLiteral("10.0.0.1"), AddressKinds::kIPv6).taken());
}

TEST(UtilitiesAddress, MacBytes) {
  struct Case {
    const char* text;
    uint8_t expected[6];
  };
  // Bytes are hex, split at ":" or ".", in either case and with one or two digits. There is no
  // result to report a bad text: bytes that are not found become 0, so "1:2" gives 1, 2 and four
  // zeros.
  const Case cases[] = {
      {"00:1A:2B:3C:4D:5E", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
      {"00.1a.2b.3c.4d.5e", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
      {"00-1A-2B-3C-4D-5E", {0, 0, 0, 0, 0, 0}},  // "-" is no separator
      {"1:2", {1, 2, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t out[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    TextToMacBytes(c.text, out);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
  }
  const uint8_t bytes[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  EXPECT_EQ(MacBytesToText(bytes), "00.1A.2B.3C.4D.5E");
  // Six pairs of digits and five dots make 17 characters.
  EXPECT_EQ(MacBytesToText(bytes).size(), 17);
}

// Besides refusing an address of zeros, the check asks for twelve characters apart from the
// separators: "0A:1B:2C:3D:4E:5" has 11 and seven pairs have 14. It accepts more forms than
// TextToMacBytes splits, namely dashes and no separator at all.
TEST(UtilitiesAddress, IsValidMacAddress) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"00:00:00:00:00:00", false},    {"00.00.00.00.00.00", false},
      {"0A:1B:2C:3D:4E:5", false},     {"", false},
      {"00:1A:2B:3C:4D:5E:6F", false}, {"00.1A.2B.3C.4D.5E", true},
      {"00:1A:2B:3C:4D:5E", true},     {"00-1A-2B-3C-4D-5E", true},
      {"001A2B3C4D5E", true},          {"GG:GG:GG:GG:GG:GG", true},  // digits are not checked
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidMacAddress(c.text), c.valid) << c.text;
}

TEST(UtilitiesAddress, MaskPrefixLength) {
  struct Case {
    const char* text;
    int bits;
  };
  const Case cases[] = {
      {"255.255.255.0", 24}, {"255.255.0.0", 16},         {"255.255.255.255", 32},
      {"0.0.0.0", 0},        {"255.0.255.0", 16},  // contiguity is not checked
      // No address, no bits.
      {"511.0.0.0", 0},      {"255.255.255.255.255", 0}, {"", 0},
      {"x.255", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskPrefixLength(c.text), c.bits) << c.text;
}

TEST(UtilitiesNames, PositionNames) {
  struct Case {
    const char* text;
    bool blank;
    bool open;
    int kind;
    bool analyzer;
  };
  // A blank name is empty or has only spaces, tabs and dashes. An open name must match exactly:
  // "OPEN" and "Empty" count, but "open", "EMPTY" and " OPEN" do not. In these rows the kind is 1
  // for blank and open names alike and 0 otherwise, and the analyzer names depend on case too.
  const Case cases[] = {
      {"", true, false, 1, false},          {"- -", true, false, 1, false},
      {"---", true, false, 1, false},       {" \t-", true, false, 1, false},
      {"OPEN", false, true, 1, false},      {"Empty", false, true, 1, false},
      {"open", false, false, 0, false},     {"EMPTY", false, false, 0, false},
      {" OPEN", false, false, 0, false},    {"10x-A", false, false, 0, false},
      {"ANALYZER", false, false, 0, true},  {"POL-ANALY", false, false, 0, true},
      {"Analyzer", false, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsBlankName(c.text), c.blank);
    EXPECT_EQ(IsOpenName(c.text), c.open);
    EXPECT_EQ(OpenNameKind(c.text), c.kind);
    // A name that is not blank comes back untouched, with the leading space of " OPEN" kept.
    EXPECT_EQ(BlankToEmpty(c.text), c.blank ? QString() : QString(c.text));
    EXPECT_EQ(IsAnalyzerName(c.text), c.analyzer);
  }
}

// The amount is added to or taken from each of red, green and blue, then held within 0 to 255: 250
// + 10 gives 255 and 5 - 10 gives 0. The input's alpha is ignored and the result is always opaque
// in these cases.
TEST(UtilitiesColor, LighterAndDarker) {
  EXPECT_EQ(LighterColor(QColor(10, 250, 100, 40), 10), QColor(20, 255, 110, 255));
  EXPECT_EQ(DarkerColor(QColor(5, 100, 255, 0), 10), QColor(0, 90, 245, 255));
  // Extreme amounts must saturate; plain int arithmetic would overflow on 1 + INT_MAX. Darkening
  // by a negative amount lightens, so INT_MIN ends at white.
  EXPECT_EQ(LighterColor(QColor(1, 2, 3), INT_MAX), QColor(255, 255, 255, 255));
  EXPECT_EQ(DarkerColor(QColor(1, 2, 3), INT_MAX), QColor(0, 0, 0, 255));
  EXPECT_EQ(DarkerColor(QColor(1, 2, 3), INT_MIN), QColor(255, 255, 255, 255));
}

TEST(UtilitiesColor, ScaleImageAlpha) {
  const QImage source = OnePixelRow(
      {qRgba(10, 20, 30, 0), qRgba(40, 50, 60, 255), qRgba(70, 80, 90, 200), qRgba(1, 2, 3, 1)});
  struct Case {
    int percent;
    int alphas[4];
  };
  // Alpha is multiplied by the percentage, cut to a whole number and held within 1 to 255: 255 at
  // 50 gives 127, and 200 at 200 would be 400 but gives 255. A visible pixel never drops below 1,
  // even at 0 or a negative percentage, while alpha 0 stays 0. With INT_MAX the product exceeds an
  // int.
  const Case cases[] = {
      {100, {0, 255, 200, 1}}, {50, {0, 127, 100, 1}}, {0, {0, 1, 1, 1}},
      {200, {0, 255, 255, 2}}, {-50, {0, 1, 1, 1}},    {INT_MAX, {0, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    const QImage out = ScaleImageAlpha(source, c.percent);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32);
    ASSERT_EQ(out.size(), source.size());
    for (int x = 0; x < 4; ++x) {
      const QRgb in = source.pixel(x, 0);
      const QRgb px = out.pixel(x, 0);
      EXPECT_EQ(qAlpha(px), c.alphas[x]) << x;
      // Only alpha may change; the colour must survive, even under a fully transparent pixel.
      EXPECT_EQ(qRgb(qRed(px), qGreen(px), qBlue(px)), qRgb(qRed(in), qGreen(in), qBlue(in))) << x;
    }
  }
  // Another pixel format is converted first.
  QImage opaque(2, 2, QImage::Format_RGB32);
  opaque.fill(qRgb(9, 9, 9));
  // RGB32 has no alpha of its own and counts as 255, so half of it is 127.
  EXPECT_EQ(qAlpha(ScaleImageAlpha(opaque, 50).pixel(1, 1)), 127);
  EXPECT_TRUE(ScaleImageAlpha(QImage(), 50).isNull());
}

TEST(UtilitiesColor, HighlightImage) {
  const QImage source =
      OnePixelRow({qRgba(191, 192, 0, 128), qRgba(255, 100, 10, 255), qRgba(10, 200, 30, 0)});
  const QImage out = HighlightImage(source);
  ASSERT_EQ(out.format(), QImage::Format_ARGB32);
  // The expected values fit two ranges. A channel up to 191 is halved and raised by 96, so 191
  // gives 95 + 96 = 191 and 0 gives 96; one from 192 up is lowered by 63, so 192 gives 129. Alpha
  // is kept. The next pixel repeats this with 255, 100 and 10, giving 192, 146 and 101.
  EXPECT_EQ(out.pixel(0, 0), qRgba(191, 129, 96, 128));
  EXPECT_EQ(out.pixel(1, 0), qRgba(192, 146, 101, 255));
  EXPECT_EQ(out.pixel(2, 0), qRgba(10, 200, 30, 0));  // transparent: unchanged
  EXPECT_TRUE(HighlightImage(QImage()).isNull());
}

// Screen y grows downwards, so dy is turned round to make angles run counterclockwise from the
// right: (10, -10) is 45 degrees and (0, 7) is 270. Negative angles are brought into 0 to 360, and
// a zero vector gives 0.
TEST(UtilitiesGesture, VectorAngleDegrees) {
  struct Case {
    int dx, dy;
    double angle;
  };
  const Case cases[] = {
      {1, 0, 0.0},   {10, -10, 45.0}, {0, -5, 90.0}, {-3, 0, 180.0},
      {0, 7, 270.0}, {10, 10, 315.0}, {0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    EXPECT_NEAR(VectorAngleDegrees(c.dx, c.dy), c.angle, 1e-5);
  }
  // A drag to the upper right on screen is the up-right direction.
  EXPECT_EQ(AngleToDirection8(VectorAngleDegrees(10, -10)), 6);
  // Straight down is 270 degrees, which is direction 4.
  EXPECT_EQ(AngleToDirection8(VectorAngleDegrees(0, 40)), 4);
}

// The upper half runs from 0 up to but not including 180, the lower half from 180 to 360
// inclusive. The codes 3 and 4 are those AngleToDirection8 gives for straight up and down. Angles
// outside the range, and NaN, for which every ordered comparison is false, give 0.
TEST(UtilitiesGesture, AngleToHalfPlane) {
  struct Case {
    double angle;
    int code;
  };
  const Case cases[] = {{0.0, 3},  {179.9, 3}, {180.0, 4},       {360.0, 4},
                        {-0.1, 0}, {360.1, 0}, {std::nan(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(AngleToHalfPlane(c.angle), c.code) << c.angle;
}

TEST(UtilitiesGesture, AngleToDirection8) {
  struct Case {
    double angle;
    int code;
  };
  // Counterclockwise from the right the codes are 2, 6, 3, 5, 1, 7, 4, 8, in sectors of 45 degrees
  // centred on their direction; the right one spans the wrap at 360. An edge belongs to the
  // horizontal or vertical neighbour, except 67.5 and 247.5, which stay diagonal. Rows a tenth of
  // a degree apart pin down these edges.
  const Case cases[] = {
      {0.0, 2},
      {22.5, 2},
      {22.6, 6},
      {67.5, 6},
      {67.6, 3},
      {90.0, 3},
      {112.5, 3},  // between sectors: the vertical one
      {112.6, 5},
      {157.4, 5},
      {157.5, 1},
      {180.0, 1},
      {202.5, 1},
      {202.6, 7},
      {247.5, 7},
      {247.6, 4},
      {270.0, 4},
      {292.5, 4},  // between sectors: the vertical one
      {292.6, 8},
      {337.4, 8},
      {337.5, 2},
      {360.0, 2},
      {400.0, 0},
      {-0.1, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AngleToDirection8(c.angle), c.code) << c.angle;
}

// A drag counts from 64 pixels on either axis by itself, not by its length: (63, 63) is about 89
// pixels long and still does not count. INT_MIN is included because its absolute value does not
// fit an int.
TEST(UtilitiesGesture, DragThreshold) {
  struct Case {
    int dx, dy;
    bool beyond;
  };
  const Case cases[] = {{-64, 0, true},  {63, 63, false},    {0, 64, true},
                        {0, -63, false}, {INT_MIN, 0, true}, {0, 0, false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsBeyondDragThreshold(c.dx, c.dy), c.beyond) << c.dx << "," << c.dy;
}

TEST(UtilitiesImages, CacheKeepsLoadsAndForgetsFailures) {
  bool loaded = false;
  const QImage check = LoadImageCached(":/Images/check.png", &loaded);
  EXPECT_TRUE(loaded);
  EXPECT_FALSE(check.isNull());

  // The second round shows that a remembered failure is not reported as a success. The flag starts
  // as true so that the call has to clear it.
  for (int i = 0; i < 2; ++i) {
    loaded = true;
    EXPECT_TRUE(LoadImageCached(":/Images/no-such.png", &loaded).isNull());
    EXPECT_FALSE(loaded);
  }
  EXPECT_TRUE(LoadImageCached("", &loaded).isNull());
  EXPECT_FALSE(loaded);

  // A file that appears after a failed load is found; once loaded, it stays cached.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("late.png");
  EXPECT_TRUE(LoadImageCached(path, &loaded).isNull());
  EXPECT_FALSE(loaded);
  QImage red(3, 2, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(path));
  EXPECT_EQ(LoadImageCached(path, &loaded).size(), QSize(3, 2));
  EXPECT_TRUE(loaded);
  // With the file gone, the next load can succeed only from the cache, which also means that a
  // later change on disk is not noticed.
  ASSERT_TRUE(QFile::remove(path));
  loaded = false;
  EXPECT_EQ(LoadImageCached(path, &loaded).size(), QSize(3, 2));
  EXPECT_TRUE(loaded);
  EXPECT_FALSE(LoadImageCached(path).isNull());  // the out flag is optional
}

TEST(UtilitiesImages, AMissCostsNoProbingYetEveryNameThatLoadedStillLoads) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage blue(4, 5, QImage::Format_ARGB32);
  blue.fill(Qt::blue);
  ASSERT_TRUE(blue.save(dir.filePath("plain.png")));
  ASSERT_TRUE(blue.save(dir.filePath("upper.PNG"), "PNG"));
  ASSERT_TRUE(blue.save(dir.filePath("dotted.name.png")));
  // QImage::save picks the format from the suffix unless told, and this suffix names none, so the
  // format must be given.
  ASSERT_TRUE(blue.save(dir.filePath("odd.suffix"), "PNG"));
  struct Case {
    QString name;
    bool loads;
  };
  const Case cases[] = {
      {dir.filePath("plain.png"), true},
      {dir.filePath("upper.PNG"), true},
      {dir.filePath("dotted.name.png"), true},
      {dir.filePath("odd.suffix"), true},   // not an image suffix: read as it is
      {dir.filePath("plain"), true},        // without a suffix the reader finds "plain.png"
      {dir.filePath("dotted.name"), true},  // ".name" is no image suffix either
      {dir.filePath("gone.png"), false},
      {dir.filePath("gone.JPG"), false},
      {dir.filePath("gone"), false},
      {QStringLiteral(":/Images/no-such.png"), false},
      {QStringLiteral(":/Images/check"), true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected result, so a call that does not write the flag fails.
    bool loaded = !c.loads;
    EXPECT_EQ(!LoadImageCached(c.name, &loaded).isNull(), c.loads) << c.name.toStdString();
    EXPECT_EQ(loaded, c.loads) << c.name.toStdString();
  }
  // A name missed once with its suffix is found as soon as the file is there.
  const QString late = dir.filePath("late.jpg");
  bool loaded = true;
  EXPECT_TRUE(LoadImageCached(late, &loaded).isNull());
  EXPECT_FALSE(loaded);
  // PNG data under a .jpg name must still load, so the suffix alone may not decide how the file is
  // decoded.
  ASSERT_TRUE(blue.save(late, "PNG"));
  EXPECT_EQ(LoadImageCached(late, &loaded).size(), QSize(4, 5));
  EXPECT_TRUE(loaded);
}

TEST(UtilitiesImages, LoadPixmap) {
  // Qt cannot create a pixmap without a GUI application, so this comes before the first
  // LoadPixmap.
  ASSERT_TRUE(EnsureGuiApplication());
  const QPixmap pixmap = LoadPixmap(":/Images/check.png");
  EXPECT_FALSE(pixmap.isNull());
  EXPECT_EQ(pixmap.size(), LoadImageCached(":/Images/check.png").size());
  EXPECT_TRUE(LoadPixmap(":/Images/no-such.png").isNull());
}

TEST(UtilitiesImages, SaveMainWindowShot) {
  ASSERT_TRUE(EnsureGuiApplication());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  // Without a registered window the call must do nothing. Null is set explicitly because the
  // registration outlives a single call.
  SetMainWindowForShots(nullptr);
  SaveMainWindowShot(dir.filePath("none.png"));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("none.png")));

  // Made on the heap so the test can destroy it while it is still registered. Registering does not
  // hand over ownership: the test deletes the window itself.
  auto* window = new QWidget;
  window->resize(40, 30);
  SetMainWindowForShots(window);
  for (const char* name : {"shot.png", "shot.jpg"}) {
    SCOPED_TRACE(name);
    SaveMainWindowShot(dir.filePath(name));
    const QImage saved(dir.filePath(name));
    // Only the size is compared, since JPEG does not keep exact colours. It equals the widget's
    // size as long as the device pixel ratio is 1.
    EXPECT_EQ(saved.size(), QSize(40, 30));
  }
  // An unknown suffix gives no file and no crash.
  SaveMainWindowShot(dir.filePath("shot.unknown"));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("shot.unknown")));

  // A destroyed window is not grabbed.
  delete window;
  // The test does not register null after the delete, so the helper itself has to notice that the
  // window is gone; a plain stored pointer would dangle here.
  SaveMainWindowShot(dir.filePath("after.png"));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("after.png")));
}
