// The protocol object: construction, usage masks, frame checks, epi-module
// lookups and the metadata master file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include "AppConfig.h"
#include "Ka7UsageBits.h"
#include "LinkTestUtil.h"
#include "MaskBit.h"
#include "MicProtocol.h"
#include "ObservationModes.h"
#include "ProcessFlags.h"

using namespace linktest;

namespace {

using ka7::Bit;

// Folds the bit numbers into one mask by OR, so their order and any repeats do not matter and an
// empty list gives 0. Bits({5, 6}) is 0x60. The expected masks below are written this way so they
// can be compared whole.
uint64_t Bits(std::initializer_list<int> bits) {
  uint64_t m = 0;
  for (int b : bits) m |= Bit(b);
  return m;
}

// The mask builders read process-wide globals as well as the MicProtocol object, so each test
// starts from the default execution type, connected, with body model 0. TearDown puts these three
// back so that a test that switches to assist camera, offline or another model does not change the
// tests after it. The client id is set but not put back.
class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_appConfig.clientId = kClientId;
    ExecType = kExecDefault;
    g_bOffline = false;
    g_iBodyModel = 0;
  }
  void TearDown() override {
    ExecType = kExecDefault;
    g_bOffline = false;
    g_iBodyModel = 0;
  }
};

TEST_F(ProtocolTest, ConstructionAndReset) {
  MicProtocol p;
  EXPECT_EQ(p.AccessoryMask, 0u);
  EXPECT_EQ(p.sMetaData.uiMetaDataUsageMask, ~uint64_t(0));
  EXPECT_EQ(p.sData.uiDataUsageMask, ~uint64_t(0));
  EXPECT_EQ(p.sDedicated.uiDedicatedUsageMask, ~uint64_t(0));
  EXPECT_EQ(p.bFirstChangeTable, 1);
  EXPECT_EQ(p.iVersionAnswerIndex, 0u);
  // The OR is 0 only if all seven firmware flags are clear, so one comparison covers them, though
  // a failure does not say which flag was set.
  EXPECT_EQ(p.bHigherV110 | p.bHigherV120 | p.bHigherV121 | p.bHigherV150 | p.bHigherV180 | p.bHigherV210 |
                p.bHigherV220,
            0);

  // Each field gets a value a new object would not hold, so the reset has something to undo.
  // bFirstChangeTable goes the other way from the rest: it is lowered here and must come back as
  // 1.
  p.StatusPage[2][5] = 17;
  p.ChangeTable[1][39] = 4;
  p.bFirstChangeTable = 0;
  p.bRequery0104[15] = 1;
  p.bHigherV110 = 1;
  p.ResetStatusCopies();
  EXPECT_EQ(p.StatusPage[2][5], 0);
  EXPECT_EQ(p.ChangeTable[1][39], 0);
  EXPECT_EQ(p.bFirstChangeTable, 1);
  EXPECT_EQ(p.bRequery0104[15], 0);
  EXPECT_EQ(p.bHigherV110, 1);  // firmware flags are the parsers' affair
}

