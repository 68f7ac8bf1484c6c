// The body records and stored positions in the settings file.
#include "../../base/tests/SettingsFixture.h"
#include "Ka7UsageBits.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "QmcRecords.h"
#include "ProcessFlags.h"
#include "RecordSettings.h"
#include "RecordShapes.h"
#include "Settings.h"

namespace {

// Every global these operations touch, restored after each test.
class RecordSettingsBase : public ::testing::Test {
 protected:
  // The copies are taken before the assertion because googletest still runs TearDown after a fatal
  // failure in SetUp, and TearDown writes them back. ExecType and IniEdited are set to the
  // combination in which SaveMemory writes the positions; under kExecDefault, or with IniEdited
  // true, it writes none.
  void SetUp() override {
    savedDedicated_ = g_sDedicated;
    savedMemory_ = g_listMemoryXYZ;
    savedExec_ = ExecType;
    ExecType = kExecUnlimited;
    IniEdited = false;
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("ka7control.ini"));
  }
  // IniEdited has no saved copy: it goes back to false, the value SetUp also starts from.
  void TearDown() override {
    g_sDedicated = savedDedicated_;
    g_listMemoryXYZ = savedMemory_;
    ExecType = savedExec_;
    IniEdited = false;
  }
  // A settings file as another program version or a user left it.
  void WriteIni(const QByteArray& text) { WriteBytes(path_, text); }
  // Each number comes with its separator in front, so the result can be appended to a list already
  // begun: Numbers(3) gives ", 1, 2, 3". A caller that needs a whole list cuts the first two
  // characters with mid(2).
  static QByteArray Numbers(int count, int first = 1) {
    QByteArray out;
    for (int i = 0; i < count; ++i) out += ", " + QByteArray::number(first + i);
    return out;
  }

  // Googletest builds a new fixture object for each test, so each one starts in an empty
  // directory, which QTemporaryDir removes when the object is destroyed.
  QTemporaryDir dir_;
  QString path_;

 private:
  QmcDedicated savedDedicated_;
  QList<MemoryXYZ> savedMemory_;
  int32_t savedExec_ = 0;
};

class ListSettingsMicData : public RecordSettingsBase {};
class ListSettingsMemory : public RecordSettingsBase {};

// Private means that the owner can read and write and that no group or other bit is set. One
// leftover bit, such as ReadGroup, is enough for false.
bool PrivateToUser(const QString& path) {
  const QFileDevice::Permissions p = QFile::permissions(path);
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther;
  return (p & QFileDevice::ReadOwner) && (p & QFileDevice::WriteOwner) && !(p & others);
}

// Fills places in the fixed tables and in the catalogue, whose length varies, so that a round trip
// has to carry both. The version 10 test relies on the exact counts of six objectives and ten
// catalogue objectives: the list positions it removes are worked out from them.
QmcMetaData MetaWithCatalogue() {
  QmcMetaData m;
  for (int i = 0; i < 6; ++i) {
    m.sObjective[i].sPartCode = QStringLiteral("OBJ1000%1").arg(i);
    m.sObjective[i].dMagnification = 4.0 * (i + 1);
  }
  m.sPositionName[kNameCondenser][6] = {QStringLiteral("DF"), QStringLiteral("Dark field")};
  m.iLedWavelength[1] = 470;
  // The count comes first because the loop below indexes ten entries, which must exist by then.
  // The same holds for the phase ring name.
  m.sCustomCatalogue.SetObjectiveCount(10);
  for (int i = 0; i < 10; ++i) m.sCustomCatalogue.sObjectives[i].sPartCode = QStringLiteral("CUS%1").arg(i);
  m.sCustomCatalogue.SetNameCount(QmcCatalogue::kExPhaseRings, 1);
  m.sCustomCatalogue.sNames[QmcCatalogue::kExPhaseRings][0].sName = QStringLiteral("Ph40");
  return m;
}

}  // namespace

// ---- DATA group ----

