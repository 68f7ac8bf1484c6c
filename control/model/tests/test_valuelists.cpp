// The records as value lists: writers, readers of short and malformed lists,
// the upgrades of older layouts and a round trip through an INI file.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "Ka7UsageBits.h"
#include "QmcRecords.h"
#include "RecordShapes.h"

namespace {

// Fills the 66 32-bit words behind the 64-bit mask through a raw pointer, so the mask must stay
// the first member and the words must follow it without a gap. Word 0 becomes 100, word 1 -101 and
// word 65 -165: no two are alike, so a value read into the wrong field shows up in a comparison.
QmcData SampleData() {
  QmcData r;
  int32_t* words = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&r) + sizeof(uint64_t));
  for (int i = 0; i < 66; ++i) words[i] = (i % 2 ? -1 : 1) * (100 + i);
  r.uiDataUsageMask = 0xABC;
  return r;
}

QmcObjective SampleObjective(int n) {
  QmcObjective o;
  o.sPartCode = QStringLiteral("OBJ%1").arg(10000 + n);
  o.sSeries = QStringLiteral("Plan Apo, Lambda");  // a comma inside a text
  o.sImmersion = QStringLiteral("Oil");
  o.sType = QStringLiteral("DIC");
  o.sWorkingType = QStringLiteral("LWD");
  o.sDisplay = QStringLiteral("60x$Oil|@60");
  o.dMagnification = 60.0 + n;
  o.dNA = 1.4;
  o.dWD = 0.13;
  o.iZlkStatus = 2;
  o.iCollar = 1;
  o.uiFlags = 0x10A;
  o.sPhaseRing = QStringLiteral("Ph3");
  o.sExPhase = QStringLiteral("40x");
  o.sDICType = QStringLiteral("N2");
  o.sDICPrism = QStringLiteral("P1");
  o.sDICType2 = QStringLiteral("NR");
  o.sDICPrism2 = QStringLiteral("P2");
  o.iClass = 3;
  o.sVrex = QStringLiteral("20x");
  o.iKind = 2;
  return o;
}

void ExpectSameObjective(const QmcObjective& a, const QmcObjective& b) {
  EXPECT_EQ(WriteQmcObjective(a), WriteQmcObjective(b));
}

QmcMetaData SampleMeta() {
  QmcMetaData r;
  for (int i = 0; i < 6; ++i) r.sObjective[i] = SampleObjective(i);
  // A name carries its list and position, so N11.3 can only come from list 11, position 3, and a
  // shift between lists is caught.
  for (int l = 0; l < kNameListCount; ++l)
    for (int p = 0; p < 8; ++p)
      r.sPositionName[l][p] = {QStringLiteral("N%1.%2").arg(l).arg(p), QStringLiteral("D%1.%2").arg(l).arg(p)};
  for (int i = 0; i < 4; ++i) r.iLedWavelength[i] = 400 + i;
  r.iControlMode[12] = 2;
  r.iControlMode[13] = 2;
  r.iControlMode[14] = 1;
  r.sCustomCatalogue.SetObjectiveCount(2);
  r.sCustomCatalogue.sObjectives[1] = SampleObjective(9);
  for (int k = 0; k < QmcCatalogue::kNameListCount; ++k) {
    r.sCustomCatalogue.SetNameCount(k, 2);
    r.sCustomCatalogue.sNames[k][1] = {QStringLiteral("C%1").arg(k), QStringLiteral("cd")};
  }
  return r;
}

// Takes the value types from a default record's own list, replaces each value and reads the result
// back, so the record is filled without naming its fields. Position 10 becomes T10 if it is a
// text, false if it is a bool and 11 if it is a number.
QmcDedicated SampleDedicated() {
  QmcDedicated r;
  const QVariantList plain = WriteQmcDedicated(r);
  // Every integer of the list made distinct, texts given.
  QVariantList list;
  for (int i = 0; i < plain.size(); ++i) {
    const int type = plain.at(i).metaType().id();
    if (type == QMetaType::QString)
      list.append(QStringLiteral("T%1").arg(i));
    else if (type == QMetaType::Bool)
      list.append(i % 3 == 0);
    else
      list.append(i + 1);
  }
  // The placeholders are written as 0 whatever the record holds.
  ReadQmcDedicated(r, list);
  return r;
}

