// The elements pad: which panels a body has and how they fill the three
// columns, the areas of a panel, where each button goes, and the page's own
// taps (the focus-holding switch, the title bar) through its real buttons.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "DesignCustom.h"
#include "ElementsLayout.h"
#include "FormRemoconElements.h"
#include "HomeMetrics.h"
#include "MaskBit.h"
#include "SkinEnv.h"
#include "PadsFixture.h"
#include "StageTestHost.h"

using namespace padstest;
using namespace pads;

namespace {

using ka7::Bit;

QRect PanelOf(const QList<PanelPlace>& places, int kind) {
  for (const PanelPlace& p : places)
    if (p.kind == kind) return p.shown ? p.rect : QRect();
  return {};
}

TEST(ElementsLayout, ColumnsSkipAbsentPanels) {
  const QRect bg(0, 84, 1400, 700);  // unit = 100
  struct Case {
    const char* what;
    uint64_t usage;
    QList<std::pair<int, QRect>> expected;  // kind, rectangle (empty: not shown)
  };
  const Case cases[] = {
      {"everything",
       ~uint64_t(0),
       {{21, QRect(0, 84, 350, 100)},
        {22, QRect(0, 184, 350, 100)},
        {23, QRect(0, 284, 350, 100)},
        {24, QRect(0, 384, 350, 200)},
        {25, QRect(0, 584, 350, 200)},
        {26, QRect(350, 84, 477, 200)},
        {28, QRect(350, 384, 477, 300)},
        {33, QRect(827, 684, 572, 100)}}},
      // No condenser, lamp or focus holding: the XYZ panel starts the first column.
      {"without condenser, lamp and ZLK",
       Bit(0) | Bit(3) | Bit(4),
       {{21, QRect()}, {22, QRect()}, {23, QRect()}, {24, QRect(0, 84, 350, 200)}, {26, QRect(350, 84, 477, 200)},
        {30, QRect(827, 84, 572, 200)}, {27, QRect()}}},
      {"shutters only", Bit(11), {{32, QRect(827, 84, 572, 200)}, {30, QRect()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QList<PanelPlace> places = ArrangePanels(1400, bg, c.usage);
    EXPECT_EQ(places.size(), 13);
    for (const auto& [kind, rect] : c.expected) EXPECT_EQ(PanelOf(places, kind), rect) << "panel " << kind;
  }
}

TEST(ElementsLayout, PanelAreasFollowTheirFormulas) {
  // Kind 26 at 400 x 200: body 392 x 192; six position columns 48 apart, centred.
  PanelGeometry g = LayoutPanel(26, 400, 200, 1.0f);
  EXPECT_EQ(g.body, QRect(4, 4, 392, 192));
  EXPECT_EQ(g.title, QRect(6, 6, 388, 188));
  ASSERT_EQ(g.texts.size(), 6);
  ASSERT_EQ(g.images.size(), 7);
  EXPECT_EQ(g.texts[0], QRect(4 + (392 - 272) / 2 - 8, 4 + (192 - 64) / 2, 48, 21));
  EXPECT_EQ(g.images[5].left() - g.images[0].left(), 5 * 48);
  EXPECT_EQ(g.images[6], QRect(4, 4, 104, 32));
  // Kind 30: the two rows of six positions, the names right of them.
  g = LayoutPanel(30, 500, 200, 1.0f);
  ASSERT_EQ(g.images.size(), 12);
  const int gap = (192 - 64) / 3;
  EXPECT_EQ(g.images[0], QRect(4 + 72, 4 + gap, 32, 32));
  EXPECT_EQ(g.images[6].top(), 4 + 2 * gap + 32);
  EXPECT_EQ(g.texts[2].width(), 492 - 272);
  EXPECT_EQ(g.texts[2].left(), g.images[5].right() + 8);
  // Kind 24: three rows, each next one's top on the previous one's bottom line.
  g = LayoutPanel(24, 300, 200, 1.0f);
  ASSERT_EQ(g.texts.size(), 3);
  EXPECT_EQ(g.texts[1].top(), g.texts[0].bottom());
  EXPECT_EQ(g.images[1].height(), 3 * g.texts[0].height());
  // Kind 33: the bars' area.
  g = LayoutPanel(33, 400, 100, 1.0f);
  EXPECT_EQ(g.barArea, QRect(4 + (392 - 140) / 2, 4 + (92 - 32) / 2, 32, 32));
  EXPECT_EQ(g.barSpacing, 4);
  // At UI scale 1.5 every length is scaled by itself: the title band is 18, a box 156.
  g = LayoutPanel(21, 400, 100, 1.5f);
  EXPECT_EQ(g.body, QRect(6, 6, 388, 88));
  EXPECT_EQ(g.images[0].width(), std::max(156, 388 / 2 - 12));
}

TEST(ElementsLayout, ButtonsSitOnTheirUnitsPanels) {
  struct Case {
    const char* what;
    int code;
    ElementsState state;
    ButtonPlace expected;
  };
  const Case cases[] = {
      {"nosepiece on its panel", 5, {Bit(3), 1, 1}, {26, -1, 0}},
      {"not reported: not placed", 5, {0, 1, 1}, {0, -1, 0}},
      {"turret 1 upper", 7, {Bit(4), 1, 1}, {30, -1, 1}},
      {"turret 2 upper: turret 1 below", 7, {Bit(4), 2, 1}, {30, -1, 2}},
      {"turret 2 upper: turret 2 above", 9, {Bit(6), 2, 1}, {30, -1, 1}},
      {"DIA shutter alone in cell 3", 16, {Bit(11), 1, 1}, {32, 3, 0}},
      {"DIA shutter beside the EPI shutter", 16, {Bit(11) | Bit(10), 1, 1}, {32, 4, 0}},
      {"EPI shutter in cell 3", 20, {Bit(10) | Bit(11), 1, 1}, {32, 3, 0}},
      {"analyzer alone", 28, {Bit(36), 1, 1}, {25, 0, 0}},
      {"analyzer after DIC and polarizer", 28, {Bit(34) | Bit(35) | Bit(36), 1, 1}, {25, 2, 0}},
      {"fibre shutter after both turret shutters", 23, {Bit(14) | Bit(5) | Bit(7), 1, 1}, {32, 2, 0}},
      {"branch 1 lower", 25, {Bit(31), 1, 2}, {29, 1, 0}},
      {"capture never on this page", 30, {~uint64_t(0), 1, 1}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ButtonPlace p = ElementButtonPlace(c.code, c.state);
    EXPECT_EQ(p.panel, c.expected.panel);
    EXPECT_EQ(p.image, c.expected.image);
    EXPECT_EQ(p.half, c.expected.half);
  }
}

class ElementsPadTest : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    UseScreenTypeMetrics(0);
    SetPadHost(&host);
    SetSharedPopupHost(&host);
    link.mask = ACC_ZSTAGE | ACC_XYSTAGE | ACC_NOSEPIECE | ACC_ZLK | ACC_SHUTTER_DIA | ACC_TURRET1 |
                ACC_TURRET_SHUTTER1;
    g_sData.uiDataUsageMask = Bit(0) | Bit(1) | Bit(2) | Bit(3) | Bit(4) | Bit(5) | Bit(11) | Bit(16) | Bit(19);
    g_sData.iZLKSwitch = 2;
    g_sData.iZLKDM = 1;
    g_sMetaData.iControlMode[4] = 1;  // turret 1's shutter is motorized
  }
  void TearDown() override {
    SetSharedPopupHost(nullptr);
    SetPadHost(nullptr);
    PadsTest::TearDown();
  }
  StagePopupHost host;
};

TEST_F(ElementsPadTest, TheFocusHoldingSwitchToggles) {
  FormRemoconElements page;
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.resize(1280, 800);
  page.show();
  page.Refresh(false);
  DesignCustom* zlk = page.PadButton(126);
  ASSERT_NE(zlk, nullptr);
  ASSERT_TRUE(zlk->isVisible());
  EXPECT_EQ(zlk->geometry(), page.PanelImageRectOnPage(23, 0));
  EXPECT_TRUE(zlk->imageName.endsWith(QStringLiteral("zlk_off.png")));
  // Online: a data change with the switch's bit.
  Tap(&page, zlk);
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, 0x10000u);
  EXPECT_EQ(sender.data[0].iZLKSwitch, 1);
  EXPECT_FALSE(sender.drop[0]);
  // Offline the mirror switches at once and the button follows.
  g_bOffline = true;
  Tap(&page, zlk);
  EXPECT_EQ(g_sData.iZLKSwitch, 1);
  EXPECT_TRUE(zlk->imageName.endsWith(QStringLiteral("zlk_on.png")));
  Tap(&page, page.PadButton(127));
  EXPECT_EQ(g_sData.iZLKDM, 2);
  EXPECT_EQ(sender.data.size(), 1);
}

TEST_F(ElementsPadTest, ShuttersSitOnTheirCellsAndTheTitleBarActs) {
  FormRemoconElements page;
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.resize(1280, 800);
  page.show();
  page.Refresh(false);
  DesignCustom* dia = page.PadButton(16);
  ASSERT_TRUE(dia->isVisible());
  EXPECT_EQ(dia->geometry(), page.PanelImageRectOnPage(32, 3));
  EXPECT_EQ(dia->texts, QStringList{QStringLiteral("DIA")});
  EXPECT_TRUE(dia->imageName.endsWith(QStringLiteral("shutter_off.png")));
  EXPECT_FALSE(page.PadButton(8)->passive) << "a motorized shutter takes touches";
  Tap(&page, dia);
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(11));
  // No condenser, lamp, epi light: those panels are not shown.
  EXPECT_FALSE(page.manage.find(QStringLiteral("Elements21"))->isVisible());
  EXPECT_TRUE(page.manage.find(QStringLiteral("Elements24"))->isVisible());
  EXPECT_EQ(page.manage.find(QStringLiteral("Elements23"))->y(),
            page.manage.find(QStringLiteral("BackGround"))->y())
      << "the focus-holding panel starts the first column";
  EXPECT_EQ(page.manage.find(QStringLiteral("Elements24"))->y(),
            page.manage.find(QStringLiteral("Elements23"))->geometry().bottom() + 1);
  // Display stays disabled; XYZ goes to the stage page.
  EXPECT_FALSE(page.manage.find(QStringLiteral("DisplayButton"))->isEnabled());
  Tap(&page, page.manage.find(QStringLiteral("XYZButton")));
  ASSERT_EQ(host.transitions.size(), 1);
  EXPECT_EQ(host.transitions[0].first, 1000);
  // A non-motorized shutter shows its state but takes no touches.
  g_sMetaData.iControlMode[4] = 0;
  page.RebuildButtons();
  EXPECT_TRUE(page.PadButton(8)->passive);
}

// The light-source panel carries the channel bars of the epi LED (item 22) and
// the LED illuminator (item 72) inside its body, where the body reports them.
TEST_F(ElementsPadTest, ChannelBarsAreDrawnInTheLightSourcePanel) {
  link.mask |= ACC_EPI_LED | ACC_BRISA;
  g_sData.uiDataUsageMask |= Bit(39) | Bit(42);
  g_sDedicated.iSet1238 = 1;  // the illuminator's channels are controlled one by one
  FormRemoconElements page;
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.resize(1280, 800);
  page.show();
  page.Refresh(false);
  QWidget* panel = page.manage.find(QStringLiteral("Elements33"));
  ASSERT_TRUE(panel->isVisible());
  const QRect body = page.PanelBodyRectOnPage(33);
  // Channel 4 of the illuminator at 40 %, channel 2 of the epi LED at step 6,
  // as the body reports them.
  g_sData.iBrisaSwitch[3] = 1;
  g_sData.iBrisaPos[3] = 40;
  g_sData.iEpiLedSwitch[1] = 1;
  g_sData.iEpiLedPos[1] = 6;
  page.RefreshItem(72);
  page.RefreshItem(22);
  const int s32 = int(32 * UiScale), gap = int(4 * UiScale);
  struct Case {
    const char* bar;
    int height;
  };
  for (const Case& c : {Case{"labelBrisa4", s32 * 40 / 100}, Case{"labelEpiLed2", s32}}) {
    SCOPED_TRACE(c.bar);
    auto* bar = page.findChild<QWidget*>(QString::fromLatin1(c.bar));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    const QRect onPage(bar->mapTo(&page, QPoint(0, 0)), bar->size());
    EXPECT_TRUE(body.contains(onPage)) << "bar " << onPage.x() << "," << onPage.y() << " " << onPage.width()
                                       << "x" << onPage.height();
    EXPECT_EQ(onPage.height(), c.height);
    EXPECT_EQ(onPage.width(), s32);
    // The four bars are centred in the body, each 32 wide and 4 apart.
    const int channel = QString::fromLatin1(c.bar).right(1).toInt() - 1;
    EXPECT_EQ(onPage.left(), body.left() + (body.width() - (4 * s32 + 3 * gap)) / 2 + channel * (s32 + gap));
    // Its top is the area's bottom row less the bar's height.
    EXPECT_EQ(onPage.top(), body.top() + (body.height() - s32) / 2 + s32 - 1 - c.height);
  }
  EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("labelBrisa1"))->isVisible()) << "channel 1 is off";
}