TEST_F(ListSettingsMicData, EveryRecordRoundTripsThroughTheFile) {
  QmcData data;
  data.iZPos = 12345;
  data.iBrisaSwitch[3] = 1;
  data.iYReference = -7;
  const QmcMetaData meta = MetaWithCatalogue();
  QmcDedicated dedicated;
  dedicated.iSet0310[7] = 204;
  dedicated.sPartCodeTable[44] = {QStringLiteral("ABC12345"), 2};
  dedicated.sStoredPos[2].iX = 55;
  dedicated.iSetLast = 1;
  QmcModeData modes;
  InitQmcModeData(modes);
  modes.sEntry[3].sName = QStringLiteral("DIC 40x");
  modes.sEntry[3].uiDataUsageMask = KA7_USAGE_MASK(KA7_QMC_BIT_MODE_NAME) | KA7_USAGE_MASK(KA7_DATA_BIT_DIC_PRISM);
  modes.uiDataUsageMask = 0xF;

  SaveMicData(path_, data, meta, dedicated, modes);
  // The saver stamps the version of the list layout. The loader goes by it: 11 is read as it
  // stands, 10 is upgraded first, and 0 and 8 are refused.
  EXPECT_EQ(QSettings(path_, QSettings::IniFormat).value(QStringLiteral("DATA/VERSION")).toInt(), 11);

  QmcData d;
  QmcMetaData m = ShapedLike(meta);
  QmcDedicated x;
  QmcModeData md;
  ASSERT_TRUE(LoadMicData(path_, d, m, x, md));
  // Records are compared through the lists their writers produce, which covers every value in
  // those lists without naming the fields one by one.
  EXPECT_EQ(WriteQmcData(d), WriteQmcData(data));
  EXPECT_EQ(WriteQmcMetaData(m), WriteQmcMetaData(meta));
  EXPECT_EQ(WriteQmcDedicated(x), WriteQmcDedicated(dedicated));
  EXPECT_EQ(WriteQmcModeData(md), WriteQmcModeData(modes));
  // Checked against the literal as well, so this one value does not depend on the writer used for
  // both sides above.
  EXPECT_EQ(md.sEntry[3].sName, QStringLiteral("DIC 40x"));
}

TEST_F(ListSettingsMicData, AbsentRecordsAreSkippedAndOldVersionsRefused) {
  QmcModeData modes;
  InitQmcModeData(modes);
  modes.sEntry[0].sName = QStringLiteral("kept");
  // A null pointer leaves that record out of the file, so DATA/MODE is the one list written here.
  SaveMicData(path_, nullptr, nullptr, nullptr, &modes);
  QSettings raw(path_, QSettings::IniFormat);
  EXPECT_FALSE(raw.contains(QStringLiteral("DATA/DATA")));
  EXPECT_TRUE(raw.contains(QStringLiteral("DATA/MODE")));

  QmcData d;
  d.iZPos = 42;
  QmcModeData md;
  EXPECT_FALSE(LoadMicData(path_, &d, nullptr, nullptr, nullptr));  // no DATA/DATA
  // One list found is enough for success. The missing DATA/DATA leaves d as it was, which the 42
  // set beforehand shows.
  EXPECT_TRUE(LoadMicData(path_, &d, nullptr, nullptr, &md));
  EXPECT_EQ(d.iZPos, 42);
  EXPECT_EQ(md.sEntry[0].sName, QStringLiteral("kept"));

  for (int version : {0, 8}) {
    raw.setValue(QStringLiteral("DATA/VERSION"), version);
    // setValue alone may stay in memory; sync brings the changed version into the file before the
    // loader opens it.
    raw.sync();
    QmcModeData untouched;
    InitQmcModeData(untouched);
    EXPECT_FALSE(LoadMicData(path_, nullptr, nullptr, nullptr, &untouched)) << version;
    // The file still holds "kept" for this entry. Finding the default "MD1." shows that a refused
    // version changes nothing in the target.
    EXPECT_EQ(untouched.sEntry[0].sName, QStringLiteral("MD1."));
  }
  EXPECT_FALSE(LoadMicData(dir_.filePath(QStringLiteral("missing.ini")), &d, nullptr, nullptr, &md));
}

