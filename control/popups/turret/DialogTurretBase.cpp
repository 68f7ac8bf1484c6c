/*
 * Turns taps and long presses on a turret popup's position buttons into position choices or an
 * opened settings dialog. A tap passes through buttonClicked to RotatePosition; a long press goes
 * from event through LongPressAt to ShowOpticsDialog, which wires the shared settings dialog to
 * this popup and gets its answer back in opticsClicked. suppressClick and openNestedDialog carry
 * state between those steps. Layout has to come first with a real code, because itemCode decides
 * which unit, dialog and current position the other methods look up.
 */
#include "DialogTurretBase.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QTapAndHoldGesture>

#include <cmath>

#include "AppConfig.h"
#include "DialogEnv.h"
#include "DialogPositionSettings.h"
#include "LanguageTable.h"
#include "PopupRules.h"
#include "PositionNames.h"
#include "SharedPopups.h"
#include "DesignCode.h"

namespace {
constexpr DesignCode kCheckBox = 0x2010008000020001ull;
QString LanguageText(const char* key, const char* english) {
  const QString k = QString::fromLatin1(key);
  const QString text = LanguageTable::instance().Text(k);
  // A text that merely repeats its key counts as missing, just like an empty one, and the English
  // text is used.
  return text.isEmpty() || text == k ? QString::fromLatin1(english) : text;
}
QString LinkCaption() { return LanguageText("SET_ITM_0141", "Link"); }
}  // namespace

DialogTurretBase::DialogTurretBase(QWidget* parent) : DialogScroll(parent) { grabGesture(Qt::TapAndHoldGesture); }

DialogTurretBase::~DialogTurretBase() = default;

void DialogTurretBase::Layout(int code) {
  itemCode = code;
  // A code without a unit leaves numberOffset from the earlier layout in place.
  if (const popups::TurretUnit* unit = popups::FindTurretUnit(code)) numberOffset = unit->numberOffset;
  DialogScroll::Layout(0);
}

int DialogTurretBase::CurrentPosition() const { return popups::CurrentTurretPosition(itemCode); }

void DialogTurretBase::SetChoiceEnabled(bool enabled) {
  choiceEnabled = enabled;
  // The flag is kept for every unit because buttonClicked tests it; item 5 alone also has link
  // widgets to dim.
  if (itemCode != 5) return;
  if (DesignBase* box = design.find(QStringLiteral("checkLink"))) box->setEnabled(enabled);
  if (DesignBase* text = design.find(QStringLiteral("textLink"))) {
    text->textColor = enabled ? QColor(255, 255, 255) : QColor(255, 255, 255, 77);
    text->update();
  }
}

void DialogTurretBase::PrepareShow() {
  if (itemCode != 5) return;
  // A body that does not carry out the objective link is not offered it.
  const bool offered = popups::ObjectiveLinkOffered();
  if (DesignBase* box = design.find(QStringLiteral("checkLink"))) box->setVisible(offered);
  if (DesignBase* text = design.find(QStringLiteral("textLink"))) {
    text->setText(LinkCaption());
    text->setVisible(offered);
  }
  UpdateLinkCheck();
}

void DialogTurretBase::UpdateLinkCheck() {
  if (DesignBase* box = design.find(QStringLiteral("checkLink")))
    box->SetImage(g_appConfig.objLink ? QStringLiteral("checkmark.png") : QStringLiteral("checkmark_outline.png"), true);
}

void DialogTurretBase::buttonClicked(int code) {
  // Codes past the positions are counted from positionCount. With 6 positions, 1 to 6 choose a
  // position, 9 comes from the cover and 15 from the link box.
  if (code >= 1 && code <= positionCount) {
    // The click that ends a long press is swallowed once, or the turret would turn while the
    // settings open.
    if (suppressClick) {
      suppressClick = false;
      return;
    }
    if (choiceEnabled) RotatePosition(code);
  } else if (code == positionCount + 3) {
    ShowOpticsDialog(false, 0);
  } else if (code == positionCount + 9 && popups::ObjectiveLinkOffered()) {
    g_appConfig.objLink = !g_appConfig.objLink;
    // Written with the other program settings.
    UpdateLinkCheck();
  }
}

namespace {
// Null when the unit has no settings dialog, there is no host, or the host's dialog is of another
// type.
DialogPositionBase* SettingsDialogOf(int itemCode) {
  const popups::TurretUnit* unit = popups::FindTurretUnit(itemCode);
  if (!unit || unit->settingsDialog == 0) return nullptr;
  SharedPopupHost* host = GetSharedPopupHost();
  return host ? qobject_cast<DialogPositionBase*>(host->GetSubDialog(unit->settingsDialog)) : nullptr;
}
}  // namespace

