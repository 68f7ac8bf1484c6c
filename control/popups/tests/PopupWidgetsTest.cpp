// The device popups on the offscreen platform: taps on position buttons and
// on the lamp's dial become the requests the recording send service sees,
// the selected mode's marks and the reserved nosepiece position show, and
// the home pad's Cancel gives the lamp back its opening value.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "AccessoryTable.h"
#include "AppConfig.h"
#include "DialogLight.h"
#include "DialogTurret.h"
#include "DialogTurretList.h"
#include "FormRemocon.h"
#include "HomeMetrics.h"
#include "Ka7UsageBits.h"
#include "OpenPopup.h"
#include "PadHost.h"
#include "PadsFixture.h"
#include "PopupRules.h"

namespace {

using padstest::PadsTest;

// A function-local static is built on first use, so the folder exists when the initializer below
// asks for its path during static initialization.
QTemporaryDir& UserFolders() {
  static QTemporaryDir dir;
  return dir;
}
// Initialized before the tests run, so user data and configuration paths that follow the XDG
// variables lead into the temporary folder and not to the real user's files.
const bool kFoldersSet = [] {
  qputenv("XDG_DATA_HOME", (UserFolders().path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (UserFolders().path() + "/config").toUtf8());
  return true;
}();

// Sends the event synchronously, so its effects can be checked as soon as the call returns. A
// release reports no buttons held, because the held state describes the moment after the event.
void Mouse(QWidget& w, QEvent::Type type, const QPoint& at) {
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

void Tap(QWidget& w, const QPoint& at) {
  Mouse(w, QEvent::MouseButtonPress, at);
  Mouse(w, QEvent::MouseButtonRelease, at);
}

// Taps the centre of a named skin widget of a popup, in the popup's coordinates.
bool TapNamed(DialogBase& popup, const QString& name) {
  DesignBase* w = popup.design.find(name);
  // A false result means that the name is unknown or the widget hidden; a disabled widget is still
  // tapped, so tests of refused taps check what was sent instead.
  if (!w || w->isHidden()) return false;
  // The event goes to the popup itself, which finds the skin widget under the point.
  Tap(popup, w->HitRect().center());
  return true;
}

// Fixture for the popup widgets: it saves the whole configuration and the screen type, since tests
// change both, and starts with the link off, screen type 0 and six named objectives.
class PopupWidgets : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    saved_ = g_appConfig;
    screen_ = g_iScreenType;
    g_appConfig.objLink = false;
    g_appConfig.homeType = 0;
    g_iScreenType = 0;
    popups::SetLinkBusyCheck(nullptr);
    popups::TakePopupRefusalKey(true);  // nothing waits from an earlier test
    for (int i = 0; i < 6; ++i) {
      g_sMetaData.sObjective[i].sSeries = QStringLiteral("Plan");
      // Doubles from 4 up to 128, so the six objectives differ in magnification though they share
      // a series name.
      g_sMetaData.sObjective[i].dMagnification = 4 << i;
    }
  }
  void TearDown() override {
    popups::SetLinkBusyCheck(nullptr);
    g_appConfig = saved_;
    g_iScreenType = screen_;
    PadsTest::TearDown();
  }
  // Opens a turret popup without drawing it on a screen. The position count comes from the unit
  // table and is set before the popup is shown; the lookup result is dereferenced, so the code
  // must be one that the table knows.
  template <typename Popup>
  void Open(Popup& popup, int code, const QList<int>& marks = {}) {
    popup.setAttribute(Qt::WA_DontShowOnScreen);
    popup.SetButtonTexts({QStringLiteral("Close")});
    popup.SetPositionCount(popups::FindTurretUnit(code)->positions);
    popups::ShowTurretPopup(&popup, code, QStringLiteral("Unit"), QString(), false, marks);
  }
  AppConfig saved_;
  int screen_ = 0;
};

// Follows one choice through its two independent ends, the turn and the body's answer. The refresh
// state is 1 after the tap, 2 once the new position has arrived while the turn still runs, and 0
// when both are done; the new numbering and the link command wait for that last step.
TEST_F(PopupWidgets, ACircularChoiceSendsThePositionTurnsAndShowsTheBodysAnswer) {
  g_appConfig.objLink = true;
  g_sData.iNosepiece = 1;
  DialogTurret popup;
  Open(popup, 5);
  EXPECT_EQ(popup.design.find("buttonPosition1")->texts.value(0), "1:Plan") << "the current position stands at the top";
  // Position 2 stands at button 6 (upper left).
  ASSERT_TRUE(TapNamed(popup, "buttonPosition6"));
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE));
  EXPECT_EQ(sender.data[0].iNosepiece, 2);
  EXPECT_TRUE(sender.drop[0]);
  EXPECT_DOUBLE_EQ(popup.rotateAngle, 60.0) << "one step clockwise";
  EXPECT_EQ(popup.timeline.duration(), 500);
  EXPECT_EQ(popup.refreshState, 1);
  EXPECT_TRUE(sender.commands.isEmpty()) << "the link command waits for the turn and the status";
  // The body's answer arrives during the turn and is shown when it ends.
  g_sData.iNosepiece = 2;
  popup.UpdatePositions();
  EXPECT_EQ(popup.refreshState, 2);
  // Moving the timeline to its end finishes the turn at once, without waiting for real time to
  // pass.
  popup.timeline.setCurrentTime(popup.timeline.duration());
  EXPECT_EQ(popup.refreshState, 0);
  EXPECT_EQ(popup.timeline.state(), QTimeLine::NotRunning);
  EXPECT_EQ(popup.design.find("buttonPosition1")->texts.value(0), "2:Plan");
  EXPECT_FALSE(popup.design.find("buttonPosition1")->isHidden());
  EXPECT_EQ(sender.commands, QStringList{"6008"}) << "once, after both";
  // Position 5 from 2 is three steps either way: counter-clockwise, 1500 ms.
  ASSERT_TRUE(TapNamed(popup, QStringLiteral("buttonPosition%1").arg(popup.PositionToButton(5))));
  EXPECT_DOUBLE_EQ(popup.rotateAngle, -180.0);
  EXPECT_EQ(popup.timeline.duration(), 1500);
  ASSERT_EQ(sender.data.size(), 2);
  EXPECT_EQ(sender.data[1].iNosepiece, 5);
}

