// The mode editor popup on the offscreen platform: the rows it shows and
// where, the choice list and the text entry it borrows from the main window,
// the cover that closes them, the Current and Clear all buttons, and the
// name check.
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "CustomControls.h"
#include "DialogMode.h"
#include "LanguageTable.h"
#include "TapDesign.h"
#include "ModeEditorFixture.h"

using modestest::Bit;
using modestest::ModeEditorTest;

namespace {

// Each test edits the same stored tablet mode in a fresh dialog. Items are reached by their code,
// as subItem and subLabel names, and values go from the stored record into the items when the
// dialog is laid out. They come back only through CollectTabletMode, so the tests can tell an
// edited item from a changed record.
class DialogModeTest : public ModeEditorTest {
 protected:
  void SetUp() override {
    ModeEditorTest::SetUp();
    g_sMetaData.iPosRange[kRangeNosepiece][0] = 1;
    // Positions 1 to 6 and the leading dash entry make seven choices, so the row number in the
    // choice list equals the position.
    g_sMetaData.iPosRange[kRangeNosepiece][1] = 6;
    g_sMetaData.iPosRange[kRangeCondenser][1] = 3;
    Names(kNameCondenser, {"OPEN", "Ph1", "Ph2"});
    TabletModeEntry stored;
    stored.name = QStringLiteral("GFP");
    // The mask says which devices the mode covers, and only their rows are shown. These four bits
    // give items 4, 15, 16 and 18; the name row is there in addition.
    stored.check.uiDataUsageMask = Bit(3) | Bit(13) | Bit(26) | Bit(27);
    stored.check.iNosepiece = 2;
    stored.check.iDIALampSwitch = 1;
    stored.check.iDIALampPos = 35;
    stored.check.iFervoluxPos = 0;  // no ND position carries 0
    g_appConfig.tabletModes = {stored};
    // Created last, when the ranges, names and stored mode it shows are in place.
    dialog = std::make_unique<DialogMode>();
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    dialog->SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("Save")});
  }
  void TearDown() override {
    // The dialog borrows popups from the window of the base fixture, so it goes before that
    // fixture is taken down.
    dialog.reset();
    ModeEditorTest::TearDown();
  }
  // The index counts from 0 while the title counts from 1, and -1 stands for a new mode. Each call
  // loads the items again from the record, so calling it twice discards edits.
  void Open(bool tablet, int index) {
    dialog->SetTablet(tablet);
    dialog->Layout(index);
    dialog->show();
  }
  QWidget* Item(int code) const { return dialog->findChild<QWidget*>(QStringLiteral("subItem%1").arg(code)); }
  // Gives null if the item exists but is not a choice button, as for the name; Item finds it
  // whatever its type.
  CustomPushButton* Popup(int code) const {
    return dialog->findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(code));
  }
  DesignBase* Label(int code) const { return dialog->design.find(QStringLiteral("subLabel%1").arg(code)); }
  DesignBase* Cover() const { return dialog->design.find(QStringLiteral("Ghost")); }

  std::unique_ptr<DialogMode> dialog;
};

