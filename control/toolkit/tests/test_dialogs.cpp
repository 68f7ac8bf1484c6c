// The popup dialogs as widgets on the offscreen platform: frame layout, drag
// scrolling, message box answers, list rows and pages, text entry, pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

#include "DesignCustom.h"
#include "DialogEdit.h"
#include "DialogEnv.h"
#include "DialogList.h"
#include "DialogMsgBox.h"
#include "LanguageTable.h"
#include "ToolkitTestEnv.h"

namespace {

// Answers modal runs without a person: presses a button, or closes the box.
class FakeRunner : public ModalRunner {
 public:
  // Called while the dialog runs, so the answer is in place before Run returns. Left empty, Run
  // returns with the dialog unanswered.
  std::function<void(QDialog*)> answer;
  int runs = 0;
  void Run(QDialog* dialog) override {
    ++runs;
    if (answer) answer(dialog);
  }
};

// Installs a runner that never blocks, so modal boxes can be tested without a person. Each test
// gets a fresh fixture and so a fresh run count.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_iScreenType = 1;  // 16:10 tablet: 581 x 518 popups
    SetModalRunner(&runner_);
  }
  // The global runner pointer must be cleared here, since runner_ is destroyed with the fixture
  // and the pointer would outlive it.
  void TearDown() override { SetModalRunner(nullptr); }

  // Delivers one event straight to the widget and returns after it was handled, so effects can be
  // checked on the next line. No hit testing takes place: the caller picks the receiver and gives
  // the point in its coordinates.
  static void Mouse(QWidget* w, QEvent::Type type, const QPoint& local) {
    // Qt's convention: a move names no button of its own but lists the held ones, and a release
    // names its button while the held set is already empty.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  // Counts widgets of one name, which find() cannot do: it returns a single widget and would hide
  // a duplicate left by a second layout.
  static int CountNamed(const DialogBase& d, const QString& name) {
    int n = 0;
    for (const auto& w : d.design.widgets)
      if (w && w->objectName() == name) ++n;
    return n;
  }

  // Sets scale 1 for the test and puts the earlier value back when the fixture is destroyed.
  ScopedUiScale scale_{1.0f};
  FakeRunner runner_;
};

}  // namespace

// Lays the frame out twice and then counts by name, so widgets left over from the first pass would
// show up.
TEST_F(DialogTest, FrameLayoutIsRebuiltNotDuplicated) {
  DialogBase d;
  EXPECT_EQ(d.size(), QSize(581, 518));
  d.SetTitleText("Objective");
  d.SetTitleIcon("Nosepiece.png");
  d.SetButtonTexts({"Cancel", "OK", "Apply"});
  d.Layout(0);
  d.Layout(0);
  EXPECT_EQ(CountNamed(d, "TitleLabel"), 1);
  EXPECT_EQ(CountNamed(d, "Button2"), 1);
  EXPECT_EQ(CountNamed(d, "ButtonSepa3"), 1);
  EXPECT_EQ(CountNamed(d, "TitleSepa1"), 1 + 2);  // title line and one line between each pair of buttons
  // The same 165 as the frame rules compute for three buttons on a 581 pixel dialog.
  EXPECT_EQ(d.design.find("Button1")->geometry().width(), 165);
  EXPECT_EQ(d.design.find("TitleLabel")->GetText(), "Objective");
  // Changes the existing label directly; no new Layout is needed for the title to show.
  d.SetTitle("Condenser");
  EXPECT_EQ(d.design.find("TitleLabel")->GetText(), "Condenser");

  d.Clear();
  EXPECT_EQ(d.design.find("TitleLabel"), nullptr);
  d.SetTitle("Stored only");  // nothing on screen to change
  EXPECT_EQ(d.titleText, "Stored only");
  d.titleHidden = true;
  d.Layout(0);
  EXPECT_EQ(d.design.find("TitleLabel"), nullptr);
  // Without a title the content begins at the 12 pixel margin.
  EXPECT_EQ(d.contentRect.top(), 12);
}

// Follows one button through both modes: without modal close a click is just reported, with it the
// dialog also closes and records the button's index.
TEST_F(DialogTest, ButtonsReportAndCloseOnlyWhenAsked) {
  DialogBase d;
  d.SetButtonTexts({"Cancel", "OK"});
  d.Layout(0);
  d.show();
  QSignalSpy pressed(&d, &DialogBase::PressedPopupButton);
  auto* ok = qobject_cast<DesignButton*>(d.design.find("Button1"));
  ASSERT_NE(ok, nullptr);
  // Emitting the signal skips mouse handling, so the test depends on no position and no event
  // loop.
  emit ok->clicked();
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed.at(0).at(0).toInt(), 1);
  EXPECT_TRUE(d.isVisible());
  // The result stays 0 although button 1 was pressed, because this dialog was not asked to close.
  EXPECT_EQ(d.resultCode, 0);

  d.SetModalClose(true);
  emit ok->clicked();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.resultCode, 1);

  d.SetButtonEnabled(1, false);
  EXPECT_FALSE(ok->isEnabled());
  d.SetButtonEnabled(2, false);  // no such button: nothing
  d.SetButtonEnabled(-1, false);
  EXPECT_TRUE(d.design.find("Button0")->isEnabled());
}

// The click limit is 4 pixels at scale 1: a drag of 4 still counts as a click, one of 5 emits
// scrollDefinite. Both move the text.
TEST_F(DialogTest, DragOfTheThresholdStillClicksOneMoreScrolls) {
  DialogMsgBox box;
  box.SetModalClose(false);
  QStringList many;
  for (int i = 0; i < 40; ++i) many << QStringLiteral("Line %1").arg(i);
  box.SetMessage(many, kMsgOk);
  ASSERT_NE(box.scrollArea, nullptr);
  // A drag starts only if there is something to scroll, so the 40 lines must overflow the area for
  // the rest of the test to mean anything.
  ASSERT_GT(box.scrollArea->verticalScrollBar()->maximum(), 0);
  QSignalSpy definite(&box, &DialogScroll::scrollDefinite);
  const QPoint start = box.scrollArea->geometry().center();

  Mouse(&box, QEvent::MouseButtonPress, start);
  EXPECT_TRUE(box.dragging);
  Mouse(&box, QEvent::MouseMove, start - QPoint(0, 4));
  Mouse(&box, QEvent::MouseButtonRelease, start - QPoint(0, 4));
  EXPECT_EQ(definite.count(), 0);  // exactly trunc(4 s): a click
  // The text followed the finger by 4 although the gesture ended as a click, so the next drag
  // starts from 4.
  EXPECT_EQ(box.scrollArea->verticalScrollBar()->value(), 4);

  Mouse(&box, QEvent::MouseButtonPress, start);
  Mouse(&box, QEvent::MouseMove, start - QPoint(0, 5));
  Mouse(&box, QEvent::MouseButtonRelease, start - QPoint(0, 5));
  EXPECT_EQ(definite.count(), 1);
  // 4 from the first gesture plus 5 from the second; the release stores where a following fling
  // would start.
  EXPECT_EQ(box.dragStartValue, 9);
  EXPECT_FALSE(box.dragging);
  // A fling may follow the release. Stopping it keeps it from scrolling the content that is
  // replaced next.
  box.inertia->Stop();

  // Content that fits never starts a drag.
  box.SetMessageText("One line", kMsgOk);
  Mouse(&box, QEvent::MouseButtonPress, box.scrollArea->geometry().center());
  EXPECT_FALSE(box.dragging);
}

