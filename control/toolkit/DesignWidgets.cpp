/*
 * Draws the skin widgets and routes touches to them. LookOf, LayoutOf, PainterOf and BehaviourOf
 * split a widget's designCode into parts that choose its background, text arrangement and touch
 * response. DesignManage creates widgets from such codes and passes mouse positions to them from
 * the newest to the oldest. A button has ButtonTouch work out its new touch state, stores it,
 * repaints and emits its signals, and the next paint reads that state in Draw. A paint lays the
 * background first, then the content image, the text, and the lines and border.
 */
#include "DesignWidgets.h"

#include "DesignCustom.h"
#include "ImageFolders.h"
#include "SkinEnv.h"
#include "SkinGeometry.h"
#include "SkinPaint.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

using namespace design;

namespace {

// Takes an unscaled design size, since SetSkinPixelSize does the scaling; a caller that scaled
// first would scale twice.
QFont SkinFont(int pixelSize, bool bold) {
  QFont f;
  SetSkinPixelSize(f, pixelSize);
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  return f;
}
}  // namespace

// QFont refuses a pixel size of zero or less, so the scaled size is held at 1 or more.
void SetSkinPixelSize(QFont& font, int size) { font.setPixelSize(std::max(1, Scaled(size))); }

// ---------------------------------------------------------------- DesignBase

DesignBase::DesignBase(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_DeleteOnClose); }

// Measures with the font DrawTextLines paints with, so the result is in scaled pixels and fits the
// plain layout. The two-level and four-line layouts draw some lines in another size or weight,
// which this width does not reflect.
int DesignBase::TextWidth(const QString& text) const {
  return QFontMetrics(SkinFont(fontPixelSize, bold)).horizontalAdvance(text);
}

QFont DesignBase::TextFont() const { return SkinFont(fontPixelSize, bold); }

// A skin widget paints everything from its own fonts and colours, so the
// window's style sheet has nothing to give it: polishing each one through the
// sheet's rules was the larger part of building the forms at start-up.
bool DesignBase::event(QEvent* e) {
  if (e->type() == QEvent::Polish) {
    // QWidget's own handler sets this attribute after polishing. That handler is skipped here, so
    // the attribute has to be set by hand.
    setAttribute(Qt::WA_WState_Polished);
    return true;
  }
  return QWidget::event(e);
}

// Frees the window-system resources of the widget and its children; the C++ object itself stays
// alive and still has to be deleted.
void DesignBase::Destroy() { destroy(true, true); }

// QWidget::setEnabled is not virtual, so an override of this method is reached only by calls
// through a DesignBase pointer. A call through a QWidget pointer goes straight to Qt's version.
void DesignBase::setEnabled(bool enabled) { QWidget::setEnabled(enabled); }

void DesignBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  Draw(&painter);
}

void DesignBase::Draw(QPainter* painter) {
  // The faded copy is made at the first disabled paint and kept until SetImage resets it, so a
  // widget that is never disabled never pays for it.
  if (!isEnabled()) MakeDisabledImage(30);
  // The corner radii are a twentieth of each side: 200 by 60 pixels gives radii of 10 and 3. The
  // clip stays on the painter after this returns, so what a derived Draw paints next is cut to the
  // rounded shape too.
  if (PainterOf(designCode) & kFlagRoundClip) {
    QPainterPath path;
    const QRectF r = rect();
    path.addRoundedRect(r, r.width() / 2 * 0.1, r.height() / 2 * 0.1);
    painter->setClipPath(path, Qt::ReplaceClip);
  }
}

QRect DesignBase::HitRect() const {
  if (!isVisible()) return QRect();
  if (!scrollArea) return HitRectangle(geometry(), nullptr);
  // geometry() is relative to the scrolled content, so HitRectangle also gets the area's place,
  // frame and scroll offsets. They are read afresh at each call, which keeps hit tests right after
  // scrolling; a missing scroll bar counts as offset 0.
  ScrollAreaView view;
  view.geometry = scrollArea->geometry();
  view.frameWidth = scrollArea->frameWidth();
  view.scrollX = scrollArea->horizontalScrollBar() ? scrollArea->horizontalScrollBar()->value() : 0;
  view.scrollY = scrollArea->verticalScrollBar() ? scrollArea->verticalScrollBar()->value() : 0;
  return HitRectangle(geometry(), &view);
}