QmcModeData SampleModes() {
  QmcModeData r;
  InitQmcModeData(r);
  // Forty bits set, more than a 32-bit integer holds, so a reader that narrowed the mask would be
  // found out.
  r.uiDataUsageMask = 0xFFFFFFFFFFull;
  for (int i = 0; i < 8; ++i) {
    QmcModeEntry& e = r.sEntry[i];
    e.uiDataUsageMask = KA7_USAGE_MASK(KA7_QMC_BIT_MODE_NAME) | (1ull << i);
    e.sName = QStringLiteral("Mode %1").arg(i);
    e.iZPos = 1000 * i;
    e.iShutterA = 1;
    e.iShutterB = 0;
    e.iBertrandLens = 1;
    e.iBrisaPos[3] = 50 + i;
    e.iBrisaSwitch[0] = 1;
  }
  return r;
}

// The round brackets matter: QVariantList(3, 7) holds 7, 7, 7, while braces would make the two
// values 3 and 7.
QVariantList Ints(int count, int value = 7) { return QVariantList(count, value); }

}  // namespace

TEST(ValueListData, RoundTripRestoresAllButMaskAndCollarLimitState) {
  const QmcData src = SampleData();
  const QVariantList list = WriteQmcData(src);
  ASSERT_EQ(list.size(), kDataListSize);
  QmcData dst;
  dst.iCollarLimitState = 9;
  EXPECT_EQ(ReadQmcData(dst, list), kDataListSize);
  EXPECT_EQ(dst.uiDataUsageMask, 0u);
  EXPECT_EQ(dst.iCollarLimitState, 9);
  QmcData expected = src;
  expected.uiDataUsageMask = 0;
  expected.iCollarLimitState = 9;
  EXPECT_EQ(std::memcmp(&expected, &dst, sizeof(QmcData)), 0);
}

TEST(ValueListData, ShortListsStopAtTheFirstMissingValueOrGroup) {
  struct Case {
    int values;
    int consumed;
  };
  // 28 values: words 2 to 27, then the group of four epi LED steps is short.
  const Case cases[] = {{0, 0}, {5, 5}, {26, 26}, {28, 26}, {30, 30}, {31, 31}, {64, 61}, {70, 65}};
  // With 30 values the LED group is complete (26 + 4), and with 31 the reader goes one further. At
  // 64 the last group of four starts at 61 and has three values, so reading stops there; of 70
  // values the five beyond the list's 65 are left.
  for (const Case& c : cases) {
    QmcData dst;
    EXPECT_EQ(ReadQmcData(dst, Ints(c.values)), c.consumed) << c.values;
    if (c.values == 28) {
      EXPECT_EQ(dst.iFervoluxSwitch, 7);
      EXPECT_EQ(dst.iEpiLedPos[0], 1);
      EXPECT_EQ(dst.iEpiLedUnit, 1);
    }
  }
}

TEST(ValueListData, ValuesThatAreNotNumbersReadAsZero) {
  QVariantList list = WriteQmcData(SampleData());
  // Values from an INI file come back as texts, so the text 12 has to read as a number. A text
  // without a number and an invalid QVariant give 0 and still use up their place, which keeps
  // later values on their own fields.
  list[0] = QStringLiteral("abc");
  list[1] = QVariant();
  list[2] = QStringLiteral("12");
  QmcData dst;
  EXPECT_EQ(ReadQmcData(dst, list), kDataListSize);
  EXPECT_EQ(dst.iZPos, 0);
  EXPECT_EQ(dst.iZSpeed, 0);
  EXPECT_EQ(dst.iZTolerance, 12);
}

