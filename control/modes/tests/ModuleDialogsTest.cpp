// The epi module choice and the branch initial position: their rules as
// tables, and both dialogs driven on the offscreen platform over a body with
// the Mosa epi unit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

#include "DialogCheckFlSetting.h"
#include "DialogEnv.h"
#include "DialogMosaInit.h"
#include "ModuleDialogRules.h"
#include "ModuleSampleBody.h"

using namespace modes;

namespace {

// --------------------------------------------------------------- the rules

TEST(ModuleChoiceRules, ShownLayersAndOk) {
  // The code works like two bits: 1 for the upper layer, 2 for the lower and 3 for both.
  struct Case {
    int code;
    bool upper, lower;
  };
  for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true}}) {
    EXPECT_EQ(UpperLayerShown(c.code), c.upper) << c.code;
    EXPECT_EQ(LowerLayerShown(c.code), c.lower) << c.code;
  }
  // OK needs a selection from 0 to 5 that differs from the initial one. An initial -1 means none
  // was stored, so that even module 0 counts as a change, while 6 and -1 are refused although they
  // differ.
  struct Ok {
    int selected, initial;
    bool enabled;
  };
  for (const Ok c : {Ok{2, 2, false}, Ok{2, 1, true}, Ok{0, -1, true}, Ok{5, 0, true}, Ok{6, 0, false},
                     Ok{-1, 3, false}}) {
    EXPECT_EQ(ModuleChoiceOkEnabled(c.selected, c.initial), c.enabled) << c.selected << " " << c.initial;
  }
}

TEST(ModuleChoiceRules, PicturesAndLeaderPointsFollowTheStand) {
  // An inverted stand swaps the two pictures between the layers. The side flag goes with the
  // picture and not with the layer: the first picture has it in both rows of the table.
  struct Case {
    int layer;
    bool inverted;
    const char* picture;
    bool side;
  };
  for (const Case c : {Case{1, false, "Ka7_Mosa_1_Win.png", true}, Case{2, false, "Ka7_Mosa_2_Win.png", false},
                       Case{1, true, "Ka7_Mosa_2_Win.png", false}, Case{2, true, "Ka7_Mosa_1_Win.png", true}}) {
    EXPECT_EQ(MosaLayerPicture(c.layer, c.inverted), QLatin1String(c.picture)) << c.layer << c.inverted;
    EXPECT_EQ(MosaLayerSideFlag(c.layer, c.inverted), c.side) << c.layer << c.inverted;
  }
  // The side flag mirrors x across the picture's width and leaves y alone. Module 0 lies at 710 +
  // 390 = 1100 without it and at 1380 - 1100 = 280 with it.
  struct Point {
    int m;
    bool side;
    double x, y;
  };
  // Picture 1380 wide: without the side flag x = 230 + 480, +390 / -200.
  for (const Point p : {Point{0, true, 280, 690}, Point{1, true, 870, 495}, Point{2, true, 670, 300},
                        Point{0, false, 1100, 690}, Point{1, false, 510, 495}, Point{2, false, 710, 300}}) {
    EXPECT_EQ(MosaLeaderPoint(p.m, p.side, 1380, 1.0), QPointF(p.x, p.y)) << p.m << p.side;
    // The scale applies to the finished point, mirroring included: 280, 690 becomes 70, 172.5.
    EXPECT_EQ(MosaLeaderPoint(p.m, p.side, 1380, 0.25), QPointF(p.x * 0.25, p.y * 0.25)) << p.m << p.side;
  }
  // The index counts from 0 and the caption from 1.
  EXPECT_EQ(PhoneModuleCaption(1, QStringLiteral("TIRF")), QStringLiteral("Module2 : TIRF"));
}

