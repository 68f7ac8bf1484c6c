// A body lost in the middle of a send, on the running program and the
// simulated body: the server stopped before the user sends and killed while
// the program waits on it. Nothing says "Sent."; the program says the body is
// gone as it does when a server ends under it and offers to connect again,
// and no later box takes the offer's place; what the user chose is still
// there, was not taken as what the body holds, and goes to the body with the
// next Send once Yes has connected again.
#include <gtest/gtest.h>

#include <QTest>

#include <set>
#include <vector>

#include "AnsweringModalRunner.h"
#include "BodyThroughTheDriver.h"
#include "CustomControls.h"
#include "DialogList.h"
#include "DialogModeList.h"
#include "FormRemocon.h"
#include "DialogTurretBase.h"
#include "PadTaps.h"
#include "EquipmentEditorTaps.h"
#include "FormEquipment.h"
#include "MessageBoxTap.h"
#include "QmcDedicatedSettings.h"
#include "ServerOfTheProgram.h"
#include "SettingsOnBody.h"

// Named: the sources of this test program may be built as one.
namespace send_lost_on_body {

constexpr int kStateWaitMs = 60000;  // a bound for a fault, not a speed
const QString kQuestion = QStringLiteral("Send to microscope?");
const QString kLost = QStringLiteral("Communication error has occurred.");
const QString kSent = QStringLiteral("Sent.");

// Answers every modal box with Yes or Ok, pressed where it lies, and keeps
// its lines; the first box of `stopAt` stops the server before its answer.
class LosingRunner : public AnsweringModalRunner {
 public:
  LosingRunner() {
    onlyTheseAnswers = true;
    reading = [this](DialogMsgBox&, const QString& text) {
      if (!stopAt.isEmpty() && text == stopAt) {
        stopAt.clear();
        EXPECT_TRUE(lost.Stop());
      }
    };
  }
  QString stopAt;
  ServerLostInASend lost;
};

int32_t BodyHolds(const char* query) {
  int32_t v = -1;
  EXPECT_TRUE(AskTheBodyFor(QString::fromLatin1(query), 0, &v)) << query;
  return v;
}

// After the lost send: the program's own words for a lost body, the offer up
// and staying up, the link at rest.
void ExpectTheBodySaidLost(MainWindow& window, const LosingRunner& runner) {
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return OfferShown(window); }))
      << "no offer to connect again; boxes: " << runner.texts.join(" | ").toStdString();
  EXPECT_TRUE(runner.lost.Killed());
  EXPECT_TRUE(runner.texts.contains(kLost)) << runner.texts.join(" | ").toStdString();
  EXPECT_FALSE(runner.texts.contains(kSent)) << runner.texts.join(" | ").toStdString();
  EXPECT_EQ(window.ActiveLink()->m_state, ebmIdle);
  // Whatever the send's end still had to do has run: the offer is what shows.
  QCoreApplication::processEvents();
  EXPECT_TRUE(OfferShown(window)) << "the offer was replaced; boxes: " << runner.texts.join(" | ").toStdString();
}

// Yes on the offer reaches the body again through a new server; no box more.
void ConnectAgainOnYes(MainWindow& window, const LosingRunner& runner) {
  const int boxes = int(runner.texts.size());
  ASSERT_TRUE(TapMessageBoxButton(window, kMsgYes));
  ASSERT_TRUE(WaitForConnection(window)) << "Yes did not reach the body again";
  EXPECT_GT(ServerOfThisProgram(), 0);
  EXPECT_NE(ServerOfThisProgram(), runner.lost.Server());
  EXPECT_EQ(runner.texts.size(), boxes) << runner.texts.join(" | ").toStdString();
}