TEST(ValueListMeta, RoundTripOfStoredFields) {
  const QmcMetaData src = SampleMeta();
  const QVariantList list = WriteQmcMetaData(src);
  // 6 objectives, 57 names, 4 wavelengths, 3 control modes, then the catalogue.
  const int catalogue = 2 * 22 + 6 * 2 * 3;
  // A catalogue entry is its tag plus the values: 1 + 21 for an objective, 1 + 2 for a name. The
  // sum is 126 + 114 + 4 + 3 + 80 = 327.
  EXPECT_EQ(list.size(), 126 + 114 + 4 + 3 + catalogue);
  // The list does not carry the catalogue's counts, and a tag beyond them is passed over on
  // reading, so the target needs the source's shape first; an unshaped one would lose those
  // entries.
  QmcMetaData dst = ShapedLike(src);
  EXPECT_EQ(ReadQmcMetaData(dst, list), list.size());
  for (int i = 0; i < 6; ++i) ExpectSameObjective(dst.sObjective[i], src.sObjective[i]);
  EXPECT_EQ(dst.sObjective[6].sPartCode, QString());  // 7 and 8 are not stored
  EXPECT_EQ(dst.sPositionName[kNameDSC][3].sName, QStringLiteral("N11.3"));
  EXPECT_TRUE(dst.sPositionName[kNameDSC][4].sName.isEmpty());  // 4 of 8 DSC names stored
  EXPECT_EQ(dst.sPositionName[kNameMosa2][1].sDescription, QStringLiteral("D8.1"));
  EXPECT_EQ(dst.iLedWavelength[3], 403);
  EXPECT_EQ(dst.iControlMode[13], 2);
  EXPECT_EQ(dst.iControlMode[0], 1);
  ExpectSameObjective(dst.sCustomCatalogue.sObjectives[1], src.sCustomCatalogue.sObjectives[1]);
  EXPECT_EQ(dst.sCustomCatalogue.sNames[5][1].sName, QStringLiteral("C5"));
}

TEST(ValueListMeta, ListEndingInsideTheThirdObjective) {
  const QmcMetaData src = SampleMeta();
  const QVariantList full = WriteQmcMetaData(src);
  // Two objectives and ten values of the third: five names of filter turret 1.
  const QVariantList list = full.mid(0, 42 + 10);
  QmcMetaData dst;
  // After 42 values the third objective finds 10 of the 21 it needs and is skipped whole, without
  // using any up. The names that follow need two values each, so they take all 10 as five names,
  // which makes 52.
  EXPECT_EQ(ReadQmcMetaData(dst, list), 52);
  ExpectSameObjective(dst.sObjective[1], src.sObjective[1]);
  EXPECT_TRUE(dst.sObjective[2].sPartCode.isEmpty());
  EXPECT_EQ(dst.sPositionName[kNameTurret1][0].sName, src.sObjective[2].sPartCode);
  EXPECT_EQ(dst.sPositionName[kNameTurret1][4].sDescription, full.at(51).toString());
  EXPECT_TRUE(dst.sPositionName[kNameTurret1][5].sName.isEmpty());
  EXPECT_EQ(dst.iLedWavelength[0], 0);
}

TEST(ValueListMeta, ObjectiveNeedsAllTwentyOneValuesAndReadsItsFlagsAsHex) {
  QVariantList list = WriteQmcObjective(SampleObjective(1));
  EXPECT_EQ(list.at(11).toString(), QStringLiteral("10a"));
  QmcObjective o;
  // All or nothing: with 20 values the reader returns 0 and leaves the objective as it was.
  EXPECT_EQ(ReadQmcObjective(o, list.mid(0, 20)), 0);
  EXPECT_TRUE(o.sPartCode.isEmpty());
  for (const char* text : {"0107", "107"}) {
    list[11] = QString::fromLatin1(text);
    EXPECT_EQ(ReadQmcObjective(o, list), 21);
    EXPECT_EQ(o.uiFlags, 0x107u);
  }
  // The flags hold 0x107 from the loop, so 0 shows that a bad text overwrites them.
  list[11] = QStringLiteral("zz");
  ReadQmcObjective(o, list);
  EXPECT_EQ(o.uiFlags, 0u);
}

TEST(ValueListMeta, CatalogueTagsBeyondTheCountArePassedOver) {
  QmcCatalogue c;
  // The high half of a tag is the kind and the low half the index. The counts set here decide
  // which indices are in range.
  c.SetNameCount(QmcCatalogue::kCondensers, 3);
  c.SetNameCount(QmcCatalogue::kFilterCubes, 1);
  // 0x20005: condenser 5 of 3, passed over; its two texts are tags without a
  // kind; then filter cube 0.
  const QVariantList list = {uint(0x20005), QStringLiteral("Ph9"), QStringLiteral("x"),
                             uint(0x40000), QStringLiteral("GFP"), QStringLiteral("EX:DM:EM"),
                             uint(0x20001)};
  // The last tag names condenser 1, which is in range, but no texts follow it: the name stays
  // empty and the tag still counts, so all seven values are consumed.
  EXPECT_EQ(ReadQmcCatalogue(c, list), list.size());
  EXPECT_EQ(c.sNames[QmcCatalogue::kCondensers].size(), 3);
  for (const QmcPositionName& n : c.sNames[QmcCatalogue::kCondensers]) EXPECT_TRUE(n.sName.isEmpty());
  EXPECT_EQ(c.sNames[QmcCatalogue::kFilterCubes][0].sName, QStringLiteral("GFP"));
  EXPECT_TRUE(c.sObjectives.isEmpty());
}

