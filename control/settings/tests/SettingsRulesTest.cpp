// The settings form's rules without a window.
#include <gtest/gtest.h>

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
