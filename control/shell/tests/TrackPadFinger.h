#pragma once
// A finger on the running program's stage page: mouse events on the real
// track pad's surface (strokes, drags and swipes), and the notice the window
// shows.
#include <QPoint>
#include <QString>
#include <QTest>
#include <QWidget>

#include "DialogMsgBox.h"
#include "FrameStage.h"
#include "MainWindow.h"
#include "WaitFor.h"

// A finger on the real track pad: mouse events on its surface.
struct TrackPadFinger {
  FrameTrackPad* pad;
  QWidget* Surface() const { return pad->viewport(); }
  QPoint Centre() const { return Surface()->rect().center(); }
  void Press(QPoint at) const { QTest::mousePress(Surface(), Qt::LeftButton, Qt::NoModifier, at); }
  void Move(QPoint at) const { QTest::mouseMove(Surface(), at); }
  void Release(QPoint at) const { QTest::mouseRelease(Surface(), Qt::LeftButton, Qt::NoModifier, at); }
  // The pad takes a press held past its tap time as the start of a drag.
  bool WaitForTheDrag() const {
    return WaitFor(5000, [&] { return pad->bTracking; });
  }
  // A tap, then a quick swipe `by` from the same point.
  void Swipe(QPoint by) const {
    const QPoint c = Centre();
    Press(c);
    Release(c);
    Press(c);
    Release(c + by);
  }
  // A quick stroke of `dx` pixels from the centre: the finger moves at once
  // and rests before it lifts. False when the pad took no drag.
  bool Stroke(int dx) const {
    const QPoint c = Centre();
    Press(c);
    Move(c + QPoint(dx, 0));
    const bool dragged = WaitForTheDrag();
    Release(c + QPoint(dx, 0));
    return dragged;
  }
};

// The notice the window shows, its lines joined, or an empty text.
inline QString WindowNotice(MainWindow& window) {
  auto* box = window.findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  return box && box->isVisible() ? box->ShownLines().join(QLatin1Char(' ')) : QString();
}
