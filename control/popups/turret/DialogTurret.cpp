/*
 * Draws a turret popup with its position buttons around a circle and animates a change of
 * position. SetPositionCount must come before Layout, which creates the buttons, marks and lights
 * that the other methods look up by name. A choice reaches RotatePosition, which sends the request
 * and starts the timeline; effectRotate moves the number labels and FinishTurn ends the turn. The
 * body's update may come before or after that end, and refreshState joins the two: 0 is idle, 1
 * request sent, 2 update arrived during the turn, 3 turn ended and update awaited.
 */
#include "DialogTurret.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTransform>
#include <QtMath>

#include "AppConfig.h"
#include "DialogEnv.h"
#include "DrivingState.h"
#include "MicSendService.h"
#include "ModelLog.h"
#include "ObjectiveQueries.h"
#include "PopupRules.h"

namespace {
constexpr DesignCode kPositionButton = 0x2010080000010002ull;
// Used both as the timeline's update interval and to work out its frame count, so one frame stands
// for one tick.
constexpr int kTickMs = 5;

// Qt applies the last transform added first: the point is moved relative to the centre, turned,
// then moved back. With centre (100, 100), the point (100, 40) turned by 90 degrees lands on (160,
// 100).
QPoint Turned(const QPoint& p, const QPoint& centre, double degrees) {
  QTransform t;
  t.translate(centre.x(), centre.y());
  t.rotate(degrees);  // clockwise on screen
  t.translate(-centre.x(), -centre.y());
  return t.map(QPointF(p)).toPoint();
}
}  // namespace

DialogTurret::DialogTurret(QWidget* parent) : DialogTurretBase(parent) {
  const double s = DialogScale();
  timeline.setDuration(1000);
  timeline.setUpdateInterval(kTickMs);
  timeline.setEasingCurve(QEasingCurve::Linear);
  connect(&timeline, &QTimeLine::frameChanged, this, &DialogTurret::effectRotate);
  int h = g_iScreenType == 0 ? Scaled(671, s) : Scaled(527, s);
  const int w = g_iScreenType == 0 ? Scaled(704, s) : Scaled(580, s);
  if (g_iScreenType == 1) {
    // On this screen type the popup may have to be lower than its design height. Three fifths of
    // the missing height come off the button row and half of the rest off the top: 50 missing
    // pixels give 30 and 10.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().height() : Scaled(563, s);
    fittedHeight = std::min(available, Scaled(563, s));
    const int deficit = Scaled(563, s) - fittedHeight;
    buttonRowShrink = 3 * deficit / 5;
    topShrink = (deficit - 3 * deficit / 5) / 2;
  }
  // Whatever the screen type, the popup is never made taller than the usable screen. Without a
  // primary screen the design height stays.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) h = std::min(h, screen->availableGeometry().height());
  resize(w, h);
}

DialogTurret::~DialogTurret() { timeline.stop(); }

void DialogTurret::SetPositionCount(int count) {
  // The lower limit keeps the division below from dividing by zero, and the upper one matches the
  // eight entries of effectStart. Six positions give steps of 60 degrees.
  positionCount = std::clamp(count, 1, 8);
  stepAngle = 360.0 / positionCount;
}

int DialogTurret::ButtonToPosition(int b) const {
  return popups::ButtonToPosition(rotating, positionCount, CurrentPosition(), b);
}

int DialogTurret::PositionToButton(int p) const {
  return popups::PositionToButton(rotating, positionCount, CurrentPosition(), p);
}

