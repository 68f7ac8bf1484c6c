#pragma once
// The vocabulary of the pads: one item code per pad function (codes 5 to 72),
// with its kind, the accessory bit that enables it, the data field it shows,
// its language key and its customisation icon; and the look rules of a pad
// button (status icon, caption, enabling, channel bars) computed from the
// state mirrors without any widget.
#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace pads {

inline constexpr int kFirstItem = 5;
inline constexpr int kLastItem = 72;
inline constexpr int kNoSubDialog = 166;
inline constexpr int kModeListCode = 74;
inline constexpr int kModeEditorCode = 82;
inline constexpr int kCustomSetListCode = 104;
inline constexpr int kCheckListCode = 114;
inline constexpr int kEpiPathSettingCode = 125;
inline constexpr int kXyStageFocusCode = 165;
inline constexpr int kPasswordCode = 4000;

// P opens the item's popup, T toggles one field, S switches a light source
// with a memory, A acts, D only displays.
enum class ItemKind { Popup, Toggle, Switch, Action, Display };

struct PadItem {
  int code = 0;
  ItemKind kind = ItemKind::Display;
  uint64_t accessoryBit = 0;  // 0: enabled by its own rule
  int dataBit = -1;           // usage bit of the field it shows, -1 none
  const char* key = nullptr;  // language key; nullptr for 33-70
  const char* english = "";   // English text of the key (or the literal caption)
  const char* icon = "";      // customisation icon
};

// nullptr for a code outside 5..72.
const PadItem* FindPadItem(int code);
const QList<PadItem>& PadItemTable();

// The accessory bit of an item (0 for 19, 30, 33-70 and unknown codes).
uint64_t ItemCodeToAccessoryBit(int code);
// The item of one accessory bit (compared whole): the higher code where two
// items share a bit, 19 for the Z drive and the ZLK, 165 for the XY stage,
// 25 or 26 for the sub branch by its place; 0 for any other value.
int AccessoryBitToItemCode(uint64_t bit);
// Item codes whose data bit is set, in the order the error badges use.
QList<int> DataMaskToItemCodes(uint64_t mask);
// The customisation caption key of an item (15: by the tube rule).
QString PadFunctionKey(int code);

// Whether the eyepiece port of the tube is the eye-shutter kind (the two low
// bits of status page 1's Eyepiece_TubeBase both set).
bool IsEyeShutterTube();

// Status icon file of an item by the current state; empty when the code has no
// row. `labelBadge` receives 5 (transmitted), 6 (epi) or is left alone.
QString StatusIconFor(int code, int* labelBadge = nullptr);
// One-line caption of an item by the current state (function buttons: their
// caption lines joined by "\n" are given by FunctionCaption).
QString CaptionFor(int code);
// Caption lines of a programmable (33-40) or user (41-70) function button.
QStringList FunctionCaption(int code);
// The function id stored for button 33-40 (body) or 41-70 (user list); 0 none.
int FunctionIdOfButton(int code);

// Enabling by accessory for one code; `displayOnly` is changed only where the
// rule names the code (`keep` otherwise).
struct EnableState {
  bool enabled = false;
  bool displayOnly = false;
};
EnableState EnableRuleFor(int code, uint64_t accessoryMask, bool displayOnlyBefore);

// One coloured channel bar of items 22 and 72.
struct ChannelBar {
  bool visible = false;
  QRect rect;
  QColor color;
};
struct BarArea {
  QRect area;
  int spacing = 2;
};
// The bar area and spacing at a UI scale.
BarArea ChannelBarArea(float scale);
// Epi LED bars (item 22) and LED illuminator bars (item 72); `windowExists`
// stands for the main window being there.
QList<ChannelBar> EpiLedBars(const BarArea& area, bool windowExists = true);
QList<ChannelBar> BrisaBars(const BarArea& area, bool windowExists = true);
// Caption of item 72 by the LED illuminator rule.
QString BrisaCaption(bool windowExists = true);

}  // namespace pads
