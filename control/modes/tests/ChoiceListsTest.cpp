// The mode and position lists, the objective list and the program-function
// list: their rules as tables, and the dialogs driven by taps on their real
// rows, tabs, filter items and shared popups on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMap>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "ActiveLink.h"
#include "AccessoryMask.h"
#include "BodyTestSupport.h"
#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogChoiceLists.h"
#include "DialogEdit.h"
#include "DialogEnv.h"
#include "DialogModeList.h"
#include "ListFilters.h"
#include "ObjectiveQueries.h"
#include "PartCodes.h"
#include "PrgFuncTable.h"
#include "QmcRecords.h"
#include "SharedPopups.h"

namespace {

using lists::ChoiceRow;

// Builds one catalogue entry from the fields the tests filter and name by: part code, series,
// magnification, NA, observation bits and ZLK level. Whatever else QmcObjective holds keeps its
// default, so two entries differ only in what the call spells out.
QmcObjective Objective(const char* code, const char* series, double mag, double na, uint32_t flags, int zlk) {
  QmcObjective o;
  o.sPartCode = QString::fromLatin1(code);
  o.sSeries = QString::fromLatin1(series);
  o.dMagnification = mag;
  o.dNA = na;
  o.uiFlags = flags;
  o.iZlkStatus = zlk;
  return o;
}

// Catalogue: the empty objective, then 10x Plan (Ph), 100x Plan oil (DIC, ZLK),
// 10.5x odd one, an auto-collar 40x Apo (TIRF, ZLK); user list: 20x, an empty
// one (NA 0), 60x.
void FillCatalogue(QmcMetaData& m) {
  // Magnification and NA are set to 0 explicitly, so the entry is empty whatever the defaults of
  // QmcObjective are. It has to stay first, because the tests expect value 0 for the empty
  // objective.
  QmcObjective empty;
  empty.dMagnification = 0;
  empty.dNA = 0;
  // The order matters: a catalogue row carries its index as value, so 10x is 1, the oil 100x is 2,
  // the odd one 3 and the auto-collar 4. Inserting an entry in between shifts the expected lists
  // of nearly every objective test.
  m.sCatalogue.sObjectives = {empty,
                              Objective("PF10-03", "Plan", 10, 0.3, 0x4, 1),
                              Objective("PA100-145", "Plan", 100, 1.45, 0x8, 3),
                              Objective("XX105", "Odd", 10.5, 0.3, 0x0, 1),
                              Objective("", "Apo", 40, 0.95, 0x40, 2)};
  // The auto-collar code is looked up by role instead of being written out, so the entry above
  // starts with an empty code and gets the real one here. Without it the position 6 case would
  // have no collar objective to keep.
  m.sCatalogue.sObjectives[4].sPartCode = PartCodeOf(PartRole::AutoCollarObjective1);
  // Rows of the user list carry 10000 plus their index. This entry gets no row because its NA is
  // 0, but it still uses up index 1, so the 60x after it is 10002 and not 10001.
  QmcObjective noNa = Objective("MINE0", "Mine", 20, 0, 0x4, 1);
  m.sCustomCatalogue.sObjectives = {Objective("MY20", "Mine", 20, 0.5, 0x4, 1), noNa,
                                    Objective("MY60", "Mine", 60, 1.2, 0x8, 2)};
}

// Reduces rows to their values, in order, so one comparison checks both the selection and the
// sequence. A value that cannot be read as a number would come out as 0 and look like the empty
// objective.
QList<int> Values(const QList<ChoiceRow>& rows) {
  QList<int> out;
  for (const ChoiceRow& r : rows) out << r.value.toInt();
  return out;
}

// The list code reads its metadata, body model, screen type and function table from globals. The
// fixture therefore saves them, gives each test the same small catalogue and a scripted link, and
// puts the old values back, so that no test depends on the one before it.
class ListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    meta_ = g_sMetaData;
    model_ = g_iBodyModel;
    screen_ = g_iScreenType;
    table_ = g_prgFuncTable;
    // Starts from empty metadata before filling, so that entries left in the global cannot add
    // rows to the exact lists the tests compare.
    g_sMetaData = QmcMetaData{};
    FillCatalogue(g_sMetaData);
    g_iBodyModel = 0;
    g_iScreenType = 0;
    SetActiveLinkView(&link);
  }
  void TearDown() override {
    // The link is a member of the fixture, so the global view must let go of it before the fixture
    // is destroyed.
    SetActiveLinkView(nullptr);
    g_sMetaData = meta_;
    g_iBodyModel = model_;
    g_iScreenType = screen_;
    g_prgFuncTable = table_;
  }
  ka7test::ScriptedBodyLink link;

 private:
  QmcMetaData meta_;
  int model_ = 0;
  int screen_ = 0;
  // Saved as well because the program-function tests load a table for a particular body model into
  // the global.
  PrgFuncTable table_;
};

