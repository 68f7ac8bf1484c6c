#pragma once
// The two list dialogs of the pads: the observation-mode list (a
// "Microscope" tab with the body's eight modes and a "Tablet" tab with the
// program's own modes, each row with an "Edit" button) and the check-mode
// list. Both are the toolkit's list dialog; the page fills and answers them.
#include "DialogList.h"

// Mode list (code 74): "Close" (0), "Add" (1); a row chosen reports 1002, its
// "Edit" button 1003, each after checking only that row.
class DialogModeList : public DialogList {
  Q_OBJECT
 public:
  explicit DialogModeList(QWidget* parent = nullptr);
  bool microscopeTabEnabled = true;
  bool tabletTabEnabled = true;
  // Lays the dialog out on tab 1 (Microscope) or 2 (Tablet).
  void Layout(int tab) override;
  void ClearSelection();
  // The row button's tap and the edit button's tap (for tests and shots).
  void ChooseRow(int row);
  void EditRow(int row);
};

// Check-mode list (code 114): "Close" (0), "Start" (1); single choice.
class DialogCheckList : public DialogList {
  Q_OBJECT
 public:
  explicit DialogCheckList(QWidget* parent = nullptr);
};

// The value of the highest checked row, -1 when none.
int LastCheckedValue(const ListModel& list);
