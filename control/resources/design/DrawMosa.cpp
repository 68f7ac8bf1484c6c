// The pictures of the Mosa epi unit: its two layers with three module places
// each (the module choice dialog draws leader lines from the places, so
// their pixel positions are fixed here), and one main branch with its three
// exits and the light path it has now (the branch initial position dialog
// puts its buttons at the exits). Flat line drawings in the skin's palette.
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <functional>

namespace {

const QColor kBody(58, 64, 74);
const QColor kBodyLine(200, 206, 216);
const QColor kModule(40, 44, 52);
const QColor kInk(236, 238, 242);
const QColor kMuted(120, 126, 136);
const QColor kLight(255, 196, 46);
const QColor kLightGlow(255, 128, 50, 90);
// One band colour per module place, so that places are told apart at a glance.
const QColor kBands[3] = {QColor(82, 188, 222), QColor(88, 214, 120), QColor(229, 96, 96)};

QPen Line(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A layer of the unit, 1380 x 1000, with its lamp house and its port to the
// body low on the sides, clear of the leader lines. The module places (module 1, 2, 3) sit at
// (280, 690), (870, 495) and (670, 300); the mirrored drawing puts them at
// 1380 - x.
QImage MosaLayer(bool mirrored) {
  const int W = 1380, H = 1000;
  QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  auto X = [&](double x) { return mirrored ? W - x : x; };
  auto R = [&](double x, double y, double w, double h) {
    return mirrored ? QRectF(W - x - w, y, w, h) : QRectF(x, y, w, h);
  };

  // The lamp house with its lamp.
  p.setPen(Line(kBodyLine, 12));
  p.setBrush(kBody);
  p.drawRoundedRect(R(20, 750, 130, 130), 24, 24);
  p.setPen(Qt::NoPen);
  p.setBrush(kLight);
  p.drawEllipse(QPointF(X(85), 815), 30, 30);

  // The layer's housing.
  p.setPen(Line(kBodyLine, 14));
  p.setBrush(kBody);
  p.drawRoundedRect(R(150, 150, 1000, 730), 60, 60);
  // The port towards the body.
  p.drawRoundedRect(R(1150, 750, 150, 130), 20, 20);
  p.setPen(Line(kMuted, 10));
  p.drawLine(QPointF(X(1190), 780), QPointF(X(1190), 850));
  p.drawLine(QPointF(X(1250), 780), QPointF(X(1250), 850));

  const QPointF places[3] = {{X(280), 690}, {X(870), 495}, {X(670), 300}};
  QFont f;
  f.setPixelSize(96);
  f.setBold(true);
  p.setFont(f);
  for (int m = 0; m < 3; ++m) {
    const QPointF c = places[m];
    const QRectF cube(c.x() - 110, c.y() - 80, 220, 160);
    p.setPen(Line(kBodyLine, 12));
    p.setBrush(kModule);
    p.drawRoundedRect(cube, 22, 22);
    // The module's mirror, drawn as a band across the cube.
    p.setPen(Line(kBands[m], 16));
    const double d = mirrored ? -1 : 1;
    p.drawLine(QPointF(c.x() - 70 * d, c.y() + 55), QPointF(c.x() + 70 * d, c.y() - 55));
    // The number beside the cube, on the side away from the leader line.
    p.setPen(kInk);
    const QRectF number(mirrored ? cube.right() + 10 : cube.left() - 110, c.y() - 60, 100, 120);
    p.drawText(number, Qt::AlignCenter, QString::number(m + 1));
    // Where the leader line starts.
    p.setPen(Line(QColor(255, 128, 50), 10));
    p.setBrush(QColor(255, 213, 0));
    p.drawEllipse(c, 22, 22);
  }
  return img;
}

// A main branch, 1000 x 800: the light comes from below and leaves by the
// top exit (module 3 above), the right exit at 0.205 of the height or the
// left exit at 0.575. `exit`: 1 top, 2 right, 3 left.
QImage MosaBranch(int exit) {
  const int W = 1000, H = 800;
  QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const double cx = 0.5 * W;
  const double yRight = 0.205 * H, yLeft = 0.575 * H;
  const double left = 0.30 * W, right = 0.62 * W, top = 0.10 * H, bottom = 0.80 * H;

  // Exits: short tubes ending where the buttons stand.
  auto port = [&](const QRectF& r, bool lit) {
    p.setPen(Line(lit ? kLight : kBodyLine, 10));
    p.setBrush(kModule);
    p.drawRoundedRect(r, 14, 14);
  };
  port(QRectF(cx - 60, 0.01 * H, 120, top - 0.01 * H + 20), exit == 1);
  port(QRectF(right - 20, yRight - 44, 0.68 * W - right + 20, 88), exit == 2);
  port(QRectF(0.17 * W, yLeft - 44, left - 0.17 * W + 20, 88), exit == 3);

  p.setPen(Line(kBodyLine, 14));
  p.setBrush(kBody);
  p.drawRoundedRect(QRectF(left, top, right - left, bottom - top), 40, 40);
  // The light's way in.
  p.drawRoundedRect(QRectF(cx - 50, bottom - 10, 100, H - bottom - 4), 14, 14);

  // The light path now.
  QPainterPath path;
  path.moveTo(cx, H - 20);
  if (exit == 1) {
    path.lineTo(cx, 0.03 * H);
  } else if (exit == 2) {
    path.lineTo(cx, yRight);
    path.lineTo(0.67 * W, yRight);
  } else {
    path.lineTo(cx, yLeft);
    path.lineTo(0.18 * W, yLeft);
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(Line(kLightGlow, 64));
  p.drawPath(path);
  p.setPen(Line(kLight, 24));
  p.drawPath(path);

  // The turning mirror, where the light turns.
  p.setPen(Line(kInk, 14));
  if (exit == 2) p.drawLine(QPointF(cx - 50, yRight + 50), QPointF(cx + 50, yRight - 50));
  else if (exit == 3) p.drawLine(QPointF(cx - 50, yLeft - 50), QPointF(cx + 50, yLeft + 50));
  return img;
}

}  // namespace

void AddMosaDrawings(QHash<QString, std::function<QImage()>>& t) {
  t.insert(QStringLiteral("Microscope/Images/Ka7_Mosa_1_Win.png"), [] { return MosaLayer(false); });
  t.insert(QStringLiteral("Microscope/Images/Ka7_Mosa_2_Win.png"), [] { return MosaLayer(true); });
  t.insert(QStringLiteral("Microscope/Images/Mosa_Upper.png"), [] { return MosaBranch(1); });
  t.insert(QStringLiteral("Microscope/Images/Mosa_Right.png"), [] { return MosaBranch(2); });
  t.insert(QStringLiteral("Microscope/Images/Mosa_Left.png"), [] { return MosaBranch(3); });
}