// ---------------------------------------------------------------- objective rules

TEST_F(ListsTest, ObjectiveFilters) {
  // The series filter is an index into this list, not a name: 4 means Plan. Entry 0 is the dash
  // entry, which stands for no series filter.
  const QStringList series{"-----", "Apo", "Mine", "Odd", "Plan"};
  struct Case {
    const char* what;
    lists::ObjectiveFilter filter;
    bool collar;
    QList<int> values;
  };
  // Makes a filter with only the position set, the other fields being left at their no-filter
  // defaults. Each variant below then changes a single field, so a failing case points at a single
  // rule.
  auto f = [](int pos) {
    lists::ObjectiveFilter x;
    x.position = pos;
    return x;
  };
  lists::ObjectiveFilter mag10 = f(1), code = f(1), dic = f(1), zlk = f(1), plan = f(1), beyond = f(1);
  mag10.magnification = 10;
  // Lower case on purpose: the catalogue holds PA100-145, and only that entry and the empty
  // objective may remain.
  code.productCode = QStringLiteral("pa1");
  // The observation is a bit tested against the flags of the objective. 8 is set in the 100x Plan
  // (value 2) and in the 60x of the user list (value 10002).
  dic.observation = 8;
  // The ZLK levels in the catalogue are 1, 3, 1 and 2, and in the user list 1 and 2. From level 2
  // on an objective passes, which leaves values 2, 4 and 10002 next to the empty one.
  zlk.zlkSupported = true;
  plan.series = 4;
  // The list has five names, so index 9 points past its end. Such an index must act as no filter,
  // neither reading out of range nor emptying the list.
  beyond.series = 9;
  // In the last three cases position and collar work together. Only on a collar body at position 6
  // do the ordinary catalogue objectives 1, 2 and 3 drop out, while the auto-collar one and the
  // user's own stay. Changing either the position or the collar flag brings all seven rows back.
  const Case cases[] = {
      {"no filter", f(1), false, {0, 1, 2, 3, 4, 10000, 10002}},
      {"exact magnification", mag10, false, {0, 1}},
      {"case-insensitive code", code, false, {0, 2}},
      {"observation bit", dic, false, {0, 2, 10002}},
      {"ZLK level 2 or more", zlk, false, {0, 2, 4, 10002}},
      {"series by index", plan, false, {0, 1, 2}},
      {"series beyond the list", beyond, false, {0, 1, 2, 3, 4, 10000, 10002}},
      {"collar body, position 6", f(6), true, {0, 4, 10000, 10002}},
      {"collar body, position 5", f(5), true, {0, 1, 2, 3, 4, 10000, 10002}},
      {"position 6 without a collar", f(6), false, {0, 1, 2, 3, 4, 10000, 10002}},
  };
  // A default QmcObjective is passed as the held one, and it adds no row of its own, so the
  // expected lists contain catalogue and user entries only.
  for (const Case& c : cases)
    EXPECT_EQ(Values(lists::ObjectiveRows(g_sMetaData, QmcObjective{}, c.filter, series, c.collar)), c.values) << c.what;
  // No entry has magnification 4, so everything that can be filtered out is gone.
  lists::ObjectiveFilter none = f(1);
  none.magnification = 4;
  EXPECT_EQ(Values(lists::ObjectiveRows(g_sMetaData, QmcObjective{}, none, series, false)), (QList<int>{0}))
      << "the empty objective stays whatever the filters";
}

