#pragma once
// The elements pad: the home form (0) in place of the home pad when
// SETTING/HOME_TYPE is 1. The whole body on one screen as thirteen status
// panels in three columns, with the pad buttons of the mounted units laid
// over their panels. Taps go through the pad base like the home pad's; the
// geometry is ElementsLayout's.
#include "FormRemoconBase.h"

class FormRemoconElements : public FormRemoconBase {
  Q_OBJECT

 public:
  explicit FormRemoconElements(QWidget* parent = nullptr);
  ~FormRemoconElements() override;

  // Whether the assist camera is open (the camera front end sets it).
  std::function<bool()> isCameraOpen;

  void Refresh(bool endCheckMode);
  void UpdateTitleButtons(uint64_t accessoryMask);
  void Relayout();
  void UpdateElements(uint64_t usageMask);
  void RefreshCameraPanel();
  void RefreshItem(int code);
  void CloseSubDialogs();
  void OpenSubDialog(bool open, int code);
  QRect PanelBodyRectOnPage(int kind) const;
  QRect PanelImageRectOnPage(int kind, int index) const;

  void RebuildButtons() override;
  void UpdateButton(int code) override;
  bool IsCheckModeSet() const override { return checkMode.mode != -1; }
  void OnPageShown() override;

 signals:
  void doEvaluateCheckMode();

 public slots:
  void buttonClicked(int code) override;
  void onChangeErrorAcc(uint mask) override;
  void showAccDialog(int code) { OpenSubDialog(true, code); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void UpdateElementButton(int code);
  void ToggleFocusHolding(bool mirror);
};
