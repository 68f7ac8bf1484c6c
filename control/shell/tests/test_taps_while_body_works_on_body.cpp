// A tap while the body works, in the running program on the simulated body:
// the stage travels slowly to a stored position. Meanwhile every tile and
// button that would send (the DIA shutter, tapped twice as a user who sees
// nothing does, the DIA lamp switch, the epi LED, a row of the Mode list)
// sends nothing and says so; once the stage has arrived, the units are as
// they were before the move, and the same tap goes out.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <functional>

#include "BodyThroughTheDriver.h"
#include "AppConfig.h"
#include "DesignCustom.h"
#include "DialogLight.h"
#include "DialogModeList.h"
#include "DialogMsgBox.h"
#include "FormRemocon.h"
#include "ModeSelection.h"
#include "LanguageTable.h"
#include "UnitPopups.h"
#include "MaskBit.h"
#include "LinkTestUtil.h"
#include "Ka7UsageBits.h"
#include "PadListDialogs.h"
#include "MessageBoxTap.h"
#include "PadTaps.h"
#include "QmcRecords.h"
#include "SimulatedBodyHome.h"
#include "SlowedStage.h"
#include "WidgetMicroscopeBase.h"

// Named: the sources of this test program may be built as one.
namespace taps_while_body_works {

constexpr int kStateWaitMs = 120000;  // a bound for a fault, not a speed
// The simulated stage's travel: 0.1 mm a second, and a stored position 3.5 mm
// to the side: 35 s of travel, for a few taps.
constexpr int kStageRate = 1000;
constexpr int kDistance = 35000;

// The notice the window shows, or an empty text.
QString Notice(MainWindow& window) {
  auto* box = window.findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  return box && box->isVisible() ? box->ShownLines().join(QLatin1Char(' ')) : QString();
}

QString Text(const char* key) { return LanguageTable::instance().Text(QString::fromLatin1(key)); }

// A tile or button of the home pad, what a tap on it says while the body
// works, and the state of the body it would change.
struct Tap {
  const char* name;
  std::function<bool(FormRemocon&)> tap;  // false: not to be tapped
  const char* said;
  std::function<QList<int32_t>()> state;
};

bool TapTile(FormRemocon& pad, int code) { return TapPadItem(pad, code); }

// Mode, the first of the body's modes; the list is closed again after.
bool ChooseTheFirstMode(FormRemocon& pad) {
  pad.listPageShown = 0;
  TapAndDeliver(&pad, pad.manage.find(QStringLiteral("ModeButton")));
  DialogModeList* list = pad.ModeListDialog();
  if (!list || !WaitFor(2000, [&] { return list->isVisible(); })) return false;
  TapAndDeliver(list, list->design.find(QStringLiteral("ListItem0")));
  return true;
}

const Tap kTaps[] = {
    {"DIA shutter", [](FormRemocon& pad) { return TapTile(pad, 16); }, "SND_MSG_BUSY",
     [] { return QList<int32_t>{g_sData.iShutterDIA}; }},
    {"DIA shutter again", [](FormRemocon& pad) { return TapTile(pad, 16); }, "SND_MSG_BUSY",
     [] { return QList<int32_t>{g_sData.iShutterDIA}; }},
    {"DIA lamp switch", [](FormRemocon& pad) { return TapTile(pad, 17); }, "SND_MSG_BUSY",
     [] { return QList<int32_t>{g_sData.iDIALampSwitch, g_sData.iDIALampPos}; }},
    {"epi LED", [](FormRemocon& pad) { return TapTile(pad, 21); }, "SND_MSG_BUSY",
     [] {
       const int32_t(&s)[4] = g_sData.iEpiLedSwitch;
       return QList<int32_t>{s[0], s[1], s[2], s[3]};
     }},
    {"Mode list", ChooseTheFirstMode, "REM_MSG_0003",
     [] { return QList<int32_t>{g_sData.iNosepiece, g_sData.iCondenser, g_sData.iDIALampPos}; }},
};

TEST(TapsWhileTheBodyWorks, EveryTileAndButtonIsRefusedWithWordsAndTheUnitsStayAsTheyWere) {
  ProgramOnASlowedStage stage("k7tapwork", kStageRate);
  ASSERT_NO_FATAL_FAILURE(stage.ShowTheStagePageWithT1At(kDistance));
  MainWindow& window = *stage.window;
  FormRemocon& pad = *stage.pad;
  ASSERT_EQ(g_iBodyModel, 0) << "a fully motorized body runs its modes";
  ASSERT_TRUE(WaitForLinkSettled(window));
  QList<QList<int32_t>> before;
  for (const Tap& t : kTaps) before << t.state();

  ASSERT_NO_FATAL_FAILURE(stage.RecallT1());
  ASSERT_TRUE(window.IsLinkBusy()) << "the move's frame is not under way";
  stage.CloseTheList();
  TapAndDeliver(stage.page, stage.page->manage.find(QStringLiteral("HomeButton")));
  ASSERT_TRUE(WaitFor(5000, [&] { return pad.isVisible(); }));

  WidgetMicroscopeBase* link = window.ActiveLink();
  ASSERT_NE(link, nullptr);
  for (const Tap& t : kTaps) {
    SCOPED_TRACE(t.name);
    ASSERT_TRUE(window.IsLinkBusy()) << "the stage arrived before the tap";
    const int queued = link->m_iQueued;
    ASSERT_TRUE(t.tap(pad));
    const QString said = Text(t.said);
    EXPECT_TRUE(WaitFor(5000, [&] { return Notice(window) == said; }))
        << "said: \"" << Notice(window).toStdString() << "\"";
    EXPECT_EQ(link->m_iQueued, queued) << "the tap was queued for the body";
    if (!Notice(window).isEmpty()) {
      EXPECT_TRUE(TapMessageBoxButton(window, kMsgOk));
    }
    if (DialogModeList* list = pad.ModeListDialog(); list && list->isVisible())
      TapAndDeliver(list, list->design.find(QStringLiteral("Button0")));
  }

  // The stage arrives; nothing tapped meanwhile runs after it.
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return g_sData.iXPos == stage.toX; })) << "X " << g_sData.iXPos;
  ASSERT_TRUE(WaitForLinkSettled(window));
  for (int i = 0; i < int(std::size(kTaps)); ++i) EXPECT_EQ(kTaps[i].state(), before[i]) << kTaps[i].name;
  EXPECT_TRUE(Notice(window).isEmpty()) << Notice(window).toStdString();

  // The body at rest takes the same tap.
  const int32_t shutter = g_sData.iShutterDIA;
  ASSERT_TRUE(TapTile(pad, 16));
  EXPECT_TRUE(WaitFor(30000, [&] { return g_sData.iShutterDIA != shutter; })) << "the shutter was not moved";
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_TRUE(Notice(window).isEmpty()) << Notice(window).toStdString();
}