bool DesignBase::HitTest(const QPoint& pos) const {
  // A hidden widget yields a null rectangle, which is not valid, so it takes no hits.
  const QRect r = HitRect();
  return r.isValid() && r.contains(pos);
}

// Without touch state of their own, the base versions only report whether the point lies on the
// widget, and DesignManage reads that as "taken". The enabled state is not considered here.
bool DesignBase::HitMove(const QPoint& pos) { return HitTest(pos); }
bool DesignBase::HitPress(const QPoint& pos) { return HitTest(pos); }
bool DesignBase::HitRelease(const QPoint& pos) { return HitTest(pos); }

void DesignBase::setText(const QString& text, bool repaint) {
  // Empty text leaves the list empty instead of holding one empty line, so the drawing code can
  // test texts.isEmpty(). SetTexts keeps its list as given, and an empty line in it still takes up
  // its band.
  texts.clear();
  if (!text.isEmpty()) texts << text;
  // repaint() paints at once rather than queueing, so when several properties change, ask for it
  // only with the last one.
  if (repaint) this->repaint();
}

void DesignBase::SetTextC(const char* text, bool repaint) { setText(QString::fromUtf8(text ? text : ""), repaint); }

void DesignBase::SetTexts(const QStringList& list, bool repaint) {
  texts = list;
  if (repaint) this->repaint();
}

QString DesignBase::GetText() const { return texts.isEmpty() ? QString() : texts.first(); }

// imageRect is in the widget's own coordinates and therefore starts at 0,0. It is not tied to the
// size: a later plain resize() leaves it as it was.
void DesignBase::ResizeWithImageRect(int width, int height) {
  resize(width, height);
  imageRect = QRect(0, 0, width, height);
}

void DesignBase::ResizeWithTextRect(int width, int height) {
  resize(width, height);
  textRect = QRect(0, 0, width, height);
}

const QStringList& DesignBase::ImageFolders() { return ProgramImageFolders(); }

// Tries the bare name first, then each content folder in order, and stops at the first image that
// loads. It also resets usePixmap and the press image, so SetImageDirect and a pixmap must be set
// after this call.
void DesignBase::SetImage(const QString& name, bool repaint) {
  imageLoaded = false;
  disabledImageMade = false;
  pressedImageLoaded = false;
  usePixmap = false;
  imageName = name;
  if (!name.isEmpty()) {
    bool loaded = false;
    QImage img = LoadImageCached(name, &loaded);
    if (loaded && !img.isNull()) {
      image = img;
      imageLoaded = true;
    } else {
      const QStringList& folders = ImageFolders();
      // Under kExecQm88 the search leaves out the first folder and begins at index 1.
      for (int i = ExecType == kExecQm88 ? 1 : 0; i < folders.size(); ++i) {
        img = LoadImageCached(folders[i] + name, &loaded);
        if (loaded && !img.isNull()) {
          image = img;
          imageLoaded = true;
          break;
        }
      }
      // A name that was not found is cleared, because DrawButtonText takes an empty imageName to
      // mean "no image" and arranges the texts accordingly.
      if (!imageLoaded) imageName.clear();
    }
  }
  if (repaint) this->repaint();
}

void DesignBase::MakeDisabledImage(int percent) {
  // A widget is not visible until its parents are shown too, so an early call does nothing and the
  // paint makes the copy later. Once made, the copy stays, and a call with another percent has no
  // effect until the next SetImage.
  if (!imageLoaded || image.isNull() || disabledImageMade || !isVisible()) return;
  disabledImage = ScaleImageAlpha(image, percent);
  if (!disabledImage.isNull()) disabledImageMade = true;
}

// Fills only the press look: the normal image is untouched, and the path is used as given without
// a folder search. If no picture results, DrawImage goes on using the normal image during a press.
void DesignBase::SetImageDirect(const QString& path) {
  pressedImage = HighlightImage(LoadImageCached(path, nullptr));
  pressedImageLoaded = !pressedImage.isNull();
}

// lightUnderText_ must be settled before any text is drawn; DesignButton::Draw sets it while
// laying the background and press fill.
QColor DesignBase::EffectiveTextColor(const QColor& color) const {
  return skin::TextColourOn(color, lightUnderText_, isEnabled());
}

