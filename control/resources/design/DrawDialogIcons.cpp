// The small icons of the popup lists: the row sub buttons (delete, down, up,
// settings), the Add button and the program-function marks of list rows.
// Drawn at twice the size the lists show them (64 px for 32), in the skin's
// palette: light strokes on transparent ground, amber marks.
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QtMath>
#include <functional>

#include "DrawStrokes.h"

namespace {

// Fills a table that maps image paths to functions, each of which paints one 64 x 64 icon from
// scratch when called. A drawing function takes a transparent image from Canvas, opens an
// antialiased painter on it, builds paths in pixel coordinates and paints them, mostly through
// HaloStroke. The functions share nothing but the colour constants, so they can be called
// repeatedly and in any order. Registering them paints nothing.
const QColor kStroke(240, 240, 240);
const QColor kAccent(255, 196, 46);
const QColor kMarkText(28, 30, 34);
const QColor kDanger(229, 57, 53);

QImage Canvas() {
  QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so the fill must come before any painting.
  img.fill(Qt::transparent);
  return img;
}

// Trash and Plus extend the returned path with moveTo, which starts a separate subpath without a
// joining line.
QPainterPath Line(double x1, double y1, double x2, double y2) {
  QPainterPath path;
  path.moveTo(x1, y1);
  path.lineTo(x2, y2);
  return path;
}

QImage Trash() {
  QImage img = Canvas();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath lid = Line(12, 16, 52, 16);
  lid.moveTo(25, 16);
  lid.lineTo(27, 9);
  lid.lineTo(37, 9);
  lid.lineTo(39, 16);
  QPainterPath bin;
  bin.moveTo(17, 22);
  bin.lineTo(20, 56);
  bin.lineTo(44, 56);
  bin.lineTo(47, 22);
  HaloStroke(p, lid, kStroke, 5);
  HaloStroke(p, bin, kStroke, 5);
  HaloStroke(p, Line(27, 28, 28, 49), kDanger, 4);
  HaloStroke(p, Line(37, 28, 36, 49), kDanger, 4);
  return img;
}

QImage Chevron(bool down) {
  QImage img = Canvas();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // y grows downwards, so a chevron pointing down has its tip at 44, below its base at 22.
  // Pointing up it is 20 against 42, the same height.
  const double tip = down ? 44 : 20;
  const double base = down ? 22 : 42;
  QPainterPath path;
  path.moveTo(14, base);
  path.lineTo(32, tip);
  path.lineTo(50, base);
  HaloStroke(p, path, kStroke, 7);
  return img;
}

// Three bars: the stage page's display menu.
QImage MenuBars() {
  QImage img = Canvas();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  for (double y : {18.0, 32.0, 46.0}) {
    path.moveTo(12, y);
    path.lineTo(52, y);
  }
  HaloStroke(p, path, kStroke, 6);
  return img;
}

QImage Gear() {
  QImage img = Canvas();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(32, 32);
  QPainterPath teeth;
  for (int i = 0; i < 8; ++i) {
    const double a = qDegreesToRadians(i * 45.0);
    const QPointF dir(qCos(a), qSin(a));
    QPainterPath tooth;
    // The tooth stands above the origin, 15 to 27 pixels out. Mapping turns it about the origin
    // first and then moves it to the centre, which is why translate is called before rotate.
    tooth.addRect(QRectF(-5, -27, 10, 12));
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(i * 45.0);
    teeth.addPath(t.map(tooth));
    Q_UNUSED(dir);
  }
  QPainterPath ring;
  ring.addEllipse(c, 19, 19);
  QPainterPath hole;
  hole.addEllipse(c, 8, 8);
  // The ring's radius of 19 overlaps the inner 4 pixels of the teeth, so the union fuses them into
  // one outline. Drawn separately, the outline pen would leave a seam at the teeth.
  const QPainterPath gear = teeth.united(ring).subtracted(hole);
  p.setPen(QPen(kIconHalo, 4));
  p.setBrush(kStroke);
  p.drawPath(gear);
  return img;
}

QImage Plus() {
  QImage img = Canvas();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath ring;
  ring.addEllipse(QRectF(6, 6, 52, 52));
  HaloStroke(p, ring, kStroke, 4);
  QPainterPath cross = Line(32, 17, 32, 47);
  cross.moveTo(17, 32);
  cross.lineTo(47, 32);
  HaloStroke(p, cross, kAccent, 7);
  return img;
}

QImage FnMark(const QString& label) {
  QImage img = Canvas();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawRoundedRect(QRectF(4, 8, 56, 48), 10, 10);
  QFont font;
  font.setPixelSize(label.size() > 1 ? 24 : 30);
  font.setBold(true);
  p.setFont(font);
  // drawText takes its colour from the pen, which was switched off for the plate.
  p.setPen(kMarkText);
  p.drawText(QRectF(4, 8, 56, 48), Qt::AlignCenter, label);
  return img;
}

}  // namespace

void AddDialogIcons(QHash<QString, std::function<QImage()>>& t) {
  t.insert(QStringLiteral("Microscope/Images/icon_delete.png"), Trash);
  t.insert(QStringLiteral("Microscope/Images/common_arrow_open.png"), [] { return Chevron(true); });
  t.insert(QStringLiteral("Microscope/Images/common_arrow_close.png"), [] { return Chevron(false); });
  t.insert(QStringLiteral("Microscope/Images/And_menu.png"), MenuBars);
  // The fold marks of the stage page's information sections: down while open, right while folded.
  t.insert(QStringLiteral("Microscope/Images/arrow_O_75.png"), [] { return Chevron(true); });
  // A negative angle turns counterclockwise on screen, which brings the down chevron round to
  // point right. The quarter turn keeps the image at 64 x 64.
  t.insert(QStringLiteral("Microscope/Images/arrow_C_75.png"),
           [] { return Chevron(true).transformed(QTransform().rotate(-90)); });
  t.insert(QStringLiteral("Microscope/Images/And_settings.png"), Gear);
  t.insert(QStringLiteral("Microscope/Images/Add.png"), Plus);
  const char* marks[][2] = {{"FnL", "FnL"}, {"FnR", "FnR"}, {"Fn1", "Fn1"}, {"Fn2", "Fn2"},
                            {"Fn3", "Fn3"}, {"Fn4", "Fn4"}, {"Fn5", "Fn5"}, {"Fn6", "Fn6"}};
  for (const auto& m : marks) {
    const QString label = QString::fromLatin1(m[1]).mid(2);  // "L", "R", "1" .. "6"
    // The label is captured by value because the stored function outlives this pass of the loop.
    t.insert(QStringLiteral("Microscope/Images/%1.png").arg(QLatin1String(m[0])), [label] { return FnMark(label); });
  }
}
