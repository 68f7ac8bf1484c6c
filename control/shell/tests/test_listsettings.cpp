// List-valued settings in the settings file and the pad button layouts.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "AppConfig.h"
#include "ListSettings.h"
#include "PadLayouts.h"
#include "QmcRecords.h"
#include "Startup.h"

namespace {

// A link with a fixed accessory mask, firmware and eyepiece configuration.
class FakeLink : public ActiveLinkView {
 public:
  // With no bits set, filtered layouts find no accessory present. Tests set the bits they need
  // before calling the layout functions, which read them through the pointer given to
  // SetActiveLinkView.
  uint64_t mask = 0;
  QString firmware = QStringLiteral("V1.21");
  uint8_t page1Byte23 = 0;
  uint64_t AccessoryMask() const override { return mask; }
  // This is plain string order, which suits tags of equal width: "V1.21" passes a test for
  // "V1.20", while "V1.10" fails it.
  bool FirmwareAtLeast(const QString& tag) const override { return firmware >= tag; }
  uint8_t StatusByte(int page, int index) const override {
    // One byte can be set by a test, and every other page and index reads as 0.
    return page == 1 && index == 23 ? page1Byte23 : 0;
  }
};

// Every global these operations touch, restored after each test.
class ListSettingsBase : public ::testing::Test {
 protected:
  // All globals are copied before the first assertion. GoogleTest runs TearDown even when SetUp
  // fails fatally, so an assertion placed above the copies would make TearDown restore default
  // values over the real ones.
  void SetUp() override {
    savedConfig_ = g_appConfig;
    savedDesign_ = g_design;
    savedDedicated_ = g_sDedicated;
    savedMemory_ = g_listMemoryXYZ;
    savedModel_ = g_iBodyModel;
    savedExec_ = ExecType;
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("ka7control.ini"));
    g_appConfig.remoconButton.clear();
    g_appConfig.xyzButton.clear();
    g_appConfig.remoconLayouts.clear();
    g_appConfig.xyzLayouts.clear();
    g_appConfig.tabletModes.clear();
    g_appConfig.defaultRemocon = -1;
    g_appConfig.defaultXyz = -1;
    g_appConfig.userFunction.fill(0);
    // The row count decides where a column of the home grid ends, so the grid positions expected
    // by the tests depend on it. With 5 rows, the place after 15 is 21.
    g_design.remocon_button_row = 5;
    g_iBodyModel = 0;
    ExecType = kExecDefault;
    // The global view now points into this fixture object. link_ can still be changed afterwards,
    // and the next layout call sees the new mask, firmware or status byte.
    SetActiveLinkView(&link_);
  }
  void TearDown() override {
    // The pointer is dropped first because link_ is destroyed with the fixture, and each test gets
    // a new fixture object.
    SetActiveLinkView(nullptr);
    g_appConfig = savedConfig_;
    g_design = savedDesign_;
    g_sDedicated = savedDedicated_;
    g_listMemoryXYZ = savedMemory_;
    g_iBodyModel = savedModel_;
    ExecType = savedExec_;
  }
  // A settings file as another program version or a user left it.
  void WriteIni(const QByteArray& text) {
    // The file object is local, so it is flushed and closed on return, before a loader opens the
    // same path.
    QFile f(path_);
    // A fatal assertion in a helper returns from the helper alone. The calling test would carry on
    // with whatever file was there before.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  // Each number is preceded by its separator, so the result can follow a layout or mode name
  // directly: Numbers(3) is ", 1, 2, 3". Where a list starts with the numbers, callers cut the
  // first separator off with mid(2).
  static QByteArray Numbers(int count, int first = 1) {
    QByteArray out;
    for (int i = 0; i < count; ++i) out += ", " + QByteArray::number(first + i);
    return out;
  }

  QTemporaryDir dir_;
  QString path_;
  FakeLink link_;

 private:
  AppConfig savedConfig_;
  DesignMetrics savedDesign_{};
  QmcDedicated savedDedicated_;
  QList<MemoryXYZ> savedMemory_;
  int32_t savedModel_ = 0;
  int32_t savedExec_ = 0;
};

// The empty subclasses share the fixture's code and give each group of settings its own suite
// name, by which it can be filtered.
class ListSettingsMicData : public ListSettingsBase {};
class ListSettingsMemory : public ListSettingsBase {};
class ListSettingsCustomCheck : public ListSettingsBase {};
class ListSettingsUserFunction : public ListSettingsBase {};
class ListSettingsButtons : public ListSettingsBase {};
class PadLayoutDefaults : public ListSettingsBase {};

// Both owner bits must be present and all six group and other bits absent. A file its owner cannot
// write therefore fails too.
bool PrivateToUser(const QString& path) {
  const QFileDevice::Permissions p = QFile::permissions(path);
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther;
  return (p & QFileDevice::ReadOwner) && (p & QFileDevice::WriteOwner) && !(p & others);
}

// Builds a record with different values in neighbouring entries, so that a list read back one
// place out of step does not compare equal. The magnifications, for example, run 4, 8, 12 up to
// 24.
QmcMetaData MetaWithCatalogue() {
  QmcMetaData m;
  for (int i = 0; i < 6; ++i) {
    m.sObjective[i].sPartCode = QStringLiteral("OBJ1000%1").arg(i);
    m.sObjective[i].dMagnification = 4.0 * (i + 1);
  }
  m.sPositionName[kNameCondenser][6] = {QStringLiteral("DF"), QStringLiteral("Dark field")};
  m.iLedWavelength[1] = 470;
  // The custom lists start without these entries, so their size is set before any element is
  // indexed.
  m.sCustomCatalogue.SetObjectiveCount(10);
  for (int i = 0; i < 10; ++i) m.sCustomCatalogue.sObjectives[i].sPartCode = QStringLiteral("CUS%1").arg(i);
  m.sCustomCatalogue.SetNameCount(QmcCatalogue::kExPhaseRings, 1);
  m.sCustomCatalogue.sNames[QmcCatalogue::kExPhaseRings][0].sName = QStringLiteral("Ph40");
  return m;
}

// Makes a load target with the same list lengths as the saved record but default contents. When it
// later serializes like the original, the values must have come from the file.
QmcMetaData ShapedLike(const QmcMetaData& shape) {
  QmcMetaData r;
  r.sCustomCatalogue.SetObjectiveCount(int(shape.sCustomCatalogue.sObjectives.size()));
  for (int k = 0; k < QmcCatalogue::kNameListCount; ++k)
    r.sCustomCatalogue.SetNameCount(k, int(shape.sCustomCatalogue.sNames[k].size()));
  return r;
}

}  // namespace

