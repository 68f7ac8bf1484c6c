// Taps, light switches, popup results, password and capture as the records
// the send service receives or the mirror changes they make.
#include <QCoreApplication>

#include <vector>

#include "MaskBit.h"
#include "PadActions.h"
#include "PadItems.h"
#include "PadsFixture.h"

using namespace pads;
using padstest::PadsTest;

namespace {
using ka7::Bit;

struct ToggleCase {
  int code;
  int bit;
  int32_t QmcData::*field;
};
const ToggleCase kToggles[] = {{8, 5, &QmcData::iTurret1Shutter},   {10, 7, &QmcData::iTurret2Shutter},
                               {16, 11, &QmcData::iShutterDIA},     {17, 26, &QmcData::iDIALampSwitch},
                               {20, 10, &QmcData::iShutterEpi},     {23, 14, &QmcData::iFervoluxShutter}};
}  // namespace

TEST_F(PadsTest, TogglesOnlineSendOneFieldRecord) {
  for (const ToggleCase& c : kToggles) {
    for (int32_t before : {0, 1}) {
      sender.data.clear();
      sender.drop.clear();
      g_sData.*c.field = before;
      PadActions a;
      const TapOutcome out = a.Tap(c.code, false);
      EXPECT_EQ(out.kind, TapOutcome::Handed) << c.code;
      ASSERT_EQ(sender.data.size(), 1) << c.code;
      EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(c.bit)) << c.code;
      EXPECT_EQ(sender.data[0].*c.field, before ? 0 : 1) << c.code;
      EXPECT_FALSE(sender.drop[0]) << c.code;
      EXPECT_EQ(g_sData.*c.field, before) << "the mirror waits for the body: " << c.code;
    }
  }
}

TEST_F(PadsTest, TogglesOfflineOrManualWriteTheMirror) {
  for (int mode = 0; mode < 2; ++mode) {
    g_bOffline = mode == 0;
    g_iBodyModel = mode == 0 ? 0 : 2;
    for (const ToggleCase& c : kToggles) {
      g_sData.*c.field = 0;
      PadActions a;
      TapOutcome out = a.Tap(c.code, false);
      EXPECT_EQ(out.kind, TapOutcome::Written);
      EXPECT_EQ(g_sData.*c.field, 1) << c.code;
      QList<int> expected{c.code};
      if (c.code == 17) expected << 18;
      if (c.code == 23) expected << 24;
      EXPECT_EQ(out.refresh, expected);
      a.Tap(c.code, false);
      EXPECT_EQ(g_sData.*c.field, 0) << c.code;
    }
    EXPECT_TRUE(sender.data.isEmpty());
  }
}

TEST_F(PadsTest, LockedBodyIgnoresTapsUntilReleased) {
  g_sDedicated.iSet0224 = 1;
  for (const ToggleCase& c : kToggles) {
    PadActions a;
    EXPECT_EQ(a.Tap(c.code, false).kind, TapOutcome::Locked);
    g_bOffline = true;
    EXPECT_EQ(a.Tap(c.code, false).kind, TapOutcome::Locked);
    EXPECT_EQ(g_sData.*c.field, 0);
    g_bOffline = false;
  }
  EXPECT_TRUE(sender.data.isEmpty());
  g_sDedicated.iSet0224 = 0;
  PadActions a;
  EXPECT_EQ(a.Tap(8, false).kind, TapOutcome::Handed);
  EXPECT_EQ(sender.data.size(), 1);
}

TEST_F(PadsTest, DisplayOnlyAndOutOfRangeCodesDoNothing) {
  PadActions a;
  EXPECT_EQ(a.Tap(16, true).kind, TapOutcome::Ignored);
  EXPECT_EQ(a.Tap(4, false).kind, TapOutcome::Ignored);
  EXPECT_EQ(a.Tap(73, false).kind, TapOutcome::Ignored);
  EXPECT_EQ(a.Tap(27, false).kind, TapOutcome::Ignored);
  EXPECT_TRUE(sender.data.isEmpty());
  const TapOutcome popup = a.Tap(5, false);
  EXPECT_EQ(popup.kind, TapOutcome::OpenPopup);
  EXPECT_EQ(popup.popup, 5);
}

