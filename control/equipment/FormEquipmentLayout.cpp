// The equipment editor's two layouts: the title bar, then the phone's list of
// every slot or the tablet's body picture with its area and slot buttons.
#include <QFile>
#include <QFontMetrics>
#include <QImageReader>
#include <QScrollArea>
#include <QScrollBar>

#include "DesignWidgets.h"
#include "EquipmentChecks.h"
#include "EquipmentRules.h"
#include "FormEquipment.h"
#include "FormScale.h"
#include "ProcessFlags.h"
#include "SkinEnv.h"
#include "StatusControl.h"

namespace {

// The natural size of a picture of the skin folders; empty when none holds it.
QSize PictureSize(const QString& name) {
  // An empty name would otherwise make the loop test the bare folder path.
  if (name.isEmpty()) return {};
  // The first folder holding the file decides. QImageReader takes the size without decoding the
  // whole picture, and an unreadable file gives an invalid size, which isEmpty() also reports as
  // empty.
  for (const QString& folder : DesignBase::ImageFolders())
    if (QFile::exists(folder + name)) return QImageReader(folder + name).size();
  return {};
}

// Resets both inner rectangles to the full widget, in the widget's own coordinates, and shows and
// raises it. A caller that wants other inner rectangles, a hidden widget or a lower stacking place
// has to set that after this call. Null is accepted, so a lookup can be passed straight in.
void Place(DesignBase* w, const QRect& r) {
  if (!w) return;
  w->setGeometry(r);
  w->imageRect = QRect(QPoint(0, 0), r.size());
  w->textRect = QRect(QPoint(0, 0), r.size());
  w->show();
  // Laid out in drawing order: what is placed later lies on top.
  w->raise();
}

}  // namespace

void FormEquipment::Relayout() {
  // view_ starts at -1, so nothing is laid out until a view has been set.
  if (view_ < 0) return;
  // Has to run first: it computes contentRect_, which both layouts divide up.
  LayoutTitleBar();
  if (Phone())
    LayoutPhone();
  else
    LayoutTablet();
  update();
}

void FormEquipment::LayoutTitleBar() {
  const bool phone = Phone();
  const int h = S(48);
  Place(design_.find(QStringLiteral("TitleBar")), QRect(0, 0, width(), h));
  if (DesignBase* title = design_.find(QStringLiteral("MainLabel"))) {
    Place(title, QRect(S(phone ? 64 : 80), (h - S(24)) / 2, width() * 5 / 6, S(24)));
    title->setText(T("SET_ITM_0028"));
  }
  Place(design_.find(QStringLiteral("ReturnButton")), QRect(S(phone ? 16 : 20), (h - S(32)) / 2, S(32), S(32)));
  // x is the left edge of the next square button, filled from right to left. A button the design
  // lacks is skipped without moving x, so it leaves no gap.
  int x = width() - S(phone ? 8 : 24) - h;
  for (const char* name : {"LangReloadButton", "LangChangeButton"}) {
    DesignBase* b = design_.find(QString::fromLatin1(name));
    if (!b) continue;
    Place(b, QRect(x, 0, h, h));
    x -= S(phone ? 12 : 16) + h;
  }
  // A framed text button as wide as its caption, right of the free title space.
  if (DesignBase* b = design_.find(QStringLiteral("NoRegEnableButton"))) {
    const QString caption = T("EME0015");
    const int w = b->TextWidth(caption) + S(28);
    const int bh = S(34);
    // The right edge falls at x + h, where the next square button would have ended. Taking S(n) as
    // n on a tablet 1000 wide, the two buttons sit at 928 and 864 and x ends at 800; a caption
    // button 120 wide then spans 728 to 848, 16 short of its neighbour.
    Place(b, QRect(x + h - w, (h - bh) / 2, w, bh));
    b->setText(caption);
    // Has to follow Place, which shows the widget.
    b->setVisible(!offerNotRegistered_);
  }
  contentRect_ = QRect(0, h, width(), height() - h);
  Place(design_.find(QStringLiteral("MainBack")), contentRect_);
  // Place has just raised the background above the title bar and the rest, so it is sent to the
  // bottom again.
  design_.find(QStringLiteral("MainBack"))->lower();
}

