/*
 * Turns presses on a lamp scale into a level, shows it while the finger moves and sends it when
 * the finger is lifted. The base class holds the range, the level and the press state, while the
 * dial and the bar add their own geometry, mouse handling and painting. Layout has to run first,
 * because it sets the range from which labels, ticks and values are worked out. A release clears
 * pressState before SendValue, since the answer to a sending reloads the body's level only when no
 * press is under way.
 */
#include "DialogLight.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "DialogEnv.h"
#include "Ka7UsageBits.h"
#include "MaskBit.h"
#include "QmcRecords.h"
#include "SendOutcome.h"

namespace {
}  // namespace

DialogLightBase::DialogLightBase(QWidget* parent) : DialogBase(parent) {}

DialogLightBase::~DialogLightBase() = default;

popups::LightRange DialogLightBase::Range() const {
  popups::LightRange r;
  r.minimum = minimum;
  r.maximum = maximum;
  r.majorSteps = majorSteps;
  r.minorSteps = minorSteps;
  return r;
}

void DialogLightBase::Layout(int code) {
  itemCode = code;
  // Only item 18 takes its limits from the lamp; other codes keep the member defaults, and
  // SendValue ignores them. Four major steps of 25 minor ones give 100 intervals over the scale.
  // The subclasses build their labels after this call, so the range is ready by then.
  if (code == 18) {
    const popups::LightRange r = popups::DiaLampRange();
    minimum = r.minimum;
    maximum = r.maximum;
    majorSteps = 4;
    minorSteps = 25;
  }
  DialogBase::Layout(0);
}

// Throws away a level that was only dragged and shows the one in the shared record. The value is
// not clamped here; the painting limits it to the maximum.
void DialogLightBase::LoadValue() {
  value = g_sData.iDIALampPos;
  ShowValue();
}

// The label is looked up by name and may be missing, for instance before a subclass has laid it
// out. The scale is repainted either way.
void DialogLightBase::ShowValue() {
  if (DesignBase* label = design.find(QStringLiteral("value"))) label->setText(QString::number(value));
  update();
}

void DialogLightBase::SendValue() {
  if (itemCode != 18) return;
  // The request is worked out once beforehand just to learn whether level and switch would change.
  // Listeners are told before anything is sent, while the shared record still holds the old state
  // they may want to keep. An empty mask gives no signal.
  const uint64_t mask = popups::LampRequest(value, Range()).uiDataUsageMask;
  if (mask != 0)
    emit userChangesLamp((mask & ka7::Bit(KA7_DATA_BIT_DIALAMP_POS)) != 0,
                         (mask & ka7::Bit(KA7_DATA_BIT_DIALAMP_SWITCH)) != 0);
  // A level the body did not take (refused while it works, locked, lost)
  // does not stay on the scale: it shows what the body holds again.
  popups::SendLampValue(value, Range(), this, [this](const SendEnd& end) {
    // A drag begun while the answer was still on its way keeps its value; the reload is left out
    // as long as pressState is not -1.
    if (!end.Taken() && pressState == -1) LoadValue();
  });
}

// More than a query: if the popup is held during a press, the press is dropped and the body's
// level shown again. The mouse handlers therefore call it before they look at pressState, so a
// release after that finds -1 and sends nothing.
bool DialogLightBase::TakesPresses() {
  if (!Held()) return true;
  if (pressState != -1) {
    pressState = -1;
    LoadValue();
  }
  return false;
}

// ---------------------------------------------------------------------------

DialogLight::DialogLight(QWidget* parent) : DialogLightBase(parent) {}

DialogLight::~DialogLight() = default;

