// The home pad opens the mode editor from its mode list and saves what the
// editor collects: a new or edited program mode into the settings file, a
// body mode to the body (or into the mirror offline); Cancel keeps all.
#include <QCoreApplication>
#include <QSettings>

#include "DataFolders.h"
#include "DesignCustom.h"
#include "DialogEdit.h"
#include "DialogList.h"
#include "DialogMode.h"
#include "FormRemocon.h"
#include "HomeMetrics.h"
#include "MainWindowServices.h"
#include "MaskBit.h"
#include "PadHost.h"
#include "PadItems.h"
#include "PadLayouts.h"
#include "PadListDialogs.h"
#include "PadsFixture.h"
#include "SharedPopups.h"
#include "TapDesign.h"

using namespace pads;
using padstest::PadsTest;

namespace {

using ka7::Bit;

// The main window as the pad and the editor see it: the editor opens from
// OpenPopup(82) as the window does; messages are recorded.
class EditorHost : public PadHost, public SharedPopupHost, public MainWindowServices {
 public:
  DialogMode editor;
  DialogList list;
  DialogEdit edit;
  QStringList messages;
  int closed = 0;
  EditorHost() {
    // The casts give the three pointers one common type, which the braced list needs.
    for (QWidget* w : {static_cast<QWidget*>(&editor), static_cast<QWidget*>(&list), static_cast<QWidget*>(&edit)})
      w->setAttribute(Qt::WA_DontShowOnScreen);
    // The order sets the indexes used below: SetPressedPopupButton(0) is Cancel and
    // SetPressedPopupButton(1) is Save.
    editor.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("Save")});
  }
  bool OpenPopup(int code, FormRemoconBase* page) override {
    if (code != kModeEditorCode) return false;
    // Drops every earlier receiver of this signal. The editor lives as long as the host and is
    // opened repeatedly, so without this one press of Save would reach modeEditorClicked once for
    // each time it was opened.
    QObject::disconnect(&editor, &DialogBase::PressedPopupButton, nullptr, nullptr);
    // The page is the context object, so the connection ends when the page is destroyed and the
    // captured pointer is not used after that.
    QObject::connect(&editor, &DialogBase::PressedPopupButton, page,
                     [this, page](int index) { page->modeEditorClicked(&editor, index); });
    page->OpenModeEditor(&editor);
    return true;
  }
  void ClosePopups() override {
    ++closed;
    // Hides the editor only; the list stays open until a test hides it.
    editor.hide();
  }
  void Transition(int, int) override {}
  int ShowMessage(const QString& text, int) override {
    messages << text;
    // Every question counts as answered with Ok; the 0x400 of ShowMessageBox is the same number.
    return 1024;
  }
  void ShowMessageModeless(const QString& text, int, FormRemoconBase*) override { messages << text; }
  bool IsLinkBusy() const override { return false; }
  void ControlCamera(int) override {}
  void ReturnToCameraUnit() override {}
  DialogBase* GetSubDialog(int code) const override {
    // The function is const but has to hand out a dialog the caller may change, hence the cast.
    if (code == 110) return const_cast<DialogList*>(&list);
    if (code == 111) return const_cast<DialogEdit*>(&edit);
    return nullptr;
  }
  DialogBase* PrepareSubDialog(int code) override {
    // The shared dialog is reset before it is handed out, while GetSubDialog gives it as the last
    // user left it.
    ResetSharedPopup(GetSubDialog(code));
    return GetSubDialog(code);
  }
  int CurrentFormId() const override { return 0; }
  int ShowMessageBox(const QStringList& texts, int) override {
    messages << texts;
    return 0x400;
  }
  void ShowMessageBoxModeless(const QStringList& texts, int) override { messages << texts; }
  void ShowMessageModeless(const QString& text, int) override { messages << text; }
  void ConnectCancel() override {}
};

