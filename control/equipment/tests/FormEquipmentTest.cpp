// The editor form driven by taps on its real buttons: areas, slot buttons,
// the part popup, Return, Send with its questions and a refused send.
#include <QApplication>
#include <QFontMetrics>
#include <QScrollArea>

#include "AppConfig.h"
#include "DialogList.h"
#include "EquipmentFixture.h"
#include "EquipmentHost.h"
#include "EquipmentRules.h"
#include "FormEquipment.h"
#include "MainWindowServices.h"
#include "MicSendService.h"
#include "MsgBoxRules.h"
#include "SkinEnv.h"
#include "TapDesign.h"

namespace {

class Window : public MainWindowServices {
 public:
  QList<std::pair<int, int>> transitions;
  QStringList messages;
  QList<int> answers;  // given in order; OK when none is left
  void Transition(int formId, int fromId) override { transitions.append({formId, fromId}); }
  int CurrentFormId() const override { return 5000; }
  int ShowMessageBox(const QStringList& texts, int) override {
    messages << texts.join(QLatin1Char('\n'));
    return answers.isEmpty() ? kMsgOk : answers.takeFirst();
  }
  int ShowMessage(const QString& text, int mask) override { return ShowMessageBox({text}, mask); }
  void ShowMessageBoxModeless(const QStringList& texts, int) override { messages << texts.join(QLatin1Char('\n')); }
  void ShowMessageModeless(const QString& text, int) override { messages << text; }
  void ConnectCancel() override {}
};

class Sender : public MicSendService {
 public:
  QList<QmcDedicated> dedicated;
  QList<QmcMetaData> meta;
  int dedicatedResult = 1;
  int MicSendData(const QmcData&, bool) override { return 1; }
  int MicSendMetaData(const QmcMetaData& m) override {
    meta << m;
    return 1;
  }
  int MicSendDedicated(const QmcDedicated& d) override {
    dedicated << d;
    return dedicatedResult;
  }
  int MicSendMode(const QmcModeData&) override { return 1; }
  int MicSendCommand(const QString&) override { return 1; }
  int MicSendCommandList(const QStringList&) override { return 1; }
  void MicSendFollowUpCommands() override {}
  void MicReload() override {}
  void MicReloadEpiLed() override {}
  // How the link ends what was sent.
  SendEnd end = SendEnd::Answered();
  SendEnd WaitForSendEnd() override { return end; }
};

class Host : public EquipmentHost {
 public:
  QmcDedicated start;
  QList<int> applied;
  QmcDedicated SettingsFormDedicated() const override { return start; }
  void ApplyControlStateForItem(int item) override { applied << item; }
};

class EquipmentFormTest : public EquipmentTest {
 protected:
  void SetUp() override {
    EquipmentTest::SetUp();
    screen_ = g_iScreenType;
    offline_ = g_bOffline;
    g_iScreenType = 0;
    g_bOffline = false;
    SetMainWindowServices(&window);
    SetMicSendService(&sender);
    SetEquipmentHost(&host);
    // A body with every slot registered but the contrast shield.
    for (int item : {0, 1, 2, 3, 10, 11, 13, 14, 20, 21, 30, 31, 50, 51, 52, 53, 54, 55, 56, 57, 58})
      host.start.sPartCodeTable[item].sPartCode = QStringLiteral("Unmount");
    host.start.sPartCodeTable[2].sPartCode = CatalogueCode("ENA0203");
    SetStageUpText(host.start, false);
    g_sDedicated = host.start;
  }
  void TearDown() override {
    form.reset();
    SetEquipmentHost(nullptr);
    SetMicSendService(nullptr);
    SetMainWindowServices(nullptr);
    g_iScreenType = screen_;
    g_bOffline = offline_;
    EquipmentTest::TearDown();
  }
  FormEquipment& Open() {
    form = std::make_unique<FormEquipment>();
    form->SetDescriptionFolder(QStringLiteral(KA7_EQUIPMENT_FILES));
    form->resize(1280, 800);
    form->show();
    form->Refresh();
    QApplication::processEvents();
    return *form;
  }
  DesignBase* W(const QString& name) { return form->Design().find(name); }
  void Tap(const QString& name) {
    DesignBase* w = W(name);
    ASSERT_TRUE(w && w->isVisible()) << name.toStdString();
    TapDesign(form.get(), w);
    QApplication::processEvents();
  }
  // Chooses the popup row whose text starts with `code`, then OK.
  void ChooseInPopup(const QString& code) {
    DialogList* popup = form->Popup();
    ASSERT_TRUE(popup->isVisible());
    int row = -1;
    for (int r = 0; r < popup->texts.size(); ++r)
      if (popup->texts[r].startsWith(code)) row = r;
    ASSERT_GE(row, 0) << code.toStdString();
    TapDesign(popup, popup->design.find(QStringLiteral("ListItem%1").arg(row)));
    TapDesign(popup, popup->design.find(QStringLiteral("Button1")));
    QApplication::processEvents();
  }

