// Popup frame geometry, message-box buttons and lines, list model rules.
#include <gtest/gtest.h>

#include "ListRules.h"
#include "MsgBoxRules.h"
#include "PopupGeometry.h"

// Checks the full-size frame at scale 1, where each expected number can be derived from the
// dialog's 581 x 518.
TEST(PopupFrame, ThreeButtonsOnA581PixelDialog) {
  PopupFrameInput in;
  in.width = 581;
  in.height = 518;
  in.buttonCount = 3;
  in.hasTitleIcon = true;
  const PopupFrameGeometry g = ComputePopupFrame(in);
  ASSERT_EQ(g.buttons.size(), 3);
  // Area 541 wide from x 20; (541 - 4 x 11) / 3 = 165 each, two line pairs between.
  EXPECT_EQ(g.buttons[0], QRect(20, 518 - 90 + 19, 165, 52));
  // The second button starts at 207: the first ends after 185, then come 10 pixels, two one-pixel
  // lines and 10 more.
  EXPECT_EQ(g.buttons[1].left(), 20 + 165 + 10 + 1 + 1 + 10);
  EXPECT_EQ(g.buttons[2].width(), 165);
  ASSERT_EQ(g.buttonLines.size(), 4);
  // x is 20 + 165 + 10 = 195. y is 518 - 90 + 19 = 447, the same as the buttons, so line and
  // button have equal height.
  EXPECT_EQ(g.buttonLines[0], QRect(195, 447, 1, 52));
  EXPECT_EQ(g.buttonLines[1], QRect(196, 447, 1, 52));
  // 55 pixels of title plus four one-pixel lines below it.
  EXPECT_EQ(g.titleHeight, 59);
  EXPECT_EQ(g.titleIcon, QRect(0, 0, 96, 55));
  EXPECT_EQ(g.titleIconImage, QRect(24, 9, 72, 36));
  EXPECT_EQ(g.titleLabel, QRect(96, 0, 581 - 96, 55));
  EXPECT_EQ(g.content, QRect(20, 59 + 12, 541, 518 - 90 - 59 - 12));
  ASSERT_EQ(g.buttonSepas.size(), 3);
  // QRect::bottom() is top + height - 1, so the + 1 means the separators start directly under the
  // content, with no gap: 428 = 518 - 90.
  EXPECT_EQ(g.buttonSepas[0].top(), g.content.bottom() + 1);
  EXPECT_EQ(g.buttonSepas[2].top(), g.content.bottom() + 3);
}

TEST(PopupFrame, BottomRowTable) {
  struct Row {
    int buttons;
    bool keep;
    int shrink;
    int bottom;
    int sepas;
  };
  // With no buttons the row vanishes unless it is kept; the shrink takes its pixels off the 90, so
  // 20 leaves 70.
  const Row rows[] = {{0, false, 0, 0, 0}, {0, true, 0, 90, 3}, {2, false, 0, 90, 3}, {2, false, 20, 70, 3}};
  for (const Row& row : rows) {
    PopupFrameInput in;
    in.width = 581;
    in.height = 388;
    in.buttonCount = row.buttons;
    in.keepButtonRow = row.keep;
    in.buttonRowShrink = row.shrink;
    const PopupFrameGeometry g = ComputePopupFrame(in);
    EXPECT_EQ(g.bottomHeight, row.bottom) << row.buttons << row.keep << row.shrink;
    EXPECT_EQ(g.buttonSepas.size(), row.sepas);
    // The content ends right above the bottom row, and with a row of height 0 it reaches the
    // dialog's last pixel, 387.
    EXPECT_EQ(g.content.bottom(), 388 - row.bottom - 1);
    // Buttons stay 90 - 2 x 19 high whatever the shrink.
    for (const QRect& b : g.buttons) EXPECT_EQ(b.height(), 52);
  }
}

TEST(PopupFrame, ScaledTitleAndHiddenTitle) {
  PopupFrameInput in;
  in.width = 871;
  in.height = 777;
  in.scale = 1.5;
  in.errorIconShown = true;
  PopupFrameGeometry g = ComputePopupFrame(in);
  EXPECT_EQ(g.titleErrorImage, QRect(10, 10, 50, 50));
  // The title height 55 x 1.5 = 82.5 is cut to 82, not rounded up; the lines below are placed from
  // that cut value.
  EXPECT_EQ(g.titleErrorIcon, QRect(0, 0, 10 + 50, 82));
  EXPECT_EQ(g.titleLines[3], QRect(0, 82 + 3, 871, 1));  // lines stay one pixel wide
  EXPECT_EQ(g.titleTextRect.left(), 10);
  // Hiding the title removes its lines as well, so the content starts at the bare margin, 12 x 1.5
  // = 18.
  in.titleHidden = true;
  g = ComputePopupFrame(in);
  EXPECT_EQ(g.titleHeight, 0);
  EXPECT_TRUE(g.titleLines.isEmpty());
  EXPECT_EQ(g.content.top(), 18);
}

