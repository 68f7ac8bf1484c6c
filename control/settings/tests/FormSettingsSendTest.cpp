// The send step: what the form sends, asks, merges and saves, pressed through
// the form's Send and title buttons.
#include <QFile>
#include <QSettings>

#include <functional>

#include "AccessoryMask.h"
#include "DataFolders.h"
#include "MaskBit.h"
#include "SettingsFixture.h"
#include "SettingsRules.h"

using namespace settingstest;
using namespace settings;

namespace {

using ka7::Bit;

TEST(SendRules, CondenserShutterPositionByName) {
  struct Case {
    QStringList names;
    int position;
  };
  const Case cases[] = {
      {{"PH1", "DIC", "C", "OPEN", "Shutter 2"}, 3},
      {{"PH1", "closed"}, 2},
      {{"c", "PH1", "ClOsE"}, 3},
      {{"c", "PH1", "OPEN"}, 0},
      {{"", "", "", "", "", "", "my shutter"}, 7},
  };
  for (const Case& c : cases) {
    QmcMetaData meta;
    for (int i = 0; i < c.names.size(); ++i) meta.sPositionName[kNameCondenser][i].sName = c.names.at(i);
    EXPECT_EQ(CondenserShutterPosition(meta), c.position) << c.names.join(',').toStdString();
  }
}

TEST(SendRules, DerivedBits) {
  QmcMetaData live;
  // Condenser names changed with a shutter at 3: position and bit 34.
  {
    QmcMetaData meta;
    QmcDedicated d;
    meta.sPositionName[kNameCondenser][2].sName = QStringLiteral("C");
    meta.sPositionName[kNameCondenser][4].sName = QStringLiteral("Shutter 2");
    meta.uiMetaDataUsageMask = Bit(3);
    DeriveSendBits(meta, d, live, 0, false);
    EXPECT_EQ(d.iSet1318, 3);
    EXPECT_EQ(d.uiDedicatedUsageMask, Bit(34));
  }
  // The autorun table edited to all zero: the in-use flag goes with it as 0.
  {
    QmcMetaData meta;
    QmcDedicated d;
    for (QmcSlot& slot : d.sSlot) std::fill(std::begin(slot.bFlag), std::end(slot.bFlag), 0);
    d.iSet6000 = 1;
    d.uiDedicatedUsageMask = Bit(54);
    DeriveSendBits(meta, d, live, 0, false);
    EXPECT_EQ(d.iSet6000, 0);
    EXPECT_EQ(d.uiDedicatedUsageMask, Bit(54) | Bit(53));
    d.sSlot[5].bFlag[6] = 1;
    DeriveSendBits(meta, d, live, 0, false);
    EXPECT_EQ(d.iSet6000, 1);
  }
  // Which turret is upper: offline straight into the mirror, online bit 52;
  // only with both turrets.
  {
    QmcMetaData meta;
    QmcDedicated d;
    meta.iControlMode[kCtlTurretPlacement] = 2;
    QmcMetaData mirror;
    DeriveSendBits(meta, d, mirror, ACC_TURRET1, false);
    EXPECT_EQ(meta.uiMetaDataUsageMask, 0u);
    DeriveSendBits(meta, d, mirror, ACC_TURRET1 | ACC_TURRET2, true);
    EXPECT_EQ(mirror.iControlMode[kCtlTurretPlacement], 2);
    EXPECT_EQ(meta.uiMetaDataUsageMask, 0u);
    mirror.iControlMode[kCtlTurretPlacement] = 1;
    DeriveSendBits(meta, d, mirror, ACC_TURRET1 | ACC_TURRET2, false);
    EXPECT_EQ(meta.uiMetaDataUsageMask, Bit(52));
    EXPECT_EQ(mirror.iControlMode[kCtlTurretPlacement], 1);
  }
}

TEST_F(SettingsTest, NothingChangedSendsAsksAndSavesNothing) {
  Make();
  const QString ini = GetIniFilePath();
  QFile::remove(ini);
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  EXPECT_TRUE(window.messages.isEmpty());
  EXPECT_TRUE(window.sent.isEmpty());
  EXPECT_FALSE(QFile::exists(ini));
}

TEST_F(SettingsTest, OnlyAProgramSettingChangedSavesWithoutAQuestion) {
  ExecType = kExecUnlimited;
  Make();
  const QString ini = GetIniFilePath();
  QFile::remove(ini);
  ASSERT_TRUE(Choose(4024, 1));
  EXPECT_EQ(g_appConfig.homeType, 1);
  EXPECT_TRUE(form->settingsChangedFlag);
  ASSERT_TRUE(Tap(QStringLiteral("HomeButton")));
  EXPECT_TRUE(window.messages.isEmpty());
  EXPECT_TRUE(window.sent.isEmpty());
  ASSERT_EQ(window.transitions.size(), 1);
  EXPECT_EQ(window.transitions[0], (std::pair<int, int>{0, 4000}));
  EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("SETTING/HOME_TYPE").toInt(), 1);
}

