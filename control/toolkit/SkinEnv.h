#pragma once
// What the skin engine reads of the program around it: the UI scale, the start
// mode and the image cache with its two image adjustments. They live with the
// program's floor; the toolkit only declares what it uses.
#include <QImage>
#include <QPixmap>
#include <QString>
#include <cstdint>

class QFont;

extern float UiScale;
extern int32_t ExecType;

QImage LoadImageCached(const QString& name, bool* loaded);
QPixmap LoadPixmap(const QString& name);
QImage ScaleImageAlpha(const QImage& image, int percent);
QImage HighlightImage(const QImage& image);

// A design length times the UI scale, truncated toward zero.
inline int Scaled(double length) { return static_cast<int>(length * static_cast<double>(UiScale)); }

// Sets the font's pixel size to trunc(size x UiScale); never below 1.
void SetSkinPixelSize(QFont& font, int size);

// Screen-drag geometry of the program's utilities.
double VectorAngleDegrees(int dx, int dy);
int AngleToHalfPlane(double angle);
int AngleToDirection8(double angle);
bool IsBeyondDragThreshold(int dx, int dy);

// The camera's field at the sample, in micrometres (crop and objective applied).
double CameraFieldWidth();
double CameraFieldHeight();

// Display settings of the stage page that the toolkit's views and panels read;
// the program writes them when it loads its settings and when the user toggles them.
struct StageDisplaySettings {
  bool xyRelative = false;     // SETTING/XY_RELATIVE
  bool zRelative = false;      // SETTING/Z_RELATIVE
  bool cropCrossLine = false;  // SETTING/CROP_CROSS_LINE
};
StageDisplaySettings& StageDisplay();