// Sizes depend on screen type and scale and are capped by the height on offer. Positions are held
// at the parent's top: for a parent and box both 388 high, the last row is 387, so aligning
// bottoms gives 387 - 388 = -1, which must become 0.
TEST(PopupFrame, SizesAndPlacement) {
  EXPECT_EQ(PopupSizeForScreen(0, 1.0, 2000), QSize(671, 671));
  EXPECT_EQ(PopupSizeForScreen(1, 1.0, 2000), QSize(581, 518));
  // 581 x 1.5 = 871.5 is cut to 871.
  EXPECT_EQ(PopupSizeForScreen(2, 1.5, 2000), QSize(871, 582));
  // The last argument limits the height alone; the width stays 671.
  EXPECT_EQ(PopupSizeForScreen(0, 1.0, 600), QSize(671, 600));

  // Its last column is 1099 and its last row 849, since QRect counts both edges in. Right
  // alignment is therefore 1099 - 400 = 699.
  const QRect parent(100, 50, 1000, 800);
  const QSize box(400, 300);
  struct Row {
    int flags;
    QPoint at;
  };
  const Row rows[] = {
      {132, QPoint(100 + 499 - 200, 50 + 399 - 150)},  // centred
      {130, QPoint(1099 - 400, 50 + 399 - 150)},       // right, vertically centred
      {34, QPoint(699, 50)},                            // right, top
      {258, QPoint(699, 50 + 200 - 150)},               // right, a quarter down
      {1 | 64, QPoint(100, 849 - 300)},                 // left, bottom
  };
  for (const Row& row : rows) EXPECT_EQ(PopupPosition(parent, box, row.flags), row.at) << row.flags;
  // A popup taller than half its parent keeps its top at the parent's top.
  EXPECT_EQ(PopupPosition(parent, QSize(400, 700), 258).y(), 50);
  // A popup as high as its parent stands on it, whatever the centring rounds to.
  for (int flags : {132, 130, 258, 1 | 64})
    EXPECT_EQ(PopupPosition(QRect(0, 0, 684, 388), QSize(640, 388), flags).y(), 0) << flags;
}

TEST(MsgBox, MasksCaptionsAndCodes) {
  struct Row {
    int mask;
    QStringList captions;
  };
  // Button order is fixed as Cancel, OK, No, Yes, whatever the mask's order; unknown bits add no
  // button and the full mask adds just these four.
  const Row rows[] = {
      {kMsgCancel | kMsgOk | kMsgYes, {"Cancel", "OK", "Yes"}},
      {kMsgYes | kMsgNo, {"No", "Yes"}},
      {0x7fffffff, {"Cancel", "OK", "No", "Yes"}},
      {0x1 | 0x800, {}},
      {0, {}},
  };
  for (const Row& row : rows) EXPECT_EQ(BuildMsgBoxButtons(row.mask, {}).captions, row.captions) << row.mask;

  // Codes run parallel to captions, so index 2 of Cancel, OK, Yes is Yes.
  const MsgBoxButtons b = BuildMsgBoxButtons(kMsgCancel | kMsgOk | kMsgYes, {});
  EXPECT_EQ(MsgBoxButtonCode(b.codes, 2), kMsgYes);
  // No button chose (outside the buttons, closed otherwise): never Ok.
  for (int index : {3, -1, 99}) EXPECT_EQ(MsgBoxButtonCode(b.codes, index), kMsgCancel) << index;
  // With no buttons even index 0 has no code, and the answer falls back to Cancel.
  EXPECT_EQ(MsgBoxButtonCode({}, 0), kMsgCancel);

  // Two overrides for one code: the first one wins and "Second" is ignored.
  const CaptionOverrides overrides = {{kMsgOk, "Retry"}, {kMsgOk, "Second"}};
  EXPECT_EQ(BuildMsgBoxButtons(kMsgOk | kMsgCancel, overrides).captions, QStringList({"Cancel", "Retry"}));
  // The mask has four bits set, so Cancel and No both read Back, and OK and Yes both read Accept.
  EXPECT_EQ(BuildMsgBoxButtons(0x414400, AcceptBackOverrides()).captions,
            QStringList({"Back", "Accept", "Back", "Accept"}));
}