TEST_F(DialogModeTest, RowsOfCoveredDevicesOnlyStackedWithoutGaps) {
  Open(true, 0);
  EXPECT_EQ(dialog->titleText, "Save to Tablet (1)");
  // The labels take the first 180 pixels, then comes a margin of 16; the same margin is left on
  // the right.
  const int x0 = 16 + 180;
  const int width = dialog->contentWidget->width() - 16 - x0;
  // Row n of the shown rows sits at 38 * n + 3; the buttons above them.
  struct Row {
    // Item 15 follows item 4 directly: as the third row it sits at 38 * 3 + 3 = 117. If hidden
    // rows kept their place it would lie further down.
    int code, y;
  } rows[] = {{3, 41}, {4, 79}, {15, 117}, {16, 155}, {18, 193}};
  for (const Row& r : rows) {
    QWidget* item = Item(r.code);
    ASSERT_NE(item, nullptr) << r.code;
    EXPECT_TRUE(item->isVisible()) << r.code;
    EXPECT_EQ(item->geometry(), QRect(x0, r.y, width, 32)) << r.code;
    ASSERT_NE(Label(r.code), nullptr);
    EXPECT_TRUE(Label(r.code)->isVisible());
    EXPECT_EQ(Label(r.code)->geometry(), QRect(0, r.y, 180, 32)) << r.code;
  }
  // The two buttons share one row. Each is 4 pixels narrower than half the width, which leaves the
  // gap between them.
  EXPECT_EQ(Item(1)->geometry(), QRect(x0, 3, width / 2 - 4, 32));
  EXPECT_EQ(Item(2)->geometry(), QRect(x0 + width / 2, 3, width / 2 - 4, 32));
  for (int code : {5, 6, 13, 14, 17, 19, 35, 44}) {
    EXPECT_FALSE(Item(code)->isVisible()) << code;
    EXPECT_FALSE(Label(code)->isVisible()) << code;
  }
  // Six rows are counted, the buttons and five items, giving 228. The content is never lower than
  // the visible area.
  EXPECT_EQ(dialog->contentWidget->height(), std::max(dialog->contentRect.height(), 38 * 6));
  // The stored values: a value that no choice carries shows none.
  EXPECT_EQ(Popup(4)->text(), Popup(4)->itemTexts[2]);
  EXPECT_TRUE(Popup(4)->text().startsWith("2:"));
  EXPECT_EQ(Popup(15)->text(), "ON");
  EXPECT_EQ(GetItemText(dialog.get(), 16), "35");
  EXPECT_EQ(GetItemText(dialog.get(), 3), "GFP");
  // The stored 0 matches no choice, so the item reads -1 instead of falling back to the first
  // entry.
  EXPECT_EQ(GetItemValue(dialog.get(), 18), -1);
  // The scaled layout.
  UiScale = 1.5f;
  Open(true, 0);
  // At scale 1.5 the margin is 24 and the label 270. The row step 38 becomes 57 and the offset 3
  // becomes 4.5, cut to 4.
  EXPECT_EQ(Item(3)->geometry().topLeft(), QPoint(24 + 270, 57 + 4));
  EXPECT_EQ(Item(3)->height(), 48);
}

TEST_F(DialogModeTest, MicroscopeModeWithExchangedShuttersAndAnOldBody) {
  link.firmwareV110 = false;
  // The turrets are exchanged: turret 1 holds the DIA shutter and turret 2 the EPI shutter. Labels
  // and row order must follow the shutter, while the values stay with the turret: item 13 shows
  // iShutterA, 1 for Open, and item 14 shows iShutterB, 0 for Close.
  g_sDedicated.iShutterTurret1 = 2;
  g_sDedicated.iShutterTurret2 = 1;
  g_sMode.sEntry[1].sName = QStringLiteral("Ph");
  g_sMode.sEntry[1].uiDataUsageMask = Bit(10) | Bit(11) | Bit(14);
  g_sMode.sEntry[1].iShutterA = 1;
  g_sMode.sEntry[1].iShutterB = 0;
  Open(false, 1);
  EXPECT_EQ(dialog->titleText, "Save to Microscope (2)");
  EXPECT_EQ(Label(13)->GetText(), "DIA Shutter");
  EXPECT_EQ(Label(14)->GetText(), "EPI Shutter");
  EXPECT_LT(Item(14)->y(), Item(13)->y()) << "EPI above DIA";
  EXPECT_EQ(Popup(13)->text(), "Open");
  EXPECT_EQ(Popup(14)->text(), "Close");
  // The X-TUVA row is shown, greyed and not changeable: the body keeps no such value.
  EXPECT_TRUE(Item(17)->isVisible());
  EXPECT_FALSE(Item(17)->isEnabled());
  EXPECT_EQ(Label(17)->textColor, QColor(255, 255, 255, 77));
  EXPECT_EQ(Label(13)->textColor, QColor(255, 255, 255));
  EXPECT_EQ(Popup(17)->text(), "-----");
  auto* name = dialog->findChild<CustomEditButton*>(QStringLiteral("subItem3"));
  ASSERT_NE(name, nullptr);
  auto* validator = qobject_cast<const QRegularExpressionValidator*>(name->validator);
  ASSERT_NE(validator, nullptr);
  // The old body takes names of up to 4 characters; the tablet entry tested further down allows
  // 14.
  EXPECT_EQ(validator->regularExpression().pattern(), "[-+/*%&(). 0-9a-zA-Z]{0,4}");
  // No shutter on turret 1: its row goes.
  g_sDedicated.iShutterTurret1 = 0;
  Open(false, 1);
  EXPECT_FALSE(Item(13)->isVisible());
  EXPECT_EQ(Label(13)->GetText(), "Shutter 1");
}

