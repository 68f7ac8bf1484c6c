// Where the skin painters put slices, digits, bars, borders and lines.
#include "SkinGeometry.h"

#include "DesignCode.h"

#include <gtest/gtest.h>

using namespace skin;

// Checks the pure layout and naming functions behind the skin painters with small worked numbers,
// without painting anything. Rectangles go in and slice, bar, border or text rectangles come out;
// state flags go in and image names or colours come out. The tests share no state and can run in
// any order. Many expectations depend on QRect's inclusive edges: right is left plus width minus
// 1, and bottom likewise.
TEST(SkinGeometry, NineSliceCornersAndEdges) {
  // The result order is fixed: corners clockwise from the top left, then edges clockwise from the
  // top, then the centre. With 12-pixel corners the right column starts at 10 + 100 - 12 = 98, and
  // the centre is 100 - 24 = 76 wide.
  const auto r = NineSliceRects(QRect(10, 20, 100, 50), 12);
  EXPECT_EQ(r[0], QRect(10, 20, 12, 12));   // R1 top-left
  EXPECT_EQ(r[1], QRect(98, 20, 12, 12));   // R2 top-right
  EXPECT_EQ(r[2], QRect(98, 58, 12, 12));   // R3 bottom-right
  EXPECT_EQ(r[3], QRect(10, 58, 12, 12));   // R4 bottom-left
  EXPECT_EQ(r[4], QRect(22, 20, 76, 12));   // top
  EXPECT_EQ(r[5], QRect(98, 32, 12, 26));   // right
  EXPECT_EQ(r[6], QRect(22, 58, 76, 12));   // bottom
  EXPECT_EQ(r[7], QRect(10, 32, 12, 26));   // left
  EXPECT_EQ(r[8], QRect(22, 32, 76, 26));   // center
  // A 24-pixel corner image shows 12 pixels at scale 1 and 18 at 1.5.
  EXPECT_EQ(CornerSize(24, 1.0), 12);
  EXPECT_EQ(CornerSize(24, 1.5), 18);
}

TEST(SkinGeometry, HorizontalThreeSlice) {
  // Slices 24 + 8 + 24 wide at 96 high, drawn 48 high: 12 + 4 + 12.
  const auto wide = ThreeSliceH(QRect(0, 0, 200, 48), QSize(24, 96), QSize(8, 96), QSize(24, 96));
  EXPECT_EQ(wide[0], QRect(0, 0, 12, 48));
  EXPECT_EQ(wide[1], QRect(12, 0, 176, 48));
  EXPECT_EQ(wide[2], QRect(188, 0, 12, 48));
  // Narrower than the slices: left and right width / 2 - 1, a 2-pixel center.
  const auto narrow = ThreeSliceH(QRect(5, 0, 20, 48), QSize(24, 96), QSize(8, 96), QSize(24, 96));
  // 20 / 2 - 1 = 9 on each side plus the 2-pixel centre fills the 20 exactly, so the slices
  // neither overlap nor leave a gap.
  EXPECT_EQ(narrow[0], QRect(5, 0, 9, 48));
  EXPECT_EQ(narrow[1], QRect(14, 0, 2, 48));
  EXPECT_EQ(narrow[2], QRect(16, 0, 9, 48));
  // An odd sum is rounded up to even before the comparison: 12 + 4 + 12 = 28 <= 28 is narrow.
  const auto edge = ThreeSliceH(QRect(0, 0, 28, 48), QSize(24, 96), QSize(8, 96), QSize(24, 96));
  EXPECT_EQ(edge[1].width(), 2);
}

TEST(SkinGeometry, VerticalThreeSlice) {
  const auto tall = ThreeSliceV(QRect(0, 0, 50, 100), 16, 8, 16, 1.0);
  EXPECT_EQ(tall[0], QRect(0, 0, 50, 8));
  EXPECT_EQ(tall[1], QRect(0, 8, 50, 84));
  EXPECT_EQ(tall[2], QRect(0, 92, 50, 8));
  const auto low = ThreeSliceV(QRect(0, 0, 50, 15), 16, 8, 16, 1.5);  // 12 + 6 + 12 >= 15
  // The heights are 6, 1 and 8, which add up to 15; the bottom slice takes what the integer
  // division leaves over.
  EXPECT_EQ(low[0].height(), 15 / 2 - 1);
  EXPECT_EQ(low[1].height(), 1);
  EXPECT_EQ(low[2].height(), 15 - 15 / 2);
}

