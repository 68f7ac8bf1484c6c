// Data sets: the command plan built from a record, the packets a masked set
// sends, the runner's rules against a scripted body, and the export's refusals.
#include "CommandCodec.h"
#include "DataSetPlan.h"
#include "DataSetRunner.h"
#include "DataMaskNames.h"
#include "DevicePacket.h"
#include "MicDevice.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "TempFolders.h"

using namespace ka7::driver;
using Texts = std::vector<std::string>;

namespace {

// A body behind the runner's boundary: it reports `state`, records every text,
// and carries out batched moves unless a unit is stuck.
class ScriptedBody : public DataSetIo {
 public:
  // What the body reports: Read hands out a copy of it, and an accepted batched move writes into
  // it. A test sets fields here beforehand to say where the body starts. A unit that already
  // stands at its target needs no command.
  MIC_DATA state{};
  uint64_t accessories = ~uint64_t{0};
  uint64_t enabled = ~uint64_t{0};
  // The kinds of the shutter units B0 and B1. Kind 1 is the epi shutter, so with these defaults an
  // epi shutter request goes out as a B1 item, which is also the shutter unit that Apply carries
  // out.
  int shutterKind[2] = {0, 1};
  int lampType = 0;
  int controllerType = 11;
  bool available = true, busyElsewhere = false;
  // A stuck unit still has its command recorded and answered with 0; just its state stays put.
  // That separates a move that was accepted but never arrives from one that is refused.
  std::set<std::string> stuck;  // unit codes that never move
  // Keyed by the whole command text, so "21FF,88,3" refuses that command alone and not other moves
  // of unit 88. The value is the return code that Send gives back.
  std::map<std::string, int> refused;
  // The first value of the answer to whatever question is asked. It differs from state.iZPOSITION
  // when a test wants to see whether Z was taken from the status or asked for again.
  int32_t d9a0 = 0;
  // One list for the three ways of sending: plain texts as they are, overlapped ones with '~' and
  // questions with '?'. Comparing the whole list therefore checks the order across them, and an
  // empty list proves that nothing went out.
  Texts sent;
  int reads = 0, statusRequests = 0;

  int Send(const std::string& text) override {
    // Recorded before the refusal is looked up, so a refused command still shows in the list, but
    // its early return keeps the move from being carried out.
    sent.push_back(text);
    if (auto it = refused.find(text); it != refused.end()) return it->second;
    if (text.rfind("21FF,", 0) == 0) Apply(text.substr(5));
    // atoi stops at the comma, so "23D0,1,2" sets the switch to 1 and the speed 2 is not kept.
    if (text.rfind("23D0,", 0) == 0) state.iPWSS_Switch = std::atoi(text.c_str() + 5);
    return 0;
  }
  int SendOverlap(const std::string& text) override {
    sent.push_back("~" + text);
    return 0;
  }
  int Query(const char* text, int count, int32_t* values) override {
    sent.push_back(std::string("?") + text);
    for (int i = 0; i < count; ++i) values[i] = i == 0 ? d9a0 : 0;
    return 0;
  }
  int WaitForDevice() override { return 0; }
  // The values come from the state whole, whatever the mask asks for; only the masks in the result
  // follow the request. The sub-mask is split in two: bits 0 to 5 belong to the TIRF axes and bits
  // 6 to 13 to the LED channels.
  int Read(uint64_t mask, uint64_t sub, MIC_DATA* out) override {
    ++reads;
    *out = state;
    out->uiDataUsageMask = mask;
    out->uiTirfSubMask = sub & 0x3F;
    out->uiBrisaSubMask = sub & 0x3FC0;
    return 0;
  }
  int RequestStatus(int) override {
    ++statusRequests;
    return 0;
  }
  void Sleep(int) override {}
  uint64_t FilterSubMask(uint64_t sub) override { return sub; }
  uint64_t EnabledMask(uint64_t mask) override { return mask & enabled; }
  uint64_t AccessoryMask() override { return accessories; }
  int ControllerType() override { return controllerType; }
  int ShutterKind(int unit) override { return shutterKind[unit]; }
  int DiaLampType() override { return lampType; }
  bool Available() override { return available; }
  bool BusyElsewhere() override { return busyElsewhere; }
  void WaitAccessories() override {}
  // Each focus-holding offset step: the position and how many texts were sent before it.
  int WaitZlkOffset(int position) override {
    zlkSteps.push_back({position, static_cast<int>(sent.size())});
    return 1;
  }
  std::vector<std::pair<int, int>> zlkSteps;
  void RememberPws(int, int, int) override {}
  // Unit 0 is unit S: its 2 is the speed that turns up in "23D0,1,2" when a record switches the
  // unit on without giving one.
  int PwsDefaultSpeed(int unit) override { return unit == 0 ? 2 : 20; }
  // One bit per axis, so the value 1 means axis 0 and nothing else. Repeated calls for the same
  // axis leave no trace, because the bits are or-ed together.
  void ResetMoveDone(int axis) override { moveDoneResets |= 1 << axis; }
  bool WaitMoveDone(int axis, int) override {
    moveDoneWaits |= 1 << axis;
    return true;
  }
  int moveDoneResets = 0, moveDoneWaits = 0;
  int CollarPulse() override { return pulse; }
  int CollarLowerLimit() override { return collarLower; }
  // The pulse is how far below its target the collar starts its final approach, and the limit is
  // the lowest position it may be sent to. With 500 and -4960, a target of 700 is approached from
  // 200, and one of -4700 from -4960 instead of -5200.
  int pulse = 500, collarLower = -4960;
  AnalyzerLocator::Place Analyzer() override { return analyzer; }
  AnalyzerLocator::Place analyzer;
  bool AssayModeOn() override { return assay; }
  // Only position 3 carries the code a test can choose. The others report a fixed objective, which
  // the assay test uses through position 2.
  std::u16string ObjectiveCode(int position) override { return position == 3 ? code : u"OB100X01"; }
  bool assay = false;
  std::u16string code = u"OB04X01";

  // Counts exact matches, so the '?' or '~' prefix has to be part of the text asked for.
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& s : sent) n += s == text;
    return n;
  }

 private:
  // Carries out the items behind "21FF,". The text is cut at the commas and read as pairs of unit
  // code and value: "A0,1500,A8,-20" gives four fields and two moves. A last field without a
  // partner is left alone.
  void Apply(const std::string& items) {
    std::vector<std::string> f;
    size_t from = 0;
    for (;;) {
      const size_t c = items.find(',', from);
      f.push_back(items.substr(from, c == std::string::npos ? c : c - from));
      if (c == std::string::npos) break;
      from = c + 1;
    }
    for (size_t i = 0; i + 1 < f.size(); i += 2) {
      if (stuck.count(f[i])) continue;
      const int v = std::atoi(f[i + 1].c_str());
      // Unit codes and the status field each one moves. A code that is not in the map, such as E0
      // or B4, is accepted without any change in the state, so a verified set of such a unit would
      // not see it arrive. Add a row here before testing one with verification.
      const std::map<std::string, int32_t MIC_DATA::*> units = {
          {"A0", &MIC_DATA::iZPOSITION},   {"A8", &MIC_DATA::iXPOSITION},      {"AC", &MIC_DATA::iYPOSITION},
          {"80", &MIC_DATA::iNOSEPIECE},   {"88", &MIC_DATA::iCONDENSER},      {"8C", &MIC_DATA::iTURRET1POS},
          {"90", &MIC_DATA::iTURRET2POS},  {"98", &MIC_DATA::iLIGHTPATH},      {"C9", &MIC_DATA::iZLK_OFFSET},
          {"BC", &MIC_DATA::iCORRECTION_COLLAR},
          {"D8", &MIC_DATA::iTirf1XPOSITION}, {"D9", &MIC_DATA::iTirf1YPOSITION}, {"E1", &MIC_DATA::iBRISA1_POS}};
      if (auto it = units.find(f[i]); it != units.end()) state.*(it->second) = v;
      // The two switches use 1 for on and 2 for off on the wire, while the status shows 1 and 0.
      // "B1,2" therefore ends as a closed shutter with the value 0.
      if (f[i] == "B1") state.iSHUTTER_EPI = v == 1 ? 1 : 0;
      if (f[i] == "C8") state.iZLK_SWITCH = v == 1 ? 1 : 0;
    }
  }
};

// The value initialization matters: speeds, tolerances, sub-masks and targets that a test does not
// set are 0, and a speed of 0 has a meaning of its own to the runner.
MIC_DATA Record(uint64_t mask) {
  MIC_DATA d{};
  d.uiDataUsageMask = mask;
  return d;
}

}  // namespace

