/*
 * Paints one widget class in many looks chosen by a kind number, and decides which of those kinds
 * react to touches. SetCustomKind applies the presets, after which Draw switches on the kind. The
 * touch handlers filter by kind and hand the rest to DesignButton, whose pressed, down and checked
 * flags pick the colours and frames here. Kind 14 links the two sides: drawing lays out the cells
 * that hit testing then reads. Kind 12 is driven by a timeline whose frames change the ripple's
 * radius and opacity and repaint.
 */
#include "DesignCustom.h"

#include "CustomKinds.h"
#include "SkinEnv.h"
#include "SkinGeometry.h"
#include "SkinPaint.h"

#include <QEasingCurve>
#include <QPainter>
#include <QRadialGradient>
#include <QTimeLine>

using namespace design;

namespace {
QRect ScaledRect(const QRect& r) { return QRect(Scaled(r.x()), Scaled(r.y()), Scaled(r.width()), Scaled(r.height())); }

QFont KindFont(int pixelSize, bool bold) {
  QFont f;
  SetSkinPixelSize(f, pixelSize);
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  return f;
}

void Row(QPainter* p, int y, int width, const QColor& c) { p->fillRect(QRect(0, y, width, Scaled(1)), c); }
}  // namespace

DesignCustom::DesignCustom(QWidget* parent) : DesignButton(parent) {}

DesignCustom::~DesignCustom() { DeleteEffects(); }

// The timeline has no parent, so it is owned and deleted here. Nulling it lets Destroy and later
// the destructor both run this, and makes StartRipple do nothing afterwards.
void DesignCustom::DeleteEffects() {
  if (timeLine) {
    timeLine->stop();
    delete timeLine;
    timeLine = nullptr;
  }
  for (auto& img : stateImages) img.reset();
}

void DesignCustom::Destroy() {
  DeleteEffects();
  DesignButton::Destroy();
}

// Presets left unset keep what an earlier kind put there, and passive is switched on but not off,
// so a widget that changes kind carries such values over.
void DesignCustom::SetCustomKind(int kind) {
  customKind = kind;
  const custom::KindPreset p = custom::PresetOf(kind);
  if (p.size) resize(Scaled(p.size->width()), Scaled(p.size->height()));
  if (p.fontPixelSize) fontPixelSize = *p.fontPixelSize;
  if (p.whiteText) textColor = QColor(255, 255, 255);
  if (p.textFlags) textFlags = *p.textFlags;
  if (p.imageRect) imageRect = ScaledRect(*p.imageRect);
  if (p.textRect) textRect = ScaledRect(*p.textRect);
  if (p.passive) passive = true;
  if (kind == 12) {
    if (stateIndex != 0) SetStateIndex(0);
    // Created once, even if the kind is set again, or two timelines would drive the ripple. 1200
    // ms over frames 0 to 10 makes 120 ms a frame, which the update interval matches.
    if (!timeLine) {
      timeLine = new QTimeLine(1200);
      timeLine->setFrameRange(0, 10);
      timeLine->setUpdateInterval(120);
      timeLine->setEasingCurve(QEasingCurve::Linear);
      connect(timeLine, &QTimeLine::frameChanged, this, &DesignCustom::effectCircle);
    }
  }
}

void DesignCustom::SetStateImages(const QImage& first, const QImage& second, const QImage& third) {
  // With index 0 already active, SetStateIndex(0) would return at once and keep the old picture;
  // -1 forces the new one in.
  stateIndex = -1;
  stateImages[0] = std::make_unique<QImage>(first);
  stateImages[1] = std::make_unique<QImage>(second);
  stateImages[2] = std::make_unique<QImage>(third);
  SetStateIndex(0);
}

// An index outside 0..2 is stored but leaves the picture as it is. A missing or null state picture
// also keeps the current image, which then counts as loaded if it is not null.
void DesignCustom::SetStateIndex(int index) {
  if (index == stateIndex) return;
  stateIndex = index;
  if (index < 0 || index > 2) return;
  static const int kSlot[3] = {0, 2, 1};  // 1 shows the third image, 2 the second
  const QImage* chosen = stateImages[kSlot[index]].get();
  if (chosen && !chosen->isNull()) {
    image = *chosen;
    imageLoaded = true;
  } else {
    imageLoaded = !image.isNull();
  }
  disabledImageMade = false;
  pressedImageLoaded = false;
  usePixmap = false;
}