TEST_F(DialogModeTest, AChoiceInTheSharedListChangesTheItemOnlyOnOk) {
  Open(true, 0);
  QSignalSpy opened(dialog.get(), &DialogMode::subDialogOpened);
  // Calls the handler with the item code directly, as a tap on the nosepiece item would.
  dialog->buttonClicked(4);
  DialogList& list = window.list;
  ASSERT_TRUE(list.isVisible());
  EXPECT_TRUE(Cover()->isVisible());
  EXPECT_EQ(list.titleText, "Nosepiece");
  EXPECT_EQ(list.texts, Popup(4)->itemTexts);
  // The stored position 2 is preselected, and exactly one row may be checked, since OK takes over
  // the checked one.
  EXPECT_EQ(list.checked.indexOf(true), 2);
  EXPECT_EQ(list.checked.count(true), 1);
  EXPECT_EQ(list.buttonTexts, (QStringList{"Cancel", "OK"}));
  EXPECT_EQ(list.rowDesignCode, 0x2020500000000100ULL);
  EXPECT_EQ(list.pos(), dialog->pos());
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], (QVariantList{true, 82}));
  // OK takes the checked row.
  list.SetCheckedOnly(5);
  // Button 1 is OK and button 0 is Cancel, both in the shared list and in the text entry.
  list.SetPressedPopupButton(1);
  EXPECT_EQ(GetItemValue(dialog.get(), 4), 5);
  EXPECT_FALSE(list.isVisible());
  EXPECT_FALSE(Cover()->isVisible());
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1], (QVariantList{false, -1}));
  // Cancel leaves it.
  dialog->buttonClicked(4);
  EXPECT_EQ(list.checked.indexOf(true), 5);
  list.SetCheckedOnly(1);
  list.SetPressedPopupButton(0);
  EXPECT_EQ(GetItemValue(dialog.get(), 4), 5);
  // The record changes only when the opener collects.
  EXPECT_EQ(g_appConfig.tabletModes[0].check.iNosepiece, 2);
  // Collecting builds the entry from the items and returns it; the stored mode above still holds
  // 2.
  EXPECT_EQ(dialog->CollectTabletMode().check.iNosepiece, 5);
  // An item whose value no row carries: no checked row, and OK changes nothing.
  dialog->buttonClicked(18);
  // With no row checked, OK must not fall back to a first row, or merely opening the list would
  // change the mode.
  EXPECT_EQ(list.checked.count(true), 0);
  list.SetPressedPopupButton(1);
  EXPECT_EQ(GetItemValue(dialog.get(), 18), -1);
}

TEST_F(DialogModeTest, NameAndIntensityInTheSharedTextEntry) {
  Open(true, 0);
  DialogEdit& edit = window.edit;
  dialog->buttonClicked(4);
  // The list from the line before is still open, so this also shows that opening one shared popup
  // closes the other.
  dialog->buttonClicked(3);
  EXPECT_FALSE(window.list.isVisible()) << "one popup at a time";
  ASSERT_TRUE(edit.isVisible());
  EXPECT_EQ(edit.titleText, "Name");
  EXPECT_EQ(edit.text, "GFP");
  EXPECT_EQ(edit.lineEditor->text(), "GFP");
  // The general limit of the entry is far wider than the name allows; the validator below is what
  // stops at 14 characters.
  EXPECT_EQ(edit.maxLength, 260);
  EXPECT_EQ(edit.editFontSize, 48);
  EXPECT_FALSE(edit.multiLine);
  auto* validator = qobject_cast<const QRegularExpressionValidator*>(edit.lineEditor->validator());
  ASSERT_NE(validator, nullptr);
  EXPECT_EQ(validator->regularExpression().pattern(), "[-+/*%&(). 0-9a-zA-Z]{0,14}");
  edit.lineEditor->setText(QStringLiteral("Live 2"));
  edit.SetPressedPopupButton(0);
  EXPECT_EQ(GetItemText(dialog.get(), 3), "GFP");
  dialog->buttonClicked(3);
  edit.lineEditor->setText(QStringLiteral("Live 2"));
  edit.SetPressedPopupButton(1);
  EXPECT_EQ(GetItemText(dialog.get(), 3), "Live 2");
  EXPECT_FALSE(edit.isVisible());
  EXPECT_FALSE(Cover()->isVisible());
  // The intensity: typed text only as the validator lets it through; empty stores -1.
  dialog->buttonClicked(16);
  validator = qobject_cast<const QRegularExpressionValidator*>(edit.lineEditor->validator());
  ASSERT_NE(validator, nullptr);
  EXPECT_EQ(validator->regularExpression().pattern(), "[1-9]?[0-9]|100");
  EXPECT_EQ(edit.titleText, "Intensity");
  edit.lineEditor->clear();
  // Real key presses are needed, because setText goes past the validator. 2 and 25 can still
  // become a valid number, but 250 cannot, so the last key is refused.
  QTest::keyClicks(edit.lineEditor, QStringLiteral("250"));
  EXPECT_EQ(edit.lineEditor->text(), "25");
  edit.lineEditor->clear();
  edit.SetPressedPopupButton(1);
  const TabletModeEntry collected = dialog->CollectTabletMode();
  // An emptied intensity is collected as -1, which keeps it apart from a real intensity of 0.
  EXPECT_EQ(collected.check.iDIALampPos, -1);
  EXPECT_EQ(collected.name, "Live 2");
}

