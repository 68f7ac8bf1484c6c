// Stored stage positions, custom checks and the name predicates.
#include <gtest/gtest.h>

#include "QmcRecords.h"

namespace {
// Marks a coordinate that is not set; FormatTenths shows the same number as "(Unset)".
constexpr int U = -999999;

// AddMemoryXYZ reads the current position from g_sData and appends to g_listMemoryXYZ, so this
// fixture saves both globals, starts with an empty list and puts them back afterwards. Tests that
// work on plain values do without it.
class StoredPositionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedData_ = g_sData;
    savedList_ = g_listMemoryXYZ;
    ClearMemoryXYZ();
    // Three different numbers, one of them negative, so that a mixed-up axis shows.
    g_sData.iXPos = 100;
    g_sData.iYPos = -200;
    g_sData.iZPos = 300;
  }
  void TearDown() override {
    g_sData = savedData_;
    g_listMemoryXYZ = savedList_;
  }
  QmcData savedData_;
  QList<MemoryXYZ> savedList_;
};
}  // namespace

TEST_F(StoredPositionsTest, AddTakesTheCoordinatesOfItsKindUpToTen) {
  // Kind 2 stores Z alone, kind 1 stores X and Y, and kind 0 stores all three; coordinates outside
  // the kind stay unset.
  AddMemoryXYZ(2);
  AddMemoryXYZ(1);
  AddMemoryXYZ(0);
  ASSERT_EQ(g_listMemoryXYZ.size(), 3);
  const MemoryXYZ& z = g_listMemoryXYZ[0];
  EXPECT_EQ(z.iZ, 300);
  EXPECT_EQ(z.iX, U);
  EXPECT_EQ(z.iY, U);
  const MemoryXYZ& xy = g_listMemoryXYZ[1];
  EXPECT_EQ(xy.iZ, U);
  EXPECT_EQ(xy.iX, 100);
  EXPECT_EQ(xy.iY, -200);
  EXPECT_EQ(g_listMemoryXYZ[2].iZ, 300);
  // Three entries plus eight calls would make eleven, but the list stops at ten. The references
  // taken above are not used after this point, since growing the list may move its elements.
  for (int i = 0; i < 8; ++i) AddMemoryXYZ(0);
  EXPECT_EQ(g_listMemoryXYZ.size(), 10);
  EXPECT_EQ(g_listMemoryXYZ.last().iPosKind, 0);
}

TEST(StoredPositions, InvalidKindsAreCorrectedFromTheSetCoordinates) {
  struct Case {
    int kind, z, x, y, after;
  };
  // X and Y count as a pair, so one of them missing makes both unusable. Kind 0 drops to 1 without
  // Z, to 2 without a full pair and to 3 without either. Kinds 1 and 2 go straight to 3 when their
  // own part is missing, even if the other part is set. Numbers outside 0 to 3 are left alone.
  const Case cases[] = {
      {0, U, 1, 2, 1}, {0, 3, 1, 2, 0}, {0, U, U, 2, 3}, {0, 3, 1, U, 2},
      {1, 3, U, 2, 3}, {1, U, 1, 2, 1}, {2, U, 1, 2, 3}, {2, 3, U, U, 2},
      {3, 3, 1, 2, 3}, {7, U, U, U, 7}, {-1, U, U, U, -1}};
  for (const Case& c : cases) {
    MemoryXYZ p{c.kind, c.z, c.x, c.y};
    ClearInvalidMemoryXYZ(p);
    EXPECT_EQ(p.iPosKind, c.after) << c.kind << " " << c.z << " " << c.x << " " << c.y;
    // The correction changes the kind and leaves the coordinates as they are.
    EXPECT_EQ(p.iZ, c.z);
    EXPECT_EQ(p.iX, c.x);
  }
}