TEST(MsgBox, LineSplitAndTextArea) {
  struct Row {
    QStringList texts;
    QStringList lines;
  };
  // A trailing break adds an empty line, an empty string is one empty line, and an empty list has
  // no lines. A carriage return with a line feed counts as one break.
  const Row rows[] = {
      {{"A\n\nB"}, {"A", "", "B"}},
      {{"A\n"}, {"A", ""}},
      {{""}, {""}},
      {{"one", "two\nthree"}, {"one", "two", "three"}},
      {{"crlf\r\nline"}, {"crlf", "line"}},
      {{}, {}},
  };
  for (const Row& row : rows) EXPECT_EQ(SplitMessageLines(row.texts), row.lines) << row.texts.join('|').toStdString();

  const QRect content(20, 71, 541, 300);
  // The margin is 36 on each side: 541 - 72 = 469 and 300 - 72 = 228. A line is the font's 22 plus
  // 2. Three lines need just 72, so the content is stretched to the area's 228.
  MsgBoxTextLayout t = LayoutMessageText(content, 3, 22, 1.0, 1);
  EXPECT_EQ(t.lineHeight, 24);
  EXPECT_EQ(t.textArea, QRect(56, 107, 469, 228));
  EXPECT_EQ(t.contentSize, QSize(463, 228));
  t = LayoutMessageText(content, 40, 18, 1.0, 2);  // phone: 12 px margins, many lines scroll
  EXPECT_EQ(t.textArea, QRect(32, 83, 517, 276));
  // 40 lines of 18 + 2 need 800, far above the area's 276, so the content height follows the lines
  // and the text can scroll.
  EXPECT_EQ(t.contentSize.height(), 40 * 20);
  EXPECT_EQ(MsgBoxFontSize(false, 0), 22);
  EXPECT_EQ(MsgBoxFontSize(false, 2), 18);
  EXPECT_EQ(MsgBoxFontSize(true, 1), 16);
  EXPECT_EQ(MsgBoxFontSize(true, 2), 12);
}

TEST(ListModelRules, ItemRectsAtWidth500) {
  QRect image, text;
  // The image is centred in the 48-high row: (48 - 32) / 2 = 8.
  ListItemRects(500, 1.0, 0, 1, 0, &image, &text);
  EXPECT_EQ(image, QRect(4, 8, 32, 32));
  EXPECT_EQ(text, QRect(39, 0, 460, 48));
  // The changed argument moves the image to the right end and lets the text take the space before
  // it.
  ListItemRects(500, 1.0, 0, 2, 0, &image, &text);
  EXPECT_EQ(text, QRect(40, 0, 408, 48));
  EXPECT_EQ(image, QRect(451, 8, 32, 32));
  ListItemRects(500, 1.0, 0, 2, kSubDelete, &image, &text);  // sub buttons keep the standard rows
  EXPECT_EQ(image, QRect(4, 8, 32, 32));
}

TEST(ListModelRules, PagingAndScrollArea) {
  ListModel m;
  m.SetPageCount(3);
  EXPECT_EQ(m.pageTabTexts, QStringList({"1", "2", "3"}));
  // A count of 0 leaves no tab texts, whereas ClearItems below goes back to one page with the tab
  // "1".
  m.SetPageCount(0);
  EXPECT_TRUE(m.pageTabTexts.isEmpty());
  m.AddRow("a");
  // Page 2 is set before clearing to show that ClearItems also returns to page 1; otherwise the
  // page could lie past the new count.
  m.currentPage = 2;
  m.SetPageCount(2);
  m.ClearItems();
  EXPECT_EQ(m.RowCount(), 0);
  EXPECT_EQ(m.pageCount, 1);
  EXPECT_EQ(m.currentPage, 1);
  EXPECT_EQ(m.pageTabTexts, QStringList({"1"}));

  const QRect content(20, 71, 541, 400);
  EXPECT_EQ(ListScrollRect(content, 1, 1.0), QRect(24, 75, 533, 392));  // rows 4 px below the top
  // Tabs take 54 pixels above the rows, so the area starts at 71 + 54 + 4 = 129 and is 338 high.
  EXPECT_EQ(ListScrollRect(content, 2, 1.0), QRect(24, 71 + 54 + 4, 533, 400 - 58 - 4));
  EXPECT_EQ(ListRowHeight(1.0), 51);
  // 51 x 1.5 = 76.5, cut to 76.
  EXPECT_EQ(ListRowHeight(1.5), 76);
}

