// The stage page's stored positions and soft limits: the limit choices at
// the current position, the body's four slots (one change a second), the
// program's list, and the memory dialog and limit lists driven through their
// real buttons.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "CustomControls.h"
#include "DataFolders.h"
#include "DesignCustom.h"
#include "FormXYZ.h"
#include "HomeMetrics.h"
#include "FrameStage.h"
#include "ListFilters.h"
#include "PadsFixture.h"
#include "QmcDedicated.h"
#include "RecordSettings.h"
#include "StageLists.h"
#include "StageTestHost.h"
#include "StoredPositions.h"

using namespace padstest;
using namespace pads;

namespace {

// Bits 60 and 61. A stored slot has to be sent with exactly this usage mask.
constexpr uint64_t kPositionBits = 0x3000000000000000ULL;

// The shared fixture of the stage list tests. It gives the stage a fixed position, wide limits and
// four empty body slots, and puts one popup host behind both the page and the shared popups. The
// saved copies let TearDown put back the configuration, the program's list and the screen type
// that the tests change.
class StageListsTest : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    // The start mode that keeps stored positions and layouts (the default one keeps none).
    ExecType = kExecUnlimited;
    // The three copies have to be taken before the lines below clear the list and change the
    // screen type, or TearDown would restore the test's own values.
    config_ = g_appConfig;
    memory_ = g_listMemoryXYZ;
    g_listMemoryXYZ.clear();
    screen_ = g_iScreenType;
    g_iScreenType = 0;
    QmcMetaData& m = g_sMetaData;
    // Each soft limit starts equal to the end of its range, which the page reads as no limit set.
    // A toggle turns on when a limit lies inside the range, such as Z 150100 below 1000000.
    m.iXRange[0] = m.iXSoftLimit[0] = -1000000;
    m.iXRange[1] = m.iXSoftLimit[1] = 1000000;
    m.iYRange[0] = m.iYSoftLimit[0] = -800000;
    m.iYRange[1] = m.iYSoftLimit[1] = 800000;
    m.iZRange[0] = m.iZSoftLimit[0] = 0;
    m.iZRange[1] = m.iZSoftLimit[1] = 1000000;
    m.bXSoftLimitEnable = m.bYSoftLimitEnable = m.bZSoftLimitEnable = 1;
    g_sData.uiDataUsageMask = 0x7;
    // X and Y count tenths of a micrometre and Z hundredths, so this is X 100.0 um, Y -50.0 um and
    // Z 1500.00 um.
    g_sData.iXPos = 1000;
    g_sData.iYPos = -500;
    g_sData.iZPos = 150000;
    for (MemoryXYZ& p : g_sDedicated.sStoredPos) p = MemoryXYZ{};
    clock = 5000;
    SetPadHost(&host);
    SetSharedPopupHost(&host);
    // The body reports an XY stage and a Z drive.
    link.mask = 0x3;
  }
  void TearDown() override {
    // The host is a member of this fixture, so the global pointers to it are cleared before it is
    // destroyed.
    SetSharedPopupHost(nullptr);
    SetPadHost(nullptr);
    g_appConfig = config_;
    g_listMemoryXYZ = memory_;
    g_iScreenType = screen_;
    PadsTest::TearDown();
  }
  StagePopupHost host;
  // Fake time in milliseconds. A test moves it by hand, so the one-second rule is checked without
  // waiting.
  qint64 clock = 0;

 private:
  AppConfig config_;
  QList<MemoryXYZ> memory_;
  int screen_ = 0;
};

// ---- soft limits ----