void DesignBase::DrawTextLines(QPainter* painter, const QRect& rect) {
  // The test for empty texts also keeps the division below from dividing by zero.
  if (texts.isEmpty() || fontPixelSize < 1 || rect.width() <= 0 || rect.height() <= 0) return;
  // Each text gets an equal band and the remainder is left at the bottom: 50 pixels for 3 texts
  // gives bands of 16 and 2 unused pixels.
  const int band = rect.height() / static_cast<int>(texts.size());
  painter->save();
  painter->setFont(SkinFont(fontPixelSize, bold));
  painter->setPen(EffectiveTextColor(textColor));
  painter->setBackgroundMode(Qt::TransparentMode);
  for (int i = 0; i < texts.size(); ++i)
    painter->drawText(QRect(rect.left(), rect.top() + i * band, rect.width(), band), textFlags, texts[i]);
  painter->restore();
}

void DesignBase::DrawImage(QPainter* painter, bool keepAspect, bool pressFill) {
  if (!imageLoaded && !usePixmap) return;
  if (imageRect.width() <= 0 || imageRect.height() <= 0) return;
  const QSize source = usePixmap ? pixmap.size() : image.size();
  const QRect target = keepAspect ? skin::AspectFit(imageRect, source) : imageRect;
  // A pixmap takes precedence over the image and is drawn as it is, without the disabled, pressed
  // or mirrored forms.
  if (usePixmap) {
    painter->drawPixmap(target, pixmap);
  } else {
    QImage img = image;
    // Disabled wins over pressed. Until the faded copy exists, a disabled widget falls through to
    // the other choices.
    if (!isEnabled() && disabledImageMade)
      img = disabledImage;
    else if (pressFill && pressedImageLoaded)
      img = pressedImage;
    // Done after the choice above, so whichever form was picked is flipped left to right.
    if (mirrored) img = img.mirrored(true, false);
    painter->drawImage(target, img);
  }
  if (!markRect.isEmpty()) {
    // The mark is placed by target, not imageRect, so that it follows the picture when AspectFit
    // leaves margins around it.
    const QRect m = skin::MarkRegion(target, markRect);
    painter->save();
    QColor fill = markColor;
    // An alpha of 72 out of 255 is about 28 percent, so the picture shows through the fill while
    // the outline keeps markColor as given.
    fill.setAlpha(72);
    painter->setPen(QPen(markColor, Scaled(2)));
    painter->setBrush(fill);
    if (markIsEllipse) {
      painter->drawEllipse(m);
    } else {
      // The rectangle is filled once here and then only outlined; drawing it with the brush still
      // set would lay the translucent fill twice.
      painter->fillRect(m, fill);
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(m);
    }
    painter->restore();
  }
}