// ---- DATA group ----

TEST_F(ListSettingsMicData, EveryRecordRoundTripsThroughTheFile) {
  // One value or a few are changed in each of the four records, some of them deep inside an array,
  // so that a shifted index shows up in the comparison.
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
  modes.sEntry[3].uiDataUsageMask = (1ull << 60) | (1ull << 34);
  modes.uiDataUsageMask = 0xF;

  SaveMicData(path_, data, meta, dedicated, modes);
  EXPECT_EQ(QSettings(path_, QSettings::IniFormat).value(QStringLiteral("DATA/VERSION")).toInt(), 11);

  QmcData d;
  QmcMetaData m = ShapedLike(meta);
  QmcDedicated x;
  QmcModeData md;
  ASSERT_TRUE(LoadMicData(path_, d, m, x, md));
  // The records are compared through the lists their writers produce, which covers every value
  // that is stored without naming each field.
  EXPECT_EQ(WriteQmcData(d), WriteQmcData(data));
  EXPECT_EQ(WriteQmcMetaData(m), WriteQmcMetaData(meta));
  EXPECT_EQ(WriteQmcDedicated(x), WriteQmcDedicated(dedicated));
  EXPECT_EQ(WriteQmcModeData(md), WriteQmcModeData(modes));
  // Read from the struct itself, because the comparisons above see no more than what the writers
  // put into their lists.
  EXPECT_EQ(md.sEntry[3].sName, QStringLiteral("DIC 40x"));
}

TEST_F(ListSettingsMicData, AbsentRecordsAreSkippedAndOldVersionsRefused) {
  QmcModeData modes;
  InitQmcModeData(modes);
  modes.sEntry[0].sName = QStringLiteral("kept");
  // A null record is not written at all: its key stays absent instead of holding defaults.
  SaveMicData(path_, nullptr, nullptr, nullptr, &modes);
  QSettings raw(path_, QSettings::IniFormat);
  EXPECT_FALSE(raw.contains(QStringLiteral("DATA/DATA")));
  EXPECT_TRUE(raw.contains(QStringLiteral("DATA/MODE")));

  QmcData d;
  d.iZPos = 42;
  QmcModeData md;
  // The result tells whether at least one requested record was found. Asking for DATA alone fails,
  // while the next call asks for DATA and MODE and succeeds on MODE alone.
  EXPECT_FALSE(LoadMicData(path_, &d, nullptr, nullptr, nullptr));  // no DATA/DATA
  EXPECT_TRUE(LoadMicData(path_, &d, nullptr, nullptr, &md));
  // A requested record that the file lacks keeps the caller's values, so a true result does not
  // mean that every record was filled.
  EXPECT_EQ(d.iZPos, 42);
  EXPECT_EQ(md.sEntry[0].sName, QStringLiteral("kept"));

  for (int version : {0, 8}) {
    raw.setValue(QStringLiteral("DATA/VERSION"), version);
    // Puts the changed version into the file before LoadMicData opens it.
    raw.sync();
    QmcModeData untouched;
    InitQmcModeData(untouched);
    EXPECT_FALSE(LoadMicData(path_, nullptr, nullptr, nullptr, &untouched)) << version;
    // "MD1." is the name InitQmcModeData gives the first entry. Finding it here, and not the
    // stored "kept", shows that the version is checked before anything is copied.
    EXPECT_EQ(untouched.sEntry[0].sName, QStringLiteral("MD1."));
  }
  EXPECT_FALSE(LoadMicData(dir_.filePath(QStringLiteral("missing.ini")), &d, nullptr, nullptr, &md));
}

