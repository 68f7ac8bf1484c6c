/*
 * Computes where the elements page puts its panels, the texts and images inside them, and the
 * buttons over them, all from a 64-bit usage mask and sizes. ArrangePanels gives page rectangles,
 * LayoutPanel gives the geometry within one panel, and PlaceRect joins the two for a place named
 * by ElementButtonPlace. That place refers to an image by its index, so the order in which
 * LayoutPanel appends images is a contract with ElementButtonPlace. Nothing is drawn or stored
 * here.
 */
#include "ElementsLayout.h"

#include <algorithm>

#include "Ka7UsageBits.h"

namespace pads {

namespace {
// The bit must be 0 to 63, since shifting a 64-bit value further is undefined.
bool Has(uint64_t mask, int bit) { return (mask >> bit) & 1u; }

// The rectangle r moved down by `steps` rows: each next row's top is the
// previous one's bottom line.
QRect RowDown(const QRect& r, int steps) { return r.translated(0, steps * (r.height() - 1)); }

// x just right of a rectangle (Qt's inclusive right edge) plus a gap.
int RightOf(const QRect& r, int gap) { return r.right() + gap; }
}  // namespace

// One set bit out of the kind's list is enough to show the panel. A kind not in the table gets an
// empty list and so is never needed.
bool IsPanelNeeded(int kind, uint64_t mask) {
  static const QMap<int, QList<int>> kBits = {
      {21, {KA7_DATA_BIT_CONDENSER}},
      {22, {KA7_DATA_BIT_DIALAMP_SWITCH, KA7_DATA_BIT_DIALAMP_POS}},
      {23, {KA7_DATA_BIT_ZLK_SWITCH, KA7_DATA_BIT_ZLK_DM}},
      {24,
       {KA7_DATA_BIT_ZPOSITION, KA7_DATA_BIT_XPOSITION, KA7_DATA_BIT_YPOSITION, KA7_DATA_BIT_ZESCAPE,
        KA7_DATA_BIT_ZREFERENCE, KA7_DATA_BIT_XREFERENCE, KA7_DATA_BIT_YREFERENCE}},
      {25, {KA7_DATA_BIT_DIC_PRISM, KA7_DATA_BIT_DIC_POLARIZER, KA7_QMC_BIT_ANALYZER}},
      {26, {KA7_DATA_BIT_NOSEPIECE}},
      {27, {KA7_DATA_BIT_TUBEBASE_CAMPORT, KA7_DATA_BIT_TUBEBASE_TURRET}},
      {28, {KA7_DATA_BIT_LIGHTPATH, KA7_DATA_BIT_ZOOM, KA7_DATA_BIT_BERTRAND_LENS}},
      {29, {KA7_DATA_BIT_MOSA_MAIN_BRANCH1, KA7_DATA_BIT_MOSA_MAIN_BRANCH2, KA7_DATA_BIT_MOSA_SUB_BRANCH}},
      {30, {KA7_DATA_BIT_TURRET1POS, KA7_DATA_BIT_TURRET2POS}},
      {31, {KA7_DATA_BIT_BARRIER1, KA7_DATA_BIT_BARRIER2}},
      {32,
       {KA7_DATA_BIT_TURRET1SHUTTER, KA7_DATA_BIT_TURRET2SHUTTER, KA7_DATA_BIT_SHUTTER_EPI, KA7_DATA_BIT_SHUTTER_DIA,
        KA7_DATA_BIT_FERVOLUX_SHUTTER, KA7_QMC_BIT_BRISA_SWITCH}},
      {33, {KA7_DATA_BIT_FERVOLUX_POS, KA7_DATA_BIT_EPILED_POS, KA7_DATA_BIT_EPILED_SWITCH, KA7_QMC_BIT_BRISA_POS}}};
  for (int bit : kBits.value(kind))
    if (Has(mask, bit)) return true;
  return false;
}

// Each column's panels add up to 7 units, so a column with all its panels fills the height, less
// the remainder of the division by 7. The widths split the page 11 : 15 : 18, so a width of 880
// gives 220, 300 and 360.
QList<PanelPlace> ArrangePanels(int pageWidth, const QRect& bg, uint64_t mask) {
  const int unit = bg.height() / 7;
  const int w1 = pageWidth * 11 / 44, w2 = pageWidth * 15 / 44, w3 = pageWidth * 18 / 44;
  struct Column {
    int x, width;
    QList<std::pair<int, int>> panels;  // kind, height in units
  };
  const Column columns[] = {{0, w1, {{21, 1}, {22, 1}, {23, 1}, {24, 2}, {25, 2}}},
                            {w1, w2, {{26, 2}, {27, 1}, {28, 3}, {29, 1}}},
                            {w1 + w2, w3, {{30, 2}, {31, 2}, {32, 2}, {33, 1}}}};
  QList<PanelPlace> out;
  for (const Column& c : columns) {
    int y = bg.top();
    for (const auto& [kind, units] : c.panels) {
      PanelPlace p;
      p.kind = kind;
      p.shown = IsPanelNeeded(kind, mask);
      // y advances only for a shown panel, so the panels below a hidden one move up and the free
      // space gathers at the bottom of the column.
      if (p.shown) {
        p.rect = QRect(c.x, y, c.width, units * unit);
        y += units * unit;
      }
      // Hidden panels are listed too, with shown false and no rectangle set, so the result has an
      // entry for each kind in the table.
      out.append(p);
    }
  }
  std::sort(out.begin(), out.end(), [](const PanelPlace& a, const PanelPlace& b) { return a.kind < b.kind; });
  return out;
}

// Sizes are given at scale 1 and cut to whole pixels one by one, so a scaled sum can differ
// slightly from the sum of its scaled parts. A kind without a case gets only rect, body and title.
PanelGeometry LayoutPanel(int kind, int width, int height, float scale) {
  auto t = [scale](int n) { return int(float(n) * scale); };
  PanelGeometry g;
  g.rect = QRect(0, 0, width, height);
  g.body = g.rect.adjusted(t(4), t(4), -t(4), -t(4));
  g.title = g.rect.adjusted(t(6), t(6), -t(6), -t(6));
  const int w = g.body.width(), h = g.body.height();
  const int T = t(12);
  const int s8 = t(8), s16 = t(16), s20 = t(20), s21 = t(21), s32 = t(32), s43 = t(43), s48 = t(48), s64 = t(64),
            s96 = t(96), s104 = t(104);
  QList<QRect>& tx = g.texts;
  QList<QRect>& im = g.images;
  switch (kind) {
    case 21: {
      // d is the margin above and below a 32 high box under the top strip of 12. The box height is
      // taken as what remains, so it absorbs an odd pixel: at scale 1, h = 100 gives d = 28 and
      // height 32, h = 101 gives d = 28 and height 33.
      const int d = (h - s32 - T) / 2;
      const int bw = std::max(s104, w / 2 - s8);
      im << QRect(w - s8 - bw, T + d, bw, h - T - 2 * d);
      break;
    }
    case 22: {
      const int d = (h - s32 - T) / 2;
      // Image 0 is centred in the left half and image 1 fills the right half less a margin; codes
      // 17 and 18 rely on this order.
      im << QRect((w / 2 - s96) / 2, T + d, s96, s32);
      im << QRect(w - w / 2, T + d, w / 2 - s8, h - T - 2 * d);
      break;
    }
    case 23: {
      tx << QRect(w / 2, 0, w - w / 2, h);
      const int top = T + (h - s32 - T) / 2;
      im << QRect((w / 2 - s64) / 2, top, s64, s32);
      // Centred on three quarters of the width, which is the middle of the right half that the
      // text covers.
      im << QRect(3 * w / 4 - s32 / 2, top, s32, s32);
      break;
    }
    case 24: case 25: {
      const int d = (h - 3 * s32 - T) / 2;
      // The first row takes the odd pixel, as in kind 21, and RowDown copies its height to the
      // other two.
      const int rowHeight = h - T - 2 * d - 2 * s32;
      const int textWidth = kind == 24 ? w - w / 2 - s16 : w - (s104 + 3 * s8);
      const QRect first(s8, T + d, textWidth, rowHeight);
      for (int r = 0; r < 3; ++r) tx << RowDown(first, r);
      if (kind == 24) {
        im << QRect(RightOf(first, s8), first.top(), w / 2 - s8, s32);
        // Image 1 spans all three text rows, while image 0 beside the first row is the place of
        // code 19.
        im << QRect(first.left(), first.top(), first.width(), 3 * first.height());
      } else {
        const QRect box(RightOf(first, s8), first.top(), s104, s32);
        for (int r = 0; r < 3; ++r) im << RowDown(box, r);
      }
      break;
    }
    case 26: {
      // Six images of 32 with five gaps of 16 make 272 at scale 1, centred across the body. The
      // labels are 48 wide, equal to the pitch, and start 8 further left, so they adjoin and stay
      // centred over their images.
      const int span = 5 * s16 + 6 * s32;
      const int pitch = s32 + s16;
      const int top = (h - 2 * s32) / 2;
      for (int i = 0; i < 6; ++i) tx << QRect((w - span) / 2 - s8 + pitch * i, top, s48, s21);
      for (int i = 0; i < 6; ++i) im << QRect((w - span) / 2 + pitch * i, top + s21, s32, s43);
      im << QRect(0, 0, s104, s32);
      break;
    }
    case 27: {
      tx << QRect(w / 2, 0, w - w / 2, h);
      const int top = T + (h - s32 - T) / 2;
      im << QRect((w / 2 - s104) / 2, top, s104, s32);
      im << QRect(3 * w / 4 - s104 / 2, top, s104, s32);
      break;
    }
    case 28: {
      // Images 0 to 3 form a cross around the middle, in the order top, right, bottom, left, with
      // a text for each in the same order. The numbers beside the offsets below hold at scale 1.
      const int v = (h - 2 * (2 * s32 + s20)) / 2;
      const int mid = s32 / 2 + s32 + s8;                  // 56
      // Centres a 20 high label on a 32 high side image: the image starts at 20 + 32 = 52, and
      // half of the spare 12 brings the label to 58.
      const int side = (s32 - s20) / 2 + s20 + s32;        // 58
      const int bottom = 3 * s32 + s20;                    // 116
      const int ring = s32 / 2 + s32;                      // 48
      tx << QRect(w / 2 - ring, v, s96, s20);
      tx << QRect(w / 2 + mid, v + side, s96, s20);
      tx << QRect(w / 2 - ring, v + bottom, s96, s20);
      tx << QRect(w / 2 - mid - s96, v + side, s96, s20);
      tx << QRect((w / 2 - s104) / 2, h - (2 * s32 + 1), s104, s32);
      tx << QRect(w - 1 - (w / 2 - s104) / 2 - s104, h - (2 * s32 + 1), s104, s32);
      im << QRect(w / 2 - s16, v + s20, s32, s32);
      im << QRect(w / 2 + s16, v + s20 + s32, s32, s32);
      im << QRect(w / 2 - s16, v + s20 + 2 * s32, s32, s32);
      im << QRect(w / 2 - s16 - s32, v + s20 + s32, s32, s32);
      // These become images 4 and 5, the places of codes 32 and 31, so they must stay after the
      // four of the cross. Each sits under its own text, sharing one border line.
      im << RowDown(tx[4], 1);
      im << RowDown(tx[5], 1);
      im << QRect(0, 0, s104, s32);
      break;
    }
    case 29: {
      // Two texts of 17 % and two images of 33 % share what five gaps of 8 leave. With w = 240 at
      // scale 1 that is 200, giving 34 and 66.
      const int a = int(float(w - 5 * s8) * 0.17f), b = int(float(w - 5 * s8) * 0.33f);
      const int top = T + (h - s32 - T) / 2;
      const QRect t0(s8, top, a, s32);
      const QRect i0(RightOf(t0, s8), top, b, s32);
      const QRect t1(RightOf(i0, s8), top, a, s32);
      const QRect i1(RightOf(t1, s8), top, b, s32);
      tx << t0 << t1;
      im << i0 << i1;
      break;
    }
    case 30: case 31: {
      const int g3 = (h - 2 * s32) / 3;
      const int label = kind == 30 ? s64 : s32;
      const int first = label + s8;
      const int perRow = kind == 30 ? 6 : 7;
      // Kinds 30 and 31 can share this width because their rows end at the same x: 64 + 8 + 6 * 32
      // and 32 + 8 + 7 * 32 are both 264 at scale 1.
      const int rest = 2 * (s8 + 3 * s32) + s64;  // 272
      tx << QRect(0, g3, label, s32) << QRect(0, 2 * g3 + s32, label, s32);
      // The upper row is appended first, so the last image of each row is at perRow - 1 and 2 *
      // perRow - 1, which the texts after the loop use as anchors.
      for (int i = 0; i < 2 * perRow; ++i) {
        const int row = i / perRow, col = i % perRow;
        im << QRect(first + s32 * col, row == 0 ? g3 : 2 * g3 + s32, s32, s32);
      }
      tx << QRect(RightOf(im[perRow - 1], s8), g3, w - rest, s32);
      tx << QRect(RightOf(im[2 * perRow - 1], s8), 2 * g3 + s32, w - rest, s32);
      break;
    }
    case 32: {
      // Three columns with four gaps of 8. Images 0 to 2 form the upper row and 3 and 4 the lower,
      // the numbering that the shutter codes in ElementButtonPlace count on.
      const int c = (w - 4 * s8) / 3;
      const int q = (h - (2 * s32 + s8) - T) / 2;
      im << QRect(s8, T + q, c, s32);
      im << QRect(RightOf(im[0], s8), T + q, c, s32);
      im << QRect(RightOf(im[1], s8), T + q, c, s32);
      im << QRect(s8, T + q + s32 + s8, c, s32);
      im << QRect(RightOf(im[3], s8), T + q + s32 + s8, c, s32);
      break;
    }
    case 33: {
      const int d = (h - s32 - T) / 2;
      // The box is as wide as one column of kind 32, centred; taking the width as w - 2 * x keeps
      // both margins equal when the division leaves a pixel over.
      const int x = (w - (w - 4 * s8) / 3) / 2;
      im << QRect(x, T + d, w - 2 * x, h - T - 2 * d);
      const int span = 4 * s32 + 3 * t(4);
      // Only the leftmost square is stored, but it is placed so that four squares with three gaps,
      // 4 * 32 + 3 * 4 = 140 at scale 1, would be centred.
      g.barArea = QRect((w - span) / 2, (h - s32) / 2, s32, s32);
      g.barSpacing = t(4);
      break;
    }
    default:
      break;
  }
  // Offsets are from the body's top-left corner; the panel paints in its own coordinates.
  const QPoint origin = g.body.topLeft();
  for (QRect& r : tx) r.translate(origin);
  for (QRect& r : im) r.translate(origin);
  if (g.barArea.isValid()) g.barArea.translate(origin);
  return g;
}

// Gives a place only when the usage mask has the item's bit; otherwise the default place is
// returned. The places are relative to a panel, and PlaceRect turns them into page coordinates.
ButtonPlace ElementButtonPlace(int code, const ElementsState& s) {
  const uint64_t m = s.usage;
  auto body = [](int panel, int half = 0) { return ButtonPlace{panel, -1, half}; };
  auto image = [](int panel, int index) { return ButtonPlace{panel, index, 0}; };
  // Anything but 2 counts as turret 1 being the upper one, so exactly one of the two turrets gets
  // the upper half.
  const bool t1Upper = s.upperTurret != 2;
  switch (code) {
    case 5: return Has(m, KA7_DATA_BIT_NOSEPIECE) ? body(26) : ButtonPlace{};
    case 6: return Has(m, KA7_DATA_BIT_CONDENSER) ? image(21, 0) : ButtonPlace{};
    case 7: return Has(m, KA7_DATA_BIT_TURRET1POS) ? body(30, t1Upper ? 1 : 2) : ButtonPlace{};
    case 9: return Has(m, KA7_DATA_BIT_TURRET2POS) ? body(30, t1Upper ? 2 : 1) : ButtonPlace{};
    case 11: return Has(m, KA7_DATA_BIT_BARRIER1) ? body(31, 1) : ButtonPlace{};
    case 12: return Has(m, KA7_DATA_BIT_BARRIER2) ? body(31, 2) : ButtonPlace{};
    case 13: return Has(m, KA7_DATA_BIT_LIGHTPATH) ? body(28) : ButtonPlace{};
    case 14: return Has(m, KA7_DATA_BIT_TUBEBASE_TURRET) ? image(27, 1) : ButtonPlace{};
    case 15: return Has(m, KA7_DATA_BIT_TUBEBASE_CAMPORT) ? image(27, 0) : ButtonPlace{};
    case 17: return Has(m, KA7_DATA_BIT_DIALAMP_SWITCH) ? image(22, 0) : ButtonPlace{};
    case 18: return Has(m, KA7_DATA_BIT_DIALAMP_POS) ? image(22, 1) : ButtonPlace{};
    case 21: return Has(m, KA7_DATA_BIT_EPILED_SWITCH) ? body(33) : ButtonPlace{};
    case 22: return Has(m, KA7_DATA_BIT_EPILED_POS) ? body(33) : ButtonPlace{};
    case 24: return Has(m, KA7_DATA_BIT_FERVOLUX_POS) ? image(33, 0) : ButtonPlace{};
    case 25: return Has(m, KA7_DATA_BIT_MOSA_MAIN_BRANCH1) ? image(29, s.upperMainBranch == 1 ? 0 : 1) : ButtonPlace{};
    case 26: return Has(m, KA7_DATA_BIT_MOSA_MAIN_BRANCH2) ? image(29, s.upperMainBranch == 2 ? 0 : 1) : ButtonPlace{};
    case 27:
      // The boxes of panel 25 are filled from the top without gaps, in the order polarizer, prism,
      // analyzer. Without a polarizer the prism takes image 0 and the analyzer image 1.
      return Has(m, KA7_DATA_BIT_DIC_PRISM) ? image(25, Has(m, KA7_DATA_BIT_DIC_POLARIZER) ? 1 : 0) : ButtonPlace{};
    case 28:
      return Has(m, KA7_QMC_BIT_ANALYZER)
                 ? image(25, int(Has(m, KA7_DATA_BIT_DIC_POLARIZER)) + int(Has(m, KA7_DATA_BIT_DIC_PRISM)))
                 : ButtonPlace{};
    case 29: return Has(m, KA7_DATA_BIT_DIC_POLARIZER) ? image(25, 0) : ButtonPlace{};
    case 31: return Has(m, KA7_DATA_BIT_ZOOM) ? image(28, 5) : ButtonPlace{};
    case 32: return Has(m, KA7_DATA_BIT_BERTRAND_LENS) ? image(28, 4) : ButtonPlace{};
    case 72: return Has(m, KA7_QMC_BIT_BRISA_POS) ? body(33) : ButtonPlace{};
    case 8:
      // With both turret shutters present, the upper turret's takes image 1 and the other image 0;
      // a single one takes image 0. Code 10 mirrors this rule, so the two must be changed
      // together.
      return Has(m, KA7_DATA_BIT_TURRET1SHUTTER) ? image(32, Has(m, KA7_DATA_BIT_TURRET2SHUTTER) && t1Upper ? 1 : 0)
                                                 : ButtonPlace{};
    case 10:
      return Has(m, KA7_DATA_BIT_TURRET2SHUTTER) ? image(32, Has(m, KA7_DATA_BIT_TURRET1SHUTTER) && !t1Upper ? 1 : 0)
                                                 : ButtonPlace{};
    case 16:
      // In the lower row the epi shutter comes first, and the dia shutter moves up to image 3 when
      // there is none.
      return Has(m, KA7_DATA_BIT_SHUTTER_DIA) ? image(32, Has(m, KA7_DATA_BIT_SHUTTER_EPI) ? 4 : 3) : ButtonPlace{};
    case 19: return Has(m, KA7_DATA_BIT_ZESCAPE) ? image(24, 0) : ButtonPlace{};
    case 20: return Has(m, KA7_DATA_BIT_SHUTTER_EPI) ? image(32, 3) : ButtonPlace{};
    case 23: case 71: {
      const int bit = code == 23 ? KA7_DATA_BIT_FERVOLUX_SHUTTER : KA7_QMC_BIT_BRISA_SWITCH;
      return Has(m, bit)
                 ? image(32, int(Has(m, KA7_DATA_BIT_TURRET2SHUTTER)) + int(Has(m, KA7_DATA_BIT_TURRET1SHUTTER)))
                 : ButtonPlace{};
    }
    default: return {};
  }
}

// An empty rectangle means there is nothing to place: no panel, a panel without a rectangle or
// geometry, or an image index beyond the panel's images.
QRect PlaceRect(const ButtonPlace& place, const QMap<int, QRect>& panelRects, const QMap<int, PanelGeometry>& geometry) {
  if (place.panel == 0 || !panelRects.contains(place.panel) || !geometry.contains(place.panel)) return {};
  const QPoint at = panelRects[place.panel].topLeft();
  const PanelGeometry& g = geometry[place.panel];
  if (place.image >= 0) return place.image < g.images.size() ? g.images[place.image].translated(at) : QRect();
  QRect r = g.body.translated(at);
  // Both halves are rounded up, so with an odd height they share the middle row: a height of 101
  // gives two halves of 51.
  if (place.half == 1) r.setHeight(r.height() - r.height() / 2);
  else if (place.half == 2) r.setTop(r.top() + r.height() / 2);
  return r;
}

}  // namespace pads
