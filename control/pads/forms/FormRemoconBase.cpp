#include "FormRemoconBase.h"

#include <QFileInfo>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeLine>

#include <algorithm>
#include <cstdlib>

#include "CameraServices.h"
#include "DataFolders.h"
#include "JpgExifReadWrite.h"
#include "MsgBoxRules.h"
#include "PopupGeometry.h"
#include "ProcessFlags.h"

#include "ActiveLink.h"
#include "AppConfig.h"
#include "MicSendService.h"
#include "ModelLog.h"
#include "DesignCustom.h"
#include "DialogList.h"
#include "DrivingState.h"
#include "InertiaScroll.h"
#include "PadTexts.h"
#include "SkinEnv.h"
#include "ModeSelection.h"
#include "ObservationModes.h"
#include "PadHost.h"
#include "PadItems.h"
#include "ProcessFlags.h"
#include "QmcDedicated.h"
#include "QmcModeData.h"
#include "SharedPopups.h"

using namespace pads;

namespace {
PadHost* g_padHost = nullptr;

// The check mode's questions and messages go to the page's host.
class HostUser : public CheckModeUser {
 public:
  int Ask(const QString& text, int buttons) override {
    PadHost* h = GetPadHost();
    return h ? h->ShowMessage(text, buttons) : 0;
  }
  void Tell(const QString& text, int buttons) override {
    if (PadHost* h = GetPadHost()) h->ShowMessageModeless(text, buttons, nullptr);
  }
};
HostUser g_hostUser;

}  // namespace

void SetPadHost(PadHost* host) { g_padHost = host; }
PadHost* GetPadHost() { return g_padHost; }

FormRemoconBase::FormRemoconBase(QWidget* parent) : QWidget(parent) {
  checkMode.user = &g_hostUser;
  // A function the body refused is said, rather than left with a button that
  // seems to do nothing (one not sent its send says); the end is that of the
  // function's own send, so a refusal of other work is never said as its.
  actions.functionEnded = [page = QPointer<FormRemoconBase>(this)](const SendEnd& end) {
    if (!page || end.outcome != SendOutcome::kRefused) return;
    if (PadHost* h = GetPadHost())
      h->ShowMessageModeless(PadText("PAD_MSG_FUNCTION_REFUSED", "The microscope refused the function of this button."),
                             kMsgOk, nullptr);
  };
  connect(&checkMode, &CheckMode::onChangeErrorAcc, this, &FormRemoconBase::onChangeErrorAcc, Qt::QueuedConnection);
}

FormRemoconBase::~FormRemoconBase() = default;

DesignCustom* FormRemoconBase::PadButton(int code) const {
  return FindDesign<DesignCustom>(manage, QStringLiteral("RemoconButton%1").arg(code));
}


void FormRemoconBase::CreateChannelBars(DesignCustom* button, int code) {
  if (!button || (code != 22 && code != 72)) return;
  QList<DesignLabel*>& bars = code == 22 ? epiLedBars : brisaBars;
  for (int n = 1; n <= 4; ++n) {
    auto* l = new DesignLabel(button);
    l->designCode = 0x1000000000000001;
    l->setObjectName(QStringLiteral("%1%2").arg(code == 22 ? "labelEpiLed" : "labelBrisa").arg(n));
    l->hide();
    bars.append(l);
  }
}

QScrollArea* FormRemoconBase::CreateButtonScrollArea(bool horizontalBar, QWidget** content) {
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("scrollButtonArea"));
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(horizontalBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#ButtonArea { background: transparent; }"));
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("ButtonArea"));
  scroll->setWidget(area);
  scroll->setWidgetResizable(false);
  if (content) *content = area;
  return scroll;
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
    const float scale = UiScale > 0.0f ? UiScale : 1.0f;
    b->fontPixelSize = int(float(size) * scale);
    // The caption band of a pad button is 94 of its 100 units wide; a name
    // still too long is shortened with an ellipsis, never cut at its edges.
    const int band = (b->textRect.isEmpty() ? int(94.0f * scale) : b->textRect.width()) - int(2.0f * scale);
    QFont font;
    SetSkinPixelSize(font, b->fontPixelSize);
    font.setWeight(b->bold ? QFont::Bold : QFont::Normal);
    // One word in a narrow band (the small framed buttons of the elements
    // pad) is set smaller before it loses letters.
    while (!caption.contains(QLatin1Char(':')) && QFontMetrics(font).horizontalAdvance(caption) > band &&
           b->fontPixelSize > int(10.0f * scale)) {
      SetSkinPixelSize(font, --b->fontPixelSize);
    }
    b->SetTexts(QStringList{FitPadCaption(caption, QFontMetrics(font), band)}, true);
  }
}