TEST_F(StageListsTest, LimitChoicesAskForLimitsOnTheInnerSideOfTheOppositeLimit) {
  // One limit choice with the state it starts from and the request it should lead to. For the Z
  // choices just zu is compared, and for a choice that must be turned down none of the expected
  // limits is read.
  struct Case {
    const char* what;
    bool z;
    // For XY, 4 sets and 6 clears the upper left corner, while 5 sets and 7 clears the lower
    // right. For Z, 1 sets and 3 clears the upper limit.
    int choice;
    int x, y, zPos;
    int yLowerSoft, yUpperSoft;  // the soft limits in force
    int zRangeMax;
    bool requested;
    int xl, yl, xu, yu, zu;  // the limits asked for
  };
  // The upper left corner is the lower X and the upper Y limit, the lower right one the other two.
  // A limit is set 10 units (1 um) outside the position in X and Y: from (1000, -500), upper left
  // asks for X 1000 - 10 = 990 and Y -500 + 10 = -490. Z leaves 100 units, also 1 um: 150000 + 100
  // = 150100. Results past the range are cut to it, so -999995 - 10 becomes -1000000. Clearing
  // returns a corner's two limits to the range and keeps the other two.
  const Case cases[] = {
      {"upper left at (1000, -500)", false, 4, 1000, -500, 0, -800000, 800000, 1000000, true, 990, -800000, 1000000,
       -490, 0},
      {"lower right at (1000, -500)", false, 5, 1000, -500, 0, -800000, 800000, 1000000, true, -1000000, -510, 1010,
       800000, 0},
      {"upper left on the lower Y limit", false, 4, 1000, -500, 0, -500, 800000, 1000000, false, 0, 0, 0, 0, 0},
      {"lower right on the upper Y limit", false, 5, 1000, -500, 0, -800000, -500, 1000000, false, 0, 0, 0, 0, 0},
      {"upper left at the range's corner", false, 4, -999995, 799995, 0, -800000, 800000, 1000000, true, -1000000,
       -800000, 1000000, 800000, 0},
      {"clear upper left", false, 6, 1000, -500, 0, -700000, 700000, 1000000, true, -1000000, -700000, 1000000, 800000,
       0},
      {"clear lower right", false, 7, 1000, -500, 0, -700000, 700000, 1000000, true, -1000000, -800000, 1000000,
       700000, 0},
      {"Z upper at 150000", true, 1, 0, 0, 150000, 0, 0, 1000000, true, 0, 0, 0, 0, 150100},
      {"Z upper near the range's end", true, 1, 0, 0, 150000, 0, 0, 150050, true, 0, 0, 0, 0, 150050},
      {"Z upper on the lower Z limit", true, 1, 0, 0, 0, 0, 0, 1000000, false, 0, 0, 0, 0, 0},
      {"clear Z upper", true, 3, 0, 0, 150000, 0, 0, 1000000, true, 0, 0, 0, 0, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case so that the size check counts this case's request alone.
    sender.meta.clear();
    g_sData.iXPos = c.x;
    g_sData.iYPos = c.y;
    g_sData.iZPos = c.zPos;
    // The X limits are not set again per case. That holds because a request leaves g_sMetaData as
    // it is: the first case asks for a lower X of 990, and the second still expects -1000000.
    g_sMetaData.iYSoftLimit[0] = c.yLowerSoft;
    g_sMetaData.iYSoftLimit[1] = c.yUpperSoft;
    // The range end and the soft limit move together, so a case with 150050 caps the request there
    // instead of at 150100.
    g_sMetaData.iZRange[1] = g_sMetaData.iZSoftLimit[1] = c.zRangeMax;
    const LimitOutcome out = c.z ? ApplyZLimitChoice(c.choice) : ApplyXYLimitChoice(c.choice);
    EXPECT_EQ(out.requested, c.requested);
    if (!c.requested) {
      EXPECT_TRUE(sender.meta.isEmpty()) << "a failed guard asks for nothing";
      continue;
    }
    // An assertion rather than an expectation, because the next line reads the first element.
    ASSERT_EQ(sender.meta.size(), 1);
    const QmcMetaData& m = sender.meta[0];
    if (c.z) {
      EXPECT_EQ(m.iZSoftLimit[1], c.zu);
    } else {
      EXPECT_EQ(m.iXSoftLimit[0], c.xl);
      EXPECT_EQ(m.iYSoftLimit[0], c.yl);
      EXPECT_EQ(m.iXSoftLimit[1], c.xu);
      EXPECT_EQ(m.iYSoftLimit[1], c.yu);
    }
  }
}

// ---- the body's four slots ----

TEST_F(StageListsTest, BodySlotsChangeAtMostOnceASecondAndNeverWhenFull) {
  BodyMemory body;
  // Replaces the time source, so the waits below follow the fixture's clock.
  body.now = [this] { return clock; };
  // Each coordinate goes with its usage bit; Z is not reported here.
  g_sData.uiDataUsageMask = 0x6;
  // The result is the index of the slot used, or -1 when nothing was stored.
  EXPECT_EQ(body.StoreCurrent(), 0);
  ASSERT_EQ(sender.dedicated.size(), 1);
  EXPECT_EQ(sender.dedicated[0].uiDedicatedUsageMask, kPositionBits);
  EXPECT_EQ(sender.dedicated[0].sStoredPos[0].iX, 1000);
  EXPECT_EQ(sender.dedicated[0].sStoredPos[0].iY, -500);
  EXPECT_EQ(sender.dedicated[0].sStoredPos[0].iZ, kUnsetCoordinate);
  // The kind stays 0 (XYZ) although Z is unset; the missing axis shows in the coordinate alone.
  EXPECT_EQ(sender.dedicated[0].sStoredPos[0].iPosKind, 0);

  // The body has not answered: the slot still reads empty, but a second store
  // within the second is ignored, one after it goes out.
  clock += 999;
  // The first store was at 5000, so 5999 is still too early and 6000 is accepted.
  EXPECT_EQ(body.StoreCurrent(), -1);
  EXPECT_FALSE(body.DeleteSlot(0)) << "slot 0 holds nothing yet";
  EXPECT_EQ(sender.dedicated.size(), 1);
  clock += 1;
  // Slot 0 again, not slot 1: sending does not fill the mirror, and the free slot is looked for
  // there.
  EXPECT_EQ(body.StoreCurrent(), 0);
  EXPECT_EQ(sender.dedicated.size(), 2);

  // Four slots holding positions: nothing is stored or sent.
  for (MemoryXYZ& p : g_sDedicated.sStoredPos) p = MemoryXYZ{0, 1, 2, 3};
  // Well past the one-second wait, so the refusal that follows can come only from the full slots.
  clock += 5000;
  EXPECT_EQ(body.StoreCurrent(), -1);
  EXPECT_EQ(sender.dedicated.size(), 2);
  // One deleted; a second delete within the second is ignored.
  EXPECT_TRUE(body.DeleteSlot(2));
  ASSERT_EQ(sender.dedicated.size(), 3);
  // A delete sends the four slots together, with the deleted one's coordinates unset.
  EXPECT_EQ(sender.dedicated[2].sStoredPos[2].iX, kUnsetCoordinate);
  EXPECT_EQ(sender.dedicated[2].sStoredPos[1].iX, 2) << "the other slots are sent as they are";
  EXPECT_FALSE(body.DeleteSlot(1));
  // Delete all was confirmed: it does not wait.
  body.DeleteAll();
  ASSERT_EQ(sender.dedicated.size(), 4);
  for (const MemoryXYZ& p : sender.dedicated[3].sStoredPos) EXPECT_FALSE(HoldsPosition(p));

  // Offline the mirror changes at once and nothing is sent.
  g_bOffline = true;
  for (MemoryXYZ& p : g_sDedicated.sStoredPos) p = MemoryXYZ{};
  // Both stores happen at the same clock reading. The second one succeeds and takes slot 1, so
  // offline there is no wait and slot 0 already counts as filled.
  EXPECT_EQ(body.StoreCurrent(), 0);
  EXPECT_EQ(body.StoreCurrent(), 1);
  EXPECT_EQ(g_sDedicated.sStoredPos[1].iX, 1000);
  EXPECT_EQ(sender.dedicated.size(), 4);
}

TEST_F(StageListsTest, AKindChangeOfABodySlotIsKeptInTheMirrorAndTheSettingsFile) {
  const QString ini = padstest::UseOwnUserFolders().path() + "/kind.ini";
  g_sDedicated.sStoredPos[1] = MemoryXYZ{0, 100, 200, 300};
  BodyMemory body;
  EXPECT_TRUE(body.ChangeKind(1, 2, ini));
  EXPECT_EQ(g_sDedicated.sStoredPos[1].iPosKind, 2);
  // Slots run from 0 to 3 and kinds from 0 to 2 (XYZ, XY, Z). A value one past either end is
  // turned down.
  EXPECT_FALSE(body.ChangeKind(4, 1, ini));
  EXPECT_FALSE(body.ChangeKind(1, 3, ini));
  // The next start reads it back.
  g_sDedicated.sStoredPos[1].iPosKind = 0;
  // The kind was set back to 0 in the mirror first, so the 2 expected next can come only from the
  // file.
  LoadMemory(ini);
  EXPECT_EQ(g_sDedicated.sStoredPos[1].iPosKind, 2);
}

TEST_F(StageListsTest, TheRowsNameEveryPositionAndMarkEmptySlots) {
  g_sDedicated.sStoredPos[0] = MemoryXYZ{1, kUnsetCoordinate, 1000, -500};
  g_sDedicated.sStoredPos[2] = MemoryXYZ{2, 150000, kUnsetCoordinate, kUnsetCoordinate};
  // The body's page has a row for each of its four slots, empty ones included and marked. The
  // program's page has rows just for the positions it holds.
  const QList<MemoryRow> rows = MemoryRows(kMemoryBodyPage);
  ASSERT_EQ(rows.size(), 4);
  // A row's text is split by tabs and starts with the position's name: M and a number from 1 for
  // the body, T for the program's list.
  EXPECT_EQ(rows[0].text.section('\t', 0, 0), QStringLiteral("M1"));
  EXPECT_FALSE(rows[0].empty);
  EXPECT_TRUE(rows[1].empty);
  EXPECT_EQ(lists::PositionAxesText(rows[0].text), QStringLiteral("XY"));
  EXPECT_EQ(lists::PositionAxesText(rows[2].text), QStringLiteral("Z"));
  EXPECT_EQ(lists::PositionAxesText(rows[1].text), QString());
  // Slots 1 and 3 are empty and slots 0 and 2 are filled, so the page has both room and entries.
  EXPECT_TRUE(MemoryHasRoom(kMemoryBodyPage));
  EXPECT_TRUE(MemoryHasEntries(kMemoryBodyPage));
  // The program's list: room for ten.
  EXPECT_FALSE(MemoryHasEntries(kMemoryUserPage));
  for (int i = 0; i < 10; ++i) g_listMemoryXYZ.append(MemoryXYZ{0, 1, 2, 3});
  EXPECT_FALSE(MemoryHasRoom(kMemoryUserPage));
  EXPECT_EQ(MemoryRows(kMemoryUserPage).last().text.section('\t', 0, 0), QStringLiteral("T10"));
}

// ---- the page, through its buttons ----

class StagePageListsTest : public StageListsTest {
 protected:
  void SetUp() override {
    StageListsTest::SetUp();
    // Panel type 1 shows the info panel, which holds the limit toggles that the tests click.
    g_appConfig.xyzPanelType = 1;
    page = std::make_unique<FormXYZ>();
    // Lets the page count as visible, which the tests check, without a window appearing on the
    // screen.
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(1024, 695);
    page->show();
    page->Retranslate(0);
    // The page has its own body memory, so that one needs the fake clock as well.
    page->bodyMemory.now = [this] { return clock; };
  }
  void TearDown() override {
    // The page goes first, while the hosts and the configuration it was built with are still in
    // place.
    page.reset();
    StageListsTest::TearDown();
  }
  DesignBase* Skin(const char* name) const { return page->manage.find(QString::fromLatin1(name)); }
  // In the memory dialog, button 0 closes, 1 stores the current position and 2 deletes all. In the
  // choice lists, button 1 is OK.
  DesignBase* DialogButton(DialogBase& d, int index) const {
    return d.design.find(QStringLiteral("Button%1").arg(index));
  }
  DesignBase* Row(DialogBase& d, int row) const { return d.design.find(QStringLiteral("ListItem%1").arg(row)); }
  std::unique_ptr<FormXYZ> page;
};

TEST_F(StagePageListsTest, TheMemoryDialogStoresRecallsAndDeletesThroughItsButtons) {
  DesignBase* memoryButton = Skin("MemoryButton");
  ASSERT_NE(memoryButton, nullptr);
  ASSERT_TRUE(memoryButton->isEnabled());
  Tap(page.get(), memoryButton);
  Settle();
  ASSERT_TRUE(host.memory.isVisible()) << "Memory opens the memory dialog";
  EXPECT_EQ(host.memory.RowCount(), 4) << "the body's four slots first";

  // Memory: the current position into the first empty slot of the body.
  Tap(&host.memory, DialogButton(host.memory, 1));
  Settle();
  ASSERT_EQ(sender.dedicated.size(), 1);
  EXPECT_EQ(sender.dedicated[0].sStoredPos[0].iX, 1000);
  // The body reports it back.
  g_sDedicated.sStoredPos[0] = sender.dedicated[0].sStoredPos[0];
  page->RefreshMemoryDialog();
  EXPECT_EQ(host.memory.texts[0].section('\t', 0, 0), QStringLiteral("M1"));

  // Tablet tab: the program's list.
  DesignBase* tablet = host.memory.design.find(QStringLiteral("TabTablet"));
  ASSERT_NE(tablet, nullptr);
  Tap(&host.memory, tablet);
  Settle();
  EXPECT_EQ(page->iMemoryPage, kMemoryUserPage);
  EXPECT_EQ(host.memory.RowCount(), 0);
  // The same button now stores into the program's list, because the chosen tab decides the target.
  // The clock has not moved since the body store, so the one-second wait does not apply to this
  // list.
  Tap(&host.memory, DialogButton(host.memory, 1));
  Settle();
  ASSERT_EQ(g_listMemoryXYZ.size(), 1);
  EXPECT_EQ(g_listMemoryXYZ[0].iX, 1000);
  EXPECT_EQ(host.memory.RowCount(), 1);
  // Written to the settings file at once.
  QSettings ini(GetIniFilePath(), QSettings::IniFormat);
  EXPECT_FALSE(ini.value(QStringLiteral("MEMORY/XYZ")).toList().isEmpty());

  // The stage moves away; choosing the row asks and moves back.
  g_sData.iXPos = 50000;
  Tap(&host.memory, Row(host.memory, 0));
  Settle();
  ASSERT_EQ(host.modal.size(), 1);
  EXPECT_TRUE(host.modal[0].startsWith(QStringLiteral("Move XYZ\n")));
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, 0x7u);
  EXPECT_EQ(sender.data[0].iXPos, 1000);

  // Delete all asks first: Cancel keeps the list.
  host.answer = 0x400000;
  Tap(&host.memory, DialogButton(host.memory, 2));
  Settle();
  EXPECT_EQ(g_listMemoryXYZ.size(), 1);
  host.answer = 1024;
  Tap(&host.memory, DialogButton(host.memory, 2));
  Settle();
  EXPECT_TRUE(g_listMemoryXYZ.isEmpty());
  EXPECT_FALSE(DialogButton(host.memory, 2)->isEnabled());

  // Close.
  Tap(&host.memory, DialogButton(host.memory, 0));
  Settle();
  EXPECT_FALSE(host.memory.isVisible());
  EXPECT_EQ(page->lastOpened, 166);
}