TEST(ModuleChoiceRules, TabletRowsStackThePicturesAndButtons) {
  const ModuleArrangement a = ArrangeModulesTablet(3, 600, 1.0, QSize(1380, 1000));
  // Asserted, not just expected, because the lines below index both rows.
  ASSERT_EQ(a.rows.size(), 2);
  EXPECT_EQ(a.contentHeight, 500);
  const ModuleRow& upper = a.rows[0];
  EXPECT_EQ(upper.layer, 1);
  // The row is the width less 24, so 600 - 24 = 576, and 250 high at scale 1.
  EXPECT_EQ(upper.row, QRect(0, 0, 576, 250));
  EXPECT_EQ(upper.title, QRect(24, 12, 120, 40));
  // The row height over the picture height: 250 / 1000.
  EXPECT_DOUBLE_EQ(upper.k, 0.25);
  // W = 345, the picture W + W / 6 wide, ending at the row's centre + W / 2.
  EXPECT_EQ(upper.picture, QRect(460 - 402, 0, 402, 250));
  // The picture itself takes 1380 x 0.25 = 345 of the widget's 402. The 57 left over at its right
  // end give the leader lines room to reach the buttons.
  EXPECT_EQ(upper.pictureImage, QRect(0, 0, 345, 250));
  // From the picture's right edge to the row's; module 1 lowest, 60 apart.
  EXPECT_EQ(upper.buttons[0], QRect(460, 125 + 45, 116, 40));
  EXPECT_EQ(upper.buttons[1], QRect(460, 125 + 45 - 60, 116, 40));
  EXPECT_EQ(upper.buttons[2], QRect(460, 125 + 45 - 120, 116, 40));
  EXPECT_EQ(a.rows[1].layer, 2);
  EXPECT_EQ(a.rows[1].row.top(), 250);
  // The second row repeats the first one 250 further down, with button 0 again 170 below the row's
  // top.
  EXPECT_EQ(a.rows[1].buttons[0].top(), 250 + 170);

  // Only the lower layer: its row at the top.
  const ModuleArrangement lower = ArrangeModulesTablet(2, 600, 1.5, QSize(1380, 1000));
  ASSERT_EQ(lower.rows.size(), 1);
  EXPECT_EQ(lower.rows[0].layer, 2);
  // At scale 1.5 the fixed measures grow together: 24 to 36, 250 to 375 and the button height 40
  // to 60. The row starts at 0 because the hidden upper layer keeps no space.
  EXPECT_EQ(lower.rows[0].row, QRect(0, 0, 600 - 36, 375));
  EXPECT_EQ(lower.rows[0].buttons[0].height(), 60);
  EXPECT_TRUE(ArrangeModulesTablet(0, 600, 1.0, QSize(1380, 1000)).rows.isEmpty());
}

TEST(ModuleChoiceRules, PhoneRowsHoldThreeButtonsUnderEachOther) {
  const ModuleArrangement a = ArrangeModulesPhone(3, 540, 1.0);
  ASSERT_EQ(a.rows.size(), 2);
  // A row of 144 holds three steps of 48, each a button of 40 with 4 above and 4 below it. The
  // second row's buttons therefore start at 148, 196 and 244.
  EXPECT_EQ(a.contentHeight, 2 * 144);
  const ModuleRow& r = a.rows[1];
  EXPECT_EQ(r.row, QRect(0, 144, 540, 144));
  // Phone rows have no picture, so an empty rectangle has to be expected by code that places one.
  EXPECT_TRUE(r.picture.isEmpty());
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(r.buttons[m].top(), 144 + 4 + 48 * m) << m;
    EXPECT_EQ(r.buttons[m].height(), 40);
    EXPECT_GE(r.buttons[m].left(), r.title.right());
  }
  EXPECT_LE(r.buttons[0].right(), 540 - 8);
}

