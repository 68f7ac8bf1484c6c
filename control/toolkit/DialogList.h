#pragma once
// The popup list: a column of skinned row buttons built from the per-row
// lists of ListModel, single- or multi-choice by the row design code, with
// optional page tabs, program-function marks, sub buttons and long presses.
#include "DialogBase.h"
#include "ListRules.h"

class DialogList : public DialogScroll, public ListModel {
  Q_OBJECT
 public:
  explicit DialogList(QWidget* parent = nullptr);

  void SetItem(int row, const QString& text, const QVariant& value, const QColor& colour);
  void CreatePageTabs();
  void ItemRects(QRect& imageRect, QRect& textRect, int mode) const;
  void CreateItem(int row, const QRect& imageRect, const QRect& textRect, int& y, int& firstChecked);
  void SetContentHeight(int height, int scrollValue, int fallbackValue);

  void Layout(int scrollValue) override;
  void Clear() override;
  void SetButtonEnabled(int index, bool enabled) override;

  // A finished long press at a screen point (the tap-and-hold gesture ends here).
  void LongPressAt(const QPoint& globalPos);
  int RowTopOffset() const { return topOffset_; }

 signals:
  void TapAndHoldPopupButton(int index);
  void pageChanged(int iPage);
  void selectChanged(int iSelected);
  void subButtonClicked(int index, int type);

 public slots:
  void SetSelectedList(int index);
  void SetSelectedPage();
  void SubButtonClicked(int index);

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // A tap on a row (subclasses that act on the choice at once add to it).
  virtual void RowTap(int row);
  // Rows are laid from this y in the content widget (DialogDisplayList: below its header).
  void LayoutRows(int scrollValue, int firstY);
  int topOffset_ = 0;
};

class DialogDisplayList : public DialogList {
  Q_OBJECT
 public:
  explicit DialogDisplayList(QWidget* parent = nullptr) : DialogList(parent) {}
  void Layout(int scrollValue) override;
};

// A list whose rows take no input: a message shown as rows.
class DialogMessage : public DialogList {
  Q_OBJECT
 public:
  explicit DialogMessage(QWidget* parent = nullptr);
};