// The dial of the DIA lamp popup dragged to `level` by a finger: pressed,
// moved and lifted on the scale, clear of its labels.
void DragTheDialTo(DialogLight& dial, int level) {
  const double range = std::max(1, dial.maximum - dial.minimum);
  const double angle = ((level - dial.minimum + 0.5) * 270.0 / range - 135.0) * M_PI / 180.0;
  const double r = 0.45 * dial.dialDiameter;
  const QPoint at = (dial.dialCentre + QPointF(r * std::sin(angle), -r * std::cos(angle))).toPoint();
  const QPoint from = (dial.dialCentre + QPointF(0, -r)).toPoint();
  QTest::mousePress(&dial, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(&dial, at);
  QTest::mouseRelease(&dial, Qt::LeftButton, Qt::NoModifier, at);
}

// The dia lamp as a host of the tests' own reads it: "switch level", the
// level in percent as the pads show it (the simulated body's scale runs 0..2100).
std::string HostReadsTheLamp() {
  QMap<QString, BodyAnswer> answers;
  if (!AskTheBody({QStringLiteral("LAMP")}, &answers)) return "no answer";
  const BodyAnswer& a = answers[QStringLiteral("LAMP")];
  if (!a.Acknowledged()) return "refused: " + std::to_string(a.values.at(0));
  return std::to_string(a.values.at(1)) + " " + std::to_string(a.values.at(2) * 100 / 2100);
}

// The marks of a chosen mode: the Mode button's colour and the pad buttons
// with a red "!" (their item codes).
std::string ModeMarks(FormRemocon& pad) {
  std::string out = pad.IsModeSelected() ? "mode chosen" : "no mode";
  if (DesignBase* mode = pad.manage.find(QStringLiteral("ModeButton")))
    out += mode->textColor == pads::kNothingSelected ? ", Mode white" : ", Mode coloured";
  std::string marked;
  for (int code = pads::kFirstItem; code <= pads::kLastItem; ++code)
    if (DesignCustom* b = pad.PadButton(code); b && b->errorBadge) marked += " " + std::to_string(code);
  return out + (marked.empty() ? ", no tile marked" : ", tiles marked:" + marked);
}

// A change refused while the body works is shown as the body has it: the
// DIA lamp popup's dial, dragged during a move, shows the body's level again
// at once, not the level that was not sent; a Mode row tapped during the move
// leaves no mode marked on the page, then or after the move. A host of the
// tests' own reads the lamp.
TEST(TapsWhileTheBodyWorks, ARefusedChangeIsShownAsTheBodyHasIt) {
  ProgramOnASlowedStage stage("k7refshow", kStageRate);
  ASSERT_NO_FATAL_FAILURE(stage.ShowTheStagePageWithT1At(kDistance));
  MainWindow& window = *stage.window;
  FormRemocon& pad = *stage.pad;
  ASSERT_EQ(g_iBodyModel, 0) << "a fully motorized body runs its modes";
  ASSERT_TRUE(WaitForLinkSettled(window));
  const std::string lampBefore = HostReadsTheLamp();
  ASSERT_EQ(ModeMarks(pad), "no mode, Mode white, no tile marked");

  ASSERT_NO_FATAL_FAILURE(stage.RecallT1());
  ASSERT_TRUE(window.IsLinkBusy()) << "the move's frame is not under way";
  stage.CloseTheList();
  TapAndDeliver(stage.page, stage.page->manage.find(QStringLiteral("HomeButton")));
  ASSERT_TRUE(WaitFor(5000, [&] { return pad.isVisible(); }));
  WidgetMicroscopeBase* link = window.ActiveLink();
  ASSERT_NE(link, nullptr);

  {
    SCOPED_TRACE("the DIA lamp dial");
    ASSERT_TRUE(TapTile(pad, 18));
    auto* dial = qobject_cast<DialogLight*>(window.GetSubDialog(18));
    ASSERT_TRUE(dial && dial->isVisible()) << "the lamp level opens its popup";
    const int held = g_sData.iDIALampPos;
    const int asked = held == 49 ? 51 : 49;
    const int queued = link->m_iQueued;
    ASSERT_TRUE(window.IsLinkBusy()) << "the stage arrived before the drag";
    DragTheDialTo(*dial, asked);
    EXPECT_TRUE(WaitFor(5000, [&] { return Notice(window) == Text("SND_MSG_BUSY"); }))
        << "said: \"" << Notice(window).toStdString() << "\"";
    EXPECT_EQ(link->m_iQueued, queued) << "the drag was queued for the body";
    DesignBase* shown = dial->design.find(QStringLiteral("value"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(WaitFor(5000, [&] { return dial->value == held && shown->GetText() == QString::number(held); }))
        << "the dial reads " << shown->GetText().toStdString() << " (" << dial->value << "), the body holds " << held;
    EXPECT_TRUE(window.IsLinkBusy()) << "read while the move is under way";
    EXPECT_EQ(HostReadsTheLamp(), lampBefore) << "a host reads the lamp as it was";
    EXPECT_EQ(std::to_string(g_sData.iDIALampSwitch) + " " + std::to_string(dial->value), lampBefore)
        << "the dial shows what a host reads";
    ASSERT_TRUE(TapMessageBoxButton(window, kMsgOk));
    TapAndDeliver(dial, dial->design.find(QStringLiteral("Button1")));
    EXPECT_FALSE(dial->isVisible()) << "OK closes the popup";
  }
  {
    SCOPED_TRACE("a Mode row");
    ASSERT_TRUE(window.IsLinkBusy()) << "the stage arrived before the tap";
    const int queued = link->m_iQueued;
    ASSERT_TRUE(ChooseTheFirstMode(pad));
    EXPECT_TRUE(WaitFor(5000, [&] { return Notice(window) == Text("REM_MSG_0003"); }))
        << "said: \"" << Notice(window).toStdString() << "\"";
    EXPECT_EQ(link->m_iQueued, queued) << "the mode was queued for the body";
    EXPECT_EQ(ModeMarks(pad), "no mode, Mode white, no tile marked") << "at the refusal";
    ASSERT_TRUE(TapMessageBoxButton(window, kMsgOk));
    if (DialogModeList* list = pad.ModeListDialog(); list && list->isVisible())
      TapAndDeliver(list, list->design.find(QStringLiteral("Button0")));
  }

  // The stage arrives; the page still shows the body as it is.
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return g_sData.iXPos == stage.toX; })) << "X " << g_sData.iXPos;
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(ModeMarks(pad), "no mode, Mode white, no tile marked") << "after the move";
  EXPECT_EQ(HostReadsTheLamp(), lampBefore);
  EXPECT_TRUE(Notice(window).isEmpty()) << Notice(window).toStdString();
}