TEST(BranchInitRules, ValuesButtonsAndModules) {
  // Buttons 1 to 3 give 4 minus their number. Any other code, such as 0 or 7, falls to the value
  // 3.
  const std::pair<int, int> byButton[] = {{3, 1}, {2, 2}, {1, 3}, {0, 3}, {7, 3}};
  for (auto [code, value] : byButton) EXPECT_EQ(MosaInitValueOfButton(code), value) << code;
  // The way back is stricter: a value outside 1 to 3 gives 0, which is no button, instead of
  // falling back to one.
  const std::pair<int, int> byValue[] = {{1, 3}, {2, 2}, {3, 1}, {0, 0}, {4, 0}, {-1, 0}};
  for (auto [value, button] : byValue) EXPECT_EQ(MosaInitButtonOfValue(value), button) << value;
  // b1 to b3 are the modules behind buttons 1 to 3. Mirroring exchanges modules 1 and 2. Without a
  // sub-branch button 2 stands for module 3, since the top button that otherwise has it is hidden
  // then.
  struct Names {
    bool mirrored, sub;
    int b1, b2, b3;
  };
  for (const Names c : {Names{false, true, 3, 2, 1}, Names{false, false, 3, 3, 1}, Names{true, true, 3, 1, 2},
                        Names{true, false, 3, 3, 2}}) {
    const MosaInitModules m = MosaInitButtonModules(c.mirrored, c.sub);
    EXPECT_EQ(m.module[0], c.b1);
    EXPECT_EQ(m.module[1], c.b2) << c.mirrored << c.sub;
    EXPECT_EQ(m.module[2], c.b3) << c.mirrored << c.sub;
  }
  // Branch 2 gives picture 3 whatever the other fields hold. Otherwise the sub-branch field picks
  // 1 or 2, and it counts only if there is a sub-branch; without one the picture is 2.
  struct Picture {
    int branch;
    bool sub;
    int subField, choice;
  };
  for (const Picture c : {Picture{2, true, 2, 3}, Picture{2, false, 1, 3}, Picture{1, true, 2, 2},
                          Picture{1, true, 1, 1}, Picture{1, false, 2, 2}, Picture{0, false, 0, 2}}) {
    EXPECT_EQ(MosaInitPictureChoice(c.branch, c.sub, c.subField), c.choice) << c.branch << c.sub << c.subField;
  }
}

TEST(BranchInitRules, ConfirmedValuesComeBackAsTheyWereChosen) {
  // Value 1 is branch 2 and needs no sub-branch. Values 2 and 3 both go through branch 1 and are
  // told apart by the sub-branch, 2 and 1 respectively. Without a sub-branch nothing is written to
  // its field.
  struct Case {
    int value;
    bool sub;
    int branchInitial;
    bool subWritten;
    int subInitial;
  };
  for (const Case c : {Case{1, true, 2, false, 0}, Case{2, true, 1, true, 2}, Case{3, true, 1, true, 1},
                       Case{1, false, 2, false, 0}, Case{2, false, 1, false, 0}}) {
    const MosaInitWrite w = MosaInitApplyValue(c.value, c.sub);
    EXPECT_EQ(w.branchInitial, c.branchInitial) << c.value << c.sub;
    EXPECT_EQ(w.subWritten, c.subWritten) << c.value << c.sub;
    // The sub value has a meaning only when it was written, so it is not compared otherwise.
    if (w.subWritten) {
      EXPECT_EQ(w.subInitial, c.subInitial) << c.value;
    }
    // The round trip: the written fields must read back as the value chosen. Where no sub value
    // was written a 1 is passed, and the answer has to come from the branch alone: branch 2 gives
    // 1, and branch 1 without a sub-branch gives 2.
    EXPECT_EQ(MosaInitCurrentValue(w.branchInitial, c.sub, w.subWritten ? w.subInitial : 1), c.value)
        << c.value << c.sub;
  }
}

