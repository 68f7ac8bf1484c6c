// Objective, filter, barrier, condenser and turret queries over the mirrors,
// with the values the body's own texts give.
#include "FilterQueries.h"
#include "FilterBandTable.h"
#include "ModelFixture.h"
#include "ObjectiveQueries.h"
#include "PartCodes.h"
#include "SystemRequests.h"
#include "TurretQueries.h"

namespace {
using Positions = QList<int>;

// Fields not passed in keep the defaults of QmcObjective, so a case that depends on one of them,
// such as an empty series, sets it itself.
QmcObjective Objective(const QString& code, double mag, double na, const QString& immersion = QStringLiteral("Dry")) {
  QmcObjective o;
  o.sPartCode = code;
  o.dMagnification = mag;
  o.dNA = na;
  o.sImmersion = immersion;
  return o;
}

// Two rows of a built-in filter table.
class TwoFilters : public FilterBandTable {
 public:
  // Each row pairs a long name with a short key. GetSpectrum below answers to the key, while the
  // long name is what GetFilterTableName returns for it.
  QList<FilterTableName> Names() const override {
    return {{QStringLiteral("Green fluorescent protein"), QStringLiteral("GFP")},
            {QStringLiteral("Texas Red"), QStringLiteral("TXRED")}};
  }
  // Bands are in the order excitation, emission, dichroic. The dichroic has just a lower edge, so
  // its upper value is -1. An unknown name returns false and leaves the outputs as they were.
  bool GetSpectrum(const QString& name, bool, int& exLo, int& exHi, int& emLo, int& emHi, int& dmLo,
                   int& dmHi) const override {
    if (name == QLatin1String("GFP")) {
      exLo = 470, exHi = 495, emLo = 510, emHi = 550, dmLo = 505, dmHi = -1;
      return true;
    }
    if (name == QLatin1String("TXRED")) {
      exLo = 540, exHi = 580, emLo = 600, emHi = 660, dmLo = 595, dmHi = -1;
      return true;
    }
    return false;
  }
};

class OpticsTest : public ModelTest {
 protected:
  // Installs the two-row filter table and reports the optical accessories as fitted. Tests set
  // link.accessory to 0 to see what the queries answer without them.
  void SetUp() override {
    ModelTest::SetUp();
    SetFilterBandTable(&filters);
    link.accessory = ACC_NOSEPIECE | ACC_TURRET1 | ACC_TURRET2 | ACC_BARRIER1 | ACC_BARRIER2;
  }
  void TearDown() override {
    // The table is a member of this fixture, so it is withdrawn here, before the object that holds
    // it is destroyed.
    SetFilterBandTable(nullptr);
    ModelTest::TearDown();
  }
  // Puts an empty entry and "OPEN" in front, so the real filters start at index 2. The list is
  // cleared first because one test fills the same list twice.
  static void SetCatalogue(int list, const QStringList& names) {
    QList<QmcPositionName>& l = g_sMetaData.sCatalogue.sNames[list];
    l.clear();
    for (const QString& n : QStringList{QString(), QStringLiteral("OPEN")} + names) l.append({n, QString()});
  }
  TwoFilters filters;
};
}  // namespace