// Checks the plan alone, with no body behind it: the record, the two shutter kinds and the lamp
// type go in, and each list of the plan is compared on its own. The lists are kept apart because
// they are sent at different moments, so an item in the wrong list would move at the wrong time.
TEST(MicDataSetPlan, RecordsBecomeTheBatchesOfTheirUnits) {
  struct Case {
    const char* name;
    MIC_DATA record;
    int shutterB0, shutterB1, lampType;
    Texts settings, nosepiece, moves, before, after, camera;
    int zlkFlags;
  };
  MIC_DATA z = Record(MIC_DATA_MASK_ZPOSITION);
  z.iZPOSITION = 1500, z.iZSpeed = 10, z.iZTolerance = 2;
  MIC_DATA xy = Record(MIC_DATA_MASK_XPOSITION | MIC_DATA_MASK_YPOSITION);
  xy.iXPOSITION = 300, xy.iXSpeed = 5, xy.iXTolerance = 1, xy.iYPOSITION = -40, xy.iYSpeed = 6, xy.iYTolerance = 3;
  // The value is still 0 here, which asks for a closed shutter: that item belongs before the
  // moves, as "B1,2". The copy that opens it lands after the moves, as "B1,1".
  MIC_DATA epiClose = Record(MIC_DATA_MASK_SHUTTER_EPI);
  MIC_DATA epiOpen = epiClose;
  epiOpen.iSHUTTER_EPI = 1;
  MIC_DATA tirf = Record(MIC_DATA_MASK_TIRF);
  tirf.uiTirfSubMask = 0x3F;
  // Fills speed and position of the six axes in turn, counting on the record keeping them as
  // adjacent pairs from iTirf1XSpeed on. Axis k gets speed k + 1 and position 100 * k: D8 has 1
  // and 0, DD has 6 and 500.
  for (int k = 0; k < 6; ++k) (&tirf.iTirf1XSpeed)[2 * k] = k + 1, (&tirf.iTirf1XSpeed)[2 * k + 1] = 100 * k;
  MIC_DATA led = Record(MIC_DATA_MASK_BRISA);
  // The switches share one item, E0, whose value has one bit per channel: channel 1 gives 1 and
  // channel 3 gives 4, together "E0,5". A position has a unit of its own, so channel 2 becomes
  // "E2,77".
  led.uiBrisaSubMask = MIC_DATA_SUBMASK_BRISA1_SWITCH | MIC_DATA_SUBMASK_BRISA3_SWITCH | MIC_DATA_SUBMASK_BRISA2_POS;
  led.iBRISA1_SWITCH = 1, led.iBRISA3_SWITCH = 1, led.iBRISA2_POS = 77;
  MIC_DATA units = Record(MIC_DATA_MASK_NOSEPIECE | MIC_DATA_MASK_CONDENSER | MIC_DATA_MASK_DIALAMP_SWITCH |
                          MIC_DATA_MASK_DIALAMP_POS | MIC_DATA_MASK_ZLK_DM | MIC_DATA_MASK_CAMERA |
                          MIC_DATA_MASK_ZLK_SWITCH);
  units.iNOSEPIECE = 4, units.iCONDENSER = 2, units.iDIA_LAMP_Switch = 1, units.iDIA_LAMP_Pos = 900;
  // These three do not follow the plain pattern of unit and value. The 1 for iZLK_DM goes out as
  // "CA,2", the camera has a command list of its own, and switching focus holding on leaves just
  // flag 1 in zlkFlags, with no item among the moves.
  units.iZLK_DM = 1, units.iCamera = 1, units.iZLK_SWITCH = 1;
  MIC_DATA zlkOff = Record(MIC_DATA_MASK_ZLK_SWITCH);

  // The three numbers after the record are the kinds of B0 and B1 and the lamp type. With kinds 2
  // and 3 no unit is an epi shutter, so that request yields no item at all. Lamp type 1 uses the
  // units B6 and B7, type 0 uses B4 and B5. The settings of six axes are split into a command of
  // four and one of two.
  const Case cases[] = {
      {"Z", z, 0, 0, 0, {"17FF,A0,10,2,"}, {}, {"A0,1500"}, {}, {}, {}, 0},
      {"XY", xy, 0, 0, 0, {"17FF,A8,5,1,AC,6,3,"}, {}, {"A8,300", "AC,-40"}, {}, {}, {}, 0},
      {"epi shutter closes on B1", epiClose, 2, 1, 0, {}, {}, {}, {"B1,2"}, {}, {}, 0},
      {"epi shutter opens on B1", epiOpen, 2, 1, 0, {}, {}, {}, {}, {"B1,1"}, {}, 0},
      {"no unit carries the epi kind", epiOpen, 2, 3, 0, {}, {}, {}, {}, {}, {}, 0},
      {"six TIRF axes",
       tirf,
       0,
       0,
       0,
       {"17FF,D8,1,0,D9,2,0,DA,3,0,DB,4,0,", "17FF,DC,5,0,DD,6,0,"},
       {},
       {"D8,0", "D9,100", "DA,200", "DB,300", "DC,400", "DD,500"},
       {},
       {},
       {},
       0},
      {"LED channels 1 and 3 on", led, 0, 0, 0, {}, {}, {"E0,5", "E2,77"}, {}, {}, {}, 0},
      {"units, lamp type 1", units, 0, 0, 1, {}, {"80,4"}, {"88,2", "B6,1", "B7,900", "CA,2"}, {}, {}, {"23FC,1"}, 1},
      {"units, other lamp", units, 0, 0, 0, {}, {"80,4"}, {"88,2", "B4,1", "B5,900", "CA,2"}, {}, {}, {"23FC,1"}, 1},
      {"focus holding off", zlkOff, 0, 0, 0, {}, {}, {}, {}, {}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataSetCommandPlan p;
    p.record = c.record;
    p.shutterKindB0 = c.shutterB0;
    p.shutterKindB1 = c.shutterB1;
    p.diaLampType = c.lampType;
    BuildBatchMoveCommand(p);
    EXPECT_EQ(p.settingsBatches, c.settings);
    EXPECT_EQ(p.nosepieceItems, c.nosepiece);
    EXPECT_EQ(p.moveItems, c.moves);
    EXPECT_EQ(p.beforeMoveItems, c.before);
    EXPECT_EQ(p.afterMoveItems, c.after);
    EXPECT_EQ(p.cameraCommands, c.camera);
    EXPECT_EQ(p.zlkFlags, c.zlkFlags);
    // A second build on the same plan adds nothing.
    const DataSetCommandPlan before = p;
    // Building has to start from empty lists. If it appended to what is there, a plan built again
    // after its record was changed would hold its items twice and still carry the dropped ones.
    BuildBatchMoveCommand(p);
    EXPECT_EQ(p.moveItems, before.moveItems);
    EXPECT_EQ(p.settingsBatches, before.settingsBatches);
  }
}

// An item takes five bytes, a unit byte and a 4-byte value, so nine fill 45 of the 46 parameter
// bytes and a tenth would lose its value. The twelve items left after the nosepiece are therefore
// split into nine and three.
TEST(MicDataSetPlan, MoveCommandsHoldAtMostNineItemsInSendingOrder) {
  DataSetCommandPlan p;
  p.record = Record(MIC_DATA_MASK_NOSEPIECE | MIC_DATA_MASK_SHUTTER_EPI | MIC_DATA_MASK_SHUTTER_DIA |
                    MIC_DATA_MASK_ZLK_SWITCH | MIC_DATA_MASK_TIRF | MIC_DATA_MASK_CONDENSER |
                    MIC_DATA_MASK_TURRET1POS | MIC_DATA_MASK_LIGHTPATH);
  p.record.uiTirfSubMask = 0x3F;
  p.record.iSHUTTER_EPI = 1;  // opens after the move
  p.record.iSHUTTER_DIA = 0;  // closes before it
  p.record.iNOSEPIECE = 2;
  // Kind 2 makes B0 the dia shutter and kind 1 makes B1 the epi shutter. That is why the closing
  // item is "B0,2", near the front of the moves, and the opening one is "B1,1", at their very end.
  p.shutterKindB0 = 2;
  p.shutterKindB1 = 1;
  BuildBatchMoveCommand(p);
  // The order is the point: speeds first, then the nosepiece in a command of its own, then focus
  // holding off and the closing shutter ahead of the other units. The opening shutter comes last,
  // even when that puts it into the second command.
  const Texts expected = {
      "17FF,D8,0,0,D9,0,0,DA,0,0,DB,0,0,", "17FF,DC,0,0,DD,0,0,", "21FF,80,2",
      "21FF,C8,2,B0,2,88,0,8C,0,98,0,D8,0,D9,0,DA,0,DB,0", "21FF,DC,0,DD,0,B1,1"};
  EXPECT_EQ(PlanMainCommands(p), expected);
}

// Follows one set the whole way: the record becomes texts in the runner, and the same texts then
// go through the codec to become bytes. A change in either half shows here, even if the other half
// still agrees with itself.
TEST(MicDataSetPackets, MaskedSetSendsTheseBytes) {
  ScriptedBody body;
  body.state.iZPOSITION = 100;
  DataSetMemory memory;
  DataSetRunner runner(body, memory);
  MIC_DATA want = Record(MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_XPOSITION);
  want.iZPOSITION = 1500, want.iZSpeed = 10, want.iZTolerance = 2;
  want.iXPOSITION = -20, want.iXSpeed = 3, want.iXTolerance = 0;
  MIC_DATA result{};
  ASSERT_EQ(runner.Run(want, &result, 1), 0);
  // Each axis has its settings sent in a command of its own here, while the two moves share one.
  // The settings come first, so the axes already have their new speeds when they start.
  ASSERT_EQ(body.sent, (Texts{"17FF,A0,10,2,", "17FF,A8,3,0,", "21FF,A0,1500,A8,-20"}));

  struct Case {
    size_t index;
    // Worked values: 1500 is 0x05DC and goes out as 0, 0, 5, DC; -20 is FF, FF, FF, EC in two's
    // complement. High bytes come first, and the closing 0 shows that nothing follows the last
    // item.
    std::vector<uint8_t> bytes;  // from byte 2 on; bytes 4-5 are not the codec's
  } cases[] = {
      {0, {0x17, 0xFF, 0, 0, 0xA0, 0, 0, 0, 10, 0, 0, 0, 2, 0}},
      {1, {0x17, 0xFF, 0, 0, 0xA8, 0, 0, 0, 3, 0, 0, 0, 0, 0}},
      {2, {0x21, 0xFF, 0, 0, 0xA0, 0, 0, 0x05, 0xDC, 0xA8, 0xFF, 0xFF, 0xFF, 0xEC, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(body.sent[c.index]);
    uint8_t packet[ka7::link::kDevicePacketSize] = {};
    BuildCommandPacket(packet, body.sent[c.index].c_str(), 11);
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      // Index 2 and 3 of the expected bytes stand for packet bytes 4 and 5; the zeros in the table
      // merely keep the positions aligned.
      if (i == 2 || i == 3) continue;
      EXPECT_EQ(packet[2 + i], c.bytes[i]) << "byte " << 2 + i;
    }
  }
  // X moved far: its move-done report was awaited; Y was not asked for.
  EXPECT_EQ(body.moveDoneResets, 1);
  EXPECT_EQ(body.moveDoneWaits, 1);
  // What the body reports afterwards comes back, with the folded mask.
  EXPECT_EQ(result.uiDataUsageMask, MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_XPOSITION);
  EXPECT_EQ(result.iZPOSITION, 1500);
  EXPECT_EQ(result.iXPOSITION, -20);
}

// Each row prepares a body, the runner's memory and a record, runs one set, and compares the
// result code and the full list of texts. Since the whole list is compared, a row also proves what
// was not sent, such as a retry or a command for a unit already in place.
TEST(MicDataSetRunner, RulesOfOneSet) {
  struct Case {
    const char* name;
    std::function<void(ScriptedBody&, DataSetMemory&, MIC_DATA&)> setup;
    // Passed to Run as its last argument. With 1 the runner checks that the units arrived, tries
    // again and can answer -9 for one that did not; with 0 the answers to the commands decide.
    int verify;
    int result;
    Texts sent;  // texts sent, questions with '?', overlapped with '~'
  };
  const Case cases[] = {
      {"speed 0 takes the axis's last speed",
       [](ScriptedBody&, DataSetMemory& m, MIC_DATA& d) {
         // Index 0 is the Z axis. The record's own tolerance of 12 is dropped together with its
         // speed of 0: both come from the memory, which gives "17FF,A0,5,4,".
         m.axisSpeed[0] = 5, m.axisTolerance[0] = 4;
         d = Record(MIC_DATA_MASK_ZPOSITION), d.iZPOSITION = 1500, d.iZSpeed = 0, d.iZTolerance = 12;
       },
       1, 0, {"17FF,A0,5,4,", "21FF,A0,1500"}},
      {"everything in place: nothing sent",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // The body already stands where the record wants it. Only units that differ from the
         // status are sent, so the list stays empty and the result is still 0.
         b.state.iNOSEPIECE = 3, b.state.iCONDENSER = 2;
         d = Record(MIC_DATA_MASK_NOSEPIECE | MIC_DATA_MASK_CONDENSER), d.iNOSEPIECE = 3, d.iCONDENSER = 2;
       },
       1, 0, {}},
      {"nosepiece alone, shutter closed before the move",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // The shutter starts open, or there would be nothing to close. The nosepiece goes first
         // and alone; the closing item then leads the next command, ahead of the condenser.
         b.state.iSHUTTER_EPI = 1;
         d = Record(MIC_DATA_MASK_NOSEPIECE | MIC_DATA_MASK_CONDENSER | MIC_DATA_MASK_SHUTTER_EPI);
         d.iNOSEPIECE = 2, d.iCONDENSER = 3, d.iSHUTTER_EPI = 0;
       },
       1, 0, {"21FF,80,2", "21FF,B1,2,88,3"}},
      {"a unit that never arrives is retried, then -9",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // The command is accepted each time but the condenser never shows 3. That makes one
         // sending and three retries, four equal texts, before the runner gives up with -9.
         b.stuck = {"88"};
         d = Record(MIC_DATA_MASK_CONDENSER), d.iCONDENSER = 3;
       },
       1, -9, {"21FF,88,3", "21FF,88,3", "21FF,88,3", "21FF,88,3"}},
      {"a nosepiece that does not arrive is -9 without retries",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // Unlike the condenser, the nosepiece is sent a single time: it is not turned again just
         // because the status does not show the position.
         b.stuck = {"80"};
         d = Record(MIC_DATA_MASK_NOSEPIECE), d.iNOSEPIECE = 5;
       },
       1, -9, {"21FF,80,5"}},
      {"without verification the runner's result stands",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         b.stuck = {"88"};
         d = Record(MIC_DATA_MASK_CONDENSER), d.iCONDENSER = 3;
       },
       0, 0, {"21FF,88,3"}},
      {"a refused command with verification off is the result",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // The code of the refused command comes back unchanged, -8 and not the general -9, so the
         // host can tell a refusal from a unit that did not arrive.
         b.refused["21FF,88,3"] = -8;
         d = Record(MIC_DATA_MASK_CONDENSER), d.iCONDENSER = 3;
       },
       0, -8, {"21FF,88,3"}},
      {"TIRF sub-mask alone runs as a TIRF set",
       [](ScriptedBody&, DataSetMemory&, MIC_DATA& d) {
         // The usage mask is empty, yet the axis moves: a set TIRF sub-mask bit is enough to ask
         // for the group. The LED group differs, where the group's bit without a sub-mask bit asks
         // for nothing.
         d = Record(0), d.uiTirfSubMask = MIC_DATA_SUBMASK_TIRF1_XPOSITION, d.iTirf1XPOSITION = 64, d.iTirf1XSpeed = 3;
       },
       1, 0, {"17FF,D8,3,0,", "21FF,D8,64"}},
      {"LED bit without sub-mask runs nothing",
       [](ScriptedBody&, DataSetMemory&, MIC_DATA& d) { d = Record(MIC_DATA_MASK_BRISA), d.iBRISA1_POS = 9; }, 1, 0, {}},
      {"LED switch item carries the unasked channels' state",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // E0 switches the four channels in one value, so the channels nobody asked about must be
         // filled in from the status. Channel 2 gives 2 and the burning channel 4 gives 8,
         // together 10; sending 2 alone would turn channel 4 off.
         b.state.iBRISA4_SWITCH = 1;
         d = Record(MIC_DATA_MASK_BRISA), d.uiBrisaSubMask = MIC_DATA_SUBMASK_BRISA2_SWITCH, d.iBRISA2_SWITCH = 1;
       },
       0, 0, {"21FF,E0,10"}},
      {"PWS unit S on: Z is dropped, the rest still runs",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // The result is -9 although the one command sent was accepted and the condenser arrived:
         // the host asked for Z 900 and did not get it.
         b.state.iPWSS_Switch = 1;
         d = Record(MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_CONDENSER), d.iZPOSITION = 900, d.iCONDENSER = 1;
       },
       // The plan is rebuilt without Z; the host's Z then differs from the body's, so Z is read again.
       1, -9, {"21FF,88,1", "?D9A0"}},
      {"PWS unit S on is refused while focus holding is on",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // Unit S and focus holding exclude each other, and the one already running wins. The
         // request ends with -9 before anything is sent.
         b.state.iZLK_SWITCH = 1;
         d = Record(MIC_DATA_MASK_PWSS_SWITCH), d.iPWSS_Switch = 1;
       },
       0, -9, {}},
      {"PWS unit S switched with the default speed",
       [](ScriptedBody&, DataSetMemory&, MIC_DATA& d) { d = Record(MIC_DATA_MASK_PWSS_SWITCH), d.iPWSS_Switch = 1; }, 1,
       0, {"23D0,1,2"}},
      {"focus holding switched on after the move, as its own command",
       [](ScriptedBody&, DataSetMemory&, MIC_DATA& d) {
         // The offset is set while focus holding is still off, and the switch follows in a second
         // command. Put together with the offset, it would not be the last step.
         d = Record(MIC_DATA_MASK_ZLK_SWITCH | MIC_DATA_MASK_ZLK_OFFSET), d.iZLK_SWITCH = 1, d.iZLK_OFFSET = 20;
       },
       1, 0, {"21FF,C9,20", "21FF,C8,1"}},
      {"camera without waiting",
       [](ScriptedBody&, DataSetMemory&, MIC_DATA& d) { d = Record(MIC_DATA_MASK_CAMERA), d.iCamera = 1; }, 0, 0,
       {"~23FC,1"}},
      {"body not available",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         b.available = false;
         d = Record(MIC_DATA_MASK_CONDENSER), d.iCONDENSER = 3;
       },
       1, -9, {}},
      {"busy for another client",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         b.busyElsewhere = true;
         d = Record(MIC_DATA_MASK_CONDENSER), d.iCONDENSER = 3;
       },
       1, -9, {}},
      {"collar 300 below: approached from 500 below the target",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // The target is below the present 1000, so the collar first goes 500 further down, 700 -
         // 500 = 200, and reaches 700 from below. The same target from 100 is already approached
         // from below and takes one command.
         b.state.iCORRECTION_COLLAR = 1000;
         d = Record(MIC_DATA_MASK_CORRECTION_COLLAR), d.iCORRECTION_COLLAR = 700;
       },
       1, 0, {"21FF,BC,200", "21FF,BC,700"}},
      {"collar approach stops at the lower limit",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // 500 below the target would be -5200, which lies under the limit, so the first step
         // stops at -4960. The final move still comes from below.
         b.state.iCORRECTION_COLLAR = -4000;
         b.collarLower = -4960;
         d = Record(MIC_DATA_MASK_CORRECTION_COLLAR), d.iCORRECTION_COLLAR = -4700;
       },
       1, 0, {"21FF,BC,-4960", "21FF,BC,-4700"}},
      {"collar moving up needs no approach",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         b.state.iCORRECTION_COLLAR = 100;
         d = Record(MIC_DATA_MASK_CORRECTION_COLLAR), d.iCORRECTION_COLLAR = 700;
       },
       1, 0, {"21FF,BC,700"}},
      {"analyzer in: its turret turns to the analyzer",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // The four values are the turret, its analyzer position, its return position and whether
         // the analyzer is in now. Turret 2 is unit 90, so bringing the analyzer in means turning
         // it from 5 to 3.
         b.analyzer = {2, 3, 5, 0};
         b.state.iTURRET2POS = 5;
         d = Record(MIC_DATA_MASK_ANALYZER_POS), d.iANALYZER_POS = 1;
       },
       0, 0, {"21FF,90,3"}},
      {"analyzer out: the turret goes back to the return position",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // The same place with the analyzer in: taking it out turns the turret to the third value,
         // 5.
         b.analyzer = {2, 3, 5, 1};
         b.state.iTURRET2POS = 3, b.state.iANALYZER_POS = 1;
         d = Record(MIC_DATA_MASK_ANALYZER_POS), d.iANALYZER_POS = 0;
       },
       0, 0, {"21FF,90,5"}},
      {"the host's own turret request wins over the analyzer",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // For the analyzer, turret 1 would have to go to 4, but the record also asks for 6. One
         // unit cannot take two targets in a set, so only the host's own value is sent.
         b.analyzer = {1, 4, 2, 0};
         d = Record(MIC_DATA_MASK_ANALYZER_POS | MIC_DATA_MASK_TURRET1POS), d.iANALYZER_POS = 1, d.iTURRET1POS = 6;
       },
       0, 0, {"21FF,8C,6"}},
      {"no known analyzer position: the item is dropped",
       [](ScriptedBody&, DataSetMemory&, MIC_DATA& d) { d = Record(MIC_DATA_MASK_ANALYZER_POS), d.iANALYZER_POS = 1; },
       1, 0, {}},
      {"a unit the body cannot drive is not sent",
       [](ScriptedBody& b, DataSetMemory&, MIC_DATA& d) {
         // The condenser is taken out of the set and the light path still moves. The result is 0,
         // so a unit the body does not have does not count as one that failed to arrive.
         b.enabled = ~MIC_DATA_MASK_CONDENSER;
         d = Record(MIC_DATA_MASK_CONDENSER | MIC_DATA_MASK_LIGHTPATH), d.iCONDENSER = 3, d.iLIGHTPATH = 2;
       },
       1, 0, {"21FF,98,2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Body and memory are new for each row. Speeds remembered by one set would otherwise change
    // the settings commands of the next.
    ScriptedBody body;
    DataSetMemory memory;
    MIC_DATA want{};
    c.setup(body, memory, want);
    DataSetRunner runner(body, memory);
    MIC_DATA result{};
    EXPECT_EQ(runner.Run(want, &result, c.verify), c.result);
    EXPECT_EQ(body.sent, c.sent);
  }
}

