#pragma once
// The list dialog's model: the parallel per-row lists that owners fill, and
// the rules of selection, paging, sub buttons and long presses, without a window.
#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

// Single-choice lists carry this bit in their row design code.
constexpr quint64 kListSingleChoiceBit = 0x100000000000ULL;
// The list dialog's rows unless a user asks for others: single choice.
constexpr quint64 kDefaultListRows = 0x2020100000000100ULL;

// Sub buttons of a row, in the order their bits are tested.
enum ListSubButton : int { kSubDelete = 1, kSubDown = 2, kSubUp = 4, kSubSetting = 8 };

class ListModel {
 public:
  quint64 rowDesignCode = kDefaultListRows;
  QStringList texts;
  QList<bool> checked;
  QList<QVariant> values;
  QByteArray disabled;
  QList<int> fnMarks;
  QList<QColor> colours;
  QByteArray hasSubButtons;
  bool areaShaded = false;
  bool rowsPassive = false;
  int pageCount = 1;
  int currentPage = 1;
  QStringList pageTabTexts{QStringLiteral("1")};
  int rowFontSize = 18;
  int rowStyle = 1;
  int subButtonMask = 0;

  int RowCount() const { return static_cast<int>(texts.size()); }
  bool SingleChoice() const { return (rowDesignCode & kListSingleChoiceBit) != 0; }
  bool IsRowDisabled(int row) const { return row >= 0 && row < disabled.size() && disabled.at(row) != 0; }

  void AddRow(const QString& text, const QVariant& value = QVariant(), char isDisabled = 0, int marks = 0,
              char subButtons = 0);
  void ClearItems();
  // False (nothing changed) for a row outside the list.
  bool SetItem(int row, const QString& text, const QVariant& value, const QColor& colour);
  void SetCheckedOnly(int row);
  QString LastCheckedText() const;
  void SetPageCount(int n);
  // Lists whose length differs from the row count get default entries.
  void NormaliseLists();

  // A tap on row `row` whose button now reads `buttonChecked`: updates
  // `checked`; true when selectChanged(row) is to be emitted (single choice).
  // False for a row outside the list.
  bool RowTapped(int row, bool buttonChecked);
  // The rows whose `checked` changes when a long press chooses `row` in a
  // single-choice list (in row order); `checked` is updated.
  QList<int> LongPressSelect(int row);

  // Decodes band x rows + row (band 0..3 = delete, down, up, setting);
  // false for an index outside.
  bool DecodeSubButtonIndex(int index, int* row, int* type) const;
  // The sub buttons a row shows, in placing order (right to left), with
  // whether each is enabled.
  QList<QPair<int, bool>> SubButtonsOf(int row) const;
  // The row image of the program-function mark bits: the lowest set bit wins.
  static QString FnMarkImage(int marks);
};

// Row image and text rectangles for a content width (mode 0: by rowStyle and
// subButtonMask; 1 standard; 2 image right).
void ListItemRects(int contentWidth, double scale, int mode, int rowStyle, int subButtonMask, QRect* imageRect,
                   QRect* textRect);
// Top offset of the rows below the page tabs, and the row pitch.
int ListTopOffset(int pageCount, double scale);
int ListRowHeight(double scale);
// Scroll area of the rows inside the content rectangle.
QRect ListScrollRect(const QRect& contentRect, int pageCount, double scale);
