// The mode editor's rows without a window: usage bits, labels, choices and
// validators, opening on a tablet or microscope mode, the body's present
// state, clearing, and the values collected into the stored record (down to
// the positions of the settings file's value list).
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "CustomCheck.h"
#include "ModeEditor.h"
#include "ModeEditorFixture.h"

using namespace modeedit;
using modestest::Bit;
using modestest::ModeEditorTest;

namespace {

// The validator matches the whole text, not a part of it, and text that is merely on its way to a
// match (Intermediate) counts as refused. The text is taken by value because validate() wants a
// string it may change.
bool Accepts(const QString& pattern, QString text) {
  QRegularExpressionValidator v{QRegularExpression(pattern)};
  int pos = 0;
  return v.validate(text, pos) == QValidator::Acceptable;
}

// Rows 13 and 14 are the ones whose bit depends on the kind of mode. In a tablet mode they are
// fixed at Bit(10) and Bit(11); in a microscope mode the bit follows the shutter set for the
// turret, here 2 giving Bit(11) and 3 giving Bit(12). Rows of one channel group share a bit, such
// as 19 and 25 with Bit(40), and rows such as the name have none.
TEST_F(ModeEditorTest, UsageBitsOfEveryKindOfRow) {
  g_sDedicated.iShutterTurret1 = 2;
  g_sDedicated.iShutterTurret2 = 3;
  struct Case {
    int code;
    bool tablet;
    uint64_t bit;
  } cases[] = {
      {1, true, 0},           {2, true, 0},          {3, true, 0},          {45, true, 0},
      {0, false, 0},          {4, true, Bit(3)},     {5, false, Bit(8)},    {6, true, Bit(4)},
      {7, true, Bit(6)},      {8, true, Bit(5)},     {9, true, Bit(7)},     {10, true, Bit(24)},
      {11, true, Bit(25)},    {12, true, Bit(9)},    {13, true, Bit(10)},   {14, true, Bit(11)},
      {13, false, Bit(11)},   {14, false, Bit(12)},  {15, true, Bit(26)},   {16, true, Bit(27)},
      {17, true, Bit(14)},    {18, true, Bit(13)},   {19, true, Bit(40)},   {20, true, Bit(39)},
      {25, true, Bit(40)},    {26, true, Bit(39)},   {27, true, Bit(43)},   {28, true, Bit(42)},
      {33, false, Bit(43)},   {34, false, Bit(42)},  {35, true, Bit(28)},   {36, true, Bit(29)},
      {37, true, Bit(31)},    {38, true, Bit(32)},   {39, true, Bit(33)},   {40, true, Bit(21)},
      {41, true, Bit(34)},    {42, true, Bit(35)},   {43, true, Bit(36)},   {44, true, Bit(41)},
  };
  for (const Case& c : cases) EXPECT_EQ(ItemUsageBit(c.code, c.tablet), c.bit) << c.code << " tablet " << c.tablet;
  // A turret without a shutter of its own leaves its row without a bit.
  g_sDedicated.iShutterTurret1 = 0;
  EXPECT_EQ(ItemUsageBit(13, false), 0u);
  // The tablet row does not look at the turret, so it keeps its bit.
  EXPECT_EQ(ItemUsageBit(13, true), Bit(10));
}

TEST_F(ModeEditorTest, NameAndIntensityValidators) {
  const QString tablet = NameValidatorPattern(true, false);
  const QString old = NameValidatorPattern(false, false);
  // The second argument lifts a microscope mode's limit from 4 characters to the 14 of a tablet
  // mode.
  const QString recent = NameValidatorPattern(false, true);
  EXPECT_EQ(tablet, "[-+/*%&(). 0-9a-zA-Z]{0,14}");
  EXPECT_EQ(old, "[-+/*%&(). 0-9a-zA-Z]{0,4}");
  EXPECT_EQ(recent, tablet);
  // The lengths sit on the limits: DIC4 has 4 characters and DIC40 has 5, the text with 488 has
  // exactly 14 and the run of capitals has 15. The last text is UTF-8 with accented letters, which
  // lie outside the a-z of the pattern.
  struct Case {
    const char* text;
    bool tabletOk, oldOk;
  } names[] = {{"", true, true},
               {"Ph2", true, true},
               {"DIC4", true, true},
               {"DIC40", true, false},
               {"GFP 488 (x40).", true, false},
               {"ABCDEFGHIJKLMNO", false, false},
               {"-+/*%&()", true, false},
               {"a_b", false, false},
               {"x,y", false, false},
               {"\xC3\xA9t\xC3\xA9", false, false}};
  for (const Case& c : names) {
    EXPECT_EQ(Accepts(tablet, QString::fromUtf8(c.text)), c.tabletOk) << c.text;
    EXPECT_EQ(Accepts(old, QString::fromUtf8(c.text)), c.oldOk) << c.text;
  }
  const QString intensity = IntensityValidatorPattern();
  // One digit, two digits without a leading zero, or exactly 100. That is why 007 is refused
  // although its value would be in range.
  EXPECT_EQ(intensity, "[1-9]?[0-9]|100");
  for (const char* ok : {"0", "7", "42", "99", "100"}) EXPECT_TRUE(Accepts(intensity, QString::fromLatin1(ok))) << ok;
  for (const char* bad : {"101", "-1", "007", "1000", "4a", " 5"})
    EXPECT_FALSE(Accepts(intensity, QString::fromLatin1(bad))) << bad;
}

TEST_F(ModeEditorTest, ChoicesFromTheBodysDescription) {
  // Index 1 of a range is the highest position and index 0 the lowest. Where only index 1 is set,
  // the list is expected to have that many entries after the "-----".
  g_sMetaData.iPosRange[kRangeTubeBaseTurret][1] = 3;
  Names(kNameExPhase, {"OPEN", "PhL", "Ph2"});
  g_sMetaData.iPosRange[kRangeLightPath][1] = 3;
  Names(kNameLightPath, {"E100", "R100", "L100"});
  g_sMetaData.iPosRange[kRangeCondenser][1] = 2;
  Names(kNameCondenser, {"OPEN", "Ph1"});
  g_sMetaData.iPosRange[kRangeBarrier2][1] = 0;
  // Positions 2 to 4, a range that does not begin at 1, so that a list built from indices instead
  // of positions would give the wrong values.
  g_sMetaData.iPosRange[kRangeFervolux][0] = 2;
  g_sMetaData.iPosRange[kRangeFervolux][1] = 4;
  g_sMetaData.iPosRange[kRangeEpiLedIntensity][0] = 1;
  g_sMetaData.iPosRange[kRangeEpiLedIntensity][1] = 3;
  g_sMetaData.iPosRange[kRangeBrisaIntensity][0] = 0;
  g_sMetaData.iPosRange[kRangeBrisaIntensity][1] = 100;

  // The tube base is numbered from 0, its first position carrying value 1.
  Choices c = ChoicesOf(36);
  EXPECT_EQ(c.texts, (QStringList{"-----", "0:OPEN", "1:PhL", "2:Ph2"}));
  EXPECT_EQ(c.values, (QList<int>{0, 1, 2, 3}));
  // The light path carries no number; the condenser does.
  EXPECT_EQ(ChoicesOf(12).texts, (QStringList{"-----", "E100", "R100", "L100"}));
  EXPECT_EQ(ChoicesOf(5).texts, (QStringList{"-----", "1:OPEN", "2:Ph1"}));
  // A unit without positions offers only "-----".
  EXPECT_EQ(ChoicesOf(11).texts, QStringList{"-----"});
  // The X-TUVA runs from its highest position down, after a "-----" of -1.
  c = ChoicesOf(18);
  EXPECT_EQ(c.texts, (QStringList{"-----", "ND8", "ND4", "ND2"}));
  // The value is the position, not the place in the list: the first entry after "-----" stands for
  // 4. Code that stores a selection must go through values.
  EXPECT_EQ(c.values, (QList<int>{-1, 4, 3, 2}));
  c = ChoicesOf(22);
  EXPECT_EQ(c.texts, (QStringList{"-----", "10%", "20%", "40%"}));
  // Here "-----" carries 0, not the -1 of the row before, so the value for "nothing chosen" has to
  // be taken from the row's own list.
  EXPECT_EQ(c.values, (QList<int>{0, 1, 2, 3}));
  // Brisa starts one above its minimum.
  c = ChoicesOf(34);
  // The "-----" and 1 to 100 make 101 entries. The size is asserted because the next line indexes
  // the list.
  ASSERT_EQ(c.texts.size(), 101);
  EXPECT_EQ(c.texts[1], "1");
  EXPECT_EQ(c.values.last(), 100);
  // Rows whose real states count from 0 need -1 for "-----", since 0 already means closed, off or
  // out. Rows whose states count from 1, such as 37 with OUT = 1 and IN = 2, use 0 instead.
  struct TwoState {
    int code;
    QStringList texts;
    QList<int> values;
  } states[] = {{8, {"-----", "Close", "Open"}, {-1, 0, 1}},  {14, {"-----", "Close", "Open"}, {-1, 0, 1}},
                {15, {"-----", "OFF", "ON"}, {-1, 0, 1}},      {27, {"-----", "OFF", "ON"}, {-1, 0, 1}},
                {37, {"-----", "OUT", "IN"}, {0, 1, 2}},       {40, {"-----", "1x", "1.5x/2x"}, {0, 1, 2}},
                {44, {"-----", "OUT", "IN"}, {-1, 0, 1}}};
  for (const TwoState& s : states) {
    EXPECT_EQ(ChoicesOf(s.code).texts, s.texts) << s.code;
    EXPECT_EQ(ChoicesOf(s.code).values, s.values) << s.code;
  }
  // Row 35: the observation port, or the eye shutter of a body with an assist camera.
  EXPECT_EQ(LabelOf(35, true), "Observation Port");
  EXPECT_EQ(ChoicesOf(35).texts, (QStringList{"-----", "CAMERA", "EYE"}));
  // This is byte 23 of status page 1. The label and the choices must both follow it, or the row
  // would offer port names under a shutter's label.
  link.pages[0][23] = 0x07;
  EXPECT_EQ(LabelOf(35, true), "Eyepiece Shutter");
  EXPECT_EQ(ChoicesOf(35).texts, (QStringList{"-----", "Close", "Open"}));
}

TEST_F(ModeEditorTest, NosepieceChoicesNameTheObjectives) {
  g_sMetaData.iPosRange[kRangeNosepiece][1] = 2;
  // Only the first of the two objectives is described. The second still gets its "2:" line, so
  // that the values keep matching the nosepiece positions.
  g_sMetaData.sObjective[0].sSeries = QStringLiteral("PlanFL");
  g_sMetaData.sObjective[0].dMagnification = 10;
  const Choices c = ChoicesOf(4);
  ASSERT_EQ(c.texts.size(), 3);
  EXPECT_TRUE(c.texts[1].startsWith("1:PlanFL")) << c.texts[1].toStdString();
  EXPECT_TRUE(c.texts[1].contains("10x")) << c.texts[1].toStdString();
  EXPECT_TRUE(c.texts[2].startsWith("2:"));
  EXPECT_EQ(c.values, (QList<int>{0, 1, 2}));
}

TEST_F(ModeEditorTest, LabelsAndTheOrderOfTheShutterRows) {
  // In a channel group the first row carries the device's name and the later ones only their
  // channel number.
  struct Case {
    int code;
    const char* label;
  } cases[] = {{1, ""},           {3, "Name"},         {19, "X-PRONO Ch:1"}, {20, "Intensity"}, {21, "Ch:2"},
               {25, "Ch:4"},      {27, "Brisa Ch:1"},  {29, "Ch:2"},         {33, "Ch:4"},      {34, "Intensity"},
               {36, "Ex. Ph."},   {40, "Inter Mag."},  {13, "EPI Shutter"},  {14, "DIA Shutter"}};
  for (const Case& c : cases) EXPECT_EQ(LabelOf(c.code, true), QString::fromLatin1(c.label)) << c.code;
  EXPECT_EQ(ButtonText(1), "Current");
  EXPECT_EQ(ButtonText(2), "Clear all");
  // A microscope mode names rows 13 and 14 by the shutter each turret drives.
  struct Shutters {
    int turret1, turret2;
    const char *label13, *label14;
    bool exchanged;
  } shutters[] = {{1, 2, "EPI Shutter", "DIA Shutter", false},
                  {2, 1, "DIA Shutter", "EPI Shutter", true},
                  {3, 0, "Shutter 1", "Shutter 2", false},
                  {2, 2, "DIA Shutter", "DIA Shutter", false}};
  for (const Shutters& s : shutters) {
    g_sDedicated.iShutterTurret1 = s.turret1;
    g_sDedicated.iShutterTurret2 = s.turret2;
    EXPECT_EQ(LabelOf(13, false), QString::fromLatin1(s.label13));
    EXPECT_EQ(LabelOf(14, false), QString::fromLatin1(s.label14));
    EXPECT_EQ(ShuttersExchanged(false), s.exchanged);
    EXPECT_FALSE(ShuttersExchanged(true));
    const QList<int> order = RowOrder(false);
    ASSERT_EQ(order.size(), 42);
    // The exchange moves row 14 above row 13, which keeps the EPI row above the DIA row on screen.
    // Both sides are truth values, so the unexchanged cases also check that 13 comes before 14.
    EXPECT_EQ(order.indexOf(14) < order.indexOf(13), s.exchanged);
  }
}

TEST_F(ModeEditorTest, OpeningATabletMode) {
  // The body reports more devices than the stored mode covers, so the mask of an opened mode tells
  // which of the two it came from.
  g_sData.uiDataUsageMask = Bit(0) | Bit(3) | Bit(8) | Bit(26);
  TabletModeEntry stored;
  stored.name = QStringLiteral("GFP");
  stored.check.uiDataUsageMask = Bit(3);
  stored.check.iNosepiece = 4;
  g_appConfig.tabletModes = {stored, stored, stored};
  // The three entries differ in this name alone, which shows that index 2 opened the third one.
  // The caption counts from 1.
  g_appConfig.tabletModes[2].name = QStringLiteral("Third");
  ModeEditor e;
  EXPECT_EQ(e.Open(true, 2), "Save to Tablet (3)");
  EXPECT_EQ(e.entry.name, "Third");
  EXPECT_EQ(e.EditedUsageMask(), Bit(3));
  EXPECT_EQ(e.Shown().Value(4), 4);
  // A new one covers every device the body reports and starts empty.
  for (int index : {-1, 3, 99}) {
    // -1, the index just past the three stored modes and one far beyond all mean a new mode. The
    // same editor is opened again each time, so the name and the nosepiece 4 of the stored mode
    // must be gone.
    EXPECT_EQ(e.Open(true, index), "Save to Tablet (New)") << index;
    EXPECT_TRUE(e.entry.name.isEmpty());
    EXPECT_EQ(e.EditedUsageMask(), g_sData.uiDataUsageMask);
    EXPECT_EQ(e.entry.check.iNosepiece, 0);
    // The name row has no usage bit and is shown all the same. Rows 4 and 15 follow from Bit(3)
    // and Bit(26), while row 6 needs Bit(4), which the body does not report.
    EXPECT_TRUE(e.IsRowShown(3));
    EXPECT_TRUE(e.IsRowShown(4));
    EXPECT_TRUE(e.IsRowShown(15));
    EXPECT_FALSE(e.IsRowShown(6));
  }
}

TEST_F(ModeEditorTest, OpeningAMicroscopeModeMarksOnlyItsEntry) {
  // All eight entries start with the same mask, so the differences found below can come only from
  // opening and collecting.
  for (QmcModeEntry& m : g_sMode.sEntry) m.uiDataUsageMask = Bit(3) | Bit(8);
  g_sMode.sEntry[1].sName = QStringLiteral("Ph 20x");
  ModeEditor e;
  EXPECT_EQ(e.Open(false, 1), "Save to Microscope (2)");
  // The result is the whole record of eight modes. Bit(60) marks the edited one, and the other
  // masks are zero, which leaves a single entry in the record that covers anything.
  const QmcModeData record = e.CollectMicroscopeMode(e.Shown());
  for (int i = 0; i < 8; ++i) {
    if (i == 1) {
      EXPECT_EQ(record.sEntry[i].uiDataUsageMask, Bit(3) | Bit(8) | Bit(60));
    }
    else EXPECT_EQ(record.sEntry[i].uiDataUsageMask, 0u) << i;
  }
  EXPECT_EQ(record.sEntry[1].sName, "Ph 20x");
  // No such mode: nothing is covered and nothing changes.
  EXPECT_EQ(e.Open(false, 8), "Save to Microscope (9)");
  EXPECT_EQ(e.EditedUsageMask(), 0u);
  EXPECT_FALSE(e.HasField(4));
  // Index 8 lies one past the eight entries. Collecting must not write there although a name and a
  // nosepiece value are offered.
  const QmcModeData none = e.CollectMicroscopeMode(ItemValues{QStringLiteral("X"), {}, {{4, 2}}});
  for (const QmcModeEntry& m : none.sEntry) EXPECT_EQ(m.uiDataUsageMask, 0u);
  // Both calls write the given name into an edited mode. With no such mode they have no entry to
  // write to, and the eight names must still equal the global ones.
  e.TakeCurrent(QStringLiteral("X"));
  e.ClearAll(QStringLiteral("X"));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(e.mode.sEntry[i].sName, g_sMode.sEntry[i].sName);
}

// Every row of a tablet mode lands in its own field, at the field's place in
// the settings file's value list, and comes back from there.
TEST_F(ModeEditorTest, TabletModeRowsReachTheirPlacesInTheStoredValueList) {
  // Item -> field number of the stored record.
  const QHash<int, int> field{{8, 0},   {9, 1},   {12, 2},  {13, 3},  {14, 4},  {16, 5},  {15, 6},  {18, 7},
                              {17, 8},  {20, 9},  {22, 10}, {24, 11}, {26, 12}, {19, 13}, {21, 14}, {23, 15},
                              {25, 16}, {28, 17}, {30, 18}, {32, 19}, {34, 20}, {27, 21}, {29, 22}, {31, 23},
                              {33, 24}, {35, 25}, {37, 26}, {38, 27}, {39, 28}, {41, 29}, {42, 30}, {40, 31},
                              {43, 32}, {44, 33}, {4, 34},  {6, 35},  {7, 36},  {5, 37},  {10, 38}, {11, 39},
                              {36, 40}};
  // A hash keeps one entry per key, so an item listed twice in the table would show up here as a
  // smaller size.
  ASSERT_EQ(field.size(), 41);
  // The value list does not follow the field numbers: 0 to 16 come first, then 25 to 34, then 37
  // ahead of 35 and 36, and 17 to 24 last. Item 5, for example, is field 37, which stands at index
  // 27 here.
  QList<int> stored;
  for (int f = 0; f <= 16; ++f) stored << f;
  for (int f = 25; f <= 34; ++f) stored << f;
  stored << 37 << 35 << 36 << 38 << 39 << 40;
  for (int f = 17; f <= 24; ++f) stored << f;

  // With every bit but the mark of the edited microscope mode set, a new mode covers all rows and
  // none of the values is dropped while collecting.
  g_sData.uiDataUsageMask = ~uint64_t(0) & ~Bit(60);
  ModeEditor e;
  e.Open(true, -1);
  ItemValues items;
  items.name = QStringLiteral("All");
  // Each item gets 100 plus its own number, so two fields changed over cannot cancel out. The
  // intensity is the one row that travels as text, outside the value map.
  for (auto it = field.cbegin(); it != field.cend(); ++it)
    if (it.key() == kIntensityItem) items.intensity = QString::number(100 + it.key());
    else items.values.insert(it.key(), 100 + it.key());
  const TabletModeEntry collected = e.CollectTabletMode(items);
  EXPECT_EQ(collected.name, "All");
  const QVariantList list = WriteCustomCheck(collected.check);
  // Eight values come before the 41 fields, hence the offset of 8 below. Item 5 is then expected
  // at 8 + 27 = 35 with the value 105.
  ASSERT_EQ(list.size(), 1 + 7 + 41);
  for (auto it = field.cbegin(); it != field.cend(); ++it)
    EXPECT_EQ(list.at(8 + stored.indexOf(it.value())).toInt(), 100 + it.key()) << "item " << it.key();

  TabletModeEntry back;
  back.name = collected.name;
  // Reading must take in as many values as were written; a smaller number would leave later fields
  // at their defaults.
  ASSERT_EQ(ReadCustomCheck(back.check, list), 49);
  g_appConfig.tabletModes = {back};
  // A second editor, opened on the entry read back, so that the values cannot be left over from
  // the first.
  ModeEditor again;
  again.Open(true, 0);
  const ItemValues shown = again.Shown();
  EXPECT_EQ(shown.name, "All");
  // The intensity is item 16, so its text is 100 + 16.
  EXPECT_EQ(shown.intensity, "116");
  for (auto it = field.cbegin(); it != field.cend(); ++it)
    if (it.key() != kIntensityItem) {
      EXPECT_EQ(shown.Value(it.key()), 100 + it.key()) << "item " << it.key();
    }
}

TEST_F(ModeEditorTest, CollectingTakesOnlyCoveredRowsAndAnEmptyIntensityIsMinusOne) {
  TabletModeEntry stored;
  stored.name = QStringLiteral("Old");
  // Covers the nosepiece and the lamp intensity but not the condenser, for which a value is
  // offered below as well.
  stored.check.uiDataUsageMask = Bit(3) | Bit(27);
  stored.check.iNosepiece = 2;
  stored.check.iCondenser = 5;
  stored.check.iDIALampPos = 40;
  stored.check.sTurret1 = QStringLiteral("FITC");
  g_appConfig.tabletModes = {stored};
  ModeEditor e;
  e.Open(true, 0);
  // An empty text means no intensity and is stored as -1, which keeps it apart from "0", a real
  // setting.
  struct Case {
    const char* intensity;
    int stored;
  } cases[] = {{"", -1}, {"0", 0}, {"55", 55}, {"100", 100}};
  for (const Case& c : cases) {
    const TabletModeEntry out =
        e.CollectTabletMode(ItemValues{QStringLiteral("New"), QString::fromLatin1(c.intensity), {{4, 6}, {5, 1}}});
    EXPECT_EQ(out.check.iDIALampPos, c.stored) << c.intensity;
    EXPECT_EQ(out.check.iNosepiece, 6);
    EXPECT_EQ(out.check.iCondenser, 5) << "a row the mode does not cover keeps its value";
    // No row supplies this text; collecting has to carry it over from the stored entry.
    EXPECT_EQ(out.check.sTurret1, "FITC");
    EXPECT_EQ(out.name, "New");
  }
}

TEST_F(ModeEditorTest, TakingThePresentStateCopiesCoveredDevicesOnly) {
  g_sData.iNosepiece = 5;
  g_sData.iCondenser = 3;
  g_sData.iShutterEpi = 1;
  g_sData.iShutterDIA = 0;
  g_sData.iShutterAux = 1;
  // The positions become 2, 3, 4, 5 and the switches 0, 1, 0, 1, so a channel copied from its
  // neighbour would be noticed.
  for (int i = 0; i < 4; ++i) {
    g_sData.iEpiLedPos[i] = i + 2;
    g_sData.iBrisaSwitch[i] = i % 2;
  }
  // Tablet: the epi and dia shutters straight; the channel groups whole.
  TabletModeEntry stored;
  // Bit(39) covers the positions of all four channels and Bit(43) the four Brisa switches. Bit(40)
  // is left out, so the epi LED switches have to stay at -1 even though Bit(39) belongs to the
  // same device.
  stored.check.uiDataUsageMask = Bit(3) | Bit(10) | Bit(11) | Bit(39) | Bit(43);
  g_appConfig.tabletModes = {stored};
  ModeEditor t;
  t.Open(true, 0);
  t.TakeCurrent(QStringLiteral("Now"));
  EXPECT_EQ(t.entry.name, "Now");
  EXPECT_EQ(t.entry.check.iNosepiece, 5);
  EXPECT_EQ(t.entry.check.iCondenser, 0) << "not covered";
  EXPECT_EQ(t.entry.check.iShutterEpi, 1);
  EXPECT_EQ(t.entry.check.iShutterDIA, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.entry.check.iEpiLedPos[i], i + 2);
    EXPECT_EQ(t.entry.check.iBrisaSwitch[i], i % 2);
    EXPECT_EQ(t.entry.check.iEpiLedSwitch[i], -1) << "not covered";
  }
  // Microscope: the shutters the turrets drive (dia for turret 1, aux for 2).
  g_sDedicated.iShutterTurret1 = 2;
  g_sDedicated.iShutterTurret2 = 3;
  // Bit(11) and Bit(12) are the bits rows 13 and 14 get from turret shutters 2 and 3, so the
  // shutters must be set before the mode is opened and filled.
  g_sMode.sEntry[4].uiDataUsageMask = Bit(3) | Bit(11) | Bit(12) | Bit(43);
  ModeEditor m;
  m.Open(false, 4);
  m.TakeCurrent(QStringLiteral("Now"));
  const QmcModeEntry& e = m.mode.sEntry[4];
  EXPECT_EQ(e.sName, "Now");
  EXPECT_EQ(e.iNosepiece, 5);
  // The dia shutter is closed and the epi shutter open, so a 0 here shows that turret 1 took the
  // dia state and not the epi one.
  EXPECT_EQ(e.iShutterA, 0);
  EXPECT_EQ(e.iShutterB, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e.iBrisaSwitch[i], i % 2);
}

