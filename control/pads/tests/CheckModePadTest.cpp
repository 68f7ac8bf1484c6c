// The home pad's mode list and check mode on the offscreen platform: the
// selection and its badges, the turret popup marks, the program modes' limit
// and their save after each change, the check list and the Check button.
#include <QCoreApplication>
#include <QSettings>

#include "DataFolders.h"
#include "DesignCustom.h"
#include "FormRemocon.h"
#include "PartCodes.h"
#include "EquipmentRules.h"
#include "HomeMetrics.h"
#include "ModeSelection.h"
#include "PadHost.h"
#include "PadItems.h"
#include "PadLayouts.h"
#include "PadListDialogs.h"
#include "PadsFixture.h"
#include "TapDesign.h"
#include "MaskBit.h"

using namespace pads;
using padstest::PadsTest;

namespace {

class ModeHost : public PadHost {
 public:
  QStringList messages;
  QList<int> popups;
  FormRemoconBase* asker = nullptr;
  bool busy = false;
  void Transition(int, int) override {}
  int ShowMessage(const QString& text, int) override {
    messages << text;
    return 1024;
  }
  void ShowMessageModeless(const QString& text, int, FormRemoconBase* page) override {
    messages << text;
    asker = page;
  }
  bool OpenPopup(int code, FormRemoconBase*) override {
    popups << code;
    return false;
  }
  void ClosePopups() override {}
  bool IsLinkBusy() const override { return busy; }
  void ControlCamera(int) override {}
  void ReturnToCameraUnit() override {}
};

using ka7::Bit;

class CheckModePadTest : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    config_ = g_appConfig;
    modes_ = g_sMode;
    UseScreenTypeMetrics(0);
    SetPadHost(&host);
    g_appConfig.tabletModes.clear();
    g_appConfig.remoconLayouts.clear();
    g_appConfig.remoconButton = QList<int>(kRemoconButtonCount, 0);
    // Nosepiece, condenser, turret 1 and the DIA shutter in the first column.
    g_appConfig.remoconButton[5 - 5] = 11;
    g_appConfig.remoconButton[6 - 5] = 12;
    g_appConfig.remoconButton[7 - 5] = 13;
    g_appConfig.remoconButton[16 - 5] = 14;
    link.mask = ACC_NOSEPIECE | ACC_CONDENSER | ACC_TURRET1 | ACC_LIGHTPATH | ACC_SHUTTER_DIA | ACC_DIA_LAMP;
    InitQmcModeData(g_sMode);
    for (QmcModeEntry& e : g_sMode.sEntry) e.uiDataUsageMask = 0;
    QmcModeEntry& m = g_sMode.sEntry[1];
    m.sName = QStringLiteral("Phase 20x");
    m.uiDataUsageMask = Bit(3) | Bit(8);
    m.iNosepiece = 2;
    m.iCondenser = 3;
    g_sMetaData.iPosRange[kRangeNosepiece][0] = 1;
    g_sMetaData.iPosRange[kRangeNosepiece][1] = 6;
    g_sMetaData.iPosRange[kRangeTurret1][0] = 1;
    g_sMetaData.iPosRange[kRangeTurret1][1] = 4;
    g_sData.iNosepiece = 1;
    g_sData.iCondenser = 1;
    pad = std::make_unique<FormRemocon>();
    pad->resize(1280, 800);
    pad->Relayout();
  }
  void TearDown() override {
    pad.reset();
    SetPadHost(nullptr);
    g_appConfig = config_;
    g_sMode = modes_;
    PadsTest::TearDown();
  }
  DesignBase* Find(const char* name) { return pad->manage.find(QString::fromLatin1(name)); }
  bool Badge(int code) { return pad->PadButton(code)->errorBadge; }
  // Opens the mode list on a tab (0 body, 1 program modes).
  DialogModeList* OpenModeList(int tab) {
    pad->listPageShown = tab;
    pad->buttonClicked(kModeListCode);
    return pad->ModeListDialog();
  }
  static TabletModeEntry Custom(const QString& name, int nosepiece) {
    TabletModeEntry e;
    e.name = name;
    e.check.uiDataUsageMask = Bit(3);
    e.check.iNosepiece = nosepiece;
    return e;
  }

  ModeHost host;
  std::unique_ptr<FormRemocon> pad;

 private:
  AppConfig config_;
  QmcModeData modes_;
};

