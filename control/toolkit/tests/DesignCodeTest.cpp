// Design-code fields and the touch rules of a skin button, without a window.
#include "DesignCode.h"

#include <gtest/gtest.h>

using namespace design;

// Checks the value logic beneath the skin widgets: splitting a 64-bit code into fields and joining
// them again, the rules for press, move and release, and the clipping of a scrolled widget. One
// ButtonTouchState passed through Press, Move and Release carries the gesture, so each case starts
// from a fresh state and makes its calls in that order. Each call returns its effects in a
// TouchOutcome, while pressed, down and checked are read back from the state.
TEST(DesignCode, FieldsOfCodesInUse) {
  struct Row {
    DesignCode code;
    int cls, behaviour;
    uint32_t look, layout, painter;
  };
  // From the top bit down, a code holds 4 bits of class, 8 of behaviour, 20 of look, 16 of layout
  // and 16 of painter. For example, 0x2010000400100040 splits into 2, 01, 00004, 0010 and 0040.
  const Row rows[] = {
      {0x1000000000000001ULL, 1, 0, 0, 0, 0x0001},
      {0x1000008000000004ULL, 1, 0, 0x00080, 0, 0x0004},
      {0x2010000400100040ULL, 2, 0x01, 0x00004, 0x0010, 0x0040},
      {0x2018040000001000ULL, 2, 0x01, 0x80400, 0, 0x1000},
      {0x2020500000000200ULL, 2, 0x02, 0x05000, 0, 0x0200},
      {0x2040001000100040ULL, 2, 0x04, 0x00010, 0x0010, 0x0040},
      {0x2080a00000000100ULL, 2, 0x08, 0x0a000, 0, 0x0100},
      {0x2080008000020004ULL, 2, 0x08, 0x00080, 0x0002, 0x0004},
      {0x4000000000000000ULL, 4, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.code);
    EXPECT_EQ(ClassOf(r.code), r.cls);
    EXPECT_EQ(BehaviourOf(r.code), r.behaviour);
    EXPECT_EQ(LookOf(r.code), r.look);
    EXPECT_EQ(LayoutOf(r.code), r.layout);
    EXPECT_EQ(PainterOf(r.code), r.painter);
    // Joining the fields must give back the same code, so a bit that no field covers would show up
    // here.
    EXPECT_EQ(Make(r.cls, r.behaviour, r.look, r.layout, r.painter), r.code);
  }
}

namespace {
struct ClickRow {
  const char* name;
  int behaviour;
  bool checkedBefore;
  bool pressTaken;  // the press shows a press look (pressed set)
  bool clicked;
  bool checkedAfter;
};
}  // namespace

// A press and release in place, by behaviour and starting check state.
TEST(ButtonTouch, PressAndReleaseInPlaceByBehaviour) {
  // Only an already checked latch refuses the press look and the click, which keeps it checked.
  // Push, focus and plain buttons end unchecked even when they start checked.
  const ClickRow rows[] = {
      {"push", kClickPush, false, true, true, false},
      {"push checked", kClickPush, true, true, true, false},
      {"latch", kClickLatch, false, true, true, true},
      {"latch checked", kClickLatch, true, false, false, true},
      {"select checked", kClickSelect, true, true, true, true},
      {"toggle off", kClickToggle, false, true, true, true},
      {"toggle on", kClickToggle, true, true, true, false},
      {"focus", kClickFocus, true, true, true, false},
      {"plain", 0, true, true, true, false},
  };
  for (const ClickRow& r : rows) {
    SCOPED_TRACE(r.name);
    ButtonTouchState s;
    s.checked = r.checkedBefore;
    const TouchOutcome press = ButtonTouch::Press(s, r.behaviour, true, true, QPoint(10, 10));
    // The point counts as taken even where pressed stays false, as for the checked latch.
    EXPECT_TRUE(press.taken);
    EXPECT_EQ(s.pressed, r.pressTaken);
    EXPECT_EQ(press.focused, r.behaviour == kClickFocus);
    const TouchOutcome release = ButtonTouch::Release(s, r.behaviour, true, true, false);
    EXPECT_EQ(release.clicked, r.clicked);
    EXPECT_EQ(s.checked, r.checkedAfter);
    EXPECT_FALSE(s.pressed);
    EXPECT_FALSE(s.down);
  }
}