// The Movement tab's ZLK dish (Glass on the sample body) set to Plastic and
// sent; the server goes as the user answers Yes.
TEST(SendLostOnTheSimulatedBody, TheSettingsSendSaysTheBodyLostKeepsTheRowAndSendsItAfterConnectingAgain) {
  LosingRunner runner;
  ProgramOnSimulatedBody program("k7lostset", {}, ProgramStart().Unlimited());
  ASSERT_TRUE(program.connected());
  MainWindow& window = program.window();
  window.Transition(4000, window.CurrentFormId());
  FormSettings* form = window.Settings();
  ASSERT_TRUE(form && WaitFor(3000, [&] { return form->isVisible(); }));
  OpenTab(*form, 4010);
  ASSERT_EQ(form->GetItemValue(4273), 0) << "the sample body's dish is Glass";
  ASSERT_TRUE(Choose(*form, 4273, 1));
  runner.stopAt = kQuestion;
  TapSkin(*form, QStringLiteral("SendButton"));
  EXPECT_EQ(runner.texts.value(0), kQuestion);
  ASSERT_NO_FATAL_FAILURE(ExpectTheBodySaidLost(window, runner));
  EXPECT_EQ(g_sDedicated.iSet1214, 0) << "what the body never answered is not taken as held";
  EXPECT_EQ(window.ActiveLink()->m_protocol.sDedicated.iSet1214, 0) << "nor by the link";
  EXPECT_EQ(form->editDedicated.iSet1214, 1);
  EXPECT_TRUE(form->editDedicated.uiDedicatedUsageMask & QMC_DEDICATED_MASK_1214) << "the pick waits to be sent";
  ASSERT_NO_FATAL_FAILURE(ConnectAgainOnYes(window, runner));

  // Back on the settings form: the row still shows the pick, and Send sends it.
  window.Transition(4000, window.CurrentFormId());
  ASSERT_TRUE(WaitFor(3000, [&] { return form->isVisible(); }));
  OpenTab(*form, 4010);
  EXPECT_EQ(form->GetItemValue(4273), 1) << "the user's pick is kept";
  runner.texts.clear();
  TapSkin(*form, QStringLiteral("SendButton"));
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(runner.texts, QStringList({kQuestion, kSent}));
  EXPECT_EQ(BodyHolds("1A14"), 1) << "the body holds Plastic";
  EXPECT_EQ(g_sDedicated.iSet1214, 1);
}