TEST_F(PopupWidgets, ABusyLinkOrAnIntelligentUnitTakesNoChoice) {
  bool busy = true;
  // The check refers to a local variable of this test, so it must not outlive it; TearDown removes
  // it.
  popups::SetLinkBusyCheck([&] { return busy; });
  DialogTurret popup;
  Open(popup, 7);
  ASSERT_TRUE(TapNamed(popup, "buttonPosition2"));
  EXPECT_TRUE(sender.data.isEmpty()) << "busy: the tap is ignored";
  EXPECT_FALSE(popup.design.find("buttonPosition2")->isHidden()) << "and nothing turns";
  busy = false;
  g_sMetaData.iControlMode[kCtlTurret1] = emmsIntelligent;
  // Opened again after the control mode has changed, so the popup is set up with the unit under
  // intelligent control.
  Open(popup, 7);
  TapNamed(popup, "buttonPosition2");
  EXPECT_TRUE(sender.data.isEmpty());
}

// The light path does not rotate, so button 3 means position 3 whatever is current. Offline there
// is no answer to wait for: the mirror, the light mark and the passive button have all moved by
// the time the tap returns.
TEST_F(PopupWidgets, TheLightPathPointsAtItsPositionAndChoosesOffline) {
  g_bOffline = true;
  g_sData.iLightPath = 1;
  DialogTurret popup;
  Open(popup, 13);
  EXPECT_FALSE(popup.rotating);
  EXPECT_FALSE(popup.design.find("light1")->isHidden());
  EXPECT_TRUE(popup.design.find("buttonPosition1")->passive) << "the current position takes no tap";
  ASSERT_TRUE(TapNamed(popup, "buttonPosition3"));
  EXPECT_EQ(g_sData.iLightPath, 3);
  EXPECT_TRUE(sender.data.isEmpty());
  EXPECT_TRUE(popup.design.find("light1")->isHidden());
  EXPECT_FALSE(popup.design.find("light3")->isHidden());
  EXPECT_TRUE(popup.design.find("buttonPosition3")->passive);
  EXPECT_FALSE(popup.design.find("buttonPosition1")->passive);
}

