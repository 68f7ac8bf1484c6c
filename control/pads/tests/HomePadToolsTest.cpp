// The home pad's Reload, language and Display buttons, pressed as a finger
// presses them: Reload asks the link to read the body again, the language
// tool shows the texts' keys, and Display lists the custom sets, applies one,
// and deletes one after the question.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QTemporaryDir>

#include "DesignCustom.h"
#include "FormRemocon.h"
#include "FormXYZ.h"
#include "FrameStage.h"
#include "HomeMetrics.h"
#include "Ka7UsageBits.h"
#include "LanguageTable.h"
#include "PadsFixture.h"
#include "StageTestHost.h"

using namespace padstest;

namespace {

// Taps the tools of real pad pages and reads the effect from the recording sender, the popup host
// and g_appConfig. One StagePopupHost serves as pad host and as shared popup host, so the list of
// sets, the delete question and the page transitions all end up in it. SetUp fills the settings
// with two custom sets before a test builds its page, and TearDown withdraws the hosts and
// restores the settings. After a step that closes, asks or answers, the tests call Settle() before
// they look at the result.
class HomePadToolsTest : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    // The whole settings object is copied because the tests change it both directly and through
    // the pages, for example by deleting a set.
    saved_ = g_appConfig;
    pads::UseScreenTypeMetrics(0);
    SetPadHost(&host);
    SetSharedPopupHost(&host);
    g_appConfig.testSupportReload = true;
    g_appConfig.langChangeButton = true;
    g_appConfig.remoconButton = QList<int>(kRemoconButtonCount, 0);
    g_appConfig.remoconButton[16 - 5] = 11;
    QList<int> second(kRemoconButtonCount, 0);
    // Both sets use cell 11, one for item 16 and the other for item 5, so the button that is
    // visible tells which set is shown.
    second[5 - 5] = 11;
    g_appConfig.remoconLayouts = {PadLayout{kPadFormHome, QStringLiteral("Shutters"), g_appConfig.remoconButton},
                                  PadLayout{kPadFormHome, QStringLiteral("Nosepiece"), second}};
    // -1 stands for "All", so the pad starts with neither custom set selected.
    g_appConfig.defaultRemocon = -1;
    link.mask = ACC_SHUTTER_DIA | ACC_NOSEPIECE;
  }
  void TearDown() override {
    // The host is a member and is destroyed only after TearDown, so it is withdrawn while it still
    // exists.
    SetSharedPopupHost(nullptr);
    SetPadHost(nullptr);
    g_appConfig = saved_;
    PadsTest::TearDown();
  }
  // Gives nullptr for a skin the page does not have; the LangReloadButton check depends on that.
  DesignBase* Skin(FormRemoconBase& page, const char* name) { return page.manage.find(QString::fromLatin1(name)); }
  StagePopupHost host;
  AppConfig saved_;
};

TEST_F(HomePadToolsTest, ReloadAndTheLanguageToolAct) {
  FormRemocon pad;
  // Qt then treats the page as shown, with layout and visibility, but no window appears on the
  // screen.
  pad.setAttribute(Qt::WA_DontShowOnScreen);
  pad.resize(1024, 695);
  pad.show();
  pad.Refresh(false);
  ASSERT_NE(Skin(pad, "ReloadButton"), nullptr);
  Tap(&pad, Skin(pad, "ReloadButton"));
  EXPECT_EQ(sender.reloads, 1) << "Reload reads the body again";
  ASSERT_NE(Skin(pad, "LangChangeButton"), nullptr);
  EXPECT_EQ(Skin(pad, "LangReloadButton"), nullptr) << "only the tools the settings ask for";
  // The key display belongs to a single shared LanguageTable, so the test compares with the state
  // it finds, and the second tap puts that state back for later tests.
  const bool keys = LanguageTable::instance().KeyDisplay();
  Tap(&pad, Skin(pad, "LangChangeButton"));
  EXPECT_NE(LanguageTable::instance().KeyDisplay(), keys);
  Tap(&pad, Skin(pad, "LangChangeButton"));
  EXPECT_EQ(LanguageTable::instance().KeyDisplay(), keys);
}