TEST_F(ListSettingsMicData, VersionTenListsAreUpgradedBeforeReading) {
  QmcMetaData meta = MetaWithCatalogue();
  QmcDedicated dedicated;
  // The values removed from the old lists below cannot come from the file. The comparison at the
  // end therefore holds only if the upgrade fills those places with what this record has in them;
  // a change here must agree with the upgrade's own fill values.
  dedicated.iSet0230 = 2;
  dedicated.iSet0234 = 0;
  dedicated.iSet0238 = 0;
  dedicated.iSet023C = 0;
  dedicated.iSet131C = 1;
  dedicated.iSet0300 = 0;
  dedicated.iSet1310 = 77;
  // What version 10 wrote: no objective kinds, four and one body settings fewer.
  QVariantList oldMeta = WriteQmcMetaData(meta);
  // The positions count in the full version 11 list, so they run from high to low: removing a low
  // one first would shift those behind it. The six nosepiece objectives lie 21 values apart (20,
  // 41, up to 125) and the ten catalogue ones 22 apart (268 up to 466), sixteen kinds in all.
  for (int pos : {466, 444, 422, 400, 378, 356, 334, 312, 290, 268, 125, 104, 83, 62, 41, 20})
    oldMeta.removeAt(pos);
  QVariantList oldDedicated = WriteQmcDedicated(dedicated);
  // Position 106 goes first, while it still counts in the full list. The loop then removes at 19
  // four times; as the rest moves up each time, this takes the original values 19 to 22.
  oldDedicated.removeAt(106);
  for (int i = 0; i < 4; ++i) oldDedicated.removeAt(19);
  {
    // The braces end the life of s before the load, and its destructor writes pending values to
    // the file.
    QSettings s(path_, QSettings::IniFormat);
    s.setValue(QStringLiteral("DATA/VERSION"), 10);
    s.setValue(QStringLiteral("DATA/META"), oldMeta);
    s.setValue(QStringLiteral("DATA/DEDICATED"), oldDedicated);
  }
  QmcMetaData m = ShapedLike(meta);
  // Zeroed so that the kind 1 expected below must come from the upgrade and not from the record m
  // was shaped after.
  for (auto& o : m.sObjective) o.iKind = 0;
  QmcDedicated x;
  // A stale value: the load has to replace it with 0 for the list comparison to hold.
  x.iSet0238 = 5;
  ASSERT_TRUE(LoadMicData(path_, nullptr, &m, &x, nullptr));
  EXPECT_EQ(WriteQmcMetaData(m), WriteQmcMetaData(meta));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.sObjective[i].iKind, 1);
  EXPECT_EQ(WriteQmcDedicated(x), WriteQmcDedicated(dedicated));
  EXPECT_EQ(x.iSet1310, 77);
}

