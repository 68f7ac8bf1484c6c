// A Send of which nothing goes out, on the running program and the simulated
// body: another host locks the body while an edit waits on the settings form.
// The form shows "Locked"; Home asks to send, and Yes sends nothing: the
// program says so instead of "Sent.", the edit stays the user's and is not
// taken as the body's, and it goes to the body with the Send after the lock.
#include <gtest/gtest.h>

#include "BodyThroughTheDriver.h"
#include "LanguageTable.h"
#include "SettingsOnBody.h"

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

}  // namespace send_not_sent_on_body
