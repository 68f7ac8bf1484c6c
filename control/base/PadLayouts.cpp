/*
 * Builds the pads' grid index lists by walking a fixed order of item codes and giving each
 * available one the next cell, while a code left out keeps 0. Availability is worked out at each
 * call from the installed body view, ExecType and g_appConfig, and nothing is cached. The Get
 * functions take a stored or a default list, bring it to full length and then blank certain
 * buttons when the body model is 1. The row count comes from g_design, so a home layout built
 * before that is filled has a single row.
 */
#include "PadLayouts.h"

#include <algorithm>

#include "AccessoryMask.h"
#include "AppConfig.h"
#include "ProcessFlags.h"

namespace {

// Returns a reference to the static pointer, so SetPadBodyView can assign through it; the readers
// below turn a null view into 0 or false.
const PadBodyView*& View() {
  static const PadBodyView* view = nullptr;
  return view;
}

uint64_t BodyAccessoryMask() { return View() ? View()->AccessoryMask() : 0; }
int BodyModel() { return View() ? View()->BodyModel() : 0; }
// Pages count from 1 but bytes from 0; a position outside the pages reads as 0 and does not reach
// the view.
uint8_t BodyStatusByte(int page, int index) {
  if (!View() || page < 1 || page > ka7::status::kPageCount || index < 0 || index >= ka7::status::kPageSize) return 0;
  return View()->StatusByte(page, index);
}
bool BodyFirmwareAtLeast(const QString& tag) { return View() && View()->FirmwareAtLeast(tag); }
int BodyProgramFunction(int index) { return View() ? View()->ProgramFunction(index) : 0; }

constexpr int kFirstCode = 5;

// Rows of the home pad. A grid index keeps the row in its units digit, so
// more than nine rows cannot be told apart; fewer than one would never place.
int ButtonRows() { return std::clamp<int>(g_design.remocon_button_row, 1, 9); }

// Codes 19, 30 and 33 to 70 give 0 here, so callers must treat them apart or they count as not
// mounted. Some pairs, such as 17 and 18, share one bit and come and go together.
uint64_t AccessoryBitOfItem(int code) {
  switch (code) {
    case 5: return ACC_NOSEPIECE;
    case 6: return ACC_CONDENSER;
    case 7: return ACC_TURRET1;
    case 8: return ACC_TURRET_SHUTTER1;
    case 9: return ACC_TURRET2;
    case 10: return ACC_TURRET_SHUTTER2;
    case 11: return ACC_BARRIER1;
    case 12: return ACC_BARRIER2;
    case 13: return ACC_LIGHTPATH;
    case 14: return ACC_EYEPIECE_TUBEBASE;
    case 15: return ACC_EYEPIECE_CAMERAPORT;
    case 16: return ACC_SHUTTER_DIA;
    case 17: case 18: return ACC_DIA_LAMP;
    case 20: return ACC_SHUTTER_EPI;
    case 21: case 22: return ACC_EPI_LED;
    case 23: case 24: return ACC_FERVOLUX;
    case 25: return ACC_MOSA_MAIN_BRANCH1;
    case 26: return ACC_MOSA_MAIN_BRANCH2;
    case 27: return ACC_DIC_PRISM;
    case 28: return ACC_ANALYZER_SLOT;
    case 29: return ACC_DIC_POLARIZER;
    case 31: return ACC_OPTZOOM;
    case 32: return ACC_BERTRAND_LENS;
    case 71: case 72: return ACC_BRISA;
    default: return 0;
  }
}

QList<int> Range(int first, int last) {
  QList<int> codes;
  for (int c = first; c <= last; ++c) codes.append(c);
  return codes;
}

// Each order must hold every code from 5 to 72 once: a missing code would never be placed, and a
// repeated one would use up two cells.
QList<int> RemoconOrder(int rows) {
  QList<int> order;
  if (rows == 5)
    order = {5, 7, 8, 9, 10, 6, 11, 12, 13, 14, 16, 17, 18, 19, 15, 20, 21, 22, 23, 24, 71, 72, 25, 26,
             27, 28, 29, 31, 32, 30};
  else if (rows == 4)
    order = {5, 6, 11, 12, 7, 8, 9, 10, 13, 16, 17, 18, 14, 20, 21, 22, 15, 19, 23, 24, 71, 72, 25, 26,
             31, 32, 27, 28, 29, 30};
  else
    return Range(5, 24) + QList<int>{71, 72} + Range(25, 70);
  return order + Range(33, 70);
}

// Column-major placement of the home and elements pads.
int PlaceColumnMajor(QList<int>& list, const QList<int>& order, const uint8_t* available) {
  const int rows = ButtonRows();
  // Starting from zeros discards the old layout and leaves each skipped code unplaced.
  list = QList<int>(kRemoconButtonCount, 0);
  int column = 1;
  int row = 1;
  for (int code : order) {
    const int i = code - kFirstCode;
    if (i < 0 || i >= kRemoconButtonCount || !available[i]) continue;
    list[i] = RemoconGridIndex(column, row);
    // Only placed buttons advance the cell, so skipped ones leave no gap. With 5 rows the fifth
    // button gets 15 and the sixth 21.
    if (++row > rows) {
      row = 1;
      ++column;
    }
  }
  // This is the cell after the last placed button; when nothing was placed it is 11.
  return RemoconGridIndex(column, row);
}

// The body-model adjustment needs the full length first.
void BringToLength(QList<int>& list, int length) {
  if (list.size() < length)
    list.append(QList<int>(length - list.size(), 0));
  else if (list.size() > length)
    list.resize(length);
}

void ClearCodes(QList<int>& list, std::initializer_list<int> codes) {
  for (int code : codes) {
    const int i = code - kFirstCode;
    // The bounds check lets one set of codes serve lists of different length; code 73 is entry 68,
    // which only the XYZ list has.
    if (i >= 0 && i < list.size()) list[i] = 0;
  }
}

void ClearKa7AButtons(QList<int>& list) {
  // Clearing leaves holes in the grid, since the remaining buttons keep their cells.
  ClearCodes(list, {11, 12, 14, 16, 19, 20});
  for (int code = 33; code <= 70; ++code) ClearCodes(list, {code});
}

}  // namespace