TEST(ValueListMeta, UpgradeOfTheOldLayoutGivesTheKindOne) {
  QmcMetaData src = SampleMeta();
  src.sCustomCatalogue.SetObjectiveCount(10);
  for (int i = 0; i < 10; ++i) src.sCustomCatalogue.sObjectives[i] = SampleObjective(i);
  // The upgrade puts in 1 for a missing kind, so the source must hold 1 as well for the lists to
  // match; SampleObjective gives 2.
  for (auto& o : src.sObjective) o.iKind = 1;
  for (auto& o : src.sCustomCatalogue.sObjectives) o.iKind = 1;
  const QVariantList current = WriteQmcMetaData(src);
  // The old writer had no kind: drop the last value of every objective.
  QVariantList old = current;
  // The kind ends each objective: at 20, 41 up to 125 for the six fixed ones of 21 values. The
  // catalogue starts at 126 + 114 + 4 + 3 = 247 and its entries have 22 values, which puts the
  // kinds at 268, 290 up to 466. Going from the highest down keeps the lower positions valid while
  // values are removed.
  for (int pos : {466, 444, 422, 400, 378, 356, 334, 312, 290, 268, 125, 104, 83, 62, 41, 20}) {
    ASSERT_EQ(old.at(pos).toInt(), 1) << pos;
    old.removeAt(pos);
  }
  UpgradeMetaDataList(old);
  EXPECT_EQ(old, current);

  QVariantList tiny = {QStringLiteral("a"), QStringLiteral("b")};
  UpgradeMetaDataList(tiny);  // too short for any insertion: unchanged
  EXPECT_EQ(tiny.size(), 2);
}

TEST(ValueListDedicated, RoundTripAndPlaceholders) {
  const QmcDedicated src = SampleDedicated();
  const QVariantList list = WriteQmcDedicated(src);
  ASSERT_EQ(list.size(), kDedicatedListSize);
  EXPECT_EQ(list.at(81).toInt(), 0);  // in place of iSet1204
  EXPECT_EQ(list.at(89).toInt(), 0);  // in place of iSet1224
  QmcDedicated dst;
  // Three fields outside this list, given values to show that the reader leaves them alone; the
  // password goes through WriteSysData instead.
  dst.sPassword = QStringLiteral("kept");
  dst.sStoredPos[3].iPosKind = 2;
  dst.uiDedicatedUsageMask = 5;
  EXPECT_EQ(ReadQmcDedicated(dst, list), kDedicatedListSize);
  EXPECT_EQ(WriteQmcDedicated(dst), list);
  EXPECT_EQ(dst.sPassword, QStringLiteral("kept"));
  EXPECT_EQ(dst.sStoredPos[3].iPosKind, 2);
  EXPECT_EQ(dst.uiDedicatedUsageMask, 5u);
  EXPECT_EQ(dst.iSetLast, src.iSetLast);
  EXPECT_EQ(dst.sPartCodeTable[99].sPartCode, src.sPartCodeTable[99].sPartCode);
  EXPECT_EQ(dst.sStoredPos[3].iY, src.sStoredPos[3].iY);
}