TEST_F(OpticsTest, ObjectiveNameAndCommandTexts) {
  QmcObjective o = Objective(QStringLiteral("C"), 60, 0.95);
  o.sSeries = QStringLiteral("S");
  o.sDICType = QStringLiteral("N2");
  o.sDICType2 = QStringLiteral("NR");
  o.iZlkStatus = 1;
  EXPECT_EQ(BuildObjectiveName(o, true, true), QStringLiteral("S/60x/0.95/Dry/N2/NR/C"));
  // The first switch controls the series and the second the magnification; with both off the name
  // starts at the NA.
  EXPECT_EQ(BuildObjectiveName(o, false, false), QStringLiteral("0.95/Dry/N2/NR/C"));
  // Status 2 adds "ZLK" to the name, whereas status 1 above left no trace in it.
  o.iZlkStatus = 2;
  o.sWorkingType = QStringLiteral("LWD");
  EXPECT_EQ(BuildObjectiveName(o, true, false), QStringLiteral("S/0.95/Dry/N2/NR/ZLK/LWD/C"));

  QmcObjective empty = Objective(QString(), 0, 0, QString());
  empty.sSeries.clear();
  EXPECT_EQ(BuildObjectiveName(empty, true, true), QStringLiteral("-----"));
  // The dashes appear only when no part is filled. With an immersion alone the separator in front
  // of it stays, which gives "/Oil".
  empty.sImmersion = QStringLiteral("Oil");
  EXPECT_EQ(BuildObjectiveName(empty, true, true), QStringLiteral("/Oil"));

  QmcObjective lambda = Objective(PartCodeOf(PartRole::LambdaSSilicone40x), 40, 1.25, QStringLiteral("Sil"));
  // The Greek letter is written out as "Lambda " with a trailing space in the name, but as "Lmbd"
  // in the command text further down.
  lambda.sSeries = QStringLiteral("UPlanS") + QChar(0x03BB);
  EXPECT_TRUE(BuildObjectiveName(lambda, true, false).startsWith(QStringLiteral("UPlanSLambda /1.25/Sil")));

  QmcObjective c = Objective(QStringLiteral("C"), 10, 0.30);
  c.sSeries = QStringLiteral("S");
  c.sType = QStringLiteral("T");
  c.dWD = 16.0;
  c.iZlkStatus = 1;
  c.iKind = 1;
  // Magnification goes out in tenths and NA in thousandths, so 10x at 0.30 becomes 100 and 300.
  EXPECT_EQ(BuildObjectiveCommandText(c), QStringLiteral("C,100,300,1,S,16.00,T,Dry,1"));
  c.sSeries = QStringLiteral("Apo") + QChar(0x03BB);
  c.sPartCode = QStringLiteral("A,B");  // a comma cannot become a field of its own
  EXPECT_EQ(BuildObjectiveCommandText(c), QStringLiteral("A B,100,300,1,ApoLmbd,16.00,T,Dry,1"));
  // The NA in thousandths and the magnification in tenths as they were typed,
  // whatever the double makes of them; what lies beyond is cut.
  const struct {
    double magnification, na;
    const char* fields;
  } cut[] = {{10, 1.001, "100,1001"}, {10, 1.023, "100,1023"}, {1.1, 1.15, "11,1150"},
             {60, 0.145, "600,145"},  {4.4, 1.4999, "44,1499"},  {0.5, 0.0009, "5,0"}};
  // Multiplying and cutting alone would not do: 1.001 times 1000 falls just below 1001 in a double
  // and would be sent as 1000. Digits beyond the resolution are still cut and not rounded, so
  // 1.4999 gives 1499 and 0.0009 gives 0.
  for (const auto& k : cut) {
    QmcObjective o = c;
    o.dMagnification = k.magnification;
    o.dNA = k.na;
    EXPECT_EQ(BuildObjectiveCommandText(o).section(QLatin1Char(','), 1, 2).toStdString(), k.fields) << k.na;
  }
  // The working distance with two decimals, trailing zeros and all.
  const struct {
    double wd;
    const char* field;
  } distances[] = {{2.1, "2.10"}, {0.2, "0.20"}, {0.66, "0.66"}, {17, "17.00"}, {0.3, "0.30"}};
  for (const auto& k : distances) {
    QmcObjective o = c;
    o.dWD = k.wd;
    // Sections count from 0, so 5 is the sixth field, the working distance.
    EXPECT_EQ(BuildObjectiveCommandText(o).section(QLatin1Char(','), 5, 5).toStdString(), k.field) << k.wd;
  }
  c.iCollar = 2;
  // The flags are sent in decimal, 0x1C as 28. Text fields left unset still keep their commas, so
  // the fields after them do not move.
  c.uiFlags = 0x1C;
  c.sPhaseRing = QStringLiteral("Ph1");
  c.sDICType = QStringLiteral("N1");
  c.sDICPrism = QStringLiteral("10x1");
  c.iClass = 3;
  c.sVrex = QStringLiteral("10x");
  EXPECT_EQ(BuildObjectiveCommandText2(c), QStringLiteral("2,28,Ph1,,N1,10x1,,,3,10x"));
}

