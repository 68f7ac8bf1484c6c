// The unit popups in the running program on the simulated body: the LED
// illuminator's dialog changes a channel's level on the body and follows the
// status page it sends back; a branch popup turns the branch unit; the epi
// LED's popup reads its four channels and leaves the body on the channel it
// had, also when the program ends meanwhile.
#include <gtest/gtest.h>

#include <QDir>
#include <QMap>
#include <QFile>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "BodyThroughTheDriver.h"
#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogList.h"
#include "DialogMsgBox.h"
#include "DialogPositionSettings.h"
#include "DialogTurretBase.h"
#include "Folders.h"
#include "FormRemocon.h"
#include "LinkTestUtil.h"
#include "MainWindow.h"
#include "PadItems.h"
#include "PadLayouts.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SimulatedBodyHome.h"
#include "UnexpectedModalRunner.h"
#include "UnitPopups.h"

namespace {

// The simulated body with the LED illuminator mounted (its other units as shipped).
::testing::AssertionResult MountIlluminator(const QTemporaryDir& home) {
  const QString folder = home.path() + "/data/Orvel/Shared/Data/Ka7/Sim";
  QDir().mkpath(folder);
  QFile ini(folder + "/Ka7Simulator.ini");
  if (!ini.open(QIODevice::WriteOnly)) return ::testing::AssertionFailure() << "cannot write the simulator settings";
  ini.write("[---ACCESSORY---]\r\nBrisa=1\r\n");
  return ::testing::AssertionSuccess();
}

void Tap(DesignBase* w) {
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString() << " is hidden";
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// The pad's item placed on the grid (where it is not yet) and scrolled into view.
DesignCustom* PlacePadItem(FormRemocon* pad, int code) {
  QList<int>& layout = g_appConfig.remoconButton;
  const int i = code - pads::kFirstItem;
  if (i < 0 || i >= layout.size()) return nullptr;
  if (layout[i] == 0) {
    layout[i] = NextFreeRemoconGridIndex(layout);
    pad->RebuildButtons();
  }
  DesignCustom* b = pad->PadButton(code);
  if (b) pad->ButtonScrollArea()->ensureWidgetVisible(b);
  return b;
}

// Taps the pad's item as a user does: placed on the grid and scrolled into view.
void TapPadItem(FormRemocon* pad, int code) {
  DesignCustom* b = PlacePadItem(pad, code);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->isEnabled()) << "item " << code << " looks tappable";
  Tap(b);
}

TEST(UnitPopupsOnTheSimulatedBody, TheIlluminatorDialogChangesALevelAndFollowsTheBody) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7brisa", [](const QTemporaryDir& home) { return bool(MountIlluminator(home)); });
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();
  ASSERT_NE(ActiveAccessoryMask() & ACC_BRISA, 0u) << "the body reports its illuminator";

  TapPadItem(pad, 72);
  auto* dialog = qobject_cast<DialogBrisa*>(window.GetSubDialog(72));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible()) << "the illuminator item opens its dialog";
  const int before = g_sData.iBrisaPos[0];
  const bool down = before >= 100;
  const int wanted = down ? before - 1 : before + 1;
  EXPECT_EQ(dialog->design.find("labelValue1")->GetText(), QString::number(before));
  Tap(dialog->design.find(down ? "buttonDown1" : "buttonUp1"));
  ASSERT_TRUE(WaitFor(15000, [&] { return g_sData.iBrisaPos[0] == wanted; }))
      << "the body reports " << g_sData.iBrisaPos[0] << " for channel 1";
  EXPECT_TRUE(WaitFor(5000, [&] { return dialog->design.find("labelValue1")->GetText() == QString::number(wanted); }))
      << "the dialog follows the status page";
  // Cancel gives the channel its level from the opening back.
  Tap(dialog->design.find("Button0"));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(WaitFor(15000, [&] { return g_sData.iBrisaPos[0] == before; }));
}