TEST(ValueListDedicated, ShortItemsAreSkippedAndGroupsNeedAllTheirValues) {
  const QVariantList full = WriteQmcDedicated(SampleDedicated());
  // Ending one value into the Z group of the stored positions: the group is
  // not read and nothing after it.
  QmcDedicated dst;
  EXPECT_EQ(ReadQmcDedicated(dst, full.mid(0, 412 + 3)), 412);
  EXPECT_EQ(dst.sStoredPos[0].iZ, -999999);
  // Ending inside the slots: the short slot is skipped, the part codes take
  // the values two by two.
  QmcDedicated dst2;
  // A slot takes 14 values, so the first one at 127 is filled and the next finds just four. Those
  // are read as two part codes of two values each, value 141 becoming the first code, and the
  // count still reaches 145.
  const int consumed = ReadQmcDedicated(dst2, full.mid(0, 127 + 14 + 4));
  EXPECT_EQ(consumed, 127 + 14 + 4);
  EXPECT_EQ(dst2.sSlot[1].iValue[0], 1);
  EXPECT_EQ(dst2.sPartCodeTable[0].sPartCode, full.at(141).toString());
}

TEST(ValueListDedicated, UpgradeInsertsTheLaterBodySettings) {
  QmcDedicated src = SampleDedicated();
  // 2, 0, 0, 0 and 1 are what the upgrade inserts; with other values here the upgraded list would
  // differ from the current one.
  src.iSet0230 = 2;
  src.iSet0234 = 0;
  src.iSet0238 = 0;
  src.iSet023C = 0;
  src.iSet131C = 1;
  const QVariantList current = WriteQmcDedicated(src);
  QVariantList old = current;
  // The higher position goes first, as taking out the four values at 19 would move it down to 102.
  // The four lie side by side at 19 to 22, and each removal brings the next one to 19.
  old.removeAt(106);
  for (int i = 0; i < 4; ++i) old.removeAt(19);
  UpgradeDedicatedList(old);
  EXPECT_EQ(old, current);
}

TEST(ValueListModes, DefaultsWrite289ValuesAndReadBack) {
  QmcModeData defaults;
  InitQmcModeData(defaults);
  const QVariantList list = WriteQmcModeData(defaults);
  ASSERT_EQ(list.size(), kModeListSize);
  // An entry takes 36 values after the leading mask, 1 + 8 * 36 = 289 in all, and its name is the
  // second of them: position 2 for entry 0, 254 for entry 7.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list.at(1 + i * 36 + 1).toString(), QStringLiteral("MD%1.").arg(i + 1));

  const QmcModeData src = SampleModes();
  QmcModeData dst;
  EXPECT_EQ(ReadQmcModeData(dst, WriteQmcModeData(src)), kModeListSize);
  EXPECT_EQ(WriteQmcModeData(dst), WriteQmcModeData(src));
  EXPECT_EQ(dst.uiDataUsageMask, 0xFFFFFFFFFFull);
  EXPECT_EQ(dst.sEntry[7].uiDataUsageMask,
            KA7_USAGE_MASK(KA7_QMC_BIT_MODE_NAME) | KA7_USAGE_MASK(KA7_DATA_BIT_TURRET2SHUTTER));
}

TEST(ValueListModes, EmptyAndShortLists) {
  QmcModeData dst;
  InitQmcModeData(dst);
  dst.uiDataUsageMask = 3;
  EXPECT_EQ(ReadQmcModeData(dst, {}), 0);
  EXPECT_EQ(dst.uiDataUsageMask, 3u);
  // The mask and a whole first entry, then two values of the second.
  const QVariantList full = WriteQmcModeData(SampleModes());
  // An entry is filled value by value and need not be complete: 1 + 36 + 2 = 39 ends after the
  // second entry's mask and name. Its iZPos keeps the default 0 where the full list has 1000.
  EXPECT_EQ(ReadQmcModeData(dst, full.mid(0, 1 + 36 + 2)), 39);
  EXPECT_EQ(dst.sEntry[0].sName, QStringLiteral("Mode 0"));
  EXPECT_EQ(dst.sEntry[1].sName, QStringLiteral("Mode 1"));
  EXPECT_EQ(dst.sEntry[1].iZPos, 0);
  EXPECT_EQ(dst.sEntry[2].sName, QStringLiteral("MD3."));
  // A mask that is not a number reads as 0.
  QVariantList bad = full;
  bad[0] = QStringLiteral("mask");
  EXPECT_EQ(ReadQmcModeData(dst, bad), kModeListSize);
  EXPECT_EQ(dst.uiDataUsageMask, 0u);
}