// The objective the body holds at the list's position is judged by the
// filters and named as the body holds it; one no entry has gets its own row.
TEST_F(ListsTest, TheHeldObjectiveIsFilteredAndNamedAsTheBodyHoldsIt) {
  const QStringList series{"-----", "Apo", "Mine", "Odd", "Plan"};
  lists::ObjectiveFilter zlk;
  zlk.position = 2;
  zlk.zlkSupported = true;
  QmcObjective listed = g_sMetaData.sCatalogue.sObjectives[1];  // PF10-03, not usable with the ZLK unit in the catalogue
  // Only the copy is raised to level 2; the catalogue entry stays at 1. Row 1 can pass the ZLK
  // filter only if the held objective is judged in place of the entry with the same part code,
  // which would otherwise give 0, 2, 4 and 10002.
  listed.iZlkStatus = 2;
  EXPECT_EQ(Values(lists::ObjectiveRows(g_sMetaData, listed, zlk, series, false)), (QList<int>{0, 1, 2, 4, 10002}));
  // Index 1 is the row right after the empty objective, here the held PF10-03. Its text must be
  // built from the held copy, not from the catalogue entry.
  EXPECT_EQ(lists::ObjectiveRows(g_sMetaData, listed, zlk, series, false).at(1).text,
            BuildObjectiveName(listed, true, true));
  // No catalogue or user entry has this part code, so the held objective gets an extra row at the
  // end with the value kHeldObjective. Its ZLK level of 1 makes it fail the ZLK filter further
  // down.
  QmcObjective unlisted = Objective("HOST20X", "Host", 20, 0.5, 0x4, 1);
  lists::ObjectiveFilter all;
  all.position = 2;
  EXPECT_EQ(Values(lists::ObjectiveRows(g_sMetaData, unlisted, all, series, false)),
            (QList<int>{0, 1, 2, 3, 4, 10000, 10002, lists::kHeldObjective}));
  EXPECT_EQ(Values(lists::ObjectiveRows(g_sMetaData, unlisted, zlk, series, false)), (QList<int>{0, 2, 4, 10002}))
      << "filtered out as any other";
}

TEST_F(ListsTest, FilterChoicesCarryTheirValues) {
  // The dialog tests pick these choices by row number: row 2 of the observations is DIC with bit
  // 8, and row 9 of the magnifications is 100x. A changed order here breaks them too.
  const QList<ChoiceRow> obs = lists::ObservationChoices();
  ASSERT_EQ(obs.size(), 6);
  EXPECT_EQ(obs[2].text, QStringLiteral("DIC"));
  EXPECT_EQ(obs[2].value.toInt(), 8);
  const QList<ChoiceRow> mags = lists::MagnificationChoices();
  EXPECT_EQ(mags[3].text, QStringLiteral("10x"));
  EXPECT_EQ(mags[3].value.toDouble(), 10.0);
  EXPECT_EQ(mags.last().text, QStringLiteral("100x"));
  // The pattern is anchored because an unanchored match would accept any text with a fitting part;
  // the nine digits below would pass on their first eight.
  const QRegularExpression code(QRegularExpression::anchoredPattern(lists::ProductCodePattern()));
  for (const char* ok : {"", "PF10-03", "a_b.c(1)", "12345678"}) EXPECT_TRUE(code.match(ok).hasMatch()) << ok;
  // The longest accepted code has eight characters. Refused are a ninth character, a comma, a
  // backslash and an accented letter, the last written as its two UTF-8 bytes and therefore
  // decoded with fromUtf8.
  for (const char* bad : {"123456789", "a,b", "a\\b", "\xc3\xa9"}) EXPECT_FALSE(code.match(QString::fromUtf8(bad)).hasMatch()) << bad;
}

// ---------------------------------------------------------------- program-function rules