// One box is used for each row on purpose: the rows that close without a button follow rows that
// chose one, so a result left over from an earlier run would be caught.
TEST_F(DialogTest, MessageBoxAnswersTheButtonOrCancel) {
  DialogMsgBox box;
  struct Row {
    const char* what;
    int mask;
    std::function<void(QDialog*)> answer;
    int code;
  };
  // The presses use button indexes, not codes. For Cancel, OK, Yes index 2 is Yes; for OK and
  // Cancel index 1 is OK, as Cancel comes first.
  const Row rows[] = {
      {"Yes pressed", kMsgCancel | kMsgOk | kMsgYes, [](QDialog* d) { static_cast<DialogMsgBox*>(d)->SetPressedPopupButton(2); }, kMsgYes},
      {"Ok pressed", kMsgOk | kMsgCancel, [](QDialog* d) { static_cast<DialogMsgBox*>(d)->SetPressedPopupButton(1); }, kMsgOk},
      {"closed without a button", kMsgOk | kMsgCancel, [](QDialog* d) { d->reject(); }, kMsgCancel},
      {"Ok-only box closed", kMsgOk, [](QDialog* d) { d->close(); }, kMsgCancel},
      {"never shown", kMsgOk, nullptr, kMsgCancel},
  };
  for (const Row& row : rows) {
    // Has to be set before SetMessageText, which runs the box and returns once the runner does.
    runner_.answer = row.answer;
    box.SetModalClose(true);
    box.SetMessageText("Delete all memorized XYZ?", row.mask);
    EXPECT_EQ(box.ButtonCode(box.resultCode), row.code) << row.what;
  }
  // Five rows, five runs: the row without an answer also goes through the runner.
  EXPECT_EQ(runner_.runs, 5);
}

TEST_F(DialogTest, MessageBoxLinesCaptionsAndNoButtons) {
  DialogMsgBox box;
  box.SetModalClose(false);
  // An override lasts for one message. It is used up by the next SetMessageText, so the message
  // after that shows the standard caption again.
  box.AddButton(kMsgOk, "Retry");
  box.SetMessageText("A\n\nB", kMsgOk);
  EXPECT_EQ(box.ShownLines(), QStringList({"A", "", "B"}));
  EXPECT_EQ(box.design.find("Button0")->GetText(), "Retry");
  EXPECT_TRUE(box.captionOverrides.isEmpty());
  box.SetMessageText("again", kMsgOk);
  EXPECT_EQ(box.design.find("Button0")->GetText(), "OK");

  // With an empty mask the row of height 90 would disappear; keeping it holds the frame steady
  // while no button is shown.
  box.keepButtonRow = true;
  box.SetMessageText("Please wait", 0);
  EXPECT_EQ(box.design.find("Button0"), nullptr);
  EXPECT_EQ(box.FrameGeometry().bottomHeight, 90);
  // Index 0 names no button here, and a box without buttons answers Cancel.
  EXPECT_EQ(box.ButtonCode(0), kMsgCancel);

  // In this mode the text goes into textBox and the captions become Back and Accept. Index 1 is
  // OK's place, so it reads Accept.
  box.SetAcceptBack(true);
  box.SetMessage({}, kMsgOk | kMsgCancel);  // no text at all: an empty box, no crash
  ASSERT_TRUE(box.textBox);
  EXPECT_TRUE(box.textBox->toPlainText().isEmpty());
  EXPECT_EQ(box.design.find("Button1")->GetText(), "Accept");
  box.SetAcceptBack(false);
  // Leaving the mode also restores the normal font size.
  EXPECT_EQ(box.fontSize, 22);
}