  Window window;
  Sender sender;
  Host host;
  std::unique_ptr<FormEquipment> form;

 private:
  int screen_ = 0;
  bool offline_ = false;
};

TEST_F(EquipmentFormTest, AnAreaASlotAndAChoiceByTaps) {
  Open();
  EXPECT_FALSE(W("SendButton")->isEnabled());
  EXPECT_TRUE(W("ExclamationLabel0")->isVisible());  // the pillar holds the unregistered shield
  Tap("AreaButton0");
  EXPECT_EQ(form->OpenArea(), 0);
  EXPECT_TRUE(W("TabButton4")->isVisible());
  EXPECT_FALSE(W("AreaButton1")->isVisible());
  Tap("PartsButton4");  // the contrast shield
  ASSERT_TRUE(form->Popup()->isVisible());
  EXPECT_TRUE(W("Ghost")->isVisible());
  EXPECT_EQ(form->Popup()->titleText, QStringLiteral("EPA0005  EME0014"));
  // "--------" is not offered unless asked for; "Unmount" is.
  EXPECT_FALSE(form->Popup()->texts.first().startsWith(QStringLiteral("--------")));
  ChooseInPopup(CatalogueCode("ENA0402"));
  EXPECT_FALSE(form->Popup()->isVisible());
  EXPECT_FALSE(W("Ghost")->isVisible());
  EXPECT_EQ(form->Description().FindItem(4)->ChosenCode(), CatalogueCode("ENA0402"));
  EXPECT_TRUE(form->Modified());
  EXPECT_TRUE(W("SendButton")->isEnabled());
  EXPECT_FALSE(W("ExclamationLabel4")->isVisible());
  // Back to the whole body: the rules pass.
  Tap("TopButton");
  EXPECT_EQ(form->OpenArea(), -1);
  EXPECT_TRUE(window.messages.isEmpty());
}

// The slot column is 192 px wide: a name as long as the Japanese "contrast
// shield" is drawn whole, in a smaller font; a short one keeps the usual font.
TEST_F(EquipmentFormTest, ALongSlotNameFitsTheColumn) {
  // Fonts drawn at the program's scale (the fixture leaves it unset).
  struct Scale {
    float saved = UiScale;
    Scale() { UiScale = 1.0f; }
    ~Scale() { UiScale = saved; }
  } scale;
  EquipmentDescription::SetTextSource([](const QString& key) {
    if (key == QLatin1String("EPA0005")) return QStringLiteral("\u30b3\u30f3\u30c8\u30e9\u30b9\u30c8\u30b7\u30fc\u30eb\u30c9");
    if (key == QLatin1String("EPA0004")) return QStringLiteral("Condenser lens holder");
    if (key == QLatin1String("EPA0002")) return QStringLiteral("Pol");
    return key;
  });
  Open();
  Tap("AreaButton0");
  auto width = [](const QString& text, int size) {
    QFont font;
    SetSkinPixelSize(font, size * 2 / 3);
    return QFontMetrics(font).horizontalAdvance(text);
  };
  int smaller = 0;
  for (int n = 0; n < 5; ++n) {
    auto* tab = dynamic_cast<DesignButton*>(W(QStringLiteral("TabButton%1").arg(n)));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->isVisible()) << n;
    const QString name = tab->texts.value(1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_LE(width(name, tab->fontPixelSize), tab->textRect.width()) << name.toStdString();
    EXPECT_LE(tab->x() + tab->textRect.right(), 192) << n;
    EXPECT_EQ(tab->fontPixelSize == 21, width(name, 21) <= tab->textRect.width() - 4) << name.toStdString();
    EXPECT_GE(tab->fontPixelSize, 16) << "still readable";
    if (tab->fontPixelSize < 21) ++smaller;
  }
  EXPECT_GE(smaller, 1) << "the long Latin name is drawn smaller";
}

TEST_F(EquipmentFormTest, ABrokenRuleKeepsTheAreaOpenAndShowsWhy) {
  Open();
  Tap("AreaButton0");
  Tap("PartsButton2");  // the condenser
  ChooseInPopup(QStringLiteral("Unmount"));
  Tap("PartsButton3");  // the lens
  ChooseInPopup(CatalogueCode("ENA0302"));
  Tap("TopButton");
  EXPECT_EQ(form->OpenArea(), 0);
  EXPECT_EQ(window.messages, QStringList{"EER0002"});
  EXPECT_TRUE(W("ErrorMessageLabel")->isVisible());
  EXPECT_EQ(W("ErrorMessageLabel")->GetText(), QStringLiteral("EER0002"));
  EXPECT_FALSE(W("MessageLabel")->isVisible());

  // Another lens breaks the rule too: the header names that lens now.
  Tap("PartsButton3");
  ChooseInPopup(CatalogueCode("ENA0301"));
  EXPECT_TRUE(W("ErrorMessageLabel")->isVisible());
  EXPECT_EQ(W("ErrorMessageLabel")->GetText().toStdString(), "EER0001");
  // The choice that mends it takes the message away at once, without a box.
  Tap("PartsButton3");
  ChooseInPopup(QStringLiteral("Unmount"));
  EXPECT_FALSE(W("ErrorMessageLabel")->isVisible()) << "an old rule message stays in the header";
  EXPECT_TRUE(W("MessageLabel")->isVisible());
  EXPECT_TRUE(form->Messages().isEmpty());
  EXPECT_EQ(window.messages, QStringList{"EER0002"}) << "no further box";
  Tap("TopButton");
  EXPECT_EQ(form->OpenArea(), -1);
}

TEST_F(EquipmentFormTest, ReturnAsksOnlyWhenSomethingChanged) {
  Open();
  Tap("ReturnButton");
  EXPECT_TRUE(window.messages.isEmpty());
  EXPECT_EQ(window.transitions, (QList<std::pair<int, int>>{{4000, 5000}}));
  window.transitions.clear();
  Tap("StageUpButton");
  EXPECT_TRUE(IsStageUp(form->WorkingCopy()));
  window.answers = {kMsgCancel};
  Tap("ReturnButton");
  EXPECT_EQ(window.messages, QStringList{"EME0001"});
  EXPECT_TRUE(window.transitions.isEmpty());
  EXPECT_TRUE(form->Modified());
}

TEST_F(EquipmentFormTest, SendAsksToUnmountTheRestSendsAndReturns) {
  Open();
  Tap("StageUpButton");  // something to send
  // The upper tier of a standard body does not count: only the shield asks.
  window.answers = {kMsgYes};
  Tap("SendButton");
  ASSERT_EQ(sender.dedicated.size(), 1);
  const QmcDedicated& sent = sender.dedicated.first();
  EXPECT_EQ(sent.uiDedicatedUsageMask & 0x40000u, 0x40000u);
  EXPECT_EQ(sent.sPartCodeTable[4].sPartCode, QStringLiteral("Unmount"));
  EXPECT_EQ(sent.sPartCodeTable[19].sPartCode, QStringLiteral("Stage Up"));
  EXPECT_EQ(window.messages, (QStringList{"EME0013", "EME0002"}));
  EXPECT_EQ(window.transitions, (QList<std::pair<int, int>>{{4000, 5000}}));
  EXPECT_EQ(g_sDedicated.sPartCodeTable[4].sPartCode, QStringLiteral("Unmount"));
  EXPECT_TRUE(g_sDedicated.uiDedicatedUsageMask & 0x40000u);
  EXPECT_TRUE(host.applied.contains(4));
}

TEST_F(EquipmentFormTest, SendAnsweredNoKeepsTheSlotUnregisteredAndStays) {
  Open();
  Tap("StageUpButton");
  Tap("StageUpButton");
  window.answers = {kMsgNo};
  Tap("SendButton");
  ASSERT_EQ(sender.dedicated.size(), 1);
  EXPECT_EQ(sender.dedicated.first().sPartCodeTable[4].sPartCode, QStringLiteral("--------"));
  EXPECT_TRUE(window.transitions.isEmpty());
  EXPECT_FALSE(form->Modified());
  EXPECT_FALSE(W("SendButton")->isEnabled());
}

// A Send the body refused, or one that went out not at all (the body locked
// by another host, or not connected), is said in its own words and changes
// nothing of the program's record; the choices stay to be sent.
TEST_F(EquipmentFormTest, ASendNotTakenIsSaidAndChangesNothing) {
  const struct Case {
    const char* name;
    SendEnd end;
    int dedicatedResult;
    const char* said;
  } cases[] = {
      {"refused", SendEnd::Refused(), 1, "EME0003"},
      {"locked", SendEnd::NotSent(NotSentBecause::kLocked), 0, "SND_MSG_LOCKED"},
      {"not connected", SendEnd::NotSent(NotSentBecause::kNotConnected), 0, "SND_MSG_NOT_CONNECTED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    Tap("AreaButton0");
    Tap("PartsButton4");
    ChooseInPopup(CatalogueCode("ENA0401"));
    sender.dedicatedResult = c.dedicatedResult;
    sender.end = c.end;
    sender.meta.clear();
    window.messages.clear();
    host.applied.clear();
    const QmcDedicated before = g_sDedicated;
    Tap("TopButton");
    Tap("SendButton");
    EXPECT_EQ(window.messages.last(), QString::fromLatin1(c.said));
    EXPECT_FALSE(window.messages.contains(QStringLiteral("EME0002")));
    EXPECT_EQ(g_sDedicated.sPartCodeTable[4].sPartCode, before.sPartCodeTable[4].sPartCode);
    EXPECT_EQ(g_sDedicated.uiDedicatedUsageMask, before.uiDedicatedUsageMask);
    EXPECT_TRUE(host.applied.isEmpty());
    if (c.dedicatedResult == 0) {
      EXPECT_TRUE(sender.meta.isEmpty());
    }
    EXPECT_TRUE(form->Modified());
    EXPECT_TRUE(window.transitions.isEmpty());
  }
}

TEST_F(EquipmentFormTest, NotRegisteredOfferedOnlyAfterTheButtonUntilTheNextEntry) {
  g_appConfig.supportSimulator = true;
  Open();
  ASSERT_NE(W("NoRegEnableButton"), nullptr);
  Tap("NoRegEnableButton");
  EXPECT_FALSE(W("NoRegEnableButton")->isVisible());
  Tap("AreaButton2");
  Tap("PartsButton0");
  EXPECT_TRUE(form->Popup()->texts.first().startsWith(QStringLiteral("--------")));
  form->HidePopup();
  form->Refresh();
  EXPECT_TRUE(W("NoRegEnableButton")->isVisible());
  g_appConfig.supportSimulator = false;
}

TEST_F(EquipmentFormTest, CodesPastTheWidgetsDoNothing) {
  Open();
  form->buttonClicked(5119);  // the pillar
  for (int code : {5118, 5125, 5135, 5172}) {
    form->buttonClicked(code);
    EXPECT_FALSE(form->Popup()->isVisible()) << code;
  }
  EXPECT_EQ(form->OpenArea(), 0);
}

TEST_F(EquipmentFormTest, NewPartCodesFromTheBodyReloadOnlyWhenOneChanged) {
  Open();
  Tap("AreaButton0");
  Tap("PartsButton4");
  ChooseInPopup(CatalogueCode("ENA0401"));
  form->OnDedicatedDataChanged();  // nothing changed on the body
  EXPECT_TRUE(form->Modified());
  g_sDedicated.sPartCodeTable[1].sPartCode = CatalogueCode("ENA0103");
  form->OnDedicatedDataChanged();
  EXPECT_FALSE(form->Modified());
  EXPECT_EQ(form->OpenArea(), -1);
}

TEST_F(EquipmentFormTest, PhoneListShowsEverySlotOfTheBodyWithItsCode) {
  g_iScreenType = 2;
  form = std::make_unique<FormEquipment>();
  form->SetDescriptionFolder(QStringLiteral(KA7_EQUIPMENT_FILES));
  form->resize(540, 960);
  form->show();
  form->Refresh();
  int shown = 0;
  for (int n = 0; n < EquipmentDescription::kMaxFlatParts; ++n)
    if (DesignBase* b = W(QStringLiteral("PartsButton%1").arg(n)); b && b->isVisible()) ++shown;
  EXPECT_EQ(shown, 32 - 1 - 9);  // no upper turret, no upper tier on a standard body
  EXPECT_TRUE(W("PartsButton4")->GetText().endsWith(QStringLiteral("[ -------- ]")));
  EXPECT_TRUE(W("ExclamationLabel4")->isVisible());
  form->buttonClicked(5107);
  shown = 0;
  for (int n = 0; n < EquipmentDescription::kMaxFlatParts; ++n)
    if (DesignBase* b = W(QStringLiteral("PartsButton%1").arg(n)); b && b->isVisible()) ++shown;
  EXPECT_EQ(shown, 32);
}

}  // namespace
