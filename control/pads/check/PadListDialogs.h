#pragma once
// The check-mode list of the pads (the observation-mode list is the main
// window's shared one, DialogModeList); the page fills and answers it.
#include "DialogList.h"
#include "DialogModeList.h"

// Check-mode list (code 114): "Close" (0), "Start" (1); single choice.
class DialogCheckList : public DialogList {
  Q_OBJECT
 public:
  explicit DialogCheckList(QWidget* parent = nullptr);
};

// The value of the highest checked row, -1 when none.
int LastCheckedValue(const ListModel& list);