TEST_F(ListsTest, ProgramFunctionRowsAndCategories) {
  // The body model has to be set before the load, since it decides which table is loaded.
  g_iBodyModel = 0;
  LoadPrgFuncTable(g_prgFuncTable);
  // The dashes and an empty string, used in the next query, both mean no category filter.
  const QList<ChoiceRow> all = lists::PrgFuncRows(g_prgFuncTable, QStringLiteral("-----"), QString(), false);
  ASSERT_FALSE(all.isEmpty());
  EXPECT_EQ(all.first().value.toInt(), 10) << "in table order";
  EXPECT_EQ(all.first().text, QStringLiteral("Nosepiece Control with Joystick while pressing"));
  const QList<ChoiceRow> marked = lists::PrgFuncRows(g_prgFuncTable, QString(), QString(), true);
  // Function 10 is marked and 11 is not, so the pair shows that the flag removes marked rows only
  // and not their neighbours.
  EXPECT_FALSE(Values(marked).contains(10)) << "marked functions left out for a custom button";
  EXPECT_TRUE(Values(marked).contains(11));
  const QList<ChoiceRow> cats = lists::PrgFuncCategoryChoices(g_prgFuncTable, false);
  ASSERT_FALSE(cats.isEmpty());
  EXPECT_EQ(cats.first().text, QStringLiteral("Nosepiece"));
  // The first category shown carries value 1, not 0. Row number and value differ, so code that
  // looks a category up must use the value.
  EXPECT_EQ(cats.first().value.toInt(), 1) << "index in the table's list";
  QStringList names;
  for (const ChoiceRow& c : cats) names << c.text;
  EXPECT_TRUE(names.contains(QStringLiteral("Correction Collar")));
  // A category remains only while at least one of its functions does. With marked functions
  // excluded, a category made up of marked ones must vanish, or choosing it would give an empty
  // list.
  QStringList kept;
  for (const ChoiceRow& c : lists::PrgFuncCategoryChoices(g_prgFuncTable, true)) kept << c.text;
  EXPECT_FALSE(kept.contains(QStringLiteral("Correction Collar"))) << "its only function is marked";
  QStringList subs;
  for (const ChoiceRow& c : lists::PrgFuncSubCategoryChoices(g_prgFuncTable, QStringLiteral("Light Path"), false))
    subs << c.text;
  // The sub-categories belong to the category asked for, and each appears once however many
  // functions share it. A category the table does not know gives an empty list.
  EXPECT_EQ(subs, (QStringList{"Set", "Toggle"}));
  QStringList modeSubs;
  for (const ChoiceRow& c : lists::PrgFuncSubCategoryChoices(g_prgFuncTable, QStringLiteral("MODE"), true))
    modeSubs << c.text;
  EXPECT_EQ(modeSubs, (QStringList{"SAVE", "LOAD"})) << "LOAD::SAVE has only marked functions";
  EXPECT_TRUE(lists::PrgFuncSubCategoryChoices(g_prgFuncTable, QStringLiteral("Nowhere"), false).isEmpty());
  // The Ka7-A table has no categories; its rows are still listed.
  g_iBodyModel = 1;
  // The second load must replace the rows of the first table instead of adding to them, since
  // exactly six are expected below.
  LoadPrgFuncTable(g_prgFuncTable);
  EXPECT_TRUE(lists::PrgFuncCategoryChoices(g_prgFuncTable, false).isEmpty());
  EXPECT_EQ(lists::PrgFuncRows(g_prgFuncTable, QString(), QString(), false).size(), 6);
}

TEST(ListTitle, TheCaptionStaysWholeAndTheChoiceIsReplaced) {
  // One object is used for all the calls and its own result is passed back in, so the order
  // counts. It has to recognise the title it composed and go back to the caption: otherwise the
  // second choice would give "Fn 1 button : NSPC P1 : COND P2".
  lists::SelectionTitle t;
  EXPECT_EQ(t.Compose(QStringLiteral("Fn 1 button"), false, QString()), QStringLiteral("Fn 1 button"))
      << "a caption with blanks keeps them";
  QString title = t.Compose(QStringLiteral("Fn 1 button"), true, QStringLiteral("NSPC P1"));
  EXPECT_EQ(title, QStringLiteral("Fn 1 button : NSPC P1"));
  title = t.Compose(title, true, QStringLiteral("COND P2"));
  EXPECT_EQ(title, QStringLiteral("Fn 1 button : COND P2")) << "the suffix is replaced, not added";
  EXPECT_EQ(t.Compose(title, false, QString()), QStringLiteral("Fn 1 button"));
  EXPECT_EQ(t.Compose(QStringLiteral("FnL"), true, QStringLiteral("ZLK ON^OFF")), QStringLiteral("FnL : ZLK ON^OFF"))
      << "a new caption from the caller";
}

TEST(PositionList, EditTextFromTheAxesFlags) {
  // The text is a name followed by three pairs of flag and value for X, Y and Z, separated by
  // tabs. X and Y are named only together: T4 has X on and Y off and yields just "Z". T6 has too
  // few fields and yields nothing.
  struct Case {
    const char* text;
    const char* axes;
  } cases[] = {{"M1\t1\t10.0\t1\t20.0\t1\t30.00", "XYZ"}, {"T2\t1\t10.0\t1\t20.0\t0\t", "XY"},
               {"T3\t0\t\t0\t\t1\t5.00", "Z"},             {"T4\t1\t10.0\t0\t\t1\t5.00", "Z"},
               {"T5\t0\t\t0\t\t0\t", ""},                  {"T6\t1\t1\t1", ""}};
  for (const Case& c : cases) EXPECT_EQ(lists::PositionAxesText(QString::fromLatin1(c.text)), QLatin1String(c.axes)) << c.text;
}

// ---------------------------------------------------------------- mode and position lists

