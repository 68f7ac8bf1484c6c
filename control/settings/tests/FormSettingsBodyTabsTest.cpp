// The Link, Controller, Indicator, Assist Camera and Illuminator tabs: what
// each row offers by body model and firmware, what a choice writes into the
// edit copy with which bit, and what acts on the body at once.
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "CameraServices.h"
#include "DesignCustom.h"
#include "MaskBit.h"
#include "PrgFuncTable.h"
#include "SettingsFixture.h"

using namespace settingstest;

namespace {

using ka7::Bit;

// Reaches the controls as a finger would: open the tab, scroll the item into view, tap it. OpenTab
// has to come before the item helpers, since ShowInTab scrolls the area of the current tab only.
// Items are found by code under the names subItem, groupLabel and TabButton.
class BodyTabsTest : public SettingsTest {
 protected:
  // The lower tab buttons lie below the column's end: it shows them first.
  void OpenTab(int tab) {
    DesignBase* button = form->Design().find(QStringLiteral("TabButton%1").arg(tab));
    // A failed ASSERT leaves this method only; the calling test is marked as failed but goes on.
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << tab;
    form->TabScrollArea(4018)->ensureWidgetVisible(button);
    ASSERT_TRUE(Tap(QStringLiteral("TabButton%1").arg(tab)));
    ASSERT_EQ(form->CurrentTab(), tab);
  }
  // A finger on segment `n` (from 1) of a segmented selector.
  bool TapSegment(int code, int n) {
    auto* w = dynamic_cast<DesignCustom*>(form->Design().find(QStringLiteral("subItem%1").arg(code)));
    if (!w || !w->isVisible()) return false;
    ShowInTab(w);
    w->grab();  // the segments are laid out as they are drawn
    // Segments count from 1 and the list from 0. The check also stops a tap on a segment that has
    // not been laid out.
    if (n < 1 || n > w->segmentRects.size()) return false;
    // The segment rectangles are relative to the top left of HitRect, so the two are added to get
    // the point to tap.
    TapAt(*form, w->HitRect().topLeft() + w->segmentRects.at(n - 1).center());
    return true;
  }
  // The current tab scrolls an item into its view, as a finger would first.
  void ShowInTab(QWidget* w) {
    if (QScrollArea* scroll = form->TabScrollArea(form->CurrentTab())) scroll->ensureWidgetVisible(w);
  }
  bool TapItem(int code) {
    DesignBase* w = form->Design().find(QStringLiteral("subItem%1").arg(code));
    if (!w || !w->isVisible()) return false;
    ShowInTab(w);
    return Tap(QStringLiteral("subItem%1").arg(code));
  }
  // A widget counts as visible only while its parents are, so the item's tab must be open first. A
  // hidden item and a code that does not exist both give false.
  bool Shown(int code) {
    QWidget* w = form->findChild<QWidget*>(QStringLiteral("subItem%1").arg(code));
    return w && w->isVisible();
  }
  bool GroupShown(int code) {
    DesignBase* w = form->Design().find(QStringLiteral("groupLabel%1").arg(code));
    return w && w->isVisible();
  }
  // An unknown code gives an empty list, so a test checks the size before it takes an entry.
  QStringList Texts(int code) {
    CustomPushButton* p = Popup(code);
    return p ? p->itemTexts : QStringList();
  }
};

// ---------------------------------------------------------------- Controller

TEST_F(BodyTabsTest, ShuttleSwitchesOfferFiveSixOrEightEntriesByFirmware) {
  // The versions are compared number by number: V1.9 is older than V1.10 and gets five entries,
  // although as text it would sort after V1.21. V2.20 shows that a higher main number gets the
  // longest list too.
  const struct {
    const char* version;
    int entries;
    const char* last;
  } table[] = {{"V1.10", 5, "Ex.Ph."}, {"V1.20", 6, "Fervolux"}, {"V1.21", 8, "FL2<Shutter only opens>"},
               {"V1.9", 5, "Ex.Ph."}, {"V2.20", 8, "FL2<Shutter only opens>"}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.version);
    // The old form goes before the version changes, so the one built next is set up for the new
    // version.
    form.reset();
    link.version = QString::fromLatin1(row.version);
    Make();
    OpenTab(4012);
    for (int code : {4343, 4344}) {
      // ASSERT and not EXPECT, because last() on an empty list is not allowed.
      ASSERT_EQ(Texts(code).size(), row.entries);
      EXPECT_EQ(Texts(code).last(), QString::fromLatin1(row.last));
    }
  }
  // A choice writes its value with bit 16.
  ASSERT_TRUE(Choose(4344, 7));
  // The form of the last row, V2.20, is still open; its eight entries include the value 7. Item
  // 4344 is the second of the pair, hence index 1.
  EXPECT_EQ(form->editDedicated.iSet0324[1], 7);
  EXPECT_TRUE(form->editDedicated.uiDedicatedUsageMask & Bit(16));
}