TEST_F(SettingsTest, ASettingIsSentMergedAndItsMaskCleared) {
  link.mask = ACC_ZSTAGE | ACC_NOSEPIECE;
  g_sMetaData.iControlMode[kCtlNosepiece] = 1;
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4010")));
  ASSERT_TRUE(Choose(4275, 3));
  EXPECT_EQ(form->editDedicated.iSet1310, 3);
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask, Bit(31));
  EXPECT_EQ(g_sDedicated.iSet1310, 0) << "nothing is live before Send";
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  ASSERT_EQ(window.messages.size(), 2);
  EXPECT_EQ(window.messages[0], "Send to microscope?");
  EXPECT_EQ(window.messages[1], "Sent.");
  EXPECT_EQ(window.modeless, QStringList{"Sending..."}) << "over the USB link";
  EXPECT_TRUE(window.pauses.isEmpty()) << "and without the pause";
  ASSERT_EQ(window.sent.size(), 1);
  EXPECT_EQ(window.sent[0].dedicated.uiDedicatedUsageMask, Bit(31));
  EXPECT_EQ(window.sent[0].dedicated.iSet1310, 3);
  EXPECT_EQ(g_sDedicated.iSet1310, 3);
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask, 0u);
}

// Objective 1 changed on the Optical Device tab and a barrier filter name of
// position 4: the record the Send hands over writes position 1 of the
// objectives and of the DIC sliders and position 4 of the barrier wheel, no
// other, and the mirror takes those positions.
TEST_F(SettingsTest, ASendWritesOnlyThePositionsTheUserChanged) {
  link.mask = ACC_NOSEPIECE | ACC_DIC_PRISM | ACC_BARRIER1;
  g_sMetaData.iControlMode[kCtlNosepiece] = 1;
  QmcCatalogue& k = g_sMetaData.sCatalogue;
  k.sObjectives.resize(8);
  k.sObjectives[0].dMagnification = 0;
  k.sObjectives[0].dNA = 0;
  for (int i = 1; i < 8; ++i) {
    QmcObjective& o = k.sObjectives[i];
    o.sPartCode = QStringLiteral("P%1").arg(i);
    o.dMagnification = 10 * i;
    o.dNA = 0.1 * i;
    o.sDICPrism = QStringLiteral("%1x").arg(10 * i);
    if (i <= 6) {
      g_sMetaData.sObjective[i - 1] = o;
      g_sMetaData.sPositionName[kNameDICPrism][i - 1] = {o.sDICPrism, o.sDICPrism};
    }
  }
  k.sNames[QmcCatalogue::kBarrierFilters] = {{"-----", ""}, {"BA420", ""}, {"BA515", ""}};
  for (int p = 1; p <= 7; ++p) g_sMetaData.sPositionName[kNameBarrier1][p - 1] = {"BA420", "BA420"};
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4008")));
  ASSERT_TRUE(Choose(4104, 7));
  ASSERT_TRUE(Choose(4188, 2));  // barrier filter 1, position 4
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  ASSERT_EQ(window.sent.size(), 1);
  const QmcMetaData& sent = window.sent[0].meta;
  EXPECT_EQ(sent.uiMetaDataUsageMask, Bit(0) | Bit(11) | Bit(5));
  for (int p = 1; p <= 8; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(WritesPosition(sent, -1, p), p == 1);
    EXPECT_EQ(WritesPosition(sent, kNameDICPrism, p), p == 1);
    EXPECT_EQ(WritesPosition(sent, kNameBarrier1, p), p == 4);
  }
  EXPECT_EQ(g_sMetaData.sObjective[0].sPartCode, "P7");
  EXPECT_EQ(g_sMetaData.sPositionName[kNameBarrier1][3].sName, "BA515");
  EXPECT_EQ(form->editMeta.uiMetaDataUsageMask, 0u);
  EXPECT_EQ(form->editMeta.uiObjectiveMarks, 0);
}

