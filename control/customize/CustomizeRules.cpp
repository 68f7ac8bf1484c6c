/*
 * Maps pad functions to layout slots and grid cells, decides which functions are offered, checks
 * save names and runs the layout editor's state machine. The editor changes its layout through
 * slot lookups, so a function can occupy one cell at most. A click returns a step telling the page
 * what to animate. For a set, the page calls CommitSet while the selected cell is still known,
 * then FinishAnimation; a swap has already changed the layout when it is reported. Until
 * FinishAnimation, a negative picked or selected value blocks further clicks.
 */
#include "CustomizeRules.h"

#include <QRegularExpression>
#include <algorithm>

#include "AccessoryMask.h"

namespace customize {

// Columns and rows count from 1, which leaves 0 free for "not placed". Home column 12, row 3 gives
// 123; stage column 2, row 34 gives 342. The coordinate in the units digit must stay below 10, or
// the index would split into another cell.
int CellIndex(Pad pad, int column, int row) { return pad == Pad::Home ? 10 * column + row : column + 10 * row; }

void SplitCellIndex(Pad pad, int grid, int& column, int& row) {
  if (pad == Pad::Home) {
    column = grid / 10;
    row = grid % 10;
  } else {
    column = grid % 10;
    row = grid / 10;
  }
}

// Codes 5 to 72 map to slots 0 to 67, and Clear Locus takes slot 68 on the stage page. A result of
// -1 means the pad has no slot for the code.
int LayoutSlot(Pad pad, int code) {
  if (code == kClearLocus) return pad == Pad::Stage ? kStageFunctions - 1 : -1;
  return code >= 5 && code <= 72 ? code - 5 : -1;
}

QList<int> OrderSourceCodes(QList<int> codes) {
  auto moveAfter = [&codes](int code, int after) {
    const qsizetype at = codes.indexOf(code);
    if (at < 0 || !codes.contains(after)) return;
    codes.removeAt(at);
    // The target is looked up again because the removal may have shifted it. Moving 71 first lets
    // 72 then follow it.
    codes.insert(codes.indexOf(after) + 1, code);
  };
  moveAfter(71, 24);
  moveAfter(72, 71);
  return codes;
}

QList<int> SourceCodes(Pad pad) {
  QList<int> codes;
  for (int code = 5; code <= 72; ++code) codes << code;
  if (pad == Pad::Stage) codes << kClearLocus;
  return OrderSourceCodes(codes);
}

// Integer division rounded up: 5 rows give (68 + 4) / 5 = 14 columns, 9 rows give 8.
int HomeColumns(int rows) { return rows > 0 ? (kHomeFunctions + rows - 1) / rows : kHomeFunctions; }

bool SourceAvailable(int code, const Availability& a) {
  static const std::pair<int, uint64_t> kByAccessory[] = {
      {5, ACC_NOSEPIECE},        {6, ACC_CONDENSER},          {7, ACC_TURRET1},         {8, ACC_TURRET_SHUTTER1},
      {9, ACC_TURRET2},          {10, ACC_TURRET_SHUTTER2},   {11, ACC_BARRIER1},       {12, ACC_BARRIER2},
      {13, ACC_LIGHTPATH},       {14, ACC_EYEPIECE_TUBEBASE}, {15, ACC_EYEPIECE_CAMERAPORT},
      {16, ACC_SHUTTER_DIA},     {17, ACC_DIA_LAMP},          {18, ACC_DIA_LAMP},       {19, ACC_ZSTAGE},
      {20, ACC_SHUTTER_EPI},     {21, ACC_EPI_LED},           {22, ACC_EPI_LED},        {23, ACC_FERVOLUX},
      {24, ACC_FERVOLUX},        {25, ACC_MOSA_MAIN_BRANCH1}, {26, ACC_MOSA_MAIN_BRANCH2},
      {27, ACC_DIC_PRISM},       {28, ACC_ANALYZER_SLOT},     {29, ACC_DIC_POLARIZER},  {31, ACC_OPTZOOM},
      {32, ACC_BERTRAND_LENS},   {71, ACC_BRISA},             {72, ACC_BRISA}};
  for (const auto& [c, bit] : kByAccessory)
    if (c == code) return (a.accessoryMask & bit) != 0;
  if (code == 30) return a.eyeShutterTube || a.offline;
  // A function button needs body model 0 and a nonzero assigned id. Code 33 reads
  // programFunction[0], and code 70 reads userFunction[29].
  if (code >= 33 && code <= 40) return a.bodyModel == 0 && a.programFunction[code - 33] != 0;
  if (code >= 41 && code <= 70) return a.bodyModel == 0 && a.userFunction[code - 41] != 0;
  if (code == kClearLocus) return (a.accessoryMask & (ACC_ZSTAGE | ACC_XYSTAGE)) != 0;
  // The checks above cover 5 to 72 and Clear Locus, so this answers for other codes, such as the
  // delete tile.
  return true;
}

QString SetNamePattern() {
  // Every printable ASCII character but the comma, which separates the values
  // of a settings list.
  return QStringLiteral("[\\x20-\\x2B\\x2D-\\x7E]{0,%1}").arg(kMaxNameLength);
}

QString SanitizedSetName(const QString& name) {
  QString out;
  for (QChar c : name)
    if (c.unicode() >= 0x20 && c.unicode() <= 0x7E && c != QLatin1Char(',')) out += c;
  // Cutting after the filter means dropped characters do not use up the 20 places.
  return out.left(kMaxNameLength);
}

bool IsValidSetName(const QString& name) {
  // The pattern also accepts an empty name, hence the separate test below. Without anchoring, it
  // would find an empty match inside any text.
  static const QRegularExpression re(QRegularExpression::anchoredPattern(SetNamePattern()));
  return !name.isEmpty() && re.match(name).hasMatch();
}

// ---- LayoutEditor ----

int LayoutEditor::SlotValue(int code) const {
  const int slot = LayoutSlot(pad, code);
  return slot >= 0 && slot < layout.size() ? layout[slot] : 0;
}

void LayoutEditor::SetSlot(int code, int grid) {
  const int slot = LayoutSlot(pad, code);
  if (slot >= 0 && slot < layout.size()) layout[slot] = grid;
}

int LayoutEditor::SourceIndexAt(int grid) const {
  // Unplaced functions share slot value 0, so without this guard a lookup of 0 would return the
  // first of them. It also covers the -1 that selected holds during a swap.
  if (grid <= 0) return -1;
  for (int i = 0; i < sourceCodes.size(); ++i)
    if (SlotValue(sourceCodes[i]) == grid) return i;
  return -1;
}

int LayoutEditor::CodeAt(int grid) const {
  const int i = SourceIndexAt(grid);
  return i >= 0 ? sourceCodes[i] : 0;
}

bool LayoutEditor::IsPlaced(int code) const {
  int column = 0, row = 0;
  // A slot can name a cell outside the current grid: home index 36 is column 3, row 6, which does
  // not count as placed with 5 rows.
  SplitCellIndex(pad, SlotValue(code), column, row);
  return column >= 1 && column <= columns && row >= 1 && row <= rows;
}

LayoutEditor::Step LayoutEditor::SourceClicked(int code) {
  if (Animating()) return Step::Ignored;
  if (code == picked) {
    picked = 0;
    return Step::Refresh;
  }
  // In this mode the delete tile empties every marked cell and ends the mode. Outside it, the
  // delete tile is picked like a function.
  if (deleteMode) {
    if (code != kDeleteTile) return Step::Ignored;
    for (int grid : std::as_const(deleteSelection))
      if (const int shown = CodeAt(grid)) SetSlot(shown, 0);
    LeaveDeleteMode();
    return Step::Refresh;
  }
  picked = code;
  return selected != 0 ? Step::StartSet : Step::Refresh;
}

LayoutEditor::Step LayoutEditor::DestClicked(int grid, int* swapFrom) {
  if (Animating()) return Step::Ignored;
  if (deleteMode) {
    if (CodeAt(grid) == 0) return Step::Ignored;
    if (deleteSelection.contains(grid)) deleteSelection.removeAll(grid);
    else deleteSelection.append(grid);
    return Step::Refresh;
  }
  if (grid == selected) {
    selected = 0;
    return Step::Refresh;
  }
  if (selected == 0) {
    selected = grid;
    return picked != 0 ? Step::StartSet : Step::Refresh;
  }
  // A second cell: the two exchange their functions (either may be empty).
  const int from = selected;
  // Both codes are read before either slot is written; after the first write, a lookup of grid
  // could return the function just moved there.
  const int a = CodeAt(from), b = CodeAt(grid);
  if (a) SetSlot(a, grid);
  if (b) SetSlot(b, from);
  if (swapFrom) *swapFrom = from;
  selected = -1;
  return Step::StartSwap;
}

// Clearing the occupant first keeps two functions from claiming the cell. Overwriting the picked
// function's single slot also moves it away from any earlier cell. The delete tile is not in
// sourceCodes, so with it the cell is just emptied.
void LayoutEditor::CommitSet() {
  if (const int occupant = CodeAt(selected)) SetSlot(occupant, 0);
  if (sourceCodes.contains(picked)) SetSlot(picked, selected);
  picked = -1;
}

void LayoutEditor::FinishAnimation() {
  picked = 0;
  selected = 0;
}

bool LayoutEditor::EnterDeleteMode(int grid) {
  if (deleteMode || CodeAt(grid) == 0) return false;
  deleteMode = true;
  deleteSelection = {grid};
  picked = 0;
  selected = 0;
  return true;
}

void LayoutEditor::LeaveDeleteMode() {
  deleteMode = false;
  deleteSelection.clear();
}

void LayoutEditor::ClearAll() {
  std::fill(layout.begin(), layout.end(), 0);
  picked = 0;
  selected = 0;
}

void LayoutEditor::Reset(const QList<int>& start) {
  layout = start;
  picked = 0;
  selected = 0;
  LeaveDeleteMode();
}

}  // namespace customize