// A Send of more frames than one burst (kBurstFrames): a name of the Optical
// Device tab (its set goes first) and ten Movement rows changed, each set and
// read back, so that the last row's set lies beyond the first burst. The first
// burst goes and is answered; the server stops as the program is about to
// hand over the first frame after it, once the program waits for the Send's
// end, and is killed while it waits.
// Nothing says "Sent."; what the body answered of the first burst it holds,
// but no row whose set never reached the body is taken as held, and each
// waits to be sent; the offer to connect again shows.
TEST(SendLostOnTheSimulatedBody, ASendOfSeveralBurstsLostBetweenThemIsNotTakenAsAnswered) {
  LosingRunner runner;
  ProgramOnSimulatedBody program("k7lostburst", {}, ProgramStart().Unlimited());
  ASSERT_TRUE(program.connected());
  MainWindow& window = program.window();
  window.Transition(4000, window.CurrentFormId());
  FormSettings* form = window.Settings();
  ASSERT_TRUE(form && WaitFor(3000, [&] { return form->isVisible(); }));
  OpenTab(*form, 4008);
  auto* barrier = form->findChild<CustomPushButton*>(QStringLiteral("subItem4184"));
  ASSERT_NE(barrier, nullptr);
  const int shown = form->GetItemValue(4184);
  int other = shown;
  for (const QVariant& v : barrier->itemValues)
    if (v.toInt() != shown && v.toInt() != 0) {
      other = v.toInt();
      break;
    }
  ASSERT_TRUE(other != shown && Choose(*form, 4184, other));
  OpenTab(*form, 4010);
  const QmcDedicated before = g_sDedicated;
  int changed = 0;
  for (int code : {4273, 4275, 4276, 4277, 4279, 4280, 4281, 4282, 4284, 4285}) {
    const int held = form->GetItemValue(code);
    for (int v = 0; v <= 3; ++v)
      if (v != held && Choose(*form, code, v)) {
        ++changed;
        break;
      }
  }
  ASSERT_GE(changed + 1, WidgetMicroscopeBase::kBurstFrames + 1) << "the sets reach beyond the first burst";
  const QmcDedicated picks = form->editDedicated;
  // Nothing of the picks' own traffic is left to go out: the frames counted
  // are the Send's, and its second burst goes only once the program waits for
  // the Send's end.
  ASSERT_TRUE(WaitForLinkSettled(window));
  runner.texts.clear();
  ASSERT_TRUE(runner.lost.StopAtFrame(WidgetMicroscopeBase::kBurstFrames + 1));
  TapSkin(*form, QStringLiteral("SendButton"));
  ASSERT_NO_FATAL_FAILURE(ExpectTheBodySaidLost(window, runner));
  ASSERT_EQ(runner.lost.Frames(), WidgetMicroscopeBase::kBurstFrames + 1) << "the loss came after the first burst";
  // The set codes the body answered: those of the first burst.
  const std::vector<int> codes = runner.lost.Codes();
  const std::set<int> answered(codes.begin(), codes.begin() + WidgetMicroscopeBase::kBurstFrames);
  int notAnswered = 0;
  QmcDedicated held = before;
  QmcDedicated now = g_sDedicated;
  QmcDedicated edits = form->editDedicated;
  QmcDedicated picked = picks;
  for (const QmcDedicatedSetting& row : QmcDedicatedSettings()) {
    if (row.eShape != QmcSettingShape::kValue || !row.pValues || !HasSetting(picks, row)) continue;
    SCOPED_TRACE(QString::number(row.uiCode, 16).toStdString());
    if (answered.count(row.uiCode)) {
      // The body holds it; the program knows it only from the body's reports.
      EXPECT_TRUE(*row.pValues(now, 0) == *row.pValues(held, 0) || *row.pValues(now, 0) == *row.pValues(picked, 0));
      continue;
    }
    ++notAnswered;
    EXPECT_EQ(*row.pValues(now, 0), *row.pValues(held, 0)) << "what the body never had is not taken as held";
    EXPECT_TRUE(HasSetting(edits, row)) << "the pick waits to be sent";
    EXPECT_EQ(*row.pValues(edits, 0), *row.pValues(picked, 0));
  }
  std::string sent;
  for (int c : codes) sent += QString::number(c, 16).toStdString() + " ";
  EXPECT_GE(notAnswered, 1) << "a row set after the first burst; frames: " << sent;
  ASSERT_NO_FATAL_FAILURE(ConnectAgainOnYes(window, runner));
}

// Another tube chosen in the equipment editor and sent; the server goes as
// the user taps Send.
TEST(SendLostOnTheSimulatedBody, TheEquipmentSendSaysTheBodyLostKeepsTheChoiceAndSendsItAfterConnectingAgain) {
  LosingRunner runner;
  ProgramOnSimulatedBody program("k7lostequ", {}, ProgramStart().Unlimited().WindowSize(QSize(1280, 800)));
  ASSERT_TRUE(program.connected());
  MainWindow& window = program.window();
  FormEquipment* form = OpenEditor(window);
  ASSERT_NE(form, nullptr);
  const QString held = g_sDedicated.sPartCodeTable[20].sPartCode;
  QString chosen;
  ASSERT_NO_FATAL_FAILURE(ChooseAnotherTube(form, &chosen));
  ASSERT_NE(chosen, held);
  ASSERT_TRUE(runner.lost.Stop());
  TapOn(form, form->Design().find(QStringLiteral("SendButton")));
  ASSERT_NO_FATAL_FAILURE(ExpectTheBodySaidLost(window, runner));
  EXPECT_EQ(g_sDedicated.sPartCodeTable[20].sPartCode, held) << "what the body never answered is not taken as held";
  ASSERT_NO_FATAL_FAILURE(ConnectAgainOnYes(window, runner));

  form = OpenEditor(window);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Description().FindItem(20)->ChosenCode(), chosen) << "the user's choice is kept";
  runner.texts.clear();
  TapOn(form, form->Design().find(QStringLiteral("SendButton")));
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_TRUE(runner.texts.contains(kSent)) << runner.texts.join(" | ").toStdString();
  EXPECT_EQ(g_sDedicated.sPartCodeTable[20].sPartCode, chosen);
}

