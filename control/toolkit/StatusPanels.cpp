/*
 * Turns the device records into the small status panels of the elements pad, in two steps.
 * BuildPanelOps reads the values through a PanelDataSource and uses a Builder to list drawing
 * operations with text, rectangle and colour; DrawStatusPanel then replays that list on a painter.
 * Because the first step needs no painter, its result can be inspected on its own. The usage mask
 * of the records decides which elements appear, so a device that does not report a part gets no
 * entry for it. Operations are painted in list order, so an entry added later covers earlier ones.
 */
#include "StatusPanels.h"

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "DesignCustom.h"
#include "Ka7UsageBits.h"
#include "MaskBit.h"
#include "NamePredicates.h"
#include "ObjectiveQueries.h"
#include "PositionNames.h"
#include "QmcData.h"
#include "QmcMetaData.h"
#include "SkinEnv.h"
#include "SkinPaint.h"

#include <QPainter>
#include <QRegularExpression>
#include <cmath>

namespace {

constexpr int kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr int kCentre = Qt::AlignCenter;
constexpr int kLeftTop = Qt::AlignLeft | Qt::AlignTop;
constexpr int kBottomCentre = Qt::AlignHCenter | Qt::AlignBottom;
const QColor kWhite(255, 255, 255);
// White at alpha 77, about 30 %, for the row captions of a turret or wheel that is not reported.
const QColor kDimWhite(255, 255, 255, 77);

// True when at least one of `bits` is set, not necessarily all of them.
bool Has(uint64_t mask, uint64_t bits) { return (mask & bits) != 0; }
using ka7::Bit;

// Middle of the last "a-b" range in a position name ("ex:dm:em" or "em"), or its lower end.
int WavelengthOfName(const QString& name, bool lastOfThree) {
  // Splitting gives at least one part even for an empty name, so last() is valid. For
  // "450-490:495:500-550" with `lastOfThree` the third part is used, and the result is (500 + 550)
  // / 2 = 525.
  const QStringList parts = name.split(QLatin1Char(':'));
  const QString range = lastOfThree && parts.size() >= 3 ? parts[2] : parts.last();
  static const QRegularExpression re(QStringLiteral("(\\d{3})(?:\\s*-\\s*(\\d{3}))?"));
  const QRegularExpressionMatch m = re.match(range);
  // A name without three digits in a row gives 0, which WavelengthColour refuses, so the filter is
  // drawn without a colour.
  if (!m.hasMatch()) return 0;
  const int lo = m.captured(1).toInt();
  // The upper end is optional: "515" alone returns 515.
  return m.captured(2).isEmpty() ? lo : (lo + m.captured(2).toInt()) / 2;
}

// The data source for real use, reading the global records on each call. It stores nothing itself,
// so a panel built after a change shows the new values. Position numbers are 1-based throughout,
// while the record tables start at 0.
class RecordPanelSource : public PanelDataSource {
 public:
  const QmcData& Data() const override { return g_sData; }
  int RangeFirst(int range) const override { return g_sMetaData.iPosRange[range][0]; }
  int RangeLast(int range) const override { return g_sMetaData.iPosRange[range][1]; }
  // A value other than 2 counts as 1, so exactly one of the two turrets is the upper one.
  // UpperMainBranch follows the same rule.
  int UpperTurret() const override { return g_sMetaData.iControlMode[12] == 2 ? 2 : 1; }
  int UpperMainBranch() const override { return g_sMetaData.iControlMode[13] == 2 ? 2 : 1; }
  uint64_t AccessoryMask() const override { return ActiveAccessoryMask(); }
  uint8_t StatusByte(int page, int index) const override { return ActiveStatusByte(page, index); }
  bool XYRelative() const override { return g_appConfig.xyRelative; }
  bool ZRelative() const override { return g_appConfig.zRelative; }
  double Magnification(int position) const override { return GetObjectiveMagnification(position); }
  QString MagnificationText(int position) const override {
    // The table holds positions 1 to 8; this check protects the index position - 1.
    if (position < 1 || position > 8) return QString();
    const double m = g_sMetaData.sObjective[position - 1].dMagnification;
    // A magnification of 0 or less gives an empty text, which Builder::TextAt drops.
    return m > 0 ? FormatMagnification(m) : QString();
  }
  bool MagnificationColour(double m, QColor& out) const override {
    struct Step {
      double above;
      QColor colour;
    };
    // The rows must stay in falling order, because the first threshold below m wins. The
    // comparison is strict: 10 passes 9 and gets (240, 240, 138), while 1.5 does not pass 1.5 and
    // gets no colour.
    static const Step steps[] = {{99, {255, 255, 255}}, {59, {102, 147, 237}}, {38, {188, 233, 244}},
                                 {24, {127, 255, 197}}, {14, {167, 250, 138}}, {9, {240, 240, 138}},
                                 {6.2, {255, 150, 0}},  {3.7, {225, 0, 0}},    {2.2, {171, 116, 116}},
                                 {1.5, {180, 180, 180}}};
    for (const Step& s : steps) {
      if (m > s.above) {
        out = s.colour;
        return true;
      }
    }
    return false;
  }
  // Two limits apply: the range the device reports for this element, and the 8 entries of the name
  // table. Outside either one the name is empty, and so no text or filter colour follows from it.
  QString Name(int list, int range, int position) const {
    if (position < g_sMetaData.iPosRange[range][0] || position > g_sMetaData.iPosRange[range][1]) return QString();
    if (position < 1 || position > 8) return QString();
    return g_sMetaData.sPositionName[list][position - 1].sName;
  }
  QString TurretName(int turret) const override {
    return turret == 1 ? Name(kNameTurret1, kRangeTurret1, g_sData.iTurret1Pos)
                       : Name(kNameTurret2, kRangeTurret2, g_sData.iTurret2Pos);
  }
  // Turret names may have three parts separated by colons, so the third is asked for.
  // BarrierWavelength takes the last part instead.
  int TurretWavelength(int turret, int position) const override {
    return WavelengthOfName(turret == 1 ? Name(kNameTurret1, kRangeTurret1, position)
                                        : Name(kNameTurret2, kRangeTurret2, position),
                            true);
  }
  QString BarrierName(int wheel) const override {
    return wheel == 1 ? Name(kNameBarrier1, kRangeBarrier1, g_sData.iBarrier1)
                      : Name(kNameBarrier2, kRangeBarrier2, g_sData.iBarrier2);
  }
  int BarrierWavelength(int wheel, int position) const override {
    return WavelengthOfName(wheel == 1 ? Name(kNameBarrier1, kRangeBarrier1, position)
                                       : Name(kNameBarrier2, kRangeBarrier2, position),
                            false);
  }
  bool WavelengthColour(int nm, QColor& out) const override {
    // Outside 300 to 900 nm `out` is left untouched and false is returned. This also catches the 0
    // that stands for a name without a wavelength.
    if (nm < 300 || nm > 900) return false;
    double r = 0, g = 0, b = 0;
    const double w = nm;
    // The colour changes linearly between fixed points of the spectrum, with parts from 0 to 1. At
    // 525 nm, red is (525 - 510) / 70 = 0.21, green is 1 and blue stays 0.
    if (w < 380) r = 0.3, b = 0.3;
    else if (w < 440) r = -(w - 440) / 60, b = 1;
    else if (w < 490) g = (w - 440) / 50, b = 1;
    else if (w < 510) g = 1, b = -(w - 510) / 20;
    else if (w < 580) r = (w - 510) / 70, g = 1;
    else if (w < 645) r = 1, g = -(w - 645) / 65;
    else if (w <= 780) r = 1;
    else r = 0.3;
    // The factor fades both ends of the visible range: from 0.3 at 380 nm up to 1 at 420, and from
    // 1 at 700 down to 0.3 at 780. It meets the fixed 0.3 used beyond those ends, so there is no
    // jump in brightness.
    double f = 1.0;
    if (w >= 380 && w < 420) f = 0.3 + 0.7 * (w - 380) / 40;
    else if (w > 700 && w <= 780) f = 0.3 + 0.7 * (780 - w) / 80;
    // The exponent 0.8 lifts the middle values before rounding: red 0.21 at 525 nm becomes 74
    // instead of 55, giving (74, 255, 0).
    auto c = [&](double v) { return v <= 0 ? 0 : static_cast<int>(std::lround(255 * std::pow(v * f, 0.8))); };
    out = QColor(c(r), c(g), c(b));
    return true;
  }
  QString LightPathText(int port) const override {
    switch (port) {
      case 1: return QStringLiteral("E100");
      case 2: return QStringLiteral("R100");
      case 3: return QStringLiteral("AUX");
      case 4: return QStringLiteral("L100");
      default: return QString();
    }
  }
};

// Collects the operations of one panel. It keeps references to the source and to both rectangle
// lists, so these must outlive it; BuildPanelOps uses it as a local for that reason. The adding
// methods append to `ops`, and the order of the calls becomes the layer order on screen.
class Builder {
 public:
  Builder(const PanelDataSource& s, const QList<QRect>& t, const QList<QRect>& i, double scale)
      : src(s), text(t), image(i), scale_(scale) {}
  const PanelDataSource& src;
  const QList<QRect>& text;
  const QList<QRect>& image;
  QList<PanelOp> ops;

