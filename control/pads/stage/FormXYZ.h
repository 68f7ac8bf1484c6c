#pragma once
// The stage page (form 1000): the XY track pad over the camera field, the Z
// gauge beside the map, an information panel (positions, limits, alerts,
// swipe steps) and the title bars back to the other pages. The gestures of
// the pad go to StageMoves, which builds and sends the moves.
#include <QPoint>

#include "FormRemoconBase.h"
#include "StageMoves.h"

class FrameTrackPad;
class FrameZIndicator;
class CustomPushButton;
class QMenu;
class QMouseEvent;
class QScrollArea;
class QWheelEvent;

class FormXYZ : public FormRemoconBase {
  Q_OBJECT

 public:
  explicit FormXYZ(QWidget* parent = nullptr);
  ~FormXYZ() override;

  static constexpr int kSections = 8;  // info sections 1024..1031
  bool bSectionOpen[kSections] = {true, true, true, true, true, true, true, true};
  int iFromForm = -1;
  // Side panel: 0 hidden, 1 information (the button and camera areas are not built).
  int DisplayMode() const;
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
  void UpdateViewLayout();
  void CheckMoveRetry() { moves.CheckMoveRetry(); }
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

  // ---- the camera (FormXYZCamera.cpp) ----
  // A camera picture for the track pad (null: none); also a capture's frame.
  void SetCameraImage(const QPixmap* picture);
  // The crop text on the region-of-interest button; an open crop dialog
  // takes the current rectangle.
  void UpdateCameraAreaButton();
  // An open crop dialog hears of a Bertrand lens change.
  void RefreshCameraDialog();

  FrameTrackPad* TrackPad() const { return pad_; }
  QScrollArea* InfoScrollArea() const { return infoScroll_; }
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

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayoutTitleBar2();
  void SetViewMode(int mode);
  void Wheel(QWheelEvent* event, const QPoint& pagePoint);
  QRect FreeRect() const;
  FrameTrackPad* pad_ = nullptr;
  FrameZIndicator* gauge_ = nullptr;
  QScrollArea* infoScroll_ = nullptr;
  QMenu* mnuDisplay_ = nullptr;
  QWidget* infoArea_ = nullptr;
};