TEST_F(ProtocolTest, DataUsageMask) {
  MicProtocol p;
  // Bit 48 depends on the body model, not on a unit: models 0 and 1 give it with no accessory at
  // all, model 2 does not. That is why the Z stage is checked under model 2, where its four bits
  // stand alone.
  EXPECT_EQ(p.MakeDataUsageMask(0), Bit(48));
  g_iBodyModel = 2;
  EXPECT_EQ(p.MakeDataUsageMask(0), 0u);
  EXPECT_EQ(p.MakeDataUsageMask(ACC_ZSTAGE), Bits({0, 22, 49, 52}));
  g_iBodyModel = 1;
  struct Case {
    uint64_t accessory;
    uint64_t bits;
  };
  // The rows hold only what the units themselves bring; the loop adds bit 48 because the model is
  // 1 by then. The row with 0 names units that add nothing to this mask. The last row pins the
  // four turret and shutter units together, so it does not say which of them brings which bit.
  const Case cases[] = {
      {ACC_XYSTAGE, Bits({1, 2, 50, 51, 53, 54})},
      {ACC_NOSEPIECE, Bits({3, 34})},
      {ACC_ZLK, Bits({16, 17, 18, 19})},
      {ACC_FERVOLUX, Bits({13, 14, 15})},
      {ACC_ANALYZER_SLOT, Bits({36})},
      {ACC_EPI_LED, Bits({38, 39, 40})},
      {ACC_BERTRAND_LENS, Bits({41})},
      {ACC_BRISA, Bits({42, 43})},
      {ACC_JOY | ACC_DIC_PRISM | ACC_EXTENSION_BOX, 0},
      {ACC_TURRET1 | ACC_TURRET_SHUTTER1 | ACC_TURRET2 | ACC_TURRET_SHUTTER2, Bits({4, 5, 6, 7})},
  };
  for (const Case& c : cases) EXPECT_EQ(p.MakeDataUsageMask(c.accessory), c.bits | Bit(48)) << c.accessory;
}

// One table of the bits each unit brings serves the link's data mask and the
// observation modes' mask. The analyzer slot is bit 36 of the program's data
// record in both (bit 37 is the driver library's analyzer and names no field
// of the record), and no unit gives a mode a bit the link does not keep.
TEST_F(ProtocolTest, TheLinkAndTheModesTakeTheUnitsBitsFromOneTable) {
  MicProtocol p;
  g_iBodyModel = 2;  // no camera bit: the units' own bits only
  // The same variable is passed in every round of the loop below without being cleared. The checks
  // therefore also need the function to write the mask afresh: if it added to the old value, bit
  // 36 from this first call would stay and fail the rounds whose units do not bring it.
  uint64_t mode = 0;
  AccessoryToDataUsageMask(mode, ACC_ANALYZER_SLOT);
  EXPECT_EQ(mode, Bit(KA7_QMC_BIT_ANALYZER));
  EXPECT_EQ(p.MakeDataUsageMask(ACC_ANALYZER_SLOT), Bit(KA7_QMC_BIT_ANALYZER));
  // Even with every accessory bit set, bit 37 must stay out of the link's mask.
  EXPECT_EQ(p.MakeDataUsageMask(~0ull) & Bit(KA7_MIC_BIT_ANALYZER_POS), 0u);
  for (int n = 0; n < 64; ++n) {
    SCOPED_TRACE(n);
    // The DIC prism's bit comes with the nosepiece in the data record.
    const uint64_t units = Bit(n) | (Bit(n) == ACC_DIC_PRISM ? ACC_NOSEPIECE : 0);
    AccessoryToDataUsageMask(mode, units);
    // What remains after the AND are bits the mode has and the link lacks. The check runs one way:
    // the link may keep more than a mode uses, but not less. Walking all 64 positions also covers
    // accessory bits that name no unit.
    EXPECT_EQ(mode & ~p.MakeDataUsageMask(units), 0u);
  }
}

TEST_F(ProtocolTest, MetaDataUsageMask) {
  MicProtocol p;
  // 0x280F is bits 0 to 3, 11 and 13, the part that comes without any accessory. The units below
  // add to it.
  EXPECT_EQ(p.MakeMetaDataUsageMask(0), 0x280Fu);
  EXPECT_EQ(p.MakeMetaDataUsageMask(ACC_BRISA), 0x280Fu | Bit(34));
  EXPECT_EQ(p.MakeMetaDataUsageMask(ACC_XYSTAGE), 0x280Fu | Bits({28, 29, 32, 33}));
  EXPECT_EQ(p.MakeMetaDataUsageMask(ACC_ZSTAGE | ACC_EPI_LED | ACC_OPTZOOM), 0x280Fu | Bits({30, 34, 14, 12}));
  // In assist camera mode even the base bits go, and what is left here are the two barrier bits.
  ExecType = kExecAssistCamera;
  EXPECT_EQ(p.MakeMetaDataUsageMask(0), 0u);
  EXPECT_EQ(p.MakeMetaDataUsageMask(ACC_BARRIER1 | ACC_BARRIER2), Bits({5, 6}));
}

