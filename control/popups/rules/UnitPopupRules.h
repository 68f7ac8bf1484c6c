#pragma once
// The rules of the branch-unit, LED illuminator, epi LED and fibre light
// popups, free of widgets: the record a branch button sends and the picture
// it leads to, where the branch popup places its buttons, the linked channel
// levels and the ignore window of the LED illuminator, and the step
// indicators of the epi LED and the fibre light.
#include <QColor>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

#include "QmcData.h"

namespace popups {

// ---- branch units (items 25 and 26) ----

// 1 for item 25, 2 for item 26; 0 for another code.
int BranchOfItem(int itemCode);

// The record of a press on branch button k (1..3) of a branch popup: button 3
// sends the main position 2, the others 1 with, when the sub-branch sits on
// this branch, the sub position 2 (button 2) or 1 (button 1).
QmcData BranchButtonRequest(int itemCode, int button, bool subBranchPresent);
// Writes the fields of a request into `target` by its usage bits.
void WriteBranchRequest(QmcData& target, const QmcData& request);

// The picture of the branch's state: 1 upper output, 2 right, 3 left.
int BranchImageIndex(int mainPosition, bool subBranchPresent, int subPosition);

// Which module each button names: button 1 module 3; button 2 module 2 (module
// 1 on a mirrored unit) with a sub-branch, else module 3; button 3 module 1
// (module 2 mirrored).
int BranchButtonModule(int button, bool subBranchPresent, bool mirrored);
// "k : " and the module's name.
QString BranchButtonText(int button, const QString& moduleName);

// The three buttons and the picture of a branch popup in dialog pixels.
struct BranchPlacement {
  QRect buttons[3];
  QPoint imageOrigin;
};
// `area` the widened content area, `margin` by screen type, `picture` the
// scaled picture's size, `s` the UI scale.
BranchPlacement PlaceBranchButtons(const QRect& area, const QSize& margin, const QSize& picture, bool mirrored,
                                   double s);
// The content area shrunk around what the buttons and the picture need.
QRect FitBranchArea(const QRect& area, const QSize& margin, const QSize& picture, double s);
// The size a picture is scaled into.
QSize BranchPictureTarget(const QRect& area, const QSize& margin, double s);
QSize BranchMargin(int screenType);

// ---- the LED illuminator (item 72) ----

// The ignore window after a send: presses are dropped until `msec` have
// passed; with type 2 fresh data also end it; type 0 never arms.
class IgnoreWindow {
 public:
  using Clock = std::function<qint64()>;
  explicit IgnoreWindow(Clock clock = {});
  void SetClock(Clock clock);
  // A press: false while the window is open.
  bool Accept(int type, int msec);
  // A send happened.
  void Arm(int type);
  // Fresh data refreshed the dialog.
  void DataArrived(int type);
  bool Armed() const { return armed_; }

 private:
  qint64 Now() const;
  Clock clock_;
  bool armed_ = false;
  qint64 armedAt_ = 0;
};

// The channel links: each toggle takes the four live levels as the base of
// the ratios the linked channels keep.
struct BrisaLinks {
  bool linked[4] = {false, false, false, false};
  int base[4] = {0, 0, 0, 0};

  void Toggle(int channel, const int32_t (&levels)[4]);
  void Clear();
  // The level of linked channel k when `channel` is set to `value`: its base
  // times value / base of `channel`, bases of 0 counting as 1, within 0..100.
  int LinkedLevel(int k, int channel, int value) const;
};

// Channels are 0..3 here. A channel is present when its switch is 0 or more.
bool BrisaChannelPresent(const QmcData& live, int channel);
// The switch request: in "Sync" mode every present channel takes the value
// (an absent channel keeps its field), in "Async" mode only `channel`.
QmcData BrisaSwitchRequest(const QmcData& live, int channel, int value, bool async);
// The level request: the linked channels follow their ratios; otherwise in
// "Sync" mode all four take the value, in "Async" mode only `channel`.
// `shown` gets the (channel, level) pairs of the linked channels that moved.
QmcData BrisaLevelRequest(const QmcData& live, const BrisaLinks& links, int channel, int value, bool async,
                          QList<QPair<int, int>>* shown = nullptr);
// The level under a global x on a bar from `left` `width` pixels wide.
int BrisaLevelFromX(int x, int left, int width);
// The bar colour of a channel: amber in "Sync" mode, else the colour of its
// wavelength; a wavelength without a colour shows white.
QColor BrisaBarColor(bool async, int wavelength);

// ---- the epi LED (item 22) ----

// The indicator image of step k (1..6) of a channel showing `step`.
QString EpiLedIndicator(int k, int step, bool active);
// The step labels: "10" ... "80" and the full "100%".
QString EpiLedScaleText(int k);

// ---- the fibre light source (item 24) ----

// The attenuation numbers of the indicators from the left (position 6) to
// the right (position 1).
int FervoluxPositionAtColumn(int column);
QString FervoluxScaleText(int position);
QString FervoluxIndicator(int k, int position);

}  // namespace popups