// A body mode run from the pad's Mode list ("Ph 20x"), which the body
// answers once its moves are done; the server goes while the program waits
// on it: stopped before the tap and killed once the program waits in the
// driver, or killed while the mode's answer is awaited. The program says the
// body lost, the offer to connect again is what shows and stays, and Yes
// connects again.
TEST(SendLostOnTheSimulatedBody, AModeRunFromTheModeListEndsWithTheOfferOnTheScreen) {
  enum Way { kStoppedBeforeTheTap, kKilledWhileItsAnswerIsAwaited };
  for (const Way way : {kStoppedBeforeTheTap, kKilledWhileItsAnswerIsAwaited}) {
    SCOPED_TRACE(way == kStoppedBeforeTheTap ? "stopped before the tap" : "killed while its answer is awaited");
    LosingRunner runner;
    ProgramOnSimulatedBody program("k7lostmode", {}, ProgramStart().Unlimited());
    ASSERT_TRUE(program.connected());
    MainWindow& window = program.window();
    FormRemocon* pad = program.pad();
    ASSERT_NE(pad, nullptr);
    pad->listPageShown = 0;
    TapDesign(pad, pad->manage.find(QStringLiteral("ModeButton")));
    DialogModeList* list = pad->ModeListDialog();
    ASSERT_TRUE(list && WaitFor(3000, [&] { return list->isVisible(); }));
    ASSERT_EQ(list->texts.value(1), QStringLiteral("Ph 20x"));
    ASSERT_TRUE(way == kStoppedBeforeTheTap ? runner.lost.Stop() : runner.lost.KillInFrame(1));
    TapDesign(list, list->design.find(QStringLiteral("ListItem1")));
    ASSERT_NO_FATAL_FAILURE(ExpectTheBodySaidLost(window, runner));
    ASSERT_NO_FATAL_FAILURE(ConnectAgainOnYes(window, runner));
  }
}

// A pad's own taps that lose the body end as the mode list's run does: a
// unit's tile (the DIA shutter) and a position in a unit's popup (the
// nosepiece), the server stopped before the tap and killed once the program
// waits on it.
TEST(SendLostOnTheSimulatedBody, APadTapThatLosesTheBodyEndsWithTheOfferOnTheScreen) {
  enum Way { kTile, kPopupPosition };
  for (const Way way : {kTile, kPopupPosition}) {
    SCOPED_TRACE(way == kTile ? "a tile" : "a popup's position");
    LosingRunner runner;
    ProgramOnSimulatedBody program("k7losttap", {}, ProgramStart().Unlimited());
    ASSERT_TRUE(program.connected());
    MainWindow& window = program.window();
    FormRemocon* pad = program.pad();
    ASSERT_NE(pad, nullptr);
    DialogTurretBase* popup = nullptr;
    int target = 0;
    if (way == kPopupPosition) {
      ASSERT_TRUE(TapPadItem(*pad, 5));
      popup = qobject_cast<DialogTurretBase*>(window.GetSubDialog(5));
      ASSERT_TRUE(popup && popup->isVisible()) << "the nosepiece item opens its popup";
      target = g_sData.iNosepiece == 2 ? 3 : 2;
    }
    ASSERT_TRUE(runner.lost.Stop());
    if (way == kTile) {
      ASSERT_TRUE(TapPadItem(*pad, 16));
    } else {
      popup->buttonClicked(popup->PositionToButton(target));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTheBodySaidLost(window, runner));
    ASSERT_NO_FATAL_FAILURE(ConnectAgainOnYes(window, runner));
  }
}

}  // namespace send_lost_on_body