// A host of the tests' own selects an epi LED channel through the driver; the
// program's connection, which takes the channels' states from the driver,
// leaves the body on that channel. Another host selects a channel while the
// program is connected; opening the epi LED's popup reads the channels,
// selecting each in turn, and leaves the body on that one. The hosts read the
// channel through the driver.
TEST(UnitPopupsOnTheSimulatedBody, TheConnectionAndTheEpiLedPopupLeaveTheChannelAHostSelected) {
  UnexpectedModalRunner noModalBox;
  std::optional<BodyKeptOn> body;  // on across the program's start, as a microscope stays on
  std::string why;
  ProgramOnSimulatedBody program("k7epich", [&](const QTemporaryDir&) { return KeepTheBodyOnChannel(body, 2, why); });
  ASSERT_TRUE(why.empty()) << why;
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();
  ASSERT_NE(ActiveAccessoryMask() & ACC_EPI_LED, 0u) << "the sample body reports its LED illuminator";
  int channel = 0;
  ASSERT_TRUE(BodyEpiLedChannel(&channel));
  EXPECT_EQ(channel, 2) << "the connection leaves the channel the host selected";

  ASSERT_TRUE(BodyEpiLedChannel(&channel, 3));
  ASSERT_EQ(channel, 3);
  ASSERT_TRUE(WaitFor(15000, [] { return g_sData.iEpiLedUnit == 3; }))
      << "the program's status page shows channel " << g_sData.iEpiLedUnit;
  ASSERT_TRUE(WaitForLinkSettled(window));
  linktest::LogCapture log;
  TapPadItem(pad, 22);
  auto* dialog = qobject_cast<DialogEpiLed*>(window.GetSubDialog(22));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible()) << "the epi LED item opens its popup";
  // Read again: page 2 with each channel selected, its buttons off meanwhile.
  ASSERT_TRUE(WaitFor(20000, [&] { return !dialog->reloading && LinkSettled(window); }));
  for (int c = 1; c <= 4; ++c)
    EXPECT_TRUE(log.Contains(QStringLiteral("Status wait target Command[23F4,%1]").arg(c))) << "channel " << c;
  ASSERT_TRUE(BodyEpiLedChannel(&channel));
  EXPECT_EQ(channel, 3) << "the popup's reading leaves the channel the other host selected";
  EXPECT_EQ(g_sData.iEpiLedUnit, 3) << "and the program shows it";
  EXPECT_TRUE(body->Release());
}

// The program ends (its window closed, as at a logout) while the epi LED's
// popup reads the channels, selecting each in turn: before it lets the body
// go it selects the channel the body had again, as a host of the tests' own
// then reads it through the driver.
TEST(UnitPopupsOnTheSimulatedBody, TheProgramsEndDuringTheEpiLedPopupsReadingLeavesTheChannel) {
  UnexpectedModalRunner noModalBox;
  std::optional<BodyKeptOn> body;  // on across the program's starts, as a microscope stays on
  std::string why;
  ProgramOnSimulatedBody program("k7epiend", [&](const QTemporaryDir&) { return KeepTheBodyOnChannel(body, 3, why); });
  ASSERT_TRUE(why.empty()) << why;
  for (const int selected : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "ended after the popup selected " << selected << " channels");
    if (selected != 1) {
      ASSERT_TRUE(program.Start());
    }
    FormRemocon* pad = program.pad();
    ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
    ASSERT_NE(ActiveAccessoryMask() & ACC_EPI_LED, 0u) << "the sample body reports its LED illuminator";
    linktest::LogCapture log;
    TapPadItem(pad, 22);
    ASSERT_TRUE(WaitFor(20000, [&] {
      return log.lines.filter(QStringLiteral("Status wait target Command[23F4,")).size() >= selected;
    }));
    program.Stop();
    EXPECT_TRUE(log.Contains(
        QStringLiteral("The link ends during a walk over the epi LED channels: channel 3 is selected again.")));
    int channel = 0;
    ASSERT_TRUE(BodyEpiLedChannel(&channel));
    EXPECT_EQ(channel, 3) << "the body is left on the channel the walk reached";
  }
  EXPECT_EQ(noModalBox.shown, 0);
  EXPECT_TRUE(body->Release());
}

