#include "PadListDialogs.h"

#include <QScrollArea>

#include "DesignCustom.h"
#include "DialogEnv.h"
#include "HomeLayout.h"
#include "PadLayouts.h"

namespace {
constexpr DesignCode kEditButton = 0x2011000000010002ULL;
constexpr quint64 kSingleChoiceRow = 0x2020100000000100ULL | kListSingleChoiceBit;
// A custom widget with the list row's latch behaviour and single choice.
constexpr quint64 kPositionRow = 0x4020100000000100ULL | kListSingleChoiceBit;
}  // namespace

int LastCheckedValue(const ListModel& list) {
  for (int r = int(list.checked.size()) - 1; r >= 0; --r)
    if (list.checked.at(r)) return list.values.value(r).isValid() ? list.values.value(r).toInt() : -1;
  return -1;
}

void FillCustomSetList(DialogList* list, const QString& title, const QList<PadLayout>& sets, int selected,
                       int editIndex) {
  if (!list) return;
  list->SetTitleText(title);
  list->rowDesignCode = 0x2020100000000100ULL | kListSingleChoiceBit;
  list->ClearItems();
  for (const pads::SetListRow& row : pads::CustomSetRows(sets, selected, editIndex)) {
    list->AddRow(row.text, row.value);
    list->colours.last() = Qt::white;
    list->checked.last() = row.checked;
  }
}

void UpdateCustomSetListButtons(DialogList* list, int setCount) {
  if (!list) return;
  int row = -1;
  for (int r = int(list->checked.size()) - 1; r >= 0 && row < 0; --r)
    if (list->checked[r]) row = r;
  const pads::SetListButtons b =
      pads::SetListButtonStates(row >= 0 ? list->values.value(row).toInt() : -1, row >= 0, setCount);
  list->SetButtonEnabled(1, b.edit);
  list->SetButtonEnabled(2, b.apply);
  // The header's Add button reports the index after the bottom buttons.
  list->SetButtonEnabled(int(list->buttonTexts.size()), b.add);
}

DialogModeList::DialogModeList(QWidget* parent) : DialogList(parent) {
  setObjectName(QStringLiteral("dialog74"));
  rowDesignCode = kSingleChoiceRow;
  SetTitleText(QStringLiteral("Mode"));
  SetButtonTexts({QStringLiteral("Close"), QStringLiteral("Add")});
  pageTabTexts = {QStringLiteral("Microscope"), QStringLiteral("Tablet")};
  pageCount = 2;
  resize(int(600 * DialogScale()), height());
}

void DialogModeList::RowTap(int row) {
  DialogList::RowTap(row);
  // A tap on a row chooses it at once: the list does not wait for an OK. (Not
  // through selectChanged: an owner preparing the shared list drops its receivers.)
  ChooseRow(row);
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

DialogXYZList::DialogXYZList(QWidget* parent) : DialogModeList(parent) {
  setObjectName(QStringLiteral("dialog1011"));
  SetTitleText(QStringLiteral("Memory / Recall X, Y, Z"));
  SetButtonTexts({QStringLiteral("Close"), QStringLiteral("Memory"), QStringLiteral("Delete all")});
}

QString DialogXYZList::AxesText(const QString& rowText) {
  const QStringList f = rowText.split(QLatin1Char('\t'), Qt::KeepEmptyParts);
  if (f.size() < 7) return {};
  const bool x = f[1].trimmed().toInt() != 0, y = f[3].trimmed().toInt() != 0, z = f[5].trimmed().toInt() != 0;
  if (x && y && z) return QStringLiteral("XYZ");
  if (x && y) return QStringLiteral("XY");
  if (z) return QStringLiteral("Z");
  return {};
}

void DialogXYZList::Layout(int tab) {
  // Rows are position rows (custom kind 17): name and three columns.
  rowDesignCode = kPositionRow;
  DialogModeList::Layout(tab);
  for (int r = 0; r < RowCount(); ++r) {
    if (auto* row = FindDesign<DesignCustom>(design, QStringLiteral("ListItem%1").arg(r))) {
      const QRect g = row->geometry();
      row->SetCustomKind(17);
      row->setGeometry(g);
      row->textColor = Qt::white;
      // An empty slot can still be chosen; only its axes button is off.
      row->setEnabled(true);
      row->update();
    }
    if (auto* edit = FindDesign<DesignButton>(design, QStringLiteral("EditButton%1").arg(r))) {
      const QString axes = AxesText(texts.value(r));
      edit->setText(axes);
      edit->setEnabled(!IsRowDisabled(r) && !axes.isEmpty());
    }
  }
}

DialogCheckList::DialogCheckList(QWidget* parent) : DialogList(parent) {
  setObjectName(QStringLiteral("dialog114"));
  rowDesignCode = kSingleChoiceRow;
  SetTitleText(QStringLiteral("Check Mode"));
  SetButtonTexts({QStringLiteral("Close"), QStringLiteral("Start")});
  subButtonMask = kSubSetting;
}
