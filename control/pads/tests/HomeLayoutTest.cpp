// Grid placement, snapping, the check area and the custom sets of the home pad.
#include "HomeLayout.h"
#include "PadItems.h"
#include "PadsFixture.h"

using namespace pads;
using padstest::PadsTest;

namespace {
// Checks the home pad's grid arithmetic and its custom set functions on plain data, without
// building a page. A layout is a list with one grid index per item code, stored at code -
// kFirstItem, where 0 means not placed; the tens of an index give the column and the last digit
// the row, both counted from 1. Layout() builds such lists, PlaceButtons turns them into pixel
// positions and Spot() reads one position back. The custom set functions work directly on the
// caller's set list, selection and current layout, so the tests compare those variables after the
// call.
QList<int> Layout(std::initializer_list<std::pair<int, int>> placed) {
  QList<int> l(kRemoconButtonCount, 0);
  for (auto [code, index] : placed) l[code - kFirstItem] = index;
  return l;
}
// The reference points into p.spots, so p has to outlive it. When touched is false the spots are
// empty, so a test must check touched before it calls this.
const ButtonSpot& Spot(const GridPlacement& p, int code) { return p.spots[code - kFirstItem]; }
}  // namespace

TEST(HomeGrid, GridIndexRules) {
  GridMetrics m;  // 5 rows, 100 px buttons, gap 8, top 0
  const QList<int> layout = Layout({{5, 11}, {6, 23}, {7, 10}, {8, 16}, {9, 3}, {10, 0}, {11, 15}, {12, 31}});
  const GridPlacement p = PlaceButtons(layout, m, 540, 600);
  ASSERT_TRUE(p.touched);
  // H = 600 - 13; v = (587 - 500 - 0) / 4 = 21
  EXPECT_EQ(p.verticalGap, 21);
  EXPECT_TRUE(Spot(p, 5).visible);
  EXPECT_EQ(Spot(p, 5).pos, QPoint(0, 0));
  // Index 23 is column 2, row 3: x = (2 - 1) * (100 + 8) and y = (3 - 1) * (100 + 21).
  EXPECT_EQ(Spot(p, 6).pos, QPoint(108, 2 * 121));
  EXPECT_FALSE(Spot(p, 7).visible) << "row 0";
  // Index 16 asks for row 6 of a grid with five rows.
  EXPECT_FALSE(Spot(p, 8).visible) << "row above the rows";
  EXPECT_FALSE(Spot(p, 9).visible) << "column 0";
  EXPECT_FALSE(Spot(p, 10).visible) << "not placed";
  EXPECT_EQ(Spot(p, 11).pos, QPoint(0, 4 * 121));
  EXPECT_EQ(Spot(p, 12).pos, QPoint(216, 0));
  EXPECT_EQ(p.contentWidth, 540) << "the area is wider than the buttons";
  // Column 9 starts at 8 * 108 = 864 and is 100 wide, so the content grows to 964 although the
  // area is only 300.
  EXPECT_EQ(PlaceButtons(Layout({{5, 91}}), m, 300, 600).contentWidth, 8 * 108 + 100);
}

TEST(HomeGrid, ShortLayoutTouchesNothing) {
  GridMetrics m;
  const GridPlacement p = PlaceButtons(QList<int>(67, 11), m, 540, 600);
  EXPECT_FALSE(p.touched);
  EXPECT_TRUE(p.spots.isEmpty());
  EXPECT_EQ(p.contentWidth, 540);
  EXPECT_EQ(PlaceButtons({}, m, 50, 600).contentWidth, 100) << "at least one button wide";
}

