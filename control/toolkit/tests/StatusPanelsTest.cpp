// What the status panels show for a given body state.
#include "AccessoryMask.h"
#include "Ka7UsageBits.h"
#include "QmcData.h"
#include "QmcMetaData.h"
#include "StatusPanels.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the program's data: a test writes the public members, then calls BuildPanelOps,
// which reads them back through the overrides. Nothing resets between calls, so a later step in
// the same test builds on the earlier settings.
class FakeSource : public PanelDataSource {
 public:
  QmcData data;
  // First and last position for each range constant, both included: 1 to 6 means six positions,
  // which is why six frames or five coloured fills are expected below.
  int ranges[kPosRangeCount][2] = {};
  int upperTurret = 1, upperBranch = 1;
  uint64_t accessory = 0;
  uint8_t page1[64] = {}, page3[64] = {};
  bool xyRelative = false, zRelative = false;

  FakeSource() {
    // The comma makes both assignments one statement, so the loop sets first and last together.
    // The light path and barrier 1 then get their own last positions.
    for (auto& r : ranges) r[0] = 1, r[1] = 6;
    ranges[kRangeLightPath][1] = 4;
    ranges[kRangeBarrier1][1] = 7;
  }
  const QmcData& Data() const override { return data; }
  int RangeFirst(int r) const override { return ranges[r][0]; }
  int RangeLast(int r) const override { return ranges[r][1]; }
  int UpperTurret() const override { return upperTurret; }
  int UpperMainBranch() const override { return upperBranch; }
  uint64_t AccessoryMask() const override { return accessory; }
  // A page other than 1 reads page3, and index is not checked, so it must stay below 64.
  uint8_t StatusByte(int page, int index) const override { return page == 1 ? page1[index] : page3[index]; }
  bool XYRelative() const override { return xyRelative; }
  bool ZRelative() const override { return zRelative; }
  double Magnification(int p) const override { return p * 10.0; }
  QString MagnificationText(int p) const override { return QStringLiteral("%1x").arg(p * 10); }
  // Returning false means "no colour" and leaves out untouched. With Magnification's factor of 10,
  // position 1 gives 10 and fails the test against 15, while position 2 gives 20 and gets a
  // colour.
  bool MagnificationColour(double m, QColor& out) const override {
    if (m < 15) return false;
    out = QColor(static_cast<int>(m), 0, 0);
    return true;
  }
  QString TurretName(int t) const override { return QStringLiteral("T%1 name").arg(t); }
  // Position 2 yields 0, which WavelengthColour refuses, so each turret has one uncoloured
  // position. Turret 2 at position 3 gives 400 + 30 + 2 = 432.
  int TurretWavelength(int t, int p) const override { return p == 2 ? 0 : 400 + 10 * p + t; }
  QString BarrierName(int w) const override { return QStringLiteral("B%1 name").arg(w); }
  // Never 0 for the positions used here, so barrier wheels have no uncoloured position and the
  // ellipse counts equal the positions drawn.
  int BarrierWavelength(int w, int p) const override { return 500 + p; }
  bool WavelengthColour(int nm, QColor& out) const override {
    if (nm == 0) return false;
    // The remainder keeps red within QColor's 0 to 255: 432 gives 176.
    out = QColor(nm % 256, 0, 0);
    return true;
  }
  QString LightPathText(int port) const override {
    static const char* const t[] = {"", "E100", "R100", "AUX", "L100"};
    // The bounds test comes before the table access; entry 0 is a filler so that ports can index
    // from 1.
    return port >= 1 && port <= 4 ? QString::fromLatin1(t[port]) : QString();
  }
};

// Rectangle i starts at x = 50 * i and is 48 wide, so neighbours stay 2 pixels apart and a
// position can be told from its x alone.
QList<QRect> Rects(int n) {
  QList<QRect> r;
  for (int i = 0; i < n; ++i) r << QRect(i * 50, 20, 48, 60);
  return r;
}

