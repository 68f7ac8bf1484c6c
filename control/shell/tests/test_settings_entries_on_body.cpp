// The settings form's smaller rows in the running program on the simulated
// body: a cleared position reaches the body unnamed and comes back so from an
// export; the Link tab's "Current" needs the body; a custom function button
// can be set back to none; names the body holds that the catalogue does not
// list are shown as the body holds them (a cube a host named with its code);
// entries refuse, with words under them, what the body cannot hold, and an
// objective's NA is listed as the body keeps it; a barrier
// wheel's choice taken back gives the other wheel back what the clash rule took.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <atomic>

#include "AppConfig.h"
#include "DataFolders.h"
#include "DesignCustom.h"
#include "DialogChoiceLists.h"
#include "LinkEnv.h"
#include "FormSettings.h"
#include "MainWindow.h"
#include "NamePredicates.h"
#include "QmcRecords.h"
#include "Settings.h"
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

// Frames the link hands to the body, counted from its log on whatever thread.
struct FramesToTheBody {
  FramesToTheBody() {
    SetLinkLogWatcher([this](const QString& text, int) {
      if (text.startsWith(QLatin1String("Command:"))) ++count;
    });
  }
  ~FramesToTheBody() { SetLinkLogWatcher(nullptr); }
  std::atomic<int> count{0};
};

// The entry of an edit item opened with a tap, `text` typed over what it
// shows and OK pressed: the entry, still open when it refused the text.
DialogEdit* TypeAndPressOk(FormSettings& form, int tab, int code, const QString& text) {
  auto* item = form.findChild<QAbstractButton*>(QStringLiteral("subItem%1").arg(code));
  if (!item || !item->isVisible() || !item->isEnabled()) return nullptr;
  form.TabScrollArea(tab)->ensureWidgetVisible(item);
  QTest::mouseClick(item, Qt::LeftButton);
  auto* entry = qobject_cast<DialogEdit*>(GetSharedPopupHost()->GetSubDialog(111));
  if (!entry || !entry->isVisible()) return nullptr;
  entry->lineEditor->selectAll();
  QTest::keyClick(entry->lineEditor, Qt::Key_Backspace);
  QTest::keyClicks(entry->lineEditor, text);
  TapDesign(entry, entry->design.find(QStringLiteral("Button1")));
  return entry;
}

// The refusal line an open entry shows; empty when it shows none.
QString RefusalShown(DialogEdit& entry) {
  DesignBase* line = entry.design.find(QStringLiteral("labelRefusal"));
  return line && line->isVisible() ? line->GetText() : QString();
}

