#pragma once
// Presses a skin widget as a finger would: a press and a release at its
// centre, given to the widget whose manager routes touches to its skin
// widgets (a page or a dialog). A disabled or hidden button ignores it, as
// it does on the screen.
#include <QTest>
#include <QWidget>

inline void TapDesign(QWidget* owner, const QWidget* widget) {
  if (!owner || !widget) return;
  QTest::mouseClick(owner, Qt::LeftButton, {}, widget->mapTo(owner, widget->rect().center()));
}