TEST_F(BodyTabsTest, XySpeedAndZModeFollowTheFirmware) {
  // The body reports bits 5 and 51 for both versions, so it is the firmware alone that decides
  // which of the two fields the form uses.
  g_sDedicated.uiDedicatedUsageMask = Bit(3) | Bit(5) | Bit(51);
  for (const char* version : {"V1.05", "V1.20"}) {
    SCOPED_TRACE(version);
    form.reset();
    link.version = QString::fromLatin1(version);
    Make();
    OpenTab(4012);
    const bool v120 = QString::fromLatin1(version) == QLatin1String("V1.20");
    EXPECT_EQ(Texts(4358).size(), v120 ? 3 : 2);
    EXPECT_EQ(Shown(4351), !v120) << "Z Mode only below V1.10";
    ASSERT_TRUE(Choose(4358, 1));
    // The same choice lands in iSet0240 with bit 51 on V1.20 and in iSet0218[2] with bit 5 on
    // V1.05.
    EXPECT_EQ(v120 ? form->editDedicated.iSet0240 : form->editDedicated.iSet0218[2], 1);
    EXPECT_TRUE(form->editDedicated.uiDedicatedUsageMask & Bit(v120 ? 51 : 5));
    // The bit of the other field must stay clear, or that field would be marked as changed too.
    EXPECT_FALSE(form->editDedicated.uiDedicatedUsageMask & Bit(v120 ? 5 : 51));
  }
}

TEST_F(BodyTabsTest, AKa7AShowsOnlyItsOwnControls) {
  g_iBodyModel = 1;
  // Even with these bits reported, the items of the loop below stay hidden on body model 1.
  g_sDedicated.uiDedicatedUsageMask = Bit(2) | Bit(3) | Bit(5) | Bit(7);
  Make();
  OpenTab(4012);
  EXPECT_TRUE(Shown(4322));
  for (int code : {4323, 4329, 4343, 4348, 4354, 4362, 4364, 4366, 4368}) EXPECT_FALSE(Shown(code)) << code;
  EXPECT_TRUE(Shown(4363)) << "Left Panel";
  EXPECT_TRUE(Shown(4346)) << "the DIA lamp switch the body reports";
  // The titles must go with their rows, or empty groups would be left on the tab.
  for (int group : {4330, 4342, 4347, 4353, 4367}) EXPECT_FALSE(GroupShown(group)) << group;
  // The panel rows list Enable (0) before Disable (1).
  EXPECT_EQ(Texts(4363), (QStringList{"Enable", "Disable"}));
  // Value 1 is Disable, the second text of the list just checked; it goes to index 1 with bit 10.
  ASSERT_TRUE(Choose(4363, 1));
  EXPECT_EQ(form->editDedicated.iSet0304[1], 1);
  EXPECT_TRUE(form->editDedicated.uiDedicatedUsageMask & Bit(10));
}

