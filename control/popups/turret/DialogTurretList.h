#pragma once
// The turret popup of the phone screen: one row per position in a scrolling
// list, the current one checked; a tap sends the new position at once.
#include "DialogTurretBase.h"

class DialogTurretList : public DialogTurretBase {
  Q_OBJECT
 public:
  explicit DialogTurretList(QWidget* parent = nullptr);
  ~DialogTurretList() override;

  void Layout(int code) override;
  void UpdatePositions() override;
  void UpdateCurrentMark() override;
  void PrepareShow() override;
  void RotatePosition(int button) override;
};