TEST_F(SettingsTest, ANetworkLinkPausesAfterSending) {
  window.usb = false;
  g_appConfig.port = 50000;
  Make();
  ASSERT_TRUE(Choose(4096, 1));
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  EXPECT_EQ(window.pauses, QList<int>{2000});
  EXPECT_TRUE(window.modeless.isEmpty()) << "no \"Sending...\" over the network";
  EXPECT_EQ(window.messages, (QStringList{"Send to microscope?", "Sent."}));
}

TEST_F(SettingsTest, ANetworkChangeAsksForARestart) {
  g_appConfig.port = 99999;  // the body's LAN settings are edited over USB
  Make();
  ASSERT_TRUE(Enter(4042, QStringLiteral("255.255.255.0")));
  EXPECT_EQ(form->editDedicated.sBodyInfo.uiInfoMask, 2u);
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  ASSERT_EQ(window.messages.size(), 3);
  EXPECT_EQ(window.messages[2], "Close Ka7 Control and restart the microscope.");
  EXPECT_EQ(g_sDedicated.sBodyInfo.sIPv4Mask, "255.255.255.0");
  EXPECT_EQ(form->editDedicated.sBodyInfo.uiInfoMask, 0u);
}

TEST_F(SettingsTest, NoToLeavingKeepsTheEditsAndNoToConfigurationStays) {
  Make();
  ASSERT_TRUE(Choose(4096, 1));
  window.answers = {kMsgNo};
  ASSERT_TRUE(Tap(QStringLiteral("HomeButton")));
  EXPECT_TRUE(window.sent.isEmpty());
  EXPECT_EQ(window.transitions.size(), 1) << "No leaves the form";
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask2, Bit(8)) << "the edit is kept";
  window.answers = {kMsgCancel};
  ASSERT_TRUE(Tap(QStringLiteral("HomeButton")));
  EXPECT_EQ(window.transitions.size(), 1) << "Cancel stays";
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4006")));
  window.answers = {kMsgNo};
  ASSERT_TRUE(Tap(QStringLiteral("subItem4046")));
  EXPECT_EQ(window.transitions.size(), 1) << "No to Configuration does not open the equipment form";
  ASSERT_TRUE(Tap(QStringLiteral("subItem4046")));
  EXPECT_EQ(window.transitions.last(), (std::pair<int, int>{5000, 4000}));
  EXPECT_EQ(window.sent.size(), 1);
}

TEST_F(SettingsTest, AReconnectSaysThatTheOtherEditsAreDropped) {
  g_appConfig.supportSimulator = true;
  Make();
  ASSERT_TRUE(Choose(4096, 1));
  ASSERT_TRUE(Choose(4026, -1));
  EXPECT_TRUE(form->reconnectFlag);
  EXPECT_EQ(g_appConfig.port, -1);
  // Cancel: nothing dropped, nothing reset.
  window.answers = {kMsgCancel};
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  EXPECT_EQ(window.disconnects, 0);
  EXPECT_TRUE(window.messages.last().startsWith("The connection settings have changed."));
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask2, Bit(8));
  // Yes: dropped, the link reset, nothing sent.
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  EXPECT_EQ(window.disconnects, 1);
  EXPECT_TRUE(window.sent.isEmpty());
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask2, 0u);
  EXPECT_FALSE(form->reconnectFlag);
  // A reconnect alone asks nothing.
  const int asked = int(window.messages.size());
  ASSERT_TRUE(Choose(4026, -2));
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  EXPECT_EQ(window.messages.size(), asked);
  EXPECT_EQ(window.disconnects, 2);
}

TEST_F(SettingsTest, ADisconnectedBodyKeepsTheEditsAndIsToldSo) {
  window.linkState = 0;
  Make();
  ASSERT_TRUE(Choose(4096, 1));
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  EXPECT_EQ(window.messages, QStringList{"The microscope is not connected. The changes were not sent."});
  EXPECT_TRUE(window.sent.isEmpty());
  EXPECT_EQ(g_sDedicated.iSetLast, 0) << "nothing is taken as the body's";
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask2, Bit(8));
}