TEST(CheckButtonTexts, EveryMethodBit) {
  struct Case {
    int bit, variant;
    const char* caption;
  } cases[] = {{-1, 0, "Check"}, {1, 0, "BF"},    {2, 0, "Epi-FL"},   {4, 0, "Ph"},  {8, 0, "DIC"},
               {8, 1, "DIC HR"}, {16, 0, "Vrex"}, {32, 0, "IMSI"},    {64, 0, "TIRF"}, {128, 0, "Ex. Ph."},
               {256, 0, "DF"},   {3, 0, "Check"}, {512, 0, "Check"}};
  for (const Case& c : cases) EXPECT_EQ(CheckButtonCaption(c.bit, c.variant), QString::fromLatin1(c.caption)) << c.bit;
  struct Colour {
    int bit;
    uint64_t error, accessory;
    QColor colour;
  } colours[] = {{-1, 1, 1, QColor(255, 255, 255)},
                 {1, 0, 0, QColor(0, 204, 102)},
                 {1, Bit(26), 0, QColor(219, 68, 55)},
                 {8, 0, Bit(34), QColor(219, 68, 55)}};
  for (const Colour& c : colours) EXPECT_EQ(CheckButtonColor(c.bit, c.error, c.accessory), c.colour) << c.bit;
  const QStringList rows{"1. BF", "2. Epi-FL", "3. Ph", "4. DIC", "5. DIC HR", "6. Vrex", "7. IMSI"};
  for (int i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(CheckModeRows()[i].text, rows[i]);
    EXPECT_EQ(CheckModeRows()[i].value, 115 + i);
  }
}

TEST_F(CheckModePadTest, DifferenceMasksBecomeBadges) {
  struct Case {
    uint64_t mask;
    QList<int> badged;
  } cases[] = {{0, {}}, {Bit(3), {5}}, {Bit(8), {6}}, {Bit(3) | Bit(4), {5, 7}}, {Bit(11), {16}}, {Bit(40), {}}};
  for (const Case& c : cases) {
    pad->MarkDeviations(c.mask);
    for (int code : {5, 6, 7, 16}) EXPECT_EQ(Badge(code), c.badged.contains(code)) << c.mask << " " << code;
  }
}

TEST_F(CheckModePadTest, ChosenBodyModeColoursTheModeButtonAndBadgesWhatDiffers) {
  g_iBodyModel = 1;  // the assisted body selects only
  DialogModeList* list = OpenModeList(0);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->texts.value(0), "(Unset)");
  EXPECT_EQ(list->texts.value(1), "Phase 20x");
  list->ChooseRow(1);
  EXPECT_TRUE(sender.commands.isEmpty());
  EXPECT_TRUE(pad->IsModeSelected());
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(pad->GetModeDifference(), Bit(3) | Bit(8));
  EXPECT_EQ(Find("ModeButton")->textColor, QColor(219, 68, 55));
  EXPECT_TRUE(Badge(5));
  EXPECT_TRUE(Badge(6));
  EXPECT_FALSE(Badge(7));
  // The body reaches the mode: green, no badges.
  g_sData.iNosepiece = 2;
  g_sData.iCondenser = 3;
  pad->RefreshItem(5);
  EXPECT_EQ(Find("ModeButton")->textColor, QColor(0, 204, 102));
  EXPECT_FALSE(Badge(5));
  EXPECT_FALSE(Badge(6));
}

TEST_F(CheckModePadTest, ChoosingOnTheFullyMotorizedBodySendsTheModeOrSaysBusy) {
  DialogModeList* list = OpenModeList(0);
  host.busy = true;
  list->ChooseRow(1);
  EXPECT_TRUE(sender.commands.isEmpty());
  ASSERT_FALSE(host.messages.isEmpty());
  EXPECT_EQ(host.messages.last(), "Still sending Mode settings.");
  EXPECT_TRUE(list->isVisible());  // nothing else happens
  host.busy = false;
  list->ChooseRow(1);
  EXPECT_EQ(sender.commands, QStringList{"4002"});
  EXPECT_FALSE(list->isVisible());
}