TEST(SkinGeometry, StateNamesOfTheButtonFamilies) {
  using namespace design;
  struct Row {
    int behaviour;
    bool pressed, down, checked, sensored;
    const char* btn;
    const char* frm;
  };
  // The button and frame names differ in two rows: the sensor state shows only in the button name,
  // and a checked focus button that is not down keeps a normal frame. Down wins over checked in
  // the focus row, while a push button that is pressed but no longer down shows its checked state.
  const Row rows[] = {
      {kClickPush, false, false, false, false, "btn_Normal_", "frm_Normal_"},
      {kClickPush, false, false, false, true, "btn_Normal_Sensored_", "frm_Normal_"},
      {kClickPush, true, true, false, false, "btn_Press_", "frm_Press_"},
      {kClickPush, true, false, true, false, "btn_Current_", "frm_Current_"},
      {kClickLatch, false, false, true, false, "btn_Current_", "frm_Current_"},
      {kClickFocus, false, true, true, false, "btn_Press_", "frm_Press_"},
      {kClickFocus, false, false, true, false, "btn_Current_", "frm_Normal_"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(BtnStateName(r.behaviour, r.pressed, r.down, r.checked, r.sensored), QString::fromLatin1(r.btn));
    EXPECT_EQ(FrmStateName(r.behaviour, r.pressed, r.down, r.checked), QString::fromLatin1(r.frm));
  }
}

TEST(SkinGeometry, LookNamesOfButtons) {
  using namespace design;
  bool family = false;
  EXPECT_EQ(ButtonLookName(kLookSetup, 0, true, false, false, true, &family), "setup_btn_Press_");
  EXPECT_EQ(ButtonLookName(kLookTitleBar, kLayoutTitleFocusShort, false, false, true, true, &family),
            "titlebar_focus_short_");
  EXPECT_EQ(ButtonLookName(kLookTitleBar, kLayoutTitleFocus, true, true, true, true, &family), "");
  // This is a complete file name, not a prefix ending in an underscore, and family is false for
  // it.
  EXPECT_EQ(ButtonLookName(kLookSingleStep, 0, false, false, true, true, &family), "step_Press.png");
  EXPECT_FALSE(family);
  // The last flag is false here and gives the Disable name, although the first two flags are set.
  EXPECT_EQ(ButtonLookName(kLookMemRecall, 0, true, true, false, false, &family), "button_MemRecall_edit_Disable_");
  // A look value with two bits set matches no single look and gives an empty name.
  EXPECT_EQ(ButtonLookName(0x80400, 0, false, false, false, true, &family), "");
  EXPECT_EQ(StepImageName(kLookStep, true, true, true), "step_Press.png");
  EXPECT_EQ(StepImageName(kLookStepPhone8, false, false, true), "step_Current_phone.png");
}

TEST(SkinGeometry, DigitRowOf12a) {
  // A character that is not a digit still takes a place in the row and shows the image of 0.
  EXPECT_EQ(DigitImageNames(QStringLiteral("12a")), QStringList({"24_1.png", "24_2.png", "24_0.png"}));
  EXPECT_EQ(DigitImageNames(QStringLiteral("09")), QStringList({"24_0.png", "24_9.png"}));
  // Three 16 x 24 digits centred on (50, 30).
  EXPECT_EQ(DigitOrigin(QRect(0, 0, 101, 61), 16, 24, 3), QPoint(50 - 24, 30 - 12));
}

TEST(SkinGeometry, ProgressBarFillsItsStepShare) {
  struct Row {
    int count, index, fillWidth;
  };
  // The fill is the width times (index + 1) / count: index 1 of 5 gives 400 * 2 / 5 = 160. An
  // index past the end, such as 7 of 5, stops at the full width.
  const Row rows[] = {{5, 0, 80}, {5, 1, 160}, {5, 3, 320}, {5, 4, 400}, {1, 0, 400}, {5, 7, 400}};
  for (const Row& r : rows) {
    const ProgressGeometry g = ProgressBar(QRect(0, 0, 400, 48), QRect(0, 0, 400, 48), false, r.count, r.index, 1.0);
    EXPECT_EQ(g.track, QRect(0, 22, 400, 4));
    EXPECT_EQ(g.fill.width(), r.fillWidth) << r.count << "/" << r.index;
    EXPECT_EQ(g.text.bottom(), 20);  // one pixel above the bar
  }
  const ProgressGeometry right = ProgressBar(QRect(0, 0, 400, 48), QRect(0, 0, 400, 48), true, 5, 1, 1.0);
  EXPECT_EQ(right.text, QRect(344, 0, 56, 48));
  // The text takes the last 56 pixels from 344 on, and an 8-pixel gap separates it from the track,
  // whose last column is 335.
  EXPECT_EQ(right.track.right(), 344 - 8 - 1);
}

TEST(SkinGeometry, ConnectorRoutes) {
  const QPoint s(0, 0);
  EXPECT_EQ(ConnectorPoints(s, QPoint(10, 10), 3), QList<QPoint>({s, QPoint(10, 10)}));
  EXPECT_EQ(ConnectorPoints(s, QPoint(10, 10), 4), QList<QPoint>({s, QPoint(10, 10)}));
  EXPECT_EQ(ConnectorPoints(s, QPoint(10, 30), 1), QList<QPoint>({s, QPoint(0, 30), QPoint(10, 30)}));
  EXPECT_EQ(ConnectorPoints(s, QPoint(10, 30), 2), QList<QPoint>({s, QPoint(10, 0), QPoint(10, 30)}));
  // Style 3 runs diagonally for the shorter of the two distances, here 10, then straight to the
  // end. When both distances are equal the corner would fall on the end point, so two points are
  // enough.
  EXPECT_EQ(ConnectorPoints(s, QPoint(10, 30), 3), QList<QPoint>({s, QPoint(10, 10), QPoint(10, 30)}));
  EXPECT_EQ(ConnectorPoints(s, QPoint(30, 10), 3), QList<QPoint>({s, QPoint(10, 10), QPoint(30, 10)}));
  EXPECT_EQ(ConnectorPoints(s, QPoint(10, 30), 4), QList<QPoint>({s, QPoint(0, 40), QPoint(10, 30)}));
  EXPECT_EQ(ConnectorPoints(s, QPoint(30, 10), 4), QList<QPoint>({s, QPoint(20, 0), QPoint(30, 10)}));
  EXPECT_EQ(ConnectorPoints(s, QPoint(0, 30), 1).size(), 2);  // shared x: straight
  // An unknown style falls back to the straight line.
  EXPECT_EQ(ConnectorPoints(s, QPoint(10, 30), 9).size(), 2);
}

TEST(SkinGeometry, BorderInsets) {
  const QRect widget(0, 0, 100, 50);
  const BorderGeometry edge3 = Border(widget, 3, 0);
  EXPECT_EQ(edge3.width, 3);
  // A stroke is centred on its path, so a 3-pixel line needs the path one pixel inside the widget
  // to stay within it.
  EXPECT_EQ(edge3.rect, QRect(QPoint(1, 1), QPoint(98, 48)));
  const BorderGeometry inset2 = Border(widget, 0, 2);
  EXPECT_EQ(inset2.width, 2);
  EXPECT_EQ(inset2.rect.topLeft(), QPoint(3, 3));
  EXPECT_EQ(inset2.rect.bottomRight(), QPoint(98, 48));
  const BorderGeometry one = Border(widget, 1, 0);
  EXPECT_EQ(one.rect, widget);
  EXPECT_EQ(Border(widget, 0, 0).width, 0);
  EXPECT_EQ(Border(widget, 2, 5).width, 2);  // the edge border wins
}

TEST(SkinGeometry, AspectFitAndMarkRegion) {
  // The smaller ratio wins: 100 / 20 is 5 and 50 / 20 is 2.5, so the square becomes 50 by 50, and
  // half of the remaining 50 pixels moves it to x 25.
  EXPECT_EQ(AspectFit(QRect(0, 0, 100, 50), QSize(20, 20)), QRect(25, 0, 50, 50));
  // The second rectangle holds percentages of the first: the left edge is 10 + 200 * 10 / 100 =
  // 30, the bottom 10 + 100 * 80 / 100 = 90.
  EXPECT_EQ(AspectFit(QRect(0, 0, 100, 50), QSize(40, 20)), QRect(0, 0, 100, 50));
  EXPECT_EQ(MarkRegion(QRect(10, 10, 200, 100), QRect(QPoint(10, 20), QPoint(50, 80))),
            QRect(QPoint(30, 30), QPoint(110, 90)));
}

TEST(SkinGeometry, FourLineBands) {
  const QRect r(0, 0, 200, 132);
  const auto two = FourLineBands(r, 2);
  ASSERT_EQ(two.size(), 2);
  EXPECT_EQ(two[0].rect.top(), 14);
  EXPECT_LT(two[0].rect.bottom(), two[1].rect.top());
  EXPECT_EQ(two[1].rect.bottom(), 131 - 14);
  const auto three = FourLineBands(r, 3);
  ASSERT_EQ(three.size(), 3);
  EXPECT_TRUE(three[0].small);
  EXPECT_TRUE(three[1].small);
  EXPECT_FALSE(three[2].small);
  // With three lines the two small ones share the upper part, and the last keeps the lower band of
  // the two-line layout.
  EXPECT_EQ(three[2].rect, two[1].rect);
  const auto five = FourLineBands(r, 5);
  // Five lines still give four bands, and the size is asserted first because the next line reads
  // index 3.
  ASSERT_EQ(five.size(), 4);
  EXPECT_TRUE(five[3].small);
}

TEST(SkinGeometry, TextColourOnFills) {
  struct Row {
    QColor text;
    bool light, enabled;
    QColor expected;
  };
  // Disabling keeps 30 percent of the text's own alpha: 255 becomes 76 and 200 becomes 60. The
  // dark replacement on a light fill is chosen independently, so both changes can apply to one
  // colour.
  const Row rows[] = {
      {QColor(255, 255, 255), false, true, QColor(255, 255, 255)},
      {QColor(255, 255, 255), false, false, QColor(255, 255, 255, 76)},
      {QColor(255, 255, 255), true, true, QColor(28, 30, 34)},       // white on the light press fill
      {QColor(240, 240, 240, 200), true, false, QColor(28, 30, 34, 60)},
      {QColor(20, 22, 26), true, true, QColor(20, 22, 26)},          // already dark: kept
  };
  for (const Row& r : rows) EXPECT_EQ(TextColourOn(r.text, r.light, r.enabled), r.expected) << r.text.name().toStdString();
}