TEST(BranchInitRules, TheMirroredArrangementSwapsTheSideButtons) {
  const QRect content(20, 70, 631, 480);
  const QSize upper(1000, 800);
  for (int layout : {0, 1, 2}) {
    // The two arrangements differ in the last argument only, so every difference between n and m
    // comes from mirroring.
    const MosaInitGeometry n = ArrangeMosaInit(content, layout, 1.0, upper, false);
    const MosaInitGeometry m = ArrangeMosaInit(content, layout, 1.0, upper, true);
    const QSize margin = MosaInitMargin(layout, 1.0);
    const int W = n.picture.width(), H = n.picture.height();
    // Guards the proportional checks below, which would say little about a picture of no width.
    ASSERT_GT(W, 0);
    EXPECT_LE(W, n.box.width());
    EXPECT_LE(H, n.box.height());
    // The content is narrowed to what the picture and the side buttons need.
    EXPECT_LE(n.content.width(), 2 * (156 + 2 * margin.width()) + int(0.52 * W) + 1);
    // The content may start a little outside the given area, by at most 20 to the left and 12
    // above.
    EXPECT_GE(n.content.left(), content.left() - 20);
    EXPECT_GE(n.content.top(), content.top() - 12);
    EXPECT_EQ(n.content, m.content);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(n.buttons[i].size(), QSize(156, 46));
    // The side buttons change places horizontally, while the outer content stays the same, so
    // mirroring needs no new window size.
    EXPECT_EQ(n.buttons[1].left(), m.buttons[2].left()) << layout;
    EXPECT_EQ(n.buttons[2].left(), m.buttons[1].left()) << layout;
    EXPECT_EQ(n.buttons[2].left(), n.content.left() + margin.width());
    EXPECT_EQ(n.buttons[0].top(), n.content.top() + margin.height());
    // 78 and 23 are half of the button's 156 by 46, so these lines compare centres. Button 1 sits
    // over the middle of the picture, buttons 2 and 3 at 0.205 and 0.575 of its height. The
    // tolerance of 1 allows for rounding to whole pixels.
    EXPECT_NEAR(n.buttons[0].left() + 78, n.origin.x() + 0.5 * W, 1.0);
    EXPECT_NEAR(m.buttons[0].left() + 78, m.origin.x() + 0.5 * W, 1.0);
    EXPECT_NEAR(n.buttons[1].top() + 23, n.origin.y() + 0.205 * H, 1.0);
    EXPECT_NEAR(n.buttons[2].top() + 23, n.origin.y() + 0.575 * H, 1.0);
    // The picture's origin shifts by 0.16 W normally and 0.32 W mirrored.
    EXPECT_NEAR(n.origin.x() - m.origin.x(), 0.16 * W, 1.0);
  }
  // The last of these asks for layout 3, which the loop above does not reach; its margin is half
  // as high as it is wide.
  const QSize m0 = MosaInitMargin(0, 1.5), m1 = MosaInitMargin(1, 1.0), m2 = MosaInitMargin(3, 1.0);
  EXPECT_EQ(m0, QSize(45, 45));
  EXPECT_EQ(m1, QSize(10, 10));
  EXPECT_EQ(m2, QSize(10, 5));
}

// ------------------------------------------------------------- the dialogs

class ModuleDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedScreen = g_iScreenType;
    savedScale = UiScale;
    g_iScreenType = 0;
    UiScale = 1.0f;
    // Fills the global body data with an upright stand; a test that needs another body changes the
    // globals before it opens its dialog.
    modesample::MosaBody(false);
  }
  void TearDown() override {
    g_iScreenType = savedScreen;
    UiScale = savedScale;
    // The sample body lives in the globals, so they are emptied here and do not reach the next
    // test.
    g_sData = QmcData{};
    g_sMetaData = QmcMetaData{};
    g_sDedicated = QmcDedicated{};
  }
  static DesignButton* Button(const DialogBase& d, const QString& name) { return FindDesign<DesignButton>(d.design, name); }
  static bool OkEnabled(const DialogBase& d) {
    DesignBase* ok = d.design.find(QStringLiteral("Button1"));
    // A missing button counts as not enabled, which spares the callers a null check.
    return ok && ok->isEnabled();
  }
  // The value is the stored module counted from 0, so 1 belongs to MosaButton2. The button texts
  // go in first, Cancel and then OK, which makes Button1 the OK button.
  static void Open(DialogCheckFlSetting& d, int value) {
    d.setAttribute(Qt::WA_DontShowOnScreen);
    d.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
    d.Prepare(QStringLiteral("EPI Optical Path"), 0, value);
    d.show();
    d.Layout(0);
  }
  int savedScreen = 0;
  float savedScale = 1.0f;
};

