#pragma once
// The 64-bit design code of a skin widget and the touch rules of a skin button:
// plain data and arithmetic, no widgets.
#include <QPoint>
#include <QRect>
#include <cstdint>

using DesignCode = uint64_t;

// The codes of a plain label and of a custom widget, as forms and dialogs make them.
inline constexpr DesignCode kPlainLabel = 0x1000000000000001ULL;
inline constexpr DesignCode kCustom = 0x4000000000000000ULL;
// A push button and a list of choice rows.
inline constexpr DesignCode kPush = 0x2010000000010002ULL;
inline constexpr DesignCode kChoiceRows = 0x2020500000000100ULL;
// A list that keeps one choice.
inline constexpr DesignCode kSingleChoice = 0x2020100000000100ULL;
// A form's title bar, its picture buttons and text buttons, a picture label.
inline constexpr DesignCode kTitleBar = 0x1000000200000010ULL;
inline constexpr DesignCode kTitleButton = 0x2010008000020001ULL;
inline constexpr DesignCode kTextButton = 0x2010004000010002ULL;
inline constexpr DesignCode kPictureLabel = 0x1000040000000001ULL;
// A cover over an area: a button that catches the touches there, or a label.
inline constexpr DesignCode kCoverButton = 0x2010000000000080ULL;
inline constexpr DesignCode kCoverLabel = 0x1000000000000080ULL;

// Text alignments of skin widgets (Qt's alignment flags): centred, and left
// or right with the text vertically centred.
inline constexpr int kTextCentred = (Qt::AlignHCenter | Qt::AlignVCenter).toInt();
inline constexpr int kTextLeftMiddle = (Qt::AlignLeft | Qt::AlignVCenter).toInt();
inline constexpr int kTextRightMiddle = (Qt::AlignRight | Qt::AlignVCenter).toInt();