TEST_F(ProtocolTest, DedicatedUsageMasksInAssistCameraMode) {
  MicProtocol p;
  // The firmware flags are raised and every accessory is passed, so the short masks below come
  // from the execution type and not from an old firmware or an absent unit.
  p.bHigherV110 = p.bHigherV150 = p.bHigherV210 = 1;
  ExecType = kExecAssistCamera;
  EXPECT_EQ(p.MakeDedicatedUsageMask(~uint64_t(0)), Bits({58, 59}));
  EXPECT_EQ(p.MakeDedicatedUsageMask2(~uint64_t(0)), 0u);
}

TEST_F(ProtocolTest, DedicatedUsageMaskOfAConnectedModel1Body) {
  MicProtocol p;
  g_iBodyModel = 1;
  // The Z stage and the nosepiece add nothing on this model: the same base comes back further down
  // for no accessory at all, then with bit 46 from the raised firmware flags.
  const uint64_t base = Bits({0, 1, 2, 9, 10, 12, 13, 17, 18, 34, 56, 57, 58, 59});
  EXPECT_EQ(p.MakeDedicatedUsageMask(ACC_ZSTAGE | ACC_NOSEPIECE), base);
  EXPECT_EQ(p.MakeDedicatedUsageMask(ACC_DIA_LAMP), base | Bits({19, 52}));
  p.bHigherV110 = 1;
  p.bHigherV180 = 1;
  EXPECT_EQ(p.MakeDedicatedUsageMask(0), base | Bit(46));
  // Offline the body is described in full.
  g_bOffline = true;
  // Bits 63 and 3 are both outside the connected mask just compared, so with the same accessories
  // and flags it is the offline switch that brings them.
  EXPECT_TRUE(p.MakeDedicatedUsageMask(0) & Bit(63));
  EXPECT_TRUE(p.MakeDedicatedUsageMask(0) & Bit(3));
}

TEST_F(ProtocolTest, DedicatedUsageMaskOfAModel0Body) {
  MicProtocol p;
  p.bHigherV110 = p.bHigherV120 = p.bHigherV121 = 1;
  // These three bytes are read by their low two bits, and two of them carry a higher bit that must
  // not count: 0x06 is binary 110, which gives 2, and 0x04 is binary 100, which gives 0. Taking
  // the whole byte would give turret 2 a shutter.
  p.StatusPage[0][39] = 0x06;  // low bits 2: no bit 7
  p.StatusPage[0][19] = 0x01;  // turret-1 slot has a shutter
  p.StatusPage[0][20] = 0x04;  // low bits 0: turret 2 has none
  const uint64_t acc = ACC_NOSEPIECE | ACC_ZSTAGE | ACC_XYSTAGE | ACC_CONDENSER | ACC_TURRET1 | ACC_TURRET_SHUTTER1 |
                       ACC_BARRIER1;
  // The groups share no bit and the mask is compared whole, so a bit too many fails as surely as
  // one too few. Bits 4, 7 and 44 are left out on purpose: 7 by the status byte above, 4 and 44
  // because they appear in the second half.
  const uint64_t expected =
      Bits({0, 1, 2, 9, 10, 12, 13, 17, 18, 34, 56, 57, 58, 59}) | Bit(46) | Bits({3, 5, 6, 8, 11, 14, 15, 16, 45}) |
      Bit(20) | Bits({22, 23, 35, 36, 37, 53, 54, 26, 27, 30, 28, 29, 47}) | Bits({24, 25, 31, 32, 33}) | Bit(38) |
      Bits({39, 41, 55}) | Bit(43) | Bits({48, 49, 50, 62}) | Bit(51) | Bits({60, 61});
  EXPECT_EQ(p.MakeDedicatedUsageMask(acc), expected);

  // Older firmware and a manual nosepiece.
  p.bHigherV110 = p.bHigherV120 = p.bHigherV121 = 0;
  // The firmware flags and the control mode change before the mask is built again, so the checks
  // that follow show their joint effect and do not tell which change moved which bit.
  p.sMetaData.iControlMode[kCtlNosepiece] = 2;
  const uint64_t older = p.MakeDedicatedUsageMask(acc);
  EXPECT_TRUE(older & Bit(4));
  EXPECT_TRUE(older & Bit(44));
  // The AND must be 0, so not one of these ten bits may remain. All ten were in the full mask
  // above.
  EXPECT_FALSE(older & (Bits({22, 23, 26, 46, 47, 48, 51, 60, 61, 62})));
}