TEST_F(ModuleDialogTest, ChoosingAModuleEnablesOkAndTheStoredOneDoesNot) {
  DialogCheckFlSetting d;
  Open(d, 1);
  EXPECT_EQ(d.selectedValue, 1);
  EXPECT_EQ(d.layerCode, 3);
  // The stored module is selected on opening, and confirming it would change nothing.
  EXPECT_FALSE(OkEnabled(d));
  for (int k = 0; k < 6; ++k) {
    DesignButton* b = Button(d, QStringLiteral("MosaButton%1").arg(k + 1));
    ASSERT_NE(b, nullptr) << k;
    EXPECT_TRUE(b->isVisibleTo(&d)) << k;
    EXPECT_TRUE(b->isEnabled()) << k;
    // Buttons are numbered from 1 across both layers and values from 0, so k is both the loop
    // index and the value.
    EXPECT_EQ(b->checked, k == 1) << k;
  }
  EXPECT_EQ(Button(d, QStringLiteral("MosaButton4"))->GetText(), QStringLiteral("EPI-FL2"));

  // Emits the signal directly, without a mouse event; the path of a real touch has a test of its
  // own below.
  emit Button(d, QStringLiteral("MosaButton5"))->clicked();
  EXPECT_EQ(d.selectedValue, 4);
  EXPECT_TRUE(OkEnabled(d));
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Button(d, QStringLiteral("MosaButton%1").arg(k + 1))->checked, k == 4) << k;

  // Back to the stored module: nothing to confirm.
  emit Button(d, QStringLiteral("MosaButton2"))->clicked();
  EXPECT_EQ(d.selectedValue, 1);
  EXPECT_FALSE(OkEnabled(d));

  // Created after the earlier clicks, so that it counts what follows: choosing a module reports
  // nothing and only the press of OK does.
  QSignalSpy pressed(&d, &DialogBase::PressedPopupButton);
  emit Button(d, QStringLiteral("MosaButton6"))->clicked();
  emit Button(d, QStringLiteral("Button1"))->clicked();
  ASSERT_EQ(pressed.count(), 1);
  // The argument is the index of the pressed button among the texts, 1 for OK. The chosen module
  // is read from selectedValue.
  EXPECT_EQ(pressed.at(0).at(0).toInt(), 1);
  EXPECT_EQ(d.selectedValue, 5);
}

TEST_F(ModuleDialogTest, TabletLeaderLinesRunFromThePictureToEachButton) {
  DialogCheckFlSetting d;
  Open(d, 0);
  EXPECT_EQ(d.pictureSize, QSize(1380, 1000));
  for (int layer = 1; layer <= 2; ++layer) {
    DesignBase* picture = d.design.find(QStringLiteral("MosaImage%1").arg(layer));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisibleTo(&d));
    EXPECT_TRUE(picture->imageLoaded) << layer;
    EXPECT_EQ(picture->imageName, MosaLayerPicture(layer, false));
    ASSERT_EQ(picture->lines.size(), 3);
    // The picture file is 1000 high, so the widget's height gives back the scale that the leader
    // points were computed with.
    const double k = picture->height() / 1000.0;
    for (int m = 0; m < 3; ++m) {
      const ConnectorLine& line = picture->lines[m];
      // Three buttons per layer: layer 2 with m = 0 gives MosaButton4.
      DesignBase* b = d.design.find(QStringLiteral("MosaButton%1").arg((layer - 1) * 3 + m + 1));
      // The line's ends are relative to the picture and the button's position to their common
      // parent, so the end is mapped before it is compared. It must meet the button's left edge at
      // half its height.
      const QPoint end = picture->mapTo(picture->parentWidget(), QPoint(line.endX, line.endY));
      EXPECT_EQ(end, QPoint(b->x(), b->geometry().center().y())) << layer << m;
      const QPointF start = MosaLeaderPoint(m, layer == 1, 1380, k);
      // The line stores whole pixels, cut off and not rounded, so the expected point is converted
      // the same way.
      EXPECT_EQ(line.startX, int(start.x()));
      EXPECT_EQ(line.startY, int(start.y()));
      EXPECT_EQ(line.lineColor, QColor(255, 213, 0));
      EXPECT_EQ(line.width, 3);
    }
  }
}

