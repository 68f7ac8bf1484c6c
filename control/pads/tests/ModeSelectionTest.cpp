// Body modes from the pads: unset rows, choosing on each body, busy link;
// the Mode and Check buttons; the positions a turret popup marks.
#include "Ka7UsageBits.h"
#include "ModeSelection.h"
#include "PadsFixture.h"

using namespace pads;
using padstest::PadsTest;

namespace {
// Makes entry m, counted from 0, a set mode that holds nothing but nosepiece position 2: the usage
// mask names that one field, so applying the mode can be seen in iNosepiece alone.
void SetMode(int m, const QString& name) {
  QmcModeEntry& e = g_sMode.sEntry[m];
  InitQmcModeEntry(e);
  e.sName = name;
  e.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE);
  e.iNosepiece = 2;
}
// Each test starts with every body mode unset except index 2, "Fluo". g_sMode is a global, so its
// former content is kept in saved_ and put back afterwards.
class ModeTest : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    saved_ = g_sMode;
    InitQmcModeData(g_sMode);
    // A zero mask is what makes a row unset. Clearing comes after the init and before SetMode,
    // which would otherwise lose its mask again.
    for (QmcModeEntry& e : g_sMode.sEntry) e.uiDataUsageMask = 0;
    SetMode(2, "Fluo");
  }
  void TearDown() override {
    g_sMode = saved_;
    PadsTest::TearDown();
  }
  QmcModeData saved_;
};
}  // namespace

TEST_F(ModeTest, UnsetModesAreDimmedAndInert) {
  const auto rows = BodyModeRows();
  ASSERT_EQ(rows.size(), 8);
  EXPECT_EQ(rows[0].text, "(Unset)");
  EXPECT_TRUE(rows[0].noDevice);
  // Dimmed is white at about 30 % opacity: 0.3 * 255 = 76.5, rounded to 77.
  EXPECT_EQ(rows[0].color, QColor(255, 255, 255, 77));
  EXPECT_EQ(rows[2].text, "Fluo");
  EXPECT_EQ(rows[2].color, QColor(255, 255, 255));
  EXPECT_EQ(ChooseBodyMode(0, false), BodyModeChoice::Inert);
  EXPECT_TRUE(sender.commands.isEmpty());
}

TEST_F(ModeTest, ChoosingABodyModeByBody) {
  struct Case {
    int model;
    bool offline, busy;
    BodyModeChoice choice;
    QStringList sent;
  };
  // Only model 0 sends, and the command counts modes from 1: index 2 goes out as "4003". Models 1
  // and 2 merely select.
  const Case cases[] = {
      {0, false, false, BodyModeChoice::Sent, {"4003"}},
      {0, false, true, BodyModeChoice::Busy, {}},
      {0, true, false, BodyModeChoice::AppliedOffline, {}},
      {1, false, false, BodyModeChoice::Selected, {}},
      {2, false, false, BodyModeChoice::Selected, {}},
  };
  for (const Case& c : cases) {
    sender.commands.clear();
    g_iBodyModel = c.model;
    g_bOffline = c.offline;
    // Set anew on each pass, because the offline case leaves 2 here.
    g_sData.iNosepiece = 1;
    EXPECT_EQ(ChooseBodyMode(2, c.busy), c.choice) << c.model << c.offline << c.busy;
    EXPECT_EQ(sender.commands, c.sent);
    // Only the offline choice writes the mode's nosepiece into the mirror; after a send the mirror
    // still shows 1.
    EXPECT_EQ(g_sData.iNosepiece, c.choice == BodyModeChoice::AppliedOffline ? 2 : 1);
  }
}

TEST_F(ModeTest, FunctionMarksOfTheBodyModes) {
  g_sDedicated.iSet0310[0] = 203;  // button 33 runs mode 3 (index 2)
  g_sDedicated.iSet0310[4] = 213;  // button 37 too
  // Bit n stands for element n of iSet0310: elements 0 and 4 give 0x01 | 0x10 = 0x11.
  EXPECT_EQ(BodyModeRows()[2].functionMarks, 0x11);
  g_iBodyModel = 1;  // only the first button counts on the assisted body
  EXPECT_EQ(BodyModeRows()[2].functionMarks, 0x01);
}

TEST(ModeButtons, ColoursAndCaptions) {
  // While the first argument is false the button stays white, whatever bits the second one holds.
  EXPECT_EQ(ModeButtonColor(false, 0xff), QColor(255, 255, 255));
  EXPECT_EQ(ModeButtonColor(true, 0), QColor(0, 204, 102));
  EXPECT_EQ(ModeButtonColor(true, 8), QColor(219, 68, 55));
  EXPECT_EQ(CheckButtonCaption(-1, 0), "Check");
  // Value 8 is shared by two rows, so the variant has to tell them apart.
  EXPECT_EQ(CheckButtonCaption(8, 1), "DIC HR");
  EXPECT_EQ(CheckButtonCaption(8, 0), "DIC");
  EXPECT_EQ(CheckButtonCaption(512, 0), "Check");
  EXPECT_EQ(CheckButtonColor(2, 0, 0), QColor(0, 204, 102));
  EXPECT_EQ(CheckButtonColor(2, 0, 4), QColor(219, 68, 55));
  ASSERT_EQ(CheckModeRows().size(), 7);
  EXPECT_EQ(CheckModeRows()[4].value, 119);
  EXPECT_EQ(CheckModeRows()[4].variant, 1);
}

TEST(ModeButtons, TurretPopupMarks) {
  // Item 5 marks the one position it is given, 3, and takes no notice of the list.
  EXPECT_EQ(ModePositionsForItem(5, true, 3, true, {1}, 1, 6), QList<int>{3});
  // Item 7 marks the positions from 1 to 6 that the list lacks: without 2 and 4, that leaves 1, 3,
  // 5 and 6.
  EXPECT_EQ(ModePositionsForItem(7, false, 0, true, {2, 4}, 1, 6), (QList<int>{1, 3, 5, 6}));
  EXPECT_TRUE(ModePositionsForItem(7, false, 0, false, {2, 4}, 1, 6).isEmpty());
  EXPECT_TRUE(ModePositionsForItem(8, true, 1, true, {}, 1, 6).isEmpty());
}

TEST_F(ModeTest, CheckModeAdviceForSliderAndPolarizer) {
  const uint64_t dic = 1ull << 34, pol = 1ull << 35;
  EXPECT_TRUE(CheckModeAdviceFor(27, false, dic).isEmpty());
  // Code 27 heeds the slider bit only; the polarizer bit alone brings no advice.
  EXPECT_TRUE(CheckModeAdviceFor(27, true, pol).isEmpty());
  EXPECT_EQ(CheckModeAdviceFor(27, true, dic), QStringList{"Place the objective DIC Slider into the optical path."});
  g_sData.iDICPrism = 1;
  EXPECT_EQ(CheckModeAdviceFor(27, true, dic), QStringList{"Move the objective DIC Slider out of the optical path."});
  EXPECT_EQ(CheckModeAdviceFor(29, true, pol), QStringList{"Place the polarizer into the optical path."});
  g_sData.iDICPolarizer = 1;
  // The slider is still in and its bit is set too, yet code 29 speaks of the polarizer alone.
  EXPECT_EQ(CheckModeAdviceFor(29, true, pol | dic), QStringList{"Move the Polarizer out of the optical path."});
  EXPECT_TRUE(CheckModeAdviceFor(5, true, ~0ull).isEmpty());
}
