// Requests of the state model as they reach the send services: light-source
// steps, the Z escape, programmable functions, stage moves, soft limits, the
// joystick, the body password and the assist camera's address.
#include <QCoreApplication>
#include <QtGlobal>

#include <optional>

#include "LightRequests.h"
#include "ModelFixture.h"
#include "StageRequests.h"
#include "SystemRequests.h"

namespace {
// Calls the request functions and checks what arrives at a recording sender: command lists, single
// commands, or data and meta records with their usage masks. With a body attached, a request goes
// to the sender. With g_bOffline set or g_iBodyModel at 2 nothing is sent, and requests that have
// a mirror value change g_sData, g_sMetaData or g_sDedicated directly. The sender's result fields
// let a test play a link or body that does not take the request. Joystick direction and remembered
// Z outlive a single call, so they are cleared before each test.
class RequestTest : public ModelTest {
 protected:
  // The base fixture is set up first. Without the joystick reset, a direction left by an earlier
  // test could make the first call look like a repeat, which sends nothing.
  void SetUp() override {
    ModelTest::SetUp();
    ResetJoystickState();
    ResetRememberedZ();
  }
};

using List = QStringList;
}  // namespace

TEST_F(RequestTest, EpiLedStepSendsSelectStepSelect) {
  // The channel is selected, stepped and selected again in one list, so nothing can come between
  // the three. Direction 1 is sent as 5 and direction 2 as 6.
  StepEpiLedChannel(3, 2);
  StepEpiLedChannel(1, 1);
  ASSERT_EQ(sender.lists.size(), 2);
  EXPECT_EQ(sender.lists[0], (List{"23F4,3", "23F4,6", "23F4,3"}));
  EXPECT_EQ(sender.lists[1], (List{"23F4,1", "23F4,5", "23F4,1"}));
  // Channels run from 1 to 4; 0 and 5 are ignored and leave the count at 2.
  StepEpiLedChannel(5, 1);
  StepEpiLedChannel(0, 2);
  EXPECT_EQ(sender.lists.size(), 2);
}

TEST_F(RequestTest, OfflineStepsStayWithinTheirSteps) {
  struct Case {
    bool offline;
    int model;
  };
  // Either condition alone is enough to count as having no body: the offline flag, or body model 2
  // with the flag off.
  for (const Case c : {Case{true, 0}, Case{false, 2}}) {
    SCOPED_TRACE(c.model);
    g_bOffline = c.offline;
    g_iBodyModel = c.model;
    // Channel 2 lies at index 1. Direction 2 steps up and direction 1 down, within 1 to 6, so 6
    // stays at 6 on the way up and goes to 5 on the way down.
    g_sData.iEpiLedPos[1] = 6;
    StepEpiLedChannel(2, 2);
    EXPECT_EQ(g_sData.iEpiLedPos[1], 6);
    StepEpiLedChannel(2, 1);
    EXPECT_EQ(g_sData.iEpiLedPos[1], 5);
    g_sData.iEpiLedPos[1] = 1;
    StepEpiLedChannel(2, 1);
    EXPECT_EQ(g_sData.iEpiLedPos[1], 1);
    StepEpiLedChannel(5, 1);  // no channel 5
    g_sData.iFervoluxPos = 1;
    StepFervoluxPosition(1);
    EXPECT_EQ(g_sData.iFervoluxPos, 1);
    g_sData.iFervoluxPos = 6;
    StepFervoluxPosition(2);
    EXPECT_EQ(g_sData.iFervoluxPos, 6);
    StepFervoluxPosition(1);
    EXPECT_EQ(g_sData.iFervoluxPos, 5);
    EXPECT_TRUE(sender.SentNothing());
  }
}

TEST_F(RequestTest, FervoluxStepsAndZEscapeOnline) {
  StepFervoluxPosition(1);
  StepFervoluxPosition(2);
  StepFervoluxPosition(3);
  SetZEscape(10);
  // Three steps give two commands, as direction 3 does not exist. SetZEscape(10) goes out as a
  // command of its own, while SetZEscape(1) below travels as a data record that carries only bit
  // 22.
  EXPECT_EQ(sender.commands, (List{"23F8,2", "23F8,3", "23A0,10,1"}));
  SetZEscape(1);
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, 0x400000u);
  EXPECT_EQ(sender.data[0].iZEscape, 1);
  EXPECT_FALSE(sender.dropFlags[0]);
}

