// The pages that arrange the pads' buttons: the grids and slots of the two
// pads, the order and availability of the tiles, the place, swap and delete
// rules, and the pages driven through their real tiles, cells and prompt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "DesignCustom.h"
#include "DialogEdit.h"
#include "FormCustomize.h"
#include "HomeMetrics.h"
#include "ListSettings.h"
#include "PadHost.h"
#include "PadLayouts.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SharedPopups.h"

using namespace customize;

namespace {

// The same number 32 means column 3, row 2 on the home pad but column 2, row 3 on the stage pad,
// so an index must be split with the pad that made it. A function's layout slot is its code less
// 5: code 5 gives slot 0 and code 72 gives 67. Clear Locus takes slot 68, one past that range.
TEST(CustomizeRules, GridIndexesBelongToTheirPad) {
  EXPECT_EQ(CellIndex(Pad::Home, 3, 2), 32);
  EXPECT_EQ(CellIndex(Pad::Stage, 2, 3), 32);
  int c = 0, r = 0;
  SplitCellIndex(Pad::Home, 32, c, r);
  EXPECT_EQ(std::make_pair(c, r), std::make_pair(3, 2));
  SplitCellIndex(Pad::Stage, 32, c, r);
  EXPECT_EQ(std::make_pair(c, r), std::make_pair(2, 3));
  EXPECT_EQ(LayoutSlot(Pad::Stage, kClearLocus), 68);
  EXPECT_EQ(LayoutSlot(Pad::Home, kClearLocus), -1) << "Clear Locus is the stage page's only";
  EXPECT_EQ(LayoutSlot(Pad::Home, 5), 0);
  EXPECT_EQ(LayoutSlot(Pad::Home, 72), 67);
  // The column count is the 68 home functions divided by the rows and rounded up: 68 / 5 = 13.6
  // gives 14, while 68 / 4 = 17 and 68 / 2 = 34 come out even.
  const std::pair<int, int> columns[] = {{5, 14}, {4, 17}, {2, 34}};
  for (auto [rows, expected] : columns) EXPECT_EQ(HomeColumns(rows), expected) << rows << " rows";
}

// Codes run from 5 to 72, but 71 and 72 are moved in behind 24. That is why the last home tile is
// 70 and not 72, and why the stage list, one longer, ends with Clear Locus.
TEST(CustomizeRules, TheSourceOrderPutsTheLedIlluminatorAfterTheFibreLight) {
  const QList<int> home = SourceCodes(Pad::Home);
  ASSERT_EQ(home.size(), 68);
  const int at24 = int(home.indexOf(24));
  EXPECT_EQ(home.mid(at24, 4), (QList<int>{24, 71, 72, 25}));
  EXPECT_EQ(home.first(), 5);
  EXPECT_EQ(home.last(), 70);
  const QList<int> stage = SourceCodes(Pad::Stage);
  ASSERT_EQ(stage.size(), 69);
  EXPECT_EQ(stage.last(), kClearLocus);
  // Codes missing from the list stay where they are.
  EXPECT_EQ(OrderSourceCodes({71, 5, 24}), (QList<int>{5, 24, 71}));
}

TEST(CustomizeRules, TilesAreOfferedForWhatTheBodyHas) {
  Availability a;
  a.accessoryMask = ACC_NOSEPIECE | ACC_DIA_LAMP | ACC_XYSTAGE;
  struct Case {
    int code;
    bool expected;
  };
  // The mask holds three accessories, so codes that depend on another one are refused, such as 16,
  // the DIA shutter, although the DIA lamp itself is present. Code 999 stands for a code without a
  // rule, which is offered.
  const Case cases[] = {{5, true}, {6, false}, {17, true}, {18, true}, {16, false}, {19, false},
                        {30, false}, {33, false}, {1005, true}, {71, false}, {999, true}};
  for (const Case& c : cases) EXPECT_EQ(SourceAvailable(c.code, a), c.expected) << c.code;
  // Offline there is no body to ask, so code 30, refused a moment ago for want of its accessory,
  // is now offered.
  a.offline = true;
  EXPECT_TRUE(SourceAvailable(30, a));
  // Function buttons only on a Ka7-E with a function stored.
  a.programFunction[0] = 12;
  // With these two functions stored, 33 and 44 are offered and their neighbour 34 is not. Offline
  // is still set here, so being offline does not by itself offer a function button.
  a.userFunction[3] = 7;
  EXPECT_TRUE(SourceAvailable(33, a));
  EXPECT_TRUE(SourceAvailable(44, a));
  EXPECT_FALSE(SourceAvailable(34, a));
  a.bodyModel = 1;
  EXPECT_FALSE(SourceAvailable(33, a));
  EXPECT_FALSE(SourceAvailable(44, a));
}

TEST(CustomizeRules, NamesRefuseTheCommaAndATwentyFirstCharacter) {
  const std::pair<const char*, bool> cases[] = {
      {"Live GFP", true},       {"a=b; \"c\" @d [e] \\f", true}, {"12345678901234567890", true},
      {"123456789012345678901", false}, {"one,two", false}, {"", false}, {"tab\there", false}};
  for (auto [name, ok] : cases) EXPECT_EQ(IsValidSetName(QString::fromLatin1(name)), ok) << name;
  // The commas go before the cut to 20 characters: the text without them has 22 letters, and the
  // last two, "ix", fall off. Cutting first would leave a shorter name.
  EXPECT_EQ(SanitizedSetName(QStringLiteral("one,two,three,four,five,six")), QStringLiteral("onetwothreefourfives"));
}

// The names carry characters with a meaning of their own in an ini file (=, ;, #, @, quotes, a
// backslash) and spaces at both ends, so a missing escape on either the writing or the reading
// side shows up as a changed name.
TEST(CustomizeRules, SetNamesComeBackFromTheSettingsFileAsTheyWereWritten) {
  const AppConfig saved = g_appConfig;
  const int exec = ExecType;
  ExecType = kExecUnlimited;  // a start mode that keeps the pads' layouts
  QTemporaryDir dir;
  const QString ini = dir.path() + QStringLiteral("/names.ini");
  const QStringList names{QStringLiteral("a=b; \"c\" @d [e] \\f"), QStringLiteral("@Variant(x)"),
                          QStringLiteral(" lead and trail "), QStringLiteral("#hash ;semi")};
  g_appConfig.remoconLayouts.clear();
  for (const QString& name : names) {
    ASSERT_TRUE(IsValidSetName(name)) << name.toStdString();
    g_appConfig.remoconLayouts.append(PadLayout{kPadFormHome, name, QList<int>(68, 11)});
  }
  g_appConfig.remoconButton = QList<int>(68, 0);
  g_appConfig.xyzButton = QList<int>(69, 0);
  SaveButtonSettings(ini);
  // Emptied between saving and loading, so the sets compared below can only have come from the
  // file.
  g_appConfig.remoconLayouts.clear();
  LoadButtonSettings(ini);
  ASSERT_EQ(g_appConfig.remoconLayouts.size(), names.size());
  for (int i = 0; i < names.size(); ++i) {
    EXPECT_EQ(g_appConfig.remoconLayouts[i].name, names[i]);
    // Slot 67 is the last of the 68. QList::value gives 0 for an index past the end, so a list
    // that came back short fails the comparison instead of stopping the program.
    EXPECT_EQ(g_appConfig.remoconLayouts[i].list.value(67), 11);
  }
  g_appConfig = saved;
  ExecType = exec;
}

// ---- the editor's rules ----

class EditorTest : public ::testing::Test {
 protected:
  // The layout is indexed by slot and holds grid indexes, with 0 for a function that is not on the
  // grid. So layout[11] = 11 is slot 11 (code 16) placed in cell 11, and layout[0] = 12 is code 5
  // placed in cell 12.
  void SetUp() override {
    e.pad = Pad::Home;
    e.rows = 5;
    e.columns = 14;
    e.sourceCodes = SourceCodes(Pad::Home);
    QList<int> layout(68, 0);
    layout[16 - 5] = 11;  // DIA shutter in column 1, row 1
    layout[5 - 5] = 12;   // nosepiece below it
    e.Reset(layout);
  }
  LayoutEditor e;
};

TEST_F(EditorTest, PickingATileAndACellInEitherOrderPlacesTheFunction) {
  EXPECT_EQ(e.SourceClicked(7), LayoutEditor::Step::Refresh);
  EXPECT_EQ(e.DestClicked(21), LayoutEditor::Step::StartSet);
  // A placement takes three steps: the second click returns StartSet, CommitSet begins the flight,
  // and FinishAnimation ends it and lets taps in again. The page's time line drives the last step;
  // here the test calls it directly.
  e.CommitSet();
  EXPECT_TRUE(e.Animating());
  EXPECT_EQ(e.SourceClicked(8), LayoutEditor::Step::Ignored) << "no taps while the tile flies";
  e.FinishAnimation();
  EXPECT_EQ(e.SlotValue(7), 21);
  // Cell first, then the tile.
  EXPECT_EQ(e.DestClicked(22), LayoutEditor::Step::Refresh);
  EXPECT_EQ(e.SourceClicked(8), LayoutEditor::Step::StartSet);
  e.CommitSet();
  e.FinishAnimation();
  EXPECT_EQ(e.SlotValue(8), 22);
  // The same tile twice un-picks it; the same cell twice unselects it.
  e.SourceClicked(9);
  e.SourceClicked(9);
  EXPECT_EQ(e.picked, 0);
  e.DestClicked(23);
  e.DestClicked(23);
  EXPECT_EQ(e.selected, 0);
}

// Code 5 goes from cell 12 to 11 and code 16 from cell 11 to 0. A cell holds one function and a
// function sits in one cell, so both the old occupant and the old cell have to be cleared.
TEST_F(EditorTest, PlacingIntoAnOccupiedCellSendsTheOccupantBackAndMovesAPlacedFunction) {
  // The nosepiece onto the DIA shutter's cell: the shutter leaves the grid,
  // the nosepiece's old cell empties.
  e.SourceClicked(5);
  e.DestClicked(11);
  e.CommitSet();
  e.FinishAnimation();
  EXPECT_EQ(e.SlotValue(5), 11);
  EXPECT_EQ(e.SlotValue(16), 0);
  EXPECT_FALSE(e.IsPlaced(16));
  EXPECT_EQ(e.CodeAt(12), 0);
}

TEST_F(EditorTest, TwoCellsSwapAlsoWithAnEmptyOne) {
  int from = 0;
  e.DestClicked(11);
  // The second click on another cell starts the swap and reports the first cell through the
  // pointer, which gives the flight its starting point. Unlike a placement there is no commit: the
  // slots have already changed places before FinishAnimation, as the next checks show.
  EXPECT_EQ(e.DestClicked(12, &from), LayoutEditor::Step::StartSwap);
  EXPECT_EQ(from, 11);
  EXPECT_EQ(e.SlotValue(16), 12);
  EXPECT_EQ(e.SlotValue(5), 11);
  e.FinishAnimation();
  e.DestClicked(11);
  // Cell 35 is empty, so the swap amounts to a move: code 5, in cell 11 since the first swap, goes
  // to 35 and cell 11 is left with code 0.
  e.DestClicked(35);
  e.FinishAnimation();
  EXPECT_EQ(e.SlotValue(5), 35) << "into the empty cell";
  EXPECT_EQ(e.CodeAt(11), 0);
}

TEST_F(EditorTest, TheDeleteTileEmptiesACellAndTheDeleteModeDeletesOnlyTheMarkedOnes) {
  e.SourceClicked(kDeleteTile);
  // Outside the delete mode the delete tile is picked like a function, and the cell click answers
  // StartSet, so a single deletion runs through the same flight as a placement.
  EXPECT_EQ(e.DestClicked(11), LayoutEditor::Step::StartSet);
  e.CommitSet();
  e.FinishAnimation();
  EXPECT_EQ(e.SlotValue(16), 0);
  // On an empty cell the flight changes nothing.
  e.SourceClicked(kDeleteTile);
  e.DestClicked(45);
  e.CommitSet();
  e.FinishAnimation();
  EXPECT_EQ(e.SlotValue(5), 12);

  e.SetSlot(16, 11);
  e.SetSlot(7, 13);
  EXPECT_FALSE(e.EnterDeleteMode(45)) << "a long press on an empty cell does nothing";
  // The long press that enters the mode also marks the pressed cell, which is why 11 is already in
  // the selection when 12 joins it below.
  EXPECT_TRUE(e.EnterDeleteMode(11));
  EXPECT_EQ(e.DestClicked(45), LayoutEditor::Step::Ignored) << "empty cells cannot be marked";
  e.DestClicked(13);
  e.DestClicked(13);  // unmarked again
  e.DestClicked(12);
  EXPECT_EQ(e.deleteSelection, (QList<int>{11, 12}));
  EXPECT_EQ(e.SourceClicked(7), LayoutEditor::Step::Ignored);
  // In the delete mode this tap acts at once, without a cell click or a flight: it empties the
  // marked cells 11 and 12 and ends the mode. Code 7 in cell 13 was marked and unmarked again, so
  // it stays.
  e.SourceClicked(kDeleteTile);
  EXPECT_FALSE(e.deleteMode);
  EXPECT_EQ(e.SlotValue(16), 0);
  EXPECT_EQ(e.SlotValue(5), 0);
  EXPECT_EQ(e.SlotValue(7), 13);
  // Leaving without the delete tile deletes nothing.
  e.EnterDeleteMode(13);
  e.LeaveDeleteMode();
  EXPECT_EQ(e.SlotValue(7), 13);
}

// ---- the pages ----

class FakeWindow : public PadHost, public SharedPopupHost {
 public:
  FakeWindow() { edit.setAttribute(Qt::WA_DontShowOnScreen); }
  DialogEdit edit;
  QStringList asked;
  int answer = 0x4000;
  QList<std::pair<int, int>> transitions;
  DialogBase* GetSubDialog(int code) const override {
    return code == 111 ? const_cast<DialogEdit*>(&edit) : nullptr;
  }
  // Preparing resets the shared prompt before handing it out, while GetSubDialog returns it as it
  // is. Tests that open the prompt more than once depend on this difference.
  DialogBase* PrepareSubDialog(int code) override {
    if (code != 111) return nullptr;
    ResetSharedPopup(&edit);
    return &edit;
  }
  void Transition(int formId, int from) override { transitions.append({formId, from}); }
  int ShowMessage(const QString& text, int) override {
    asked << text;
    return answer;
  }
  void ShowMessageModeless(const QString&, int, FormRemoconBase*) override {}
  bool OpenPopup(int, FormRemoconBase*) override { return false; }
  void ClosePopups() override {}
  bool IsLinkBusy() const override { return false; }
  void ControlCamera(int) override {}
  void ReturnToCameraUnit() override {}
};

// All mask bits are set by default, so each accessory counts as fitted until a test narrows the
// mask.
class Link : public ActiveLinkView {
 public:
  uint64_t mask = ~uint64_t(0);
  uint64_t AccessoryMask() const override { return mask; }
  bool FirmwareAtLeast(const QString&) const override { return true; }
  uint8_t StatusByte(int, int) const override { return 0; }
};

// The events go to the form, at the widget's centre in form coordinates, so the page's own mouse
// handlers find the tile as they would for a real tap. A failed ASSERT here leaves just this
// helper; the test goes on.
void Tap(QWidget* form, const QWidget* w) {
  ASSERT_NE(w, nullptr);
  const QPoint at = w->mapTo(form, w->rect().center());
  QTest::mousePress(form, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(form, Qt::LeftButton, Qt::NoModifier, at);
}

// Runs the flight to its end.
void Land(FormCustomizeBase& page) {
  // qWait runs the event loop, which the time line needs to advance. The wait ends after about a
  // second (200 times 5 ms) even if the flight is still going, so a stuck flight shows as a failed
  // check and not as a hang.
  for (int i = 0; i < 200 && page.Animating(); ++i) QTest::qWait(5);
}

// The pages read global settings, so the fixture pins scale, screen type and body model to get the
// same geometry in each test, and puts the saved values back afterwards.
class CustomizePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_appConfig;
    model_ = g_iBodyModel;
    scale_ = UiScale;
    screen_ = g_iScreenType;
    UiScale = 1.0f;
    g_iScreenType = 0;
    g_iBodyModel = 0;
    pads::UseScreenTypeMetrics(0);
    SetActiveLinkView(&link);
    SetPadHost(&window);
    SetSharedPopupHost(&window);
    g_appConfig.remoconButton = QList<int>(68, 0);
    g_appConfig.remoconButton[16 - 5] = 11;
    g_appConfig.remoconLayouts.clear();
    g_appConfig.xyzLayouts.clear();
  }
  void TearDown() override {
    // The hosts and the link view are members of this fixture, so the global pointers to them are
    // cleared before the members are destroyed.
    SetSharedPopupHost(nullptr);
    SetPadHost(nullptr);
    SetActiveLinkView(nullptr);
    g_appConfig = saved_;
    g_iBodyModel = model_;
    UiScale = scale_;
    g_iScreenType = screen_;
  }
  FakeWindow window;
  Link link;

