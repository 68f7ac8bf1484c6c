// The page body's choice buttons: in a grid, or over a picture (a diorama of
// the frame, the epi branch units, the stand) with leader lines from the part
// to its button; and the custom guide's page operations.
#include "ActiveLink.h"
#include "AgUtilities.h"
#include "AppConfig.h"
#include "EquipmentRules.h"
#include "FormAssistWizard.h"
#include "FormScale.h"
#include "GuideState.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "ProcessFlags.h"
#include "QmcDedicated.h"
#include "WizardRules.h"

namespace {


// The loaded image wins over the pixmap. With neither, the result is an empty size, and the
// picture layouts below test for that after SetImage to tell that there is nothing to draw on and
// that they must fall back to a grid.
QSize PictureSize(const DesignBase* label) {
  if (label->imageLoaded && !label->image.isNull()) return label->image.size();
  if (!label->pixmap.isNull()) return label->pixmap.size();
  return {};
}

// A choice button's text lines, up to the first empty one.
QStringList ChoiceTexts(const ButtonSlot& slot) {
  QStringList texts;
  for (const QString* t : {&slot.label, &slot.label2, &slot.value, &slot.text4}) {
    if (t->isEmpty()) break;
    texts << *t;
  }
  return texts;
}

// Both points are in the coordinates of the label that draws the line, so callers pass positions
// without the page area's offset. Only the width is scaled here; the points must already be mapped
// to the fitted picture.
ConnectorLine Line(const QPoint& from, const QPoint& to, const QColor& colour, const QColor& dot, int route, int dots) {
  ConnectorLine l;
  l.startX = from.x();
  l.startY = from.y();
  l.endX = to.x();
  l.endY = to.y();
  l.lineColor = colour;
  l.dotOutlineColor = dot;
  l.width = S(3);
  l.route = route;
  l.dotFlags = dots;
  return l;
}

}  // namespace

QColor FormAssistWizard::LineColour(bool diorama) const {
  if (g_appConfig.testContentsLight) return QColor(100, 100, 255);
  return diorama ? QColor(255, 255, 0) : QColor(255, 213, 0);
}

QColor FormAssistWizard::DotColour() const {
  return g_appConfig.testContentsLight ? QColor(0, 0, 128) : QColor(255, 128, 50);
}

// A null widget is accepted, so callers may pass the result of a lookup directly. With allTexts
// false only the first label is set and the text alignment stays as it was on the widget.
void FormAssistWizard::ShowChoiceButton(DesignBase* b, const ButtonSlot& slot, bool allTexts) {
  if (!b) return;
  b->textRect = QRect(0, 0, b->width(), b->height());
  if (allTexts) {
    b->SetTexts(ChoiceTexts(slot));
    b->textFlags = Qt::AlignCenter;
  } else {
    b->setText(slot.label);
  }
  if (auto* button = qobject_cast<DesignButton*>(b)) {
    // The widgets are reused from page to page, so a press left from an earlier page is cleared,
    // and the checked state is taken afresh from the slot.
    button->pressed = false;
    button->down = false;
    button->checked = slot.selected != 0;
  }
  b->repaint();
  // A slot whose shown flag is 0 still appears, but greyed out; leaving a choice off the page is
  // up to the caller, which then does not call this for the slot.
  b->setEnabled(slot.shown != 0);
  b->show();
}

void FormAssistWizard::LayoutChoiceGrid(const QRect& area) {
  const FrameView& v = g_sWizardView;
  // The count is held to the size of the slot array, so the loops cannot index past it. The check
  // for n < 1 below also protects the read of slot n - 1.
  const int n = std::clamp<int>(v.frameCount, 0, FrameView::kFrameSlots);
  // The field called buttonRows is used as the number of columns.
  const int columns = v.buttonRows;
  if (n < 1 || columns < 1) return;
  // The buttons the engine marks are left out of the page; the others keep
  // their slot's widget (and with it their code).
  QList<int> shownSlots;
  int lines = 1;
  for (int i = 0; i < n; ++i) {
    if (v.frameButtons[i].marked) continue;
    shownSlots << i;
    lines = std::max(lines, static_cast<int>(ChoiceTexts(v.frameButtons[i]).size()));
  }
  // The last slot decides the shape for the whole page, even when that slot is itself marked and
  // left out.
  const bool square = v.frameButtons[n - 1].kind == 2;
  const wizard::ChoiceGrid grid =
      wizard::LayOutChoiceGrid(area, static_cast<int>(shownSlots.size()), columns, square, phone_, Scale(), lines);
  for (int j = 0; j < shownSlots.size(); ++j) {
    // The cell index j and the slot index i part company once a slot is left out. With slots 0 to
    // 3 and slot 1 marked, shownSlots is 0, 2, 3, so the widget of slot 2 goes to cell 1 and still
    // sends its own code.
    const int i = shownSlots[j];
    DesignBase* b = W(square ? "ConditionButton" : "BodyButton", i);
    if (!b) continue;
    b->setGeometry(grid.cells[j]);
    ShowChoiceButton(b, v.frameButtons[i], true);
  }
}