void FormRemoconBase::SetChannelBarAreas(const pads::BarArea& epiLed, const pads::BarArea& brisa) {
  ownBarAreas_ = true;
  epiLedBarArea_ = epiLed;
  brisaBarArea_ = brisa;
}

void FormRemoconBase::UpdateBars() {
  const BarArea home = ChannelBarArea(UiScale);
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
  apply(epiLedBars, EpiLedBars(ownBarAreas_ ? epiLedBarArea_ : home));
  apply(brisaBars, BrisaBars(ownBarAreas_ ? brisaBarArea_ : home));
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
  const PadHost* host = GetPadHost();
  for (int code = kFirstItem; code <= kLastItem; ++code) {
    DesignCustom* b = PadButton(code);
    if (!b) continue;
    const EnableState s = EnableRuleFor(code, mask, b->displayOnly);
    // An item whose popup the main window cannot open yet looks disabled.
    const int popup = PadActions::PopupOfItem(code);
    b->setEnabled(s.enabled && (popup == 0 || (host && host->HasPopup(popup))));
    b->displayOnly = s.displayOnly;
  }
  if (wasOn) setUpdatesEnabled(true);
}

bool FormRemoconBase::CanSwitchTo(int formId) const {
  const PadHost* host = GetPadHost();
  return host && host->HasForm(formId);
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
  // The turret popups show the same verdict in their title.
  if (PadHost* h = GetPadHost())
    for (int code : {5, 6, 7, 9, 11, 12, 13, 14, 18, 22, 24, 25, 26, 72}) h->SetPopupTitleError(code, codes.contains(code));
  if (wasOn) setUpdatesEnabled(true);
}


QString FormRemoconBase::SaveCapture(const QPixmap& frame) {
  if (!actions.captureBusy || frame.isNull()) return {};
  QString path;
  bool written = false;
  if (ExecType == kExecQm88) {
    path = MakeImageFilePathJpg();
    MakePath(QFileInfo(path).absolutePath());
    JpgExifReadWrite writer;
    written = writer.writeJpegWithExif(path, frame.toImage());
    if (written)
      if (CameraServices* cam = GetCameraServices()) cam->NoteCaptureSaved();
  } else {
    path = MakeImageFilePathPng();
    MakePath(QFileInfo(path).absolutePath());
    // Whole or not at all: a full disk leaves no cut picture under its name.
    QString why;
    written = !path.isEmpty() && SaveImageWhole(frame.toImage(), path, "PNG", &why);
    if (!written) ModelLog(QStringLiteral("FormRemoconBase capture not written: %1 (%2)").arg(path, why), 1);
  }
  const bool stop = actions.FinishCapture();
  if (written) {
    emit imageSaved(path);
  } else {
    // A capture that wrote nothing says so instead of announcing a file.
    path.clear();
    if (PadHost* h = GetPadHost()) h->ShowMessage(PadText("MNW_MSG_0016", "Failed to capture the image."), kMsgOk);
  }
  if (stop)
    if (PadHost* h = GetPadHost()) h->ControlCamera(3);
  return path;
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
    // One tap opens the list, with a mode chosen too: the list marks it and
    // offers to drop it. The two helps never run together: the mode list
    // ends the check mode.
    ResetCheckMode(true);
    ShowSubDialog(true, kModeListCode);
    return;
  }
  DesignCustom* b = PadButton(code);
  if (!b) return;
  if (const CameraServices* cam = GetCameraServices()) {
    actions.cameraOpen = cam->IsAssistCameraOpen();
    actions.cameraStreaming = cam->IsAssistCameraStreaming();
  } else {
    actions.cameraOpen = actions.cameraStreaming = false;
  }
  const TapOutcome out = actions.Tap(code, b->displayOnly);
  switch (out.kind) {
    case TapOutcome::Locked:
      // Nothing goes to a body another host locks: said, not left unexplained.
      if (MicSendService* s = GetMicSendService()) s->SayNotSent(SendEnd::NotSent(NotSentBecause::kLocked));
      break;
    case TapOutcome::OpenPopup:
      if (code != 19) actions.TakeSnapshot();
      ShowSubDialog(true, out.popup);
      break;
    case TapOutcome::Written:
      Refresh(out.refresh);
      break;
    case TapOutcome::Sent:
    case TapOutcome::Handed:
      // Said by the send itself, a refusal of the busy body too.
      break;
    case TapOutcome::Function:
      // Its send says its end (actions.functionEnded).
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

bool FormRemoconBase::AskRefocus() {
  // The question borrows the main window's shared list as a message.
  SharedPopupHost* popups = GetSharedPopupHost();
  auto* list = popups ? qobject_cast<DialogList*>(popups->PrepareSubDialog(kSharedListPopup)) : nullptr;
  if (!list) return false;
  connect(list, &DialogBase::PressedPopupButton, this, &FormRemoconBase::refocusClicked);
  list->SetTitle(PadText("REM_ITM_0010", "Refocus"));
  list->rowsPassive = true;
  list->SetButtonTexts({PadText("SET_BTN_CANCEL", "Cancel"), PadText("REM_BTN_NO", "No"),
                        PadText("REM_BTN_MOVE", "Move")});
  list->AddRow(PadText("REM_MSG_0015", "Move to Z-Refocus position?"), 0);
  list->MovePopupTo(kPlaceRightCentre);
  list->Layout(-1);
  list->show();
  list->raise();
  return true;
}

void FormRemoconBase::ShowSubDialog(bool open, int code) {
  PadHost* h = GetPadHost();
  if (open && ShowOwnList(code)) return;
  if (open && code == 19) {
    // The refocus question while Z is escaped.
    lastOpened = code;
    followUp = -1;
    if (AskRefocus())
      if (DesignBase* ghost = manage.find(QStringLiteral("Ghost"))) ghost->show();
    return;
  }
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
  ShowOwnList(-1);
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
      h->ShowMessage(PadText("REM_MSG_0004", "Password is incorrect."), kMsgOk);
    }
  }
  ShowSubDialog(false, kNoSubDialog);
}

