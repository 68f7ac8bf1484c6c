// The assist camera's title-bar tools: flat light glyphs on transparent
// ground, 128 x 128 (twice the 64 x 64 the names give), large and plain
// enough to be found with gloves in a dark room: red to stop, white for
// everything else. The start tool's picture is the guide's play icon.
#include "DrawCamera.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <tuple>

namespace {

const QColor kInk(236, 238, 242);
const QColor kGo(88, 214, 120);
const QColor kStop(239, 83, 80);
const QColor kAmber(255, 196, 46);

QImage Canvas() {
  QImage img(128, 128, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

void Line(QPainter& p, const QColor& c, double w) {
  QPen pen(c, w);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setRenderHint(QPainter::Antialiasing);
}

void Text(QPainter& p, const QRectF& r, const QString& text, const QColor& c, int px) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(px);
  f.setBold(true);
  p.setFont(f);
  p.setPen(c);
  p.drawText(r, Qt::AlignCenter, text);
}

QImage Stop() {
  QImage img = Canvas();
  QPainter p(&img);
  Line(p, kStop, 8);
  p.setBrush(kStop);
  p.drawRoundedRect(QRectF(30, 30, 68, 68), 10, 10);
  return img;
}

// A camera body; `inside` draws into the lens.
template <typename Inside>
QImage CameraWith(const QColor& c, Inside inside) {
  QImage img = Canvas();
  QPainter p(&img);
  Line(p, c, 8);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(12, 34, 104, 74), 12, 12);
  p.drawRoundedRect(QRectF(42, 18, 44, 16), 4, 4);
  inside(p);
  return img;
}

QImage Capture() {
  return CameraWith(kInk, [](QPainter& p) {
    p.drawEllipse(QPointF(64, 71), 22, 22);
    p.setBrush(kAmber);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(64, 71), 10, 10);
  });
}

QImage WhiteBalance() {
  QImage img = Canvas();
  QPainter p(&img);
  Line(p, kInk, 7);
  // A disc, half white and half open: the balance of the colours.
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(64, 50), 34, 34);
  p.setBrush(kInk);
  p.drawPie(QRectF(30, 16, 68, 68), 90 * 16, 180 * 16);
  Text(p, QRectF(0, 88, 128, 40), QStringLiteral("AWB"), kInk, 30);
  return img;
}

QImage Folder() {
  QImage img = Canvas();
  QPainter p(&img);
  Line(p, kInk, 8);
  p.setBrush(Qt::NoBrush);
  QPainterPath folder;
  folder.moveTo(14, 34);
  folder.lineTo(48, 34);
  folder.lineTo(58, 46);
  folder.lineTo(114, 46);
  folder.lineTo(114, 104);
  folder.lineTo(14, 104);
  folder.closeSubpath();
  p.drawPath(folder);
  // The arrow into it.
  Line(p, kAmber, 8);
  p.drawLine(QPointF(64, 56), QPointF(64, 92));
  p.drawLine(QPointF(50, 78), QPointF(64, 92));
  p.drawLine(QPointF(78, 78), QPointF(64, 92));
  return img;
}

QImage FrameRate() {
  QImage img = Canvas();
  QPainter p(&img);
  Line(p, kInk, 7);
  p.setBrush(Qt::NoBrush);
  // A strip of film above the unit.
  p.drawRoundedRect(QRectF(16, 14, 96, 60), 8, 8);
  for (int x : {30, 52, 74, 96}) {
    p.drawLine(QPointF(x - 4, 24), QPointF(x + 4, 24));
    p.drawLine(QPointF(x - 4, 64), QPointF(x + 4, 64));
  }
  Text(p, QRectF(0, 80, 128, 44), QStringLiteral("fps"), kInk, 36);
  return img;
}

QImage Region() {
  QImage img = Canvas();
  QPainter p(&img);
  // The whole frame, faint, and the chosen region's corners, bright.
  Line(p, QColor(130, 136, 146), 5);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(10, 22, 108, 84));
  Line(p, kGo, 8);
  const QRectF r(34, 40, 60, 48);
  const double k = 16;
  for (const auto& [corner, dx, dy] :
       {std::tuple{r.topLeft(), 1.0, 1.0}, std::tuple{r.topRight(), -1.0, 1.0},
        std::tuple{r.bottomLeft(), 1.0, -1.0}, std::tuple{r.bottomRight(), -1.0, -1.0}}) {
    p.drawLine(corner, corner + QPointF(dx * k, 0));
    p.drawLine(corner, corner + QPointF(0, dy * k));
  }
  return img;
}

}  // namespace

void AddCameraDrawings(QHash<QString, std::function<QImage()>>& t) {
  const QString folder = QStringLiteral("Microscope/Images/");
  t.insert(folder + "Live_Stop_64x64.png", Stop);
  t.insert(folder + "Live_AutoCapture_64x64.png", Capture);
  t.insert(folder + "Live_AWB_64x64.png", WhiteBalance);
  t.insert(folder + "Live_Save_64x64.png", Folder);
  t.insert(folder + "Live_FPS_64x64.png", FrameRate);
  t.insert(folder + "Live_ROI_64x64.png", Region);
}