// Fallback for the three picture layouts. It places the same DioramaButton widgets they would have
// used, by slot number, so each choice keeps its widget whether or not the picture could be
// loaded.
void FormAssistWizard::LayoutChoicesWithoutPicture(const QRect& area, const QString& picture) {
  const FrameView& v = g_sWizardView;
  g_LogWriter.writeLine(
      QStringLiteral("[[AW]] the page picture \"%1\" is not there: its choices stand in a grid").arg(picture), 1);
  for (int i = 0; i < 2; ++i)
    if (DesignBase* label = W("DioramaLabel", i)) {
      label->lines.clear();
      label->hide();
    }
  // Without the picture's places the choices stand in rows over its area,
  // apart from each other and each within reach.
  const int n = std::clamp<int>(v.frameCount, 0, FrameView::kFrameSlots);
  QList<int> offered;
  int lines = 1;
  for (int i = 0; i < n; ++i) {
    // Slots with code -1 hold no choice. Marked slots drop out here too, as they do in the plain
    // grid.
    if (v.frameButtons[i].code == -1 || v.frameButtons[i].marked) continue;
    offered << i;
    lines = std::max(lines, static_cast<int>(ChoiceTexts(v.frameButtons[i]).size()));
  }
  if (offered.isEmpty()) return;
  // Without a column count three columns are taken, but no more than there are choices: buttonRows
  // 0 with two choices gives 2. The return on an empty list keeps the upper bound at 1 or more,
  // which std::clamp needs.
  const int columns = std::clamp<int>(v.buttonRows >= 1 ? v.buttonRows : 3, 1, static_cast<int>(offered.size()));
  const wizard::ChoiceGrid grid =
      wizard::LayOutChoiceGrid(area, static_cast<int>(offered.size()), columns, false, phone_, Scale(), lines);
  for (int j = 0; j < offered.size(); ++j)
    if (DesignBase* b = W("DioramaButton", offered[j])) {
      b->setGeometry(grid.cells[j]);
      ShowChoiceButton(b, v.frameButtons[offered[j]], true);
    }
}

