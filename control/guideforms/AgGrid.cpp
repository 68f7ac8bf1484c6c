/*
 * Computes the rectangles for up to sixteen buttons in two titled sections, with slots 6 to 9
 * below the others, and picks a label font size. One helper places the cells of either section,
 * and the first section's height sets where the second starts. A section with no displayed slots
 * gets no title.
 */
#include "AgGrid.h"

#include "PopupGeometry.h"

namespace {
bool IsAdjustment(int slot) { return slot >= 6 && slot <= 9; }
}  // namespace

AgGrid LayOutAgGrid(int areaWidth, bool phone, float scale, const std::array<bool, 16>& displayed) {
  AgGrid g;
  const int C = phone ? 3 : 4;
  const int B = Scaled(144, scale), LH = Scaled(40, scale), G = Scaled(8, scale), RS = Scaled(16, scale);
  const int T = Scaled(phone ? 16 : 32, scale), TH = Scaled(phone ? 16 : 24, scale);
  const int TI = phone ? Scaled(64, scale) - Scaled(8, scale) : Scaled(80, scale) - Scaled(16, scale);
  const int LI = Scaled(phone ? 8 : 16, scale), L = Scaled(3, scale), E = Scaled(48, scale);
  // With C 4, B 144 and areaWidth 800 the gap is 224 / 5 = 44 and W is 796, since the division
  // drops the remainder.
  const int HG = (areaWidth - C * B) / (C + 1);
  const int W = C * (HG + B) + HG;
  const int P = LH + RS + B + G;
  g.columns = C;
  g.gap = HG;

  auto place = [&](bool adjustment, int x0, int y0) {
    int x = x0, y = y0, n = 0;
    for (int slot = 0; slot < 16; ++slot) {
      if (!displayed[size_t(slot)] || IsAdjustment(slot) != adjustment) continue;
      AgGridCell c;
      c.slot = slot;
      c.button = QRect(x, y, B, B);
      c.badge = QRect(x + B + G - E, y + B + G - E, E, E);
      c.label = QRect(x, y + B + G, B, LH);
      g.cells << c;
      x += HG + B;
      // n counts placed cells, not slots, so hidden slots leave no holes.
      if (++n % C == 0) {
        x = x0;
        y += P;
      }
    }
    return n;
  };

  int n1 = 0;
  for (int slot = 0; slot < 16; ++slot)
    if (displayed[size_t(slot)] && !IsAdjustment(slot)) ++n1;
  // Rows round up: 5 cells in 4 columns give 4 / 4 + 1 = 2. Zero needs its own case, as -1 / 4 is
  // 0 and would reserve a row.
  const int H1 = n1 == 0 ? 0 : ((n1 - 1) / C + 1) * P + 2 * T + TH;
  g.content = QRect(0, 0, W, H1);
  if (n1 > 0) {
    place(false, HG, 2 * T + TH);
    g.methodTitleShown = true;
    g.methodTitle = QRect(TI, T, W - 2 * TI, TH);
  }
  const int n2 = place(true, HG, 2 * T + H1 + L + TH);
  if (n2 > 0) {
    const int H2 = ((n2 - 1) / C + 1) * P;
    int top = T;
    if (n1 > 0) {
      g.content.setHeight(2 * T + H1 + L + TH + H2);
      g.separatorShown = true;
      g.separator = QRect(LI, H1, W - 2 * LI, L);
      top = T + H1 + L;
    } else {
      g.content.setHeight(2 * T + L + TH + H2);
    }
    g.partialTitleShown = true;
    g.partialTitle = QRect(TI, top, W - 2 * TI, TH);
  }
  return g;
}

int AgLabelFontSize(const QStringList& texts) {
  qsizetype longest = 0;
  for (const QString& t : texts) longest = std::max(longest, t.size());
  return longest <= 18 ? 16 : 12;
}
