// Answers of the body into the link's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "LinkFakes.h"
#include "MaskBit.h"
#include "MicProtocol.h"
#include "RecordMerge.h"
#include "RecordValueLists.h"
#include "Utilities.h"

using namespace linktest;

namespace {

using ka7::Bit;

class ResponseTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLinkShell(); }
  void TearDown() override { ResetLinkShell(); }

  void Parse(uint16_t code, const std::vector<uint8_t>& args) {
    const auto a = AnswerFrame(code, args);
    p.LoadAnswerFrame(a.data());
    p.ParseResponse();
  }
  std::vector<uint8_t> Text(const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t)); }

  MicProtocol p;
};

TEST_F(ResponseTest, FirmwareVersionFlags) {
  struct Case {
    const char* version;
    int flags[7];  // V1.10 V1.20 V1.21 V1.50 V1.80 V2.10 V2.20
  };
  const Case cases[] = {
      {"V1.09", {0, 0, 0, 0, 0, 0, 0}}, {"V1.10", {1, 0, 0, 0, 0, 0, 0}}, {"V1.15", {1, 0, 0, 0, 0, 0, 0}},
      {"V1.21", {1, 1, 1, 0, 0, 0, 0}}, {"V1.80", {1, 1, 1, 1, 1, 0, 0}}, {"V2.20", {1, 1, 1, 1, 1, 1, 1}},
      // By number, not by text: "V1.9" is older than "V1.10", "V10.00" newer than "V2.20".
      {"V1.9", {0, 0, 0, 0, 0, 0, 0}}, {"V10.00", {1, 1, 1, 1, 1, 1, 1}}, {"", {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    MicProtocol q;
    const auto a = AnswerFrame(0x0800, Text(c.version));
    q.LoadAnswerFrame(a.data());
    q.ParseResponse();
    const uint8_t got[7] = {q.bHigherV110, q.bHigherV120, q.bHigherV121, q.bHigherV150,
                            q.bHigherV180, q.bHigherV210, q.bHigherV220};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], c.flags[i]) << c.version << " flag " << i;
    EXPECT_EQ(q.sDedicated.sBodyInfo.sVersion, QString::fromLatin1(c.version));
    EXPECT_EQ(q.sDedicatedUpdate.uiDedicatedUsageMask, Bit(17));
    EXPECT_EQ(q.sDedicated.uiDedicatedUsageMask, q.MakeDedicatedUsageMask(q.AccessoryMask));
  }
}

TEST_F(ResponseTest, VersionNumbersByOrder) {
  Parse(0x0810, Words({0x0102}));
  Parse(0x0810, Words({0x0304}));
  Parse(0x0810, Words({0x0506}));
  EXPECT_EQ(p.sDedicated.sBodyInfo.iInfoValue[0], 0x0102);
  EXPECT_EQ(p.sDedicated.sBodyInfo.iInfoValue[1], 0x0304);
  EXPECT_EQ(p.iVersionAnswerIndex, 2u);
  EXPECT_TRUE(p.sDedicatedUpdate.uiDedicatedUsageMask & Bit(17));
}

