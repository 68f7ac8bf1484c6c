#pragma once
// The rules and arithmetic of the assist camera's form and dialogs, without a
// window: which tool is on, where the live view goes, the crop rectangle and
// its drag, the exposure slider's scale, and the region-of-interest steps of
// the camera settings dialog. Everything counts in camera pixels of the
// 1280 x 960 sensor unless it says otherwise.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>

namespace camforms {

constexpr int kSensorWidth = 1280;
constexpr int kSensorHeight = 960;

// ---- the assist-camera form (6000) ----

// The seven tools of the title bar, 6007 .. 6013.
constexpr int kFirstTool = 6007;
constexpr int kLastTool = 6013;
// Whether each tool is on, for the camera's state; index 0 is 6007. A stream
// that has given no picture since it started (`live` false) is not shown as
// live: neither start nor stop nor white balance until one comes.
std::array<bool, 7> ToolStates(bool open, bool streaming, bool frameReceived, bool live = true);
// The picture file of a tool.
QString ToolPicture(int code);

// The live view: the sensor's 4:3 at most its own size, to the form's width,
// or to the height left below the title bar; centred below the title bar.
QRect LiveViewRect(int formWidth, int formHeight, int titleHeight);
// The label that shows a capture: three quarters of the live view, centred on it.
QRect CaptureLabelRect(const QRect& liveView);

// The frame rates offered (the last three only with the extended rates).
QStringList FrameRateRows(bool extended);

// ---- the crop dialog ----

// The crop sizes: 0 "OFF" (no crop), 1 960 x 720, 2 800 x 600.
QSize CropSize(int index);
// "OFF" for 0, else "960 x 720" ...
QString CropButtonText(int index);
// The rectangle of a crop size, centred on the sensor; empty for 0.
QRect CenteredCrop(int index);
// The crop size of a rectangle (its position does not count): 2, 1, or 0
// when its size is neither.
int MatchCropIndex(const QRect& rect);
// The rectangle moved by a drag on screen (`screenOffset` at `displayScale`
// screen pixels per camera pixel, truncated toward zero), kept on the sensor:
// its last column at most 1279 and its last row at most 959.
QRect DraggedCrop(const QRect& rect, const QPoint& screenOffset, double displayScale);

// The exposure slider: three equal segments from the bottom stop up,
// 30-1000 us, 1000-10000 us, 10000-100000 us, linear within each. The stops
// lie `inset` pixels inside the top and bottom of `area`.
float ExposureAtY(const QRect& area, int inset, int y);
// The row of a value on the slider (the inverse).
int YOfExposure(const QRect& area, int inset, float value);
// The usable range of the camera's exposure: its own, but within 30 .. 100000 us.
float UsableExposureMin(float cameraMin);
float UsableExposureMax(float cameraMax);

// ---- the camera settings dialog ----

// The region size after a press of the resolution button: 320 x 240 smaller,
// back to the full sensor after 320 x 240.
QSize NextRoiSize(const QSize& current);
// A region offset kept on the sensor for a region of `size`.
QPoint ClampRoiOffset(const QPoint& target, const QSize& size);
// The offset that centres a region of `size`.
QPoint CenteredRoiOffset(const QSize& size);

struct PositionButtons {
  bool left = false, right = false, up = false, down = false, center = false;
};
// Which position buttons are on, for the region and the two pitches. A pitch
// that does not step the sensor's pixel blocks (32 across, 24 down) leaves
// its two buttons off.
PositionButtons PositionButtonStates(const QSize& size, const QPoint& offset, int pitchX, int pitchY);
// The AutoGain button is on only for a gain in the camera's range.
bool AutoGainEnabled(int gain, int gainMin, int gainMax);
// "AutoGain\n->Manual" or "Manual\n->AutoGain".
QString AutoGainText(bool autoGain);
// Text read as a decimal integer; 0 when it is not one.
int DecimalOrZero(const QString& text);

}  // namespace camforms