  // Design lengths are scaled and cut to whole pixels, toward zero.
  int S(int n) const { return static_cast<int>(n * scale_); }
  void Title(const QString& t) {
    PanelOp op;
    op.text = t;
    ops << op;
  }
  void TextAt(const QString& t, int i, int size, int align, QColor c = kWhite) {
    // Empty texts and indexes without a rectangle are dropped silently. Callers can therefore pass
    // optional names and computed indexes directly, and a design with fewer rectangles just shows
    // fewer entries.
    if (t.isEmpty() || i < 0 || i >= text.size()) return;
    PanelOp op{PanelOp::TextAt, t, i, text[i], c, size, align};
    ops << op;
  }
  void PanelText(const QString& t, int i, int align) {
    if (t.isEmpty() || i < 0 || i >= text.size()) return;
    // The size stays 0 because this kind of text is painted by index, without a pixel size from
    // the operation.
    ops << PanelOp{PanelOp::PanelText, t, i, text[i], kWhite, 0, align};
  }
  void Img(const QString& name, int i) {
    // The same index rule as for texts, so position 0 turned into index -1 draws nothing.
    if (i < 0 || i >= image.size()) return;
    ops << PanelOp{PanelOp::Image, name, i, image[i]};
  }
  void ImgIn(const QString& name, const QRect& r) { ops << PanelOp{PanelOp::ImageIn, name, -1, r}; }
  void Fill(const QRect& r, const QColor& c) { ops << PanelOp{PanelOp::Fill, QString(), -1, r, c}; }
  void Ellipse(const QRect& r, const QColor& c) { ops << PanelOp{PanelOp::Ellipse, QString(), -1, r, c}; }
  void Nine(const QString& family, const QRect& r) { ops << PanelOp{PanelOp::Nine, family, -1, r}; }
  // The four margins are scaled separately and measured inwards, in the order left, top, right,
  // bottom.
  QRect Inset(const QRect& r, int l, int t, int rr, int b) const { return r.adjusted(S(l), S(t), -S(rr), -S(b)); }