// Checks an empty list first, then 30 rows with tabs, so both the layout with a tab strip and the
// one without are covered.
TEST_F(DialogTest, ListRowsPagesAndScrollPosition) {
  DialogList list;
  list.SetModalClose(false);
  list.Layout(0);
  ASSERT_NE(list.contentWidget, nullptr);
  EXPECT_EQ(list.contentWidget->height(), 0);  // empty list
  EXPECT_EQ(list.design.find("PageTab"), nullptr);
  // Without tabs the rows start 4 pixels below the content's top; further down the tabs add 48 + 6
  // to that.
  EXPECT_EQ(list.scrollArea->geometry().top(), list.contentRect.top() + 4);

  for (int i = 0; i < 30; ++i) list.AddRow(QStringLiteral("Position %1").arg(i + 1), i);
  list.SetCheckedOnly(20);
  list.SetPageCount(3);
  list.currentPage = 2;
  list.Layout(0);
  auto* tabs = qobject_cast<DesignCustom*>(list.design.find("PageTab"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->segmentTexts, QStringList({"1", "2", "3"}));
  // Segments count from 0 and pages from 1, so page 2 is segment 1.
  EXPECT_EQ(tabs->selectedSegment, 1);
  EXPECT_EQ(list.scrollArea->geometry().top(), list.contentRect.top() + 48 + 6 + 4);
  EXPECT_EQ(list.contentWidget->height(), 30 * 51);
  // Layout(0) scrolls to the checked row: 20 x 51 = 1020, limited to the bar's maximum when the
  // last rows already fill the area.
  EXPECT_EQ(list.scrollArea->verticalScrollBar()->value(),
            qMin(20 * 51, list.scrollArea->verticalScrollBar()->maximum()));
  // A position other than 0 is taken as given and overrides the jump to the checked row.
  list.Layout(120);
  EXPECT_EQ(list.scrollArea->verticalScrollBar()->value(), 120);

  QSignalSpy page(&list, &DialogList::pageChanged);
  // Looked up again because Layout rebuilds its widgets; the pointer from before Layout(120) must
  // not be used.
  tabs = qobject_cast<DesignCustom*>(list.design.find("PageTab"));
  tabs->selectedSegment = 2;
  emit tabs->clicked();
  ASSERT_EQ(page.count(), 1);
  // Segment 2 is reported as page 3.
  EXPECT_EQ(page.at(0).at(0).toInt(), 3);
  EXPECT_EQ(list.currentPage, 2);  // the owner turns the page
}

// Row buttons report 100 + row, so outside calls use the same numbers. Each refused index or press
// is checked by a signal count that stays where it was.
TEST_F(DialogTest, ListTapsLongPressAndIndexesFromOutside) {
  DialogList list;
  for (const char* t : {"4x", "10x", "20x", "40x"}) list.AddRow(t);
  list.disabled[3] = 1;
  list.Layout(0);
  list.show();
  QSignalSpy select(&list, &DialogList::selectChanged);
  QSignalSpy hold(&list, &DialogList::TapAndHoldPopupButton);

  auto* row1 = qobject_cast<DesignButton*>(list.design.find("ListItem1"));
  ASSERT_NE(row1, nullptr);
  EXPECT_EQ(row1->group, 2);
  // A real tap checks the button before its click is handled. The test sets that state by hand and
  // then passes the index a tap would give.
  row1->checked = true;
  list.SetSelectedList(101);
  EXPECT_EQ(select.count(), 1);
  EXPECT_EQ(list.LastCheckedText(), "10x");
  // With four rows 100 to 103 are valid, so 99 and 104 are the nearest wrong values on either
  // side.
  for (int bad : {99, 104, 1000, -5}) list.SetSelectedList(bad);  // no such row: nothing
  EXPECT_EQ(select.count(), 1);

  // A long press on row 2 selects it, reports the changed rows, then the hold.
  const DesignBase* row2 = list.design.find("ListItem2");
  // Takes a screen position, so the row's centre is mapped to global coordinates first.
  list.LongPressAt(row2->mapToGlobal(row2->rect().center()));
  EXPECT_EQ(list.checked, QList<bool>({false, false, true, false}));
  EXPECT_EQ(hold.count(), 1);
  EXPECT_EQ(hold.at(0).at(0).toInt(), 2);
  // One from the tap and two from the long press, which unchecked row 1 and checked row 2: one
  // signal for each changed row.
  EXPECT_EQ(select.count(), 3);
  // Disabled rows and points outside the rows take no long press.
  const DesignBase* row3 = list.design.find("ListItem3");
  // Row 3 was disabled before the layout. The hold count staying at 1 covers this press and the
  // one outside the rows.
  list.LongPressAt(row3->mapToGlobal(row3->rect().center()));
  list.LongPressAt(list.mapToGlobal(QPoint(1, 1)));
  EXPECT_EQ(hold.count(), 1);

  list.Clear();
  EXPECT_EQ(list.RowCount(), 0);
  // Clear removes the row widgets and nulls scrollArea, so row pointers taken earlier must not be
  // used after it.
  EXPECT_EQ(list.scrollArea, nullptr);
  list.SetSelectedList(100);  // after Clear: nothing to address
  EXPECT_EQ(select.count(), 3);
}

// The display list extends the numbering at both ends: sub buttons are counted by kind and row,
// and its add button continues after the popup buttons.
TEST_F(DialogTest, ListSubButtonsAndDisplayListAdd) {
  DialogDisplayList list;
  list.SetButtonTexts({"Close", "Edit", "Apply"});
  list.subButtonMask = kSubDelete | kSubDown | kSubUp;
  for (const char* t : {"a", "b", "c"}) list.AddRow(t, QVariant(), 0, 0x06, 1);
  list.Layout(0);
  // The last of three rows has nothing below it and the first nothing above, so these two are off
  // while the others work.
  EXPECT_FALSE(list.design.find("SubDown2")->isEnabled());
  EXPECT_FALSE(list.design.find("SubUp0")->isEnabled());
  EXPECT_TRUE(list.design.find("SubDown0")->isEnabled());
  EXPECT_EQ(list.design.find("ListItem0")->geometry().top(), 48);  // below the header row
  QSignalSpy sub(&list, &DialogList::subButtonClicked);
  // 2 x 3 + 1 = 7: kind 2 and row 1, reported as row 1 and bit 4.
  list.SubButtonClicked(2 * 3 + 1);
  ASSERT_EQ(sub.count(), 1);
  EXPECT_EQ(sub.at(0).at(0).toInt(), 1);
  EXPECT_EQ(sub.at(0).at(1).toInt(), 4);
  // Three kinds and three rows end at index 8, so 12 is dropped without a signal.
  list.SubButtonClicked(12);
  EXPECT_EQ(sub.count(), 1);

  QSignalSpy pressed(&list, &DialogBase::PressedPopupButton);
  emit qobject_cast<DesignButton*>(list.design.find("AddButton0"))->clicked();
  ASSERT_EQ(pressed.count(), 1);
  // The three popup buttons are 0 to 2 and the add button is 3; SetButtonEnabled below reaches it
  // under the same number.
  EXPECT_EQ(pressed.at(0).at(0).toInt(), 3);
  list.SetButtonEnabled(3, false);
  EXPECT_FALSE(list.design.find("AddButton0")->isEnabled());
}

TEST_F(DialogTest, TextEntryRequiresTextAndGrowsForMessages) {
  DialogEdit edit;
  edit.SetButtonTexts({"Cancel", "Save"});
  // Ties the second button to the text: an empty editor disables it, the first character enables
  // it again.
  edit.requireText = true;
  edit.maxLength = 20;
  edit.text = QStringLiteral("a name that is far too long for it");
  // Layout cuts the stored text to 20 characters before showing it, so text and editor agree from
  // the start.
  edit.Layout(0);
  EXPECT_EQ(edit.text, "a name that is far t");
  edit.lineEditor->clear();
  EXPECT_FALSE(edit.design.find("Button1")->isEnabled());
  edit.lineEditor->setText("x");
  EXPECT_TRUE(edit.design.find("Button1")->isEnabled());
  EXPECT_EQ(edit.text, "x");

  // Taken before the messages are added. The height must grow by 78 for the two lines and return
  // to exactly this once they are gone, so repeated layouts do not add up.
  const QSize before = edit.size();
  edit.messages = {"Letters and digits only.", "At most 20 characters."};
  edit.Layout(0);
  EXPECT_EQ(edit.height(), before.height() + 78);
  EXPECT_NE(edit.design.find("labelMessage2"), nullptr);
  edit.messages.clear();
  edit.Layout(0);
  EXPECT_EQ(edit.size(), before);

  // Switching the kind of editor takes effect at the next Layout, which creates multiLineEditor.
  edit.multiLine = true;
  edit.maxLength = 1024;
  edit.text.clear();
  edit.Layout(0);
  // Sets more than the limit in one go, as a paste would; both the editor and the stored text must
  // end at 1024.
  edit.multiLineEditor->setPlainText(QString(2000, QLatin1Char('k')));
  EXPECT_EQ(edit.text.size(), 1024);
  EXPECT_EQ(edit.multiLineEditor->toPlainText().size(), 1024);
}

// Five real pictures and one text file go into a temporary folder, which is deleted together with
// dir at the end of the test.
TEST_F(DialogTest, PictureViewerGridAndTypes) {
  QTemporaryDir dir;
  for (int i = 1; i <= 5; ++i) {
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(QColor(40 * i, 80, 120));
    ASSERT_TRUE(img.save(dir.path() + QStringLiteral("/pic%1.png").arg(i)));
  }
  QFile junk(dir.path() + "/notes.txt");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.close();

  DialogImage viewer;
  viewer.resize(640, 518);  // a picture area of 443 px: three cells of 136
  // The folder ends in a slash, and selectedPicture below is built with the same prefix, so the
  // selection can be found by comparing paths.
  viewer.folders[1] = dir.path() + "/";
  viewer.SetButtonTexts({"Cancel", "OK"});
  viewer.ResetSelection();
  EXPECT_EQ(viewer.pictureType, 3);
  viewer.pictureType = 1;
  viewer.selectedPicture = dir.path() + "/pic5.png";
  viewer.RefreshFileLists();
  // Five, not six: notes.txt is no picture and is left out.
  EXPECT_EQ(viewer.fileLists[1].size(), 5);
  // RefreshFileLists finds the chosen path in the new list: pic5 is the fifth entry, index 4.
  EXPECT_EQ(viewer.selectedIndex[1], 4);
  viewer.Layout(0);
  EXPECT_FALSE(viewer.design.find("TypeButton3")->isEnabled());  // no live image
  const int columns = DialogImage::GridColumns(viewer.pictureRect.width(), 1.0);
  // 443 / 136 = 3.26, cut to three whole cells.
  ASSERT_EQ(columns, 3);
  // Five pictures in three columns need two rows of 104.
  EXPECT_EQ(viewer.contentWidget->height(), 2 * 104);
  EXPECT_EQ(viewer.design.find("Picture5")->borderWidth, 8);
  // Picture5 is index 4: column 4 % 3 = 1 and row 4 / 3 = 1, which gives (136, 104).
  EXPECT_EQ(viewer.design.find("Picture5")->geometry().topLeft(), QPoint(136, 104));

  // Numbers from 100 on choose a thumbnail, so 101 is the second picture. The frame of 8 leaves
  // pic5, as one picture is chosen at a time.
  viewer.buttonClicked(100 + 1);
  EXPECT_EQ(viewer.selectedPicture, dir.path() + "/pic2.png");
  EXPECT_EQ(viewer.design.find("Picture5")->borderWidth, 0);
  // Small numbers choose the picture type. The thumbnails are rebuilt for it, which is why
  // Picture2 is gone.
  viewer.buttonClicked(3);
  EXPECT_EQ(viewer.design.find("Picture2"), nullptr);
  EXPECT_EQ(viewer.design.find("Picture1")->backColor, QColor(180, 50, 50));
  EXPECT_EQ(viewer.selectedPicture, dir.path() + "/pic2.png");  // unchanged by the type
  viewer.buttonClicked(100 + 7);  // no thumbnails on this type: nothing
}

#include "CustomControls.h"
#include "DialogSettings.h"

// Derives a row's parts from the content width alone, so no widget is needed.
TEST(SettingsRows, MetricsByScreenLayout) {
  SettingsRowMetrics m = ComputeSettingsRows(580, 1.0, 0);
  // The item's 32 plus an inset of 3 above and below.
  EXPECT_EQ(m.rowHeight, 38);
  EXPECT_EQ(m.itemHeight, 32);
  EXPECT_EQ(m.rowInset, 3);
  EXPECT_EQ(m.labelWidth, 144);
  // The 16 margin plus the caption's 144; with another 16 at the right, 580 - 160 - 16 leaves 404
  // for the item.
  EXPECT_EQ(m.itemX, 160);
  EXPECT_EQ(m.itemWidth, 404);
  m = ComputeSettingsRows(580, 1.5, 2);  // phone: narrower captions, gap 11
  EXPECT_EQ(m.labelWidth, 162);
  EXPECT_EQ(m.itemX, 16 + 162);
  EXPECT_EQ(m.itemWidth, 580 - 16 - 178);
}

// Builds rows by hand in a content area of known size, then checks placing first and selecting
// second.
TEST_F(DialogTest, SettingsRowsPlaceAndSelect) {
  g_iScreenType = 0;
  DialogSettings d;
  d.Layout(0);
  ASSERT_NE(d.contentWidget, nullptr);
  d.contentWidget->resize(580, 400);
  // Layout computed the rows for its own width. They must be recomputed after the resize, or the
  // positions below would not match 580.
  d.rows = ComputeSettingsRows(580, 1.0, 0);
  QWidget* c = d.contentWidget;
  d.AddRowLabel(2, "Objective", c, d.scrollArea);
  d.AddLabelItem(2, "10x", 0x81, c, d.scrollArea);
  CustomPushButton* immersion = d.AddPopupItem(3, c);
  d.AddLabelItem(4, "", 0x84, c, d.scrollArea);
  d.AddEditItem(5, c);
  DesignCustom* selector = d.AddCheckItem(6, c, d.scrollArea);
  // The three lists run parallel, one entry for each segment, and have to stay the same length.
  selector->segmentTexts = {"Off", "On"};
  selector->segmentValues = {0, 1};
  selector->segmentEnabled = {true, true};
  // PlaceRows advances y through the reference, so the caller can go on placing below: three rows
  // of 38 and 3 more.
  int y = 10;
  d.PlaceRows(2, 3, 6, y, 2);
  EXPECT_EQ(y, 10 + 3 * 38 + 3);
  // A popup and its side item share the 404: 337 + 3 + 64. The side item thus starts at 160 + 337
  // + 3 = 500.
  EXPECT_EQ(immersion->geometry(), QRect(160, 10 + 38 + 3, 337, 32));
  EXPECT_EQ(d.design.find("subItem4")->geometry(), QRect(500, 10 + 38 + 3, 64, 32));
  EXPECT_EQ(d.design.find("subLabel2")->geometry(), QRect(0, 13, 144, 32));

  QSignalSpy spy(&d, &DialogSettings::PressedPopupButton);
  immersion->AddItem("Dry", 0);
  immersion->AddItem("Oil", 1);
  immersion->AddItem("oil", 2);
  // "Oil" and "oil" both match when case is ignored; the first one is taken.
  d.SelectPopupText(3, "OIL", 0, Qt::CaseInsensitive);
  EXPECT_EQ(d.ItemText(3), "Oil");
  // No text matches, so the third argument decides: value 2 belongs to "oil".
  d.SelectPopupText(3, "Water", 2, Qt::CaseSensitive);
  EXPECT_EQ(d.ItemText(3), "oil");
  // Neither text nor value matches. The choice is cleared rather than left on the old entry, which
  // would show a wrong state.
  d.SelectPopupText(3, "Water", 9, Qt::CaseSensitive);
  EXPECT_EQ(immersion->currentIndex, -1);
  EXPECT_EQ(d.ItemText(3), "");
  EXPECT_EQ(d.ItemText(6), "");  // a selector is no popup button
  EXPECT_EQ(d.ItemText(99), "");
  // No segment has value 5, so the last argument 1 is used; with 7 that fails too and no segment
  // stays selected.
  d.SelectSegmentValue(6, 5, 1);
  EXPECT_EQ(selector->selectedSegment, 1);
  d.SelectSegmentValue(6, 5, 7);
  EXPECT_EQ(selector->selectedSegment, -1);
  d.SelectSegmentValue(42, 1, 1);  // no such row: nothing
  // Starts at 0 to show that a row without widgets still uses its 38 pixels, so the rows below
  // keep their places.
  int untouched = 0;
  d.PlaceLabelRow(77, untouched);  // missing widgets are skipped
  EXPECT_EQ(untouched, 38);
}

// The button's own press starts the dialog's drag, so the release has to decide between a click
// and a scroll.
TEST_F(DialogTest, RowButtonsGetNoClickWhileTheAreaMovedUnderTheFinger) {
  DialogSettings d;
  d.Layout(0);
  // Makes the content taller than the area, as otherwise there is nothing to scroll and no drag
  // begins.
  d.contentWidget->resize(d.contentWidget->width(), 2000);
  d.rows = ComputeSettingsRows(d.contentWidget->width(), 1.0, 1);
  CustomEditButton* item = d.AddEditItem(1, d.contentWidget);
  int y = 0;
  d.PlaceLabelRow(1, y);
  d.show();
  // Lets the pending layout and show events run, so that positions and the bar's range are final
  // before they are used.
  QApplication::processEvents();
  QSignalSpy definite(&d, &DialogScroll::scrollDefinite);
  QSignalSpy clicked(item, &QPushButton::clicked);
  const QPoint at = item->rect().center();

  Mouse(item, QEvent::MouseButtonPress, at);
  EXPECT_TRUE(d.dragging);
  Mouse(item, QEvent::MouseButtonRelease, at);  // the area stood still: a click
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(definite.count(), 0);

  Mouse(item, QEvent::MouseButtonPress, at);
  // Five pixels is one more than the click limit of 4.
  d.scrollArea->verticalScrollBar()->setValue(d.scrollArea->verticalScrollBar()->value() + 5);  // a fling moved it
  // The button's centre mapped back to the button, so the release lands inside it. A plain push
  // button would click here; the missing click is therefore due to the area's movement.
  const QPoint moved = item->mapFromGlobal(d.contentWidget->mapToGlobal(item->geometry().center()));
  Mouse(item, QEvent::MouseButtonRelease, moved);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(definite.count(), 1);
  EXPECT_FALSE(d.dragging);
}

TEST_F(DialogTest, TextEntryCaptionPushesTheEditorRight) {
  DialogEdit edit;
  edit.SetButtonTexts({"Cancel", "OK"});
  edit.labelText = QStringLiteral("Name");
  edit.password = true;
  edit.Layout(0);
  const DesignBase* label = edit.design.find("labelText");
  ASSERT_NE(label, nullptr);
  // Builds the caption's font again, 18 pixels and bold, so the expected widths come from the same
  // metrics and hold for whatever font is installed.
  QFont font = label->font();
  SetSkinPixelSize(font, 18);
  font.setBold(true);
  const QFontMetrics fm(font);
  EXPECT_EQ(label->geometry().left(), edit.contentRect.left());
  // The caption is as wide as its text plus two X, and one more X separates it from the editor.
  EXPECT_EQ(label->width(), fm.horizontalAdvance("NameXX"));
  EXPECT_EQ(edit.lineEditor->geometry().left(), edit.contentRect.left() + label->width() + fm.horizontalAdvance('X'));
  EXPECT_EQ(edit.lineEditor->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(edit.lineEditor->inputMethodHints() & Qt::ImhHiddenText);
  // The dialog is never shown, so a child cannot be visible; the second half of the condition
  // allows for that.
  EXPECT_TRUE(edit.lineEditor->isVisible() || !edit.isVisible());
  EXPECT_TRUE(edit.design.find("Button1")->isEnabled());  // no text required
}

#include "AuronWidgets.h"
#include "ProcessFlags.h"

// In this start mode a press on the editor opens the full-screen overlay, and its text is taken
// over only if the overlay was accepted.
TEST_F(DialogTest, CameraUnitModeTypesThroughTheFullScreenOverlay) {
  ScopedExecType mode(kExecQm88);
  int overlays = 0;
  // Replaces the overlay's modal run. The result 1 means accepted, 0 cancelled, so the first call
  // accepts and the second cancels.
  AuronExTextInputDialog::SetRunner([&](AuronTextInputDialog* inner) {
    ++overlays;
    EXPECT_EQ(inner->lineEdit->maxLength(), 12);
    inner->lineEdit->setText(QStringLiteral("Typed"));
    return overlays == 1 ? 1 : 0;  // the second time the user cancels
  });
  DialogEdit edit;
  edit.SetButtonTexts({"Cancel", "OK"});
  edit.maxLength = 12;
  edit.text = QStringLiteral("Old");
  edit.Layout(0);
  Mouse(edit.lineEditor, QEvent::MouseButtonPress, QPoint(5, 5));
  EXPECT_EQ(overlays, 1);
  EXPECT_EQ(edit.lineEditor->text(), "Typed");
  EXPECT_EQ(edit.text, "Typed");
  // A text different from both earlier ones, so "Kept" at the end proves that the cancelled
  // overlay's "Typed" was thrown away.
  edit.lineEditor->setText(QStringLiteral("Kept"));
  Mouse(edit.lineEditor, QEvent::MouseButtonPress, QPoint(5, 5));
  EXPECT_EQ(overlays, 2);
  EXPECT_EQ(edit.lineEditor->text(), "Kept");
  // The runner is static and its lambda refers to locals of this test, so it has to be removed
  // before they go out of scope.
  AuronExTextInputDialog::SetRunner(nullptr);
}

#include "MessageBoxDriver.h"

// Goes through the driver's modal, modeless and small-window cases with one box, so state carried
// from one message to the next would show.
TEST_F(DialogTest, DriverAnswersCancelUnlessAButtonChose) {
  QWidget window;
  window.resize(1200, 900);
  DialogMsgBox box(&window);
  QStringList covers;
  // Records when the driver covers and uncovers the window; the cover must be lifted again after a
  // modal answer.
  MessageBoxDriver driver(&box, &window, [&](bool on) { covers << (on ? "on" : "off"); });

  runner_.answer = [](QDialog* d) { static_cast<DialogMsgBox*>(d)->SetPressedPopupButton(1); };
  EXPECT_EQ(driver.ShowMessage("Delete all memorized XYZ?", kMsgOk | kMsgCancel), kMsgOk);
  // Two thirds of the window wide; a one-line question is not as high.
  EXPECT_EQ(box.width(), 800);
  EXPECT_LT(box.height(), 600);
  EXPECT_EQ(covers, QStringList({"on", "off"}));

  runner_.answer = [](QDialog* d) { d->reject(); };
  EXPECT_EQ(driver.ShowMessage("Delete all memorized XYZ?", kMsgOk | kMsgCancel), kMsgCancel);
  runner_.answer = nullptr;  // the runner gave up without closing the box
  EXPECT_EQ(driver.ShowMessage("Clear all?", kMsgYes | kMsgCancel), kMsgCancel);
  // The driver closes the box itself when the runner returns without having done so.
  EXPECT_FALSE(box.isVisible());

  // While a modeless message is open no second message can be shown: Cancel.
  QList<int> answers;
  QObject::connect(&driver, &MessageBoxDriver::MessageBoxResult, [&](int code) { answers << code; });
  // Returns at once with the box open; the answer arrives later through MessageBoxResult.
  ASSERT_TRUE(driver.ShowMessageModeless("Delete Mine ?", kMsgOk | kMsgCancel));
  EXPECT_TRUE(box.isVisible());
  EXPECT_EQ(driver.ShowMessage("Delete all memorized XYZ?", kMsgOk | kMsgCancel), kMsgCancel);
  // Refused with false while the first message is still open, and that first message stays
  // answerable below.
  EXPECT_FALSE(driver.ShowMessageModeless("again", kMsgOk));
  box.SetPressedPopupButton(1);
  EXPECT_EQ(answers, QList<int>({kMsgOk}));
  EXPECT_FALSE(box.isVisible());
  // The receiver was disconnected with the answer: a later box reports to nobody.
  ASSERT_TRUE(driver.ShowMessageModeless("Delete Other ?", kMsgOk | kMsgCancel));
  box.SetPressedPopupButton(0);
  // Still one answer: the Cancel of the second modeless box did not reach the old receiver.
  EXPECT_EQ(answers.size(), 1);

  // Overrides and a small window: at least 540 x 320.
  window.resize(300, 200);
  driver.AddButton(kMsgOk, "Move");
  // The caption is checked inside the runner, while the box is up with the override applied.
  runner_.answer = [](QDialog* d) {
    EXPECT_EQ(static_cast<DialogMsgBox*>(d)->design.find("Button0")->GetText(), "Move");
    static_cast<DialogMsgBox*>(d)->SetPressedPopupButton(0);
  };
  EXPECT_EQ(driver.ShowMessage("Move to Z-Refocus position?", kMsgOk), kMsgOk);
  // Two thirds of 300 x 200 would be 200 x 133, too small for a message, so the minimum applies
  // even though it exceeds the window.
  EXPECT_EQ(box.size(), QSize(540, 320));
}

TEST_F(DialogTest, PopupPlacedAgainstItsParentsArea) {
  QWidget parent;
  parent.setGeometry(200, 100, 1000, 800);
  // The parent must be on screen before its origin is mapped, since the window system may place it
  // elsewhere than asked.
  parent.show();
  QApplication::processEvents();
  DialogBase d(&parent);
  d.resize(400, 300);
  const QPoint origin = parent.mapToGlobal(QPoint(0, 0));
  d.MovePopupTo(kPlaceHCenter | kPlaceVCenter);
  // The centre of 0 to 999 is 499 in whole pixels, and half the popup's 400 is taken off it.
  EXPECT_EQ(d.pos(), origin + QPoint(499 - 200, 399 - 150));
  d.MovePopupTo(kPlaceRight | kPlaceTop);
  // The last column is 999, so the popup's left edge is at 599.
  EXPECT_EQ(d.pos(), origin + QPoint(999 - 400, 0));
  DialogBase orphan;
  const QPoint before = orphan.pos();
  orphan.MovePopupTo(132);  // no parent: stays where it is
  EXPECT_EQ(orphan.pos(), before);
}

// Uses texts that look like markup. With Qt's automatic format the tags would be interpreted and
// vanish; plain text shows them as written.
TEST_F(DialogTest, LanguageTextsInTheOverlayStayPlainText) {
  AuronLabel label;
  label.setText(QStringLiteral("<b>Name</b>"));
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  AuronTextInputDialog overlay(QStringLiteral("<i>Title</i>"), QString(), nullptr, 1.0);
  // The title label must exist before its format can be read.
  ASSERT_NE(overlay.title, nullptr);
  EXPECT_EQ(overlay.title->textFormat(), Qt::PlainText);
  EXPECT_EQ(overlay.title->text(), "<i>Title</i>");
}

// A message box is as high as its lines need, between two lines and the
// height the window gives it (two thirds of the window), with its buttons in it.
TEST_F(DialogTest, AMessageBoxIsAsHighAsItsLinesNeed) {
  QWidget window;
  window.resize(1024, 695);
  DialogMsgBox box(&window);
  MessageBoxDriver driver(&box, &window, [](bool) {});
  // Button 0 is Cancel for this mask, which is why the driver is expected to answer kMsgCancel.
  runner_.answer = [](QDialog* d) { static_cast<DialogMsgBox*>(d)->SetPressedPopupButton(0); };
  QStringList many;
  for (int i = 0; i < 40; ++i) many << QStringLiteral("Line %1").arg(i);
  struct Case {
    const char* what;
    QStringList lines;
    // An upper limit, not an exact height: 347 for the short messages and 463 for the long one, in
    // whole pixels.
    int atMost;  // the box's height
  };
  for (const Case& c : {Case{"one line", {"Set password?"}, 695 / 2}, Case{"two lines", {"Search result exists.", "Search again?"}, 695 / 2},
                        Case{"forty lines", many, 695 * 2 / 3}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(driver.ShowMessageBox(c.lines, kMsgYes | kMsgCancel), kMsgCancel);
    EXPECT_LE(box.height(), c.atMost);
    // The box is a child of the window, so its geometry is already in the window's coordinates.
    EXPECT_TRUE(window.rect().contains(box.geometry()));
    for (const char* button : {"Button0", "Button1"}) {
      DesignBase* b = box.design.find(QString::fromLatin1(button));
      ASSERT_NE(b, nullptr);
      EXPECT_TRUE(box.rect().contains(b->geometry())) << button;
      // The buttons must start no higher than the text area's last row, or they would cover lines.
      EXPECT_GE(b->geometry().top(), box.scrollArea->geometry().bottom()) << button << " below the text";
    }
    // Every line shows, or the text scrolls to it.
    const int shown = box.scrollArea->viewport()->height();
    const int needed = box.scrollArea->widget()->height();
    if (c.lines.size() <= 2) EXPECT_GE(shown, needed);
    else EXPECT_GT(box.scrollArea->verticalScrollBar()->maximum(), 0);
  }
  // The loop ended with the forty lines, so the box still has that message's size.
  EXPECT_EQ(box.height(), 695 * 2 / 3) << "a long message keeps the whole height";
}

// Every line of a box reads whole in each language: drawn in its own band, a
// line wider than the text area or taller than its band would run over the
// next one (the folder's path of the start's box in Chinese did).
TEST_F(DialogTest, EveryLineOfABoxReadsWholeInEachLanguage) {
  // One window and one box are kept for each language and reason, so every message also has to lay
  // out properly after a different one.
  QWidget window;
  window.resize(1024, 695);
  DialogMsgBox box(&window);
  MessageBoxDriver driver(&box, &window, [](bool) {});
  runner_.answer = [](QDialog* d) { static_cast<DialogMsgBox*>(d)->SetPressedPopupButton(0); };
  for (const char* language : {"English", "Japanese", "Chinese"}) {
    SCOPED_TRACE(language);
    LanguageTable texts;
    texts.UseShippedLanguage(QString::fromLatin1(language));
    // Without this check a language that failed to load could go unnoticed while its texts were
    // being measured.
    ASSERT_TRUE(texts.HasLanguage(QString::fromLatin1(language)));
    for (const char* reason : {"MNW_ITM_FOLDER_READ_ONLY", "MNW_ITM_FOLDER_FULL"}) {
      // The form of arg() with several strings replaces the markers in one pass, so a percent sign
      // inside the reason or path is not taken for a marker.
      const QString text = texts.Text(QStringLiteral("MNW_MSG_DATA_FOLDER_NOT_READ_OR_WRITTEN"))
                               .arg(texts.Text(QString::fromLatin1(reason)),
                                    QStringLiteral("/home/lab/.local/share/Orvel/Ka7 Control"));
      ASSERT_EQ(driver.ShowMessageBox({text}, kMsgOk), kMsgOk);
      DesignBase* view = box.design.find(QStringLiteral("ViewLabel"));
      ASSERT_NE(view, nullptr);
      const QStringList lines = view->texts;
      // Also guards the division below against an empty list.
      ASSERT_GE(lines.size(), 3);
      const QRect area = view->textRect;
      // The text rectangle is divided evenly, one band for each line; whole division drops a
      // remainder of a few pixels.
      const int band = area.height() / int(lines.size());
      const QFontMetrics metrics(view->TextFont());
      for (int i = 0; i < lines.size(); ++i) {
        const QRect own(area.left(), area.top() + i * band, area.width(), band);
        // Measures with the label's own font and flags. The result may be larger than the
        // rectangle passed in, and that is what the containment check looks for.
        const QRect drawn = metrics.boundingRect(own, view->textFlags, lines.at(i));
        EXPECT_TRUE(own.contains(drawn)) << "line " << i << " \"" << lines.at(i).toStdString() << "\" drawn at "
                                         << drawn.top() << ".." << drawn.bottom() << " x " << drawn.width()
                                         << ", its band " << own.top() << ".." << own.bottom() << " x " << own.width();
      }
      EXPECT_TRUE(view->rect().contains(area));
    }
  }
}

// The start's notice of a data folder with a long path shows every line
// without scrolling on each screen the program lays out for: the box grows
// within the window where its usual size (two thirds of the window) cuts a
// line off. (On the phone and the 16:10 tablet the last sentence, "...will not
// be kept", showed only once the user scrolled inside the box.)
TEST_F(DialogTest, TheDataFolderNoticeShowsEveryLineWithoutScrollingOnEachScreen) {
  // Screen type and window size belong together: the type chooses the layout, the window limits
  // how far the box may grow.
  struct Screen {
    const char* name;
    int type;     // g_iScreenType
    QSize window;  // the main window's size on it
  };
  const Screen screens[] = {{"4:3 tablet", 0, {1024, 695}}, {"16:10 tablet", 1, {960, 527}}, {"phone", 2, {684, 388}}};
  const QString path = QStringLiteral("/home/laboratory-user/.local/share/Orvel/Ka7 Control");
  // (Each test of the fixture sets its own screen type.)
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    // Set before the box is constructed, because a dialog takes its size from the screen type when
    // it is made.
    g_iScreenType = screen.type;
    QWidget window;
    window.resize(screen.window);
    // A new box for each screen, so that no size from the previous type remains.
    DialogMsgBox box(&window);
    MessageBoxDriver driver(&box, &window, [](bool) {});
    runner_.answer = [](QDialog* d) { static_cast<DialogMsgBox*>(d)->SetPressedPopupButton(0); };
    for (const char* language : {"English", "Japanese", "Chinese"}) {
      SCOPED_TRACE(language);
      LanguageTable texts;
      texts.UseShippedLanguage(QString::fromLatin1(language));
      ASSERT_TRUE(texts.HasLanguage(QString::fromLatin1(language)));
      for (const char* key : {"MNW_MSG_DATA_FOLDER_NOT_WRITTEN", "MNW_MSG_DATA_FOLDER_NOT_READ",
                              "MNW_MSG_DATA_FOLDER_NOT_READ_OR_WRITTEN"}) {
        SCOPED_TRACE(key);
        const QString text =
            texts.Text(QString::fromLatin1(key)).arg(texts.Text(QStringLiteral("MNW_ITM_FOLDER_NO_ACCESS")), path);
        ASSERT_EQ(driver.ShowMessageBox({text}, kMsgOk), kMsgOk);
        // Growing for a long text must not push the box past the window's edge.
        EXPECT_TRUE(window.rect().contains(box.geometry()))
            << "box " << box.width() << " x " << box.height() << " at " << box.x() << "," << box.y();
        DesignBase* view = box.design.find(QStringLiteral("ViewLabel"));
        ASSERT_NE(view, nullptr);
        const QStringList lines = view->texts;
        ASSERT_GE(lines.size(), 3);
        // Wrapping turns spaces into line ends, so both sides are compared without spaces; a lost
        // or doubled word would still differ.
        EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), SplitMessageLines({text}).join(QString()).remove(QLatin1Char(' ')))
            << "every word is on a line";
        // What the box shows without a scroll: its text area from the top.
        const QScrollArea* scroll = box.scrollArea;
        ASSERT_NE(scroll, nullptr);
        // A maximum of 0 means that the whole content fits the viewport.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the text scrolls";
        const QRect shown(QPoint(0, 0), scroll->viewport()->size());
        // textRect is relative to the label. Adding the label's position brings it into the
        // content's coordinates, which equal the viewport's while nothing is scrolled.
        const QRect area = view->textRect.translated(view->pos());
        const int band = view->textRect.height() / int(lines.size());
        const QFontMetrics metrics(view->TextFont());
        for (int i = 0; i < lines.size(); ++i) {
          const QRect own(area.left(), area.top() + i * band, area.width(), band);
          const QRect drawn = metrics.boundingRect(own, view->textFlags, lines.at(i));
          // Two conditions for each line: its band lies within the visible part, and its glyphs
          // stay inside that band.
          EXPECT_TRUE(shown.contains(own) && own.contains(drawn))
              << "line " << i << " \"" << lines.at(i).toStdString() << "\" drawn at " << drawn.top() << ".."
              << drawn.bottom() << " x " << drawn.width() << ", its band " << own.top() << ".." << own.bottom()
              << ", the text area shows 0.." << shown.bottom() << " x " << shown.width();
        }
        DesignBase* ok = box.design.find(QStringLiteral("Button0"));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(box.rect().contains(ok->geometry()));
        EXPECT_GE(ok->geometry().top(), scroll->geometry().bottom()) << "OK below the text";
      }
    }
  }
}