void DialogLight::Layout(int code) {
  DialogLightBase::Layout(code);
  const double s = DialogScale();
  dialCentre = QRectF(rect()).center();
  dialDiameter = g_iScreenType == 0 ? Scaled(370, s) : Scaled(288, s);
  const int gap = g_iScreenType == 0 ? Scaled(4, s) : Scaled(2, s);
  const int d = dialDiameter;
  if (DesignBase* v = design.Create(this, kPlainLabel, QStringLiteral("value"), nullptr)) {
    // The label is as wide as the dial and half as high, centred on it. A diameter of 370 gives
    // 370 x 185, starting 185 left of and 92 above the centre.
    v->setGeometry(int(dialCentre.x()) - d / 2, int(dialCentre.y()) - d / 4, d, d / 2);
    v->fontPixelSize = 100;
    v->textColor = Qt::white;
    v->textRect = QRect(0, 0, d, d / 2);
  }
  // The twelve o'clock spot for a label's centre: outside the rim by the gap plus 14, half the
  // label's height.
  const QPointF reference(dialCentre.x(), dialCentre.y() - d / 2 - gap - 14);
  const popups::LightRange r = Range();
  for (int i = 0; i <= majorSteps; ++i) {
    DesignBase* l = design.Create(this, kPlainLabel, QStringLiteral("label%1").arg(i), nullptr);
    if (!l) continue;
    // The steps of a QTransform act on a point in reverse order: to the origin, turned, and back.
    // With four major steps the angles are -135, -67.5, 0, 67.5 and 135 degrees. Only the centre
    // is turned, so the numbers stay upright.
    QTransform t;
    t.translate(dialCentre.x(), dialCentre.y());
    t.rotate(double(i) * 270.0 / majorSteps - 135.0);
    t.translate(-dialCentre.x(), -dialCentre.y());
    const QPointF at = t.map(reference);
    l->setGeometry(int(at.x()) - 24, int(at.y()) - 14, 48, 28);
    l->fontPixelSize = 24;
    l->textColor = Qt::white;
    l->textRect = QRect(0, 0, 48, 28);
    l->setText(QString::number(popups::TickValue(i, r)));
  }
}

void DialogLight::mousePressEvent(QMouseEvent* event) {
  DialogLightBase::mousePressEvent(event);
  if (!TakesPresses()) return;
  const QPoint p = event->position().toPoint();
  // Tick labels are tried before the dial, as a label inside the content area would otherwise
  // start a drag. The level does not change yet: the release takes the tick's value, even if the
  // finger has left the label by then.
  for (int i = 0; i <= majorSteps; ++i) {
    DesignBase* l = design.find(QStringLiteral("label%1").arg(i));
    if (l && l->geometry().contains(p)) {
      pressState = i;
      return;
    }
  }
  if (contentRect.contains(p)) {
    pressState = 999;
    value = popups::DialValue(dialCentre, event->position(), Range());
    ShowValue();
  }
}

void DialogLight::mouseMoveEvent(QMouseEvent* event) {
  DialogLightBase::mouseMoveEvent(event);
  if (!TakesPresses() || pressState != 999) return;
  value = popups::DialValue(dialCentre, event->position(), Range());
  ShowValue();
}

void DialogLight::mouseReleaseEvent(QMouseEvent* event) {
  DialogLightBase::mouseReleaseEvent(event);
  // A drag keeps the value of its last move, whereas a pressed label is turned into its tick value
  // only here. The press state is cleared before sending so that a refusal can bring back the
  // body's level.
  if (!TakesPresses() || pressState == -1) return;
  if (pressState != 999) value = popups::TickValue(pressState, Range());
  ShowValue();
  pressState = -1;
  SendValue();
}

void DialogLight::paintEvent(QPaintEvent* event) {
  DialogLightBase::paintEvent(event);
  if (dialDiameter <= 0 || maximum <= minimum) return;
  const double s = DialogScale();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Greyed while held, as its labels are.
  if (Held()) p.setOpacity(0.3);
  const double d = dialDiameter;
  const QPointF c = dialCentre;
  // Draws count + 1 lines from just inside the rim towards the centre. Saving and restoring the
  // painter keeps each turn from adding to the one before.
  auto ticks = [&](int count, int length, const QPen& pen) {
    p.setPen(pen);
    for (int i = 0; i <= count; ++i) {
      p.save();
      p.translate(c);
      p.rotate(double(i) * 270.0 / count - 135.0);
      p.drawLine(QPointF(0, -d / 2 + 1), QPointF(0, -d / 2 + 1 + length));
      p.restore();
    }
  };
  // The 100 minor intervals are 2.7 degrees apart and the four major ones 67.5. The major ticks
  // come second, so they cover the minor ones at the same angles.
  ticks(majorSteps * minorSteps, int(18 * s), QPen(QColor(255, 255, 255, 153), std::max(1, int(s))));
  ticks(majorSteps, int(26 * s), QPen(QColor(255, 255, 255, 255), std::max(1, int(3 * s))));
  if (value <= minimum) return;
  // The angle counts from twelve o'clock. At 0 the pie starts at 225 degrees and sweeps 135
  // clockwise, which is 3600 and -2160 in Qt's sixteenths of a degree.
  const double a = popups::DialAngle(std::min(value, maximum), Range());
  const QRectF square(c.x() - d / 2, c.y() - d / 2, d, d);
  QRadialGradient glow(c, d / 2);
  // Limits the glow to a ring at the rim. At scale 1 and a diameter of 370 it starts at 1 - 39 /
  // 185, about 0.79 of the radius; the clamp keeps a small dial's stop within 0 to 1.
  const double inner = std::clamp(1.0 - 39.0 * s / (d / 2), 0.0, 1.0);
  glow.setColorAt(0.0, QColor(0, 0, 0, 0));
  glow.setColorAt(inner, QColor(0, 0, 0, 0));
  glow.setColorAt(1.0, kLevel);
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  // Qt measures counter-clockwise from three o'clock; the dial clockwise from twelve.
  p.drawPie(square, int((90.0 + 135.0) * 16), int(-(a + 135.0) * 16));
}