TEST(ListModelRules, TapsInSingleAndMultiChoice) {
  ListModel single;
  for (const char* t : {"a", "b", "c"}) single.AddRow(t);
  // A true result tells the caller to report the choice. Single choice also unchecks the other
  // rows.
  EXPECT_TRUE(single.RowTapped(1, true));
  EXPECT_EQ(single.checked, QList<bool>({false, true, false}));
  EXPECT_TRUE(single.RowTapped(1, true));  // the checked row again: reported again
  EXPECT_EQ(single.LastCheckedText(), "b");
  // Index 3 is the first one past three rows, and negative indexes are refused too.
  EXPECT_FALSE(single.RowTapped(3, true));  // no such row
  EXPECT_FALSE(single.RowTapped(-101, true));

  ListModel multi;
  // The design code is what turns this model into multiple choice: taps then keep earlier rows
  // checked and return false.
  multi.rowDesignCode = 0x2080a00000000100ULL;
  for (const char* t : {"a", "b", "c"}) multi.AddRow(t);
  EXPECT_FALSE(multi.RowTapped(0, true));
  EXPECT_FALSE(multi.RowTapped(2, true));
  EXPECT_EQ(multi.checked, QList<bool>({true, false, true}));
  EXPECT_EQ(multi.LastCheckedText(), "c");
  // Row -1 checks nothing, which clears the whole selection.
  multi.SetCheckedOnly(-1);
  EXPECT_EQ(multi.LastCheckedText(), "");
}

TEST(ListModelRules, LongPressSubButtonsAndMarks) {
  ListModel m;
  for (const char* t : {"a", "b", "c", "d"}) m.AddRow(t, QVariant(), 0, 0, 1);
  m.SetCheckedOnly(3);
  // The result lists the rows whose state changed, in ascending order: 1 became checked and 3 lost
  // its check.
  EXPECT_EQ(m.LongPressSelect(1), QList<int>({1, 3}));
  EXPECT_EQ(m.checked, QList<bool>({false, true, false, false}));
  EXPECT_TRUE(m.LongPressSelect(9).isEmpty());

  int row = -1, type = -1;
  // Sub buttons are numbered kind by kind, one per row: 11 with 4 rows is kind 11 / 4 = 2 and row
  // 11 % 4 = 3. Kind 2 is reported as its bit, 1 << 2 = 4.
  ASSERT_TRUE(m.DecodeSubButtonIndex(2 * 4 + 3, &row, &type));
  EXPECT_EQ(row, 3);
  EXPECT_EQ(type, 4);
  // Four kinds times four rows gives indexes 0 to 15, so 16 is the first invalid one.
  EXPECT_FALSE(m.DecodeSubButtonIndex(16, &row, &type));
  // An empty model has no row count to divide by and must refuse the index first.
  EXPECT_FALSE(ListModel().DecodeSubButtonIndex(0, &row, &type));

  m.subButtonMask = kSubDelete | kSubDown | kSubUp | kSubSetting;
  using P = QPair<int, bool>;
  // The last row cannot move down (2) and the first cannot move up (4); a disabled row below loses
  // all four buttons.
  EXPECT_EQ(m.SubButtonsOf(3), QList<P>({{1, true}, {2, false}, {4, true}, {8, true}}));
  EXPECT_EQ(m.SubButtonsOf(0), QList<P>({{1, true}, {2, true}, {4, false}, {8, true}}));
  m.disabled[1] = 1;
  EXPECT_EQ(m.SubButtonsOf(1), QList<P>({{1, false}, {2, false}, {4, false}, {8, false}}));

  EXPECT_EQ(ListModel::FnMarkImage(0x06), ":/Microscope/Images/FnR.png");
  EXPECT_EQ(ListModel::FnMarkImage(0x80), ":/Microscope/Images/Fn6.png");
  EXPECT_EQ(ListModel::FnMarkImage(0), "");
}

TEST(ListModelRules, ShortListsAreRebuiltAndSetItemChecksTheRow) {
  ListModel m;
  m.texts = QStringList({"a", "b"});
  // One entry for two rows: a list of the wrong length is replaced by defaults, so the single true
  // is lost, not kept for row 0.
  m.checked = {true};
  m.NormaliseLists();
  EXPECT_EQ(m.checked, QList<bool>({false, false}));
  EXPECT_EQ(m.colours.size(), 2);
  EXPECT_FALSE(m.SetItem(2, "x", 1, Qt::red));
  EXPECT_FALSE(m.SetItem(-1, "x", 1, Qt::red));
  EXPECT_TRUE(m.SetItem(1, "x", 7, Qt::red));
  EXPECT_EQ(m.texts, QStringList({"a", "x"}));
  EXPECT_EQ(m.values.at(1).toInt(), 7);
  EXPECT_EQ(m.colours.at(1), QColor(Qt::red));
}