void DialogTurret::Layout(int code) {
  const double s = DialogScale();
  if (g_iScreenType == 1 && fittedHeight > 0) resize(width(), fittedHeight);
  DialogTurretBase::Layout(code);
  if (scrollArea) scrollArea->hide();
  if (contentWidget) contentWidget->hide();
  // Code 13 keeps its positions in place; every other code turns so that the current position is
  // at the top. The button and position mapping depends on this flag.
  rotating = code != 13;
  const popups::TurretUnit* unit = popups::FindTurretUnit(code);
  stepDuration = unit ? unit->stepMs : 400;

  const bool big = g_iScreenType == 0;
  const int bw = Scaled(big ? 190 : 154, s), bh = Scaled(big ? 90 : 74, s);
  const int top = big ? Scaled(36, s) : Scaled(18, s) - topShrink;
  const int gap = Scaled(big ? 12 : 10, s), dia = Scaled(big ? 260 : 212, s), inset = Scaled(big ? 10 : 7, s);
  const int side = Scaled(20, s), effect = Scaled(50, s), titleOffset = Scaled(55, s);
  effectHalfSize = QSize(Scaled(25, s), Scaled(25, s));
  const int n = positionCount;
  const int centreX = width() / 2;
  const int right = width() - side - bw, left = side;

  // The number in a button's name is its place on the circle, counted clockwise from the top, not
  // a turret position. PositionToButton and ButtonToPosition translate between the two.
  for (int k = 1; k <= n; ++k) {
    if (auto* b = qobject_cast<DesignButton*>(design.Create(this, kPositionButton, QStringLiteral("buttonPosition%1").arg(k), nullptr))) {
      b->resize(bw, bh);
      b->fontPixelSize = 16;
      b->textColor = Qt::white;
      b->textRect = QRect(0, 2 * inset, bw, Scaled(50, s));
      connect(b, &DesignButton::clicked, this, [this, k] { buttonClicked(k); });
    }
    // These labels stand in for the buttons while the circle turns, so they stay hidden until
    // RotatePosition shows them.
    if (DesignBase* e = design.Create(this, kPositionButton, QStringLiteral("buttonPositionEffect%1").arg(k), nullptr)) {
      e->resize(effect, effect);
      e->fontPixelSize = 16;
      e->textColor = Qt::white;
      e->textRect = QRect(0, 0, effect, effect);
      e->passive = true;
      e->hide();
    }
    if (DesignBase* c = design.Create(this, kPlainLabel, QStringLiteral("buttonColor%1").arg(k), nullptr)) {
      c->resize(code == 5 ? bw - 2 : Scaled(16, s), code == 5 ? inset : Scaled(16, s));
      c->imageRect = QRect(0, 0, c->width(), c->height());
    }
  }
  auto place = [&](int k, int x, int y) {
    if (DesignBase* b = design.find(QStringLiteral("buttonPosition%1").arg(k))) b->move(x, y);
  };
  const int y1 = top + titleOffset;
  place(1, centreX - bw / 2, y1);
  if (DesignBase* b1 = design.find(QStringLiteral("buttonPosition1"))) {
    b1->passive = rotating;
    // The centre of the top button is the point from which RotatePosition works out where each
    // moving label starts.
    topCentre = b1->geometry().center();
  }
  const int circleY = y1 + bh + gap;
  if (DesignBase* circle = design.Create(this, kPlainLabel, QStringLiteral("circle"), nullptr)) {
    circle->setGeometry(centreX - dia / 2, circleY, dia, dia);
    circle->imageRect = QRect(0, 0, dia, dia);
    circle->SetImage(QStringLiteral("popup2_circle.png"));
    circle->lower();
    circleCentre = circle->geometry().center();
  }
  // Scales the light pictures to the circle, multiplying before dividing to keep precision in
  // whole numbers. A diameter of 260 gives 230, 78 and 108, so each light reaches 78 pixels beyond
  // its side of the circle.
  const int a = dia * 412 / 464, bOff = dia * 140 / 464, cOff = dia * 193 / 464;
  const int cx = centreX - dia / 2;
  const struct {
    const char* name;
    const char* image;
    QRect rect;
  } lights[] = {{"light1", "popup2_focus.png", QRect(cx, circleY - bOff, dia, a)},
                {"light2", "popup2_focus_E.png", QRect(cx + cOff, circleY, a, dia)},
                {"light3", "popup2_focus_S.png", QRect(cx, circleY + cOff, dia, a)},
                {"light4", "popup2_focus_W.png", QRect(cx - bOff, circleY, a, dia)}};
  for (int i = 0; i < 4; ++i) {
    if (DesignBase* l = design.Create(this, kPlainLabel, QString::fromLatin1(lights[i].name), nullptr)) {
      l->setGeometry(lights[i].rect);
      l->imageRect = QRect(0, 0, l->width(), l->height());
      l->SetImage(QString::fromLatin1(lights[i].image));
      l->stackUnder(design.find(QStringLiteral("buttonPosition1")));
      // A turning popup uses only the top light. A fixed one starts with all four hidden until
      // UpdatePositions shows the one for the current position.
      if (i > 0 || !rotating) l->hide();
    }
  }
  const int middle = circleY + dia / 2 - bh / 2, bottom = circleY + dia + gap;
  // Buttons run clockwise down the right side, and their mirror images on the left count back from
  // n. With six positions, 2 and 3 stand on the right, 6 and 5 on the left.
  if (n >= 7) {
    place(2, right, y1 + bh / 2);
    place(n, left, y1 + bh / 2);
    place(3, right, middle);
    place(n - 1, left, middle);
    place(4, right, bottom - bh / 2);
    place(n - 2, left, bottom - bh / 2);
  } else if (n == 3 || n == 4) {
    place(2, right, middle);
    place(n, left, middle);
  } else if (n == 5 || n == 6) {
    place(2, right, middle - bh);
    place(n, left, middle - bh);
    place(3, right, middle + bh);
    place(n - 1, left, middle + bh);
  }
  // An even count leaves one button opposite the top: button 4 of 6, or 5 of 8. Odd counts have
  // none there.
  if (n % 2 == 0 && n >= 2) place(n / 2 + 1, centreX - bw / 2, bottom);
  // Runs after all buttons are placed, because each mark takes its place from its button and is
  // raised above it.
  for (int k = 1; k <= n; ++k) {
    DesignBase* b = design.find(QStringLiteral("buttonPosition%1").arg(k));
    DesignBase* c = design.find(QStringLiteral("buttonColor%1").arg(k));
    if (!b || !c) continue;
    if (code == 5) c->move(b->x() + 1, b->y() + c->height());
    else c->move(b->x() + Scaled(5, s), b->y() + Scaled(5, s));
    c->raise();
  }
  if (code == 5) {
    DesignBase* b4 = design.find(QStringLiteral("buttonPosition4"));
    const int boxY = (b4 ? b4->geometry().center().y() : bottom) - Scaled(16, s);
    AddLinkCheck(this, QPoint(contentRect.left() + Scaled(32, s), boxY), 16, nullptr);
  }
  AddGhost();
}

