/*
 * Builds a frameless popup out of skin widgets and adds a variant whose content scrolls by
 * dragging. Layout deletes all skin widgets, takes new rectangles from ComputePopupFrame and
 * creates the widgets again, so pointers to them do not outlive it. Mouse events go through design
 * to the buttons, whose clicks come back through SetPressedPopupButton. Hold disables the dialog's
 * children around a note and Release enables them again. DialogScroll puts a scroll area into
 * contentRect and lets InertiaScroll carry on when a drag ends.
 */
#include "DialogBase.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeLine>

#include <cmath>
#include <cstdlib>
#include <utility>

#include "DialogEnv.h"
#include "SkinEnv.h"

namespace {

constexpr DesignCode kFrameButton = 0x2010000000010001ULL;

// Rounds halves away from zero, so 10.5 becomes 11 and -10.5 becomes -11; global positions can be
// negative on screens left of or above the primary one.
QPoint RoundedGlobal(const QMouseEvent* event) {
  const QPointF p = event->globalPosition();
  return QPoint(static_cast<int>(std::round(p.x())), static_cast<int>(std::round(p.y())));
}

}  // namespace

DialogBase::DialogBase(QWidget* parent) : QDialog(parent) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("DialogBase"));
  resize(400, 300);
  setWindowTitle(tr("Dialog"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setModal(false);
  SetBackColor(QColor(80, 80, 80));
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Replaces the provisional 400 by 300. Without a primary screen the available height is passed
  // as 0.
  resize(PopupSizeForScreen(g_iScreenType, DialogScale(), screen ? screen->availableGeometry().height() : 0));
  // Queued, so slotsSleep runs from the event loop after the emitting code has returned, not
  // inside it.
  connect(this, &DialogBase::signalSleep, this, &DialogBase::slotsSleep, Qt::QueuedConnection);
}

DialogBase::~DialogBase() { design.Clear(); }

void DialogBase::SetTitle(const QString& text) {
  // The text is stored as well as shown: before Layout there is no label, and each Layout fills
  // its new label from titleText.
  titleText = text;
  if (DesignBase* label = design.find(QStringLiteral("TitleLabel"))) label->setText(text, true);
}

void DialogBase::SetTitleIcon(const QString& name) {
  // Layout makes the icon widget only when titleIcon is not empty, so a first icon set after
  // Layout appears only with the next one.
  titleIcon = name;
  if (DesignBase* icon = design.find(QStringLiteral("TitleIcon"))) icon->SetImage(name, true);
}

void DialogBase::SetBackColor(const QColor& colour) {
  dialogBackColor = colour;
  QString sheet = QStringLiteral("QDialog{ background-color: %BACK_COLOR%; border: %BORDER_WIDTH%px solid %BORDER_COLOR%; }");
  sheet.replace(QStringLiteral("%BORDER_WIDTH%"), QString::number(LineWidth(DialogScale())));
  // HexRgb leaves out the alpha, so a translucent colour still gives an opaque background.
  sheet.replace(QStringLiteral("%BACK_COLOR%"), colour.name(QColor::HexRgb));
  sheet.replace(QStringLiteral("%BORDER_COLOR%"), QColor(55, 55, 55).name(QColor::HexRgb));
  setStyleSheet(sheet);
}

// Ties the two together: a modal popup closes with any of its buttons, a non-modal one only
// reports them.
void DialogBase::SetModalClose(bool on) {
  closeByButton = on;
  setModal(on);
}

void DialogBase::MovePopupTo(int flags) {
  QWidget* parent = parentWidget();
  if (!parent) return;
  // The parent's own area on the screen.
  const QRect reference(parent->mapToGlobal(QPoint(0, 0)), parent->size());
  // Uses the current size, so resize the dialog before placing it. Without a parent it stays where
  // it is.
  move(PopupPosition(reference, size(), flags));
}

void DialogBase::SetTitleError(bool on) {
  if (auto* icon = FindDesign<DesignLabel>(design, QStringLiteral("TitleIcon"))) {
    // The badge belongs to the icon widget and is not stored in the dialog, so it has to be set
    // again after a Layout.
    icon->errorBadge = on;
    icon->repaint();
  }
}

DesignBase* DialogBase::MakeLabel(const QString& name, const QRect& rect, const QColor& back, QWidget* parent) {
  DesignBase* label = design.Create(parent ? parent : this, kPlainLabel, name, nullptr);
  if (!label) return nullptr;
  label->setGeometry(rect);
  label->backColor = back;
  return label;
}

void DialogBase::Layout(int /*mode*/) {
  // Also removes skin widgets that a derived dialog added through design, so those must be created
  // after this call.
  design.Clear();
  const double s = DialogScale();
  PopupFrameInput in;
  in.width = width();
  in.height = height();
  in.scale = s;
  in.titleHidden = titleHidden;
  in.hasTitleIcon = !titleIcon.isEmpty();
  in.errorIconShown = errorIconShown;
  in.buttonCount = static_cast<int>(buttonTexts.size());
  in.keepButtonRow = keepButtonRow;
  in.buttonSeparators = buttonSeparators;
  in.contentLeftInset = contentLeftInset;
  in.buttonRowShrink = buttonRowShrink;
  frame_ = ComputePopupFrame(in);
  const QColor titleBack(60, 60, 60);

  if (!titleHidden) {
    if (in.hasTitleIcon) {
      // The cast relies on MakeLabel creating from kPlainLabel, whose class must remain the label
      // class.
      if (auto* icon = static_cast<DesignLabel*>(MakeLabel(QStringLiteral("TitleIcon"), frame_.titleIcon, titleBack))) {
        icon->imageRect = frame_.titleIconImage;
        icon->errorBadgePos = QPoint(Scaled(7, s), Scaled(7, s));
        icon->SetImage(titleIcon);
      }
    }
    if (errorIconShown) {
      if (DesignBase* error = MakeLabel(QStringLiteral("TitleErrorIcon"), frame_.titleErrorIcon, titleBack)) {
        error->imageRect = frame_.titleErrorImage;
        error->SetImage(QStringLiteral("btn_error.png"));
      }
    }
    if (DesignBase* label = MakeLabel(QStringLiteral("TitleLabel"), frame_.titleLabel, titleBack)) {
      label->setText(titleText);
      label->textColor = Qt::white;
      label->fontPixelSize = 20;
      label->textFlags = kTextLeftMiddle;
      label->textRect = frame_.titleTextRect;
    }
    // One colour for each line, so the frame may hold at most four title lines; the three colours
    // for the button separators set the same kind of limit.
    const QColor lines[] = {QColor(80, 80, 80), QColor(48, 48, 48), QColor(55, 55, 55), QColor(75, 75, 75)};
    for (int i = 0; i < frame_.titleLines.size(); ++i)
      MakeLabel(QStringLiteral("TitleSepa%1").arg(i + 1), frame_.titleLines[i], lines[i]);
  }

  for (int i = 0; i < frame_.buttonLines.size(); ++i) {
    // Two names and colours alternate over the lines. The title bar uses these names too, and as
    // find returns the widget created first, a visible title bar hides these lines from lookup.
    MakeLabel(QStringLiteral("TitleSepa%1").arg(i % 2 + 1), frame_.buttonLines[i],
              i % 2 == 0 ? QColor(68, 68, 68) : QColor(55, 55, 55));
  }
  for (int i = 0; i < frame_.buttons.size(); ++i) {
    auto* button = qobject_cast<DesignButton*>(design.Create(this, kFrameButton, QStringLiteral("Button%1").arg(i), nullptr));
    if (!button) continue;
    button->setGeometry(frame_.buttons[i]);
    button->setText(buttonTexts.at(i));
    button->textColor = Qt::white;
    button->fontPixelSize = 20;
    // The index is captured by value and is what the popup reports, so the order of buttonTexts
    // defines the result codes.
    connect(button, &DesignButton::clicked, this, [this, i] { SetPressedPopupButton(i); });
  }

  contentRect = frame_.content;
  const QColor sepas[] = {QColor(75, 75, 75), QColor(55, 55, 55), QColor(68, 68, 68)};
  for (int i = 0; i < frame_.buttonSepas.size(); ++i)
    MakeLabel(QStringLiteral("ButtonSepa%1").arg(i + 1), frame_.buttonSepas[i], sepas[i]);
  // Laid out again while held, it stays held.
  if (Held()) Hold(heldNote_);
}

void DialogBase::Hold(const QString& note) {
  if (note.isEmpty()) return;
  // Saved before the loop, because disabling the focused widget moves the focus away, and only at
  // the first Hold, so that a changed note does not replace the widget remembered.
  if (!Held()) heldFocus_ = focusWidget();
  heldNote_ = note;
  // The first button stays enabled, so a held dialog can still be answered.
  const QWidget* cancel = design.find(QStringLiteral("Button0"));
  // Direct children are enough, since a disabled widget disables everything inside it.
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // What is disabled of its own stays so after the release.
    if (child == cancel || child->isWindow() || !child->isEnabled() ||
        child->objectName() == QLatin1String("HeldNote"))
      continue;
    child->setEnabled(false);
    heldWidgets_.append(child);
  }
  ShowHeldNote();
}

