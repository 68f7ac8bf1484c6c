// The home pad's popups and the position dialogs a long press opens, in the
// running program on the simulated body, while a host of the tests' own
// locks the body and, before it lets go, changes something of its own: each
// stays open with what the user did in it, greyed under "Locked" with only
// Cancel taking taps; after the unlock OK sends what the user chose, and
// Cancel undoes only the user's own changes. A host reads the body.
#include <gtest/gtest.h>

#include <QMap>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "BodyThroughTheDriver.h"
#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogCrop.h"
#include "DialogLight.h"
#include "DialogList.h"
#include "DialogMsgBox.h"
#include "DialogPositionSettings.h"
#include "DialogTurretBase.h"
#include "FormAssistCamera.h"
#include "FormRemocon.h"
#include "MainWindow.h"
#include "PadTaps.h"
#include "QmcRecords.h"
#include "SimulatedBodyHome.h"
#include "TapDesign.h"
#include "UnexpectedModalRunner.h"
#include "UnitPopups.h"
#include "WidgetMicroscopeBase.h"

// Named: the sources of this test program may be built as one.
namespace popups_through_a_lock {

constexpr int kWaitMs = 30000;  // a bound for a fault, not a speed

// The dial dragged to `level` by a finger: pressed, moved and lifted on the
// scale, clear of its labels.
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

// The body's lamp level for a level in percent, as the pads show it: the
// simulated body's scale runs 0..2100.
int LampUnits(int percent) { return percent * 21; }

// What a host of the tests' own reads: the dia lamp ("switch level", the
// level in the body's units), the epi LED switches ("1 0 0 0"), an
// objective's part code.
std::string HostReadsTheLamp() {
  QMap<QString, BodyAnswer> answers;
  if (!AskTheBody({QStringLiteral("LAMP")}, &answers)) return "no answer";
  const BodyAnswer& a = answers[QStringLiteral("LAMP")];
  return std::to_string(a.values.at(1)) + " " + std::to_string(a.values.at(2));
}

std::string HostReadsTheLeds() {
  QMap<QString, BodyAnswer> answers;
  if (!AskTheBody({QStringLiteral("LEDS")}, &answers)) return "no answer";
  const BodyAnswer& a = answers[QStringLiteral("LEDS")];
  std::string t;
  for (int k = 2; k < 6; ++k) t += (k > 2 ? " " : "") + std::to_string(a.values.at(size_t(k)));
  return t;
}

std::string HostReadsTheObjective(int position) {
  QList<QStringList> objectives;
  if (!BodyObjectives(&objectives)) return "no answer";
  return objectives.value(position - 1).value(0).toStdString();
}

// The turret position `position` (as the body counts) of filter turret 1,
// named as a host of the tests' own reads it ("1908:N"): its short name.
std::string HostReadsTheFilter(int position) {
  const QString query = QStringLiteral("1908:%1").arg(position);
  QMap<QString, BodyAnswer> answers;
  if (!AskTheBody({query}, &answers)) return "no answer";
  std::string name;
  for (int at = 40; at < 50; ++at) {
    const char c = char(answers[query].Byte(at));
    if (c == 0) break;
    name += c;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The body's crop rectangle (registers 82 and 83) as a host of the tests'
// own reads it: "left top width height".
std::string HostReadsTheCrop() {
  const QString query = QStringLiteral("1800:%1,%2").arg(82 << 16 | 83).arg(84 << 16 | 85);
  QMap<QString, BodyAnswer> answers;
  if (!AskTheBody({query}, &answers)) return "no answer";
  const BodyAnswer& a = answers[query];
  if (!a.Acknowledged()) return "refused";
  std::string out;
  for (int k = 0; k < 2; ++k) {
    const int at = 6 + 11 * k;
    if ((a.Byte(at) << 8 | a.Byte(at + 1)) != 82 + k) return "register " + std::to_string(82 + k) + " not answered";
    for (int half = 0; half < 2; ++half) {
      std::string digits;
      for (int i = 0; i < 4; ++i) digits += char(a.Byte(at + 2 + 4 * half + i));
      out += (out.empty() ? "" : " ") + std::to_string(std::atoi(digits.c_str()));
    }
  }
  return out;
}

void Tap(QWidget* owner, const QString& name) {
  auto* dialog = qobject_cast<DialogBase*>(owner);
  ASSERT_NE(dialog, nullptr);
  DesignBase* w = dialog->design.find(name);
  ASSERT_NE(w, nullptr) << name.toStdString();
  ASSERT_TRUE(w->isVisible()) << name.toStdString() << " is hidden";
  TapDesign(owner, w);
  QCoreApplication::processEvents();
}

// A finger on a button inside a popup's scrolled content.
void TapButton(DialogBase& dialog, const QString& name) {
  DesignBase* w = dialog.design.find(name);
  ASSERT_NE(w, nullptr) << name.toStdString();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
  QCoreApplication::processEvents();
}

bool ButtonEnabled(DialogBase& dialog, int index) {
  DesignBase* button = dialog.design.find(QStringLiteral("Button%1").arg(index));
  return button && button->isEnabled();
}

// Ticks the row of `value` in an open list, as a finger does, and OK.
::testing::AssertionResult ChooseInList(DialogList& list, const QVariant& value) {
  const int row = int(list.values.indexOf(value));
  DesignBase* w = row >= 0 ? list.design.find(QStringLiteral("ListItem%1").arg(row)) : nullptr;
  if (!w) return ::testing::AssertionFailure() << "no row " << value.toString().toStdString();
  if (list.scrollArea) list.scrollArea->ensureWidgetVisible(w);
  if (!list.checked.value(row)) QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
  if (!list.checked.value(row)) return ::testing::AssertionFailure() << "row " << row << " not ticked";
  DesignBase* ok = list.design.find(QStringLiteral("Button1"));
  QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
  if (list.isVisible()) return ::testing::AssertionFailure() << "the list stays open";
  return ::testing::AssertionSuccess();
}

// A long press on position `position` of an open turret popup.
DialogPositionBase* LongPress(MainWindow& window, DialogTurretBase& popup, int position, int dialogCode) {
  DesignBase* button = popup.design.find(QStringLiteral("buttonPosition%1").arg(popup.PositionToButton(position)));
  if (!button) return nullptr;
  popup.LongPressAt(button->mapToGlobal(button->rect().center()));
  auto* dialog = qobject_cast<DialogPositionBase*>(window.GetSubDialog(dialogCode));
  return dialog && dialog->isVisible() && dialog->Position() == position ? dialog : nullptr;
}

// A popup the user works in while another host locks the body.
struct Case {
  const char* name;
  // Opens it (with the body prepared) and does what the user does in it;
  // what it gives is the dialog.
  std::function<DialogBase*(::testing::AssertionResult&)> openAndDo;
  // What the user did in it is shown.
  std::function<bool(DialogBase&)> kept;
  // What the other host does before it lets go, and what the program then shows of it.
  QStringList otherHost;
  std::function<bool()> otherSeen;
  // A tap that would send under the lock (it takes nothing).
  std::function<void(DialogBase&)> tapUnderTheLock;
  int finishWith;  // 1 OK, 0 Cancel
  // What a host reads once it is done, and what it must read.
  std::function<std::string()> hostReads;
  std::string wanted;
};

TEST(PopupsThroughALock, APopupOpenWhenAnotherHostLocksKeepsWhatTheUserDid) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7poplk", {}, ProgramStart().Unlimited());
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  WidgetMicroscopeBase* link = window.ActiveLink();
  ASSERT_NE(link, nullptr);

  int lens = -1;
  const QList<QmcObjective>& catalogue = g_sMetaData.sCatalogue.sObjectives;
  for (int i = 0; i < catalogue.size(); ++i)
    if (catalogue.at(i).sPartCode == QLatin1String("PFL11000")) lens = i;
  ASSERT_GT(lens, 0);
  QString cube;  // a filter cube of the catalogue that position 2 does not hold
  int cubeValue = -1;
  const QList<QmcPositionName>& cubes = g_sMetaData.sCatalogue.sNames[QmcCatalogue::kFilterCubes];
  for (int i = 0; i < cubes.size() && cubeValue < 0; ++i)
    if (cubes.at(i).sName != g_sMetaData.sPositionName[kNameTurret1][1].sName && !cubes.at(i).sName.startsWith('-') &&
        !cubes.at(i).sName.trimmed().isEmpty()) {
      cube = cubes.at(i).sName;
      cubeValue = i;
    }
  ASSERT_GE(cubeValue, 0);

  int asked = -1;  // the level the user dragged the dial to
  const Case cases[] = {
      {"the DIA lamp popup",
       [&](::testing::AssertionResult& r) -> DialogBase* {
         // The lamp on at 30 %, as another user left it.
         QMap<QString, BodyAnswer> set;
         if (!AskTheBody({QStringLiteral("LAMP:1,%1").arg(LampUnits(30))}, &set) || !WaitFor(kWaitMs, [] {
               return g_sData.iDIALampSwitch == 1 && g_sData.iDIALampPos == 30;
             })) {
           r = ::testing::AssertionFailure() << "the lamp is not on at 30: a host reads " << HostReadsTheLamp()
                                             << ", the program " << g_sData.iDIALampSwitch << " " << g_sData.iDIALampPos;
           return nullptr;
         }
         if (!TapPadItem(*pad, 18)) {
           r = ::testing::AssertionFailure() << "the lamp level's tile takes no tap";
           return nullptr;
         }
         auto* dial = qobject_cast<DialogLight*>(window.GetSubDialog(18));
         if (!dial || !dial->isVisible()) return nullptr;
         DragTheDialTo(*dial, 70);
         asked = dial->value;
         if (!WaitFor(kWaitMs, [&] { return g_sData.iDIALampPos == asked && LinkSettled(window); }))
           r = ::testing::AssertionFailure() << "the body does not take " << asked << ": " << HostReadsTheLamp();
         return dial;
       },
       [&](DialogBase& d) { return static_cast<DialogLight&>(d).value == asked; },
       {QStringLiteral("LAMP:0")},
       [] { return g_sData.iDIALampSwitch == 0; },
       [&](DialogBase& d) { DragTheDialTo(static_cast<DialogLight&>(d), 20); },
       0,
       HostReadsTheLamp,
       "0 " + std::to_string(LampUnits(30))},
      {"the EPI LED popup",
       [&](::testing::AssertionResult& r) -> DialogBase* {
         if (!TapPadItem(*pad, 22)) return nullptr;
         auto* popup = qobject_cast<DialogEpiLed*>(window.GetSubDialog(22));
         if (!popup || !WaitFor(kWaitMs, [&] { return popup->isVisible() && !popup->reloading && LinkSettled(window); }))
           return nullptr;
         TapButton(*popup, QStringLiteral("buttonON1"));
         if (!WaitFor(kWaitMs, [&] { return g_sData.iEpiLedSwitch[0] == 1 && LinkSettled(window); }))
           r = ::testing::AssertionFailure() << "LED1 is not lit: " << HostReadsTheLeds();
         return popup;
       },
       [](DialogBase& d) { return d.design.find(QStringLiteral("buttonON1"))->GetText() == QStringLiteral("ON"); },
       {QStringLiteral("LED:2,1")},
       [] { return true; },  // a channel not selected: the program does not see it
       [&](DialogBase& d) { TapButton(d, QStringLiteral("buttonON3")); },
       0,
       HostReadsTheLeds,
       "0 1 0 0"},
      {"the objective position dialog with a lens chosen",
       [&](::testing::AssertionResult& r) -> DialogBase* {
         if (!TapPadItem(*pad, 5)) return nullptr;
         auto* popup = qobject_cast<DialogTurretBase*>(window.GetSubDialog(5));
         if (!popup || !popup->isVisible()) return nullptr;
         DialogPositionBase* dialog = LongPress(window, *popup, 4, 107);
         if (!dialog) return nullptr;
         auto* row = dialog->contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem3"));
         if (!row) return nullptr;
         QTest::mouseClick(row, Qt::LeftButton);
         auto* list = qobject_cast<DialogList*>(window.GetSubDialog(112));
         if (!list || !list->isVisible()) return nullptr;
         r = ChooseInList(*list, lens);
         return dialog;
       },
       [&](DialogBase& d) { return static_cast<DialogPositionBase&>(d).PopupValue(3) == lens; },
       {QStringLiteral("OBJSET:3,CODE,HOST0030")},
       [] { return g_sMetaData.sObjective[2].sPartCode == QStringLiteral("HOST0030"); },
       [](DialogBase& d) { TapDesign(&d, d.design.find(QStringLiteral("Button1"))); },
       1,
       [] { return HostReadsTheObjective(4) + " " + HostReadsTheObjective(3); },
       "PFL11000 HOST0030"},
      {"the filter position dialog with a cube chosen",
       [&](::testing::AssertionResult& r) -> DialogBase* {
         if (!TapPadItem(*pad, 7)) return nullptr;
         auto* popup = qobject_cast<DialogTurretBase*>(window.GetSubDialog(7));
         if (!popup || !popup->isVisible()) return nullptr;
         DialogPositionBase* dialog = LongPress(window, *popup, 2, 108);
         if (!dialog) return nullptr;
         auto* row = dialog->contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem4145"));
         if (!row) return nullptr;
         QTest::mouseClick(row, Qt::LeftButton);
         auto* list = qobject_cast<DialogList*>(window.GetSubDialog(110));
         if (!list || !list->isVisible()) return nullptr;
         r = ChooseInList(*list, cubeValue);
         return dialog;
       },
       [&](DialogBase& d) { return static_cast<DialogPositionBase&>(d).PopupValue(4145) == cubeValue; },
       {},
       [] { return true; },
       [](DialogBase& d) { TapDesign(&d, d.design.find(QStringLiteral("Button1"))); },
       1,
       [] { return HostReadsTheFilter(2); },
       cube.toStdString()},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::AssertionResult did = ::testing::AssertionSuccess();
    DialogBase* dialog = c.openAndDo(did);
    ASSERT_TRUE(did) << did.message();
    ASSERT_NE(dialog, nullptr) << "the popup does not open";
    ASSERT_TRUE(WaitForLinkSettled(window));
    const std::string before = c.hostReads();

    std::optional<BodyLockedByAnotherHost> other;
    other.emplace(c.otherHost);
    ASSERT_TRUE(other->locked()) << "the other host did not lock the body";
    ASSERT_TRUE(WaitFor(kWaitMs, [] { return g_sDedicated.iSet0224 != 0; })) << "the program does not see the lock";
    ASSERT_TRUE(WaitForLinkSettled(window));
    ASSERT_TRUE(dialog->isVisible()) << "the lock closed the popup";
    EXPECT_TRUE(c.kept(*dialog)) << "what the user did is kept under the lock";
    EXPECT_TRUE(dialog->Held()) << "it waits for the unlock";
    DesignBase* note = dialog->design.find(QStringLiteral("HeldNote"));
    EXPECT_TRUE(note && note->isVisible() && note->GetText() == QStringLiteral("Locked"));
    EXPECT_TRUE(ButtonEnabled(*dialog, 0)) << "Cancel takes taps";
    EXPECT_FALSE(ButtonEnabled(*dialog, 1)) << "OK does not";
    const int queued = link->m_iQueued;
    c.tapUnderTheLock(*dialog);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(c.kept(*dialog)) << "a tap under the lock changes nothing";
    EXPECT_EQ(link->m_iQueued, queued) << "a tap under the lock was sent";

    ASSERT_TRUE(other->Release());
    for (auto it = other->answers().begin(); it != other->answers().end(); ++it)
      ASSERT_TRUE(it->Acknowledged()) << "the other host's " << it.key().toStdString() << " was refused";
    ASSERT_TRUE(WaitFor(kWaitMs, [] { return g_sDedicated.iSet0224 == 0; })) << "the program does not see the lock go";
    ASSERT_TRUE(WaitFor(kWaitMs, c.otherSeen)) << "the program does not see the other host's change";
    ASSERT_TRUE(WaitForLinkSettled(window));
    ASSERT_TRUE(dialog->isVisible()) << "the unlock closed the popup";
    EXPECT_FALSE(dialog->Held());
    EXPECT_TRUE(c.kept(*dialog)) << "what the user did is there after the unlock";
    ASSERT_TRUE(ButtonEnabled(*dialog, c.finishWith));
    Tap(dialog, QStringLiteral("Button%1").arg(c.finishWith));
    EXPECT_TRUE(WaitFor(5000, [&] { return !dialog->isVisible(); })) << "the button closes it";
    ASSERT_TRUE(WaitForLinkSettled(window));
    EXPECT_TRUE(WaitFor(kWaitMs, [&] { return c.hostReads() == c.wanted; }))
        << "a host reads \"" << c.hostReads() << "\", wanted \"" << c.wanted << "\" (before the lock \"" << before
        << "\")";
    if (auto* box = window.findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox")); box && box->isVisible())
      ADD_FAILURE() << "a box says: " << box->ShownLines().join(QLatin1Char(' ')).toStdString();
    // The turret popup under a position dialog closes too.
    for (int code : {5, 7})
      if (DialogBase* popup = window.GetSubDialog(code); popup && popup->isVisible())
        Tap(popup, QStringLiteral("Button0"));
    ASSERT_TRUE(WaitForLinkSettled(window));
  }
  EXPECT_EQ(noModalBox.shown, 0);
}

// The assist camera's crop dialog, a size chosen, while another host locks
// the body: it stays with the choice, greyed under "Locked", its OK and sizes
// taking nothing (it took OK, was refused "locked ... Nothing was sent" and
// closed without the choice); after the unlock OK sends it, and a host reads
// the body's crop.
TEST(PopupsThroughALock, TheCropDialogKeepsItsChoiceThroughTheLockAndOkSendsItAfter) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7croplk", {}, ProgramStart().AssistCameraOnTheSimulatedCamera());
  ASSERT_TRUE(program.connected());
  MainWindow& window = program.window();
  auto* form = window.findChild<FormAssistCamera*>(QStringLiteral("acWidget"));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitFor(kWaitMs, [&] { return window.IsAssistCameraStreaming() && LinkSettled(window); }))
      << "no live picture";
  WidgetMicroscopeBase* link = window.ActiveLink();
  ASSERT_NE(link, nullptr);
  const std::string before = HostReadsTheCrop();
  const bool smaller = before == "240 180 800 600";
  const std::string wanted = smaller ? "160 120 960 720" : "240 180 800 600";

  QTest::mouseClick(form, Qt::LeftButton, {}, form->Tool(6013)->geometry().center());
  DialogCrop* crop = form->CropDialog();
  ASSERT_TRUE(crop && crop->isVisible()) << "the crop tool opens its dialog";
  const QRect chosen = smaller ? QRect(160, 120, 960, 720) : QRect(240, 180, 800, 600);
  Tap(crop, QStringLiteral("Radio%1").arg(smaller ? 1 : 2));
  ASSERT_EQ(crop->cropRect, chosen);

  std::optional<BodyLockedByAnotherHost> other;
  other.emplace();
  ASSERT_TRUE(other->locked()) << "the other host did not lock the body";
  ASSERT_TRUE(WaitFor(kWaitMs, [] { return g_sDedicated.iSet0224 != 0; })) << "the program does not see the lock";
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(crop->isVisible()) << "the lock closed the dialog";
  EXPECT_TRUE(crop->Held());
  DesignBase* note = crop->design.find(QStringLiteral("HeldNote"));
  EXPECT_TRUE(note && note->isVisible() && note->GetText() == QStringLiteral("Locked"));
  EXPECT_TRUE(ButtonEnabled(*crop, 0)) << "Cancel takes taps";
  EXPECT_FALSE(ButtonEnabled(*crop, 1)) << "OK does not";
  const int queued = link->m_iQueued;
  Tap(crop, QStringLiteral("Radio0"));
  Tap(crop, QStringLiteral("Button1"));
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(crop->isVisible()) << "OK under the lock closed the dialog";
  EXPECT_EQ(crop->cropRect, chosen) << "the choice is kept";
  EXPECT_EQ(link->m_iQueued, queued) << "something went out under the lock";

  ASSERT_TRUE(other->Release());
  ASSERT_TRUE(WaitFor(kWaitMs, [] { return g_sDedicated.iSet0224 == 0; })) << "the program does not see the lock go";
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(crop->isVisible()) << "the unlock closed the dialog";
  EXPECT_FALSE(crop->Held());
  EXPECT_EQ(crop->cropRect, chosen) << "the choice is there after the unlock";
  ASSERT_TRUE(ButtonEnabled(*crop, 1));
  Tap(crop, QStringLiteral("Button1"));
  EXPECT_FALSE(crop->isVisible()) << "OK closes it";
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_TRUE(WaitFor(kWaitMs, [&] { return HostReadsTheCrop() == wanted; }))
      << "a host reads \"" << HostReadsTheCrop() << "\", wanted \"" << wanted << "\" (before \"" << before << "\")";
  EXPECT_EQ(g_sDedicated.rCrop, chosen) << "the program takes what the body took";
  EXPECT_EQ(noModalBox.shown, 0);
  g_sDedicated.sAssistCameraMAC.clear();
}

}  // namespace popups_through_a_lock