// Restarts the ripple from its first look. Percentages are of the present size, so 25 on a width
// of 200 puts the centre at x = 50. The immediate repaint shows the ring before the first timer
// step, and three loops of 1200 ms last 3.6 s.
void DesignCustom::StartRipple(int state, double xPercent, double yPercent) {
  if (!timeLine) return;  // only the picture kind has a ripple
  if (timeLine->state() == QTimeLine::Running) timeLine->stop();
  SetStateIndex(state);
  rippleCenter = QPoint(static_cast<int>(width() * xPercent / 100.0), static_cast<int>(height() * yPercent / 100.0));
  rippleRadius = Scaled(41.25);
  rippleOpacity = 1.0;
  repaint();
  timeLine->setLoopCount(3);
  timeLine->start();
}

// Runs on each frame change of the timeline. A frame that is neither hidden nor valid keeps the
// last radius and opacity; radius 0 makes DrawRipple draw nothing.
void DesignCustom::effectCircle(int frame) {
  const int end = timeLine ? timeLine->endFrame() : 10;
  const custom::RippleFrame f = custom::EffectCircleFrame(frame, end);
  if (f.hidden) {
    rippleRadius = 0;
    rippleOpacity = 0.0;
  } else if (f.valid) {
    rippleRadius = static_cast<int>(static_cast<float>(f.radiusUnits) * UiScale);
    rippleOpacity = f.opacity;
  }
  repaint();
}

int DesignCustom::ListHeight(int rowHeight) const {
  return custom::ListHeight(rows, rowHeight, static_cast<double>(UiScale));
}

// The point is in the coordinates of the hit rectangle, and the cells are relative to its corner.
// They come from the last DrawSegments, so before a first draw the answer is -1. A segment with no
// entry in segmentEnabled counts as disabled.
int DesignCustom::SegmentAt(const QPoint& point) const {
  if (!isEnabled()) return -1;
  const QRect hit = HitRect();
  const QPoint rel = point - hit.topLeft();
  for (int i = 0; i < segmentRects.size(); ++i) {
    if (i < segmentEnabled.size() && segmentEnabled[i] && segmentRects[i].contains(rel)) return i;
  }
  return -1;
}

bool DesignCustom::TakesTouches() const {
  switch (customKind) {
    case 5: case 6: case 7: case 8: case 11: case 14: case 15: case 16: case 17: case 18: case 19:
      return true;
    default:
      return false;
  }
}

bool DesignCustom::HitMove(const QPoint& pos) { return TakesTouches() && DesignButton::HitMove(pos); }

bool DesignCustom::HitPress(const QPoint& pos) {
  if (!TakesTouches()) return false;
  // Stored before the base handler runs; -1 for a gap or a disabled segment, which HitRelease then
  // cannot match.
  if (customKind == 14) pressedSegment = SegmentAt(pos);
  return DesignButton::HitPress(pos);
}

bool DesignCustom::HitRelease(const QPoint& pos) {
  if (!TakesTouches()) return false;
  if (customKind == 14) {
    const int s = SegmentAt(pos);
    // The selection moves when the finger lifts on the segment it pressed, that segment is not yet
    // selected and the press still holds. pressed is read here, before the base handler takes the
    // release.
    if (s != -1 && s == pressedSegment && s != selectedSegment && pressed) {
      const int before = selectedSegment;
      // A slot may delete this widget; the guard then returns before a member is touched. Slots
      // still see the old selection, while whatever the base handler triggers below sees the new
      // one.
      const QPointer<DesignCustom> self(this);
      emit PreSelectChanged(before);
      if (!self) return true;
      selectedSegment = s;
      update();
    }
  }
  return DesignButton::HitRelease(pos);
}