void FormRemoconBase::OnCommandCompleted(bool isAck) {
  (void)isAck;
  // The epi LED part of a custom mode went first; now the rest follows.
  if (pendingCustomMode) {
    pendingCustomMode = false;
    if (IsModeSelected() && selectedModePage == 1) {
      QmcData request;
      MakeDataFromMode(g_appConfig.tabletModes[selectedModeIndex].check, request, ActiveAccessoryMask(), g_sData,
                       g_sMetaData);
      if (GetMicSendService()) SendToBody([&request](BodyQueue& frames) { frames.Data(request); }).AsUsersSend(this);
      UpdateModeButton();
      ShowSubDialog(false, kNoSubDialog);
      return;
    }
  }
  // Turret popups show the real position again through the next status page.
}

void FormRemoconBase::OnSendLost() {
  // The custom mode's epi LED part went out and was not answered: the rest of
  // the mode is not sent behind the user's back once the body is there again.
  if (pendingCustomMode)
    ModelLog(QStringLiteral("FormRemoconBase: the custom mode was not sent whole: the microscope was lost"), 1);
  pendingCustomMode = false;
}

int FormRemoconBase::BeginDrag(QScrollBar* bar, int position, QTimeLine* snapLine, InertiaScroll* inertia) {
  snapLine->stop();
  inertia->Stop();
  inertia->AddSample(position, true);
  return bar->value();
}

void FormRemoconBase::DragTo(QScrollBar* bar, int start, int pressedAt, int position, InertiaScroll* inertia) {
  bar->setValue(start + pressedAt - position);
  inertia->AddSample(position, false);
}

bool FormRemoconBase::SnapAfterDrag(QScrollBar* bar, int start, int pitch, InertiaScroll* inertia,
                                    QTimeLine* snapLine, const std::function<int(int)>& snap, int& target) {
  if (inertia->StartInertiaScroll(true)) {
    // A fling: it ends on a snapped spot too.
    target = snap(start + inertia->EndFrame()) - start;
    inertia->ScrollBy(target);
    return false;
  }
  target = snap(start);
  if (target == bar->value()) return false;
  const int duration = std::max(5, std::abs(target - start) * 500 / std::max(1, pitch));
  snapLine->setDuration(duration);
  snapLine->setFrameRange(0, std::max(1, duration / 5));
  snapLine->start();
  return true;
}

bool FormRemoconBase::SnapFrame(QScrollBar* bar, int start, int target, int frame, int endFrame) {
  if (frame < endFrame) {
    bar->setValue(start + (target - start) * frame / endFrame);
    return false;
  }
  bar->setValue(target);
  return true;
}

void FormRemoconBase::FlingFrame(QScrollBar* bar, int start, int frame, InertiaScroll* inertia) {
  bar->setValue(start + frame);
  if (bar->value() == bar->minimum() || bar->value() == bar->maximum()) inertia->Stop();
}
