#pragma once
// The elements pad's geometry without widgets: which of the thirteen status
// panels a body has, how they fill three columns, the text and image areas of
// each panel, and where each pad button sits on its panel.
#include <QList>
#include <QMap>
#include <QRect>
#include <cstdint>

namespace pads {

inline constexpr int kFirstPanel = 21;
inline constexpr int kLastPanel = 33;

// A panel is shown when the data usage mask has one of its bits.
bool IsPanelNeeded(int kind, uint64_t usageMask);

struct PanelPlace {
  int kind = 0;
  bool shown = false;
  QRect rect;  // on the page
};
// The panels in three columns (widths 11/44, 15/44, 18/44 of the page) over
// the background's height in sevenths; absent panels take no room.
QList<PanelPlace> ArrangePanels(int pageWidth, const QRect& background, uint64_t usageMask);

// The areas of a panel of that size, in the panel's own coordinates.
struct PanelGeometry {
  QRect rect, body, title;
  QList<QRect> texts, images;
  // Kind 33: where the channel bars of the epi LED and the LED illuminator go.
  QRect barArea;
  int barSpacing = 0;
};
PanelGeometry LayoutPanel(int kind, int width, int height, float scale);

// Where a pad button goes: the body of a panel, or one of its image areas,
// or the upper or lower half of the body.
struct ButtonPlace {
  int panel = 0;    // 0: the button is not placed
  int image = -1;   // -1: the body
  int half = 0;     // 0 whole, 1 upper half, 2 lower half
};
struct ElementsState {
  uint64_t usage = 0;
  int upperTurret = 1;      // 1 or 2
  int upperMainBranch = 1;  // 1 or 2
};
ButtonPlace ElementButtonPlace(int code, const ElementsState& s);
// The page rectangle of a place, from the panels' page rectangles and geometry.
QRect PlaceRect(const ButtonPlace& place, const QMap<int, QRect>& panelRects,
                const QMap<int, PanelGeometry>& geometry);

}  // namespace pads
