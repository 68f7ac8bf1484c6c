// The branch-unit, LED illuminator, epi LED and fibre light popups on the
// offscreen platform: taps on their real buttons become the requests and
// command texts the recording send service sees, or change the mirror
// offline, and the rows follow the mirror.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "AccessoryMask.h"
#include "AppConfig.h"
#include "DesignCustom.h"
#include "MaskBit.h"
#include "PadsFixture.h"
#include "QmcRecords.h"
#include "UnitPopups.h"

namespace {

using padstest::PadsTest;
using ka7::Bit;

// A tap on a skin widget of a popup, as a finger gives it: pressed and
// released at its centre, through the popup's own hit testing.
bool Tap(DialogBase& popup, const QString& name) {
  DesignBase* w = popup.design.find(name);
  // A missing or hidden widget gives false, a disabled one still gives true. A tap that a disabled
  // button swallows therefore shows only in what the sender recorded or in the mirror.
  if (!w || !w->isVisible()) return false;
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
  return true;
}

// Shared ground of the popup tests. The configuration and the screen type are globals, so both are
// saved before a test changes them and put back afterwards; otherwise a phone layout or another
// ignore type would leak into the tests that follow.
class UnitPopups : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    saved_ = g_appConfig;
    screen_ = g_iScreenType;
    g_iScreenType = 0;
    // Type 1 with 1000 ms is a window that ends by time alone. The illuminator tests rely on it
    // when they add 1000 to their clock between taps.
    g_appConfig.brisaOpeIgnoreType = 1;
    g_appConfig.brisaOpeIgnoreMsec = 1000;
  }
  void TearDown() override {
    g_appConfig = saved_;
    g_iScreenType = screen_;
    PadsTest::TearDown();
  }
  template <typename Popup>
  void Show(Popup& popup, int code, const QStringList& buttons) {
    // The popup counts as visible to Qt without a window appearing, which Tap needs, since it
    // refuses hidden widgets.
    popup.setAttribute(Qt::WA_DontShowOnScreen);
    popup.SetButtonTexts(buttons);
    popup.Layout(code);
    popup.show();
  }
  AppConfig saved_;
  int screen_ = 0;
};

// On the phone layout four rows do not fit the popups: the scroll bar shows,
// and every button stays clear of it, wholly inside what the area shows.
TEST_F(UnitPopups, OnThePhoneLayoutTheScrollBarLeavesTheButtonsClear) {
  g_iScreenType = 2;
  // An ASSERT in this lambda leaves just the lambda, so a failure on the first popup does not keep
  // the second from being checked. The trace tells which of the two failed.
  auto check = [](DialogScroll& popup, const char* what) {
    SCOPED_TRACE(what);
    // The scroll area settles its range and the visibility of its bar while events are handled, so
    // the geometry is read after that.
    QApplication::processEvents();
    ASSERT_NE(popup.scrollArea, nullptr);
    // If the rows fitted, no bar would take up width and the comparisons below would pass without
    // proving anything.
    ASSERT_TRUE(popup.scrollArea->verticalScrollBar()->isVisible()) << "the rows fit: nothing to check";
    const QWidget* shown = popup.scrollArea->viewport();
    for (int n = 1; n <= 4; ++n)
      for (const char* name : {"buttonDown", "buttonUp", "buttonON"}) {
        const DesignBase* b = popup.design.find(QString::fromLatin1(name) + QString::number(n));
        ASSERT_NE(b, nullptr) << name << n;
        // The viewport is the area without the scroll bar, so a button's place is measured in its
        // coordinates. right() is inclusive, hence the limit of width - 1.
        const QRect at(b->mapTo(shown, QPoint(0, 0)), b->size());
        EXPECT_LE(at.right(), shown->width() - 1) << name << n << " runs under the scroll bar";
        EXPECT_GE(at.left(), 0) << name << n;
      }
  };
  DialogEpiLed epiLed;
  Show(epiLed, 22, {"Cancel", "OK"});
  check(epiLed, "epi LED");
  DialogBrisa illuminator;
  Show(illuminator, 72, {"Cancel", "OK"});
  check(illuminator, "LED illuminator");
}