TEST_F(OpticsTest, ObjectiveShortTextsAndPredicates) {
  QmcObjective o = Objective(QStringLiteral("X"), 100, 1.3, QStringLiteral("Oil"));
  o.sDICType = QStringLiteral("NR");
  EXPECT_EQ(GetObjectiveShortName(o), QStringLiteral("100x 1.3 Oil DIC"));
  // The NA and the magnification as the body keeps them, also in the long
  // name of the lists and popups: 1.001 is not "1.0", 2.75x not "2.8x".
  o.dNA = 1.001;
  EXPECT_EQ(GetObjectiveShortName(o).toStdString(), "100x 1.001 Oil DIC");
  o.sSeries = QStringLiteral("S");
  EXPECT_EQ(BuildObjectiveName(o, true, true).toStdString(), "S/100x/1.001/Oil/NR/X");
  // Both texts cut and never round here. The NA keeps up to three decimals and at least one, so
  // 1.4999 gives "1.499" and 1.0 gives "1.0". The magnification keeps one decimal and drops it
  // when it is 0, so 2.75 gives "2.7x" and 40 gives "40x".
  const struct {
    double value;
    const char *aperture, *magnification;
  } kept[] = {{1.001, "1.001", "1x"},  {0.95, "0.95", "0.9x"},  {1.0, "1.0", "1x"},     {0.145, "0.145", "0.1x"},
              {1.4999, "1.499", "1.4x"}, {2.75, "2.75", "2.7x"}, {9.99, "9.99", "9.9x"}, {40, "40.0", "40x"},
              {1.1, "1.1", "1.1x"},     {0.0009, "0.0", "0x"}};
  for (const auto& k : kept) {
    EXPECT_EQ(FormatAperture(k.value).toStdString(), k.aperture) << k.value;
    EXPECT_EQ(FormatMagnification(k.value).toStdString(), k.magnification) << k.value;
  }
  EXPECT_EQ(GetObjectiveButtonText(o), QStringLiteral("100x Oil"));
  EXPECT_EQ(GetObjectiveDICType(o), 3);
  // The DIC type is matched with its case: "NR" gives 3, while lower-case "n2" gives 0, meaning no
  // type.
  o.sDICType = QStringLiteral("n2");
  EXPECT_EQ(GetObjectiveDICType(o), 0);
  struct Ring {
    const char* text;
    int value;
  };
  // The digit after "Ph" is the ring number and "PhL" counts as 9. Lower case is not recognised,
  // and for "Ph2/PhL" the answer is 2.
  for (const Ring r : {Ring{"Ph1", 1}, Ring{"Ph3", 3}, Ring{"PhL", 9}, Ring{"ph2", 0}, Ring{"Ph2/PhL", 2}}) {
    o.sPhaseRing = QLatin1String(r.text);
    EXPECT_EQ(GetObjectivePhaseRing(o), r.value) << r.text;
  }
  // Either a zero NA or a part code of dashes makes an objective count as empty, even with a
  // magnification of 40.
  EXPECT_TRUE(IsObjectiveEmpty(Objective(QStringLiteral("X"), 40, 0)));
  EXPECT_TRUE(IsObjectiveEmpty(Objective(QStringLiteral("---"), 40, 0.5)));
  EXPECT_FALSE(IsObjectiveEmpty(Objective(QStringLiteral("X"), 40, 0.5)));
  // Immersion codes are grouped: "MImm" counts as oil and "WI" as water.
  EXPECT_TRUE(IsOilObjective(Objective({}, 1, 1, QStringLiteral("MImm"))));
  EXPECT_TRUE(IsWaterObjective(Objective({}, 1, 1, QStringLiteral("WI"))));
  EXPECT_TRUE(IsSiliconeObjective(Objective({}, 1, 1, QStringLiteral("Sil"))));
  EXPECT_FALSE(IsOilObjective(Objective({}, 1, 1, QStringLiteral("Dry"))));
  o.sDICPrism = QStringLiteral("60x1-R");
  EXPECT_EQ(GetObjectivePrismText(o), QStringLiteral("60xI-R"));
  EXPECT_TRUE(IsElwdVrexObjective(PartCodeOf(PartRole::ElwdVrexObjective40x)));
  EXPECT_TRUE(IsAutoCollarObjective(PartCodeOf(PartRole::AutoCollarObjective3)));
  EXPECT_FALSE(IsAutoCollarObjective(PartCodeOf(PartRole::ElwdVrexObjective20x)));
}

