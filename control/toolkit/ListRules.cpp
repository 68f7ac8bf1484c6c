/*
 * Keeps a list dialog's rows as parallel lists in which one index means one row, and texts alone
 * decides how many rows there are. Since owners can fill those lists directly, the methods that
 * change an existing row first refuse an index outside the texts, then let NormaliseLists bring
 * the flag, mark and colour lists to the same length. Selection depends on the single-choice bit
 * of the row design code. The free functions at the end turn the UI scale into the pixel geometry
 * of the rows.
 */
#include "ListRules.h"

#include "PopupGeometry.h"

void ListModel::AddRow(const QString& text, const QVariant& value, char isDisabled, int marks, char subButtons) {
  // Must run before the texts grow: the lists then have the old row count and the appends to them
  // land on the new row. Run afterwards, it would find them one short and replace them with
  // defaults, losing the check marks.
  NormaliseLists();
  texts.append(text);
  values.append(value);
  checked.append(false);
  disabled.append(isDisabled);
  fnMarks.append(marks);
  colours.append(QColor(Qt::white));
  hasSubButtons.append(subButtons);
}

void ListModel::ClearItems() {
  texts.clear();
  checked.clear();
  values.clear();
  disabled.clear();
  fnMarks.clear();
  colours.clear();
  hasSubButtons.clear();
  pageCount = 1;
  currentPage = 1;
  // Also rebuilds the tab texts, leaving the single tab "1"; it does not touch currentPage, which
  // is why that is reset separately.
  SetPageCount(1);
}

bool ListModel::SetItem(int row, const QString& text, const QVariant& value, const QColor& colour) {
  if (row < 0 || row >= RowCount()) return false;
  // NormaliseLists does not cover values, so that list is padded with empty variants below before
  // its row is written.
  NormaliseLists();
  texts[row] = text;
  while (values.size() < texts.size()) values.append(QVariant());
  values[row] = value;
  colours[row] = colour;
  return true;
}

// Builds the list anew, so its length matches the row count whatever it was before. A row outside
// the list, such as -1, leaves nothing checked.
void ListModel::SetCheckedOnly(int row) {
  checked.clear();
  for (int i = 0; i < RowCount(); ++i) checked.append(i == row);
}

// Searches backwards, so the highest checked row wins when several are checked. The smaller of the
// two sizes bounds the search, as this const method cannot normalise the lists.
QString ListModel::LastCheckedText() const {
  for (int i = static_cast<int>(qMin(checked.size(), texts.size())) - 1; i >= 0; --i) {
    if (checked.at(i)) return texts.at(i);
  }
  return QString();
}

void ListModel::SetPageCount(int n) {
  pageCount = n;
  pageTabTexts.clear();
  for (int i = 1; i <= n; ++i) pageTabTexts.append(QString::number(i));
}

// A list of the wrong length is replaced as a whole, not padded: five texts with four check marks
// give five unchecked rows.
void ListModel::NormaliseLists() {
  const int n = RowCount();
  if (checked.size() != n) checked = QList<bool>(n, false);
  if (disabled.size() != n) disabled = QByteArray(n, 0);
  if (fnMarks.size() != n) fnMarks = QList<int>(n, 0);
  if (colours.size() != n) colours = QList<QColor>(n, QColor(Qt::white));
  if (hasSubButtons.size() != n) hasSubButtons = QByteArray(n, 0);
}

bool ListModel::RowTapped(int row, bool buttonChecked) {
  if (row < 0 || row >= RowCount()) return false;
  NormaliseLists();
  if (!SingleChoice()) {
    checked[row] = buttonChecked;
    return false;
  }
  // A tap on the chosen row turns its button off, so checked is true and buttonChecked false;
  // choosing the row again keeps it checked. A single choice therefore cannot be tapped away, and
  // the caller still gets true.
  if (checked.at(row) != buttonChecked) SetCheckedOnly(row);
  return true;
}

// With row 1 checked, a long press on row 3 returns {1, 3}; on row 1 again it returns nothing.
QList<int> ListModel::LongPressSelect(int row) {
  QList<int> changed;
  if (row < 0 || row >= RowCount() || !SingleChoice()) return changed;
  NormaliseLists();
  for (int j = 0; j < RowCount(); ++j) {
    if (checked.at(j) != (j == row)) {
      checked[j] = (j == row);
      changed.append(j);
    }
  }
  return changed;
}

// With five rows, index 13 is row 13 % 5 = 3 in band 13 / 5 = 2, so type is 1 << 2, kSubUp. On
// false the outputs are left unwritten.
bool ListModel::DecodeSubButtonIndex(int index, int* row, int* type) const {
  const int n = RowCount();
  if (n < 1 || index < 0 || index >= 4 * n) return false;
  *row = index % n;
  *type = 1 << (index / n);
  return true;
}

QList<QPair<int, bool>> ListModel::SubButtonsOf(int row) const {
  QList<QPair<int, bool>> out;
  if (row < 0 || row >= RowCount() || row >= hasSubButtons.size() || !hasSubButtons.at(row)) return out;
  const bool off = IsRowDisabled(row);
  if (subButtonMask & kSubDelete) out.append({kSubDelete, !off});
  // The last row cannot move down nor the first up; their buttons are still listed, but disabled,
  // so the placing stays the same in every row.
  if (subButtonMask & kSubDown) out.append({kSubDown, !off && row != RowCount() - 1});
  if (subButtonMask & kSubUp) out.append({kSubUp, !off && row != 0});
  if (subButtonMask & kSubSetting) out.append({kSubSetting, !off});
  return out;
}

// Marks of 6 have bits 1 and 2 set and give the FnR image; without any of the eight bits the
// result is a null string.
QString ListModel::FnMarkImage(int marks) {
  static const char* kImages[] = {"FnL", "FnR", "Fn1", "Fn2", "Fn3", "Fn4", "Fn5", "Fn6"};
  for (int bit = 0; bit < 8; ++bit) {
    if (marks & (1 << bit)) return QStringLiteral(":/Microscope/Images/%1.png").arg(QLatin1String(kImages[bit]));
  }
  return QString();
}

// At scale 1 and width 300 with the image on the left, the image covers x 4 to 35 and the text
// starts at 39 with width 260. On the right, the text starts at 40 with width 208 and the image at
// 251.
void ListItemRects(int W, double s, int mode, int rowStyle, int subButtonMask, QRect* imageRect, QRect* textRect) {
  const int img = Scaled(32, s);
  const int pad = Scaled(4, s);
  const int row = Scaled(48, s);
  const bool imageRight = mode == 2 || (mode == 0 && rowStyle == 2 && subButtonMask == 0);
  if (!imageRight) {
    *imageRect = QRect(pad, (row - img) / 2, img, img);
    *textRect = QRect(imageRect->right() + pad, 0, W - 2 * pad - img, row);
  } else {
    *textRect = QRect(img + 2 * pad, 0, static_cast<int>(W - 2.5 * img - 3 * pad), row);
    *imageRect = QRect(textRect->right() + pad, (row - img) / 2, img, img);
  }
}

int ListTopOffset(int pageCount, double s) { return pageCount >= 2 ? Scaled(48, s) + Scaled(6, s) : 0; }

// Each part is truncated by itself: scale 1.65 gives 79 + 4 = 83, not the 84 of a scaled 51.
int ListRowHeight(double s) { return Scaled(48, s) + Scaled(3, s); }

QRect ListScrollRect(const QRect& contentRect, int pageCount, double s) {
  const int pad = Scaled(4, s);
  return contentRect.adjusted(pad, ListTopOffset(pageCount, s) + pad, -pad, -pad);
}