TEST_F(ModeEditorTest, ClearAllKeepsTheNameAndTheCoveredDevices) {
  TabletModeEntry stored;
  stored.name = QStringLiteral("Old");
  stored.check.uiDataUsageMask = Bit(3) | Bit(26);
  stored.check.iNosepiece = 3;
  stored.check.iDIALampSwitch = 1;
  stored.check.sCondenser = QStringLiteral("Ph1");
  g_appConfig.tabletModes = {stored};
  ModeEditor t;
  t.Open(true, 0);
  // The name comes from the argument, the text typed so far, and not from the stored "Old".
  t.ClearAll(QStringLiteral("Typed"));
  EXPECT_EQ(t.entry.name, "Typed");
  EXPECT_EQ(t.EditedUsageMask(), Bit(3) | Bit(26));
  // Cleared means the row's own "-----" value: 0 for a device whose positions count from 1, -1 for
  // a switch whose 0 is a real state.
  EXPECT_EQ(t.entry.check.iNosepiece, 0);
  EXPECT_EQ(t.entry.check.iDIALampSwitch, -1);
  // The descriptive text goes too, or it would still name a condenser position that is no longer
  // set.
  EXPECT_TRUE(t.entry.check.sCondenser.isEmpty());

  g_sMode.sEntry[0].uiDataUsageMask = Bit(3) | Bit(27);
  g_sMode.sEntry[0].iNosepiece = 2;
  g_sMode.sEntry[0].iDIALampPos = 80;
  ModeEditor m;
  m.Open(false, 0);
  m.ClearAll(QStringLiteral("Typed"));
  EXPECT_EQ(m.mode.sEntry[0].sName, "Typed");
  // Clearing leaves the mask alone, including the mark added by opening, so the same rows stay on
  // screen.
  EXPECT_EQ(m.EditedUsageMask(), Bit(3) | Bit(27) | Bit(60));
  EXPECT_EQ(m.mode.sEntry[0].iNosepiece, 0);
  EXPECT_EQ(m.mode.sEntry[0].iDIALampPos, -1);
}

