/*
 * Lays out a two-tab dialog whose scroll area holds rows, each made of a wide select button and a
 * small edit button on top of it. Layout makes the tabs and the scroll area, then calls the
 * virtual BuildRows, which calls MakeRow once per row with a running height. The row data comes
 * from the per-row lists inherited from DialogList, so these must be filled before Layout. Clicks
 * on tabs, rows and edit buttons meet in SubButtonClicked as one index, which updates the checked
 * list and emits a signal for the opener. DialogXYZList reuses all of this with another row kind
 * and edit text.
 */
#include "DialogModeList.h"

#include <QGestureEvent>
#include <QScrollArea>
#include <QTapAndHoldGesture>
#include <cmath>

#include "DesignCustom.h"
#include "DialogEnv.h"
#include "FormScale.h"
#include "ListFilters.h"
#include "ListTexts.h"

namespace {
constexpr DesignCode kEditButton = 0x2011000000010002ULL;
const QColor kSeparator(55, 55, 55);

}  // namespace

DialogModeList::DialogModeList(QWidget* parent) : DialogList(parent) {
  SetTitleText(lists::Text("LST_TTL_MODE", "Mode"));
  SetButtonTexts({lists::Text("SET_BTN_CLOSE", "Close"), lists::Text("LST_BTN_ADD", "Add")});
  resize(S(600), height());
}

void DialogModeList::Layout(int tab) {
  // Every value but 2 selects the first tab, so currentTab ends up as 1 or 2.
  currentTab = tab == 2 ? 2 : 1;
  NormaliseLists();
  DialogBase::Layout(0);
  contentRect.adjust(S(8), -S(12), -S(8), 0);
  const int rowWidth = contentRect.width() - S(6);
  // Returns null when the design element cannot be made as a DesignCustom; the code below then
  // goes on with fixed sizes and skips the connections.
  auto tabButton = [this](const char* name, const QString& text, const QString& image, bool enabled, bool checked,
                          int x) -> DesignCustom* {
    auto* t = qobject_cast<DesignCustom*>(design.Create(this, kCustom, QString::fromLatin1(name), nullptr));
    if (!t) return nullptr;
    t->SetCustomKind(15);
    t->move(x, contentRect.top());
    t->resize(S(269), S(64));
    t->imageRect = QRect(S(24), S(16), S(32), S(32));
    t->textRect = QRect(S(72), 0, S(196), S(64));
    t->setText(text);
    t->SetImage(image);
    t->setEnabled(enabled);
    t->down = false;
    t->checked = checked;
    return t;
  };
  DesignCustom* micro = tabButton("TabMicroscope", lists::Text("SET_ITM_0177", "Microscope"),
                                  QStringLiteral("icon_microscope.png"), microscopeTabEnabled, currentTab == 1,
                                  contentRect.left());
  // With S(n) = n the second tab starts 271 right of the first: 269 for the tab and 2 for the
  // separator, which fills that gap.
  const int tabWidth = micro ? micro->width() : S(269);
  DesignCustom* tablet = tabButton("TabTablet", lists::Text("SET_ITM_0178", "Tablet"), QStringLiteral("Tablet.png"),
                                   tabletTabEnabled, currentTab == 2, contentRect.left() + tabWidth + S(2));
  if (micro) connect(micro, &DesignButton::clicked, this, [this] { SubButtonClicked(1000); });
  if (tablet) connect(tablet, &DesignButton::clicked, this, [this] { SubButtonClicked(1001); });
  if (tablet) MakeLabel(QStringLiteral("TabSep1"), QRect(tablet->x() - S(2), contentRect.top() + S(8), S(2), S(48)),
                        kSeparator);
  // The scroll area takes contentRect as its geometry, so the top must move below the tabs first.
  contentRect.setTop(contentRect.top() + (micro ? micro->height() : S(64)));

  DropScrollArea();
  scrollArea = new QScrollArea(this);
  scrollArea->setFrameShape(QFrame::NoFrame);
  scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->viewport()->setAutoFillBackground(false);
  scrollArea->setGeometry(contentRect);
  // Made without a parent because setWidget hands it to the scroll area, which then owns and
  // deletes it.
  contentWidget = new QWidget();
  contentWidget->setAutoFillBackground(false);
  scrollArea->setWidget(contentWidget);
  int height = 0;
  BuildRows(height, rowWidth);
  // The scroll range follows this widget's size, and the total height is known once BuildRows has
  // added up the rows.
  contentWidget->resize(rowWidth, height);
  scrollArea->show();
  contentWidget->show();
}