// Slot rectangles and line ends are given in pixels of the unscaled picture; the fit turns them
// into places on the page. The image must be set first, since its size decides both the fit and
// whether the fallback grid is used.
void FormAssistWizard::LayoutDiorama(const QRect& area) {
  const FrameView& v = g_sWizardView;
  DesignBase* label = W("DioramaLabel", 0);
  if (!label) return;
  label->lines.clear();
  label->SetImage(AgGuidePicturePath(v.dioramaImage));
  label->setText(QString());
  if (PictureSize(label).isEmpty()) {
    LayoutChoicesWithoutPicture(area, v.dioramaImage);
    return;
  }
  const wizard::PictureFit fit = wizard::FitPicture(PictureSize(label), area.size());
  // The label covers the whole area and draws the picture in a part of it, so mapped points serve
  // directly as label coordinates for the lines. The buttons are placed in the same system as the
  // area and need its top left added.
  label->setGeometry(area);
  label->imageRect = fit.fitted;
  label->textRect = fit.fitted;
  const int n = std::clamp<int>(v.frameCount, 0, FrameView::kFrameSlots);
  const int bw = S(120), bh = S(48);
  for (int i = 0; i < n; ++i) {
    const ButtonSlot& s = v.frameButtons[i];
    if (s.code == -1) continue;
    const QPoint at = fit.Map(s.rect.topLeft());
    const QRect h(area.left() + at.x(), area.top() + at.y(), static_cast<int>(s.rect.width() * fit.k),
                  static_cast<int>(s.rect.height() * fit.k));
    // A start point of (0, 0) means that the slot has no leader line; its button is then simply
    // centred on its rectangle.
    const bool leader = s.StartX != 0 || s.StartY != 0;
    if (leader) {
      const QRect& p = s.rect;
      const int cx = p.left() + p.width() / 2, cy = p.top() + p.height() / 2;
      QPoint end(s.EndX, s.EndY);
      // DioramaOut picks where on the slot's rectangle the line ends: its centre, or the middle of
      // the left, right, top or bottom edge. Other values keep the slot's own end point.
      switch (s.DioramaOut) {
        case 1: end = QPoint(cx, cy); break;
        case 2: end = QPoint(p.left(), cy); break;
        case 3: end = QPoint(p.right(), cy); break;
        case 4: end = QPoint(cx, p.top()); break;
        case 5: end = QPoint(cx, p.bottom()); break;
        default: break;
      }
      label->lines << Line(fit.Map(QPoint(s.StartX, s.StartY)), fit.Map(end), LineColour(true), DotColour(), 0, 1);
    }
    // The button has a fixed size whatever the rectangle's, so after centring it is pushed to the
    // edge where the line ends. With h starting at x = 100 and 200 wide, and a button 120 wide,
    // centring gives x = 139 and case 2 moves it to 100, so that line and button meet.
    QRect button(h.center().x() - bw / 2, h.center().y() - bh / 2, bw, bh);
    if (leader) {
      switch (s.DioramaOut) {
        case 2: button.moveLeft(h.left()); break;
        case 3: button.moveLeft(h.right() - bw); break;
        case 4: button.moveTop(h.top()); break;
        case 5: button.moveTop(h.bottom() - bh); break;
        default: break;
      }
    }
    if (DesignBase* b = W("DioramaButton", i)) {
      b->setGeometry(button);
      // Both label lines: a light source is chosen by its wavelength.
      ShowChoiceButton(b, s, true);
    }
  }
  label->show();
}

