#pragma once
// The home pad's rules without widgets: where each pad button goes in the
// horizontally scrolling grid, how a released drag snaps to a column, how the
// check area is filled, how a selected observation mode adds buttons to a
// custom set, and the custom-set list with its delete question.
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "PadLayouts.h"

namespace pads {

// Rows of the button grid: the placement divides by rows - 1 and a grid index
// holds the row in one decimal digit, so 2 to 9 rows.
int ClampButtonRows(int rows);

struct GridMetrics {
  float scale = 1.0f;
  int buttonSize = 100;
  int rows = 5;
  int gap = 8;
  int top = 0;
  int scrollBarWidth = 4;
  int scrollBarSpace = 9;
};
// From g_design and UiScale.
GridMetrics CurrentGridMetrics();

struct ButtonSpot {
  int code = 0;
  bool visible = false;
  QPoint pos;
};
struct GridPlacement {
  bool touched = false;      // false: a layout shorter than 68 entries moves nothing
  QList<ButtonSpot> spots;   // one per code 5..72
  int contentWidth = 0;
  int contentHeight = 0;
  int verticalGap = 0;
};
// Places every code of a home layout in a scroll area of that size.
GridPlacement PlaceButtons(const QList<int>& layout, const GridMetrics& m, int areaWidth, int areaHeight);

// Column pitch of the button area.
int ColumnPitch(const GridMetrics& m);
// The scroll value a released drag settles on: the nearest column, an exact
// half pitch rounding down, kept within the scroll range.
int SnapScrollPosition(int value, int pitch, int minimum, int maximum);

// Clears every item at or beyond `firstCell` and fills the check area from it
// with the items the accessory mask names, row after row.
void RebuildCheckArea(QList<int>& layout, int firstCell, uint64_t accessoryMask, int rows);

// The set's layout with the buttons of units that differ from the selected
// mode added in free cells of the pad's grid (kPadFormHome, kPadFormXyz).
QList<int> LayoutForMode(const QList<int>& setLayout, uint64_t differenceMask, int formId = kPadFormHome);

// The custom-set list: "1. All" then "n. name", " (✓)" after the selected one.
struct SetListRow {
  QString text;
  int value = -1;
  bool checked = false;
};
QList<SetListRow> CustomSetRows(const QList<PadLayout>& sets, int selected, int editIndex);

// The custom-set list's buttons: Edit (a set chosen), Apply (any row
// chosen), Add (fewer than 20 sets).
inline constexpr int kMaxCustomSets = 20;
struct SetListButtons {
  bool edit = false;
  bool apply = false;
  bool add = false;
};
SetListButtons SetListButtonStates(int selectedRowValue, bool anyRowSelected, int setCount);
// The default layout of a pad (kPadFormHome, kPadFormXyz) for the body model.
void DefaultPadLayout(int formId, QList<int>& list);
// Apply: a set index inside the list selects that set and copies its layout
// into `current`; any other value returns to "All" with the default layout.
void ApplyCustomSet(const QList<PadLayout>& sets, int value, int& selected, QList<int>& current,
                    int formId = kPadFormHome);

// Answer to "Delete %1 ?": only Ok (kMsgOk) with a valid index deletes. The
// selected index follows the list; deleting the selected set returns to "All"
// with the default layout in `current`. True when a set was deleted.
bool AnswerDeleteSet(QList<PadLayout>& sets, int& selected, int editIndex, int answer, QList<int>& current,
                     int formId = kPadFormHome);

}  // namespace pads