TEST_F(ListSettingsMicData, VersionTenListsAreUpgradedBeforeReading) {
  // The current writers produce the lists, and the values version 10 did not have are then cut
  // out. The positions below are tied to the current list layout and must be recalculated when a
  // field is added or moved.
  QmcMetaData meta = MetaWithCatalogue();
  QmcDedicated dedicated;
  // Five settings are cut from the list below, and the loader has to supply them. The values set
  // here must equal what it fills in, or the final comparison fails. iSet1310 = 77 is a stored
  // value that has to survive the upgrade in its own field.
  dedicated.iSet0230 = 2;
  dedicated.iSet0234 = 0;
  dedicated.iSet0238 = 0;
  dedicated.iSet023C = 0;
  dedicated.iSet131C = 1;
  dedicated.iSet0300 = 0;
  dedicated.iSet1310 = 77;
  // What version 10 wrote: no objective kinds, four and one body settings fewer.
  QVariantList oldMeta = WriteQmcMetaData(meta);
  // Positions go from high to low so that a removal does not shift those still to come. The lower
  // six, 20 to 125, lie 21 apart and belong to the body's objectives. The upper ten, 268 to 466,
  // lie 22 apart and belong to the custom catalogue's ten objectives.
  for (int pos : {466, 444, 422, 400, 378, 356, 334, 312, 290, 268, 125, 104, 83, 62, 41, 20})
    oldMeta.removeAt(pos);
  QVariantList oldDedicated = WriteQmcDedicated(dedicated);
  // Position 106 goes first, while the numbering below it is still intact. The loop then removes
  // at 19 four times. The list closes up after each removal, so the original positions 19 to 22
  // disappear.
  oldDedicated.removeAt(106);
  for (int i = 0; i < 4; ++i) oldDedicated.removeAt(19);
  {
    // The inner scope destroys the settings object, which writes the file before LoadMicData reads
    // it.
    QSettings s(path_, QSettings::IniFormat);
    s.setValue(QStringLiteral("DATA/VERSION"), 10);
    s.setValue(QStringLiteral("DATA/META"), oldMeta);
    s.setValue(QStringLiteral("DATA/DEDICATED"), oldDedicated);
  }
  QmcMetaData m = ShapedLike(meta);
  // Kinds are zeroed so that the 1 expected afterwards can only come from the upgrade and not from
  // a default in the struct. The 5 put into iSet0238 below does the same for a body setting, which
  // must come back as 0.
  for (auto& o : m.sObjective) o.iKind = 0;
  QmcDedicated x;
  x.iSet0238 = 5;
  ASSERT_TRUE(LoadMicData(path_, nullptr, &m, &x, nullptr));
  EXPECT_EQ(WriteQmcMetaData(m), WriteQmcMetaData(meta));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.sObjective[i].iKind, 1);
  EXPECT_EQ(WriteQmcDedicated(x), WriteQmcDedicated(dedicated));
  EXPECT_EQ(x.iSet1310, 77);
}

TEST_F(ListSettingsMicData, SystemDataIsPrivateAndNeedsAllFiveValues) {
  WriteIni("[SETTING]\nPORT=0\n");
  // The file is opened up to group and others on purpose: saving the system data has to narrow the
  // rights of an existing file, not just create new files with narrow ones.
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
  // Both savers rewrite the file, and values of other groups must come through unchanged.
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
  // The result is false although the first three values have already been stored. A caller cannot
  // take false to mean that the record is unchanged.
  EXPECT_FALSE(LoadSysData(path_, e));
  EXPECT_EQ(e.sPassword, QStringLiteral("pw"));
  EXPECT_EQ(e.rCrop, QRect(7, 7, 7, 7));

  // A file that does not exist yet must also end up private, with no earlier permissions to start
  // from.
  const QString fresh = dir_.filePath(QStringLiteral("fresh.ini"));
  SaveSysData(fresh, src);
  EXPECT_TRUE(PrivateToUser(fresh));
}

