// Where the assist guide form puts its observation buttons.
#include <gtest/gtest.h>

#include "AgGrid.h"

namespace {
std::array<bool, 16> Shown(std::initializer_list<int> list) {
  std::array<bool, 16> a{};
  for (int slot : list) a[static_cast<size_t>(slot)] = true;
  return a;
}
}  // namespace

TEST(AgGrid, FiveMethodsAreFourAndOneOnATabletThreeAndTwoOnAPhone) {
  struct Case {
    bool phone;
    int width;
    int gap;
    QList<QPoint> at;
  };
  // Tablet: area 992, gap (992 - 4 x 144) / 5 = 83, pitch 208, first row at 2 x 32 + 24.
  // Phone: area 668, gap (668 - 3 x 144) / 4 = 59, first row at 2 x 16 + 16.
  const Case cases[] = {
      {false, 992, 83, {{83, 88}, {310, 88}, {537, 88}, {764, 88}, {83, 296}}},
      {true, 668, 59, {{59, 48}, {262, 48}, {465, 48}, {59, 256}, {262, 256}}},
  };
  for (const Case& c : cases) {
    const AgGrid g = LayOutAgGrid(c.width, c.phone, 1.0f, Shown({0, 1, 2, 3, 4}));
    EXPECT_EQ(g.gap, c.gap);
    ASSERT_EQ(g.cells.size(), 5);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(g.cells[i].slot, i);
      EXPECT_EQ(g.cells[i].button, QRect(c.at[i], QSize(144, 144))) << c.phone << " cell " << i;
      EXPECT_EQ(g.cells[i].label, QRect(c.at[i] + QPoint(0, 152), QSize(144, 40)));
      EXPECT_EQ(g.cells[i].badge, QRect(c.at[i] + QPoint(104, 104), QSize(48, 48)));
    }
    EXPECT_TRUE(g.methodTitleShown);
    EXPECT_FALSE(g.separatorShown);
    EXPECT_FALSE(g.partialTitleShown);
  }
}

TEST(AgGrid, SectionsTitlesAndSeparator) {
  // Tablet, 992 wide: W = 4 x (83 + 144) + 83 = 991, P = 208.
  const AgGrid both = LayOutAgGrid(992, false, 1.0f, Shown({0, 1, 6, 7, 8, 10}));
  // Three methods (0, 1, 10): one row; H1 = 208 + 64 + 24 = 296.
  EXPECT_EQ(both.content.width(), 991);
  EXPECT_EQ(both.methodTitle, QRect(64, 32, 991 - 128, 24));
  EXPECT_EQ(both.separator, QRect(16, 296, 991 - 32, 3));
  EXPECT_EQ(both.partialTitle, QRect(64, 32 + 296 + 3, 991 - 128, 24));
  EXPECT_EQ(both.content.height(), 64 + 296 + 3 + 24 + 208);
  ASSERT_EQ(both.cells.size(), 6);
  EXPECT_EQ(both.cells[2].slot, 10);
  EXPECT_EQ(both.cells[3].slot, 6);
  EXPECT_EQ(both.cells[3].button.topLeft(), QPoint(83, 64 + 296 + 3 + 24));

  // No method shown: the adjustments start at 2T + L + TH with their title at T.
  const AgGrid adjustments = LayOutAgGrid(992, false, 1.0f, Shown({6, 9}));
  EXPECT_FALSE(adjustments.methodTitleShown);
  EXPECT_FALSE(adjustments.separatorShown);
  EXPECT_EQ(adjustments.partialTitle.top(), 32);
  EXPECT_EQ(adjustments.cells[0].button.top(), 64 + 3 + 24);
  EXPECT_EQ(adjustments.content.height(), 64 + 3 + 24 + 208);

  // Nothing shown: no titles, an empty content.
  const AgGrid none = LayOutAgGrid(992, false, 1.0f, Shown({}));
  EXPECT_TRUE(none.cells.isEmpty());
  EXPECT_FALSE(none.methodTitleShown || none.separatorShown || none.partialTitleShown);
  EXPECT_EQ(none.content.height(), 0);
}

TEST(AgGrid, EveryLengthIsScaledOnItsOwn) {
  // Scale 1.5: B 216, gap (1488 - 864) / 5 = 124, T 48, TH 36, TI 120 - 24.
  const AgGrid g = LayOutAgGrid(1488, false, 1.5f, Shown({0}));
  EXPECT_EQ(g.cells[0].button, QRect(124, 2 * 48 + 36, 216, 216));
  EXPECT_EQ(g.methodTitle.left(), 96);
}

TEST(AgGrid, LabelFontShrinksAboveEighteenCharacters) {
  EXPECT_EQ(AgLabelFontSize({"Bright field(BF)", QString(18, QLatin1Char('x'))}), 16);
  EXPECT_EQ(AgLabelFontSize({"DIC", QString(19, QLatin1Char('x'))}), 12);
  EXPECT_EQ(AgLabelFontSize({}), 16);
}