// The name and the intensity entries say what they take: the validator
// refuses a key without a word (a 15th character, the 0 of 150).
TEST_F(DialogModeTest, TheEntriesSayWhatTheyTake) {
  struct Case {
    bool tablet;
    int item;
    QStringList notes;
  };
  const QString letters = QStringLiteral("Letters A-Z and a-z without accents, digits and blanks,");
  const QString signs = QStringLiteral("and these signs: % & ( ) * + - . /");
  const Case cases[] = {
      {true, 3, {QStringLiteral("Up to 14 characters."), letters, signs}},
      {false, 3, {QStringLiteral("Up to 4 characters."), letters, signs}},  // a body before V1.10
      {true, 16, {QStringLiteral("A whole number from 0 to 100.")}},
  };
  LanguageTable& languages = LanguageTable::instance();
  if (languages.Entries().empty()) languages.LoadLanguage(QString());
  // The notes are compared as English text, so the language is fixed first; the table is loaded
  // only if no earlier test has done so.
  languages.SetLanguage(QStringLiteral("English"));
  DialogEdit& edit = window.edit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // Only the microscope case runs with the old firmware, which is what lowers its limit to four
    // characters.
    link.firmwareV110 = c.tablet;
    Open(c.tablet, 0);
    auto* item = dialog->findChild<CustomEditButton*>(QStringLiteral("subItem%1").arg(c.item));
    ASSERT_NE(item, nullptr);
    // The intensity row may lie below the visible part, so it is scrolled into view before the
    // tap.
    if (dialog->scrollArea) dialog->scrollArea->ensureWidgetVisible(item);
    QTest::mouseClick(item, Qt::LeftButton);
    ASSERT_TRUE(edit.isVisible());
    EXPECT_EQ(edit.messages, c.notes);
    TapDesign(&edit, edit.design.find(QStringLiteral("Button0")));
    EXPECT_FALSE(edit.isVisible());
    EXPECT_TRUE(edit.messages.isEmpty()) << "the notes go with the entry";
  }
}

TEST_F(DialogModeTest, NosepiecePositionFiveGreyedWhileTheBodyHoldsIt) {
  Open(true, 0);
  dialog->buttonClicked(4);
  EXPECT_EQ(window.list.disabled.count(char(1)), 0);
  // The list is closed and opened again after each change, since the disabled rows are worked out
  // when it opens.
  dialog->listDialogClicked(0);
  // With both values at 17 row 5 is greyed and no other; setting the second back to 16 is enough
  // to free it.
  link.pages[2][5] = 17;
  link.pages[2][6] = 17;
  dialog->buttonClicked(4);
  ASSERT_EQ(window.list.RowCount(), 7);
  for (int row = 0; row < 7; ++row) EXPECT_EQ(window.list.IsRowDisabled(row), row == 5) << row;
  dialog->listDialogClicked(0);
  link.pages[2][6] = 16;
  dialog->buttonClicked(4);
  EXPECT_FALSE(window.list.IsRowDisabled(5));
}

TEST_F(DialogModeTest, ATapOnTheEditorWhileAPopupIsOpenOnlyClosesIt) {
  Open(true, 0);
  QSignalSpy buttons(dialog.get(), &DialogBase::PressedPopupButton);
  dialog->buttonClicked(4);
  ASSERT_TRUE(window.list.isVisible());
  // Counts the popups the window has handed out, so an unchanged number shows that the tap opened
  // none.
  const int prepared = window.prepared;
  // The cover lies over the rows and the bottom buttons.
  const QPoint onRow = Item(15)->mapTo(dialog.get(), Item(15)->rect().center());
  // childAt returns the topmost widget at the point, so this checks the stacking and not merely
  // that the cover is shown.
  EXPECT_EQ(dialog->childAt(onRow), Cover());
  const QWidget* save = dialog->design.find(QStringLiteral("Button1"));
  ASSERT_NE(save, nullptr);
  const QPoint onSave = save->geometry().center();
  EXPECT_EQ(dialog->childAt(onSave), Cover());
  QTest::mouseClick(dialog.get(), Qt::LeftButton, {}, onSave);
  EXPECT_FALSE(window.list.isVisible());
  EXPECT_FALSE(Cover()->isVisible());
  EXPECT_EQ(buttons.size(), 0) << "Save did not react";
  EXPECT_EQ(window.prepared, prepared) << "no other popup opened";
  EXPECT_EQ(GetItemValue(dialog.get(), 4), 2);
  // Closed, the same tap reaches Save.
  QTest::mouseClick(dialog.get(), Qt::LeftButton, {}, onSave);
  // The second tap goes to the same point, which proves that the cover had held back the first one
  // and not a wrong position.
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0][0].toInt(), 1);
}

