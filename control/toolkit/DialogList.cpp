/*
 * Builds a popup list as row buttons in a scroll area and turns taps and long presses on them into
 * signals. Layout runs the base dialog's part, then CreatePageTabs, which makes the tabs, the
 * scroll area and the content widget, then LayoutRows, which fills that widget from the ListModel
 * lists. The model holds the texts, colours and checked marks, while buttons are found again by
 * names such as "ListItem3". Row clicks, SetSelectedList and the clicks a long press emits all end
 * in RowTap, so a subclass can act on a choice in one place.
 */
#include "DialogList.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTapAndHoldGesture>

#include <cmath>

#include "DesignCustom.h"
#include "DialogEnv.h"
#include "Utilities.h"

namespace {

constexpr DesignCode kSubButtonCode = 0x2010040000000001ULL;

}  // namespace

DialogList::DialogList(QWidget* parent) : DialogScroll(parent) {
  buttonSeparators = false;
  // Without this grab Qt delivers no tap-and-hold gesture, and event() would never reach
  // LongPressAt.
  grabGesture(Qt::TapAndHoldGesture);
}

// The model is changed first, and the button follows only if the model took the change. Before a
// layout there is no button, and the text waits in the model until CreateItem reads it.
void DialogList::SetItem(int row, const QString& text, const QVariant& value, const QColor& colour) {
  if (!ListModel::SetItem(row, text, value, colour)) return;
  if (DesignBase* button = design.find(QStringLiteral("ListItem%1").arg(row))) {
    button->textColor = colour;
    button->setText(text, true);
  }
}

// The rectangles depend on the content widget's width, so LayoutRows asks for them after
// CreatePageTabs has made that widget; without one the width counts as 0.
void DialogList::ItemRects(QRect& imageRect, QRect& textRect, int mode) const {
  const int W = contentWidget ? contentWidget->width() : 0;
  ListItemRects(W, DialogScale(), mode, rowStyle, subButtonMask, &imageRect, &textRect);
}

void DialogList::CreatePageTabs() {
  const double s = DialogScale();
  NormaliseLists();
  if (DesignBase* back = MakeLabel(QStringLiteral("AreaBackLabel"), contentRect, dialogBackColor)) {
    back->borderWidth = 1;
    back->backColor = areaShaded ? LighterColor(dialogBackColor, 32) : dialogBackColor;
    back->borderColor = areaShaded ? DarkerColor(dialogBackColor, 64) : dialogBackColor;
  }
  topOffset_ = ListTopOffset(pageCount, s);
  if (pageCount >= 2) {
    if (auto* tabs = qobject_cast<DesignCustom*>(design.Create(this, kCustom, QStringLiteral("PageTab"), nullptr))) {
      tabs->SetCustomKind(14);
      tabs->setGeometry(contentRect.left(), contentRect.top(), contentRect.width(), Scaled(48, s));
      tabs->segmentTexts.clear();
      tabs->segmentValues.clear();
      tabs->segmentEnabled.clear();
      for (int i = 0; i < pageTabTexts.size(); ++i) {
        tabs->segmentTexts.append(pageTabTexts.at(i));
        // Page numbers count from 1 while segments count from 0: with currentPage 2 the selected
        // segment is 1. A page that is not among the tabs gives -1, which SetSelectedPage ignores.
        tabs->segmentValues.append(i + 1);
        tabs->segmentEnabled.append(true);
      }
      tabs->selectedSegment = static_cast<int>(tabs->segmentValues.indexOf(QVariant(currentPage)));
      connect(tabs, &DesignButton::clicked, this, &DialogList::SetSelectedPage);
    }
  }
  DropScrollArea();
  scrollArea = new QScrollArea(this);
  scrollArea->setFrameShape(QFrame::NoFrame);
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->viewport()->setAutoFillBackground(false);
  scrollArea->setGeometry(ListScrollRect(contentRect, pageCount, s));
  contentWidget = new QWidget();
  contentWidget->setAutoFillBackground(false);
  // This height is provisional: SetContentHeight replaces it with the height really laid out,
  // which in DialogDisplayList includes the header.
  contentWidget->resize(scrollArea->width() - Scaled(6, s), ListRowHeight(s) * RowCount());
  scrollArea->setWidget(contentWidget);
  scrollArea->show();
  contentWidget->show();
}