// On entry height is the top of this row, on return the y below its separator. With S(n) = n, row
// 0 draws a line at 0..2, the row at 2..50 and a line at 50..52; row 1 then starts at 52. n must
// be a valid index of texts, while colours, checked and fnMarks fall back to defaults when they
// are shorter.
void DialogModeList::MakeRow(int n, int& height, int rowWidth, int kind, bool rowEnabled, const QString& editText,
                             bool editEnabled) {
  auto separator = [&](int number) {
    if (DesignBase* sep = design.Create(contentWidget, kPlainLabel, QStringLiteral("ListSep%1").arg(number), scrollArea)) {
      sep->setGeometry(0, height, rowWidth, S(2));
      sep->backColor = kSeparator;
      height += sep->height();
    }
  };
  // The line above the first row is numbered -1, as ListSep0 is the name of the line below row 0.
  if (n == 0) separator(-1);
  // Kept because height moves past the row before the edit button is placed inside it.
  const int rowTop = height;
  if (auto* row = qobject_cast<DesignCustom*>(
          design.Create(contentWidget, kCustom, QStringLiteral("ListItem%1").arg(n), scrollArea))) {
    row->SetCustomKind(kind);
    row->setGeometry(0, rowTop, rowWidth, S(48));
    row->imageRect = QRect(S(8), S(8), S(32), S(32));
    // The text ends S(84) before the right edge and the edit button begins S(74) before it, so
    // they stay S(10) apart. The lower bound of 0 covers a very narrow dialog.
    row->textRect = QRect(S(122), 0, std::max(0, rowWidth - S(122) - S(84)), S(48));
    row->fontPixelSize = 20;
    row->textColor = colours.value(n, QColor(Qt::white));
    row->rowNumber = n + 1;
    row->setText(texts.at(n));
    row->checked = checked.value(n, false);
    row->setEnabled(rowEnabled);
    if (kind == 16) {
      const QString mark = FnMarkImage(fnMarks.value(n, 0));
      if (!mark.isEmpty()) row->SetImage(mark);
    }
    connect(row, &DesignButton::clicked, this, [this, n] { SubButtonClicked(n); });
    height += row->height();
  }
  if (auto* edit = qobject_cast<DesignButton*>(
          design.Create(contentWidget, kEditButton, QStringLiteral("EditButton%1").arg(n), scrollArea))) {
    edit->setGeometry(rowWidth - S(64) - S(10), rowTop + S(6), S(64), S(36));
    edit->textRect = edit->rect();
    edit->setText(editText);
    edit->fontPixelSize = 16;
    edit->textColor = QColor(Qt::white);
    edit->textFlags = kTextCentred;
    edit->setEnabled(editEnabled);
    // The offset is the row count, which SubButtonClicked subtracts again: with 5 rows the edit
    // button of row 2 sends 7.
    connect(edit, &DesignButton::clicked, this, [this, n] { SubButtonClicked(RowCount() + n); });
  }
  separator(n);
}

void DialogModeList::BuildRows(int& height, int rowWidth) {
  // A disabled mode cannot be chosen, but it can still be edited.
  for (int n = 0; n < RowCount(); ++n)
    MakeRow(n, height, rowWidth, 16, !IsRowDisabled(n), lists::Text("LST_BTN_EDIT", "Edit"), true);
}

