// The assist guide form on the offscreen platform: taps on its real buttons
// start guides, refuse them with the reason, scroll, filter the shown
// observations and save, load and delete guide setting files.
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <unistd.h>

#include "AgUtilities.h"
#include "CAutoDomParser.h"
#include "CAutoMode.h"
#include "DialogEdit.h"
#include "DialogList.h"
#include "DialogObservation.h"
#include "FormAssistGuide.h"
#include "GuideSave.h"
#include "GuideFormsFixture.h"
#include "InertiaScroll.h"
#include "NeedsTools.h"
#include "ToolMissingRuns.h"
#include "UserScenarioFile.h"

using guidetest::GuideTest;
using guidetest::EnglishTexts;
using guidetest::ReadAll;
using guidetest::Tap;

namespace {

// xmllint (libxml2-utils) as this run finds it on PATH; empty when it is missing.
QString Xmllint() { return QStandardPaths::findExecutable(QStringLiteral("xmllint")); }
constexpr char kNoXmllint[] = "no xmllint (libxml2-utils) on PATH: the written guide files were not checked as XML";

class FormTest : public GuideTest {
 protected:
  std::unique_ptr<FormAssistGuide> MakeForm(QSize size = QSize(1024, 695)) {
    auto form = std::make_unique<FormAssistGuide>();
    form->resize(size);
    form->show();
    form->activate();
    return form;
  }
  static QWidget* Find(FormAssistGuide& form, const QString& name) { return form.Manage().find(name); }
  static QWidget* Button(DialogBase* popup, int index) {
    return popup->design.find(QStringLiteral("Button%1").arg(index));
  }
  static QWidget* Row(DialogBase* popup, int row) { return popup->design.find(QStringLiteral("ListItem%1").arg(row)); }
  QStringList SettingFiles() const {
    QStringList paths;
    AgListSettingFiles(paths);
    return paths;
  }
};

}  // namespace

TEST_F(FormTest, EveryObservationOfTheScenarioFileIsAButton) {
  auto form = MakeForm();
  for (int i = 0; i < 16; ++i) {
    QWidget* b = Find(*form, MakeIndexedName("Observation", i));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->isVisible(), i < 10) << i;
  }
  auto* label = static_cast<DesignBase*>(Find(*form, "ObservationText1"));
  EXPECT_EQ(label->texts, QStringList{"XOB0001"});
  EXPECT_EQ(static_cast<DesignBase*>(Find(*form, "MainLabel"))->texts, QStringList{"XOB0500"});
  EXPECT_EQ(static_cast<DesignBase*>(Find(*form, "ObservationlTitleLabel"))->texts, QStringList{"ASS1034"});
  EXPECT_EQ(static_cast<DesignBase*>(Find(*form, "PartialTitleLabel"))->texts, QStringList{"ASS1033"});
  EXPECT_TRUE(Find(*form, "PartialLineLabel")->isVisible());
  // The four adjustments make one row of their own.
  EXPECT_EQ(Find(*form, "Observation7")->y(), Find(*form, "Observation10")->y());
  // Home sits at the right: 1024 - 24 - 48.
  EXPECT_EQ(Find(*form, "HomeButton")->geometry(), QRect(952, 0, 48, 48));
}

TEST_F(FormTest, ATapStartsTheGuideOfThatSlot) {
  auto form = MakeForm();
  Tap(Find(*form, "Observation3"));
  ASSERT_EQ(window.transitions.size(), 1);
  EXPECT_EQ(window.transitions[0], std::make_pair(3000, -1));
  EXPECT_EQ(g_iGuideIndex, 2);
  EXPECT_EQ(g_pAutoMode, set.Slot(2));
  EXPECT_EQ(g_sGuideTitle, "XOB0003");
  // The main window's own road to the wizard, when it gives one.
  int started = 0;
  form->SetWizardStarter([&started] { ++started; });
  Tap(Find(*form, "Observation1"));
  EXPECT_EQ(started, 1);
  EXPECT_EQ(window.transitions.size(), 1);
}

TEST_F(FormTest, HomeGoesHomeOutsideTheCustomGuideOnly) {
  g_appConfig.assistUserCustom = true;
  auto form = MakeForm();
  Tap(Find(*form, "HomeButton"));
  ASSERT_EQ(window.transitions.size(), 1);
  EXPECT_EQ(window.transitions[0], std::make_pair(0, 2000));
  EXPECT_FALSE(Find(*form, "DeleteButton")->isEnabled());
  Tap(Find(*form, "CustomButton"));
  EXPECT_EQ(g_iCustomGuideMode, 1);
  EXPECT_TRUE(Find(*form, "MainCustom")->isVisible());
  EXPECT_FALSE(Find(*form, "HomeButton")->isEnabled());
  // No user observation: nothing to delete.
  EXPECT_FALSE(Find(*form, "DeleteButton")->isEnabled());
  Tap(Find(*form, "CustomButton"));
  EXPECT_EQ(g_iCustomGuideMode, 0);
  EXPECT_TRUE(Find(*form, "HomeButton")->isEnabled());
}