// Each band includes its upper limit, which is also part of the picture name: 99 still uses the
// 99x pictures and 100 the ones above. At 1.5 there is no colour and the main picture is the plain
// one, but the sub picture has a band of its own.
TEST_F(OpticsTest, MagnificationBandsColoursAndPictures) {
  struct Case {
    double mag;
    bool coloured;
    ModelColor colour;
    const char* image;
    const char* sub;
  };
  const Case cases[] = {
      {100, true, {255, 255, 255, 200}, "Nosepiece_99over.png", "Nosepiese_sub_99xover.png"},
      {99, true, {102, 147, 237, 200}, "Nosepiece_99x.png", "Nosepiese_sub_99x.png"},
      {60, true, {102, 147, 237, 200}, "Nosepiece_99x.png", "Nosepiese_sub_99x.png"},
      {10, true, {240, 240, 138, 200}, "Nosepiece_14x.png", "Nosepiese_sub_14x.png"},
      {4, true, {225, 0, 0, 200}, "Nosepiece_6.2x.png", "Nosepiese_sub_6.2x.png"},
      {2, true, {180, 180, 180, 200}, "Nosepiece_2.2x.png", "Nosepiese_sub_2.2x.png"},
      {1.5, false, {}, "Nosepiece.png", "Nosepiese_sub_1.5x.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mag);
    g_sMetaData.sObjective[0] = Objective(QStringLiteral("X"), c.mag, 0.5);
    g_sData.iNosepiece = 1;
    // The start value shows that the colour is left untouched when the function returns false. The
    // 200 passed in becomes the fourth component.
    ModelColor colour{1, 2, 3, 4};
    EXPECT_EQ(MagnificationToColor(colour, c.mag, 200), c.coloured);
    EXPECT_EQ(colour, (c.coloured ? c.colour : ModelColor{1, 2, 3, 4}));
    EXPECT_EQ(GetNosepieceImage(), QLatin1String(c.image));
    EXPECT_EQ(GetNosepieceSubImage(0), QLatin1String(c.sub));
  }
  // Without a nosepiece the main picture falls back to the plain one, while the sub picture has no
  // name at all.
  link.accessory = 0;
  EXPECT_EQ(GetNosepieceImage(), QStringLiteral("Nosepiece.png"));
  EXPECT_EQ(GetNosepieceSubImage(0), QString());
  EXPECT_EQ(FormatMagnification(10.0), QStringLiteral("10x"));
  EXPECT_EQ(FormatMagnification(1.5), QStringLiteral("1.5x"));
  EXPECT_EQ(FormatMagnification(100.0), QStringLiteral("100x"));
}

TEST_F(OpticsTest, NosepieceFallBacks) {
  g_sData.iNosepiece = 9;  // outside the range
  EXPECT_DOUBLE_EQ(GetDepthOfField(), 2.75);
  EXPECT_DOUBLE_EQ(GetCurrentObjectiveNA(), 1.0);
  g_sData.iNosepiece = 2;
  g_sMetaData.sObjective[1] = Objective(QStringLiteral("X"), 0, 0.5);
  // The NA of 0.5 is used although the magnification is 0: 2.75 divided by 0.5 squared is 11.0.
  EXPECT_DOUBLE_EQ(GetDepthOfField(), 11.0);
  // A stored magnification of 0 is given as 1.0 to callers that calculate with it, but as an empty
  // text to those that show it.
  EXPECT_DOUBLE_EQ(GetObjectiveMagnification(2), 1.0);
  EXPECT_EQ(GetObjectiveMagnificationText(2), QString());
  g_sMetaData.sObjective[1].dMagnification = 20;
  // Here 0 stands for the current position, which is 2, and so for sObjective[1].
  EXPECT_EQ(GetObjectiveMagnificationText(0), QStringLiteral("20x"));
  g_sMetaData.sObjective[0].iCollar = 2;
  // Unlike the magnification text, this takes an index from 0, so 0 is the first objective and not
  // the current one. Indexes outside the table give 0.
  EXPECT_EQ(GetObjectiveCollarFlag(0), 2);
  EXPECT_EQ(GetObjectiveCollarFlag(-1), 0);
  EXPECT_EQ(GetObjectiveCollarFlag(8), 0);
}

TEST_F(OpticsTest, ObjectiveByCodeSkipsTheCollarUnitsPosition) {
  g_sMetaData.sObjective[1].sPartCode = QStringLiteral("A");
  g_sMetaData.sObjective[4].sPartCode = QStringLiteral("A");
  g_sMetaData.sObjective[4].sPartCode = QStringLiteral("A");
  // Two positions carry the same code and the lower one is returned, counted from 1.
  EXPECT_EQ(FindObjectivePositionByCode(QStringLiteral("A")), 2);
  g_sMetaData.sObjective[1].sPartCode = QStringLiteral("B");
  EXPECT_EQ(FindObjectivePositionByCode(QStringLiteral("A")), 5);
  // Once these two bytes are set, position 5 is passed over although its code still matches, and
  // the search ends with 0.
  link.pages[3][5] = 0x11;
  link.pages[3][6] = 0x11;
  EXPECT_EQ(FindObjectivePositionByCode(QStringLiteral("A")), 0);
  EXPECT_EQ(FindObjectivePositionByCode(QStringLiteral("-----")), 0);
}

// These lists hold the positions that do not meet the requirement, not those that do. With the
// flag on sObjective[1] alone, position 2 is missing from the result; with no match at all, six
// positions come back. An empty position range gives an empty list.
TEST_F(OpticsTest, ObjectiveListsForTheModeCheck) {
  g_sMetaData.iPosRange[kRangeNosepiece][1] = 0;
  EXPECT_TRUE(ListObjectivePositionsByFlag(0x4).isEmpty());
  g_sMetaData.iPosRange[kRangeNosepiece][1] = 6;
  for (QmcObjective& o : g_sMetaData.sObjective) o.uiFlags = 0;
  g_sMetaData.sObjective[1].uiFlags = 0x4;
  EXPECT_EQ(ListObjectivePositionsByFlag(0x4), (Positions{1, 3, 4, 5, 6}));

  g_sMetaData.sObjective[1].sPhaseRing = QStringLiteral("Ph2");
  // The ring is compared without regard to case, so "ph2" accepts "Ph2".
  EXPECT_EQ(ListPhaseObjectivePositions({QStringLiteral("ph2")}), (Positions{1, 3, 4, 5, 6}));
  EXPECT_EQ(ListPhaseObjectivePositions({QStringLiteral("Ph1")}).size(), 6);

  g_sMetaData.sObjective[2].uiFlags = 0x8;
  g_sMetaData.sObjective[2].sDICType = QStringLiteral("NR");
  g_sMetaData.sObjective[2].sDICType2 = QStringLiteral("N2");
  const QStringList modules{QStringLiteral("nr"), QStringLiteral("N2")};
  EXPECT_EQ(ListObjectivePositionsByDIC(modules), (Positions{1, 2, 4, 5, 6}));
  EXPECT_EQ(ListObjectivePositionsByDIC2(modules), (Positions{1, 2, 4, 5, 6}));
  // With the same modules this variant still lists position 3, so it cannot stand in for the two
  // calls above.
  EXPECT_EQ(ListDICObjectivePositionsByFlag(modules).size(), 6);

  g_sMetaData.sObjective[3].uiFlags = 0x10;
  g_sMetaData.sObjective[3].sVrex = QStringLiteral("20x");
  g_sMetaData.sObjective[4].uiFlags = 0x10;
  g_sMetaData.sObjective[4].sVrex = QStringLiteral("60x");  // no key
  // "VREX20X" accepts the objective stored as "20x", which removes position 4. The empty module
  // name accepts nothing, so position 5 stays listed.
  EXPECT_EQ(ListVrexObjectivePositions({QStringLiteral("VREX20X"), QString()}), (Positions{1, 2, 3, 5, 6}));
}

TEST_F(OpticsTest, CatalogueSeriesList) {
  QList<QmcObjective>& cat = g_sMetaData.sCatalogue.sObjectives;
  cat.clear();
  // The first catalogue entry is skipped. The remaining series are listed once each in sorted
  // order, after a leading row of dashes.
  for (const char* s : {"ignored", "PlanFluor", "Achro", "PlanFluor", "XApo", "Achro"}) {
    QmcObjective o;
    o.sSeries = QLatin1String(s);
    cat << o;
  }
  EXPECT_EQ(ListCatalogueObjectives(),
            (QStringList{"-----", "Achro", "PlanFluor", "XApo"}));
}

// A band is written as two edges, as centre and width, or as one edge: "EX365/10" gives 360 to
// 370, and "DM400" sets the lower value alone. The -7 start values show which outputs a text
// leaves untouched, both of them for an empty text.
TEST_F(OpticsTest, BandParsers) {
  struct Case {
    const char* text;
    double lower, upper;
  };
  for (const Case c : {Case{"EX330-380", 330, 380}, Case{"EX365/10", 360, 370}, Case{"DM400", 400, -7},
                       Case{"-----", 0, 0}, Case{"", -7, -7}, Case{"EM525/50", 500, 550}, Case{"BAxyz", 0, -7}}) {
    double lo = -7;
    double hi = -7;
    ParseBand(QLatin1String(c.text), lo, hi);
    EXPECT_DOUBLE_EQ(lo, c.lower) << c.text;
    EXPECT_DOUBLE_EQ(hi, c.upper) << c.text;
  }
  int lo = 0;
  int hi = 0;
  ParseBandInt(QStringLiteral("EM535/25"), lo, hi);
  // The edges of 535/25 are 522.5 and 547.5, and halves round up to 523 and 548.
  EXPECT_EQ(lo, 523);
  EXPECT_EQ(hi, 548);
  ParseBandInt(QStringLiteral("DM505"), lo, hi);
  EXPECT_EQ(lo, 505);
  // The integer version reports a missing edge as -1, where the one for doubles leaves the output
  // alone.
  EXPECT_EQ(hi, -1);
  ParseBandInt(QString(), lo, hi);
  EXPECT_EQ(lo, -1);
  // The start values matter: "DM505" has no upper edge, so the fourth value is still the -1 set
  // here.
  double v[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_TRUE(ParseTurretLongName(QStringLiteral("EX460-500:DM505:EM510-560"), v[0], v[1], v[2], v[3], v[4], v[5]));
  EXPECT_EQ((std::vector<double>(v, v + 6)), (std::vector<double>{460, 500, 505, -1, 510, 560}));
  EXPECT_FALSE(ParseTurretLongName(QStringLiteral("OPEN"), v[0], v[1], v[2], v[3], v[4], v[5]));
  // This conversion simply cuts: 0.29 times 100 falls just below 29 in a double and gives 28.
  // Negative values are cut towards zero.
  EXPECT_EQ(ToHundredths(0.29), 28);
  EXPECT_EQ(ToTenths(-0.15), -1);
}

// The wavelength is the middle of the emission band in the description, so 510-560 gives 535, and
// a single edge is taken as it is. The picture follows from it, with 615 still in its band and 616
// in the one above. Without an emission part the wavelength is 0 and the picture the plain one.
TEST_F(OpticsTest, TurretWavelengthsAndPictures) {
  SetNames(kNameTurret1, kRangeTurret1, {"DAPI", "GFP", "TRITC", "Cy5", "EM", "DASH", "X", "Y"});
  const char* descriptions[] = {"EX330-380:DM400:EM420",  "EX470-495:DM505:EM510-560", "EX530-550:DM570:EM600-660",
                                "EX620-650:DM660:EM525/50", "EX1:DM2",                 "-----:-----:-----",
                                "EX1:DM2:EM615",          "EX1:DM2:EM616"};
  for (int i = 0; i < 8; ++i) g_sMetaData.sPositionName[kNameTurret1][i].sDescription = QLatin1String(descriptions[i]);
  struct Case {
    int position;
    int wavelength;
    const char* image;
  };
  const Case cases[] = {{1, 420, "FL1_465.png"},     {2, 535, "FL1_545.png"}, {3, 630, "FL1_615over.png"},
                        {4, 525, "FL1_545.png"},     {5, 0, "FL1.png"},       {6, 0, "FL1.png"},
                        {7, 615, "FL1_615.png"},     {8, 616, "FL1_615over.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    g_sData.iTurret1Pos = c.position;
    EXPECT_EQ(GetTurret1Wavelength(c.position), c.wavelength);
    // A position of 0 asks for the current one.
    EXPECT_EQ(GetTurret1Wavelength(0), c.wavelength);
    EXPECT_EQ(GetTurret1Image(), QLatin1String(c.image));
  }
  EXPECT_EQ(FilterImageForWavelength(QStringLiteral("FL1"), 99), QStringLiteral("FL1.png"));
  // Position 7 still has a name and a description, but the shortened range rules it out for the
  // name, the wavelength and the picture.
  g_sMetaData.iPosRange[kRangeTurret1][1] = 6;
  g_sData.iTurret1Pos = 7;
  EXPECT_EQ(GetTurret1PositionName(), QString());
  EXPECT_EQ(GetTurret1Wavelength(0), 0);
  EXPECT_EQ(GetTurret1Image(), QStringLiteral("FL1.png"));
  g_sData.iTurret1Pos = 2;
  link.accessory = 0;
  EXPECT_EQ(GetTurret1Image(), QStringLiteral("FL1.png"));
  // The name still comes from the stored data when the turret is not fitted; only the picture
  // falls back.
  EXPECT_EQ(GetTurret1PositionName(), QStringLiteral("GFP"));
}

// As with the objectives, the List calls return the positions that do not fit. Dashes count as
// open, so "OPEN" accepts 1 and 4 and returns 2 and 3. "Valid" accepts real filters only, here
// position 2. The Find calls return the position that fits, matching the whole name with its case,
// or 0.
TEST_F(OpticsTest, TurretRequirementLists) {
  SetNames(kNameTurret1, kRangeTurret1, {"OPEN", "GFP", "ANALY", "-----"});
  EXPECT_EQ(ListTurret1PositionsForName(QStringLiteral("OPEN")), (Positions{2, 3}));
  EXPECT_EQ(ListTurret1PositionsForName(QStringLiteral("Valid")), (Positions{1, 3, 4}));
  EXPECT_EQ(ListTurret1PositionsForName(QStringLiteral("ANALYZER")), (Positions{1, 2, 4}));
  EXPECT_EQ(ListTurret1PositionsForName(QStringLiteral("GFP")), (Positions{1, 3, 4}));
  EXPECT_EQ(FindTurret1Position(QStringLiteral("GFP")), 2);
  EXPECT_EQ(FindTurret1Position(QStringLiteral("gfp")), 0);
  EXPECT_EQ(FindTurret1Position(QStringLiteral("--")), 0);
  SetNames(kNameTurret2, kRangeTurret2, {"ANALY", "X", "ANALY2", "Y"});
  // The search starts at the lower end of the range, so the analyzer at position 1 is not seen and
  // 3 is the answer.
  g_sMetaData.iPosRange[kRangeTurret2][0] = 2;
  g_sMetaData.iPosRange[kRangeTurret1][0] = 1;
  EXPECT_EQ(FirstAnalyzerPositionTurret2(), 3);
  SetNames(kNameExPhase, kRangeTubeBaseTurret, {"OPEN", "40x Ph3"});
  // A part of the name is enough here. The list call below ignores case, and "Empty" accepts a
  // position named "OPEN".
  EXPECT_EQ(FindExphPosition(QStringLiteral("Ph3")), 2);
  EXPECT_EQ(ListExphPositionsForFilter(QStringLiteral("40X PH3")), (Positions{1}));
  EXPECT_EQ(ListExphPositionsForFilter(QStringLiteral("Empty")), (Positions{2}));
}

TEST_F(OpticsTest, CondenserQueries) {
  // An "OPEN" position is preferred; without one "ND" serves instead, and without either the
  // answer is 0.
  SetNames(kNameCondenser, kRangeCondenser, {"N1", "ND", "NR", "OPEN"});
  EXPECT_EQ(FindCondenserOpenPosition(), 4);
  SetNames(kNameCondenser, kRangeCondenser, {"N1", "ND", "NR"});
  EXPECT_EQ(FindCondenserOpenPosition(), 2);
  SetNames(kNameCondenser, kRangeCondenser, {"N1", "NR"});
  EXPECT_EQ(FindCondenserOpenPosition(), 0);

  SetNames(kNameCondenser, kRangeCondenser, {"OPEN", "n1", "N2", "Ph1"});
  // The list accepts "n1" in lower case, which the search by type number below does not.
  EXPECT_EQ(ListCondenserDICPositions(), (QStringList{"n1", "N2"}));
  EXPECT_EQ(ListCondenserPhasePositions(), (QStringList{"Ph1"}));
  EXPECT_EQ(FindCondenserDICPosition(2), 3);
  EXPECT_EQ(FindCondenserDICPosition(1), 0);  // containment is case-sensitive
  EXPECT_EQ(FindCondenserDICPosition(4), 0);

  SetNames(kNameCondenser, kRangeCondenser, {"OPEN", "Ph1", "ND"});
  EXPECT_EQ(ListCondenserPositionsForFilter(QStringLiteral("ph1")), (Positions{1, 3}));
  // An open position also satisfies a request for "ND", so position 2 is the only one that does
  // not fit.
  EXPECT_EQ(ListCondenserPositionsForFilter(QStringLiteral("ND")), (Positions{2}));
  // Despite its name this call returns the positions that contain none of the texts, and an empty
  // text is ignored.
  EXPECT_EQ(FindCondenserPositions({QStringLiteral("Ph"), QString()}), (Positions{1, 3}));

  SetNames(kNameCondenser, kRangeCondenser, {"OPEN", "N2", "NR", "Vrex20x"});
  struct Case {
    const char* condition;
    int position;
  };
  // Empty parts are no condition: "N1/" asks for N1 alone.
  for (const Case c : {Case{"N2/NR", 2}, Case{"NR/N2", 2}, Case{"NR", 3}, Case{"N1/", 0}, Case{"/", 0},
                       Case{"", 0}, Case{"/Vrex", 4}}) {
    // The parts are alternatives, and the lowest position that contains one of them wins, whatever
    // their order: "N2/NR" and "NR/N2" both give 2.
    EXPECT_EQ(FindCondenserPosition(QLatin1String(c.condition)), c.position) << c.condition;
  }
  EXPECT_EQ(ListCondenserVrexPositions(), (QStringList{"Vrex20x"}));
}

TEST_F(OpticsTest, BarrierWheels) {
  SetNames(kNameBarrier1, kRangeBarrier1, {"EM435-485", "EM600-660", "OPEN", "EM510"});
  struct Case {
    int position;
    int wavelength;
    const char* image;
  };
  for (const Case c : {Case{1, 460, "BA1_465.png"}, Case{2, 630, "BA1_615over.png"}, Case{3, 0, "BA1.png"},
                       Case{4, 510, "BA1_545.png"}}) {
    g_sData.iBarrier1 = c.position;
    // As for the turret, 0 asks for the current position and the middle of the band is returned:
    // 435-485 gives 460.
    EXPECT_EQ(GetBarrier1Wavelength(0), c.wavelength) << c.position;
    EXPECT_EQ(GetBarrier1Image(), QLatin1String(c.image)) << c.position;
  }
  EXPECT_EQ(GetBarrier1Wavelength(9), 0);
  SetNames(kNameBarrier1, kRangeBarrier1, {"OPEN", "EM435", "EM510"});
  EXPECT_EQ(ListBarrier1PositionsForFilter(QStringLiteral("OPEN")), (Positions{2, 3}));
  EXPECT_EQ(ListBarrier1PositionsForFilter(QStringLiteral("EM435")), (Positions{1, 3}));
  EXPECT_EQ(FindBarrier1Position(QStringLiteral("EM510")), 3);
  g_sDedicated.iBarrier1Type = 3;
  EXPECT_EQ(GetBarrier1Type(), 3);
  // The stored type counts only while the wheel is fitted. The picture falls back too, but the
  // position name is still given.
  link.accessory = 0;
  EXPECT_EQ(GetBarrier1Type(), 0);
  g_sData.iBarrier1 = 2;
  EXPECT_EQ(GetBarrier1Image(), QStringLiteral("BA1.png"));
  EXPECT_EQ(GetBarrier1PositionName(), QStringLiteral("EM435"));
}

// The short name selects a row of the filter table, and its bands are looked up in the catalogue
// by value, not by text: 510 to 550 finds "EM530/40". A complete description is kept even where it
// differs from the table, an incomplete one is filled in, and a name the table does not know
// changes nothing. Open, analyzer and empty positions get dashes for the three parts.
TEST_F(OpticsTest, FilterDescriptionsCompletedFromTheFilterTable) {
  SetCatalogue(QmcCatalogue::kExFilters, {"EX440-460", "EX470-495", "EX540-580"});
  SetCatalogue(QmcCatalogue::kDichroicMirrors, {"DM505", "DM595"});
  SetCatalogue(QmcCatalogue::kBarrierFilters, {"EM530/40", "EM600-660"});
  struct Case {
    const char* name;
    const char* description;
    const char* newName;
    const char* result;
  };
  const Case cases[] = {
      {"", "whatever", "-----", "-----:-----:-----"},
      {"OPEN", "EX1-2:DM3:EM4", "OPEN", "-----:-----:-----"},
      {"ANALYZER", "", "ANALYZER", "-----:-----:-----"},
      {"GFP", "EX465-495:DM505:EM512-558", "GFP", "EX465-495:DM505:EM512-558"},
      {"GFP", "", "GFP", "EX470-495:DM505:EM530/40"},
      {"TXRED", "EX540-580:-----", "TXRED", "EX540-580:DM595:EM600-660"},
      {"DAPI", "unchanged", "DAPI", "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QmcPositionName e{QLatin1String(c.name), QLatin1String(c.description)};
    ComplementFilterData(e);
    EXPECT_EQ(e.sName, QLatin1String(c.newName));
    EXPECT_EQ(e.sDescription, QLatin1String(c.result));
  }
  // An excitation band that no catalogue entry has keeps its dashes.
  SetCatalogue(QmcCatalogue::kExFilters, {"EX440-460"});
  // "EM515-555" has the right width but the wrong edges, so the search goes on to the second
  // entry.
  SetCatalogue(QmcCatalogue::kBarrierFilters, {"EM515-555", "EM510-550"});
  QmcPositionName e{QStringLiteral("GFP"), QString()};
  ComplementFilterData(e);
  EXPECT_EQ(e.sDescription, QStringLiteral("-----:DM505:EM510-550"));

  QmcPositionName n{QString(), QStringLiteral("x")};
  // Completing a name alone sets a single group of dashes as the description, not the three parts
  // used above.
  ComplementFilterName(n);
  EXPECT_EQ(n.sName, QStringLiteral("-----"));
  EXPECT_EQ(n.sDescription, QStringLiteral("-----"));
}

TEST_F(OpticsTest, NotationConversions) {
  // The display form writes the number after the "x" in Roman numerals and the other form uses a
  // digit; what follows the number, such as "-R", is kept.
  EXPECT_EQ(ConvertRomanSuffixToDisp(QStringLiteral("60x1-R")), QStringLiteral("60xI-R"));
  EXPECT_EQ(ConvertRomanSuffixToDisp(QStringLiteral("40x4")), QStringLiteral("40xIV"));
  EXPECT_EQ(ConvertRomanSuffixToMic(QStringLiteral("40xIV")), QStringLiteral("40x4"));
  EXPECT_EQ(ConvertRomanSuffixToMic(QStringLiteral("20xIII")), QStringLiteral("20x3"));
  const QString lambda = QStringLiteral("PlanApo") + QChar(0x03BB);
  EXPECT_EQ(ConvertSeriesToDisp(QStringLiteral("PlanApoLmbd")), lambda);
  EXPECT_EQ(ConvertSeriesToMic(lambda), QStringLiteral("PlanApoLmbd"));
  // The flag decides whether an open position is named "Empty" or gets no text.
  EXPECT_EQ(GetFilterTableName(QStringLiteral("OPEN"), true), QStringLiteral("Empty"));
  EXPECT_EQ(GetFilterTableName(QStringLiteral("OPEN"), false), QString());
  EXPECT_EQ(GetFilterTableName(QStringLiteral("ANALY1"), true), QStringLiteral("ANALY"));
  EXPECT_EQ(GetFilterTableName(QStringLiteral("TXRED"), true), QStringLiteral("Texas Red"));
}

TEST_F(OpticsTest, WavelengthColours) {
  struct Case {
    int w;
    ModelColor colour;
  };
  // The range runs from 300 to 900 with both ends included, and the colour fades towards them,
  // down to 97 in the strongest component.
  for (const Case c : {Case{550, {163, 255, 0, 255}}, Case{600, {255, 190, 0, 255}}, Case{460, {0, 123, 255, 255}},
                       Case{400, {131, 0, 181, 255}}, Case{740, {181, 0, 0, 255}}, Case{900, {97, 0, 0, 255}},
                       Case{300, {97, 0, 97, 255}}}) {
    ModelColor out;
    EXPECT_TRUE(WavelengthToColor(out, c.w)) << c.w;
    EXPECT_EQ(out, c.colour) << c.w;
  }
  for (int w : {901, 299}) {
    ModelColor out{1, 2, 3, 4};
    EXPECT_FALSE(WavelengthToColor(out, w));
    EXPECT_EQ(out, (ModelColor{1, 2, 3, 4}));
  }
}

TEST_F(OpticsTest, DisplayTexts) {
  g_sData.iZoom = 3;
  SetNames(kNameZoom, 10, {"1x", "2x", "4x"});
  // Position 3 has a name, "4x", and still shows dashes, while position 2 shows its own.
  EXPECT_EQ(GetCurrentZoomName(), QStringLiteral("-----"));
  g_sData.iZoom = 2;
  EXPECT_EQ(GetCurrentZoomName(), QStringLiteral("2x"));
  g_sData.iNosepiece = 1;
  EXPECT_EQ(GetCurrentPrismName(), QStringLiteral("-----"));
  g_sMetaData.sPositionName[kNameDICPrism][0].sName = QStringLiteral("DP10");
  EXPECT_EQ(GetCurrentPrismName(), QStringLiteral("DP10"));
  EXPECT_EQ(GetLightPathText(0), QString());
  EXPECT_EQ(GetLightPathText(5), QString());
  EXPECT_EQ(GetLightPathText(4), QStringLiteral("L100"));
  g_sDedicated.rCrop = QRect(0, 0, 640, 480);
  g_sDedicated.rCropBertrand = QRect();
  EXPECT_EQ(GetCropText(), QStringLiteral("640 x 480"));
  // With the Bertrand lens in, the second rectangle is used, and an empty one reads "OFF".
  g_sData.iBertrandLens = 1;
  EXPECT_EQ(GetCropText(), QStringLiteral("OFF"));
  SetNames(kNameBarrier2, kRangeBarrier2, {"EM1", "Empty"});
  // The argument is a device bit of the data usage mask and not a position. Bit 25 leads to the
  // second barrier wheel, where "Empty" counts as open; 0 means that no open position was found.
  EXPECT_EQ(FirstOpenPositionOf(uint64_t(1) << 25), 2);
  EXPECT_EQ(FirstOpenPositionOf(uint64_t(1) << 9), 0);
}
