/*
 * Renders one line drawing onto a dark rounded tile at four pixel sizes and gathers the results in
 * a single icon.
 */
#include "TileIcon.h"

#include <QPainter>
#include <QPixmap>

namespace ka7::icons {

QIcon TileIcon(const std::function<void(QPainter&)>& lines) {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // At 16 pixels the factor is 0.25, so the 5-unit pen becomes 1.25 pixels wide.
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 36, 44));
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 12, 12);
    p.setPen(QPen(QColor(120, 200, 255), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    lines(p);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace ka7::icons
