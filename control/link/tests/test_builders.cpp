// The command builders: connection and query lists, data, metadata,
// dedicated-data and mode lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "AppConfig.h"
#include "LinkTestUtil.h"
#include "MaskBit.h"
#include "MicProtocol.h"
#include "ProcessFlags.h"

using namespace linktest;

namespace {

using ka7::Bit;

// Builds the expected lists. QStringList compares order and length as well as content, so an
// EXPECT_EQ against L({...}) also fails on an extra, missing or swapped text.
QStringList L(std::initializer_list<const char*> texts) {
  QStringList l;
  for (const char* t : texts) l << QLatin1String(t);
  return l;
}

// Every frame of a queue run decoded back to its code, as a quick check that
// the texts were the ones encoded.
QList<uint16_t> Codes(const Queue& q, int count) {
  // The caller gives the count because the queue does not report how many slots the last builder
  // wrote; it must not exceed that builder's return value.
  QList<uint16_t> codes;
  for (int i = 0; i < count; ++i) codes << q.Frame(i).GetCode();
  return codes;
}

// The builders read process-wide state (ExecType, body model, g_sData, g_sDedicated) besides their
// own MicProtocol, so the fixture resets it around every test. Each test gets a new p and q, but
// within a test the masks, flags and kept values in p carry over from one step to the next.
class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_appConfig.clientId = kClientId;
    // The sequence number is part of the encoded bytes. Starting at 1 lets a test write slot n of
    // its first list as CommandFrame(..., n + 1).
    QmcFrame::SetNextSequence(1);
    ExecType = kExecDefault;
    g_bOffline = false;
    g_iBodyModel = 0;
    InitQmcData(g_sData);
    g_sDedicated = QmcDedicated();
  }
  // The globals outlive the fixture, so they are put back here too; otherwise a test elsewhere in
  // the same program could start with this one's body model or state model.
  void TearDown() override {
    ExecType = kExecDefault;
    g_iBodyModel = 0;
    InitQmcData(g_sData);
    g_sDedicated = QmcDedicated();
  }
  MicProtocol p;
  Queue q;
};

// ---- connection and query lists ----

TEST_F(BuilderTest, SingleFrameQueries) {
  // The builders with this signature are called through a member pointer, so one loop covers them
  // all. The args column is the payload in hex, where a long takes four bytes and a register
  // number two: 0x62 is register 98.
  struct Case {
    int (MicProtocol::*build)(FrameSlots);
    uint16_t code;
    const char* args;
  };
  const Case cases[] = {
      {&MicProtocol::MakeRegistrationQuery, 0x5820, ""},
      {&MicProtocol::MakeAuthenticationQuery, 0x1800, "00 62 00 64 00 63"},
      {&MicProtocol::MakeDeviceConfigurationRequest, 0x0200, "00 00 00 01"},
      {&MicProtocol::MakeVersionQuery, 0x0800, "00 00 00 01"},
      {&MicProtocol::MakeDataStateRequest, 0x0200, "00 00 00 02"},
      {&MicProtocol::MakeSystemNameQuery, 0x1800, "00 64 00 63"},
      {&MicProtocol::MakeCameraAddressQuery, 0x5828, ""},
  };
  // Each pass writes slot 0 again, but the sequence runs on from builder to builder. The expected
  // number must therefore count along, up to 7 for the last case.
  uint16_t sequence = 1;
  for (const Case& c : cases) {
    ASSERT_EQ((p.*c.build)(q.All()), 1);
    EXPECT_EQ(HexText(Wire(q.Slot(0))), HexText(CommandFrame(c.code, c.args, sequence++)));
  }
}

// Builds the list on a model 1 body first, then changes one condition at a time (version flag,
// body model, ExecType) to show which part of the list each one governs. The settings add up, so
// the order of the steps matters.
TEST_F(BuilderTest, DataStateQueriesOfAModel1Body) {
  g_iBodyModel = 1;
  p.AccessoryMask = ACC_EPI_LED;
  // With these masks empty the dedicated part shrinks to the single 0A04 and each of the eight
  // modes adds just its 4A0n query, which keeps the expected list short.
  p.sDedicated.uiDedicatedUsageMask = Bit(0);
  p.sDedicated.uiDedicatedUsageMask2 = 0;
  p.sDedicated.sBodyInfo.uiInfoMask = 0;
  p.sMode.uiDataUsageMask = 0;
  const QStringList texts = p.DataStateQueryTexts();
  // No page 2 has shown a channel: the walk's last one is selected again.
  const QStringList expected =
      L({"23F4,1", "0200,2", "23F4,2", "0200,2", "23F4,3", "0200,2", "23F4,4", "0200,2", "23F4,4", "0200,2", "0A04",
         "4A01", "4A02", "4A03", "4A04", "4A05", "4A06", "4A07", "4A08"});
  EXPECT_EQ(texts, expected);

  p.bHigherV110 = 1;
  // The 0C00 pair goes at the very end, so the indices of everything before it, the LED walk
  // included, do not move when the flag is set.
  EXPECT_EQ(p.DataStateQueryTexts(), expected + L({"0C00,1", "0C00,2"}));

  g_iBodyModel = 0;
  // Model 0 gets two further page requests ahead of the walk. That shifts the walk from index 0 to
  // 2, which is why its place has to be reported and not assumed.
  EXPECT_EQ(p.DataStateQueryTexts().mid(0, 3), L({"0200,3", "0200,4", "23F4,1"}));

  // As the assist camera process the list leaves out the mode queries altogether; the loop looks
  // for the 4A prefix anywhere in the list.
  ExecType = kExecAssistCamera;
  for (const QString& t : p.DataStateQueryTexts()) EXPECT_FALSE(t.startsWith(QStringLiteral("4A"))) << t.toStdString();

  const int n = p.MakeDataStateQueries(q.All());
  // Two page requests, ten frames of the LED walk, one 0A04 and two 0C00 make 15. The eight 4A0n
  // are missing because ExecType is still the assist camera's.
  EXPECT_EQ(n, 2 + 10 + 1 + 2);
  EXPECT_EQ(q.Frame(n - 1).GetCode(), 0x0C00);
}

TEST_F(BuilderTest, ChangeTableAndEpiLedReload) {
  // Without bHigherV110 the builder returns 0, which means nothing to send and is not an error.
  EXPECT_EQ(p.MakeChangeTableQueries(q.All()), 0);
  p.bHigherV110 = 1;
  ASSERT_EQ(p.MakeChangeTableQueries(q.All()), 2);
  EXPECT_EQ(q.Frame(1).GetArgLong(0), 2u);

  Queue empty;
  EXPECT_EQ(p.MakeEpiLedReloadCommands(empty.All()), 0);
  // 0xEE is what a slot still holds when nothing was written to it, so this shows that the builder
  // left the buffer alone and did not merely return 0.
  EXPECT_EQ(empty.Slot(0)[0], 0xEE);
  p.AccessoryMask = ACC_EPI_LED;
  ASSERT_EQ(p.MakeEpiLedReloadCommands(q.All()), 10);
  EXPECT_EQ(Codes(q, 10), (QList<uint16_t>{0x23F4, 0x0200, 0x23F4, 0x0200, 0x23F4, 0x0200, 0x23F4, 0x0200, 0x23F4,
                                           0x0200}));
  // The selects stand at the even indices 0, 2, 4 and 6 with a status request after each, so frame
  // 6 selects channel 4. Frame 8 is the select that ends the walk.
  EXPECT_EQ(q.Frame(6).GetArgLong(0), 4u);
}

// After the walk over the four channels the channel the last status page 2
// showed is selected again, with a status wait on it; without one shown, the
// walk's last. The data-state list says where it holds the walk.
TEST_F(BuilderTest, EpiLedWalkSelectsTheShownChannelAgain) {
  p.AccessoryMask = ACC_EPI_LED;
  // The channel is in the low bits of the byte and the upper ones are ignored: 0xB3 gives 3 and
  // 0x81 gives 1. Bit 2 counts as well, since 0x05 and 0x06 are out of range and fall back to 4,
  // where a two-bit mask would have read 1 and 2. 0x00 falls back in the same way.
  const struct {
    uint8_t epiLedByte;  // byte 45 of the last page 2
    uint32_t back;
  } cases[] = {{0x00, 4}, {0x02, 2}, {0xB3, 3}, {0x81, 1}, {0x05, 4}, {0x06, 4}, {0x04, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.epiLedByte);
    p.StatusPage[1][45] = c.epiLedByte;
    Queue r;
    // The frame count stays ten whichever channel is shown. Only the argument of the frame at
    // kEpiLedWalkBackAt differs, so that one frame can be replaced without moving the others.
    ASSERT_EQ(p.MakeEpiLedReloadCommands(r.All()), MicProtocol::kEpiLedWalkFrames);
    QStringList texts;
    for (int i = 0; i < MicProtocol::kEpiLedWalkFrames; ++i)
      texts << QStringLiteral("%1,%2").arg(r.Frame(i).GetCode(), 4, 16, QLatin1Char('0')).arg(r.Frame(i).GetArgLong(0));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("23f4,1"), QStringLiteral("0200,2"), QStringLiteral("23f4,2"),
                                  QStringLiteral("0200,2"), QStringLiteral("23f4,3"), QStringLiteral("0200,2"),
                                  QStringLiteral("23f4,4"), QStringLiteral("0200,2"),
                                  QStringLiteral("23f4,%1").arg(c.back), QStringLiteral("0200,2")}));
    // Four pairs of select and status request fill indices 0 to 7, so the select that goes back is
    // at 8. The constant must change together with the walk's layout.
    EXPECT_EQ(MicProtocol::kEpiLedWalkBackAt, 8);
  }

  p.StatusPage[1][45] = 0x83;
  p.sDedicated.uiDedicatedUsageMask = 0;
  p.sDedicated.uiDedicatedUsageMask2 = 0;
  for (int model : {0, 1}) {
    g_iBodyModel = model;
    // 99 is neither a possible place here nor the -1 for no walk, so a call that failed to set the
    // output would show up.
    int at = 99;
    const QStringList texts = p.DataStateQueryTexts(&at);
    ASSERT_EQ(at, model == 0 ? 2 : 0);
    EXPECT_EQ(texts.mid(at, 10), L({"23F4,1", "0200,2", "23F4,2", "0200,2", "23F4,3", "0200,2", "23F4,4", "0200,2",
                                    "23F4,3", "0200,2"}));
    Queue r;
    at = 99;
    ASSERT_GT(p.MakeDataStateQueries(r.All(), &at), 0);
    EXPECT_EQ(at, model == 0 ? 2 : 0);
    // Place of the walk plus offset within it: on model 0 this is frame 2 + 8 = 10, on model 1
    // frame 8. Its argument is 3, from the 0x83 in the status byte.
    EXPECT_EQ(r.Frame(at + MicProtocol::kEpiLedWalkBackAt).GetArgLong(0), 3u);
    // A list that does not fit holds no walk.
    at = 99;
    // Three slots are too few for the ten walk frames alone. The place must come back as -1, or a
    // caller would look for a walk in a list that was never written.
    EXPECT_EQ(p.MakeDataStateQueries(r.Room(3), &at), 0);
    EXPECT_EQ(at, -1);
  }
  p.AccessoryMask = 0;
  int at = 99;
  p.DataStateQueryTexts(&at);
  EXPECT_EQ(at, -1) << "without the LED illuminator there is no walk";
}