TEST(MicDataSetRunner, FocusHoldingOffsetFollowsANosepieceMoveThatWasAccepted) {
  struct Case {
    const char* name;
    std::function<void(ScriptedBody&, MIC_DATA&)> setup;
    // The second number fixes the moment: {2, 1} means that the offset step for position 2 came
    // after one text, the nosepiece command, and before the condenser's.
    std::vector<std::pair<int, int>> steps;  // position, texts sent before the step
  };
  auto nosepieceAndCondenser = [](MIC_DATA& d) {
    d = Record(MIC_DATA_MASK_NOSEPIECE | MIC_DATA_MASK_CONDENSER), d.iNOSEPIECE = 2, d.iCONDENSER = 3;
  };
  const Case cases[] = {
      {"after the nosepiece, before the other moves",
       [&](ScriptedBody&, MIC_DATA& d) { nosepieceAndCondenser(d); }, {{2, 1}}},
      {"a refused nosepiece move has no offset step",
       [&](ScriptedBody& b, MIC_DATA& d) {
         // The nosepiece did not turn, so an offset for its new position would be wrong. The set
         // itself goes on to the condenser.
         b.refused["21FF,80,2"] = -8;
         nosepieceAndCondenser(d);
       },
       {}},
      {"no nosepiece asked", [](ScriptedBody&, MIC_DATA& d) { d = Record(MIC_DATA_MASK_CONDENSER), d.iCONDENSER = 3; },
       {}},
      {"nosepiece already there",
       [&](ScriptedBody& b, MIC_DATA& d) {
         b.state.iNOSEPIECE = 2;
         nosepieceAndCondenser(d);
       },
       {}},
      {"nosepiece held back while PWS S is on",
       [&](ScriptedBody& b, MIC_DATA& d) {
         // Unit S blocks the nosepiece as it blocks Z. No nosepiece command goes out, so there is
         // no new objective to set an offset for.
         b.state.iPWSS_Switch = 1;
         nosepieceAndCondenser(d);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedBody body;
    DataSetMemory memory;
    MIC_DATA want{};
    c.setup(body, want);
    DataSetRunner runner(body, memory);
    MIC_DATA result{};
    runner.Run(want, &result, 0);
    EXPECT_EQ(body.zlkSteps, c.steps);
    // Holds in each row: whatever becomes of the nosepiece, the condenser is moved, and moved
    // once.
    EXPECT_EQ(body.Count("21FF,88,3"), 1);
  }
}

TEST(MicDataSetRunner, SpeedsAreRememberedAndZIsReadAgainWhenItDiffers) {
  ScriptedBody body;
  DataSetMemory memory;
  DataSetRunner runner(body, memory);
  MIC_DATA want = Record(MIC_DATA_MASK_ZPOSITION);
  want.iZPOSITION = 1500, want.iZSpeed = 7, want.iZTolerance = 3;
  // Z is accepted but stays at 1000 while 1500 was asked. The verification lets a gap of 500 pass,
  // so Run returns 0, but the position is not the wanted one: the runner asks "?D9A0" and hands
  // the host the answer, 1234, in place of the status value.
  body.stuck = {"A0"};
  body.state.iZPOSITION = 1000;  // within the verification's tolerance, but not there
  body.d9a0 = 1234;
  MIC_DATA result{};
  EXPECT_EQ(runner.Run(want, &result, 1), 0);
  EXPECT_EQ(memory.axisSpeed[0], 7);
  EXPECT_EQ(memory.axisTolerance[0], 3);
  EXPECT_EQ(body.Count("?D9A0"), 1);
  EXPECT_EQ(result.iZPOSITION, 1234);

  // The verification's error mask stays for the host to ask.
  body.stuck = {"88"};
  // A second set on the same runner and memory. A stuck condenser is beyond what the verification
  // accepts, and its mask bit is what remains in the memory after the -9.
  MIC_DATA cond = Record(MIC_DATA_MASK_CONDENSER);
  cond.iCONDENSER = 4;
  EXPECT_EQ(runner.Run(cond, &result, 1), -9);
  EXPECT_EQ(memory.verifyErrorMask, MIC_DATA_MASK_CONDENSER);
}

namespace {

class MicDataSet : public ka7::testing::LinkTest {};

}  // namespace

TEST_F(MicDataSet, ExportRefusesWhatItCannotRun) {
  CMicDevice dev;
  MIC_DATA d = Record(MIC_DATA_MASK_ZPOSITION), r{};
  // The null check needs no open device: -6 comes back although nothing has been opened.
  EXPECT_EQ(dev.MIC_DataSet(nullptr, &r, false), -6);
  struct {
    uint64_t mask;
    int result;
  } cases[] = {
      {MIC_DATA_MASK_ZPOSITION, -9},              // nothing open
      {KA7_USAGE_MASK(20), -5},                   // bits that name no item
      {MIC_DATA_MASK_ZPOSITION | KA7_USAGE_MASK(63), -5},
      {KA7_USAGE_MASK(57), -5},
  };
  for (const auto& c : cases) {
    // The mask is checked before the connection. Nothing is open in these rows, yet an unknown bit
    // answers -5 and only a fully known mask gets as far as -9. One unknown bit next to a valid
    // one is enough to refuse the whole call.
    d.uiDataUsageMask = c.mask;
    EXPECT_EQ(dev.MIC_DataSet(&d, &r, false), c.result) << std::hex << c.mask;
    EXPECT_EQ(dev.MIC_DataGet(&d), c.result) << std::hex << c.mask;
  }
  EXPECT_EQ(dev.MIC_DataGet(nullptr), -6);
}

TEST_F(MicDataSet, ThroughTheServerToTheStandInBody) {
  CMicDevice dev;
  int32_t count = -1;
  uint32_t* types = nullptr;
  // The list is fetched first, since the 0 passed to MIC_Open picks a device by its place in it.
  ASSERT_EQ(dev.MIC_GetDeviceList(&count, &types), 0);
  uint64_t acc = 0;
  char16_t msg[64];
  ASSERT_EQ(dev.MIC_Open(0, &acc, 64, msg, true), 0);
  ASSERT_NE(acc & ka7::Bit(0), 0u);  // the stand-in reports a Z drive

  // The stand-in accepts every command but its pages never show the move: without
  // verification the set succeeds, with it the Z error remains.
  DedicatedCommandParam p{};
  const char16_t name[] = u"SET_DATASET_VERIFY";
  // The name is copied one character at a time without its terminator; the zero after it comes
  // from the braces that cleared the structure.
  for (size_t i = 0; name[i]; ++i) p.command[i] = name[i];
  int32_t off = 0;
  // The parameter travels as the address of an int32_t turned into an integer, so the variable has
  // to stay alive until the command has returned.
  p.param = reinterpret_cast<uintptr_t>(&off);
  ASSERT_EQ(dev.MIC_DedicatedCommand(&p, nullptr), 0);
  MIC_DATA d = Record(MIC_DATA_MASK_ZPOSITION), r{};
  d.iZPOSITION = 5000, d.iZSpeed = 3;
  EXPECT_EQ(dev.MIC_DataSet(&d, &r, false), 0);
  EXPECT_EQ(r.uiDataUsageMask, MIC_DATA_MASK_ZPOSITION);

  int32_t on = 1;
  p.param = reinterpret_cast<uintptr_t>(&on);
  ASSERT_EQ(dev.MIC_DedicatedCommand(&p, nullptr), 0);
  // The same set as before, now verified: Z never shows 5000, so it fails, and the error mask
  // names the unit. The result pointer may be null when the host does not want the values back.
  EXPECT_EQ(dev.MIC_DataSet(&d, nullptr, true), -9);
  EXPECT_EQ(dev.GetVerifyErrorMask(), MIC_DATA_MASK_ZPOSITION);
  EXPECT_EQ(dev.MIC_Close(), 0);
}

// The status bytes are written by hand and decoded without a round trip, so each row ties one
// field to the bytes it comes from. Pages 1 to 3 lie in the device area, while page 4 has a record
// of its own.
TEST_F(MicDataSet, EveryItemGroupIsDecodedFromItsStatusBytes) {
  CMicDevice dev;
  int32_t count = -1;
  uint32_t* types = nullptr;
  ASSERT_EQ(dev.MIC_GetDeviceList(&count, &types), 0);
  uint64_t acc = 0;
  char16_t msg[64];
  ASSERT_EQ(dev.MIC_Open(0, &acc, 64, msg, true), 0);

  uint8_t area[kDeviceAreaSize] = {}, record[kPage4RecordSize] = {};
  uint8_t* p1 = area + kAreaPage1;
  uint8_t* p2 = area + kAreaPage2;
  uint8_t* p3 = area + kAreaPage3;
  uint8_t* p4 = record + kRecordPage4;
  // Page 1: every unit mounted; shutter channel A carries the epi kind, B the dia kind.
  for (int b : {4, 5, 6, 7, 9, 10, 12, 13, 14, 15, 16, 17, 21, 23, 24, 25, 26, 28, 30, 31, 33, 34, 37, 40, 41, 42, 43})
    p1[b] = 1;
  p1[19] = 1;
  p1[20] = 2;
  // Has to come before the decoding: it tells the device which units are mounted, and the rows
  // below expect the usage bits of those units to be set.
  dev.RefreshAccessory(p1);
  ka7::link::PutBE32(p2 + 10, static_cast<uint32_t>(-123456));
  ka7::link::PutBE32(p2 + 14, 77);
  ka7::link::PutBE32(p2 + 18, 5000);
  ka7::link::PutBE32(p2 + 22, 5001);
  ka7::link::PutBE32(p2 + 26, static_cast<uint32_t>(-6000));
  ka7::link::PutBE32(p2 + 30, 6001);
  // This value and the next one show that 2-byte fields are not all read alike: 40000 has to come
  // back as 40000, so the lamp position is unsigned, while -300 has to stay negative, so the
  // collar is signed.
  ka7::link::PutBE16(p2 + 34, 40000);
  ka7::link::PutBE16(p2 + 42, static_cast<uint16_t>(-300));
  ka7::link::PutBE32(p3 + 8, 4321);
  ka7::link::PutBE16(p3 + 12, 0x0A30);
  // The first and the last of the six TIRF positions. They are signed 2-byte values, so -64 has to
  // survive the widening to 32 bits.
  ka7::link::PutBE16(p4 + 3, static_cast<uint16_t>(-64));
  ka7::link::PutBE16(p4 + 13, 99);
  // Many of these bytes carry two items, one in each half: 0x15 is nosepiece position 5 with its
  // flag 1, and 0x52 is barrier wheel 1 at 2 and wheel 2 at 5. 0x39 holds three: the two lowest
  // bits give 1, the next two give 2 and the upper half gives 3.
  const std::pair<int, uint8_t> bytes[] = {{3, 0x15}, {4, 0x12}, {5, 0x13}, {6, 0x04}, {7, 0x52}, {8, 0x03},
                                           {9, 0x11}, {36, 1},    {40, 0x51}, {41, 0x39}, {44, 0x16}, {46, 0x63},
                                           {50, 0x12}, {51, 0x31}, {52, 0x02}};
  for (const auto& [at, v] : bytes) p2[at] = v;
  // The switches sit two to a byte, lower half first: 0x11 turns on channels 1 and 2, and 0x10
  // leaves channel 3 off and turns on channel 4. The four positions follow in one byte each.
  p4[23] = 0x11, p4[24] = 0x10, p4[25] = 10, p4[26] = 20, p4[27] = 30, p4[28] = 40;

  MIC_DATA d{};
  // 0x3FFF asks for all fourteen sub-items: 0x3F for the TIRF axes and 0x3FC0 for the LED
  // channels, the two values expected back at the end.
  ASSERT_EQ(dev.MIC_DataGet_FromStatus(kKnownDataBits, 0x3FFF, &d, area, record), 0);
  struct Row {
    int bit;
    int32_t MIC_DATA::*field;
    int32_t expected;
  } rows[] = {
      {3, &MIC_DATA::iNOSEPIECE, 5},           {34, &MIC_DATA::iNosepieceFlag, 1},
      {8, &MIC_DATA::iCONDENSER, 2},           {35, &MIC_DATA::iCondenserFlag, 1},
      {4, &MIC_DATA::iTURRET1POS, 3},          {5, &MIC_DATA::iTURRET1SHUTTER, 1},
      {6, &MIC_DATA::iTURRET2POS, 4},          {7, &MIC_DATA::iTURRET2SHUTTER, 0},
      {24, &MIC_DATA::iFILTERWHEEL_BARRIER1, 2}, {25, &MIC_DATA::iFILTERWHEEL_BARRIER2, 5},
      {9, &MIC_DATA::iLIGHTPATH, 3},           {10, &MIC_DATA::iSHUTTER_EPI, 1},
      {11, &MIC_DATA::iSHUTTER_DIA, 1},        {-1, &MIC_DATA::iSHUTTER_AUX, 0},  // no aux unit: written all the same
      {0, &MIC_DATA::iZPOSITION, -123456},     {49, &MIC_DATA::iZPosition2, 77},
      {1, &MIC_DATA::iXPOSITION, 5000},        {50, &MIC_DATA::iXPosition2, 5001},
      {2, &MIC_DATA::iYPOSITION, -6000},       {51, &MIC_DATA::iYPosition2, 6001},
      {27, &MIC_DATA::iDIA_LAMP_Pos, 40000},   {26, &MIC_DATA::iDIA_LAMP_Switch, 1},
      {28, &MIC_DATA::iEYEPIECE_TUBEBASECamPort, 1}, {29, &MIC_DATA::iEYEPIECE_TUBEBASETurret, 5},
      {31, &MIC_DATA::iMOSA_MAINBranch1, 1},   {32, &MIC_DATA::iMOSA_MAINBranch2, 2},
      {33, &MIC_DATA::iMOSA_SUBBranch, 3},     {30, &MIC_DATA::iCORRECTION_COLLAR, -300},
      {21, &MIC_DATA::iMagChanger, 2},         {36, &MIC_DATA::iPortFlag, 1},
      {41, &MIC_DATA::iBertrandLens, 1},       {15, &MIC_DATA::iFERVOLUX_SWITCH, 1},
      {14, &MIC_DATA::iFERVOLUX_SHUTTER, 1},   {13, &MIC_DATA::iFERVOLUX_POS, 6},
      {52, &MIC_DATA::iZMoveState, 2},         {22, &MIC_DATA::iZEscape, 1},
      {53, &MIC_DATA::iXMoveState, 1},         {54, &MIC_DATA::iYMoveState, 3},
      {55, &MIC_DATA::iUnitState55, 2},        {17, &MIC_DATA::iZLK_OFFSET, 4321},
      {18, &MIC_DATA::iZLK_STATUS, 0x0A30},    {16, &MIC_DATA::iZLK_SWITCH, 1},
      {19, &MIC_DATA::iZLK_DM, 1},             {42, &MIC_DATA::iTirf1XPOSITION, -64},
      {42, &MIC_DATA::iTirf3YPOSITION, 99},    {43, &MIC_DATA::iBRISA1_SWITCH, 1},
      {43, &MIC_DATA::iBRISA2_SWITCH, 1},      {43, &MIC_DATA::iBRISA3_SWITCH, 0},
      {43, &MIC_DATA::iBRISA4_SWITCH, 1},      {43, &MIC_DATA::iBRISA1_POS, 10},
      {43, &MIC_DATA::iBRISA4_POS, 40},
  };
  for (const Row& r : rows) {
    // A row with bit -1 checks the value alone, because that unit is not mounted and no usage bit
    // is promised for it.
    if (r.bit >= 0) {
      EXPECT_NE(d.uiDataUsageMask & KA7_USAGE_MASK(r.bit), 0u) << "bit " << r.bit;
    }
    EXPECT_EQ(d.*r.field, r.expected) << "bit " << r.bit;
  }
  EXPECT_EQ(d.uiTirfSubMask, 0x3Fu);
  EXPECT_EQ(d.uiBrisaSubMask, 0x3FC0u);
  EXPECT_EQ(dev.MIC_Close(), 0);
}

// While assay mode is on, the XY targets of a set stay inside the objective's area.
TEST(MicDataSetRunner, AssayModeKeepsXYInsideTheObjectivesArea) {
  struct Case {
    const char* what;
    bool assay;
    int nosepiece;
    const char16_t* code;
    uint64_t mask;
    int32_t x, y, wantX, wantY;
  } cases[] = {
      {"off: untouched", false, 3, u"OB04X01", MIC_DATA_MASK_XPOSITION, -600000, 0, -600000, 0},
      {"row 1 objective", true, 3, u"OB04X01", MIC_DATA_MASK_XPOSITION, -600000, 0, -570000, 0},
      {"row 9 objective", true, 2, u"", MIC_DATA_MASK_XPOSITION | MIC_DATA_MASK_YPOSITION, -600000, 300000, -472000,
       260500},
      {"Y alone", true, 3, u"OB04X01", MIC_DATA_MASK_YPOSITION, 0, -400000, 0, -375000},
      {"no objective reported", true, 0, u"OB04X01", MIC_DATA_MASK_XPOSITION, -600000, 0, -600000, 0},
      {"objective not in the table", true, 3, u"OB99X99", MIC_DATA_MASK_XPOSITION, -600000, 0, -600000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedBody body;
    body.assay = c.assay;
    // Counts only with the nosepiece at 3. The row with position 2 leaves it empty and gets the
    // fixed objective that the body reports for the other positions.
    body.code = c.code;
    body.state.iNOSEPIECE = c.nosepiece;
    // Both axes start at 1, which is no target in the table, so a value that matches can only have
    // come from a move that was sent. This also holds for the rows where the target passes
    // unchanged.
    body.state.iXPOSITION = 1, body.state.iYPOSITION = 1;
    DataSetMemory memory;
    DataSetRunner runner(body, memory);
    MIC_DATA d = Record(c.mask);
    d.iXPOSITION = c.x, d.iYPOSITION = c.y;
    MIC_DATA result{};
    runner.Run(d, &result, 0);
    if (c.mask & MIC_DATA_MASK_XPOSITION) {
      EXPECT_EQ(body.state.iXPOSITION, c.wantX);
    }
    if (c.mask & MIC_DATA_MASK_YPOSITION) {
      EXPECT_EQ(body.state.iYPOSITION, c.wantY);
    }
  }
}

namespace {

// A body whose epi LED keys act on its selected unit, as the illuminator's keys do.
class EpiLedBody : public ScriptedBody {
 public:
  bool unitSticks = false;  // the body never takes a unit selection
  // What the illuminator really has for each channel, apart from what its status shows. A test can
  // change a level here without a key, as if somebody else had stepped it.
  int32_t level[4] = {};
  int32_t on[4] = {};
  // Keys 1 to 4 select a unit, 5 and 6 step it down and up, 7 and 8 switch it off and on. The last
  // four name no unit and act on whichever is selected, so a key sent after a failed selection
  // would change the wrong channel. The base class goes first, so that each key is recorded and
  // refusals still count.
  int Send(const std::string& text) override {
    const int r = ScriptedBody::Send(text);
    if (r != 0 || text.rfind("23F4,", 0) != 0) return r;
    const int k = std::atoi(text.c_str() + 5);
    const int u = state.iEPI_LEDUnit - 1;
    if (k >= 1 && k <= 4) {
      if (!unitSticks) state.iEPI_LEDUnit = k;
    } else if (u >= 0 && u < 4) {
      if (k == 5) --level[u];
      if (k == 6) ++level[u];
      if (k == 7) on[u] = 0;
      if (k == 8) on[u] = 1;
      state.iEPI_LEDPos[u] = level[u];
      state.iEPI_LEDSwitch[u] = on[u];
    }
    return 0;
  }
};

constexpr uint64_t kEpiLedMounted = uint64_t{1} << 31;

}  // namespace

TEST(MicDataSetEpiLed, KeysStepAndSwitchTheSelectedUnit) {
  struct Case {
    const char* what;
    uint64_t mask;
    int unit, pos, sw;
    int startUnit, startLevel;
    Texts sent;
  } cases[] = {
      {"on at 0 steps to 1 first", MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_SWITCH, 2, 0, 1, 1, 0,
       {"23F4,2", "23F4,6", "23F4,8"}},
      {"off never steps", MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_SWITCH, 2, 0, 0, 2, 0, {"23F4,7"}},
      {"step down twice", MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS, 3, 1, 0, 3, 3, {"23F4,5", "23F4,5"}},
      {"to the position the status shows: nothing", MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS, 3, 3, 0, 3, 3,
       {}},
      {"unit 5 refused", MIC_DATA_MASK_EPILED_UNIT, 5, 0, 0, 1, 0, {}},
  };
  for (const Case& c : cases) {
    EpiLedBody body;
    body.accessories = kEpiLedMounted;
    body.state.iEPI_LEDUnit = c.startUnit;
    body.level[c.startUnit - 1] = c.startLevel;
    // Level and status have to start equal. The runner counts its steps from the status, while the
    // keys work on the level.
    body.state.iEPI_LEDPos[c.startUnit - 1] = c.startLevel;
    DataSetMemory mem;
    DataSetRunner runner(body, mem);
    MIC_DATA d = Record(c.mask);
    d.iEPI_LEDUnit = c.unit;
    // The arrays hold four channels, so the row that asks for unit 5 must not use it as an index.
    if (c.unit <= 4) {
      d.iEPI_LEDPos[c.unit - 1] = c.pos;
      d.iEPI_LEDSwitch[c.unit - 1] = c.sw;
    }
    // Calls the light part directly, without Run around it, so the list holds the illuminator's
    // keys and nothing else. Switching on at level 0 needs the step to 1 first, which explains the
    // "23F4,6" ahead of "23F4,8".
    const int r = runner.ApplyDataSetLights(d);
    EXPECT_EQ(r, c.unit == 5 ? -4 : 0) << c.what;
    EXPECT_EQ(body.sent, c.sent) << c.what;
  }
}

// Positions the library walks to one key press at a time are checked against the
// unit's range before anything is sent: an epi LED position of 100 or INT_MAX once
// meant minutes to years of steps under the library lock.
TEST(MicDataSetEpiLed, StepTargetsOutsideTheUnitsRangeAreRefusedBeforeAnythingMoves) {
  struct Case {
    const char* what;
    uint64_t mask;
    int unit, pos, fervolux;
    int result;
  } cases[] = {
      {"epi LED position 100", MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS, 2, 100, 0, -4},
      {"epi LED position INT_MAX", MIC_DATA_MASK_EPILED_POS, 2, INT32_MAX, 0, -4},
      {"epi LED position -1, every channel", MIC_DATA_MASK_EPILED_POS, 0, -1, 0, -4},
      {"epi LED position INT_MIN", MIC_DATA_MASK_EPILED_POS, 3, INT32_MIN, 0, -4},
      {"Fervolux position 8", MIC_DATA_MASK_FERVOLUX_POS, 1, 0, 8, -4},
      {"Fervolux position INT_MIN", MIC_DATA_MASK_FERVOLUX_POS, 1, 0, INT32_MIN, -4},
      {"epi LED position 7 is in range", MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS, 2, 7, 0, 0},
      {"an unrequested position is not looked at", MIC_DATA_MASK_ZPOSITION, 2, 1000, 1000, 0},
  };
  for (const Case& c : cases) {
    EpiLedBody body;
    body.accessories = kEpiLedMounted;
    body.state.iEPI_LEDUnit = 2;
    DataSetMemory mem;
    DataSetRunner runner(body, mem);
    MIC_DATA d = Record(c.mask), out{};
    d.iEPI_LEDUnit = c.unit;
    // All four positions get the value, because the row with unit 0 addresses every channel and
    // the others use just their own.
    for (int& p : d.iEPI_LEDPos) p = c.pos;
    d.iFERVOLUX_POS = c.fervolux;
    EXPECT_EQ(runner.Run(d, &out, 0), c.result) << c.what;
    if (c.result != 0) {
      EXPECT_TRUE(body.sent.empty()) << c.what;
    } else {
      // From 0, position 7 takes seven upward keys at most. The bound also covers the last row,
      // where 1000 stands in a field that the mask does not ask for and must not cause any steps.
      EXPECT_LE(body.Count("23F4,6"), 7) << c.what;
    }
  }
}

TEST(MicDataSetEpiLed, AnUnconfirmedUnitIsNeverStepped) {
  EpiLedBody body;
  body.accessories = kEpiLedMounted;
  body.unitSticks = true;
  body.state.iEPI_LEDUnit = 1;
  DataSetMemory mem;
  DataSetRunner runner(body, mem);
  MIC_DATA d = Record(MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_SWITCH | MIC_DATA_MASK_EPILED_POS);
  d.iEPI_LEDUnit = 3;
  d.iEPI_LEDSwitch[2] = 1;
  d.iEPI_LEDPos[2] = 4;
  EXPECT_EQ(runner.ApplyDataSetLights(d), kEpiUnitNotSelected);
  // Six selections, then nothing that would act on unit 1.
  EXPECT_EQ(body.Count("23F4,3"), 18);  // the unit, the switch and the step each try six times
  for (const char* key : {"23F4,5", "23F4,6", "23F4,7", "23F4,8"}) EXPECT_EQ(body.Count(key), 0) << key;
  // Index 0 is unit 1, the one still selected. Had any step or switch key been sent, it would have
  // landed there.
  EXPECT_EQ(body.level[0], 0);
  EXPECT_EQ(body.on[0], 0);
}

namespace {

// A body whose unit choice shows only on the n-th status update after the key;
// status updates come as the runner waits for them, until `updates` run out.
class SlowEpiLedBody : public EpiLedBody {
 public:
  // After showsAfter status updates the chosen unit becomes visible; `updates` is how many the
  // body will still send, and 0 makes it silent. The count is what the runner compares to notice a
  // new status.
  int showsAfter = 1;
  int updates = 1000;
  uint64_t count = 0;
  int pendingUnit = 0, sinceKey = 0;
  std::vector<int> sleeps, waits;
  int Send(const std::string& text) override {
    const int before = state.iEPI_LEDUnit;
    const int r = EpiLedBody::Send(text);
    // The base class has changed the selection at once, so it is taken back and kept as pending.
    // Pressing the key again before it shows starts the counting anew, so needless repeats would
    // delay the choice.
    if (state.iEPI_LEDUnit != before) {
      pendingUnit = state.iEPI_LEDUnit;
      state.iEPI_LEDUnit = before;
      sinceKey = 0;
    }
    return r;
  }
  void Sleep(int ms) override { sleeps.push_back(ms); }
  uint64_t StatusCount() override { return count; }
  bool WaitStatusAfter(uint64_t seen, int ms) override {
    waits.push_back(ms);
    // An update that arrived between reading the count and waiting must not be missed: if the
    // count has moved on since, the wait is over at once. With no updates left it reports a
    // time-out without really waiting, which keeps the test fast.
    if (count != seen) return true;
    if (updates <= 0) return false;
    --updates;
    ++count;
    if (pendingUnit != 0 && ++sinceKey >= showsAfter) state.iEPI_LEDUnit = pendingUnit, pendingUnit = 0;
    return true;
  }
};

}  // namespace

// The unit choice is taken as soon as a status update shows it, not after a
// fixed pause; a body that reports nothing more gets the key again after 100 ms.
TEST(MicDataSetEpiLed, AUnitChoiceIsTakenFromTheStatusUpdateThatShowsIt) {
  struct Case {
    const char* what;
    int showsAfter, updates;
    int result, keys;
  } cases[] = {
      {"shown on the first update", 1, 1000, 0, 1},
      {"shown on the third update", 3, 1000, 0, 1},
      {"no update ever: six keys, each after its wait", 1, 0, kEpiUnitNotSelected, 6},
  };
  for (const Case& c : cases) {
    SlowEpiLedBody body;
    body.accessories = kEpiLedMounted;
    body.state.iEPI_LEDUnit = 1;
    body.showsAfter = c.showsAfter;
    body.updates = c.updates;
    DataSetMemory mem;
    DataSetRunner runner(body, mem);
    MIC_DATA d = Record(MIC_DATA_MASK_EPILED_UNIT);
    d.iEPI_LEDUnit = 3;
    EXPECT_EQ(runner.ApplyDataSetLights(d), c.result) << c.what;
    EXPECT_EQ(body.Count("23F4,3"), c.keys) << c.what;
    // A pause would go through Sleep, so an empty list shows that the runner only waited for
    // status updates.
    EXPECT_TRUE(body.sleeps.empty()) << c.what;  // woken, never paused
    for (int ms : body.waits) {
      EXPECT_GT(ms, 0) << c.what;
      EXPECT_LE(ms, 100) << c.what;
    }
    if (c.result == 0) {
      // One wait for each update until the choice shows, and none after it: three waits for a unit
      // shown on the third update.
      EXPECT_EQ(static_cast<int>(body.waits.size()), c.showsAfter) << c.what;
      EXPECT_EQ(body.state.iEPI_LEDUnit, 3) << c.what;
    }
  }
}

TEST(MicDataSetEpiLed, WithoutTheIlluminatorNothingIsSent) {
  EpiLedBody body;
  body.accessories = 0;
  DataSetMemory mem;
  DataSetRunner runner(body, mem);
  // Unit 5 is refused with -4 when the illuminator is mounted. Without it the answer is 0 for this
  // one too, so the check for the illuminator comes before the one for the range.
  for (int unit : {0, 2, 5}) {
    MIC_DATA d = Record(MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_SWITCH | MIC_DATA_MASK_EPILED_POS);
    d.iEPI_LEDUnit = unit;
    d.iEPI_LEDSwitch[1] = 1;
    d.iEPI_LEDPos[1] = 3;
    EXPECT_EQ(runner.ApplyDataSetLights(d), 0) << unit;
  }
  EXPECT_TRUE(body.sent.empty());
}

namespace {

// The status as a body reports it: the selected channel's position and switch only.
class EpiLedStatusBody : public EpiLedBody {
 public:
  std::set<int> deaf;  // channels the body does not take when selected
  int Send(const std::string& text) override {
    const int k = text.rfind("23F4,", 0) == 0 ? std::atoi(text.c_str() + 5) : 0;
    if (deaf.count(k)) {
      sent.push_back(text);
      return 0;
    }
    return EpiLedBody::Send(text);
  }
  // Unselected channels read 0 whatever their level is. A runner that took its starting point
  // before selecting would count from 0 and step too far, so it has to read the status after the
  // selection.
  int Read(uint64_t mask, uint64_t sub, MIC_DATA* out) override {
    ScriptedBody::Read(mask, sub, out);
    const int u = state.iEPI_LEDUnit - 1;
    for (int k = 0; k < 4; ++k) {
      out->iEPI_LEDPos[k] = k == u ? level[k] : 0;
      out->iEPI_LEDSwitch[k] = k == u ? on[k] : 0;
    }
    return 0;
  }
};

}  // namespace

namespace {

// The channel shared with other hosts: until this host holds it, another host's data
// set may still leave its own channel selected. The hold, its waits and every key
// are recorded in order.
class SharedEpiLedBody : public EpiLedStatusBody {
 public:
  int othersLeave = 0;  // the channel selected as the hold is taken, when not 0
  bool holdFree = true;  // false: the wait for the hold runs out
  std::vector<int> waits;
  bool HoldEpiLedChannel(int ms) override {
    waits.push_back(ms);
    sent.push_back("hold");
    if (!holdFree) return false;
    // The other host's selection appears at the very moment the hold is gained. A runner that
    // noted the channel to put back before that would note the old one and put back the wrong
    // channel.
    if (othersLeave) state.iEPI_LEDUnit = othersLeave;
    return true;
  }
  void ReleaseEpiLedChannel() override { sent.push_back("release"); }
};

}  // namespace

// A data set's selections and steps hold the channel from before they read the
// channel they will put back until after they put it back, and wait for the hold
// once; without it (its wait ran out) they still do their work.
TEST(MicDataSetEpiLed, SelectionsHoldTheChannelAgainstOtherHosts) {
  enum class Op { Unit, StepEvery };
  struct Case {
    const char* what;
    Op op;
    uint64_t accessories;
    bool holdFree;
    Texts sent;
    int endUnit;
  } cases[] = {
      {"a data set's channel", Op::Unit, kEpiLedMounted, true, {"hold", "23F4,2", "release"}, 2},
      {"a data set's steps on every channel", Op::StepEvery, kEpiLedMounted, true,
       {"hold", "23F4,1", "23F4,6", "23F4,2", "23F4,6", "23F4,3", "23F4,6", "23F4,4", "23F4,6", "23F4,3", "release"},
       3},
      {"the wait ran out: the steps go on without", Op::StepEvery, kEpiLedMounted, false,
       {"hold", "23F4,6", "23F4,2", "23F4,6", "23F4,3", "23F4,6", "23F4,4", "23F4,6", "23F4,1"}, 1},
      {"without the illuminator nothing is held", Op::Unit, 0, true, {}, 1},
  };
  for (const Case& c : cases) {
    SharedEpiLedBody body;
    body.accessories = c.accessories;
    body.holdFree = c.holdFree;
    body.state.iEPI_LEDUnit = 1;
    body.othersLeave = 3;
    DataSetMemory mem;
    DataSetRunner runner(body, mem);
    MIC_DATA d = Record(c.op == Op::Unit ? MIC_DATA_MASK_EPILED_UNIT : MIC_DATA_MASK_EPILED_POS);
    d.iEPI_LEDUnit = c.op == Op::Unit ? 2 : 0;
    // Each channel starts at 0, so position 1 costs exactly one "23F4,6" per channel and the list
    // stays easy to read.
    for (int& p : d.iEPI_LEDPos) p = 1;
    EXPECT_EQ(runner.ApplyDataSetLights(d), 0) << c.what;
    EXPECT_EQ(body.sent, c.sent) << c.what;
    EXPECT_EQ(body.state.iEPI_LEDUnit, c.endUnit) << c.what;
    EXPECT_EQ(body.waits, c.sent.empty() ? std::vector<int>{} : std::vector<int>{kEpiChannelHoldWaitMs}) << c.what;
  }
}

namespace {

// The server told of the walks over the channels: "begin" and "end" among the
// keys, and the answer to a walk's begin (0: a server that cannot say).
class ToldEpiLedBody : public SharedEpiLedBody {
 public:
  // The channel that the server wants selected at the end of the walk. It is independent of what
  // this host found, so a row can tell which of the two the runner followed.
  int answer = 0;
  int BeginEpiLedWalk() override {
    sent.push_back("begin");
    return answer;
  }
  void EndEpiLedWalk() override { sent.push_back("end"); }
  void TellEpiLedChoice(int unit) override { sent.push_back("chosen " + std::to_string(unit)); }
};

}  // namespace

// Before the first channel a data set selects, the server is told that a walk
// begins, and once the walk is over that it ended: should this host end in
// between, the server selects the channel the walk found. The walk ends on the
// channel the server answers (it knows better when another host's walk, whose
// selection this one found, is under way); on the channel this host found when
// the server cannot say; on the data set's own channel when it selected one. A
// data set that selects no channel tells nothing.
TEST(MicDataSetEpiLed, AWalkOverTheChannelsIsToldToTheServer) {
  // The part shared by the rows that step all channels. Channel 1 is selected already, so its step
  // comes before "begin": the walk starts with the first selection, not with the first key.
  const Texts every = {"hold",   "23F4,6", "begin",  "23F4,2", "23F4,6", "23F4,3",
                       "23F4,6", "23F4,4", "23F4,6"};
  auto then = [&](std::initializer_list<const char*> tail) {
    Texts t = every;
    t.insert(t.end(), tail.begin(), tail.end());
    return t;
  };
  struct Case {
    const char* what;
    uint64_t mask;
    int unit;
    int answer;
    Texts sent;
    int endUnit;
  } const cases[] = {
      {"every channel stepped; the server answers the channel found", MIC_DATA_MASK_EPILED_POS, 0, 1,
       then({"23F4,1", "end", "release"}), 1},
      {"another host's walk under way: the channel the server answers", MIC_DATA_MASK_EPILED_POS, 0, 3,
       then({"23F4,3", "end", "release"}), 3},
      {"a server that cannot say: the channel found", MIC_DATA_MASK_EPILED_POS, 0, 0,
       then({"23F4,1", "end", "release"}), 1},
      {"the data set's own channel, whatever the server answers",
       MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS, 2, 3,
       {"hold", "begin", "23F4,2", "23F4,6", "end", "release"}, 2},
      {"the channel selected already: no walk told, the choice told",
       MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS, 1, 3, {"hold", "chosen 1", "23F4,6", "release"}, 1},
      {"steps of the channel selected already: nothing told", MIC_DATA_MASK_EPILED_POS, 1, 3,
       {"hold", "23F4,6", "release"}, 1},
  };
  for (const Case& c : cases) {
    ToldEpiLedBody body;
    body.accessories = kEpiLedMounted;
    body.state.iEPI_LEDUnit = 1;
    body.answer = c.answer;
    DataSetMemory mem;
    DataSetRunner runner(body, mem);
    MIC_DATA d = Record(c.mask);
    d.iEPI_LEDUnit = c.unit;
    // All four positions ask for 1, but a row that names a unit steps that unit alone and shows a
    // single "23F4,6".
    for (int& p : d.iEPI_LEDPos) p = 1;
    EXPECT_EQ(runner.ApplyDataSetLights(d), 0) << c.what;
    EXPECT_EQ(body.sent, c.sent) << c.what;
    EXPECT_EQ(body.state.iEPI_LEDUnit, c.endUnit) << c.what;
  }
}

// A data set steps a channel from where the body's status shows it once it is
// selected, whoever stepped it last (another host, the control program, the
// body's panel): not from where this host last set it.
TEST(MicDataSetEpiLed, ADataSetStepsFromWhereTheStatusShowsTheChannel) {
  struct Case {
    const char* what;
    int level, lastSetHere, target;
    Texts sent;
  } cases[] = {
      {"stepped up elsewhere", 4, 1, 5, {"23F4,3", "23F4,6"}},
      {"stepped down elsewhere", 2, 6, 4, {"23F4,3", "23F4,6", "23F4,6"}},
      {"already where it is asked to be", 5, 1, 5, {"23F4,3"}},
  };
  for (const Case& c : cases) {
    EpiLedStatusBody body;
    body.accessories = kEpiLedMounted;
    body.state.iEPI_LEDUnit = 1;
    DataSetMemory mem;
    DataSetRunner runner(body, mem);
    // This host set channel 3 once; then someone else stepped it.
    MIC_DATA d = Record(MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS);
    d.iEPI_LEDUnit = 3;
    d.iEPI_LEDPos[2] = c.lastSetHere;
    ASSERT_EQ(runner.ApplyDataSetLights(d), 0) << c.what;
    ASSERT_EQ(body.level[2], c.lastSetHere) << c.what;
    // Changes the channel behind the runner's back, without a key. In the first row the level is
    // now 4 and the target 5, so one step is right; counting from the 1 set here earlier would
    // send four.
    body.level[2] = c.level;
    // Moves the selection away from channel 3, so the runner has to select it again before its
    // status can show the new level.
    body.state.iEPI_LEDUnit = 1;
    body.sent.clear();
    d.iEPI_LEDPos[2] = c.target;
    EXPECT_EQ(runner.ApplyDataSetLights(d), 0) << c.what;
    EXPECT_EQ(body.sent, c.sent) << c.what;
    EXPECT_EQ(body.level[2], c.target) << c.what;
  }
}

namespace {

// The scripted body with objectives, setting times and a lamp delay, and every wait recorded.
class PreparedBody : public ScriptedBody {
 public:
  std::map<int, std::pair<std::u16string, double>> objectives;  // position: code, magnification
  std::map<int, std::pair<int, int>> settingTimes;              // magnification: mode, time
  int lampDelay = 0;
  std::vector<int> sleeps;

  void Sleep(int ms) override { sleeps.push_back(ms); }
  double ObjectiveMagnification(int position) override {
    auto it = objectives.find(position);
    // A position without an objective has magnification 0.
    return it == objectives.end() ? 0 : it->second.second;
  }
  bool HasSettingTimes() override { return !settingTimes.empty(); }
  bool SettingTime(int magnification, int* mode, int* timeMs) override {
    auto it = settingTimes.find(magnification);
    if (it == settingTimes.end()) return false;
    *mode = it->second.first, *timeMs = it->second.second;
    return true;
  }
  int DiaLampSwitchDelay() override { return lampDelay; }
};

}  // namespace

TEST(MicDataSetRunner, StageSettingTimeAndDiaLampDelay) {
  struct Case {
    const char* name;
    std::function<void(PreparedBody&, MIC_DATA&)> setup;
    int verify;
    // Gathered from the calls of Sleep, so the order and the number of waits count as well as
    // their length.
    std::vector<int> waits;  // the waits that are not the runner's own short pauses
  };
  const Case cases[] = {
      {"X move under a 40x objective: its time",
       [](PreparedBody& b, MIC_DATA& d) {
         // Mode 0 takes the time of the entry as it is. Mode 1 waits a fixed 100 ms whatever its
         // time says, and mode 2 does not wait.
         b.settingTimes[40] = {0, 250};
         d = Record(MIC_DATA_MASK_XPOSITION), d.iXPOSITION = 1000;
       },
       0, {250}},
      {"mode 1: 100 ms", [](PreparedBody& b, MIC_DATA& d) {
         b.settingTimes[40] = {1, 9999};
         d = Record(MIC_DATA_MASK_YPOSITION), d.iYPOSITION = 1000;
       },
       0, {100}},
      {"other mode: no wait", [](PreparedBody& b, MIC_DATA& d) {
         b.settingTimes[40] = {2, 250};
         d = Record(MIC_DATA_MASK_XPOSITION), d.iXPOSITION = 1000;
       },
       0, {}},
      {"magnification without an entry", [](PreparedBody& b, MIC_DATA& d) {
         // The lookup wants an entry for just this magnification. The 20x entry is not used in its
         // place, so no wait follows.
         b.settingTimes[20] = {0, 250};
         d = Record(MIC_DATA_MASK_XPOSITION), d.iXPOSITION = 1000;
       },
       0, {}},
      {"Z alone never waits", [](PreparedBody& b, MIC_DATA& d) {
         b.settingTimes[40] = {0, 250};
         d = Record(MIC_DATA_MASK_ZPOSITION), d.iZPOSITION = 1000;
       },
       0, {}},
      {"X already there: nothing moved", [](PreparedBody& b, MIC_DATA& d) {
         b.settingTimes[40] = {0, 250};
         // The time is for the stage to settle after a move. Nothing is sent for X here, so there
         // is nothing to wait for.
         b.state.iXPOSITION = 1000;
         d = Record(MIC_DATA_MASK_XPOSITION), d.iXPOSITION = 1000;
       },
       0, {}},
      {"dia lamp switched on: its delay", [](PreparedBody& b, MIC_DATA& d) {
         b.lampDelay = 300;
         d = Record(MIC_DATA_MASK_DIALAMP_SWITCH), d.iDIA_LAMP_Switch = 1;
       },
       1, {300}},
      {"dia lamp of layout 1: no delay", [](PreparedBody& b, MIC_DATA& d) {
         b.lampDelay = 300;
         b.lampType = 1;
         d = Record(MIC_DATA_MASK_DIALAMP_SWITCH), d.iDIA_LAMP_Switch = 1;
       },
       1, {}},
      {"dia lamp switched off: no delay", [](PreparedBody& b, MIC_DATA& d) {
         b.lampDelay = 300;
         // The lamp has to be on first, or the request to switch it off would be dropped as
         // already done and the row would show nothing about the delay.
         b.state.iDIA_LAMP_Switch = 1;
         d = Record(MIC_DATA_MASK_DIALAMP_SWITCH), d.iDIA_LAMP_Switch = 0;
       },
       1, {}},
      {"without verification: no delay", [](PreparedBody& b, MIC_DATA& d) {
         b.lampDelay = 300;
         d = Record(MIC_DATA_MASK_DIALAMP_SWITCH), d.iDIA_LAMP_Switch = 1;
       },
       0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedBody body;
    body.state.iNOSEPIECE = 3;
    // 40.7 finds the entry for 40, so the magnification is cut to a whole number; rounded, it
    // would look for 41 and find none.
    body.objectives[3] = {u"OBJ40", 40.7};
    MIC_DATA d{}, out{};
    c.setup(body, d);
    DataSetMemory memory;
    DataSetRunner runner(body, memory);
    // The result is not compared: the scripted body does not show the lamp switch, and only the
    // waits matter here.
    runner.Run(d, &out, c.verify);
    std::vector<int> waits;
    // Keeps waits of 100 ms and more, which leaves out the runner's short pauses. Times put into
    // the table above have to be at least 100 to be seen.
    for (int ms : body.sleeps)
      if (ms >= 100) waits.push_back(ms);
    EXPECT_EQ(waits, c.waits);
  }
}

TEST(MicStageSettingTime, ReadFromTheMachineSettings) {
  const ka7test::TempFolder made("ka7setting");
  ASSERT_TRUE(made.valid());
  const std::string& folder = made.path();
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because the pointer from getenv may no longer be good after the variable is
  // set anew.
  const std::string kept = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  const std::string dir = std::string(folder) + "/Orvel", file = dir + "/Registry.ini";
  ::mkdir(dir.c_str(), 0700);

  CStageSettingTime t;
  t.Load();  // no file: nothing
  EXPECT_TRUE(t.Empty());
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // when Load reads it. The first section must be ignored, or 100 would get the time 5. The second
  // is found in spite of its lower-case name, and its keys are written in mixed case too.
  std::ofstream(file) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvel\\Other]\n100_time=5\n"
                         "[hkey_local_machine\\software\\orvel\\ka7stagesettingtime]\n"
                         "100_Time=250\n100_MODE=0\n40_mode=1\n60_time=0x10\n20_time=999999\n_time=7\n"
                         "10_time=soon\n5_speed=3\nx_m=1\n";
  t.Load();
  // What the lines turn into: 0x10 is read as 16, 999999 is held to 60000, and a key with no
  // number in front counts as magnification 0. A missing mode or time is 0. "soon" is no number
  // and "speed" no known key, so 10 and 5 get no entry.
  struct Case {
    int magnification;
    bool found;
    int mode, time;
  } cases[] = {{100, true, 0, 250}, {40, true, 1, 0},     {60, true, 0, 16}, {20, true, 0, 60000},
               {0, true, 0, 7},     {10, false, 0, 0},    {5, false, 0, 0},  {4, false, 0, 0}};
  for (const Case& c : cases) {
    int mode = -1, time = -1;
    EXPECT_EQ(t.Find(c.magnification, &mode, &time), c.found) << c.magnification;
    if (c.found) {
      EXPECT_EQ(mode, c.mode) << c.magnification;
      EXPECT_EQ(time, c.time) << c.magnification;
    }
  }
  // A key that is gone later leaves what was read.
  std::remove(file.c_str());
  t.Load();
  EXPECT_FALSE(t.Empty());

  // The environment belongs to the whole process, so later tests would see the folder. A variable
  // that was not set before is removed and not left empty.
  if (old) ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

// The log's name of each usage-mask bit is the host's name of that mask, and a
// bit without a mask has none.
TEST(DataMaskNames, EachBitIsNamedAsTheHostsMask) {
// Pairs a mask with its own spelling. The # operator takes the argument as written, before any
// macro in it is expanded, so the text is the host's name even where the mask is a macro.
#define N(mask) std::pair<uint64_t, const char*>(mask, #mask)
  const std::pair<uint64_t, const char*> masks[] = {
      N(MIC_DATA_MASK_ZPOSITION),
      N(MIC_DATA_MASK_XPOSITION),
      N(MIC_DATA_MASK_YPOSITION),
      N(MIC_DATA_MASK_NOSEPIECE),
      N(MIC_DATA_MASK_TURRET1POS),
      N(MIC_DATA_MASK_TURRET1SHUTTER),
      N(MIC_DATA_MASK_TURRET2POS),
      N(MIC_DATA_MASK_TURRET2SHUTTER),
      N(MIC_DATA_MASK_CONDENSER),
      N(MIC_DATA_MASK_LIGHTPATH),
      N(MIC_DATA_MASK_SHUTTER_EPI),
      N(MIC_DATA_MASK_SHUTTER_DIA),
      N(MIC_DATA_MASK_SHUTTER_AUX),
      N(MIC_DATA_MASK_FERVOLUX_POS),
      N(MIC_DATA_MASK_FERVOLUX_SHUTTER),
      N(MIC_DATA_MASK_FERVOLUX_SWITCH),
      N(MIC_DATA_MASK_ZLK_SWITCH),
      N(MIC_DATA_MASK_ZLK_OFFSET),
      N(MIC_DATA_MASK_ZLK_STATUS),
      N(MIC_DATA_MASK_ZLK_DM),
      N(MIC_DATA_MASK_MAG_CHANGER),
      N(MIC_DATA_MASK_ZESCAPE),
      N(MIC_DATA_MASK_FILTERWHEEL_BARRIER1),
      N(MIC_DATA_MASK_FILTERWHEEL_BARRIER2),
      N(MIC_DATA_MASK_DIALAMP_SWITCH),
      N(MIC_DATA_MASK_DIALAMP_POS),
      N(MIC_DATA_MASK_EYEPIECE_TUBEBASE_CAMPORT),
      N(MIC_DATA_MASK_EYEPIECE_TUBEBASE_TURRET),
      N(MIC_DATA_MASK_CORRECTION_COLLAR),
      N(MIC_DATA_MASK_MOSA_MAIN_BRANCH1),
      N(MIC_DATA_MASK_MOSA_MAIN_BRANCH2),
      N(MIC_DATA_MASK_MOSA_SUB_BRANCH),
      N(MIC_DATA_MASK_NOSEPIECE_FLAG),
      N(MIC_DATA_MASK_CONDENSER_FLAG),
      N(MIC_DATA_MASK_PORT_FLAG),
      N(MIC_DATA_MASK_ANALYZER_POS),
      N(MIC_DATA_MASK_EPILED_UNIT),
      N(MIC_DATA_MASK_EPILED_POS),
      N(MIC_DATA_MASK_EPILED_SWITCH),
      N(MIC_DATA_MASK_BERTRAND_LENS),
      N(MIC_DATA_MASK_TIRF),
      N(MIC_DATA_MASK_BRISA),
      N(MIC_DATA_MASK_CAMERA),
      N(MIC_DATA_MASK_ZPOSITION2),
      N(MIC_DATA_MASK_XPOSITION2),
      N(MIC_DATA_MASK_YPOSITION2),
      N(MIC_DATA_MASK_ZMOVE_STATE),
      N(MIC_DATA_MASK_XMOVE_STATE),
      N(MIC_DATA_MASK_YMOVE_STATE),
      N(MIC_DATA_MASK_UNIT_STATE55),
      N(MIC_DATA_MASK_PWSS_SWITCH),
      N(MIC_DATA_MASK_PWSA_SWITCH),
  };
#undef N
  std::set<int> named;
  for (const auto& [mask, name] : masks) {
    // Finds the one bit equal to the mask. A mask of several bits or none matches nowhere and ends
    // at 64, which the assertion reports. The limit is tested first, because a shift by 64 is
    // undefined.
    int bit = 0;
    while (bit < 64 && mask != (uint64_t{1} << bit)) ++bit;
    ASSERT_LT(bit, 64) << name;
    EXPECT_STREQ(ka7::driver::DataMaskName(bit), name);
    named.insert(bit);
  }
  // The other direction: a name given to a bit that has no mask in the list above fails here, so a
  // new mask has to be added to the list together with its name.
  for (int bit = 0; bit < 64; ++bit) {
    if (!named.count(bit)) {
      EXPECT_EQ(ka7::driver::DataMaskName(bit), nullptr) << bit;
    }
  }
  // 64 is the first number past the mask's bits and is answered with null like an unnamed bit.
  EXPECT_EQ(ka7::driver::DataMaskName(64), nullptr);
}
