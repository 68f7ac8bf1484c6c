#pragma once
// The two pages that arrange a pad's buttons: Home-Custom (form 1) for the
// home pad's grid of rows and columns, scrolling sideways, and XYZ-Custom
// (form 1001) for the stage page's two-column button area, scrolling up and
// down. The main window enters them with the set to edit and stores what
// they save.
#include "FormCustomizeBase.h"

class FormCustomize : public FormCustomizeBase {
  Q_OBJECT
 public:
  explicit FormCustomize(QWidget* parent = nullptr);
  void Enter(int fromFormId) override;
  void Relayout() override;

 protected:
  QString SaveDialogTitle() const override { return QStringLiteral("Save Display (Home)"); }
  QString CurrentSetName() const override;
  void DeleteModeChanged() override;
  void BuildDestGrid() override;
  int DestPitch() const override;
  bool DestVertical() const override { return false; }
  bool LeaveRequested() override;

 private:
  int builtColumns_ = 0;
  int builtRows_ = 0;
};

class FormXyzCustomize : public FormCustomizeBase {
  Q_OBJECT
 public:
  explicit FormXyzCustomize(QWidget* parent = nullptr);
  void Enter(int fromFormId) override;
  void Relayout() override;
  int destMargin = 0;
  int destGap = 0;

 protected:
  QString SaveDialogTitle() const override;
  QString CurrentSetName() const override;
  void DeleteModeChanged() override;
  void BuildDestGrid() override;
  int DestPitch() const override;
  bool DestVertical() const override { return true; }
  bool LeaveRequested() override;
};