TEST_F(ListSettingsMicData, ModeListOf289ValuesFromTheFile) {
  QByteArray text = "[DATA]\nVERSION=11\nMODE=1099511627775";
  // An entry is a mask, a name and 34 numbers, 36 values in all. Eight entries and the leading
  // mask give 1 + 8 * 36 = 289. The mask 1152921504606846984 is 2^60 + 8, which means bits 60 and
  // 3.
  for (int e = 0; e < 8; ++e) text += ", 1152921504606846984, Mode" + QByteArray::number(e) + Numbers(34);
  WriteIni(text + "\n");
  QmcModeData md;
  ASSERT_TRUE(LoadMicData(path_, nullptr, nullptr, nullptr, &md));
  EXPECT_EQ(md.uiDataUsageMask, 0xFFFFFFFFFFull);
  EXPECT_EQ(md.sEntry[7].uiDataUsageMask, (1ull << 60) | (1ull << 3));
  EXPECT_EQ(md.sEntry[7].sName, QStringLiteral("Mode7"));
  EXPECT_EQ(md.sEntry[7].iZPos, 1);
  // The 34th number lands in the last switch, which shows that no field of the entry was skipped
  // or read twice.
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
    // Each case starts with one stale position, so an expected size of 0 shows that the list was
    // cleared and not merely left empty.
    g_listMemoryXYZ = {MemoryXYZ{}};
    WriteIni("[MEMORY]\nXYZ=" + c.xyz + "\nMICROSCOPE=1, 2, 0\n");
    LoadMemory(path_);
    EXPECT_EQ(g_listMemoryXYZ.size(), c.positions) << c.xyz.constData();
  }
  // The last case holds the numbers 1 to 48. Position 11 takes 45 to 48 in the order kind, Z, X,
  // Y, so its Y is 48.
  EXPECT_EQ(g_listMemoryXYZ.at(11).iY, 48);
  g_listMemoryXYZ = {};
  WriteIni("[MEMORY]\nXYZ=2, x, 2, 3\n");
  LoadMemory(path_);
  ASSERT_EQ(g_listMemoryXYZ.size(), 1);
  // The unreadable "x" becomes 0 in its own field and the values after it keep their places. The
  // position is not dropped.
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
  // The values are given in stored order: kind, Z, X, Y. The -999999 entries have to come back
  // unchanged like any other coordinate.
  g_listMemoryXYZ = {MemoryXYZ{1, -999999, 10, 20}, MemoryXYZ{2, 30, -999999, -999999}};
  g_sDedicated.sStoredPos[2].iPosKind = 1;
  SaveMemory(path_);
  g_listMemoryXYZ.clear();
  g_sDedicated.sStoredPos[2].iPosKind = 0;
  LoadMemory(path_);
  ASSERT_EQ(g_listMemoryXYZ.size(), 2);
  EXPECT_EQ(g_listMemoryXYZ[0].iX, 10);
  EXPECT_EQ(g_listMemoryXYZ[1].iZ, 30);
  EXPECT_EQ(g_listMemoryXYZ[1].iY, -999999);
  EXPECT_EQ(g_sDedicated.sStoredPos[2].iPosKind, 1);

  // An empty list must overwrite the stored one. The stale entry added before loading would remain
  // if the load did nothing.
  g_listMemoryXYZ.clear();
  SaveMemory(path_);
  g_listMemoryXYZ = {MemoryXYZ{}};
  LoadMemory(path_);
  EXPECT_TRUE(g_listMemoryXYZ.isEmpty());
}

// ---- CUSTOM group: tablet modes and user functions ----

TEST_F(ListSettingsCustomCheck, RoundTripOfSeveralModes) {
  TabletModeEntry a;
  // The comma within the name checks that the file's quoting keeps it as one value. Split in two,
  // it would shift every field that follows.
  a.name = QStringLiteral("GFP, 20x");
  a.check.uiDataUsageMask = (1ull << 3) | (1ull << 43);
  a.check.sObjective = QStringLiteral("OBJ12345");
  a.check.iNosepiece = 2;
  a.check.iBrisaSwitch[3] = 1;
  TabletModeEntry b;
  b.name = QStringLiteral("BF");
  b.check.iCondenser = 4;
  g_appConfig.tabletModes = {a, b};
  SaveCustomCheck(path_);
  g_appConfig.tabletModes.clear();
  ASSERT_TRUE(LoadCustomCheck(path_));
  ASSERT_EQ(g_appConfig.tabletModes.size(), 2);
  EXPECT_EQ(g_appConfig.tabletModes[0].name, a.name);
  EXPECT_EQ(WriteCustomCheck(g_appConfig.tabletModes[0].check), WriteCustomCheck(a.check));
  EXPECT_EQ(g_appConfig.tabletModes[1].check.iCondenser, 4);

  g_appConfig.tabletModes.clear();
  SaveCustomCheck(path_);  // no entries: an empty list, read back as one
  g_appConfig.tabletModes = {a};
  EXPECT_TRUE(LoadCustomCheck(path_));
  EXPECT_TRUE(g_appConfig.tabletModes.isEmpty());

  // A value that is not a list leaves the modes as they were.
  WriteIni("[CUSTOM]\nCUSTOM_VERSION=1\nCHECK=single\n");
  g_appConfig.tabletModes = {a};
  EXPECT_TRUE(LoadCustomCheck(path_));
  EXPECT_EQ(g_appConfig.tabletModes.size(), 1);
}