void DialogTurret::SetChoiceEnabled(bool enabled) {
  DialogTurretBase::SetChoiceEnabled(enabled);
  // Starts at 2 because whether the top button can be chosen depends on the current position,
  // which UpdatePositions handles.
  for (int k = 2; k <= positionCount; ++k)
    if (DesignBase* b = design.find(QStringLiteral("buttonPosition%1").arg(k))) b->passive = !enabled;
}

void DialogTurret::UpdatePositions() {
  // Redrawing now would bring the buttons back under the moving labels. The update is only noted,
  // and FinishTurn calls this method again.
  if (timeline.state() == QTimeLine::Running) {
    refreshState = 2;
    return;
  }
  const int current = CurrentPosition();
  if (rotating) {
    // Position 0 means no known position: the top light goes out and the top button can be chosen
    // like the others.
    if (DesignBase* l = design.find(QStringLiteral("light1"))) l->setVisible(current != 0);
    if (DesignBase* b1 = design.find(QStringLiteral("buttonPosition1"))) b1->passive = current != 0;
  }
  for (int p = 1; p <= positionCount; ++p) {
    const int k = PositionToButton(p);
    auto* b = qobject_cast<DesignButton*>(design.find(QStringLiteral("buttonPosition%1").arg(k)));
    DesignBase* mark = design.find(QStringLiteral("buttonColor%1").arg(k));
    if (!b || !mark) continue;
    if (itemCode == 5) {
      b->SetTexts(popups::PositionTexts(5, p, true));
      b->setEnabled(!popups::PositionDisabled(5, p));
    } else {
      b->setText(popups::PositionTexts(itemCode, p, false).value(0));
    }
    b->down = false;
    b->pressed = false;
    b->checked = modePositions.contains(p);
    if (!rotating) b->passive = p == current;
    b->show();
    b->update();
    if (DesignBase* e = design.find(QStringLiteral("buttonPositionEffect%1").arg(k))) e->hide();
    QString image = itemCode == 5 ? GetNosepieceSubImage(p) : QString();
    int r = 0, g = 0, bl = 0;
    // A nosepiece picture wins over a plain colour, and its background is made transparent. With
    // neither, the mark is hidden.
    if (!image.isEmpty()) {
      mark->backColor = QColor(0, 0, 0, 0);
      mark->SetImage(image);
      mark->show();
    } else if (popups::PositionColour(itemCode, p, r, g, bl)) {
      mark->imageName.clear();
      mark->backColor = QColor(r, g, bl, 255);
      mark->show();
    } else {
      mark->hide();
    }
    mark->update();
    if (!rotating)
      if (DesignBase* l = design.find(QStringLiteral("light%1").arg(p))) l->setVisible(p == current);
  }
  if (linkCommandPending) PostRotateProcess();
  // The awaited update has come, either with no turn to wait for (1) or after the turn ended (3).
  // State 2 is left to FinishTurn, which sends the signal itself.
  if (refreshState == 1 || refreshState == 3) {
    refreshState = 0;
    if (g_appConfig.homeType == 1) emit PressedPopupButton(0);
  }
}