// The pad's EPI LED switch switches every channel off, and the next tap
// switches the same ones on again: each tap walks the body over the four
// channels, and each leaves it on the channel it had, the one the popup's
// last switch selected, as the program's status shows it and, at the end, a
// host of the tests' own reads it through the driver.
TEST(UnitPopupsOnTheSimulatedBody, TheEpiLedSwitchLeavesTheChannelTheBodyHad) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7episw");
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();
  ASSERT_NE(ActiveAccessoryMask() & ACC_EPI_LED, 0u) << "the sample body reports its LED illuminator";
  const int32_t lit[4] = {1, 0, 1, 0};
  const int32_t dark[4] = {0, 0, 0, 0};
  auto switchesAre = [](const int32_t (&want)[4]) {
    return std::equal(std::begin(want), std::end(want), std::begin(g_sData.iEpiLedSwitch));
  };
  // LED1 and LED3 lit, as a user lights them from the popup.
  TapPadItem(pad, 22);
  auto* popup = qobject_cast<DialogEpiLed*>(window.GetSubDialog(22));
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(WaitFor(20000, [&] { return popup->isVisible() && !popup->reloading && LinkSettled(window); }));
  for (int c : {1, 3}) {
    Tap(popup->design.find(QStringLiteral("buttonON%1").arg(c)));
    ASSERT_TRUE(WaitFor(15000, [&] { return g_sData.iEpiLedSwitch[c - 1] == 1 && LinkSettled(window); }))
        << "LED" << c << " lit";
  }
  ASSERT_TRUE(switchesAre(lit));
  Tap(popup->design.find("Button1"));
  ASSERT_TRUE(WaitFor(5000, [&] { return !popup->isVisible(); })) << "OK closes the popup";
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_EQ(g_sData.iEpiLedUnit, 3) << "the popup's switch selects its channel";

  const struct {
    const char* what;
    const int32_t (&switches)[4];
  } taps[] = {{"switched off", dark}, {"switched on again", lit}};
  for (const auto& t : taps) {
    SCOPED_TRACE(t.what);
    TapPadItem(pad, 21);
    ASSERT_TRUE(WaitFor(20000, [&] { return switchesAre(t.switches) && LinkSettled(window); }))
        << "the body reports the switches: " << g_sData.iEpiLedSwitch[0] << g_sData.iEpiLedSwitch[1]
        << g_sData.iEpiLedSwitch[2] << g_sData.iEpiLedSwitch[3];
    EXPECT_EQ(g_sData.iEpiLedUnit, 3) << "the program's status shows the channel the body had";
  }
  int channel = 0;
  ASSERT_TRUE(BodyEpiLedChannel(&channel));
  EXPECT_EQ(channel, 3) << "a host reads the channel the body had";
  EXPECT_EQ(noModalBox.shown, 0);
}

// An epi LED switched at the body's panel while another channel is selected,
// as the simulated body's panel switches it: its state copied out (FFFF 1),
// changed in the copy and taken back (FFFF 0). Neither the pages nor any host
// shows it until its channel is selected.
::testing::AssertionResult SwitchAtTheBodysPanel(int channel, int on) {
  QMap<QString, BodyAnswer> answers;
  if (auto r = AskTheBody({QStringLiteral("FFFF:1")}, &answers); !r) return r;
  QFile file(QString::fromStdString(ka7::platform::RuntimeDir()) + QStringLiteral("/Ka7Simulator.bin"));
  if (!file.open(QIODevice::ReadWrite)) return ::testing::AssertionFailure() << "no state copy " << file.fileName().toStdString();
  QByteArray state = file.readAll();
  constexpr int kEpiLed1Switch = 796, kEpiLedStride = 8;  // the live state's fields, little-endian
  const int at = kEpiLed1Switch + kEpiLedStride * (channel - 1);
  if (state.size() < at + 4) return ::testing::AssertionFailure() << "a state copy of " << state.size() << " bytes";
  const int32_t value = on;
  std::memcpy(state.data() + at, &value, sizeof value);
  if (!file.seek(0) || file.write(state) != state.size()) return ::testing::AssertionFailure() << "not written back";
  file.close();
  return AskTheBody({QStringLiteral("FFFF:0")}, &answers);
}