// The index of a raised flag in bRequery0104 is the argument of the 0104 that goes out: 3 gives
// 00000003 and 12 gives 0000000C. The flags go out in rising order.
TEST_F(BuilderTest, FollowUpsGoOutOncePerGroup) {
  p.bRequery0104[3] = 1;
  p.bRequery0104[12] = 1;
  ASSERT_EQ(p.MakeFollowUpCommands(q.All()), 2);
  EXPECT_EQ(HexText(Wire(q.Slot(0))), HexText(CommandFrame(0x0104, "00 00 00 03", 1)));
  EXPECT_EQ(HexText(Wire(q.Slot(1))), HexText(CommandFrame(0x0104, "00 00 00 0C", 2)));
  // Queuing a follow-up lowers its flag, so the second call has nothing left to send. Raising a
  // flag twice before the call still gives one frame.
  for (uint8_t f : p.bRequery0104) EXPECT_EQ(f, 0);
  EXPECT_EQ(p.MakeFollowUpCommands(q.All()), 0);
}

TEST_F(BuilderTest, CameraPower) {
  LogCapture log;
  // Camera power depends on bit 48 of p.sData's usage mask. With bit 3 alone nothing is queued,
  // and the log line shows the mask instead, 8 being the value of Bit(3).
  p.sData.uiDataUsageMask = Bit(3);
  EXPECT_EQ(p.MakeCameraPowerCommand(0, q.All()), 0);
  EXPECT_EQ(log.lines, L({"### Command(CameraPower):8"}));
  EXPECT_EQ(q.Slot(0)[0], 0xEE);
  p.sData.uiDataUsageMask = Bit(48);
  ASSERT_EQ(p.MakeCameraPowerCommand(1, q.All()), 1);
  EXPECT_EQ(HexText(Wire(q.Slot(0))), HexText(CommandFrame(0x23FC, "00 00 00 01", 1)));
  EXPECT_TRUE(log.Contains(QStringLiteral("### Command(CameraPower):23FC,1")));
}

TEST_F(BuilderTest, ListsThatDoNotFitAreNotQueued) {
  LogCapture log;
  p.AccessoryMask = ACC_EPI_LED;
  // Nine slots are one short of the walk's ten frames. A list is written whole or not at all, as
  // half a walk would leave the body on a channel nobody chose.
  EXPECT_EQ(p.MakeEpiLedReloadCommands(q.Room(9)), 0);
  EXPECT_EQ(q.Slot(0)[0], 0xEE);
  // The room is checked before anything is encoded, so a refused list uses up no sequence numbers
  // and the next frame sent follows on without a gap.
  EXPECT_EQ(QmcFrame::PeekSequence(), 1);  // nothing encoded
  EXPECT_TRUE(log.Contains(QStringLiteral("do not fit")));
  EXPECT_EQ(p.MakeEpiLedReloadCommands(q.Room(10)), 10);
  // A null slot pointer gives 0 even though the count claims five slots.
  EXPECT_EQ(p.MakeRegistrationQuery({nullptr, 5}), 0);
  // Follow-ups that could not be queued stay raised.
  p.bRequery0104[5] = 1;
  // The flag may be lowered only once its frame is in the queue. If it were cleared first, a full
  // queue would lose the request and the group would never be read back.
  EXPECT_EQ(p.MakeFollowUpCommands(q.Room(0)), 0);
  EXPECT_EQ(p.bRequery0104[5], 1);
}

// ---- data change records ----

TEST_F(BuilderTest, NosepieceRequestIsOneFrame) {
  QmcData r;
  InitQmcData(r);
  r.uiDataUsageMask = Bit(3);
  r.iNosepiece = 3;
  ASSERT_EQ(p.MakeDataSetCommands(r, q.All()), 1);
  // Each item of a 21FF frame is one unit byte followed by a four-byte value, high byte first: 80,
  // then 00 00 00 03.
  EXPECT_EQ(HexText(Wire(q.Slot(0))), HexText(CommandFrame(0x21FF, "80 00 00 00 03", 1)));
  // InitQmcData also empties the usage mask. An item goes out because its bit is set, not because
  // its field holds a value.
  InitQmcData(r);
  EXPECT_EQ(p.MakeDataSetCommands(r, q.All()), 0);
}

TEST_F(BuilderTest, NineUnitItemsSplitIntoTwoFrames) {
  QmcData r;
  InitQmcData(r);
  // Nine bits for nine units, one more than a 21FF frame takes. The frame order is that of the
  // unit codes and not of the bits: bit 8 goes as 88 ahead of bit 4 as 8C, and bit 9 as 98 comes
  // last.
  r.uiDataUsageMask = Bit(3) | Bit(8) | Bit(4) | Bit(5) | Bit(6) | Bit(7) | Bit(24) | Bit(25) | Bit(9);
  r.iNosepiece = 2;
  r.iCondenser = 3;
  r.iTurret1Pos = 4;
  r.iTurret1Shutter = 1;
  r.iTurret2Pos = 5;
  // Zero is a real value here and goes out as 91,0; a zero field is not taken as unset.
  r.iTurret2Shutter = 0;
  r.iBarrier1 = 6;
  r.iBarrier2 = 7;
  r.iLightPath = 2;
  EXPECT_EQ(p.DataSetTexts(r), L({"21FF,80,2,88,3,8C,4,8D,1,90,5,91,0,94,6,95,7", "21FF,98,2"}));
  // Eight items of five bytes fill the first frame with 40 bytes, and the ninth, the light path,
  // goes alone in a second frame with its own sequence number.
  ASSERT_EQ(p.MakeDataSetCommands(r, q.All()), 2);
  EXPECT_EQ(HexText(Wire(q.Slot(0))),
            HexText(CommandFrame(0x21FF,
                                 "80 00 00 00 02 88 00 00 00 03 8C 00 00 00 04 8D 00 00 00 01 "
                                 "90 00 00 00 05 91 00 00 00 00 94 00 00 00 06 95 00 00 00 07",
                                 1)));
  EXPECT_EQ(HexText(Wire(q.Slot(1))), HexText(CommandFrame(0x21FF, "98 00 00 00 02", 2)));
}

TEST_F(BuilderTest, StageMovesCarryAxisParameters) {
  QmcData r;
  InitQmcData(r);
  r.uiDataUsageMask = Bit(1) | Bit(2);
  r.iXPos = 12345;
  r.iYPos = -678;
  r.iXSpeed = r.iYSpeed = 5;
  r.iXTolerance = r.iYTolerance = 3;
  // The axis parameters go in a 17FF frame ahead of the 21FF move, so that they are in place when
  // the move starts. X and y have the same parameters here and share one frame.
  EXPECT_EQ(p.DataSetTexts(r), L({"17FF,A8,5,3,AC,5,3", "21FF,A8,12345,AC,-678"}));
  // Building the texts also stores the parameters in p.sData. Later requests fall back on these
  // kept values, so the call has an effect even when its list is never sent.
  EXPECT_EQ(p.sData.iXSpeed, 5);
  EXPECT_EQ(p.sData.iYTolerance, 3);
  ASSERT_EQ(p.MakeDataSetCommands(r, q.All()), 2);
  EXPECT_EQ(HexText(Wire(q.Slot(0))),
            HexText(CommandFrame(0x17FF, "A8 00 00 00 05 00 00 00 03 AC 00 00 00 05 00 00 00 03", 1)));

  // A first parameter outside 1..22 is sent as it is but not kept; a second
  // one outside 0..9 is replaced by the kept one.
  r.uiDataUsageMask = Bit(1) | Bit(0);
  // X now has both parameters out of range. The 0 goes out in 17FF,A8,0,3 while p.sData keeps 5;
  // the 12 is replaced by the kept 3.
  r.iXSpeed = 0;
  r.iXTolerance = 12;
  r.iZPos = 500;
  // 22 and 9 are the upper ends of the two ranges, so both are sent as given and the 22 is kept. X
  // and z get a 17FF frame each, and the two moves still share one 21FF.
  r.iZSpeed = 22;
  r.iZTolerance = 9;
  EXPECT_EQ(p.DataSetTexts(r), L({"17FF,A8,0,3", "17FF,A0,22,9", "21FF,A8,12345,A0,500"}));
  EXPECT_EQ(p.sData.iXSpeed, 5);
  EXPECT_EQ(p.sData.iXTolerance, 3);
  EXPECT_EQ(p.sData.iZSpeed, 22);
}