TEST_F(ProtocolTest, SecondDedicatedUsageMask) {
  MicProtocol p;
  // Bit 8 is in every mask of this test, whatever the model, firmware or units.
  EXPECT_EQ(p.MakeDedicatedUsageMask2(0), Bit(8));
  EXPECT_EQ(p.MakeDedicatedUsageMask2(ACC_BRISA), Bits({1, 2, 8}));
  p.bHigherV150 = 1;
  EXPECT_EQ(p.MakeDedicatedUsageMask2(0), Bits({3, 4, 5, 6, 8}));
  // bHigherV150 is still raised here, so the loss of bits 3 to 6 shows that they depend on the
  // body model as well as on the firmware.
  g_iBodyModel = 1;
  EXPECT_EQ(p.MakeDedicatedUsageMask2(0), Bit(8));
  p.bHigherV210 = 1;
  EXPECT_EQ(p.MakeDedicatedUsageMask2(ACC_NOSEPIECE), Bits({7, 8}));
  // Bit 7 needs the nosepiece and a control mode other than 0. The line above got it without
  // setting the mode, so a new object starts with a mode that is not 0.
  p.sMetaData.iControlMode[kCtlNosepiece] = 0;
  EXPECT_EQ(p.MakeDedicatedUsageMask2(ACC_NOSEPIECE), Bit(8));
}

TEST_F(ProtocolTest, AnswerChecks) {
  MicProtocol p;
  Queue q;
  ASSERT_EQ(p.MakeDataStateRequest(q.All()), 1);
  // The answer is made from the request's own wire bytes, so its code agrees with the command just
  // built. Byte 1 carries the verdict: 0xA0 acknowledges, and 0xE3 refuses with the number 3 in
  // its low bits.
  std::vector<uint8_t> answer = Wire(q.Slot(0));
  answer[1] = 0xA0;
  p.LoadAnswerFrame(answer.data());
  EXPECT_TRUE(p.IsAcknowledged());
  EXPECT_TRUE(p.AnswerMatchesCommand());
  answer[1] = 0xE3;  // refused, refusal number 3
  // Byte 3 is the low half of the big-endian code in bytes 2 and 3. The code becomes 0x0201, which
  // no longer matches the command sent.
  answer[3] = 0x01;
  p.LoadAnswerFrame(answer.data());
  EXPECT_FALSE(p.IsAcknowledged());
  EXPECT_FALSE(p.AnswerMatchesCommand());
  // A queued frame becomes the send frame; a null source changes nothing.
  p.LoadSendFrame(answer.data());
  EXPECT_EQ(p.SendFrame.GetCode(), 0x0201);
  p.LoadSendFrame(nullptr);
  EXPECT_EQ(p.SendFrame.GetCode(), 0x0201);
}