// ---------------------------------------------------------------- LED illuminator

class BrisaPopup : public UnitPopups {
 protected:
  // Channels start switched off at levels 10, 20, 30 and 40. As the levels differ, a request that
  // mixes up two channels shows in the numbers, and a level a test did not touch is easy to tell.
  void SetUp() override {
    UnitPopups::SetUp();
    for (int i = 0; i < 4; ++i) {
      g_sData.iBrisaSwitch[i] = 0;
      g_sData.iBrisaPos[i] = 10 * (i + 1);
    }
    // The clock is replaced before any tap, so the ignore window follows now and no test has to
    // sleep.
    dialog.ignore.SetClock([this] { return now; });
    Show(dialog, 72, {"Cancel", "OK"});
  }
  // Declared ahead of the dialog because the dialog's clock reads it: members are destroyed in
  // reverse order, so the dialog goes first.
  qint64 now = 10000;
  DialogBrisa dialog;
};

TEST_F(BrisaPopup, SyncModeShowsOneRowThatDrivesAllFourChannels) {
  // 0 is Sync mode, 1 is Async. The popup takes the mode over in UpdateData, so a change of the
  // setting must be followed by that call.
  g_sDedicated.iSet1238 = 0;
  dialog.UpdateData();
  EXPECT_TRUE(dialog.design.find("buttonON1")->isVisible());
  for (int n = 2; n <= 4; ++n) EXPECT_FALSE(dialog.design.find(QStringLiteral("buttonON%1").arg(n))->isVisible()) << n;
  EXPECT_FALSE(dialog.design.find("check1")->isVisible()) << "no links in Sync mode";
  ASSERT_TRUE(Tap(dialog, "buttonON1"));
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(43));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sender.data[0].iBrisaSwitch[i], 1) << i;
  EXPECT_FALSE(sender.drop[0]) << "the illuminator's requests skip the busy check";
  // The switch request has armed the ignore window, so the clock must move a full second before
  // the next tap counts.
  now += 1000;
  ASSERT_TRUE(Tap(dialog, "buttonUp1"));
  ASSERT_EQ(sender.data.size(), 2);
  EXPECT_EQ(sender.data[1].uiDataUsageMask, Bit(42));
  // The shared row starts from channel 1's level: 10 + 1 = 11 goes to all four, although the
  // others stood at 20, 30 and 40.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sender.data[1].iBrisaPos[i], 11) << i;
}

TEST_F(BrisaPopup, TheFourthChannelWorksInAsyncMode) {
  g_sDedicated.iSet1238 = 1;
  dialog.UpdateData();
  ASSERT_TRUE(Tap(dialog, "buttonUp4"));
  ASSERT_EQ(sender.data.size(), 1);
  // Row 4 is index 3 in the record: 40 + 1 = 41.
  EXPECT_EQ(sender.data[0].iBrisaPos[3], 41);
  EXPECT_EQ(sender.data[0].iBrisaPos[0], 10) << "the others keep their levels";
  now += 1000;
  ASSERT_TRUE(Tap(dialog, "buttonON4"));
  ASSERT_EQ(sender.data.size(), 2);
  EXPECT_EQ(sender.data[1].iBrisaSwitch[3], 1);
  EXPECT_EQ(sender.data[1].iBrisaSwitch[0], 0);
}

TEST_F(BrisaPopup, ASecondTapWithinTheIgnoreWindowIsDropped) {
  g_sDedicated.iSet1238 = 1;
  dialog.UpdateData();
  ASSERT_TRUE(Tap(dialog, "buttonUp1"));
  // The tap at 500 ms is dropped and must not start the window again. If it did, the next one at
  // 1000 ms would be just 500 ms into a new window and would be lost too.
  now += 500;
  ASSERT_TRUE(Tap(dialog, "buttonUp1"));
  EXPECT_EQ(sender.data.size(), 1) << "within a second of the first send";
  now += 500;
  ASSERT_TRUE(Tap(dialog, "buttonUp1"));
  EXPECT_EQ(sender.data.size(), 2);
  // Type 2: fresh data end the window at once.
  g_appConfig.brisaOpeIgnoreType = 2;
  // The second send has armed a window of its own, so it is left to run out before type 2 is
  // tried. After the third send the clock stands still: the UpdateData between the taps is what
  // lets the fourth one through.
  now += 1000;
  ASSERT_TRUE(Tap(dialog, "buttonUp2"));
  ASSERT_EQ(sender.data.size(), 3);
  dialog.UpdateData();
  ASSERT_TRUE(Tap(dialog, "buttonUp2"));
  EXPECT_EQ(sender.data.size(), 4);
}