TEST_F(FormTest, AnUnavailableMethodIsGreyAndItsBadgeTellsWhy) {
  g_appConfig.supportSimulator = true;
  // With every method available there is no mark, and nothing to hide.
  {
    auto all = MakeForm();
    EXPECT_FALSE(Find(*all, "ObsErrMsg2")->isVisible());
    EXPECT_FALSE(Find(*all, "ErrMsgHideButton")->isVisible());
  }
  body.checks[GuideQuery::CheckPh] = {0, 0};
  auto form = MakeForm();
  // The button that hides the marks says so in words, left of Home, not as
  // an alert sign of its own.
  auto* hide = static_cast<DesignBase*>(Find(*form, "ErrMsgHideButton"));
  ASSERT_TRUE(hide->isVisible());
  EXPECT_EQ(hide->texts, QStringList{"ASS1035"});
  EXPECT_TRUE(hide->imageName.isEmpty());
  EXPECT_LE(hide->geometry().right(), Find(*form, "HomeButton")->x());
  EXPECT_GE(hide->width(), hide->TextWidth(hide->GetText()));
  QWidget* ph = Find(*form, "Observation2");
  EXPECT_FALSE(ph->isEnabled());
  EXPECT_FALSE(Find(*form, "ObservationText2")->isEnabled());
  QTest::mouseClick(ph, Qt::LeftButton, {}, ph->rect().center() - QPoint(30, 30));
  EXPECT_TRUE(window.transitions.isEmpty());
  EXPECT_TRUE(window.messages.isEmpty());
  QWidget* badge = Find(*form, "ObsErrMsg2");
  EXPECT_TRUE(badge->isVisible());
  EXPECT_FALSE(Find(*form, "ObsErrMsg1")->isVisible());
  Tap(badge);
  ASSERT_EQ(window.messages.size(), 1);
  EXPECT_FALSE(window.messages[0].isEmpty());
  EXPECT_TRUE(window.transitions.isEmpty());
  // The hide button takes the badges away until the next rebuild.
  Tap(Find(*form, "ErrMsgHideButton"));
  EXPECT_FALSE(badge->isVisible());
  EXPECT_FALSE(Find(*form, "ErrMsgHideButton")->isVisible());
  form->updateView();
  EXPECT_TRUE(badge->isVisible());
}

TEST_F(FormTest, TheManualBodyAndAutoShotGreyNothing) {
  body.checks[GuideQuery::CheckPh] = {0, 0};
  body.body = 2;
  auto form = MakeForm();
  EXPECT_TRUE(Find(*form, "Observation2")->isEnabled());
  body.body = 0;
  SetGuideAutoShotLevel(1);
  form->updateView();
  EXPECT_TRUE(Find(*form, "Observation2")->isEnabled());
}

TEST_F(FormTest, ALockedOrBusyBodyRefusesTheGuide) {
  struct Case {
    int bit;
    int32_t QmcDedicated::*field;
    int32_t value;
    const char* message;
  };
  const Case cases[] = {
      {8, &QmcDedicated::iSet0224, 1, "ASS1031"},
      {9, &QmcDedicated::iSet0300, 0, "ASS1030"},
      {47, &QmcDedicated::iSet131C, 0, "ASS1032"},
  };
  auto form = MakeForm();
  for (const Case& c : cases) {
    g_sDedicated = QmcDedicated{};
    g_sDedicated.uiDedicatedUsageMask = uint64_t(1) << c.bit;
    g_sDedicated.*c.field = c.value;
    window.messages.clear();
    g_pAutoMode = nullptr;
    Tap(Find(*form, "Observation1"));
    EXPECT_EQ(window.messages, QStringList{c.message}) << c.bit;
    EXPECT_EQ(g_pAutoMode, nullptr);
  }
  // The same values without their usage bits are not known: the guide starts.
  g_sDedicated.uiDedicatedUsageMask = 0;
  g_sDedicated.iSet0224 = 1;
  window.messages.clear();
  Tap(Find(*form, "Observation1"));
  EXPECT_EQ(window.transitions.size(), 1);
  EXPECT_TRUE(window.messages.isEmpty());
}

TEST_F(FormTest, ADragNeverStartsAGuide) {
  auto form = MakeForm(QSize(1024, 400));
  QScrollBar* bar = form->ScrollArea()->verticalScrollBar();
  ASSERT_LT(bar->minimum(), bar->maximum());
  QWidget* first = Find(*form, "Observation1");
  const QPoint start = first->mapTo(form.get(), first->rect().center());
  QTest::mousePress(form.get(), Qt::LeftButton, {}, start);
  QTest::mouseMove(form.get(), start - QPoint(0, 6));
  QTest::mouseMove(form.get(), start - QPoint(0, 30));
  QTest::mouseRelease(form.get(), Qt::LeftButton, {}, start - QPoint(0, 30));
  EXPECT_TRUE(window.transitions.isEmpty());
  EXPECT_EQ(bar->value(), 30);
  form->Scroller()->Stop();
  // A move of 4 or less is a tap, without a fling.
  bar->setValue(0);
  QTest::mousePress(form.get(), Qt::LeftButton, {}, start);
  QTest::mouseMove(form.get(), start - QPoint(0, 3));
  QTest::mouseRelease(form.get(), Qt::LeftButton, {}, start - QPoint(0, 3));
  EXPECT_NE(form->Scroller()->timeLine()->state(), QTimeLine::Running);
  EXPECT_EQ(window.transitions.size(), 1);
}

