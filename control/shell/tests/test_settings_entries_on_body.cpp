// The settings form's smaller rows in the running program on the simulated
// body: a cleared position reaches the body unnamed and comes back so from an
// export; the Link tab's "Current" needs the body; a custom function button
// can be set back to none; names the body holds that the catalogue does not
// list are shown as the body holds them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "AppConfig.h"
#include "DataFolders.h"
#include "DialogChoiceLists.h"
#include "FormSettings.h"
#include "MainWindow.h"
#include "NamePredicates.h"
#include "QmcRecords.h"
#include "SettingsFileDialogs.h"
#include "SettingsOnBody.h"
#include "SimData.h"
#include "SimLayout.h"
#include "SimulatedBodyHome.h"
#include "SimulatedBodySetup.h"

namespace {

namespace img = ka7::sim::img;

// Taps a skin button of a row (a Clear, "Current"), the row scrolled into view first.
void TapRowButton(FormSettings& form, int tab, int code) {
  DesignBase* w = form.Design().find(QStringLiteral("subItem%1").arg(code));
  ASSERT_NE(w, nullptr) << code;
  ASSERT_TRUE(w->isVisible()) << code << " is hidden";
  form.TabScrollArea(tab)->ensureWidgetVisible(w);
  TapSkin(form, QStringLiteral("subItem%1").arg(code));
}

// The simulated body's stored text of a name slot ("description,name"), read
// from its settings once the program (and with it the body) has ended.
std::string StoredName(int table, int position) {
  ka7::sim::CKa7SimData store;
  store.LoadSettings();
  return store.ImgText(table + img::NameSlot * (position - 1), img::NameSlot);
}

// Opens the objective list of a nosepiece row, ticks the row of catalogue
// entry `value` and presses OK.
::testing::AssertionResult ChooseObjective(FormSettings& form, int code, int value) {
  auto* item = form.findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(code));
  if (!item || !item->isEnabled()) return ::testing::AssertionFailure() << "no item " << code;
  form.TabScrollArea(4008)->ensureWidgetVisible(item);
  QTest::mouseClick(item, Qt::LeftButton);
  auto* list = qobject_cast<DialogObjectiveList*>(GetSharedPopupHost()->GetSubDialog(112));
  if (!list || !list->isVisible()) return ::testing::AssertionFailure() << "no objective list";
  const int row = static_cast<int>(list->values.indexOf(QVariant(value)));
  if (row < 0) return ::testing::AssertionFailure() << "no row " << value;
  DesignBase* w = list->design.find(QStringLiteral("ListItem%1").arg(row));
  if (!w) return ::testing::AssertionFailure() << "no row widget";
  if (list->scrollArea && w->parentWidget() == list->scrollArea->widget()) list->scrollArea->ensureWidgetVisible(w);
  if (!list->checked.value(row)) TapDesign(list, w);
  if (!list->checked.value(row)) return ::testing::AssertionFailure() << "row " << row << " not ticked";
  TapDesign(list, list->design.find(QStringLiteral("Button1")));
  if (list->isVisible()) return ::testing::AssertionFailure() << "the list stays open";
  return ::testing::AssertionSuccess();
}