TEST_F(BrisaPopup, LevelsStayWithinRangeAndTheTriggerLocksOnlyTheSwitches) {
  g_sDedicated.iSet1238 = 1;
  g_sDedicated.iSet123C = 1;
  g_sData.iBrisaPos[0] = 0;
  g_sData.iBrisaPos[1] = 100;
  dialog.UpdateData();
  EXPECT_FALSE(dialog.design.find("buttonON1")->isEnabled()) << "trigger \"Enable\"";
  // These three taps are not asserted, as a tap on a locked switch or at the end of a range has no
  // effect. They must not arm the ignore window either, since the tap on "buttonUp1" below has to
  // go through with the clock unmoved.
  Tap(dialog, "buttonON1");
  Tap(dialog, "buttonDown1");
  Tap(dialog, "buttonUp2");
  EXPECT_TRUE(sender.data.isEmpty()) << "nothing below 0 or above 100";
  ASSERT_TRUE(Tap(dialog, "buttonUp1"));
  ASSERT_EQ(sender.data.size(), 1) << "levels can still be changed";
  EXPECT_EQ(sender.data[0].iBrisaPos[0], 1);
}

TEST_F(BrisaPopup, DraggingALinkedBarMovesItsPartnerAndSendsOnRelease) {
  g_sDedicated.iSet1238 = 1;
  g_sData.iBrisaPos[0] = 40;
  g_sData.iBrisaPos[2] = 20;
  dialog.UpdateData();
  // The ticks fix the bases of the link at 40 and 20, so channel 3 stays at half of channel 1.
  // Channel 4 also ends at 40 below, but that is its starting level and not the effect of a link.
  ASSERT_TRUE(Tap(dialog, "check1"));
  ASSERT_TRUE(Tap(dialog, "check3"));
  EXPECT_EQ(dialog.design.find("check1")->imageName, QStringLiteral("checkmark.png"));
  auto* bar = qobject_cast<DesignCustom*>(dialog.design.find("Indicator1"));
  ASSERT_NE(bar, nullptr);
  // The mouse events go to the dialog, which does the dragging, so points on the bar are carried
  // over to the dialog's coordinates by way of global ones.
  const QPoint from = dialog.mapFromGlobal(bar->mapToGlobal(QPoint(bar->width() / 2, bar->height() / 2)));
  const QPoint to = dialog.mapFromGlobal(bar->mapToGlobal(QPoint(bar->width() * 8 / 10, bar->height() / 2)));
  QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, from);
  // The dragged channel is counted from 0, so "Indicator1" is channel 0, and -1 means that no drag
  // is going on.
  EXPECT_EQ(dialog.dragChannel, 0);
  // A move event has no button of its own. The held left button is given in the buttons argument,
  // which is what makes this a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(to), dialog.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&dialog, &move);
  // The target lies at 8/10 of the bar's width, hence 80, and the partner follows with 20 x 80 /
  // 40 = 40.
  EXPECT_EQ(dialog.design.find("labelValue1")->GetText(), QStringLiteral("80"));
  EXPECT_EQ(dialog.design.find("labelValue3")->GetText(), QStringLiteral("40")) << "the partner follows while dragging";
  EXPECT_TRUE(sender.data.isEmpty()) << "nothing is sent while moving";
  QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, to);
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].iBrisaPos[0], 80);
  EXPECT_EQ(sender.data[0].iBrisaPos[2], 40);
  EXPECT_EQ(sender.data[0].iBrisaPos[1], 20) << "channels 2 and 4 unchanged";
  EXPECT_EQ(sender.data[0].iBrisaPos[3], 40);
  EXPECT_EQ(dialog.dragChannel, -1);
}

