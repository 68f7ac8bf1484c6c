#pragma once
// The circular turret popup of the tablet screens: the positions stand
// around a circle with the current one at the top; a choice turns the circle
// of numbers until the chosen one is at the top while the request goes to
// the body. The light path keeps its positions in place and points at the
// current one.
#include <QPoint>
#include <QSize>
#include <QTimeLine>

#include "DialogTurretBase.h"

class DialogTurret : public DialogTurretBase {
  Q_OBJECT
 public:
  explicit DialogTurret(QWidget* parent = nullptr);
  ~DialogTurret() override;

  double stepAngle = 60.0;
  double rotateAngle = 0.0;
  QPoint circleCentre;
  QPoint topCentre;
  QSize effectHalfSize;
  QPoint effectStart[8];
  QTimeLine timeline;
  int stepDuration = 400;
  bool rotating = true;
  int refreshState = 0;
  bool linkCommandPending = false;
  int fittedHeight = 0;
  int topShrink = 0;

  void Layout(int code) override;
  void SetPositionCount(int count) override;
  void UpdatePositions() override;
  void SetChoiceEnabled(bool enabled) override;
  void RotatePosition(int button) override;
  int PositionToButton(int position) const override;
  int ButtonToPosition(int button) const override;

 public slots:
  void effectRotate(int frame);

 private:
  void PostRotateProcess();
  void FinishTurn();
};