TEST_F(ResponseTest, NetworkAnswers) {
  Parse(0x5800, Words({192, 168, 0, 7}));
  Parse(0x5820, Words({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  Parse(0xE830, Text("PDB12PDB"));
  EXPECT_EQ(p.sDedicated.sBodyInfo.sIPv4Address, QStringLiteral("192.168.0.7"));
  const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(p.sDedicated.sBodyInfo.sMACAddress, MacBytesToText(mac));
  EXPECT_FALSE(p.sDedicated.sBodyInfo.sMACAddress.isEmpty());
  EXPECT_EQ(p.sDedicated.sBodyInfo.sInfoText[1], QStringLiteral("12"));
}

TEST_F(ResponseTest, RegistersNamesAndPassword) {
  LogCapture log;
  // A long system name: record 100, then record 99.
  Parse(0x1800, Concat({Register(100, "ABCDEFGH"), Register(99, "IJ")}));
  EXPECT_EQ(p.sDedicated.sSystemName, QStringLiteral("ABCDEFGHIJ"));
  EXPECT_TRUE(p.sDedicatedUpdate.uiDedicatedUsageMask & QMC_DEDICATED_MASK_SYSTEM_NAME);

  // Record 0 stops the answer.
  Parse(0x1800, Concat({Register(12, "NP-A", 3), Register(0, ""), Register(13, "NP-B")}));
  EXPECT_EQ(p.sDedicated.sPartCodeTable[11].sPartCode, QStringLiteral("NP-A"));
  EXPECT_EQ(p.sDedicated.sPartCodeTable[11].iPartKind, 0);  // the record's first byte
  EXPECT_EQ(p.sDedicated.sPartCodeTable[12].sPartCode, QString());
  EXPECT_TRUE(p.sDedicated.uiDedicatedUsageMask & Bit(18));

  // Barrier-wheel sides: "left" anywhere, and a text naming none.
  Parse(0x1800, Concat({Register(96, "BA1left"), Register(97, "BA2none")}));
  EXPECT_EQ(p.sDedicated.iBarrier1Type, 1);
  EXPECT_EQ(p.sDedicated.iBarrier2Type, 0);

  // Crop rectangle and incubator.
  Parse(0x1800, Concat({Register(82, "00100020"), Register(83, "06400480"), Register(90, "1")}));
  EXPECT_EQ(p.sDedicated.rCrop, QRect(10, 20, 640, 480));
  EXPECT_EQ(p.sDedicated.iSetLast, 1);
  EXPECT_TRUE(p.sDedicatedUpdate.uiDedicatedUsageMask2 & Bit(8));

  // The password is stored but never written to the log.
  Parse(0x1800, Register(98, "s3cret"));
  EXPECT_EQ(p.sDedicated.sPassword, QStringLiteral("s3cret"));
  EXPECT_TRUE(p.sDedicatedUpdate.uiDedicatedUsageMask & QMC_DEDICATED_MASK_PASSWORD);
  for (const QString& line : log.lines) EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
}

TEST_F(ResponseTest, DedicatedValuesAndIndexes) {
  Parse(0x0A04, Longs({5}));
  EXPECT_EQ(p.sDedicated.iSet0204, 5);
  EXPECT_EQ(p.sDedicatedUpdate.iSet0204, 5);
  Parse(0x0B04, Longs({2, 7}));
  EXPECT_EQ(p.sDedicated.iSet0304[1], 7);
  Parse(0x0B04, Longs({5, 9}));  // index outside 1..4
  EXPECT_EQ(p.sDedicated.iSet0304[3], 0);
  Parse(0x6900, Longs({1, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(p.sDedicated.sSlot[0].bFlag[2], 0);  // long 3 goes to the fourth flag
  EXPECT_EQ(p.sDedicated.sSlot[0].bFlag[3], 1);
  Parse(0x1A1C, Longs({2100, 1050, 0, 4000, 21, -5}));
  EXPECT_EQ(p.sDedicated.iSet121C[0], 100);
  EXPECT_EQ(p.sDedicated.iSet121C[1], 50);
  EXPECT_EQ(p.sDedicated.iSet121C[3], 100);
  EXPECT_EQ(p.sDedicated.iSet121C[4], 1);
  EXPECT_EQ(p.sDedicated.iSet121C[5], 0);
  Parse(0x680C, Longs({1}));
  EXPECT_EQ(p.sDedicated.iSet600C, 1);
  EXPECT_TRUE(p.sDedicatedUpdate.uiDedicatedUsageMask2 & Bit(7));
  const uint64_t before = p.sDedicatedUpdate.uiDedicatedUsageMask;
  Parse(0x1A00, Longs({3, 4}));
  EXPECT_EQ(p.sDedicated.iSet1200[1], 4);
  EXPECT_EQ(p.sDedicatedUpdate.uiDedicatedUsageMask, before);
  // Stored positions: unset Y turns a kind of 0 into 2.
  Parse(0x1C14, Longs({10, 20, 30, 40, -999999, 1, 2, 3}));
  EXPECT_EQ(p.sDedicated.sStoredPos[0].iPosKind, 2);
  EXPECT_EQ(p.sDedicated.sStoredPos[1].iX, 20);
  EXPECT_EQ(p.sDedicated.sStoredPos[1].iY, 1);
}

TEST_F(ResponseTest, PositionNamesAndBlanks) {
  // The body's answer: its full name (30 characters) and its short one (10).
  auto named = [&](int n, const char* full, const char* shortName) {
    std::vector<uint8_t> args = Longs({n});
    args.resize(44, ' ');
    for (size_t i = 0; full[i]; ++i) args[4 + i] = uint8_t(full[i]);
    for (size_t i = 0; shortName[i]; ++i) args[34 + i] = uint8_t(shortName[i]);
    return args;
  };
  // Light path, blank names: {position, body model, byte 38 bit 0, name}.
  struct Case {
    int position;
    int model;
    int bit;
    const char* name;
  };
  const Case cases[] = {{1, 0, 0, "E100"}, {2, 0, 0, "R100"}, {3, 0, 0, "L80"}, {3, 0, 1, "B100"},
                        {3, 1, 0, "AUX"},  {4, 1, 0, "L100"}, {5, 0, 0, "-----"}};
  for (const Case& c : cases) {
    g_iBodyModel = c.model;
    p.StatusPage[0][38] = uint8_t(c.bit);
    Parse(0x1918, named(c.position, "   ", "  "));
    const QmcPositionName& e = p.sMetaData.sPositionName[kNameLightPath][c.position - 1];
    EXPECT_EQ(e.sName, QString::fromLatin1(c.name)) << c.position << " " << c.model << " " << c.bit;
    EXPECT_EQ(e.sDescription, e.sName);
  }
  g_iBodyModel = 0;
  Parse(0x1904, named(2, "", ""));
  EXPECT_EQ(p.sMetaData.sPositionName[kNameCondenser][1].sName, QStringLiteral("-----"));
  Parse(0x1908, named(1, "", ""));
  EXPECT_EQ(p.sMetaData.sPositionName[kNameTurret1][0].sDescription, QStringLiteral("-----:-----:-----"));
  Parse(0x191C, named(1, "X", "Y"));
  EXPECT_EQ(p.sMetaData.sPositionName[kNameExPhase][0].sName, QStringLiteral("OPEN"));
  Parse(0x191C, named(2, "", "PH2"));
  EXPECT_EQ(p.sMetaData.sPositionName[kNameExPhase][1].sName, QStringLiteral("PH2"));
  Parse(0x191C, named(3, "PH3 ring", ""));
  EXPECT_EQ(p.sMetaData.sPositionName[kNameExPhase][2].sName, QStringLiteral("PH3 ring")) << "only a full name";
  Parse(0x1904, named(9, "NINE", ""));  // outside 1..8
  EXPECT_EQ(p.sMetaDataUpdate.uiMetaDataUsageMask, Bit(7) | Bit(3) | Bit(1) | Bit(8));

  // The short name is the position's name, the full one its description, as
  // the set commands send them: a barrier filter position sent as "OPEN" with
  // the description "Empty" reads back as "OPEN".
  QmcMetaData sent;
  sent.sPositionName[kNameBarrier1][0] = QmcPositionName{QStringLiteral("OPEN"), QStringLiteral("OPEN")};
  sent.sPositionName[kNameTurret1][2] =
      QmcPositionName{QStringLiteral("GFP-S"), QStringLiteral("EX470-495:DM505:BA510-550")};
  sent.uiMetaDataUsageMask = Bit(5) | Bit(1);
  const QStringList texts = p.MetaDataSetTexts(sent);
  ASSERT_TRUE(texts.contains(QStringLiteral("1110,1,Empty,OPEN"))) << texts.join(" ").toStdString();
  Parse(0x1910, named(1, "Empty", "OPEN"));
  EXPECT_EQ(p.sMetaData.sPositionName[kNameBarrier1][0].sName, QStringLiteral("OPEN"));
  EXPECT_EQ(p.sMetaData.sPositionName[kNameBarrier1][0].sDescription, QStringLiteral("Empty"));
  Parse(0x1908, named(3, "EX470-495:DM505:BA510-550", "GFP-S"));
  EXPECT_EQ(p.sMetaData.sPositionName[kNameTurret1][2].sName, QStringLiteral("GFP-S"));
  EXPECT_EQ(p.sMetaData.sPositionName[kNameTurret1][2].sDescription, QStringLiteral("EX470-495:DM505:BA510-550"));
}

TEST_F(ResponseTest, StoredModes) {
  Parse(0x4A03, Text("Phase 40x"));
  EXPECT_EQ(p.sMode.sEntry[2].sName, QStringLiteral("Phase 40x"));
  EXPECT_EQ(p.bModeUpdated, 1);
  // Values of entry 3: nosepiece 4, lamp raw 1050, Brisa switches 0b0101.
  std::vector<uint8_t> args = {128, 0, 0, 0, 4, 181, 0, 0, 0x04, 0x1A, 224, 0, 0, 0, 5, 0};
  Parse(0x4A13, args);
  const QmcModeEntry& e = p.sMode.sEntry[2];
  EXPECT_EQ(e.iNosepiece, 4);
  EXPECT_EQ(e.iDIALampPos, 50);
  EXPECT_EQ(e.iBrisaSwitch[0], 1);
  EXPECT_EQ(e.iBrisaSwitch[1], 0);
  EXPECT_EQ(e.uiDataUsageMask, Bit(3) | Bit(27) | Bit(43));
  // Items not used by entry 3.
  Parse(0x4903, {128, 0, 160, 0, 224, 0, 0, 0});
  EXPECT_EQ(p.sMode.sEntry[2].iNosepiece, 0);
  EXPECT_EQ(p.sMode.sEntry[2].iBrisaSwitch[0], -1);
  // 4911 is no mode answer.
  p.bModeUpdated = 0;
  Parse(0x4911, {128, 0});
  EXPECT_EQ(p.bModeUpdated, 0);
}

TEST_F(ResponseTest, ChangeTables) {
  std::vector<uint8_t> table(40, 0);
  auto send = [&](int number) {
    std::vector<uint8_t> args = Longs({number});
    args.insert(args.end(), table.begin(), table.end());
    Parse(0x0C00, args);
  };
  table[0] = 1;
  send(1);  // the first table after a reset is only stored
  EXPECT_EQ(p.sMetaDataRequery.uiMetaDataUsageMask, 0u);
  EXPECT_EQ(p.ChangeTable[0][0], 1);
  std::vector<uint8_t> t2(40, 0);
  table = t2;
  send(2);
  table[9] = 1;  // mode entry 1 (the second)
  table[33] = 2;
  send(2);
  EXPECT_EQ(p.sModeRequery.sEntry[1].uiDataUsageMask & Bit(60), Bit(60));
  EXPECT_EQ(p.sModeRequery.sEntry[0].uiDataUsageMask, 0u);
  EXPECT_EQ(p.sDedicatedRequery.uiDedicatedUsageMask, 0x8000000000000000ull);

  // Table 1 byte 19 depends on the firmware; byte 15 is not compared.
  table.assign(40, 0);
  table[0] = 1;
  send(1);
  p.sDedicatedRequery.uiDedicatedUsageMask = 0;
  p.bHigherV120 = 1;
  table[19] = 1;
  table[15] = 1;
  table[14] = 1;
  send(1);
  EXPECT_EQ(p.sDedicatedRequery.uiDedicatedUsageMask,
            0x1000000000060ull | 0xA000000000000ull | 0xF00080000040000ull);
  EXPECT_EQ(p.sDedicatedRequery.uiDedicatedUsageMask2, 0x100u);
  send(3);  // no such table
  EXPECT_EQ(p.ChangeTable[0][19], 1);
}

TEST_F(ResponseTest, ObjectiveFromBody) {
  std::vector<uint8_t> args = Longs({2});
  const char part[] = "OBJ12345";
  args.insert(args.end(), part, part + 8);
  for (int v : {400, 950, 3}) args.insert(args.end(), {uint8_t(v >> 8), uint8_t(v)});
  const char series[] = "UPLSAPO Lmbd  ";
  args.insert(args.end(), series, series + 14);
  for (const char* t : {"0.18", "W   ", "Oil "}) args.insert(args.end(), t, t + 4);
  args.insert(args.end(), {0, 2});
  Parse(0x1900, args);
  const QmcObjective& o = p.sMetaData.sObjective[1];
  EXPECT_EQ(o.sPartCode, QStringLiteral("OBJ12345"));
  EXPECT_DOUBLE_EQ(o.dMagnification, 40.0);
  EXPECT_DOUBLE_EQ(o.dNA, 0.95);
  EXPECT_DOUBLE_EQ(o.dWD, 0.18);
  EXPECT_EQ(o.sSeries, QStringLiteral("UPLSAPO ") + QChar(0x03BB));
  EXPECT_EQ(o.iKind, 2);
  EXPECT_TRUE(p.sMetaDataUpdate.uiMetaDataUsageMask & Bit(0));
}

// An objective of a catalogue code read from the body: the fields the body
// holds are the body's where they differ from the catalogue's entry as the
// body keeps it, else the catalogue's in full; the display text and the
// working-distance class, which the body does not hold, are the catalogue's
// while magnification, NA and series are.
TEST_F(ResponseTest, AnObjectiveOfACatalogueCodeIsReadAsTheBodyHoldsIt) {
  QmcObjective k;
  k.sPartCode = QStringLiteral("CAT20000");
  k.sSeries = QStringLiteral("PlanFluor");
  k.sImmersion = QStringLiteral("Dry");
  k.sWorkingType = QStringLiteral("LWD");
  k.sDisplay = QStringLiteral("PlanFluor$20x/0.5");
  k.dMagnification = 20;
  k.dNA = 0.5;
  k.dWD = 2.1;
  k.iZlkStatus = 2;
  k.uiFlags = 0xF;
  k.sPhaseRing = QStringLiteral("Ph1");
  k.sExPhase = QStringLiteral("20x");
  k.sDICType = QStringLiteral("N2");
  k.sDICPrism = QStringLiteral("DP20");
  k.sDICPrism2 = QStringLiteral("DP20HRX1");  // longer than the body keeps
  k.iClass = 2;
  auto text = [](std::vector<uint8_t>& to, const char* t, size_t width) {
    const size_t n = std::min(std::strlen(t), width);
    to.insert(to.end(), t, t + n);
    to.insert(to.end(), width - n, 0);
  };
  struct Body {
    int magnification10 = 200, na1000 = 500, zlk = 2;
    const char* feature = "";
    const char* exPhase = "20x";
    int objectiveClass = 2;
  };
  struct Case {
    const char* what;
    Body body;
    std::function<void(QmcObjective&)> expect;  // from the catalogue's entry
  };
  const Case cases[] = {
      {"as the catalogue holds it", Body{}, [](QmcObjective&) {}},
      {"another NA", Body{200, 550},
       [](QmcObjective& o) {
         o.dNA = 0.55;
         o.sDisplay.clear();
         o.sWorkingType.clear();
       }},
      {"another magnification", Body{400},
       [](QmcObjective& o) {
         o.dMagnification = 40;
         o.sDisplay.clear();
         o.sWorkingType.clear();
       }},
      {"another ZLK status and lens feature", Body{200, 500, 1, "FL"},
       [](QmcObjective& o) {
         o.iZlkStatus = 1;
         o.sType = QStringLiteral("FL");
       }},
      {"another optics record", Body{200, 500, 2, "", "", 0},
       [](QmcObjective& o) {
         o.sExPhase.clear();
         o.iClass = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.sMetaData.sCatalogue.sObjectives = {QmcObjective{}, k};
    p.sMetaData.sObjective[2].Clear();
    std::vector<uint8_t> data = Longs({3});
    text(data, "CAT20000", 8);
    data = Concat({data, Words({c.body.magnification10, c.body.na1000, c.body.zlk})});
    text(data, "PlanFluor", 14);
    for (const char* t : {"2.10", c.body.feature, "Dry"}) text(data, t, 4);
    data = Concat({data, Words({1})});
    Parse(0x1900, data);
    std::vector<uint8_t> optics = Longs({3});
    optics.push_back(0);
    optics = Concat({optics, Words({0xF})});
    for (const auto& [t, width] :
         {std::pair{"Ph1", 7}, {c.body.exPhase, 4}, {"N2", 2}, {"DP20", 5}, {"", 2}, {"DP20HRX", 7}})
      text(optics, t, size_t(width));
    optics.push_back(uint8_t(c.body.objectiveClass));
    text(optics, "", 3);
    Parse(0x1938, optics);
    QmcObjective expected = k;
    c.expect(expected);
    EXPECT_EQ(WriteQmcObjective(p.sMetaData.sObjective[2]), WriteQmcObjective(expected));
  }
}

// The answers of a body whose six objectives a host wrote (codes the
// catalogue does not list), read into the link's record; a change of some of
// them marked against that record: only the positions that changed are
// written, each with every field as the body held it but those changed.
TEST_F(ResponseTest, ObjectivesReadFromTheBodyAreWrittenBackOnlyWhereTheyChanged) {
  auto text = [](std::vector<uint8_t>& to, const char* t, size_t width) {
    const size_t n = std::min(std::strlen(t), width);
    to.insert(to.end(), t, t + n);
    to.insert(to.end(), width - n, 0);
  };
  for (int n = 1; n <= 6; ++n) {
    std::vector<uint8_t> data = Longs({n});
    text(data, QStringLiteral("HOST000%1").arg(n).toLatin1().constData(), 8);
    data = Concat({data, Words({100 * n, 250 + 100 * n, 2})});  // magnification, NA, ZLK status
    text(data, "PlanFluor", 14);
    for (const char* t : {"2.15", "FL", "Dry"}) text(data, t, 4);
    data = Concat({data, Words({1})});
    Parse(0x1900, data);
    std::vector<uint8_t> optics = Longs({n});
    optics.push_back(1);  // manual collar
    optics = Concat({optics, Words({0x10F})});
    for (const auto& [t, width] : {std::pair{"Ph1", 7}, {"40x", 4}, {"N1", 2}, {"DP10", 5}, {"NR", 2}, {"DP10HR", 7}})
      text(optics, t, size_t(width));
    optics.push_back(2);
    text(optics, "10x", 3);
    Parse(0x1938, optics);
  }
  const QmcMetaData held = p.sMetaData;
  // As the body holds them: ZLK status 2, the lens feature and the immersion,
  // and the whole optics record.
  const QString heldFirst = QStringLiteral("PlanFluor,2.15,FL,Dry,1");
  const QString heldSecond = QStringLiteral("1,271,Ph1,40x,N1,DP10,NR,DP10HR,2,10x");

  struct Case {
    const char* what;
    std::function<void(QmcMetaData&)> edit;
    QStringList sent;
  };
  const Case cases[] = {
      {"objective 1 replaced",
       [](QmcMetaData& m) {
         QmcObjective& o = m.sObjective[0];
         o.Clear();
         o.sPartCode = QStringLiteral("NEW10400");
         o.dMagnification = 4;
         o.dNA = 0.13;
         o.sImmersion = QStringLiteral("Dry");
       },
       {QStringLiteral("1100,1,NEW10400,40,130,1,,0.10,,Dry,1"), QStringLiteral("1138,1,0,0,,,,,,,0,"),
        QStringLiteral("0104,0")}},
      {"objective 3 made unusable with the focus-holding unit",
       [](QmcMetaData& m) { m.sObjective[2].iZlkStatus = 1; },
       {QStringLiteral("1100,3,HOST0003,300,550,1,") + heldFirst, QStringLiteral("1138,3,") + heldSecond,
        QStringLiteral("0104,0")}},
      {"objectives 2 and 6 cleared",
       [](QmcMetaData& m) {
         m.sObjective[1].Clear();
         m.sObjective[5].Clear();
       },
       {QStringLiteral("1100,2,,10,100,1,,0.10,,,1"), QStringLiteral("1138,2,0,0,,,,,,,0,"),
        QStringLiteral("1100,6,,10,100,1,,0.10,,,1"), QStringLiteral("1138,6,0,0,,,,,,,0,"),
        QStringLiteral("0104,0")}},
      // The body keeps neither the display text nor the working-distance class.
      {"objective 5's display text and working-distance class",
       [](QmcMetaData& m) {
         m.sObjective[4].sDisplay = QStringLiteral("Mine");
         m.sObjective[4].sWorkingType = QStringLiteral("LWD");
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QmcMetaData change = held;
    change.uiMetaDataUsageMask = Bit(KA7_META_BIT_OBJECTIVES);
    c.edit(change);
    MarkPositionsTheBodyWouldChange(held, change);
    EXPECT_EQ(p.MetaDataSetTexts(change).join(QLatin1String(" / ")).toStdString(),
              c.sent.join(QLatin1String(" / ")).toStdString());
  }
}

}  // namespace
