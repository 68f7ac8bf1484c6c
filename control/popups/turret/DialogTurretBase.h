#pragma once
// The common part of the turret popups: the unit served, the position
// buttons a tap turns into a position choice, the marks of the selected
// observation mode, the nosepiece's "Link" check box and the cover shown
// while a dialog is open over the popup.
#include <QList>

#include "DialogBase.h"

class DialogTurretBase : public DialogScroll {
  Q_OBJECT
 public:
  explicit DialogTurretBase(QWidget* parent = nullptr);
  ~DialogTurretBase() override;

  int positionCount = 0;
  int itemCode = 166;
  bool suppressClick = false;
  int openNestedDialog = -1;
  bool choiceEnabled = true;
  int numberOffset = 0;
  QList<int> modePositions;

  void Layout(int code) override;
  virtual void SetPositionCount(int count) { positionCount = count; }
  virtual void UpdatePositions() {}
  virtual void UpdateCurrentMark() {}
  virtual void SetChoiceEnabled(bool enabled);
  virtual void PrepareShow();
  void SetModePositions(const QList<int>& positions) { modePositions = positions; }
  virtual void RotatePosition(int button) { (void)button; }
  virtual int PositionToButton(int position) const { return position; }
  virtual int ButtonToPosition(int button) const { return button; }
  void UpdateLinkCheck();
  // Opens the settings dialog of a position over the popup, or closes it
  // (first only its own list when one is open).
  void ShowOpticsDialog(bool show, int position);
  // A finished long press at a screen point: the settings of the position
  // under it.
  void LongPressAt(const QPoint& globalPos);
  int CurrentPosition() const;

 signals:
  void subDialogOpened(bool bOpened, int code);

 public slots:
  void buttonClicked(int code);
  void onSubDialogOpened(bool bOpened, int code) { openNestedDialog = bOpened ? code : -1; }
  void opticsClicked(int index);

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // The nosepiece's "Link" box and its caption at a place; the Ghost cover.
  void AddLinkCheck(QWidget* parent, const QPoint& at, int fontSize, QAbstractScrollArea* scroll);
  void AddGhost();
};
