// The settings form's rules without a window.
#include <gtest/gtest.h>

#include "EntryRules.h"
#include "SettingsRules.h"

using namespace settings;

TEST(SettingsRules, InitializeCommandsByBodyModel) {
  EXPECT_EQ(InitializeCommands(1), (QStringList{"0108,0", "0108,1", "0108,2", "0108,3", "0108,4", "0108,5", "0108,9"}));
  for (int model : {0, 2}) {
    const QStringList all = InitializeCommands(model);
    ASSERT_EQ(all.size(), 13) << model;
    for (int n = 0; n <= 12; ++n) EXPECT_EQ(all.at(n), QStringLiteral("0108,%1").arg(n));
  }
}

TEST(SettingsRules, ZEscapeDistancesOfferWhatTheBodyHolds) {
  struct Case {
    int held;
    QString extra;  // empty: the ten listed entries only
  };
  for (const Case& c : {Case{0, {}}, Case{1, {}}, Case{9, {}}, Case{10, "Current position-10000um"},
                        Case{4321, "Current position-4321000um"}, Case{20000, "Current position-20000000um"},
                        Case{-1, "-1"}}) {
    SCOPED_TRACE(c.held);
    const QList<Choice> choices = ZEscapeChoices(c.held);
    ASSERT_EQ(choices.size(), c.extra.isEmpty() ? 10 : 11);
    EXPECT_EQ(choices[0].text, QStringLiteral("+500um"));
    EXPECT_EQ(choices[0].value.toInt(), 0);
    EXPECT_EQ(choices[9].text, QStringLiteral("Current position-9000um"));
    EXPECT_EQ(choices[9].value.toInt(), 9);
    if (!c.extra.isEmpty()) {
      EXPECT_EQ(choices[10].text, c.extra);
      EXPECT_EQ(choices[10].value.toInt(), c.held);
    }
  }
}

// What an address or NA entry takes, and the text it stores: the body keeps
// four bytes of an address and an NA in thousandths of 16 bits.
TEST(SettingsRules, AddressAndNaEntriesTakeOnlyWhatTheBodyHolds) {
  struct Case {
    int code;
    bool usb;
    const char* typed;
    const char* stored;  // null: refused
  };
  const Case cases[] = {
      {4039, true, "192.168.0.10", "192.168.0.10"},
      // A leading zero is octal to some readers and decimal to others: refused.
      {4039, true, "010.001.000.255", nullptr},
      {4039, true, "256.1.2.3", nullptr},
      {4039, true, "1.2.3", nullptr},
      {4039, true, "1.2.3.4.", nullptr},
      {4039, true, "::1", nullptr},
      {4039, true, "", nullptr},
      {4039, true, "1.2.3.4\n", nullptr},
      {4039, true, "999.1.2.3", nullptr},
      {4039, false, "10.0.0.7", "10.0.0.7"},
      {4039, false, "FE80:0:0:0:0:0:0:1", "fe80::1"},
      {4039, false, "1.2.3.999", nullptr},
      {4039, false, "1:2", nullptr},
      {4039, false, "010.0.0.1", nullptr},
      {4039, false, "fe80::1%eth0", nullptr},
      {4039, false, "::ffff:010.0.0.1", nullptr},
      {4042, true, "255.255.255.0", "255.255.255.0"},
      {4042, true, "255.255.240.0", "255.255.240.0"},
      {4042, true, "0.0.0.0", "0.0.0.0"},
      {4042, true, "255.255.255.255", "255.255.255.255"},
      {4042, true, "255.255.255.256", nullptr},
      {4042, true, "255.0.255.0", nullptr},
      {4042, true, "255.255.253.0", nullptr},
      {4043, true, "10.1.0.1", "10.1.0.1"},
      {4043, true, "10.1.0", nullptr},
      {4231, true, "", ""},
      {4231, true, "0", "0"},
      {4231, true, "1.45", "1.45"},
      {4231, true, "1.455", "1.455"},
      {4231, true, "1.8", "1.8"},
      {4231, true, "1.801", nullptr},
      {4231, true, "9.999", nullptr},
      {4231, true, "65.535", nullptr},
      {4231, true, "99", nullptr},
      {4231, true, "1.", nullptr},
      // A third decimal 0, as catalogues write an NA: the same number.
      {4231, true, "1.250", "1.25"},
      {4231, true, "0.010", "0.01"},
      {4231, true, "1.800", "1.80"},
      {4231, true, "1.000", "1.00"},
      {4231, true, "1.810", nullptr},
      {4231, true, "1.8000", nullptr},
      {4231, true, "1.2a0", nullptr},
      {4231, true, ".250", nullptr},
      {4231, true, "-1", nullptr},
      {4231, true, "0.0001", nullptr},
      {4231, true, "abc", nullptr},
      {4027, true, "any name", "any name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << (c.usb ? " USB \"" : " network \"") << c.typed << "\"");
    const std::optional<QString> taken = TakenEntryText(EntryRuleOf(c.code, c.usb), QString::fromLatin1(c.typed));
    ASSERT_EQ(taken.has_value(), c.stored != nullptr);
    if (taken) {
      EXPECT_EQ(taken->toStdString(), c.stored);
    }
  }
  EXPECT_EQ(NaText(0.5).toStdString(), "0.50");
  EXPECT_EQ(NaText(1.45).toStdString(), "1.45");
  EXPECT_EQ(NaText(9.999).toStdString(), "9.999");
  EXPECT_EQ(NaText(0.145).toStdString(), "0.145");
  EXPECT_EQ(NaText(0).toStdString(), "0.00");
  // As the body keeps it: thousandths, the rest cut off.
  EXPECT_EQ(NaText(1.001).toStdString(), "1.001");
  EXPECT_EQ(NaText(1.0019).toStdString(), "1.001");
}