// Positions cleared with their Clear buttons, and objective 6 replaced by one
// without DIC, exported before they were sent, then imported (which sends
// them): the body holds each unnamed, the program reads each back as cleared
// ("-----", not "Empty"), and the tab shows "-----".
TEST(SettingsEntriesOnTheSimulatedBody, ClearedPositionsComeBackUnnamedFromAnExport) {
  struct Case {
    const char* what;
    std::function<::testing::AssertionResult(FormSettings&)> clear;
    int list;  // the program's name list
    int position;
    int item;   // the row that shows it
    int table;  // the body's name slots
  };
  auto tap = [](int button) {
    return [button](FormSettings& form) {
      TapRowButton(form, 4008, button);
      return ::testing::AssertionSuccess();
    };
  };
  const Case cases[] = {
      {"condenser 3", tap(4134), kNameCondenser, 3, 4133, img::CondenserNames},
      {"FL1 cube 2", tap(4148), kNameTurret1, 2, 4147, img::FilterBlock1_Names},
      {"barrier filter 1, position 3", tap(4187), kNameBarrier1, 3, 4186, img::Ba1Filter_Names},
      // Catalogue entry 1, an Achro 4x, has no DIC.
      {"DIC slider of an objective without DIC", [](FormSettings& form) { return ChooseObjective(form, 4124, 1); },
       kNameDICPrism, 6, 4126, img::DIC_Prism},
  };
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7clr", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4008);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(IsBlankText(g_sMetaData.sPositionName[c.list][c.position - 1].sName)) << "the sample names it";
    ASSERT_TRUE(c.clear(*form));
    ASSERT_EQ(form->GetItemCurrentText(c.item), QStringLiteral("-----"));
  }
  ASSERT_TRUE(ExportAs(*form, answers, QStringLiteral("cleared")));
  answers.texts.clear();
  ASSERT_TRUE(ImportAll(*form, answers, QStringLiteral("cleared")));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent."))) << answers.texts.join(" / ").toStdString();
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  OpenTab(*form, 4008);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(g_sMetaData.sPositionName[c.list][c.position - 1].sName.toStdString(), "-----");
    EXPECT_EQ(form->GetItemCurrentText(c.item).toStdString(), "-----");
  }
  run.Stop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string held = StoredName(c.table, c.position);
    EXPECT_EQ(held.find_first_not_of(" ,\\e"), std::string::npos) << "the body holds \"" << held << "\"";
  }
}

// "Current" of the DIA lamp row while the body is not connected (a wrong
// start password): the user is told so and the intensity stays as it was.
TEST(SettingsEntriesOnTheSimulatedBody, TheLampsCurrentWithoutTheBodySaysSoAndSetsNothing) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7cur", WriteBodyWithAStartPassword, ProgramStart().Unlimited().NoWait());
  MainWindow& window = run.window();
  ASSERT_TRUE(StayUnconnectedAfterAWrongStartPassword(window, answers));
  FormSettings* form = window.Settings();

  OpenTab(*form, 4011);
  const QString before = form->GetItemText(4307);
  const int32_t held = form->editDedicated.iSet121C[0];
  const uint64_t mask = form->editDedicated.uiDedicatedUsageMask;
  answers.texts.clear();
  TapRowButton(*form, 4011, 4308);
  EXPECT_EQ(answers.texts.join(" / ").toStdString(), "The microscope is not connected. Connect to it first.");
  EXPECT_EQ(form->GetItemText(4307).toStdString(), before.toStdString());
  EXPECT_EQ(form->editDedicated.iSet121C[0], held);
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask, mask) << "nothing waits to be sent";
}