// Which unit is the epi shutter depends on what the status page shows in the two turret slots:
// unit B0 belongs to the turret-1 slot and B1 to the turret-2 slot. The same request can therefore
// go to either unit.
TEST_F(BuilderTest, ShuttersFollowTheTurretSlots) {
  QmcData r;
  InitQmcData(r);
  r.uiDataUsageMask = Bit(10);
  r.iShutterEpi = 1;
  p.StatusPage[0][19] = 2;  // turret-1 slot: dia
  p.StatusPage[0][20] = 1;  // turret-2 slot: epi
  EXPECT_EQ(p.DataSetTexts(r), L({"21FF,B1,1"}));
  r.iShutterEpi = 0;
  // The body's value for a closed shutter is 2, not 0, so the request's 0 is translated.
  EXPECT_EQ(p.DataSetTexts(r), L({"21FF,B1,2"}));
  r.uiDataUsageMask = Bit(11);
  // Bit 11 asks for the dia shutter, which the status page puts in the turret-1 slot, hence B0.
  // Its field was not set after InitQmcData and goes out as 2.
  EXPECT_EQ(p.DataSetTexts(r), L({"21FF,B0,2"}));
  // Now neither slot shows an epi shutter. The request has no unit to go to, so it is dropped and
  // no frame is queued.
  p.StatusPage[0][20] = 3;
  r.uiDataUsageMask = Bit(10);
  EXPECT_EQ(p.MakeDataSetCommands(r, q.All()), 0);
}

// The lamp takes 0 to 2100, which is 21 steps per percent: 50 gives 1050 and 33 gives 693. The
// percentage is limited to 0..100 first, so 150 gives 2100 and -5 gives 0. Lamp type 0 uses unit
// B5 and type 1 unit B7, and for type 2 no level is sent.
TEST_F(BuilderTest, DiaLampValuesAreScaledAndClamped) {
  QmcData r;
  InitQmcData(r);
  r.uiDataUsageMask = Bit(27);
  struct Case {
    int type;
    int percent;
    const char* text;
  };
  const Case cases[] = {
      {0, 50, "21FF,B5,1050"}, {0, 150, "21FF,B5,2100"}, {0, -5, "21FF,B5,0"},
      {0, 33, "21FF,B5,693"},  {1, 100, "21FF,B7,2100"}, {2, 50, nullptr},
  };
  for (const Case& c : cases) {
    p.sDedicated.iDIALampType = c.type;
    r.iDIALampPos = c.percent;
    EXPECT_EQ(p.DataSetTexts(r), c.text ? L({c.text}) : QStringList()) << c.type << " " << c.percent;
  }
  p.sDedicated.iDIALampType = 1;
  r.uiDataUsageMask = Bit(26);
  r.iDIALampSwitch = 1;
  EXPECT_EQ(p.DataSetTexts(r), L({"21FF,B6,1"}));
}

TEST_F(BuilderTest, OtherUnitsZEscapeAndBrisa) {
  QmcData r;
  InitQmcData(r);
  r.uiDataUsageMask = Bit(19) | Bit(16) | Bit(43) | Bit(42) | Bit(30);
  r.iZLKDM = 2;
  r.iZLKSwitch = 1;
  r.iCorrectionCollar = 170;
  r.iBrisaSwitch[0] = 1;
  // The four switches are packed into the one value of E0, and a switch counts as on when it is
  // not 0, so -1 sets its bit too: bit 0 + bit 2 = 5. Switch 3, set to 0, adds nothing.
  r.iBrisaSwitch[2] = -1;
  r.iBrisaSwitch[3] = 0;
  r.iBrisaPos[0] = 10;
  r.iBrisaPos[1] = 20;
  r.iBrisaPos[2] = 30;
  r.iBrisaPos[3] = 40;
  // The items follow the unit codes, BC to E4. The 2 put into iZLKDM is not passed on as it is, as
  // both C8 and CA carry 1. The eight items just fit one frame.
  EXPECT_EQ(p.DataSetTexts(r), L({"21FF,BC,170,C8,1,CA,1,E0,5,E1,10,E2,20,E3,30,E4,40"}));

  r.uiDataUsageMask = Bit(22);
  struct Case {
    int field;
    const char* text;
  };
  // The request's field numbers are not the body's: 0 goes as 8, 1 as 9 and 10 as 10. An unknown
  // number such as 5 gives no text at all.
  for (const Case& c : {Case{0, "23A0,8,1"}, Case{1, "23A0,9,1"}, Case{10, "23A0,10,1"}, Case{5, nullptr}}) {
    r.iZEscape = c.field;
    EXPECT_EQ(p.DataSetTexts(r), c.text ? L({c.text}) : QStringList()) << c.field;
  }
}

// One code, 23F4, does several jobs by its argument: 1 to 4 select a channel, 5 steps down, 6
// steps up, 7 switches off and 8 switches on. The last four act on the selected channel, so a
// select must come before them.
TEST_F(BuilderTest, EpiLedStepsAndSwitches) {
  LogCapture log;
  QmcData r;
  InitQmcData(r);
  r.uiDataUsageMask = Bit(38) | Bit(39);
  r.iEpiLedUnit = 2;
  // The body takes single steps and no target position, so the count is the difference from the
  // state model: from 1 to 4 is three times 23F4,6. A stale g_sData would therefore give a wrong
  // end position.
  r.iEpiLedPos[1] = 4;
  g_sData.iEpiLedPos[1] = 1;
  EXPECT_EQ(p.DataSetTexts(r), L({"23F4,2", "23F4,6", "23F4,6", "23F4,6", "23F4,2", "0200,2"}));
  EXPECT_TRUE(log.Contains(QStringLiteral("### EPI_LEDPos: Ch2")));
  EXPECT_TRUE(log.Contains(QStringLiteral("### Command:23F4,6")));

  r.uiDataUsageMask = Bit(38) | Bit(40);
  r.iEpiLedSwitch[1] = 1;
  // Switching on a channel whose known position is 0 puts one step up before the 8, so that it
  // does not come on at 0. The target of 4 in the request plays no part, because bit 39 is not
  // set.
  g_sData.iEpiLedPos[1] = 0;
  EXPECT_EQ(p.DataSetTexts(r), L({"23F4,2", "23F4,6", "23F4,8", "23F4,2", "0200,2"}));
  // Switching off needs no such step, although the state model still has position 0.
  r.iEpiLedSwitch[1] = 0;
  EXPECT_EQ(p.DataSetTexts(r), L({"23F4,2", "23F4,7", "23F4,2", "0200,2"}));

  // Channel 0 means all channels that are there, channel 1 first; then the
  // channel the body had (the state model's, 1) is selected again.
  r.uiDataUsageMask = Bit(38) | Bit(39);
  r.iEpiLedUnit = 0;
  // Three channels are already where the request wants them, so they get no steps. Only channel 4,
  // going from 3 to 2, has work to do: one 23F4,5.
  for (int c = 0; c < 4; ++c) r.iEpiLedPos[c] = g_sData.iEpiLedPos[c] = 3;
  r.iEpiLedPos[3] = 2;
  // A switch state of -1 in the state model marks the channel as not there, so the walk skips
  // channel 3.
  g_sData.iEpiLedSwitch[2] = -1;
  EXPECT_EQ(p.DataSetTexts(r), L({"23F4,1", "23F4,1", "0200,2", "23F4,2", "23F4,2", "0200,2", "23F4,4", "23F4,5",
                                  "23F4,4", "0200,2", "23F4,1", "0200,2"}));
  // Three frames each for channels 1 and 2, four for channel 4 and two to go back make 12. The
  // step down is at index 7 and so carries sequence number 8.
  ASSERT_EQ(p.MakeDataSetCommands(r, q.All()), 12);
  EXPECT_EQ(HexText(Wire(q.Slot(7))), HexText(CommandFrame(0x23F4, "00 00 00 05", 8)));
}

