#pragma once
// The lists of stored observation modes (code 74) and of memorised stage
// positions (code 1011): a tab for what the body stores ("Microscope") and
// one for what the program stores ("Tablet"), and rows of their own with an
// edit button each. The opener fills the per-row lists of DialogList, lays
// the dialog out on a tab and answers its signals: pageChanged(1 or 2) on a
// tab change, PressedPopupButton(1002) for a chosen row and (1003) for its
// edit button, TapAndHoldPopupButton(row) for a long press on a row.
#include "DialogList.h"

class QTapAndHoldGesture;

class DialogModeList : public DialogList {
  Q_OBJECT
 public:
  explicit DialogModeList(QWidget* parent = nullptr);

  int currentTab = 1;  // 1 Microscope, 2 Tablet
  bool microscopeTabEnabled = true;
  bool tabletTabEnabled = true;

  void Layout(int tab) override;
  // Creates the rows from the row lists, from `height` down; `height` ends
  // below the last separator.
  virtual void BuildRows(int& height, int rowWidth);
  void ClearSelection();

  // The taps of a row and of its edit button (for tests and pictures).
  void ChooseRow(int row) { SubButtonClicked(row); }
  void EditRow(int row) { SubButtonClicked(RowCount() + row); }

 public slots:
  // 1000 and 1001 the tabs, 0..rows-1 a row, rows..2 rows-1 an edit button.
  void SubButtonClicked(int index);

 protected:
  bool event(QEvent* event) override;
  void OnTapAndHold(QTapAndHoldGesture* gesture);
  // The row and its edit button; the caller names the edit text and enables.
  void MakeRow(int n, int& height, int rowWidth, int kind, bool rowEnabled, const QString& editText, bool editEnabled);
};

class DialogXYZList : public DialogModeList {
  Q_OBJECT
 public:
  explicit DialogXYZList(QWidget* parent = nullptr);
  void BuildRows(int& height, int rowWidth) override;
};