// Fixture with one EditorHost behind all three host interfaces, a body state, one stored body mode
// and a FormRemocon. The body (nosepiece 4, condenser 2) and mode 1 (2 and 3) differ in both
// values, so a test can tell where a value in the editor came from.
class ModeEditorPadTest : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    config_ = g_appConfig;
    modes_ = g_sMode;
    ExecType = kExecUnlimited;  // a start mode that keeps the settings file
    UseScreenTypeMetrics(0);
    SetPadHost(&host);
    SetSharedPopupHost(&host);
    SetMainWindowServices(&host);
    g_appConfig.tabletModes.clear();
    g_appConfig.remoconButton = QList<int>(kRemoconButtonCount, 0);
    // The positions used in the tests, up to 6 for the nosepiece and 3 for the condenser, fit
    // these limits.
    g_sMetaData.iPosRange[kRangeNosepiece][1] = 6;
    g_sMetaData.iPosRange[kRangeCondenser][1] = 4;
    g_sData.uiDataUsageMask = Bit(3) | Bit(8) | Bit(26);
    g_sData.iNosepiece = 4;
    g_sData.iCondenser = 2;
    InitQmcModeData(g_sMode);
    // With all masks cleared, entry 1 is the only mode that holds anything, and a change to
    // another entry is easy to see.
    for (QmcModeEntry& e : g_sMode.sEntry) e.uiDataUsageMask = 0;
    g_sMode.sEntry[1].sName = QStringLiteral("Ph 20x");
    g_sMode.sEntry[1].uiDataUsageMask = Bit(3) | Bit(8);
    g_sMode.sEntry[1].iNosepiece = 2;
    g_sMode.sEntry[1].iCondenser = 3;
    // Built last, when the hosts, the settings and the body data it works with are in place.
    pad = std::make_unique<FormRemocon>();
    pad->resize(1280, 800);
    pad->Relayout();
  }
  void TearDown() override {
    // The page goes first, while the hosts are still registered; only then are they withdrawn and
    // the globals restored.
    pad.reset();
    SetPadHost(nullptr);
    SetSharedPopupHost(nullptr);
    SetMainWindowServices(nullptr);
    g_appConfig = config_;
    g_sMode = modes_;
    PadsTest::TearDown();
  }
  // The list's Add (Tablet tab) or a row's Edit, as the user taps them.
  void OpenFromList(int tab, int editRow) {
    // Tab 1 lists the tablet modes and tab 0 the modes of the body.
    pad->listPageShown = tab;
    pad->buttonClicked(kModeListCode);
    ASSERT_NE(pad->ModeListDialog(), nullptr);
    // Edit works on the checked row, so the row is checked before the click. A negative editRow
    // means Add: code 1 is sent instead of 1003.
    pad->ModeListDialog()->SetCheckedOnly(editRow);
    pad->listRemoconClicked(editRow < 0 ? 1 : 1003);
    QCoreApplication::processEvents();  // the editor opens through a queued request
  }
  static QVariantList StoredModes() {
    // Opened anew on each call, so the answer reflects the settings at that moment. A missing key
    // gives an empty list.
    QSettings ini(GetIniFilePath(), QSettings::IniFormat);
    return ini.value(QStringLiteral("CUSTOM/CHECK")).toList();
  }
  DialogMode& editor() { return host.editor; }

  // Declared before pad and therefore destroyed after it, so the page never outlives its host.
  EditorHost host;
  std::unique_ptr<FormRemocon> pad;

 private:
  AppConfig config_;
  QmcModeData modes_;
};

TEST_F(ModeEditorPadTest, AddSavesANewTabletModeAfterANameIsGiven) {
  OpenFromList(1, -1);
  ASSERT_TRUE(editor().isVisible());
  EXPECT_EQ(editor().titleText, "Save to Tablet (New)");
  EXPECT_TRUE(editor().IsTablet());
  // Current fills the covered devices from the body.
  editor().buttonClicked(1);
  // The body has the condenser at 2. Saving 3 shows that the edit wins over the value taken from
  // the body, while nosepiece 4 shows that the other values were kept.
  SetItemValue(&editor(), 5, 3, 0);  // condenser
  // Save without a name: refused, the editor stays, nothing is stored.
  editor().SetPressedPopupButton(1);
  EXPECT_EQ(host.messages, QStringList{"Please enter the name."});
  EXPECT_TRUE(editor().isVisible());
  EXPECT_TRUE(g_appConfig.tabletModes.isEmpty());
  SetItemText(&editor(), 3, QStringLiteral("Live GFP"));
  editor().SetPressedPopupButton(1);
  ASSERT_EQ(g_appConfig.tabletModes.size(), 1);
  const TabletModeEntry& saved = g_appConfig.tabletModes[0];
  EXPECT_EQ(saved.name, "Live GFP");
  EXPECT_EQ(saved.check.uiDataUsageMask, Bit(3) | Bit(8) | Bit(26));
  EXPECT_EQ(saved.check.iNosepiece, 4);
  EXPECT_EQ(saved.check.iCondenser, 3);
  EXPECT_FALSE(editor().isVisible());
  EXPECT_TRUE(StoredModes().contains(QStringLiteral("Live GFP")));
}