// Turns ops into strings in their original order, keeping kind, text and, for texts and images,
// the index. Rectangle, colour and alignment are dropped, so tests that care about those walk the
// ops themselves.
QStringList Describe(const QList<PanelOp>& ops) {
  QStringList out;
  for (const PanelOp& op : ops) {
    switch (op.kind) {
      case PanelOp::Title: out << "title " + op.text; break;
      case PanelOp::TextAt:
      // TextAt and PanelText produce the same form, so a comparison of strings cannot tell the two
      // apart.
      case PanelOp::PanelText: out << QStringLiteral("text%1 %2").arg(op.index).arg(op.text); break;
      case PanelOp::Image: out << QStringLiteral("image%1 %2").arg(op.index).arg(op.text); break;
      // Has no index in its string, and a different word from Image, so the motor picture cannot
      // be mistaken for a numbered position.
      case PanelOp::ImageIn: out << "picture " + op.text; break;
      case PanelOp::Fill: out << "fill"; break;
      case PanelOp::Ellipse: out << "ellipse"; break;
      case PanelOp::Nine: out << "frame " + op.text; break;
    }
  }
  return out;
}

}  // namespace

// Starts from a source with no usage bits set by the test and adds them step by step for the light
// source panel.
TEST(StatusPanels, EmptyPanelsShowTitleOnlyAndLightSourceNothing) {
  FakeSource s;
  const char* const titles[] = {"Condenser", "Lamp", "ZLK", "XYZ", "DIC", "Nosepiece", "TubeBase", "LightPath",
                                "Mosas"};
  // The titles are ordered by panel number, so kind - 21 selects the right one: 24 reads entry 3,
  // "XYZ".
  for (int kind = 21; kind <= 29; ++kind)
    EXPECT_EQ(Describe(BuildPanelOps(kind, s, Rects(14), Rects(14), 1.0)),
              QStringList({QStringLiteral("title ") + titles[kind - 21]}));
  EXPECT_EQ(Describe(BuildPanelOps(30, s, Rects(4), Rects(12), 1.0)),
            QStringList({"title Filter", "text0 Upper", "text1 Lower"}));
  // Panel 33 has no title of its own; it stays empty until a light source bit is set.
  EXPECT_TRUE(BuildPanelOps(33, s, Rects(4), Rects(4), 1.0).isEmpty());
  s.data.uiDataUsageMask = KA7_USAGE_MASK(KA7_QMC_BIT_BRISA_SWITCH);
  EXPECT_EQ(Describe(BuildPanelOps(33, s, {}, {}, 1.0)), QStringList({"title Brisa"}));
  // The bit is added, not replaced, so this also fixes the precedence: EPI LED wins over Brisa,
  // and Fervolux below wins over both.
  s.data.uiDataUsageMask |= KA7_USAGE_MASK(KA7_DATA_BIT_EPILED_SWITCH);
  EXPECT_EQ(Describe(BuildPanelOps(33, s, {}, {}, 1.0)), QStringList({"title EPI LED"}));
  s.data.uiDataUsageMask |= MIC_DATA_MASK_FERVOLUX_POS;
  EXPECT_EQ(Describe(BuildPanelOps(33, s, {}, {}, 1.0)), QStringList({"title Fervolux"}));
}

TEST(StatusPanels, StageCoordinatesAbsoluteAndRelative) {
  FakeSource s;
  s.data.uiDataUsageMask = MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_XPOSITION | MIC_DATA_MASK_YPOSITION;
  // Z counts in hundredths (123456 shows 1234.56) and X in tenths (15005 shows 1500.5).
  s.data.iZPos = 123456;
  s.data.iXPos = 15005;
  // This value marks an axis without a position. It is shown as "(Unset)", in relative mode too,
  // where no reference is subtracted from it.
  s.data.iYPos = -999999;
  s.data.iZReference = 100000;
  s.data.iXReference = 5000;
  EXPECT_EQ(Describe(BuildPanelOps(24, s, Rects(3), {}, 1.0)),
            QStringList({"title XYZ", "text0 Z: 1234.56", "text1 X: 1500.5", "text2 Y: (Unset)"}));
  // Relative display subtracts the reference before scaling: 123456 - 100000 = 23456 shows 234.56,
  // and 15005 - 5000 = 10005 shows 1000.5.
  s.xyRelative = true;
  s.zRelative = true;
  EXPECT_EQ(Describe(BuildPanelOps(24, s, Rects(3), {}, 1.0)),
            QStringList({"title XYZ", "text0 Z: 234.56", "text1 X: 1000.5", "text2 Y: (Unset)"}));
}

TEST(StatusPanels, DicLabelsArePacked) {
  FakeSource s;
  s.data.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_DIC_PRISM) | KA7_USAGE_MASK(KA7_QMC_BIT_ANALYZER);
  EXPECT_EQ(Describe(BuildPanelOps(25, s, Rects(3), {}, 1.0)),
            QStringList({"title DIC", "text0 DIC Slider:", "text1 Analyzer Slider:"}));
  // Without the prism the analyzer label moves up from slot 1 to slot 0; slots are filled in order
  // and leave no gap.
  s.data.uiDataUsageMask = KA7_USAGE_MASK(KA7_QMC_BIT_ANALYZER);
  EXPECT_EQ(Describe(BuildPanelOps(25, s, Rects(3), {}, 1.0)), QStringList({"title DIC", "text0 Analyzer Slider:"}));
}