TEST_F(FormTest, NineteenCharactersMakeEveryLabelSmaller) {
  g_appConfig.assistUserCustom = true;
  ASSERT_TRUE(WriteUserScenario({QString(18, QLatin1Char('e'))}));
  auto form = MakeForm();
  EXPECT_EQ(static_cast<DesignBase*>(Find(*form, "ObservationText1"))->fontPixelSize, 16);
  ASSERT_TRUE(WriteUserScenario({QString(19, QLatin1Char('n'))}));
  AgReloadXml(1);
  form->updateView();
  EXPECT_EQ(static_cast<DesignBase*>(Find(*form, "ObservationText1"))->fontPixelSize, 12);
  EXPECT_EQ(static_cast<DesignBase*>(Find(*form, "ObservationText11"))->texts, QStringList{QString(19, 'n')});
}

TEST_F(FormTest, TheDisplayListHidesObservations) {
  g_appConfig.testAssistDisplayObs = true;
  auto form = MakeForm();
  Tap(Find(*form, "DisplayButton"));
  DialogList* list = form->ListA();
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(form->CurrentPopupState(), FormAssistGuide::kPopupDisplay);
  EXPECT_TRUE(Find(*form, "Ghost")->isVisible());
  ASSERT_EQ(list->RowCount(), 10);
  EXPECT_EQ(list->titleText, "ASS2024");
  for (bool on : list->checked) EXPECT_TRUE(on);
  Tap(Row(list, 0));
  Tap(Row(list, 1));
  Tap(Button(list, 1));
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(Find(*form, "Ghost")->isVisible());
  EXPECT_FALSE(g_appConfig.observationDisp[0]);
  EXPECT_FALSE(g_appConfig.observationDisp[1]);
  EXPECT_TRUE(g_appConfig.observationDisp[2]);
  EXPECT_FALSE(Find(*form, "Observation1")->isVisible());
  EXPECT_TRUE(Find(*form, "Observation3")->isVisible());
  // Every row off: no button and no section title is left.
  Tap(Find(*form, "DisplayButton"));
  for (bool& on : list->checked) on = false;
  Tap(Button(list, 1));
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(Find(*form, MakeIndexedName("Observation", i))->isVisible()) << i;
  EXPECT_FALSE(Find(*form, "ObservationlTitleLabel")->isVisible());
  EXPECT_FALSE(Find(*form, "PartialTitleLabel")->isVisible());
  // Cancel changes nothing.
  Tap(Find(*form, "DisplayButton"));
  for (bool& on : list->checked) on = true;
  Tap(Button(list, 0));
  EXPECT_FALSE(g_appConfig.observationDisp[0]);
}

TEST_F(FormTest, DeletingRowsTwoAndFourDeletesSlotsFourteenThenTwelve) {
  g_appConfig.assistUserCustom = true;
  ASSERT_TRUE(WriteUserScenario({"U0", "U1", "U2", "U3", "U4", "U5"}));
  auto form = MakeForm();
  Tap(Find(*form, "CustomButton"));
  QWidget* remove = Find(*form, "DeleteButton");
  ASSERT_TRUE(remove->isEnabled());
  Tap(remove);
  DialogList* list = form->ListA();
  ASSERT_EQ(list->RowCount(), 6);
  for (bool on : list->checked) EXPECT_FALSE(on);
  Tap(Row(list, 2));
  Tap(Row(list, 4));
  Tap(Button(list, 1));
  QStringList left;
  for (int i = 10; i < 16; ++i)
    if (form->Slots()[size_t(i)].present) left << form->SlotText(i);
  // 14 (U4) went first, then 12 (U2): taking 12 first would have removed U5.
  EXPECT_EQ(left, QStringList({"U0", "U1", "U3", "U5"}));
  // Written to the user file at once, and the file is well-formed.
  const QByteArray written = ReadAll(GetWizardModeXmlPath());
  EXPECT_FALSE(written.contains("<LangID>U4</LangID>"));
  EXPECT_TRUE(written.contains("<LangID>U5</LangID>"));
  const QString xmllint = Xmllint();
  if (xmllint.isEmpty()) KA7_SKIP_FOR_WANT_OF(true, kNoXmllint);
  EXPECT_EQ(QProcess::execute(xmllint, {"--noout", GetWizardModeXmlPath()}), 0);
}