 private:
  AppConfig saved_;
  int model_ = 0;
  float scale_ = 1.0f;
  int screen_ = 0;
};

// Follows one edit from start to end: place, mark for deletion, change one's mind, name, save.
// Each stage relies on the state the one before it left, so the order of the blocks matters.
TEST_F(CustomizePageTest, TheHomePageArrangesThroughItsTilesAndSavesUnderAName) {
  FormCustomize page;
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.resize(1024, 695);
  page.show();
  page.customSetIndex = -1;
  page.Enter(0);
  EXPECT_FALSE(page.manage.find(QStringLiteral("XYZButton"))->isEnabled()) << "entered from the home pad";
  ASSERT_NE(page.Cell(1, 1), nullptr);
  EXPECT_EQ(page.Cell(14, 5) != nullptr, true) << "five rows, fourteen columns";
  EXPECT_TRUE(page.SourceTile(16)->checkMark) << "the DIA shutter is placed";

  // The nosepiece tile, then the cell in column 2, row 3.
  Tap(&page, page.SourceTile(5));
  EXPECT_TRUE(page.SourceTile(5)->checked);
  Tap(&page, page.Cell(2, 3));
  // The flight must land before the next step, because the editor ignores taps while a tile is in
  // the air.
  Land(page);
  EXPECT_EQ(page.editor.SlotValue(5), 23);
  EXPECT_TRUE(page.SourceTile(5)->checkMark);
  EXPECT_FALSE(page.Cell(2, 3)->imageName.isEmpty());

  // A long press on it: the delete-selection mode; the done button reads Back.
  page.TapAndHoldAt(page.Cell(2, 3)->mapToGlobal(page.Cell(2, 3)->rect().center()));
  EXPECT_TRUE(page.editor.deleteMode);
  EXPECT_TRUE(page.Cell(2, 3)->deleteMark);
  EXPECT_FALSE(page.SourceTile(7)->isEnabled());
  EXPECT_EQ(page.manage.find(QStringLiteral("HomeButton"))->GetText(), QStringLiteral("Back"));
  // A long press on the delete tile asks "Clear all?": Cancel keeps everything.
  window.answer = 0x400000;
  page.TapAndHoldAt(page.SourceTile(kDeleteTile)->mapToGlobal(QPoint(5, 5)));
  ASSERT_EQ(window.asked, QStringList{QStringLiteral("Clear all?")});
  EXPECT_EQ(page.editor.SlotValue(16), 11);
  // The done button leaves the mode and deletes nothing; no form switch.
  Tap(&page, page.manage.find(QStringLiteral("HomeButton")));
  EXPECT_FALSE(page.editor.deleteMode);
  EXPECT_EQ(page.editor.SlotValue(5), 23);
  EXPECT_TRUE(window.transitions.isEmpty());

  // Done now opens the save prompt: Save waits for a name, refuses a comma.
  Tap(&page, page.manage.find(QStringLiteral("HomeButton")));
  ASSERT_TRUE(window.edit.isVisible());
  EXPECT_TRUE(page.manage.find(QStringLiteral("Ghost"))->isVisible());
  EXPECT_FALSE(window.edit.design.find(QStringLiteral("Button1"))->isEnabled());
  QTest::keyClicks(window.edit.lineEditor, QStringLiteral("Lab, day 1 - phase contrast"));
  // The comma is refused as it is typed and typing stops having an effect at 20 characters, so the
  // field holds exactly "Lab day 1 - phase co".
  EXPECT_EQ(window.edit.lineEditor->text(), QStringLiteral("Lab day 1 - phase co"));
  EXPECT_TRUE(window.edit.design.find(QStringLiteral("Button1"))->isEnabled());
  // The spy is made before the tap because it records just the signals sent after it exists.
  QSignalSpy saved(&page, &FormCustomizeBase::notificationSave);
  Tap(&window.edit, window.edit.design.find(QStringLiteral("Button1")));
  ASSERT_EQ(saved.count(), 1);
  EXPECT_EQ(saved[0][0].toString(), QStringLiteral("Lab day 1 - phase co"));
  EXPECT_TRUE(saved[0][1].toBool());
  ASSERT_EQ(window.transitions.size(), 1);
  EXPECT_EQ(window.transitions[0], std::make_pair(0, -1)) << "back to the home pad";
  QList<int> layout;
  page.TakeLayout(layout);
  ASSERT_EQ(layout.size(), 68);
  EXPECT_EQ(layout[0], 23);
}

