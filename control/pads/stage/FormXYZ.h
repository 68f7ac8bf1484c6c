#pragma once
// The stage page (form 1000): the XY track pad over the camera field, the Z
// gauge beside the map, a side panel (an information area with positions,
// limits, alerts and swipe steps, or a column of customisable pad buttons),
// the stored positions and soft limits, and the title bars back to the other
// pages. The gestures of the pad go to StageMoves, which builds and sends the
// moves; the lists' rules are in StageLists.
#include <QList>
#include <QPoint>
#include <functional>

#include "FormRemoconBase.h"
#include "StageLists.h"
#include "StageMoves.h"

class FrameTrackPad;
class FrameZIndicator;
class CustomPushButton;
class QMenu;
class QPushButton;
class QMouseEvent;
class InertiaScroll;
class QScrollArea;
class QTimeLine;
class QWheelEvent;

class FormXYZ : public FormRemoconBase {
  Q_OBJECT

 public:
  explicit FormXYZ(QWidget* parent = nullptr);
  ~FormXYZ() override;

  static constexpr int kSections = 8;  // info sections 1024..1031
  // Width of the side panel; the code that closes the page's sub-dialogs.
  static constexpr int kPanelWidth = 224;
  static constexpr int kXyzCloseCode = 1023;
  bool bSectionOpen[kSections] = {true, true, true, true, true, true, true, true};
  int iFromForm = -1;
  // Side panel: 0 hidden, 1 information, 2 the pad buttons, 3 the camera's
  // controls. The stored mode gives way where it has nothing to show: 1
  // without a stage axis, 3 without an open camera show the buttons.
  int DisplayMode() const;
  void ShowDisplayMode();
  QMenu* DisplayMenu() const { return mnuDisplay_; }
  int iGestureState = 0;
  // The side panel's drag: 7 while a finger drags it.
  int iAreaDrag = 0;
  int iScrollStart = 0;
  QPoint ptPress{-1, -1};
  pads::StageMoves moves;

  int FormId() const override { return 1000; }
  void Retranslate(int fromForm);
  void Relayout();
  void UpdateInfoArea();
  void UpdateInfoBody();
  void UpdateIndicators();
  // The XY and Z limit toggles read the soft limits again.
  void RefreshToggles() {
    UpdateButton(1029);
    UpdateButton(1030);
  }
  void UpdateViewLayout();
  void CheckMoveRetry(bool isAck = true) { moves.CheckMoveRetry(isAck); }
  // 0 pad view (the camera field), 1 the map of the travel ranges.
  int ViewMode() const;
  // The lines of an info body (section code 1024..1031), as shown.
  QStringList InfoLines(int code) const;
  bool IsSectionShown(int code) const;

  // Map view: a double tap moves there after the prompt; zoom steps.
  void MoveToMapPoint(const QPoint& point);
  void ZoomPad(double delta);
  void ZoomGauge(double delta);
  void ApplyViewZooms();
  void UpdateButton(int code) override;
  CustomPushButton* Toggle(int code) const;

  // ---- the button area and its custom sets ----
  // The selected custom set of the stage page (-1 "All", the default buttons).
  int selectedSet = -1;
  void RebuildButtons() override;
  void AdjustLayoutForMode() override;
  void UpdateDisplayLabel();
  // Pinch (scale factor, centre in page coordinates) and finished long press
  // (screen point) on the map views.
  void PinchAt(const QPointF& centre, double scaleFactor);
  void HoldAt(const QPoint& globalPos);
  // Snaps a scroll value of the button area to a whole row.
  int SnapButtonScroll(int value) const;
  int ButtonPitch() const;
  // ---- stored positions, soft limits and the page's lists ----
  // The list open in the shared list dialog: 1012 memory kind, 1015 frame
  // rate, 1029 XY limits, 1030 Z limit; -1 none.
  int iOpenList = -1;
  // The memory dialog's page: 1 the program's list, 0 the body's four slots.
  int iMemoryPage = 0;
  int iMemoryIndex = -1;
  pads::BodyMemory bodyMemory;
  // Opens (the lists and dialogs of codes 104, 1011, 1012, 1015, 1029, 1030)
  // or closes (open false) the page's lists; other codes go to the base.
  void OpenSubDialog(bool open, int code);
  void FillMemoryDialog();
  void RefreshMemoryDialog();
  bool MoveToMarkedMemory();
  void ReportLimitResult(int list, int result);
  // Every list closed and the page's selection codes cleared.
  void ResetState();
  void MessageBoxAnswered(int code) override;
  // ---- the camera (FormXYZCamera.cpp) ----
  // A camera picture for the track pad (null: none); also a capture's frame.
  void SetCameraImage(const QPixmap* picture);
  // The crop text on the region-of-interest button; an open crop dialog
  // takes the current rectangle.
  void UpdateCameraAreaButton();
  // An open crop dialog hears of a Bertrand lens change.
  void RefreshCameraDialog();
  // The region-of-interest (crop) dialog is open over the page.
  bool RoiDialogOpen() const;
  // The camera area's texts: titles, the frame rate, the crop.
  void RetranslateCameraArea();
  bool IsCameraOpen() const;
  QScrollArea* CameraScrollArea() const { return cameraScroll_; }