TEST_F(FormTest, SaveLoadAndDeleteGuideSettingFiles) {
  g_appConfig.assistUserCustom = true;
  auto form = MakeForm();
  Tap(Find(*form, "CustomButton"));
  // OK in the file menu with no row chosen opens the save dialog.
  Tap(Find(*form, "FileButton"));
  ASSERT_TRUE(form->ListB()->isVisible());
  EXPECT_EQ(form->ListB()->texts, QStringList({"SET_BTN_SAVE", "AGF_ITM_0002", "AGF_ITM_0003"}));
  Tap(Button(form->ListB(), 1));
  DialogEdit* edit = form->TextEntry();
  ASSERT_TRUE(edit->isVisible());
  EXPECT_EQ(form->CurrentPopupState(), FormAssistGuide::kPopupSave);
  edit->lineEditor->clear();
  QTest::keyClicks(edit->lineEditor, "Oil <100x> & \"DIC\" too long for it");
  EXPECT_EQ(edit->text, "Oil <100x> & \"DI");
  Tap(Button(edit, 1));
  // A second save within the same second keeps both files.
  Tap(Find(*form, "FileButton"));
  Tap(Row(form->ListB(), 0));
  Tap(Button(form->ListB(), 1));
  edit->lineEditor->clear();
  QTest::keyClicks(edit->lineEditor, "second");
  Tap(Button(edit, 1));
  const QStringList files = SettingFiles();
  ASSERT_EQ(files.size(), 2);
  // Without xmllint the rest still runs, and the test says at its end what it left out.
  const QString xmllint = Xmllint();
  for (const QString& file : files) {
    EXPECT_TRUE(QRegularExpression("/\\d{14}\\.xml$").match(file).hasMatch()) << file.toStdString();
    if (!xmllint.isEmpty()) {
      EXPECT_EQ(QProcess::execute(xmllint, {"--noout", file}), 0);
    }
  }
  EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join("|").toStdString();

  // The load list: "Default", then one row per file with its time and comment.
  Tap(Find(*form, "FileButton"));
  Tap(Row(form->ListB(), 1));
  Tap(Button(form->ListB(), 1));
  DialogList* list = form->ListA();
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->RowCount(), 3);
  EXPECT_EQ(list->texts[0], "AGF_ITM_0004");
  EXPECT_TRUE(list->texts[1].endsWith("  :  Oil <100x> & \"DI")) << list->texts[1].toStdString();
  EXPECT_TRUE(QRegularExpression("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d  :  ").match(list->texts[2]).hasMatch());
  // Loading the second file puts it in place of the user scenario file.
  Tap(Row(list, 2));
  Tap(Button(list, 1));
  EXPECT_EQ(ReadAll(GetWizardModeXmlPath()), ReadAll(files[1]));
  // Load with no row chosen only closes the list.
  const QByteArray before = ReadAll(GetWizardModeXmlPath());
  Tap(Find(*form, "FileButton"));
  Tap(Row(form->ListB(), 1));
  Tap(Button(form->ListB(), 1));
  Tap(Button(list, 1));
  EXPECT_EQ(ReadAll(GetWizardModeXmlPath()), before);
  // "Default" restores the shipped file.
  Tap(Find(*form, "FileButton"));
  Tap(Row(form->ListB(), 1));
  Tap(Button(form->ListB(), 1));
  Tap(Row(list, 0));
  Tap(Button(list, 1));
  EXPECT_EQ(ReadAll(GetWizardModeXmlPath()), ReadAll(GetWizardModeXmlResource()));

  // Deleting the first file.
  Tap(Find(*form, "FileButton"));
  Tap(Row(form->ListB(), 2));
  Tap(Button(form->ListB(), 1));
  ASSERT_EQ(list->RowCount(), 2);
  Tap(Row(list, 0));
  Tap(Button(list, 1));
  EXPECT_EQ(SettingFiles(), QStringList{files[1]});
  EXPECT_TRUE(window.messages.isEmpty());
  if (xmllint.isEmpty()) KA7_SKIP_FOR_WANT_OF(true, kNoXmllint);
}

// The two checks above with xmllint do not pass without it: where the run
// finds no xmllint, both fail under CI and skip without, and each says why.
TEST(GuideFilesReadByXmllint, WithoutXmllintTheChecksFailUnderCiAndSkipOtherwise) {
  const QString faults = ka7::testing::ToolMissingFaults(
      QStringLiteral("FormTest.DeletingRowsTwoAndFourDeletesSlotsFourteenThenTwelve:"
                     "FormTest.SaveLoadAndDeleteGuideSettingFiles"),
      QStringLiteral("xmllint"), 2);
  EXPECT_TRUE(faults.isEmpty()) << faults.toStdString();
}