void DesignBase::DrawLinesAndBorder(QPainter* painter) {
  for (const ConnectorLine& line : lines) {
    const QPoint s(line.startX, line.startY), e(line.endX, line.endY);
    // Widths of zero or less are drawn as 1, since Qt treats a zero-width pen specially and
    // rejects negative widths.
    const int w = std::max(1, line.width);
    const bool dots = line.dotFlags != 0;
    painter->save();
    // A line with dots is drawn at double width: width 3 gives a 6 pixel line, and dots of radius
    // 6 with a 3 pixel outline.
    painter->setPen(QPen(line.lineColor, dots ? 2 * w : w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QList<QPoint> pts = skin::ConnectorPoints(s, e, line.route);
    // Starting at 1 joins each point to the one before it, so a list with fewer than two points
    // draws nothing.
    for (int i = 1; i < pts.size(); ++i) painter->drawLine(pts[i - 1], pts[i]);
    // The dots come after the line so that they cover its ends. A dotFlags of 3 draws both.
    if (dots) {
      painter->setPen(QPen(line.dotOutlineColor, w));
      painter->setBrush(line.lineColor);
      if (line.dotFlags & 1) painter->drawEllipse(s, 2 * w, 2 * w);
      if (line.dotFlags & 2) painter->drawEllipse(e, 2 * w, 2 * w);
    }
    painter->restore();
  }
  const skin::BorderGeometry b = skin::Border(rect(), borderWidth, insetBorderWidth);
  if (b.width > 0) {
    painter->save();
    // The four sides are separate lines, and the square caps extend each by half the pen width so
    // that the corners close.
    painter->setPen(QPen(borderColor, b.width, Qt::SolidLine, Qt::SquareCap));
    const QRect r = b.rect;
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomRight(), r.bottomLeft());
    painter->drawLine(r.bottomLeft(), r.topLeft());
    painter->restore();
  }
}

// ---------------------------------------------------------------- DesignLabel

DesignLabel::DesignLabel(QWidget* parent) : DesignBase(parent) { passive = true; }

void DesignLabel::Draw(QPainter* painter) {
  DesignBase::Draw(painter);
  // An unset textRect is filled in at the first paint and then kept, so code that resizes the
  // label afterwards must set textRect itself.
  if (textRect.isEmpty()) textRect = rect();
  const uint32_t look = LookOf(designCode);
  const uint32_t painterValue = PainterOf(designCode);
  bool isFamily = false;
  const QString name = skin::LabelLookName(look, &isFamily);
  // No name means a background from backColor. A family name is drawn only by the two three-part
  // painters and a single picture only by the stretching one; other pairings of look and painter
  // leave the background empty.
  if (name.isEmpty()) {
    if (painterValue == kPaintCover)
      skin::PaintCover(painter, rect(), backColor);
    else
      skin::PaintPlain(painter, rect(), backColor);
  } else if (isFamily) {
    if (painterValue == kPaintThreeH) skin::PaintThreeH(painter, name, rect());
    if (painterValue == kPaintThreeV) skin::PaintThreeV(painter, name, rect());
  } else if (painterValue == kPaintStretch) {
    skin::PaintStretched(painter, name, rect());
  }
  QRect text = textRect;
  // Without at least one step there is no bar, and the text keeps the whole textRect.
  if (look == kLookProgress && stepCount >= 1) {
    const skin::ProgressGeometry g =
        skin::ProgressBar(rect(), textRect, stepTextRight, stepCount, stepIndex, static_cast<double>(UiScale));
    painter->save();
    painter->setPen(stepTrackColor);
    painter->setBrush(stepTrackColor);
    painter->drawRect(g.track);
    painter->setPen(stepColor);
    painter->setBrush(stepColor);
    painter->drawRect(g.fill);
    painter->restore();
    // The text rectangle beside the bar goes into a local, not back into textRect, so repeated
    // paints always start from the same rectangle.
    text = g.text;
  }
  DrawImage(painter, look == kLookKeepAspect, false);
  DrawTextLines(painter, text);
  DrawLinesAndBorder(painter);
  if (errorBadge) {
    // Drawn last so that nothing covers the badge; if its picture is missing, the label simply
    // shows none.
    const QImage badge = skin::DesignImage(QStringLiteral("btn_error.png"));
    const int s = Scaled(28);
    if (!badge.isNull()) painter->drawImage(QRect(errorBadgePos, QSize(s, s)), badge);
  }
}

// ---------------------------------------------------------------- DesignButton

DesignButton::DesignButton(QWidget* parent) : DesignBase(parent) {}

// Hands ButtonTouch a copy to work on, so the button's own fields do not change until ApplyTouch
// writes the result back.
ButtonTouchState DesignButton::TouchState() const {
  ButtonTouchState s;
  s.down = down;
  s.pressed = pressed;
  s.checked = checked;
  s.pressPos = pressPos;
  return s;
}

void DesignButton::ApplyTouch(const ButtonTouchState& s, const TouchOutcome& out) {
  down = s.down;
  pressed = s.pressed;
  checked = s.checked;
  pressPos = s.pressPos;
  // repaint() runs Draw immediately, so the four fields must be stored before it.
  if (out.repaint) repaint();
}

// A receiver of clicked() or focused() may delete the button (a form that
// closes and clears its widgets): nothing touches it after such a signal.
bool DesignButton::HitPress(const QPoint& pos) {
  ButtonTouchState s = TouchState();
  const TouchOutcome out = ButtonTouch::Press(s, BehaviourOf(designCode), isEnabled(), HitTest(pos), pos);
  // Receivers of focused() run while the button still has its old state; the new one is stored
  // afterwards if the button survived. The return value comes from the local out, which outlives
  // the button.
  const QPointer<DesignButton> self(this);
  if (out.focused) emit focused();
  if (self) ApplyTouch(s, out);
  return out.taken;
}

bool DesignButton::HitMove(const QPoint& pos) {
  ButtonTouchState s = TouchState();
  // A move also depends on the painter part and the scale, which press and release do not use.
  // Signal and state follow the same order as in HitPress.
  const TouchOutcome out = ButtonTouch::Move(s, BehaviourOf(designCode), PainterOf(designCode), isEnabled(),
                                             HitTest(pos), pos, static_cast<double>(UiScale));
  const QPointer<DesignButton> self(this);
  if (out.focused) emit focused();
  if (self) ApplyTouch(s, out);
  return out.taken;
}

bool DesignButton::HitRelease(const QPoint& pos) {
  ButtonTouchState s = TouchState();
  const TouchOutcome out =
      ButtonTouch::Release(s, BehaviourOf(designCode), isEnabled(), HitTest(pos), focusAfterClick);
  // Here the state is stored before the signals, so a receiver of clicked() already sees the new
  // checked value, and what it changes is not overwritten.
  ApplyTouch(s, out);
  const QPointer<DesignButton> self(this);
  if (out.clicked) emit clicked();
  if (self && out.focused) emit focused();
  return out.taken;
}

void DesignButton::Draw(QPainter* painter) {
  DesignBase::Draw(painter);
  // Reset at every paint, because only the branches that lay a light fill set it; otherwise the
  // text would stay dark after the press ends.
  lightUnderText_ = false;
  if (textRect.isEmpty()) textRect = rect();
  const uint32_t look = LookOf(designCode);
  const uint32_t layout = LayoutOf(designCode);
  const uint32_t painterValue = PainterOf(designCode);
  const int behaviour = BehaviourOf(designCode);

  bool isFamily = true;
  QString name;
  // Looks with pictures of their own get the name from ButtonLookName. Rows, radios and checks
  // need no name, as their painters draw marks. The rest take a state picture by behaviour, and an
  // unknown behaviour leaves the name empty, which paints no state picture below.
  switch (look) {
    case kLookBg: case kLookNormalAlways: case kLookSetup: case kLookTitleBar: case kLookSingleStep:
    case kLookFilterType: case kLookMemRecall: case kLookViewChange1: case kLookViewChange2:
      name = skin::ButtonLookName(look, layout, pressed, down, checked, isEnabled(), &isFamily);
      break;
    case kLookListRow1: case kLookListRow2: case kLookRadio: case kLookCheck:
      break;
    default:
      if (IsKnownBehaviour(behaviour)) {
        if (painterValue == kPaintNine) name = skin::BtnStateName(behaviour, pressed, down, checked, sensored);
        if (painterValue == kPaintEight) name = skin::FrmStateName(behaviour, pressed, down, checked);
      }
      break;
  }

  // Flags are matched as whole painter values here but tested as single bits for the clip, glow
  // and digits.
  switch (painterValue) {
    case kPaintPlain: case kFlagGlow: case kFlagRoundClip: case kFlagDigits:
      skin::PaintPlain(painter, rect(), backColor);
      break;
    case kPaintNine:
      if (!name.isEmpty()) skin::PaintNine(painter, name, rect());
      break;
    case kPaintThreeH:
      if (!name.isEmpty()) skin::PaintThreeH(painter, name, rect());
      break;
    case kPaintThreeV:
      if (!name.isEmpty()) skin::PaintThreeV(painter, name, rect());
      break;
    case kPaintStretch:
      if (!name.isEmpty() && !isFamily) skin::PaintStretched(painter, name, rect());
      break;
    case kPaintStart:
      skin::PaintStretched(painter,
                           pressed && down ? QStringLiteral("startbtn_Press.png") : QStringLiteral("startbtn_Normal.png"),
                           rect());
      break;
    case kPaintStep:
      skin::PaintStretched(painter, skin::StepImageName(look, pressed, down, checked), rect());
      break;
    case kPaintCover:
      skin::PaintCover(painter, rect(), backColor);
      break;
    case kPaintListRow: {
      painter->fillRect(rect(), backColor);
      // The cast drops the fraction: at a scale of 1.5 each separator line is still 1 pixel thick.
      const int s = static_cast<int>(UiScale);
      const int i = Scaled(4);
      const QRect r = rect();
      const int w = r.width() - 2 * i;
      // Three separator lines are stacked upwards from the lower edge. QRect::bottom() is the last
      // row inside, hence the + 1: in a row 40 pixels high with s at 1 they lie at y 39, 38 and
      // 37.
      painter->fillRect(QRect(r.left() + i, r.bottom() + 1 - s, w, s), QColor(68, 68, 68));
      painter->fillRect(QRect(r.left() + i, r.bottom() + 1 - 2 * s, w, s), QColor(55, 55, 55));
      painter->fillRect(QRect(r.left() + i, r.bottom() + 1 - 3 * s, w, s), QColor(75, 75, 75));
      if (checked && (look == kLookListRow1 || look == kLookListRow2)) {
        // The fill for a checked row stops 3 * s above the bottom so that the separators stay
        // visible.
        painter->fillRect(r.adjusted(0, 0, 0, -3 * s), QColor(192, 192, 192));
        lightUnderText_ = true;
      }
      QString mark = look == kLookRadio ? QStringLiteral("radiobutton")
                                        : look == kLookCheck ? QStringLiteral("checkmark") : QString();
      // With this layout bit the mark's picture comes from imageName, replacing the radio or check
      // mark.
      if (layout & kLayoutTitleFocusShort) mark = imageName;
      skin::PaintMarkImage(painter, mark, checked, imageRect);
      break;
    }
    case kPaintMark:
      skin::PaintMarkImage(painter,
                           look == kLookRadio ? QStringLiteral("radiobutton")
                                              : look == kLookCheck ? QStringLiteral("checkmark") : QString(),
                           checked, imageRect);
      break;
    case kPaintEight:
      if (!name.isEmpty()) skin::PaintEight(painter, name, rect());
      break;
    default:
      break;
  }

  bool pressFillOn = false;
  bool veil = false;
  const bool plainPainter = painterValue == kPaintPlain || painterValue == kFlagGlow ||
                            painterValue == kFlagRoundClip || painterValue == kFlagDigits;
  // Only the title bar look and the plain painters get an extra press effect here; the state
  // pictures already depend on pressed and down through their names.
  if (pressed && down) {
    if (look == kLookTitleBar) {
      skin::PaintPressFill(painter, rect());
      pressFillOn = true;
      lightUnderText_ = true;
    } else if (plainPainter) {
      // A button with only an image is veiled after the image is drawn. One with text gets the
      // fill underneath instead, and its light text is then drawn dark.
      if (imageLoaded && texts.isEmpty()) {
        veil = true;
      } else {
        skin::PaintPressFill(painter, rect());
        lightUnderText_ = true;
      }
      pressFillOn = true;
    }
  }
  DrawImage(painter, look == kLookKeepAspect, pressFillOn);
  if (veil) skin::PaintVeil(painter, rect());
  if (painterValue & kFlagGlow) skin::PaintGlow(painter, textRect, glowColor);
  // The digit painter takes over the text step and shows only the first text.
  if (painterValue & kFlagDigits) skin::PaintDigits(painter, GetText(), textRect);
  else DrawButtonText(painter);
  DrawLinesAndBorder(painter);
}

void DesignButton::DrawButtonText(QPainter* painter) {
  const uint32_t layout = LayoutOf(designCode);
  const uint32_t look = LookOf(designCode);
  if (layout == kLayoutTwoLevel) {
    if (texts.isEmpty() || fontPixelSize < 1) return;
    // This layout ignores textColor and draws in white; when disabled it uses alpha 76, about 30
    // percent, like the 30 passed to MakeDisabledImage.
    QColor white(255, 255, 255, isEnabled() ? 255 : 76);
    painter->save();
    painter->setPen(white);
    constexpr DesignCode kVariantA = 0x2010000400100040ULL;
    if (designCode == kVariantA) {
      // Without an image the first text takes its place in bold, and the second and third share
      // textRect as two lines at two thirds of the size, so 24 becomes 16. With an image only the
      // first text is drawn.
      if (imageName.isEmpty()) {
        painter->setFont(SkinFont(fontPixelSize, true));
        painter->drawText(imageRect.isEmpty() ? rect() : imageRect, Qt::AlignCenter, texts[0]);
        if (texts.size() > 1) {
          QString second = texts[1];
          if (texts.size() > 2) second += QLatin1Char('\n') + texts[2];
          painter->setFont(SkinFont(fontPixelSize * 2 / 3, false));
          painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, second);
        }
      } else {
        painter->setFont(SkinFont(fontPixelSize, false));
        painter->drawText(textRect, textFlags, texts[0]);
      }
    } else if (look == kLookStep) {
      if (!imageName.isEmpty()) {
        painter->setFont(SkinFont(fontPixelSize, bold));
        painter->drawText(textRect, textFlags, texts[0]);
      } else if (texts.size() >= 2) {
        const int h = textRect.height();
        // The row is divided by its height. At 70 pixels high, side is 30: the square starts 30
        // from the left and 20 from the top, the other texts start at 30 + 30 + 20 = 80, and they
        // use the middle 60 pixels.
        const int side = h * 3 / 7;
        const QRect square(textRect.left() + side, textRect.top() + (h - side) / 2, texts[0].isEmpty() ? 0 : side,
                           side);
        // An empty first text draws nothing, but its space is kept because left is computed from
        // side, so rows with and without it line up.
        if (!texts[0].isEmpty()) {
          painter->setFont(SkinFont(fontPixelSize, true));
          painter->setPen(QColor(220, 220, 220, white.alpha()));
          painter->drawText(square, Qt::AlignRight | Qt::AlignVCenter, texts[0]);
          painter->setPen(white);
        }
        const int left = textRect.left() + side + side + 2 * side / 3;
        QRect rest(left, textRect.top(), textRect.right() - left + 1, h);
        const int h2 = rest.height();
        const int inner = h2 * 6 / 7;
        rest = QRect(rest.left(), rest.top() + (h2 - inner) / 2, rest.width() - 2 * side / 3, inner);
        painter->setFont(SkinFont(fontPixelSize * 2 / 3, false));
        if (texts.size() > 2) {
          const QRect up(rest.left(), rest.top(), rest.width(), rest.height() / 2);
          // The lower half takes the odd pixel: a height of 61 is split into 30 and 31.
          const QRect lo(rest.left(), rest.top() + rest.height() / 2, rest.width(), rest.height() - rest.height() / 2);
          painter->drawText(up, Qt::AlignLeft | Qt::AlignVCenter, texts[1]);
          painter->drawText(lo, Qt::AlignLeft | Qt::AlignVCenter, texts[2]);
        } else {
          painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter, texts[1]);
        }
      }
    } else if (texts.size() >= 2) {
      // The remaining looks need at least two texts and keep a fixed column on the left.
      // kLookStepPhone10 puts both texts to its right, one above the other; the others put the
      // first text in the column and the second beside it.
      const int col = Scaled(64);
      const QRect left(0, 0, col, height());
      const QRect rest(col, 0, width() - col, height());
      if (look == kLookStepPhone10) {
        const QRect line1(rest.left(), rest.top() + Scaled(3), rest.width(), Scaled(20));
        const QRect line2 = line1.translated(0, Scaled(22));
        painter->setFont(SkinFont(fontPixelSize, false));
        painter->drawText(line1, Qt::AlignLeft | Qt::AlignVCenter, texts[0]);
        painter->setFont(SkinFont(fontPixelSize, true));
        painter->drawText(line2, Qt::AlignLeft | Qt::AlignVCenter, texts[1]);
      } else {
        if (!texts[0].isEmpty()) {
          painter->setFont(SkinFont(fontPixelSize, true));
          painter->setPen(QColor(220, 220, 220, white.alpha()));
          painter->drawText(left, Qt::AlignCenter, texts[0]);
          painter->setPen(white);
        }
        painter->setFont(SkinFont(fontPixelSize, false));
        painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter, texts[1]);
      }
    }
    painter->restore();
    return;
  }
  if (layout == kLayoutFourLines) {
    if (texts.isEmpty() || fontPixelSize < 1) return;
    const QList<skin::LineBand> bands = skin::FourLineBands(textRect, static_cast<int>(texts.size()));
    painter->save();
    painter->setPen(EffectiveTextColor(textColor));
    const int large = Scaled(fontPixelSize);
    for (int i = 0; i < bands.size(); ++i) {
      QString line = texts[i];
      bool small = bands[i].small;
      // Only lines of more than 10 characters in a large band are fitted. textFit 1 switches to
      // the small font, and 2 keeps 9 characters and adds a dot, so ABCDEFGHIJKL becomes
      // ABCDEFGHI. with a length of 10 again.
      if (line.size() > 10 && !small && large >= Scaled(fontPixelSize)) {
        if (textFit == 1) small = true;
        if (textFit == 2) line = line.left(9) + QLatin1Char('.');
      }
      painter->setFont(small ? SkinFont(smallFontPixelSize, false) : SkinFont(fontPixelSize, true));
      painter->drawText(bands[i].rect, textFlags, line);
    }
    painter->restore();
    return;
  }
  DrawTextLines(painter, textRect);
}

