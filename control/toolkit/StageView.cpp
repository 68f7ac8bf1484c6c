/*
 * Collects the stage's position, limits and marks from the global records into one snapshot, and
 * does the number work for rulers, scale bar, field frame and path. ReadStageSnapshot copies the
 * values and lets BuildStageMarks fill the two mark lists, so a view can draw from one consistent
 * set. The functions in `stage` depend on their arguments alone. Units differ: Z records count
 * 0.01 um, XY records 0.1 um and the Z ruler nanometres.
 */
#include "StageView.h"

#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "SkinEnv.h"
#include "StoredPositions.h"

#include <algorithm>
#include <cmath>

namespace {
bool Set(int32_t v) { return v != kUnsetCoordinate; }
}  // namespace

void BuildStageMarks(StageSnapshot& s, const QList<MemoryXYZ>& user, const MemoryXYZ* body, bool bodyZValid,
                     bool bodyXYValid, int markKind, int markIndex) {
  // Both lists are emptied first, so a snapshot can be filled again without doubling its marks.
  s.zMarks.clear();
  s.xyMarks.clear();
  auto add = [&](const MemoryXYZ& m, const QString& label, int source, int index, bool z, bool xy) {
    // The highlight needs both source and index to match, and the index counts from 0: kind 1 with
    // index 0 highlights "T1", kind 0 with index 0 highlights "M1".
    StageMark mark{label, source == markKind && index == markIndex, m.iZ, m.iX, m.iY};
    // An entry may land in both lists, one or none. Position kind 1 stays off the gauge and kind 2
    // off the pad, and an XY mark needs both coordinates set.
    if (z && Set(m.iZ) && m.iPosKind != 1) s.zMarks << mark;
    if (xy && Set(m.iX) && Set(m.iY) && m.iPosKind != 2) s.xyMarks << mark;
  };
  for (int i = 0; i < user.size(); ++i) add(user[i], QStringLiteral("T%1").arg(i + 1), 1, i, true, true);
  // A null `body` leaves the user's entries alone; otherwise it must point to at least four
  // records.
  if (body)
    for (int i = 0; i < 4; ++i) add(body[i], QStringLiteral("M%1").arg(i + 1), 0, i, bodyZValid, bodyXYValid);
}

QList<QRect> PlaceMarkLabels(const QList<QPoint>& points, const QList<QSize>& sizes) {
  QList<QRect> placed;
  for (int i = 0; i < points.size() && i < sizes.size(); ++i) {
    QRect r(QPoint(0, 0), sizes[i]);
    r.moveCenter(points[i]);
    // Each move passes one earlier label, so i rounds are enough.
    for (int round = 0; round <= i; ++round) {
      // Earlier labels keep their place and later ones give way downwards. Two 20 x 10 labels on
      // point (50, 50): the first takes rows 46 to 55, so the second starts at row 56. The result
      // keeps the order of the input.
      const auto covered = std::find_if(placed.cbegin(), placed.cend(), [&](const QRect& q) { return q.intersects(r); });
      if (covered == placed.cend()) break;
      r.moveTop(covered->bottom() + 1);
    }
    placed << r;
  }
  return placed;
}

StageSnapshot ReadStageSnapshot(int zOrigin, int markKind, int markIndex) {
  StageSnapshot s;
  const QmcMetaData& m = g_sMetaData;
  s.zMin = m.iZRange[0];
  s.zMax = m.iZRange[1];
  // The upper soft limit alone decides whether Z limits count as set. If it equals the travel
  // maximum, the lower soft limit is ignored and the travel minimum is used.
  s.zLimitsSet = m.iZSoftLimit[1] != s.zMax;
  s.zUpper = m.iZSoftLimit[1];
  s.zLower = s.zLimitsSet ? m.iZSoftLimit[0] : s.zMin;
  s.xMin = m.iXRange[0];
  s.xMax = m.iXRange[1];
  s.yMin = m.iYRange[0];
  s.yMax = m.iYRange[1];
  s.xLower = m.iXSoftLimit[0];
  s.xUpper = m.iXSoftLimit[1];
  s.yLower = m.iYSoftLimit[0];
  s.yUpper = m.iYSoftLimit[1];
  // For XY, one limit differing from its travel end is enough.
  s.xyLimitsSet = s.xLower != s.xMin || s.xUpper != s.xMax || s.yLower != s.yMin || s.yUpper != s.yMax;
  s.z = g_sData.iZPos;
  s.x = g_sData.iXPos;
  s.y = g_sData.iYPos;
  s.zEscaped = g_sData.iZEscape != 0;
  // In absolute mode the origin is forced to 0, so users of the snapshot can subtract it without
  // knowing the mode.
  s.zOrigin = g_appConfig.zRelative ? zOrigin : 0;
  const uint64_t mask = g_sDedicated.uiDedicatedUsageMask;
  BuildStageMarks(s, g_listMemoryXYZ, g_sDedicated.sStoredPos, (mask & QMC_DEDICATED_MASK_STORED_Z) != 0,
                  (mask & QMC_DEDICATED_MASK_STORED_XY) != 0, markKind, markIndex);
  s.fieldWidthUm = CameraFieldWidth();
  s.fieldHeightUm = CameraFieldHeight();
  return s;
}