TEST(HomeGrid, RowsOutsideTwoToNineAreClamped) {
  GridMetrics m;
  m.rows = 1;  // would divide by zero
  // The gap is divided by rows - 1, which the clamp to two rows keeps at 1. Index 12 is row 2 and
  // shows; 13 is row 3 and does not.
  const GridPlacement one = PlaceButtons(Layout({{5, 12}, {6, 13}}), m, 540, 600);
  EXPECT_TRUE(Spot(one, 5).visible) << "two rows at least";
  EXPECT_FALSE(Spot(one, 6).visible);
  m.rows = 12;  // a grid index holds one decimal digit of row
  // Index 19 is row 9, the last one possible. One further gives 20, which reads as column 2, row
  // 0, so a tenth row cannot be written.
  const GridPlacement many = PlaceButtons(Layout({{5, 19}, {6, 20}}), m, 540, 2000);
  EXPECT_TRUE(Spot(many, 5).visible);
  EXPECT_FALSE(Spot(many, 6).visible);
  EXPECT_EQ(ClampButtonRows(0), 2);
  EXPECT_EQ(ClampButtonRows(-5), 2);
  EXPECT_EQ(ClampButtonRows(5), 5);
  EXPECT_EQ(ClampButtonRows(10), 9);
}

TEST(HomeGrid, VerticalGapNeverBelowMinusSix) {
  GridMetrics m;
  // (400 - 13 - 500) / 4 would be about -28, so the lower limit of -6 applies. The limit grows
  // with the scale: -6 * 1.5 = -9 below.
  const GridPlacement p = PlaceButtons(Layout({{5, 12}}), m, 540, 400);
  EXPECT_EQ(p.verticalGap, -6);
  m.scale = 1.5f;
  EXPECT_EQ(PlaceButtons(Layout({{5, 12}}), m, 540, 400).verticalGap, -9);
}

TEST(HomeGrid, SnapScrollPosition) {
  GridMetrics m;
  const int p = ColumnPitch(m);
  ASSERT_EQ(p, 108);
  struct Case {
    int value, expected;
  };
  // The nearest column start wins and the exact middle goes down: 54 gives 0, 55 gives 108. The
  // limits come last: 900 is nearest to 8 * 108 = 864, which the maximum cuts to 800.
  const Case cases[] = {{0, 0}, {53, 0}, {54, 0}, {55, 108}, {107, 108}, {108, 108}, {162, 108}, {163, 216},
                        {900, 800}, {-10, 0}};
  for (const Case& c : cases) EXPECT_EQ(SnapScrollPosition(c.value, p, 0, 800), c.expected) << c.value;
  m.scale = 1.5f;
  EXPECT_EQ(ColumnPitch(m), 162);
}

TEST(HomeGrid, CheckAreaFillsRowsFromTheFirstCell) {
  QList<int> layout = Layout({{5, 11}, {6, 12}, {13, 31}, {16, 45}, {20, 52}});
  // Nosepiece, condenser, turret 1, light path, DIA shutter, EPI shutter.
  const uint64_t mask = (1ull << 3) | (1ull << 8) | (1ull << 4) | (1ull << 9) | (1ull << 11) | (1ull << 10);
  // Earlier cells of the items do not matter: 13 moves from 31 to 44. Six items fill 41 to 44 and
  // then 51 and 52, and not by item code, as 20 comes before 16.
  RebuildCheckArea(layout, 41, mask, 4);
  EXPECT_EQ(layout[5 - 5], 41);
  EXPECT_EQ(layout[6 - 5], 42);
  EXPECT_EQ(layout[7 - 5], 43);
  EXPECT_EQ(layout[13 - 5], 44);
  EXPECT_EQ(layout[20 - 5], 51) << "after row 4 the next column";
  EXPECT_EQ(layout[16 - 5], 52);
  // An empty mask takes every item out of the check area again.
  RebuildCheckArea(layout, 41, 0, 4);
  for (int g : layout) EXPECT_LT(g, 41);
}

TEST(HomeGrid, ModeAddsDifferingUnitsInFreeCells) {
  const QList<int> set = Layout({{5, 11}, {6, 12}});
  const QList<int> out = LayoutForMode(set, (1ull << 3) | (1ull << 11));
  EXPECT_EQ(out[0], 11) << "already placed";
  // Only that a free cell was found is checked, not which one.
  EXPECT_NE(out[16 - 5], 0);
  EXPECT_EQ(LayoutForMode(set, 0), set);
}