TEST(ValueListSysData, StopsAtTheFirstValueThatIsNotARectangle) {
  QmcDedicated src;
  src.sSystemName = QStringLiteral("Ka7 lab");
  src.sAssistCameraMAC = QStringLiteral("00.11.22.33.44.55");
  src.sPassword = QStringLiteral("pw");
  src.rCrop = QRect(1, 2, 300, 200);
  src.rCropBertrand = QRect(5, 6, 7, 8);
  QVariantList list = WriteSysData(src);
  QmcDedicated dst;
  EXPECT_EQ(ReadSysData(dst, list), 5);
  EXPECT_EQ(dst.rCropBertrand, src.rCropBertrand);
  EXPECT_EQ(dst.sPassword, QStringLiteral("pw"));

  QmcDedicated other;
  other.rCrop = QRect(9, 9, 9, 9);
  // Position 3 is the crop, behind the three texts. A text with four numbers is not a rectangle,
  // so reading stops there, and the second rectangle stays unread although its value is good.
  list[3] = QStringLiteral("1 2 3 4");
  EXPECT_EQ(ReadSysData(other, list), 3);
  EXPECT_EQ(other.rCrop, QRect(9, 9, 9, 9));
  EXPECT_TRUE(other.rCropBertrand.isNull());
}

TEST(ValueListFile, EveryRecordSurvivesTheIniFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("records.ini"));
  const QmcData data = SampleData();
  const QmcMetaData meta = SampleMeta();
  const QmcDedicated dedicated = SampleDedicated();
  const QmcModeData modes = SampleModes();
  QmcDedicated sys;
  // Characters with a meaning in INI files: QSettings uses a leading @ for typed values, the comma
  // to part list items and quotes around texts, so each must come back as it was.
  sys.sSystemName = QStringLiteral("@odd, \"name\"");
  sys.sPassword = QStringLiteral("p,w");
  sys.rCrop = QRect(-1, 2, 3, 4);
  {
    QSettings s(path, QSettings::IniFormat);
    s.setValue(QStringLiteral("DATA/DATA"), WriteQmcData(data));
    s.setValue(QStringLiteral("DATA/META"), WriteQmcMetaData(meta));
    s.setValue(QStringLiteral("DATA/DEDICATED"), WriteQmcDedicated(dedicated));
    s.setValue(QStringLiteral("DATA/MODE"), WriteQmcModeData(modes));
    s.setValue(QStringLiteral("DATA/SYSDATA"), WriteSysData(sys));
  }
  QSettings s(path, QSettings::IniFormat);
  QVariantList list;
  ASSERT_TRUE(ToValueList(s.value(QStringLiteral("DATA/DATA")), list));
  QmcData d;
  ReadQmcData(d, list);
  // The INI file gives texts where numbers were stored, so the raw lists are not compared; reading
  // into a record and writing it again restores the types first.
  EXPECT_EQ(WriteQmcData(d), WriteQmcData(data));

  ASSERT_TRUE(ToValueList(s.value(QStringLiteral("DATA/META")), list));
  QmcMetaData m = ShapedLike(meta);
  ReadQmcMetaData(m, list);
  EXPECT_EQ(WriteQmcMetaData(m), WriteQmcMetaData(meta));

  ASSERT_TRUE(ToValueList(s.value(QStringLiteral("DATA/DEDICATED")), list));
  QmcDedicated x;
  ReadQmcDedicated(x, list);
  EXPECT_EQ(WriteQmcDedicated(x), WriteQmcDedicated(dedicated));

  ASSERT_TRUE(ToValueList(s.value(QStringLiteral("DATA/MODE")), list));
  QmcModeData md;
  ReadQmcModeData(md, list);
  EXPECT_EQ(WriteQmcModeData(md), WriteQmcModeData(modes));

  ASSERT_TRUE(ToValueList(s.value(QStringLiteral("DATA/SYSDATA")), list));
  QmcDedicated y;
  EXPECT_EQ(ReadSysData(y, list), 5);
  EXPECT_EQ(y.sSystemName, sys.sSystemName);
  EXPECT_EQ(y.sPassword, sys.sPassword);
  EXPECT_EQ(y.rCrop, sys.rCrop);

  // A single value is not a list; neither is a missing key.
  s.setValue(QStringLiteral("DATA/OTHER"), 5);
  EXPECT_FALSE(ToValueList(s.value(QStringLiteral("DATA/OTHER")), list));
  EXPECT_FALSE(ToValueList(s.value(QStringLiteral("DATA/MISSING")), list));
}