// Addresses of the body's network block that it cannot hold, typed on the
// General tab: each entry says what it takes, refuses the text with words
// under it and stays open with it; after Cancel the row shows what the body
// holds, and a Send asks nothing, sends nothing and the body keeps its own.
TEST(SettingsEntriesOnTheSimulatedBody, AddressesTheBodyCannotHoldAreRefusedUnderTheEntryAndNotSent) {
  struct Case {
    int code;
    const char* typed;
    const char* rule;  // the note line that says what is missing
  };
  const Case cases[] = {
      {4039, "999.1.2.3", "Four whole numbers from 0 to 255, with a point between each two and no leading zero."},
      {4039, "10.1.2", "Four whole numbers from 0 to 255, with a point between each two and no leading zero."},
      {4039, "", "Four whole numbers from 0 to 255, with a point between each two and no leading zero."},
      // A letter O for a zero is refused as typed, not dropped to make another address.
      {4039, "192.168.0.1O", "Four whole numbers from 0 to 255, with a point between each two and no leading zero."},
      {4042, "255.255.255.256", "Four whole numbers from 0 to 255, with a point between each two and no leading zero."},
      {4042, "255.0.255.0", "A mask: its bits are set from the left, with no gap."},
      {4043, "1.2.3.4.5", "Four whole numbers from 0 to 255, with a point between each two and no leading zero."},
      {4043, "fe80::1", "Four whole numbers from 0 to 255, with a point between each two and no leading zero."},
  };
  AnsweringModalRunner answers;
  FramesToTheBody frames;
  ProgramOnSimulatedBody run("k7adr", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(IsUsbConnection()) << "the rows hold the body's own addresses";
  OpenTab(*form, 4005);
  const QmcBodyInfo held = g_sDedicated.sBodyInfo;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " \"" << c.typed << "\"");
    const QString shown = form->GetItemText(c.code);
    DialogEdit* entry = TypeAndPressOk(*form, 4005, c.code, QString::fromLatin1(c.typed));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isVisible()) << "the entry took it";
    EXPECT_TRUE(entry->messages.contains(QString::fromLatin1(c.rule))) << entry->messages.join(" / ").toStdString();
    EXPECT_EQ(RefusalShown(*entry).toStdString(),
              "Not taken: \"" + std::string(c.typed) + "\". Correct it, or press Cancel.");
    EXPECT_EQ(entry->lineEditor->text().toStdString(), c.typed) << "kept to be corrected";
    TapIn(entry, QStringLiteral("Button0"));
    EXPECT_FALSE(entry->isVisible());
    EXPECT_EQ(form->GetItemText(c.code).toStdString(), shown.toStdString());
  }
  EXPECT_EQ(form->editDedicated.sBodyInfo.uiInfoMask, 0u) << "nothing waits to be sent";

  answers.texts.clear();
  const int sentBefore = frames.count;
  TapSkin(*form, QStringLiteral("SendButton"));
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(" / ").toStdString();
  EXPECT_EQ(frames.count, sentBefore) << "frames went to the body";
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  const QmcBodyInfo& now = g_sDedicated.sBodyInfo;
  EXPECT_EQ(now.sIPv4Address.toStdString(), held.sIPv4Address.toStdString());
  EXPECT_EQ(now.sIPv4Mask.toStdString(), held.sIPv4Mask.toStdString());
  EXPECT_EQ(now.sIPv4Gateway.toStdString(), held.sIPv4Gateway.toStdString());
}

// The NA of an optional objective: the entry says what it takes, refuses an
// NA no objective has (above 1.8) and a text that is no NA it can hold, as it
// was typed (no key is dropped to make another number of it, or none), and
// the row shows an NA taken as it was typed (a third decimal 0, the way
// catalogues write an NA, dropped).
TEST(SettingsEntriesOnTheSimulatedBody, TheNaEntrySaysWhatItTakesAndShowsWhatItTook) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7nae", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4009);
  ASSERT_EQ(form->GetCustomItemValue(4226), 1) << "optional objective 1";

  ASSERT_TRUE(EnterSettingsText(*form, 4231, QStringLiteral("0.75")));
  for (const char* typed : {"70.5", "9.999", "0.0001", "abc", "1.2a", "1.2345", "01.2345"}) {
    SCOPED_TRACE(typed);
    DialogEdit* refused = TypeAndPressOk(*form, 4009, 4231, QString::fromLatin1(typed));
    ASSERT_NE(refused, nullptr);
    ASSERT_TRUE(refused->isVisible()) << "taken as \"" << form->GetItemText(4231).toStdString() << "\"";
    EXPECT_EQ(refused->messages.join(" / ").toStdString(),
              "A number from 0 to 1.8, with up to three decimals. / For example 1.45");
    EXPECT_EQ(RefusalShown(*refused).toStdString(),
              QStringLiteral("Not taken: \"%1\". Correct it, or press Cancel.").arg(QString::fromLatin1(typed)).toStdString());
    EXPECT_EQ(refused->lineEditor->text().toStdString(), typed) << "kept to be corrected";
    TapIn(refused, QStringLiteral("Button0"));
    EXPECT_EQ(form->GetItemText(4231).toStdString(), "0.75");
    ASSERT_FALSE(g_sMetaData.sCustomCatalogue.sObjectives.isEmpty());
    EXPECT_DOUBLE_EQ(g_sMetaData.sCustomCatalogue.sObjectives.first().dNA, 0.75);
  }

  struct Taken {
    const char* typed;
    const char* shown;
    double na;
  };
  // A third decimal 0, as catalogues write an NA, is the same number.
  const Taken taken[] = {{"1.455", "1.455", 1.455}, {"0.5", "0.50", 0.5}, {"1.8", "1.80", 1.8},
                         {"1.250", "1.25", 1.25},   {"0.010", "0.01", 0.01}, {"1.800", "1.80", 1.8}};
  for (const Taken& t : taken) {
    SCOPED_TRACE(t.typed);
    DialogEdit* entry = TypeAndPressOk(*form, 4009, 4231, QString::fromLatin1(t.typed));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isVisible()) << RefusalShown(*entry).toStdString();
    // Shown again from what was stored: another entry, then this one.
    ASSERT_TRUE(TapSegment(*form, 4009, 4226, 2));
    ASSERT_TRUE(TapSegment(*form, 4009, 4226, 1));
    EXPECT_EQ(form->GetItemText(4231).toStdString(), t.shown);
    ASSERT_FALSE(g_sMetaData.sCustomCatalogue.sObjectives.isEmpty());
    EXPECT_DOUBLE_EQ(g_sMetaData.sCustomCatalogue.sObjectives.first().dNA, t.na);
  }
}