TEST_F(StagePageListsTest, TheDefaultStartModeSaysOnceThatItKeepsNoPositions) {
  // Replaces the start mode chosen by the fixture; the page reads it when a position is stored.
  ExecType = kExecDefault;
  page->iMemoryPage = kMemoryUserPage;
  Tap(page.get(), Skin("MemoryButton"));
  Settle();
  ASSERT_TRUE(host.memory.isVisible());
  Tap(&host.memory, DialogButton(host.memory, 1));
  Settle();
  ASSERT_EQ(g_listMemoryXYZ.size(), 1) << "the position is kept until the program ends";
  ASSERT_EQ(host.modeless.size(), 1);
  EXPECT_TRUE(host.modeless[0].contains(QStringLiteral("/Unlimited")));
  // The stage has not moved, so this appends the same position again: duplicates are kept.
  Tap(&host.memory, DialogButton(host.memory, 1));
  Settle();
  EXPECT_EQ(g_listMemoryXYZ.size(), 2);
  EXPECT_EQ(host.modeless.size(), 1) << "said once";
}

TEST_F(StagePageListsTest, AnEmptySlotIsNoTargetAndAKindChangeReturnsToTheMemoryDialog) {
  Tap(page.get(), Skin("MemoryButton"));
  Settle();
  // Slot 1 holds nothing: choosing it asks nothing and sends nothing.
  Tap(&host.memory, Row(host.memory, 1));
  Settle();
  EXPECT_TRUE(host.modal.isEmpty());
  EXPECT_TRUE(sender.data.isEmpty());

  // A slot holding XY and Z: its axes button opens the kind list.
  g_sDedicated.sStoredPos[1] = MemoryXYZ{0, 1000, 2000, 3000};
  page->RefreshMemoryDialog();
  DesignBase* axes = host.memory.design.find(QStringLiteral("EditButton1"));
  ASSERT_NE(axes, nullptr);
  EXPECT_EQ(axes->GetText(), QStringLiteral("XYZ"));
  Tap(&host.memory, axes);
  Settle();
  EXPECT_FALSE(host.memory.isVisible());
  ASSERT_TRUE(host.list.isVisible()) << "the memory-kind list";
  EXPECT_EQ(page->iOpenList, 1012);
  // The rows follow the kind numbers: row 0 is XYZ and row 2 is Z, so choosing row 2 stores kind
  // 2.
  EXPECT_EQ(host.list.RowCount(), 3);
  EXPECT_TRUE(host.list.checked.value(0)) << "the slot's own kind is chosen";
  // "Z", then OK.
  Tap(&host.list, host.list.design.find(QStringLiteral("ListItem2")));
  // A tap on a row just marks it. The kind changes on OK, which also leads back to the memory
  // dialog.
  Tap(&host.list, host.list.design.find(QStringLiteral("Button1")));
  Settle();
  EXPECT_EQ(g_sDedicated.sStoredPos[1].iPosKind, 2);
  EXPECT_TRUE(host.memory.isVisible()) << "the memory dialog comes back";
  EXPECT_EQ(host.memory.design.find(QStringLiteral("EditButton1"))->GetText(), QStringLiteral("Z"));
}