  FrameTrackPad* TrackPad() const { return pad_; }
  QScrollArea* InfoScrollArea() const { return infoScroll_; }
  QScrollArea* ButtonScrollArea() const { return buttonScroll_; }
  InertiaScroll* Inertia() const { return inertia_; }
  FrameZIndicator* Gauge() const { return gauge_; }

 public slots:
  void buttonClicked(int code) override;
  void menuClicked(int code);
  void TrackStartXY();
  void TrackUpdateXY(QPoint ptDiff);
  void TrackEndXY(QPoint ptDiff);
  void TrackEndZ(QPoint ptDiff);
  void PageScrollStartXY(int iDirection, int iTime, int iDistance);
  void DepthScrollStartZ(int iDirection, int iTime, int iDistance);
  void showAccDialog(int code) { OpenSubDialog(true, code); }
  void listDialogClicked(int index);
  void listDialogTapAndHold(int index);
  void listDialogSelectChanged(int index);
  void listDialogMessageBoxResult(int iCode);
  void memoryDialogClicked(int index);
  void memoryDialogTapAndHold(int index);
  void memoryDialogSelectChanged(int index);
  void memoryDialogMessageBoxResult(int iCode);
  void effectScroll(int frame);
  void scrollInertia(int frame);
  void cropDialogClicked(int index);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A finger on an information toggle: the panel's drag starts there too; a
  // drag does not switch the toggle. True when the event is taken.
  bool ToggleDrag(QPushButton* toggle, QMouseEvent* event);

  void ShowSubDialog(bool open, int code) override;

 private:
  void BuildButtonArea();
  void OpenCustomSetList();
  void CustomSetSelectChanged();
  void CustomSetClicked(int index);
  void AskDeleteSet(int index);
  QScrollArea* SideScrollArea() const;
  void EndAreaDrag(int value);
  void CloseLists();
  void TellIfPositionsNotKept();
  bool toldPositionsNotKept_ = false;
  void OpenSharedList(int code);
  void OpenMemoryDialog();
  void LayoutTitleBar2();
  void SetViewMode(int mode);
  void Wheel(QWheelEvent* event, const QPoint& pagePoint);
  QRect FreeRect() const;
  FrameTrackPad* pad_ = nullptr;
  FrameZIndicator* gauge_ = nullptr;
  QScrollArea* infoScroll_ = nullptr;
  QMenu* mnuDisplay_ = nullptr;
  QWidget* infoArea_ = nullptr;
  QScrollArea* buttonScroll_ = nullptr;
  QWidget* buttonArea_ = nullptr;
  QTimeLine* tlScroll_ = nullptr;
  InertiaScroll* inertia_ = nullptr;
  int iScrollTarget = 0;
  // ---- the camera (FormXYZCamera.cpp) ----
  void BuildCameraArea();
  void LayoutCameraArea(const QRect& panel);
  void OpenRoiDialog();
  // Closes the region-of-interest dialog (storing its choice), and starts the
  // camera again in pad view.
  void CloseRoiDialog(bool takeChoice);
  // Started in pad view, stopped in map view, while the page is shown.
  void CameraForView();
  QScrollArea* cameraScroll_ = nullptr;
  QWidget* cameraArea_ = nullptr;
};
