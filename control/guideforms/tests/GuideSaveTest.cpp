// The save question before a custom guide is left.
#include <QFile>

#include "AgUtilities.h"
#include "GuideFormsFixture.h"
#include "GuideSave.h"

using guidetest::GuideTest;

namespace {
constexpr int kYes = 0x4000, kNo = 0x10000, kCancel = 0x400000;

class SaveQuestionTest : public GuideTest {
 protected:
  void SetUp() override {
    GuideTest::SetUp();
    g_appConfig.assistUserCustom = true;
    ASSERT_TRUE(AgReloadXml(1));
    // An edit in memory: a copy of bright field as a user observation.
    std::array<ObservationListEntry, ScenarioSet::kSlots> entries{};
    ASSERT_TRUE(set.ReadCustomRules(entries));
    ASSERT_EQ(set.AddUserFrame(3, entries, 0), 1);
    g_iCustomGuideMode = 3;
  }
  bool FileHoldsTheCopy() const {
    QFile f(GetWizardModeXmlPath());
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("<Key>User");
  }
};
}  // namespace

TEST_F(SaveQuestionTest, NothingUnsavedAsksNothing) {
  g_iCustomGuideMode = 1;
  EXPECT_TRUE(AskSaveCustomData());
  EXPECT_TRUE(window.messages.isEmpty());
}

TEST_F(SaveQuestionTest, YesWritesNoDropsCancelStays) {
  struct Case {
    int answer;
    bool leaves;
    int mode;
    bool written;
  };
  const Case cases[] = {{kCancel, false, 3, false}, {kNo, true, 1, false}};
  for (const Case& c : cases) {
    window.answer = c.answer;
    window.messages.clear();
    EXPECT_EQ(AskSaveCustomData(), c.leaves) << c.answer;
    EXPECT_EQ(window.messages, QStringList{"AGF_MSG_0005"});
    EXPECT_EQ(window.masks.last(), kYes | kNo | kCancel);
    EXPECT_EQ(g_iCustomGuideMode, c.mode) << c.answer;
    EXPECT_EQ(FileHoldsTheCopy(), c.written) << c.answer;
  }
  // No reloaded the file: the copy is gone from memory too.
  std::array<ObservationListEntry, ScenarioSet::kSlots> entries{};
  ASSERT_TRUE(set.ReadCustomRules(entries));
  EXPECT_FALSE(entries[10].present);
  // Yes after a new edit.
  ASSERT_EQ(set.AddUserFrame(3, entries, 0), 1);
  g_iCustomGuideMode = 3;
  window.answer = kYes;
  EXPECT_TRUE(AskSaveCustomData());
  EXPECT_EQ(g_iCustomGuideMode, 1);
  EXPECT_TRUE(FileHoldsTheCopy());
}

TEST_F(SaveQuestionTest, AFailedWriteIsToldAndKeepsTheEdits) {
  // A folder where the file belongs: the write cannot replace it.
  QFile::remove(GetWizardModeXmlPath());
  ASSERT_TRUE(QDir().mkpath(GetWizardModeXmlPath()));
  window.answer = kYes;
  EXPECT_FALSE(AskSaveCustomData());
  ASSERT_EQ(window.messages.size(), 2);
  EXPECT_TRUE(window.messages[1].startsWith("AGF_MSG_0001"));
  EXPECT_EQ(g_iCustomGuideMode, 3);
  EXPECT_TRUE(set.Modified());
  QDir().rmdir(GetWizardModeXmlPath());
}