TEST_F(ProtocolTest, EpiModuleLookups) {
  struct Case {
    const char* code;
    const char* name;
    bool fluorescence;
    bool tirf;
  };
  // The name and the kind are separate answers. HILO has a name of its own but counts as TIRF,
  // while BF and DF have names and belong to neither kind. The last rows pin exact matching: a
  // lower-case code, an empty one and one a character short all get the dashes.
  const Case cases[] = {
      {"EFM20110", "FL", true, false},     {"EFM20160", "FL-HC", true, false},
      {"ETM20210", "TIRF", false, true},   {"ETM20240", "HILO", false, true},
      {"EBM20310", "BF", false, false},    {"EDM20320", "DF", false, false},
      {"efm20110", "-----", false, false}, {"", "-----", false, false},
      {"EFM2011", "-----", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MicProtocol::EpiModuleName(QLatin1String(c.code)), QLatin1String(c.name)) << c.code;
    EXPECT_EQ(MicProtocol::IsEpiModuleOfKind(QLatin1String(c.code), 0), c.fluorescence) << c.code;
    EXPECT_EQ(MicProtocol::IsEpiModuleOfKind(QLatin1String(c.code), 1), c.tirf) << c.code;
    EXPECT_FALSE(MicProtocol::IsEpiModuleOfKind(QLatin1String(c.code), 2)) << c.code;
  }
}

// ---- the metadata master file ----

QString ShippedFileCopy(QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("MicData.ini"));
  // QFile::copy refuses to overwrite, so an earlier copy has to go first.
  QFile::remove(path);
  // The helper returns a value, which rules out ASSERT here; after a failed copy the path is still
  // returned and the test goes on. The directory is deleted with the caller's QTemporaryDir, so
  // that object must outlive the use of the path.
  EXPECT_TRUE(QFile::copy(QStringLiteral(":/Microscope/MicData.ini"), path));
  return path;
}

// Puts the given key lines under a [MetaData] header; the body brings its own CRLF endings. The
// QFile closes when it goes out of scope, so the text is on disk before the caller reads it. A
// second call with the same directory replaces the file.
QString WriteIni(QTemporaryDir& dir, const QString& body) {
  const QString path = dir.filePath(QStringLiteral("test.ini"));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write((QStringLiteral(";; test\r\n\r\n[MetaData]\r\n") + body).toUtf8());
  return path;
}