void DesignCustom::Draw(QPainter* p) {
  // The drawing of DesignBase is used, not that of DesignButton, as the kinds paint their own
  // frames.
  DesignBase::Draw(p);
  // Set in just the states whose branches below put 192 grey under DrawTextLines, so it must
  // change together with those fills.
  lightUnderText_ = (customKind == 8 && pressed) || (customKind == 16 && checked) ||
                    (customKind == 18 && pressed && isEnabled() && !displayOnly && !pressedImageLoaded);
  const int W = width(), H = height();
  const int one = Scaled(1);
  switch (customKind) {
    case 1: case 9:
      p->fillRect(QRect(0, 0, one, H), QColor(68, 68, 68));
      p->fillRect(QRect(one, 0, W, H), Qt::black);
      break;
    case 2:
      p->fillRect(rect(), QColor(55, 55, 55));
      p->fillRect(QRect(0, 0, one, H), Qt::black);
      p->fillRect(QRect(W - one, 0, one, H), Qt::black);
      DrawTextLines(p, textRect);
      break;
    case 3: case 10:
      Row(p, 0, W, QColor(68, 68, 68));
      Row(p, one, W, QColor(38, 38, 38));
      Row(p, Scaled(2), W, QColor(55, 55, 55));
      break;
    case 13:
      Row(p, 0, W, QColor(75, 75, 75));
      Row(p, one, W, QColor(55, 55, 55));
      Row(p, Scaled(2), W, QColor(68, 68, 68));
      break;
    case 4: {
      p->fillRect(rect(), QColor(68, 68, 68));
      Row(p, 0, W, QColor(130, 130, 130));
      p->fillRect(QRect(0, H - 2, W, 1), QColor(75, 75, 75));
      p->fillRect(QRect(0, H - 1, W, 1), Qt::black);
      p->fillRect(QRect(0, 0, one, H), Qt::black);
      p->fillRect(QRect(W - one, 0, one, H), Qt::black);
      // Ten ridges, each a dark and a light line, centred as a block. With units equal to pixels
      // and W = 300, x starts at (300 - 30) / 2 = 135 and the last ridge stands at 162.
      int x = (W - 10 * Scaled(3)) / 2;
      const int y = (H - Scaled(8)) / 2;
      for (int i = 0; i < 10; ++i) {
        p->fillRect(QRect(x, y, one, Scaled(8)), QColor(38, 38, 38));
        p->fillRect(QRect(x + one, y, one, Scaled(8)), QColor(138, 138, 138));
        x += Scaled(1) + Scaled(2);
      }
      break;
    }
    case 5: case 6: case 7:
      DrawPadButton(p);
      break;
    case 8:
      p->fillRect(rect(), pressed ? QColor(192, 192, 192) : checked ? QColor(80, 80, 80) : QColor(55, 55, 55));
      // The chosen tab: a bar in the accent colour down its left edge, seen at a glance.
      if (checked && !pressed) p->fillRect(QRect(0, 0, Scaled(6), H), QColor(255, 213, 0));
      DrawTextLines(p, textRect);
      break;
    case 11: {
      Row(p, 0, W, QColor(38, 38, 38));
      Row(p, one, W, QColor(100, 100, 100));
      const int y2 = Scaled(2);
      p->fillRect(QRect(W - Scaled(3), y2, one, H - y2), QColor(100, 100, 100));
      p->fillRect(QRect(W - Scaled(2), y2, one, H - y2), QColor(38, 38, 38));
      p->fillRect(QRect(W - one, y2, one, H - y2), QColor(28, 28, 28));
      const QRect face(0, y2, W - Scaled(3), H - y2);
      p->fillRect(face, pressed ? QColor(192, 192, 192) : QColor(55, 55, 55));
      if (checked) {
        const int b = Scaled(3);
        const QColor amber(255, 213, 0);
        p->fillRect(QRect(face.left(), face.top(), face.width(), b), amber);
        // QRect::bottom() is the last row inside, hence the + 1: with top 2, height 98 and b 3,
        // bottom is 99 and the bar fills rows 97 to 99.
        p->fillRect(QRect(face.left(), face.bottom() + 1 - b, face.width(), b), amber);
        p->fillRect(QRect(face.left(), face.top(), b, face.height()), amber);
        p->fillRect(QRect(face.right() + 1 - b, face.top(), b, face.height()), amber);
      }
      DrawImage(p, true, false);
      if (checkMark) {
        const QImage mark = skin::DesignImage(QStringLiteral("btn_check.png"));
        if (!mark.isNull()) p->drawImage(QRect(W - Scaled(34), Scaled(5), Scaled(28), Scaled(28)), mark);
      }
      break;
    }
    case 12:
      DrawImage(p, true, false);
      DrawRipple(p);
      break;
    case 14:
      DrawSegments(p);
      break;
    case 15: {
      p->fillRect(rect(), QColor(80, 80, 80));
      if (checked) skin::PaintStretched(p, QStringLiteral("Mode_Tab_selected.png"), rect());
      DrawTextLines(p, textRect);
      DrawImage(p, true, false);
      break;
    }
    case 16: {
      p->fillRect(rect(), checked ? QColor(192, 192, 192) : QColor(80, 80, 80));
      DrawTextLines(p, textRect);
      DrawImage(p, true, false);
      p->save();
      p->setFont(KindFont(24, true));
      p->setPen(EffectiveTextColor(textColor));
      p->drawText(ScaledRect(QRect(40, 0, 76, 48)), Qt::AlignCenter, QString::number(rowNumber));
      p->restore();
      break;
    }
    case 17: {
      p->fillRect(rect(), checked ? QColor(192, 192, 192) : QColor(80, 80, 80));
      // The text holds a first part and three pairs of flag and value, split by tabs. Empty parts
      // are kept so that positions do not shift: k = 1 reads its flag from part 3 and its value
      // from part 4. With fewer than seven parts just the background shows.
      const QStringList parts = GetText().split(QLatin1Char('\t'), Qt::KeepEmptyParts);
      if (parts.size() >= 7) {
        p->save();
        p->setFont(KindFont(24, true));
        p->setPen(textColor);
        p->drawText(ScaledRect(QRect(0, 0, 48, 48)), Qt::AlignCenter, parts[0]);
        p->setFont(KindFont(20, false));
        const int lefts[3] = {48, 176, 304};
        const int widths[3] = {120, 120, 120};
        for (int k = 0; k < 3; ++k) {
          const bool on = parts[1 + 2 * k].toInt() != 0;
          p->setPen(on ? textColor : QColor(255, 255, 255, 77));
          p->drawText(ScaledRect(QRect(lefts[k], 0, widths[k], 48)), Qt::AlignRight | Qt::AlignVCenter,
                      parts[2 + 2 * k]);
        }
        p->restore();
      }
      break;
    }
    case 18: {
      if (!isEnabled() || displayOnly || !pressed) {
        DrawImage(p, true, false);
      } else if (pressedImageLoaded) {
        // The picture is drawn at half its pixel size times the scale: 100 pixels at scale 1.5
        // give 75.
        const QSize s(static_cast<int>(UiScale * pressedImage.width() * 0.5f),
                      static_cast<int>(UiScale * pressedImage.height() * 0.5f));
        QRect r(QPoint(0, 0), s);
        if (s != size()) r.moveCenter(rect().center());
        p->drawImage(r, pressedImage);
      } else {
        p->fillRect(rect(), QColor(192, 192, 192));
      }
      DrawTextLines(p, textRect);
      DrawBadge(p);
      break;
    }
    case 19:
      FillTextRectFromFrame(skin::PaintNine(p,
                                            isEnabled() && !displayOnly && pressed ? QStringLiteral("setup_btn_Press_")
                                                                                   : QStringLiteral("setup_btn_"),
                                            rect()),
                            rect());
      DrawTextLines(p, textRect);
      DrawImage(p, true, false);
      DrawBadge(p);
      break;
    case 20: {
      const QRect outer = rect().adjusted(0, Scaled(4), 0, -Scaled(4));
      p->fillRect(outer, QColor(239, 83, 0));
      p->fillRect(outer.adjusted(Scaled(2), Scaled(2), -Scaled(2), -Scaled(2)), QColor(40, 40, 40));
      DrawTextLines(p, textRect);
      DrawImage(p, true, false);
      DrawBadge(p);
      break;
    }
    case 34: {
      p->fillRect(rect(), QColor(38, 38, 38));
      p->fillRect(QRect(1, 1, W - 2, H - 2), QColor(128, 128, 128));
      // level is a percentage of the width inside the one-pixel border: W = 202 and level 50 give
      // a bar of 100 pixels.
      const int bar = static_cast<int>((W - 2) * level / 100.0);
      if (bar > 0) p->fillRect(QRect(1, 1, bar, H - 2), barColor);
      break;
    }
    default:
      if (customKind >= 21 && customKind <= 33) DrawStatusPanel(p);
      break;
  }
}

