#pragma once
// The body picture: three line drawings of the body with its knobs and keys,
// which act as the real ones do while the mouse button is held on them.
#include <QTimer>
#include <QWidget>

#include "SimBodyRules.h"

namespace ka7::simwin {

class SimBodyWindow : public QWidget {
  Q_OBJECT
 public:
  SimBodyWindow(sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main, QWidget* owner);
  // The area under a point of the window, 0 when none.
  int HitTest(QPoint p) const;
  QRect AreaRect(const BodyArea& a) const;
  void setHover(int id) { hover_ = id; update(); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void Act(bool first);
  void Stop();
  CBodyControls rules_;
  QTimer repeat_;
  int hover_ = 0;
  bool pressed_ = false;
};

}  // namespace ka7::simwin