// The light-source panel of a body with the epi LED shows it whatever its
// state: "OFF" while every channel is off, the bars of the channels on.
TEST_F(ElementsPadTest, TheEpiLedPanelShowsTheLightSourceWhenItIsOff) {
  link.mask |= ACC_EPI_LED;
  g_sData.uiDataUsageMask |= Bit(39) | Bit(40);
  for (int32_t& channel : g_sData.iEpiLedSwitch) channel = 0;
  FormRemoconElements page;
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.resize(1280, 800);
  page.show();
  page.Refresh(false);
  ASSERT_TRUE(page.manage.find(QStringLiteral("Elements33"))->isVisible());
  DesignCustom* button = page.PadButton(22);
  ASSERT_TRUE(button && button->isVisible());
  EXPECT_TRUE(page.PanelBodyRectOnPage(33).contains(QRect(button->mapTo(&page, QPoint(0, 0)), button->size())));
  EXPECT_EQ(button->texts, QStringList{QStringLiteral("OFF")});
  g_sData.iEpiLedSwitch[2] = 1;
  g_sData.iEpiLedPos[2] = 3;
  page.RefreshItem(22);
  EXPECT_TRUE(button->texts.join(QString()).isEmpty()) << "the bars say it";
  EXPECT_TRUE(page.findChild<QWidget*>(QStringLiteral("labelEpiLed3"))->isVisible());
}

// At the tablet window the framed buttons are narrow: their one-word captions
// are shown whole, smaller if need be.
TEST_F(ElementsPadTest, OneWordCaptionsAreWholeAtTheTabletWindow) {
  link.mask |= ACC_EYEPIECE_CAMERAPORT;
  g_sData.uiDataUsageMask |= Bit(28);
  FormRemoconElements page;
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.resize(1024, 695);
  page.show();
  struct Case {
    int port;
    const char* caption;
  };
  for (const Case& c : {Case{0, "CAMERA"}, Case{1, "EYE"}}) {
    SCOPED_TRACE(c.caption);
    g_sData.iTubeBaseCamPort = c.port;
    page.Refresh(false);
    DesignCustom* port = page.PadButton(15);
    ASSERT_TRUE(port->isVisible());
    EXPECT_EQ(port->texts, QStringList{QString::fromLatin1(c.caption)});
    QFont font;
    SetSkinPixelSize(font, port->fontPixelSize);
    font.setWeight(port->bold ? QFont::Bold : QFont::Normal);
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(port->texts.value(0)), port->textRect.width());
    EXPECT_GE(port->fontPixelSize, 10);
  }
}

}  // namespace
