#pragma once
// The home pad (form 0): two title bars, the picture of the microscope and a
// horizontally scrolling grid of pad buttons. Geometry, placement and
// snapping come from HomeLayout; the picture from MicroscopePicture.
#include <QList>
#include <QPoint>

#include "FormRemoconBase.h"

class InertiaScroll;
class QScrollArea;
class QTimeLine;
class QWidget;

// Creates the two title bars of a pad (Home, XYZ, Assist Guide, Exit, the
// settings and tool squares, "Locked"; Check, Mode, Display); the language
// tools only with `languageTools`. The elements pad shares them.
void CreatePadTitleBars(DesignManage& manage, QWidget* page, bool languageTools);
// Places a page's first title bar (page buttons from the left, tool squares
// and the "Locked" badge from the right) for the page width; returns its
// height. The home pad, the elements pad and the stage page share it.
int LayoutPadTitleBar1(const DesignManage& manage, int width);
// Places the Check, Mode and Display buttons of a pad's second title bar (the
// elements pad shares it).
void LayoutPadTitleBar2(const DesignManage& manage);

class FormRemocon : public FormRemoconBase {
  Q_OBJECT

 public:
  explicit FormRemocon(QWidget* parent = nullptr);
  ~FormRemocon() override;

  // Index of the chosen custom set, -1 "All" (the stored layout).
  int selectedSet = -1;

  void Refresh(bool endCheckMode);
  void UpdateTitleButtons(uint64_t accessoryMask);
  // The title buttons that switch to a form look disabled while it is not built.
  void UpdateFormButtons();
  void UpdateMicroscopePicture();
  void UpdateCameraLabel(bool cameraOpen);
  void UpdateMicroscopeLabel();
  void UpdateDisplayLabel();
  void RefreshItem(int code);
  void CloseSubDialogs();
  void Relayout();
  void LayoutTitleBar2();
  void RebuildButtons() override;
  void OnPageShown() override;
  bool IsCheckModeSet() const override { return checkMode.mode != -1; }
  void AdjustLayoutForMode() override;
  void UpdateButton(int code) override;
  QStringList CheckModeAdvice(int code) const override;
  int SnapScrollPosition(int value) const;
  void MessageBoxAnswered(int code) override;
  // A finished long press at a screen point: the first visible pad button
  // under it (codes in ascending order) shows its unit on the picture; the
  // unit is not operated. Returns the code, or -1.
  int LongPressAt(const QPoint& globalPos);
  // Asks whether to delete custom set `index` (the long press on its row).
  void AskDeleteSet(int index);

  QScrollArea* ButtonScrollArea() const { return scroll_; }
  InertiaScroll* Inertia() const { return inertia_; }

 public slots:
  void buttonClicked(int code) override;
  void buttonFocused(int code);
  void showAccDialog(int code) { ShowSubDialog(true, code); }
  void effectScroll(int frame);
  void scrollInertia(int frame);
  // The custom-set list's buttons (1 Edit, 2 Apply, 3 Add, 0 Close) with the
  // value of the selected row (-1 "All").
  void listDialogClicked(int index, int value);
  void listDialogSelectChanged(int index);
  void listDialogTapAndHold(int index);
  void onChangeErrorAcc(uint mask) override;

 protected:
  void ShowSubDialog(bool open, int code) override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QList<int>& CurrentLayout();
  void OpenCustomSetList();
  QWidget* area_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QTimeLine* snap_ = nullptr;
  InertiaScroll* inertia_ = nullptr;
  QPoint pressPos_;
  bool dragging_ = false;
  int scrollStart_ = 0;
  int scrollTarget_ = 0;
};