// Works once: after a fill the rectangle is normally no longer empty, so a later resize keeps it
// unless textRect is cleared.
void DesignCustom::FillTextRectFromFrame(int corner, const QRect& target) {
  if (!textRect.isEmpty()) return;
  int v = corner;
  // Centred text in the four-line layout takes a vertical margin in proportion to the height
  // instead of the corner: 14 at height 132, 7 at 66.
  if (textFlags == kTextCentred && LayoutOf(designCode) == kLayoutFourLines) v = target.height() * 14 / 132;
  textRect = target.adjusted(corner, v, -corner, -v);
}

void DesignCustom::DrawPadButton(QPainter* p) {
  if (!displayOnly) {
    const int c = skin::PaintNine(p, skin::BtnStateName(BehaviourOf(designCode), pressed, down, checked, sensored),
                                  rect());
    FillTextRectFromFrame(c, rect());
  }
  if (labelBadge == 5 || labelBadge == 6) {
    QImage badge = LoadImageCached(labelBadge == 5 ? QStringLiteral(":/Microscope/Images/BtnLabel_DIA.png")
                                                   : QStringLiteral(":/Microscope/Images/BtnLabel_EPI.png"),
                                   nullptr);
    if (!badge.isNull()) {
      if (!isEnabled()) badge = ScaleImageAlpha(badge, 30);
      const int extra = UiScale >= 3.0f ? 1 : 0;
      p->drawImage(QRect(Scaled(56) + extra, Scaled(3) + extra, Scaled(41), Scaled(14)), badge);
    }
  }
  DrawTextLines(p, textRect);
  if (customKind == 5 || customKind == 7) DrawImage(p, true, false);
  // The three marks share this place, so with several set the last drawn lies on top: delete over
  // check over error.
  const QRect mark(Scaled(2), Scaled(3), Scaled(28), Scaled(28));
  if (errorBadge) {
    const QImage img = skin::DesignImage(QStringLiteral("btn_error.png"));
    if (!img.isNull()) p->drawImage(mark, img);
  }
  if (checkMark) {
    const QImage img = skin::DesignImage(QStringLiteral("btn_check.png"));
    if (!img.isNull()) p->drawImage(mark, img);
  }
  if (deleteMark) {
    const QImage img = skin::DesignImage(QStringLiteral("DeleteSelect.png"));
    if (!img.isNull()) p->drawImage(mark, img);
  }
}