// With the body's link not connected (a wrong start password leaves it so),
// what would act on the body at once says why and does nothing, and Send
// with nothing waiting says why too.
TEST_F(SettingsTest, WithoutAConnectedBodyWhatNeedsItSaysWhy) {
  const QString why = QStringLiteral("The microscope is not connected. Connect to it first.");
  g_sDedicated.sBodyInfo.sMACAddress = QStringLiteral("00:4D:E2:61:80:01");
  g_sDedicated.sPassword = QStringLiteral("Lab7");
  struct Case {
    const char* what;
    int tab;
    QString tap;
    std::function<bool()> acted;
  };
  DialogBase* password = nullptr;
  const Case cases[] = {
      {"Password Set", 4005, QStringLiteral("subItem4029"), [&] { return password && password->isVisible(); }},
      {"Register", 4005, QStringLiteral("subItem4031"),
       [] { return !g_appConfig.registMicMacAddress.value(0).isEmpty(); }},
      {"Initialize Microscope", 4006, QStringLiteral("subItem4047"), [this] { return !window.commandLists.isEmpty(); }},
      {"Send", 4005, QStringLiteral("SendButton"), [this] { return !window.sent.isEmpty(); }},
  };
  for (int state : {0, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " in link state " << state);
      window.linkState = state;
      window.messages.clear();
      window.commandLists.clear();
      Make();
      password = form->OwnDialog(QStringLiteral("dialogPasswordRegistration"));
      form->initializeUnlocked = true;
      form->LayoutSystemTab();
      ASSERT_TRUE(Tap(QStringLiteral("TabButton%1").arg(c.tab)));
      ASSERT_TRUE(Tap(c.tap));
      EXPECT_EQ(window.messages, QStringList{why});
      EXPECT_FALSE(c.acted());
      EXPECT_EQ(form->CurrentSubDialog(), 0);
    }
  }
  // The assist camera, whose address the body keeps: its list does not open.
  window.linkState = 0;
  window.messages.clear();
  Make();
  Click(4028);
  EXPECT_FALSE(window.list->isVisible());
  EXPECT_EQ(window.messages, QStringList{why});
  EXPECT_TRUE(window.cameraCodes.isEmpty());
  // Connected, the same taps act.
  window.linkState = 8;
  window.messages.clear();
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("subItem4029")));
  EXPECT_TRUE(form->OwnDialog(QStringLiteral("dialogPasswordRegistration"))->isVisible());
  EXPECT_TRUE(window.messages.isEmpty());
}

TEST_F(SettingsTest, ABodySimulatedInTheProgramTakesTheEditsAtOnce) {
  window.linkState = 9;
  g_bOffline = true;
  Make();
  ASSERT_TRUE(Choose(4096, 1));
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  // No question: nothing leaves the program; taken, and said so.
  EXPECT_EQ(window.messages, QStringList{QStringLiteral("Sent.")});
  EXPECT_EQ(g_sDedicated.iSetLast, 1);
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask2, 0u);
}

TEST_F(SettingsTest, ARefusedSendIsToldAndReadAgain) {
  Make();
  ASSERT_TRUE(Choose(4096, 1));
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  form->OnCommandCompleted(true);
  EXPECT_EQ(window.reloads, 0);
  ASSERT_TRUE(Choose(4096, 0));
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  form->OnCommandCompleted(false);
  EXPECT_TRUE(window.messages.last().startsWith("The microscope refused a setting."));
  EXPECT_EQ(window.reloads, 1);
}

