// The wizard form: construction, entering and leaving, the step, the wait for
// the body and the re-check on every change of the body's state.
#include "FormAssistWizard.h"

#include <QMouseEvent>

#include "ActiveLink.h"
#include "AgUtilities.h"
#include "AppConfig.h"
#include "CAutoMode.h"
#include "GuideSave.h"
#include "GuideState.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "MicSendService.h"
#include "MsgBoxRules.h"
#include "ProcessFlags.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "ScenarioSet.h"
#include "WizardHost.h"
#include "WizardRules.h"
#include "MsgBoxRules.h"

namespace {

// Runs the guide page by page. Rebuild asks Step for a page from the engine g_pAutoMode, stores it
// in g_sWizardView and lays it out. When a step yields settings for the body, Step sends them and
// waitState_ goes from idle to answer to settle. onCommandCompleted, OnTimer and onMicDataChanged
// bring it back to idle, after which the current page goes through the engine again, unless the
// body's state ends the guide. Leave stops the timers before it asks for another form.
bool CameraLive(const WizardHost* host) {
  return host && ((host->IsAssistCameraOpen() && host->IsAssistCameraStreaming()) || host->IsAssistCameraSimulated());
}

}  // namespace

void FormAssistWizard::Log(const QString& text, int level) {
  g_LogWriter.writeLine(QStringLiteral("[[AW]] ") + text, level);
}

FormAssistWizard::FormAssistWizard(QWidget* parent, std::unique_ptr<WizardTimers> timers)
    : QWidget(parent), timers_(std::move(timers)) {
  setObjectName(QStringLiteral("FormAssistWizard"));
  setAttribute(Qt::WA_AcceptTouchEvents);
  setWindowTitle(QStringLiteral("Form"));
  resize(400, 300);
  // Without timers from the caller the form makes its own, because the code below uses timers_
  // unchecked.
  if (!timers_) timers_ = std::make_unique<QtWizardTimers>();
  timers_->fire = [this] { OnTimer(); };

  phone_ = g_iScreenType >= 2;
  if (phone_)
    BuildPhoneWidgets();
  else
    BuildTabletWidgets();

  dyeEntries_ = LoadGraphCombo();
  RebuildDyeLists(-1);
  MakeChildDialogs();
}

FormAssistWizard::~FormAssistWizard() {
  // The callback captures this; clearing it first keeps a late timeout from calling OnTimer on a
  // half-destroyed form.
  timers_->fire = nullptr;
  manage.Clear();
}

bool FormAssistWizard::Phone() const { return phone_; }

// ---------------------------------------------------------------- entering

void FormAssistWizard::start(bool reset) {
  if (reset) {
    firstStepPending_ = true;
    g_sWizardView.Reset();
    if (g_pAutoMode) g_pAutoMode->ClearResumeView();
  }
  WizardHost* host = GetWizardHost();
  if (g_iGuideIndex == 3 && host) host->SetCamAutoGain(true);
  g_iFrameClipboard = 0;
  // AutoShot has to be set up before the Rebuild below: Step picks its AutoShot branch by
  // autoShotState_, and Rebuild starts the timer for the next page by it.
  if (GuideAutoShotLevel() != 0) {
    autoShotState_ = kAutoShotGuide;
    autoShotSteps_ = 0;
    PrepareAutoShotFolder(false);
  }
  if (g_pAutoMode) Rebuild(true, -1);
}

void FormAssistWizard::Refresh(int code) { Rebuild(code >= -1, code); }

void FormAssistWizard::Rebuild(bool step, int code) {
  if (!g_pAutoMode) return;
  overlayUpdatePending_ = false;
  if (step) Step(code);
  // A step may have left the wizard (the walk ended) or dropped the engine.
  if (!g_pAutoMode) return;
  if (phone_)
    LayoutPhonePage();
  else
    LayoutTabletPage();
  // The overlay waits until the layout is done, so that it is updated for the new page. Step drops
  // the request when it starts the camera itself.
  if (overlayUpdatePending_) {
    overlayUpdatePending_ = false;
    if (WizardHost* host = GetWizardHost()) host->UpdateAssistCameraOverlay(true);
  }
  update();
  // Each rebuild arms the timer that leads to the next AutoShot step, until Leave turns the state
  // off. An interval of 0 becomes 1, while 500 stays 500.
  if (autoShotState_ == kAutoShotGuide) timers_->Start(WizardTimers::kAutoShot, std::max(g_appConfig.autoShotInterval, 1));
}