TEST(ButtonTouch, DragOfTheCancelDistanceCancelsUnlessCover) {
  struct Row {
    float scale;
    int distance;
    uint32_t painter;
    bool clicks;
  };
  // The limit is 25 times the scale, cut to a whole number, and reaching it cancels: at 1.5 it is
  // 37, so 36 still clicks and 37 does not. The cover bit lifts the limit, also when combined with
  // another painter bit.
  const Row rows[] = {
      {1.0f, 24, kPaintNine, true},  {1.0f, 25, kPaintNine, false}, {1.5f, 36, kPaintNine, true},
      {1.5f, 37, kPaintNine, false}, {1.0f, 40, kPaintCover, true},  {1.5f, 37, kPaintCover | kPaintNine, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.scale << " " << r.distance << " " << r.painter);
    ButtonTouchState s;
    ButtonTouch::Press(s, kClickPush, true, true, QPoint(100, 100));
    ButtonTouch::Move(s, kClickPush, r.painter, true, true, QPoint(100 + r.distance, 100), r.scale);
    EXPECT_EQ(ButtonTouch::Release(s, kClickPush, true, true, false).clicked, r.clicks);
  }
  EXPECT_EQ(ButtonTouch::CancelDistance(1.5), 37);
}

TEST(ButtonTouch, DiagonalDragComparesSquaredDistance) {
  ButtonTouchState s;
  ButtonTouch::Press(s, kClickPush, true, true, QPoint(50, 50));
  // 225 + 400 = 625 = 25 squared, so the limit is reached although neither axis alone moved 25.
  ButtonTouch::Move(s, kClickPush, kPaintNine, true, true, QPoint(65, 70), 1.0);  // 15,20 -> exactly 25
  EXPECT_FALSE(s.pressed);
  ButtonTouchState t;
  ButtonTouch::Press(t, kClickPush, true, true, QPoint(50, 50));
  // 196 + 400 = 596 stays below 625; adding the two distances instead would give 34 and cancel
  // wrongly.
  ButtonTouch::Move(t, kClickPush, kPaintNine, true, true, QPoint(64, 70), 1.0);  // 14,20 -> 24.4
  EXPECT_TRUE(t.pressed);
}

TEST(ButtonTouch, LeavingAndComingBackCancelsThePress) {
  ButtonTouchState s;
  ButtonTouch::Press(s, kClickPush, true, true, QPoint(5, 5));
  // The cover painter has no distance limit, so only leaving the button can cancel here. Coming
  // back to within 1 px of the press must not arm it again.
  ButtonTouch::Move(s, kClickPush, kPaintCover, true, false, QPoint(500, 5), 1.0);
  ButtonTouch::Move(s, kClickPush, kPaintCover, true, true, QPoint(6, 5), 1.0);
  EXPECT_FALSE(s.down);
  EXPECT_FALSE(ButtonTouch::Release(s, kClickPush, true, true, false).clicked);
}

TEST(ButtonTouch, FocusBehaviourFollowsTheFinger) {
  ButtonTouchState s;
  // A finger moved onto a focus button while down emits focused() and sets down.
  const TouchOutcome onto = ButtonTouch::Move(s, kClickFocus, kPaintNine, true, true, QPoint(3, 3), 1.0);
  EXPECT_TRUE(onto.focused);
  EXPECT_TRUE(s.down);
  EXPECT_FALSE(s.pressed);
  // A release with only down set still clicks for the focus behaviour, not for a push.
  EXPECT_TRUE(ButtonTouch::Release(s, kClickFocus, true, true, true).clicked);
  ButtonTouchState p;
  p.down = true;
  EXPECT_FALSE(ButtonTouch::Release(p, kClickPush, true, true, false).clicked);
}

TEST(ButtonTouch, DisabledButtonTakesThePointButDoesNothing) {
  ButtonTouchState s;
  // Taken without pressed or repaint: a disabled button uses up the point but shows no reaction.
  const TouchOutcome out = ButtonTouch::Press(s, kClickPush, false, true, QPoint(1, 1));
  EXPECT_TRUE(out.taken);
  EXPECT_FALSE(s.pressed);
  EXPECT_FALSE(out.repaint);
}

TEST(HitRectangle, ScrolledWidgetIsClippedToTheViewport) {
  // A 100 px high row scrolled half out of a viewport at the form's (10, 20) with a 1 px frame.
  ScrollAreaView view{QRect(10, 20, 300, 202), 1, 0, 50};
  // The frame moves the viewport's origin to (11, 21). Scrolled by 50, the row spans y -29 to 70
  // on the form, and clipping at 21 leaves 50 px.
  const QRect hit = HitRectangle(QRect(0, 0, 280, 100), &view);
  EXPECT_EQ(hit, QRect(11, 21, 280, 50));
  EXPECT_FALSE(hit.contains(QPoint(50, 20)));
  EXPECT_TRUE(hit.contains(QPoint(50, 21)));
  EXPECT_EQ(HitRectangle(QRect(5, 6, 7, 8), nullptr), QRect(5, 6, 7, 8));
}