 private:
  double scale_;
};

void Nosepiece(Builder& b) {
  const QmcData& d = b.src.Data();
  if (!Has(d.uiDataUsageMask, MIC_DATA_MASK_NOSEPIECE)) return;
  // Place 5 is taken by a motor if the accessory mask reports a correction collar or if the two
  // status bytes identify such a nosepiece.
  const bool motorAt5 = Has(b.src.AccessoryMask(), ACC_CORRECTION_COLLAR) ||
                        IsCollarNosepieceUnit(b.src.StatusByte(3, ka7::status::page3::Nosepiece),
                                              b.src.StatusByte(3, ka7::status::page3::Nosepiece + 1));
  for (int p = b.src.RangeFirst(kRangeNosepiece); p <= b.src.RangeLast(kRangeNosepiece); ++p) {
    // The reported range may start at 0, which has no cell, as cells are found by p - 1.
    if (p < 1) continue;
    if (p == 5 && motorAt5) {
      // The motor image uses the fifth cell with its top moved down by 11 scaled pixels, and the
      // place gets no number, magnification or colour band.
      if (4 < b.image.size()) b.ImgIn(QStringLiteral("motor.png"), b.image[4].adjusted(0, b.S(11), 0, 0));
      continue;
    }
    const bool current = p == d.iNosepiece;
    b.Img(current ? QStringLiteral("Obj_on.png") : QStringLiteral("Obj_off.png"), p - 1);
    b.TextAt(b.src.MagnificationText(p), p - 1, 17, kCentre);
    if (p - 1 < b.image.size()) {
      const QRect cell = b.image[p - 1];
      // The number is placed inside the image cell, not in a text rectangle, so it is appended
      // directly instead of through TextAt. It follows the objective image, as it would be covered
      // otherwise, and turns black on the image of the current place.
      PanelOp number{PanelOp::TextAt, QString::number(p), p - 1, b.Inset(cell, 6, 20, 2, 4),
                     current ? QColor(0, 0, 0) : kWhite, 17, kCentre};
      b.ops << number;
      QColor band;
      // The band lies between 10 scaled pixels from the top and 21 from the bottom of the cell. A
      // magnification without a colour in the table leaves the band out.
      if (b.src.MagnificationColour(b.src.Magnification(p), band)) b.Fill(b.Inset(cell, 2, 10, 2, 21), band);
    }
  }
}

void Filters(Builder& b) {
  const QmcData& d = b.src.Data();
  // The source decides which turret sits in the upper row. If it is turret 2, that turret uses
  // text 2 and the images from 0 on, and turret 1 moves to the lower row.
  const int upper = b.src.UpperTurret();
  bool rowLit[2] = {false, false};
  for (int turret = 1; turret <= 2; ++turret) {
    const uint64_t bit = turret == 1 ? MIC_DATA_MASK_TURRET1POS : MIC_DATA_MASK_TURRET2POS;
    if (!Has(d.uiDataUsageMask, bit)) continue;
    const bool isUpper = turret == upper;
    const int textIndex = isUpper ? 2 : 3;
    // Images are numbered through both rows: position 1 is image 0 in the upper row and image 6 in
    // the lower one.
    const int offset = isUpper ? -1 : 5;
    b.TextAt(b.src.TurretName(turret), textIndex, 17, kLeft);
    const int range = turret == 1 ? kRangeTurret1 : kRangeTurret2;
    const int current = turret == 1 ? d.iTurret1Pos : d.iTurret2Pos;
    for (int p = b.src.RangeFirst(range); p <= b.src.RangeLast(range); ++p) {
      const int i = p + offset;
      if (i < 0 || i >= b.image.size()) continue;
      const QRect cell = b.image[i];
      // The layers of a cell build up from the outside: button frame, filter square 8 scaled
      // pixels further in, the filter's colour 1 more inside, and last the mark of the current
      // position, which has to stay on top.
      b.Nine(QStringLiteral("setup_btn_"), cell);
      const QRect inner = b.Inset(cell, 8, 8, 8, 8);
      b.ImgIn(QStringLiteral("filter_0band_square.png"), inner);
      QColor c;
      if (b.src.WavelengthColour(b.src.TurretWavelength(turret, p), c)) b.Fill(b.Inset(inner, 1, 1, 1, 1), c);
      if (p == current) b.Img(QStringLiteral("FilterCurrent.png"), i);
    }
    // The row counts as lit once its turret is reported, even if none of its cells could be drawn.
    rowLit[isUpper ? 0 : 1] = true;
  }
  // Both captions are added in every case; a row without a reported turret has its caption dimmed.
  // They come after the loop because the lit state is known only then.
  b.TextAt(QStringLiteral("Upper"), 0, 13, kRight, rowLit[0] ? kWhite : kDimWhite);
  b.TextAt(QStringLiteral("Lower"), 1, 13, kRight, rowLit[1] ? kWhite : kDimWhite);
}

void Barriers(Builder& b) {
  const QmcData& d = b.src.Data();
  bool lit[2] = {false, false};
  for (int wheel = 1; wheel <= 2; ++wheel) {
    const uint64_t bit = wheel == 1 ? MIC_DATA_MASK_FILTERWHEEL_BARRIER1 : MIC_DATA_MASK_FILTERWHEEL_BARRIER2;
    if (!Has(d.uiDataUsageMask, bit)) continue;
    // The rows are fixed here, wheel 1 above wheel 2, unlike the turrets in Filters, whose rows
    // can change places.
    b.TextAt(b.src.BarrierName(wheel), wheel == 1 ? 2 : 3, 17, kLeft);
    const int range = wheel == 1 ? kRangeBarrier1 : kRangeBarrier2;
    const int current = wheel == 1 ? d.iBarrier1 : d.iBarrier2;
    // The second row starts one image later than in Filters: position 1 of wheel 2 is image 7.
    const int offset = wheel == 1 ? -1 : 6;
    for (int p = b.src.RangeFirst(range); p <= b.src.RangeLast(range); ++p) {
      const int i = p + offset;
      if (i < 0 || i >= b.image.size()) continue;
      const QRect cell = b.image[i];
      b.Nine(QStringLiteral("setup_btn_"), cell);
      const QRect inner = b.Inset(cell, 8, 8, 8, 8);
      b.ImgIn(QStringLiteral("filter_0band.png"), inner);
      QColor c;
      // Barrier filters are shown round, so the colour is an ellipse. Its margins are 2 at left
      // and top but 1 at right and bottom.
      if (b.src.WavelengthColour(b.src.BarrierWavelength(wheel, p), c)) b.Ellipse(b.Inset(inner, 2, 2, 1, 1), c);
      if (p == current) b.Img(QStringLiteral("FilterCurrent.png"), i);
    }
    lit[wheel - 1] = true;
  }
  b.TextAt(QStringLiteral("1"), 0, 13, kRight, lit[0] ? kWhite : kDimWhite);
  b.TextAt(QStringLiteral("2"), 1, 13, kRight, lit[1] ? kWhite : kDimWhite);
}

}  // namespace

