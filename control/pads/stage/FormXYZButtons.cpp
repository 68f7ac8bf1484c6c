// The stage page's button area (display mode 2): a two-column grid of pad
// buttons and Clear Locus placed by the stage layout, the custom sets that
// name such layouts, and the list that applies, edits, adds and deletes them.
#include "FormXYZ.h"

#include <QScrollArea>
#include <QScrollBar>

#include "AppConfig.h"
#include "DataFolders.h"
#include "DesignCustom.h"
#include "DialogList.h"
#include "FormScale.h"
#include "HomeLayout.h"
#include "HomeMetrics.h"
#include "ListSettings.h"
#include "MsgBoxRules.h"
#include "PadHost.h"
#include "PadItems.h"
#include "PadLayouts.h"
#include "PadListDialogs.h"
#include "PadTexts.h"
#include "PopupGeometry.h"
#include "QmcDedicated.h"
#include "SharedPopups.h"
#include "MsgBoxRules.h"
#include "PopupGeometry.h"
#include "SettingsNotWritten.h"

using namespace pads;

namespace {
constexpr int kClearLocus = 1005;
// Buttons a user coming from the assist wizard may still use: shutters and lights.
constexpr int kWizardButtons[] = {8, 10, 16, 17, 18, 20, 21, 22, 23, 24, 71, 72};


// The slot of a button in the stage layout: codes 5..72, then Clear Locus.
int XyzSlot(int code) { return code == kClearLocus ? kXyzButtonCount - 1 : code - kFirstItem; }

// Replaces a list of the wrong length with the default layout, in the configuration itself, so
// that the slots from XyzSlot stay within it. The result is a reference: writing to it changes the
// configuration.
QList<int>& CurrentXyzLayout() {
  QList<int>& layout = g_appConfig.xyzButton;
  if (layout.size() != kXyzButtonCount) DefaultPadLayout(kPadFormXyz, layout);
  return layout;
}

// Null without a host or when the popup is not a DialogList, so callers check before they use it.
DialogList* CustomSetList() {
  SharedPopupHost* host = GetSharedPopupHost();
  return host ? qobject_cast<DialogList*>(host->GetSubDialog(kCustomSetListCode)) : nullptr;
}
}  // namespace

// Needs to run before RebuildButtons can do anything, as that returns while buttonScroll_ is null.
// Buttons start hidden because they have no place until a layout is read.
void FormXYZ::BuildButtonArea() {
  if (DesignBase* l = manage.Create(this, 0x1000000000000001, QStringLiteral("DisplayLabel"), nullptr)) {
    l->fontPixelSize = S(14);
    l->textFlags = kTextLeftMiddle;
    l->textColor = Qt::white;
    l->hide();
  }
  // Scrolled up and down by a finger; no scroll bar takes the column's width.
  buttonScroll_ = CreateButtonScrollArea(false, &buttonArea_);
  buttonScroll_->hide();
  QList<int> codes{kClearLocus};
  for (int code = kFirstItem; code <= kLastItem; ++code) codes << code;
  for (int code : codes) {
    auto* b = dynamic_cast<DesignCustom*>(
        manage.Create(buttonArea_, 0x4000000000000000, QStringLiteral("RemoconButton%1").arg(code), buttonScroll_));
    if (!b) continue;
    // Codes 33 to 70 get kind 7; the others, Clear Locus with its 1005 included, get kind 5.
    b->SetCustomKind(code >= 33 && code <= 70 ? 7 : 5);
    b->hide();
    connect(b, &DesignButton::clicked, this, [this, code] { buttonClicked(code); });
    // Clear Locus has a fixed picture and text, so it skips the channel bars, status icon and
    // caption of the pad codes.
    if (code == kClearLocus) {
      b->SetImage(QStringLiteral(":/Microscope/Images/Clear_Locus.png"));
      b->SetTexts(QStringList{PadText("DSP_CLEAR_LOCUS", "Clear Locus")}, false);
      continue;
    }
    CreateChannelBars(b, code);
    UpdateStatusIcon(code);
    UpdateCaption(code);
  }
}

// The distance from one button to the next, across and down. The middle gap takes what the
// division by three leaves over: width 224 and size 80 give margins of 21, a gap of 22 and a pitch
// of 102. RebuildButtons repeats this arithmetic, so both must change together or scrolling stops
// snapping to rows.
int FormXYZ::ButtonPitch() const {
  const int size = S(CurrentHomeMetrics().remocon_button_size);
  const int width = buttonScroll_->width();
  const int margin = (width - 2 * size) / 3;
  const int spacing = width - 2 * (size + margin);
  return size + spacing;
}