TEST_F(RequestTest, OfflineZEscapeRemembersAndRestoresZ) {
  g_bOffline = true;
  SetZEscape(0);  // nothing remembered yet
  EXPECT_EQ(g_sData.iZPos, 0);
  g_sData.iZPos = 123456;
  g_sMetaData.iZSoftLimit[0] = 2000;
  // Remembers Z 123456 and then moves the mirror to the lower soft limit, 2000. SetZEscape(0)
  // brings the remembered value back.
  SetZEscape(1);
  EXPECT_EQ(g_sData.iZPos, 2000);
  EXPECT_EQ(g_sData.iZEscape, 1);
  SetZEscape(0);
  EXPECT_EQ(g_sData.iZPos, 123456);
  EXPECT_EQ(g_sData.iZEscape, 0);
  // The escape is marked active by hand; the call with 10 ends it and Z stays where it was.
  g_sData.iZEscape = 1;
  SetZEscape(10);
  EXPECT_EQ(g_sData.iZEscape, 0);
  EXPECT_EQ(g_sData.iZPos, 123456);
  EXPECT_TRUE(sender.SentNothing());
}

TEST_F(RequestTest, RemoteFunctionsToggleTheReportedOutput) {
  struct Case {
    int function;
    int byte18, byte19, byte20;
    List sent;
  };
  // The toggle flips one bit in the state the body last reported. Functions from 231 on use
  // byte18: 233 is output 3, bit value 4, so 1 becomes 5 and 5 becomes 1. Functions from 271 on
  // use byte19 and byte20, four outputs to each half byte: 280 is output 10, the second in the low
  // half of byte20, so 15 becomes 13. Function 10 switches no output and sends just its own
  // command.
  const Case cases[] = {
      {233, 0x01, 0, 0, {"3500,3,1", "3508,3,0,0", "3300,5", "23D4,233,0"}},
      // a second press switches the output off again
      {233, 0x05, 0, 0, {"3500,3,1", "3508,3,0,0", "3300,1", "23D4,233,0"}},
      {231, 0xFF, 0, 0, {"3500,1,1", "3508,1,0,0", "3300,254", "23D4,231,0"}},
      {283, 0, 0, 0x30, {"3504,13,1", "350C,13,0,0", "3310,2", "23D4,283,0"}},
      {283, 0, 0, 0x20, {"3504,13,1", "350C,13,0,0", "3310,3", "23D4,283,0"}},
      {271, 0, 0xF0, 0, {"3504,1,1", "350C,1,0,0", "3304,1", "23D4,271,0"}},
      {276, 0, 0x10, 0, {"3504,6,1", "350C,6,0,0", "330C,3", "23D4,276,0"}},
      {280, 0, 0, 0x0F, {"3504,10,1", "350C,10,0,0", "3308,13", "23D4,280,0"}},
      {10, 0xFF, 0xFF, 0xFF, {"23D4,10,0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    sender.lists.clear();
    // Page 3 holds the reported output states. They have to be in place before the call, since the
    // new value is worked out from them.
    link.pages[3][18] = c.byte18;
    link.pages[3][19] = c.byte19;
    link.pages[3][20] = c.byte20;
    SendRemoteButtonCommand(c.function, 0);
    ASSERT_EQ(sender.lists.size(), 1);
    EXPECT_EQ(sender.lists[0], c.sent);
  }
}

TEST_F(RequestTest, RemoteFunctionsNeedABodyAndANumber) {
  SendRemoteButtonCommand(0, 0);
  // Functions 10 and 233 both send when a body is attached, as the test above shows, so the
  // silence here comes from the body model and the offline flag.
  g_iBodyModel = 2;
  SendRemoteButtonCommand(10, 0);
  g_iBodyModel = 0;
  g_bOffline = true;
  SendRemoteButtonCommand(233, 0);
  EXPECT_TRUE(sender.SentNothing());
}

TEST_F(RequestTest, AbsoluteMovesClampToRangeAndEnabledSoftLimits) {
  g_sMetaData.iXRange[0] = -1000;
  g_sMetaData.iXRange[1] = 1000;
  g_sMetaData.iYRange[0] = -500;
  g_sMetaData.iYRange[1] = 500;
  g_sMetaData.iXSoftLimit[0] = -1000;
  g_sMetaData.iXSoftLimit[1] = 1000;
  g_sMetaData.iYSoftLimit[0] = -200;
  g_sMetaData.iYSoftLimit[1] = 300;
  QmcData r;
  // X 5000 is cut to the range end 1000. Y 400 lies inside its range of 500 but above the soft
  // limit, and becomes 300. Mask 0x6 marks X and Y only, and the last argument reaches the sender
  // as the drop flag.
  MakeXYMoveRequest(r, 5000, 400, true);
  EXPECT_EQ(r.uiDataUsageMask, 0x6u);
  EXPECT_EQ(r.iXPos, 1000);
  EXPECT_EQ(r.iYPos, 300);  // the enabled Y soft limit holds
  EXPECT_EQ(r.iXSpeed, 1);
  EXPECT_EQ(r.iXTolerance, 9);
  EXPECT_EQ(r.iYTolerance, 9);
  EXPECT_TRUE(sender.dropFlags.last());
  g_sMetaData.bYSoftLimitEnable = 0;
  MakeXYMoveRequest(r, 5000, 400, false);
  EXPECT_EQ(r.iYPos, 400);  // disabled: the travel range alone
  // A range whose minimum exceeds its maximum sends the minimum.
  g_sMetaData.iXRange[0] = 800;
  g_sMetaData.iXRange[1] = 100;
  // With the X soft limits off, the inverted range alone decides: 5000 ends at 800, not at 100.
  // std::clamp could not be used for this, as it requires a lower bound that is not above the
  // upper one.
  g_sMetaData.bXSoftLimitEnable = 0;
  MakeXYMoveRequest(r, 5000, 0, false);
  EXPECT_EQ(r.iXPos, 800);
  g_sMetaData.iZRange[0] = 0;
  g_sMetaData.iZRange[1] = 100000;
  g_sMetaData.iZSoftLimit[0] = 1000;
  g_sMetaData.iZSoftLimit[1] = 90000;
  // Z adds bit 0 to the mask, giving 0x7, and 95000 is held to the Z soft limit of 90000.
  MakeXYZMoveRequest(r, 0, 0, 95000, false);
  EXPECT_EQ(r.uiDataUsageMask, 0x7u);
  EXPECT_EQ(r.iZPos, 90000);
  EXPECT_EQ(r.iZSpeed, 1);
}

TEST_F(RequestTest, MoveNotTakenComesBackWithoutMask) {
  // The sender gets the request but does not take it. The caller learns this from the empty mask
  // alone, as the function returns it in r.
  sender.dataResult = 0;
  QmcData r;
  MakeZMoveRequest(r, 100, true);
  EXPECT_EQ(r.uiDataUsageMask, 0u);
  EXPECT_EQ(sender.data.size(), 1);
  // With no send service set, the request ends the same way, with an empty mask.
  SetMicSendService(nullptr);
  MakeFocusOffsetRequest(r, 10);
  EXPECT_EQ(r.uiDataUsageMask, 0u);
}

TEST_F(RequestTest, OfflineMoveWritesTheMirror) {
  g_bOffline = true;
  g_sMetaData.iZRange[0] = 0;
  g_sMetaData.iZRange[1] = 5000;
  g_sMetaData.bZSoftLimitEnable = 0;
  QmcData r;
  MakeZMoveRequest(r, 9000, false);
  // Offline the mask is empty even though the move was carried out, so an empty mask alone does
  // not mean failure. The mirror has the clamped value: 9000 became 5000.
  EXPECT_EQ(r.uiDataUsageMask, 0u);
  EXPECT_EQ(g_sData.iZPos, 5000);
  g_sMetaData.iPosRange[kRangeZLKOffset][0] = 0;
  g_sMetaData.iPosRange[kRangeZLKOffset][1] = 32500;
  MakeFocusOffsetRequest(r, 40000);
  EXPECT_EQ(g_sData.iZLKOffset, 32500);
  EXPECT_TRUE(sender.SentNothing());
}

TEST_F(RequestTest, RelativeMovesTruncateAndHoldToSoftLimits) {
  g_sData.iXPos = 100;
  g_sData.iYPos = 100;
  QmcData r;
  // The converted step loses its fraction toward zero before it is added, so both directions move
  // one unit: 100 becomes 101 and 99.
  MakeRelativeXYMoveRequest(r, 0.15, -0.15, false);
  EXPECT_EQ(r.iXPos, 101);
  EXPECT_EQ(r.iYPos, 99);
  g_sData.iZPos = 500;
  g_sMetaData.iZSoftLimit[0] = 0;
  g_sMetaData.bZSoftLimitEnable = 0;  // relative moves hold them anyway
  MakeRelativeZMoveRequest(r, -10, false);
  EXPECT_EQ(r.uiDataUsageMask, 0x1u);
  EXPECT_EQ(r.iZPos, 0);
  // A huge step neither overflows nor escapes the limits.
  MakeRelativeZMoveRequest(r, 1e12, false);
  EXPECT_EQ(r.iZPos, g_sMetaData.iZSoftLimit[1]);
}

TEST_F(RequestTest, FocusOffsetIsAlwaysDroppedWhenBusy) {
  g_sMetaData.iPosRange[kRangeZLKOffset][0] = 0;
  g_sMetaData.iPosRange[kRangeZLKOffset][1] = 32500;
  QmcData r;
  // -5 is raised to the range minimum 0. The function has no drop argument as the moves do; the
  // sender gets true in any case.
  MakeFocusOffsetRequest(r, -5);
  EXPECT_EQ(r.uiDataUsageMask, 0x20000u);
  EXPECT_EQ(r.iZLKOffset, 0);
  ASSERT_EQ(sender.dropFlags.size(), 1);
  EXPECT_TRUE(sender.dropFlags[0]);
}

TEST_F(RequestTest, SoftLimitRequestsCarryEnableBitsOnFirstUse) {
  g_sMetaData.bZSoftLimitEnable = 0;
  EXPECT_EQ(SetLimitZ(0, 200000), 0);
  ASSERT_EQ(sender.meta.size(), 1);
  // Bits 30 and 34: the Z limits and their enable flag. The flag is sent because the limits were
  // switched off.
  EXPECT_EQ(sender.meta[0].uiMetaDataUsageMask, 0x440000000u);
  EXPECT_EQ(sender.meta[0].bZSoftLimitEnable, 1);
  EXPECT_EQ(sender.meta[0].iZSoftLimit[1], 200000);
  g_sMetaData.bXSoftLimitEnable = 0;
  g_sMetaData.iXSoftLimit[0] = -7000;
  g_sMetaData.iYSoftLimit[1] = 8000;
  // Sets the upper X and the lower Y limit. The other two are filled in from the mirror, since the
  // record carries both ends of each axis. Mask 0x130000000 has bits 28 and 29 for the two axes
  // and bit 32 for enabling X; Y is already enabled and gets no such bit.
  EXPECT_EQ(SetUpperLowerLimitXY(20000, -30000), 0);
  const QmcMetaData& m = sender.meta.last();
  EXPECT_EQ(m.uiMetaDataUsageMask, 0x130000000u);
  EXPECT_EQ(m.iXSoftLimit[0], -7000);
  EXPECT_EQ(m.iXSoftLimit[1], 20000);
  EXPECT_EQ(m.iYSoftLimit[0], -30000);
  EXPECT_EQ(m.iYSoftLimit[1], 8000);
  // While a body is driven the mirror waits for the body's own report.
  EXPECT_EQ(g_sMetaData.iXSoftLimit[1], 570000);
}

TEST_F(RequestTest, ZLimitRefusedWhileAtALimitOrNotAccepted) {
  g_sData.iZLimitState = 1;
  // The result tells the two failures apart: -1 when the axis stands at a limit, before anything
  // is sent, and -2 when the sender did not accept the record.
  EXPECT_EQ(SetUpperLimitZ(500000), -1);
  EXPECT_TRUE(sender.SentNothing());
  g_sData.iZLimitState = 0;
  sender.metaResult = -1;  // the main window refuses an upper Z limit below 100000
  EXPECT_EQ(SetUpperLimitZ(50000), -2);
  g_sData.iYLimitState = 1;
  EXPECT_EQ(SetLowerLimitXY(-20000, -20000), -1);
  // The one record is the upper Z limit that was turned down; the XY request stopped before the
  // sender.
  EXPECT_EQ(sender.meta.size(), 1);
}

TEST_F(RequestTest, OfflineSoftLimitsGoStraightIntoTheMirror) {
  g_bOffline = true;
  // Driving a body, this state would give -1. Offline it does not hold the change back.
  g_sData.iZLimitState = 1;
  EXPECT_EQ(SetLowerLimitZ(1234), 0);
  EXPECT_EQ(g_sMetaData.iZSoftLimit[0], 1234);
  EXPECT_EQ(SetUpperLimitXY(11, 22), 0);
  EXPECT_EQ(g_sMetaData.iXSoftLimit[1], 11);
  EXPECT_EQ(g_sMetaData.iYSoftLimit[1], 22);
  EXPECT_TRUE(sender.SentNothing());
}

namespace {
// A Qt message handler is a plain function pointer and cannot carry a capture, so the lines are
// collected in a global, cleared before use.
QStringList g_trace;
void CaptureTrace(QtMsgType, const QMessageLogContext&, const QString& text) { g_trace << text; }
}  // namespace

TEST_F(RequestTest, SoftLimitTraceLine) {
  g_sMetaData.iXSoftLimit[0] = -5000;
  g_sMetaData.iYSoftLimit[0] = -3000;
  g_trace.clear();
  QtMessageHandler previous = qInstallMessageHandler(CaptureTrace);
  SetUpperLimitXY(12000, 9000);
  SetLimitZ(10, 200000);
  // The handler applies to the whole process, so the previous one returns as soon as the two calls
  // are done.
  qInstallMessageHandler(previous);
  EXPECT_EQ(g_trace, (List{"SetUpperLimitXY: x= -5000 12000 y= -3000 9000", "SetLowerLimitZ: z= 10 200000"}));
}

TEST_F(RequestTest, ClearersResetToTheTravelRange) {
  g_sMetaData.iXSoftLimit[0] = -1;
  g_sMetaData.iXSoftLimit[1] = 1;
  g_sMetaData.iYSoftLimit[0] = -2;
  g_sMetaData.iYSoftLimit[1] = 2;
  // Clears the same two ends that SetUpperLowerLimitXY sets, upper X and lower Y. They go to the
  // ends of the travel range, while lower X -1 and upper Y 2 are sent unchanged.
  ClearUpperLowerLimitXY();
  const QmcMetaData& m = sender.meta.last();
  EXPECT_EQ(m.iXSoftLimit[0], -1);
  EXPECT_EQ(m.iYSoftLimit[0], g_sMetaData.iYRange[0]);
  EXPECT_EQ(m.iXSoftLimit[1], g_sMetaData.iXRange[1]);
  EXPECT_EQ(m.iYSoftLimit[1], 2);
  ClearLowerLimitZ();
  EXPECT_EQ(sender.meta.last().iZSoftLimit[0], g_sMetaData.iZRange[0]);
}

TEST_F(RequestTest, RangeGetters) {
  g_sMetaData.iXRange[0] = -7;
  g_sMetaData.iXRange[1] = 10;
  EXPECT_EQ(GetXYRangeCenter().x(), 1);  // 3 / 2 truncates
  EXPECT_EQ(GetXYRangeSize().x(), 17);
  g_sMetaData.iZRange[0] = 100;
  g_sMetaData.iZRange[1] = 9000;
  g_sMetaData.iZSoftLimit[0] = 500;
  g_sMetaData.iZSoftLimit[1] = 9000;
  // The upper soft limit decides which lower one is returned. At 9000 it equals the end of the
  // range, and the range's own 100 is given; at 8000 the soft limit of 500 is.
  EXPECT_EQ(GetLowerLimitZ(), 100);
  g_sMetaData.iZSoftLimit[1] = 8000;
  EXPECT_EQ(GetLowerLimitZ(), 500);
}

TEST_F(RequestTest, JoystickSendsStopThenMoveOnceAndOneStop) {
  // Only the sign of a deflection counts, so 7 after 3 is no change. Each new direction sends a
  // stop first and then the move, with 1 for positive, 2 for negative and 9 for an axis in motion.
  // The eight calls give five lists: the repeats and the second zero add none.
  SendJoystickXY(3, 0);
  SendJoystickXY(7, 0);  // same direction: nothing new
  SendJoystickXY(0, 0);
  SendJoystickXY(0, 0);
  SendJoystickXY(-1, -4);
  SendJoystickZ(-1);
  SendJoystickZ(-5);
  SendJoystickZ(0);
  const QList<List> expected = {
      {"23AF,2,1,0,1,0", "23AF,1,1,9,1,0"},
      {"23AF,2,1,0,1,0"},
      {"23AF,2,1,0,1,0", "23AF,1,2,9,2,9"},
      {"23A0,0,10", "23A0,2,9"},
      {"23A0,0,10"},
  };
  EXPECT_EQ(sender.lists, expected);
}

TEST_F(RequestTest, JoystickStopThatWasNotTakenGoesOutAgain) {
  SendJoystickXY(1, 0);
  // The state moves on only when the sender takes the list. The joystick still counts as moving
  // after this lost stop, so the next zero sends the stop again.
  sender.listResult = 0;  // the link drops the stop
  SendJoystickXY(0, 0);
  sender.listResult = 1;
  SendJoystickXY(0, 0);
  ASSERT_EQ(sender.lists.size(), 3);
  EXPECT_EQ(sender.lists[2], (List{"23AF,2,1,0,1,0"}));
  sender.listResult = 0;
  // The same holds for a start: the move not taken is not remembered, and the repeated call sends
  // it once more.
  SendJoystickZ(1);
  sender.listResult = 1;
  SendJoystickZ(1);
  EXPECT_EQ(sender.lists.size(), 5);
}

TEST_F(RequestTest, JoystickOfflineSendsNothing) {
  g_iBodyModel = 2;
  SendJoystickXY(1, 1);
  SendJoystickZ(1);
  EXPECT_TRUE(sender.SentNothing());
}

TEST_F(RequestTest, PasswordIsCheckedBeforeItIsSent) {
  EXPECT_TRUE(SendSystemNameOrPassword(QStringLiteral("ab12")).Wait().Taken());
  ASSERT_EQ(sender.lists.size(), 1);
  EXPECT_EQ(sender.lists[0], (List{"1000,98,ab12,0", "1800,98", "0104,3"}));
  EXPECT_EQ(g_sDedicated.sPassword, QStringLiteral("ab12")) << "answered whole: the record takes it";
  QStringList logged;
  // The sink refers to the local list logged, so it has to be removed before the test ends.
  SetModelLogSink([&](const QString& text, int) { logged << text; });
  // One case for each rule: a comma, which also separates the fields of a command, nine characters
  // where eight is the most, a line break, and a letter outside ASCII. Each is refused before
  // sending and leaves one log line.
  for (const QString& bad : {QStringLiteral("a,b"), QStringLiteral("123456789"), QStringLiteral("ab\ncd"),
                             QString::fromUtf8("pässwort")}) {
    SCOPED_TRACE(bad.toStdString());
    EXPECT_FALSE(IsValidBodyPassword(bad));
    EXPECT_EQ(SendSystemNameOrPassword(bad).Wait(), SendEnd::Refused());
  }
  SetModelLogSink(nullptr);
  EXPECT_EQ(sender.lists.size(), 1);
  EXPECT_EQ(logged.size(), 4);
  // The log may tell of the refusal but must not contain the password that was entered.
  for (const QString& line : logged) EXPECT_FALSE(line.contains(QLatin1String("a,b"))) << line.toStdString();
  EXPECT_EQ(g_sDedicated.sPassword, QStringLiteral("ab12"));
  EXPECT_TRUE(IsValidBodyPassword(QStringLiteral("12345678")));
  // With body model 2 there is nobody to answer, so the record takes the password at once and the
  // count of sent lists stays at 1.
  g_iBodyModel = 2;
  EXPECT_TRUE(SendSystemNameOrPassword(QStringLiteral("xy")).Wait().Taken());
  EXPECT_EQ(g_sDedicated.sPassword, QStringLiteral("xy"));
  EXPECT_EQ(sender.lists.size(), 1);
}

// The body's password and the assist camera's address become the program's
// record only when the body answered them whole: a send the link took nothing
// of, one the body refused and one lost with the body leave the record as it
// was, and the sender hears which.
TEST_F(RequestTest, WhatTheBodyDidNotTakeStaysOutOfTheRecord) {
  // listResult says whether the link takes the list, end how the body answers it, and heard what
  // the caller must receive. In the first case nothing leaves, so the Answered in end has no
  // effect and the caller hears NotSent.
  const struct Case {
    const char* what;
    int listResult;
    SendEnd end;
    SendEnd heard;
  } cases[] = {
      {"not sent", 0, SendEnd::Answered(), SendEnd::NotSent(NotSentBecause::kNotConnected)},
      {"refused", 1, SendEnd::Refused(), SendEnd::Refused()},
      {"lost", 1, SendEnd::Lost(), SendEnd::Lost()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_sDedicated.sPassword = QStringLiteral("old");
    g_sDedicated.sAssistCameraMAC = QStringLiteral("00:11:22:33:44:55");
    sender.listResult = c.listResult;
    sender.end = c.end;
    EXPECT_EQ(SendSystemNameOrPassword(QStringLiteral("ab12")).Wait(), c.heard);
    EXPECT_EQ(g_sDedicated.sPassword, QStringLiteral("old"));
    std::optional<SendEnd> heard;
    SetAssistCameraMACAddress(QStringLiteral("00:00:00:00:00:00")).Then(nullptr, [&](const SendEnd& end) { heard = end; });
    // The callback arrives through the event loop and not inside the call. It refers to the local
    // heard, so the events have to be processed before this round ends.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, std::optional<SendEnd>(c.heard));
    EXPECT_EQ(g_sDedicated.sAssistCameraMAC, QStringLiteral("00:11:22:33:44:55"));
  }
  sender.listResult = 1;
  sender.end = SendEnd::Answered();
}

TEST_F(RequestTest, AssistCameraAddressRegistration) {
  std::optional<SendEnd> heard;
  SetAssistCameraMACAddress(QStringLiteral("00:1A:2B:3C:4D")).Then(nullptr, [&](const SendEnd& end) { heard = end; });
  ASSERT_EQ(sender.lists.size(), 1);
  // The hexadecimal parts are sent as decimal numbers: 1A is 26, 2B is 43, 3C is 60 and 4D is 77.
  // The address has five parts, and the missing sixth goes out as 0, while the record keeps the
  // text as it was given.
  EXPECT_EQ(sender.lists[0], (List{"5028,0,26,43,60,77,0", "5828", "0104,14"}));
  EXPECT_FALSE(heard) << "heard once the sender has returned";
  QCoreApplication::processEvents();
  EXPECT_EQ(heard, std::optional<SendEnd>(SendEnd::Answered()));
  EXPECT_EQ(g_sDedicated.sAssistCameraMAC, QStringLiteral("00:1A:2B:3C:4D"));
  // This word is recorded without being sent, even with a body attached: the count at the end is
  // still 1.
  EXPECT_TRUE(SetAssistCameraMACAddress(QStringLiteral("Simulator")).Wait().Taken());
  EXPECT_EQ(g_sDedicated.sAssistCameraMAC, QStringLiteral("Simulator"));
  g_bOffline = true;
  // Offline, the address goes straight into the record, with its dots as written.
  EXPECT_TRUE(SetAssistCameraMACAddress(QStringLiteral("01.02.03.04.05.06")).Wait().Taken());
  EXPECT_EQ(g_sDedicated.sAssistCameraMAC, QStringLiteral("01.02.03.04.05.06"));
  EXPECT_EQ(sender.lists.size(), 1);
}