namespace stage {

// The step falls by tenths from 10 mm until at least 1.75 steps fit the span. A span of 100000 nm
// gives 100000 / 100000 = 1, too few, then 10, so major is 10000 and minor 1000. Even for a span
// of 0 the loop stops at 1, so minor can be used as a divisor.
RulerSteps ZRulerSteps(int64_t spanNm) {
  RulerSteps r;
  int64_t step = 10000000;
  while (static_cast<double>(spanNm) / static_cast<double>(step) < 1.75 && step >= 10) step /= 10;
  r.major = step;
  r.minor = step >= 10 ? step / 10 : step;
  return r;
}

// Ticks are whole multiples of `minor`, rounded outwards with half a step to spare, so ticks
// partly in view at the edges are included. From 0 to 95000 nm with origin 0 and minor 1000, the
// ticks run from -1000 to 96000. `minor` must not be 0.
void TickRange(int64_t zLowNm, int64_t zHighNm, int64_t originNm, int64_t minor, int64_t* first, int64_t* last) {
  const double m = static_cast<double>(minor);
  *first = static_cast<int64_t>(std::floor((zLowNm - originNm - m / 2) / m)) * minor;
  *last = static_cast<int64_t>(std::ceil((zHighNm - originNm + m / 2) / m)) * minor;
}

// A major step of 0 makes no tick major and avoids a division by zero.
bool IsMajorTick(int64_t tick, int64_t major) { return major > 0 && std::llabs(tick) % major == 0; }

bool TickNearCurrent(int64_t currentNm, int64_t tick, int64_t originNm, int64_t minor) {
  return std::llabs(currentNm - tick - originNm) <= minor;
}

int32_t TickToZ(int64_t tick, int64_t originNm) {
  // Dividing by 1000 and multiplying by 100 turns nm into 0.01 um: 100000 nm become 10000. This
  // reverses ZToNm, and a remainder is cut.
  return static_cast<int32_t>(static_cast<double>(tick + originNm) / 1000.0 * 100.0);
}

QString TickLabel(int64_t tick) { return QString::number(tick / 1000.0, 'f', 2) + QStringLiteral("um"); }

// The bar is the largest power of ten that fits the width 1.1 times, with 0.1 um as the lower end.
// For 500 um the steps 10000 and 1000 are too long, so 100 is taken and labelled "100.0um"; 1500
// um gives "1.0mm".
ScaleBar ScaleBarFor(double visibleWidthUm) {
  double step = 10000.0;
  while (visibleWidthUm / step < 1.1 && step >= 1.0) step /= 10.0;
  ScaleBar bar;
  bar.stepUm = step;
  bar.label = step >= 1000.0 ? QString::number(step / 1000.0, 'f', 1) + QStringLiteral("mm")
                             : QString::number(step, 'f', 1) + QStringLiteral("um");
  return bar;
}

void FieldOfViewHalf(double fieldWidthUm, double fieldHeightUm, double sceneScale, double zoom, double minWidthPx,
                     double* hw, double* hh) {
  *hw = static_cast<int>(fieldWidthUm * 10) * sceneScale / 2;
  *hh = static_cast<int>(fieldHeightUm * 10) * sceneScale / 2;
  // Both halves grow by the same factor, so the frame keeps its shape when zoomed far out. A field
  // without width stays at 0 instead of dividing by it.
  const double onScreen = 2 * *hw * zoom;
  if (onScreen > 0 && onScreen < minWidthPx) {
    const double f = minWidthPx / onScreen;
    *hw *= f;
    *hh *= f;
  }
}

bool LocusAccepts(const QList<QPoint>& path, QPoint p) {
  if (path.isEmpty()) return true;
  const QPoint last = path.last();
  // 64-bit: positions lie up to millions of units apart.
  const int64_t dx = static_cast<int64_t>(p.x()) - last.x();
  const int64_t dy = static_cast<int64_t>(p.y()) - last.y();
  constexpr int64_t kMin = 1000;  // 100 um in 0.1 um
  // Squares are compared, which saves the root: a move of (600, 800) is exactly 1000 units and is
  // accepted. An empty path takes its first point unconditionally.
  return dx * dx + dy * dy >= kMin * kMin;
}

}  // namespace stage