TEST_F(CheckModePadTest, UnsetModeIsDimmedAndInert) {
  DialogModeList* list = OpenModeList(0);
  EXPECT_TRUE(list->IsRowDisabled(0));
  EXPECT_EQ(list->colours.value(0), QColor(255, 255, 255, 77));
  list->ChooseRow(0);
  EXPECT_FALSE(pad->IsModeSelected());
  EXPECT_TRUE(sender.commands.isEmpty());
  EXPECT_TRUE(list->isVisible());
}

// The list's Close button closes it.
TEST_F(CheckModePadTest, ModeListCloseClosesTheList) {
  for (int tab : {0, 1}) {
    SCOPED_TRACE(tab);
    DialogModeList* list = OpenModeList(tab);
    ASSERT_TRUE(list->isVisible());
    TapDesign(list, list->design.find(QStringLiteral("Button0")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(pad->IsModeSelected());
    EXPECT_TRUE(host.popups.isEmpty()) << "nothing opens after it";
  }
}

// A body mode that sets nothing cannot be chosen but can be defined: its
// Edit button opens the mode editor on that mode.
TEST_F(CheckModePadTest, AnUnsetBodyModeCanBeEdited) {
  DialogModeList* list = OpenModeList(0);
  ASSERT_TRUE(list->IsRowDisabled(0));
  DesignBase* edit = list->design.find(QStringLiteral("EditButton0"));
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isEnabled());
  TapDesign(list, edit);
  QCoreApplication::processEvents();
  EXPECT_EQ(pad->editIndex, 0);
  EXPECT_EQ(host.popups, QList<int>{kModeEditorCode});
  EXPECT_FALSE(list->isVisible());
}

// With a mode chosen, one tap on Mode opens the list (it does not drop the
// mode first): the chosen row is marked, and Deselect drops it.
TEST_F(CheckModePadTest, ModeOpensTheListWithTheChosenModeMarkedAndDeselectDropsIt) {
  g_iBodyModel = 1;  // the assisted body selects only
  pad->setAttribute(Qt::WA_DontShowOnScreen);
  pad->show();
  DialogModeList* list = OpenModeList(0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->buttonTexts.size(), 2) << "nothing to deselect yet";
  list->ChooseRow(1);
  ASSERT_TRUE(pad->IsModeSelected());
  ASSERT_FALSE(list->isVisible());

  TapDesign(pad.get(), Find("ModeButton"));
  QCoreApplication::processEvents();
  ASSERT_TRUE(list->isVisible()) << "one tap opens the list";
  EXPECT_TRUE(pad->IsModeSelected()) << "and keeps the chosen mode";
  EXPECT_EQ(list->checked.value(1), true);
  EXPECT_EQ(list->checked.value(0), false);
  EXPECT_EQ(list->buttonTexts.value(2), "Deselect");
  // The other page does not mark the body's mode.
  pad->listRemoconPageChanged(2);
  EXPECT_FALSE(list->checked.contains(true));
  pad->listRemoconPageChanged(1);
  EXPECT_EQ(list->checked.value(1), true);

  TapDesign(list, list->design.find(QStringLiteral("Button2")));
  QCoreApplication::processEvents();
  EXPECT_FALSE(pad->IsModeSelected());
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(Find("ModeButton")->textColor, QColor(255, 255, 255));
  EXPECT_FALSE(Badge(5));
  EXPECT_TRUE(sender.commands.isEmpty()) << "deselecting sends nothing";

  // Close leaves a chosen mode chosen.
  list->setVisible(false);
  OpenModeList(0)->ChooseRow(1);
  ASSERT_TRUE(pad->IsModeSelected());
  TapDesign(pad.get(), Find("ModeButton"));
  QCoreApplication::processEvents();
  TapDesign(list, list->design.find(QStringLiteral("Button0")));
  QCoreApplication::processEvents();
  EXPECT_FALSE(list->isVisible());
  EXPECT_TRUE(pad->IsModeSelected());
}

TEST_F(CheckModePadTest, ClearModeSelection) {
  EXPECT_FALSE(pad->ClearModeSelection(true));
  pad->selectedModePage = 0;
  pad->selectedModeIndex = 1;
  pad->UpdateModeButton();
  ASSERT_TRUE(Badge(5));
  EXPECT_TRUE(pad->ClearModeSelection(true));
  EXPECT_FALSE(pad->IsModeSelected());
  EXPECT_FALSE(Badge(5));
  EXPECT_EQ(Find("ModeButton")->textColor, QColor(255, 255, 255));
  // A custom index that no longer exists counts as no selection.
  pad->selectedModePage = 1;
  pad->selectedModeIndex = 0;
  EXPECT_FALSE(pad->IsModeSelected());
  EXPECT_FALSE(pad->ClearModeSelection(false));
}

TEST_F(CheckModePadTest, TurretPopupMarksForModeAndCheckMode) {
  // A selected mode: only its position.
  pad->selectedModePage = 0;
  pad->selectedModeIndex = 1;
  EXPECT_EQ(pad->ModePositionsForItem(5), QList<int>{2});
  EXPECT_EQ(pad->ModePositionsForItem(8), QList<int>{});
  // A custom mode that names its turret 1 position.
  g_appConfig.tabletModes << Custom("Cube 3", 0);
  g_appConfig.tabletModes[0].check.iTurret1Pos = 3;
  pad->selectedModePage = 1;
  pad->selectedModeIndex = 0;
  EXPECT_EQ(pad->ModePositionsForItem(7), QList<int>{3});
  // A check mode: the positions of the range the method does not allow.
  pad->selectedModeIndex = -1;
  pad->checkMode.mode = 1;
  pad->checkMode.lists[CheckMode::kTurret1] = {2, 3, 7};
  EXPECT_TRUE(pad->IsCheckModeSet());
  EXPECT_EQ(pad->CheckModePositions(7), (QList<int>{2, 3, 7}));
  EXPECT_EQ(pad->ModePositionsForItem(7), (QList<int>{2, 3}));  // 7 lies outside 1..4
  EXPECT_EQ(pad->ModePositionsForItem(9), QList<int>{});
  pad->checkMode.mode = -1;
  EXPECT_EQ(pad->ModePositionsForItem(7), QList<int>{});
}

TEST_F(CheckModePadTest, ProgramModesStopAtTwentyAndAreSavedAfterEachChange) {
  ExecType = kExecUnlimited;  // a start mode that keeps the settings file
  for (int i = 0; i < 19; ++i) g_appConfig.tabletModes << Custom(QStringLiteral("M%1").arg(i), 1);
  DialogModeList* list = OpenModeList(1);
  EXPECT_EQ(list->RowCount(), 19);
  auto addEnabled = [&] { return FindDesign<DesignButton>(list->design, QStringLiteral("Button1")); };
  // The editor saves a new mode: appended and written to the settings file.
  pad->editIndex = -1;
  EXPECT_TRUE(pad->SaveEditedCustomMode(Custom(QStringLiteral("Live GFP"), 4)));
  EXPECT_EQ(g_appConfig.tabletModes.size(), 20);
  EXPECT_EQ(pad->editIndex, 19);
  {
    QSettings ini(GetIniFilePath(), QSettings::IniFormat);
    const QVariantList stored = ini.value(QStringLiteral("CUSTOM/CHECK")).toList();
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_TRUE(stored.contains(QStringLiteral("Live GFP")));
  }
  // Twenty: "Add" is off, and a twenty-first is refused.
  pad->FillModeList();
  EXPECT_EQ(list->RowCount(), 20);
  ASSERT_NE(addEnabled(), nullptr);
  EXPECT_FALSE(addEnabled()->isEnabled());
  pad->editIndex = -1;
  EXPECT_FALSE(pad->SaveEditedCustomMode(Custom(QStringLiteral("One more"), 2)));
  EXPECT_EQ(g_appConfig.tabletModes.size(), 20);
  // An empty name keeps the editor open with its message.
  pad->editIndex = 3;
  EXPECT_FALSE(pad->SaveEditedCustomMode(Custom(QStringLiteral("  "), 2)));
  EXPECT_EQ(host.messages.last(), "Please enter the name.");
  EXPECT_EQ(g_appConfig.tabletModes[3].name, "M3");
  // A long press asks; Ok deletes and saves; the list comes back with "Add" on.
  list->checked = QList<bool>(list->RowCount(), false);
  pad->listRemoconTapAndHold(19);
  EXPECT_EQ(host.messages.last(), "Delete Live GFP ?");
  ASSERT_EQ(host.asker, pad.get());
  pad->MessageBoxAnswered(1024);
  EXPECT_EQ(g_appConfig.tabletModes.size(), 19);
  {
    QSettings ini(GetIniFilePath(), QSettings::IniFormat);
    EXPECT_FALSE(ini.value(QStringLiteral("CUSTOM/CHECK")).toList().contains(QStringLiteral("Live GFP")));
  }
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->RowCount(), 19);
  ASSERT_NE(addEnabled(), nullptr);
  EXPECT_TRUE(addEnabled()->isEnabled());
  // Cancel keeps the mode.
  pad->listRemoconTapAndHold(0);
  pad->MessageBoxAnswered(0x400000);
  EXPECT_EQ(g_appConfig.tabletModes.size(), 19);
}