// The four switches and the selected channel as a host reads them through the driver.
std::string HostReadsLeds() {
  QMap<QString, BodyAnswer> answers;
  if (!AskTheBody({QStringLiteral("LEDS")}, &answers)) return "no answer";
  const BodyAnswer& a = answers[QStringLiteral("LEDS")];
  std::string t = "result " + std::to_string(a.values.at(0)) + ", channel " + std::to_string(a.values.at(1)) + ",";
  for (int k = 2; k < 6; ++k) t += " " + std::to_string(a.values.at(size_t(k)));
  return t;
}

// LED4 switched on at the body's panel while channel 3 is selected: no host
// sees it, nor the program. The epi LED popup's reading shows it on, and its
// Cancel, nothing touched, sends nothing: LED4 stays on. Then LED4 is switched
// off at the panel, and the popup opens without its reading (its setting off):
// it shows LED4 on, as the program knew it; a user switches LED1 on and
// cancels: LED1 is off again, and LED4, which the popup did not touch, is
// still off. (Cancel gave back the copy taken before the reading, and every
// channel of it: LED4 was switched off, then on.)
TEST(UnitPopupsOnTheSimulatedBody, TheEpiLedPopupsCancelUndoesOnlyWhatThePopupDid) {
  UnexpectedModalRunner noModalBox;
  std::optional<BodyKeptOn> body;  // on across the program's start, as a microscope stays on
  std::string why;
  ProgramOnSimulatedBody program("k7epicancel", [&](const QTemporaryDir&) { return KeepTheBodyOnChannel(body, 3, why); });
  ASSERT_TRUE(why.empty()) << why;
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();
  ASSERT_NE(ActiveAccessoryMask() & ACC_EPI_LED, 0u) << "the sample body reports its LED illuminator";
  ASSERT_EQ(HostReadsLeds(), "result 0, channel 3, 0 0 0 0");
  ASSERT_TRUE(SwitchAtTheBodysPanel(4, 1));
  EXPECT_EQ(HostReadsLeds(), "result 0, channel 3, 0 0 0 0") << "a change of a channel not selected is not seen";
  EXPECT_EQ(g_sData.iEpiLedSwitch[3], 0);
  auto* popup = qobject_cast<DialogEpiLed*>(window.GetSubDialog(22));
  ASSERT_NE(popup, nullptr);
  {
    SCOPED_TRACE("the popup reads the channels");
    ASSERT_TRUE(g_appConfig.testSupportReloadEpiLed);
    TapPadItem(pad, 22);
    ASSERT_TRUE(WaitFor(20000, [&] { return popup->isVisible() && !popup->reloading && LinkSettled(window); }));
    EXPECT_EQ(popup->design.find("buttonON4")->GetText(), QStringLiteral("ON")) << "the reading shows 625 nm on";
    Tap(popup->design.find("Button0"));
    EXPECT_FALSE(popup->isVisible()) << "Cancel closes the popup";
    EXPECT_FALSE(window.IsLinkBusy()) << "Cancel, nothing touched, sends nothing";
    ASSERT_TRUE(WaitForLinkSettled(window));
    EXPECT_EQ(HostReadsLeds(), "result 0, channel 3, 0 0 0 1");
  }
  {
    SCOPED_TRACE("the popup does not read the channels");
    ASSERT_EQ(g_sData.iEpiLedSwitch[3], 1) << "the program has read LED4 on";
    ASSERT_TRUE(SwitchAtTheBodysPanel(4, 0));
    g_appConfig.testSupportReloadEpiLed = false;
    TapPadItem(pad, 22);
    ASSERT_TRUE(WaitFor(5000, [&] { return popup->isVisible() && !popup->reloading; }));
    EXPECT_EQ(popup->design.find("buttonON4")->GetText(), QStringLiteral("ON")) << "what the program knew";
    Tap(popup->design.find("buttonON1"));
    ASSERT_TRUE(WaitFor(15000, [&] { return g_sData.iEpiLedSwitch[0] == 1 && LinkSettled(window); })) << "LED1 lit";
    Tap(popup->design.find("Button0"));
    ASSERT_TRUE(WaitFor(15000, [&] { return g_sData.iEpiLedSwitch[0] == 0 && LinkSettled(window); })) << "LED1 off again";
    g_appConfig.testSupportReloadEpiLed = true;
    int channel = 0;
    ASSERT_TRUE(BodyEpiLedChannel(&channel, 4));
    EXPECT_EQ(HostReadsLeds(), "result 0, channel 4, 0 0 0 0") << "Cancel touched only what the popup did";
  }
  EXPECT_EQ(noModalBox.shown, 0);
  EXPECT_TRUE(body->Release());
}

