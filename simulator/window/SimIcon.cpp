/*
 * Hands TileIcon a callback that strokes a base line, a pillar curving into an arm, a slanted tube
 * and a stage onto the painter it is given.
 */
#include "SimIcon.h"

#include <QPainter>
#include <QPainterPath>

#include "TileIcon.h"

namespace ka7::simwin {

QIcon SimulatorIcon() {
  return icons::TileIcon([](QPainter& p) {
    p.drawLine(QPointF(14, 54), QPointF(50, 54));  // base
    QPainterPath arm;                               // pillar and arm
    arm.moveTo(42, 54);
    arm.lineTo(42, 22);
    arm.quadTo(42, 14, 34, 14);
    p.drawPath(arm);
    p.drawLine(QPointF(22, 8), QPointF(30, 26));  // tube
    p.drawLine(QPointF(16, 36), QPointF(42, 36)); // stage
  });
}

}  // namespace ka7::simwin