void Click(DesignBase* w) {
  // A failed ASSERT leaves only this helper, not the test that called it. The test is marked as
  // failed but runs on with its next line.
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

TEST_F(ListsTest, ModeListRowsTabsAndEditButtons) {
  DialogModeList list;
  // With this attribute the dialog counts as visible and handles taps without a window being put
  // on the screen.
  list.setAttribute(Qt::WA_DontShowOnScreen);
  // The last argument is a mask of the function buttons assigned to the mode, and the row shows
  // the picture of the lowest set bit. 0x4 with 0x10 shows Fn1; 0x1 with 0x8 shows FnL.
  list.AddRow(QStringLiteral("BF"), 0, 0, 0x4 | 0x10);
  list.AddRow(QStringLiteral("(Unset)"), 1, 1, 0x1 | 0x8);
  // Layout takes the tab to start on: 1 is the microscope and 2 the tablet, the same number that
  // pageChanged reports.
  list.Layout(1);
  list.show();
  // Both spies collect over the whole test, so the sizes expected below are running totals and not
  // counts per tap.
  QSignalSpy pressed(&list, &DialogBase::PressedPopupButton);
  QSignalSpy page(&list, &DialogList::pageChanged);
  auto* row0 = qobject_cast<DesignCustom*>(list.design.find("ListItem0"));
  ASSERT_NE(row0, nullptr);
  EXPECT_EQ(row0->customKind, 16);
  EXPECT_TRUE(row0->imageName.endsWith(QStringLiteral("Fn1.png"))) << "the lowest set bit: Fn1";
  EXPECT_TRUE(list.design.find("ListItem1")->imageName.endsWith(QStringLiteral("FnL.png")));
  Click(list.design.find("ListItem0"));
  ASSERT_EQ(pressed.size(), 1);
  EXPECT_EQ(pressed[0][0].toInt(), 1002);
  // The check tells the receiver of the signal which row was meant, so a tap must leave exactly
  // one row checked.
  EXPECT_EQ(list.checked, (QList<bool>{true, false}));
  Click(list.design.find("ListItem1"));
  EXPECT_EQ(pressed.size(), 1) << "a disabled mode cannot be chosen";
  Click(list.design.find("EditButton1"));
  ASSERT_EQ(pressed.size(), 2) << "but it can be edited";
  EXPECT_EQ(pressed[1][0].toInt(), 1003);
  // The edit button moves the check to its own row even though that row is disabled; otherwise the
  // opener would edit the mode checked before.
  EXPECT_EQ(list.checked, (QList<bool>{false, true}));
  Click(list.design.find("TabMicroscope"));
  EXPECT_TRUE(page.isEmpty()) << "the current tab again";
  EXPECT_TRUE(qobject_cast<DesignCustom*>(list.design.find("TabMicroscope"))->checked);
  Click(list.design.find("TabTablet"));
  ASSERT_EQ(page.size(), 1);
  EXPECT_EQ(page[0][0].toInt(), 2);
  list.ClearSelection();
  EXPECT_EQ(list.checked, (QList<bool>{false, false}));
  // The flag takes effect when the tabs are laid out, so it is set before the next Layout call.
  list.microscopeTabEnabled = false;
  list.Layout(2);
  EXPECT_FALSE(list.design.find("TabMicroscope")->isEnabled());
  EXPECT_TRUE(qobject_cast<DesignCustom*>(list.design.find("TabTablet"))->checked);
}

TEST_F(ListsTest, PositionListEditButtonsNameTheAxes) {
  DialogXYZList list;
  list.setAttribute(Qt::WA_DontShowOnScreen);
  // X and Y are on and Z is off, which gives the caption XY; the second row has only Z on.
  list.AddRow(QStringLiteral("M1\t1\t10.0\t1\t20.0\t0\t"), 0, 0);
  list.AddRow(QStringLiteral("M2\t0\t\t0\t\t1\t5.00"), 1, 1);
  list.Layout(1);
  list.show();
  // Position rows use design kind 17, where mode rows use 16.
  EXPECT_EQ(qobject_cast<DesignCustom*>(list.design.find("ListItem0"))->customKind, 17);
  EXPECT_EQ(list.design.find("EditButton0")->GetText(), QStringLiteral("XY"));
  EXPECT_EQ(list.design.find("EditButton1")->GetText(), QStringLiteral("Z"));
  QSignalSpy pressed(&list, &DialogBase::PressedPopupButton);
  Click(list.design.find("ListItem1"));
  // The disabled state works the other way round than in the mode list: there the row is blocked
  // and its edit button works, here the row works and its edit button is blocked.
  ASSERT_EQ(pressed.size(), 1) << "a disabled position can be recalled";
  EXPECT_FALSE(list.design.find("EditButton1")->isEnabled()) << "but not edited";
  EXPECT_EQ(list.buttonTexts, (QStringList{"Close", "Memory", "Delete all"}));
}

// ---------------------------------------------------------------- the filtered lists

class FilteredLists : public ListsTest {
 protected:
  // Registers a list and a text entry as the shared popups that the filter items borrow. The host
  // is removed in reverse order, before the base fixture restores the globals and before the
  // popups are destroyed.
  void SetUp() override {
    ListsTest::SetUp();
    SetSharedPopupHost(&shared);
  }
  void TearDown() override {
    SetSharedPopupHost(nullptr);
    ListsTest::TearDown();
  }
  // Taps row `r` of the shared list and its OK, as a user does.
  void ChooseShared(int r) {
    DesignBase* row = shared.list.design.find(QStringLiteral("ListItem%1").arg(r));
    ASSERT_NE(row, nullptr);
    // A popup may have no scroll area. Where there is one, the row is scrolled into view first,
    // since a long list can hold it outside the visible part.
    if (shared.list.scrollArea) shared.list.scrollArea->ensureWidgetVisible(row);
    Click(row);
    // Button1 is OK and Button0 is Cancel in these popups. The events are processed afterwards, so
    // that queued work is done before the caller looks at the result.
    Click(shared.list.design.find(QStringLiteral("Button1")));
    QCoreApplication::processEvents();
  }
  template <typename List>
  void Open(List& list, int code) {
    list.setAttribute(Qt::WA_DontShowOnScreen);
    // The filter dialog is a window of its own and needs the attribute too. Not every list has to
    // provide one, hence the check.
    if (DialogRefineList* filter = list.FilterDialog()) filter->setAttribute(Qt::WA_DontShowOnScreen);
    list.show();
    list.Layout(code);
  }
  OwnedSharedPopups shared;
};

TEST_F(FilteredLists, ObjectivePanelFiltersAtOnceAndKeepsTheChoice) {
  DialogObjectiveList list;
  // The selected value is set before the rows are built, so that building them can check the
  // matching row, here the 10x.
  list.iSelectedValue = 1;
  list.RebuildRows(2);
  Open(list, 4035);
  // Five catalogue entries and two from the user list; the one with NA 0 is left out.
  EXPECT_EQ(list.RowCount(), 7);
  EXPECT_TRUE(list.design.find("Button1")->isEnabled()) << "the chosen row is checked";
  // The magnification item opens the shared list; 100x is chosen there.
  auto* mag = list.findChild<CustomPushButton*>(QStringLiteral("subItem5"));
  ASSERT_NE(mag, nullptr);
  QSignalSpy opened(&list, &DialogRefineList::subDialogOpened);
  QTest::mouseClick(mag, Qt::LeftButton);
  ASSERT_TRUE(shared.list.isVisible());
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][1].toInt(), 4035) << "reported with the caller's code";
  EXPECT_EQ(shared.list.texts.value(9), QStringLiteral("100x"));
  ChooseShared(9);
  EXPECT_FALSE(shared.list.isVisible());
  EXPECT_DOUBLE_EQ(list.dMagnification, 100.0);
  // The filter applies as soon as the shared list is confirmed, without an OK in the objective
  // list itself.
  EXPECT_EQ(list.values, (QList<QVariant>{0, 2}));
  EXPECT_FALSE(list.design.find("Button1")->isEnabled()) << "the chosen 10x is filtered out";
  EXPECT_EQ(list.iSelectedValue, 1) << "but kept";
  // Each filter item has a clear button with the next number: 5 and 6 for the magnification, 9 and
  // 10 for the product code.
  Click(list.design.find("subItem6"));
  EXPECT_DOUBLE_EQ(list.dMagnification, 0.0);
  EXPECT_EQ(list.RowCount(), 7);
  EXPECT_TRUE(list.design.find("Button1")->isEnabled()) << "clearing the filter brings the check back";
  // Cancel in the shared list changes nothing.
  QTest::mouseClick(list.findChild<CustomPushButton*>(QStringLiteral("subItem1")), Qt::LeftButton);
  // Row 2 is DIC and would set the observation to 8, so the 0 expected below proves that Cancel
  // dropped it.
  Click(shared.list.design.find(QStringLiteral("ListItem2")));
  Click(shared.list.design.find(QStringLiteral("Button0")));
  QCoreApplication::processEvents();
  EXPECT_EQ(list.iObservation, 0);
  EXPECT_EQ(list.RowCount(), 7);
}