// The body stands on channel 3 as the epi LED popup opens and reads the
// channels. LED3, the channel selected, is switched on at the body's panel:
// the popup shows it. A user switches LED1 on and cancels: LED1 is off again,
// LED3 stays on as the panel left it, and the body stands on channel 3 again.
// Then the user switches LED2 on in the popup and cancels: the body stands on
// channel 3 again, not on the channel the popup's switch selected.
TEST(UnitPopupsOnTheSimulatedBody, TheEpiLedPopupsCancelLeavesThePanelsChangeAndTheChannelFound) {
  UnexpectedModalRunner noModalBox;
  std::optional<BodyKeptOn> body;  // on across the program's start, as a microscope stays on
  std::string why;
  ProgramOnSimulatedBody program("k7epipanel", [&](const QTemporaryDir&) { return KeepTheBodyOnChannel(body, 3, why); });
  ASSERT_TRUE(why.empty()) << why;
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();
  ASSERT_NE(ActiveAccessoryMask() & ACC_EPI_LED, 0u) << "the sample body reports its LED illuminator";
  ASSERT_EQ(HostReadsLeds(), "result 0, channel 3, 0 0 0 0");
  auto* popup = qobject_cast<DialogEpiLed*>(window.GetSubDialog(22));
  ASSERT_NE(popup, nullptr);
  const struct {
    const char* what;
    int panelSwitchesOn;  // the channel the panel switches on while the popup is open; 0 none
    int userSwitches;
    const char* after;
  } cases[] = {
      {"the panel switches LED3 on, the user LED1", 3, 1, "result 0, channel 3, 0 0 1 0"},
      {"the user switches LED2 on", 0, 2, "result 0, channel 3, 0 0 1 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TapPadItem(pad, 22);
    ASSERT_TRUE(WaitFor(20000, [&] { return popup->isVisible() && !popup->reloading && LinkSettled(window); }));
    ASSERT_EQ(g_sData.iEpiLedUnit, 3);
    if (c.panelSwitchesOn != 0) {
      ASSERT_TRUE(SwitchAtTheBodysPanel(c.panelSwitchesOn, 1));
      const QString on = QStringLiteral("buttonON%1").arg(c.panelSwitchesOn);
      ASSERT_TRUE(WaitFor(15000, [&] { return popup->design.find(on)->GetText() == QStringLiteral("ON"); }))
          << "the popup shows the panel's change";
    }
    const int u = c.userSwitches;
    Tap(popup->design.find(QStringLiteral("buttonON%1").arg(u)));
    ASSERT_TRUE(WaitFor(15000, [&] { return g_sData.iEpiLedSwitch[u - 1] == 1 && LinkSettled(window); }))
        << "LED" << u << " lit";
    ASSERT_EQ(g_sData.iEpiLedUnit, u) << "the popup's switch selects its channel";
    Tap(popup->design.find("Button0"));
    ASSERT_FALSE(popup->isVisible()) << "Cancel closes the popup";
    ASSERT_TRUE(WaitFor(15000, [&] { return g_sData.iEpiLedSwitch[u - 1] == 0 && LinkSettled(window); }))
        << "LED" << u << " off again";
    EXPECT_EQ(HostReadsLeds(), c.after);
    EXPECT_TRUE(WaitFor(15000, [] { return g_sData.iEpiLedUnit == 3; }))
        << "the program's status shows channel " << g_sData.iEpiLedUnit;
  }
  EXPECT_EQ(noModalBox.shown, 0);
  EXPECT_TRUE(body->Release());
}

TEST(UnitPopupsOnTheSimulatedBody, ABranchUnitMovesFromItsPopup) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7mosa");
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();

  TapPadItem(pad, 25);
  auto* popup = qobject_cast<DialogMosa*>(window.GetSubDialog(25));
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->isVisible()) << "the branch item opens its popup";
  ASSERT_TRUE(popup->drivable) << "the simulated branch unit is motorized";
  const int before = g_sData.iMosaMainBranch1;
  const int button = before == 2 ? 2 : 3;
  const int wanted = before == 2 ? 1 : 2;
  Tap(popup->design.find(QStringLiteral("button%1").arg(button)));
  ASSERT_TRUE(WaitFor(15000, [&] { return g_sData.iMosaMainBranch1 == wanted; }))
      << "the body reports main branch 1 at " << g_sData.iMosaMainBranch1;
  EXPECT_TRUE(WaitFor(5000, [&] { return popup->imageIndex == (wanted == 2 ? 3 : 2); }))
      << "the picture follows: " << popup->imageIndex;
  Tap(popup->design.find("Button0"));
  EXPECT_FALSE(popup->isVisible()) << "Close closes it";
}