// The wavelength of epi LED channel 1 (Connection tab) and the DIA lamp
// intensity of nosepiece position 1 (Link tab): each entry says what it takes
// and refuses, as it was typed, a number its field does not hold; no key is
// dropped to make another number of it ("1000" is not 100, "0500" not 0, "150"
// not 15). A refused text marks nothing and a Send sends nothing; one taken is
// shown, sent, and held by the body.
TEST(SettingsEntriesOnTheSimulatedBody, NumberEntriesRefuseAsTypedWhatTheirFieldsDoNotHold) {
  struct Entry {
    int tab, selector, code;
    const char* notes;
  };
  const Entry wavelength{4007, 4098, 4099, "A whole number from 0 to 999. / For example 525"};
  const Entry intensity{4011, 4306, 4307, "A whole number from 0 to 100. / For example 50"};
  struct Typed {
    const Entry* entry;
    const char* text;
    const char* shown;  // null: refused
  };
  const Typed refused[] = {
      {&wavelength, "1000", nullptr}, {&wavelength, "0500", nullptr}, {&wavelength, "abc", nullptr},
      {&wavelength, "52.5", nullptr}, {&wavelength, "-1", nullptr},   {&wavelength, "385 nm", nullptr},
      {&intensity, "150", nullptr},   {&intensity, "1000", nullptr},  {&intensity, "0500", nullptr},
      {&intensity, "abc", nullptr},   {&intensity, "", nullptr},
  };
  // The last of each entry is the one sent.
  const Typed taken[] = {
      {&wavelength, "999", "999nm"}, {&wavelength, "", ""},    {&wavelength, "0", ""},
      {&wavelength, "385nm", "385nm"}, {&wavelength, "525", "525nm"}, {&intensity, "0", "0"},
      {&intensity, "100", "100"},    {&intensity, "75", "75"},
  };

  AnsweringModalRunner answers;
  FramesToTheBody frames;
  ProgramOnSimulatedBody run("k7num", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  for (const Entry* e : {&wavelength, &intensity}) {
    OpenTab(*form, e->tab);
    ASSERT_TRUE(TapSegment(*form, e->tab, e->selector, 1));
  }
  ASSERT_EQ(form->editMeta.iLedWavelength[0], 385) << "the sample body's channel 1";
  const int32_t percent = form->editDedicated.iSet121C[0];

  for (const Typed& t : refused) {
    SCOPED_TRACE(testing::Message() << t.entry->code << " \"" << t.text << "\"");
    OpenTab(*form, t.entry->tab);
    const QString shown = form->GetItemText(t.entry->code);
    DialogEdit* entry = TypeAndPressOk(*form, t.entry->tab, t.entry->code, QString::fromLatin1(t.text));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isVisible()) << "taken as \"" << form->GetItemText(t.entry->code).toStdString() << "\"";
    EXPECT_EQ(entry->messages.join(" / ").toStdString(), t.entry->notes);
    EXPECT_EQ(RefusalShown(*entry).toStdString(),
              "Not taken: \"" + std::string(t.text) + "\". Correct it, or press Cancel.");
    EXPECT_EQ(entry->lineEditor->text().toStdString(), t.text) << "kept to be corrected";
    TapIn(entry, QStringLiteral("Button0"));
    EXPECT_FALSE(entry->isVisible());
    EXPECT_EQ(form->GetItemText(t.entry->code).toStdString(), shown.toStdString());
  }
  EXPECT_EQ(form->editMeta.iLedWavelength[0], 385);
  EXPECT_EQ(form->editDedicated.iSet121C[0], percent);
  EXPECT_EQ(form->editMeta.uiMetaDataUsageMask & (1ull << 14), 0u) << "a wavelength waits to be sent";
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask & QMC_DEDICATED_MASK_121C, 0u) << "an intensity waits to be sent";
  answers.texts.clear();
  const int sentBefore = frames.count;
  TapSkin(*form, QStringLiteral("SendButton"));
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(" / ").toStdString();
  EXPECT_EQ(frames.count, sentBefore) << "frames went to the body";

  for (const Typed& t : taken) {
    SCOPED_TRACE(testing::Message() << t.entry->code << " \"" << t.text << "\"");
    OpenTab(*form, t.entry->tab);
    DialogEdit* entry = TypeAndPressOk(*form, t.entry->tab, t.entry->code, QString::fromLatin1(t.text));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isVisible()) << RefusalShown(*entry).toStdString();
    EXPECT_EQ(form->GetItemText(t.entry->code).toStdString(), t.shown);
  }
  EXPECT_EQ(form->editMeta.iLedWavelength[0], 525);
  EXPECT_EQ(form->editMeta.iLedWavelength[1], 470) << "another channel";
  EXPECT_EQ(form->editDedicated.iSet121C[0], 75);
  TapSkin(*form, QStringLiteral("SendButton"));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent."))) << answers.texts.join(" / ").toStdString();
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  EXPECT_EQ(g_sMetaData.iLedWavelength[0], 525);
  EXPECT_EQ(g_sMetaData.iLedWavelength[1], 470);
  for (const Entry* e : {&wavelength, &intensity}) {
    OpenTab(*form, e->tab);
    ASSERT_TRUE(TapSegment(*form, e->tab, e->selector, 1));
  }
  EXPECT_EQ(form->GetItemText(4099).toStdString(), "525nm");
  EXPECT_EQ(form->GetItemText(4307).toStdString(), "75");
  run.Stop();
  ka7::sim::CKa7SimData store;
  store.LoadSettings();
  EXPECT_EQ(store.Img(img::EPI_LED_Wavelength), 525) << "what the body holds";
}

