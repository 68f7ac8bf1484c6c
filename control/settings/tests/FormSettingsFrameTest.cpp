// The settings form's frame: tabs by body and start mode, the tab column's
// taps, the item accessors, the cover, and the maintenance functions behind
// the settings password.
#include <QScrollBar>

#include "AccessoryMask.h"
#include "DesignCustom.h"
#include "SettingsFixture.h"
#include "SkinEnv.h"

using namespace settingstest;
using namespace settings;

namespace {

TEST_F(SettingsTest, TabsAreEnabledByBodyModelStartModeAndIlluminator) {
  struct Case {
    int model;
    int exec;
    uint64_t mask;
    QList<int> enabled;
  };
  const QList<int> ea{4005, 4006, 4007, 4008, 4009, 4011, 4012, 4013, 4014, 4016, 4017};
  const Case cases[] = {
      {0, kExecUnlimited, 0, {4005, 4006, 4007, 4008, 4009, 4010, 4011, 4012, 4013, 4014, 4016, 4017}},
      {0, kExecUnlimited, ACC_BRISA, {4005, 4006, 4007, 4008, 4009, 4010, 4011, 4012, 4013, 4014, 4015, 4016, 4017}},
      {1, kExecUnlimited, 0, ea},
      {2, kExecUnlimited, ACC_BRISA, {4005, 4006, 4007, 4008, 4009, 4016, 4017}},
      {0, kExecAssistGuide, ACC_BRISA, {4005, 4006, 4014}},
      {2, kExecAssistGuide, 0, {4005, 4006}},
  };
  for (const Case& c : cases) {
    g_iBodyModel = c.model;
    ExecType = c.exec;
    link.mask = c.mask;
    Make();
    QList<int> allowed, enabled, expected;
    for (int tab = kTabFirst; tab <= kTabLast; ++tab) {
      if (TabEnabled(tab, c.model, c.exec, c.mask)) allowed << tab;
      if (form->Design().find(QStringLiteral("TabButton%1").arg(tab))->isEnabled()) enabled << tab;
    }
    EXPECT_EQ(allowed, c.enabled) << "model " << c.model << " exec " << c.exec;
    // A tab whose page has no rows yet looks disabled.
    for (int tab : c.enabled)
      if (FormSettings::TabPageBuilt(tab)) expected << tab;
    EXPECT_EQ(enabled, expected) << "model " << c.model << " exec " << c.exec;
  }
}

TEST_F(SettingsTest, ATapOnATabShowsItsAreaAndOnlyTheSystemTabHasConfiguration) {
  Make();
  EXPECT_TRUE(form->TabScrollArea(kTabGeneral)->isVisible());
  DesignBase* configuration = form->Design().find(QStringLiteral("subItem4046"));
  EXPECT_FALSE(configuration->isVisible());
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4006")));
  EXPECT_EQ(form->CurrentTab(), kTabSystem);
  EXPECT_TRUE(form->TabScrollArea(kTabSystem)->isVisible());
  EXPECT_FALSE(form->TabScrollArea(kTabGeneral)->isVisible());
  EXPECT_TRUE(configuration->isVisible());
  EXPECT_EQ(form->TabScrollArea(kTabSystem)->height(), form->TabScrollArea(kTabGeneral)->height() - 60);
  auto* tab = qobject_cast<DesignButton*>(form->Design().find(QStringLiteral("TabButton4006")));
  EXPECT_TRUE(tab->checked);
  // A disabled tab takes no tap.
  g_iBodyModel = 2;
  form->RefreshFromMicroscope();
  ASSERT_FALSE(form->Design().find(QStringLiteral("TabButton4010"))->isEnabled());
  Tap(QStringLiteral("TabButton4010"));
  EXPECT_EQ(form->CurrentTab(), kTabSystem);
}

// Thirteen tabs do not fit the column of a window 695 high: its scroll bar
// shows that more lie below, beside the buttons rather than over them. A
// window tall enough for all of them shows no bar.
TEST_F(SettingsTest, TheTabColumnShowsItScrollsWhenItsTabsDoNotFit) {
  Make();
  QApplication::processEvents();
  QScrollArea* column = form->TabScrollArea(4018);
  ASSERT_NE(column, nullptr);
  QScrollBar* bar = column->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the tabs do not fit";
  EXPECT_TRUE(bar->isVisible()) << "nothing shows that more tabs lie below";
  for (int tab = kTabFirst; tab <= kTabLast; ++tab) {
    const DesignBase* button = form->Design().find(QStringLiteral("TabButton%1").arg(tab));
    ASSERT_NE(button, nullptr);
    EXPECT_LE(button->geometry().right(), column->viewport()->width() - 1) << tab << " runs under the bar";
  }
  // Scrolled to the end, the last tab shows whole.
  bar->setValue(bar->maximum());
  const DesignBase* last = form->Design().find(QStringLiteral("TabButton%1").arg(kTabLast));
  EXPECT_LE(last->geometry().bottom() - bar->value(), column->viewport()->height() - 1);

  form->resize(1024, 1000);
  QApplication::processEvents();
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(form->Design().find(QStringLiteral("TabButton4005"))->width(), 192) << "the whole column";
}

TEST_F(SettingsTest, ButtonsOfFormsTheWindowLacksLookDisabled) {
  window.missingForms = {5000, 2000};
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4006")));
  EXPECT_FALSE(form->Design().find(QStringLiteral("subItem4046"))->isEnabled());
  EXPECT_FALSE(form->Design().find(QStringLiteral("AssistGuideButton"))->isEnabled());
  EXPECT_TRUE(form->Design().find(QStringLiteral("HomeButton"))->isEnabled());
  Tap(QStringLiteral("subItem4046"));
  EXPECT_TRUE(window.transitions.isEmpty());
  window.missingForms.clear();
  form->RefreshFromMicroscope();
  EXPECT_TRUE(form->Design().find(QStringLiteral("subItem4046"))->isEnabled());
}

TEST_F(SettingsTest, AccessorsFallBackForMissingWidgetsAndEmptyChoices) {
  Make();
  // No widget of that code.
  EXPECT_EQ(form->GetItemValue(4999), -1);
  EXPECT_FALSE(form->GetItemVariant(4999).isValid());
  EXPECT_EQ(form->GetItemCurrentText(4999), QString());
  EXPECT_EQ(form->GetCustomItemValue(4999), -1);
  EXPECT_EQ(form->GetItemText(4999), QString());
  // A popup (4096: "Unmount" 0, "Mount" 1) without a current entry.
  CustomPushButton* p = Popup(4096);
  ASSERT_NE(p, nullptr);
  p->SetCurrentIndex(-1);
  EXPECT_EQ(form->GetItemValue(4096), 0);
  EXPECT_FALSE(form->GetItemVariant(4096).isValid());
  EXPECT_EQ(form->GetItemCurrentText(4096), QString());
  // A value not listed falls back; a fallback not listed leaves no entry.
  form->SetItemValue(4096, 7, 1);
  EXPECT_EQ(p->text(), "Mount");
  form->SetItemValue(4096, 7, 9);
  EXPECT_EQ(p->currentIndex, -1);
  EXPECT_EQ(p->text(), QString());
  EXPECT_EQ(form->GetItemValue(4096), 0);
  form->SetItemValueText(4096, QStringLiteral("Mount"));
  EXPECT_EQ(p->currentIndex, -1) << "no entry carries that text as its value, and there is no fallback";
  // The caption and the item of one code are found apart.
  EXPECT_EQ(form->Design().find(QStringLiteral("subLabel4096"))->GetText(), "Incubator");
  EXPECT_EQ(form->GetLabelItemText(4096), QString()) << "the popup is no skin widget";
  // A segmented selector without a selected segment reads 0.
  auto* channels = dynamic_cast<DesignCustom*>(form->Design().find(QStringLiteral("subItem4098")));
  ASSERT_NE(channels, nullptr);
  channels->selectedSegment = -1;
  EXPECT_EQ(form->GetCustomItemValue(4098), 0);
}

TEST_F(SettingsTest, RowPlacementFollowsTheRowMetrics) {
  Make();
  const RowMetrics& r = form->rows;
  EXPECT_EQ(r.rowStep, 38);
  EXPECT_EQ(r.rowHeight, 32);
  EXPECT_EQ(r.captionWidth, 180);
  EXPECT_EQ(r.itemX, 16 + 180);
  EXPECT_EQ(r.itemWidth, r.areaWidth - 16 - r.itemX);
  int y = 100;
  form->PlaceAddressRows(4300, 4299, y);
  EXPECT_EQ(y, 100 + r.rowOffset) << "an empty range adds only the offset";
  // Group 4020 has no icon: its heading starts at 0 across the area.
  const QRect heading = form->Design().find(QStringLiteral("groupLabel4020"))->geometry();
  EXPECT_EQ(heading.left(), 0);
  EXPECT_EQ(heading.width(), r.areaWidth);
}

// Long captions of some languages ("バリアフィルターホイール1") are drawn
// smaller instead of losing their start under the right-aligned cut.
TEST_F(SettingsTest, RowCaptionsFitTheirColumnInEveryLanguage) {
  link.mask = ~uint64_t(0);
  Make();
  ASSERT_TRUE(Choose(4021, QStringLiteral("Japanese")));
  ASSERT_EQ(LanguageTable::instance().LanguageName(), QStringLiteral("Japanese"));
  int checked = 0;
  for (DesignBase* w : form->Design().widgets) {
    if (!w || !w->objectName().startsWith(QLatin1String("subLabel")) || w->width() <= 0) continue;
    QFont f;
    f.setBold(w->bold);
    SetSkinPixelSize(f, w->fontPixelSize);
    EXPECT_LE(QFontMetrics(f).horizontalAdvance(w->GetText()), w->width()) << qPrintable(w->objectName());
    ++checked;
  }
  EXPECT_GT(checked, 50);
  DesignBase* barrier = form->Design().find(QStringLiteral("subLabel4090"));
  ASSERT_NE(barrier, nullptr);
  EXPECT_LT(barrier->fontPixelSize, 18);
  // Back in English the short captions take the full size again.
  ASSERT_TRUE(Choose(4021, QStringLiteral("English")));
  EXPECT_EQ(form->Design().find(QStringLiteral("subLabel4021"))->fontPixelSize, 18);
}

// Started by the camera control unit, a language chosen here is told to the
// unit (its texts follow); started on its own there is no unit to tell.
TEST_F(SettingsTest, ALanguageChoiceIsToldToTheCameraUnitOnlyInItsStart) {
  struct Case {
    int exec;
    int notices;
  };
  for (const Case c : {Case{kExecUnlimited, 0}, Case{kExecQm88, 1}}) {
    ExecType = c.exec;
    Make();
    window.languageNotices = 0;
    ASSERT_TRUE(Choose(4021, QStringLiteral("Japanese")));
    EXPECT_EQ(LanguageTable::instance().LanguageName(), QStringLiteral("Japanese"));
    EXPECT_EQ(window.languageNotices, c.notices) << c.exec;
    ASSERT_TRUE(Choose(4021, QStringLiteral("English")));
    EXPECT_EQ(window.languageNotices, 2 * c.notices) << c.exec;
  }
}

TEST_F(SettingsTest, ACoverTapClosesTheOpenList) {
  Make();
  Click(4096);
  ASSERT_TRUE(window.list->isVisible());
  EXPECT_EQ(form->CurrentSubDialog(), 4096);
  ASSERT_TRUE(Tap(QStringLiteral("Ghost")));
  EXPECT_FALSE(window.list->isVisible());
  EXPECT_FALSE(form->Design().find(QStringLiteral("Ghost"))->isVisible());
  EXPECT_EQ(form->CurrentSubDialog(), 0);
}

TEST_F(SettingsTest, CancelChangesNothingAndOkWithoutATickedRowLeavesNoEntry) {
  Make();
  Click(4096);
  ASSERT_TRUE(TapPopup(*window.list, QStringLiteral("ListItem1")));
  ASSERT_TRUE(TapPopup(*window.list, QStringLiteral("Button0")));
  EXPECT_EQ(Popup(4096)->text(), "Unmount");
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask2, 0u);
  Click(4096);
  window.list->SetCheckedOnly(-1);
  ASSERT_TRUE(TapPopup(*window.list, QStringLiteral("Button1")));
  EXPECT_EQ(Popup(4096)->currentIndex, 0) << "the apply step shows the stored value again";
}