TEST(StatusPanels, NosepieceCurrentPositionAndMotor) {
  FakeSource s;
  s.data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
  s.data.iNosepiece = 2;
  s.ranges[kRangeNosepiece][1] = 6;
  // The ops are kept as well as described, because the colour and rectangle checks need fields
  // that Describe drops.
  const QList<PanelOp> ops = BuildPanelOps(26, s, Rects(6), Rects(6), 1.0);
  int numbers = 0;
  for (const PanelOp& op : ops) {
    if (op.kind == PanelOp::TextAt && op.text == "2") {
      EXPECT_EQ(op.colour, QColor(0, 0, 0));  // current: black
      // Position 2 uses rectangle 1, at (50, 20) and 48 x 60. The number is inset to (56, 40) and
      // 40 x 36.
      EXPECT_EQ(op.rect, QRect(50 + 6, 20 + 20, 48 - 8, 60 - 24));
      ++numbers;
    } else if (op.kind == PanelOp::TextAt && op.text == "3") {
      EXPECT_EQ(op.colour, QColor(255, 255, 255));
      ++numbers;
    }
  }
  // Proves that both branches ran once; without the count, missing number ops would let the colour
  // checks pass unexecuted.
  EXPECT_EQ(numbers, 2);
  QStringList d = Describe(ops);
  // Image indexes count from 0, so current position 2 is image1.
  EXPECT_TRUE(d.contains("image1 Obj_on.png"));
  EXPECT_TRUE(d.contains("image0 Obj_off.png"));
  EXPECT_EQ(d.count("fill"), 5);  // position 1 (10x) has no colour
  EXPECT_FALSE(d.contains("picture motor.png"));
  // The collar takes over position 5: its image and its 50x text go away and the motor picture
  // appears, while position 6 keeps its 60x.
  s.accessory = ACC_CORRECTION_COLLAR;
  d = Describe(BuildPanelOps(26, s, Rects(6), Rects(6), 1.0));
  EXPECT_TRUE(d.contains("picture motor.png"));
  EXPECT_FALSE(d.contains("image4 Obj_off.png"));
  EXPECT_FALSE(d.contains("text4 50x"));
  EXPECT_TRUE(d.contains("text5 60x"));
  // Clears the mask first, so that the motor picture can now come only from the two status bytes
  // on page 3.
  s.accessory = 0;
  s.page3[5] = s.page3[6] = 0x11;
  EXPECT_TRUE(Describe(BuildPanelOps(26, s, Rects(6), Rects(6), 1.0)).contains("picture motor.png"));
}

TEST(StatusPanels, FilterTurretsByUpperPlace) {
  FakeSource s;
  // Puts turret 2 in the upper place, so its name and positions are expected in the first row.
  s.upperTurret = 2;
  s.data.uiDataUsageMask = MIC_DATA_MASK_TURRET2POS;
  s.data.iTurret2Pos = 3;
  const QList<PanelOp> ops = BuildPanelOps(30, s, Rects(4), Rects(12), 1.0);
  const QStringList d = Describe(ops);
  EXPECT_TRUE(d.contains("text2 T2 name"));
  EXPECT_TRUE(d.contains("image2 FilterCurrent.png"));  // position 3 in the first row
  // Six frames but five fills: position 2 has wavelength 0 and keeps its frame without a colour.
  EXPECT_EQ(d.count("frame setup_btn_"), 6);
  EXPECT_EQ(d.count("fill"), 5);  // position 2 has no wavelength
  // Only turret 2 has its usage bit set, so the upper caption is opaque and the lower one is faded
  // to 77 of 255.
  for (const PanelOp& op : ops) {
    if (op.text == "Upper") {
      EXPECT_EQ(op.colour.alpha(), 255);
    }
    if (op.text == "Lower") {
      EXPECT_EQ(op.colour.alpha(), 77);
    }
  }
}