void DialogTurret::RotatePosition(int button) {
  ModelLog(QStringLiteral("### RotatePosition %1").arg(button), 1);
  const int n = positionCount;
  // An unknown current position, 0, counts as 1 so that a turn can still be planned.
  const int c = std::max(CurrentPosition(), 1);
  // Worked out before the choice is sent, because the mapping depends on the current position,
  // which the choice may change.
  const int t = ButtonToPosition(button);
  const bool online = !IsOfflineOrManualBody();
  if (online && popups::LinkBusy()) {
    // As every tap while the body works: nothing goes out, and the user is told.
    if (MicSendService* s = GetMicSendService()) s->SayNotSent(SendEnd::NotSent(NotSentBecause::kBusy));
    return;
  }
  if (rotating) {
    for (int k = 1; k <= n; ++k) {
      if (DesignBase* b = design.find(QStringLiteral("buttonPosition%1").arg(k))) b->hide();
      if (DesignBase* m = design.find(QStringLiteral("buttonColor%1").arg(k))) m->hide();
      // Labels start at equal angles on a true circle through the top button, not at the buttons'
      // own places. With six positions, label 3 starts at 120 degrees.
      effectStart[k - 1] = Turned(topCentre, circleCentre, (k - 1) * stepAngle);
      if (DesignBase* e = design.find(QStringLiteral("buttonPositionEffect%1").arg(k))) {
        e->move(effectStart[k - 1] - QPoint(effectHalfSize.width(), effectHalfSize.height()));
        e->setText(QString::number(ButtonToPosition(k) + numberOffset));
        e->show();
        e->raise();
      }
    }
    const popups::Turn turn = popups::PlanTurn(n, c, t, stepDuration);
    rotateAngle = turn.angle;
    // Stopped before its duration and range change. A turn of 800 ms gets 160 frames, and the
    // minimum of 1 keeps the timeline valid when there is nothing to turn.
    timeline.stop();
    timeline.setDuration(std::max(turn.durationMs, 1));
    timeline.setFrameRange(0, std::max(turn.durationMs / kTickMs, 1));
  }
  if (online) {
    popups::ChooseTurretPosition(itemCode, t, false, false);
    refreshState = 1;
    // The objective link command is held back until the new position is shown, and applies only to
    // the nosepiece with the link option on.
    if (itemCode == 5 && g_appConfig.objLink) linkCommandPending = true;
  } else {
    popups::ChooseTurretPosition(itemCode, t, false, false);
  }
  if (rotating) timeline.start();
  if (!online) {
    if (!rotating) UpdatePositions();
    if (g_appConfig.homeType == 1) emit PressedPopupButton(0);
  }
}

void DialogTurret::effectRotate(int frame) {
  const int end = timeline.endFrame();
  // The angle is measured from the start points, not from the last frame, so rounding to whole
  // pixels does not add up. Frame 40 of 160 in a turn of -120 degrees gives -30.
  const double angle = end > 0 ? frame * rotateAngle / end : rotateAngle;
  for (int k = 1; k <= positionCount; ++k) {
    if (DesignBase* e = design.find(QStringLiteral("buttonPositionEffect%1").arg(k))) {
      const QPoint at = Turned(effectStart[k - 1], circleCentre, angle);
      e->move(at - QPoint(effectHalfSize.width(), effectHalfSize.height()));
    }
  }
  if (frame >= end) FinishTurn();
}

void DialogTurret::FinishTurn() {
  timeline.stop();
  if (refreshState == 2 || IsOfflineOrManualBody()) {
    // Cleared before UpdatePositions, which would otherwise take the state as its own to finish;
    // the signal is sent below instead.
    refreshState = 0;
    UpdatePositions();
    if (linkCommandPending) PostRotateProcess();
    if (g_appConfig.homeType == 1) emit PressedPopupButton(0);
  } else {
    // The body has not reported yet, so the labels stay where they stopped until UpdatePositions
    // is called.
    refreshState = 3;
  }
}

void DialogTurret::PostRotateProcess() {
  ModelLog(QStringLiteral("### DialogTurret::PostRotateProcess..."), 1);
  popups::SendObjectiveLinkCommand(itemCode);
  // Cleared so that one choice sends the command once, whether UpdatePositions or FinishTurn gets
  // here first.
  linkCommandPending = false;
}
