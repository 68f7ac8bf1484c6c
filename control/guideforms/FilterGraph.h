#pragma once
// The spectrum graph of a guide page: the chosen dye's excitation (black) and
// emission (white) curves over 300-900 nm and, in graph mode 2, the
// excitation and emission bands of the filters in the light path, tinted in
// the colour of their middle wavelength, with a triangle over the light
// source's wavelength. The owner copies the page into the graph's view and
// reloads; painting reads no file but two small pictures.
#include <QRect>
#include <QWidget>

#include "CEzColor.h"
#include "DyeFiles.h"
#include "FrameView.h"

// Where the graph's parts lie in a container rectangle, for a UI scale and a
// screen type (0 and 1 tablets, 2 and above the phone).
struct FilterGraphGeometry {
  QRect plot;
  int cellWidth = 0, cellHeight = 0, cellGap = 0;
  int valueStep = 0, wavelengthStep = 0;
  QRect strip;
  int markerWidth = 0, markerHeight = 0;
  int labelHeight = 0, labelWidth = 0, axisWidth = 0;
  QRect valueColumn;
  QRect wavelengthRow;

  // x of a wavelength on the plot (before truncation).
  double X(double nanometres) const { return (nanometres - 300.0) * plot.width() / 600.0 + 0.5 + plot.left(); }
  // The filled rectangle of a band; empty when the band is not drawn
  // (low 0, high 9999 or above, or high not above low).
  QRect Band(double low, double high) const;
};
FilterGraphGeometry LayOutFilterGraph(const QRect& container, float scale, int screenType);

// The mapped points of a curve that are drawn: no-value points left out, and a
// point equal to the one before it.
QList<QPointF> CurvePoints(const FilterGraphGeometry& g, const QList<QPointF>& points, double min, double max);

class FilterGraph : public QWidget {
  Q_OBJECT
 public:
  explicit FilterGraph(QWidget* parent = nullptr);

  // The page the graph shows; the owner overwrites it before each reload.
  FrameView& View() { return view_; }
  const FrameView& View() const { return view_; }
  // Reads the view's dye file (a missing one keeps the curves) and repaints.
  void LoadDyeSpectrum();
  const DyeSpectrum& Spectrum() const { return spectrum_; }
  const CEzColor& Colours() const { return colours_; }
  // The tint of a band: the colour of its truncated middle, alpha 191.
  QColor BandColour(double low, double high) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetAxisText(QPainter& p) const;
  void DrawGrid(QPainter& p, const FilterGraphGeometry& g) const;
  void DrawValueAxis(QPainter& p, const FilterGraphGeometry& g) const;
  void DrawWavelengthAxis(QPainter& p, const FilterGraphGeometry& g) const;
  void DrawBands(QPainter& p, const FilterGraphGeometry& g) const;
  void DrawMarker(QPainter& p, const FilterGraphGeometry& g) const;
  void DrawCurve(QPainter& p, const FilterGraphGeometry& g, const QList<QPointF>& points, const QColor& colour,
                 double min, double max) const;

  FrameView view_;
  CEzColor colours_;
  DyeSpectrum spectrum_;
};