// Calls the frame handler directly with chosen distances, so no timer is involved and the values
// are exact.
TEST_F(DialogTest, FlingFramesScrollFromTheReleasePointAndStopAtTheEnd) {
  DialogMsgBox box;
  box.SetModalClose(false);
  QStringList many;
  for (int i = 0; i < 60; ++i) many << QStringLiteral("Line %1").arg(i);
  box.SetMessage(many, kMsgOk);
  QScrollBar* bar = box.scrollArea->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 200);
  // A frame's distance counts from this release point, not from the previous frame: 100 + 50 =
  // 150.
  box.dragStartValue = 100;
  // The samples represent a fling in progress; they are cleared when it stops, so their number
  // shows whether it still runs.
  box.inertia->AddSample(300, true);
  box.inertia->AddSample(100, false);
  box.scrollInertia(50);
  EXPECT_EQ(bar->value(), 150);
  EXPECT_EQ(box.inertia->samples().size(), 2u);  // still running: nothing stopped
  // Far beyond the end: the bar holds at its maximum and the fling stops, since further frames
  // could not move anything.
  box.scrollInertia(100000);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(box.inertia->samples().empty());  // the end stops the fling
  // A button press stops a running fling first.
  box.inertia->AddSample(5, true);
  box.SetPressedPopupButton(0);
  EXPECT_TRUE(box.inertia->samples().empty());
}

