// Custom skin widgets: presets, segments, state images, the ripple and hits by kind.
#include "CustomKinds.h"
#include "DesignCustom.h"
#include "ToolkitTestEnv.h"

#include <QPainter>
#include <QTimeLine>
#include <QSignalSpy>

#include <gtest/gtest.h>

// Exercises the custom skin widgets on two levels: the geometry and animation functions in the
// custom namespace on plain numbers, then DesignCustom itself. SetCustomKind comes first for a
// widget, since it applies the presets that the later steps use or replace. A segment selector
// gets its cell rectangles from Draw, so it must be painted once before a touch can find a
// segment. Touches go through DesignManage in form coordinates, as they do for the other skin
// widgets.
TEST(CustomKinds, SegmentLayoutByRows) {
  // Three texts on two rows: 3 / 2 = 1, plus 1 for the remainder, so two columns.
  const QList<QRect> two = custom::SegmentCells(3, 2, 300, 99, 1.0);
  ASSERT_EQ(two.size(), 3);
  EXPECT_EQ(two[0], QRect(0, 0, 96, 48));  // width capped at twice the height
  // A cell starts at the previous one's left + width - 1 + 3, here 96 - 1 + 3 = 98. Rows follow
  // the same step: 48 - 1 + 3 = 50.
  EXPECT_EQ(two[1], QRect(98, 0, 96, 48));
  EXPECT_EQ(two[2], QRect(0, 50, 96, 48));
  const QList<QRect> one = custom::SegmentCells(3, 1, 300, 48, 1.0);
  EXPECT_EQ(one[0], QRect(0, 0, 96, 48));
  EXPECT_EQ(one[2].left(), 2 * (96 - 1 + 3));
  const QList<QRect> wide = custom::SegmentCells(4, 1, 200, 100, 1.0);
  // Four cells have three gaps of 3, so 191 / 4 gives 47, well below the cap of 200.
  EXPECT_EQ(wide[0].width(), (200 - 9) / 4);
  // No texts or no rows: nothing to lay out, and no division by zero.
  EXPECT_TRUE(custom::SegmentCells(0, 1, 300, 48, 1.0).isEmpty());
  EXPECT_TRUE(custom::SegmentCells(3, 0, 300, 48, 1.0).isEmpty());
  EXPECT_TRUE(custom::SegmentCells(3, -2, 300, 48, 1.0).isEmpty());
  // More rows than texts: one column.
  EXPECT_EQ(custom::SegmentCells(2, 3, 100, 150, 1.0).size(), 2);
}

TEST(CustomKinds, RippleFrames) {
  struct Row {
    int frame;
    double radius, opacity;
  };
  // Frame 3 mixes 80 % of one key pair with 20 % of the next: radius (0.64 + 0.18) x 55 = 45.1 and
  // opacity 0.48 + 0.06 = 0.54. Frame 5 lies exactly on that next pair.
  const Row rows[] = {{0, 0.75 * 55, 1.0}, {3, (0.8 * 0.8 + 0.9 * 0.2) * 55, 0.6 * 0.8 + 0.3 * 0.2},
                      {5, 0.9 * 55, 0.3},  {8, 55, 0.1 * 0.8}};
  for (const Row& r : rows) {
    const custom::RippleFrame f = custom::EffectCircleFrame(r.frame, 10);
    EXPECT_FALSE(f.hidden);
    EXPECT_NEAR(f.radiusUnits, r.radius, 1e-9) << r.frame;
    EXPECT_NEAR(f.opacity, r.opacity, 1e-9) << r.frame;
  }
  EXPECT_TRUE(custom::EffectCircleFrame(10, 10).hidden);
}

TEST(CustomKinds, ListHeightAndBadgePlacement) {
  EXPECT_EQ(custom::ListHeight(2, 48, 1.0), 99);
  // The row height is passed in as it is; only the gap of 3 is scaled, and 4.5 is cut to 4.
  EXPECT_EQ(custom::ListHeight(3, 48, 1.5), 3 * 48 + 2 * 4);
  // 34 is Qt::AlignRight | Qt::AlignTop: x = 100 - 28 - 2 = 70 and y = 2. Without flags the badge
  // is centred: (100 - 28) / 2 = 36 and (60 - 28) / 2 = 16.
  EXPECT_EQ(custom::ErrorBadgeRect(100, 60, 34, 1.0), QRect(70, 2, 28, 28));
  EXPECT_EQ(custom::ErrorBadgeRect(100, 60, 1 | 64, 1.0), QRect(2, 30, 28, 28));
  EXPECT_EQ(custom::ErrorBadgeRect(100, 60, 0, 1.0), QRect(36, 16, 28, 28));
}