TEST_F(StagePageListsTest, TheLimitTogglesOpenTheirListsAndReportARefusal) {
  CustomPushButton* xy = page->Toggle(1029);
  ASSERT_NE(xy, nullptr);
  ASSERT_TRUE(xy->isVisible());
  EXPECT_EQ(xy->currentIndex, 0) << "no XY limit set";
  xy->click();
  Settle();
  ASSERT_TRUE(host.list.isVisible());
  EXPECT_EQ(page->iOpenList, 1029);
  EXPECT_EQ(host.list.RowCount(), 4);
  EXPECT_FALSE(host.list.design.find(QStringLiteral("Button1"))->isEnabled()) << "OK waits for a choice";
  Tap(&host.list, host.list.design.find(QStringLiteral("ListItem0")));  // Set Upper Left
  EXPECT_TRUE(host.list.design.find(QStringLiteral("Button1"))->isEnabled());
  Tap(&host.list, host.list.design.find(QStringLiteral("Button1")));
  Settle();
  ASSERT_EQ(sender.meta.size(), 1);
  // The same numbers as in the limit table: 1000 - 10 for the lower X and -500 + 10 for the upper
  // Y.
  EXPECT_EQ(sender.meta[0].iXSoftLimit[0], 990);
  EXPECT_EQ(sender.meta[0].iYSoftLimit[1], -490);
  EXPECT_FALSE(host.list.isVisible());
  EXPECT_TRUE(host.modeless.isEmpty());

  // The body refuses limit changes while an axis stands at a limit: the Z list says so.
  g_sData.iZLimitState = 1;
  CustomPushButton* z = page->Toggle(1030);
  ASSERT_NE(z, nullptr);
  z->click();
  Settle();
  EXPECT_EQ(page->iOpenList, 1030);
  Tap(&host.list, host.list.design.find(QStringLiteral("ListItem0")));  // Set Upper
  Tap(&host.list, host.list.design.find(QStringLiteral("Button1")));
  Settle();
  ASSERT_EQ(host.modeless.size(), 1);
  EXPECT_EQ(host.modeless[0], QStringLiteral("Current position is out of Z limit range."));
  // Still the one request from the XY list; the turned-down Z choice added none.
  EXPECT_EQ(sender.meta.size(), 1);

  // A limit the body refused, or never had, is said.
  g_sData.iZLimitState = 0;
  // How each end of a send is reported. A refusal gets one message from the page, a request that
  // was not sent is reported by the sender instead, and a lost one is reported by neither, so no
  // end is told twice.
  const struct {
    SendEnd end;
    int modeless;
    int notSent;
  } ends[] = {{SendEnd::Refused(), 1, 0}, {SendEnd::NotSent(NotSentBecause::kLocked), 0, 1}, {SendEnd::Lost(), 0, 0}};
  for (const auto& e : ends) {
    const int outcome = int(e.end.outcome);
    // Sets how the fake sender will end the next request; it has to be in place before OK is
    // tapped.
    sender.end = e.end;
    sender.meta.clear();
    sender.saidNotSent.clear();
    host.modeless.clear();
    z->click();
    Settle();
    ASSERT_EQ(page->iOpenList, 1030) << outcome;
    Tap(&host.list, host.list.design.find(QStringLiteral("ListItem0")));  // Set Upper
    Tap(&host.list, host.list.design.find(QStringLiteral("Button1")));
    Settle();
    EXPECT_EQ(sender.meta.size(), 1) << outcome;
    EXPECT_EQ(host.modeless.size(), e.modeless) << outcome;
    EXPECT_EQ(sender.saidNotSent.size(), e.notSent) << outcome;
  }
  sender.end = SendEnd::Answered();

  // The metadata comes back with a Z limit: the toggle reads ON.
  g_sMetaData.iZSoftLimit[1] = 150100;
  // The toggle does not follow the metadata by itself here; this call makes it compare the limit
  // with the range again.
  page->UpdateButton(1030);
  EXPECT_EQ(z->currentIndex, 1);
}

}  // namespace