// A barrier filter renamed from its popup: a long press on position 2, its
// name chosen and OK. The body keeps the new name, and every other position
// keeps its own when the names are read back ("OPEN" stays "OPEN").
TEST(UnitPopupsOnTheSimulatedBody, RenamingABarrierFilterPositionKeepsTheOthers) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7ba1");
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();
  QStringList before;
  for (const QmcPositionName& p : g_sMetaData.sPositionName[kNameBarrier1]) before << p.sName;
  ASSERT_EQ(before.value(0), QStringLiteral("OPEN")) << "the sample body's first barrier filter";
  const QString chosen = before.value(1) == QStringLiteral("BA435") ? QStringLiteral("BA450") : QStringLiteral("BA435");

  TapPadItem(pad, 11);
  auto* popup = qobject_cast<DialogTurretBase*>(window.GetSubDialog(11));
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->isVisible()) << "BA1 opens its popup";
  DesignBase* button = popup->design.find(QStringLiteral("buttonPosition%1").arg(popup->PositionToButton(2)));
  ASSERT_NE(button, nullptr);
  popup->LongPressAt(button->mapToGlobal(button->rect().center()));
  auto* dialog = qobject_cast<DialogOptics*>(window.GetSubDialog(109));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible()) << "the long press opens the position's settings";
  ASSERT_EQ(dialog->Position(), 2);
  auto* nameRow = dialog->contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem4130"));
  ASSERT_NE(nameRow, nullptr);
  QTest::mouseClick(nameRow, Qt::LeftButton);
  auto* list = qobject_cast<DialogList*>(window.GetSubDialog(110));
  ASSERT_TRUE(list && list->isVisible()) << "the name row opens the list of names";
  const int row = static_cast<int>(list->texts.indexOf(chosen));
  ASSERT_GE(row, 0) << chosen.toStdString() << " is a catalogue name";
  DesignBase* item = list->design.find(QStringLiteral("ListItem%1").arg(row));
  ASSERT_NE(item, nullptr);
  if (list->scrollArea) list->scrollArea->ensureWidgetVisible(item);
  Tap(item);
  Tap(list->design.find(QStringLiteral("Button1")));
  ASSERT_FALSE(list->isVisible());
  EXPECT_EQ(nameRow->text(), chosen);
  Tap(dialog->design.find(QStringLiteral("Button1")));
  ASSERT_TRUE(WaitFor(2000, [&] { return !dialog->isVisible(); }));
  // The program takes the name once the body has answered the set.
  EXPECT_TRUE(WaitFor(10000, [&] { return g_sMetaData.sPositionName[kNameBarrier1][1].sName == chosen; }))
      << "OK stores it once the body took it: " << g_sMetaData.sPositionName[kNameBarrier1][1].sName.toStdString();

  // The names as the body gives them back, after the set and on a fresh read.
  ASSERT_TRUE(WaitForLinkSettled(window));
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read == 0 ? "after the set" : "read again");
    if (read == 1) {
      for (QmcPositionName& p : g_sMetaData.sPositionName[kNameBarrier1]) p.Clear();
      window.MicReload();
      ASSERT_TRUE(WaitFor(20000, [&] { return !g_sMetaData.sPositionName[kNameBarrier1][6].sName.isEmpty(); }));
      ASSERT_TRUE(WaitForLinkSettled(window));
    }
    EXPECT_EQ(g_sMetaData.sPositionName[kNameBarrier1][1].sName, chosen);
    for (int p = 0; p < 7; ++p) {
      if (p == 1) continue;
      EXPECT_EQ(g_sMetaData.sPositionName[kNameBarrier1][p].sName, before.value(p)) << "position " << p + 1;
    }
  }
}