TEST_F(CheckModePadTest, EditingABodyModeWaitsASecondAfterWriting) {
  DialogModeList* list = OpenModeList(0);
  pad->editIndex = 1;
  QmcModeEntry edited = g_sMode.sEntry[1];
  edited.sName = QStringLiteral("Phase 40x");
  EXPECT_TRUE(pad->SaveEditedBodyMode(edited));
  ASSERT_TRUE(pad->modeTimer.isValid());
  OpenModeList(0);
  list->EditRow(1);
  EXPECT_TRUE(list->isVisible());  // ignored: the body is still taking the modes
  EXPECT_EQ(pad->followUp, -1);
}

// On a DIC body (DIC nosepiece, condenser turret with a long-working-distance
// lens, DIC polarizer and analyzer, a 20x objective whose HR prism the
// condenser holds) the check list's DIC HR starts; Vrex, which this body
// cannot do, is shown disabled and cannot be started.
TEST_F(CheckModePadTest, CheckListStartsTheMethodAndTheButtonShowsIt) {
  g_bOffline = true;
  link.mask |= ACC_DIC_POLARIZER;
  auto code = [](int item, const QString& c) { g_sDedicated.sPartCodeTable[item].sPartCode = c; };
  code(emeiCore_Nosepiece, PartCodeOf(PartRole::DICSextupleNosepiece));
  code(emeiPillar_Condenser, PartCodeOf(PartRole::MotorizedCondenserTurret));
  code(emeiPillar_Condenser_Lens, PartCodeOf(PartRole::LwdLens));
  code(emeiPillar_Polarizer, PartCodeOf(PartRole::DICPolarizer));
  code(emeiCore_Analyzer, QStringLiteral("ANZ11310"));
  QmcObjective& o = g_sMetaData.sObjective[1];
  o.sPartCode = QStringLiteral("PFL12000");
  o.dMagnification = 20;
  o.dNA = 0.5;
  o.uiFlags = 0xF;
  o.sDICType = QStringLiteral("N2");
  o.sDICType2 = QStringLiteral("NR");
  const QStringList condenser{"OPEN", "Ph1", "N2", "NR"};
  for (int p = 0; p < condenser.size(); ++p) g_sMetaData.sPositionName[kNameCondenser][p].sName = condenser[p];
  g_sMetaData.iPosRange[kRangeCondenser][0] = 1;
  g_sMetaData.iPosRange[kRangeCondenser][1] = int(condenser.size());
  g_sMetaData.sPositionName[kNameTurret1][0].sName = QStringLiteral("OPEN");
  g_sMetaData.uiMetaDataUsageMask |= 0x1 | 0x2 | 0x8;

  pad->setAttribute(Qt::WA_DontShowOnScreen);
  pad->show();
  DesignBase* checkButton = Find("CheckButton");
  TapDesign(pad.get(), checkButton);
  DialogCheckList* list = pad->CheckListDialog();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->RowCount(), 7);
  EXPECT_EQ(list->texts.value(4), "5. DIC HR");
  EXPECT_FALSE(list->IsRowDisabled(4));
  EXPECT_TRUE(list->IsRowDisabled(5)) << "no Vrex condenser lens or polarizer";
  auto button = [&](const char* name) { return list->design.find(QString::fromLatin1(name)); };
  EXPECT_FALSE(button("Button1")->isEnabled());
  // The disabled Vrex row cannot be chosen, so Start stays disabled.
  TapDesign(list, button("ListItem5"));
  EXPECT_FALSE(button("Button1")->isEnabled());
  // Close after choosing a row sets nothing.
  TapDesign(list, button("ListItem4"));
  EXPECT_TRUE(button("Button1")->isEnabled());
  TapDesign(list, button("Button0"));
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(pad->IsCheckModeSet());
  // Start with "5. DIC HR": method 8, variant 1.
  TapDesign(pad.get(), checkButton);
  ASSERT_TRUE(list->isVisible());
  TapDesign(list, button("ListItem4"));
  TapDesign(list, button("Button1"));
  EXPECT_FALSE(list->isVisible());
  ASSERT_TRUE(pad->IsCheckModeSet());
  EXPECT_EQ(pad->checkMode.mode, 8);
  EXPECT_EQ(pad->checkMode.dicVariant, 1);
  EXPECT_EQ(Find("CheckButton")->texts.value(0), "DIC HR");
}