TEST_F(BodyTabsTest, CustomFunctionButtonsPageThroughTheUserList) {
  link.version = QStringLiteral("V1.20");
  ExecType = kExecDefault;
  Make();
  OpenTab(4012);
  // The same firmware is used for both forms, so the difference comes from ExecType alone.
  EXPECT_FALSE(GroupShown(4330)) << "not in the default start";
  form.reset();
  ExecType = kExecUnlimited;
  // Clears the configured functions, so the value found at the end can only come from the choice
  // made here.
  for (int i = 0; i < 30; ++i) g_appConfig.userFunction[i] = 0;
  // The table is global; its content is put back at the end for the tests that follow.
  const PrgFuncTable saved = g_prgFuncTable;
  LoadPrgFuncTable(g_prgFuncTable);
  Make();
  OpenTab(4012);
  ASSERT_TRUE(GroupShown(4330));
  // A page holds ten buttons: the second runs from 11 (label 4332) to 20 (label 4341).
  ASSERT_TRUE(TapSegment(4331, 2));
  EXPECT_EQ(form->Design().find(QStringLiteral("subLabel4332"))->GetText(), QStringLiteral("11"));
  EXPECT_EQ(form->Design().find(QStringLiteral("subLabel4341"))->GetText(), QStringLiteral("20"));
  // A function from the program-function table into the fourth button of page 2.
  const QList<QVariant> values = Popup(4335)->itemValues;
  ASSERT_GE(values.size(), 2);
  const int function = values.at(1).toInt();
  ASSERT_TRUE(Choose(4335, function));
  // Row 4335 is the fourth from 4332, and page 2 starts at index 10, so the choice lands at 10 + 3
  // = 13.
  EXPECT_EQ(g_appConfig.userFunction[13], function);
  EXPECT_TRUE(form->buttonsChangedFlag);
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask, 0u) << "the tablet's buttons are not the body's";
  g_prgFuncTable = saved;
}

// ---------------------------------------------------------------- Indicator

