// Renders the live-effect overlays of the assist camera over synthetic
// frames (rings, a field stop on and off target, a bright disc, bars) into
// PNG files in the folder given as the only argument.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <cstdio>

#include "AppConfig.h"
#include "Defaults.h"
#include "ImageCreater.h"
#include "ToolUsage.h"

namespace {

QImage Background(int w, int h) {
  QImage image(w, h, QImage::Format_RGB888);
  QPainter p(&image);
  // The gradient radius is 0.7 of the width: 896 pixels at 1280 x 960, where a corner lies 800
  // from the centre. The frame therefore still fades at its corners and does not flatten into the
  // outer colour.
  QRadialGradient glow(QPointF(w / 2.0, h / 2.0), w * 0.7);
  glow.setColorAt(0.0, QColor(70, 70, 64));
  glow.setColorAt(1.0, QColor(18, 18, 16));
  p.fillRect(image.rect(), glow);
  return image;
}

// Draws two concentric bands. The pen straddles each radius, so a pen of 10 on radius 120 covers
// 115 to 125, and a pen of 6 on 210 covers 207 to 213.
QImage Rings(int w, int h, QPointF centre) {
  QImage image = Background(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(235, 235, 225), 10));
  p.drawEllipse(centre, 120, 120);
  p.setPen(QPen(QColor(200, 200, 190), 6));
  p.drawEllipse(centre, 210, 210);
  return image;
}

QImage FieldStop(int w, int h, QPointF centre, double r) {
  QImage image(w, h, QImage::Format_RGB888);
  // A QImage made from a size starts with uninitialised pixels, so the fill must come before any
  // drawing.
  image.fill(QColor(12, 12, 12));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(220, 210, 190));
  // A heptagonal stop, as an iris diaphragm closes.
  QPolygonF stop;
  for (int i = 0; i < 7; ++i) {
    const double a = 2 * M_PI * i / 7;
    stop << centre + QPointF(r * std::cos(a), r * std::sin(a));
  }
  p.drawEllipse(centre, r * 0.97, r * 0.97);
  return image;
}

QImage Specimen(int w, int h) {
  QImage image = Background(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 40; ++i) {
    // Fixed multipliers scatter the ellipses without a random source, so each run gives the same
    // frame. With i = 4 at 1280 x 960, x is 1348 % 1280 = 68 and y is 844.
    const double x = (i * 337) % w, y = (i * 211) % h;
    p.setPen(QPen(QColor(250, 250, 240), 3));
    p.setBrush(QColor(120 + i % 100, 90, 160));
    p.drawEllipse(QPointF(x, y), 30 + i % 25, 22 + i % 17);
  }
  p.fillRect(QRect(w / 2 - 60, h / 2 - 40, 120, 80), QColor(255, 255, 255));
  return image;
}

// Callers reuse one creater for several pictures, so the guide flag, effect, input size and depth
// are set anew on each call. Output size, objective and stage settings stay as the caller left
// them.
bool Save(ImageCreater& creater, const QImage& frame, int kind, const QString& path, bool kohler = false) {
  const QImage rgb = frame.convertToFormat(QImage::Format_RGB888);
  QByteArray bytes;
  // QImage pads scan lines to a multiple of 4 bytes. Copying width * 3 bytes per row packs them
  // tightly: a width of 1279 would give 3837 bytes here against 3840 in the image.
  for (int y = 0; y < rgb.height(); ++y) bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
  creater.SetKohlerGuide(kohler);
  creater.SetEffectType(kind);
  creater.SetInputSize(rgb.size());
  creater.SetBitDepth(24);
  // The same frame goes in four times, with a wait for the analyzer after each, before the picture
  // is requested. SetFrame receives a bare pointer, so bytes has to outlive this loop.
  for (int i = 0; i < 4; ++i) {
    creater.SetFrame(reinterpret_cast<const uchar*>(bytes.constData()));
    creater.WaitAnalyzerIdle(10000);
  }
  const QPixmap& picture = creater.CreateImage();
  const bool ok = picture.save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_camera OUTPUT_FOLDER\n"
    "Pictures of the assist camera's live-effect overlays over synthetic frames, written as PNG files\n"
    "into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  // Help is answered before QApplication is constructed, because that constructor needs a display.
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QApplication app(argc, argv);
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.path());
  SetDefaultSettings();
  g_appConfig.testAssistEffect = true;
  bool ok = true;
  const int w = 1280, h = 960;
  {
    ImageCreater creater;
    // The assist-camera form shows the whole frame: output and input alike.
    creater.SetOutputSize({w, h});
    creater.SetObjective(40, 0.245);
    creater.SetStageUp(true);
    creater.CalcPHZoomMag(false);
    // The &= operator does not short-circuit, so a failed picture leaves the later ones still to
    // be written and only turns the exit code to 1.
    ok &= Save(creater, Rings(w, h, {640, 480}), kEffectMemory, out.filePath("camera_memory_ring.png"));
    // This ring sits 12 pixels right of and 10 above the frame centre (640, 480); the next one is
    // off by a single pixel each way.
    ok &= Save(creater, Rings(w, h, {652, 470}), kEffectPhRing, out.filePath("camera_phase_ring_off.png"));
    ok &= Save(creater, Rings(w, h, {641, 481}), kEffectPhRing, out.filePath("camera_phase_ring_centred.png"));
    ok &= Save(creater, Rings(w, h, {640, 480}), kEffectPhCenter, out.filePath("camera_phase_centre.png"));
  }
  {
    // A fresh creater keeps the objective and stage settings above out of these pictures. Its 672
    // x 504 output is 0.525 of the frame in both directions, so the aspect ratio holds.
    ImageCreater creater;
    creater.SetOutputSize({672, 504});
    ok &= Save(creater, FieldStop(w, h, {640 - 8, 480 + 6}, 260), kEffectKohler, out.filePath("camera_kohler_on.png"), true);
    ok &= Save(creater, FieldStop(w, h, {640 - 200, 480 - 120}, 260), kEffectKohler, out.filePath("camera_kohler_off.png"),
               true);
    ok &= Save(creater, FieldStop(w, h, {640, 480}, 180), kEffectDarkCross, out.filePath("camera_dark_cross.png"));
    ok &= Save(creater, Specimen(w, h), kEffectFocusBar, out.filePath("camera_focus_bar.png"));
    ok &= Save(creater, Specimen(w, h), kEffectFocusBarColor, out.filePath("camera_focus_colour.png"));
    ok &= Save(creater, Specimen(w, h), kEffectFocusBarBrightness, out.filePath("camera_focus_brightness.png"));
  }
  return ok ? 0 : 1;
}