TEST(StatusPanels, BarrierWheelsSecondRowAndShortLists) {
  FakeSource s;
  s.data.uiDataUsageMask = MIC_DATA_MASK_FILTERWHEEL_BARRIER2;
  s.data.iBarrier2 = 1;
  s.ranges[kRangeBarrier2][1] = 7;
  QStringList d = Describe(BuildPanelOps(31, s, Rects(4), Rects(14), 1.0));
  EXPECT_TRUE(d.contains("text3 B2 name"));
  // The second row starts after seven rectangles, so position 1 of wheel 2 is index 7.
  EXPECT_TRUE(d.contains("image7 FilterCurrent.png"));
  EXPECT_EQ(d.count("ellipse"), 7);
  // Fewer rectangles than positions: the missing ones are skipped, never read.
  d = Describe(BuildPanelOps(31, s, Rects(2), Rects(9), 1.0));
  // With nine rectangles the second row has just indexes 7 and 8, hence two ellipses. Two text
  // rectangles leave no slot 3 for the name.
  EXPECT_EQ(d.count("ellipse"), 2);
  EXPECT_FALSE(d.contains("text3 B2 name"));
}

TEST(StatusPanels, LightPathTubeBaseMosaLampAndZlk) {
  FakeSource s;
  s.data.uiDataUsageMask =
      MIC_DATA_MASK_LIGHTPATH | KA7_USAGE_MASK(KA7_DATA_BIT_BERTRAND_LENS) | KA7_USAGE_MASK(KA7_DATA_BIT_ZOOM);
  // Port 4 lights image3, as images count from 0.
  s.data.iLightPath = 4;
  const QList<PanelOp> ops = BuildPanelOps(28, s, Rects(6), Rects(4), 1.0);
  const QStringList d = Describe(ops);
  EXPECT_TRUE(d.contains("image3 VY_butt_ena.png"));
  EXPECT_TRUE(d.contains("text4 Bertrand:"));
  EXPECT_TRUE(d.contains("text5 Zoom:"));
  // Alignment is missing from Describe's strings, so the port captions are checked on the ops:
  // R100 left, L100 right, AUX centred.
  for (const PanelOp& op : ops) {
    if (op.text == "R100") {
      EXPECT_EQ(op.alignment, int(Qt::AlignLeft | Qt::AlignVCenter));
    }
    if (op.text == "L100") {
      EXPECT_EQ(op.alignment, int(Qt::AlignRight | Qt::AlignVCenter));
    }
    if (op.text == "AUX") {
      EXPECT_EQ(op.alignment, int(Qt::AlignCenter));
    }
  }
  FakeSource t;
  t.page1[23] = 3;
  EXPECT_EQ(Describe(BuildPanelOps(27, t, Rects(1), {}, 1.0)), QStringList({"title TubeBase", "text0 Assist"}));
  // The status byte stays at 3, yet the text changes from Assist to Ex.Ph.: once the turret's
  // usage bit is set, the byte no longer decides.
  t.data.uiDataUsageMask = MIC_DATA_MASK_EYEPIECE_TUBEBASE_TURRET;
  EXPECT_EQ(Describe(BuildPanelOps(27, t, Rects(1), {}, 1.0)), QStringList({"title TubeBase", "text0 Ex.Ph."}));
  FakeSource m;
  // Branch 2 is upper, so branch 1 is emitted first but into slot 1. The order of ops follows the
  // branch, the index follows the place.
  m.upperBranch = 2;
  m.data.uiDataUsageMask = MIC_DATA_MASK_MOSA_MAIN_BRANCH1 | MIC_DATA_MASK_MOSA_MAIN_BRANCH2;
  EXPECT_EQ(Describe(BuildPanelOps(29, m, Rects(2), {}, 1.0)),
            QStringList({"title Mosas", "text1 Lower:", "text0 Upper:"}));
  FakeSource l;
  // One source serves both panels. Each picks its own bits from the shared mask, so the lamp panel
  // shows nothing of the ZLK and the reverse.
  l.data.uiDataUsageMask = MIC_DATA_MASK_DIALAMP_SWITCH | MIC_DATA_MASK_ZLK_SWITCH | MIC_DATA_MASK_ZLK_DM;
  l.data.iDIALampSwitch = 0;
  l.data.iZLKSwitch = 1;
  l.data.iZLKDM = 2;
  EXPECT_EQ(Describe(BuildPanelOps(22, l, {}, Rects(1), 1.0)), QStringList({"title Lamp", "image0 lightcircle_off.png"}));
  EXPECT_EQ(Describe(BuildPanelOps(23, l, Rects(1), Rects(2), 1.0)),
            QStringList({"title ZLK", "image0 zlk_on.png", "text0 DM", "image1 VY_zlk_3a.png"}));
}