TEST_F(CheckModePadTest, ModeListEndsTheCheckModeAndCheckListDropsTheMode) {
  pad->checkMode.mode = 1;
  pad->UpdateCheckButton();
  EXPECT_EQ(Find("CheckButton")->texts.value(0), "BF");
  pad->buttonClicked(kModeListCode);
  EXPECT_FALSE(pad->IsCheckModeSet());
  EXPECT_EQ(Find("CheckButton")->texts.value(0), "Check");
  pad->ShowAccDialog(kNoSubDialog);
  pad->selectedModePage = 0;
  pad->selectedModeIndex = 1;
  pad->buttonClicked(kCheckListCode);
  EXPECT_FALSE(pad->IsModeSelected());
  // The Check button with a method set ends it instead of opening the list.
  pad->checkMode.mode = 4;
  pad->buttonClicked(kCheckListCode);
  EXPECT_FALSE(pad->IsCheckModeSet());
}

TEST_F(CheckModePadTest, CheckVerdictBadgesUnitsAndColoursTheButton) {
  pad->checkMode.mode = 1;
  pad->checkMode.errorMask = Bit(11);
  pad->checkMode.accessoryMask = Bit(4);
  pad->onChangeErrorAcc(1);
  EXPECT_EQ(Find("CheckButton")->textColor, QColor(219, 68, 55));
  EXPECT_TRUE(Badge(16));
  EXPECT_TRUE(Badge(7));
  EXPECT_FALSE(Badge(5));
  EXPECT_FALSE(Find("DisplayButton")->isEnabled());
  pad->checkMode.errorMask = pad->checkMode.accessoryMask = 0;
  pad->onChangeErrorAcc(1);
  EXPECT_EQ(Find("CheckButton")->textColor, QColor(0, 204, 102));
  // Showing the page again ends a check mode.
  pad->OnPageShown();
  EXPECT_FALSE(pad->IsCheckModeSet());
  EXPECT_FALSE(Badge(16));
}

}  // namespace