TEST_F(BrisaPopup, OfflineTheMirrorTakesTheChangeAndAbsentChannelsAreDead) {
  g_bOffline = true;
  g_sDedicated.iSet1238 = 1;
  g_sData.iBrisaSwitch[2] = -1;
  dialog.UpdateData();
  EXPECT_FALSE(dialog.design.find("buttonON3")->isEnabled()) << "an absent channel looks dead";
  ASSERT_TRUE(Tap(dialog, "buttonUp2"));
  // Offline nothing answers a request, so the popup writes the new level into the mirror and
  // redraws its label itself; the test does not call UpdateData here.
  EXPECT_EQ(g_sData.iBrisaPos[1], 21);
  EXPECT_EQ(dialog.design.find("labelValue2")->GetText(), QStringLiteral("21"));
  // With a second gone by, the ignore window cannot be what stops the next tap: it has to be the
  // missing channel that keeps the level at 30.
  now += 1000;
  Tap(dialog, "buttonUp3");
  EXPECT_EQ(g_sData.iBrisaPos[2], 30);
  EXPECT_TRUE(sender.data.isEmpty());
}

// ---------------------------------------------------------------- epi LED

class EpiLedPopup : public UnitPopups {
 protected:
  // Every channel is on at step 3, with wavelengths 385, 475, 565 and 655. The step indicators are
  // numbered through the rows, six to a channel: step s of channel n is "labelIndicator" 6 x (n -
  // 1) + s, so channel 2 at step 3 is number 9.
  void SetUp() override {
    UnitPopups::SetUp();
    for (int i = 0; i < 4; ++i) {
      g_sData.iEpiLedSwitch[i] = 1;
      g_sData.iEpiLedPos[i] = 3;
      g_sMetaData.iLedWavelength[i] = 385 + 90 * i;
    }
    Show(dialog, 22, {"Cancel", "OK"});
  }
  DialogEpiLed dialog;
};

TEST_F(EpiLedPopup, StepsGoToTheBodyAsChannelCommands) {
  dialog.UpdateData(true);
  EXPECT_EQ(dialog.design.find("labelWL2")->GetText(), QStringLiteral("475nm"));
  ASSERT_TRUE(Tap(dialog, "buttonUp2"));
  ASSERT_EQ(sender.lists.size(), 1);
  // A step is a list of commands: the first names the channel, counted from 1, the second is 6 for
  // up and 5 for down. Their order matters, as the step carries no channel of its own. Just these
  // two entries are compared; whatever follows them is left open.
  EXPECT_EQ(sender.lists[0].mid(0, 2), (QStringList{"23F4,2", "23F4,6"}));
  ASSERT_TRUE(Tap(dialog, "buttonDown4"));
  ASSERT_EQ(sender.lists.size(), 2);
  EXPECT_EQ(sender.lists[1].mid(0, 2), (QStringList{"23F4,4", "23F4,5"}));
  EXPECT_TRUE(sender.data.isEmpty());
}

TEST_F(EpiLedPopup, ASwitchSendsTheChannelWithItsSwitch) {
  dialog.UpdateData(true);
  ASSERT_TRUE(Tap(dialog, "buttonON3"));
  ASSERT_EQ(sender.data.size(), 1);
  // The selection and the switch travel in one request, so both bits are set. The unit counts from
  // 1 while the switch array counts from 0: channel 3 is index 2.
  EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(38) | Bit(40));
  EXPECT_EQ(sender.data[0].iEpiLedUnit, 3) << "the body's selection follows the switched channel";
  EXPECT_EQ(sender.data[0].iEpiLedSwitch[2], 0);
  // Unlike the LED illuminator's requests, this one goes out with the busy check.
  EXPECT_TRUE(sender.drop[0]);
}