TEST_F(PadsTest, EpiLedOffThenOnRestoresTheFourSwitches) {
  const int32_t on[4] = {1, 0, 1, 0};
  for (int i = 0; i < 4; ++i) g_sData.iEpiLedSwitch[i] = on[i];
  PadActions a;
  EXPECT_EQ(a.Tap(21, false).kind, TapOutcome::Handed);
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(40) | Bit(38));
  EXPECT_EQ(sender.data[0].iEpiLedUnit, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sender.data[0].iEpiLedSwitch[i], 0);
  // The body answers: all off. The next tap switches the same channels on.
  for (int32_t& s : g_sData.iEpiLedSwitch) s = 0;
  a.Tap(21, false);
  ASSERT_EQ(sender.data.size(), 2);
  EXPECT_EQ(sender.data[1].uiDataUsageMask, Bit(40) | Bit(38));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sender.data[1].iEpiLedSwitch[i], on[i]) << i;

  // Offline the mirror itself goes off and back.
  g_bOffline = true;
  for (int i = 0; i < 4; ++i) g_sData.iEpiLedSwitch[i] = 1 - on[i];
  PadActions b;
  EXPECT_EQ(b.Tap(21, false).refresh, (QList<int>{21, 22}));
  for (int32_t s : g_sData.iEpiLedSwitch) EXPECT_EQ(s, 0);
  b.Tap(21, false);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_sData.iEpiLedSwitch[i], 1 - on[i]);
  EXPECT_EQ(sender.data.size(), 2);
}

TEST_F(PadsTest, EpiLedOnBeforeAnyOffUsesTheResetMemory) {
  PadActions a;
  a.Tap(21, false);
  ASSERT_EQ(sender.data.size(), 1);
  QmcData reset;
  InitQmcData(reset);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sender.data[0].iEpiLedSwitch[i], reset.iEpiLedSwitch[i]);
}

// One rule for every tile while the body works on an earlier send: nothing
// goes out, and each tap is said not sent (busy); once the work is done the
// same tap goes out.
TEST_F(PadsTest, EveryTileTappedWhileTheBodyWorksSendsNothingAndIsSaidBusy) {
  g_sData.iEpiLedSwitch[0] = 1;
  g_sData.iBrisaSwitch[0] = 1;
  sender.atWork = true;
  PadActions a;
  const QList<int> tiles{8, 10, 16, 17, 20, 23, 21, 71};
  for (int code : tiles) EXPECT_EQ(a.Tap(code, false).kind, TapOutcome::Handed) << code;
  QCoreApplication::processEvents();
  EXPECT_TRUE(sender.data.isEmpty());
  EXPECT_EQ(sender.saidNotSent, QList<SendEnd>(tiles.size(), SendEnd::NotSent(NotSentBecause::kBusy)));
  sender.atWork = false;
  sender.saidNotSent.clear();
  a.Tap(16, false);
  QCoreApplication::processEvents();
  EXPECT_EQ(sender.data.size(), 1);
  EXPECT_TRUE(sender.saidNotSent.isEmpty());
}

TEST_F(PadsTest, LedIlluminatorSwitchOnByControlSetting) {
  PadActions a;
  // Combined control: all four channels on.
  a.Tap(71, false);
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(43));
  for (int32_t s : sender.data[0].iBrisaSwitch) EXPECT_EQ(s, 1);
  // Separate control: the memory of the last switch-off.
  g_sDedicated.iSet1238 = 1;
  g_sData.iBrisaSwitch[3] = 1;
  a.Tap(71, false);  // off, remembers channel 4 only
  for (int32_t& s : g_sData.iBrisaSwitch) s = 0;
  a.Tap(71, false);
  ASSERT_EQ(sender.data.size(), 3);
  EXPECT_EQ(QList<int>(std::begin(sender.data[2].iBrisaSwitch), std::end(sender.data[2].iBrisaSwitch)),
            (QList<int>{0, 0, 0, 1}));
}