TEST_F(BodyTabsTest, IndicatorListsFollowBodyModelAndFirmware) {
  struct Case {
    int model;
    const char* version;
    int outputs;
    bool zlkOff;
    bool zLine;
    bool lcdEnabled;
  };
  // The sum in the first case is 38, the same number as in the two cases below it; body model 1
  // comes to 11. V1.30 and V1.05 differ in "ZLK OFF" only.
  const Case cases[] = {
      {0, "V1.80", 1 + 2 + 2 + 1 + 8 + 8 + 16, true, true, true},
      {0, "V1.30", 38, true, false, false},
      {0, "V1.05", 38, false, false, false},
      {1, "V2.20", 1 + 2 + 8, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    form.reset();
    g_iBodyModel = c.model;
    link.version = QString::fromLatin1(c.version);
    // The version stands both in the link and in the body info; the two are kept equal.
    g_sDedicated.sBodyInfo.sVersion = link.version;
    g_sDedicated.iSet0204 = 3;
    g_sDedicated.iSet0330 = 1;
    Make();
    OpenTab(4013);
    EXPECT_EQ(Texts(4372).size(), c.outputs);
    EXPECT_EQ(Texts(4386).contains(QStringLiteral("ZLK OFF")), c.zlkOff);
    // A stored 3 that the list lacks shows the entry of value 0.
    EXPECT_EQ(form->GetItemCurrentText(4386), c.zlkOff ? QStringLiteral("ZLK OFF") : QStringLiteral("OFF"));
    // The rows checked here are not looked at on model 1, so zLine and lcdEnabled of its case are
    // not read.
    if (c.model == 0) {
      EXPECT_EQ(Texts(4379).contains(QStringLiteral("Z")), c.zLine);
      EXPECT_EQ(Popup(4375)->isEnabled(), c.lcdEnabled);
      // The body holds 1 in each case; where the item is disabled it must read 0 in spite of that.
      EXPECT_EQ(form->GetItemValue(4375), c.lcdEnabled ? 1 : 0) << "Detail view below V1.80";
    } else {
      EXPECT_FALSE(Shown(4373));
      EXPECT_FALSE(GroupShown(4376));
    }
  }
}

TEST_F(BodyTabsTest, AnLcdLineChangesOnlyItsPage) {
  Make();
  OpenTab(4013);
  // Segment 7 is page index 6, and item 4380 is the second line of a page, index 1.
  ASSERT_TRUE(TapSegment(4378, 7));
  ASSERT_TRUE(Choose(4380, 2));
  for (int page = 0; page < 10; ++page)
    for (int line = 0; line < 3; ++line) {
      // The 30 cells are compared with those of a fresh QmcDedicated, so a write to a wrong page
      // or line shows up, and not just a missing one.
      const int expected = page == 6 && line == 1 ? 2 : QmcDedicated{}.iSet0318[page][line];
      EXPECT_EQ(form->editDedicated.iSet0318[page][line], expected) << page << "," << line;
    }
  EXPECT_TRUE(form->editDedicated.uiDedicatedUsageMask & Bit(14));
  ASSERT_TRUE(TapSegment(4378, 1));
  // Page 1 must show its own value again and not the 2 just chosen on page 7.
  EXPECT_EQ(form->GetItemValue(4380), QmcDedicated{}.iSet0318[0][1]);
}

// ---------------------------------------------------------------- Link

TEST_F(BodyTabsTest, AutorunEntriesKeepTheirTargetWhenSwitchedOff) {
  link.mask = ACC_NOSEPIECE | ACC_ZSTAGE;
  Make();
  OpenTab(4011);
  ASSERT_TRUE(TapSegment(4295, 2));
  ASSERT_TRUE(Choose(4297, 3));
  // A reference, so the checks below see each later change of the edit copy. Segment 2 is slot
  // index 1.
  const QmcSlot& entry = form->editDedicated.sSlot[1];
  EXPECT_EQ(entry.bFlag[1], 1);
  EXPECT_EQ(entry.iValue[1], 3);
  // The value -1 is the OFF entry: it drops the flag, while the target 3 stays in iValue for the
  // next time the entry is switched on.
  ASSERT_TRUE(Choose(4297, -1));
  EXPECT_EQ(entry.bFlag[1], 0) << "OFF clears only the FL1 flag of entry 2";
  EXPECT_EQ(entry.iValue[1], 3);
  // FL2 Shutter 2 Open sits in the fifth place of the entry.
  ASSERT_TRUE(Choose(4300, 1));
  EXPECT_EQ(entry.bFlag[4], 1);
  EXPECT_EQ(entry.iValue[4], 1);
  EXPECT_TRUE(form->editDedicated.uiDedicatedUsageMask & Bit(54));
  // The other five entries must be untouched; index 1 is skipped because it is the one edited.
  for (int p = 0; p < 6; ++p) {
    if (p == 1) continue;
    EXPECT_EQ(form->editDedicated.sSlot[p].bFlag[1], 0) << p;
  }
}

TEST_F(BodyTabsTest, TheIntensityEntryTakesZeroToHundred) {
  Make();
  OpenTab(4011);
  ASSERT_TRUE(TapSegment(4306, 3));
  // The entry refuses what is over 100 as it was typed, not as 15.
  const int32_t held = form->editDedicated.iSet121C[2];
  Click(4307);
  ASSERT_TRUE(window.entry->isVisible());
  // Emptied first, so the typed digits are not added to a value already in the field.
  window.entry->lineEditor->setText(QString());
  // Typed key by key, because setText would bypass the editor's input validation. A field that
  // dropped the last digit would hold 15, a value within the range.
  QTest::keyClicks(window.entry->lineEditor, QStringLiteral("150"));
  EXPECT_EQ(window.entry->lineEditor->text(), QStringLiteral("150"));
  // The popup must stay open on 150, with the stored value and the mask unchanged; only the 75
  // below is taken and sets bit 52.
  ASSERT_TRUE(TapPopup(*window.entry, QStringLiteral("Button1")));
  ASSERT_TRUE(window.entry->isVisible()) << "150 was taken";
  EXPECT_EQ(form->editDedicated.iSet121C[2], held);
  EXPECT_FALSE(form->editDedicated.uiDedicatedUsageMask & Bit(52));
  window.entry->lineEditor->setText(QStringLiteral("75"));
  ASSERT_TRUE(TapPopup(*window.entry, QStringLiteral("Button1")));
  EXPECT_EQ(form->editDedicated.iSet121C[2], 75);
  EXPECT_TRUE(form->editDedicated.uiDedicatedUsageMask & Bit(52));
  // "Current" copies the lamp's present level, as a percentage of its range.
  g_sMetaData.iPosRange[kRangeDIALamp][0] = 0;
  g_sMetaData.iPosRange[kRangeDIALamp][1] = 2100;
  g_sData.iDIALampPos = 1050;
  ASSERT_TRUE(TapItem(4308));
  // 1050 in a range from 0 to 2100 is half of it, so 50 percent replaces the 75 entered before.
  EXPECT_EQ(form->editDedicated.iSet121C[2], 50);
}

TEST_F(BodyTabsTest, CorrectionsShowTheBodysValuesAndSetActsAtOnce) {
  link.mask = ACC_NOSEPIECE | ACC_ZSTAGE;
  g_sMetaData.iControlMode[kCtlNosepiece] = emmsMotorized;
  // Position 2 of the nosepiece is column 1 of the tables. Row 0 tells whether a correction is set
  // and row 1 holds its value in hundredths of a micrometre: 150 reads as 1.50um.
  g_sData.iNosepiece = 2;
  g_sDedicated.iSet1220Table[0][1] = 1;
  g_sDedicated.iSet1220Table[1][1] = 150;
  g_sDedicated.iSet1228Table[0][1] = 0;
  g_sDedicated.iSet1204 = 1;
  Make();
  OpenTab(4011);
  EXPECT_EQ(form->GetItemText(4312), QStringLiteral("Corrected Z:1.50um"));
  EXPECT_EQ(form->GetItemText(4318), QStringLiteral("Correction not set"));
  // Set with the correction on: the switch goes off first, then the set.
  ASSERT_TRUE(TapItem(4313));
  // Two separate sends with one bit each, so that the order is certain: bit 26 carries the switch
  // going off, bit 27 the set.
  ASSERT_EQ(window.dedicatedSends.size(), 2);
  EXPECT_EQ(window.dedicatedSends[0].uiDedicatedUsageMask, Bit(26));
  EXPECT_EQ(window.dedicatedSends[0].iSet1204, 0);
  EXPECT_EQ(window.dedicatedSends[1].uiDedicatedUsageMask, Bit(27));
  EXPECT_EQ(window.dedicatedSends[1].iSet1220, 1);
  // Reset of the parcentricity, whose switch is off: the reset alone.
  ASSERT_TRUE(TapItem(4320));
  // One more send and not two: iSet1204 belongs to the other correction, so nothing has to be
  // switched off first.
  ASSERT_EQ(window.dedicatedSends.size(), 3);
  EXPECT_EQ(window.dedicatedSends[2].uiDedicatedUsageMask, Bit(29));
  EXPECT_EQ(window.dedicatedSends[2].iSet1228, 0);
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask, 0u) << "nothing waits for Send";
  // Without a nosepiece position the buttons do nothing.
  g_sData.iNosepiece = 0;
  // The tap itself still succeeds; the count staying at three shows that it led to no send.
  ASSERT_TRUE(TapItem(4313));
  EXPECT_EQ(window.dedicatedSends.size(), 3);
  // What the body does not take is said.
  g_sData.iNosepiece = 2;
  window.sendEnd = SendEnd::Refused();
  window.modeless.clear();
  ASSERT_TRUE(TapItem(4319));
  // Pending events are run before the message is read, in case the notice comes through the event
  // loop.
  QCoreApplication::processEvents();
  EXPECT_EQ(window.modeless, QStringList{SettingsText("SND_MSG_REFUSED")});
  window.sendEnd = SendEnd::Answered();
  // Here the sending does not end in a refusal: the result 0 with the reason kLocked means that
  // nothing went out, and the text must say so.
  window.dedicatedResult = 0;
  window.notSentBecause = NotSentBecause::kLocked;
  window.modeless.clear();
  ASSERT_TRUE(TapItem(4314));
  QCoreApplication::processEvents();
  EXPECT_EQ(window.modeless, QStringList{SettingsText("SND_MSG_LOCKED_NOTHING_SENT")});
  // Sending works again from here on, so the next taps can only be held back by the lock itself.
  window.dedicatedResult = 1;
  // While another host locks the body, Set and Reset look and act disabled.
  g_sDedicated.iSet0224 = 1;
  // The form has to read the changed lock state before its buttons can follow it.
  form->RefreshFromMicroscope();
  OpenTab(4011);
  // Counted afresh, because the two failed attempts above may have been recorded as well.
  const qsizetype sends = window.dedicatedSends.size();
  for (int code : {4313, 4314, 4319, 4320}) {
    SCOPED_TRACE(code);
    DesignBase* button = form->Design().find(QStringLiteral("subItem%1").arg(code));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    // The result is not checked, since a disabled button may or may not take the tap; what matters
    // is that no send follows.
    TapItem(code);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(window.dedicatedSends.size(), sends);
}

TEST_F(BodyTabsTest, OnAKa7AOnlyTheLampAndTheCorrectionsShow) {
  g_iBodyModel = 1;
  for (bool zReady : {false, true}) {
    SCOPED_TRACE(zReady);
    form.reset();
    // Only the Z stage differs between the two rounds, so it alone decides whether the correction
    // groups 4309 and 4315 show.
    link.mask = zReady ? (ACC_NOSEPIECE | ACC_ZSTAGE) : ACC_NOSEPIECE;
    g_sMetaData.iControlMode[kCtlNosepiece] = emmsMotorized;
    Make();
    OpenTab(4011);
    EXPECT_FALSE(GroupShown(4293));
    EXPECT_FALSE(GroupShown(4303));
    EXPECT_TRUE(GroupShown(4305));
    EXPECT_EQ(GroupShown(4309), zReady);
    EXPECT_EQ(GroupShown(4315), zReady);
    // The lamp group starts at the top: hidden groups take no room.
    EXPECT_LT(form->Design().find(QStringLiteral("groupLabel4305"))->y(), 38);
  }
}

TEST_F(BodyTabsTest, TheCollarsPositionFiveIsNoAutorunEntry) {
  link.mask = ACC_NOSEPIECE | ACC_CORRECTION_COLLAR;
  Make();
  OpenTab(4011);
  for (int code : {4295, 4306}) {
    auto* w = dynamic_cast<DesignCustom*>(form->Design().find(QStringLiteral("subItem%1").arg(code)));
    ASSERT_NE(w, nullptr);
    // Guards the at(4) below, which must not be called on a shorter list.
    ASSERT_GE(w->segmentEnabled.size(), 5);
    // Index 4 is segment 5. Its neighbour, index 3, must stay enabled, or a selector that is
    // disabled as a whole would pass.
    EXPECT_FALSE(w->segmentEnabled.at(4)) << code;
    EXPECT_TRUE(w->segmentEnabled.at(3)) << code;
  }
}

// ---------------------------------------------------------------- Assist Camera and Illuminator

class FakeCamera : public CameraServices {
 public:
  // One switch makes the camera both open and streaming, and it also silences AssistCameraNotice.
  bool open = false;
  int clears = 0, updates = 0;
  void ControlCamera(int) override {}
  bool IsAssistCameraOpen() const override { return open; }
  bool IsAssistCameraStreaming() const override { return open; }
  // From here on the camera's queries and setters report failure and leave their reference
  // arguments as they were.
  bool GetCameraWhiteBalance() override { return false; }
  bool GetCamAutoExposure(bool&) override { return false; }
  bool SetCamAutoExposure(bool) override { return false; }
  bool GetCamAutoGain(bool&) override { return false; }
  bool SetCamAutoGain(bool) override { return false; }
  bool GetCamExposureTime(float&) override { return false; }
  bool SetCamExposureTime(float) override { return false; }
  bool GetCamExposureTimeMinMax(float&, float&) override { return false; }
  bool GetCamGain(float&) override { return false; }
  bool SetCamGain(float) override { return false; }
  bool GetCamGainMinMax(float&, float&) override { return false; }
  bool GetCamRoiSize(int&, int&) override { return false; }
  bool GetCamRoiPosition(int&, int&) override { return false; }
  bool SetCamRoi(int, int, int, int) override { return false; }
  bool SetCamRoiPosition(int, int) override { return false; }
  void ClearCameraOutputRect() override { ++clears; }
  void UpdateCameraOutputSize() override { ++updates; }
  QString notice;
  QString AssistCameraNotice() const override { return open ? QString() : notice; }
};

// A camera chosen under "Assist Cam." that cannot be opened: the user is
// told why, there and at once; a camera that opens brings no message.
TEST_F(BodyTabsTest, AnAssistCameraChosenThatCannotBeOpenedSaysWhy) {
  FakeCamera camera;
  // What is registered is the address of a local object, so it is taken back before the test ends.
  SetCameraServices(&camera);
  const QString mac = QStringLiteral("00.11.1C.AB.CD.01");
  struct Case {
    const char* what;
    bool opens;
    QString notice;
  };
  // The third case has a notice text too, although its camera opens: it proves that the open state
  // decides, and not an empty text.
  for (const Case& c : {Case{"no usable description", false, "Failed to get data of camera."},
                        Case{"held by another application", false, "Camera is in used by another application."},
                        Case{"opened", true, "Failed to get data of camera."}}) {
    SCOPED_TRACE(c.what);
    camera.open = c.opens;
    camera.notice = c.notice;
    // The choice is written into this global, so each case has to start again from the same
    // address.
    g_sDedicated.sAssistCameraMAC = QStringLiteral("00:00:00:00:00:00");
    window.cameras = {mac};
    Make();
    // Cleared after Make, so that only what the choice itself brings is counted.
    window.messages.clear();
    window.cameraCodes.clear();
    // The value 0 picks the first, and here the only, camera in window.cameras.
    ASSERT_TRUE(Choose(4028, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(g_sDedicated.sAssistCameraMAC, mac);
    EXPECT_EQ(window.cameraCodes, (QList<int>{6, 4})) << "disconnect, then connect the chosen camera";
    EXPECT_EQ(window.messages, c.opens ? QStringList() : QStringList{c.notice});
    form.reset();
  }
  SetCameraServices(nullptr);
}

TEST_F(BodyTabsTest, TheFrameRateAndTheFolderOfTheAssistCamera) {
  FakeCamera camera;
  SetCameraServices(&camera);
  g_appConfig.acquisitionFrameRate = 30.0f;
  g_appConfig.testCameraExtend = false;
  Make();
  OpenTab(4014);
  EXPECT_EQ(Texts(4388).size(), 3);
  // The stored rate is in none of the three entries, so no entry is marked as current. With the
  // extension the list has six and 30.0 is found.
  EXPECT_EQ(Popup(4388)->currentIndex, -1) << "30 is not offered without the extension";
  EXPECT_FALSE(Popup(4388)->isEnabled()) << "no camera open";
  form.reset();
  camera.open = true;
  g_appConfig.testCameraExtend = true;
  Make();
  OpenTab(4014);
  EXPECT_EQ(Texts(4388).size(), 6);
  EXPECT_EQ(form->GetItemCurrentText(4388), QStringLiteral("30.0"));
  ASSERT_TRUE(Choose(4388, QVariant(5.0)));
  EXPECT_EQ(g_appConfig.acquisitionFrameRate, 5.0f);
  EXPECT_TRUE(form->settingsChangedFlag);

  // The folder chooser: Cancel changes nothing; a new folder is kept and made.
  QTemporaryDir home;
  // An empty folder name is what the chooser gives on Cancel.
  window.chosenFolder.clear();
  ASSERT_TRUE(TapItem(4389));
  EXPECT_EQ(g_appConfig.cameraDestination, QString());
  // The subfolder does not exist yet, so isDir() below proves that the form has made it.
  window.chosenFolder = home.path() + QStringLiteral("/captures");
  ASSERT_TRUE(TapItem(4389));
  EXPECT_EQ(g_appConfig.cameraDestination, home.path() + QStringLiteral("/captures"));
  EXPECT_TRUE(QFileInfo(home.path() + QStringLiteral("/captures")).isDir());
  EXPECT_EQ(form->GetLabelItemText(4389), home.path() + QStringLiteral("/captures"));
  // The flag has been up since the frame rate was chosen; saving the folder takes it down.
  EXPECT_FALSE(form->settingsChangedFlag) << "saved at once";
  // A folder that cannot be made says so and is kept.
  window.chosenFolder = QStringLiteral("/proc/no such folder");
  // On Linux no folder can be made under /proc, not even by root, so this fails whatever rights
  // the test runs with.
  ASSERT_TRUE(TapItem(4389));
  EXPECT_EQ(window.messages.last(), QStringLiteral("Failed to create the folder."));
  EXPECT_EQ(g_appConfig.cameraDestination, QStringLiteral("/proc/no such folder"));
  SetCameraServices(nullptr);
}

TEST_F(BodyTabsTest, InTheCameraUnitStartTheFolderIsFixed) {
  ExecType = kExecQm88;
  Make();
  OpenTab(4014);
  EXPECT_EQ(form->GetLabelItemText(4389), QStringLiteral("INT/Ka7AssistCam"));
  EXPECT_FALSE(form->Design().find(QStringLiteral("subItem4389"))->isEnabled());
}

TEST_F(BodyTabsTest, TheIlluminatorsModeAndTrigger) {
  link.mask = ACC_BRISA;
  // The body starts at 1, "Async", so choosing 0 below is a real change.
  g_sDedicated.iSet1238 = 1;
  Make();
  OpenTab(4015);
  EXPECT_EQ(form->GetItemCurrentText(4392), QStringLiteral("Async"));
  ASSERT_TRUE(Choose(4392, 0));
  ASSERT_TRUE(Choose(4393, 1));
  EXPECT_EQ(form->editDedicated.iSet1238, 0);
  EXPECT_EQ(form->editDedicated.iSet123C, 1);
  // These two settings are marked in the second mask; the first must stay empty, or bits 1 and 2
  // would point at other settings.
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask2, Bit(1) | Bit(2));
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask, 0u);
}

// ---------------------------------------------------------------- touch

TEST_F(BodyTabsTest, ADragLongerThanFourScaledPixelsClicksNothing) {
  for (float scale : {1.0f, 1.5f, 2.25f}) {
    // Cut down to whole pixels: 4, 6 and 9 for the three scales. Each is tried exactly and with
    // one pixel more, the two sides of the limit.
    const int threshold = int(4 * scale);
    for (int distance : {threshold, threshold + 1}) {
      SCOPED_TRACE(QStringLiteral("scale %1, %2 px").arg(scale).arg(distance).toStdString());
      form.reset();
      UiScale = scale;
      link.mask = ACC_NOSEPIECE | ACC_ZSTAGE;
      Make();
      // A low window makes the tab's content longer than its view, so there is something to
      // scroll.
      form->resize(1024, 500);
      OpenTab(4012);
      QScrollArea* scroll = form->TabScrollArea(4012);
      // With a shorter range the scroll bar would stop early and its value could not equal the
      // distance.
      ASSERT_GT(scroll->verticalScrollBar()->maximum(), distance);
      scroll->verticalScrollBar()->setValue(0);
      CustomPushButton* item = Popup(4322);
      ASSERT_TRUE(item && item->isVisible());
      // Where the finger is on the screen, whatever the item does under it.
      const QPoint from = item->mapToGlobal(item->rect().center());
      const QPoint to = from - QPoint(0, distance);
      auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        // The local position is worked out anew for each event: once the area has scrolled, the
        // same screen point lies elsewhere on the item.
        QMouseEvent e(type, QPointF(item->mapFromGlobal(at)), QPointF(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(item, &e);
      };
      send(QEvent::MouseButtonPress, from, Qt::LeftButton);
      send(QEvent::MouseMove, to, Qt::LeftButton);
      send(QEvent::MouseButtonRelease, to, Qt::NoButton);
      const bool moved = distance > threshold;
      // The area follows the finger on both sides of the limit; only the click differs. At scale
      // 2.25 a drag of 9 pixels still opens the list, one of 10 does not.
      EXPECT_EQ(scroll->verticalScrollBar()->value(), distance);
      EXPECT_EQ(window.list->isVisible(), !moved);
      // Closes the list that a short drag has opened before the next round replaces the form.
      form->CloseSubDialogs();
    }
  }
}

TEST_F(BodyTabsTest, NoDragStartsWhileASubDialogIsOpen) {
  link.mask = ACC_NOSEPIECE | ACC_ZSTAGE;
  Make();
  form->resize(1024, 500);
  OpenTab(4012);
  QScrollArea* scroll = form->TabScrollArea(4012);
  // There must be room to scroll, or the value 0 at the end would prove nothing.
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
  Click(4343);
  ASSERT_TRUE(window.list->isVisible());
  const QPoint at = scroll->geometry().center();
  form->DragPress(form->mapToGlobal(at));
  // Area 0 means that the press took hold of no scroll area, so the move of 80 pixels after it has
  // nothing to act on.
  EXPECT_EQ(form->DragArea(), 0);
  form->DragMove(at - QPoint(0, 80));
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
}

}  // namespace