// The body keeps no X-TUVA, X-PRONO or observation port value in its modes:
// such rows are shown for a mode that covers them but cannot be changed, and
// nothing of them is collected.
TEST_F(ModeEditorTest, MicroscopeRowsWithoutAFieldAreShownButNotEditable) {
  g_sMode.sEntry[2].uiDataUsageMask = Bit(3) | Bit(13) | Bit(14) | Bit(28) | Bit(39) | Bit(40);
  ModeEditor m;
  m.Open(false, 2);
  for (int code : {17, 18, 19, 20, 25, 26, 35}) {
    EXPECT_TRUE(m.IsRowShown(code)) << code;
    EXPECT_FALSE(m.IsRowEditable(code)) << code;
    EXPECT_FALSE(m.HasField(code)) << code;
  }
  EXPECT_TRUE(m.IsRowEditable(4));
  // Taken before collecting, for the comparison of the masks.
  const QmcModeData before = m.mode;
  // Values for rows 17 and 35 are offered on purpose; only the nosepiece has a field to receive
  // one.
  const QmcModeData out = m.CollectMicroscopeMode(ItemValues{QStringLiteral("Y"), {}, {{4, 3}, {17, 1}, {35, 1}}});
  EXPECT_EQ(out.sEntry[2].iNosepiece, 3);
  // Leaving the values out must not uncover their devices: the mask keeps the bits of the rows
  // without a field.
  EXPECT_EQ(out.sEntry[2].uiDataUsageMask, before.sEntry[2].uiDataUsageMask);
  // A tablet mode keeps them.
  TabletModeEntry stored;
  stored.check.uiDataUsageMask = Bit(14) | Bit(28);
  g_appConfig.tabletModes = {stored};
  ModeEditor t;
  t.Open(true, 0);
  EXPECT_TRUE(t.IsRowEditable(17));
  EXPECT_TRUE(t.IsRowEditable(35));
  const TabletModeEntry tab = t.CollectTabletMode(ItemValues{QStringLiteral("T"), {}, {{17, 1}, {35, 0}}});
  EXPECT_EQ(tab.check.iFervoluxShutter, 1);
  // The 0 is a state of its own here and must arrive as such.
  EXPECT_EQ(tab.check.iTubeBaseCamPort, 0);
}

}  // namespace