// The pages a user opens while the body works read nothing behind its work.
// The Mode list's tablet page and the check list, which read every epi LED
// channel again as they open, queue no walk over the channels (and say
// nothing: the user sent nothing); a tablet mode's row that lights an LED is
// refused as every tap is, its LED record and its reading alike. The epi LED
// popup keeps its buttons off and reads the channels once the stage has
// arrived, as a reading of its own; nothing else runs after the move.
TEST(TapsWhileTheBodyWorks, PagesOpenedWhileItWorksQueueNoReadingBehindItsWork) {
  ProgramOnASlowedStage stage("k7pagework", kStageRate);
  // 25 s of travel: a few pages opened, and the reading after the move.
  ASSERT_NO_FATAL_FAILURE(stage.ShowTheStagePageWithT1At(25000));
  MainWindow& window = *stage.window;
  FormRemocon& pad = *stage.pad;
  ASSERT_TRUE(g_appConfig.testSupportReloadEpiLed) << "the pages read the epi LED channels as they open";
  ASSERT_NE(g_sData.iEpiLedSwitch[0], 1) << "LED1 is off, for the tablet mode to light it";
  // A tablet mode that lights LED1.
  TabletModeEntry led1;
  led1.name = QStringLiteral("LED1 on");
  led1.check.uiDataUsageMask = ka7::Bit(KA7_DATA_BIT_EPILED_SWITCH);
  led1.check.iEpiLedSwitch[0] = 1;
  g_appConfig.tabletModes = {led1};
  ASSERT_TRUE(WaitForLinkSettled(window));

  ASSERT_NO_FATAL_FAILURE(stage.RecallT1());
  ASSERT_TRUE(window.IsLinkBusy()) << "the move's frame is not under way";
  stage.CloseTheList();
  TapAndDeliver(stage.page, stage.page->manage.find(QStringLiteral("HomeButton")));
  ASSERT_TRUE(WaitFor(5000, [&] { return pad.isVisible(); }));
  WidgetMicroscopeBase* link = window.ActiveLink();
  ASSERT_NE(link, nullptr);
  const int queued = link->m_iQueued;
  linktest::LogCapture log;

  {
    SCOPED_TRACE("the Mode list's tablet page");
    pad.listPageShown = 0;
    TapAndDeliver(&pad, pad.manage.find(QStringLiteral("ModeButton")));
    DialogModeList* list = pad.ModeListDialog();
    ASSERT_TRUE(list && WaitFor(2000, [&] { return list->isVisible(); }));
    TapAndDeliver(list, list->design.find(QStringLiteral("TabTablet")));
    ASSERT_TRUE(WaitFor(2000, [&] { return pad.listPageShown == 1 && list->RowCount() == 1; }));
    ASSERT_TRUE(window.IsLinkBusy()) << "the stage arrived before the page opened";
    EXPECT_EQ(link->m_iQueued, queued) << "a reading was queued behind the move";
    EXPECT_TRUE(Notice(window).isEmpty()) << Notice(window).toStdString();

    SCOPED_TRACE("its row that lights LED1");
    TapAndDeliver(list, list->design.find(QStringLiteral("ListItem0")));
    const QString busy = Text("SND_MSG_BUSY");
    EXPECT_TRUE(WaitFor(5000, [&] { return Notice(window) == busy; })) << "said: \"" << Notice(window).toStdString() << "\"";
    EXPECT_EQ(link->m_iQueued, queued) << "the row's LED record or its reading was queued behind the move";
    if (!Notice(window).isEmpty()) {
      EXPECT_TRUE(TapMessageBoxButton(window, kMsgOk));
    }
    if (list->isVisible()) TapAndDeliver(list, list->design.find(QStringLiteral("Button0")));
  }
  {
    SCOPED_TRACE("the check list");
    TapAndDeliver(&pad, pad.manage.find(QStringLiteral("CheckButton")));
    DialogCheckList* checks = pad.CheckListDialog();
    ASSERT_TRUE(checks && WaitFor(2000, [&] { return checks->isVisible(); }));
    EXPECT_EQ(link->m_iQueued, queued) << "a reading was queued behind the move";
    EXPECT_TRUE(Notice(window).isEmpty()) << Notice(window).toStdString();
    TapAndDeliver(checks, checks->design.find(QStringLiteral("Button0")));
  }
  auto* popup = qobject_cast<DialogEpiLed*>(window.GetSubDialog(22));
  {
    SCOPED_TRACE("the epi LED popup");
    ASSERT_TRUE(TapPadItem(pad, 22));
    QCoreApplication::processEvents();
    popup = qobject_cast<DialogEpiLed*>(window.GetSubDialog(22));
    ASSERT_TRUE(popup && popup->isVisible());
    ASSERT_TRUE(window.IsLinkBusy()) << "the stage arrived before the popup opened";
    EXPECT_TRUE(popup->reloading) << "its buttons wait for its reading";
    EXPECT_EQ(link->m_iQueued, queued) << "its reading was queued behind the move";
    EXPECT_TRUE(Notice(window).isEmpty()) << Notice(window).toStdString();
  }

  // The stage arrives; the popup's reading goes then, and it alone.
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return g_sData.iXPos == stage.toX; })) << "X " << g_sData.iXPos;
  EXPECT_TRUE(WaitFor(30000, [&] { return !popup->reloading && LinkSettled(window); }))
      << "the popup read the channels once the body was free";
  EXPECT_EQ(log.lines.filter(QStringLiteral("Epi LED walk begins")).size(), 1)
      << log.lines.filter(QStringLiteral("Epi LED walk")).join(QLatin1Char('\n')).toStdString();
  TapAndDeliver(popup, popup->design.find(QStringLiteral("Button0")));
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_NE(g_sData.iEpiLedSwitch[0], 1) << "the refused tablet mode ran after the move";
  EXPECT_TRUE(Notice(window).isEmpty()) << Notice(window).toStdString();
}

}  // namespace taps_while_body_works