TEST_F(PopupWidgets, ModeMarksAndTheReservedNosepiecePosition) {
  // With these two entries set, position 5 of the nosepiece counts as reserved and both popups
  // show it disabled.
  link.pages[2][5] = 0x11;
  link.pages[2][6] = 0x11;
  g_sData.iNosepiece = 1;
  {
    // The scope ends the circular popup before the screen type changes for the list.
    DialogTurret popup;
    Open(popup, 5, {2, 4});
    for (int p = 1; p <= 6; ++p) {
      // Marks are given by position, so the button has to be looked up: with 1 current, position 2
      // is at button 6 and position 5 at button 3.
      auto* b = qobject_cast<DesignButton*>(popup.design.find(QStringLiteral("buttonPosition%1").arg(popup.PositionToButton(p))));
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->checked, p == 2 || p == 4) << p;
      EXPECT_EQ(b->isEnabled(), p != 5) << p;
    }
  }
  g_iScreenType = 2;
  DialogTurretList list;
  Open(list, 5, {4});
  for (int p = 1; p <= 6; ++p) {
    auto* row = qobject_cast<DesignButton*>(list.design.find(QStringLiteral("buttonPosition%1").arg(p)));
    ASSERT_NE(row, nullptr);
    // The list uses two marks where the circular popup needs one: sensored shows the mode's
    // positions, and checked shows the current one, which the circle already shows by its place at
    // the top.
    EXPECT_EQ(row->sensored, p == 4) << p;
    EXPECT_EQ(row->checked, p == 1) << p;
    EXPECT_EQ(row->isEnabled(), p != 5) << p;
  }
  TapNamed(list, "buttonPosition5");
  EXPECT_TRUE(sender.data.isEmpty()) << "the reserved position is not chosen";
}

// Rows number positions directly, and the list has no turn to wait for. A tap on the current row
// must leave it checked, or the list would show no current position.
TEST_F(PopupWidgets, AListRowSendsAtOnceAndTheCurrentRowSendsNothing) {
  g_iScreenType = 2;
  g_sData.iCondenser = 2;
  DialogTurretList popup;
  Open(popup, 6);
  ASSERT_TRUE(TapNamed(popup, "buttonPosition2"));
  EXPECT_TRUE(sender.data.isEmpty());
  EXPECT_TRUE(qobject_cast<DesignButton*>(popup.design.find("buttonPosition2"))->checked);
  ASSERT_TRUE(TapNamed(popup, "buttonPosition4"));
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_CONDENSER));
  EXPECT_EQ(sender.data[0].iCondenser, 4);
}

// The fixture starts with the link off, so the first tap turns it on and the second off; setting
// and image have to change together.
TEST_F(PopupWidgets, TheLinkBoxTogglesTheSettingAndItsImage) {
  DialogTurret popup;
  Open(popup, 5);
  ASSERT_TRUE(TapNamed(popup, "checkLink"));
  EXPECT_TRUE(g_appConfig.objLink);
  EXPECT_EQ(popup.design.find("checkLink")->imageName, "checkmark.png");
  TapNamed(popup, "checkLink");
  EXPECT_FALSE(g_appConfig.objLink);
  EXPECT_EQ(popup.design.find("checkLink")->imageName, "checkmark_outline.png");
}

