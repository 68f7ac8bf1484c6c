#pragma once
// The rules of the two pages that arrange a pad's buttons, without widgets:
// which cell of which grid stands for which grid index, which slot of the
// layout list a function owns, the order and availability of the source
// tiles, and the editor that places, moves, swaps and deletes functions.
//
// A layout is one slot per function; a slot holds the grid index of the cell
// that shows the function, or 0 when the function is not placed.
#include <QList>
#include <QString>
#include <cstdint>

namespace customize {

// The home pad's grid (rows x columns, index 10 x column + row) and the
// stage page's column (2 columns, index column + 10 x row).
enum class Pad { Home, Stage };

inline constexpr int kDeleteTile = 9999;
inline constexpr int kClearLocus = 1005;
inline constexpr int kHomeFunctions = 68;
inline constexpr int kStageFunctions = 69;
inline constexpr int kMaxNameLength = 20;

int CellIndex(Pad pad, int column, int row);
void SplitCellIndex(Pad pad, int grid, int& column, int& row);
// The slot of a function (home: code - 5; stage: code - 5, Clear Locus last).
int LayoutSlot(Pad pad, int code);
// The functions a page offers, in display order: 5..24, 71, 72, 25..70
// (then Clear Locus on the stage page).
QList<int> SourceCodes(Pad pad);
// Moves 71 right after 24 and 72 right after 71, the rest in order.
QList<int> OrderSourceCodes(QList<int> codes);
// Home grid: columns for a row count (68 functions fill ceil(68 / rows) columns).
int HomeColumns(int rows);

// What decides whether a function tile can be picked.
struct Availability {
  uint64_t accessoryMask = 0;
  int bodyModel = 0;
  bool eyeShutterTube = false;  // the eyepiece port is the eye-shutter kind
  bool offline = false;
  // Program-function id of function buttons 33..40, user-function ids of 41..70.
  int programFunction[8] = {};
  int userFunction[30] = {};
};
bool SourceAvailable(int code, const Availability& a);

// A save name: at most 20 printable ASCII characters without the comma.
bool IsValidSetName(const QString& name);
// The same rule as a regular expression for the name editor.
QString SetNamePattern();
// A name made to follow the rule: commas and other characters outside it
// dropped, cut to 20 characters (empty when nothing is left).
QString SanitizedSetName(const QString& name);

// The edited layout and the state of a pick, a selected cell and the
// delete-selection mode. The page animates what the steps report.
class LayoutEditor {
 public:
  Pad pad = Pad::Home;
  int rows = 5;
  int columns = 14;
  QList<int> sourceCodes;
  QList<int> layout;
  int picked = 0;     // 0 none, a function code, 9999 the delete tile, -1 while a set flies
  int selected = 0;   // 0 none, a grid index, -1 while a swap runs
  bool deleteMode = false;
  QList<int> deleteSelection;

  // The slot value of a function; a slot outside the list reads 0.
  int SlotValue(int code) const;
  void SetSlot(int code, int grid);
  // The first offered function shown in a cell, as an index of sourceCodes; -1 none.
  int SourceIndexAt(int grid) const;
  int CodeAt(int grid) const;
  // Placed: its slot splits into a cell of the grid.
  bool IsPlaced(int code) const;
  bool Animating() const { return picked < 0 || selected < 0; }

  enum class Step { Ignored, Refresh, StartSet, StartSwap };
  // A tap on a source tile or on the delete tile.
  Step SourceClicked(int code);
  // A tap on a cell. For StartSwap the functions are already exchanged;
  // swapFrom holds the cell that was selected (and `selected` is -1).
  Step DestClicked(int grid, int* swapFrom = nullptr);
  // A picked tile meets the selected cell: the cell's function goes back to
  // the source, the picked function (if any) takes the cell; picked becomes -1.
  void CommitSet();
  // End of the set or swap flight.
  void FinishAnimation();
  // A long press on a placed cell starts the delete-selection mode with it.
  bool EnterDeleteMode(int grid);
  // Leaves the mode without deleting.
  void LeaveDeleteMode();
  // "Clear all?" answered Yes: every slot 0, nothing picked or selected.
  void ClearAll();
  // Starts an edit of `layout` (nothing picked, selected or marked).
  void Reset(const QList<int>& start);
};

}  // namespace customize