// ---------------------------------------------------------------- DesignManage

DesignManage::~DesignManage() { Clear(); }

DesignBase* DesignManage::Create(QWidget* parent, DesignCode code, const QString& name,
                                 QAbstractScrollArea* scrollArea) {
  // The parent is polished before its skin widgets come: polished only at the
  // window's first show, it would hand the style sheet's font and palette down
  // through every widget made meanwhile once more (about a quarter of what
  // building the window's forms costs).
  if (parent) parent->ensurePolished();
  DesignBase* w = nullptr;
  switch (ClassOf(code)) {
    case kClassLabel:
      w = new DesignLabel(parent);
      break;
    case kClassButton:
      w = new DesignButton(parent);
      break;
    case kClassCustom:
      w = new DesignCustom(parent);
      break;
    // A code of an unknown class creates nothing, so callers have to check for null.
    default:
      return nullptr;
  }
  w->designCode = code;
  w->scrollArea = scrollArea;
  w->setObjectName(name);
  // Copied at creation: changing the manager's flag later affects only widgets created after that.
  w->firstHitOnly = firstHitOnly;
  // The list holds guarded pointers, because a parent that is destroyed first deletes the widget
  // itself; the entry then turns null and each walk over the list has to skip it.
  widgets.append(w);
  // A child added to a parent that is already visible stays hidden until it is shown explicitly.
  w->show();
  return w;
}