TEST_F(HomePadToolsTest, DisplayListsAppliesAndDeletesTheCustomSets) {
  FormRemocon pad;
  pad.setAttribute(Qt::WA_DontShowOnScreen);
  pad.resize(1024, 695);
  pad.show();
  pad.Relayout();
  pad.Refresh(false);
  Tap(&pad, Skin(pad, "DisplayButton"));
  ASSERT_TRUE(host.sets.isVisible()) << "Display opens the list of sets";
  // "All" and the two sets from SetUp.
  ASSERT_EQ(host.sets.RowCount(), 3);
  EXPECT_EQ(host.sets.texts[0], QStringLiteral("1. All (\u2713)"));
  EXPECT_EQ(host.sets.texts[2], QStringLiteral("3. Nosepiece"));
  EXPECT_FALSE(host.sets.design.find(QStringLiteral("Button1"))->isEnabled()) << "All cannot be edited";
  EXPECT_TRUE(host.sets.design.find(QStringLiteral("AddButton0"))->isEnabled());

  // Choose "Nosepiece", Apply: its layout shows and the label names it.
  Tap(&host.sets, host.sets.design.find(QStringLiteral("ListItem2")));
  EXPECT_TRUE(host.sets.design.find(QStringLiteral("Button1"))->isEnabled());
  Tap(&host.sets, host.sets.design.find(QStringLiteral("Button2")));
  Settle();
  EXPECT_FALSE(host.sets.isVisible());
  EXPECT_EQ(pad.selectedSet, 1);
  EXPECT_EQ(g_appConfig.defaultRemocon, 1) << "kept for the next start";
  EXPECT_EQ(Skin(pad, "DisplayLabel")->GetText(), QStringLiteral("Nosepiece"));
  // Item 16 is placed only in "Shutters" and item 5 only in "Nosepiece".
  EXPECT_TRUE(pad.PadButton(16)->isHidden());
  EXPECT_FALSE(pad.PadButton(5)->isHidden());

  // A long press on "Shutters" asks; Cancel brings the list back unchanged,
  // Ok deletes it and the selection follows the list.
  Tap(&pad, Skin(pad, "DisplayButton"));
  ASSERT_TRUE(host.sets.isVisible());
  const QWidget* row = host.sets.design.find(QStringLiteral("ListItem1"));
  // LongPressAt takes a global position, so the centre of the row is mapped first.
  host.sets.LongPressAt(row->mapToGlobal(row->rect().center()));
  Settle();
  ASSERT_EQ(host.modeless.size(), 1);
  EXPECT_EQ(host.modeless[0], QStringLiteral("Delete Shutters ?"));
  host.Answer(0x400000);
  Settle();
  EXPECT_EQ(g_appConfig.remoconLayouts.size(), 2);
  EXPECT_TRUE(host.sets.isVisible());
  row = host.sets.design.find(QStringLiteral("ListItem1"));
  host.sets.LongPressAt(row->mapToGlobal(row->rect().center()));
  Settle();
  // 1024 is the Ok answer; 0x400000 above was Cancel.
  host.Answer(1024);
  Settle();
  ASSERT_EQ(g_appConfig.remoconLayouts.size(), 1);
  EXPECT_EQ(g_appConfig.remoconLayouts[0].name, QStringLiteral("Nosepiece"));
  // Set 0 was deleted in front of the selected set 1, so the same set is now at index 0 and the
  // label keeps its name.
  EXPECT_EQ(pad.selectedSet, 0);
  EXPECT_EQ(Skin(pad, "DisplayLabel")->GetText(), QStringLiteral("Nosepiece"));

  // Add opens the home customisation page for a new set.
  Tap(&host.sets, host.sets.design.find(QStringLiteral("AddButton0")));
  Settle();
  ASSERT_FALSE(host.transitions.isEmpty());
  EXPECT_EQ(host.transitions.last().first, 1);
  // One set is left, at index 0, so index 1 is one past the end and means a new set.
  EXPECT_EQ(pad.editSetIndex, 1);
}

TEST_F(HomePadToolsTest, TheStagePageButtonAreaShowsItsLayoutAndClearsTheLocus) {
  link.mask = 0x3 | ACC_SHUTTER_DIA;
  g_appConfig.xyzButton = QList<int>(kXyzButtonCount, 0);
  g_appConfig.xyzButton[16 - 5] = 11;   // DIA shutter: column 1, row 1
  // Entry 68 belongs to the button with code 1005; the code - 5 rule used for item 16 does not
  // hold here.
  g_appConfig.xyzButton[68] = 12;       // Clear Locus: column 2, row 1
  g_appConfig.xyzPanelType = 2;
  FormXYZ page;
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.resize(1024, 695);
  page.show();
  page.Retranslate(0);
  ASSERT_TRUE(page.ButtonScrollArea()->isVisible());
  DesignCustom* dia = page.PadButton(16);
  DesignCustom* clear = page.PadButton(1005);
  ASSERT_TRUE(dia->isVisible());
  ASSERT_TRUE(clear->isVisible());
  // Two columns in the 224 wide panel: margin 8, pitch 108.
  EXPECT_EQ(dia->pos(), QPoint(8, 8));
  EXPECT_EQ(clear->pos(), QPoint(116, 8));
  page.TrackPad()->AddLocusPoint(QPoint(0, 0));
  page.TrackPad()->AddLocusPoint(QPoint(5000, 0));
  // Two points must be there first, or the empty locus after the tap would prove nothing.
  ASSERT_EQ(page.TrackPad()->lstLocus.size(), 2);
  Tap(&page, clear);
  EXPECT_TRUE(page.TrackPad()->lstLocus.isEmpty());
  Tap(&page, dia);
  // Exactly one record also shows that clearing the locus sent no data to the body.
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_DIA));
  // The menu's information entry brings the information back.
  page.menuClicked(1);
  EXPECT_FALSE(page.ButtonScrollArea()->isVisible());
  EXPECT_TRUE(page.InfoScrollArea()->isVisible());
}

}  // namespace