// With 5 rows, index 3 chooses row 3 and index 8 edits row 3. The tab codes are tested first, so
// twice the row count must not exceed 1000.
void DialogModeList::SubButtonClicked(int index) {
  if (index == 1000 || index == 1001) {
    const int tab = index == 1000 ? 1 : 2;
    if (tab != currentTab) {
      // Set before the signal so that a slot laying the dialog out again sees the new tab.
      currentTab = tab;
      emit pageChanged(tab);
      return;
    }
    // A tap on the current tab changes no page; its button is put back to checked and not pressed.
    if (auto* t = FindDesign<DesignCustom>(design, index == 1000 ? QStringLiteral("TabMicroscope")
                                                                 : QStringLiteral("TabTablet"))) {
      t->checked = true;
      t->down = false;
      t->repaint();
    }
    return;
  }
  const int rows = RowCount();
  if (index < 0 || index >= 2 * rows) return;
  if (index < rows) {
    // The list is the lasting state; the loop below brings the existing buttons in line with it
    // without a new layout.
    SetCheckedOnly(index);
    for (int r = 0; r < rows; ++r)
      if (auto* row = FindDesign<DesignButton>(design, QStringLiteral("ListItem%1").arg(r))) {
        row->checked = r == index;
        row->down = false;
        row->repaint();
      }
    emit PressedPopupButton(1002);
    return;
  }
  // Checking the row first lets the opener find out which row to edit, since signal 1003 carries
  // no row number.
  SetCheckedOnly(index - rows);
  emit PressedPopupButton(1003);
}

void DialogModeList::ClearSelection() {
  SetCheckedOnly(-1);
  for (int r = 0; r < RowCount(); ++r)
    if (auto* row = FindDesign<DesignButton>(design, QStringLiteral("ListItem%1").arg(r))) {
      row->pressed = row->down = row->checked = false;
      row->repaint();
    }
}

bool DialogModeList::event(QEvent* event) {
  if (event->type() == QEvent::Gesture) {
    auto* ge = static_cast<QGestureEvent*>(event);
    if (auto* hold = static_cast<QTapAndHoldGesture*>(ge->gesture(Qt::TapAndHoldGesture))) OnTapAndHold(hold);
    ge->accept();
    return true;
  }
  return DialogScroll::event(event);
}

void DialogModeList::OnTapAndHold(QTapAndHoldGesture* gesture) {
  // A hold passes through several states; reacting to the finished one gives one signal per press.
  if (!gesture || gesture->state() != Qt::GestureFinished || !scrollArea) return;
  const QPointF p = gesture->position();
  const QPoint at(static_cast<int>(std::round(p.x())), static_cast<int>(std::round(p.y())));
  // Rows scrolled out of view still have a position beyond the scroll area, so a press on the tabs
  // or buttons could otherwise match a hidden row.
  if (!QRect(scrollArea->mapToGlobal(QPoint(0, 0)), scrollArea->size()).contains(at)) return;
  for (int n = 0; n < RowCount(); ++n) {
    const DesignBase* row = design.find(QStringLiteral("ListItem%1").arg(n));
    // A row spans the full row width, so a hold on its edit button counts for the row as well.
    if (row && QRect(row->mapToGlobal(QPoint(0, 0)), row->size()).contains(at)) {
      emit TapAndHoldPopupButton(n);
      return;
    }
  }
}

// The base constructor has already set the title and buttons of the mode list; these calls replace
// them.
DialogXYZList::DialogXYZList(QWidget* parent) : DialogModeList(parent) {
  SetTitleText(lists::Text("LST_TTL_XYZ", "Memory / Recall X, Y, Z"));
  SetButtonTexts({lists::Text("SET_BTN_CLOSE", "Close"), lists::Text("LST_BTN_MEMORY", "Memory"),
                  lists::Text("LST_BTN_DELETE_ALL", "Delete all")});
}

void DialogXYZList::BuildRows(int& height, int rowWidth) {
  // A memorised position can always be recalled; a disabled one cannot be edited.
  for (int n = 0; n < RowCount(); ++n)
    MakeRow(n, height, rowWidth, 17, true, lists::PositionAxesText(texts.at(n)), !IsRowDisabled(n));
}