namespace {
TEST_F(CheckModePadTest, CustomModeSendsItsEpiLedPartFirstAndTheRestOnTheAnswer) {
  link.mask |= ACC_EPI_LED;
  g_appConfig.testSupportReloadEpiLed = true;
  TabletModeEntry e = Custom(QStringLiteral("GFP"), 3);
  e.check.uiDataUsageMask |= Bit(40);
  e.check.iEpiLedSwitch[1] = 1;
  g_appConfig.tabletModes << e;
  DialogModeList* list = OpenModeList(1);
  list->ChooseRow(0);
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(38) | Bit(40));
  EXPECT_EQ(sender.data[0].iEpiLedSwitch[1], 1);
  EXPECT_TRUE(pad->pendingCustomMode);
  EXPECT_TRUE(list->isVisible());  // until the body has answered
  pad->OnCommandCompleted(true);
  EXPECT_FALSE(pad->pendingCustomMode);
  ASSERT_EQ(sender.data.size(), 2);
  EXPECT_TRUE(sender.data[1].uiDataUsageMask & Bit(3));
  EXPECT_EQ(sender.data[1].iNosepiece, 3);
  EXPECT_FALSE(list->isVisible());
  // A second answer sends nothing more.
  pad->OnCommandCompleted(true);
  EXPECT_EQ(sender.data.size(), 2);
}

