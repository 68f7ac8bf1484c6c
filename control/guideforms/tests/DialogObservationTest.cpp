// The custom observation and group editor: its buttons' states by the
// selected row and the group count, and what New, Delete, the moves and a
// rename do to the scenario set, all by taps on its real widgets.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "DialogObservation.h"
#include "GuideFormsFixture.h"
#include "GuideState.h"
#include "LanguageTable.h"
#include "TapDesign.h"

namespace {

class ObservationEditorTest : public guidetest::GuideTest {
 protected:
  void SetUp() override {
    GuideTest::SetUp();
    ASSERT_TRUE(set.ReloadModel(1, QStringLiteral(":/AssistGuide/XML/WizardMode.xml")));
    // A user's copy of the first method, as the guide screen makes it: the
    // shipped methods themselves take no group edits.
    std::array<ObservationListEntry, ScenarioSet::kSlots> list;
    ASSERT_TRUE(set.ReadCustomRules(list));
    method = 0;
    while (method < ScenarioSet::kSlots && list[size_t(method)].present) ++method;
    ASSERT_LT(method, ScenarioSet::kSlots);
    list[0].Key = QStringLiteral("Mine");
    ASSERT_EQ(set.AddUserFrame(3, list, 0), 1);
    g_iGuideIndex = method;
    g_iCustomGuideMode = 1;
    dialog.resize(900, 640);
    dialog.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
    dialog.ResetSelection();
    dialog.ReloadRules();
    dialog.show();
    dialog.Layout(0);
    QApplication::processEvents();
  }
  void TearDown() override {
    dialog.hide();
    GuideTest::TearDown();
  }
  DesignBase* W(const char* name) { return dialog.design.find(QString::fromLatin1(name)); }
  void Tap(const char* name) { TapDesign(&dialog, W(name)); }
  void TapRow(int row) { TapDesign(&dialog, W(QStringLiteral("ListItem%1").arg(row + 1).toLatin1().constData())); }
  QStringList Groups() {
    QStringList out;
    set.SlotFrameNames(method, out);
    return out;
  }
  // Enabled: group edit, New, Delete, up, down.
  std::array<bool, 5> States() {
    return {dialog.GroupEdit()->isEnabled(), W("NewButton")->isEnabled(), W("DeleteButton")->isEnabled(),
            W("SortUpButton")->isEnabled(), W("SortDownButton")->isEnabled()};
  }

  DialogObservation dialog;
  int method = 0;
};

TEST_F(ObservationEditorTest, ButtonStatesFollowTheSelectedRow) {
  const int count = int(Groups().size());
  ASSERT_GE(count, 3) << "the shipped first method has groups to move";
  ASSERT_LE(count, 7);
  EXPECT_EQ(States(), (std::array<bool, 5>{false, true, false, false, false}));
  EXPECT_TRUE(dialog.GroupEdit()->text().isEmpty());
  TapRow(0);  // the first row stays where it is
  EXPECT_EQ(States(), (std::array<bool, 5>{true, true, false, false, false}));
  EXPECT_EQ(dialog.GroupEdit()->text(), LanguageTable::instance().TextAssist(Groups()[0]));
  TapRow(1);  // the second can go down only
  EXPECT_EQ(States(), (std::array<bool, 5>{true, true, true, false, true}));
  TapRow(count - 1);  // the last can go up only
  EXPECT_EQ(States(), (std::array<bool, 5>{true, true, true, true, false}));
  EXPECT_EQ(g_iCustomGuideMode, 1);  // looking changes nothing
}

TEST_F(ObservationEditorTest, NewMovesDeleteAndRenameReachTheScenarioSet) {
  const QStringList before = Groups();
  Tap("NewButton");
  QStringList after = Groups();
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(dialog.SelectedRow(), before.size());  // the new row, selected
  EXPECT_EQ(dialog.GroupEdit()->text(), after.last());
  EXPECT_EQ(g_iCustomGuideMode, 3);
  // Up: it trades places with the row above.
  Tap("SortUpButton");
  EXPECT_EQ(Groups()[before.size() - 1], after.last());
  EXPECT_EQ(dialog.SelectedRow(), before.size() - 1);
  // Rename by typing; the same name again changes nothing.
  g_iCustomGuideMode = 1;
  dialog.GroupEdit()->setText(QStringLiteral("Focus"));
  EXPECT_EQ(Groups()[before.size() - 1], QStringLiteral("Focus"));
  EXPECT_EQ(g_iCustomGuideMode, 3);
  g_iCustomGuideMode = 1;
  dialog.GroupEdit()->setText(QStringLiteral("Focus"));
  EXPECT_EQ(g_iCustomGuideMode, 1);
  Tap("DeleteButton");
  EXPECT_EQ(Groups().size(), before.size());
  EXPECT_FALSE(Groups().contains(QStringLiteral("Focus")));
  EXPECT_EQ(dialog.SelectedRow(), -1);
  EXPECT_FALSE(dialog.GroupEdit()->isEnabled());
}

TEST_F(ObservationEditorTest, EightGroupsStopNewAndMoreAreShownAsTheFirstEight) {
  while (Groups().size() < 8) Tap("NewButton");
  EXPECT_FALSE(W("NewButton")->isEnabled());
  TapRow(7);
  EXPECT_FALSE(W("SortDownButton")->isEnabled());
  Tap("DeleteButton");
  EXPECT_TRUE(W("NewButton")->isEnabled());
  // A scenario edited elsewhere to ten groups: eight rows, nothing past them.
  for (int i = 0; i < 3; ++i) set.EditFrame(1, method, 0, 0, 0, QString());
  dialog.RefreshList();
  EXPECT_EQ(Groups().size(), 10);
  EXPECT_FALSE(W("NewButton")->isEnabled());
  TapRow(7);
  EXPECT_EQ(States(), (std::array<bool, 5>{true, false, true, true, false}));
}

TEST_F(ObservationEditorTest, TheMethodNameIsShownAndTakesNoTyping) {
  EXPECT_TRUE(dialog.MethodEdit()->isReadOnly());
  QTest::keyClicks(dialog.MethodEdit(), QStringLiteral("x"));
  EXPECT_EQ(g_iCustomGuideMode, 1);
}

}  // namespace
