// The stage page's button panel under a finger: a paused release settles on a
// whole row, a quick one flings and ends on a row as well.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeLine>

#include "AppConfig.h"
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

}  // namespace