TEST(DesignCustom, PresetsAreScaledPerLength) {
  ScopedUiScale scale(1.5f);
  DesignCustom c;
  c.SetCustomKind(5);
  EXPECT_EQ(c.size(), QSize(150, 150));
  EXPECT_EQ(c.imageRect, QRect(21, 42, 108, 54));
  EXPECT_EQ(c.textRect, QRect(4, 105, 141, 27));
  EXPECT_EQ(c.fontPixelSize, 14);
  EXPECT_EQ(c.textColor, QColor(255, 255, 255));
  DesignCustom tab;
  tab.SetCustomKind(15);
  EXPECT_EQ(tab.textFlags, 0x81);
  DesignCustom plain;
  // A kind without presets must leave alone what the owner has set before.
  plain.textFlags = 0x44;
  plain.SetCustomKind(34);  // no presets
  EXPECT_EQ(plain.textFlags, 0x44);
  EXPECT_FALSE(plain.passive);
  DesignCustom sep;
  sep.SetCustomKind(2);
  EXPECT_TRUE(sep.passive);
}

TEST(DesignCustom, StateImagesByIndex) {
  DesignCustom c;
  // The three widths differ so that the width alone tells which image is in use.
  QImage a(1, 1, QImage::Format_ARGB32), b(2, 2, QImage::Format_ARGB32), d(3, 3, QImage::Format_ARGB32);
  c.SetStateImages(a, b, d);
  EXPECT_EQ(c.stateIndex, 0);
  EXPECT_EQ(c.image.width(), 1);
  c.SetStateIndex(1);
  EXPECT_EQ(c.image.width(), 3);  // the third image
  c.SetStateIndex(2);
  EXPECT_EQ(c.image.width(), 2);  // the second image
  // An index without an image of its own is still stored, but the picture stays the one shown
  // before.
  c.SetStateIndex(7);
  EXPECT_EQ(c.stateIndex, 7);
  EXPECT_EQ(c.image.width(), 2);
  DesignCustom missing;
  missing.SetStateImages(a, QImage(), d);
  missing.SetStateIndex(2);
  EXPECT_EQ(missing.image.width(), 1);  // keeps its image
  EXPECT_TRUE(missing.imageLoaded);
}

TEST(DesignCustom, RippleRunsOnlyOnThePicture) {
  DesignCustom other;
  other.SetCustomKind(5);
  other.StartRipple(1, 50, 50);  // ignored
  EXPECT_EQ(other.rippleRadius, 0);
  DesignCustom pic;
  pic.resize(200, 100);
  pic.SetCustomKind(12);
  ASSERT_NE(pic.timeLine, nullptr);
  EXPECT_EQ(pic.timeLine->duration(), 1200);
  EXPECT_EQ(pic.timeLine->endFrame(), 10);
  EXPECT_TRUE(pic.passive);
  // The centre is given in percent of the widget: 25 % of 200 and 50 % of 100 both give 50. The
  // radius is that of frame 0 at once, 0.75 x 55 = 41.25 cut to 41.
  pic.StartRipple(2, 25.0, 50.0);
  EXPECT_EQ(pic.rippleCenter, QPoint(50, 50));
  EXPECT_EQ(pic.rippleRadius, 41);
  EXPECT_EQ(pic.timeLine->loopCount(), 3);
  // Frames are fed in by hand, so the test does not wait for the time line.
  pic.effectCircle(5);
  EXPECT_EQ(pic.rippleRadius, static_cast<int>(static_cast<float>(0.9 * 55)));
  EXPECT_NEAR(pic.rippleOpacity, 0.3, 1e-9);
  pic.effectCircle(10);
  EXPECT_EQ(pic.rippleRadius, 0);
  EXPECT_EQ(pic.rippleOpacity, 0.0);
  pic.timeLine->stop();
}

namespace {
// A shown form with a three-segment selector at (10, 10), the third segment disabled. Members are
// destroyed in reverse order, so the manager goes before the form that is the parent of its
// widgets.
class SegmentForm : public ::testing::Test {
 protected:
  void SetUp() override {
    form.resize(400, 200);
    form.show();
    seg = static_cast<DesignCustom*>(manage.Create(&form, 0x4000000000000000ULL, "Seg", nullptr));
    seg->SetCustomKind(14);
    seg->setGeometry(10, 10, 300, 48);
    seg->segmentTexts = {"A", "B", "C"};
    seg->segmentEnabled = {true, true, false};
    seg->segmentValues = {1, 2, 3};
    QImage canvas(300, 48, QImage::Format_ARGB32);
    QPainter p(&canvas);
    seg->Draw(&p);  // the paint lays out the segments
  }
  // Takes two points so that a test can press one segment and release on another.
  void Tap(QPoint down, QPoint up) {
    manage.MousePress(down);
    manage.MouseRelease(up);
  }
  QWidget form;
  DesignManage manage;
  DesignCustom* seg = nullptr;
};
}  // namespace

