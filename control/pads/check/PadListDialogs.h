#pragma once
// The check-mode list of the pads (the observation-mode list is the main
// window's shared one, DialogModeList) and the filling of the custom-set
// list; the page fills and answers them.
#include "DialogList.h"
#include "DialogModeList.h"
#include "PadLayouts.h"

// Check-mode list (code 114): "Close" (0), "Start" (1); single choice.
class DialogCheckList : public DialogList {
  Q_OBJECT
 public:
  explicit DialogCheckList(QWidget* parent = nullptr);
};

// The custom-set list (code 104, a DialogDisplayList with "Close", "Edit",
// "Apply" and its Add button): "1. All", then "n. name" per set, the selected
// one marked, the edited one (or else the selected one) checked.
void FillCustomSetList(DialogList* list, const QString& title, const QList<PadLayout>& sets, int selected,
                       int editIndex);
// Edit for a chosen set, Apply for any chosen row, Add below twenty sets.
void UpdateCustomSetListButtons(DialogList* list, int setCount);

// The value of the highest checked row, -1 when none.
int LastCheckedValue(const ListModel& list);