// A Send the body refused, or one of which nothing went out (the body locked
// by another host), is not said sent and takes nothing as the body's: a
// refusal is named and the body read again; what was not sent is said so and
// stays to be sent, also when the form takes the body's records again.
TEST_F(SettingsTest, ASendNotTakenIsSaidSoAndTakesNothing) {
  const QString locked = LanguageTable::instance().Text(QStringLiteral("SND_MSG_LOCKED"));
  const struct Case {
    const char* name;
    SendEnd end;
    QString said;
    bool editStays;
    int reloads;
  } cases[] = {
      {"refused", SendEnd::Refused(), QStringLiteral("The microscope refused a setting."), false, 1},
      {"locked", SendEnd::NotSent(NotSentBecause::kLocked), locked, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_sDedicated.iSetLast = 0;
    window.messages.clear();
    window.reloads = 0;
    window.sendEnd = c.end;
    Make();
    ASSERT_TRUE(Choose(4096, 1));
    ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
    ASSERT_EQ(window.messages.size(), 2) << window.messages.join('|').toStdString();
    EXPECT_EQ(window.messages[0], QStringLiteral("Send to microscope?"));
    EXPECT_TRUE(window.messages[1].startsWith(c.said)) << window.messages[1].toStdString();
    EXPECT_FALSE(window.messages.contains(QStringLiteral("Sent.")));
    EXPECT_EQ(g_sDedicated.iSetLast, 0) << "nothing is taken as the body's";
    EXPECT_EQ(window.reloads, c.reloads);
    form->OnCommandCompleted(c.end.outcome == SendOutcome::kAnswered);
    EXPECT_EQ(window.messages.size(), 2) << "said once";
    form->RefreshFromMicroscope(false);
    EXPECT_EQ(form->editDedicated.iSetLast, c.editStays ? 1 : 0);
    EXPECT_EQ((form->editDedicated.uiDedicatedUsageMask2 & QMC_DEDICATED_MASK2_REGISTER90) != 0, c.editStays);
  }
}

// What the body kept of a Send is judged by its answer to a read made once
// every frame of the Send is answered: a status page that crossed the Send
// with the value before it says nothing; a value the read finds otherwise is
// said once, in a box of its own after "Sent.", though the body answers
// while the user still reads "Sent.".
TEST_F(SettingsTest, WhatTheBodyKeptIsJudgedByTheReadAfterTheSendAndSaidAfterSent) {
  struct Case {
    const char* what;
    int32_t held;
    QStringList shown;
  };
  const QString notKept = QStringLiteral(
      "The microscope does not keep Z Stage Initialize \"Last position-1000um\". It holds \"+500um\", as shown.");
  for (const Case& c : {Case{"kept", 1, {"Send to microscope?", "Sent."}},
                        Case{"not kept", 0, {"Send to microscope?", "Sent.", notKept}}}) {
    SCOPED_TRACE(c.what);
    link.mask = ACC_ZSTAGE;
    g_sDedicated.iSet1314 = 0;
    window.messages.clear();
    window.reads.clear();
    window.boxOverABox = 0;
    Make();
    ASSERT_TRUE(Tap(QStringLiteral("TabButton4010")));
    ASSERT_TRUE(Choose(4276, 1));
    auto receive = [&](int32_t value) {
      QmcDedicated r = g_sDedicated;
      r.uiDedicatedUsageMask = QMC_DEDICATED_MASK_1314;
      r.uiDedicatedUsageMask2 = 0;
      r.iSet1314 = value;
      g_sDedicated.iSet1314 = value;  // the main window merges first
      form->OnDedicatedDataChanged(r);
    };
    window.whileShown = [&](const QString& text) {
      if (text != QStringLiteral("Sent.")) return;
      receive(0);  // a status page from before the body took the set
      form->OnCommandCompleted(true);
      ASSERT_EQ(window.reads.size(), 1) << "every frame answered: the rows sent are read";
      EXPECT_EQ(window.reads[0], (std::pair<uint64_t, uint64_t>{QMC_DEDICATED_MASK_1314, 0}));
      receive(c.held);
      form->OnCommandCompleted(true);
    };
    ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
    window.whileShown = nullptr;
    EXPECT_EQ(window.messages, c.shown);
    EXPECT_EQ(window.boxOverABox, 0);
    EXPECT_EQ(form->GetItemValue(4276), c.held) << "the row shows what the body holds";
    form->OnCommandCompleted(true);
    EXPECT_EQ(window.messages.size(), c.shown.size()) << "judged once";
  }
}

// A value the body reports changed replaces a pending edit of its field; a
// re-read of the value the body held (as a reload of the form brings) leaves
// the edit to be sent. Coming to the form anew starts from the body's values.
TEST_F(SettingsTest, AReceivedChangeReplacesAPendingEditAndAReReadKeepsIt) {
  struct Case {
    const char* what;
    int32_t received;
    bool reload;
    bool kept;
  };
  for (const Case& c : {Case{"the body changed it", 1, false, false}, Case{"read again unchanged", 0, false, true},
                        Case{"read again with a reload", 0, true, true}}) {
    SCOPED_TRACE(c.what);
    g_sDedicated.iSetLast = 0;
    window.sent.clear();
    Make();
    ASSERT_TRUE(Choose(4096, 1));
    ASSERT_EQ(form->editDedicated.uiDedicatedUsageMask2, Bit(8));
    QmcDedicated received = g_sDedicated;
    received.iSetLast = c.received;
    received.uiDedicatedUsageMask = 0;
    received.uiDedicatedUsageMask2 = Bit(8);
    g_sDedicated.iSetLast = c.received;  // the main window merges first
    form->OnDedicatedDataChanged(received);
    if (c.reload) form->RefreshFromMicroscope(true);
    EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask2, c.kept ? Bit(8) : 0u);
    EXPECT_EQ(Popup(4096)->text(), "Mount");
    ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
    EXPECT_EQ(window.sent.size(), c.kept ? 1 : 0);
  }
  // Coming to the form: the edit copies are the body's again.
  g_sDedicated.iSetLast = 0;
  Make();
  ASSERT_TRUE(Choose(4096, 1));
  form->RefreshFromMicroscope();
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask2, 0u);
  EXPECT_EQ(Popup(4096)->text(), "Unmount");
}

}  // namespace