void DialogTurretBase::ShowOpticsDialog(bool show, int position) {
  DialogPositionBase* dialog = SettingsDialogOf(itemCode);
  if (!show && openNestedDialog >= 0) {
    // The settings dialog's own list goes first; the dialog stays.
    if (dialog && dialog->isVisible()) {
      dialog->ShowListDialog(false, DialogPositionBase::kNoItem);
      return;
    }
    // The dialog is gone or hidden, so the recorded list is stale and the full close goes on.
    openNestedDialog = -1;
  }
  DesignBase* ghost = design.find(QStringLiteral("Ghost"));
  if (!show) {
    if (ghost) ghost->hide();
    if (dialog && dialog->isVisible()) {
      // Unwired before it hides, so nothing it emits while closing comes back here.
      disconnect(dialog, nullptr, this, nullptr);
      dialog->hide();
    }
    emit subDialogOpened(false, -1);
    UpdateCurrentMark();
    return;
  }
  if (!dialog) return;
  // Two positions are replaced before opening: a hidden position 5 of item 5 becomes 1, and
  // position 1 of item 14 becomes 2.
  if (itemCode == 5 && position == 5 && IsNosepiecePositionHidden(5)) position = 1;
  if (itemCode == 14 && position == 1) position = 2;
  if (ghost) {
    // Sized again here, since the popup's size may have changed since AddGhost.
    ghost->setGeometry(0, 0, width(), height());
    ghost->show();
    ghost->raise();
  }
  // The dialog serves one popup at a time: the earlier one's wiring goes.
  if (SharedPopupHost* host = GetSharedPopupHost()) host->PrepareSubDialog(popups::FindTurretUnit(itemCode)->settingsDialog);
  // A null receiver drops the connections of every receiver, so reopening from the same popup does
  // not connect twice either.
  disconnect(dialog, &DialogBase::PressedPopupButton, nullptr, nullptr);
  disconnect(dialog, &DialogPositionBase::subDialogOpened, nullptr, nullptr);
  // Queued, because opticsClicked unwires and hides the dialog, which should happen after its own
  // click handling has returned.
  connect(dialog, &DialogBase::PressedPopupButton, this, &DialogTurretBase::opticsClicked, Qt::QueuedConnection);
  connect(dialog, &DialogPositionBase::subDialogOpened, this, &DialogTurretBase::onSubDialogOpened);
  openNestedDialog = -1;
  dialog->SetTitleText(itemCode == 5 ? LanguageText("SET_ITM_0037", "Objective") : titleText);
  dialog->resize(size());
  dialog->Layout(itemCode);
  dialog->move(pos());
  dialog->SetPosition(position);
  dialog->show();
  dialog->raise();
  emit subDialogOpened(true, itemCode);
}

void DialogTurretBase::opticsClicked(int index) {
  DialogPositionBase* dialog = SettingsDialogOf(itemCode);
  // Index 1 applies the settings; any other index just closes.
  if (index == 1 && dialog) dialog->Apply();
  ShowOpticsDialog(false, 0);
  UpdatePositions();
}

void DialogTurretBase::LongPressAt(const QPoint& globalPos) {
  // Held under another host's lock: no position's settings open.
  if (Held()) return;
  const popups::TurretUnit* unit = popups::FindTurretUnit(itemCode);
  if (!unit || unit->settingsDialog == 0) return;
  for (int n = 1; n <= positionCount; ++n) {
    auto* button = qobject_cast<DesignButton*>(design.find(QStringLiteral("buttonPosition%1").arg(n)));
    if (!button || !button->isVisible()) continue;
    if (!QRect(button->mapToGlobal(QPoint(0, 0)), button->size()).contains(globalPos)) continue;
    // The release that ends this press chooses nothing.
    suppressClick = true;
    // The press look is undone by hand and repainted at once, before the dialog covers the button.
    button->down = false;
    button->pressed = false;
    UpdatePositions();
    button->repaint();
    // Item 13 passes the button number unchanged, the others map it to a position first.
    ShowOpticsDialog(true, itemCode == 13 ? n : ButtonToPosition(n));
    return;
  }
}

bool DialogTurretBase::event(QEvent* event) {
  if (event->type() == QEvent::Gesture) {
    auto* ge = static_cast<QGestureEvent*>(event);
    if (auto* hold = static_cast<QTapAndHoldGesture*>(ge->gesture(Qt::TapAndHoldGesture))) {
      if (hold->state() == Qt::GestureFinished) {
        const QPointF p = hold->position();
        // Rounded, not cut: 10.6 becomes 11.
        LongPressAt(QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y()))));
      }
    }
    ge->accept();
    return true;
  }
  return DialogScroll::event(event);
}

void DialogTurretBase::mousePressEvent(QMouseEvent* event) {
  // A new press clears a flag left by a long press whose release never became a click.
  suppressClick = false;
  DialogScroll::mousePressEvent(event);
}

void DialogTurretBase::AddLinkCheck(QWidget* parent, const QPoint& at, int fontSize, QAbstractScrollArea* scroll) {
  const double s = DialogScale();
  if (auto* box = qobject_cast<DesignButton*>(design.Create(parent, kCheckBox, QStringLiteral("checkLink"), scroll))) {
    box->setGeometry(at.x(), at.y(), Scaled(32, s), Scaled(32, s));
    box->imageRect = QRect(0, 0, box->width(), box->height());
    connect(box, &DesignButton::clicked, this, [this] { buttonClicked(positionCount + 9); });
  }
  UpdateLinkCheck();
  if (DesignBase* text = design.Create(parent, kPlainLabel, QStringLiteral("textLink"), scroll)) {
    // The box is 32 wide and the caption starts at 40, leaving a gap of 8 before scaling.
    text->setGeometry(at.x() + Scaled(40, s), at.y(), Scaled(96, s), Scaled(32, s));
    text->fontPixelSize = fontSize;
    text->textColor = Qt::white;
    text->textFlags = kTextLeftMiddle;
    text->textRect = QRect(0, 0, text->width(), text->height());
    text->setText(LinkCaption());
  }
}

void DialogTurretBase::AddGhost() {
  if (auto* ghost = qobject_cast<DesignButton*>(design.Create(this, kCoverButton, QStringLiteral("Ghost"), nullptr))) {
    ghost->firstHitOnly = true;
    ghost->setGeometry(0, 0, width(), height());
    ghost->hide();
    connect(ghost, &DesignButton::clicked, this, [this] { buttonClicked(positionCount + 3); });
  }
}