void SetPadBodyView(const PadBodyView* view) { View() = view; }

// The column may pass 9 because only the row is held to one digit: column 12, row 3 gives 123,
// which SplitGridIndex takes apart again.
int RemoconGridIndex(int column, int row) { return column * 10 + row; }
int XyzGridIndex(int column, int row) { return row * 10 + column; }

void SplitGridIndex(int index, int& column, int& row) {
  column = index / 10;
  row = index - 10 * (index / 10);
}

void SplitGridIndexXyz(int index, int& column, int& row) {
  column = index - 10 * (index / 10);
  row = index / 10;
}

// Finds the first hole in column order, so cells freed in the middle are reused before the layout
// grows. Zeros in the list don't matter, as the smallest index is 11.
int NextFreeRemoconGridIndex(const QList<int>& list) {
  const int rows = ButtonRows();
  // One column more than the list could fill always holds a free cell.
  for (int column = 1;; ++column)
    for (int row = 1; row <= rows; ++row) {
      const int index = RemoconGridIndex(column, row);
      if (!list.contains(index)) return index;
    }
}

// Searches row by row: 11, 12, 21, 22 and so on.
int NextFreeXyzGridIndex(const QList<int>& list) {
  for (int row = 1;; ++row)
    for (int column = 1; column <= 2; ++column) {
      const int index = XyzGridIndex(column, row);
      if (!list.contains(index)) return index;
    }
}

int DefaultRemoconButtons(QList<int>& list, bool filter, bool force) {
  // Only the length is checked, not the contents. The 0 cannot be mistaken for a free cell, since
  // those start at 11.
  if (!force && list.size() == kRemoconButtonCount) return 0;
  uint8_t available[kRemoconButtonCount];
  // The flags must start at 1, because PadButtonAvailability only clears those of the accessory
  // buttons.
  std::fill(std::begin(available), std::end(available), uint8_t(1));
  if (filter) PadButtonAvailability(available);
  return PlaceColumnMajor(list, RemoconOrder(ButtonRows()), available);
}