// The simulated body does not carry out the objective link ("6008"): neither
// nosepiece popup offers "Link", a tap where it stands changes nothing, and a
// choice sends no "6008" even with the setting left on by another body.
TEST_F(PopupWidgets, TheSimulatedBodyIsNotOfferedTheObjectiveLink) {
  link.simulated = true;
  g_appConfig.objLink = true;
  g_sData.iNosepiece = 1;
  {
    DialogTurret popup;
    Open(popup, 5);
    DesignBase* box = popup.design.find("checkLink");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(popup.design.find("textLink")->isHidden());
    // Tapped by its geometry because TapNamed refuses hidden widgets and would never reach the
    // popup.
    Tap(popup, box->geometry().center());
    EXPECT_TRUE(g_appConfig.objLink) << "the hidden box takes no tap";
    ASSERT_TRUE(TapNamed(popup, "buttonPosition6"));
    // Both things the link command waits for, the answer and the end of the turn, are supplied, so
    // its absence is not just a delay.
    g_sData.iNosepiece = 2;
    popup.UpdatePositions();
    popup.timeline.setCurrentTime(popup.timeline.duration());
    EXPECT_EQ(sender.data.size(), 1);
    EXPECT_TRUE(sender.commands.isEmpty()) << "no link command after the turn";
  }
  g_iScreenType = 2;
  {
    DialogTurretList popup;
    Open(popup, 5);
    EXPECT_TRUE(popup.design.find("checkLink")->isHidden());
    EXPECT_TRUE(popup.design.find("textLink")->isHidden());
    ASSERT_TRUE(TapNamed(popup, "buttonPosition4"));
    // The count includes the record sent through the circular popup above.
    EXPECT_EQ(sender.data.size(), 2);
    EXPECT_TRUE(sender.commands.isEmpty());
  }
  // A body that carries the link out is offered it again.
  link.simulated = false;
  DialogTurretList popup;
  Open(popup, 5);
  EXPECT_FALSE(popup.design.find("checkLink")->isHidden());
  ASSERT_TRUE(TapNamed(popup, "buttonPosition3"));
  // The list sends the link command along with the choice, and it is the first one recorded in
  // this test.
  EXPECT_EQ(sender.commands, QStringList{"6008"});
}

// What a turret popup asked of the body and the body refused is told once,
// as the refusal of that request: the objective link, or the position.
TEST_F(PopupWidgets, ARefusedPopupRequestIsToldOnce) {
  // A choice leaves a pending request, and TakePopupRefusalKey settles it: true drops it as
  // acknowledged, false returns its message key. Either way the request is used up, so a second
  // call returns nothing.
  g_iScreenType = 2;
  g_sData.iNosepiece = 1;
  DialogTurretList popup;
  Open(popup, 5);
  EXPECT_TRUE(popups::TakePopupRefusalKey(false).isEmpty()) << "nothing asked yet";
  ASSERT_TRUE(TapNamed(popup, "buttonPosition2"));
  EXPECT_TRUE(popups::TakePopupRefusalKey(true).isEmpty()) << "acknowledged";
  EXPECT_TRUE(popups::TakePopupRefusalKey(false).isEmpty()) << "and told no more";
  g_sData.iNosepiece = 2;
  // Shown again so that the rows take position 2 as current before the next choice.
  popups::ShowTurretPopup(&popup, 5, QStringLiteral("Unit"), QString(), false, {});
  ASSERT_TRUE(TapNamed(popup, "buttonPosition3"));
  EXPECT_EQ(popups::TakePopupRefusalKey(false), "POP_MSG_POSITION_REFUSED");
  EXPECT_TRUE(popups::TakePopupRefusalKey(false).isEmpty());
  g_appConfig.objLink = true;
  ASSERT_TRUE(TapNamed(popup, "buttonPosition4"));
  ASSERT_EQ(sender.commands, QStringList{"6008"});
  // The choice sent a position and then the link command; the refusal is told for the link, the
  // later of the two.
  EXPECT_EQ(popups::TakePopupRefusalKey(false), "POP_MSG_LINK_REFUSED");
  // A request the busy link dropped waits for no answer.
  sender.dataResult = 0;
  g_appConfig.objLink = false;
  ASSERT_TRUE(TapNamed(popup, "buttonPosition5"));
  EXPECT_TRUE(popups::TakePopupRefusalKey(false).isEmpty());
}