// An objective another host put on nosepiece position 4 under a code no list
// of the program has: the position's Objective dialog (a long press on it in
// the nosepiece popup) shows it, its objective list offers it, ticked, and it
// can be chosen back after another was chosen; OK then sends nothing and the
// body holds it as it did.
TEST(UnitPopupsOnTheSimulatedBody, TheObjectiveDialogOffersTheObjectiveAHostPutThereToBeChosenBack) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7obd");
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  QMap<QString, BodyAnswer> answers;
  const QString write = QStringLiteral("OBJSET:4,CODE,HOST0040");
  ASSERT_TRUE(AskTheBody({write}, &answers));
  ASSERT_TRUE(answers[write].Acknowledged()) << "the library's result " << answers[write].values.at(0);
  ASSERT_TRUE(WaitFor(30000, [&] { return g_sMetaData.sObjective[3].sPartCode == QStringLiteral("HOST0040"); }))
      << "the program reads what the host wrote";
  ASSERT_TRUE(WaitForLinkSettled(window));
  QList<QStringList> held;
  ASSERT_TRUE(BodyObjectives(&held));
  ASSERT_EQ(held[3].value(0).toStdString(), "HOST0040");

  TapPadItem(pad, 5);
  auto* popup = qobject_cast<DialogTurretBase*>(window.GetSubDialog(5));
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->isVisible()) << "the nosepiece opens its popup";
  DesignBase* button = popup->design.find(QStringLiteral("buttonPosition%1").arg(popup->PositionToButton(4)));
  ASSERT_NE(button, nullptr);
  popup->LongPressAt(button->mapToGlobal(button->rect().center()));
  auto* dialog = qobject_cast<DialogObjective*>(window.GetSubDialog(107));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible()) << "the long press opens the position's settings";
  ASSERT_EQ(dialog->Position(), 4);
  auto* objectiveRow = dialog->contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem3"));
  ASSERT_NE(objectiveRow, nullptr);
  const QString shown = objectiveRow->text();
  EXPECT_TRUE(shown.contains(QStringLiteral("HOST0040"))) << shown.toStdString();

  // Opens the row's objective list and checks what it ticks; then chooses `value` with OK.
  auto choose = [&](int value, int* ticked) {
    QTest::mouseClick(objectiveRow, Qt::LeftButton);
    auto* list = qobject_cast<DialogList*>(window.GetSubDialog(112));
    if (!list || !list->isVisible()) return ::testing::AssertionFailure() << "the row opens no objective list";
    *ticked = list->checked.indexOf(true) < 0 ? -1 : list->values.value(list->checked.indexOf(true)).toInt();
    const int row = int(list->values.indexOf(QVariant(value)));
    if (row < 0) return ::testing::AssertionFailure() << "the list offers no row " << value;
    DesignBase* item = list->design.find(QStringLiteral("ListItem%1").arg(row));
    if (!item) return ::testing::AssertionFailure() << "no row widget";
    if (list->scrollArea) list->scrollArea->ensureWidgetVisible(item);
    if (!list->checked.value(row)) QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, item->rect().center());
    if (!list->checked.value(row)) return ::testing::AssertionFailure() << "row " << row << " not ticked";
    DesignBase* ok = list->design.find(QStringLiteral("Button1"));
    QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
    if (list->isVisible()) return ::testing::AssertionFailure() << "the list stays open";
    return ::testing::AssertionSuccess();
  };
  const int heldRow = 30000;
  int ticked = 0;
  ASSERT_TRUE(choose(1, &ticked));
  EXPECT_EQ(ticked, heldRow) << "the list ticks the objective the row shows";
  ASSERT_NE(objectiveRow->text(), shown);
  ASSERT_TRUE(choose(heldRow, &ticked));
  EXPECT_EQ(ticked, 1);
  EXPECT_EQ(objectiveRow->text(), shown);

  Tap(dialog->design.find(QStringLiteral("Button1")));
  ASSERT_TRUE(WaitFor(2000, [&] { return !dialog->isVisible(); }));
  ASSERT_TRUE(WaitForLinkSettled(window));
  QList<QStringList> now;
  ASSERT_TRUE(BodyObjectives(&now));
  for (int n = 1; n <= 6; ++n)
    EXPECT_EQ(now[n - 1].join(QLatin1Char('|')).toStdString(), held[n - 1].join(QLatin1Char('|')).toStdString())
        << "objective " << n;
}