// A guide setting file far beyond any real one is listed as too large and
// refused before it could replace the user scenario file.
TEST_F(FormTest, AGuideSettingFileFarBeyondAnyRealOneIsListedAsSuchAndNotLoaded) {
  const QString huge = DataFolder() + QStringLiteral("/20240101000000.xml");
  {
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<WizardMode><SaveComment>huge</SaveComment>");
    ASSERT_TRUE(f.resize(CAutoDomParser::kMaxFileBytes + 1));  // sparse: no disk taken
  }
  g_appConfig.assistUserCustom = true;  // the user's own scenario file is kept
  auto form = MakeForm();
  const QByteArray user = ReadAll(GetWizardModeXmlPath());
  ASSERT_FALSE(user.isEmpty());
  Tap(Find(*form, "FileButton"));
  DialogList* list = form->ListA();
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->RowCount(), 2);
  EXPECT_TRUE(list->texts[1].endsWith("  :  AGF_ITM_0005")) << list->texts[1].toStdString();
  Tap(Row(list, 1));
  Tap(Button(list, 1));
  ASSERT_EQ(window.messages.size(), 1);
  EXPECT_TRUE(window.messages[0].startsWith("AGF_MSG_0006")) << window.messages[0].toStdString();
  EXPECT_EQ(ReadAll(GetWizardModeXmlPath()), user) << "the user scenario file is kept";
  EXPECT_EQ(QFileInfo(huge).size(), CAutoDomParser::kMaxFileBytes + 1);
}

namespace {

// A guide setting file of the data folder holding `bytes`.
QString SettingFile(const QString& folder, const char* name, const QByteArray& bytes) {
  const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name);
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path : QString();
}

// The observation buttons the list shows.
QStringList ShownMethods(FormAssistGuide& form) {
  QStringList shown;
  for (int i = 1; i <= ScenarioSet::kSlots; ++i)
    if (QWidget* b = form.Manage().find(QStringLiteral("Observation%1").arg(i)); b && b->isVisible())
      shown << QString::number(i - 1);
  return shown;
}

}  // namespace

// Files, a file that is no guide scenario the list can show, Load: it is
// refused with the reason and the file's name, and the user scenario file
// and the guides on the list stay as they were.
TEST_F(FormTest, AFileThatIsNoGuideScenarioIsRefusedAndTheGuidesStay) {
  EnglishTexts english;
  const QByteArray shipped = ReadAll(GetWizardModeXmlResource());
  ASSERT_GT(shipped.size(), 40000);
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"a copy cut at 30 kB", shipped.left(30000)},
      {"another program's settings", "<?xml version=\"1.0\"?><Settings Ver=\"2\"><Item/></Settings>"},
      {"a scenario file without methods", "<WizardMode Ver=\"1\"><SaveComment>empty</SaveComment></WizardMode>"},
  };
  g_appConfig.assistUserCustom = true;  // the user's own scenario file is kept
  auto form = MakeForm();
  const QByteArray user = ReadAll(GetWizardModeXmlPath());
  const QStringList methods = ShownMethods(*form);
  ASSERT_EQ(methods.size(), 10);
  for (const auto& c : cases) {
    const QString path = SettingFile(DataFolder(), "20240102030405.xml", c.bytes);
    ASSERT_FALSE(path.isEmpty());
    window.messages.clear();
    Tap(Find(*form, "FileButton"));
    DialogList* list = form->ListA();
    ASSERT_TRUE(list->isVisible()) << c.what;
    ASSERT_EQ(list->RowCount(), 2) << c.what;
    Tap(Row(list, 1));
    Tap(Button(list, 1));
    ASSERT_EQ(window.messages.size(), 1) << c.what;
    EXPECT_TRUE(window.messages[0].startsWith("This file is not a guide setting file that can be loaded"))
        << window.messages[0].toStdString();
    EXPECT_TRUE(window.messages[0].endsWith(path)) << window.messages[0].toStdString();
    EXPECT_EQ(ReadAll(GetWizardModeXmlPath()), user) << c.what;
    EXPECT_EQ(ShownMethods(*form), methods) << c.what;
    ASSERT_NE(set.Model(), nullptr);
    EXPECT_EQ(set.Model()->ObservationNames.size(), 10) << c.what;
    EXPECT_EQ(ReadAll(path), c.bytes) << "the file itself is left alone";
  }
}