// Type 2 shows one drawing with slots 0 to 2, type 3 one drawing with slots 3 to 5, and type 4
// both side by side, slots 3 to 5 on the left. An inverted stand swaps the two drawings, and the
// mirrored flags below must swap with them or the lines would point at the wrong places.
void FormAssistWizard::LayoutBranchPictures(const QRect& area) {
  const FrameView& v = g_sWizardView;
  const int type = v.dioramaType;
  DesignBase* first = W("DioramaLabel", 0);
  DesignBase* second = W("DioramaLabel", 1);
  if (!first || !second) return;
  const bool inverted = IsInvertedStand(g_sDedicated);
  const QString one = QStringLiteral("Ka7_Mosa_1_Win.png"), two = QStringLiteral("Ka7_Mosa_2_Win.png");
  const QString type2 = inverted ? two : one;
  const QString type3 = inverted ? one : two;
  first->lines.clear();
  second->lines.clear();
  first->SetImage(type == 2 ? type2 : type3);
  if (type == 4) second->SetImage(type2);
  QSize picture = PictureSize(first);
  if (picture.isEmpty() || (type == 4 && PictureSize(second).isEmpty())) {
    LayoutChoicesWithoutPicture(area, type == 2 ? type2 : type3);
    return;
  }
  // Taken before the width is doubled for type 4, because the module places are measured within a
  // single drawing.
  const int layerWidth = picture.width();
  if (type == 4) picture.setWidth(picture.width() * 2);
  const int bw = S(120), bh = S(48);
  // The buttons stand beside the pictures: the pictures leave them room
  // inside the area, so that no button falls off the page.
  const QRect inner = area.adjusted(type == 4 ? bw : 0, 0, -bw, 0);
  wizard::PictureFit fit = wizard::FitPicture(picture, inner.size());
  // The fit is relative to the inner rectangle, while lines and image rectangles are relative to
  // the label, which spans the area. For type 4 this moves the picture right by one button width;
  // otherwise the shift is 0.
  fit.fitted.translate(inner.left() - area.left(), 0);
  const QRect f = fit.fitted;
  QRect r1 = f, r2 = f;
  const Qt::Alignment captionAlign = Qt::AlignHCenter | Qt::AlignTop;
  if (type == 4) {
    r1 = QRect(f.left(), f.top(), f.width() / 2, f.height());
    r2 = r1.translated(f.width() / 2, 0);
    // Each caption is centred over one half of its drawing, and the stand decides which half. The
    // right half takes the odd pixel: a width of 401 splits into 200 and 201.
    auto half = [](const QRect& r, bool left) {
      return left ? QRect(r.left(), r.top(), r.width() / 2, r.height())
                  : QRect(r.left() + r.width() / 2, r.top(), r.width() - r.width() / 2, r.height());
    };
    first->setText(LanguageTable::instance().TextAssist(QStringLiteral("ASS1009")));
    first->setGeometry(area);
    first->imageRect = r1;
    first->textFlags = captionAlign;
    first->textRect = half(r1, inverted);
    second->setText(LanguageTable::instance().TextAssist(QStringLiteral("ASS1008")));
    second->setGeometry(area);
    second->imageRect = r2;
    second->textFlags = captionAlign;
    second->textRect = half(r2, !inverted);
  } else {
    first->setText(QString());
    first->setGeometry(area);
    first->imageRect = f;
    first->textRect = f;
  }
  struct Side {
    int firstSlot;
    DesignBase* label;
    QRect picture;
    bool left;
    bool mirrored;
  };
  QList<Side> sides;
  if (type == 2) sides << Side{0, first, r1, false, !inverted};
  if (type == 3) sides << Side{3, first, r1, false, inverted};
  if (type == 4) sides << Side{3, first, r1, true, inverted} << Side{0, second, r2, false, !inverted};
  const int n = std::clamp<int>(v.frameCount, 0, FrameView::kFrameSlots);
  for (const Side& side : sides) {
    for (int s = side.firstSlot; s < side.firstSlot + 3 && s < n; ++s) {
      const ButtonSlot& slot = v.frameButtons[s];
      if (slot.code == -1) continue;
      // Slots 3 to 5 use the same three places as slots 0 to 2.
      const int row = s % 3;
      // The module places of our drawings: (280, 690), (870, 495), (670, 300)
      // in the one, mirrored about the picture's middle in the other.
      static const int kMirroredX[3] = {280, 870, 670};
      // In a drawing 1000 pixels wide, slot 4 is row 1 and lies at x = 870 if mirrored, else at
      // 130, with y = 495 in both cases.
      const int px = side.mirrored ? kMirroredX[row] : layerWidth - kMirroredX[row];
      const int py = 690 - 195 * row;
      const QPoint start(side.picture.left() + static_cast<int>(px * fit.k),
                         side.picture.top() + static_cast<int>(py * fit.k));
      // Row 0 is the lowest place and row 2 the highest, so the outer buttons are spread away from
      // the middle one. At a scale of 0.2 the places are only 39 pixels apart, less than a
      // button's 48; the extra 24 makes it 63 and keeps them from overlapping.
      const int dy = row == 0 ? S(24) : row == 1 ? 0 : -S(24);
      const QPoint end(side.left ? side.picture.left() : side.picture.right(), start.y() + dy);
      side.label->lines << Line(start, end, LineColour(false), DotColour(), 1, 0);
      // Left buttons end where the first picture begins, right buttons start at the right edge of
      // the second. With a single picture r2 equals r1, so the same formula holds.
      const int x = side.left ? area.left() + r1.left() - bw : area.left() + r2.right();
      if (DesignBase* b = W("DioramaButton", s)) {
        b->setGeometry(x, area.top() + end.y() - bh / 2, bw, bh);
        ShowChoiceButton(b, slot, false);
      }
    }
  }
  first->show();
  if (type == 4) second->show();
}