TEST_F(ModeEditorPadTest, EditReplacesTheTabletModeAndCancelKeepsIt) {
  TabletModeEntry first;
  first.name = QStringLiteral("One");
  first.check.uiDataUsageMask = Bit(3);
  first.check.iNosepiece = 1;
  g_appConfig.tabletModes = {first, first};
  // The two modes differ only in name, so a change saved to the wrong row shows up in the
  // nosepiece value.
  g_appConfig.tabletModes[1].name = QStringLiteral("Two");
  const QVariantList before = StoredModes();
  OpenFromList(1, 1);
  ASSERT_TRUE(editor().isVisible());
  // Row 1 is shown as number 2, since the title counts from 1.
  EXPECT_EQ(editor().titleText, "Save to Tablet (2)");
  SetItemValue(&editor(), 4, 6, 0);
  editor().SetPressedPopupButton(0);
  EXPECT_FALSE(editor().isVisible());
  EXPECT_EQ(g_appConfig.tabletModes[1].check.iNosepiece, 1);
  EXPECT_EQ(StoredModes(), before) << "Cancel writes nothing";

  // Opened a second time to show that the editor loads the stored mode again instead of keeping
  // the 6 that was cancelled.
  OpenFromList(1, 1);
  EXPECT_EQ(GetItemValue(&editor(), 4), 1) << "the cancelled change is gone";
  SetItemValue(&editor(), 4, 6, 0);
  editor().SetPressedPopupButton(1);
  ASSERT_EQ(g_appConfig.tabletModes.size(), 2);
  EXPECT_EQ(g_appConfig.tabletModes[1].check.iNosepiece, 6);
  EXPECT_EQ(g_appConfig.tabletModes[1].name, "Two");
  EXPECT_EQ(g_appConfig.tabletModes[0].check.iNosepiece, 1);
  EXPECT_TRUE(StoredModes().contains(QStringLiteral("Two")));
}

TEST_F(ModeEditorPadTest, ABodyModeGoesToTheBodyWithItsNameAndNothingElse) {
  OpenFromList(0, 1);
  ASSERT_TRUE(editor().isVisible());
  EXPECT_EQ(editor().titleText, "Save to Microscope (2)");
  EXPECT_FALSE(editor().IsTablet());
  // The 3 comes from the stored mode; the body itself has its condenser at 2.
  EXPECT_EQ(GetItemValue(&editor(), 5), 3);
  SetItemValue(&editor(), 5, 1, 0);
  SetItemText(&editor(), 3, QStringLiteral("BF"));
  editor().SetPressedPopupButton(1);
  ASSERT_EQ(sender.modes.size(), 1);
  const QmcModeData& sent = sender.modes[0];
  // All eight entries travel together, so the untouched ones must have an empty mask.
  for (int i = 0; i < 8; ++i)
    if (i != 1) {
      EXPECT_EQ(sent.sEntry[i].uiDataUsageMask, 0u) << i;
    }
  // Bits 3 and 8 are the devices the mode already covered; bit 60 is added when it is sent.
  EXPECT_EQ(sent.sEntry[1].uiDataUsageMask, Bit(3) | Bit(8) | Bit(60));
  EXPECT_EQ(sent.sEntry[1].sName, "BF");
  EXPECT_EQ(sent.sEntry[1].iCondenser, 1);
  EXPECT_EQ(sent.sEntry[1].iNosepiece, 2);
  EXPECT_EQ(g_sMode.sEntry[1].sName, "Ph 20x") << "the body answers with its modes";
  EXPECT_FALSE(editor().isVisible());
}