// A new user's first start offers only what the simulated body carries out:
// every function button the pad enables is answered, none refused, and the
// nosepiece popup offers no "Link", which that body refuses.
TEST(UnitPopupsOnTheSimulatedBody, TheSampleBodyOffersOnlyWhatItsBodyCarriesOut) {
  ProgramOnSimulatedBody program("k7offers", {}, ProgramStart().Unlimited());
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();
  auto* box = window.findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  ASSERT_NE(box, nullptr);
  int tapped = 0;
  for (int code = 33; code <= 40; ++code) {
    SCOPED_TRACE(code);
    DesignCustom* b = PlacePadItem(pad, code);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isEnabled()) << "a function the pad offers: " << b->texts.join(QLatin1Char(' ')).toStdString();
    if (!b->isEnabled()) continue;
    Tap(b);
    ++tapped;
    ASSERT_TRUE(WaitForLinkSettled(window)) << "the body answers the function";
    QCoreApplication::processEvents();
    EXPECT_FALSE(box->isVisible()) << box->ShownLines().join(QLatin1Char(' ')).toStdString();
    if (box->isVisible()) box->SetPressedPopupButton(0);
  }
  EXPECT_EQ(tapped, 8);
  // Both branch units turned to a module the tier has: the pad names it.
  for (int code : {25, 26}) {
    pad->RefreshItem(code);
    EXPECT_TRUE(pad->PadButton(code)->texts.join(QLatin1Char(' ')).contains(QLatin1String("EPI-FL")))
        << code << ": " << pad->PadButton(code)->texts.join(QLatin1Char(' ')).toStdString();
  }
  TapPadItem(pad, 5);
  auto* popup = qobject_cast<DialogTurretBase*>(window.GetSubDialog(5));
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->isVisible());
  EXPECT_TRUE(popup->design.find(QStringLiteral("checkLink"))->isHidden());
  EXPECT_TRUE(popup->design.find(QStringLiteral("textLink"))->isHidden());
}

}  // namespace
