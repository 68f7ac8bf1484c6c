/*
 * Turns touch points into changes of a button's flags and a report of what the widget should do
 * next, and works out the rectangle such points are tested against. Press starts a press and
 * stores its origin, Move may cancel it or track the finger, and Release decides the click; the
 * caller keeps one ButtonTouchState across the three.
 */
#include "DesignCode.h"

#include <algorithm>

using namespace design;

int ButtonTouch::CancelDistance(double scale) { return static_cast<int>(25.0 * scale); }

TouchOutcome ButtonTouch::Press(ButtonTouchState& s, int behaviour, bool enabled, bool inside, QPoint point) {
  TouchOutcome out;
  out.taken = inside;
  s.pressPos = QPoint();
  // Equal flags mean nothing starts or ends: a touch elsewhere with no press, or a second one
  // inside during a press.
  if (!enabled || s.pressed == inside) return out;
  if (inside) {
    if (behaviour == kClickFocus) out.focused = true;
    // A latched button shows no press and gives no click until it is released by its owner.
    if (s.checked && behaviour == kClickLatch) return out;
  }
  s.pressed = inside;
  if (inside) {
    s.down = true;
    s.pressPos = point;
  }
  out.repaint = true;
  return out;
}

TouchOutcome ButtonTouch::Move(ButtonTouchState& s, int behaviour, uint32_t painter, bool enabled, bool inside,
                               QPoint point, double scale) {
  TouchOutcome out;
  out.taken = inside;
  if (!enabled) return out;
  bool repaint = false;
  if (!inside && s.pressed) {
    s.down = false;
    s.pressed = false;
    repaint = true;
  }
  if (inside && s.pressed && (painter & kPaintCover) == 0 && !s.pressPos.isNull()) {
    const int64_t dx = point.x() - s.pressPos.x();
    const int64_t dy = point.y() - s.pressPos.y();
    const int64_t limit = CancelDistance(scale);
    // Squares are compared, so no root is needed: at scale 2 the limit is 50, and a drag of (30,
    // 40) gives 2500 >= 2500 and cancels.
    if (dx * dx + dy * dy >= limit * limit) {
      s.pressPos = QPoint();
      s.down = false;
      s.pressed = false;
      repaint = true;
    }
  }
  if (s.down != inside) {
    if (behaviour == kClickFocus && inside) out.focused = true;
    // A focus button follows the finger even without a press; for the others, a cancelled press is
    // not revived by moving back inside.
    if (behaviour == kClickFocus || s.pressed) {
      s.down = inside;
      out.repaint = true;
      return out;
    }
  }
  out.repaint = repaint;
  return out;
}

TouchOutcome ButtonTouch::Release(ButtonTouchState& s, int behaviour, bool enabled, bool inside,
                                  bool focusAfterClick) {
  TouchOutcome out;
  out.taken = inside;
  if (!enabled || (!s.pressed && !s.down)) return out;
  bool checked = s.checked;
  bool click = false;
  const bool both = s.pressed && s.down;
  switch (behaviour) {
    case kClickPush:
      if (both) click = true, checked = false;
      break;
    case kClickLatch:
    case kClickSelect:
      if (both) click = true, checked = true;
      break;
    case kClickToggle:
      if (both) click = true, checked = !checked;
      break;
    case kClickFocus:
      // Move can set down without a press, so this behaviour clicks on down alone.
      if (s.down) click = true, checked = false;
      break;
    default:
      click = true;
      checked = false;
      break;
  }
  s.down = false;
  s.pressed = false;
  s.checked = checked;
  out.repaint = true;
  out.clicked = click;
  out.focused = click && focusAfterClick;
  return out;
}

QRect HitRectangle(const QRect& widgetGeometry, const ScrollAreaView* scroll) {
  if (!scroll) return widgetGeometry;
  const QRect viewport = scroll->geometry.adjusted(scroll->frameWidth, scroll->frameWidth, -scroll->frameWidth,
                                                   -scroll->frameWidth);
  QRect r = widgetGeometry.translated(viewport.left() - scroll->scrollX, viewport.top() - scroll->scrollY);
  const int left = std::max(r.left(), viewport.left());
  const int top = std::max(r.top(), viewport.top());
  // The floor of left - 1 gives width 0 when nothing is visible: with a viewport of 0..99 and a
  // widget at 120..139, right becomes 119.
  const int right = std::max(std::min(r.right(), viewport.right()), left - 1);
  const int bottom = std::max(std::min(r.bottom(), viewport.bottom()), top - 1);
  return QRect(QPoint(left, top), QPoint(right, bottom));
}