// The row of catalogue or user's objective `value` in the objective list of a
// nosepiece row, as the list shows it; the list closed with Cancel.
QString ObjectiveListRow(FormSettings& form, int code, int value) {
  auto* item = form.findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(code));
  if (!item || !item->isEnabled()) return QStringLiteral("no item");
  form.TabScrollArea(4008)->ensureWidgetVisible(item);
  QTest::mouseClick(item, Qt::LeftButton);
  auto* list = qobject_cast<DialogObjectiveList*>(GetSharedPopupHost()->GetSubDialog(112));
  if (!list || !list->isVisible()) return QStringLiteral("no objective list");
  const int row = static_cast<int>(list->values.indexOf(QVariant(value)));
  const QString text = row < 0 ? QStringLiteral("no row") : list->texts.value(row);
  TapDesign(list, list->design.find(QStringLiteral("Button0")));
  return text;
}

// A user's objective of the OPT tab with NA 1.001, put on nosepiece position 6
// and sent: the objective list, the row and, after the body was read again, the
// row once more list it with 1.001 (not "1.0"), as the body keeps it.
TEST(SettingsEntriesOnTheSimulatedBody, AnObjectivesNaIsListedAsTheBodyKeepsIt) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7nal", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4009);
  ASSERT_EQ(form->GetCustomItemValue(4226), 1) << "optional objective 1";
  ASSERT_TRUE(EnterSettingsText(*form, 4227, QStringLiteral("MY1001")));
  ASSERT_TRUE(Choose(*form, 4229, 40.0));
  ASSERT_TRUE(EnterSettingsText(*form, 4231, QStringLiteral("1.001")));
  EXPECT_EQ(form->GetItemText(4231).toStdString(), "1.001");

  const std::string listed = "40x/1.001/MY1001";
  OpenTab(*form, 4008);
  EXPECT_EQ(ObjectiveListRow(*form, 4124, 10000).toStdString(), listed);
  ASSERT_TRUE(ChooseObjective(*form, 4124, 10000));
  EXPECT_EQ(form->GetItemCurrentText(4124).toStdString(), listed);
  TapSkin(*form, QStringLiteral("SendButton"));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent."))) << answers.texts.join(" / ").toStdString();
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  EXPECT_EQ(g_sMetaData.sObjective[5].sPartCode.toStdString(), "MY1001");
  EXPECT_DOUBLE_EQ(g_sMetaData.sObjective[5].dNA, 1.001);
  OpenTab(*form, 4008);
  EXPECT_EQ(form->GetItemCurrentText(4124).toStdString(), listed);
  run.Stop();
  EXPECT_EQ(StoredName(img::ObjectiveNames, 6).substr(0, 16), "MY1001,40,1.001,") << "what the body holds";
}