int DefaultXyzButtons(QList<int>& list, bool filter, bool force) {
  if (!force && list.size() == kXyzButtonCount) return 0;
  uint8_t available[kXyzButtonCount];
  std::fill(std::begin(available), std::end(available), uint8_t(1));
  if (filter) {
    // PadButtonAvailability takes an array of exactly 68 flags, so the first 68 go through a copy;
    // the last one, for code 73, is decided below.
    uint8_t home[kRemoconButtonCount];
    std::copy(available, available + kRemoconButtonCount, home);
    PadButtonAvailability(home);
    std::copy(std::begin(home), std::end(home), available);
    // Either stage alone is enough to keep the button of code 73.
    if (!(BodyAccessoryMask() & (ACC_ZSTAGE | ACC_XYSTAGE))) available[kXyzButtonCount - 1] = 0;
  }
  // Holds each code from 5 to 73 once, so the index below stays within the 69 flags without a
  // check.
  const QList<int> order = Range(5, 24) + QList<int>{71, 72} + Range(25, 70) + QList<int>{73};
  list = QList<int>(kXyzButtonCount, 0);
  int column = 1;
  int row = 1;
  for (int code : order) {
    const int i = code - kFirstCode;
    if (!available[i]) continue;
    list[i] = XyzGridIndex(column, row);
    if (++column > 2) {
      column = 1;
      ++row;
    }
  }
  return XyzGridIndex(column, row);
}

int DefaultElementsButtons(QList<int>& list, int m) {
  const uint64_t mask = BodyAccessoryMask();
  const bool fl = m == 2 || m == 64;  // epi-fluorescence and TIRF
  auto placed = [&](int code) {
    const uint64_t bit = AccessoryBitOfItem(code);
    // A code without an accessory bit is never placed on this pad, whatever the method. Codes 11,
    // 12 and 32 have one but end in the default case, so they stay off too.
    if (!bit || !(mask & bit) || code < 5 || code > 72) return false;
    switch (code) {
      case 5: case 15: case 31: return true;
      case 6: return !(m == 1 || m == 2 || m == 64 || m == 256);
      case 7: case 9: return m == 2 || m == 8 || m == 32 || m == 64;
      case 8: case 10: case 20: case 25: case 26: return fl;
      case 13: return m != 128;
      case 14: return m == 128;
      case 16: case 17: case 18: return !fl;
      case 21: case 22: return (mask & ACC_EPI_LED) && fl;
      case 23: case 24: return (mask & ACC_FERVOLUX) && fl;
      case 27: case 28: case 29: return m == 8 || m == 32;
      case 71: case 72: return (mask & ACC_BRISA) && fl;
      default: return false;
    }
  };
  const QList<int> order = QList<int>{16, 17, 18, 20, 21, 22, 23, 24, 71, 72, 5, 6, 7, 8, 9, 10, 11, 12,
                                      13, 14, 15, 19, 25, 26, 27, 28, 29, 31, 32, 30} +
                           Range(33, 70);
  uint8_t available[kRemoconButtonCount];
  for (int i = 0; i < kRemoconButtonCount; ++i) available[i] = placed(i + kFirstCode) ? 1 : 0;
  return PlaceColumnMajor(list, order, available);
}

// The caller must set the flags to 1 first: those of codes 5 to 32, 71 and 72 are only ever
// cleared here, while 33 to 70 are overwritten.
void PadButtonAvailability(uint8_t (&available)[kRemoconButtonCount]) {
  const uint64_t a = BodyAccessoryMask();
  auto require = [&](std::initializer_list<int> codes, bool ok) {
    if (ok) return;
    for (int code : codes) available[code - kFirstCode] = 0;
  };
  for (int code = 5; code <= 72; ++code) {
    // These codes have no accessory bit, so the test below would clear them all; they are decided
    // separately further down.
    if (code == 19 || code == 30 || (code >= 33 && code <= 70)) continue;
    require({code}, (a & AccessoryBitOfItem(code)) != 0);
  }
  require({19}, (a & ACC_ZSTAGE) != 0);
  // Eyepiece and camera-port configuration of status page 1.
  require({30}, (BodyStatusByte(1, ka7::status::page1::Eyepiece_TubeBase) & 0x03) == 0x03);

  // Without a view the firmware test fails, so all function buttons are off.
  const bool functions = (ExecType == kExecUnlimited || ExecType == kExecFullSize || ExecType == kExecQm88) &&
                         BodyModel() == 0 && BodyFirmwareAtLeast(QStringLiteral("V1.20"));
  // Body functions 0 to 7 are codes 33 to 40, and user functions 0 to 29 follow as codes 41 to 70.
  for (int i = 0; i < 8; ++i)
    available[33 + i - kFirstCode] = (functions && BodyProgramFunction(i) != 0) ? 1 : 0;
  for (int i = 0; i < 30; ++i)
    available[41 + i - kFirstCode] = (functions && g_appConfig.userFunction[i] != 0) ? 1 : 0;
}