TEST_F(PadsTest, LampCancelSendsOnlyWhatDiffersWithTheOpeningValue) {
  g_sData.iDIALampSwitch = 1;
  g_sData.iDIALampPos = 50;
  PadActions a;
  a.TakeSnapshot();
  a.NoteLampUserChange(true, false);
  g_sData.iDIALampPos = 60;
  a.NoteLampUserChange(true, false);
  g_sData.iDIALampPos = 75;
  EXPECT_EQ(a.LampPopupClosed(0), (QList<int>{17, 18}));
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(27));
  EXPECT_EQ(sender.data[0].iDIALampPos, 50);
  EXPECT_FALSE(sender.drop[0]);

  sender.data.clear();
  a.TakeSnapshot();
  a.LampPopupClosed(0);
  EXPECT_TRUE(sender.data.isEmpty()) << "no change, nothing to restore";
  g_sData.iDIALampPos = 10;
  a.LampPopupClosed(1);  // Close keeps the new value
  EXPECT_TRUE(sender.data.isEmpty());

  // Offline Cancel writes the mirror back.
  g_bOffline = true;
  a.TakeSnapshot();
  a.NoteLampUserChange(true, true);
  g_sData.iDIALampSwitch = 0;
  a.LampPopupClosed(0);
  EXPECT_EQ(g_sData.iDIALampSwitch, 1);
  EXPECT_TRUE(sender.data.isEmpty());
}

// The lamp's Cancel gives back what the user changed in the popup, from
// what the body held before the user's first change there; what another
// host changed meanwhile (its switch, or a level the user left) stays.
TEST_F(PadsTest, LampCancelUndoesOnlyTheUsersOwnChanges) {
  struct Case {
    const char* what;
    bool userLevel, userSwitch;  // what the user's drag sent
    int32_t otherSwitch;         // what another host left on the switch
    uint64_t mask;               // of the restore; 0: none
    int32_t level, lampSwitch;
  } const cases[] = {
      {"the user's level, another host's switch", true, false, 0, Bit(27), 30, 0},
      {"the user's level that switched the lamp on", true, true, 1, Bit(26) | Bit(27), 30, 0},
      {"only another host's switch: nothing sent", false, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sender.data.clear();
    g_sData.iDIALampSwitch = c.userSwitch ? 0 : 1;
    g_sData.iDIALampPos = 30;
    PadActions a;
    a.TakeSnapshot();
    if (c.userLevel) {
      a.NoteLampUserChange(true, c.userSwitch);
      g_sData.iDIALampPos = 70;
      g_sData.iDIALampSwitch = 1;
    }
    g_sData.iDIALampSwitch = c.otherSwitch;
    a.LampPopupClosed(0);
    if (c.mask == 0) {
      EXPECT_TRUE(sender.data.isEmpty());
      continue;
    }
    ASSERT_EQ(sender.data.size(), 1);
    EXPECT_EQ(sender.data[0].uiDataUsageMask, c.mask);
    if (c.mask & Bit(27)) {
      EXPECT_EQ(sender.data[0].iDIALampPos, c.level);
    }
    if (c.mask & Bit(26)) {
      EXPECT_EQ(sender.data[0].iDIALampSwitch, c.lampSwitch);
    }
  }
}

TEST_F(PadsTest, EpiLedCancelAddsTheSelectorWhenSending) {
  PadActions a;
  a.TakeSnapshot();
  a.NoteEpiLedUserChange(3, true);
  g_sData.iEpiLedPos[2] = 5;
  a.EpiLedPopupClosed(0);
  ASSERT_EQ(sender.data.size(), 2);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(39) | Bit(38));
  EXPECT_EQ(sender.data[0].iEpiLedPos[2], 1);
  EXPECT_EQ(sender.data[0].iEpiLedUnit, 0);
  EXPECT_EQ(sender.data[1].uiDataUsageMask, Bit(38)) << "the restore ends on channel 3; the popup found 1";
  EXPECT_EQ(sender.data[1].iEpiLedUnit, 1);
  g_bOffline = true;
  g_sData.iEpiLedUnit = 2;
  a.TakeSnapshot();
  a.NoteEpiLedUserChange(1, false);
  g_sData.iEpiLedSwitch[0] = 1;
  g_sData.iEpiLedUnit = 1;  // the popup's switch selected its channel
  a.EpiLedPopupClosed(0);
  EXPECT_EQ(g_sData.iEpiLedSwitch[0], 0);
  EXPECT_EQ(g_sData.iEpiLedUnit, 2) << "the channel the popup found";
  EXPECT_EQ(sender.data.size(), 2);
}