// The body lost before it answered the custom mode's epi LED part: the rest
// of the mode is not sent when a later queue ends, after connecting again.
TEST_F(CheckModePadTest, ACustomModeLostWithTheBodyIsNotFinishedByALaterAnswer) {
  link.mask |= ACC_EPI_LED;
  g_appConfig.testSupportReloadEpiLed = true;
  TabletModeEntry e = Custom(QStringLiteral("GFP"), 3);
  e.check.uiDataUsageMask |= Bit(40);
  e.check.iEpiLedSwitch[1] = 1;
  g_appConfig.tabletModes << e;
  OpenModeList(1)->ChooseRow(0);
  ASSERT_EQ(sender.data.size(), 1);
  ASSERT_TRUE(pad->pendingCustomMode);
  pad->OnSendLost();
  EXPECT_FALSE(pad->pendingCustomMode);
  pad->OnCommandCompleted(true);
  EXPECT_EQ(sender.data.size(), 1) << "nothing more of the mode goes to the body";
}

// Offline a custom mode's epi LEDs land in the mirror with the channel a body
// would be left on: the one LED the mode lights alone, else the one it had.
TEST_F(CheckModePadTest, CustomModeOfflineLeavesTheEpiLedChannelAsABodyWould) {
  g_bOffline = true;
  link.mask |= ACC_EPI_LED;
  const struct {
    const char* name;
    int32_t lit[4];
    int32_t channel;
  } modes[] = {{"LED2", {0, 1, 0, 0}, 2}, {"Dark", {0, 0, 0, 0}, 2}, {"LED1+4", {1, 0, 0, 1}, 2}};
  for (const auto& m : modes) {
    TabletModeEntry e = Custom(QString::fromLatin1(m.name), 0);
    e.check.uiDataUsageMask = Bit(40);
    for (int c = 0; c < 4; ++c) e.check.iEpiLedSwitch[c] = m.lit[c];
    g_appConfig.tabletModes << e;
  }
  g_sData.iEpiLedUnit = 3;
  g_sData.iEpiLedSwitch[2] = 1;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(modes[i].name);
    OpenModeList(1)->ChooseRow(i);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(g_sData.iEpiLedSwitch[c], modes[i].lit[c]) << "LED" << c + 1;
    EXPECT_EQ(g_sData.iEpiLedUnit, modes[i].channel);
  }
  EXPECT_TRUE(sender.data.isEmpty());
}

TEST_F(CheckModePadTest, CustomModeOfflineLandsInTheMirror) {
  g_bOffline = true;
  g_appConfig.tabletModes << Custom(QStringLiteral("Nose 4"), 4);
  OpenModeList(1)->ChooseRow(0);
  EXPECT_TRUE(sender.data.isEmpty());
  EXPECT_EQ(g_sData.iNosepiece, 4);
  EXPECT_TRUE(pad->IsModeSelected());
  EXPECT_EQ(Find("ModeButton")->textColor, QColor(0, 204, 102));
}
}  // namespace