int FormXYZ::SnapButtonScroll(int value) const {
  const QScrollBar* bar = buttonScroll_->verticalScrollBar();
  // The step is kept at 1 or more, whatever the pitch works out to.
  return pads::SnapScrollPosition(value, std::max(1, ButtonPitch()), bar->minimum(), bar->maximum());
}

// Places each button by its slot in the layout and hides those without a valid cell. Painting is
// held back meanwhile, and switched on again only if it was on at the start, so a caller that had
// turned it off keeps it off.
void FormXYZ::RebuildButtons() {
  if (!buttonScroll_) return;
  const bool wasOn = updatesEnabled();
  if (wasOn) setUpdatesEnabled(false);
  const int size = S(CurrentHomeMetrics().remocon_button_size);
  const int width = buttonScroll_->width();
  const int margin = (width - 2 * size) / 3;
  const int spacing = width - 2 * (size + margin);
  const int pitch = size + spacing;
  const QList<int>& layout = CurrentXyzLayout();
  const bool fromWizard = iFromForm == 3000;
  int bottom = 0;
  QList<int> codes{kClearLocus};
  for (int code = kFirstItem; code <= kLastItem; ++code) codes << code;
  for (int code : codes) {
    DesignCustom* b = PadButton(code);
    if (!b) continue;
    int column = 0, row = 0;
    SplitGridIndexXyz(layout.value(XyzSlot(code)), column, row);
    // Columns and rows count from 1; an index that falls outside the two columns or above the
    // first row means the button is not in this layout.
    if (column < 1 || column > 2 || row < 1) {
      b->hide();
      continue;
    }
    // With margin 21, gap 22 and pitch 102, column 2 of row 1 lies at (123, 22) and column 1 of
    // row 2 at (21, 124).
    const QPoint at(margin + (column - 1) * pitch, spacing + (row - 1) * pitch);
    b->setGeometry(QRect(at, QSize(size, size)));
    b->down = b->pressed = false;
    b->show();
    // Adding a whole pitch leaves one gap below the last row: a button of 80 at 22 ends at 102,
    // and bottom becomes 124.
    bottom = std::max(bottom, at.y() + pitch);
    // The state comes from the base class directly, not from this page's override. The two checks
    // below must follow it, since they only take the enabled state away. Clear Locus, above 72, is
    // left out here and in the wizard check.
    if (code < 73) FormRemoconBase::UpdateButton(code);
    if (code == 71) b->setEnabled(b->isEnabled() && g_sDedicated.iSet123C != 1);
    if (fromWizard && code < 73 && !std::count(std::begin(kWizardButtons), std::end(kWizardButtons), code))
      b->setEnabled(false);
  }
  // At least as tall as the scroll area, so a short layout still fills it.
  buttonArea_->resize(width, std::max(bottom, buttonScroll_->height()));
  if (wasOn) setUpdatesEnabled(true);
}

// Works out the layout for the present mode from the selected set, or from the current layout when
// no set is selected. Nothing is rebuilt when the result is the same, and the new layout is not
// saved here.
void FormXYZ::AdjustLayoutForMode() {
  if (selectedSet < 0 && !IsModeSelected()) return;
  const QList<int> copy = LayoutForMode(selectedSet >= 0 ? GetXyzButtonList(selectedSet) : CurrentXyzLayout(),
                                       IsModeSelected() ? GetModeDifference() : 0, kPadFormXyz);
  if (copy != g_appConfig.xyzButton) {
    g_appConfig.xyzButton = copy;
    RebuildButtons();
  }
}

void FormXYZ::UpdateDisplayLabel() {
  auto* l = manage.find(QStringLiteral("DisplayLabel"));
  if (!l) return;
  const auto& sets = g_appConfig.xyzLayouts;
  // An index past the end of the list reads as "All" too, which keeps the lookup in range.
  l->setText(selectedSet < 0 || selectedSet >= sets.size() ? QStringLiteral("All") : sets[selectedSet].name, true);
}

// ---- the custom-set list ----