// FL1 position 3 named "MyCube" with the code "MC" by a host, as the driver
// sets a cube (full name and code): the Optical Device tab shows it so, with
// no wavelength; an OK on it changes nothing, a change of it can be taken
// back to it, and a Send of another FL1 position leaves it on the body.
TEST(SettingsEntriesOnTheSimulatedBody, AFilterCubeAHostNamedIsShownAsTheBodyHoldsIt) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run(
      "k7hfc",
      [](const QTemporaryDir&) {
        return WriteSampleBodySettings(11, [](ka7::sim::CKa7SimData& store) {
          store.SetImgText(img::FilterBlock1_Names + img::NameSlot * 2, img::NameSlot, "MyCube\\e,MC\\e");
        });
      },
      kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  const QmcPositionName held = g_sMetaData.sPositionName[kNameTurret1][2];
  ASSERT_EQ(held.sDescription.toStdString(), "MyCube");
  ASSERT_EQ(held.sName.toStdString(), "MC");
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4008);
  EXPECT_EQ(form->GetItemCurrentText(4150).toStdString(), "MyCube (MC)");
  EXPECT_EQ(form->GetItemText(4152).toStdString(), "") << "no wavelength is held for it";

  const int mask = int(form->editMeta.uiMetaDataUsageMask);
  ASSERT_TRUE(ConfirmSettingsChoiceAsShown(*form, 4150));
  EXPECT_EQ(int(form->editMeta.uiMetaDataUsageMask), mask) << "an OK on it changed the edit copy";
  EXPECT_EQ(form->GetItemCurrentText(4150).toStdString(), "MyCube (MC)");

  // Another cube chosen and the held one chosen back.
  auto* item = form->findChild<CustomPushButton*>(QStringLiteral("subItem4150"));
  ASSERT_NE(item, nullptr);
  const int heldValue = form->GetItemValue(4150);
  int other = -1;
  for (const QVariant& v : item->itemValues)
    if (v.toInt() > 0 && v.toInt() != heldValue) other = v.toInt();
  ASSERT_GT(other, 0);
  ASSERT_TRUE(Choose(*form, 4150, other));
  ASSERT_NE(form->GetItemCurrentText(4150).toStdString(), "MyCube (MC)");
  ASSERT_TRUE(Choose(*form, 4150, heldValue));
  EXPECT_EQ(form->GetItemCurrentText(4150).toStdString(), "MyCube (MC)");
  EXPECT_EQ(form->editMeta.sPositionName[kNameTurret1][2].sName.toStdString(), "MC");
  EXPECT_EQ(form->editMeta.sPositionName[kNameTurret1][2].sDescription.toStdString(), "MyCube");

  // FL1 position 2 changed and sent: position 3 is not written and stays as the host named it.
  auto* second = form->findChild<CustomPushButton*>(QStringLiteral("subItem4147"));
  ASSERT_NE(second, nullptr);
  const int shown = form->GetItemValue(4147);
  int cube = -1;
  for (const QVariant& v : second->itemValues)
    if (v.toInt() > 0 && v.toInt() != shown && v.toInt() != heldValue) cube = v.toInt();
  ASSERT_GT(cube, 0);
  ASSERT_TRUE(Choose(*form, 4147, cube));
  TapSkin(*form, QStringLiteral("SendButton"));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent."))) << answers.texts.join(" / ").toStdString();
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  EXPECT_EQ(g_sMetaData.sPositionName[kNameTurret1][2].sName.toStdString(), "MC");
  EXPECT_EQ(g_sMetaData.sPositionName[kNameTurret1][2].sDescription.toStdString(), "MyCube");
  EXPECT_EQ(form->GetItemCurrentText(4150).toStdString(), "MyCube (MC)");
  run.Stop();
  EXPECT_EQ(StoredName(img::FilterBlock1_Names, 3), "MyCube\\e,MC\\e");
}

