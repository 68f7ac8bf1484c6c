#include "FormRemoconBase.h"

#include "ActiveLink.h"
#include "DesignCustom.h"
#include "PadTexts.h"
#include "ModeSelection.h"
#include "ObservationModes.h"
#include "PadHost.h"
#include "PadItems.h"
#include "ProcessFlags.h"
#include "QmcDedicated.h"
#include "QmcModeData.h"

using namespace pads;

namespace {
PadHost* g_padHost = nullptr;

}  // namespace

void SetPadHost(PadHost* host) { g_padHost = host; }
PadHost* GetPadHost() { return g_padHost; }

FormRemoconBase::FormRemoconBase(QWidget* parent) : QWidget(parent) {}

FormRemoconBase::~FormRemoconBase() = default;

DesignCustom* FormRemoconBase::PadButton(int code) const {
  return FindDesign<DesignCustom>(manage, QStringLiteral("RemoconButton%1").arg(code));
}

void FormRemoconBase::OnPageShown() {
  if (IsModeSelected()) {
    selectedModeIndex = -1;
    UpdateModeButton();
    MarkDeviations(0);
    RebuildButtons();
  }
}

void FormRemoconBase::UpdateStatusIcon(int code) {
  DesignCustom* b = PadButton(code);
  if (!b || code < kFirstItem || code > kLastItem) return;
  int badge = b->labelBadge;
  const QString icon = StatusIconFor(code, &badge);
  b->labelBadge = badge;
  if (icon != b->imageName) b->SetImage(icon);
}

void FormRemoconBase::UpdateCaption(int code) {
  DesignCustom* b = PadButton(code);
  if (!b) return;
  if (code >= 33 && code <= 70)
    b->SetTexts(FunctionCaption(code), true);
  else {
    // Long position names (filter names carry their three bands) get a
    // smaller font so more of them shows on the button.
    const QString caption = CaptionFor(code);
    const int size = caption.size() <= 10 ? 14 : caption.size() <= 13 ? 12 : 11;
    b->fontPixelSize = int(float(size) * (UiScale > 0.0f ? UiScale : 1.0f));
    b->SetTexts(QStringList{caption}, true);
  }
}

void FormRemoconBase::UpdateBars() {
  const BarArea area = ChannelBarArea(UiScale);
  auto apply = [](const QList<DesignLabel*>& labels, const QList<ChannelBar>& bars) {
    for (int i = 0; i < labels.size() && i < bars.size(); ++i) {
      DesignLabel* l = labels[i];
      if (!l) continue;
      if (!bars[i].visible) {
        l->hide();
        continue;
      }
      l->setGeometry(bars[i].rect);
      l->backColor = bars[i].color;
      l->show();
      l->update();
    }
  };
  apply(epiLedBars, EpiLedBars(area));
  apply(brisaBars, BrisaBars(area));
}

void FormRemoconBase::UpdateButton(int code) {
  if (DesignCustom* b = PadButton(code)) {
    UpdateStatusIcon(code);
    UpdateCaption(code);
    if (code == 22 || code == 72) UpdateBars();
    UpdateModeButton();
    b->update();
    return;
  }
  UpdateModeButton();
}

void FormRemoconBase::UpdateAllButtons() {
  for (int code = kFirstItem; code <= kNoSubDialog; ++code) UpdateButton(code);
}

void FormRemoconBase::EnableButtons(uint64_t mask) {
  const bool wasOn = updatesEnabled();
  if (wasOn) setUpdatesEnabled(false);
  for (int code = kFirstItem; code <= kLastItem; ++code) {
    DesignCustom* b = PadButton(code);
    if (!b) continue;
    const EnableState s = EnableRuleFor(code, mask, b->displayOnly);
    b->setEnabled(s.enabled);
    b->displayOnly = s.displayOnly;
  }
  if (wasOn) setUpdatesEnabled(true);
}

void FormRemoconBase::UpdateProgramButtons() {
  if (g_iBodyModel != 0) return;
  for (int code = 33; code <= 40; ++code) {
    UpdateButton(code);
    if (DesignCustom* b = PadButton(code)) b->setEnabled(EnableRuleFor(code, ActiveAccessoryMask(), false).enabled);
  }
}

void FormRemoconBase::MarkDeviations(uint64_t mask) {
  const QList<int> codes = DataMaskToItemCodes(mask);
  const bool wasOn = updatesEnabled();
  if (wasOn) setUpdatesEnabled(false);
  for (int code = kFirstItem; code <= kLastItem; ++code) {
    if (DesignCustom* b = PadButton(code)) {
      b->errorBadge = codes.contains(code);
      b->update();
    }
  }
  if (wasOn) setUpdatesEnabled(true);
}

