/*
 * Turns popup state into request records, button geometry, texts and colours, and leaves sending
 * and drawing to the caller. Each request builder starts from an initialised QmcData, fills the
 * fields and marks them in uiDataUsageMask; a bad item, button or channel returns before a bit is
 * marked. The branch geometry functions repeat the same button and margin arithmetic, so a change
 * in one has to be carried through the others. IgnoreWindow and BrisaLinks keep state between
 * calls: a send arms the window, and a toggle renews the bases from which linked levels are
 * computed.
 */
#include "UnitPopupRules.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>

#include "MaskBit.h"
#include "PopupGeometry.h"
#include "SystemRequests.h"
#include "TurretQueries.h"

namespace popups {

namespace {
using ka7::Bit;
// Bit positions within uiDataUsageMask. BranchButtonRequest and WriteBranchRequest must agree on
// them, or a field would be filled but not copied.
constexpr int kMainBranch1Bit = 31;
constexpr int kMainBranch2Bit = 32;
constexpr int kSubBranchBit = 33;
constexpr int kBrisaLevelBit = 42;
constexpr int kBrisaSwitchBit = 43;
// Cuts towards zero rather than rounding: 367.64 becomes 367.
int T(double v) { return int(v); }
}  // namespace

// ---------------------------------------------------------------- branches

int BranchOfItem(int itemCode) { return itemCode == 25 ? 1 : itemCode == 26 ? 2 : 0; }

QmcData BranchButtonRequest(int itemCode, int button, bool subBranchPresent) {
  QmcData r;
  InitQmcData(r);
  const int branch = BranchOfItem(itemCode);
  if (branch == 0 || button < 1 || button > 3) return r;
  int32_t& main = branch == 1 ? r.iMosaMainBranch1 : r.iMosaMainBranch2;
  r.uiDataUsageMask = Bit(branch == 1 ? kMainBranch1Bit : kMainBranch2Bit);
  // Leaves before the sub-branch is touched, so its bit stays unmarked and its position is not
  // part of this request.
  if (button == 3) {
    main = 2;
    return r;
  }
  main = 1;
  // Without a sub-branch, buttons 1 and 2 give the same record.
  if (subBranchPresent) {
    r.iMosaSubBranch = button == 2 ? 2 : 1;
    r.uiDataUsageMask |= Bit(kSubBranchBit);
  }
  return r;
}

// Fields whose bit is missing keep their value in the target, and the target's own mask is left
// alone.
void WriteBranchRequest(QmcData& target, const QmcData& request) {
  const uint64_t m = request.uiDataUsageMask;
  if (m & Bit(kMainBranch1Bit)) target.iMosaMainBranch1 = request.iMosaMainBranch1;
  if (m & Bit(kMainBranch2Bit)) target.iMosaMainBranch2 = request.iMosaMainBranch2;
  if (m & Bit(kSubBranchBit)) target.iMosaSubBranch = request.iMosaSubBranch;
}

// The main position decides first; the sub position counts only when main is not 2. Main 1 with
// sub 1 gives 1, with sub 2 gives 2, and without a sub-branch 2 whatever the sub position.
int BranchImageIndex(int mainPosition, bool subBranchPresent, int subPosition) {
  if (mainPosition == 2) return 3;
  if (subBranchPresent && subPosition != 2) return 1;
  return 2;
}

int BranchButtonModule(int button, bool subBranchPresent, bool mirrored) {
  switch (button) {
    case 1: return 3;
    case 2: return subBranchPresent ? (mirrored ? 1 : 2) : 3;
    case 3: return mirrored ? 2 : 1;
    default: return 0;
  }
}

QString BranchButtonText(int button, const QString& moduleName) {
  // The button's number is the position of the output it chooses.
  const int label = button == 1 ? 3 : button == 2 ? 2 : 1;
  // An output without a registered module says so rather than nothing.
  const QString name = moduleName.trimmed().isEmpty() ? QStringLiteral("-----") : moduleName;
  // The name is inserted last, so a "%1" inside it is not taken for a marker.
  return QStringLiteral("%1 : %2").arg(label).arg(name);
}

QSize BranchMargin(int screenType) {
  if (screenType == 0) return {30, 30};
  if (screenType == 1) return {10, 10};
  return {10, 5};
}

// Solves the width sum of FitBranchArea for the picture. With unscaled sizes, an 800 by 600 area
// and margins of 30, the buttons take 2 * (156 + 60) = 432, leaving 368 / 0.52 = 707 wide and 600
// - 60 - 46 = 494 high.
QSize BranchPictureTarget(const QRect& area, const QSize& margin, double s) {
  const int bw = Scaled(156, s), bh = Scaled(46, s);
  const int mw = Scaled(margin.width(), s), mh = Scaled(margin.height(), s);
  return {T(double(area.width() - 2 * (bw + 2 * mw)) / 0.52), area.height() - 2 * mh - bh};
}

QRect FitBranchArea(const QRect& area, const QSize& margin, const QSize& picture, double s) {
  const int bw = Scaled(156, s), bh = Scaled(46, s);
  const int mw = Scaled(margin.width(), s), mh = Scaled(margin.height(), s);
  // 0.52 is the share of the picture between the side buttons: 0.68 - 0.16 in PlaceBranchButtons,
  // or 0.84 - 0.32 when mirrored.
  const int needW = 2 * (bw + 2 * mw) + T(0.52 * picture.width());
  const int needH = 2 * mh + picture.height() + bh;
  QRect a = area;
  if (a.width() > needW) {
    // Half the surplus goes from each side, which keeps the centre; a surplus of one pixel gives 0
    // and stays.
    const int d = (a.width() - needW) / 2;
    a.adjust(d, 0, -d, 0);
  }
  if (a.height() > needH) {
    const int d = (a.height() - needH) / 2;
    a.adjust(0, d, 0, -d);
  }
  return a;
}

BranchPlacement PlaceBranchButtons(const QRect& a, const QSize& margin, const QSize& picture, bool mirrored,
                                   double s) {
  const int bw = Scaled(156, s), bh = Scaled(46, s);
  const int mw = Scaled(margin.width(), s), mh = Scaled(margin.height(), s);
  const int W = picture.width(), H = picture.height();
  BranchPlacement p;
  // The picture reaches under the left button's column by 0.16 (mirrored 0.32) of its width, so
  // that button ends one margin before that point of the picture.
  p.imageOrigin = QPoint(a.left() + 2 * mw + bw - T((mirrored ? 0.32 : 0.16) * W), a.top() + 2 * mh + bh);
  const QPoint o = p.imageOrigin;
  p.buttons[0] = QRect(o.x() + T(0.5 * W) - bw / 2, a.top() + mh, bw, bh);
  const int y2 = o.y() + T(0.205 * H) - bh / 2;
  const int y3 = o.y() + T(0.575 * H) - bh / 2;
  if (!mirrored) {
    p.buttons[1] = QRect(o.x() + T(0.68 * W) + mw, y2, bw, bh);
    p.buttons[2] = QRect(a.left() + mw, y3, bw, bh);
  } else {
    p.buttons[1] = QRect(a.left() + mw, y2, bw, bh);
    p.buttons[2] = QRect(o.x() + T(0.84 * W) + mw, y3, bw, bh);
  }
  return p;
}

// ---------------------------------------------------------------- LED illuminator

IgnoreWindow::IgnoreWindow(Clock clock) : clock_(std::move(clock)) {}

// Belongs before Arm: armedAt_ is only comparable with times from the same clock.
void IgnoreWindow::SetClock(Clock clock) { clock_ = std::move(clock); }

qint64 IgnoreWindow::Now() const {
  if (clock_) return clock_();
  // One timer, started on first use, serves every window without a clock of its own.
  static QElapsedTimer monotonic = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return monotonic.elapsed();
}

bool IgnoreWindow::Accept(int type, int msec) {
  (void)type;
  if (!armed_) return true;
  // Armed at 1000 with msec 200, a press at 1199 is dropped and one at 1200 passes. Passing
  // disarms; only another Arm opens the window again.
  if (Now() - armedAt_ < qint64(msec)) return false;
  armed_ = false;
  return true;
}

void IgnoreWindow::Arm(int type) {
  if (type == 0) return;
  armed_ = true;
  armedAt_ = Now();
}

void IgnoreWindow::DataArrived(int type) {
  if (type == 2) armed_ = false;
}

void BrisaLinks::Toggle(int channel, const int32_t (&levels)[4]) {
  if (channel < 0 || channel > 3) return;
  linked[channel] = !linked[channel];
  // All four bases are renewed, on unlinking too, so the remaining links continue from the present
  // levels.
  for (int i = 0; i < 4; ++i) base[i] = levels[i];
}

void BrisaLinks::Clear() {
  for (int i = 0; i < 4; ++i) {
    linked[i] = false;
    base[i] = 0;
  }
}

int BrisaLinks::LinkedLevel(int k, int channel, int value) const {
  if (k < 0 || k > 3 || channel < 0 || channel > 3) return 0;
  // The ratio refers to the bases, not to the last level, so cutting and clamping do not add up
  // over a drag. With bases 50 (channel) and 80 (k), value 25 gives 40, and value 80 gives 128,
  // held at 100.
  const double q = double(value) / double(std::max(1, base[channel]));
  return std::clamp(T(double(std::max(1, base[k])) * q), 0, 100);
}

bool BrisaChannelPresent(const QmcData& live, int channel) {
  return channel >= 0 && channel <= 3 && live.iBrisaSwitch[channel] >= 0;
}

QmcData BrisaSwitchRequest(const QmcData& live, int channel, int value, bool async) {
  QmcData r;
  InitQmcData(r);
  if (channel < 0 || channel > 3) return r;
  r.uiDataUsageMask = Bit(kBrisaSwitchBit);
  for (int i = 0; i < 4; ++i) {
    // An absent channel (negative switch) keeps its field: it must not be
    // told to switch on as if it were there.
    const bool takes = async ? i == channel : live.iBrisaSwitch[i] >= 0;
    r.iBrisaSwitch[i] = takes ? value : live.iBrisaSwitch[i];
  }
  return r;
}

QmcData BrisaLevelRequest(const QmcData& live, const BrisaLinks& links, int channel, int value, bool async,
                          QList<QPair<int, int>>* shown) {
  QmcData r;
  InitQmcData(r);
  if (channel < 0 || channel > 3) return r;
  r.uiDataUsageMask = Bit(kBrisaLevelBit);
  // A link takes precedence over the mode: async is not consulted for a linked channel.
  if (links.linked[channel]) {
    for (int k = 0; k < 4; ++k) {
      if (k == channel) {
        r.iBrisaPos[k] = value;
      } else if (links.linked[k]) {
        r.iBrisaPos[k] = links.LinkedLevel(k, channel, value);
        // Only the other linked channels are reported; the caller already knows the level of the
        // one it set.
        if (shown) shown->append({k, r.iBrisaPos[k]});
      } else {
        r.iBrisaPos[k] = live.iBrisaPos[k];
      }
    }
    return r;
  }
  for (int k = 0; k < 4; ++k) r.iBrisaPos[k] = (!async || k == channel) ? value : live.iBrisaPos[k];
  return r;
}

int BrisaLevelFromX(int x, int left, int width) {
  // Also keeps a zero width out of the division below.
  if (width <= 0 || x <= left) return 0;
  if (x >= left + width) return 100;
  // Adding 0.5 rounds to the nearest level: 50 pixels into a width of 300 is 16.67, giving 17.
  return T(double(x - left) / double(width) * 100.0 + 0.5);
}

QColor BrisaBarColor(bool async, int wavelength) {
  if (!async) return QColor(255, 213, 0);
  ModelColor c;
  if (!WavelengthToColor(c, wavelength)) return QColor(255, 255, 255);
  return QColor(c.red, c.green, c.blue);
}

// ---------------------------------------------------------------- epi LED

QString EpiLedIndicator(int k, int step, bool active) {
  // The current step keeps an image of its own even when the channel is inactive, so it can still
  // be told from the others.
  if (k != step) return QStringLiteral("fervolux_off.png");
  return active ? QStringLiteral("fervolux_on.png") : QStringLiteral("fervolux_off_light.png");
}

QString EpiLedScaleText(int k) {
  QmcData none;
  const QString text = GetEpiLedIntensityText(none, k);
  // remove() changes the string in place, hence the copy of the const text.
  return k == 6 ? text : QString(text).remove(QLatin1Char('%'));
}

// ---------------------------------------------------------------- fibre light

int FervoluxPositionAtColumn(int column) { return 6 - column; }

QString FervoluxScaleText(int position) {
  QmcData none;
  // Drops the first two characters of the filter's name; a name no longer than that gives an empty
  // label.
  return GetNDFilterName(none, position).mid(2);
}

QString FervoluxIndicator(int k, int position) {
  return k == position ? QStringLiteral("fervolux_on.png") : QStringLiteral("fervolux_off.png");
}

}  // namespace popups
