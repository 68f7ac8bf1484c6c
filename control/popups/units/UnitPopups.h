#pragma once
// The popups of the units that are not turrets: a Mosa main branch (items 25
// and 26), the LED illuminator (72), the epi LED (22) and the fibre light
// source (24). They act at once: a press becomes a data change or a step
// command; offline or on the manual body the mirror is written instead. Their
// rules live in UnitPopupRules; these classes draw, take presses and forward.
#include <QImage>
#include <QPoint>
#include <QSize>

#include "DialogBase.h"
#include "UnitPopupRules.h"

class DesignCustom;

class DialogMosa : public DialogBase {
  Q_OBJECT
 public:
  explicit DialogMosa(QWidget* parent = nullptr);
  ~DialogMosa() override;

  int itemCode = 0;
  int imageIndex = 1;
  bool drivable = true;
  bool subBranchPresent = true;
  bool mirrored = false;
  QPoint imageOrigin;
  QSize margin;
  // The branch pictures as painted, decoded at the first paint.
  QImage images[3];
  QImage Picture(int index);
  QSize PictureSize() const { return pictureSize_; }

  void Layout(int code) override;
  void SetDrivable(bool on) { drivable = on; }
  void SetSubBranchPresent(bool on) { subBranchPresent = on; }
  void SetMirrored(bool on) { mirrored = on; }
  // Places and labels the buttons when `relayout`; then shows the branch's state.
  void Refresh(bool relayout);
  int Branch() const { return popups::BranchOfItem(itemCode); }

 public slots:
  void buttonClicked(int code);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize pictureTarget_;
  QSize pictureSize_;
  QRect area_;
};

class DialogBrisa : public DialogScroll {
  Q_OBJECT
 public:
  explicit DialogBrisa(QWidget* parent = nullptr);
  ~DialogBrisa() override;

  int dragChannel = -1;
  popups::IgnoreWindow ignore;
  popups::BrisaLinks links;

  void Layout(int code) override;
  // Every row from the mirrors.
  void UpdateData();
  // Sends (online) or writes (offline, manual body) a change of bit 42 or 43
  // for channel 0..3.
  void SendChannelChange(int bit, int channel, int value);
  // Level 0..100 under a global x on the dragged bar; -1 without a drag.
  int LevelFromX(int x) const;
  void ShowChannelLevel(int channel, int level);
  void SetCheckImage(int channel, bool on);
  static bool AsyncMode();

 public slots:
  // 1..4 ON, 5..8 down, 9..12 up, 13..16 the check box of channel 1..4.
  void buttonClicked(int code);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  DesignCustom* Bar(int channel) const;
  QRect BarOnScreen(int channel) const;
  void ShowLinkedLevels(int channel, int level);
};

class DialogEpiLed : public DialogScroll {
  Q_OBJECT
 public:
  explicit DialogEpiLed(QWidget* parent = nullptr);
  ~DialogEpiLed() override;

  // Set by the opener while the body re-reads the channels: every button is off.
  bool reloading = false;

  void Layout(int code) override;
  // All rows, or only the selected channel's.
  void UpdateData(bool all);

 public slots:
  // 1..4 ON, 5..8 down, 9..12 up.
  void buttonClicked(int code);

 signals:
  // The user changes a channel's switch (step false) or step here, told
  // before the change goes: Cancel undoes only these, not a change made
  // meanwhile at the body's panel or by another host.
  void userChangesChannel(int channel, bool step);

 protected:
  void showEvent(QShowEvent* event) override;
};

class DialogFervolux : public DialogScroll {
  Q_OBJECT
 public:
  explicit DialogFervolux(QWidget* parent = nullptr);
  ~DialogFervolux() override;

  void Layout(int code) override;
  void UpdateData();

 public slots:
  // 1: position number down (less attenuation), 2: up (more attenuation).
  void buttonClicked(int code);
};