// ---------------------------------------------------------------------------

DialogLightList::DialogLightList(QWidget* parent) : DialogLightBase(parent) {}

DialogLightList::~DialogLightList() = default;

void DialogLightList::Layout(int code) {
  DialogLightBase::Layout(code);
  const double s = DialogScale();
  barRect = contentRect;
  if (DesignBase* v = design.Create(this, kPlainLabel, QStringLiteral("value"), nullptr)) {
    // The text leaves 26 scaled pixels at the bottom for the ticks. At scale 1 a bar 86 high gives
    // a font size of 60; the size stays between 1 and 100.
    v->fontPixelSize = std::max(1, std::min(100, int((barRect.height() - 26) / s)));
    v->textColor = Qt::white;
    v->setGeometry(barRect.adjusted(0, 0, 0, -int(26 * s)));
    v->textRect = QRect(0, 0, v->width(), v->height());
  }
}

void DialogLightList::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // Unlike the dial, the bar passes to the base class only the events it does not use itself.
  if (!contentRect.contains(p) || !TakesPresses()) {
    DialogLightBase::mousePressEvent(event);
    return;
  }
  pressState = 999;
  value = popups::BarValue(barRect, p.x(), Range());
  ShowValue();
}

void DialogLightList::mouseMoveEvent(QMouseEvent* event) {
  if (!TakesPresses() || pressState != 999) {
    DialogLightBase::mouseMoveEvent(event);
    return;
  }
  value = popups::BarValue(barRect, event->position().toPoint().x(), Range());
  ShowValue();
}

void DialogLightList::mouseReleaseEvent(QMouseEvent* event) {
  if (!TakesPresses() || pressState != 999) {
    DialogLightBase::mouseReleaseEvent(event);
    return;
  }
  // Worked out again from the point of release, so the level sent is the one under the finger when
  // it lifts, not that of the last move.
  value = popups::BarValue(barRect, event->position().toPoint().x(), Range());
  ShowValue();
  pressState = -1;
  SendValue();
}

void DialogLightList::paintEvent(QPaintEvent* event) {
  DialogLightBase::paintEvent(event);
  if (barRect.isEmpty() || maximum <= minimum) return;
  const double s = DialogScale();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (Held()) p.setOpacity(0.3);
  const int n = majorSteps * minorSteps;
  const int left = barRect.left(), width = barRect.width(), bottom = barRect.top() + barRect.height() - 1;
  p.setPen(QPen(QColor(255, 255, 255, 153), std::max(1, int(s))));
  for (int i = 0; i <= n; ++i) {
    // Multiplying before dividing keeps rounding from adding up: with a width of 410 and 100
    // intervals, tick 1 stands at 4 and tick 50 at 205.
    const int x = left + width * i / n;
    p.drawLine(x, bottom - int(18 * s), x, bottom);
  }
  p.setPen(QPen(QColor(255, 255, 255, 255), std::max(1, int(3 * s))));
  for (int i = 0; i <= majorSteps; ++i) {
    const int x = left + width * i / majorSteps;
    p.drawLine(x, bottom - int(26 * s), x, bottom);
  }
  if (value <= minimum) return;
  // A width of 400, a range of 0 to 100 and a level of 25 fill 100 pixels. The earlier check that
  // maximum exceeds minimum keeps the divisor above zero.
  const int filled = width * (std::min(value, maximum) - minimum) / (maximum - minimum);
  // The colour fades out 30 scaled pixels above the bottom and stays transparent beyond, so the
  // full-height rectangle shows only a glow along the lower edge.
  QLinearGradient glow(QPointF(left, bottom), QPointF(left, bottom - int(30 * s)));
  glow.setColorAt(0.0, kLevel);
  glow.setColorAt(1.0, QColor(0, 0, 0, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawRect(QRect(left, barRect.top(), filled, barRect.height()));
}