// While the finger moves, just the shown value follows; the request goes out on release, so a drag
// does not flood the link. Both bits are expected because the lamp starts switched off.
TEST_F(PopupWidgets, TheDialSendsOnceOnReleaseAndATickLabelJumpsToItsLevel) {
  g_sData.iDIALampSwitch = 0;
  g_sData.iDIALampPos = 0;
  DialogLight dial;
  dial.setAttribute(Qt::WA_DontShowOnScreen);
  dial.SetButtonTexts({"Cancel", "OK"});
  popups::ShowLampPopup(&dial, 18, "Lamp", false);
  const QPoint c = dial.dialCentre.toPoint();
  // Ten pixels inside the edge, so the points taken at this radius lie on the dial.
  const int r = dial.dialDiameter / 2 - 10;
  Mouse(dial, QEvent::MouseButtonPress, c + QPoint(-r, 0));  // -90 degrees: 16
  Mouse(dial, QEvent::MouseMove, c + QPoint(0, -r));         // straight up: 50
  EXPECT_EQ(dial.value, 50);
  EXPECT_TRUE(sender.data.isEmpty()) << "nothing while the finger is down";
  Mouse(dial, QEvent::MouseButtonRelease, c + QPoint(0, -r));
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask,
            KA7_USAGE_MASK(KA7_DATA_BIT_DIALAMP_SWITCH) | KA7_USAGE_MASK(KA7_DATA_BIT_DIALAMP_POS))
      << "lamp on and level together";
  EXPECT_EQ(sender.data[0].iDIALampPos, 50);
  // A press on the "75" label released elsewhere sets 75.
  DesignBase* label = dial.design.find("label3");
  ASSERT_NE(label, nullptr);
  Mouse(dial, QEvent::MouseButtonPress, label->geometry().center());
  // Released at the dial's centre, to show that the label under the press decides the level and
  // not the point of release.
  Mouse(dial, QEvent::MouseButtonRelease, c);
  EXPECT_EQ(dial.value, 75);
  ASSERT_EQ(sender.data.size(), 2);
  EXPECT_EQ(sender.data[1].iDIALampPos, 75);
}

// The release lies 40 pixels past the right end and is held to the maximum of 100. The lamp is
// already on, so the record carries the level without the switch.
TEST_F(PopupWidgets, TheBarTakesTheReleasePositionAndPressesNoSkinWidgetUnderIt) {
  g_iScreenType = 2;
  g_sData.iDIALampSwitch = 1;
  g_sData.iDIALampPos = 10;
  DialogLightList bar;
  bar.setAttribute(Qt::WA_DontShowOnScreen);
  bar.SetButtonTexts({"Cancel", "OK"});
  // Stays at -1 unless the popup reports a pressed button, which a drag on the bar must not cause.
  int pressed = -1;
  QObject::connect(&bar, &DialogBase::PressedPopupButton, [&](int i) { pressed = i; });
  popups::ShowLampPopup(&bar, 18, "Lamp", false);
  const QRect b = bar.barRect;
  Mouse(bar, QEvent::MouseButtonPress, QPoint(b.left() + 5, b.center().y()));
  Mouse(bar, QEvent::MouseButtonRelease, QPoint(b.right() + 40, b.center().y()));
  EXPECT_EQ(bar.value, 100);
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_DIALAMP_POS));
  EXPECT_EQ(pressed, -1);
}

