#include "SimIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ka7::simwin {

QIcon SimulatorIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 36, 44));
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 12, 12);
    QPen pen(QColor(120, 200, 255), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(14, 54), QPointF(50, 54));  // base
    QPainterPath arm;                               // pillar and arm
    arm.moveTo(42, 54);
    arm.lineTo(42, 22);
    arm.quadTo(42, 14, 34, 14);
    p.drawPath(arm);
    p.drawLine(QPointF(22, 8), QPointF(30, 26));  // tube
    p.drawLine(QPointF(16, 36), QPointF(42, 36)); // stage
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace ka7::simwin