void FormEquipment::LayoutPhone() {
  const QRect c = contentRect_;
  const QRect bar(c.left(), c.bottom() + 1 - S(54), c.width(), S(54));
  const QRect listRect(c.left(), c.top(), c.width(), c.height() - S(54));
  partScroll_->setGeometry(listRect);
  partScroll_->verticalScrollBar()->setValue(0);
  const int w = std::min(listRect.width() - S(16), S(456));
  const int x = (listRect.width() - w) / 2;
  int y = S(4);
  int rows = 0;
  const bool stageUp = StageUp();
  const QString upper = T("EME0009");
  // Runs to the maximum rather than to FlatCount(), so rows left over from a longer description
  // are hidden too.
  for (int n = 0; n < EquipmentDescription::kMaxFlatParts; ++n) {
    DesignBase* button = design_.find(Indexed("PartsButton", n));
    DesignBase* mark = design_.find(Indexed("ExclamationLabel", n));
    if (button) button->hide();
    if (mark) mark->hide();
    if (n >= description_.FlatCount() || !button) continue;
    const EquipmentPart& slot = description_.Flat(n);
    if (slot.RectFor(stageUp).isEmpty()) continue;
    // With the stage not up, slots whose name contains this text are left out. The check for an
    // empty text matters, because contains() is true for an empty string and would drop every
    // slot.
    if (!stageUp && !upper.isEmpty() && slot.displayName.contains(upper)) continue;
    button->setText(DisplayPartName(slot.displayName, false) + QStringLiteral("   [ ") + slot.ChosenCode() +
                    QStringLiteral(" ]"));
    button->textFlags = Qt::AlignLeft | Qt::AlignVCenter;
    Place(button, QRect(x, y, w, S(60)));
    // Set after Place, which would overwrite it. The 52 on the left leaves room for the mark,
    // which ends at about 42.
    button->textRect = QRect(S(52), 0, w - S(60), S(60));
    if (slot.chosen == 0 && mark) {
      Place(mark, QRect(x + S(8), y + S(8), S(33.6), S(33.6)));
      mark->raise();
    }
    // A row is 60 high plus a gap of 4. Skipped slots do not get here, so the rows close up while
    // each button keeps its flat index n in its name.
    y += S(64);
    ++rows;
  }
  // The width stays below that of the list: taking S(n) as n, a list 400 wide gives w = 384, x = 8
  // and a content width of 396. Three rows give a height of 196, with the last row ending at 192.
  partContent_->resize(x + (listRect.width() - w) / 4 + w, S(64) * rows + S(4));

  const int top = bar.top() + S(8), height = bar.height() - S(12);
  const int half = (bar.width() - S(256)) / 2;
  DesignBase* stage = design_.find(QStringLiteral("StageUpButton"));
  DesignBase* direction = design_.find(QStringLiteral("DirectionButton"));
  DesignBase* send = design_.find(QStringLiteral("SendButton"));
  stage->hide();
  direction->hide();
  // Send shares the bar with one other button in two cases: with no area open it is the stage
  // button, in areas 4 and 5 the direction button. Elsewhere Send takes the whole middle.
  if (area_ >= 0 && area_ != 4 && area_ != 5) {
    Place(send, QRect(S(128), top, bar.width() - S(256), height));
  } else {
    if (area_ < 0) {
      Place(stage, QRect(S(128), top, half - S(2), height));
      stage->setText(T(stageUp ? "EME0006" : "EME0005"));
      stage->setEnabled(GetFLControlByStatus() != 2);
    } else {
      Place(direction, QRect(S(128), top, half - S(2), height));
      direction->setText(T("EME0008"));
    }
    Place(send, QRect(S(128) + half + S(2), top, half + S(2), height));
  }
  send->setText(T("EME0004"));
  send->setEnabled(modified_);
  // setValue() clamps to the bar's range, so the position is put back after the content has its
  // new size.
  partScroll_->verticalScrollBar()->setValue(scrollStart_);
  // Each Place above raised its widget, so a visible Ghost has to be lifted over them again.
  if (DesignBase* ghost = design_.find(QStringLiteral("Ghost")); ghost && ghost->isVisible()) ghost->raise();
}