void DesignCustom::DrawSegments(QPainter* p) {
  segmentRects = custom::SegmentCells(static_cast<int>(segmentTexts.size()), rows, width(), height(),
                                      static_cast<double>(UiScale));
  p->save();
  p->setFont(KindFont(fontPixelSize, bold));
  for (int i = 0; i < segmentRects.size(); ++i) {
    const QRect cell = segmentRects[i];
    // Disabled, the selection still shows, dimmed: a held dialog keeps saying what was chosen.
    const bool selected = i == selectedSegment;
    p->setOpacity(selected && !isEnabled() ? 0.5 : 1.0);
    skin::PaintNine(p, selected ? QStringLiteral("btn_Current_") : QStringLiteral("btn_Normal_"), cell);
    // Back to full opacity before the text, whose alpha carries its own dimming; otherwise it
    // would be dimmed twice.
    p->setOpacity(1.0);
    QColor c(255, 255, 255, i < segmentEnabled.size() && segmentEnabled[i] ? 255 : 77);
    // An enabled segment of a disabled widget gets 255 * 60 / 100 = 153 if selected, else 76; an
    // unselected disabled segment falls from 77 to 23.
    if (!isEnabled()) c.setAlpha(c.alpha() * (selected ? 60 : 30) / 100);
    p->setPen(c);
    p->drawText(cell, textFlags, segmentTexts[i]);
  }
  p->restore();
}