void FormXYZ::OpenCustomSetList() {
  SharedPopupHost* host = GetSharedPopupHost();
  auto* list = host ? qobject_cast<DialogList*>(host->PrepareSubDialog(kCustomSetListCode)) : nullptr;
  if (!list) return;
  // Queued, so that the handlers, which may close this list, run only after the dialog has
  // finished sending its signal.
  connect(list, &DialogBase::PressedPopupButton, this, &FormXYZ::listDialogClicked, Qt::QueuedConnection);
  connect(list, &DialogList::TapAndHoldPopupButton, this, &FormXYZ::listDialogTapAndHold, Qt::QueuedConnection);
  connect(list, &DialogList::selectChanged, this, &FormXYZ::listDialogSelectChanged);
  const DesignBase* xyz = manage.find(QStringLiteral("XYZButton"));
  const QString title =
      QStringLiteral("Display (") + (xyz ? xyz->GetText() : QStringLiteral("XYZ")) + QLatin1Char(')');
  FillCustomSetList(list, title, g_appConfig.xyzLayouts, selectedSet, editSetIndex);
  list->MovePopupTo(kPlaceRightCentre);
  list->show();
  list->raise();
  list->Layout(-1);
  UpdateCustomSetListButtons(list, int(g_appConfig.xyzLayouts.size()));
}

void FormXYZ::CustomSetSelectChanged() {
  UpdateCustomSetListButtons(CustomSetList(), int(g_appConfig.xyzLayouts.size()));
}

// Button 1 edits the checked set, 2 applies it, 3 adds one and any other just closes. Edit and add
// leave for form 1001 with editSetIndex still set; the other ways out end at the common close
// below.
void FormXYZ::CustomSetClicked(int index) {
  DialogList* list = CustomSetList();
  PadHost* h = GetPadHost();
  auto& sets = g_appConfig.xyzLayouts;
  const int v = list ? LastCheckedValue(*list) : -1;
  switch (index) {
    case 1:
      editSetIndex = v >= 0 && v < sets.size() ? v : -1;
      if (editSetIndex >= 0) {
        // The list is closed before the page changes; returning afterwards avoids closing it a
        // second time.
        OpenSubDialog(false, kXyzCloseCode);
        if (h) h->Transition(1001, FormId());
        return;
      }
      break;
    case 2:
      ApplyCustomSet(sets, v, selectedSet, g_appConfig.xyzButton, kPadFormXyz);
      // Read after ApplyCustomSet, so the default follows the selection that call leaves behind.
      g_appConfig.defaultXyz = selectedSet;
      RebuildButtons();
      UpdateDisplayLabel();
      editSetIndex = -1;
      SaveTellingTheUser([] { SaveButtonSettings(GetIniFilePath()); });
      break;
    case 3:
      if (sets.size() < kMaxCustomSets) {
        // One past the last set stands for a new one: with sets 0 to 2, the index becomes 3.
        editSetIndex = int(sets.size());
        OpenSubDialog(false, kXyzCloseCode);
        if (h) h->Transition(1001, FormId());
        return;
      }
      break;
    default:
      editSetIndex = -1;
      break;
  }
  OpenSubDialog(false, kXyzCloseCode);
}

// Turns the held row into a set index through the list's values; a row without a valid set is
// ignored. The question does not block, so editSetIndex and messageFor keep what the answer will
// need.
void FormXYZ::AskDeleteSet(int index) {
  DialogList* list = CustomSetList();
  const int v = list ? list->values.value(index, -1).toInt() : -1;
  if (v < 0 || v >= g_appConfig.xyzLayouts.size()) return;
  editSetIndex = v;
  OpenSubDialog(false, kXyzCloseCode);
  messageFor = kCustomSetListCode;
  if (PadHost* h = GetPadHost())
    h->ShowMessageModeless(PadTextArg("REM_MSG_0021", "Delete %1 ?", g_appConfig.xyzLayouts[v].name),
                           kMsgOk | kMsgCancel, this);
}

// Rebuilds and saves only if AnswerDeleteSet reports a change. Either way the pending index is
// cleared and the list opens again.
void FormXYZ::listDialogMessageBoxResult(int iCode) {
  messageFor = 0;
  if (AnswerDeleteSet(g_appConfig.xyzLayouts, selectedSet, editSetIndex, iCode, g_appConfig.xyzButton,
                      kPadFormXyz)) {
    g_appConfig.defaultXyz = selectedSet;
    RebuildButtons();
    UpdateDisplayLabel();
    SaveTellingTheUser([] { SaveButtonSettings(GetIniFilePath()); });
  }
  editSetIndex = -1;
  ShowAccDialog(kCustomSetListCode);
}