DesignBase* DesignManage::find(const QString& name) const {
  // Names need not be unique; the widget created first wins.
  for (const QPointer<DesignBase>& w : widgets)
    if (w && w->objectName() == name) return w;
  return nullptr;
}

void DesignManage::Clear() {
  // Every managed widget goes, named or not: an unnamed one left behind would
  // stay on screen with nobody to find, move or delete it.
  while (!widgets.isEmpty()) {
    // The entry leaves the list before the widget is deleted, so find cannot return a widget that
    // is being torn down. Signals are cut before hide() so that receivers hear nothing of the
    // removal.
    QPointer<DesignBase> w = widgets.takeLast();
    if (!w) continue;
    w->disconnect();
    w->hide();
    w->setParent(nullptr);
    delete w.data();
  }
}

// Every non-passive widget hears of the move, even after one has taken it, so buttons the pointer
// has left are told too.
bool DesignManage::MouseMove(const QPoint& pos) {
  bool any = false;
  for (int i = static_cast<int>(widgets.size()) - 1; i >= 0; --i) {
    DesignBase* w = widgets[i];
    if (!w || w->passive) continue;
    if (w->HitMove(pos)) any = true;
  }
  return any;
}

bool DesignManage::MousePress(const QPoint& pos) {
  bool any = false;
  // Newer siblings lie above older ones, so walking backwards offers the press to the topmost
  // widget first. Without firstHitOnly, overlapping widgets below it get the press as well.
  for (int i = static_cast<int>(widgets.size()) - 1; i >= 0; --i) {
    DesignBase* w = widgets[i];
    if (!w || w->passive) continue;
    if (w->HitPress(pos)) {
      any = true;
      if (w->firstHitOnly) break;
    }
  }
  return any;
}

bool DesignManage::MouseRelease(const QPoint& pos) {
  bool any = false;
  // A click may close the form and clear the manager: walk a copy.
  const QList<QPointer<DesignBase>> list = widgets;
  for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) {
    QPointer<DesignBase> w = list[i];
    if (!w || w->passive) continue;
    if (!w->HitRelease(pos)) continue;
    any = true;
    if (!w) break;  // deleted by a receiver of its click
    auto* button = qobject_cast<DesignButton*>(w.data());
    // A positive group works like a set of radio buttons: a release that leaves this button
    // checked clears the others of the same group, while group 0 stands for no group. This happens
    // after clicked() has been emitted, so during that signal the previously checked button still
    // reads as checked.
    if (button && ClassOf(w->designCode) == kClassButton && button->checked && w->group > 0) {
      for (const QPointer<DesignBase>& other : list) {
        auto* ob = qobject_cast<DesignButton*>(other.data());
        if (!ob || ob == button || ob->group != button->group) continue;
        ob->down = false;
        ob->pressed = false;
        ob->checked = false;
        ob->repaint();
      }
    }
    if (w->firstHitOnly) break;
  }
  return any;
}