TEST_F(DialogModeTest, MissingSharedPopupsOpenNothing) {
  // The window now hands out no popups. The items must then leave the cover down too, since it
  // would block the editor with no popup above it.
  window.withPopups = false;
  Open(true, 0);
  QSignalSpy opened(dialog.get(), &DialogMode::subDialogOpened);
  dialog->buttonClicked(4);
  dialog->buttonClicked(3);
  EXPECT_EQ(opened.size(), 0);
  dialog->buttonClicked(4002);
  EXPECT_FALSE(Cover()->isVisible());
  EXPECT_EQ(GetItemValue(dialog.get(), 4), 2);
}

TEST_F(DialogModeTest, CurrentAndClearAllRefreshTheRows) {
  g_sData.iNosepiece = 6;
  g_sData.iDIALampSwitch = 0;
  g_sData.iDIALampPos = 80;
  Open(true, 0);
  SetItemText(dialog.get(), 3, QStringLiteral("Typed"));
  // Button 1 is Current: it copies the state of the body into the covered items. The name does not
  // come from the body, so the typed one stays.
  dialog->buttonClicked(1);
  EXPECT_EQ(GetItemValue(dialog.get(), 4), 6);
  EXPECT_EQ(GetItemValue(dialog.get(), 15), 0);
  EXPECT_EQ(GetItemText(dialog.get(), 16), "80");
  EXPECT_EQ(GetItemText(dialog.get(), 3), "Typed");
  dialog->buttonClicked(2);
  // Unset looks different from item to item: 0 for the nosepiece, shown as dashes, -1 for the lamp
  // switch and empty text for the intensity.
  EXPECT_EQ(GetItemValue(dialog.get(), 4), 0);
  EXPECT_EQ(Popup(4)->text(), "-----");
  EXPECT_EQ(GetItemValue(dialog.get(), 15), -1);
  EXPECT_EQ(GetItemText(dialog.get(), 16), "");
  EXPECT_EQ(GetItemText(dialog.get(), 3), "Typed");
  EXPECT_TRUE(Item(4)->isVisible()) << "the covered devices stay";
}

TEST_F(DialogModeTest, ADragLeavesTheButtonsUnpressed) {
  Open(true, 0);
  auto* current = FindDesign<DesignButton>(dialog->design, QStringLiteral("subItem1"));
  ASSERT_NE(current, nullptr);
  // Sets by hand the state a button is left in when a press turns into a drag. The scroll signal
  // has to clear all three flags, or the button would stay drawn as pressed.
  current->down = true;
  current->pressed = true;
  current->checked = true;
  emit dialog->scrollDefinite();
  EXPECT_FALSE(current->down);
  EXPECT_FALSE(current->pressed);
  EXPECT_FALSE(current->checked);
}

TEST_F(DialogModeTest, AnEmptyNameIsRefusedWithAMessage) {
  Open(true, -1);
  EXPECT_EQ(dialog->titleText, "Save to Tablet (New)");
  // CheckName itself shows the message, so the caller only has to stop. The count staying at 1
  // below shows that a valid name passes silently.
  EXPECT_FALSE(dialog->CheckName());
  EXPECT_EQ(window.messages, QStringList{"Please enter the name."});
  SetItemText(dialog.get(), 3, QStringLiteral("A"));
  EXPECT_TRUE(dialog->CheckName());
  EXPECT_EQ(window.messages.size(), 1);
}

TEST_F(DialogModeTest, OpeningAgainDropsWhatWasNotCollected) {
  Open(true, 0);
  SetItemValue(dialog.get(), 4, 6, 0);
  SetItemText(dialog.get(), 3, QStringLiteral("Changed"));
  Open(true, 0);
  EXPECT_EQ(GetItemValue(dialog.get(), 4), 2);
  EXPECT_EQ(GetItemText(dialog.get(), 3), "GFP");
  // Laying out again must not leave the old items behind: findChild could then return a stale one
  // with the discarded value.
  EXPECT_EQ(dialog->findChildren<CustomPushButton*>(QStringLiteral("subItem4")).size(), 1);
}

}  // namespace