TEST_F(ListSettingsMicData, SystemDataIsPrivateAndNeedsAllFiveValues) {
  // The file exists already, readable by group and others, and holds a foreign key. The saver has
  // to narrow the permissions and still keep PORT.
  WriteIni("[SETTING]\nPORT=0\n");
  QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ReadOther);
  QmcDedicated src;
  src.sSystemName = QStringLiteral("Lab 3");
  src.sAssistCameraMAC = QStringLiteral("00.0a.0b.0c.0d.0e");
  src.sPassword = QStringLiteral("s3cret");
  src.rCrop = QRect(10, 20, 640, 480);
  src.rCropBertrand = QRect(0, 0, 320, 240);
  SaveSysData(path_, src);
  EXPECT_TRUE(PrivateToUser(path_));
  // Later savers rewrite the file; it stays private.
  SaveMemory(path_);
  EXPECT_TRUE(PrivateToUser(path_));
  EXPECT_EQ(QSettings(path_, QSettings::IniFormat).value(QStringLiteral("SETTING/PORT")).toInt(), 0);

  QmcDedicated d;
  ASSERT_TRUE(LoadSysData(path_, d));
  EXPECT_EQ(d.sSystemName, src.sSystemName);
  EXPECT_EQ(d.sAssistCameraMAC, src.sAssistCameraMAC);
  EXPECT_EQ(d.sPassword, src.sPassword);
  EXPECT_EQ(d.rCrop, src.rCrop);
  EXPECT_EQ(d.rCropBertrand, src.rCropBertrand);
  EXPECT_FALSE(LoadSysData(path_, nullptr));

  // A fourth value that is not a rectangle: three taken, the crop kept.
  WriteIni("[DATA]\nSYSDATA=name, mac, pw, not a rectangle, @Rect(1 2 3 4)\n");
  QmcDedicated e;
  e.rCrop = QRect(7, 7, 7, 7);
  // False does not mean untouched. The values are taken in order up to the first that does not
  // fit, so the password is new while both the crop and the result tell of the failure.
  EXPECT_FALSE(LoadSysData(path_, e));
  EXPECT_EQ(e.sPassword, QStringLiteral("pw"));
  EXPECT_EQ(e.rCrop, QRect(7, 7, 7, 7));

  // Here no earlier file exists, so the permissions come from the saver alone.
  const QString fresh = dir_.filePath(QStringLiteral("fresh.ini"));
  SaveSysData(fresh, src);
  EXPECT_TRUE(PrivateToUser(fresh));
}

TEST_F(ListSettingsMicData, ModeListOf289ValuesFromTheFile) {
  // The list has 1 + 8 × 36 = 289 values: the record's mask, then for each entry a mask, a name
  // and 34 numbers. 1099511627775 is 2^40 - 1, forty set bits. 1152921504606846984 is 2^60 + 8,
  // bits 60 and 3, the two masks joined in the expectation below.
  QByteArray text = "[DATA]\nVERSION=11\nMODE=1099511627775";
  for (int e = 0; e < 8; ++e) text += ", 1152921504606846984, Mode" + QByteArray::number(e) + Numbers(34);
  WriteIni(text + "\n");
  QmcModeData md;
  ASSERT_TRUE(LoadMicData(path_, nullptr, nullptr, nullptr, &md));
  EXPECT_EQ(md.uiDataUsageMask, 0xFFFFFFFFFFull);
  EXPECT_EQ(md.sEntry[7].uiDataUsageMask,
            KA7_USAGE_MASK(KA7_QMC_BIT_MODE_NAME) | KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE));
  EXPECT_EQ(md.sEntry[7].sName, QStringLiteral("Mode7"));
  // The first and last of the 34 numbers in the last entry are checked; a list read one place off
  // anywhere before them would give other values.
  EXPECT_EQ(md.sEntry[7].iZPos, 1);
  EXPECT_EQ(md.sEntry[7].iBrisaSwitch[3], 34);
}

// ---- MEMORY group ----