TEST_F(ListSettingsCustomCheck, VersionGateAndShortEntries) {
  TabletModeEntry kept;
  kept.name = QStringLiteral("kept");
  g_appConfig.tabletModes = {kept};
  // A missing version and version 0 are both refused. The CHECK list in the file is a complete
  // entry of 50 values, a name and 49 numbers, so the version is the only reason not to take it.
  for (const QByteArray& version : {QByteArray(), QByteArray("CUSTOM_VERSION=0\n")}) {
    WriteIni("[CUSTOM]\n" + version + "CHECK=a" + Numbers(49) + "\n");
    EXPECT_FALSE(LoadCustomCheck(path_));
    ASSERT_EQ(g_appConfig.tabletModes.size(), 1);
    EXPECT_EQ(g_appConfig.tabletModes[0].name, QStringLiteral("kept"));
  }
  // One entry of 18 values: name, mask, seven texts and nine integers.
  WriteIni("[CUSTOM]\nCUSTOM_VERSION=1\nCHECK=one" + Numbers(17) + "\n");
  ASSERT_TRUE(LoadCustomCheck(path_));
  ASSERT_EQ(g_appConfig.tabletModes.size(), 1);
  const CustomCheck& c = g_appConfig.tabletModes[0].check;
  EXPECT_EQ(g_appConfig.tabletModes[0].name, QStringLiteral("one"));
  // The numbers 1 to 17 follow the name: 1 is the mask, 2 to 8 are the seven texts and 9 to 17 the
  // nine integers. That is why sObjective is the text "2" and iFervoluxShutter is 17.
  EXPECT_EQ(c.uiDataUsageMask, 1u);
  EXPECT_EQ(c.sObjective, QStringLiteral("2"));
  EXPECT_EQ(c.iFervoluxShutter, 17);
  EXPECT_EQ(c.iEpiLedPos[0], 0);
  // Fields beyond the end of the short entry hold the values of a cleared check, and those are not
  // all 0: this switch and the Bertrand lens are -1.
  EXPECT_EQ(c.iEpiLedSwitch[3], -1);
  EXPECT_EQ(c.iBertrandLens, -1);

  // A short second entry starts from a cleared check, not from the first one.
  WriteIni("[CUSTOM]\nCUSTOM_VERSION=1\nCHECK=full" + Numbers(49, 100) + ", short, 5\n");
  ASSERT_TRUE(LoadCustomCheck(path_));
  ASSERT_EQ(g_appConfig.tabletModes.size(), 2);
  // The first entry's numbers start at 100 and this field is the 41st of them, hence 140. The
  // second entry's 0 in the same field shows that nothing was carried over.
  EXPECT_EQ(g_appConfig.tabletModes[0].check.iTubeBaseTurret, 140);
  EXPECT_EQ(g_appConfig.tabletModes[1].name, QStringLiteral("short"));
  EXPECT_EQ(g_appConfig.tabletModes[1].check.uiDataUsageMask, 5u);
  EXPECT_EQ(g_appConfig.tabletModes[1].check.iTubeBaseTurret, 0);
  EXPECT_TRUE(g_appConfig.tabletModes[1].check.sObjective.isEmpty());
}

TEST_F(ListSettingsUserFunction, AtMostThirtySlotsFromTheList) {
  g_appConfig.userFunction.fill(9);
  // Forty values are offered for an array of 30. The last ten must be ignored, not written past
  // its end.
  WriteIni("[CUSTOM]\nUSER_FN_VERSION=1\nUSER_FN=" + Numbers(40).mid(2) + "\n");
  EXPECT_TRUE(LoadUserFunction(path_));
  EXPECT_EQ(g_appConfig.userFunction[0], 1);
  EXPECT_EQ(g_appConfig.userFunction[29], 30);

  g_appConfig.userFunction.fill(9);
  WriteIni("[CUSTOM]\nUSER_FN_VERSION=1\nUSER_FN=11, 12, abc, 14, 15\n");
  LoadUserFunction(path_);
  EXPECT_EQ(g_appConfig.userFunction[1], 12);
  // Text that is not a number sets its slot to 0, while slots beyond the end of the list, such as
  // slot 5 below, keep their previous value.
  EXPECT_EQ(g_appConfig.userFunction[2], 0);
  EXPECT_EQ(g_appConfig.userFunction[4], 15);
  EXPECT_EQ(g_appConfig.userFunction[5], 9);

  g_appConfig.userFunction.fill(9);
  WriteIni("[CUSTOM]\nUSER_FN=1, 2, 3\n");
  EXPECT_FALSE(LoadUserFunction(path_));
  EXPECT_EQ(g_appConfig.userFunction[0], 9);

  for (int i = 0; i < 30; ++i) g_appConfig.userFunction[i] = 200 + i;
  SaveUserFunction(path_);
  g_appConfig.userFunction.fill(0);
  LoadUserFunction(path_);
  EXPECT_EQ(g_appConfig.userFunction[29], 229);
}

// ---- pad button lists and layouts in the file ----

TEST_F(ListSettingsButtons, VersionOneHomeLayoutGrowsToTheCurrentLength) {
  // A version 1 home layout is a name and 26 positions. The numbers start at 11, so index 25 holds
  // 36, and the 42 buttons added since then stay at 0, which means not placed.
  WriteIni("[CUSTOM]\nDISPLAY_VERSION=1\nREMOCON=Mine" + Numbers(26, 11) + "\n");
  ASSERT_TRUE(LoadButtonSettings(path_));
  ASSERT_EQ(g_appConfig.remoconLayouts.size(), 1);
  const PadLayout& layout = g_appConfig.remoconLayouts[0];
  EXPECT_EQ(layout.name, QStringLiteral("Mine"));
  EXPECT_EQ(layout.formId, kPadFormHome);
  ASSERT_EQ(layout.list.size(), 68);
  EXPECT_EQ(layout.list[0], 11);
  EXPECT_EQ(layout.list[25], 36);
  for (int i = 26; i < 68; ++i) EXPECT_EQ(layout.list[i], 0) << i;

  const QList<int> before = layout.list;
  SaveButtonSettings(path_);
  QSettings raw(path_, QSettings::IniFormat);
  EXPECT_EQ(raw.value(QStringLiteral("CUSTOM/DISPLAY_VERSION")).toInt(), 3);
  QVariantList stored;
  ASSERT_TRUE(ToValueList(raw.value(QStringLiteral("CUSTOM/REMOCON")), stored));
  // The file is rewritten in the current format: a name and 68 positions make 69 values, even
  // though the layout was loaded from 27.
  EXPECT_EQ(stored.size(), 69);
  g_appConfig.remoconLayouts.clear();
  ASSERT_TRUE(LoadButtonSettings(path_));
  ASSERT_EQ(g_appConfig.remoconLayouts.size(), 1);
  EXPECT_EQ(g_appConfig.remoconLayouts[0].list, before);
}