TEST_F(EpiLedPopup, ReloadingAndSwitchedOffChannelsDisableTheirButtons) {
  // The buttons take up the flag at the next UpdateData, so it is set before the call, and cleared
  // before the next one.
  dialog.reloading = true;
  dialog.UpdateData(true);
  for (const char* name : {"buttonON1", "buttonDown1", "buttonUp4"})
    EXPECT_FALSE(dialog.design.find(name)->isEnabled()) << name;
  dialog.reloading = false;
  // 0 and -1 must be told apart. A channel that is off keeps its ON button, or it could not be
  // switched on again, and loses its steps; an absent one loses the ON button as well.
  g_sData.iEpiLedSwitch[1] = 0;
  g_sData.iEpiLedSwitch[3] = -1;
  dialog.UpdateData(true);
  EXPECT_TRUE(dialog.design.find("buttonON2")->isEnabled());
  EXPECT_FALSE(dialog.design.find("buttonUp2")->isEnabled()) << "a channel that is off takes no step";
  EXPECT_EQ(dialog.design.find("labelIndicator9")->imageName, QStringLiteral("fervolux_off_light.png"))
      << "its step shows dimmed";
  // 127 is half of the full 255, so the wavelength of a channel that is off is drawn half
  // transparent.
  EXPECT_EQ(dialog.design.find("labelWL2")->textColor.alpha(), 127);
  EXPECT_FALSE(dialog.design.find("buttonON4")->isEnabled()) << "an absent channel";
  EXPECT_EQ(dialog.design.find("labelIndicator3")->imageName, QStringLiteral("fervolux_on.png"));
}

TEST_F(EpiLedPopup, APartialUpdateTouchesOnlyTheSelectedChannel) {
  dialog.UpdateData(true);
  // Both channels move to step 6 in the mirror, but just channel 2 is selected. Number 12 is its
  // step 6 and must light, while number 3, channel 1's old step, stays lit because that row is not
  // redrawn.
  g_sData.iEpiLedPos[0] = 6;
  g_sData.iEpiLedPos[1] = 6;
  g_sData.iEpiLedUnit = 2;
  dialog.UpdateData(false);
  EXPECT_EQ(dialog.design.find("labelIndicator12")->imageName, QStringLiteral("fervolux_on.png"));
  EXPECT_EQ(dialog.design.find("labelIndicator3")->imageName, QStringLiteral("fervolux_on.png"))
      << "channel 1 keeps its last state";
}

TEST_F(EpiLedPopup, OfflineStepsStayWithinOneToSix) {
  g_bOffline = true;
  g_sData.iEpiLedPos[0] = 6;
  dialog.UpdateData(true);
  // At step 6 the button still takes the tap; the limit is kept where the mirror is written.
  ASSERT_TRUE(Tap(dialog, "buttonUp1"));
  EXPECT_EQ(g_sData.iEpiLedPos[0], 6);
  ASSERT_TRUE(Tap(dialog, "buttonDown1"));
  EXPECT_EQ(g_sData.iEpiLedPos[0], 5);
  EXPECT_EQ(dialog.design.find("labelIndicator5")->imageName, QStringLiteral("fervolux_on.png"));
  ASSERT_TRUE(Tap(dialog, "buttonON1"));
  EXPECT_EQ(g_sData.iEpiLedSwitch[0], 0);
  EXPECT_TRUE(sender.lists.isEmpty());
  EXPECT_TRUE(sender.data.isEmpty());
}

// Offline a channel's switch or step selects that channel in the mirror, as
// the same taps select it on a body; the others keep their switches.
TEST_F(EpiLedPopup, OfflineASwitchOrAStepSelectsItsChannel) {
  g_bOffline = true;
  // The selection starts on channel 1, so both changes below, to 3 by the switch and to 2 by the
  // step, are real ones.
  g_sData.iEpiLedUnit = 1;
  dialog.UpdateData(true);
  ASSERT_TRUE(Tap(dialog, "buttonON3"));
  EXPECT_EQ(g_sData.iEpiLedSwitch[2], 0);
  EXPECT_EQ(g_sData.iEpiLedUnit, 3);
  for (int i : {0, 1, 3}) EXPECT_EQ(g_sData.iEpiLedSwitch[i], 1) << i;
  ASSERT_TRUE(Tap(dialog, "buttonUp2"));
  EXPECT_EQ(g_sData.iEpiLedPos[1], 4);
  EXPECT_EQ(g_sData.iEpiLedUnit, 2);
  EXPECT_TRUE(sender.lists.isEmpty());
  EXPECT_TRUE(sender.data.isEmpty());
}