// Fills tabTexts_ and tabRects_ and returns the index to highlight. With an area open both lists
// run by slot index. With none open they do not match: there is one text per view but one
// rectangle per area, across the views.
int FormEquipment::BuildTabList() {
  tabTexts_.clear();
  tabRects_.clear();
  const bool stageUp = StageUp();
  if (area_ < 0) {
    for (const EquipmentView& view : description_.views) {
      if (!view.used()) continue;
      tabTexts_ << view.name;
      for (const EquipmentArea& area : view.areas) {
        // Used entries stand at the front, so the first unused one ends the list.
        if (!area.used()) break;
        tabRects_ << area.RectFor(stageUp);
      }
    }
    return view_;
  }
  EquipmentArea* area = CurrentArea();
  if (!area) return part_;
  const bool force = area->name == QLatin1String("Upper") || area->name == QLatin1String("Lower");
  for (const EquipmentPart& slot : area->parts) {
    if (!slot.used()) break;
    tabTexts_ << DisplayPartName(slot.displayName, force) + QLatin1Char('\n') + slot.ChosenCode();
    // An empty rectangle is added as well; dropping it would shift the later indexes away from
    // area->parts.
    tabRects_ << slot.RectFor(stageUp);
  }
  return part_;
}

QString FormEquipment::PictureFor(const QString& name) const {
  QString picture = name;
  // The mirror swap has to come before the renaming below, since it compares the plain name. A
  // mirrored Ka7_Mosa_1.png becomes Ka7_Mosa_2.png and then Ka7_Mosa_2_Win.png; other names pass
  // unchanged.
  if (picture == QLatin1String("Ka7_Mosa_1.png") && IsAreaMirrored()) picture = QStringLiteral("Ka7_Mosa_2.png");
  if (picture == QLatin1String("Ka7_Mosa_1.png")) picture = QStringLiteral("Ka7_Mosa_1_Win.png");
  else if (picture == QLatin1String("Ka7_Mosa_2.png")) picture = QStringLiteral("Ka7_Mosa_2_Win.png");
  return picture;
}

