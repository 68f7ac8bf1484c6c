// The start-up splash: what it keeps and where it puts things; drawn offscreen.
#include <gtest/gtest.h>

#include "DesignWidgets.h"
#include <QScrollArea>
#include <QSignalSpy>

#include "DialogSplash.h"
#include "Startup.h"

namespace {

// Drives the start-up dialog directly, with no parent window, and checks its progress state, its
// list of rows and its button layout through its own methods and its named child widgets. The
// layout depends on two globals, so the fixture sets both to fixed values before each test and
// restores them afterwards; a test may then change them freely. Tests that check geometry resize
// and show the dialog, then call LayoutButtons, before they read positions.
class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedScreen = g_iScreenType;
    savedScale = UiScale;
    g_iScreenType = 0;
    UiScale = 1.0f;
  }
  void TearDown() override {
    g_iScreenType = savedScreen;
    UiScale = savedScale;
  }
  int savedScreen = 0;
  float savedScale = 1.0f;
};

// The two arguments are judged separately: 1.5 leaves the progress at 0.25 while its text is
// taken, and an empty text leaves "Searching" while 0.5 is taken.
TEST_F(SplashTest, ProgressTakesOnlyValidValuesAndNonEmptyTexts) {
  DialogSplash splash(nullptr);
  splash.SetProgress(0.25, QStringLiteral("Connecting"));
  splash.SetProgress(1.5, QStringLiteral("Searching"));
  EXPECT_DOUBLE_EQ(splash.Progress(), 0.25);
  EXPECT_EQ(splash.Message(), QStringLiteral("Searching"));
  splash.SetProgress(0.5, QString());
  EXPECT_DOUBLE_EQ(splash.Progress(), 0.5);
  EXPECT_EQ(splash.Message(), QStringLiteral("Searching"));
  splash.SetProgress(-1.0, QStringLiteral("Connection failure."));
  EXPECT_DOUBLE_EQ(splash.Progress(), 0.5);
}

TEST_F(SplashTest, FirstRowIsSelectedAndRowsStackAtTheirPitch) {
  DialogSplash splash(nullptr);
  splash.resize(1024, 695);
  splash.show();
  splash.LayoutButtons();
  auto* ok = splash.findChild<DesignButton*>(QStringLiteral("okButton"));
  auto* scroll = splash.findChild<QScrollArea*>(QStringLiteral("scrollMicList"));
  ASSERT_TRUE(ok && scroll);
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_FALSE(scroll->isVisible());
  splash.AddMicList(QStringLiteral("192.168.0.10(Ka7-E)"));
  EXPECT_EQ(splash.SelectedRow(), 0);
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_TRUE(scroll->isVisible());
  splash.AddMicList(QStringLiteral("192.168.0.11(Ka7-A)"));
  splash.AddMicList(QStringLiteral("192.168.0.12(Ka7-A)"));
  auto* third = splash.findChild<DesignButton*>(QStringLiteral("MicList2"));
  ASSERT_NE(third, nullptr);
  // At scale 1 the pitch is 51, so the row with index 2 starts at y = 102.
  EXPECT_EQ(third->y(), 2 * (48 + 3));
  splash.micListClicked(2);
  EXPECT_EQ(splash.SelectedRow(), 2);
  EXPECT_TRUE(third->checked);
  EXPECT_FALSE(splash.findChild<DesignButton*>(QStringLiteral("MicList0"))->checked);
  splash.SetMicListText(1, QStringLiteral("192.168.0.11(Lab 2)"));
  splash.SetMicListText(7, QStringLiteral("past the end"));  // ignored
  EXPECT_EQ(splash.MicTexts().at(1), QStringLiteral("192.168.0.11(Lab 2)"));
  EXPECT_EQ(splash.RowCount(), 3);
  // The rows must be gone from findChild as soon as this returns, with no event loop run in
  // between; don't use `third` after it.
  splash.HideMicList();
  EXPECT_EQ(splash.RowCount(), 0);
  EXPECT_EQ(splash.SelectedRow(), -1);
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_EQ(splash.findChild<DesignButton*>(QStringLiteral("MicList0")), nullptr);
}

TEST_F(SplashTest, CancelAndDoubleClickCloseForTheUser) {
  DialogSplash splash(nullptr);
  QSignalSpy spy(&splash, &DialogSplash::clicked);
  splash.show();
  splash.onCancel();
  EXPECT_TRUE(splash.ClosedByUser());
  EXPECT_FALSE(splash.isVisible());
  splash.onOK();
  // Stops the test before at() could index a signal that never came.
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
  EXPECT_EQ(spy.at(1).at(0).toInt(), 1);
  splash.HideMicList();
  EXPECT_FALSE(splash.ClosedByUser());
}

TEST_F(SplashTest, PhoneLayoutHasNoOkAndCancelAtTheRightEdge) {
  g_iScreenType = 2;
  DialogSplash splash(nullptr);
  splash.resize(684, 388);
  // A child of a hidden dialog is never visible, so without this the check on OK would pass
  // whatever the layout did.
  splash.show();
  splash.LayoutButtons();
  auto* ok = splash.findChild<DesignButton*>(QStringLiteral("okButton"));
  auto* cancel = splash.findChild<DesignButton*>(QStringLiteral("cancelButton"));
  EXPECT_FALSE(ok->isVisible());
  // Works out to x = 515, y = 307.
  EXPECT_EQ(cancel->geometry(), QRect(684 - 25 - 144, 388 - 25 - 48 - 8, 144, 48));
}

}  // namespace
