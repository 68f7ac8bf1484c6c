#pragma once
// The stage page's two gesture views: the Z gauge (ruler, soft limits, current
// position, stored positions) and the XY track pad (camera picture in pad mode,
// the stage map in view mode: travel range, soft limits, path, stored
// positions, field of view and a scale bar).
#include "FrameGraphicBase.h"
#include "StageView.h"

#include <QFontMetrics>
#include <QImage>
#include <QList>

class FrameZIndicator : public FrameGraphicBase {
  Q_OBJECT
 public:
  explicit FrameZIndicator(QWidget* parent = nullptr);
  int iZOrigin = 0;
  QImage imgGauge[3];  // top, centre, bottom
  QImage imgBalloon;

  void LoadImages();
  void UpdateScene();
  int PosToZ(int y) const;
  // The viewport row of a Z value.
  int RowOfZ(int32_t z) const;
  // Where the text of the travel range's upper (top) or lower end goes:
  // right of the gauge and its ticks, clear of the scale line.
  QRect RangeTextRect(bool top, const QFontMetrics& metrics) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class FrameTrackPad : public FrameGraphicBase {
  Q_OBJECT
 public:
  // The path keeps at most this many points; the oldest go first.
  static constexpr int kMaxLocusPoints = 20000;

  explicit FrameTrackPad(QWidget* parent = nullptr);
  QList<QPoint> lstLocus;
  QImage imgLines[6];  // horizontal centre, left, right; vertical centre, top, bottom

  void LoadImages();
  void UpdateScene();
  QPoint PosToXY(const QPoint& point) const;
  void AddLocusPoint(const QPoint& position);
  // The viewport point of a stage position.
  QPoint PointOfXY(int32_t x, int32_t y) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