// Every channel's own frames stay as they are; the list ends on the channel
// the request asked for (the one it names, or the one channel it switches
// on) or else selects again the channel the body had, waiting for the page
// that shows it. Only such a selection of the channel the body had is left to
// the link to decide as the walk begins (the walk's place in the list).
TEST_F(BuilderTest, AWalkOverTheEpiLedChannelsEndsOnTheChannelAskedOrFound) {
  // One channel's frames: select, switch (8 on, 7 off) or steps, select, page.
  auto sw = [](int c, bool on) {
    return L({}) << QStringLiteral("23F4,%1").arg(c) << QStringLiteral("23F4,%1").arg(on ? 8 : 7)
                 << QStringLiteral("23F4,%1").arg(c) << QStringLiteral("0200,2");
  };
  // The expected walk is put together here and not by the builder. The second list leaves out an
  // absent channel, which shortens the walk by four frames.
  auto walk = [&](std::initializer_list<int> lit, std::initializer_list<int> there = {1, 2, 3, 4}) {
    QStringList t;
    for (int c : there) t << sw(c, std::find(lit.begin(), lit.end(), c) != lit.end());
    return t;
  };
  auto back = [](int c) { return L({}) << QStringLiteral("23F4,%1").arg(c) << QStringLiteral("0200,2"); };
  const QStringList nothing;
  struct Case {
    const char* what;
    int found;              // the state model's channel
    int unit;               // the request's selected channel
    uint64_t bits;          // besides bit 38
    std::vector<int> on;    // the channels the request switches on
    int absent;             // a channel neither has (0: none)
    QStringList expected;
    bool walkDecidesBack;   // the link puts in the channel found as the walk begins
  };
  // The end of the list depends on how many channels are switched on. Exactly one: the list ends
  // there, with no extra select if that is channel 4, where the walk stops anyway. None or
  // several: back to the channel found, or to the last one walked if none is known. A channel that
  // is not there does not count as switched on. A request that names its channel is no walk and
  // goes back nowhere.
  const Case cases[] = {
      {"LED2 on alone, found 1", 1, 0, Bit(40), {2}, 0, walk({2}) + back(2), false},
      {"LED2 on alone, found 2", 2, 0, Bit(40), {2}, 0, walk({2}) + back(2), false},
      {"LED2 on alone, found 3", 3, 0, Bit(40), {2}, 0, walk({2}) + back(2), false},
      {"LED2 on alone, found 4", 4, 0, Bit(40), {2}, 0, walk({2}) + back(2), false},
      {"LED4 on alone: the walk ends there already", 1, 0, Bit(40), {4}, 0, walk({4}), false},
      {"LED1 on alone, channel 2 not there", 3, 0, Bit(40), {1}, 2, walk({1}, {1, 3, 4}) + back(1), false},
      {"every channel off, found 1", 1, 0, Bit(40), {}, 0, walk({}) + back(1), true},
      {"every channel off, found 3", 3, 0, Bit(40), {}, 0, walk({}) + back(3), true},
      {"every channel off, found 4", 4, 0, Bit(40), {}, 0, walk({}) + back(4), true},
      {"two channels on again, found 2", 2, 0, Bit(40), {1, 3}, 0, walk({1, 3}) + back(2), true},
      {"on alone a channel that is not there", 2, 0, Bit(40), {3}, 3, walk({}, {1, 2, 4}) + back(2), true},
      {"no channel found: the walk's last", 0, 0, Bit(40), {}, 0, walk({}) + back(4), true},
      {"steps of every channel, found 3", 3, 0, Bit(39), {}, 0,
       L({"23F4,1", "23F4,6", "23F4,1", "0200,2", "23F4,2", "23F4,6", "23F4,2", "0200,2", "23F4,3", "23F4,6", "23F4,3",
          "0200,2", "23F4,4", "23F4,6", "23F4,4", "0200,2"}) + back(3),
       true},
      {"a request naming channel 3, found 1", 1, 3, Bit(40), {3}, 0, sw(3, true), false},
      {"channel 2 switched off by name, found 4", 4, 2, Bit(40), {}, 0, sw(2, false), false},
      {"a step of channel 2 by name, found 4", 4, 2, Bit(39), {}, 0, L({"23F4,2", "23F4,6", "23F4,2", "0200,2"}), false},
      {"a channel named that is not there", 1, 2, Bit(40), {2}, 2, nothing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case may mark a channel as absent in the state model. Without this reset the mark would
    // carry over into the cases after it.
    InitQmcData(g_sData);
    g_sData.iEpiLedUnit = c.found;
    QmcData r;
    InitQmcData(r);
    r.uiDataUsageMask = Bit(38) | c.bits;
    r.iEpiLedUnit = c.unit;
    for (int ch = 1; ch <= 4; ++ch) {
      r.iEpiLedSwitch[ch - 1] = std::find(c.on.begin(), c.on.end(), ch) != c.on.end() ? 1 : 0;
      r.iEpiLedPos[ch - 1] = 2;  // one step up from the state model's 1
    }
    // Set after the state model was initialised, because InitQmcData would wipe the -1 again.
    if (c.absent != 0) g_sData.iEpiLedSwitch[c.absent - 1] = -1;
    EXPECT_EQ(p.DataSetTexts(r), c.expected);
    Queue written;
    // 7 is a stand-out start value: the call has to set both fields, to a place or to -1,
    // whichever way the list ends.
    MicProtocol::EpiLedWalkAt at{7, 7};
    ASSERT_EQ(p.MakeDataSetCommands(r, written.All(), &at), c.expected.size());
    if (c.walkDecidesBack) {
      EXPECT_EQ(at.first, 0);
      // The going back is the list's last two frames, a select and a status request. With all four
      // channels the size is 18 and the select is at 16; with one absent it is 14 and 12.
      EXPECT_EQ(at.back, c.expected.size() - 2);
    } else {
      // Here the end channel is settled by the request itself, so no place is given and the link
      // has nothing to replace once the walk has begun.
      EXPECT_EQ(at.first, -1);
      EXPECT_EQ(at.back, -1);
    }
  }
  // Other frames before the walk: its place counts them.
  InitQmcData(g_sData);
  g_sData.iEpiLedUnit = 2;
  QmcData r;
  InitQmcData(r);
  r.uiDataUsageMask = Bit(3) | Bit(38) | Bit(40);
  r.iNosepiece = 3;
  r.iEpiLedUnit = 0;
  MicProtocol::EpiLedWalkAt at;
  // One nosepiece frame, four channels of four frames and two frames to go back make 19. The walk
  // thus begins at 1 and its going back at 1 + 16 = 17.
  ASSERT_EQ(p.MakeDataSetCommands(r, q.All(), &at), 1 + 16 + 2);
  EXPECT_EQ(at.first, 1);
  EXPECT_EQ(at.back, 17);
  EXPECT_EQ(q.Frame(17).GetArgLong(0), 2u);
  // A list that does not fit is not written and holds no walk.
  at = MicProtocol::EpiLedWalkAt{7, 7};
  EXPECT_EQ(p.MakeDataSetCommands(r, q.Room(5), &at), 0);
  EXPECT_EQ(at.back, -1);
}

TEST_F(BuilderTest, RunawayStepCountsAreRefused) {
  LogCapture log;
  QmcData r;
  InitQmcData(r);
  r.uiDataUsageMask = Bit(38) | Bit(39) | Bit(13);
  r.iEpiLedUnit = 1;
  // The difference to the state model is 4000000000, more than a 32-bit int holds, so the step
  // count must not be worked out in int. The limit also catches a modest but senseless count, such
  // as the 99 steps asked of the Fervolux below.
  r.iEpiLedPos[0] = 2000000000;
  g_sData.iEpiLedPos[0] = -2000000000;
  r.iFervoluxPos = 100;
  g_sData.iFervoluxPos = 1;
  // Only the steps are dropped. The LED channel is still selected and its page requested, while
  // the Fervolux, whose texts are nothing but steps, gives no text; the log names both.
  EXPECT_EQ(p.DataSetTexts(r), L({"23F4,1", "23F4,1", "0200,2"}));
  EXPECT_TRUE(log.Contains(QStringLiteral("Epi LED channel 1")));
  EXPECT_TRUE(log.Contains(QStringLiteral("Fervolux")));
}

TEST_F(BuilderTest, FibreLightShutterAndFilter) {
  QmcData r;
  InitQmcData(r);
  r.uiDataUsageMask = Bit(13) | Bit(14);
  r.iFervoluxPos = 2;
  // Steps are counted against the state model here as well: from 5 to 2 is three times 23F8,2,
  // which steps down. 23F8,1 is for the shutter and comes first, as the request's 1 differs from
  // the model's 0.
  g_sData.iFervoluxPos = 5;
  r.iFervoluxShutter = 1;
  g_sData.iFervoluxShutter = 0;
  EXPECT_EQ(p.DataSetTexts(r), L({"23F8,1", "23F8,2", "23F8,2", "23F8,2"}));
  r.iFervoluxPos = 6;
  r.iFervoluxShutter = 0;
  // One step up from 5 to 6 is 23F8,3. The shutter is already at the 0 asked for, so it gets no
  // text.
  EXPECT_EQ(p.DataSetTexts(r), L({"23F8,3"}));
}

// ---- metadata ----

TEST_F(BuilderTest, MetaDataNameLists) {
  QmcMetaData r;
  r.uiMetaDataUsageMask = Bit(3);
  for (int n = 0; n < 7; ++n) r.sPositionName[kNameCondenser][n] = {QStringLiteral("Ph%1").arg(n), QStringLiteral("Ph%1").arg(n)};
  const QStringList texts = p.MetaDataSetTexts(r);
  // Seven condenser names and one follow-up. The positions count from 1 on the wire, so entry 0 of
  // the list goes as 1104,1.
  ASSERT_EQ(texts.size(), 8);
  EXPECT_EQ(texts[0], QStringLiteral("1104,1,Ph0,Ph0"));
  EXPECT_EQ(texts[6], QStringLiteral("1104,7,Ph6,Ph6"));
  EXPECT_EQ(texts[7], QStringLiteral("0104,0"));

  r.uiMetaDataUsageMask = Bit(1) | Bit(5);
  const QStringList both = p.MetaDataSetTexts(r);
  // Six names for turret 1 and seven for barrier 1. Both lists belong to group 1, so the group is
  // asked back once and after the last name, when the body has them all.
  ASSERT_EQ(both.size(), 6 + 7 + 1);
  EXPECT_TRUE(both[0].startsWith(QStringLiteral("1108,1,")));
  EXPECT_TRUE(both[6].startsWith(QStringLiteral("1110,1,")));
  EXPECT_EQ(both.last(), QStringLiteral("0104,1"));

  QmcMetaData none;
  // None of these bits stands for something that can be sent, so there is not even a follow-up.
  none.uiMetaDataUsageMask = Bit(4) | Bit(15) | Bit(31);
  EXPECT_EQ(p.MakeMetaDataSetCommands(none, q.All()), 0);
}

// The settings form's two camera ports are the list's second and third
// entries: both go to the body and are asked back.
TEST_F(BuilderTest, TheCameraPortListGoesAndComesBackWithBothPorts) {
  QmcMetaData r;
  r.uiMetaDataUsageMask = Bit(13);
  const char* const sides[] = {"front", "right", "left"};
  for (int n = 0; n < 3; ++n)
    r.sPositionName[kNameDSC][n] = {QString::fromLatin1(sides[n]), QString::fromLatin1(sides[n])};
  EXPECT_EQ(p.MetaDataSetTexts(r), L({"1130,1,front,front", "1130,2,right,right", "1130,3,left,left", "0104,2"}));
  p.sMetaData.uiMetaDataUsageMask = Bit(13);
  p.sMetaData.sPositionName[kNameDSC][2].sName = QStringLiteral("left");
  // Building the query texts takes the port count from the list and not from how many names are
  // filled in: only the third has one here, and all three are asked for.
  EXPECT_EQ(p.MetaDataQueryTexts(), L({"1930,1", "1930,2", "1930,3"}));
}

TEST_F(BuilderTest, MetaDataDescriptionsAndBlankNames) {
  QmcMetaData r;
  r.uiMetaDataUsageMask = Bit(5) | Bit(2);
  // The pairs are name first, then description, but the texts carry the description ahead of the
  // name. The three barrier entries cover an open position, a cleared one and an ordinary one.
  r.sPositionName[kNameBarrier1][0] = {QStringLiteral("OPEN"), QStringLiteral("OPEN")};
  r.sPositionName[kNameBarrier1][1] = {QStringLiteral("-----"), QStringLiteral("")};
  r.sPositionName[kNameBarrier1][2] = {QStringLiteral("BA420"), QStringLiteral("BA420")};
  r.sPositionName[kNameTurret2][0] = {QStringLiteral("OPEN"), QStringLiteral("-----:-----:-----")};
  r.sPositionName[kNameTurret2][1] = {QStringLiteral("ANALY"), QStringLiteral("-----:-----:-----")};
  r.sPositionName[kNameTurret2][2] = {QStringLiteral("GFP"), QStringLiteral("EX470/40:DM495:EM525/50")};
  const QStringList texts = p.MetaDataSetTexts(r);
  // Dashes stand for no description. An OPEN position then gets Empty, any other position repeats
  // its name, as ANALY does in the next text, and a real description goes unchanged.
  EXPECT_EQ(texts[0], QStringLiteral("110C,1,Empty,OPEN"));
  EXPECT_EQ(texts[1], QStringLiteral("110C,2,ANALY,ANALY"));
  EXPECT_EQ(texts[2], QStringLiteral("110C,3,EX470/40:DM495:EM525/50,GFP"));
  // The turret list takes texts 0 to 5, so the barrier list begins at 6. Its OPEN gets Empty as
  // well, although its description was OPEN and not dashes.
  EXPECT_EQ(texts[6], QStringLiteral("1110,1,Empty,OPEN"));
  // A cleared position goes unnamed: an "Empty" would read back as its name.
  EXPECT_EQ(texts[7], QStringLiteral("1110,2,          ,          "));
  EXPECT_EQ(texts[8], QStringLiteral("1110,3,BA420,BA420"));
  // The record keeps the descriptions as they were sent.
  EXPECT_EQ(r.sPositionName[kNameBarrier1][0].sDescription, QStringLiteral("Empty"));
  // The builder takes the record by reference and writes the replaced descriptions back, so the
  // caller's record matches what the body will hold.
  EXPECT_EQ(r.sPositionName[kNameTurret2][0].sDescription, QStringLiteral("Empty"));
  EXPECT_EQ(r.sPositionName[kNameTurret2][2].sDescription, QStringLiteral("EX470/40:DM495:EM525/50"));
}

// A comma in a user's name must not add an argument: it becomes a blank, so
// the name stays in its own field.
TEST_F(BuilderTest, CommasInUserNamesDoNotAddArguments) {
  QmcMetaData r;
  r.uiMetaDataUsageMask = Bit(3);
  r.sPositionName[kNameCondenser][0] = {QStringLiteral("Ph1,2"), QStringLiteral("Phase,ring,1")};
  // The texts are split at commas when they are encoded. Without the blanks, the description alone
  // would fill three fields and push the name out of its place.
  ASSERT_EQ(p.MetaDataSetTexts(r)[0], QStringLiteral("1104,1,Phase ring 1,Ph1 2"));
  ASSERT_EQ(p.MakeMetaDataSetCommands(r, q.All()), 8);
  // Room for the 30 characters of the description and the 10 of the name, each with its
  // terminating zero.
  char text30[31];
  char text10[11];
  q.Frame(0).GetPositionName(text30, text10);
  EXPECT_STREQ(text30, "Phase ring 1");
  EXPECT_STREQ(text10, "Ph1 2");

  QmcModeData modes;
  modes.sEntry[0].uiDataUsageMask = Bit(60);
  modes.sEntry[0].sName = QStringLiteral("BF,1");
  EXPECT_EQ(p.ModeSetTexts(modes, true), L({"4201,BF 1", "0104,12"}));

  QmcDedicated d;
  d.uiDedicatedUsageMask = QMC_DEDICATED_MASK_SYSTEM_NAME;
  d.sSystemName = QStringLiteral("Lab,98,x");
  // With its commas kept, the 98 in this name would be read as a register number of its own. The
  // cleaned name has exactly eight characters and fits register 100, so 99 goes out empty.
  EXPECT_EQ(p.DedicatedSetTexts(d)[0], QStringLiteral("1000,100,Lab 98 x,0,99,,0"));
}

TEST_F(BuilderTest, MetaDataObjectivesAndLimits) {
  QmcMetaData r;
  r.uiMetaDataUsageMask = Bit(0);
  QmcObjective& o = r.sObjective[0];
  o.sPartCode = QStringLiteral("C");
  o.sSeries = QStringLiteral("S");
  o.sImmersion = QStringLiteral("Dry");
  o.sType = QStringLiteral("T");
  o.dMagnification = 10;
  o.dNA = 0.30;
  o.dWD = 16.0;
  o.iZlkStatus = 1;
  o.iKind = 1;
  o.iCollar = 1;
  // Flags are entered here in hex but travel as decimal text: 0x2B is the 43 in the 1138 row.
  o.uiFlags = 0x2B;
  o.sPhaseRing = QStringLiteral("Ph1");
  o.iClass = 2;
  o.sVrex = QStringLiteral("20x");
  // The lambda is outside the characters the body takes and goes out spelled as Lmbd.
  r.sObjective[1].sSeries = QStringLiteral("PlanApo") + QChar(0x03BB);
  r.sObjective[1].dWD = 0.17;
  const QStringList texts = p.MetaDataSetTexts(r);
  // Two rows for each of six objectives and one follow-up, although the record has room for eight.
  ASSERT_EQ(texts.size(), 13);
  // Magnification goes in tenths and aperture in thousandths, so 10 becomes 100 and 0.30 becomes
  // 300. The working distance stays a decimal with two places.
  EXPECT_EQ(texts[0], QStringLiteral("1100,1,C,100,300,1,S,16.00,T,Dry,1"));
  EXPECT_EQ(texts[1], QStringLiteral("1138,1,1,43,Ph1,,,,,,2,20x"));
  // The second objective was given no magnification or aperture, and the record's defaults go out
  // for them as 10 and 100.
  EXPECT_EQ(texts[2], QStringLiteral("1100,2,,10,100,1,PlanApoLmbd,0.17,,,1"));
  EXPECT_EQ(texts[12], QStringLiteral("0104,0"));

  r.uiMetaDataUsageMask = Bit(28) | Bit(34);
  r.iXSoftLimit[0] = -1000;
  r.iXSoftLimit[1] = 2000;
  r.bZSoftLimitEnable = 0;
  // The enable switch goes ahead of the limits, with the lower limit as 1308 and the upper as
  // 1208. The two items belong to different groups, so there are two follow-ups, each after all
  // the settings.
  EXPECT_EQ(p.MetaDataSetTexts(r), L({"1404,0", "1308,-1000", "1208,2000", "0104,6", "0104,7"}));
  r.uiMetaDataUsageMask = Bit(30) | Bit(14) | Bit(32);
  r.iZSoftLimit[0] = 5;
  r.iZSoftLimit[1] = 900000;
  r.iLedWavelength[0] = 455;
  r.iLedWavelength[1] = 505;
  r.iLedWavelength[2] = 590;
  r.iLedWavelength[3] = 625;
  r.bXSoftLimitEnable = 7;
  // Of the two z limits only the upper one is sent; the 5 appears nowhere. The enable field's 7
  // goes out as 1, since it is a switch and any non-zero value means on.
  EXPECT_EQ(p.MetaDataSetTexts(r), L({"1134,455,505,590,625", "1408,1", "1304,900000", "0104,4", "0104,6", "0104,7"}));
  r.uiMetaDataUsageMask = Bit(52);
  EXPECT_EQ(p.MetaDataSetTexts(r), L({"1004", "0104,3", "0200,1"}));
}

TEST_F(BuilderTest, MetaDataQueries) {
  p.sMetaData.uiMetaDataUsageMask = Bit(9) | Bit(10);
  EXPECT_EQ(p.MetaDataQueryTexts(), L({"1920,1", "1924,1"}));

  p.sMetaData.uiMetaDataUsageMask = Bit(0) | Bit(34) | Bit(28) | Bit(14);
  p.sMetaData.sObjective[7].sPartCode = QStringLiteral("OLD");
  const QStringList texts = p.MetaDataQueryTexts();
  EXPECT_EQ(texts.size(), 12 + 1 + 2 + 1);
  EXPECT_EQ(texts.mid(0, 2), L({"1900,1", "1938,1"}));
  // A query code is the setting's code plus 0x0800: 1134 is asked back with 1934, 1308 with 1B08,
  // 1208 with 1A08 and 1404 with 1C04.
  EXPECT_EQ(texts.mid(12), L({"1934", "1B08", "1A08", "1C04"}));
  EXPECT_TRUE(p.sMetaData.sObjective[7].sPartCode.isEmpty());  // all eight cleared

  p.sMetaData.uiMetaDataUsageMask = Bit(1);
  p.sMetaData.sPositionName[kNameTurret1][7].sName = QStringLiteral("OLD");
  // Six positions are asked for, yet the kept list is cleared to its end. Otherwise the old name
  // in entry 7 would stay for good, as no answer ever overwrites it.
  EXPECT_EQ(p.MakeMetaDataQueries(q.All()), 6);
  EXPECT_TRUE(p.sMetaData.sPositionName[kNameTurret1][7].sName.isEmpty());
}

// ---- dedicated data ----

TEST_F(BuilderTest, DedicatedSettingsAndFollowUps) {
  QmcDedicated d;
  d.uiDedicatedUsageMask = Bit(0) | Bit(1);
  d.iSet0204 = 0;
  d.iSet0208 = 2;
  // Both settings belong to group 9 and share one follow-up at the end.
  EXPECT_EQ(p.DedicatedSetTexts(d), L({"0204,0", "0208,2", "0104,9"}));
  d.uiDedicatedUsageMask = Bit(8);
  d.iSet0224 = 1;
  // 0224 has no group of its own to ask back, so it goes out alone.
  EXPECT_EQ(p.DedicatedSetTexts(d), L({"0224,1"}));

  d.uiDedicatedUsageMask = Bit(3) | Bit(5) | Bit(44);
  p.bHigherV110 = p.bHigherV120 = 1;
  // Values outside their range go out as 0, and the record is corrected with them, so that it
  // agrees with what was sent.
  d.iSet0210[3] = 9;
  d.iSet0218[2] = 9;
  d.iSet0228 = 9;
  EXPECT_EQ(p.DedicatedSetTexts(d), L({"0210,3,3,1,0", "0218,1,1,0", "0228,0", "0104,9"}));
  EXPECT_EQ(d.iSet0210[3], 0);
  EXPECT_EQ(d.iSet0218[2], 0);
  EXPECT_EQ(d.iSet0228, 0);

  d.uiDedicatedUsageMask = Bit(20);
  d.iShutterTurret1 = 3;
  // Besides its group this setting also asks for a status page again.
  EXPECT_EQ(p.DedicatedSetTexts(d), L({"1010,3", "0104,3", "0200,1"}));

  d.uiDedicatedUsageMask = Bit(22) | Bit(23);
  d.iSet1200[0] = 4;
  d.iSet1200[1] = 5;
  // 1200 carries two values in one frame. If only one of them has its bit set, the other is filled
  // in from p.sDedicated: with bit 23 alone the 8 goes out and not the 4 in the request.
  p.sDedicated.iSet1200[0] = 8;
  EXPECT_EQ(p.DedicatedSetTexts(d), L({"1200,4,5", "0104,5"}));
  d.uiDedicatedUsageMask = Bit(23);
  EXPECT_EQ(p.DedicatedSetTexts(d), L({"1200,8,5", "0104,5"}));

  d.uiDedicatedUsageMask = Bit(52) | Bit(19);
  // The same 21 steps per percent as for the lamp: 50 gives 1050 and 120 is limited to 100, so
  // 2100. The entries left alone go out as 483, which is 23 percent.
  d.iSet121C[0] = 50;
  d.iSet121C[5] = 120;
  d.iDIALampType = 1;
  EXPECT_EQ(p.DedicatedSetTexts(d),
            L({"100C,1", "121C,1,1050", "121C,2,483", "121C,3,483", "121C,4,483", "121C,5,483", "121C,6,2100",
               "0104,3", "0104,4"}));
}

TEST_F(BuilderTest, DedicatedModel1SendsOneFieldOfTheListRows) {
  g_iBodyModel = 1;
  QmcDedicated d;
  d.uiDedicatedUsageMask = Bit(10) | Bit(12) | Bit(13);
  d.iSet0304[1] = 1;
  d.iSet0310[0] = 7;
  d.iSet0310[1] = 8;
  d.iSet0314[0] = 2;
  // A list row is sent for the first field that differs from the state model, and only that one.
  // So 0310 gives field 1 with 7, and the 8 in field 2 has to wait for another request.
  EXPECT_EQ(p.DedicatedSetTexts(d), L({"0304,2,1", "0310,1,7", "0314,1,2", "0104,9"}));

  g_iBodyModel = 0;
  g_sDedicated.iSet0310[0] = 7;
  // On model 0 the 0304 list takes four texts, so 0310 is at index 4. The state model now has the
  // 7, which makes field 2 the first that differs.
  EXPECT_EQ(p.DedicatedSetTexts(d).mid(4, 2), L({"0310,2,8", "0314,1,2"}));
  // All eight equal to the state model: no text, but the group still follows.
  d.uiDedicatedUsageMask = Bit(12);
  g_sDedicated.iSet0310[1] = 8;
  EXPECT_EQ(p.DedicatedSetTexts(d), L({"0104,9"}));
}

TEST_F(BuilderTest, DedicatedTextRegisters) {
  LogCapture log;
  QmcDedicated d;
  d.uiDedicatedUsageMask = QMC_DEDICATED_MASK_SYSTEM_NAME;
  // Twelve characters are more than one register's eight, so the name is split: ABCDEFGH goes to
  // register 100 and IJKL to 99. Each register takes eleven bytes: two for the number, eight of
  // text padded with zeros, and one for the flag.
  d.sSystemName = QStringLiteral("ABCDEFGHIJKL");
  ASSERT_EQ(p.MakeDedicatedSetCommands(d, q.All()), 2);
  EXPECT_EQ(HexText(Wire(q.Slot(0))),
            HexText(CommandFrame(0x1000, "00 64 41 42 43 44 45 46 47 48 00 00 63 49 4A 4B 4C 00 00 00 00 00", 1)));
  EXPECT_EQ(HexText(Wire(q.Slot(1))), HexText(CommandFrame(0x0104, "00 00 00 03", 2)));
  EXPECT_TRUE(log.Contains(QStringLiteral("###### QMC_DEDICATED_MASK_SYSTEM_NAME:1000,100,ABCDEFGH,0,99,IJKL,0")));
  d.sSystemName = QStringLiteral("Lab 3");
  // A short name still writes register 99, empty. If it were left out, the tail of a longer
  // earlier name would stay in the body and be read as part of this one.
  EXPECT_EQ(p.DedicatedSetTexts(d)[0], QStringLiteral("1000,100,Lab 3,0,99,,0"));

  d.uiDedicatedUsageMask = Bit(18);
  const QList<int> items = GetEquipmentItems(d);
  ASSERT_EQ(items.size(), 34);
  // The table counts from 0 and the registers from 1, so entry 0 is register 1 and entry 60 is
  // register 61.
  d.sPartCodeTable[0] = {QStringLiteral("LHD10600"), 1};
  d.sPartCodeTable[60] = {QStringLiteral("Inverted"), 0};
  const QStringList codes = p.DedicatedSetTexts(d);
  // 34 items at four to a frame make eight full frames and one with two; the follow-up is the
  // tenth text. Items without an entry go out with empty text.
  ASSERT_EQ(codes.size(), 10);
  EXPECT_EQ(codes[0], QStringLiteral("1000,1,LHD10600,1,2,,0,3,,0,4,,0"));
  EXPECT_EQ(codes[8], QStringLiteral("1000,59,,0,61,Inverted,0"));
  EXPECT_EQ(codes[9], QStringLiteral("0104,3"));
  // The empty fields must get past the encoder's own check too, or the list would be built and
  // then refused.
  for (const QString& t : codes) EXPECT_TRUE(QmcFrame::Accepts(t.toUtf8().constData())) << t.toStdString();

  d.uiDedicatedUsageMask = Bit(43) | QMC_DEDICATED_MASK_CROP;
  d.uiDedicatedUsageMask2 = Bit(8);
  d.iBarrier1Type = 2;
  d.iBarrier2Type = 1;
  d.iSetLast = 5;
  // A rectangle takes two registers, one for the corner and one for the size, each holding two
  // numbers of four digits: 100 and 20 become 01000020. The leading zeros keep both halves at a
  // fixed width, so the text can be cut apart again.
  d.rCrop = QRect(100, 20, 640, 480);
  d.rCropBertrand = QRect(0, 0, 1920, 1200);
  // The iSetLast of 5 goes out as 1 in register 90. All of these registers belong to group 3, so a
  // single follow-up covers the three items.
  EXPECT_EQ(p.DedicatedSetTexts(d),
            L({"1000,82,01000020,0,83,06400480,0,84,00000000,0,85,19201200,0", "1000,96,BA1right,0,97,BA2left,0",
               "1000,90,1,0", "0104,3"}));
}

// The access password goes to the body but never into a log in the clear,
// and a password with a comma is not sent at all.
TEST_F(BuilderTest, DedicatedPassword) {
  LogCapture log;
  QmcDedicated d;
  d.uiDedicatedUsageMask = QMC_DEDICATED_MASK_PASSWORD;
  d.sPassword = QStringLiteral("k7pass");
  EXPECT_EQ(p.DedicatedSetTexts(d), L({"1000,98,k7pass,0", "0104,3"}));
  ASSERT_EQ(p.MakeDedicatedSetCommands(d, q.All()), 2);
  EXPECT_EQ(HexText(Wire(q.Slot(0))), HexText(CommandFrame(0x1000, "00 62 6B 37 70 61 73 73 00 00 00", 1)));
  // The log line still names the item, so a change of password can be seen there without its text.
  EXPECT_TRUE(log.Contains(QStringLiteral("###### QMC_DEDICATED_MASK_PASSWORD:")));
  EXPECT_FALSE(log.Contains(QStringLiteral("k7pass")));

  d.sPassword = QStringLiteral("ab,99,x");
  // Only the password row is dropped. Its group is still asked back, which changes nothing in the
  // body.
  EXPECT_EQ(p.DedicatedSetTexts(d), L({"0104,3"}));
  EXPECT_TRUE(log.Contains(QStringLiteral("password not sent")));
  EXPECT_FALSE(log.Contains(QStringLiteral("ab,99")));
}

TEST_F(BuilderTest, DedicatedStoredPositionsAreDeferred) {
  QmcDedicated d;
  d.uiDedicatedUsageMask = Bit(60);
  // No stored position differs from the state model, so there is nothing to queue. The read-back
  // is not put in the list but raised as a flag, for MakeFollowUpCommands to send later.
  EXPECT_EQ(p.MakeDedicatedSetCommands(d, q.All()), 0);
  EXPECT_EQ(p.bRequery0104[6], 1);

  d.uiDedicatedUsageMask = Bit(60) | Bit(61);
  // Index 1 goes out as position number 2. Z travels by itself in 1410, while x and y go together
  // in 1414.
  d.sStoredPos[1].iZ = 4500;
  d.sStoredPos[2].iX = 100;
  d.sStoredPos[2].iY = 200;
  d.sStoredPos[3].iY = 7;  // no x: y goes as 0
  // With the state model's y at 0, entry 3 has no difference left once its y has been set to 0,
  // and so gives no text.
  for (MemoryXYZ& live : g_sDedicated.sStoredPos) live.iY = 0;
  EXPECT_EQ(p.DedicatedSetTexts(d), L({"1410,2,4500", "1414,3,100,200"}));
  EXPECT_EQ(d.sStoredPos[3].iY, 0);
  EXPECT_EQ(p.bRequery0104[7], 1);
}

TEST_F(BuilderTest, DedicatedNetworkSlotsAndMac) {
  QmcDedicated d;
  d.uiDedicatedUsageMask = QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS | Bit(54);
  // The six parts are read as hex and sent as decimal numbers: 1A is 26 and 5E is 94.
  d.sAssistCameraMAC = QStringLiteral("00.1A.2B.3C.4D.5E");
  d.sBodyInfo.uiInfoMask = Bit(0) | Bit(3) | Bit(6);
  d.sBodyInfo.sIPv4Address = QStringLiteral("192.168.0.10");
  d.sBodyInfo.sIPv6Address = QStringLiteral("fe80:0:0:0:0:0:0:1");
  d.sBodyInfo.iIPVersion = 4;
  d.sSlot[0].bFlag[0] = 1;
  // Any non-zero flag goes out as 1, so the 5 does not reach the body.
  d.sSlot[0].bFlag[3] = 5;
  // In the 6200 row the 30 of iValue[3] goes ahead of the 40 of iValue[2]; the row does not follow
  // the order of the array.
  d.sSlot[0].iValue[2] = 40;
  d.sSlot[0].iValue[3] = 30;
  const QStringList texts = p.DedicatedSetTexts(d);
  EXPECT_EQ(texts[0], QStringLiteral("5028,0,26,43,60,77,94"));
  EXPECT_EQ(texts[1], QStringLiteral("5000,192,168,0,10"));
  EXPECT_EQ(texts[2], QStringLiteral("5010,65152,0,0,0,0,0,0,1"));
  EXPECT_EQ(texts[3], QStringLiteral("50FF,4"));
  EXPECT_EQ(texts[4], QStringLiteral("6100,1,1,0,1,0,0,0,0"));
  EXPECT_EQ(texts[5], QStringLiteral("6200,1,1,1,30,40,0,1,1"));
  // The MAC and three network rows make four texts, six slots of two rows make twelve, and two
  // groups are asked back. Setting the one slot bit sends all six slots, changed or not.
  EXPECT_EQ(texts.size(), 4 + 12 + 2);
  EXPECT_EQ(texts.mid(16), L({"0104,12", "0104,14"}));
  ASSERT_EQ(p.MakeDedicatedSetCommands(d, q.All()), 18);
  // Each part of the address takes two bytes although it never exceeds 255: 192 goes as 00 C0.
  EXPECT_EQ(HexText(Wire(q.Slot(1))), HexText(CommandFrame(0x5000, "00 C0 00 A8 00 00 00 0A", 2)));
}

// An address of the body's network block that the settings form's entry would
// refuse, come another way (a file, a host), is not sent as another address
// (999 as 231): its row sends nothing, not even its follow-up, and the log
// says which and why; the rows beside it go out.
TEST_F(BuilderTest, DedicatedAddressesTheBodyCannotHoldAreNotSent) {
  // The row's bit and its field in QmcBodyInfo are given together, so one loop can test every kind
  // of address through the same steps.
  struct Case {
    uint64_t item;
    QString QmcBodyInfo::*field;
    const char* text;
    const char* sent;  // null: refused
  };
  const Case cases[] = {
      {QMC_BODY_INFO_MASK_IPV4_ADDRESS, &QmcBodyInfo::sIPv4Address, "999.1.2.3", nullptr},
      {QMC_BODY_INFO_MASK_IPV4_ADDRESS, &QmcBodyInfo::sIPv4Address, "1.2.3", nullptr},
      {QMC_BODY_INFO_MASK_IPV4_ADDRESS, &QmcBodyInfo::sIPv4Address, "", nullptr},
      {QMC_BODY_INFO_MASK_IPV4_ADDRESS, &QmcBodyInfo::sIPv4Address, "10,1,2,3", nullptr},
      // 8 to some readers, 10 to others: not sent as either.
      {QMC_BODY_INFO_MASK_IPV4_ADDRESS, &QmcBodyInfo::sIPv4Address, "010.1.2.3", nullptr},
      {QMC_BODY_INFO_MASK_IPV4_MASK, &QmcBodyInfo::sIPv4Mask, "255.255.255.256", nullptr},
      {QMC_BODY_INFO_MASK_IPV4_MASK, &QmcBodyInfo::sIPv4Mask, "255.0.255.0", nullptr},
      {QMC_BODY_INFO_MASK_IPV4_MASK, &QmcBodyInfo::sIPv4Mask, "255.255.240.0", "5004,255,255,240,0"},
      {QMC_BODY_INFO_MASK_IPV4_GATEWAY, &QmcBodyInfo::sIPv4Gateway, "1.2.3.4.5", nullptr},
      {QMC_BODY_INFO_MASK_IPV4_GATEWAY, &QmcBodyInfo::sIPv4Gateway, "10.1.0.1", "5008,10,1,0,1"},
      // The IPv6 address by the same reader: "::" is the zeros it stands for,
      // never the next group moved up (fe80:0:1:0:...).
      {QMC_BODY_INFO_MASK_IPV6_ADDRESS, &QmcBodyInfo::sIPv6Address, "fe80::1", "5010,65152,0,0,0,0,0,0,1"},
      {QMC_BODY_INFO_MASK_IPV6_ADDRESS, &QmcBodyInfo::sIPv6Address, "12345", nullptr},
      {QMC_BODY_INFO_MASK_IPV6_ADDRESS, &QmcBodyInfo::sIPv6Address, "1:2:3:4:5:6:7:8:9", nullptr},
      {QMC_BODY_INFO_MASK_IPV6_ADDRESS, &QmcBodyInfo::sIPv6Address, "fe80::1::2", nullptr},
      {QMC_BODY_INFO_MASK_IPV6_ADDRESS, &QmcBodyInfo::sIPv6Address, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    QmcDedicated d;
    d.sBodyInfo.uiInfoMask = c.item;
    d.sBodyInfo.*c.field = QString::fromLatin1(c.text);
    // Builds the list anew on each call, so the same lambda serves again after the DHCP switch has
    // been added to the mask.
    auto sent = [&] { return p.DedicatedSetTexts(d).join(QStringLiteral(" / ")).toStdString(); };
    if (c.sent) {
      EXPECT_EQ(sent(), std::string(c.sent) + " / 0104,14");
      EXPECT_FALSE(log.Contains(QStringLiteral("not sent")));
      continue;
    }
    // Being empty also covers the follow-up. With no row sent there is nothing in the group to ask
    // back.
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(p.MakeDedicatedSetCommands(d, q.All()), 0);
    EXPECT_TRUE(log.Contains(QStringLiteral("\"%1\" is no").arg(QString::fromLatin1(c.text))))
        << log.lines.join(QLatin1Char('\n')).toStdString();
    // The DHCP switch beside it goes out with its follow-up.
    d.sBodyInfo.uiInfoMask |= QMC_BODY_INFO_MASK_DHCP;
    d.sBodyInfo.iDHCP = 1;
    EXPECT_EQ(sent(), "5018,1 / 0104,14");
  }
}

TEST_F(BuilderTest, DedicatedQueries) {
  g_iBodyModel = 1;
  p.AccessoryMask = ACC_BRISA;
  p.sDedicated.uiDedicatedUsageMask = Bit(17);
  p.sDedicated.uiDedicatedUsageMask2 = 0;
  // A leftover index from an earlier round. Building the version query sets it back to 0, so that
  // the new answers are stored from the first place on.
  p.iVersionAnswerIndex = 2;
  // Bit 17 asks for the versions and for the whole network block with them, although the body info
  // mask may name none of its rows.
  EXPECT_EQ(p.DedicatedQueryTexts(), L({"0820,1", "5800", "5804", "5808", "5810", "5814", "5818", "5824", "58FF"}));
  EXPECT_EQ(p.iVersionAnswerIndex, 0u);

  g_iBodyModel = 0;
  p.AccessoryMask = ACC_JOY;
  EXPECT_EQ(p.DedicatedQueryTexts().mid(0, 4), L({"0810,17", "0810,18", "E830,0", "0880,0"}));

  // Without the version bit the network block follows its own mask.
  p.sDedicated.uiDedicatedUsageMask = Bit(0) | Bit(63) | Bit(10) | Bit(18) | Bit(27) | Bit(54);
  p.sDedicated.uiDedicatedUsageMask2 = Bit(0) | Bit(8);
  p.sDedicated.sBodyInfo.uiInfoMask = Bit(1) | Bit(6);
  p.bHigherV110 = 1;
  const QStringList texts = p.DedicatedQueryTexts();
  EXPECT_EQ(texts.mid(0, 9), L({"0A04", "0B04,1", "0B04,2", "0B04,3", "0B04,4", "0B2C", "0B30", "5804", "58FF"}));
  // The part codes are asked four to a frame, like they are sent. The 34 items fill texts 9 to 17,
  // and the last of these has the two left over, 59 and 61.
  EXPECT_EQ(texts[9], QStringLiteral("1800,1,2,3,4"));
  EXPECT_EQ(texts[17], QStringLiteral("1800,59,61"));
  EXPECT_EQ(texts.mid(18, 3), L({"1800,90", "1A20", "1A2C"}));
  EXPECT_EQ(texts.mid(21), L({"6900,1", "6A00,1", "6900,2", "6A00,2", "6900,3", "6A00,3", "6900,4", "6A00,4", "6900,5",
                              "6A00,5", "6900,6", "6A00,6"}));
  const int n = p.MakeDedicatedQueries(q.All());
  // The frames must match the texts one to one; a text the encoder refused would shift every index
  // after it.
  EXPECT_EQ(n, texts.size());
  EXPECT_EQ(HexText(Wire(q.Slot(9))), HexText(CommandFrame(0x1800, "00 01 00 02 00 03 00 04", 10)));
}

// ---- modes ----

TEST_F(BuilderTest, ModeEntryWithTheNosepiece) {
  QmcModeData modes;
  modes.sEntry[0].uiDataUsageMask = Bit(3);
  // Out of range on purpose: 9 is limited to the nosepiece's last position, 6.
  modes.sEntry[0].iNosepiece = 9;
  const QStringList texts = p.ModeSetTexts(modes, false);
  ASSERT_EQ(texts.size(), 5);
  // A mode goes out as values (421n), then validity marks (410n), then 422n, where n is the mode's
  // number counted from 1. Unit codes are decimal in these texts: 128 is 80 hex.
  EXPECT_EQ(texts[0], QStringLiteral("4211,128,6"));
  EXPECT_EQ(texts[1], QStringLiteral("4101,128,1"));
  // The units the mode does not use are marked 0, so that marks left from an earlier content of
  // this mode do not stay. These are pairs, so 44 commas mean 22 units and the 32 of the next text
  // 16.
  EXPECT_EQ(texts[2].count(QLatin1Char(',')), 44);
  EXPECT_TRUE(texts[2].startsWith(QStringLiteral("4101,136,0,140,0,141,0,144,0")));
  EXPECT_EQ(texts[3].count(QLatin1Char(',')), 32);
  EXPECT_TRUE(texts[3].endsWith(QStringLiteral("241,0,243,0,245,0")));
  EXPECT_EQ(texts[4], QStringLiteral("4221,1"));
  // Called without the follow-up, the method raises flag 12 instead, and the names and contents
  // are read back later. With true, the 0104,12 is part of the list.
  EXPECT_EQ(p.bRequery0104[12], 1);

  ASSERT_EQ(p.MakeModeSetCommands(modes, q.All(), true), 6);
  EXPECT_EQ(HexText(Wire(q.Slot(0))), HexText(CommandFrame(0x4211, "80 00 00 00 06", 1)));
  // A validity item takes two bytes, the unit and its mark, where a value item takes five. That is
  // why far more units fit one frame of marks.
  EXPECT_EQ(HexText(Wire(q.Slot(1))), HexText(CommandFrame(0x4101, "80 01", 2)));
  EXPECT_EQ(HexText(Wire(q.Slot(4))), HexText(CommandFrame(0x4221, "00 00 00 01", 5)));
  EXPECT_EQ(HexText(Wire(q.Slot(5))), HexText(CommandFrame(0x0104, "00 00 00 0C", 6)));

  g_iBodyModel = 2;
  // Model 2 gets no list of zero marks, which makes its expected texts short; the tests below use
  // it for that reason.
  EXPECT_EQ(p.ModeSetTexts(modes, true), L({"4211,128,6", "4101,128,1", "4221,1", "0104,12"}));
  g_iBodyModel = 1;
  p.sMetaData.iControlMode[kCtlNosepiece] = 2;  // not motorized: 83
  const QStringList model1 = p.ModeSetTexts(modes, true);
  // A nosepiece that is not motorized is addressed by another unit, 131 in place of 128. The value
  // is still limited to 6.
  EXPECT_EQ(model1[0], QStringLiteral("4211,131,6"));
  EXPECT_EQ(model1[2], QStringLiteral("4101,152,0,180,0,181,0,182,0,183,0,137,0,142,0,143,0,146,0,147,0,196,0,"
                                      "197,0,242,0,240,0,241,0,243,0,245,0"));
}

TEST_F(BuilderTest, ModeEntriesOfManyOrNoDevices) {
  g_iBodyModel = 2;
  QmcModeData modes;
  QmcModeEntry& e = modes.sEntry[2];
  // Ten units, one more than the nine a value frame takes here, so the tube base turret goes in a
  // second 4213. The marks of all ten fit one 4103.
  e.uiDataUsageMask = Bit(3) | Bit(8) | Bit(4) | Bit(5) | Bit(6) | Bit(7) | Bit(24) | Bit(25) | Bit(9) | Bit(29);
  e.iNosepiece = 1;
  e.iCondenser = 0;  // invalid: sent as 1, validity 0
  e.iTurret1Pos = 2;
  // Invalid for a shutter, so it goes out as 0 with the mark 0. The barrier's 8 below is treated
  // differently: it is limited to 7 and stays valid.
  e.iTurret1Shutter = -1;
  e.iTurret2Pos = 3;
  e.iTurret2Shutter = 1;
  e.iBarrier1 = 8;
  e.iBarrier2 = 7;
  e.iLightPath = 4;
  e.iTubeBaseTurret = 2;
  EXPECT_EQ(p.ModeSetTexts(modes, true),
            L({"4213,128,1,136,1,140,2,141,0,144,3,145,1,148,7,149,7,152,4", "4213,185,2",
               "4103,128,1,136,0,140,1,141,0,144,1,145,1,148,1,149,1,152,1,185,1", "4223,1", "0104,12"}));

  QmcModeData named;
  named.sEntry[4].uiDataUsageMask = Bit(60);
  named.sEntry[4].sName = QStringLiteral("DIC 40x");
  // With only the name bit set there are no values, marks or 422n to send. The read-back flag is
  // raised all the same.
  EXPECT_EQ(p.ModeSetTexts(named, false), L({"4205,DIC 40x"}));

  EXPECT_EQ(p.bRequery0104[12], 1);
  p.bRequery0104[12] = 0;
  QmcModeData empty;
  // A request with no bits in any entry must not raise the flag either, or every empty call would
  // cost a read-back.
  EXPECT_EQ(p.MakeModeSetCommands(empty, q.All(), false), 0);
  EXPECT_EQ(p.bRequery0104[12], 0);
}

TEST_F(BuilderTest, ModeLampShuttersAndBrisa) {
  g_iBodyModel = 2;
  QmcModeData modes;
  QmcModeEntry& e = modes.sEntry[0];
  // For modes the shutter places come from the state model's turret settings, not from the status
  // page as they do in a data change.
  g_sDedicated.iShutterTurret1 = 2;  // dia
  g_sDedicated.iShutterTurret2 = 1;  // epi
  // A data change sends no lamp level for this type, but a mode stores it: 40 percent is 840 in
  // unit 183.
  p.sDedicated.iDIALampType = 2;
  e.uiDataUsageMask = Bit(10) | Bit(11) | Bit(26) | Bit(27) | Bit(43) | Bit(42);
  e.iShutterA = 1;
  e.iShutterB = 0;
  e.iDIALampSwitch = 1;
  e.iDIALampPos = 40;
  e.iBrisaSwitch[1] = 1;  // the others are -1: not 0, so their bits are set too
  // Limited to 100. The other three were not set; they go out as 0 and are marked not valid.
  e.iBrisaPos[0] = 150;
  EXPECT_EQ(p.ModeSetTexts(modes, true),
            L({"4211,176,1,177,2,182,1,183,840,224,15,225,100,226,0,227,0,228,0",
               "4101,176,1,177,1,182,1,183,1,224,1,225,1,226,0,227,0,228,0", "4221,1", "0104,12"}));
}

TEST_F(BuilderTest, ModeQueries) {
  QmcModeData modes;
  modes.sEntry[1].uiDataUsageMask = Bit(60) | Bit(3) | Bit(21);
  // One mode takes up to three queries: the name, the values and the marks. The pairs carry 0 as a
  // placeholder, and the name's bit 60 adds no unit to them.
  EXPECT_EQ(p.ModeQueryTexts(modes), L({"4A02", "4A12,128,0,242,0", "4902,128,0,242,0"}));

  // With the common mask empty only the eight names are asked for, whatever the entries' own masks
  // say. Those masks are cleared so that the answers can fill them afresh.
  p.sMode.uiDataUsageMask = 0;
  p.sMode.sEntry[3].uiDataUsageMask = Bit(3);
  ASSERT_EQ(p.MakeAllModeQueries(q.All()), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(q.Frame(i).GetCode(), 0x4A01 + i);
  for (const QmcModeEntry& e : p.sMode.sEntry) EXPECT_EQ(e.uiDataUsageMask, 0u);

  p.sMode.uiDataUsageMask = Bit(3) | Bit(8);
  p.sMode.sEntry[0].uiDataUsageMask = Bit(60);
  const QStringList all = p.AllModeQueryTexts();
  // Now the common mask names two units, so each of the eight modes takes three queries. Mode 8
  // begins at 7 * 3 = 21, and entry 0's own mask makes no difference.
  ASSERT_EQ(all.size(), 24);
  EXPECT_EQ(all.mid(0, 3), L({"4A01", "4A11,128,0,136,0", "4901,128,0,136,0"}));
  EXPECT_EQ(all[21], QStringLiteral("4A08"));
}

}  // namespace
