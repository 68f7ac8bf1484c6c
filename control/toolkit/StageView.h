#pragma once
// What the Z gauge and the XY track pad show, read from the body's records in
// one snapshot, and the arithmetic of their rulers, bars and path.
#include <QList>
#include <QPoint>
#include <QString>
#include <QRect>
#include <cstdint>

struct StageMark {
  QString label;     // "T1".."T10" (user list) or "M1".."M4" (body)
  bool highlighted = false;
  int32_t z = 0, x = 0, y = 0;
};

struct StageSnapshot {
  int32_t zMin = 0, zMax = 0;            // Z travel range, 0.01 um
  int32_t zLower = 0, zUpper = 0;        // Z soft limits
  bool zLimitsSet = false;               // the soft upper limit differs from the travel maximum
  int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;  // XY travel range, 0.1 um
  int32_t xLower = 0, yLower = 0, xUpper = 0, yUpper = 0;
  bool xyLimitsSet = false;
  int32_t z = 0, x = 0, y = 0;           // current position
  bool zEscaped = false;
  int32_t zOrigin = 0;                   // iZOrigin of the gauge when Z is shown relative, else 0
  QList<StageMark> zMarks;               // drawn on the gauge
  QList<StageMark> xyMarks;              // drawn on the track pad
  double fieldWidthUm = 0.0, fieldHeightUm = 0.0;
};

// Reads the records (g_sData, g_sMetaData, g_sDedicated, the user's list) and
// the display settings. `markKind`/`markIndex`: the highlighted entry (1 user list, 0 body).
StageSnapshot ReadStageSnapshot(int zOrigin, int markKind, int markIndex);
// The entries of the marks from a user list and the body's four positions.
void BuildStageMarks(StageSnapshot& s, const QList<struct MemoryXYZ>& user, const struct MemoryXYZ* body,
                     bool bodyZValid, bool bodyXYValid, int markKind, int markIndex);
// Where the labels of marks go: each centred on its point, moved down below
// an earlier label it would cover, so that marks at one place (a body position
// and a stored one) stay readable side by side.
QList<QRect> PlaceMarkLabels(const QList<QPoint>& points, const QList<QSize>& sizes);

namespace stage {

// Ruler steps for a visible span in nm: the major step and a tenth of it.
struct RulerSteps {
  int64_t major = 0;
  int64_t minor = 0;
};
RulerSteps ZRulerSteps(int64_t spanNm);
// First and last tick values (relative to the origin oN, nm).
void TickRange(int64_t zLowNm, int64_t zHighNm, int64_t originNm, int64_t minor, int64_t* first, int64_t* last);
bool IsMajorTick(int64_t tick, int64_t major);
// The tick lies within one minor step of the current position.
bool TickNearCurrent(int64_t currentNm, int64_t tick, int64_t originNm, int64_t minor);
// Z in 0.01 um of a tick value (relative nm) plus the origin.
int32_t TickToZ(int64_t tick, int64_t originNm);
// "100.00um" for 100000 nm.
QString TickLabel(int64_t tick);
// Z in 0.01 um to nm, without rounding to whole micrometres.
inline int64_t ZToNm(int64_t z) { return z * 10; }

// Scale bar of the track pad for a visible width in um: the step and its label.
struct ScaleBar {
  double stepUm = 0.0;
  QString label;
};
ScaleBar ScaleBarFor(double visibleWidthUm);

// Field-of-view half sizes in scene units, widened to at least `minWidthPx` on screen.
void FieldOfViewHalf(double fieldWidthUm, double fieldHeightUm, double sceneScale, double zoom, double minWidthPx,
                     double* hw, double* hh);

// True when the new position lies at least 1000 units (100 um) from the last point.
bool LocusAccepts(const QList<QPoint>& path, QPoint position);

}  // namespace stage