void FormAssistWizard::LayoutStandPicture(const QRect& area) {
  const FrameView& v = g_sWizardView;
  DesignBase* label = W("DioramaLabel", 0);
  if (!label) return;
  const bool bodyE = g_iBodyModel == 0;
  label->lines.clear();
  const QString stand = bodyE ? QStringLiteral("Ka7-E-1-front.png") : QStringLiteral("Ka7-A-1-front.png");
  label->SetImage(stand);
  label->setText(QString());
  if (PictureSize(label).isEmpty()) {
    LayoutChoicesWithoutPicture(area, stand);
    return;
  }
  const wizard::PictureFit fit = wizard::FitPicture(PictureSize(label), area.size());
  label->setGeometry(area);
  label->imageRect = fit.fitted;
  label->textRect = fit.fitted;
  enum class Where { Right, Below, Left, None };
  struct Row {
    QPoint start, end;
    Where where;
    int route;
  };
  // One row per slot, in slot order, in pixels of the stand picture. The two stand pictures differ
  // slightly, hence the pairs of values; a changed picture needs new numbers here.
  const Row rows[5] = {
      {{770, bodyE ? 360 : 370}, {1220, bodyE ? 360 : 370}, Where::Right, 0},
      {{920, bodyE ? 910 : 870}, {1220, bodyE ? 910 : 870}, Where::Right, 0},
      {{720, bodyE ? 980 : 960}, {720, 1070}, Where::Below, 0},
      {{510, bodyE ? 910 : 870}, {200, bodyE ? 910 : 870}, Where::Left, 0},
      {{bodyE ? 600 : 580, 700}, {200, 500}, Where::Left, 1},
  };
  const int n = std::clamp<int>(v.frameCount, 0, FrameView::kFrameSlots);
  const int bw = S(180), bh = S(48);
  for (int i = 0; i < n; ++i) {
    const ButtonSlot& slot = v.frameButtons[i];
    if (slot.code == -1) continue;
    // The table has five rows, so the index is checked before use. A later slot gets no line, and
    // its button goes to the picture's mapped origin.
    const Row row = i < 5 ? rows[i] : Row{{0, 0}, {0, 0}, Where::None, 0};
    const QPoint start = fit.Map(row.start), end = fit.Map(row.end);
    if (row.where != Where::None) label->lines << Line(start, end, LineColour(false), DotColour(), row.route, 0);
    const QPoint e = area.topLeft() + end;
    QPoint at = e;
    // The line's end meets the middle of the button edge that faces the picture. For e = (500,
    // 300) and a button of 180 by 48, Right gives (500, 276), Left (320, 276) and Below (410,
    // 300).
    switch (row.where) {
      case Where::Right: at = QPoint(e.x(), e.y() - bh / 2); break;
      case Where::Left: at = QPoint(e.x() - bw, e.y() - bh / 2); break;
      case Where::Below: at = QPoint(e.x() - bw / 2, e.y()); break;
      case Where::None: break;
    }
    if (DesignBase* b = W("DioramaButton", i)) {
      b->setGeometry(QRect(at, QSize(bw, bh)));
      ShowChoiceButton(b, slot, false);
    }
  }
  label->show();
}

void FormAssistWizard::LayoutCustomPageList() {
  // Hiding comes first, so a closed list, or a page without its PageButton, leaves none of the
  // five on screen.
  for (int i = 1; i <= 5; ++i)
    if (DesignBase* b = W("CustomPageButton", i)) b->hide();
  if (!pageListOpen_) return;
  const DesignBase* page = W(QStringLiteral("PageButton"));
  if (!page) return;
  const QRect p = page->geometry();
  const int level = g_sWizardView.customLevel;
  const bool clipboard = g_iFrameClipboard == 1 || g_iFrameClipboard == 2;
  // Each entry sets the deepest custom level at which its button works; the third also needs a
  // filled clipboard. At level 1 the fourth and fifth are enabled, and the third if the clipboard
  // holds 1 or 2; at level 3 none are.
  const bool enabled[5] = {level <= 0, level <= 0, level <= 2 && clipboard, level <= 1, level <= 2};
  int y = p.bottom();
  // Each button starts two pixels before the one above it ends, so neighbouring borders overlap.
  for (int i = 0; i < 5; ++i, y += S(48) - 2)
    if (DesignBase* b = W("CustomPageButton", i + 1)) {
      b->move(p.left(), y);
      b->ResizeWithTextRect(2 * p.width(), S(48));
      b->setEnabled(enabled[i]);
      // The list drops down over the page body, so it has to be raised above the widgets already
      // there.
      b->raise();
      b->show();
    }
}