const PanelDataSource& DefaultPanelSource() {
  // Created on the first call and kept until the program ends, so the returned reference stays
  // valid for callers that hold it.
  static const RecordPanelSource source;
  return source;
}

QList<PanelOp> BuildPanelOps(int kind, const PanelDataSource& src, const QList<QRect>& textRects,
                             const QList<QRect>& imageRects, double scale) {
  // Chooses the content by panel kind, 21 to 33; another kind gives an empty list. The title comes
  // first where there is one, and the remaining entries depend on the mask bits.
  Builder b(src, textRects, imageRects, scale);
  const QmcData& d = src.Data();
  const uint64_t mask = d.uiDataUsageMask;
  switch (kind) {
    case 21:
      b.Title(QStringLiteral("Condenser"));
      break;
    case 22:
      b.Title(QStringLiteral("Lamp"));
      if (Has(mask, MIC_DATA_MASK_DIALAMP_SWITCH))
        b.Img(d.iDIALampSwitch == 0 ? QStringLiteral("lightcircle_off.png") : QStringLiteral("lightcircle_on.png"), 0);
      break;
    case 23:
      // The switch values differ between devices: the lamp is off at 0, but the ZLK switch is off
      // at 2, and other values show the on image.
      b.Title(QStringLiteral("ZLK"));
      if (Has(mask, MIC_DATA_MASK_ZLK_SWITCH))
        b.Img(d.iZLKSwitch == 2 ? QStringLiteral("zlk_off.png") : QStringLiteral("zlk_on.png"), 0);
      if (Has(mask, MIC_DATA_MASK_ZLK_DM)) {
        b.PanelText(QStringLiteral("DM"), 0, kLeftTop);
        b.Img(d.iZLKDM == 2 ? QStringLiteral("VY_zlk_3a.png") : QStringLiteral("VY_zlk_3b.png"), 1);
      }
      break;
    case 24: {
      b.Title(QStringLiteral("XYZ"));
      // The value -999999 passes through unchanged, because subtracting an origin would turn it
      // into an ordinary looking position. Otherwise 12500 with the reference 12000 gives 500. The
      // difference is taken in 64 bits before it is narrowed.
      auto rel = [](int32_t v, int32_t origin, bool on) {
        return on && v != -999999 ? static_cast<int32_t>(static_cast<int64_t>(v) - origin) : v;
      };
      if (Has(mask, MIC_DATA_MASK_ZPOSITION))
        b.TextAt(QStringLiteral("Z: ") + FormatHundredths(rel(d.iZPos, d.iZReference, src.ZRelative()), false), 0, 17,
                 kLeft);
      if (Has(mask, MIC_DATA_MASK_XPOSITION))
        b.TextAt(QStringLiteral("X: ") + FormatTenths(rel(d.iXPos, d.iXReference, src.XYRelative()), false), 1, 17,
                 kLeft);
      if (Has(mask, MIC_DATA_MASK_YPOSITION))
        b.TextAt(QStringLiteral("Y: ") + FormatTenths(rel(d.iYPos, d.iYReference, src.XYRelative()), false), 2, 17,
                 kLeft);
      break;
    }
    case 25: {
      b.Title(QStringLiteral("DIC"));
      // Rows are handed out in order to the parts that are present, so a missing one leaves no
      // gap: without a polarizer the DIC slider takes row 0.
      int next = 0;
      if (Has(mask, Bit(KA7_DATA_BIT_DIC_POLARIZER))) b.PanelText(QStringLiteral("Polarizer:"), next++, kLeft);
      if (Has(mask, Bit(KA7_DATA_BIT_DIC_PRISM))) b.PanelText(QStringLiteral("DIC Slider:"), next++, kLeft);
      if (Has(mask, Bit(KA7_QMC_BIT_ANALYZER))) b.PanelText(QStringLiteral("Analyzer Slider:"), next++, kLeft);
      break;
    }
    case 26:
      b.Title(QStringLiteral("Nosepiece"));
      Nosepiece(b);
      break;
    case 27:
      b.Title(QStringLiteral("TubeBase"));
      // The turret has priority. Without it, both low bits of the status byte must be set for
      // "Assist"; one of them is not enough.
      if (Has(mask, MIC_DATA_MASK_EYEPIECE_TUBEBASE_TURRET))
        b.PanelText(QStringLiteral("Ex.Ph."), 0, kLeftTop);
      else if ((src.StatusByte(1, ka7::status::page1::Eyepiece_TubeBase) & 3) == 3)
        b.PanelText(QStringLiteral("Assist"), 0, kLeftTop);
      break;
    case 28: {
      b.Title(QStringLiteral("LightPath"));
      if (Has(mask, MIC_DATA_MASK_LIGHTPATH)) {
        for (int p = src.RangeFirst(kRangeLightPath); p <= src.RangeLast(kRangeLightPath); ++p) {
          // Indexed by port number, so entry 0 is just a filler. Ports 2 and 4 are aligned left
          // and right, and a port outside 1 to 4 is centred without reading the table.
          static const int kAlign[5] = {kCentre, kCentre, kLeft, kCentre, kRight};
          b.TextAt(src.LightPathText(p), p - 1, 17, p >= 1 && p <= 4 ? kAlign[p] : kCentre);
          // Every port in the range gets a button image, and the one in use gets the enabled
          // version. Port 0 would give index -1, which the builder drops.
          b.Img(p == d.iLightPath ? QStringLiteral("VY_butt_ena.png") : QStringLiteral("VY_butt_dis.png"), p - 1);
        }
      }
      if (Has(mask, Bit(KA7_DATA_BIT_BERTRAND_LENS))) b.PanelText(QStringLiteral("Bertrand:"), 4, kBottomCentre);
      if (Has(mask, Bit(KA7_DATA_BIT_ZOOM))) b.PanelText(QStringLiteral("Zoom:"), 5, kBottomCentre);
      break;
    }
    case 29: {
      b.Title(QStringLiteral("Mosas"));
      // Row 0 is the upper branch and row 1 the lower. If `u` is 2, branch 1 is labelled "Lower:"
      // in row 1 and branch 2 "Upper:" in row 0.
      const int u = src.UpperMainBranch();
      if (Has(mask, MIC_DATA_MASK_MOSA_MAIN_BRANCH1))
        b.PanelText(u == 1 ? QStringLiteral("Upper:") : QStringLiteral("Lower:"), u == 1 ? 0 : 1, kRight);
      if (Has(mask, MIC_DATA_MASK_MOSA_MAIN_BRANCH2))
        b.PanelText(u == 2 ? QStringLiteral("Upper:") : QStringLiteral("Lower:"), u == 2 ? 0 : 1, kRight);
      break;
    }
    case 30:
      b.Title(QStringLiteral("Filter"));
      Filters(b);
      break;
    case 31:
      b.Title(QStringLiteral("BA"));
      Barriers(b);
      break;
    case 32:
      b.Title(QStringLiteral("Shutters"));
      break;
    case 33:
      // The first light source found names the panel, in this order of priority. With none of them
      // reported there is no title.
      if (Has(mask, MIC_DATA_MASK_FERVOLUX_POS))
        b.Title(QStringLiteral("Fervolux"));
      else if (Has(mask, Bit(KA7_DATA_BIT_EPILED_SWITCH)))
        b.Title(QStringLiteral("EPI LED"));
      else if (Has(mask, Bit(KA7_QMC_BIT_BRISA_SWITCH)))
        b.Title(QStringLiteral("Brisa"));
      break;
    default:
      break;
  }
  return b.ops;
}