TEST_F(FilteredLists, ProductCodeIsTypedInTheSharedTextEntry) {
  DialogObjectiveList list;
  list.RebuildRows(1);
  Open(list, 0);
  QTest::mouseClick(list.findChild<CustomEditButton*>(QStringLiteral("subItem9")), Qt::LeftButton);
  ASSERT_TRUE(shared.edit.isVisible());
  EXPECT_NE(shared.edit.lineEditor->validator(), nullptr);
  shared.edit.lineEditor->setText(QStringLiteral("pf1"));
  Click(shared.edit.design.find(QStringLiteral("Button1")));
  QCoreApplication::processEvents();
  EXPECT_EQ(list.sProductCode, QStringLiteral("pf1"));
  EXPECT_EQ(list.values, (QList<QVariant>{0, 1})) << "lower case matches the part code";
  Click(list.design.find("subItem10"));
  EXPECT_TRUE(list.sProductCode.isEmpty());
}

TEST_F(FilteredLists, TheZlkItemCannotBeUsedOnTheKa7A) {
  // Set before the dialog is created, so that it is built and laid out for this body.
  g_iBodyModel = 1;
  DialogObjectiveList list;
  list.RebuildRows(1);
  Open(list, 0);
  EXPECT_FALSE(list.findChild<CustomPushButton*>(QStringLiteral("subItem7"))->isEnabled());
  EXPECT_FALSE(list.design.find("subItem8")->isEnabled());
  EXPECT_EQ(list.RowCount(), 7) << "no ZLK filter leaves all objectives in";
}

