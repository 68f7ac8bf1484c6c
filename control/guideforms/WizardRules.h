#pragma once
// The guide wizard's rules and arithmetic, without a window: which step code
// a tapped widget stands for, whether two pages differ, which guide mark the
// live image carries, the stand picture and its highlight, AutoShot's file
// names and text lines, the break's message, and the geometry the page
// layouts compute (picture fits, the choice grid, the enlarged live image).
//
// The engine's FrameView names its button groups after the scenario file:
// blockButtons are the page's group buttons, choiceButtons its answer
// buttons (two), frameButtons its choice buttons (eight), tipsButtons its help
// buttons; a ButtonSlot's `shown` is its enabled flag, `selected` its chosen
// look, `done` its sensored look, `kind` its style, `icon` its picture,
// `label`, `label2`, `value`, `text4` its four text lines and `rect` its
// picture area. `buttonRows` is the number of grid columns, `dyeFrameKind`
// the graph mode, `dye.set` the dye choice flag, `operationKind` the control
// mode badge and `noteFlag` the badge's alert switch.
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include "FrameView.h"

namespace wizard {

// Form ids the wizard leaves to.
inline constexpr int kFormHome = 0;
inline constexpr int kFormXyz = 1000;
inline constexpr int kFormAssistGuide = 2000;
inline constexpr int kFormAssistWizard = 3000;

// Waits of a step that sent settings to a connected body.
inline constexpr int kAnswerTimeoutMs = 5000;
inline constexpr int kSettleMs = 1200;
inline constexpr int kSettleLimitMs = 8000;

// The link states the wizard tells apart.
inline constexpr int kLinkConnected = 8;
inline constexpr int kLinkSimulated = 9;

// Step codes the wizard itself gives a meaning to.
inline constexpr int kCodeLeave = 1;
inline constexpr int kCodeBack = 501;
inline constexpr int kCodeNext = 502;
inline constexpr int kCodeStart = 503;
inline constexpr int kCodeOk = 504;
inline constexpr int kCodeAuto = 506;

// Live effect kinds the wizard names.
inline constexpr int kEffectNone = 0;
inline constexpr int kEffectPhRing = 1;
inline constexpr int kEffectKohler = 12;
inline constexpr int kEffectFocusBar = 15;
inline constexpr int kEffectDarkKohler = 16;
inline constexpr int kEffectMemory = 21;
inline constexpr int kEffectFocusBarBrightness = 24;

// "NONE" ... "FOCUS_BAR_BRIGHTNESS"; "Unknown" outside 0..24.
QString LiveEffectKindName(int kind);

// The mark the compositor draws for a page whose LiveEffect is `kind`; -1
// while the crop dialog shows the whole frame.
struct LiveEffectInputs {
  int kind = 0;
  bool cropShown = false;
  bool applySetting = true;
  bool liveEffectSetting = true;  // SETTING/AW_LIVE_EFFECT
  bool effectOffFocus = false;    // TEST/ASSIST_EFFECT_OFF_FOCUS
  int guideIndex = 0;
};
int CurrentLiveEffectFor(const LiveEffectInputs& in);

// True as soon as any field of the two pages differs; a band limit that is
// not a number on either side counts as a difference.
bool FrameViewDiffers(const FrameView& a, const FrameView& b);

// The widget kind a tapped guide code names and the slot of the page's
// button group it shows.
enum class CodeGroup { None, Group, Choice, Answer, Extend, Help, Navigation };
struct ResolvedCode {
  CodeGroup group = CodeGroup::None;
  int slot = -1;
  int stepCode = -1;     // the code the step engine gets (-1: nothing to step)
  bool leave = false;    // the phone group list's first row: back to the guide list
  bool toXyz = false;    // the extend button of an XYZ or lamp page
};
// `groupListOpen`: the phone's group list is open (its first row leaves,
// its other rows name group slot code - 2201).
ResolvedCode ResolveGuideCode(const FrameView& view, int code, bool groupListOpen);

// Stand picture and its highlight for an area code, in hundredths of the
// picture; `body` 0 Ka7-E, other values the other models.
struct StandArea {
  QString picture;
  QRect highlight;
};
StandArea StandAreaFor(int area, int body, bool twoFilterDevices);

// AutoShot names: the picture of a page and the text file's base, by level
// (1 main routes, 2 sub-routes, 3 hint routes).
QString AutoShotPrefix(int guideIndex);
QString AutoShotPictureName(int level, int guideIndex, const QString& routeName, int group, int frame);
QString AutoShotTextBase(int level, int guideIndex, const QString& routeName);
QString AutoShotTextLine(int level, int group, int frame, const QString& message);
// The folder a walk writes into under the pictures folder.
QString AutoShotFolderName(int level, bool graph);
// The code the guide walk presses next on the main route; -1 when the walk
// is finished (a Finished button and nothing else to press).
int AutoShotNextCode(const FrameView& view);

// "DAPI-DNA.txt" gives "DAPI-DNA...", "EGFP.txt" stays.
QString ShortDyeLabel(const QString& text);

// The break's notice: its texts in the guide language, in order.
struct BreakTexts {
  QString breakTime, shuttersClosed, closeFl;
};
QString BreakMessage(const BreakTexts& t, bool shuttersClosed, bool flGuide);

// A picture fitted into an area, centred, its aspect kept: the scale and the
// fitted rectangle relative to the area. An empty picture fits as nothing.
struct PictureFit {
  double k = 0.0;
  QRect fitted;
  QPoint Map(const QPoint& picturePoint) const {
    return {fitted.left() + static_cast<int>(picturePoint.x() * k), fitted.top() + static_cast<int>(picturePoint.y() * k)};
  }
};
PictureFit FitPicture(const QSize& picture, const QSize& area);

// The enlarged live picture in a form: a 4:3 rectangle in steps the camera
// can deliver, centred.
QRect EnlargedLiveRect(const QSize& form, float scale);

// Cells of the choice grid in the area: `square` for the condition look.
struct ChoiceGrid {
  QSize button;
  QList<QRect> cells;
};
// `lines`: the most text lines a wide button carries.
inline constexpr int kChoiceLineHeight = 22;
ChoiceGrid LayOutChoiceGrid(const QRect& area, int count, int columns, bool square, bool phone, float scale,
                            int lines = 2);

// The floating picture's box over the first image tile and the picture's
// size in it (a missing picture has no size).
QRect FloatingBox(const QRect& tile, const QRect& area, float scale);
QSize FloatingPictureSize(const QSize& picture, const QSize& box);

}  // namespace wizard