// What the wavelength and lamp intensity entries take, and the text they
// store: a number typed that they do not hold is refused as typed, never made
// another number ("1000" is not 100, "0500" not 0, "150" not 15).
TEST(SettingsRules, WavelengthAndIntensityEntriesTakeOnlyWhatTheirFieldsHold) {
  struct Case {
    int code;
    const char* typed;
    const char* stored;  // null: refused
  };
  const Case cases[] = {
      {4099, "525", "525"},
      {4099, "999", "999"},
      {4099, "0", "0"},
      {4099, "1", "1"},
      {4099, "", ""},
      // The row's text as the entry starts with it.
      {4099, "385nm", "385"},
      {4099, "999nm", "999"},
      {4099, "1000", nullptr},
      {4099, "1000nm", nullptr},
      {4099, "0500", nullptr},
      {4099, "00", nullptr},
      {4099, "abc", nullptr},
      {4099, "5a0", nullptr},
      {4099, "nm", nullptr},
      {4099, "385 nm", nullptr},
      {4099, "385NM", nullptr},
      {4099, "385nmnm", nullptr},
      {4099, " 385", nullptr},
      {4099, "385\n", nullptr},
      {4099, "-5", nullptr},
      {4099, "+5", nullptr},
      {4099, "52.5", nullptr},
      {4099, "4294967296", nullptr},
      {4099, "\xEF\xBC\x95\xEF\xBC\x92\xEF\xBC\x95", nullptr},  // 525 in full-width digits
      {4307, "0", "0"},
      {4307, "75", "75"},
      {4307, "100", "100"},
      {4307, "101", nullptr},
      {4307, "150", nullptr},
      {4307, "1000", nullptr},
      {4307, "0500", nullptr},
      {4307, "05", nullptr},
      {4307, "", nullptr},
      {4307, "abc", nullptr},
      {4307, "7.5", nullptr},
      {4307, "-1", nullptr},
      {4307, "50%", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " \"" << c.typed << "\"");
    const std::optional<QString> taken = TakenEntryText(EntryRuleOf(c.code, true), QString::fromUtf8(c.typed));
    ASSERT_EQ(taken.has_value(), c.stored != nullptr);
    if (taken) {
      EXPECT_EQ(taken->toStdString(), c.stored);
    }
  }
}