void DesignCustom::DrawRipple(QPainter* p) {
  const int r = rippleRadius;
  if (r <= 0) return;
  QRadialGradient g(rippleCenter, r, rippleCenter);
  const QColor amber(252, 213, 0);
  // Positions are given out of 109 because a gradient takes 0 to 1: 62 becomes about 0.57 of the
  // radius.
  auto stop = [&](int n, int alpha) {
    QColor c = amber;
    c.setAlpha(alpha);
    g.setColorAt(n / 109.0, c);
  };
  g.setColorAt(0.0, QColor(0, 0, 0, 0));
  stop(19, 0);
  const int at[8] = {24, 47, 49, 51, 62, 63, 68, 87};
  const int alpha[8] = {13, 148, 166, 255, 255, 209, 122, 10};
  // rippleOpacity scales these eight stops, while the clear ones at 19 and 92 stay, so the ring
  // fades without moving its edges. At 0.5 the alpha 255 becomes 127.
  for (int k = 0; k < 8; ++k) stop(at[k], static_cast<int>(rippleOpacity * alpha[k]));
  stop(92, 0);
  g.setColorAt(1.0, QColor(0, 0, 0, 0));
  p->save();
  p->setPen(QPen(QColor(0, 0, 0, 0), 1));
  p->setBrush(g);
  p->drawPie(QRect(rippleCenter.x() - r, rippleCenter.y() - r, 2 * r, 2 * r), 0, 360 * 16);
  p->restore();
}

// Kinds 18 to 20 call this last, so the badge lies over their text and picture.
void DesignCustom::DrawBadge(QPainter* p) {
  if (!errorBadge) return;
  const QImage img = skin::DesignImage(QStringLiteral("btn_error.png"));
  if (!img.isNull()) p->drawImage(custom::ErrorBadgeRect(width(), height(), badgePlacement,
                                                         static_cast<double>(UiScale)), img);
}

// ---- panel painters

void DesignCustom::PaintPanelBackground(QPainter* p) {
  p->fillRect(panelRect, QColor(48, 48, 48));
  p->fillRect(panelBodyRect, QColor(40, 40, 40));
}

void DesignCustom::PaintPanelTitle(QPainter* p, const QString& text) {
  p->save();
  p->setFont(KindFont(13, bold));
  p->setPen(Qt::white);
  p->drawText(panelTitleRect, Qt::AlignLeft | Qt::AlignTop, text);
  p->restore();
}

void DesignCustom::PaintPanelText(QPainter* p, const QString& text, int i, bool lit, int alignment) {
  // An index with no rectangle is skipped, so a panel may lay out fewer places than its painter
  // asks for.
  if (i < 0 || i >= panelTextRects.size() || text.isEmpty()) return;
  PaintTextIn(p, text, panelTextRects[i], lit ? QColor(255, 255, 255) : QColor(255, 255, 255, 77), fontPixelSize,
              alignment);
}

void DesignCustom::PaintTextIn(QPainter* p, const QString& text, const QRect& rect, const QColor& colour,
                               int pixelSize, int alignment) {
  if (text.isEmpty()) return;
  p->save();
  p->setFont(KindFont(pixelSize, bold));
  p->setPen(colour);
  p->drawText(rect, alignment, text);
  p->restore();
}

void DesignCustom::PaintPanelImage(QPainter* p, const QString& name, int i) {
  if (i < 0 || i >= panelImageRects.size()) return;
  PaintImageCentred(p, name, panelImageRects[i]);
}

void DesignCustom::PaintImageCentred(QPainter* p, const QString& name, const QRect& rect) {
  const QPixmap pm = LoadPixmap(QStringLiteral(":/Microscope/Images/") + name);
  if (pm.isNull()) return;
  const int w = static_cast<int>(UiScale * pm.width() * 0.5f);
  const int h = static_cast<int>(UiScale * pm.height() * 0.5f);
  QRect target = rect;
  if (target.size() != QSize(w, h)) {
    // A picture larger than the rectangle gives a negative offset and spills over evenly: width 48
    // in a rectangle 40 wide at x = 10 starts at 6.
    const int dx = (target.width() - w) / 2, dy = (target.height() - h) / 2;
    target = QRect(target.left() + dx, target.top() + dy, w, h);
  }
  p->drawPixmap(target, pm);
}