QList<int> GetRemoconButtonList(int index) {
  QList<int> list;
  const QList<PadLayout>& stored = g_appConfig.remoconLayouts;
  if (index < 0 || index >= stored.size())
    DefaultRemoconButtons(list, BodyModel() == 0 || BodyModel() == 1, true);
  else
    list = stored.at(index).list;
  BringToLength(list, kRemoconButtonCount);
  // Works on the returned copy, so the stored layout keeps these buttons for another body model.
  if (BodyModel() == 1) ClearKa7AButtons(list);
  return list;
}

QList<int> GetXyzButtonList(int index) {
  QList<int> list;
  const QList<PadLayout>& stored = g_appConfig.xyzLayouts;
  // For body models other than 0 and 1 the default is unfiltered and places every button.
  if (index < 0 || index >= stored.size())
    DefaultXyzButtons(list, BodyModel() == 0 || BodyModel() == 1, true);
  else
    list = stored.at(index).list;
  BringToLength(list, kXyzButtonCount);
  if (BodyModel() == 1) {
    ClearKa7AButtons(list);
    ClearCodes(list, {73});
  }
  return list;
}

// Resets without the filter, so every button is placed whatever is mounted. With any other form id
// only the name is cleared.
void ResetPadLayout(PadLayout& layout) {
  layout.name.clear();
  if (layout.formId == kPadFormHome)
    DefaultRemoconButtons(layout.list, false, true);
  else if (layout.formId == kPadFormXyz)
    DefaultXyzButtons(layout.list, false, true);
}

QList<int> ItemCodesForDataMask(uint64_t mask) {
  // Each pair is a bit number of the mask and an item code. Codes come out in table order, not
  // sorted: bits 3, 4 and 8 give 5, 6, 7.
  static const int kTable[][2] = {{3, 5},   {8, 6},   {4, 7},   {6, 9},   {5, 8},   {7, 10},
                                  {24, 11}, {25, 12}, {9, 13},  {28, 15}, {29, 14}, {26, 17},
                                  {27, 18}, {10, 20}, {11, 16}, {21, 31}, {34, 27}, {36, 28},
                                  {35, 29}, {41, 32}, {31, 25}, {32, 26}, {22, 19}, {40, 21},
                                  {39, 22}, {43, 71}, {42, 72}, {14, 23}, {13, 24}};
  QList<int> codes;
  for (const auto& row : kTable)
    if ((mask >> row[0]) & 1u) codes.append(row[1]);
  return codes;
}

void ClearModeEntry(TabletModeEntry& entry) {
  entry.name.clear();
  entry.check.Clear();
}

// Returns how many entries were used, so a caller can step to the next layout: 0 at the end of the
// list, 1 when only the name was taken and the button list stays as it was.
int ReadPadLayout(PadLayout& layout, const QVariantList& list, int version, int start) {
  start = std::max(0, start);
  const int left = int(list.size()) - start;
  if (left <= 0) return 0;
  layout.name = list.at(start).toString();
  // Older versions stored fewer codes: 26 values reach code 30 and 66 reach code 70.
  const int n = version == 1 ? 26 : version == 2 ? 66 : 68;
  auto values = [&](int count) {
    QList<int> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) out.append(list.at(start + 1 + i).toInt());
    return out;
  };
  if (layout.formId == kPadFormHome) {
    if (left < n + 1) return 1;
    layout.list = values(n);
    BringToLength(layout.list, kRemoconButtonCount);
    return n + 1;
  }
  if (layout.formId == kPadFormXyz) {
    if (left < n + 2) return 1;
    // The extra value belongs to code 73. For version 1 it is the 27th, and the zeros inserted
    // before it push it to entry 68.
    layout.list = values(n + 1);
    // The XYZ pad's own button stays last.
    while (layout.list.size() < kXyzButtonCount) layout.list.insert(layout.list.size() - 1, 0);
    return n + 2;
  }
  return 1;
}

// Writes the name and then the values, with no version or form id. A full home layout gives 69
// entries, which ReadPadLayout expects for versions other than 1 and 2.
QVariantList WritePadLayout(const PadLayout& layout) {
  QVariantList out;
  out.reserve(layout.list.size() + 1);
  out.append(layout.name);
  for (int v : layout.list) out.append(v);
  return out;
}