TEST_F(SettingsTest, ADimmedEditItemOpensNothingAndLeavesNoCover) {
  link.mask = ACC_TURRET1;
  g_sMetaData.iControlMode[kCtlTurret1] = 1;
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4008")));
  // The wavelength row of a filter position only shows its description.
  Click(4146);
  EXPECT_FALSE(window.entry->isVisible());
  EXPECT_FALSE(form->Design().find(QStringLiteral("Ghost"))->isVisible());
  EXPECT_EQ(form->CurrentSubDialog(), 0);
}

TEST_F(SettingsTest, MaintenanceFunctionsOpenOnlyWithTheSettingsPassword) {
  g_iBodyModel = 1;
  Make();
  qint64 now = 0;
  form->SetTapClock([&now] { return now; });
  auto quickTaps = [&](int n) {
    for (int i = 0; i < n; ++i) {
      now += 200;
      Tap(QStringLiteral("TabButton4006"));
    }
  };
  // No password registered: the taps only say so.
  quickTaps(5);
  EXPECT_FALSE(form->initializeUnlocked);
  ASSERT_EQ(window.messages.size(), 1);
  EXPECT_TRUE(window.messages.last().startsWith("No password is registered."));
  EXPECT_FALSE(window.entry->isVisible());
  // With a password: the question, a wrong answer, then the right one.
  g_sDedicated.sPassword = QStringLiteral("Lab-7");
  quickTaps(5);
  ASSERT_TRUE(window.entry->isVisible());
  EXPECT_TRUE(window.entry->password);
  EXPECT_EQ(window.entry->lineEditor->echoMode(), QLineEdit::Password);
  window.entry->lineEditor->setText(QStringLiteral("lab-7"));
  ASSERT_TRUE(TapPopup(*window.entry, QStringLiteral("Button1")));
  EXPECT_FALSE(form->initializeUnlocked);
  EXPECT_EQ(window.messages.last(), SettingsText("REM_MSG_0004"));
  EXPECT_TRUE(window.entry->lineEditor->text().isEmpty()) << "no password stays in the entry";
  // Slow taps count from the start again.
  quickTaps(3);
  now += 2000;
  quickTaps(3);
  EXPECT_FALSE(window.entry->isVisible());
  quickTaps(2);
  ASSERT_TRUE(window.entry->isVisible());
  window.entry->lineEditor->setText(QStringLiteral("Lab-7"));
  ASSERT_TRUE(TapPopup(*window.entry, QStringLiteral("Button1")));
  EXPECT_TRUE(form->initializeUnlocked);
  EXPECT_TRUE(form->Design().find(QStringLiteral("subItem4047"))->isVisible());

  // Initialize Microscope on a Ka7-A body: seven commands after OK.
  window.answers = {kMsgCancel};
  ASSERT_TRUE(Tap(QStringLiteral("subItem4047")));
  EXPECT_TRUE(window.commandLists.isEmpty()) << "Cancel sends nothing";
  ASSERT_TRUE(Tap(QStringLiteral("subItem4047")));
  ASSERT_EQ(window.commandLists.size(), 1);
  EXPECT_EQ(window.commandLists[0],
            (QStringList{"0108,0", "0108,1", "0108,2", "0108,3", "0108,4", "0108,5", "0108,9"}));
  EXPECT_EQ(window.modeless.last(), "Sending...");
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.modeless.last().startsWith("Initialization has been done.")) << "the body answered";
}