// ---------------------------------------------------------------- fibre light

TEST_F(UnitPopups, FibreLightStepsByCommandAndLightsThePositionsIndicator) {
  DialogFervolux dialog;
  Show(dialog, 24, {"Cancel", "OK"});
  g_sData.iFervoluxPos = 1;
  dialog.UpdateData();
  // Indicators are numbered by position, not by column, so number 1 is the one at the right end.
  EXPECT_EQ(dialog.design.find("labelIndicator1")->imageName, QStringLiteral("fervolux_on.png"));
  EXPECT_EQ(dialog.design.find("labelScale1")->GetText(), QStringLiteral("1"));
  EXPECT_GT(dialog.design.find("labelIndicator1")->x(), dialog.design.find("labelIndicator6")->x())
      << "position 1 on the right";
  // Stepping down means darker, which is a higher position number. Online the popup sends a
  // relative command, 3 for down and 2 for up, and leaves the new position to the body.
  ASSERT_TRUE(Tap(dialog, "buttonDown"));
  ASSERT_TRUE(Tap(dialog, "buttonUp"));
  EXPECT_EQ(sender.commands, (QStringList{"23F8,3", "23F8,2"}));
  // Offline at position 6 the step down stays there.
  g_bOffline = true;
  g_sData.iFervoluxPos = 6;
  // The popup has not been updated since the mirror changed to 6, so the step must start from the
  // mirror and not from what was last drawn. Down stays at 6, up goes to 5.
  ASSERT_TRUE(Tap(dialog, "buttonDown"));
  EXPECT_EQ(g_sData.iFervoluxPos, 6);
  ASSERT_TRUE(Tap(dialog, "buttonUp"));
  EXPECT_EQ(g_sData.iFervoluxPos, 5);
  EXPECT_EQ(dialog.design.find("labelIndicator5")->imageName, QStringLiteral("fervolux_on.png"));
  EXPECT_TRUE(dialog.design.find("buttonDown")->isEnabled()) << "the steps are never disabled";
}

// ---------------------------------------------------------------- branch units

class BranchPopup : public UnitPopups {
 protected:
  // The three properties are set after the layout, so a full Refresh must follow to bring buttons,
  // labels and picture into line. Tests that change just a position call Refresh(false)
  // afterwards.
  void Open(int code, bool drivable, bool sub, bool mirrored) {
    Show(dialog, code, {"Close"});
    dialog.SetDrivable(drivable);
    dialog.SetSubBranchPresent(sub);
    dialog.SetMirrored(mirrored);
    dialog.Refresh(true);
  }
  DialogMosa dialog;
};

TEST_F(BranchPopup, ButtonsDriveTheBranchAndTheSubBranch) {
  Open(25, true, true, false);
  EXPECT_TRUE(dialog.design.find("button1")->isVisible());
  ASSERT_TRUE(Tap(dialog, "button2"));
  ASSERT_TRUE(Tap(dialog, "button3"));
  ASSERT_EQ(sender.data.size(), 2);
  // Button 2 needs both branches, main position 1 and sub position 2. Button 3 is main position 2,
  // which has no sub-branch behind it, so bit 33 stays out of its request.
  EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(31) | Bit(33));
  EXPECT_EQ(sender.data[0].iMosaSubBranch, 2);
  EXPECT_EQ(sender.data[1].uiDataUsageMask, Bit(31));
  EXPECT_EQ(sender.data[1].iMosaMainBranch1, 2);
  EXPECT_TRUE(sender.drop[0]) << "with the busy check";
}