TEST_F(ModuleDialogTest, AnUnmountedStoredModuleGivesWayToTheHighestMounted) {
  // Takes away values 5 and 1, the latter being the stored one. Of the remaining 0, 2, 3 and 4 the
  // highest is chosen.
  g_sDedicated.sUnit[0][5].bMounted = 0;
  g_sDedicated.sUnit[0][1].bMounted = 0;
  DialogCheckFlSetting d;
  Open(d, 1);
  EXPECT_EQ(d.selectedValue, 4);
  EXPECT_TRUE(OkEnabled(d));  // the replacement differs from the stored value
  EXPECT_FALSE(Button(d, QStringLiteral("MosaButton2"))->isEnabled());
  EXPECT_FALSE(Button(d, QStringLiteral("MosaButton6"))->isEnabled());
  EXPECT_TRUE(Button(d, QStringLiteral("MosaButton5"))->checked);
}

TEST_F(ModuleDialogTest, WithoutModulesOnlyTheFrameShows) {
  for (int g = 0; g < 2; ++g)
    for (int k = 0; k < 6; ++k) g_sDedicated.sUnit[g][k].bMounted = 0;
  DialogCheckFlSetting d;
  Open(d, 2);
  // The stored 2 is not kept when nothing is mounted; -1 stands for no selection.
  EXPECT_EQ(d.selectedValue, -1);
  // The widgets are not created at all here, so code that looks them up by name must expect null.
  EXPECT_EQ(d.design.find(QStringLiteral("MosaButton1")), nullptr);
  EXPECT_EQ(d.design.find(QStringLiteral("MosaImage1")), nullptr);
  EXPECT_TRUE(OkEnabled(d));  // left as the frame made it
}

TEST_F(ModuleDialogTest, OnlyTheLowerLayerShowsAtTheTop) {
  modesample::LowerOnly();
  // Screen type 0 uses the tablet rows with pictures and 2 the phone rows without them.
  for (int screen : {0, 2}) {
    g_iScreenType = screen;
    DialogCheckFlSetting d;
    Open(d, 3);
    EXPECT_EQ(d.layerCode, 2) << screen;
    // With at least one layer mounted the widgets of the other exist but are hidden, so the lookup
    // needs no null check.
    EXPECT_FALSE(d.design.find(QStringLiteral("MosaTitle1"))->isVisibleTo(&d));
    EXPECT_FALSE(d.design.find(QStringLiteral("MosaImage1"))->isVisibleTo(&d));
    DesignBase* title = d.design.find(QStringLiteral("MosaTitle2"));
    EXPECT_TRUE(title->isVisibleTo(&d));
    // A small y shows that the hidden upper row leaves no gap above.
    EXPECT_LT(title->y(), 20) << screen;
    EXPECT_EQ(d.design.find(QStringLiteral("MosaImage2"))->isVisibleTo(&d), screen < 2);
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(Button(d, QStringLiteral("MosaButton%1").arg(k + 1))->isVisibleTo(&d), k >= 3) << screen << k;
    if (screen == 2) {
      // On the phone the caption carries the module's number within its layer, so the fourth
      // button is module 1 again.
      EXPECT_EQ(Button(d, QStringLiteral("MosaButton4"))->GetText(), QStringLiteral("Module1 : EPI-FL2"));
    }
  }
}

TEST_F(ModuleDialogTest, AnInvertedStandSwapsThePictures) {
  // Replaces the upright body from SetUp; this has to happen before the dialog reads the globals.
  modesample::MosaBody(true);
  DialogCheckFlSetting d;
  Open(d, 0);
  EXPECT_TRUE(d.inverted);
  EXPECT_EQ(d.design.find(QStringLiteral("MosaImage1"))->imageName, QStringLiteral("Ka7_Mosa_2_Win.png"));
  EXPECT_EQ(d.design.find(QStringLiteral("MosaImage2"))->imageName, QStringLiteral("Ka7_Mosa_1_Win.png"));
  // The upper layer's lines now start on the far side of its picture.
  DesignBase* upper = d.design.find(QStringLiteral("MosaImage1"));
  const double k = upper->height() / 1000.0;
  // Without the side flag module 0 starts at 1100 times the scale, where the upright stand has
  // 280.
  EXPECT_EQ(upper->lines[0].startX, int(MosaLeaderPoint(0, false, 1380, k).x()));
}