// Status panels of the elements pad (kinds 21-33).
void DesignCustom::DrawStatusPanel(QPainter* p) {
  // The background has to come first, as the operations are painted over it. The list is built
  // anew for each paint, so no stored copy can go stale.
  PaintPanelBackground(p);
  const QList<PanelOp> ops = BuildPanelOps(customKind, DefaultPanelSource(), panelTextRects, panelImageRects,
                                           static_cast<double>(UiScale));
  for (const PanelOp& op : ops) {
    switch (op.kind) {
      case PanelOp::Title:
        PaintPanelTitle(p, op.text);
        break;
      case PanelOp::TextAt:
        // A pixel size of 0 means that the operation sets none, and the widget's own font size is
        // used.
        PaintTextIn(p, op.text, op.rect, op.colour, op.pixelSize ? op.pixelSize : fontPixelSize, op.alignment);
        break;
      case PanelOp::PanelText:
        // This kind and Image are painted by index, so the rectangle stored in the operation is
        // not used for them.
        PaintPanelText(p, op.text, op.index, true, op.alignment);
        break;
      case PanelOp::Image:
        PaintPanelImage(p, op.text, op.index);
        break;
      case PanelOp::ImageIn:
        PaintImageCentred(p, op.text, op.rect);
        break;
      case PanelOp::Fill:
        p->fillRect(op.rect, op.colour);
        break;
      case PanelOp::Ellipse:
        // Pen and brush are restored so that the ellipse's colour does not carry over to the
        // operations after it.
        p->save();
        p->setPen(op.colour);
        p->setBrush(op.colour);
        p->drawEllipse(op.rect);
        p->restore();
        break;
      case PanelOp::Nine:
        skin::PaintNine(p, op.text, op.rect);
        break;
    }
  }
}