TEST_F(ModeEditorPadTest, OfflineTheBodyModeLandsInTheMirror) {
  // Offline nothing goes to the sender. The edited entry is written straight into g_sMode, which
  // online stays as it was until the body answers.
  g_bOffline = true;
  OpenFromList(0, 1);
  SetItemValue(&editor(), 4, 5, 0);
  editor().SetPressedPopupButton(1);
  EXPECT_TRUE(sender.modes.isEmpty());
  EXPECT_EQ(g_sMode.sEntry[1].iNosepiece, 5);
  EXPECT_EQ(g_sMode.sEntry[1].sName, "Ph 20x");
  EXPECT_EQ(g_sMode.sEntry[0].uiDataUsageMask, 0u);
}

}  // namespace

namespace {

// In the default start mode the settings file keeps no tablet modes: the
// user is told so once, when the first one is saved; in a start mode that
// keeps them nothing is said and the file holds the mode.
TEST_F(ModeEditorPadTest, TheDefaultStartModeSaysItKeepsNoTabletModes) {
  // The default mode runs first. In the other order "First" could still be in the file from the
  // run that keeps modes, and the last check would mean nothing.
  for (int mode : {int(kExecDefault), int(kExecUnlimited)}) {
    SCOPED_TRACE(mode);
    ExecType = mode;
    host.messages.clear();
    g_appConfig.tabletModes.clear();
    // Each start mode gets a new page, so nothing the previous page remembers is carried over.
    pad = std::make_unique<FormRemocon>();
    // Two modes are saved in each run because the notice may appear only once: the second save has
    // to stay silent.
    for (const char* name : {"First", "Second"}) {
      OpenFromList(1, -1);
      SetItemText(&editor(), 3, QString::fromLatin1(name));
      TapDesign(&editor(), editor().design.find(QStringLiteral("Button1")));
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(g_appConfig.tabletModes.size(), 2);
    // Picks out the notice by a piece of its text, so that other messages are not counted.
    const QStringList told = host.messages.filter(QStringLiteral("/Unlimited"));
    EXPECT_EQ(told.size(), mode == kExecDefault ? 1 : 0) << host.messages.join('|').toStdString();
    EXPECT_EQ(StoredModes().contains(QStringLiteral("First")), mode != kExecDefault);
  }
}

// While Z is escaped the Z button asks whether to refocus, in the shared
// list: "No" releases the escape without the move, "Move" moves back.
TEST_F(ModeEditorPadTest, TheEscapedZButtonAsksToRefocus) {
  link.mask |= ACC_ZSTAGE;
  // Puts the Z button, item 19, into the first cell; without a cell it would not be on the page to
  // tap.
  g_appConfig.remoconButton[19 - 5] = 11;
  pad->setAttribute(Qt::WA_DontShowOnScreen);
  pad->show();
  pad->Relayout();
  pad->Refresh(false);
  for (const char* answer : {"Button1", "Button2"}) {
    SCOPED_TRACE(answer);
    // Both answers start from the escaped state with empty records, so the second round sees
    // nothing of the first.
    g_sData.iZEscape = 1;
    sender.data.clear();
    sender.commands.clear();
    TapDesign(pad.get(), pad->PadButton(19));
    QCoreApplication::processEvents();
    ASSERT_TRUE(host.list.isVisible());
    EXPECT_EQ(host.list.titleText, "Refocus");
    EXPECT_EQ(host.list.texts, QStringList{"Move to Z-Refocus position?"});
    // The texts run from Button0, so Button1 is "No" and Button2 is "Move".
    EXPECT_EQ(host.list.buttonTexts, (QStringList{"Cancel", "No", "Move"}));
    TapDesign(&host.list, host.list.design.find(QString::fromLatin1(answer)));
    if (QByteArray(answer) == "Button1") {
      // "No" is sent as a command text and "Move" as a data record; each branch reads the record
      // its answer should fill.
      EXPECT_EQ(sender.commands, QStringList{"23A0,10,1"}) << "the escape released where Z is";
      EXPECT_TRUE(sender.data.isEmpty());
    } else {
      ASSERT_EQ(sender.data.size(), 1);
      // A single bit (1 << 22), so the record changes the Z escape and nothing else.
      EXPECT_EQ(sender.data[0].uiDataUsageMask, uint64_t(0x400000));
      EXPECT_EQ(sender.data[0].iZEscape, 0) << "Z moves back to focus";
    }
    host.list.hide();  // the window's close of every popup
  }
}

}  // namespace