// A press and release at the centre of a named widget, sent to the dialog in
// its own coordinates, the way touches reach the popups.
void TapNamed(DialogBase& d, const QString& name) {
  DesignBase* w = d.design.find(name);
  // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own checks.
  ASSERT_NE(w, nullptr) << name.toStdString();
  // The centre is mapped through all parents up to the dialog, including any offset of a scroll
  // area.
  const QPoint at = w->mapTo(&d, w->rect().center());
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    // In a release event the released button no longer belongs to the buttons held down.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), d.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    // Sent to the dialog and not to the button, so the dialog has to find the target itself.
    // sendEvent returns after the handling, so the result can be checked right away.
    QApplication::sendEvent(&d, &e);
  }
}

TEST_F(ModuleDialogTest, TapsChooseModulesThroughTheScrollArea) {
  DialogCheckFlSetting d;
  d.resize(671, 671);
  Open(d, 0);
  TapNamed(d, QStringLiteral("MosaButton3"));
  EXPECT_EQ(d.selectedValue, 2);
  EXPECT_TRUE(Button(d, QStringLiteral("MosaButton3"))->checked);
  TapNamed(d, QStringLiteral("MosaButton3"));  // a second tap keeps the choice
  EXPECT_EQ(d.selectedValue, 2);
  EXPECT_TRUE(Button(d, QStringLiteral("MosaButton3"))->checked);
  EXPECT_TRUE(OkEnabled(d));
}

TEST_F(ModuleDialogTest, TapsOnAnIntelligentBranchChangeNothing) {
  DialogMosaInit d;
  d.setAttribute(Qt::WA_DontShowOnScreen);
  d.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
  d.Layout(4291);
  // An intelligent branch is the case where this flag is off: the value is displayed but a tap
  // does not change it.
  d.SetIntelliOff(false);
  d.SetValue(2);
  d.SetModules(g_sData, g_sMetaData, g_sDedicated);
  d.Refresh(true);
  d.show();
  TapNamed(d, QStringLiteral("button3"));
  EXPECT_EQ(d.GetValue(), 2);
  // The same tap now counts, which shows that the flag and not a missed target stopped the first
  // one. Button 3 gives 4 - 3 = 1.
  d.SetIntelliOff(true);
  d.Refresh(true);
  TapNamed(d, QStringLiteral("button3"));
  EXPECT_EQ(d.GetValue(), 1);
}

class BranchInitTest : public ModuleDialogTest {
 protected:
  // Hides the base class's Open, which serves the other dialog. All settings go in before Refresh,
  // which brings the buttons and the picture up to date with them.
  void Open(DialogMosaInit& d, int code, bool intelliOff, bool sub, bool mirrored, int value) {
    d.setAttribute(Qt::WA_DontShowOnScreen);
    d.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
    d.Layout(code);
    d.SetIntelliOff(intelliOff);
    d.SetSubBranch(sub);
    d.SetMirrored(mirrored);
    d.SetValue(value);
    d.SetModules(g_sData, g_sMetaData, g_sDedicated);
    d.Refresh(true);
    d.show();
  }
  // Entry 0 belongs to button1, so a list with only its middle entry true means button2, the value
  // 2.
  static QList<bool> Checked(const DialogMosaInit& d) {
    QList<bool> out;
    for (int n = 1; n <= 3; ++n) out << Button(d, QStringLiteral("button%1").arg(n))->checked;
    return out;
  }
};

TEST_F(BranchInitTest, ButtonsNameTheModulesAndATapChoosesTheValue) {
  DialogMosaInit d;
  Open(d, 4291, true, true, false, 2);
  EXPECT_EQ(d.itemCode, 4291);
  // The number in front is the value the button chooses and the name is that of the module behind
  // it.
  EXPECT_EQ(Button(d, "button1")->GetText(), QStringLiteral("3 : FRAP"));
  EXPECT_EQ(Button(d, "button2")->GetText(), QStringLiteral("2 : TIRF"));
  EXPECT_EQ(Button(d, "button3")->GetText(), QStringLiteral("1 : EPI-FL"));
  EXPECT_TRUE(Button(d, "button1")->isVisibleTo(&d));
  EXPECT_EQ(Checked(d), (QList<bool>{false, true, false}));
  EXPECT_EQ(d.pictureChoice, 1);  // the sub-branch field is not 2: the Upper picture
  for (const QImage& p : d.pictures) EXPECT_FALSE(p.isNull());

  emit Button(d, "button3")->clicked();
  EXPECT_EQ(d.GetValue(), 1);
  EXPECT_EQ(Checked(d), (QList<bool>{false, false, true}));
  emit Button(d, "button1")->clicked();
  EXPECT_EQ(d.GetValue(), 3);
  EXPECT_EQ(Checked(d), (QList<bool>{true, false, false}));
}