// Barrier filter 1 given barrier filter 2's side clears filter 2 (the clash
// rule); taken back, filter 2 shows its side again and a Send asks nothing,
// so the body keeps both sides.
TEST(SettingsEntriesOnTheSimulatedBody, ABarrierWheelTakenBackGivesTheOtherBackWhatTheClashTook) {
  AnsweringModalRunner answers;
  FramesToTheBody frames;
  ProgramOnSimulatedBody run("k7bac", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  const int first = g_sDedicated.iBarrier1Type;
  const int second = g_sDedicated.iBarrier2Type;
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ASSERT_NE(first, second);
  OpenTab(*form, 4007);
  ASSERT_EQ(form->GetItemValue(4091), second);

  for (int wheel : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "barrier filter " << wheel << " changed");
    const int item = wheel == 1 ? 4090 : 4091, otherItem = wheel == 1 ? 4091 : 4090;
    const int own = wheel == 1 ? first : second, others = wheel == 1 ? second : first;
    ASSERT_TRUE(Choose(*form, item, others));
    ASSERT_EQ(form->GetItemCurrentText(otherItem).toStdString(), "-----") << "the clash rule";
    ASSERT_TRUE(Choose(*form, item, own));
    EXPECT_EQ(form->GetItemValue(otherItem), others);
    EXPECT_EQ(form->editDedicated.iBarrier1Type, first);
    EXPECT_EQ(form->editDedicated.iBarrier2Type, second);
  }
  // A wheel the user set to "-----" stays so when the other is taken back.
  ASSERT_TRUE(Choose(*form, 4091, 0));
  ASSERT_TRUE(Choose(*form, 4090, second));
  ASSERT_TRUE(Choose(*form, 4090, first));
  EXPECT_EQ(form->GetItemValue(4091), 0);
  ASSERT_TRUE(Choose(*form, 4091, second));

  answers.texts.clear();
  const int sentBefore = frames.count;
  TapSkin(*form, QStringLiteral("SendButton"));
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(" / ").toStdString();
  EXPECT_EQ(frames.count, sentBefore) << "frames went to the body";
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  EXPECT_EQ(g_sDedicated.iBarrier1Type, first);
  EXPECT_EQ(g_sDedicated.iBarrier2Type, second);
}

}  // namespace
