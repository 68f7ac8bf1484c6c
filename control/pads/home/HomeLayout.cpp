/*
 * Places pad buttons in the grid and edits the custom button sets that feed it. A layout is a list
 * with one grid index per item code, counted from kFirstItem: column * 10 + row, both starting at
 * 1, and 0 for a button that is not shown. PlaceButtons turns such a list into pixel positions,
 * RebuildCheckArea and LayoutForMode assign cells in it, and ApplyCustomSet and AnswerDeleteSet
 * replace it when the chosen set changes. A selected index of -1 stands for the default layout
 * throughout.
 */
#include "HomeLayout.h"

#include <algorithm>

#include "ActiveLink.h"
#include "MsgBoxRules.h"
#include "PadItems.h"
#include "ProcessFlags.h"

namespace pads {
namespace {
int T(float v) { return int(v); }
}  // namespace

int ClampButtonRows(int rows) { return std::clamp(rows, 2, 9); }

GridMetrics CurrentGridMetrics() {
  GridMetrics m;
  m.scale = UiScale > 0.0f ? UiScale : 1.0f;
  m.buttonSize = g_design.button_size > 0 ? g_design.button_size : 100;
  m.rows = ClampButtonRows(g_design.remocon_button_row);
  m.gap = g_design.button_spacing;
  m.top = g_design.remocon_area_bottom;
  m.scrollBarWidth = g_design.scroll_bar_width;
  m.scrollBarSpace = g_design.button_area_margin;
  return m;
}

// At least 1, so the result can serve as the divisor in SnapScrollPosition even when size and
// scale truncate to 0.
int ColumnPitch(const GridMetrics& m) { return std::max(1, T(float(m.buttonSize + m.gap) * m.scale)); }

GridPlacement PlaceButtons(const QList<int>& layout, const GridMetrics& metrics, int areaWidth, int areaHeight) {
  GridPlacement out;
  const float s = metrics.scale;
  const int rows = ClampButtonRows(metrics.rows);
  const int b = T(float(metrics.buttonSize) * s);
  const int gap = T(float(metrics.gap) * s);
  const int top = T(float(metrics.top) * s);
  const int h = areaHeight - T(float(metrics.scrollBarWidth + metrics.scrollBarSpace) * s);
  // The height left after top margin and buttons is shared among the rows - 1 gaps. With scale 1,
  // 5 rows of 100, top 0 and h 540 the gap is 40 / 4 = 10. A negative gap lets rows overlap, by at
  // most 6 scaled pixels.
  out.verticalGap = std::max((h - T(float(rows * metrics.buttonSize) * s) - top) / (rows - 1), T(-6.0f * s));
  out.contentHeight = h;
  int largestX = 0;
  if (layout.size() >= kRemoconButtonCount) {
    out.touched = true;
    for (int code = kFirstItem; code <= kLastItem; ++code) {
      ButtonSpot spot;
      spot.code = code;
      // Index 23 is column 2, row 3; with b 100, gap 8, vertical gap 10 and top 0 it lands at
      // (108, 220). Index 0 has row 0 and so stays invisible, as does a row beyond the current row
      // count.
      const int g = layout.at(code - kFirstItem);
      const int column = g / 10;
      const int row = g % 10;
      if (row >= 1 && row <= rows && column >= 1) {
        spot.visible = true;
        spot.pos = QPoint((gap + b) * (column - 1), (out.verticalGap + b) * (row - 1) + top);
        largestX = std::max(largestX, spot.pos.x());
      }
      out.spots.append(spot);
    }
  }
  out.contentWidth = std::max(b + largestX, areaWidth);
  return out;
}

int SnapScrollPosition(int value, int pitch, int minimum, int maximum) {
  // std::clamp needs an upper bound not below the lower one, so an inverted range collapses to
  // minimum.
  if (pitch <= 0) return std::clamp(value, minimum, std::max(minimum, maximum));
  const int q = value / pitch;
  const int r = value % pitch;
  // With pitch 108, value 162 leaves 54 and stays at 108, while 163 leaves 55 and goes on to 216.
  const int n = r > pitch / 2 ? q + 1 : q;
  return std::max(minimum, std::min(maximum, n * pitch));
}

void RebuildCheckArea(QList<int>& layout, int firstCell, uint64_t accessoryMask, int rows) {
  rows = ClampButtonRows(rows);
  // Clearing comes first, so items that dropped out of the mask do not linger in the area.
  for (int& g : layout)
    if (g >= firstCell) g = 0;
  int column = firstCell / 10;
  int row = firstCell % 10;
  for (int code : DataMaskToItemCodes(accessoryMask)) {
    // A skipped code does not advance the cell, so it leaves no hole. With firstCell 61 and 5 rows
    // the accepted items get 61 to 65, then 71.
    if (code < kFirstItem || code >= kFirstItem + layout.size()) continue;
    layout[code - kFirstItem] = column * 10 + row;
    if (++row > rows) {
      row = 1;
      ++column;
    }
  }
}

QList<int> LayoutForMode(const QList<int>& setLayout, uint64_t differenceMask, int formId) {
  QList<int> copy = setLayout;
  for (int code : DataMaskToItemCodes(differenceMask)) {
    const int i = code - kFirstItem;
    // Buttons the set already shows keep their cell. Each addition is written to the copy before
    // the next search, so two additions do not get the same free cell.
    if (i < 0 || i >= copy.size() || copy[i] != 0) continue;
    copy[i] = formId == kPadFormXyz ? NextFreeXyzGridIndex(copy) : NextFreeRemoconGridIndex(copy);
  }
  return copy;
}

QList<SetListRow> CustomSetRows(const QList<PadLayout>& sets, int selected, int editIndex) {
  static const QString kMark = QStringLiteral(" (\u2713)");
  QList<SetListRow> rows;
  rows.append({QStringLiteral("1. All") + (selected < 0 ? kMark : QString()), -1, selected < 0});
  for (int i = 0; i < sets.size(); ++i)
    rows.append({QStringLiteral("%1. %2").arg(i + 2).arg(sets[i].name) + (i == selected ? kMark : QString()), i,
                 i == selected});
  // A valid editIndex moves the check to that set's row, one further down because of the "All"
  // row; the mark in the text stays with the applied set.
  if (editIndex >= 0 && editIndex < sets.size())
    for (int r = 0; r < rows.size(); ++r) rows[r].checked = r == editIndex + 1;
  return rows;
}

SetListButtons SetListButtonStates(int selectedRowValue, bool anyRowSelected, int setCount) {
  return {anyRowSelected && selectedRowValue >= 0, anyRowSelected, setCount < kMaxCustomSets};
}

void DefaultPadLayout(int formId, QList<int>& list) {
  const bool fullBody = g_iBodyModel == 0 || g_iBodyModel == 1;
  if (formId == kPadFormXyz)
    DefaultXyzButtons(list, fullBody, true);
  else
    DefaultRemoconButtons(list, fullBody, true);
}

void ApplyCustomSet(const QList<PadLayout>& sets, int value, int& selected, QList<int>& current, int formId) {
  if (value < 0 || value >= sets.size()) {
    selected = -1;
    DefaultPadLayout(formId, current);
    return;
  }
  selected = value;
  current = sets[value].list;
}

bool AnswerDeleteSet(QList<PadLayout>& sets, int& selected, int editIndex, int answer, QList<int>& current,
                     int formId) {
  // Only an explicit Ok deletes; a closed box, Cancel or any other code keeps the set.
  if (answer != kMsgOk || editIndex < 0 || editIndex >= sets.size()) return false;
  if (editIndex == selected) {
    selected = -1;
    DefaultPadLayout(formId, current);
  } else if (editIndex < selected) {
    // Sets behind the deleted one move up by one: with set 3 selected, deleting set 1 makes it 2.
    // The layout in `current` is still right and is left alone.
    --selected;
  }
  sets.removeAt(editIndex);
  return true;
}

}  // namespace pads
