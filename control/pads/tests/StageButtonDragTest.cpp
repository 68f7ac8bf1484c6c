// The stage page's side panel under a finger: on the button panel a paused
// release settles on a whole row, a quick one flings and ends on a row as
// well; the information panel follows a finger that lands on one of its
// toggles, which a drag does not switch.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeLine>

#include "AppConfig.h"
#include "CustomControls.h"
#include "FormXYZ.h"
#include "InertiaScroll.h"
#include "PadLayouts.h"
#include "PadsFixture.h"

using namespace padstest;

namespace {

void Finger(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

// The same, at a point of the screen: the widget under the finger may move
// with the panel while the finger stays where it is.
void FingerAt(QWidget& w, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(w.mapFromGlobal(global)), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

class StageButtonDragTest : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    saved_ = g_appConfig;
    // Twenty rows of two buttons: far more than the panel shows.
    g_appConfig.xyzButton = QList<int>(kXyzButtonCount, 0);
    for (int i = 0; i < 40; ++i) g_appConfig.xyzButton[i] = XyzGridIndex(1 + i % 2, 1 + i / 2);
    g_appConfig.xyzPanelType = 2;
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(1024, 695);
    page.show();
    page.Retranslate(0);
    QApplication::processEvents();
    page.Inertia()->SetClock([this] { return now; }, [this] { now = 0; });
  }
  void TearDown() override {
    g_appConfig = saved_;
    PadsTest::TearDown();
  }
  AppConfig saved_;
  FormXYZ page;
  qint64 now = 0;
};

class StageInfoDragTest : public StageButtonDragTest {
 protected:
  void SetUp() override {
    StageButtonDragTest::SetUp();
    // The information panel is there for a body with a stage.
    link.mask = ACC_ZSTAGE | ACC_XYSTAGE;
    page.Retranslate(0);
    page.menuClicked(1);  // Information
    QApplication::processEvents();
  }
  QScrollArea* InfoScrollArea() { return page.findChild<QScrollArea*>(QStringLiteral("scrollInfoArea")); }
};

TEST_F(StageButtonDragTest, APausedReleaseSettlesOnTheNearestRow) {
  ASSERT_TRUE(page.ButtonScrollArea()->isVisible());
  QScrollBar* bar = page.ButtonScrollArea()->verticalScrollBar();
  const int pitch = page.ButtonPitch();
  ASSERT_GT(pitch, 1);
  ASSERT_GT(bar->maximum(), 3 * pitch);
  struct Case {
    int drag, settled;
  };
  // Half a row snaps back, one pixel more forward.
  const Case cases[] = {{pitch + 10, pitch}, {pitch / 2, 0}, {pitch / 2 + 1, pitch}, {-30, 0}, {2 * pitch - 3, 2 * pitch}};
  for (const Case& c : cases) {
    bar->setValue(0);
    now = 0;
    const QPoint start(page.ButtonScrollArea()->geometry().center());
    Finger(page, QEvent::MouseButtonPress, start, Qt::LeftButton);
    now = 100;
    Finger(page, QEvent::MouseMove, start - QPoint(0, c.drag), Qt::LeftButton);
    EXPECT_EQ(bar->value(), std::max(0, c.drag)) << "the panel follows the finger";
    now = 1200;
    Finger(page, QEvent::MouseButtonRelease, start - QPoint(0, c.drag), Qt::NoButton);
    page.effectScroll(1000000);  // the snap animation's last frame
    EXPECT_EQ(bar->value(), c.settled) << c.drag;
    EXPECT_EQ(page.iAreaDrag, 0) << c.drag;
  }
}

TEST_F(StageButtonDragTest, AFlingEndsOnARow) {
  QScrollBar* bar = page.ButtonScrollArea()->verticalScrollBar();
  const int pitch = page.ButtonPitch();
  const QPoint start(page.ButtonScrollArea()->geometry().center());
  Finger(page, QEvent::MouseButtonPress, start, Qt::LeftButton);
  for (int i = 1; i <= 4; ++i) {
    now = i * 20;
    Finger(page, QEvent::MouseMove, start - QPoint(0, i * 50), Qt::LeftButton);
  }
  now = 90;
  Finger(page, QEvent::MouseButtonRelease, start - QPoint(0, 210), Qt::NoButton);
  ASSERT_EQ(page.Inertia()->timeLine()->state(), QTimeLine::Running) << "a quick release flings";
  EXPECT_EQ(page.iAreaDrag, 0);
  const int end = page.Inertia()->timeLine()->endFrame();
  page.Inertia()->Stop();
  page.scrollInertia(end);
  EXPECT_GT(bar->value(), 210);
  EXPECT_TRUE(bar->value() % pitch == 0 || bar->value() == bar->maximum()) << bar->value();
}

// A finger that lands on a toggle and moves drags the panel, and the toggle
// keeps its setting; a finger that lands there and lifts switches it.
TEST_F(StageInfoDragTest, AFingerOnAToggleDragsThePanelWithoutSwitchingIt) {
  QScrollArea* area = InfoScrollArea();
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(area->isVisible());
  QScrollBar* bar = area->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 40) << "the panel is taller than its place";
  CustomPushButton* toggle = page.Toggle(1027);  // XY Indicator
  ASSERT_NE(toggle, nullptr);
  ASSERT_TRUE(toggle->isVisible());
  const bool relative = g_appConfig.xyRelative;
  const QPoint on = toggle->mapToGlobal(toggle->rect().center());

  // The widget under the finger gets the press and, holding the mouse, the moves.
  bar->setValue(0);
  FingerAt(*toggle, QEvent::MouseButtonPress, on, Qt::LeftButton);
  for (int i = 1; i <= 4; ++i) {
    now = 100 * i;
    FingerAt(*toggle, QEvent::MouseMove, on - QPoint(0, 10 * i), Qt::LeftButton);
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), 10 * i)) << "the panel follows the finger";
  }
  now = 1500;
  FingerAt(*toggle, QEvent::MouseButtonRelease, on - QPoint(0, 40), Qt::NoButton);
  EXPECT_EQ(bar->value(), std::min(bar->maximum(), 40));
  EXPECT_EQ(page.iAreaDrag, 0);
  EXPECT_EQ(g_appConfig.xyRelative, relative) << "a drag does not switch the toggle";
  EXPECT_FALSE(toggle->isDown());

  // A tap switches it.
  const int before = bar->value();
  const QPoint tapAt = toggle->mapToGlobal(toggle->rect().center());
  FingerAt(*toggle, QEvent::MouseButtonPress, tapAt, Qt::LeftButton);
  FingerAt(*toggle, QEvent::MouseButtonRelease, tapAt, Qt::NoButton);
  EXPECT_NE(g_appConfig.xyRelative, relative);
  EXPECT_EQ(bar->value(), before);
}

}  // namespace