// "Initialize Microscope" says it is done only once the body has answered
// every command, over either link; a refusal, a send of which nothing went
// out (another host locks the body, or none is connected) and a lost body are
// said for what they are, and an answer that comes later to something else
// says nothing. While another host locks the body the button takes no taps.
TEST_F(SettingsTest, InitializationIsSaidDoneOnlyWhenTheBodyAnsweredEveryCommand) {
  const QString sending = QStringLiteral("Sending...");
  const QString done = SettingsText("SET_MSG_0021");
  const struct Case {
    const char* what;
    bool taken;  // the link took the commands
    NotSentBecause why;
    SendEnd end;
    QStringList said;  // after the question
  } cases[] = {
      {"answered", true, {}, SendEnd::Answered(), {sending, done}},
      {"refused", true, {}, SendEnd::Refused(), {sending, SettingsText("SET_MSG_0166")}},
      {"lost", true, {}, SendEnd::Lost(), {sending}},
      {"locked", false, NotSentBecause::kLocked, {}, {sending, SettingsText("SND_MSG_LOCKED_NOTHING_SENT")}},
      {"not connected", false, NotSentBecause::kNotConnected, {},
       {sending, SettingsText("SND_MSG_NOT_CONNECTED_NOTHING_SENT")}},
  };
  for (const int port : {99999, 50000}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " on port " << port);
      g_iBodyModel = 0;
      g_appConfig.port = port;
      window.usb = port == 99999;
      window.commandListResult = c.taken ? 1 : 0;
      window.notSentBecause = c.why;
      window.holdEnds = c.taken;
      window.modeless.clear();
      window.commandLists.clear();
      Make();
      form->initializeUnlocked = true;
      form->LayoutSystemTab();
      ASSERT_TRUE(Tap(QStringLiteral("TabButton4006")));
      ASSERT_TRUE(Tap(QStringLiteral("subItem4047")));
      EXPECT_EQ(window.commandLists.size(), c.taken ? 1 : 0);
      // Nothing but "Sending..." while the body has not answered, whatever else it answers meanwhile.
      QCoreApplication::processEvents();
      form->OnCommandCompleted(true);
      if (c.taken) {
        EXPECT_EQ(window.modeless, QStringList{sending});
        window.EndHeld(c.end);
      }
      QCoreApplication::processEvents();
      EXPECT_EQ(window.modeless, c.said);
      // A later answer to something else says nothing more.
      form->OnCommandCompleted(true);
      QCoreApplication::processEvents();
      EXPECT_EQ(window.modeless, c.said);
    }
  }
  window.holdEnds = false;
  window.commandListResult = 1;
  // Another host locks the body: the button looks and acts disabled.
  g_sDedicated.iSet0224 = 1;
  window.modeless.clear();
  window.commandLists.clear();
  window.messages.clear();
  Make();
  form->initializeUnlocked = true;
  form->LayoutSystemTab();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4006")));
  DesignBase* initialize = form->Design().find(QStringLiteral("subItem4047"));
  ASSERT_TRUE(initialize && initialize->isVisible());
  EXPECT_FALSE(initialize->isEnabled());
  Tap(QStringLiteral("subItem4047"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join('|').toStdString();
  EXPECT_TRUE(window.commandLists.isEmpty());
  EXPECT_TRUE(window.modeless.isEmpty());
}

TEST_F(SettingsTest, ADragThatScrollsClicksNothingAShortOneDoes) {
  link.mask = ACC_NOSEPIECE | ACC_CONDENSER;
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4008")));
  QScrollArea* scroll = form->TabScrollArea(kTabOptical);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
  CustomPushButton* item = Popup(4104);
  ASSERT_NE(item, nullptr);
  const QPoint inItem = item->rect().center();
  auto drag = [&](int dy) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(inItem), item->mapToGlobal(QPointF(inItem)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(item, &press);
    const QPoint end = inItem + QPoint(0, dy);
    QMouseEvent move(QEvent::MouseMove, QPointF(end), item->mapToGlobal(QPointF(end)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(item, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(end), item->mapToGlobal(QPointF(end)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(item, &release);
  };
  drag(-60);
  EXPECT_GT(scroll->verticalScrollBar()->value(), 0) << "the tab scrolled";
  EXPECT_FALSE(window.list->isVisible()) << "and the item did not open";
  scroll->verticalScrollBar()->setValue(0);
  drag(-2);
  EXPECT_TRUE(window.list->isVisible()) << "a short slip is a tap";
}

}  // namespace