TEST_F(ProtocolTest, ShippedMasterFileLoadsEveryObjective) {
  QTemporaryDir dir;
  MicProtocol p;
  // Marks the seventh entry so that a reader going past the sixth would be noticed, whether it
  // filled the entry or cleared it.
  p.sMetaData.sObjective[6].sPartCode = QStringLiteral("KEEP7");
  p.ReadMicDataIni(ShippedFileCopy(dir));
  const QmcMetaData& m = p.sMetaData;
  for (int i = 0; i < 6; ++i) {
    const QmcObjective& o = m.sObjective[i];
    EXPECT_EQ(o.sPartCode.size(), 8) << i;
    EXPECT_GT(o.dMagnification, 1.0) << i;
    EXPECT_GT(o.dNA, 0.05) << i;
    EXPECT_EQ(o.iKind, 1) << i;
    EXPECT_EQ(o.iClass, 0) << i;  // no dark-field module: none is marked for dark field
  }
  EXPECT_EQ(m.sObjective[6].sPartCode, QStringLiteral("KEEP7"));  // entries 7 and 8 are not read
  // The 10x objective as its commands show it.
  const QmcObjective& o2 = m.sObjective[1];
  EXPECT_EQ(o2.sPartCode, QStringLiteral("PFL10100"));
  EXPECT_EQ(o2.dMagnification, 10.0);
  EXPECT_EQ(o2.dNA, 0.30);
  EXPECT_EQ(o2.dWD, 16.0);
  EXPECT_EQ(o2.uiFlags, 0xFu);
  EXPECT_EQ(o2.sPhaseRing, QStringLiteral("Ph1"));
  EXPECT_EQ(o2.sDICType, QStringLiteral("N1"));
  EXPECT_EQ(m.sObjective[3].iCollar, 1);
  EXPECT_EQ(m.sObjective[4].sImmersion, QStringLiteral("Oil"));
  EXPECT_EQ(m.sObjective[4].iZlkStatus, 2);

  EXPECT_EQ(m.sPositionName[kNameTurret1][0].sName, QStringLiteral("OPEN"));
  EXPECT_EQ(m.sPositionName[kNameTurret1][0].sDescription, QStringLiteral("-----:-----:-----"));
  EXPECT_EQ(m.sPositionName[kNameTurret2][0].sName, QStringLiteral("OPEN"));
  for (int list : {kNameCondenser, kNameBarrier1, kNameBarrier2, kNameExPhase})
    EXPECT_EQ(m.sPositionName[list][0].sName, QStringLiteral("OPEN")) << list;
  EXPECT_FALSE(m.sPositionName[kNameTurret1][5].sDescription.isEmpty());
  EXPECT_FALSE(m.sPositionName[kNameCondenser][6].sName.isEmpty());
  EXPECT_FALSE(m.sPositionName[kNameLightPath][3].sName.isEmpty());
  EXPECT_FALSE(m.sPositionName[kNameMosa1][0].sName.isEmpty());
  EXPECT_TRUE(m.sPositionName[kNameMosa1][1].sName.isEmpty());
  EXPECT_FALSE(m.sPositionName[kNameDICPrism][5].sName.isEmpty());
  EXPECT_EQ(m.sPositionName[kNameZoom][1].sName, QStringLiteral("2x"));
  EXPECT_FALSE(m.sPositionName[kNameDSC][7].sName.isEmpty());
  EXPECT_EQ(m.iLedWavelength[0], 455);
  EXPECT_EQ(m.iLedWavelength[1], 505);
  EXPECT_EQ(m.iLedWavelength[2], 590);
  EXPECT_EQ(m.iLedWavelength[3], 625);

  const QmcCatalogue& s = m.sCatalogue;
  // ASSERT, because the checks below index into this list and would run past the end of a shorter
  // one.
  ASSERT_EQ(s.sObjectives.size(), 250);
  EXPECT_EQ(s.sNames[QmcCatalogue::kCondensers].size(), 23);
  EXPECT_EQ(s.sNames[QmcCatalogue::kFilterCubes].size(), 47);
  EXPECT_EQ(s.sNames[QmcCatalogue::kExFilters].size(), 82);
  EXPECT_EQ(s.sNames[QmcCatalogue::kBarrierFilters].size(), 87);
  EXPECT_EQ(s.sNames[QmcCatalogue::kDichroicMirrors].size(), 37);
  EXPECT_EQ(s.sNames[QmcCatalogue::kExPhaseRings].size(), 7);
  // Entry 1 is the blank one, every other objective a full line.
  EXPECT_TRUE(s.sObjectives[0].sPartCode.isEmpty());
  EXPECT_EQ(s.sObjectives[0].dMagnification, 0.0);
  for (int i = 1; i < s.sObjectives.size(); ++i) {
    EXPECT_EQ(s.sObjectives[i].sPartCode.size(), 8) << i;
    EXPECT_GT(s.sObjectives[i].dMagnification, 0.0) << i;
  }
  bool lambda = false;
  // The Greek lambda comes through only if the file's bytes are decoded in the right encoding; a
  // wrong one would turn it into other characters.
  for (const QmcObjective& o : s.sObjectives) lambda = lambda || o.sSeries.contains(QChar(0x03BB));
  EXPECT_TRUE(lambda);
  for (int list = 0; list < QmcCatalogue::kNameListCount; ++list) {
    const QList<QmcPositionName>& names = s.sNames[list];
    // The catalogue lists open with a line of dashes and have OPEN second, whereas the position
    // lists above that hold OPEN have it first. An index into one is therefore not an index into
    // the other.
    EXPECT_EQ(names[0].sName, QStringLiteral("-----")) << list;
    EXPECT_EQ(names[0].sDescription,
              list == QmcCatalogue::kFilterCubes ? QStringLiteral("-----:-----:-----") : QStringLiteral("-----"))
        << list;
    EXPECT_EQ(names[1].sName, QStringLiteral("OPEN")) << list;
    for (const QmcPositionName& n : names) EXPECT_FALSE(n.sName.isEmpty()) << list;
  }
  const QmcCatalogue& c = m.sCustomCatalogue;
  EXPECT_EQ(c.sObjectives.size(), 10);
  EXPECT_EQ(c.sNames[QmcCatalogue::kFilterCubes].size(), 10);
  EXPECT_EQ(c.sNames[QmcCatalogue::kCondensers].size(), 10);
  EXPECT_EQ(c.sNames[QmcCatalogue::kBarrierFilters].size(), 10);
  EXPECT_EQ(c.sNames[QmcCatalogue::kExFilters].size(), 0);
  EXPECT_EQ(c.sNames[QmcCatalogue::kDichroicMirrors].size(), 0);
  EXPECT_EQ(c.sNames[QmcCatalogue::kExPhaseRings].size(), 0);
  // The tenth entry exists though it is empty: the size of a custom list does not depend on its
  // entries being filled in.
  EXPECT_TRUE(c.sObjectives[9].sPartCode.isEmpty());
}

