#include "PadListDialogs.h"

#include <QScrollArea>

#include "DesignCustom.h"
#include "DialogEnv.h"

namespace {
constexpr quint64 kSingleChoiceRow = 0x2020100000000100ULL | kListSingleChoiceBit;
}  // namespace

int LastCheckedValue(const ListModel& list) {
  for (int r = int(list.checked.size()) - 1; r >= 0; --r)
    if (list.checked.at(r)) return list.values.value(r).isValid() ? list.values.value(r).toInt() : -1;
  return -1;
}

DialogCheckList::DialogCheckList(QWidget* parent) : DialogList(parent) {
  setObjectName(QStringLiteral("dialog114"));
  rowDesignCode = kSingleChoiceRow;
  SetTitleText(QStringLiteral("Check Mode"));
  SetButtonTexts({QStringLiteral("Close"), QStringLiteral("Start")});
  subButtonMask = kSubSetting;
}