// Cancel undoes what the user changed in the popup, from the value it had
// before the user's first change there; what changed otherwise while the
// popup was open (the body's panel, another host) stays. Online the
// channels the user left are left out of the restore (switch -1).
TEST_F(PadsTest, EpiLedCancelUndoesOnlyTheUsersOwnChanges) {
  struct Change {
    int channel;  // 1..4
    bool step;
    int32_t to;
    bool byUser;
  };
  struct Case {
    const char* what;
    std::vector<Change> changes;
    uint64_t mask;  // of the restore sent; 0: none
    int32_t switches[4];
    int32_t steps[4];
  } const cases[] = {
      {"only the panel's change: nothing sent", {{2, false, 1, false}}, 0, {}, {}},
      {"the user's switch beside the panel's", {{2, false, 1, false}, {1, false, 1, true}},
       Bit(38) | Bit(40), {0, -1, -1, -1}, {1, 1, 1, 1}},
      {"the user's two steps and a step of another host", {{4, true, 2, true}, {4, true, 3, true}, {3, true, 6, false}},
       Bit(38) | Bit(39), {-1, -1, -1, 0}, {1, 1, 6, 1}},
      {"the user switched a channel the panel had switched on", {{2, false, 1, false}, {2, false, 0, true}},
       Bit(38) | Bit(40), {-1, 1, -1, -1}, {1, 1, 1, 1}},
      {"the user switched on and off again: nothing to undo", {{1, false, 1, true}, {1, false, 0, true}}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sender.data.clear();
    InitQmcData(g_sData);
    g_sData.iEpiLedUnit = 1;
    PadActions a;
    a.TakeSnapshot();
    for (const Change& ch : c.changes) {
      if (ch.byUser) a.NoteEpiLedUserChange(ch.channel, ch.step);
      (ch.step ? g_sData.iEpiLedPos : g_sData.iEpiLedSwitch)[ch.channel - 1] = ch.to;
    }
    a.EpiLedPopupClosed(0);
    if (c.mask == 0) {
      EXPECT_TRUE(sender.data.isEmpty());
      continue;
    }
    ASSERT_FALSE(sender.data.isEmpty());
    const QmcData& r = sender.data[0];
    EXPECT_EQ(r.uiDataUsageMask, c.mask);
    EXPECT_EQ(r.iEpiLedUnit, 0);
    EXPECT_EQ(QList<int>(std::begin(r.iEpiLedSwitch), std::end(r.iEpiLedSwitch)),
              QList<int>(std::begin(c.switches), std::end(c.switches)));
    EXPECT_EQ(QList<int>(std::begin(r.iEpiLedPos), std::end(r.iEpiLedPos)),
              QList<int>(std::begin(c.steps), std::end(c.steps)));
  }
}

// Offline the EPI LED switch leaves the mirror's channel as a body would: the
// channel it had, unless the switch-on lights one channel alone.
TEST_F(PadsTest, EpiLedSwitchOfflineLeavesTheChannelAsABodyWould) {
  g_bOffline = true;
  PadActions a;
  const struct {
    int32_t lit[4];
    int32_t channelAfterOn;
  } cases[] = {{{1, 0, 1, 0}, 3}, {{0, 1, 0, 0}, 2}, {{0, 0, 0, 1}, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channelAfterOn);
    for (int i = 0; i < 4; ++i) g_sData.iEpiLedSwitch[i] = c.lit[i];
    g_sData.iEpiLedUnit = 3;
    EXPECT_EQ(a.Tap(21, false).kind, TapOutcome::Written);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_sData.iEpiLedSwitch[i], 0) << i;
    EXPECT_EQ(g_sData.iEpiLedUnit, 3) << "switched off: the channel it had";
    EXPECT_EQ(a.Tap(21, false).kind, TapOutcome::Written);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_sData.iEpiLedSwitch[i], c.lit[i]) << i;
    EXPECT_EQ(g_sData.iEpiLedUnit, c.channelAfterOn);
  }
  EXPECT_TRUE(sender.data.isEmpty());
}

TEST_F(PadsTest, FervoluxAndBrisaCancel) {
  PadActions a;
  a.TakeSnapshot();
  g_sData.iFervoluxPos = 4;
  g_sData.iBrisaPos[1] = 80;
  a.FervoluxPopupClosed(0);
  a.BrisaPopupClosed(0);
  ASSERT_EQ(sender.data.size(), 2);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(13));
  EXPECT_EQ(sender.data[0].iFervoluxPos, 1);
  EXPECT_EQ(sender.data[1].uiDataUsageMask, Bit(42));
  EXPECT_EQ(sender.data[1].iBrisaPos[1], 1);
}