namespace {
// One source serves all dialogs. As a function-local static it is constructed at first use,
// whatever the order in which other statics are set up.
std::function<QString()>& LockNoteSource() {
  static std::function<QString()> source;
  return source;
}
}  // namespace

void DialogBase::SetLockNoteSource(std::function<QString()> source) { LockNoteSource() = std::move(source); }

QString DialogBase::LockNote() { return LockNoteSource() ? LockNoteSource()() : QString(); }

void DialogBase::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!holdWhileLocked) return;
  // The lock is read only when the dialog is shown; a change while it is visible needs a direct
  // call to Hold or Release.
  const QString note = LockNote();
  if (note.isEmpty()) Release();
  else Hold(note);
}

void DialogBase::Release() {
  if (!Held()) return;
  heldNote_.clear();
  // The list is emptied before the walk, so a Hold called from a reaction to setEnabled builds a
  // new list instead of changing the one being walked.
  for (const QPointer<QWidget>& child : std::exchange(heldWidgets_, {}))
    if (child) child->setEnabled(true);
  ShowHeldNote();
  // The remembered widget may have been deleted by a Layout or still be disabled for its own
  // reasons; then the focus stays where it is.
  if (heldFocus_ && heldFocus_->isEnabled() && isVisible()) heldFocus_->setFocus(Qt::OtherFocusReason);
  heldFocus_.clear();
}