// ---------------------------------------------------------------- the step

bool FormAssistWizard::Step(int code) {
  CAutoMode* engine = g_pAutoMode;
  if (!engine) return false;
  FrameView result;
  QmcData request;
  InitQmcData(request);
  QString text;
  const FrameView current = g_sWizardView;

  if (autoShotState_ == kAutoShotGuide) {
    // This branch returns before the sending part below, so an AutoShot walk sends no settings to
    // the body and starts no wait.
    const int level = GuideAutoShotLevel();
    bool more = false;
    if (level == 2)
      more = engine->StepSubRoot(current.position, result);
    else if (level == 3)
      more = engine->StepHint(current.position, result);
    else
      more = engine->StepMain(current, code, result, request);
    if (!more) {
      Leave(wizard::kFormAssistGuide, -1);
      return false;
    }
    g_sWizardView = result;
    return true;
  }

  if (code == wizard::kCodeNext || code == wizard::kCodeStart) {
    // Only these two codes need the required selection. The step is refused before the engine
    // moves, so the page stays as it is.
    if (!engine->CheckRequiredSelection(current.position, text)) {
      if (MainWindowServices* services = GetMainWindowServices()) services->ShowMessage(text, kMsgOk);
      return false;
    }
  }
  // A step of the user's own starts the live image again; the page the Auto
  // button led to (and its re-checks) keeps it stopped.
  if (code >= 0 && code != wizard::kCodeAuto) autoStoppedLive_ = false;
  engine->StepMain(current, code, result, request);
  // The page built again (a re-check, the end of the graph's AutoShot) keeps
  // the dye the user has chosen on it and not yet confirmed.
  if (code == -1 && result.position == current.position && result.dye.set == 1 && current.dye.set == 1)
    result.dye = current.dye;

  WizardHost* host = GetWizardHost();
  if (request.uiDataUsageMask != 0) {
    if (code == wizard::kCodeAuto && g_appConfig.homeType == 1 && CameraLive(host)) {
      host->ControlCamera(wizardcamera::kStop);
      autoStoppedLive_ = true;
      Log(QStringLiteral("AssistGuide  Auto button  Live stop"), 1);
    }
    // The wait is set up before the send, so that a loss reported at once finds kWaitAnswer and
    // can end it.
    if (host && host->LinkState() == wizard::kLinkConnected) {
      waitState_ = kWaitAnswer;
      timers_->Start(WizardTimers::kWait, wizard::kAnswerTimeoutMs);
      sendTime_ = timers_->NowMs();
    }
    if (GetMicSendService()) FollowAnswerAwaited(SendInTurn([&request](BodyQueue& frames) { frames.Data(request); }));
  }
  const bool cameraThere = host && (host->IsAssistCameraOpen() || host->IsAssistCameraSimulated());
  overlayUpdatePending_ = result.live && current.live && cameraThere;
  if (g_iCustomGuideMode == 0 && result.live == 1 && host) {
    if (autoStoppedLive_) {
      Log(QStringLiteral("AssistGuide  Auto button  Live do not start"), 1);
    } else if ((host->IsAssistCameraOpen() && !host->IsAssistCameraStreaming()) || host->IsAssistCameraSimulated()) {
      host->ControlCamera(wizardcamera::kStart);
      overlayUpdatePending_ = false;
    }
  }
  if (wizard::FrameViewDiffers(result, g_sWizardView)) g_sWizardView = result;

  if (firstStepPending_) {
    // Lowered before the nested Step below, which would otherwise enter this block again.
    firstStepPending_ = false;
    // An adjustment guide starts at the objective already in the light path.
    if (AgIsPartialScenario(g_iGuideIndex) && AgIsTopButtonView()) {
      // Nosepiece positions count from 1 and buttons from 0, so position 3 takes frameButtons[2].
      // On a page with two buttons position 3 picks nothing, and the page waits for the user.
      const int n = g_sData.iNosepiece;
      const FrameView& view = g_sWizardView;
      if (n >= 1 && n <= std::min<int>(view.frameCount, FrameView::kFrameSlots)) {
        const ButtonSlot& choice = view.frameButtons[n - 1];
        if (choice.shown && choice.code >= 0) Step(choice.code);
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------- the wait

void FormAssistWizard::onCommandCompleted() {
  // Completions outside a wait are ignored. An answer does not yet mean that the body has settled,
  // so a second, settling wait follows and the page is only laid out again, without a step.
  if (waitState_ != kWaitAnswer) return;
  timers_->Stop(WizardTimers::kWait);
  waitState_ = kWaitSettle;
  timers_->Start(WizardTimers::kWait, wizard::kSettleMs);
  Rebuild(false, -2);
}

// The count goes up before the send and down in its end callback, so that OnTimer can tell a step
// still under way from one that merely got no answer.
void FormAssistWizard::FollowAnswerAwaited(BodySend send) {
  // A step that never reached the body, or was lost with it, is not waited
  // for: the page is checked against the body's state when it is there.
  ++stepsUnderWay_;
  std::move(send).AsUsersSend(this, [this](const SendEnd& end) {
    --stepsUnderWay_;
    if (end.outcome == SendOutcome::kLost || end.outcome == SendOutcome::kNotSent) onSendLost();
  });
}

void FormAssistWizard::onSendLost() {
  // Once the answer is in, the state is kWaitSettle, and a loss reported then leaves the settling
  // to run to its end.
  if (waitState_ != kWaitAnswer) return;
  // The page is checked against the body's state when it is there again.
  Log(QStringLiteral("AssistGuide  the microscope was lost while its answer was awaited"), 1);
  timers_->Stop(WizardTimers::kWait);
  waitState_ = kWaitIdle;
  UpdatePageCover();
}

void FormAssistWizard::OnTimer() {
  // Both timers lead here; the handler does not tell them apart.
  if (autoShotState_ != kAutoShotOff) {
    // Stopped before the step, because the step may start the timer again for the next page.
    timers_->Stop(WizardTimers::kAutoShot);
    if (autoShotState_ == kAutoShotGraph)
      AutoShotGraphStep();
    else
      AutoShotGuideStep();
  }
  if (waitState_ != kWaitIdle) {
    timers_->Stop(WizardTimers::kWait);
    if (waitState_ == kWaitAnswer && stepsUnderWay_ > 0) {
      // The step waits its turn behind the body's work: its end, which the
      // link bounds, ends the wait; the page is not offered again meanwhile.
      timers_->Start(WizardTimers::kWait, wizard::kAnswerTimeoutMs);
      return;
    }
    // Idle comes first: onMicDataChanged returns early in kWaitAnswer and may begin another
    // settling round in kWaitSettle, but from idle it goes straight on to the check.
    waitState_ = kWaitIdle;
    onMicDataChanged();
  }
}

// Checks the guide against the body's state in a fixed order: conditions that end it, reasons to
// wait, availability, then the current page through the engine. The ending conditions stand first
// because they must work even while an answer is awaited or the break's notice is up.
void FormAssistWizard::onMicDataChanged() {
  MainWindowServices* services = GetMainWindowServices();
  LanguageTable& texts = LanguageTable::instance();
  const bool locked = g_sDedicated.iSet0224 != 0;
  const bool bioluminescence = g_sDedicated.iSet0300 == 0;
  if (locked || bioluminescence) {
    // When both conditions hold, ASS1030 is shown; ASS1031 needs iSet0300 to be other than 0.
    const QString key = !bioluminescence ? QStringLiteral("ASS1031") : QStringLiteral("ASS1030");
    Log(QStringLiteral("AssistGuide  leaves: %1").arg(key), 1);
    if (services) services->ShowMessage(texts.TextAssist(key), kMsgOk);
    Leave(wizard::kFormAssistGuide, -1);
    return;
  }
  if ((g_sDedicated.uiDedicatedUsageMask & QMC_DEDICATED_MASK_131C) != 0 && g_sDedicated.iSet131C != 1) {
    Log(QStringLiteral("AssistGuide  leaves: nosepiece rotation prohibited (%1)").arg(g_sDedicated.iSet131C), 1);
    if (services) services->ShowMessage(texts.TextAssist(QStringLiteral("ASS1032")), kMsgOk);
    Leave(wizard::kFormAssistGuide, -1);
    return;
  }
  if (waitState_ == kWaitAnswer || breakShown_) return;
  if (waitState_ == kWaitSettle) {
    timers_->Stop(WizardTimers::kWait);
    // Each call while settling puts the check off by another kSettleMs, so a busy body is checked
    // once it falls quiet. The limit counts from the send, not from the answer, so steady reports
    // cannot delay the check for ever. If the limit were 10 s, a report after 9 s would restart
    // the timer and one after 11 s would go on to the check.
    if (timers_->NowMs() - sendTime_ < wizard::kSettleLimitMs) {
      timers_->Start(WizardTimers::kWait, wizard::kSettleMs);
      return;
    }
    waitState_ = kWaitIdle;
  }
  ScenarioSet* set = GuideScenarios();
  if (set) set->ForEachSlot(ActiveAccessoryMask(), g_sMetaData, g_sData);
  if (g_iCustomGuideMode == 0 && set) {
    QString reason;
    if (!set->CheckObservationAvailable(g_iGuideIndex, reason)) {
      Log(QStringLiteral("AssistGuide  leaves: guide %1 no longer available").arg(g_iGuideIndex), 1);
      if (services) services->ShowMessage(reason, kMsgOk);
      Leave(wizard::kFormAssistGuide, -1);
      return;
    }
  }
  Refresh(-1);
}

// ---------------------------------------------------------------- leaving

void FormAssistWizard::Leave(int formId, int fromForm) {
  // A timeout after the change of form would still step or check the guide, so both timers are
  // stopped and their states reset here.
  if (autoShotState_ != kAutoShotOff) {
    timers_->Stop(WizardTimers::kAutoShot);
    autoShotState_ = kAutoShotOff;
  }
  if (waitState_ != kWaitIdle) {
    timers_->Stop(WizardTimers::kWait);
    waitState_ = kWaitIdle;
  }
  groupListOpen_ = menuOpen_ = pageListOpen_ = false;
  largeImageIndex_ = -1;
  WizardHost* host = GetWizardHost();
  HideCameraDialog();
  // HideCropDialog stands first so that it runs without a host too. The output size is renewed
  // only if the dialog was up, since opening it cleared the output rectangle.
  if (HideCropDialog() && host) host->UpdateCameraOutputSize();
  if (host) {
    host->UpdateAssistCameraOverlay(false);
    host->ControlCamera(wizardcamera::kStop);
    if (formId != wizard::kFormXyz && g_iGuideIndex == 3) host->SetCamAutoGain(false);
  }
  if (MainWindowServices* services = GetMainWindowServices()) services->Transition(formId, fromForm);
}

// The leading :: picks the free function; without it the method would call itself without end.
bool FormAssistWizard::AskSaveCustomData() { return ::AskSaveCustomData(); }

// ---------------------------------------------------------------- mouse

void FormAssistWizard::mouseMoveEvent(QMouseEvent* event) { manage.MouseMove(event->position().toPoint()); }

void FormAssistWizard::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) manage.MousePress(event->position().toPoint());
  QWidget::mousePressEvent(event);
}

void FormAssistWizard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) manage.MouseRelease(event->position().toPoint());
  QWidget::mouseReleaseEvent(event);
}