TEST_F(ListSettingsButtons, VersionTwoXyzLayoutKeepsItsOwnButtonLast) {
  // A version 2 XYZ layout has a name and 67 positions, two fewer than now. The new places go in
  // before the last one: 67 moves from index 66 to 68, and indexes 66 and 67 become 0.
  WriteIni("[CUSTOM]\nDISPLAY_VERSION=2\nXYZ=Stage" + Numbers(67, 1) + ", Second" + Numbers(67, 100) + "\n");
  ASSERT_TRUE(LoadButtonSettings(path_));
  ASSERT_EQ(g_appConfig.xyzLayouts.size(), 2);
  const QList<int>& list = g_appConfig.xyzLayouts[0].list;
  ASSERT_EQ(list.size(), 69);
  EXPECT_EQ(list[65], 66);
  EXPECT_EQ(list[66], 0);
  EXPECT_EQ(list[67], 0);
  EXPECT_EQ(list[68], 67);
  EXPECT_EQ(g_appConfig.xyzLayouts[1].name, QStringLiteral("Second"));
  // The second layout holds 100 to 166. Finding 166 at the end shows that the reader stepped by
  // the old length of 68 values, not by the current one.
  EXPECT_EQ(g_appConfig.xyzLayouts[1].list[68], 166);
}

TEST_F(ListSettingsButtons, SelectedLayoutNumbersOutsideTheStoredOnesBecomeMinusOne) {
  QByteArray text = "[CUSTOM]\nDISPLAY_VERSION=3\nDEFAULT_XYZ=5\nDEFAULT_REMOCON=1\n";
  text += "XYZ=a" + Numbers(69) + ", b" + Numbers(69) + "\n";
  text += "REMOCON=a" + Numbers(68) + ", b" + Numbers(68, 500) + "\n";
  text += "[SETTING]\nREMOCON_BUTTON=1, 2\nXYZ_BUTTON=4, 5, 6\n";
  WriteIni(text);
  ASSERT_TRUE(LoadButtonSettings(path_));
  // Two layouts are stored, so 5 is out of range and becomes -1, while 1 is valid.
  EXPECT_EQ(g_appConfig.defaultXyz, -1);
  EXPECT_EQ(g_appConfig.defaultRemocon, 1);
  // A valid selected layout takes precedence over the current list in the SETTING group: its 68
  // values replace the stored "1, 2".
  EXPECT_EQ(g_appConfig.remoconButton, g_appConfig.remoconLayouts[1].list);
  // The current XYZ list of another length is brought to full length, its
  // own button last.
  ASSERT_EQ(g_appConfig.xyzButton.size(), 69);
  EXPECT_EQ(g_appConfig.xyzButton[0], 4);
  EXPECT_EQ(g_appConfig.xyzButton[1], 5);
  // The last of the three stored values is taken as the XYZ pad's own button and goes to index 68,
  // while the 4 and 5 before it stay in front.
  EXPECT_EQ(g_appConfig.xyzButton[68], 6);
}

TEST_F(ListSettingsButtons, TruncatedLayoutKeepsItsNameAndTheDefault) {
  // The second layout is short: it keeps its name and the default list, and
  // its values are then taken as further layouts, each a name only.
  WriteIni("[CUSTOM]\nDISPLAY_VERSION=3\nREMOCON=first" + Numbers(68) + ", second, 7, x\n");
  ASSERT_TRUE(LoadButtonSettings(path_));
  QList<int> unfiltered;
  // The second argument turns off the filter by available accessories and the third forces a
  // rebuild. This gives the default list that a layout without usable values falls back to.
  DefaultRemoconButtons(unfiltered, false, true);
  // Only a name and two values remain after the first layout. The reader then advances one value
  // at a time, so "second", "7" and "x" become a layout each, four with the first.
  ASSERT_EQ(g_appConfig.remoconLayouts.size(), 4);
  EXPECT_EQ(g_appConfig.remoconLayouts[1].name, QStringLiteral("second"));
  EXPECT_EQ(g_appConfig.remoconLayouts[1].list, unfiltered);
  EXPECT_EQ(g_appConfig.remoconLayouts[2].name, QStringLiteral("7"));
  EXPECT_EQ(g_appConfig.remoconLayouts[3].name, QStringLiteral("x"));

  // Values that are not numbers read as 0.
  WriteIni("[CUSTOM]\nDISPLAY_VERSION=3\nREMOCON=n, zz" + Numbers(67) + "\n");
  ASSERT_TRUE(LoadButtonSettings(path_));
  EXPECT_EQ(g_appConfig.remoconLayouts[0].list[0], 0);
  EXPECT_EQ(g_appConfig.remoconLayouts[0].list[1], 1);
}