void DialogBase::ShowHeldNote() {
  // What the dialog draws itself (a dial, a picture) greys or comes back with its widgets.
  update();
  auto* title = FindDesign<DesignLabel>(design, QStringLiteral("TitleLabel"));
  DesignBase* note = design.find(QStringLiteral("HeldNote"));
  if (!Held()) {
    if (note) note->hide();
    if (title) {
      title->textRect = frame_.titleTextRect;
      title->update();
    }
    return;
  }
  const double s = DialogScale();
  QFont font = this->font();
  SetSkinPixelSize(font, 20);
  font.setBold(true);
  const int width = QFontMetrics(font).horizontalAdvance(heldNote_) + 2 * Scaled(12, s);
  // In the title bar's right end; without a title bar, over the top of the content.
  QRect place = titleHidden || !title ? QRect(frame_.content.left(), frame_.content.top(), frame_.content.width(), Scaled(32, s))
                                      : frame_.titleLabel;
  // Aligns the note to the right: in a place from 0 to 399, a width of 150 gives a left edge of
  // 250. A longer note stops at the left end of the place.
  place.setLeft(qMax(place.left(), place.right() + 1 - width));
  if (!note) note = MakeLabel(QStringLiteral("HeldNote"), place, titleHidden || !title ? dialogBackColor : QColor(60, 60, 60));
  if (!note) return;
  note->setGeometry(place);
  note->setText(heldNote_);
  note->textColor = QColor(219, 68, 55);
  note->fontPixelSize = 20;
  note->bold = true;
  note->textFlags = Qt::AlignCenter;
  note->textRect = QRect(QPoint(0, 0), place.size());
  note->show();
  // Children created after the note would otherwise cover it.
  note->raise();
  if (title) {
    // Starts from the frame's rectangle each time, so repeated notes do not shrink the title
    // further. place is in dialog coordinates and the text rectangle in the label's, hence the
    // subtraction: a note at 250 over a label at 40 ends the title at 209.
    QRect text = frame_.titleTextRect;
    text.setRight(qMin(text.right(), place.left() - title->x() - 1));
    title->textRect = text;
    title->update();
  }
}