TEST(StoredPositions, ValueListOfFourIntegers) {
  const MemoryXYZ p{1, 10, 20, 30};
  // The leading text shows that the four values are appended, so reading has to begin at index 1.
  const QVariantList list = WriteMemoryXYZ(p, {QStringLiteral("before")});
  ASSERT_EQ(list.size(), 5);
  MemoryXYZ q;
  EXPECT_EQ(ReadMemoryXYZ(q, list, 1), 4);
  EXPECT_EQ(q.iPosKind, 1);
  EXPECT_EQ(q.iY, 30);
  MemoryXYZ r;
  // An incomplete record is not read in part: the result is 0 and r keeps its unset default.
  EXPECT_EQ(ReadMemoryXYZ(r, list, 2), 0);  // three left
  EXPECT_EQ(r.iZ, U);
}

TEST(CustomChecks, RoundTripKeepsEveryFieldInItsPlace) {
  CustomCheck c;
  // Bit 63 and some low bits are set together, a value that neither a signed 64-bit integer nor a
  // double can hold exactly.
  c.uiDataUsageMask = 0x8000000000000123ull;
  c.sObjective = QStringLiteral("OBJ12345");
  c.sTurret1 = QStringLiteral("GFP");
  c.sTubeBaseTurret = QStringLiteral("Ph2");
  c.iTurret1Shutter = 1;
  c.iFervoluxShutter = 2;
  for (int i = 0; i < 4; ++i) {
    c.iEpiLedPos[i] = 10 + i;
    c.iEpiLedSwitch[i] = i % 2;
    c.iBrisaPos[i] = 20 + i;
    c.iBrisaSwitch[i] = 1 - i % 2;
  }
  c.iTubeBaseCamPort = 1;
  c.iBertrandLens = 0;
  c.iNosepiece = 3;
  c.iTurret1Pos = 4;
  c.iTurret2Pos = 5;
  c.iCondenser = 6;
  c.iBarrier1 = 7;
  c.iBarrier2 = 8;
  c.iTubeBaseTurret = 9;
  const QVariantList list = WriteCustomCheck(c);
  ASSERT_EQ(list.size(), kCustomCheckValueCount);
  // The condenser is stored before the turret positions.
  EXPECT_EQ(list.at(34).toInt(), 3);
  // Fixed indexes are checked because a swap made alike in the writer and the reader would still
  // survive the round trip.
  EXPECT_EQ(list.at(35).toInt(), 6);
  EXPECT_EQ(list.at(36).toInt(), 4);
  EXPECT_EQ(list.at(37).toInt(), 5);
  CustomCheck d;
  EXPECT_EQ(ReadCustomCheck(d, list), kCustomCheckValueCount);
  // Writing the copy again compares all stored values at once, including the fields not checked
  // one by one.
  EXPECT_EQ(WriteCustomCheck(d), list);
  EXPECT_EQ(d.iCondenser, 6);
  EXPECT_EQ(d.iTurret1Pos, 4);
  EXPECT_EQ(d.uiDataUsageMask, 0x8000000000000123ull);
}

TEST(CustomChecks, ShortListsStopBeforeAnIncompleteGroup) {
  CustomCheck full;
  for (int i = 0; i < 4; ++i) full.iEpiLedPos[i] = 5;
  full.iFervoluxPos = 4;
  full.iNosepiece = 2;
  const QVariantList list = WriteCustomCheck(full);
  struct Case {
    int values, taken;
  };
  // 17 values: mask, texts and nine integers; the epi LED group of four is not there.
  const Case cases[] = {{0, 0}, {1, 1}, {8, 8}, {17, 17}, {19, 17}, {21, 21}, {30, 30}, {44, 41}, {49, 49}};
  for (const Case& c : cases) {
    CustomCheck d;
    EXPECT_EQ(ReadCustomCheck(d, list.mid(0, c.values)), c.taken) << c.values;
    if (c.values == 17) {
      // The integer before the cut is taken, while the fields behind it keep their default 0
      // instead of the 5 and 2 in the full list.
      EXPECT_EQ(d.iFervoluxPos, 4);
      EXPECT_EQ(d.iEpiLedPos[0], 0);
      EXPECT_EQ(d.iNosepiece, 0);
    }
  }
  CustomCheck cleared;
  cleared.sObjective = QStringLiteral("x");
  cleared.iAnalyzer = 1;
  cleared.Clear();
  EXPECT_TRUE(cleared.sObjective.isEmpty());
  // Clear does not use one value throughout: the analyzer goes to -1, the zoom to 0.
  EXPECT_EQ(cleared.iAnalyzer, -1);
  EXPECT_EQ(cleared.iZoom, 0);
}