void FormEquipment::LayoutTablet() {
  const QRect c = contentRect_;
  const int h = S(48);
  const bool stageUp = StageUp();
  const QRect left(c.left(), c.top(), S(192), c.height());
  QRect pictureArea(c.left() + S(192), c.top(), c.width() - S(192), c.height());
  const QRect message = pictureArea.translated(0, S(16)).adjusted(S(100), 0, -S(100), 0);
  const QRect messageLine(message.left(), message.top(), message.width(), S(40));
  if (g_iScreenType == 1) pictureArea.setTop(messageLine.bottom() + 1);
  {
    // The picture gets a band of fixed height, centred in the space that remains.
    const int target = S(g_iScreenType == 1 ? 380 : 460);
    const int top = pictureArea.top() + (pictureArea.height() - target) / 2;
    pictureArea = QRect(pictureArea.left(), top, pictureArea.width(), target);
  }

  // Leaves two rows above for the top button and the group space, and room below for Send. Taking
  // S(n) as n, a column 600 high gives the list 96 to 528 and Send 540 to 588.
  tabScroll_->setGeometry(left.left(), left.top() + 2 * h, left.width(), left.height() - 2 * (h + S(12)) - h);
  tabScroll_->verticalScrollBar()->setValue(0);
  Place(design_.find(QStringLiteral("TabLabel")), left);
  tabScroll_->raise();
  design_.find(QStringLiteral("GroupSpaceLabel"))->hide();
  for (int n = 0; n < EquipmentArea::kMaxParts; ++n) design_.find(Indexed("TabButton", n))->hide();

  // Also fills tabRects_, from which the buttons on the picture are placed further down.
  const int highlight = BuildTabList();
  if (DesignBase* top = design_.find(QStringLiteral("TopButton"))) {
    Place(top, QRect(0, left.top(), S(192), h));
    top->imageRect = QRect(S(20), (h - S(32)) / 2, S(32), S(32));
    top->textRect = QRect(S(68), 0, S(192) - S(68), h);
    top->setText(T("EME0012"));
  }
  if (area_ >= 0) {
    Place(design_.find(QStringLiteral("GroupSpaceLabel")), QRect(0, left.top() + h, S(192), h));
    int y = 0, shown = 0;
    for (int i = 0; i < tabTexts_.size() && i < EquipmentArea::kMaxParts; ++i) {
      // i remains the slot index while shown counts the visible tabs: if slot 1 of three is empty,
      // slots 0 and 2 are numbered 1 and 2. The buttons on the picture skip the same slots, so
      // their numbers agree.
      if (tabRects_.value(i).isEmpty()) continue;
      auto* tab = FindDesign<DesignButton>(design_, Indexed("TabButton", i));
      if (!tab) continue;
      Place(tab, QRect(0, y, S(192), h));
      tab->imageRect = QRect(S(20), (h - S(32)) / 2, S(32), S(32));
      tab->textRect = QRect(S(64), 0, S(192) - S(64), h);
      tab->SetTexts({QString::number(++shown), DisplayPartName(tabTexts_[i], false)});
      // A long name (Japanese "contrast shield") takes a smaller font rather than being cut at the column's edge.
      const QString name = tab->texts.value(1).section(QLatin1Char('\n'), 0, 0);
      // Tries sizes downward from S(21) and stops at S(15) whether or not the name fits there. The
      // width is measured at two thirds of the stored size, and for the name alone, without the
      // code on the second line.
      for (tab->fontPixelSize = S(21); tab->fontPixelSize > S(15); --tab->fontPixelSize) {
        QFont font;
        SetSkinPixelSize(font, tab->fontPixelSize * 2 / 3);
        if (QFontMetrics(font).horizontalAdvance(name) <= tab->textRect.width() - S(4)) break;
      }
      tab->checked = i == highlight;
      tab->pressed = false;
      y += h;
    }
    tabContent_->resize(S(192), h * shown);
  } else {
    tabContent_->resize(S(192), 0);
  }

  if (DesignBase* send = design_.find(QStringLiteral("SendButton"))) {
    Place(send, QRect((S(192) - S(136)) / 2, left.bottom() + 1 - h - S(12), S(136), h));
    send->setText(T("EME0004"));
    send->setEnabled(modified_);
  }

  DesignBase* info = design_.find(QStringLiteral("MessageLabel"));
  DesignBase* error = design_.find(QStringLiteral("ErrorMessageLabel"));
  info->hide();
  error->hide();
  if (!messages_.isEmpty()) {
    error->setText(messages_.first());
    Place(error, messageLine);
  } else {
    info->setText(T(area_ >= 0 ? "EME0011" : "EME0007"));
    Place(info, messageLine);
  }

  // The picture, as large as fits, centred.
  QString picture;
  if (area_ >= 0) {
    if (EquipmentArea* area = CurrentArea()) picture = PictureFor(stageUp ? area->image2 : area->image);
  } else if (view_ >= 0 && view_ < EquipmentDescription::kMaxViews) {
    const EquipmentView& view = description_.views[size_t(view_)];
    picture = stageUp ? view.image2 : view.image;
  }
  const QSize natural = PictureSize(picture);
  QRect pic = pictureArea;
  if (!natural.isEmpty()) {
    // The smaller ratio keeps the proportions, and small pictures are enlarged too. A picture of
    // 800 by 400 in an area of 1000 by 600 gives min(1.25, 1.5) = 1.25, so it is drawn 1000 by 500
    // with 50 free above and below.
    const double f = std::min(double(pictureArea.width()) / natural.width(), double(pictureArea.height()) / natural.height());
    const QSize drawn(int(natural.width() * f), int(natural.height() * f));
    pic = QRect(pictureArea.left() + (pictureArea.width() - drawn.width()) / 2,
                pictureArea.top() + (pictureArea.height() - drawn.height()) / 2, drawn.width(), drawn.height());
  }
  if (DesignBase* image = design_.find(QStringLiteral("ImageLabel"))) {
    // A picture no folder holds leaves the area empty; the buttons still take the area.
    image->SetImage(natural.isEmpty() ? QString() : picture);
    Place(image, pic);
  }

  DesignBase* stage = design_.find(QStringLiteral("StageUpButton"));
  DesignBase* direction = design_.find(QStringLiteral("DirectionButton"));
  stage->hide();
  direction->hide();
  const QRect corner(pictureArea.left() + S(160) / 3, pictureArea.top() + S(60) / 3, S(160), S(60));
  if (area_ < 0) {
    Place(stage, corner);
    stage->setText(T(stageUp ? "EME0006" : "EME0005"));
    stage->setEnabled(GetFLControlByStatus() != 2);
  } else if (area_ == 4 || area_ == 5) {
    Place(direction, corner);
    direction->setText(T("EME0008"));
  }

  for (int k = 0; k < 6; ++k) design_.find(Indexed("AreaButton", k))->hide();
  // The marks are shared: they are numbered by area kind in the overview and by slot index inside
  // an area. Hiding them all first keeps marks of the previous display from staying on the
  // picture.
  for (int n = 0; n < EquipmentArea::kMaxParts; ++n) {
    design_.find(Indexed("PartsButton", n))->hide();
    design_.find(Indexed("ExclamationLabel", n))->hide();
  }
  // The kinds of the areas in reading order over both views.
  QList<int> areaKinds;
  // The loop below looks up tabRects_[i] in this list by the same i, so the order here must match
  // the order in which BuildTabList adds the area rectangles.
  for (const EquipmentView& view : description_.views)
    for (const EquipmentArea& area : view.areas) {
      if (!area.used()) break;
      areaKinds << area.kind;
    }
  const bool mirrored = IsAreaMirrored();
  int shownParts = 0;
  for (int i = 0; i < tabRects_.size(); ++i) {
    const QRect r = tabRects_[i];
    if (r.isEmpty()) continue;
    // The rectangles are percentages of the drawn picture, with a margin of S(2) on each side. For
    // a picture at 200 and 500 wide, x = 10 and width = 20 give a button at 252 that is 96 wide.
    int x = pic.left() + pic.width() * r.x() / 100 + S(2);
    const int y = pic.top() + pic.height() * r.y() / 100 + S(2);
    const int w = r.width() * pic.width() / 100 - S(4);
    const int hh = r.height() * pic.height() / 100 - S(4);
    // Reflects the button about the picture's vertical centre line. In the same example the centre
    // is 450, so 252 to 348 becomes 552 to 648.
    if (mirrored) x = 2 * (pic.left() + pic.width() / 2) - x - w;
    if (area_ < 0) {
      const int k = areaKinds.value(i, -1);
      // There are area buttons for kinds 0 to 5; the fallback -1 is skipped here as well.
      if (k < 0 || k > 5) continue;
      DesignBase* b = design_.find(Indexed("AreaButton", k));
      Place(b, QRect(x, y, w, hh));
      b->setText(QString());
      b->raise();
      const EquipmentArea* area = description_.AreaOfKind(k);
      bool unregistered = false;
      if (area)
        for (const EquipmentPart& slot : area->parts) {
          if (!slot.used()) break;
          // One applicable slot without a chosen part is enough to mark the whole area; slots that
          // do not apply in the present stage state do not count.
          if (IsSlotApplicable(slot.item, stageUp) && slot.chosen == 0) unregistered = true;
        }
      if (unregistered)
        if (DesignBase* mark = design_.find(Indexed("ExclamationLabel", k))) {
          Place(mark, QRect(x + S(2), y + S(2), S(33.6), S(33.6)));
          mark->raise();
        }
    } else if (i < EquipmentArea::kMaxParts) {
      DesignBase* b = design_.find(Indexed("PartsButton", i));
      Place(b, QRect(x, y, w, hh));
      b->imageRect = QRect((w - S(64)) / 2, (hh - S(64)) / 2, S(64), S(64));
      b->setText(QString::number(++shownParts));
      b->raise();
      const EquipmentArea* area = CurrentArea();
      if (area && area->parts[size_t(i)].chosen == 0)
        if (DesignBase* mark = design_.find(Indexed("ExclamationLabel", i))) {
          Place(mark, QRect(x + S(2), y + S(2), S(33.6), S(33.6)));
          mark->raise();
        }
    }
  }
  // The legend of the marks, bottom right of the picture, while any mark shows.
  if (DesignBase* legend = design_.find(QStringLiteral("LegendLabel"))) {
    legend->hide();
    bool marked = false;
    // isHidden() tells whether the mark itself was hidden. isVisible() would also be false while
    // the form is not yet on screen, and the legend would then be missing.
    for (int n = 0; n < EquipmentArea::kMaxParts && !marked; ++n)
      marked = !design_.find(Indexed("ExclamationLabel", n))->isHidden();
    if (marked) {
      const QString text = T("EME0016");
      const int icon = S(28);
      const int w = icon + S(10) + legend->TextWidth(text) + S(8);
      Place(legend, QRect(c.right() + 1 - w - S(16), c.bottom() + 1 - S(40) - S(12), w, S(40)));
      legend->imageRect = QRect(0, (S(40) - icon) / 2, icon, icon);
      legend->textRect = QRect(icon + S(10), 0, w - icon - S(10), S(40));
      legend->setText(text);
    }
  }
  tabScroll_->verticalScrollBar()->setValue(scrollStart_);
  if (DesignBase* ghost = design_.find(QStringLiteral("Ghost")); ghost && ghost->isVisible()) ghost->raise();
}