void DialogBase::Clear() { design.Clear(); }

void DialogBase::SetButtonEnabled(int index, bool enabled) {
  if (index < 0 || index >= buttonTexts.size()) return;
  // Lasts until the next Layout, which creates new, enabled buttons.
  if (DesignBase* button = design.find(QStringLiteral("Button%1").arg(index))) button->setEnabled(enabled);
}

void DialogBase::SetPressedPopupButton(int index) {
  if (closeByButton) {
    // Set before close() so that code reacting to the close can read it. The signal follows in
    // both modes, after the close.
    resultCode = index;
    close();
  }
  emit PressedPopupButton(index);
}

void DialogBase::mousePressEvent(QMouseEvent* event) {
  // The labels and buttons do not handle mouse events themselves; Qt passes these up to the dialog
  // in its coordinates, and design finds the widget by position.
  if (event->button() == Qt::LeftButton) design.MousePress(event->position().toPoint());
  QDialog::mousePressEvent(event);
}

void DialogBase::mouseMoveEvent(QMouseEvent* event) {
  design.MouseMove(event->position().toPoint());
  QDialog::mouseMoveEvent(event);
}

void DialogBase::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) design.MouseRelease(event->position().toPoint());
  QDialog::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------

DialogScroll::DialogScroll(QWidget* parent) : DialogBase(parent), inertia(new InertiaScroll(this)) {
  inertia->SetMultiplier(3);
  inertia->SetScale(DialogScale());
  connect(inertia->timeLine(), &QTimeLine::frameChanged, this, &DialogScroll::scrollInertia);
}

DialogScroll::~DialogScroll() {
  inertia->Stop();
  DropScrollArea();
}

// The scroll bar must move by more than this before a press counts as a drag instead of a click.
int DialogScroll::DragThreshold() const { return Scaled(4, DialogScale()); }

void DialogScroll::DropScrollArea() {
  // setWidget made the area the owner of the content; taking it back leaves the loop to delete
  // each of the two itself.
  if (scrollArea && contentWidget && scrollArea->widget() == contentWidget) scrollArea->takeWidget();
  for (QWidget* w : {contentWidget, static_cast<QWidget*>(scrollArea)}) {
    if (!w) continue;
    w->disconnect();
    w->setParent(nullptr);
    w->close();
    delete w;
  }
  contentWidget = nullptr;
  scrollArea = nullptr;
}

void DialogScroll::Layout(int mode) {
  // Must run first: it deletes the skin widgets, which may sit inside the old content, and sets
  // the contentRect used below.
  DialogBase::Layout(mode);
  DropScrollArea();
  const double s = DialogScale();
  contentWidget = new QWidget(this);
  // The area does not resize its widget, so the content starts as high as the view and scrolls
  // only once something makes it taller.
  contentWidget->setGeometry(0, 0, contentRect.width() - Scaled(4 + 2, s), contentRect.height());
  scrollArea = new QScrollArea(this);
  scrollArea->setFrameShape(QFrame::NoFrame);
  scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->viewport()->setAutoFillBackground(false);
  contentWidget->setAutoFillBackground(false);
  scrollArea->setWidget(contentWidget);
  scrollArea->setGeometry(contentRect);
  scrollArea->show();
  contentWidget->show();
}