TEST_F(ListSettingsMemory, PositionsAreCutIntoFoursAndKindsNeedExactlyFour) {
  struct Case {
    QByteArray xyz;
    int positions;
  };
  const Case cases[] = {
      {"0, 1, 2, 3, 1, 5, 6, 7", 2},
      {"0, 1, 2, 3, 1, 5, 6, 7, 9, 9", 2},  // the last two are dropped
      {"0, 1, 2", 0},
      {"5", 0},                            // not a list
      {"2, x, 2, 3", 1},
      {Numbers(48).mid(2), 12},            // more than ten are all taken
  };
  for (const Case& c : cases) {
    // One position is put in before each load, so a case that expects 0 also shows that the old
    // list was cleared.
    g_listMemoryXYZ = {MemoryXYZ{}};
    WriteIni("[MEMORY]\nXYZ=" + c.xyz + "\nMICROSCOPE=1, 2, 0\n");
    LoadMemory(path_);
    EXPECT_EQ(g_listMemoryXYZ.size(), c.positions) << c.xyz.constData();
  }
  // The list still comes from the last case, 48 numbers in twelve positions. A position is stored
  // as kind, Z, X, Y, so the last Y is 48; a case added at the end of the table would break this
  // line.
  EXPECT_EQ(g_listMemoryXYZ.at(11).iY, 48);
  g_listMemoryXYZ = {};
  WriteIni("[MEMORY]\nXYZ=2, x, 2, 3\n");
  LoadMemory(path_);
  ASSERT_EQ(g_listMemoryXYZ.size(), 1);
  // The "x" is no number and reads as 0; the position is kept with its other three values.
  EXPECT_EQ(g_listMemoryXYZ[0].iZ, 0);
  EXPECT_EQ(g_listMemoryXYZ[0].iPosKind, 2);

  // Three kinds change nothing; four set the body's stored positions.
  for (auto& p : g_sDedicated.sStoredPos) p.iPosKind = 9;
  WriteIni("[MEMORY]\nMICROSCOPE=1, 2, 0\n");
  LoadMemory(path_);
  EXPECT_EQ(g_sDedicated.sStoredPos[0].iPosKind, 9);
  EXPECT_TRUE(g_listMemoryXYZ.isEmpty());  // cleared whatever the file holds
  WriteIni("[MEMORY]\nMICROSCOPE=1, 2, 0, 1\n");
  LoadMemory(path_);
  EXPECT_EQ(g_sDedicated.sStoredPos[1].iPosKind, 2);
  EXPECT_EQ(g_sDedicated.sStoredPos[3].iPosKind, 1);
}

TEST_F(ListSettingsMemory, RoundTrip) {
  // The braces follow the order kind, Z, X, Y: the first position has X 10, Y 20 and -999999 for
  // Z. That is the coordinate a reset record holds, and it has to pass through the file like any
  // other number.
  g_listMemoryXYZ = {MemoryXYZ{1, -999999, 10, 20}, MemoryXYZ{2, 30, -999999, -999999}};
  g_sDedicated.sStoredPos[2].iPosKind = 1;
  SaveMemory(path_);
  // Both targets are changed after the save, so the values checked below can only come from the
  // file.
  g_listMemoryXYZ.clear();
  g_sDedicated.sStoredPos[2].iPosKind = 0;
  LoadMemory(path_);
  ASSERT_EQ(g_listMemoryXYZ.size(), 2);
  EXPECT_EQ(g_listMemoryXYZ[0].iX, 10);
  EXPECT_EQ(g_listMemoryXYZ[1].iZ, 30);
  EXPECT_EQ(g_listMemoryXYZ[1].iY, -999999);
  EXPECT_EQ(g_sDedicated.sStoredPos[2].iPosKind, 1);

  // The file still holds two positions from the save above. Saving an empty list has to replace
  // them, or the next load would bring them back.
  g_listMemoryXYZ.clear();
  SaveMemory(path_);
  g_listMemoryXYZ = {MemoryXYZ{}};
  LoadMemory(path_);
  EXPECT_TRUE(g_listMemoryXYZ.isEmpty());
  // No list is written as "@Invalid()".
  QFile file(path_);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("@Invalid")) << "an empty list";
}

TEST_F(ListSettingsMemory, SavedOnlyInTheStartModesThatKeepPositions) {
  g_listMemoryXYZ = {MemoryXYZ{1, -999999, 10, 20}};
  const struct {
    int mode;
    bool edited;
    bool written;
  } table[] = {
      {kExecUnlimited, false, true},   {kExecFullSize, false, true},   {kExecQm88, false, true},
      {kExecDefault, false, false},    {kExecAssistCamera, false, false}, {kExecGetCamXml, false, false},
      {kExecAssistGuide, false, false}, {kExecUnlimited, true, false},
  };
  // The file is removed in each round, so a key written by an earlier row cannot count for a later
  // one. The last row repeats the first mode with IniEdited true, which alone stops the write.
  for (const auto& row : table) {
    SCOPED_TRACE(row.mode);
    QFile::remove(path_);
    ExecType = row.mode;
    IniEdited = row.edited;
    SaveMemory(path_);
    IniEdited = false;
    EXPECT_EQ(QSettings(path_, QSettings::IniFormat).contains(QStringLiteral("MEMORY/XYZ")), row.written);
  }
}
