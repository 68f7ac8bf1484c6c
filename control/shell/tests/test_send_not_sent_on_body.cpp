// A Send of which nothing goes out, on the running program and the simulated
// body: another host locks the body. While an edit waits on the settings form:
// the form shows "Locked"; Home asks to send, and Yes sends nothing: the
// program says so instead of "Sent.", the edit stays the user's and is not
// taken as the body's, and it goes to the body with the Send after the lock.
// On the home pad: a unit's tile sends nothing and says why, Mode and Check
// take no taps, an open mode list closes; after the lock the tile works.
#include <gtest/gtest.h>

#include "AppConfig.h"
#include "BodyThroughTheDriver.h"
#include "DialogModeList.h"
#include "FormRemocon.h"
#include "LanguageTable.h"
#include "PadLayouts.h"
#include "PadTaps.h"
#include "SettingsOnBody.h"
#include "UnexpectedModalRunner.h"

// Named: the sources of this test program may be built as one.
namespace send_not_sent_on_body {

const QString kQuestion = QStringLiteral("Send to microscope?");
const QString kSent = QStringLiteral("Sent.");

int32_t BodyHolds(const char* query) {
  int32_t v = -1;
  EXPECT_TRUE(AskTheBodyFor(QString::fromLatin1(query), 0, &v)) << query;
  return v;
}

bool ShowsLocked(FormSettings& form) {
  DesignBase* label = form.Design().find(QStringLiteral("LockedLabel"));
  DesignBase* send = form.Design().find(QStringLiteral("SendButton"));
  return g_sDedicated.iSet0224 != 0 && label && label->isVisible() && send && !send->isEnabled();
}

TEST(SendNotSentOnTheSimulatedBody, ASendToABodyLockedByAnotherHostIsSaidNotSentAndKeepsTheEdit) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody program("k7locksend", {}, ProgramStart().Unlimited());
  ASSERT_TRUE(program.connected());
  MainWindow& window = program.window();
  window.Transition(4000, window.CurrentFormId());
  FormSettings* form = window.Settings();
  ASSERT_TRUE(form && WaitFor(3000, [&] { return form->isVisible(); }));
  OpenTab(*form, 4010);
  ASSERT_EQ(form->GetItemValue(4273), 0) << "the sample body's dish is Glass";
  ASSERT_TRUE(Choose(*form, 4273, 1));

  BodyLockedByAnotherHost other;
  ASSERT_TRUE(other.locked());
  ASSERT_TRUE(WaitFor(30000, [&] { return ShowsLocked(*form); })) << "the form does not show the lock";
  answers.texts.clear();
  TapSkin(*form, QStringLiteral("HomeButton"));
  const QString locked = LanguageTable::instance().Text(QStringLiteral("SND_MSG_LOCKED"));
  EXPECT_EQ(answers.texts, QStringList({kQuestion, locked}));
  EXPECT_EQ(window.CurrentFormId(), 4000) << "the form with the unsent edit stays";
  EXPECT_EQ(g_sDedicated.iSet1214, 0) << "what was not sent is not taken as held";
  EXPECT_EQ(window.ActiveLink()->m_protocol.sDedicated.iSet1214, 0) << "nor by the link";
  EXPECT_EQ(form->GetItemValue(4273), 1) << "the user's pick is shown";
  EXPECT_TRUE(form->editDedicated.uiDedicatedUsageMask & QMC_DEDICATED_MASK_1214) << "the pick waits to be sent";

  // The other host lets the body go: the same Send goes out and is answered.
  ASSERT_TRUE(other.Release());
  ASSERT_TRUE(WaitFor(30000, [&] { return g_sDedicated.iSet0224 == 0; })) << "the lock did not go";
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(form->GetItemValue(4273), 1) << "the user's pick is kept";
  EXPECT_EQ(BodyHolds("1A14"), 0) << "the body never had it";
  answers.texts.clear();
  TapSkin(*form, QStringLiteral("SendButton"));
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(answers.texts, QStringList({kQuestion, kSent}));
  EXPECT_EQ(BodyHolds("1A14"), 1) << "the body holds Plastic";
  EXPECT_EQ(g_sDedicated.iSet1214, 1);
}

// The notice the window shows, or an empty text.
QString Notice(MainWindow& window) {
  auto* box = window.findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  return box && box->isVisible() ? box->ShownLines().join(QLatin1Char(' ')) : QString();
}

bool PadShowsLocked(FormRemocon& pad) {
  DesignBase* label = pad.manage.find(QStringLiteral("LockedLabel"));
  DesignBase* mode = pad.manage.find(QStringLiteral("ModeButton"));
  DesignBase* check = pad.manage.find(QStringLiteral("CheckButton"));
  return label && label->isVisible() && mode && !mode->isEnabled() && check && !check->isEnabled();
}

TEST(SendNotSentOnTheSimulatedBody, APadTapOnABodyLockedByAnotherHostSendsNothingAndSaysWhy) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7lockpad", {}, ProgramStart().Unlimited());
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();
  constexpr int kShutter = 16;  // the DIA shutter
  const int32_t open = g_sData.iShutterDIA;

  // The mode list open as the lock comes: it closes.
  TapDesign(pad, pad->manage.find(QStringLiteral("ModeButton")));
  ASSERT_TRUE(pad->ModeListDialog() && WaitFor(3000, [&] { return pad->ModeListDialog()->isVisible(); }));
  BodyLockedByAnotherHost other;
  ASSERT_TRUE(other.locked());
  ASSERT_TRUE(WaitFor(30000, [&] { return PadShowsLocked(*pad); })) << "the pad does not show the lock";
  EXPECT_FALSE(pad->ModeListDialog()->isVisible()) << "the mode list closed with the lock";

  // The tile: nothing goes out, and the user is told why.
  WidgetMicroscopeBase* link = window.ActiveLink();
  ASSERT_TRUE(WaitForLinkSettled(window));
  const int32_t queued = link->m_iQueued;
  ASSERT_TRUE(TapPadItem(*pad, kShutter));
  const QString said = LanguageTable::instance().Text(QStringLiteral("SND_MSG_LOCKED_NOTHING_SENT"));
  EXPECT_EQ(Notice(window), said);
  EXPECT_EQ(link->m_iQueued, queued) << "nothing was queued for the body";
  EXPECT_FALSE(window.GetSubDialog(kShutter) && window.GetSubDialog(kShutter)->isVisible());
  // Mode takes no tap.
  TapDesign(pad, pad->manage.find(QStringLiteral("ModeButton")));
  EXPECT_FALSE(pad->ModeListDialog()->isVisible());
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(g_sData.iShutterDIA, open) << "the shutter is as it was";
  ASSERT_TRUE(TapMessageBoxButton(window, kMsgOk));

  // The other host lets the body go: the same tap reaches the body.
  ASSERT_TRUE(other.Release());
  ASSERT_TRUE(WaitFor(30000, [&] { return g_sDedicated.iSet0224 == 0; })) << "the lock did not go";
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(TapPadItem(*pad, kShutter));
  EXPECT_TRUE(WaitFor(30000, [&] { return g_sData.iShutterDIA != open; })) << "the shutter was not moved";
  EXPECT_TRUE(Notice(window).isEmpty()) << Notice(window).toStdString();
}

}  // namespace send_not_sent_on_body
