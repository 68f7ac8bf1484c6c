#pragma once
// Where the assist guide form puts its observation buttons: a method section
// (slots 0-5 and the user's 10-15) and an adjustment section (slots 6-9),
// each a grid of picture buttons with their names below, in columns of four
// on a tablet and three on a phone screen. Plain arithmetic, no widgets.
#include <QList>
#include <QRect>
#include <QStringList>
#include <array>

struct AgGridCell {
  int slot = -1;
  QRect button;
  QRect badge;  // the error badge in the button's lower right corner
  QRect label;
};

struct AgGrid {
  int columns = 0;
  int gap = 0;  // between the columns and at both sides
  QRect content;
  QList<AgGridCell> cells;  // method slots first, each section in slot order
  bool methodTitleShown = false;
  QRect methodTitle;
  bool separatorShown = false;
  QRect separator;
  bool partialTitleShown = false;
  QRect partialTitle;
};

// `areaWidth`: the scroll area's width; `displayed`: the slots shown.
AgGrid LayOutAgGrid(int areaWidth, bool phone, float scale, const std::array<bool, 16>& displayed);

// The label font of every observation: 16 while the longest text has at most
// 18 characters, else 12 (unscaled pixel sizes).
int AgLabelFontSize(const QStringList& texts);