namespace {

// The second title bar of the stage page keeps its items apart and clear of
// the menu icon on every screen, the phone's narrow one included.
TEST_F(StagePageListsTest, TheSecondTitleBarKeepsClearOfTheMenuOnEveryScreen) {
  // UseScreenTypeMetrics changes these global metrics, and the fixture's TearDown restores just
  // the screen type.
  const DesignMetrics saved = g_design;
  struct Case {
    int screenType;
    QSize size;
  } cases[] = {{0, QSize(1024, 695)}, {1, QSize(960, 527)}, {2, QSize(684, 388)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screenType);
    g_iScreenType = c.screenType;
    // The metrics are chosen before the resize and the new layout, so that the positions measured
    // below belong to this screen.
    pads::UseScreenTypeMetrics(c.screenType);
    page->resize(c.size);
    page->Relayout();
    DesignBase* menu = Skin("MenuButton");
    ASSERT_TRUE(menu && menu->isVisible());
    // The right edge of the last visible item. The names are listed from left to right, so each
    // item must start at or after this edge and end before the menu icon.
    int right = 0;
    for (const char* name : {"CheckButton", "ModeButton", "DisplayButton", "MoveButton", "MapButton", "MemoryButton"}) {
      DesignBase* b = Skin(name);
      ASSERT_NE(b, nullptr) << name;
      // An item may be hidden on a screen; it then takes no space and leaves the edge where it
      // was.
      if (!b->isVisible()) continue;
      EXPECT_GE(b->x(), right) << name << " overlaps the item before it";
      right = b->x() + b->width();
      EXPECT_LE(right, menu->x()) << name << " runs into the menu icon";
      EXPECT_GE(b->width(), 60) << name << " too narrow for its word";
    }
    // Fails if no item was visible, a case in which the loop above would check nothing.
    EXPECT_GT(right, 0);
  }
  g_design = saved;
}

}  // namespace