TEST_F(BranchPopup, WithoutASubBranchButtonOneIsHiddenAndButtonTwoSendsTheMainOnly) {
  Open(26, true, false, false);
  EXPECT_FALSE(dialog.design.find("button1")->isVisible());
  ASSERT_TRUE(Tap(dialog, "button2"));
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(32));
  EXPECT_EQ(sender.data[0].iMosaMainBranch2, 1);
  // The test enters the position into the mirror itself, as a report from the body would, and the
  // picture follows at the next Refresh.
  g_sData.iMosaMainBranch2 = 1;
  dialog.Refresh(false);
  EXPECT_EQ(dialog.imageIndex, 2) << "the right output";
}

// Laying the popup out decodes no picture (the main window lays out both branch
// popups at start); the pictures come at the first paint, scaled to the size the
// buttons were placed around.
TEST_F(BranchPopup, PicturesAreDecodedAtTheFirstPaintInTheSizeTheButtonsWerePlacedFor) {
  Open(25, true, true, false);
  for (const QImage& img : dialog.images) EXPECT_TRUE(img.isNull());
  // repaint() paints at once without the event loop, so the pictures must be there on the next
  // line.
  dialog.repaint();
  ASSERT_FALSE(dialog.images[0].isNull());
  for (int i = 0; i < 3; ++i) {
    // The buttons were placed around PictureSize() before any picture existed. A picture decoded
    // to another size would no longer meet them.
    EXPECT_EQ(dialog.Picture(i).size(), dialog.PictureSize()) << i;
    EXPECT_FALSE(dialog.Picture(i).isNull()) << i;
  }
  EXPECT_TRUE(dialog.PictureSize().isValid());
}

TEST_F(BranchPopup, AnIntelligentUnitOnlyShowsItsState) {
  Open(25, false, true, false);
  EXPECT_FALSE(dialog.design.find("button1")->isVisible());
  // Buttons 2 and 3 stay as labels for the outputs, so they are passive rather than hidden. The
  // taps are not asserted; what counts is that nothing is sent.
  EXPECT_TRUE(dialog.design.find("button2")->passive);
  Tap(dialog, "button2");
  Tap(dialog, "button3");
  EXPECT_TRUE(sender.data.isEmpty());
}

TEST_F(BranchPopup, AMirroredUnitSwapsTheSideLabels) {
  g_sDedicated.sPartCodeTable[46].sPartCode = QStringLiteral("MOD-A");
  Open(25, true, true, true);
  const QString left = dialog.design.find("button2")->GetText();
  const QString right = dialog.design.find("button3")->GetText();
  // Just the number in front of the colon is compared. It stays with the button when the unit is
  // mirrored, although the button itself changes sides.
  EXPECT_TRUE(left.startsWith(QStringLiteral("2 : "))) << left.toStdString();
  EXPECT_TRUE(right.startsWith(QStringLiteral("1 : "))) << right.toStdString();
  EXPECT_LT(dialog.design.find("button2")->x(), dialog.design.find("button3")->x()) << "button 2 moves left";
  g_sData.iMosaMainBranch1 = 2;
  // A sub position of 1 is set on purpose: at main position 2 it must not affect the picture.
  g_sData.iMosaSubBranch = 1;
  dialog.Refresh(false);
  EXPECT_EQ(dialog.imageIndex, 3) << "main position 2 is always the left picture";
}

TEST_F(BranchPopup, OfflineTheMirrorTakesThePositionsAndThePictureFollows) {
  g_bOffline = true;
  Open(25, true, true, false);
  ASSERT_TRUE(Tap(dialog, "button1"));
  // One tap on button 1 sets the main and the sub position together, and the picture changes
  // without a call to Refresh from the test. Button 3 then changes the main position.
  EXPECT_EQ(g_sData.iMosaMainBranch1, 1);
  EXPECT_EQ(g_sData.iMosaSubBranch, 1);
  EXPECT_EQ(dialog.imageIndex, 1);
  ASSERT_TRUE(Tap(dialog, "button3"));
  EXPECT_EQ(g_sData.iMosaMainBranch1, 2);
  EXPECT_EQ(dialog.imageIndex, 3);
  EXPECT_TRUE(sender.data.isEmpty());
}

}  // namespace