TEST_F(ProtocolTest, ShippedMasterFileLayout) {
  QFile f(QStringLiteral(":/Microscope/MicData.ini"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray all = f.readAll();
  EXPECT_TRUE(all.startsWith(";;"));
  // Every CRLF contains one LF, so equal counts mean that no line ends in a bare LF.
  EXPECT_EQ(all.count("\r\n"), all.count('\n'));  // CRLF throughout
  EXPECT_EQ(all.count("["), 1);
  EXPECT_TRUE(all.contains("\r\n\r\n[MetaData]\r\n"));
  int objectiveLines = 0;
  // Splitting at LF leaves the CR on the end of each line, which does not disturb the comma count.
  // Twenty commas make 21 values, the number an objective must have to be taken; the entry rules
  // test below shows that 20 are refused.
  for (const QByteArray& line : all.split('\n')) {
    if (!line.startsWith("OBJ_") && !line.startsWith("S_OBJ") && !line.startsWith("C_OBJ")) continue;
    if (line.contains("_NUM=")) continue;
    EXPECT_EQ(line.count(','), 20) << line.constData();
    ++objectiveLines;
  }
  // Six mounted objectives and the 250 of the catalogue. A custom C_OBJ line with values would be
  // counted too and raise the total.
  EXPECT_EQ(objectiveLines, 6 + 250);
}

TEST_F(ProtocolTest, MasterFileEntryRules) {
  QTemporaryDir dir;
  MicProtocol p;
  // Both fields get a value beforehand to tell keeping from clearing: when its key is absent, a
  // wavelength keeps what it had and a position name is emptied.
  p.sMetaData.iLedWavelength[1] = 470;
  p.sMetaData.sPositionName[kNameCondenser][6].sName = QStringLiteral("stale");
  // Nineteen commas, so the twentieth value is the empty one after the last comma. Adding ",1" or
  // ",2" gives the 21 values a full line needs. The twelfth value, 4, is the one that arrives in
  // uiFlags.
  const QString twenty = QStringLiteral("OBJ10001,S,Dry,,,S,10,0.3,16,1,,4,,,,,,,1,");  // 20 values
  // The counts and the lines disagree on purpose. S_OBJ_NUM promises three entries with one line
  // present, S_FL_NUM says 0 although S_FL1 exists, and C_CON_NUM promises two with one line
  // present.
  const QString path = WriteIni(dir, QStringLiteral("OBJ_1=") + twenty + QStringLiteral(",1\r\n") +
                                         QStringLiteral("OBJ_2=") + twenty + QStringLiteral("\r\n") +
                                         QStringLiteral("OBJ_3=single\r\n") +
                                         QStringLiteral("CON_1=OPEN,OPEN\r\nCON_2=Ph1\r\n") +
                                         QStringLiteral("EPI_1=385\r\nEPI_3=x\r\n") +
                                         QStringLiteral("S_OBJ_NUM=3\r\nS_OBJ2=") + twenty + QStringLiteral(",2\r\n") +
                                         QStringLiteral("S_FL_NUM=0\r\nS_FL1=OPEN,x\r\n") +
                                         QStringLiteral("S_DM_NUM=5000000\r\n") +
                                         QStringLiteral("C_CON_NUM=2\r\nC_CON1=Ph2,Ph2\r\n"));
  // The capture must exist before the read, or the message about the refused count would be gone
  // by the time it is looked for.
  LogCapture log;
  p.ReadMicDataIni(path);
  const QmcMetaData& m = p.sMetaData;
  EXPECT_EQ(m.sObjective[0].sPartCode, QStringLiteral("OBJ10001"));  // 21 values: taken
  EXPECT_EQ(m.sObjective[0].uiFlags, 4u);
  EXPECT_TRUE(m.sObjective[1].sPartCode.isEmpty());  // 20 values: cleared
  // Compared with a newly built objective, so the rule is a return to the defaults, whatever those
  // are.
  EXPECT_EQ(m.sObjective[1].dMagnification, QmcObjective{}.dMagnification);
  EXPECT_TRUE(m.sObjective[2].sPartCode.isEmpty());  // not a list
  EXPECT_EQ(m.sPositionName[kNameCondenser][0].sName, QStringLiteral("OPEN"));
  EXPECT_TRUE(m.sPositionName[kNameCondenser][1].sName.isEmpty());  // one value
  EXPECT_TRUE(m.sPositionName[kNameCondenser][6].sName.isEmpty());  // missing key
  EXPECT_EQ(m.iLedWavelength[0], 385);
  EXPECT_EQ(m.iLedWavelength[1], 470);  // missing: kept
  EXPECT_EQ(m.iLedWavelength[2], 0);    // malformed: kept (it was 0)
  ASSERT_EQ(m.sCatalogue.sObjectives.size(), 3);
  EXPECT_TRUE(m.sCatalogue.sObjectives[0].sPartCode.isEmpty());  // more count than lines
  // Index 1 is S_OBJ2, since the keys count from 1. Its kind is the 21st value, the 2 added to the
  // line above.
  EXPECT_EQ(m.sCatalogue.sObjectives[1].iKind, 2);
  // The count decides: with S_FL_NUM at 0 the S_FL1 line is passed over. The condensers end up
  // empty for another reason, as the file gives no S_CON_NUM.
  EXPECT_EQ(m.sCatalogue.sNames[QmcCatalogue::kFilterCubes].size(), 0);
  EXPECT_EQ(m.sCatalogue.sNames[QmcCatalogue::kCondensers].size(), 0);
  // An absurd count is refused rather than allocated.
  EXPECT_EQ(m.sCatalogue.sNames[QmcCatalogue::kDichroicMirrors].size(), 0);
  EXPECT_TRUE(log.Contains(QStringLiteral("S_DM_NUM")));
  ASSERT_EQ(m.sCustomCatalogue.sNames[QmcCatalogue::kCondensers].size(), 2);
  EXPECT_EQ(m.sCustomCatalogue.sNames[QmcCatalogue::kCondensers][0].sName, QStringLiteral("Ph2"));
  EXPECT_EQ(m.sCustomCatalogue.sObjectives.size(), 0);
}

TEST_F(ProtocolTest, MissingMasterFileClearsEntries) {
  MicProtocol p;
  p.sMetaData.sObjective[0].sPartCode = QStringLiteral("OLD");
  p.sMetaData.sCatalogue.SetObjectiveCount(4);
  p.sMetaData.iLedWavelength[0] = 455;
  // A file that cannot be found acts like one with every key absent: entries and catalogue are
  // emptied, and the wavelength is kept.
  p.ReadMicDataIni(QStringLiteral("/nonexistent/MicData.ini"));
  EXPECT_TRUE(p.sMetaData.sObjective[0].sPartCode.isEmpty());
  EXPECT_EQ(p.sMetaData.sCatalogue.sObjectives.size(), 0);
  EXPECT_EQ(p.sMetaData.iLedWavelength[0], 455);
}

}  // namespace
