#pragma once
// The stroke of the light line icons: round ends and joins, drawn over a
// dark halo so that an icon stays visible on a light ground too.
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

inline const QColor kIconHalo(28, 30, 34, 200);

inline QPen Stroke(const QColor& c, double w = 6.0) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

inline void HaloStroke(QPainter& p, const QPainterPath& path, const QColor& c, double w) {
  p.setBrush(Qt::NoBrush);
  p.setPen(Stroke(kIconHalo, w + 4));
  p.drawPath(path);
  p.setPen(Stroke(c, w));
  p.drawPath(path);
}