TEST_F(SegmentForm, SelectionSignalsBeforeTheClick) {
  QStringList order;
  int before = -2;
  // Receivers of PreSelectChanged still see the old selection in the widget and get it as the
  // argument; by the time clicked arrives the new one is stored.
  QObject::connect(seg, &DesignCustom::PreSelectChanged, [&](int b) {
    order << "pre";
    before = b;
    EXPECT_EQ(seg->selectedSegment, 0);
  });
  QObject::connect(seg, &DesignButton::clicked, [&] {
    order << "clicked";
    EXPECT_EQ(seg->selectedSegment, 1);
  });
  // SegmentAt takes form coordinates: 113 less the widget's 10 is 103, inside the second cell,
  // which starts at 98.
  EXPECT_EQ(seg->SegmentAt(QPoint(10 + 98 + 5, 20)), 1);
  Tap(QPoint(10 + 98 + 5, 20), QPoint(10 + 98 + 5, 20));
  EXPECT_EQ(order, QStringList({"pre", "clicked"}));
  EXPECT_EQ(before, 0);
  EXPECT_EQ(seg->selectedSegment, 1);
}

TEST_F(SegmentForm, NoSelectionWithoutAChangeOrOnADisabledSegment) {
  QSignalSpy pre(seg, &DesignCustom::PreSelectChanged);
  Tap(QPoint(15, 20), QPoint(15, 20));  // already selected
  Tap(QPoint(15, 20), QPoint(120, 20)); // released on another segment than the pressed one
  // x 220 is 210 inside the widget, and the third cell starts at 196.
  Tap(QPoint(220, 20), QPoint(220, 20));  // disabled segment
  EXPECT_EQ(pre.count(), 0);
  EXPECT_EQ(seg->selectedSegment, 0);
  seg->setEnabled(false);
  EXPECT_EQ(seg->SegmentAt(QPoint(120, 20)), -1);
}

TEST(DesignCustom, EmptySelectorPaintsNothingAndFindsNoSegment) {
  DesignCustom c;
  c.SetCustomKind(14);
  c.resize(200, 48);
  c.rows = 0;
  c.segmentTexts = {"A"};
  QImage canvas(200, 48, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  {
    // The block ends the painter before the next one starts, as an image can be painted by only
    // one QPainter at a time.
    QPainter p(&canvas);
    c.Draw(&p);
  }
  EXPECT_TRUE(c.segmentRects.isEmpty());
  c.rows = 1;
  c.segmentTexts.clear();
  {
    QPainter p(&canvas);
    c.Draw(&p);
  }
  EXPECT_TRUE(c.segmentRects.isEmpty());
  EXPECT_EQ(c.SegmentAt(QPoint(5, 5)), -1);
}

TEST(DesignCustom, KindsWithoutTouchIgnoreThem) {
  QWidget form;
  form.resize(300, 300);
  form.show();
  DesignManage manage;
  for (int kind : {4, 9, 10, 13, 20, 21, 33, 34, 0}) {
    auto* c = static_cast<DesignCustom*>(manage.Create(&form, 0x4000000000000000ULL, "K", nullptr));
    c->SetCustomKind(kind);
    c->setGeometry(0, 0, 100, 100);
    QSignalSpy clicks(c, &DesignButton::clicked);
    EXPECT_FALSE(manage.MousePress(QPoint(5, 5))) << kind;
    EXPECT_FALSE(manage.MouseRelease(QPoint(5, 5))) << kind;
    EXPECT_EQ(clicks.count(), 0);
    // Removes this round's widget, so that the next kind is alone at the same place.
    manage.Clear();
  }
  // The counter-check: the same press and release on a kind that takes touches does click. Its
  // size comes from the preset, so it is only moved.
  auto* pad = static_cast<DesignCustom*>(manage.Create(&form, 0x4000000000000000ULL, "Pad", nullptr));
  pad->SetCustomKind(5);
  pad->move(0, 0);
  QSignalSpy clicks(pad, &DesignButton::clicked);
  manage.MousePress(QPoint(5, 5));
  manage.MouseRelease(QPoint(5, 5));
  EXPECT_EQ(clicks.count(), 1);
}

TEST(DesignCustom, FrameGivesAnEmptyTextRectItsInnerArea) {
  DesignCustom c;
  c.SetCustomKind(19);
  c.resize(120, 60);
  QImage canvas(120, 60, QImage::Format_ARGB32);
  QPainter p(&canvas);
  c.Draw(&p);
  // 12 px on each side leave 120 - 24 = 96 by 60 - 24 = 36.
  EXPECT_EQ(c.textRect, QRect(12, 12, 96, 36));  // 24-pixel corner slices shown at 12
  c.textRect = QRect(1, 2, 3, 4);
  c.Draw(&p);
  EXPECT_EQ(c.textRect, QRect(1, 2, 3, 4));  // an owner's rectangle stays
}