TEST_F(FilteredLists, OnTheSmallScreenTheFilterDialogAppliesOnOk) {
  // Screen type 2 replaces the side panel with a button that opens a separate filter dialog. The
  // panel items still exist and are only hidden, so they can be found by name.
  g_iScreenType = 2;
  DialogObjectiveList list;
  list.RebuildRows(1);
  Open(list, 0);
  EXPECT_FALSE(list.findChild<CustomPushButton*>(QStringLiteral("subItem1"))->isVisible()) << "no side panel";
  ASSERT_TRUE(list.design.find("RefineButton")->isVisible());
  Click(list.design.find("RefineButton"));
  // The same filter dialog is used again for the Cancel part at the end, which is why one pointer
  // serves the whole test.
  auto* filter = qobject_cast<DialogObjectiveRefine*>(list.FilterDialog());
  ASSERT_NE(filter, nullptr);
  ASSERT_TRUE(filter->isVisible());
  EXPECT_EQ(filter->titleText, QStringLiteral("Search"));
  EXPECT_TRUE(list.design.find("Ghost")->isVisible()) << "the list is covered";
  // The observation choice inside the filter dialog: DIC.
  QTest::mouseClick(filter->findChild<CustomPushButton*>(QStringLiteral("subItem1")), Qt::LeftButton);
  ASSERT_TRUE(shared.list.isVisible());
  // A tap on the list's cover closes only the filter dialog's choice list.
  Click(list.design.find("Ghost"));
  EXPECT_FALSE(shared.list.isVisible());
  EXPECT_TRUE(filter->isVisible());
  QTest::mouseClick(filter->findChild<CustomPushButton*>(QStringLiteral("subItem1")), Qt::LeftButton);
  ChooseShared(2);
  // The filter dialog works on its own copy of the filters and hands them to the list on OK.
  EXPECT_EQ(filter->Observation(), 8);
  EXPECT_EQ(list.iObservation, 0) << "nothing reaches the list before OK";
  Click(filter->design.find("Button1"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(filter->isVisible());
  EXPECT_EQ(list.iObservation, 8);
  EXPECT_EQ(list.values, (QList<QVariant>{0, 2, 10002}));
  // Cancel leaves the filters as they were.
  Click(list.design.find("RefineButton"));
  QTest::mouseClick(filter->findChild<CustomPushButton*>(QStringLiteral("subItem1")), Qt::LeftButton);
  // Row 1 is another observation than DIC, so the list still holding 8 shows that Cancel discarded
  // it.
  ChooseShared(1);
  Click(filter->design.find("Button0"));
  QCoreApplication::processEvents();
  EXPECT_EQ(list.iObservation, 8);
}

TEST_F(FilteredLists, ProgramFunctionListFiltersByCategoryAndTitlesTheChoice) {
  g_iBodyModel = 0;
  LoadPrgFuncTable(g_prgFuncTable);
  DialogPrgFuncList list;
  list.SetTitleText(QStringLiteral("Fn 1 button"));
  // Function 72 lies in Light Path under Set. It remains the chosen value, and stays in the title,
  // while the filters below hide and show its row.
  list.iSelectedValue = 72;
  list.sCategory = list.sSubCategory = QStringLiteral("-----");
  list.RebuildRows(-1);
  Open(list, 4200);
  EXPECT_EQ(list.titleText, QStringLiteral("Fn 1 button : PATH RIGHT"));
  QTest::mouseClick(list.findChild<CustomPushButton*>(QStringLiteral("subItem1")), Qt::LeftButton);
  // The row is looked up by its text because its place depends on the table. indexOf gives -1 when
  // it is missing, which must not reach ChooseShared.
  const int lightPath = int(shared.list.texts.indexOf(QStringLiteral("Light Path")));
  ASSERT_GE(lightPath, 0);
  ChooseShared(lightPath);
  EXPECT_EQ(list.sCategory, QStringLiteral("Light Path"));
  EXPECT_EQ(list.sSubCategory, QStringLiteral("-----"));
  EXPECT_EQ(list.values.first().toInt(), 70);
  QTest::mouseClick(list.findChild<CustomPushButton*>(QStringLiteral("subItem3")), Qt::LeftButton);
  EXPECT_EQ(shared.list.texts, (QStringList{"Set", "Toggle"}));
  ChooseShared(1);
  // Within Light Path 70 is the first function and 75 the first toggle, so the first row shows
  // which of the two filters is in force.
  EXPECT_EQ(list.values.first().toInt(), 75);
  EXPECT_FALSE(list.design.find("Button1")->isEnabled()) << "72 is not a toggle";
  // A category chosen again resets the sub-category.
  QTest::mouseClick(list.findChild<CustomPushButton*>(QStringLiteral("subItem1")), Qt::LeftButton);
  ChooseShared(lightPath);
  EXPECT_EQ(list.sSubCategory, QStringLiteral("-----"));
  EXPECT_EQ(list.titleText, QStringLiteral("Fn 1 button : PATH RIGHT"));
  list.scrollArea->ensureWidgetVisible(list.design.find("ListItem0"));
  Click(list.design.find("ListItem0"));
  // Takes the checked row over as the selected value; the title then follows from it.
  list.UpdateSelection();
  EXPECT_EQ(list.iSelectedValue, 70);
  EXPECT_TRUE(list.titleText.startsWith(QStringLiteral("Fn 1 button : PATH"))) << list.titleText.toStdString();
  Click(list.design.find("subItem2"));
  EXPECT_EQ(list.sCategory, QStringLiteral("-----"));
}

TEST_F(FilteredLists, ACustomButtonListLeavesMarkedFunctionsOut) {
  g_iBodyModel = 0;
  LoadPrgFuncTable(g_prgFuncTable);
  DialogPrgFuncList list;
  // Must be set before RebuildRows, which decides on the rows. The category choices have to follow
  // the same rule, or they would offer Correction Collar with nothing behind it.
  list.bExcludeMarked = true;
  list.sCategory = list.sSubCategory = QStringLiteral("-----");
  list.RebuildRows(-1);
  Open(list, 0);
  QList<int> values;
  for (const QVariant& v : list.values) values << v.toInt();
  EXPECT_FALSE(values.contains(10));
  EXPECT_FALSE(values.contains(180));
  const auto* cats = list.findChild<CustomPushButton*>(QStringLiteral("subItem1"));
  ASSERT_NE(cats, nullptr);
  EXPECT_FALSE(cats->itemTexts.contains(QStringLiteral("Correction Collar")));
  EXPECT_EQ(cats->currentIndex, -1) << "no filter shows no entry";
}

TEST_F(FilteredLists, PrgFuncFilterDialogClearSelectsNoCategoryAndOkKeepsTheListUnfiltered) {
  g_iScreenType = 2;
  g_iBodyModel = 0;
  LoadPrgFuncTable(g_prgFuncTable);
  DialogPrgFuncList list;
  // The list starts out filtered, so that the test can see the filter dialog take over both values
  // when it opens.
  list.sCategory = QStringLiteral("Light Path");
  list.sSubCategory = QStringLiteral("Toggle");
  list.RebuildRows(-1);
  Open(list, 0);
  Click(list.design.find("RefineButton"));
  auto* filter = qobject_cast<DialogPrgFuncRefine*>(list.FilterDialog());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->CategoryText(), QStringLiteral("Light Path"));
  EXPECT_EQ(filter->SubCategoryText(), QStringLiteral("Toggle"));
  Click(filter->design.find("subItem2"));
  EXPECT_TRUE(filter->CategoryText().isEmpty());
  Click(filter->design.find("Button1"));
  QCoreApplication::processEvents();
  // Clearing leaves an empty string here, not the dashes the side panel writes. The list has to
  // treat both as no filter.
  EXPECT_TRUE(list.sCategory.isEmpty());
  EXPECT_EQ(list.values.first().toInt(), 10) << "every function again";
}

}  // namespace