void DialogScroll::Clear() {
  // Skin widgets in the area go first, because they hold a raw pointer to it.
  design.Clear();
  DropScrollArea();
}

bool DialogScroll::BeginDragAt(const QPoint& globalPos) {
  if (!dragScrollEnabled || !scrollArea) return false;
  const QScrollBar* bar = scrollArea->verticalScrollBar();
  // With nothing to scroll there is no drag, and the release is treated as an ordinary click.
  if (bar->minimum() == bar->maximum()) return false;
  if (!scrollArea->geometry().contains(mapFromGlobal(globalPos))) return false;
  dragStartValue = bar->value();
  return true;
}

void DialogScroll::SetPressedPopupButton(int index) {
  inertia->Stop();
  DialogBase::SetPressedPopupButton(index);
}

void DialogScroll::scrollInertia(int frame) {
  if (!scrollArea) return;
  QScrollBar* bar = scrollArea->verticalScrollBar();
  // The frame is an offset from dragStartValue, not a step from the current value. The bar limits
  // the result to its range, and reaching either end stops the movement.
  bar->setValue(dragStartValue + frame);
  if (bar->value() == bar->minimum() || bar->value() == bar->maximum()) inertia->Stop();
}

void DialogScroll::mousePressEvent(QMouseEvent* event) {
  // A press goes to the buttons and may also begin a drag; the release decides which of the two it
  // was.
  DialogBase::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  if (BeginDragAt(RoundedGlobal(event))) {
    pressPos = event->position().toPoint();
    dragging = true;
    inertia->Stop();
    inertia->AddSample(pressPos.y(), true);
  }
}

void DialogScroll::mouseMoveEvent(QMouseEvent* event) {
  design.MouseMove(event->position().toPoint());
  if (dragging && scrollArea) {
    const int y = event->position().toPoint().y();
    // The content follows the pointer: pressed at y 200 with the bar at 50, a move to 170 gives
    // 200 + 50 - 170 = 80.
    scrollArea->verticalScrollBar()->setValue(pressPos.y() + dragStartValue - y);
    inertia->AddSample(y, false);
  }
}

void DialogScroll::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging || !scrollArea) {
    dragging = false;
    DialogBase::mouseReleaseEvent(event);
    return;
  }
  const int y = event->position().toPoint().y();
  QScrollBar* bar = scrollArea->verticalScrollBar();
  bar->setValue(pressPos.y() + dragStartValue - y);
  // Measures how far the bar moved, not the pointer, so pulling against an end of the range still
  // counts as a click. A real drag returns without passing the release to the buttons, so none of
  // them is clicked.
  if (std::abs(bar->value() - dragStartValue) > DragThreshold()) {
    // The inertia frames count from here, so the start value moves to where the drag ended.
    dragStartValue = bar->value();
    inertia->AddSample(y, false);
    inertia->StartInertiaScroll(false);
    emit scrollDefinite();
    dragging = false;
    return;
  }
  // A receiver of the click may lay out or clear the dialog, so bar must not be used after this
  // call.
  DialogBase::mouseReleaseEvent(event);
  inertia->Stop();
  dragging = false;
}

bool DialogScroll::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* e = static_cast<QMouseEvent*>(event);
    if (BeginDragAt(RoundedGlobal(e))) {
      // The event's own position is relative to the watched widget, so it is mapped through global
      // coordinates to the dialog's, which mouseMoveEvent works in.
      pressPos = mapFromGlobal(RoundedGlobal(e));
      dragging = true;
    }
  } else if (event->type() == QEvent::MouseButtonRelease && dragging) {
    dragging = false;
    if (scrollArea && std::abs(scrollArea->verticalScrollBar()->value() - dragStartValue) > DragThreshold()) {
      emit scrollDefinite();
      // Swallows the release after a drag so that the watched widget does not act on it; presses
      // and short movements are passed on.
      return true;
    }
  }
  return DialogBase::eventFilter(watched, event);
}