namespace design {

// Widget classes (bits 60-63).
inline constexpr int kClassLabel = 1;
inline constexpr int kClassButton = 2;
inline constexpr int kClassCustom = 4;

// Click behaviours (bits 52-59).
inline constexpr int kClickPush = 0x01;
inline constexpr int kClickLatch = 0x02;
inline constexpr int kClickSelect = 0x04;
inline constexpr int kClickToggle = 0x08;
inline constexpr int kClickFocus = 0x10;

// Looks (bits 32-51).
inline constexpr uint32_t kLookNone = 0x00000;
inline constexpr uint32_t kLookBg = 0x00001;
inline constexpr uint32_t kLookTitleBack = 0x00002;   // labels
inline constexpr uint32_t kLookStep = 0x00004;
inline constexpr uint32_t kLookStepPhone8 = 0x00008;
inline constexpr uint32_t kLookStepPhone10 = 0x00010;
inline constexpr uint32_t kLookNormalAlways = 0x00020;
inline constexpr uint32_t kLookSetup = 0x00040;
inline constexpr uint32_t kLookTitleBar = 0x00080;
inline constexpr uint32_t kLookSingleStep = 0x00100;
inline constexpr uint32_t kLookProgress = 0x00200;    // labels
inline constexpr uint32_t kLookKeepAspect = 0x00400;
inline constexpr uint32_t kLookFilterType = 0x00800;
inline constexpr uint32_t kLookListRow1 = 0x01000;
inline constexpr uint32_t kLookListRow2 = 0x02000;
inline constexpr uint32_t kLookRadio = 0x05000;
inline constexpr uint32_t kLookCheck = 0x0a000;
inline constexpr uint32_t kLookMemRecall = 0x10000;
inline constexpr uint32_t kLookViewChange1 = 0x20000;
inline constexpr uint32_t kLookViewChange2 = 0x40000;

// Layout variants (bits 16-31).
inline constexpr uint32_t kLayoutBands = 0x0000;
inline constexpr uint32_t kLayoutTitleFocus = 0x0001;
inline constexpr uint32_t kLayoutTitleFocusShort = 0x0002;
inline constexpr uint32_t kLayoutTwoLevel = 0x0010;
inline constexpr uint32_t kLayoutFourLines = 0x0020;

// Frame painters (bits 0-15) and the flag bits tested one by one.
inline constexpr uint32_t kPaintPlain = 0x0001;
inline constexpr uint32_t kPaintNine = 0x0002;
inline constexpr uint32_t kPaintThreeH = 0x0004;
inline constexpr uint32_t kPaintThreeV = 0x0008;
inline constexpr uint32_t kPaintStretch = 0x0010;
inline constexpr uint32_t kPaintStart = 0x0020;
inline constexpr uint32_t kPaintStep = 0x0040;
inline constexpr uint32_t kPaintCover = 0x0080;
inline constexpr uint32_t kPaintListRow = 0x0100;
inline constexpr uint32_t kPaintMark = 0x0200;
inline constexpr uint32_t kPaintEight = 0x0400;
inline constexpr uint32_t kFlagGlow = 0x0800;
inline constexpr uint32_t kFlagRoundClip = 0x1000;
inline constexpr uint32_t kFlagDigits = 0x2000;

inline constexpr int ClassOf(DesignCode c) { return static_cast<int>(c >> 60); }
inline constexpr int BehaviourOf(DesignCode c) { return static_cast<int>((c >> 52) & 0xff); }
inline constexpr uint32_t LookOf(DesignCode c) { return static_cast<uint32_t>((c >> 32) & 0xfffff); }
inline constexpr uint32_t LayoutOf(DesignCode c) { return static_cast<uint32_t>((c >> 16) & 0xffff); }
inline constexpr uint32_t PainterOf(DesignCode c) { return static_cast<uint32_t>(c & 0xffff); }

inline constexpr DesignCode Make(int cls, int behaviour, uint32_t look, uint32_t layout, uint32_t painter) {
  return (static_cast<DesignCode>(cls & 0xf) << 60) | (static_cast<DesignCode>(behaviour & 0xff) << 52) |
         (static_cast<DesignCode>(look & 0xfffff) << 32) | (static_cast<DesignCode>(layout & 0xffff) << 16) |
         static_cast<DesignCode>(painter & 0xffff);
}

// True for the five behaviours that choose a "btn_"/"frm_" state family.
inline constexpr bool IsKnownBehaviour(int b) {
  return b == kClickPush || b == kClickLatch || b == kClickSelect || b == kClickToggle || b == kClickFocus;
}

}  // namespace design

// The three flags of a skin button that the touch rules move.
struct ButtonTouchState {
  bool down = false;     // the finger is over the button during a press
  bool pressed = false;  // a press started on the button and is still active
  bool checked = false;
  QPoint pressPos;       // where the press started, form coordinates; (0,0) none
};

// What a touch step asks of the widget afterwards.
struct TouchOutcome {
  bool taken = false;    // the point lies in the hit rectangle
  bool repaint = false;
  bool clicked = false;  // emit clicked()
  bool focused = false;  // emit focused() (before clicked() on a press or move)
};

// The press/move/release rules of a skin button. `inside`: the point lies in
// its hit rectangle; `scale`: the UI scale (drag cancel distance).
class ButtonTouch {
 public:
  static TouchOutcome Press(ButtonTouchState& s, int behaviour, bool enabled, bool inside, QPoint point);
  static TouchOutcome Move(ButtonTouchState& s, int behaviour, uint32_t painter, bool enabled, bool inside,
                           QPoint point, double scale);
  // `focusAfterClick`: focused() follows every click.
  static TouchOutcome Release(ButtonTouchState& s, int behaviour, bool enabled, bool inside, bool focusAfterClick);
  // trunc(25 x scale): a drag this long cancels a press.
  static int CancelDistance(double scale);
};

// The rectangle in which a widget takes touches, in form coordinates. Without a
// scroll area it is the widget's geometry; with one, the geometry moved by the
// viewport origin less the scroll values and clipped to the viewport.
struct ScrollAreaView {
  QRect geometry;   // the scroll area's geometry in the form
  int frameWidth = 0;
  int scrollX = 0;
  int scrollY = 0;
};
QRect HitRectangle(const QRect& widgetGeometry, const ScrollAreaView* scroll);
