// What the settings form shows and says against what the simulated body
// holds: a setting another host changed is read when its list opens, and the
// user's pick is what is sent.
#include <gtest/gtest.h>

#include "BodyThroughTheDriver.h"
#include "SettingsOnBody.h"

namespace {

int32_t BodyValue(const char* query) {
  int32_t v = -1;
  EXPECT_TRUE(AskTheBodyFor(QString::fromLatin1(query), 0, &v)) << query;
  return v;
}

::testing::AssertionResult SetOnTheBody(const QString& command) {
  QMap<QString, BodyAnswer> answers;
  if (auto r = AskTheBody({command}, &answers); !r) return r;
  if (!answers[command].Acknowledged()) return ::testing::AssertionFailure() << command.toStdString() << " refused";
  return ::testing::AssertionSuccess();
}

// The shared list as it shows now.
DialogList* OpenList() {
  auto* list = qobject_cast<DialogList*>(GetSharedPopupHost()->GetSubDialog(110));
  return list && list->isVisible() ? list : nullptr;
}

// A row of the open list tapped, then OK.
::testing::AssertionResult PickInOpenList(const QVariant& value) {
  DialogList* list = OpenList();
  if (!list) return ::testing::AssertionFailure() << "no list open";
  const int row = int(list->values.indexOf(value));
  if (row < 0) return ::testing::AssertionFailure() << "no row " << value.toString().toStdString();
  DesignBase* w = list->design.find(QStringLiteral("ListItem%1").arg(row));
  if (!w) return ::testing::AssertionFailure() << "no row widget";
  if (list->scrollArea && w->parentWidget() == list->scrollArea->widget()) list->scrollArea->ensureWidgetVisible(w);
  TapDesign(list, w);
  if (!list->checked.value(row)) return ::testing::AssertionFailure() << "row " << row << " not ticked";
  TapDesign(list, list->design.find(QStringLiteral("Button1")));
  if (list->isVisible()) return ::testing::AssertionFailure() << "the list stays open";
  return ::testing::AssertionSuccess();
}

// The FL1 turret speed Slow set by another host while the Movement tab shows
// Normal (the body does not signal it); the user opens the row's list, picks
// Normal and sends. A user who waits with the list open sees it tick what the
// body holds; a quick one picks before the body has answered. Either way the
// row keeps the pick, the Send asks and sends it, and the body holds Normal.
TEST(SettingsSendJudgedOnTheSimulatedBody, AValueAnotherHostChangedIsShownWhenItsListOpensAndThePickIsSent) {
  for (const bool waits : {true, false}) {
    SCOPED_TRACE(waits ? "the user waits with the list open" : "the user picks at once");
    AnsweringModalRunner answers;
    ProgramOnSimulatedBody run(waits ? "k7flw" : "k7flq", {}, kSettingsStart);
    ASSERT_TRUE(run.connected());
    MainWindow& window = run.window();
    ASSERT_TRUE(WaitForLinkSettled(window));
    FormSettings* form = window.Settings();
    ASSERT_NE(form, nullptr);
    OpenTab(*form, 4010);
    auto* item = form->findChild<CustomPushButton*>(QStringLiteral("subItem4284"));
    ASSERT_TRUE(item && item->isEnabled()) << "the sample body has the FL1 turret speed";
    ASSERT_EQ(form->GetItemValue(4284), 0) << "Normal";
    ASSERT_TRUE(SetOnTheBody(QStringLiteral("1704:1")));
    ASSERT_EQ(BodyValue("1F04"), 1) << "another host made it Slow";
    if (waits) {
      QTest::mouseClick(item, Qt::LeftButton);
      ASSERT_NE(OpenList(), nullptr);
      ASSERT_TRUE(WaitForLinkSettled(window));
      EXPECT_EQ(form->GetItemValue(4284), 1) << "the row shows what the body holds";
      DialogList* list = OpenList();
      ASSERT_NE(list, nullptr);
      EXPECT_TRUE(list->checked.value(int(list->values.indexOf(QVariant(1))))) << "and so does the list";
      ASSERT_TRUE(PickInOpenList(0));
    } else {
      ASSERT_TRUE(Choose(*form, 4284, 0));
    }
    EXPECT_EQ(form->GetItemValue(4284), 0);
    ASSERT_TRUE(WaitForLinkSettled(window));
    EXPECT_EQ(form->GetItemValue(4284), 0) << "the row the user just chose stays";
    answers.texts.clear();
    TapSkin(*form, QStringLiteral("SendButton"));
    ASSERT_TRUE(WaitForLinkSettled(window));
    EXPECT_TRUE(answers.texts.contains(QStringLiteral("Send to microscope?")))
        << answers.texts.join(" / ").toStdString();
    EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent.")));
    EXPECT_EQ(BodyValue("1F04"), 0) << "the body holds Normal";
    EXPECT_EQ(form->GetItemValue(4284), 0);
  }
}

}  // namespace
