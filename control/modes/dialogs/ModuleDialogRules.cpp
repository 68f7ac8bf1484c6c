/*
 * Holds the arithmetic behind the two module dialogs, with no state between calls. For the module
 * choice it turns a layer code into rows of rectangles and finds where the leader lines start on
 * the pictures. For the branch position it converts between button numbers, position values and
 * record fields, and fits a picture between the buttons. Several functions are counterparts and
 * must change together: MosaInitValueOfButton with MosaInitButtonOfValue, and MosaInitCurrentValue
 * with MosaInitApplyValue.
 */
#include "ModuleDialogRules.h"

#include <algorithm>

#include "PopupGeometry.h"

namespace modes {

bool UpperLayerShown(int layerCode) { return layerCode != 0 && layerCode != 2; }
bool LowerLayerShown(int layerCode) { return layerCode != 0 && layerCode != 1; }

bool ModuleChoiceOkEnabled(int selected, int initial) {
  return selected != initial && selected >= 0 && selected < 6;
}

QString MosaLayerPicture(int layer, bool inverted) {
  // Inverting the stand swaps the two drawings: layer 1 upright and layer 2 inverted both get the
  // first one.
  const bool first = (layer == 1) != inverted;
  return first ? QStringLiteral("Ka7_Mosa_1_Win.png") : QStringLiteral("Ka7_Mosa_2_Win.png");
}

bool MosaLayerSideFlag(int layer, bool inverted) { return (layer == 1) != inverted; }

// Higher positions sit further up: y is 690, 495 and 300 for m 0, 1 and 2. With the side flag x is
// 280, 870 and 670; without it, a picture 1200 wide gives 1070, 480 and 680. The scale k is
// applied last.
QPointF MosaLeaderPoint(int m, bool sideFlag, int pictureWidth, double k) {
  const double y = 690.0 - 195.0 * m;
  double x;
  if (sideFlag) {
    x = 670.0;
    if (m == 0) x -= 390.0;
    else if (m == 1) x += 200.0;
  } else {
    x = pictureWidth / 6.0 + 480.0;
    if (m == 0) x += 390.0;
    else if (m == 1) x -= 200.0;
  }
  return QPointF(x * k, y * k);
}

QString PhoneModuleCaption(int m, const QString& name) {
  return QStringLiteral("Module%1 : ").arg(m + 1) + name;
}

namespace {
QList<int> ShownLayers(int layerCode) {
  QList<int> layers;
  if (UpperLayerShown(layerCode)) layers << 1;
  if (LowerLayerShown(layerCode)) layers << 2;
  return layers;
}
}  // namespace

ModuleArrangement ArrangeModulesTablet(int layerCode, int contentWidth, double s, QSize picture) {
  ModuleArrangement a;
  const int rowHeight = Scaled(250, s);
  const int rowWidth = contentWidth - Scaled(24, s);
  // A picture that failed to load gives scale 0 and width 0, so the buttons then start at the
  // row's centre.
  const double k = picture.height() > 0 ? rowHeight / double(picture.height()) : 0.0;
  const int w = static_cast<int>(picture.width() * k);
  int y = 0;
  for (int layer : ShownLayers(layerCode)) {
    ModuleRow r;
    r.layer = layer;
    r.row = QRect(0, y, rowWidth, rowHeight);
    r.title = QRect(Scaled(24, s), y + Scaled(12, s), Scaled(120, s), Scaled(40, s));
    r.k = k;
    const int centreX = rowWidth / 2;
    const int right = centreX + w / 2;
    // The label is a sixth wider than the drawing, which leaves a strip on its right for the
    // leader lines. A drawing 300 wide gets a label of 350 whose right edge meets the buttons.
    const int width = w + w / 6;
    r.picture = QRect(right - width, y, width, rowHeight);
    r.pictureImage = QRect(0, 0, w, rowHeight);
    const int centreY = y + rowHeight / 2;
    // Position 0 is the lowest button and the others stack upwards, matching the order of the
    // points in MosaLeaderPoint.
    const int first = centreY + static_cast<int>(1.14 * 40 * s);
    for (int m = 0; m < 3; ++m)
      r.buttons[m] = QRect(right, first - m * Scaled(60, s), std::max(0, rowWidth - right), Scaled(40, s));
    a.rows << r;
    y += rowHeight;
  }
  a.contentHeight = y;
  return a;
}

ModuleArrangement ArrangeModulesPhone(int layerCode, int contentWidth, double s) {
  ModuleArrangement a;
  const int gap = Scaled(8, s);
  const int rowHeight = 3 * Scaled(40 + 8, s);
  const int column = contentWidth / 3 - gap;
  int y = 0;
  for (int layer : ShownLayers(layerCode)) {
    ModuleRow r;
    r.layer = layer;
    r.row = QRect(0, y, contentWidth, rowHeight);
    r.title = QRect(gap, y + gap / 2, column - gap, Scaled(40, s));
    // With a content width of 360 and a gap of 8, the column is 112, the buttons start at 120 and
    // are 232 wide.
    const int x = column + gap;
    for (int m = 0; m < 3; ++m)
      r.buttons[m] = QRect(x, y + gap / 2 + m * Scaled(48, s), std::max(0, contentWidth - x - gap), Scaled(40, s));
    a.rows << r;
    y += rowHeight;
  }
  a.contentHeight = y;
  return a;
}

// Button and value always add up to 4 for buttons 1 to 3.
int MosaInitValueOfButton(int code) {
  if (code == 3) return 1;
  if (code == 2) return 2;
  return 3;
}

int MosaInitButtonOfValue(int value) {
  switch (value) {
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: return 0;
  }
}

MosaInitModules MosaInitButtonModules(bool mirrored, bool subBranch) {
  MosaInitModules m;
  m.module[0] = 3;
  // Without a sub-branch the second button takes over module 3. Mirroring swaps modules 1 and 2,
  // so with a sub-branch the order 3, 2, 1 becomes 3, 1, 2.
  m.module[1] = subBranch ? (mirrored ? 1 : 2) : 3;
  m.module[2] = mirrored ? 2 : 1;
  return m;
}

int MosaInitPictureChoice(int branchField, bool subBranch, int subBranchField) {
  // The main branch decides first; the sub-branch field counts only when the main field is not 2.
  if (branchField == 2) return 3;
  if (subBranch) return subBranchField == 2 ? 2 : 1;
  return 2;
}

QSize MosaInitMargin(int layoutType, double s) {
  if (layoutType == 0) return QSize(Scaled(30, s), Scaled(30, s));
  if (layoutType == 1) return QSize(Scaled(10, s), Scaled(10, s));
  return QSize(Scaled(10, s), Scaled(5, s));
}

MosaInitGeometry ArrangeMosaInit(QRect content, int layoutType, double s, QSize upper, bool mirrored) {
  MosaInitGeometry g;
  QRect c = content.adjusted(-Scaled(20, s), -Scaled(12, s), Scaled(20, s), 0);
  const QSize margin = MosaInitMargin(layoutType, s);
  const int mx = margin.width(), my = margin.height();
  const int side = Scaled(156, s) + 2 * mx;
  const int buttonHeight = Scaled(46, s);
  // The side columns together cover 48 percent of the picture's width, so only 0.52 of it needs
  // room between them. With 520 pixels left there, the box may be 1000 wide.
  const QSize box(std::max(1, static_cast<int>((c.width() - 2 * side) / 0.52)),
                  std::max(1, c.height() - 2 * my - buttonHeight));
  g.box = box;
  g.picture = upper.isEmpty() ? QSize() : upper.scaled(box, Qt::KeepAspectRatio);
  const int W = g.picture.width(), H = g.picture.height();
  const int needW = 2 * side + static_cast<int>(0.52 * W);
  const int needH = 2 * my + H + buttonHeight;
  if (c.width() > needW) {
    const int cut = c.width() - needW;
    // The left edge moves first and the width is set after it, because setLeft keeps the right
    // edge and would change a width set earlier.
    c.setLeft(c.left() + cut / 2);
    c.setWidth(needW);
  }
  if (c.height() > needH) {
    const int cut = c.height() - needH;
    c.setTop(c.top() + cut / 2);
    c.setHeight(needH);
  }
  g.content = c;

  const int bw = Scaled(156, s), bh = buttonHeight;
  double x0 = c.left() + 2 * mx + Scaled(156, s);
  const double y0 = c.top() + 2 * my + buttonHeight;
  auto centredY = [&](double cy) { return static_cast<int>(cy - bh / 2.0); };
  if (mirrored) {
    // The mirrored picture overlaps the left column by 0.32 of its width and the right one by
    // 0.16; the normal case is the reverse. Both need the same total width.
    x0 -= 0.32 * W;
    g.buttons[1] = QRect(c.left() + mx, centredY(y0 + 0.205 * H), bw, bh);
    g.buttons[2] = QRect(static_cast<int>(x0 + 0.84 * W) + mx, centredY(y0 + 0.575 * H), bw, bh);
  } else {
    x0 -= 0.16 * W;
    g.buttons[1] = QRect(static_cast<int>(x0 + 0.68 * W) + mx, centredY(y0 + 0.205 * H), bw, bh);
    g.buttons[2] = QRect(c.left() + mx, centredY(y0 + 0.575 * H), bw, bh);
  }
  g.buttons[0] = QRect(static_cast<int>(x0 + 0.5 * W - bw / 2.0), c.top() + my, bw, bh);
  g.origin = QPoint(static_cast<int>(x0), static_cast<int>(y0));
  return g;
}

// Reads back what MosaInitApplyValue writes: value 2 on a branch with the sub-branch is stored as
// 1 and 2, and gives 2 again here.
int MosaInitCurrentValue(int branchInitial, bool subOnBranch, int subInitial) {
  if (branchInitial == 2) return 1;
  if (subOnBranch && subInitial != 2) return 3;
  return 2;
}

MosaInitWrite MosaInitApplyValue(int value, bool subOnBranch) {
  MosaInitWrite w;
  w.branchInitial = value == 1 ? 2 : 1;
  // Value 1 leaves the sub-branch field alone, as does a branch that does not carry the
  // sub-branch; subWritten tells the caller so.
  if (value != 1 && subOnBranch) {
    w.subWritten = true;
    w.subInitial = value == 2 ? 2 : 1;
  }
  return w;
}

}  // namespace modes