// Custom function button 01 given a function and sent, then set back to
// "-----" through its list and sent: it has none, also after a restart.
TEST(SettingsEntriesOnTheSimulatedBody, ACustomFunctionButtonCanBeSetBackToNone) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7ufn", {}, ProgramStart().Unlimited().ConnectionOnly());
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  window.Transition(4000, window.CurrentFormId());
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitFor(3000, [&] { return form->isVisible(); }));
  ASSERT_TRUE(WaitForLinkSettled(window));
  OpenTab(*form, 4012);
  auto* item = form->findChild<CustomPushButton*>(QStringLiteral("subItem4332"));
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isVisible()) << "the custom buttons are shown";
  form->TabScrollArea(4012)->ensureWidgetVisible(item);

  // Opens the button's function list and ticks the row of `value`, then OK.
  auto chooseFunction = [&](int value) -> ::testing::AssertionResult {
    QTest::mouseClick(item, Qt::LeftButton);
    auto* list = qobject_cast<DialogPrgFuncList*>(GetSharedPopupHost()->GetSubDialog(113));
    if (!list || !list->isVisible()) return ::testing::AssertionFailure() << "no function list";
    const int row = static_cast<int>(list->values.indexOf(QVariant(value)));
    if (row < 0) return ::testing::AssertionFailure() << "no row " << value;
    if (!list->checked.value(row)) {
      DesignBase* w = list->design.find(QStringLiteral("ListItem%1").arg(row));
      if (!w) return ::testing::AssertionFailure() << "no row widget";
      if (list->scrollArea && w->parentWidget() == list->scrollArea->widget()) list->scrollArea->ensureWidgetVisible(w);
      TapDesign(list, w);
    }
    if (!list->checked.value(row)) return ::testing::AssertionFailure() << "row " << row << " not ticked";
    TapIn(list, QStringLiteral("Button1"));
    if (list->isVisible()) return ::testing::AssertionFailure() << "the list stays open";
    return ::testing::AssertionSuccess();
  };
  auto* list = qobject_cast<DialogPrgFuncList*>(GetSharedPopupHost()->GetSubDialog(113));
  ASSERT_NE(list, nullptr);
  QTest::mouseClick(item, Qt::LeftButton);
  ASSERT_TRUE(list->isVisible());
  ASSERT_GE(list->RowCount(), 2);
  const int function = list->values.value(1).toInt();
  TapIn(list, QStringLiteral("Button0"));
  ASSERT_NE(function, 0);

  ASSERT_TRUE(chooseFunction(function));
  TapSkin(*form, QStringLiteral("SendButton"));
  ASSERT_EQ(g_appConfig.userFunction[0], function);
  ASSERT_TRUE(chooseFunction(0));
  EXPECT_EQ(form->GetItemCurrentText(4332).toStdString(), "-----");
  answers.texts.clear();
  TapSkin(*form, QStringLiteral("SendButton"));
  EXPECT_EQ(g_appConfig.userFunction[0], 0);

  run.Stop();
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(g_appConfig.userFunction[0], 0) << "none, after a restart";
}

// Seven condenser names a host set on the body, none of them in the catalogue:
// the Optical Device tab shows each as the body holds it (not "-----"), and an
// OK on one of them with another change sent leaves them all on the body.
TEST(SettingsEntriesOnTheSimulatedBody, CondenserNamesTheCatalogueDoesNotListAreShownAndKept) {
  auto name = [](int p) { return QStringLiteral("Host-C%1").arg(p); };
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run(
      "k7hcn",
      [&](const QTemporaryDir&) {
        return WriteSampleBodySettings(11, [&](ka7::sim::CKa7SimData& store) {
          for (int p = 1; p <= 7; ++p) {
            const std::string text = name(p).toStdString();
            store.SetImgText(img::CondenserNames + img::NameSlot * (p - 1), img::NameSlot, text + "," + text);
          }
        });
      },
      kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  for (int p = 1; p <= 7; ++p) ASSERT_EQ(g_sMetaData.sPositionName[kNameCondenser][p - 1].sName, name(p));
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4008);
  for (int p = 1; p <= 7; ++p)
    EXPECT_EQ(form->GetItemCurrentText(4129 + 2 * (p - 1)).toStdString(), name(p).toStdString()) << "position " << p;

  // OK on position 2 as shown, and barrier filter 1, position 2 changed.
  ASSERT_TRUE(ConfirmSettingsChoiceAsShown(*form, 4131));
  auto* barrier = form->findChild<CustomPushButton*>(QStringLiteral("subItem4184"));
  ASSERT_NE(barrier, nullptr);
  const int shown = form->GetItemValue(4184);
  int other = shown;
  for (const QVariant& v : barrier->itemValues)
    if (v.toInt() != shown && v.toInt() != 0) {
      other = v.toInt();
      break;
    }
  ASSERT_TRUE(Choose(*form, 4184, other));
  const QString chosen = form->GetItemCurrentText(4184);
  TapSkin(*form, QStringLiteral("SendButton"));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent."))) << answers.texts.join(" / ").toStdString();
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  EXPECT_EQ(g_sMetaData.sPositionName[kNameBarrier1][1].sName, chosen) << "the other change reached the body";
  for (int p = 1; p <= 7; ++p) {
    EXPECT_EQ(g_sMetaData.sPositionName[kNameCondenser][p - 1].sName.toStdString(), name(p).toStdString())
        << "position " << p;
    EXPECT_EQ(form->GetItemCurrentText(4129 + 2 * (p - 1)).toStdString(), name(p).toStdString()) << "position " << p;
  }
}

}  // namespace