TEST(NamePredicates, BlankOpenUnmountAndPartCodes) {
  struct Case {
    const char* text;
    bool blank, blankOrUnmount, openOrBlank;
  };
  // Text made up of dashes and white space is blank. The words are matched with their exact case,
  // so "OPEN" and "Empty" count but "open" does not, and "Unmount" belongs to the second predicate
  // alone.
  const Case cases[] = {{"", true, true, true},           {"-----", true, true, true},
                        {" - -  ", true, true, true},     {"OPEN", false, false, true},
                        {"open", false, false, false},    {"Empty", false, false, true},
                        {"Unmount", false, true, false},  {"unmount", false, false, false},
                        {"Ph1", false, false, false},     {"\t-\t", true, true, true}};
  for (const Case& c : cases) {
    const QString t = QString::fromLatin1(c.text);
    EXPECT_EQ(IsBlankText(t), c.blank) << c.text;
    EXPECT_EQ(IsBlankOrUnmount(t), c.blankOrUnmount) << c.text;
    EXPECT_EQ(IsOpenOrBlankName(t), c.openOrBlank) << c.text;
  }
  QString out = QStringLiteral("unchanged");
  // The output is written on a match only. It may be left out, and the comparison respects case.
  EXPECT_FALSE(IsPartCode(QStringLiteral("ABC12345"), QStringLiteral("ABC12346"), &out));
  EXPECT_EQ(out, QStringLiteral("unchanged"));
  EXPECT_TRUE(IsPartCode(QStringLiteral("ABC12345"), QStringLiteral("ABC12345"), &out));
  EXPECT_EQ(out, QStringLiteral("ABC12345"));
  EXPECT_FALSE(IsPartCode(QStringLiteral("abc12345"), QStringLiteral("ABC12345")));
}

TEST(NamePredicates, StoredPositionTexts) {
  EXPECT_EQ(FormatTenths(-999999, true), QStringLiteral("(Unset)"));
  EXPECT_EQ(FormatTenths(10005, true), QStringLiteral("1000.5um"));
  // The whole part of -5 / 100 is 0 and carries no sign, so the minus has to be kept separately.
  EXPECT_EQ(FormatHundredths(-5, false), QStringLiteral("-0.05"));

  struct Case {
    MemoryXYZ p;
    int style;
    const char* text;
  };
  // The record is given as kind, Z, X, Y, but the text runs X, Y, Z, with X and Y in tenths and Z
  // in hundredths. Style 0 prints all three whatever the kind, and style 1 keeps to the kind and
  // skips unset values. Style 2 puts a 1 or 0 before each value: for kind 1 the Z of 100 still
  // appears as 1.00, but with a 0.
  const Case cases[] = {
      {{0, 123456, 10005, -2000}, 0, "1000.5um, -200.0um, 1234.56um"},
      {{0, 123456, 10005, -2000}, 1, "1000.5um, -200.0um, 1234.56um"},
      {{0, 123456, 10005, -2000}, 2, "1\t1000.5 ,\t1\t-200.0 ,\t1\t1234.56"},
      {{1, 123456, 10005, -2000}, 1, "1000.5um, -200.0um"},
      {{2, 123456, 10005, -2000}, 1, "1234.56um"},
      {{2, 123456, 10005, -2000}, 0, "1000.5um, -200.0um, 1234.56um"},
      {{0, 100, 10005, U}, 1, "1000.5um, 1.00um"},
      {{0, U, 10005, U}, 2, "0\t1000.5 ,\t0\t(Unset) ,\t0\t(Unset)"},
      {{0, U, U, U}, 0, "(Unset), (Unset), (Unset)"},
      {{1, 100, 1, 2}, 2, "1\t0.1 ,\t1\t0.2 ,\t0\t1.00"},
  };
  for (const Case& c : cases) {
    QString out;
    FormatMemoryXYZ(c.p, out, c.style);
    EXPECT_EQ(out, QString::fromLatin1(c.text)) << c.style;
  }
}
