#pragma once
#include <functional>
// The crop dialog: the live picture with the crop rectangle over it, three
// crop sizes, the rectangle dragged over the picture, and, as the owner and
// the test switches ask, a one-shot white balance, an exposure slider with
// its automatic switch, and direct camera buttons. Its owner reads the
// rectangle when "OK" is pressed. The assist-camera form, the main window
// (for the settings form and the stage page) and the guide each have one.
#include <QPixmap>
#include <QPoint>
#include <QRect>

#include "DialogBase.h"

class DialogCrop : public DialogBase {
  Q_OBJECT

 public:
  explicit DialogCrop(QWidget* parent = nullptr);
  ~DialogCrop() override;

  // Camera pixels, inclusive edges; empty: no crop ("OFF").
  QRect cropRect;
  int cropIndex = 0;
  bool bertrand = false;
  bool whiteBalance = false;
  // Texts from the guide's language (the guide's own dialog sets it).
  bool guideLanguage = false;
  QPixmap picture;
  double displayScale = 0.0;
  QRect pictureArea;
  QRect exposureArea;
  QRect cropOnScreen;
  bool cropDrag = false;
  QPoint cropDragOrigin;
  bool autoExposure = false;
  float exposureTime = 30.0f;
  float cameraMin = 30.0f;
  float cameraMax = 100000.0f;
  float sliderValue = 30.0f;
  float usableMin = 30.0f;
  float usableMax = 100000.0f;
  bool exposureDrag = false;
  QPoint exposureDragOrigin;
  bool bertrandMessage = false;

  void matchCropIndex();
  void refreshCrop();
  void setImage(const QPixmap& pixmap);
  void UpdateBertrandLens();
  // The chosen rectangle sent as a dedicated-data change to the body's first
  // crop, or its second with the Bertrand lens in; the program takes it (and
  // sizes the camera's picture again) once the body has answered it.
  // `taken` runs then too (a caller's own view of the crop).
  void StoreChoice(std::function<void()> taken = {}) const;
  void Layout(int code) override;
  // The dialog's size for the screen type and the test switches.
  static QSize DialogSize();

 public slots:
  void SetSelectedList(int index);
  void buttonClicked(int code);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void GetExposureData();
  void SetSliderFrom(const QPoint& point);
  void DrawExposureSlider(QPainter& p);
  int SliderInset() const;
};