// Makes row r at y and moves y down by one row height, even when no button could be made, so later
// rows keep their places. In a single-choice list firstChecked receives the y of the first checked
// row and stays negative while there is none.
void DialogList::CreateItem(int r, const QRect& imageRect, const QRect& textRect, int& y, int& firstChecked) {
  const double s = DialogScale();
  const int W = contentWidget->width();
  auto* row = qobject_cast<DesignButton*>(design.Create(contentWidget, rowDesignCode, QStringLiteral("ListItem%1").arg(r), scrollArea));
  const int h = ListRowHeight(s);
  if (row) {
    row->setGeometry(0, y, W, h);
    row->imageRect = imageRect;
    row->textRect = textRect;
    row->setText(texts.at(r));
    row->textFlags = kTextLeftMiddle;
    row->fontPixelSize = rowFontSize;
    row->textColor = colours.value(r, QColor(Qt::white));
    row->down = false;
    row->pressed = false;
    row->checked = checked.value(r, false);
    row->setEnabled(!IsRowDisabled(r));
    row->passive = rowsPassive;
    if (SingleChoice()) {
      row->group = 2;
      if (firstChecked < 0 && row->checked) firstChecked = y;
    } else {
      row->group = 0;
    }
    // The call goes to the virtual RowTap, so a subclass's override gets the tap too.
    connect(row, &DesignButton::clicked, this, [this, r] { RowTap(r); });
    const int marks = fnMarks.value(r, 0);
    if (marks != 0) row->SetImage(FnMarkImage(marks));
    row->update();
  }

  const int img = Scaled(32, s);
  const int pad = Scaled(4, s);
  // Sub buttons are placed from the right edge leftwards. At scale 1 and W = 300 the first stands
  // at x = 264 and the next at 228; one that could not be made leaves no gap.
  int x = W - pad - img;
  for (const auto& [type, enabled] : SubButtonsOf(r)) {
    static const QHash<int, QPair<const char*, const char*>> kSub = {
        {kSubDelete, {"SubDelete", "icon_delete.png"}},
        {kSubDown, {"SubDown", "common_arrow_open.png"}},
        {kSubUp, {"SubUp", "common_arrow_close.png"}},
        {kSubSetting, {"SubSetting", "And_settings.png"}}};
    const auto names = kSub.value(type);
    auto* sub = qobject_cast<DesignButton*>(
        design.Create(contentWidget, kSubButtonCode, QString::fromLatin1(names.first) + QString::number(r), scrollArea));
    if (!sub) continue;
    sub->setGeometry(x, y + (Scaled(48, s) - img) / 2, img, img);
    sub->imageRect = sub->rect();
    sub->SetImage(QString::fromLatin1(names.second));
    sub->setEnabled(enabled);
    // A plain copy, because a lambda cannot capture a structured binding before C++20.
    const int kind = type;
    connect(sub, &DesignButton::clicked, this, [this, r, kind] { emit subButtonClicked(r, kind); });
    x -= pad + img;
  }
  y += h;
}

void DialogList::SetContentHeight(int height, int scrollValue, int fallbackValue) {
  if (!contentWidget || !scrollArea) return;
  // The height is set before the scroll value because the bar clamps a value to its range, and
  // that range follows from the height.
  contentWidget->resize(contentWidget->width(), height);
  // A scroll value of 1 or more wins; with 0 the view goes to the fallback, and a fallback of -1
  // leaves the bar alone.
  if (scrollValue >= 1) scrollArea->verticalScrollBar()->setValue(scrollValue);
  else if (fallbackValue >= 0) scrollArea->verticalScrollBar()->setValue(fallbackValue);
  scrollArea->update();
}

void DialogList::LayoutRows(int scrollValue, int firstY) {
  QRect imageRect, textRect;
  ItemRects(imageRect, textRect, 0);
  int y = firstY;
  int firstChecked = -1;
  for (int r = 0; r < RowCount(); ++r) CreateItem(r, imageRect, textRect, y, firstChecked);
  SetContentHeight(y, scrollValue, SingleChoice() ? firstChecked : -1);
}

void DialogList::Layout(int scrollValue) {
  // DialogScroll's own Layout is passed over, as CreatePageTabs builds the scroll area for this
  // class.
  DialogBase::Layout(scrollValue);
  CreatePageTabs();
  LayoutRows(scrollValue, 0);
}

void DialogList::Clear() {
  ClearItems();
  DialogScroll::Clear();
}

// Indexes past the bottom buttons mean the add buttons: with two button texts, index 2 is
// "AddButton0", the same number its press reports in DialogDisplayList.
void DialogList::SetButtonEnabled(int index, bool enabled) {
  const int n = static_cast<int>(buttonTexts.size());
  if (index >= n) {
    if (DesignBase* add = design.find(QStringLiteral("AddButton%1").arg(index - n))) add->setEnabled(enabled);
    return;
  }
  DialogScroll::SetButtonEnabled(index, enabled);
}

void DialogList::RowTap(int r) {
  // Only rows that exist: an index from outside is checked, never used blindly.
  auto* row = FindDesign<DesignButton>(design, QStringLiteral("ListItem%1").arg(r));
  if (!row || r < 0 || r >= RowCount()) return;
  if (RowTapped(r, row->checked)) emit selectChanged(r);
}

// Row indexes arrive here raised by 100: 103 taps row 3. RowTap drops results outside the list.
void DialogList::SetSelectedList(int index) { RowTap(index - 100); }

void DialogList::SetSelectedPage() {
  auto* tabs = FindDesign<DesignCustom>(design, QStringLiteral("PageTab"));
  if (!tabs || tabs->selectedSegment < 0 || tabs->selectedSegment >= tabs->segmentValues.size()) return;
  emit pageChanged(tabs->segmentValues.at(tabs->selectedSegment).toInt());
}