TEST_F(ListSettingsButtons, WithoutADisplayVersionNothingIsRead) {
  g_appConfig.remoconLayouts = {PadLayout{kPadFormHome, QStringLiteral("kept"), QList<int>(68, 0)}};
  g_appConfig.defaultRemocon = 3;
  WriteIni("[CUSTOM]\nREMOCON=other" + Numbers(68) + "\nDEFAULT_REMOCON=0\n");
  EXPECT_FALSE(LoadButtonSettings(path_));
  ASSERT_EQ(g_appConfig.remoconLayouts.size(), 1);
  EXPECT_EQ(g_appConfig.remoconLayouts[0].name, QStringLiteral("kept"));
  // The stored 0 is not read either. The earlier 3 is still checked against the single layout in
  // memory and therefore becomes -1.
  EXPECT_EQ(g_appConfig.defaultRemocon, -1);  // out of range all the same
}

// ---- pad layouts ----

TEST_F(PadLayoutDefaults, GridIndexes) {
  int column = 0, row = 0;
  // A grid index holds two decimal digits. The home pad puts the column first, so 23 is column 2,
  // row 3; the XYZ pad puts the row first, so 23 is row 2, column 3.
  SplitGridIndex(23, column, row);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(row, 3);
  SplitGridIndexXyz(23, column, row);
  EXPECT_EQ(column, 3);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(RemoconGridIndex(2, 3), 23);
  EXPECT_EQ(XyzGridIndex(2, 3), 32);
  // The XYZ pad fills across its two columns, so 21 follows 12. The home pad fills down a column
  // and moves on to 21 after its fifth row.
  EXPECT_EQ(NextFreeXyzGridIndex({11, 12}), 21);
  EXPECT_EQ(NextFreeRemoconGridIndex({11, 12, 13, 14, 15}), 21);
  EXPECT_EQ(NextFreeRemoconGridIndex({}), 11);
  g_design.remocon_button_row = 0;  // no usable rows: still one per column
  EXPECT_EQ(NextFreeRemoconGridIndex({11}), 21);
}

TEST_F(PadLayoutDefaults, HomeDefaultByRowsAndAvailability) {
  QList<int> list;
  // The return value is the next free place. Codes 5 to 72 are 68 buttons: 13 full columns of 5
  // take 65 and column 14 takes three, which leaves row 4 of that column.
  EXPECT_EQ(DefaultRemoconButtons(list, false, true), RemoconGridIndex(14, 4));
  ASSERT_EQ(list.size(), 68);
  // A list is indexed by item code minus 5 and holds the grid place, with 0 for a button that is
  // not shown. Default order is not code order: 7 comes second, and 6 starts the second column.
  EXPECT_EQ(list[5 - 5], 11);
  EXPECT_EQ(list[7 - 5], 12);
  EXPECT_EQ(list[6 - 5], 21);
  // A list that already has its full length is left alone unless a rebuild is forced, and the call
  // then returns 0 instead of a grid place.
  EXPECT_EQ(DefaultRemoconButtons(list, false, false), 0);  // full length, not forced

  g_design.remocon_button_row = 4;
  link_.mask = ACC_NOSEPIECE | ACC_CONDENSER;
  link_.page1Byte23 = 1;
  // Two accessories are present, so places 11 and 12 are used and 13 is the next free one. The
  // loop below confirms that no other button got a place.
  EXPECT_EQ(DefaultRemoconButtons(list, true, true), 13);
  EXPECT_EQ(list[0], 11);
  EXPECT_EQ(list[1], 12);
  int placed = 0;
  for (int v : list) placed += v != 0;
  EXPECT_EQ(placed, 2);

  // Function buttons need the start mode, a Ka7-E on V1.20 and an assignment.
  link_.page1Byte23 = 3;
  ExecType = kExecUnlimited;
  g_sDedicated.iSet0310[0] = 0;
  // Slot 0 stays unassigned and slot 1 gets a function, so code 33 must remain off the pad while
  // 34 is placed. The user function in slot 29 does the same for code 70.
  g_sDedicated.iSet0310[1] = 120;
  g_appConfig.userFunction[29] = 91;
  DefaultRemoconButtons(list, true, true);
  EXPECT_NE(list[30 - 5], 0);
  EXPECT_EQ(list[33 - 5], 0);
  EXPECT_NE(list[34 - 5], 0);
  EXPECT_NE(list[70 - 5], 0);
  // Assignments and start mode are unchanged. The older firmware alone takes both kinds of
  // function button off the pad again.
  link_.firmware = QStringLiteral("V1.10");
  DefaultRemoconButtons(list, true, true);
  EXPECT_EQ(list[34 - 5], 0);
  EXPECT_EQ(list[70 - 5], 0);
}

