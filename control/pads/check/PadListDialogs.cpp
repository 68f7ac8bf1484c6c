#include "PadListDialogs.h"

#include <QScrollArea>

#include "DesignCustom.h"
#include "DialogEnv.h"

namespace {
constexpr DesignCode kEditButton = 0x2011000000010002ULL;
constexpr quint64 kSingleChoiceRow = 0x2020100000000100ULL | kListSingleChoiceBit;
}  // namespace

int LastCheckedValue(const ListModel& list) {
  for (int r = int(list.checked.size()) - 1; r >= 0; --r)
    if (list.checked.at(r)) return list.values.value(r).isValid() ? list.values.value(r).toInt() : -1;
  return -1;
}

DialogModeList::DialogModeList(QWidget* parent) : DialogList(parent) {
  setObjectName(QStringLiteral("dialog74"));
  rowDesignCode = kSingleChoiceRow;
  SetTitleText(QStringLiteral("Mode"));
  SetButtonTexts({QStringLiteral("Close"), QStringLiteral("Add")});
  pageTabTexts = {QStringLiteral("Microscope"), QStringLiteral("Tablet")};
  pageCount = 2;
  resize(int(600 * DialogScale()), height());
  // A tap on a row chooses it at once: the list does not wait for an OK.
  connect(this, &DialogList::selectChanged, this, [this](int row) { ChooseRow(row); });
}

void DialogModeList::Layout(int tab) {
  // Clearing the rows resets the list to one page.
  SetPageCount(2);
  pageTabTexts = {QStringLiteral("Microscope"), QStringLiteral("Tablet")};
  currentPage = tab == 2 ? 2 : 1;
  DialogBase::Layout(0);
  CreatePageTabs();
  if (auto* tabs = FindDesign<DesignCustom>(design, QStringLiteral("PageTab"))) {
    tabs->segmentEnabled = {microscopeTabEnabled, tabletTabEnabled};
    tabs->update();
  }
  LayoutRows(0, 0);
  const double s = DialogScale();
  const int w = Scaled(64, s), h = Scaled(36, s);
  for (int r = 0; r < RowCount(); ++r) {
    auto* row = FindDesign<DesignButton>(design, QStringLiteral("ListItem%1").arg(r));
    if (!row) continue;
    row->textRect.setRight(row->width() - w - Scaled(20, s));
    auto* edit = qobject_cast<DesignButton*>(
        design.Create(contentWidget, kEditButton, QStringLiteral("EditButton%1").arg(r), scrollArea));
    if (!edit) continue;
    edit->setGeometry(row->width() - w - Scaled(10, s), row->y() + (row->height() - h) / 2, w, h);
    edit->setText(QStringLiteral("Edit"));
    edit->fontPixelSize = Scaled(16, s);
    edit->textColor = QColor(Qt::white);
    edit->textFlags = 0x84;
    // A mode that sets nothing cannot be chosen, but it can be defined: its
    // Edit stays active.
    edit->setEnabled(true);
    connect(edit, &DesignButton::clicked, this, [this, r] { EditRow(r); });
  }
}

void DialogModeList::ClearSelection() {
  for (int r = 0; r < checked.size(); ++r) checked[r] = false;
  for (int r = 0; r < RowCount(); ++r)
    if (auto* row = FindDesign<DesignButton>(design, QStringLiteral("ListItem%1").arg(r))) {
      row->checked = row->down = row->pressed = false;
      row->update();
    }
}

void DialogModeList::ChooseRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  SetCheckedOnly(row);
  emit PressedPopupButton(1002);
}

void DialogModeList::EditRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  SetCheckedOnly(row);
  emit PressedPopupButton(1003);
}

DialogCheckList::DialogCheckList(QWidget* parent) : DialogList(parent) {
  setObjectName(QStringLiteral("dialog114"));
  rowDesignCode = kSingleChoiceRow;
  SetTitleText(QStringLiteral("Check Mode"));
  SetButtonTexts({QStringLiteral("Close"), QStringLiteral("Start")});
  subButtonMask = kSubSetting;
}
