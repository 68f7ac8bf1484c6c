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