TEST_F(PadLayoutDefaults, XyzDefaultAndItsStageButton) {
  QList<int> list;
  DefaultXyzButtons(list, false, true);
  ASSERT_EQ(list.size(), 69);
  EXPECT_EQ(list[0], 11);
  EXPECT_EQ(list[1], 12);
  EXPECT_EQ(list[2], 21);
  // Index 68 is the stage button, the extra entry that makes this list one longer than the home
  // pad's.
  EXPECT_NE(list[68], 0);

  link_.mask = ACC_NOSEPIECE;
  // With the nosepiece alone the next free place is 12. Adding the XY stage below puts its button
  // there and moves the next free place to 21.
  EXPECT_EQ(DefaultXyzButtons(list, true, true), 12);
  EXPECT_EQ(list[0], 11);
  EXPECT_EQ(list[68], 0);
  link_.mask = ACC_NOSEPIECE | ACC_XYSTAGE;
  EXPECT_EQ(DefaultXyzButtons(list, true, true), 21);
  EXPECT_EQ(list[68], 12);
}

TEST_F(PadLayoutDefaults, StoredOrDefaultListsByBodyModel) {
  // Every accessory bit is set, so a button missing from the lists below was removed because of
  // the body model and not for want of an accessory.
  link_.mask = ~0ull;
  link_.page1Byte23 = 3;
  QList<int> unfiltered;
  DefaultRemoconButtons(unfiltered, false, true);

  g_iBodyModel = 2;
  // Minus one selects no stored layout. For body model 2 the default comes back unfiltered.
  EXPECT_EQ(GetRemoconButtonList(-1), unfiltered);

  g_iBodyModel = 1;
  const QList<int> a = GetRemoconButtonList(-1);
  QList<int> filtered;
  DefaultRemoconButtons(filtered, true, true);
  for (int code = 5; code <= 72; ++code) {
    const bool removed = code == 11 || code == 12 || code == 14 || code == 16 || code == 19 || code == 20 ||
                         (code >= 33 && code <= 70);
    EXPECT_EQ(a[code - 5], removed ? 0 : filtered[code - 5]) << code;
  }
  // Guards the loop above, which would also pass if both lists held nothing but zeros.
  EXPECT_NE(a[5 - 5], 0);

  // A short stored layout is brought to full length before the adjustment.
  g_appConfig.xyzLayouts = {PadLayout{kPadFormXyz, QStringLiteral("s"), {31, 32, 33}}};
  const QList<int> xyz = GetXyzButtonList(0);
  ASSERT_EQ(xyz.size(), 69);
  EXPECT_EQ(xyz[0], 31);
  EXPECT_EQ(xyz[68], 0);
  // There is one stored layout, so index 1 does not exist and the call still returns a list of
  // full length.
  EXPECT_EQ(GetXyzButtonList(1).size(), 69);

  PadLayout reset{kPadFormXyz, QStringLiteral("name"), {}};
  // A reset clears the name and fills the list to its full length. It does not leave the list
  // empty.
  ResetPadLayout(reset);
  EXPECT_TRUE(reset.name.isEmpty());
  EXPECT_EQ(reset.list.size(), 69);
}

TEST_F(PadLayoutDefaults, ElementsPadPerObservationMethod) {
  link_.mask = ACC_NOSEPIECE | ACC_CONDENSER | ACC_TURRET1 | ACC_SHUTTER_EPI | ACC_EPI_LED | ACC_ZSTAGE;
  QList<int> list;
  // Epi-fluorescence: LEDs and epi shutter first, then nosepiece and turret.
  DefaultElementsButtons(list, 2);
  EXPECT_EQ(list[20 - 5], 11);
  EXPECT_EQ(list[21 - 5], 12);
  EXPECT_EQ(list[22 - 5], 13);
  EXPECT_EQ(list[5 - 5], 14);
  EXPECT_EQ(list[6 - 5], 0);   // no condenser for this method
  EXPECT_EQ(list[7 - 5], 15);
  EXPECT_EQ(list[19 - 5], 0);  // no accessory bit of its own
  // The same list is passed again and must be rebuilt. Code 21 was at 12 for the previous method
  // and has to return to 0 here.
  DefaultElementsButtons(list, 1);
  EXPECT_EQ(list[5 - 5], 11);
  EXPECT_EQ(list[6 - 5], 0);
  EXPECT_EQ(list[21 - 5], 0);
}

TEST_F(PadLayoutDefaults, ItemCodesOfADataMask) {
  EXPECT_TRUE(ItemCodesForDataMask(0).isEmpty());
  EXPECT_EQ(ItemCodesForDataMask(1ull << 3), QList<int>{5});
  // Five bits give four codes, so a set bit does not have to add an item. The comparison includes
  // the order, which is not ascending: 72 comes before 24.
  EXPECT_EQ(ItemCodesForDataMask((1ull << 13) | (1ull << 3) | (1ull << 42) | (1ull << 36) | (1ull << 0)),
            (QList<int>{5, 28, 72, 24}));

  TabletModeEntry entry;
  entry.name = QStringLiteral("x");
  entry.check.iZoom = 2;
  ClearModeEntry(entry);
  EXPECT_TRUE(entry.name.isEmpty());
  EXPECT_EQ(entry.check.iZoom, 0);
}
