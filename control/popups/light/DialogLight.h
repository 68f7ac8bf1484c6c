#pragma once
// The dia lamp popup: the level is set by dragging on a 270-degree dial
// (tablets) or a horizontal bar (phone) and sent when the finger is lifted.
#include <QPointF>
#include <QRect>

#include "DialogBase.h"
#include "PopupRules.h"

class DialogLightBase : public DialogBase {
  Q_OBJECT
 public:
  explicit DialogLightBase(QWidget* parent = nullptr);
  ~DialogLightBase() override;

  int itemCode = 166;
  int minimum = 0;
  int maximum = 100;
  int value = 0;
  int pressState = -1;  // -1 none, 999 dragging, 0..majorSteps a tick label pressed
  int majorSteps = 4;
  int minorSteps = 25;

  void Layout(int code) override;
  virtual void LoadValue();
  virtual void ShowValue();
  virtual void SendValue();

 signals:
  // The user is about to change the lamp's level (and its switch with it):
  // what the body holds of them now is what Cancel gives back.
  void userChangesLamp(bool level, bool switchToo);

 protected:
  // A press on the scale counts only while the popup takes taps (not held
  // under another host's lock); one under way when it is held sends nothing.
  bool TakesPresses();
  popups::LightRange Range() const;
  // Draws minor and major ticks and the level band through the subclass.
  static constexpr QColor kLevel = QColor(255, 213, 0);
};

class DialogLight : public DialogLightBase {
  Q_OBJECT
 public:
  explicit DialogLight(QWidget* parent = nullptr);
  ~DialogLight() override;

  QPointF dialCentre;
  int dialDiameter = 0;

  void Layout(int code) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

class DialogLightList : public DialogLightBase {
  Q_OBJECT
 public:
  explicit DialogLightList(QWidget* parent = nullptr);
  ~DialogLightList() override;

  QRect barRect;

  void Layout(int code) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};