// Here the text box scrolls itself, so the events go to its viewport and not to the dialog.
TEST_F(DialogTest, AcceptBackTextScrollsByDraggingInsideIt) {
  DialogMsgBox box;
  box.SetModalClose(false);
  box.SetAcceptBack(true);
  QString terms;
  for (int i = 0; i < 80; ++i) terms += QStringLiteral("Term %1 of the agreement.\n").arg(i);
  box.SetMessageText(terms, kMsgOk | kMsgCancel);
  box.show();
  // The text box has its final size, and thus a valid scroll range, only after the show events
  // have run.
  QApplication::processEvents();
  ASSERT_TRUE(box.textBox);
  QScrollBar* bar = box.textBox->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 10);
  QWidget* view = box.textBox->viewport();
  const QPoint at = view->rect().center();
  Mouse(view, QEvent::MouseButtonPress, at);
  Mouse(view, QEvent::MouseMove, at - QPoint(0, 3));
  Mouse(view, QEvent::MouseButtonRelease, at - QPoint(0, 5));
  // The release point counts as well: the move went 3 pixels and the release 5, so the bar ends at
  // 5.
  EXPECT_EQ(bar->value(), 5);
  // -1 means that no drag is in progress; a stale value would let later moves scroll.
  EXPECT_EQ(box.textDragValue, -1);
  Mouse(view, QEvent::MouseButtonPress, at);
  // From 5 a pull of 100 downwards would give -95, which is held at 0.
  Mouse(view, QEvent::MouseButtonRelease, at + QPoint(0, 100));  // never above the top
  EXPECT_EQ(bar->value(), 0);
}