TEST_F(CustomizePageTest, ClearAllOnYesAndCancelLeavesWithoutSaving) {
  FormCustomize page;
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.resize(1024, 695);
  page.show();
  page.Enter(0);
  page.TapAndHoldAt(page.Cell(1, 1)->mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(page.editor.deleteMode);
  window.answer = 0x4000;
  page.TapAndHoldAt(page.SourceTile(kDeleteTile)->mapToGlobal(QPoint(5, 5)));
  EXPECT_EQ(page.editor.SlotValue(16), 0);
  EXPECT_TRUE(page.editor.deleteMode) << "the mode stays on";
  // A tap beside the prompt closes it and stays; Cancel leaves without a name.
  Tap(&page, page.manage.find(QStringLiteral("HomeButton")));
  // Two taps are needed: the first leaves the delete mode, which a clear-all keeps on, and the
  // second opens the prompt.
  Tap(&page, page.manage.find(QStringLiteral("HomeButton")));
  ASSERT_TRUE(window.edit.isVisible());
  Tap(&page, page.manage.find(QStringLiteral("Ghost")));
  EXPECT_FALSE(window.edit.isVisible());
  EXPECT_TRUE(window.transitions.isEmpty());
  Tap(&page, page.manage.find(QStringLiteral("HomeButton")));
  QSignalSpy saved(&page, &FormCustomizeBase::notificationSave);
  Tap(&window.edit, window.edit.design.find(QStringLiteral("Button0")));
  ASSERT_EQ(saved.count(), 1);
  // Cancel also sends the notification, with the flag false and an empty name, and the page still
  // switches form. Receivers must look at the flag before using the name.
  EXPECT_FALSE(saved[0][1].toBool());
  EXPECT_TRUE(saved[0][0].toString().isEmpty());
  EXPECT_EQ(window.transitions.size(), 1);
}

TEST_F(CustomizePageTest, TheStagePageEditsItsColumnAndItsSet) {
  g_appConfig.xyzLayouts.append(PadLayout{kPadFormXyz, QStringLiteral("Focus"), QList<int>(69, 0)});
  g_appConfig.xyzLayouts[0].list[68] = 11;  // Clear Locus at column 1, row 1
  link.mask = ACC_NOSEPIECE;                  // no stage axis
  FormXyzCustomize page;
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.resize(1024, 695);
  page.show();
  page.customSetIndex = 0;
  page.Enter(1000);
  EXPECT_FALSE(page.manage.find(QStringLiteral("HomeButton"))->isEnabled()) << "entered from the stage page";
  EXPECT_EQ(page.manage.find(QStringLiteral("DestLabel"))->GetText(), QStringLiteral("Live Icons"));
  // The tile of a missing accessory is disabled in the source area, but a function already placed
  // keeps its cell and icon and can still be swapped, as the next steps show.
  EXPECT_FALSE(page.SourceTile(kClearLocus)->isEnabled()) << "no stage axis, no Clear Locus";
  EXPECT_FALSE(page.Cell(1, 1)->imageName.isEmpty());
  // Swap the first cell with the second column's.
  Tap(&page, page.Cell(1, 1));
  Tap(&page, page.Cell(2, 1));
  Land(page);
  // On the stage pad the tens digit is the row, so column 2, row 1 is 12. The swap works with an
  // empty second cell here too.
  EXPECT_EQ(page.editor.SlotValue(kClearLocus), 12);
  // The prompt offers the set's name; Save returns to the stage page.
  Tap(&page, page.manage.find(QStringLiteral("XYZButton")));
  ASSERT_TRUE(window.edit.isVisible());
  EXPECT_EQ(window.edit.lineEditor->text(), QStringLiteral("Focus"));
  EXPECT_EQ(window.edit.titleText, QStringLiteral("Save Display (Live)"));
  Tap(&window.edit, window.edit.design.find(QStringLiteral("Button1")));
  ASSERT_EQ(window.transitions.size(), 1);
  EXPECT_EQ(window.transitions[0].first, 1000);
}

}  // namespace
