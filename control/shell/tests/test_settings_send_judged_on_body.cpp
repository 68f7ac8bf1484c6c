// What the settings form shows and says against what the simulated body
// holds, with a user who takes the time to read: a setting another host
// changed is read when its list opens, and the user's pick is what is sent;
// after a Send or an import, what the body kept is judged once the body has
// answered, and said in a box of its own after "Sent.".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "AppConfig.h"
#include "BodyThroughTheDriver.h"
#include "DataFolders.h"
#include "RecordSettings.h"
#include "SettingsOnBody.h"

namespace {

int32_t BodyHolds(const char* query) {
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

bool SaysABodyKeptOther(const QStringList& texts) {
  return texts.join(QLatin1Char(' ')).contains(QStringLiteral("does not keep"));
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
    ASSERT_EQ(BodyHolds("1F04"), 1) << "another host made it Slow";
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
    EXPECT_EQ(BodyHolds("1F04"), 0) << "the body holds Normal";
    EXPECT_EQ(form->GetItemValue(4284), 0);
  }
}

// Z Stage Initialize "Last position-1000um", which the simulated body does
// not keep, sent by a user who reads every box before answering it: "Sent.",
// then, in a box of its own, what the body holds, which the row shows.
TEST(SettingsSendJudgedOnTheSimulatedBody, AValueTheBodyDoesNotKeepIsSaidAfterSentToAUserWhoReads) {
  ProgramOnSimulatedBody run("k7zrd", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4010);
  ASSERT_EQ(form->GetItemValue(4276), 0) << "+500um";
  ASSERT_TRUE(Choose(*form, 4276, 1));
  ReadingModalRunner answers(window);
  TapSkin(*form, QStringLiteral("SendButton"));
  const QString said = QStringLiteral(
      "The microscope does not keep Z Stage Initialize \"Last position-1000um\". It holds \"+500um\", as shown.");
  EXPECT_TRUE(WaitFor(20000, [&] { return answers.texts.contains(said); })) << answers.texts.join(" / ").toStdString();
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(answers.texts, QStringList({QStringLiteral("Send to microscope?"), QStringLiteral("Sent."), said}));
  EXPECT_EQ(answers.boxOverABox, 0) << "each box is answered before the next shows";
  EXPECT_EQ(BodyHolds("1B14"), 0);
  EXPECT_EQ(form->GetItemValue(4276), 0) << "the row shows what the body holds";
}

// A full export of a body whose ZLK dish is Plastic, imported with every
// part into a fresh data folder on a body that holds Glass, by a user who
// reads every box: the body takes Plastic, "Sent." comes, nothing is said to
// be not kept, and the form shows Plastic.
TEST(SettingsSendJudgedOnTheSimulatedBody, AFullExportImportedOnAFreshBodyIsJudgedByWhatTheBodyKept) {
  struct FullExports {
    FullExports() : was(g_appConfig.exportFullMicData) {}
    ~FullExports() { g_appConfig.exportFullMicData = was; }
    bool was;
  } keep;
  QByteArray exportBytes;
  {
    AnsweringModalRunner answers;
    ProgramOnSimulatedBody run("k7zlk", {}, kSettingsStart);
    ASSERT_TRUE(run.connected());
    ASSERT_TRUE(WaitForLinkSettled(run.window()));
    FormSettings* form = run.window().Settings();
    OpenTab(*form, 4010);
    ASSERT_EQ(form->GetItemValue(4273), 0) << "the sample body's dish is Glass";
    ASSERT_TRUE(Choose(*form, 4273, 1));
    TapSkin(*form, QStringLiteral("SendButton"));
    ASSERT_TRUE(WaitForLinkSettled(run.window()));
    ASSERT_EQ(BodyHolds("1A14"), 1);
    g_appConfig.exportFullMicData = true;
    ASSERT_TRUE(ExportAs(*form, answers, QStringLiteral("full")));
    const QString path = SettingsExportFolder() + QStringLiteral("/full.ini");
    {
      // The export's body had the other ZLK type too: the body shows type
      // and dish in one status byte, so that a status page with the dish as
      // before may cross the import's Send.
      QmcMetaData meta;
      QmcDedicated dedicated;
      ASSERT_TRUE(LoadMicData(path, nullptr, &meta, &dedicated, nullptr));
      dedicated.iSet1210 = 1 - dedicated.iSet1210;
      SaveMicData(path, nullptr, &meta, &dedicated, nullptr);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    exportBytes = f.readAll();
  }
  g_appConfig.exportFullMicData = false;
  ProgramOnSimulatedBody fresh("k7zlf", {}, kSettingsStart);
  ASSERT_TRUE(fresh.connected());
  MainWindow& window = fresh.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_EQ(BodyHolds("1A14"), 0) << "a fresh body's dish is Glass";
  ASSERT_TRUE(QDir().mkpath(SettingsExportFolder()));
  {
    QFile f(SettingsExportFolder() + QStringLiteral("/full.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(exportBytes);
  }
  FormSettings* form = window.Settings();
  ReadingModalRunner answers(window);
  OpenTab(*form, 4016);
  TapSkin(*form, QStringLiteral("subItem4395"));
  DialogBase* import = form->OwnDialog(QLatin1String(filedialogs::kImport));
  ASSERT_TRUE(import && import->isVisible());
  DialogList* list = OpenList();
  ASSERT_NE(list, nullptr);
  const int row = static_cast<int>(list->texts.indexOf(QStringLiteral("full")));
  ASSERT_GE(row, 0);
  TapIn(list, QStringLiteral("ListItem%1").arg(row));
  TapIn(list, QStringLiteral("Button1"));
  TapIn(import, QStringLiteral("Button1"));
  ASSERT_TRUE(WaitForLinkSettled(window, 30000));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Imported. [full]"))) << answers.texts.join(" / ").toStdString();
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent."))) << answers.texts.join(" / ").toStdString();
  EXPECT_FALSE(SaysABodyKeptOther(answers.texts)) << answers.texts.join(" / ").toStdString();
  EXPECT_EQ(answers.boxOverABox, 0) << answers.texts.join(" / ").toStdString();
  EXPECT_EQ(BodyHolds("1A14"), 1) << "the body holds Plastic";
  OpenTab(*form, 4010);
  EXPECT_EQ(form->GetItemValue(4273), 1) << "and the form shows it";
}

}  // namespace