TEST_F(BranchInitTest, WithoutSubBranchTheTopButtonHidesAndTheRightPictureShows) {
  // Item 4292 takes its picture from this second branch field. In position 1 without a sub-branch
  // it gives picture 2, in position 2 picture 3.
  g_sData.iMosaMainBranch2 = 1;
  DialogMosaInit d;
  Open(d, 4292, true, false, false, 2);
  EXPECT_FALSE(Button(d, "button1")->isVisibleTo(&d));
  EXPECT_EQ(d.pictureChoice, 2);
  g_sData.iMosaMainBranch2 = 2;
  // The dialog shows a changed body only after the data has been handed over again and refreshed.
  d.SetModules(g_sData, g_sMetaData, g_sDedicated);
  d.Refresh(true);
  EXPECT_EQ(d.pictureChoice, 3);
}

TEST_F(BranchInitTest, AnIntelligentBranchShowsTheValueButTakesNoTouch) {
  DialogMosaInit d;
  Open(d, 4291, false, true, false, 1);
  EXPECT_FALSE(Button(d, "button1")->isVisibleTo(&d));
  // Passive buttons still show the checked state, here button3 for the value 1, but do not answer
  // a touch.
  EXPECT_TRUE(Button(d, "button2")->passive);
  EXPECT_TRUE(Button(d, "button3")->passive);
  EXPECT_EQ(Checked(d), (QList<bool>{false, false, true}));
}

TEST_F(BranchInitTest, AValueOutsideTheRangeReleasesEveryButton) {
  DialogMosaInit d;
  Open(d, 4291, true, true, false, 7);
  EXPECT_EQ(Checked(d), (QList<bool>{false, false, false}));
  // The value is kept as given and not forced into 1 to 3, so opening the dialog does not alter
  // it.
  EXPECT_EQ(d.GetValue(), 7);
}

TEST_F(BranchInitTest, MirroringSwapsThePlacesAndTheNames) {
  DialogMosaInit normal, mirrored;
  Open(normal, 4291, true, true, false, 2);
  Open(mirrored, 4291, true, true, true, 2);
  EXPECT_EQ(Button(normal, "button2")->x(), Button(mirrored, "button3")->x());
  EXPECT_EQ(Button(normal, "button3")->x(), Button(mirrored, "button2")->x());
  EXPECT_GT(Button(normal, "button2")->x(), Button(normal, "button3")->x());
  // The number stays with the button while the name changes: mirrored, button2 still chooses 2 but
  // stands for module 1.
  EXPECT_EQ(Button(mirrored, "button2")->GetText(), QStringLiteral("2 : EPI-FL"));
  EXPECT_EQ(Button(mirrored, "button3")->GetText(), QStringLiteral("1 : TIRF"));
  // Mirroring moves the picture to the left, which makes room for the side button that is now on
  // the right.
  EXPECT_LT(mirrored.pictureOrigin.x(), normal.pictureOrigin.x());
}

TEST_F(BranchInitTest, OpeningAndClosingAreReported) {
  DialogMosaInit d;
  // Attached before Open, because showing the dialog already sends the first report.
  QSignalSpy spy(&d, &DialogMosaInit::subDialogOpened);
  Open(d, 4292, true, true, false, 1);
  d.hide();
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(0), (QList<QVariant>{true, 4292}));
  // Closing reports -1 instead of the item code, so a receiver cannot tell from this signal alone
  // which item was closed.
  EXPECT_EQ(spy.at(1), (QList<QVariant>{false, -1}));
}

}  // namespace