TEST(CustomSets, ListRowsMarkTheSelectedSet) {
  QList<PadLayout> sets(2);
  sets[0].name = "Fluo";
  sets[1].name = "DIC";
  auto rows = CustomSetRows(sets, -1, -1);
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].text, QString::fromUtf8("1. All (\u2713)"));
  EXPECT_EQ(rows[1].text, "2. Fluo");
  // A row's value is the index of its set, one less than the row number because row 0 is "All".
  EXPECT_EQ(rows[2].value, 1);
  // The tick in the text follows the selected set (1), while checked follows the set being edited
  // (0), so the two can sit on different rows.
  rows = CustomSetRows(sets, 1, 0);
  EXPECT_EQ(rows[2].text, QString::fromUtf8("3. DIC (\u2713)"));
  EXPECT_TRUE(rows[1].checked) << "the set being edited is the checked row";
  EXPECT_FALSE(rows[2].checked);
}

TEST_F(PadsTest, DeletingASetNeedsAnExplicitOk) {
  auto make = [] {
    QList<PadLayout> s(3);
    s[0].name = "A";
    s[1].name = "B";
    s[2].name = "C";
    return s;
  };
  QList<int> current(kRemoconButtonCount, 11);
  struct Case {
    int selected, edit, answer;
    bool deleted;
    int selectedAfter;
    QString remaining;
  };
  const Case cases[] = {
      {2, 2, 1024, true, -1, "AB"},      // the selected set: back to "All"
      {2, 0, 1024, true, 1, "BC"},       // an earlier set: the selection follows
      {0, 2, 1024, true, 0, "AB"},       // a later set
      {1, 1, 0x400000, false, 1, "ABC"},  // Cancel
      {1, 1, 0, false, 1, "ABC"},        // the box closed without a button
      {1, 1, 0x4000, false, 1, "ABC"},   // any other code
      {1, 3, 1024, false, 1, "ABC"},     // an index no longer there
      {1, -1, 1024, false, 1, "ABC"},
  };
  for (const Case& c : cases) {
    // Sets, selection and layout are made anew for each case, because AnswerDeleteSet changes all
    // three in place.
    QList<PadLayout> sets = make();
    int selected = c.selected;
    current = QList<int>(kRemoconButtonCount, 11);
    EXPECT_EQ(AnswerDeleteSet(sets, selected, c.edit, c.answer, current), c.deleted);
    EXPECT_EQ(selected, c.selectedAfter);
    QString names;
    for (const PadLayout& s : sets) names += s.name;
    EXPECT_EQ(names, c.remaining);
    // The list full of 11 is a marker: falling back to "All" must replace the current layout too,
    // not just the selection.
    if (c.selectedAfter == -1 && c.deleted) {
      EXPECT_NE(current, QList<int>(kRemoconButtonCount, 11));
    }
  }
}

TEST(CustomSets, ListButtonsFollowTheSelection) {
  struct Case {
    int value;
    bool any;
    int sets;
    bool edit, apply, add;
  };
  // "All" (-1) can be applied but not edited, and with no row chosen neither is possible. Add ends
  // at 20 sets: 19 still allow one more.
  const Case cases[] = {{-1, false, 0, false, false, true}, {-1, true, 3, false, true, true},
                        {2, true, 19, true, true, true},     {0, true, 20, true, true, false}};
  for (const Case& c : cases) {
    const SetListButtons b = SetListButtonStates(c.value, c.any, c.sets);
    EXPECT_EQ(b.edit, c.edit);
    EXPECT_EQ(b.apply, c.apply);
    EXPECT_EQ(b.add, c.add) << c.sets;
  }
}

TEST_F(PadsTest, ApplyingASetCopiesItsLayout) {
  QList<PadLayout> sets(2);
  sets[1].list = QList<int>(kRemoconButtonCount, 0);
  sets[1].list[0] = 11;
  int selected = -1;
  QList<int> current(kRemoconButtonCount, 0);
  ApplyCustomSet(sets, 1, selected, current);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(current, sets[1].list);
  ApplyCustomSet(sets, 5, selected, current);  // a set no longer there: "All"
  EXPECT_EQ(selected, -1);
  // The length matters because PlaceButtons places nothing from a list that is too short.
  EXPECT_EQ(current.size(), kRemoconButtonCount);
}
