/*
 * Fills and reads the pads' choice lists, whose rows live in parallel lists of texts, values,
 * colours and ticks. A row index must therefore mean the same row in each of them.
 */
#include "PadListDialogs.h"

#include <QScrollArea>

#include "DesignCustom.h"
#include "DialogEnv.h"
#include "HomeLayout.h"
#include "PadLayouts.h"

namespace {
constexpr quint64 kSingleChoiceRow = 0x2020100000000100ULL | kListSingleChoiceBit;
}  // namespace

// Searches from the end, so the highest tick decides; if that row has no valid value the result is
// -1 and lower ticks are not tried.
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
    // The colour and tick are set through last(), so this must directly follow the AddRow of the
    // same row.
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

DialogCheckList::DialogCheckList(QWidget* parent) : DialogList(parent) {
  setObjectName(QStringLiteral("dialog114"));
  // FillCustomSetList sets the same row design, so both lists look alike only while the two values
  // match.
  rowDesignCode = kSingleChoiceRow;
  SetTitleText(QStringLiteral("Check Mode"));
  SetButtonTexts({QStringLiteral("Close"), QStringLiteral("Start")});
  subButtonMask = kSubSetting;
}
