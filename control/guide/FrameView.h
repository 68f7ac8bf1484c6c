#pragma once
// What a guide screen draws for one frame: where the frame lies in its
// scenario, its buttons, texts and pictures, the dye of the spectrum graph and
// the kind of operation the step is. A plain value, copied whole.
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>

// Ten values placing a view in its scenario; -1: not on that route.
// 0 frame in group, 1 group, 2 frame in sub-route, 3 sub-route, 4 frame in hint
// route, 5 hint route number, 6 key frame, 7 route state, 8 and 9 the outer
// sub-route frame and index to return to (route state 3).
struct FramePosition {
  std::array<int32_t, 10> v{-1, -1, -1, -1, -1, -1, 0, 0, -1, -1};
  int32_t& operator[](int i) { return v[static_cast<size_t>(i)]; }
  int32_t operator[](int i) const { return v[static_cast<size_t>(i)]; }
  bool operator==(const FramePosition&) const = default;
};

// On the main route: in neither a sub-route nor a hint route.
inline bool OnMain(const FramePosition& p) { return p[5] < 0 && p[3] < 0; }

// Two positions name the same frame: the same frame of the same group, of the
// same sub-route and of the same hint route, in the same route state.
inline bool SameFrame(const FramePosition& a, const FramePosition& b) {
  for (int i : {0, 1, 2, 3, 4, 5, 7})
    if (a[i] != b[i]) return false;
  return true;
}

// One button; the code is the step code it sends (-1 none).
struct ButtonSlot {
  int32_t code = -1;
  QString label;
  QString label2;
  QString value;
  QString text4;
  QString icon;
  uint8_t marked = 0;
  uint8_t shown = 0;
  uint8_t selected = 0;
  uint8_t done = 0;
  // 5 block, 2 selection, 6 navigation with icon, 3 navigation relabelled Start.
  int32_t kind = 0;
  QRect rect;
  int32_t StartX = 0, StartY = 0, EndX = 0, EndY = 0, DioramaOut = 0;

  void Reset() { *this = ButtonSlot{}; }
  bool operator==(const ButtonSlot&) const = default;
};

// The dye drawn on the spectrum graph.
struct GraphDyeInfo {
  uint8_t set = 0;
  int32_t value[3] = {-1, -1, -1};
  QString folder;
  QString fileName;
  QString name;
  double exLow = 0.0, exHigh = 0.0, emLow = 0.0, emHigh = 0.0;  // nm
  int32_t wavelength = 0;                                         // illumination, nm

  void Reset() { *this = GraphDyeInfo{}; }
  bool operator==(const GraphDyeInfo&) const = default;
};

struct FrameView {
  static constexpr int kBlockSlots = 8;
  static constexpr int kChoiceSlots = 2;
  static constexpr int kFrameSlots = 8;
  static constexpr int kNavigationSlots = 2;
  static constexpr int kTipsSlots = 2;

  // The member initialisers are the reset values.
  FrameView() = default;
  void Reset() { *this = FrameView(); }
  static bool PositionDiffers(const FramePosition& a, const FramePosition& b) { return !(a == b); }

  FramePosition position;
  int32_t blockCount = 0;
  ButtonSlot blockButtons[kBlockSlots];
  uint8_t blockFlag = 1;
  QString message;
  int32_t choiceCount = 0;
  ButtonSlot choiceButtons[kChoiceSlots];
  int32_t frameCount = 0;
  ButtonSlot frameButtons[kFrameSlots];
  uint8_t arrangement = 0;
  int32_t buttonRows = 3;
  QString subImage;
  QString image;
  QString floatImage;
  uint8_t live = 0;
  int32_t liveEffect = 0;
  int32_t operationKind = -1;
  int32_t accessoryArea = 0;
  uint8_t noteFlag = 0;
  int32_t dioramaType = 0;
  QString dioramaImage;
  int32_t dyeFrameKind = 0;
  GraphDyeInfo dye;
  int32_t navigationCount = 0;
  ButtonSlot navigationButtons[kNavigationSlots];
  int32_t tipsCount = 0;
  ButtonSlot tipsButtons[kTipsSlots];
  int32_t extendCode = 0;
  QString extendText;
  uint8_t flag = 1;
  uint8_t manualMessage = 1;
  int32_t comboAccessory = -1, comboRule = -1, comboValue = -1;
  QString comboValueText;
  int32_t customLevel = 0;
  int32_t buttonType = 0;
  QString title;
  uint8_t hasSubRoute = 0;
  QString subRouteName;
  int32_t customEditType = 0;
  int32_t selectionKind = 0;

  bool operator==(const FrameView&) const = default;
};