// A guide setting file whose fluorescence method lost its slot number and
// one of whose bright-field pages names an unknown rule: loaded, the list
// says what is wrong, leaves the fluorescence method out and the bright
// field button opens bright field.
TEST_F(FormTest, ALoadedFileSaysWhatIsWrongAndOffersOnlyTheMethodsItCanPlace) {
  EnglishTexts english;
  ScenarioModel model;
  QFile shipped(GetWizardModeXmlResource());
  ASSERT_TRUE(CAutoDomParser::ReadXML(model, shipped));
  const int bfBlocks = static_cast<int>(model.Scenarios[0].Groups.size());
  model.Scenarios[0].Groups[1].Frames[0].HW_Rule1 = 4242;
  const QString written = DataFolder() + "/written.xml";
  ASSERT_TRUE(CAutoDomParser::WriteXML(model, written));
  QByteArray bytes = ReadAll(written);
  ASSERT_TRUE(bytes.contains("<Name enum=\"3\">"));
  bytes.replace("<Name enum=\"3\">", "<Name>");
  const QString path = SettingFile(DataFolder(), "20240102030405.xml", bytes);

  g_appConfig.assistUserCustom = true;
  auto form = MakeForm();
  Tap(Find(*form, "FileButton"));
  Tap(Row(form->ListA(), 1));
  Tap(Button(form->ListA(), 1));
  EXPECT_EQ(ReadAll(GetWizardModeXmlPath()), bytes) << "loaded";
  ASSERT_EQ(window.messages.size(), 1);
  const QString said = window.messages[0];
  EXPECT_TRUE(said.startsWith("The guides were loaded, but the guide file has faults:")) << said.toStdString();
  EXPECT_TRUE(said.contains("Fluorescence(Epi-FL) (FL) has no slot number (enum) and is not offered."))
      << said.toStdString();
  EXPECT_TRUE(said.contains("Bright field(BF) (BrightField) group 2 page 1: rule 4242 is not known"))
      << said.toStdString();
  EXPECT_EQ(ShownMethods(*form), QStringList({"0", "1", "2", "4", "5", "6", "7", "8", "9"}));

  Tap(Find(*form, "Observation1"));
  ASSERT_EQ(window.transitions.size(), 1);
  EXPECT_EQ(g_iGuideIndex, 0);
  ASSERT_NE(g_pAutoMode, nullptr);
  EXPECT_EQ(set.Model()->Scenarios[0].Groups.size(), bfBlocks) << "bright field's groups alone";
  EXPECT_EQ(set.Model()->Scenarios[0].BlockLangIds.first(), "XBB0001");

  // Shown once: the guide list entered again says nothing more.
  window.messages.clear();
  form->activate();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.messages.isEmpty());
}