TEST_F(PadsTest, RefocusQuestion) {
  PadActions a;
  g_sData.iZEscape = 1;
  EXPECT_EQ(a.Tap(19, false).popup, 19);
  EXPECT_TRUE(sender.data.isEmpty());
  a.RefocusAnswered(1);  // No: release without the move
  EXPECT_EQ(sender.AllCommands(), QStringList{"23A0,10,1"});
  a.RefocusAnswered(2);  // Move
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(22));
  EXPECT_EQ(sender.data[0].iZEscape, 0);
  a.RefocusAnswered(0);
  EXPECT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.AllCommands().size(), 1);
  // Not escaped: the tap escapes.
  g_sData.iZEscape = 0;
  a.Tap(19, false);
  ASSERT_EQ(sender.data.size(), 2);
  EXPECT_EQ(sender.data[1].iZEscape, 1);
}

TEST_F(PadsTest, PasswordMatchAndMismatch) {
  g_sDedicated.sPassword = QStringLiteral("Lab2026");
  EXPECT_TRUE(PadActions::PasswordMatches("Lab2026"));
  for (const char* wrong : {"lab2026", "Lab202", "Lab20266", "", " Lab2026"})
    EXPECT_FALSE(PadActions::PasswordMatches(QString::fromLatin1(wrong))) << wrong;
}

TEST_F(PadsTest, ACaptureTappedWhileOneIsUnderWayWaitsForTheNextFrame) {
  PadActions a;
  EXPECT_EQ(a.Tap(30, false).kind, TapOutcome::Ignored) << "camera closed";
  a.cameraOpen = true;
  EXPECT_EQ(a.Tap(30, false).kind, TapOutcome::Capture);
  EXPECT_TRUE(a.StartCamera());
  EXPECT_EQ(a.Tap(30, false).kind, TapOutcome::Capture) << "the second tap is taken too";
  EXPECT_FALSE(a.StartCamera()) << "the camera is started once";
  EXPECT_FALSE(a.FinishCapture()) << "the second capture still waits for its frame";
  EXPECT_TRUE(a.captureBusy);
  EXPECT_TRUE(a.FinishCapture()) << "the camera started for them is stopped";
  EXPECT_FALSE(a.captureBusy);
  a.cameraStreaming = true;
  EXPECT_EQ(a.Tap(30, false).kind, TapOutcome::Capture);
  EXPECT_FALSE(a.StartCamera());
  EXPECT_FALSE(a.FinishCapture());
}

// A user's send that went out not at all is said only where the program drives
// a body: its own simulation and the manual body take nothing by design, so a
// link that has no body to send to is no news there. Whoever follows the send
// hears its end in every case.
TEST_F(PadsTest, ASendNotSentIsSaidOnlyWhereTheProgramDrivesABody) {
  const struct Case {
    const char* name;
    bool offline;
    int model;
    SendEnd end;
    bool sayBusy;
    bool said;
  } cases[] = {
      {"driven, no body", false, 0, SendEnd::NotSent(NotSentBecause::kNotConnected), false, true},
      {"driven, locked", false, 0, SendEnd::NotSent(NotSentBecause::kLocked), false, true},
      {"driven, busy, dropped quietly", false, 0, SendEnd::NotSent(NotSentBecause::kBusy), false, false},
      {"driven, busy, said", false, 0, SendEnd::NotSent(NotSentBecause::kBusy), true, true},
      {"driven, answered", false, 0, SendEnd::Answered(), false, false},
      {"own simulation, no body", true, 0, SendEnd::NotSent(NotSentBecause::kNotConnected), true, false},
      {"manual body, no body", false, 2, SendEnd::NotSent(NotSentBecause::kNotConnected), true, false},
      {"manual body, locked", false, 2, SendEnd::NotSent(NotSentBecause::kLocked), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_bOffline = c.offline;
    g_iBodyModel = c.model;
    sender.end = c.end;
    sender.saidNotSent.clear();
    QList<SendEnd> heard;
    FollowUsersSend(nullptr, [&](const SendEnd& e) { heard << e; }, c.sayBusy);
    EXPECT_EQ(sender.saidNotSent, c.said ? QList<SendEnd>{c.end} : QList<SendEnd>{});
    EXPECT_EQ(heard, QList<SendEnd>{c.end});
  }
}
