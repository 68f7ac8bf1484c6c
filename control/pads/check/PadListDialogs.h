#pragma once
// The two list dialogs of the pads: the observation-mode list (a
// "Microscope" tab with the body's eight modes and a "Tablet" tab with the
// program's own modes, each row with an "Edit" button) and the check-mode
// list. Both are the toolkit's list dialog; the page fills and answers them.
#include "DialogList.h"
#include "PadLayouts.h"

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

 protected:
  void RowTap(int row) override;
};

// The stored stage positions (code 1011): a "Microscope" tab with the four
// positions the body keeps and a "Tablet" tab with the program's own list.
// "Close" (0), "Memory" (1), "Delete all" (2); a row chosen reports 1002,
// its axes button ("XYZ", "XY", "Z") 1003. Row texts are tab-separated: the
// row name, then for X, Y and Z a flag (non-zero: set) and the value.
class DialogXYZList : public DialogModeList {
  Q_OBJECT
 public:
  explicit DialogXYZList(QWidget* parent = nullptr);
  void Layout(int tab) override;
  // The axes a row text names: "XYZ", "XY", "Z" or empty.
  static QString AxesText(const QString& rowText);
};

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