// The pad's host as the main window wires it, for the lamp.
class LampHost : public PadHost {
 public:
  DialogLight* lamp = nullptr;
  void Transition(int, int) override {}
  int ShowMessage(const QString&, int) override { return 1024; }
  void ShowMessageModeless(const QString&, int, FormRemoconBase*) override {}
  bool OpenPopup(int code, FormRemoconBase* page) override {
    if (code != 18) return false;
    // Old connections go first because the same dialog is reused for each opening; without this a
    // second opening would deliver each press to the page twice.
    QObject::disconnect(lamp, &DialogBase::PressedPopupButton, nullptr, nullptr);
    QObject::connect(lamp, &DialogBase::PressedPopupButton, page, &FormRemoconBase::diaLampClicked);
    QObject::disconnect(lamp, &DialogLightBase::userChangesLamp, nullptr, nullptr);
    // The page is the context object, so the connection ends with the page and the captured
    // pointer is not used after that.
    QObject::connect(lamp, &DialogLightBase::userChangesLamp, page,
                     [page](bool level, bool switchToo) { page->actions.NoteLampUserChange(level, switchToo); });
    popups::ShowLampPopup(lamp, 18, "Lamp", false);
    return true;
  }
  void ClosePopups() override { lamp->hide(); }
  bool IsLinkBusy() const override { return false; }
  void ControlCamera(int) override {}
  void ReturnToCameraUnit() override {}
};

// The pad has to remember the level at opening, 30, since by the time of Cancel the mirror holds
// 83. Going back takes a single level record; the switch is left out because the lamp was on
// throughout.
TEST_F(PopupWidgets, CancelGivesTheLampItsOpeningLevelInOneRecord) {
  pads::UseScreenTypeMetrics(0);
  g_appConfig.remoconButton = QList<int>(kRemoconButtonCount, 0);
  // The button list is indexed by code minus 5, so the lamp's code 18 is entry 13.
  g_appConfig.remoconButton[18 - 5] = 1;
  link.mask = ACC_DIA_LAMP;
  g_sData.iDIALampSwitch = 1;
  g_sData.iDIALampPos = 30;
  DialogLight dial;
  dial.setAttribute(Qt::WA_DontShowOnScreen);
  dial.SetButtonTexts({"Cancel", "OK"});
  LampHost host;
  host.lamp = &dial;
  SetPadHost(&host);
  {
    // The pad lives in an inner scope, so it is destroyed before the host is unset and before the
    // dialog and host it uses.
    FormRemocon pad;
    pad.resize(1024, 768);
    pad.Relayout();
    pad.Refresh(false);
    pad.buttonClicked(18);
    ASSERT_TRUE(dial.isVisible());
    EXPECT_EQ(dial.value, 30);
    const QPoint c = dial.dialCentre.toPoint();
    const int r = dial.dialDiameter / 2 - 10;
    // Two changes, each sent on release, each answered by the body.
    Tap(dial, c + QPoint(0, -r));
    // The body's answer is written by hand between the taps, so the second change starts from 50.
    g_sData.iDIALampPos = 50;
    // The right-hand point is at 90 degrees: (90 + 135) / 2.7 = 83.3, truncated to 83.
    Tap(dial, c + QPoint(r, 0));
    g_sData.iDIALampPos = 83;
    ASSERT_EQ(sender.data.size(), 2);
    // Button0 is the first of the button texts, Cancel.
    ASSERT_TRUE(TapNamed(dial, "Button0"));
    ASSERT_EQ(sender.data.size(), 3) << "Cancel sends one record";
    EXPECT_EQ(sender.data[2].uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_DIALAMP_POS));
    EXPECT_EQ(sender.data[2].iDIALampPos, 30);
    EXPECT_FALSE(dial.isVisible());
  }
  SetPadHost(nullptr);
}

}  // namespace