TEST_F(FormTest, AFailedSaveIsTold) {
  g_appConfig.assistUserCustom = true;
  auto form = MakeForm();
  Tap(Find(*form, "CustomButton"));
  // A set without scenarios has nothing it can write.
  ScenarioSet empty;
  SetGuideScenarios(&empty);
  Tap(Find(*form, "FileButton"));
  Tap(Button(form->ListB(), 1));
  Tap(Button(form->TextEntry(), 1));
  ASSERT_EQ(window.messages.size(), 1);
  EXPECT_TRUE(window.messages[0].startsWith("AGF_MSG_0001")) << window.messages[0].toStdString();
  EXPECT_TRUE(SettingFiles().isEmpty());
  SetGuideScenarios(&set);
  if (geteuid() == 0) return;  // root writes anywhere
  QFile::setPermissions(DataFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  Tap(Find(*form, "FileButton"));
  Tap(Button(form->ListB(), 1));
  Tap(Button(form->TextEntry(), 1));
  QFile::setPermissions(DataFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(window.messages.size(), 2);
  EXPECT_TRUE(SettingFiles().isEmpty());
}

TEST_F(FormTest, ThePhoneFileButtonRestoresTheShippedScenariosAfterAsking) {
  g_iScreenType = 2;
  g_appConfig.assistUserCustom = true;
  ASSERT_TRUE(WriteUserScenario({"Mine"}));
  auto form = MakeForm(QSize(684, 388));
  EXPECT_EQ(Find(*form, "CustomButton"), nullptr);
  EXPECT_EQ(Find(*form, "DeleteButton"), nullptr);
  // Three columns: the fourth method opens the second row.
  EXPECT_EQ(Find(*form, "Observation4")->x(), Find(*form, "Observation1")->x());
  window.answer = 0x400000;
  Tap(Find(*form, "FileButton"));
  ASSERT_EQ(window.messages, QStringList{"ASS2030"});
  EXPECT_EQ(window.masks, QList<int>{0x400400});
  EXPECT_TRUE(form->Slots()[10].present);
  window.answer = 0x400;
  Tap(Find(*form, "FileButton"));
  EXPECT_EQ(ReadAll(GetWizardModeXmlPath()), ReadAll(GetWizardModeXmlResource()));
  EXPECT_FALSE(form->Slots()[10].present);
  EXPECT_EQ(form->CurrentPopupState(), FormAssistGuide::kPopupNone);
}

TEST_F(FormTest, CustomGuideCopiesABuiltInMethodIntoAUserSlot) {
  g_appConfig.assistUserCustom = true;
  auto form = MakeForm();
  Tap(Find(*form, "CustomButton"));
  // The editor: a plain popup here; Cancel drops the copy.
  DialogBase editor(form.get());
  int prepared = 0;
  form->SetObservationEditor(&editor, [&prepared](DialogBase*) { ++prepared; });
  Tap(Find(*form, "Observation1"));
  EXPECT_EQ(g_iGuideIndex, 10);
  EXPECT_EQ(g_iCustomGuideMode, 2);
  EXPECT_EQ(prepared, 1);
  ASSERT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.titleText, "ASS2026");
  EXPECT_EQ(form->CurrentPopupState(), FormAssistGuide::kPopupObservationEditor);
  Tap(Button(&editor, 0));
  EXPECT_FALSE(editor.isVisible());
  EXPECT_FALSE(Find(*form, "Ghost")->isVisible());
  EXPECT_FALSE(form->Slots()[10].present);
  EXPECT_EQ(g_iCustomGuideMode, 1);
  EXPECT_TRUE(window.transitions.isEmpty());
  // OK goes on into the guide of the copy.
  Tap(Find(*form, "Observation1"));
  Tap(Button(&editor, 1));
  EXPECT_EQ(window.transitions, (QList<std::pair<int, int>>{{3000, -1}}));
  EXPECT_EQ(g_pAutoMode, set.Slot(10));
  // Without an editor the choice goes on as if it was confirmed.
  form->SetObservationEditor(nullptr, nullptr);
  Tap(Find(*form, "Observation2"));
  EXPECT_EQ(window.transitions.size(), 2);
}

TEST_F(FormTest, NoFreeUserSlotLeavesTheModeAsItWas) {
  g_appConfig.assistUserCustom = true;
  ASSERT_TRUE(WriteUserScenario({"U0", "U1", "U2", "U3", "U4", "U5"}));
  auto form = MakeForm();
  Tap(Find(*form, "CustomButton"));
  Tap(Find(*form, "Observation1"));
  EXPECT_EQ(window.messages, QStringList{"ASS2032"});
  EXPECT_EQ(g_iCustomGuideMode, 1);
  EXPECT_EQ(form->CurrentPopupState(), FormAssistGuide::kPopupNone);
}

TEST_F(FormTest, AutoShotButtons) {
  g_appConfig.autoShotAssistGuide = true;
  auto form = MakeForm();
  EXPECT_FALSE(Find(*form, "AutoShotSubButton")->isVisible());
  Tap(Find(*form, "AutoShotButton"));
  EXPECT_EQ(GuideAutoShotLevel(), 1);
  EXPECT_TRUE(Find(*form, "AutoShotSubButton")->isVisible());
  // A tapped observation walks itself at level 1.
  Tap(Find(*form, "Observation3"));
  EXPECT_EQ(GuideAutoShotLevel(), 1);
  EXPECT_EQ(g_iGuideIndex, 2);
  // Sub-routes and hints always walk slot 0.
  Tap(Find(*form, "AutoShotSubButton"));
  EXPECT_EQ(GuideAutoShotLevel(), 2);
  EXPECT_EQ(g_iGuideIndex, 0);
  EXPECT_EQ(window.transitions.size(), 2);
}

TEST_F(FormTest, ClosingThePopupsLeavesNoCover) {
  g_appConfig.testAssistDisplayObs = true;
  auto form = MakeForm();
  form->closePopups();
  Tap(Find(*form, "DisplayButton"));
  ASSERT_TRUE(form->ListA()->isVisible());
  form->closePopups();
  EXPECT_FALSE(form->ListA()->isVisible());
  EXPECT_FALSE(Find(*form, "Ghost")->isVisible());
  EXPECT_EQ(form->CurrentPopupState(), FormAssistGuide::kPopupNone);
}

TEST_F(FormTest, EveryFailureOfAMethodCheckHasAReason) {
  ASSERT_TRUE(AgReloadXml(1));
  // The check's highest failure number, by the type of its reasons.
  const std::pair<int, int> checks[] = {{38, 15}, {39, 12}, {40, 16}, {41, 8}, {42, 14}, {43, 16}};
  for (const auto& [type, last] : checks)
    for (int error = 0; error <= last; ++error)
      EXPECT_FALSE(set.Model()->GetBtnTypeString(QStringLiteral("Type%1").arg(type), error).isEmpty())
          << type << " " << error;
}

namespace {

// A user scenario file with ten built-in methods, the user's "My guide" on
// slot 10, and after it "Legacy", a method without a slot number, which the
// list does not offer.
const QString kUnplacedFixture = QStringLiteral(KA7_GUIDE_FIXTURES "/unplaced_method.xml");

// The unplaced method's Name element and scenario, as the file holds them.
QList<QByteArray> LegacyBlocks(const QByteArray& file) {
  auto block = [&file](const QByteArray& open, const QByteArray& close) {
    const qsizetype from = file.indexOf(open);
    const qsizetype to = from < 0 ? -1 : file.indexOf(close, from);
    return to < 0 ? QByteArray() : file.mid(from, to + close.size() - from);
  };
  return {block("        <Name>\n", "        </Name>\n"), block("    <Legacy>\n", "    </Legacy>\n")};
}

class UnplacedMethodTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    g_appConfig.assistUserCustom = true;
    blocks = LegacyBlocks(ReadAll(kUnplacedFixture));
    ASSERT_EQ(blocks.size(), 2);
    ASSERT_FALSE(blocks[0].isEmpty());
    ASSERT_TRUE(blocks[1].contains("<Timer>120</Timer>"));
    ASSERT_TRUE(QFile::copy(kUnplacedFixture, GetWizardModeXmlPath()));
    QFile::setPermissions(GetWizardModeXmlPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    form = MakeForm();
    editor = std::make_unique<DialogObservation>(form.get());
    form->SetObservationEditor(editor.get(), [](DialogBase* dialog) {
      auto* observation = qobject_cast<DialogObservation*>(dialog);
      observation->ResetSelection();
      observation->ReloadRules();
    });
    ASSERT_EQ(ShownMethods(*form), QStringList({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    Tap(Find(*form, "CustomButton"));
    ASSERT_EQ(g_iCustomGuideMode, 1);
  }
  void TearDown() override {
    if (form) form->SetObservationEditor(nullptr, nullptr);
    editor.reset();
    form.reset();
    FormTest::TearDown();
  }
  // The file holds the unplaced method as the user's file held it, once.
  void ExpectLegacyKept(const QString& path) {
    const QByteArray saved = ReadAll(path);
    for (const QByteArray& block : blocks)
      EXPECT_TRUE(saved.contains(block)) << path.toStdString() << " lacks\n" << block.toStdString();
    EXPECT_EQ(saved.count("<Legacy>"), 1) << path.toStdString();
  }
  static ScenarioModel Read(const QString& path) {
    ScenarioModel model;
    QFile file(path);
    EXPECT_TRUE(CAutoDomParser::ReadXML(model, file)) << path.toStdString();
    return model;
  }

  std::unique_ptr<FormAssistGuide> form;
  std::unique_ptr<DialogObservation> editor;
  QList<QByteArray> blocks;
};

}  // namespace

// My guide gets a group through the editor's New button and is saved, as a
// guide setting file and as the user scenario file: the method the list did
// not offer is written back as it was, not as an empty scenario.
TEST_F(UnplacedMethodTest, EditingAnOfferedMethodAndSavingKeepsTheOneNotOffered) {
  Tap(Find(*form, "Observation11"));
  ASSERT_TRUE(editor->isVisible());
  ASSERT_EQ(g_iGuideIndex, 10);
  ASSERT_EQ(editor->Groups().size(), 2);
  Tap(editor->design.find("NewButton"));
  EXPECT_EQ(editor->Groups().size(), 3);
  Tap(Button(editor.get(), 1));
  EXPECT_EQ(g_iCustomGuideMode, 3);
  EXPECT_EQ(window.transitions, (QList<std::pair<int, int>>{{3000, -1}}));

  Tap(Find(*form, "FileButton"));
  Tap(Button(form->ListB(), 1));
  Tap(Button(form->TextEntry(), 1));
  const QStringList files = SettingFiles();
  ASSERT_EQ(files.size(), 1);
  window.answer = 0x4000;  // Yes to the question on leaving the guide
  ASSERT_TRUE(AskSaveCustomData());

  for (const QString& path : {files[0], GetWizardModeXmlPath()}) {
    ExpectLegacyKept(path);
    const ScenarioModel back = Read(path);
    ASSERT_EQ(back.ObservationNames.size(), 12) << path.toStdString();
    EXPECT_EQ(back.ObservationNames[11].Key, "Legacy");
    EXPECT_EQ(back.ObservationNames[11].enumValue, -1);
    EXPECT_EQ(back.Scenarios[10].Groups.size(), 3) << "the edit is saved too";
  }
}

// A built-in method copied while the unplaced method is the last one: the
// copy takes the slot after it, and neither bright field's scenario nor the
// unplaced method is taken for the copy.
TEST_F(UnplacedMethodTest, ACopiedMethodGoesAfterTheOneNotOffered) {
  const ScenarioModel before = Read(GetWizardModeXmlPath());
  Tap(Find(*form, "Observation2"));
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(g_iGuideIndex, 12);
  EXPECT_EQ(g_iCustomGuideMode, 2);
  Tap(Button(editor.get(), 1));
  window.answer = 0x4000;
  ASSERT_TRUE(AskSaveCustomData());

  ExpectLegacyKept(GetWizardModeXmlPath());
  const ScenarioModel back = Read(GetWizardModeXmlPath());
  ASSERT_EQ(back.ObservationNames.size(), 13);
  EXPECT_EQ(back.ObservationNames[11].Key, "Legacy");
  EXPECT_EQ(back.ObservationNames[12].Key, "User12");
  EXPECT_EQ(back.ObservationNames[12].enumValue, 12);
  EXPECT_EQ(back.Scenarios[12], before.Scenarios[1]) << "a copy of phase contrast";
  EXPECT_EQ(back.Scenarios[0], before.Scenarios[0]) << "bright field as it was";
  form->updateView();
  EXPECT_TRUE(Find(*form, "Observation13")->isVisible());
}
