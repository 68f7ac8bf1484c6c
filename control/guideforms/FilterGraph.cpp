/*
 * Draws a dye's spectrum graph: colour strip, grid, axes, filter bands, light source marker and
 * the two curves. LayOutFilterGraph computes the whole geometry from the widget's rectangle, the
 * scale and the screen type at each paint, so a resize needs no stored layout. The owner fills the
 * view and then calls LoadDyeSpectrum, which reads the curves into spectrum_ and repaints.
 * paintEvent hands the same geometry to each drawing step, and the order of the steps decides what
 * lies on top.
 */
#include "FilterGraph.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "AppConfig.h"
#include "FormScale.h"
#include "ProcessFlags.h"
#include "Utilities.h"

namespace {


// A length of the graph: the constant times the scale, in single precision,
// truncated toward zero.
int L(int v, float s) { return static_cast<int>(static_cast<float>(v) * s); }

// The tolerance is relative, except beside a zero: there a relative test would reject every other
// number however small, so a fixed 1e-12 is used.
bool Same(double a, double b) {
  if (a == 0.0 || b == 0.0) return std::fabs(a - b) <= 1e-12;
  return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

}  // namespace

// At full width six cells and five gaps fill the plot exactly: 6 * 90 + 5 = 545 on a tablet at
// scale 1, and 6 * 50 + 5 = 305 on a phone. The four rows do the same with 4 * 66 + 3 = 267 and 4
// * 35 + 3 = 143. Change a cell size and the plot size must follow.
FilterGraphGeometry LayOutFilterGraph(const QRect& c, float s, int screenType) {
  const bool phone = screenType >= 2;
  FilterGraphGeometry g;
  const int left = L(35, s), right = L(32, s);
  // A graph narrowed beside the dye buttons narrows its plot, grid and
  // wavelength steps with it, as its strip and axis row do; at its full
  // width the numbers are the graph's own.
  const int fullWidth = L(phone ? 305 : 545, s);
  const int plotWidth = std::clamp(c.width() - left - right, 0, fullWidth);
  g.plot = QRect(c.left() + left, c.top() + L(phone ? 11 : 16, s), plotWidth, L(phone ? 143 : 267, s));
  g.cellHeight = L(phone ? 35 : 66, s);
  g.cellGap = L(1, s);
  g.valueStep = L(phone ? 36 : 67, s);
  g.cellWidth = L(phone ? 50 : 90, s);
  g.wavelengthStep = L(phone ? 51 : 91, s);
  if (plotWidth < fullWidth) {
    g.cellWidth = std::max(1, (plotWidth - 5 * g.cellGap) / 6);
    // Adding half the divisor rounds to the nearest pixel. A plot 272 wide instead of 545 gives
    // (91 * 272 + 272) / 545 = 45.
    g.wavelengthStep = fullWidth > 0 ? (g.wavelengthStep * plotWidth + fullWidth / 2) / fullWidth : 0;
  }
  g.strip = QRect(c.left() + left, c.top() + L(phone ? 156 : 285, s), c.width() - right - left, L(phone ? 8 : 10, s));
  g.markerWidth = L(phone ? 12 : 17, s);
  g.markerHeight = L(phone ? 9 : 14, s);
  g.labelHeight = L(14, s);
  g.labelWidth = L(80, s);
  g.axisWidth = right;
  g.valueColumn = QRect(c.left(), g.plot.top(), right, g.plot.height());
  g.wavelengthRow = QRect(c.left() + left, c.bottom() - g.labelHeight, c.width() - right - left, g.labelHeight);
  return g;
}

QRect FilterGraphGeometry::Band(double low, double high) const {
  // Written as a negated "all hold", so that a NaN limit also gives an empty rectangle.
  if (!(low > 0.0 && high < 9999.0 && high > low)) return {};
  const int x1 = static_cast<int>(X(low));
  const int x2 = static_cast<int>(X(high));
  // One pixel less each way, because DrawBands adds a one-pixel outline that reaches one further
  // right and down. With the plot at 35 and 545 wide, 500-550 nm runs from x 217 to 262, a width
  // of 44.
  return QRect(x1, plot.top(), x2 - x1 - 1, plot.height() - 1);
}

QList<QPointF> CurvePoints(const FilterGraphGeometry& g, const QList<QPointF>& points, double min, double max) {
  QList<QPointF> out;
  // A curve of one value only has no height: it is drawn along the top, as
  // every value is its maximum. No values at all: nothing is drawn.
  const bool flat = !(max > min);
  // The start value lies left of the plot, so the first point is not taken for a repeat.
  QPointF previous(-1.0, -1.0);
  for (const QPointF& p : points) {
    if (p.y() == kNoSpectrumValue) continue;
    const double x = g.X(p.x());
    // Larger values lie higher up. With min 0, max 1 and a plot 267 high whose bottom is 282, the
    // value 0.5 maps to 282 - (133.5 + 0.5) = 148. The flat case avoids a division by zero.
    const double y = flat ? g.plot.top()
                          : g.plot.bottom() - ((p.y() - min) * (100.0 / (max - min)) * g.plot.height() / 100.0 + 0.5);
    if (Same(x, previous.x()) && Same(y, previous.y())) continue;
    previous = QPointF(x, y);
    out.append(previous);
  }
  return out;
}

FilterGraph::FilterGraph(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FilterGraph"));
  view_.Reset();
}

// The member hides the free function of the same name, hence the leading "::" in the call; without
// it the name would mean this method. repaint() draws at once instead of queueing an update.
void FilterGraph::LoadDyeSpectrum() {
  ::LoadDyeSpectrum(kGraphRoot, view_.dye.folder, view_.dye.fileName, spectrum_);
  repaint();
}

QColor FilterGraph::BandColour(double low, double high) const {
  const Rgb8 c = colours_.WavelengthColour(static_cast<int>((low + high) * 0.5));
  return QColor(c.red, c.green, c.blue, 191);
}

// Frame kind 0 leaves the widget unpainted. Grid, strip and bands are drawn without antialiasing
// to keep their pixel edges sharp; it is switched on for the curves, which come last and so lie
// over the bands.
void FilterGraph::paintEvent(QPaintEvent*) {
  if (view_.dyeFrameKind == 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  const FilterGraphGeometry g = LayOutFilterGraph(rect(), Scale(), g_iScreenType);
  p.drawImage(g.strip, LoadImageCached(kGraphRoot + QStringLiteral("FilterSpectrum.png")));
  DrawGrid(p, g);
  DrawValueAxis(p, g);
  DrawWavelengthAxis(p, g);
  if (view_.dyeFrameKind == 2) {
    DrawBands(p, g);
    DrawMarker(p, g);
  }
  p.setRenderHint(QPainter::Antialiasing, true);
  DrawCurve(p, g, spectrum_.excitation, Qt::black, spectrum_.exMin, spectrum_.exMax);
  DrawCurve(p, g, spectrum_.emission, Qt::white, spectrum_.emMin, spectrum_.emMax);
}

void FilterGraph::DrawGrid(QPainter& p, const FilterGraphGeometry& g) const {
  const QColor grey(120, 120, 120);
  p.setPen(grey);
  p.setBrush(grey);
  // A rectangle drawn with a one-pixel pen covers one pixel more than its size, so the size is
  // reduced by one to keep the gap between cells open.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 4; ++j)
      p.drawRect(QRect(g.plot.left() + i * (g.cellGap + g.cellWidth), g.plot.top() + j * (g.cellGap + g.cellHeight),
                       g.cellWidth - 1, g.cellHeight - 1));
  // Without this reset, drawRect in DrawBands would fill each band with the grid's grey over its
  // tint.
  p.setBrush(Qt::NoBrush);
}

// Both axes call this themselves, since DrawGrid leaves its grey pen in the painter.
void FilterGraph::SetAxisText(QPainter& p) const {
  QFont f = font();
  f.setPixelSize(std::max(1, L(12, Scale())));
  p.setFont(f);
  p.setPen(Qt::white);
}

void FilterGraph::DrawValueAxis(QPainter& p, const FilterGraphGeometry& g) const {
  SetAxisText(p);
  const QRect& col = g.valueColumn;
  const int h = g.labelHeight;
  const char* const labels[] = {"100", "75", "50", "25"};
  // A step equals a cell plus its gap at full size, so each label starts level with the top of a
  // grid row.
  for (int k = 0; k < 4; ++k)
    p.drawText(QRect(col.left(), col.top() + k * g.valueStep, col.width(), h), Qt::AlignRight | Qt::AlignTop,
               QString::fromLatin1(labels[k]));
  p.drawText(QRect(col.left(), col.bottom() - h, col.width(), h + 1), Qt::AlignRight | Qt::AlignBottom,
             QStringLiteral("0"));
  p.drawText(QRect(col.left(), col.top() + h, col.width(), h), Qt::AlignRight | Qt::AlignTop, QStringLiteral("(%)"));
}

void FilterGraph::DrawWavelengthAxis(QPainter& p, const FilterGraphGeometry& g) const {
  SetAxisText(p);
  const QRect& b = g.wavelengthRow;
  const int w = g.labelWidth;
  p.drawText(QRect(b.left(), b.top(), w, b.height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("300"));
  p.drawText(QRect(b.right() + 1 - w, b.top(), w, b.height()), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("900"));
  p.drawText(QRect(b.right(), b.top(), g.axisWidth, b.height()), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("(nm)"));
  // The inner labels are centred on the grid lines: at scale 1 on a tablet, 400 is centred at 35 +
  // 91 = 126, and X(400) also truncates to 126. The end labels are aligned inward instead.
  for (int k = 1; k <= 5; ++k)
    p.drawText(QRect(b.left() + k * g.wavelengthStep - w / 2, b.top(), w, b.height()), Qt::AlignCenter,
               QString::number(300 + 100 * k));
}

void FilterGraph::DrawBands(QPainter& p, const FilterGraphGeometry& g) const {
  const GraphDyeInfo& d = view_.dye;
  for (const auto& [low, high] : {std::pair{d.exLow, d.exHigh}, std::pair{d.emLow, d.emHigh}}) {
    const QRect band = g.Band(low, high);
    if (band.isNull()) continue;
    const QColor colour = BandColour(low, high);
    p.fillRect(band, colour);
    p.setPen(QPen(colour, 1));
    p.drawRect(band);
  }
}

void FilterGraph::DrawMarker(QPainter& p, const FilterGraphGeometry& g) const {
  const int wavelength = view_.dye.wavelength;
  // A wavelength below 1 means there is no source to mark.
  if (wavelength < 1) return;
  const int x = static_cast<int>(g.X(wavelength));
  p.drawImage(QRect(x - g.markerWidth / 2, rect().top(), g.markerWidth, g.markerHeight),
              LoadImageCached(QStringLiteral(":/Design/triangle.png")));
}

void FilterGraph::DrawCurve(QPainter& p, const FilterGraphGeometry& g, const QList<QPointF>& points,
                            const QColor& colour, double min, double max) const {
  // min exceeds max only while no value has been read. Both tests are needed, because a series
  // without points may have taken over the other one's range; a series of no-value points alone is
  // caught by the empty line below.
  if (points.isEmpty() || min > max) return;
  const QList<QPointF> line = CurvePoints(g, points, min, max);
  if (line.isEmpty()) return;
  QPen pen(colour, 2.0 * Scale(), g_appConfig.testGraphDotLine >= 1 ? Qt::DashLine : Qt::SolidLine, Qt::RoundCap,
           Qt::RoundJoin);
  p.setPen(pen);
  p.drawPolyline(line.constData(), static_cast<int>(line.size()));
}