void DialogList::SubButtonClicked(int index) {
  int row = 0;
  int type = 0;
  if (DecodeSubButtonIndex(index, &row, &type)) emit subButtonClicked(row, type);
}

// The point must lie in the visible scroll area first, since a row scrolled out of view still has
// a screen position that could contain it. Disabled rows are skipped, and a press that hits no row
// does nothing.
void DialogList::LongPressAt(const QPoint& globalPos) {
  if (!scrollArea) return;
  const QRect area(scrollArea->mapToGlobal(QPoint(0, 0)), scrollArea->size());
  if (!area.contains(globalPos)) return;
  int chosen = -1;
  for (int r = 0; r < RowCount() && chosen < 0; ++r) {
    if (IsRowDisabled(r)) continue;
    const DesignBase* row = design.find(QStringLiteral("ListItem%1").arg(r));
    if (row && row->isVisible() && QRect(row->mapToGlobal(QPoint(0, 0)), row->size()).contains(globalPos)) chosen = r;
  }
  if (chosen < 0) return;
  if (SingleChoice()) {
    const QList<int> changed = LongPressSelect(chosen);
    for (int j : changed) {
      auto* row = FindDesign<DesignButton>(design, QStringLiteral("ListItem%1").arg(j));
      if (!row) continue;
      // The new state must be in the button before clicked is emitted, because RowTap reads it
      // from there. Rows that lose the choice emit clicked as well.
      row->checked = (j == chosen);
      row->down = false;
      row->pressed = false;
      row->repaint();
      emit row->clicked();
      if (design::BehaviourOf(row->designCode) == design::kClickFocus) emit row->focused();
    }
  }
  emit TapAndHoldPopupButton(chosen);
}

bool DialogList::event(QEvent* event) {
  if (event->type() == QEvent::Gesture) {
    auto* ge = static_cast<QGestureEvent*>(event);
    if (auto* hold = static_cast<QTapAndHoldGesture*>(ge->gesture(Qt::TapAndHoldGesture))) {
      // Only a finished hold counts; the started, updated and cancelled states are accepted
      // without effect.
      if (hold->state() == Qt::GestureFinished) {
        const QPointF p = hold->position();
        LongPressAt(QPoint(static_cast<int>(std::round(p.x())), static_cast<int>(std::round(p.y()))));
      }
    }
    ge->accept();
    return true;
  }
  return DialogScroll::event(event);
}

void DialogList::mousePressEvent(QMouseEvent* event) {
  DialogScroll::mousePressEvent(event);
  // A drag over the page tabs must not switch pages.
  if (dragging && pageCount >= 2)
    if (DesignBase* tabs = design.find(QStringLiteral("PageTab"))) tabs->passive = true;
}

void DialogList::mouseReleaseEvent(QMouseEvent* event) {
  // Kept before the base handler runs, as that may end the drag and the tabs made passive by the
  // press must be released again.
  const bool wasDragging = dragging;
  DialogScroll::mouseReleaseEvent(event);
  if (wasDragging && pageCount >= 2)
    if (DesignBase* tabs = design.find(QStringLiteral("PageTab"))) tabs->passive = false;
}

void DialogDisplayList::Layout(int scrollValue) {
  DialogBase::Layout(scrollValue);
  CreatePageTabs();
  const double s = DialogScale();
  const int W = contentWidget->width();
  // The header is one 48-high band, scaled, and LayoutRows starts below it, so the total content
  // height covers both.
  const int h = Scaled(48, s);
  QRect imageRect, textRect;
  ItemRects(imageRect, textRect, 0);
  if (DesignBase* header = design.Create(contentWidget, kPlainLabel, QStringLiteral("LabelItem0"), scrollArea)) {
    header->setGeometry(0, 0, W, h);
    header->imageRect = imageRect;
    header->textRect = textRect;
    header->textFlags = kTextLeftMiddle;
    header->fontPixelSize = 14;
    header->textColor = Qt::white;
  }
  if (auto* add = qobject_cast<DesignButton*>(design.Create(contentWidget, kSubButtonCode, QStringLiteral("AddButton0"), scrollArea))) {
    add->setGeometry(W - h - Scaled(10, s), 0, h, h);
    const int img = Scaled(32, s);
    add->imageRect = QRect((h - img) / 2, (h - img) / 2, img, img);
    add->SetImage(QStringLiteral("Add.png"));
    // The number of bottom buttons is read at the press, not at the layout, so the reported index
    // stays the first one after them.
    connect(add, &DesignButton::clicked, this, [this] { SetPressedPopupButton(static_cast<int>(buttonTexts.size())); });
  }
  LayoutRows(scrollValue, h);
}

DialogMessage::DialogMessage(QWidget* parent) : DialogList(parent) {
  // CreateItem copies both values to each row, so they must be set before the layout.
  rowsPassive = true;
  rowDesignCode = 0x2020100000000100ULL;
  titleText = QStringLiteral("Ka7 Control");
}