bool FormRemoconBase::IsModeSelected() const {
  return selectedModePage == 0 && selectedModeIndex >= 0 && selectedModeIndex <= 7;
}

void FormRemoconBase::UpdateModeButton() {
  DesignBase* mode = manage.find(QStringLiteral("ModeButton"));
  if (!mode) return;
  uint64_t diff = 0;
  if (IsModeSelected()) diff = GetModeDifferenceMask(g_sMode.sEntry[selectedModeIndex], g_sData);
  mode->textColor = ModeButtonColor(IsModeSelected(), diff);
  mode->update();
}

void FormRemoconBase::Refresh(const QList<int>& codes) {
  for (int c : codes) UpdateButton(c);
}

void FormRemoconBase::buttonClicked(int code) {
  if (suppressClick) {
    suppressClick = false;
    return;
  }
  if (code == kModeListCode) {
    if (IsModeSelected()) {
      selectedModeIndex = -1;
      UpdateModeButton();
      MarkDeviations(0);
      RebuildButtons();
    } else {
      ShowSubDialog(true, kModeListCode);
    }
    return;
  }
  DesignCustom* b = PadButton(code);
  if (!b) return;
  const TapOutcome out = actions.Tap(code, b->displayOnly);
  switch (out.kind) {
    case TapOutcome::OpenPopup:
      if (code != 19) actions.TakeSnapshot();
      ShowSubDialog(true, out.popup);
      break;
    case TapOutcome::Written:
      Refresh(out.refresh);
      break;
    case TapOutcome::DroppedBusy:
      // The switch was not sent: say so rather than leave the light as it is unexplained.
      if (PadHost* h = GetPadHost())
        h->ShowMessageModeless(PadText("PAD_MSG_LIGHT_BUSY", "The light was not switched: the microscope is still busy. Please tap again."), 1024, this);
      break;
    case TapOutcome::Capture:
      emit imageSaved(QString());
      if (actions.StartCamera())
        if (PadHost* h = GetPadHost()) h->ControlCamera(2);
      break;
    default:
      break;
  }
}

void FormRemoconBase::ShowSubDialog(bool open, int code) {
  PadHost* h = GetPadHost();
  if (open) {
    lastOpened = code;
    followUp = -1;
    if (DesignBase* ghost = manage.find(QStringLiteral("Ghost"))) ghost->show();
    if (h && !h->OpenPopup(code, this)) {
      if (DesignBase* ghost = manage.find(QStringLiteral("Ghost"))) ghost->hide();
    }
    return;
  }
  if (DesignBase* ghost = manage.find(QStringLiteral("Ghost"))) ghost->hide();
  if (h) h->ClosePopups();
  UpdateButton(lastOpened);
  if (lastOpened == 7) UpdateButton(8);
  if (lastOpened == 9) UpdateButton(10);
}

void FormRemoconBase::diaLampClicked(int index) {
  Refresh(actions.LampPopupClosed(index));
  ShowSubDialog(false, kNoSubDialog);
}

void FormRemoconBase::xpronoClicked(int index) {
  Refresh(actions.EpiLedPopupClosed(index));
  ShowSubDialog(false, kNoSubDialog);
}

void FormRemoconBase::brisaClicked(int index) {
  Refresh(actions.BrisaPopupClosed(index));
  ShowSubDialog(false, kNoSubDialog);
}

void FormRemoconBase::xtuvaClicked(int index) {
  Refresh(actions.FervoluxPopupClosed(index));
  ShowSubDialog(false, kNoSubDialog);
}

void FormRemoconBase::closeClicked(int) { ShowSubDialog(false, kNoSubDialog); }

void FormRemoconBase::refocusClicked(int index) {
  Refresh(actions.RefocusAnswered(index));
  ShowSubDialog(false, kNoSubDialog);
}

void FormRemoconBase::editDialogClicked(int index, const QString& entered) {
  if (lastOpened == kPasswordCode && index == 1) {
    PadHost* h = GetPadHost();
    if (PadActions::PasswordMatches(entered)) {
      if (h) h->Transition(4000, FormId());
    } else if (h) {
      h->ShowMessage(PadText("REM_MSG_0004", "Password is incorrect."), 1024);
    }
  }
  ShowSubDialog(false, kNoSubDialog);
}

void FormRemoconBase::OnCommandCompleted(bool isAck) {
  Q_UNUSED(isAck);
  // Turret popups show the real position again through the next status page.
}
