// Every tap of the wizard arrives here as a code: title-bar actions, guide
// buttons (looked up in the page and handed to the step engine), pictures,
// guide marks, dye lists, the cover, the guide editor; and every result of a
// child dialog.
#include "ActiveLink.h"
#include "AgUtilities.h"
#include "AppConfig.h"
#include "CAutoMode.h"
#include "DataFolders.h"
#include "FormAssistWizard.h"
#include "GuideState.h"
#include "Ka7UsageBits.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "MicSendService.h"
#include "MsgBoxRules.h"
#include "QmcData.h"
#include "QmcMetaData.h"
#include "ScenarioSet.h"
#include "TurretQueries.h"
#include "WizardHost.h"
#include "WizardRules.h"
#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "MsgBoxRules.h"

// Turns taps and dialog results into actions of the wizard. buttonClicked sorts a code by its
// number: 2200 to 2499 go through GuideCode to the step engine, the others open dialogs or lists,
// switch display options, edit or save the guide, or leave it. Opening a dialog records in a
// member which one is up, and popupButtonClicked reads these members to pass the result to its
// handler. Page changes show through Refresh, where -2 only lays the page out and -1 runs it
// through the engine again.
void FormAssistWizard::buttonClicked(int code) {
  emit codeReceived(code);
  if (code >= 2200 && code <= 2499) {
    GuideCode(code);
    return;
  }
  WizardHost* host = GetWizardHost();
  // These actions can come from the open menu. It is closed and the page laid out first, so that
  // the menu is not left open behind the dialog or notice that follows.
  if ((code == 3001 || code == 3002 || code == 3003 || code == 3004) && menuOpen_) {
    menuOpen_ = false;
    Refresh(-2);
  }
  switch (code) {
    case 3000:
      if (AskSaveCustomData()) Leave(wizard::kFormAssistGuide, -1);
      return;
    case 3001:
      if (AskSaveCustomData()) Leave(wizard::kFormHome, wizard::kFormAssistWizard);
      return;
    case 3002: Break(); return;
    case 3003: OpenCameraDialog(); return;
    case 3004: OpenCropDialog(); return;
    case 3005:
      LanguageTable::instance().ReloadCaptions();
      Refresh(-1);
      return;
    case 3006:
      LanguageTable::instance().ToggleKeyDisplay();
      Refresh(-1);
      return;
    case 3007: ToggleAutoShotGraph(); return;
    case 3008: {
      ScenarioSet* set = GuideScenarios();
      const QString file = GetWizardModeXmlPath();
      if (!set || !set->WriteXml(file)) {
        // Not written: the edits stay unsaved, and the user is told.
        Log(QStringLiteral("AssistGuide  save failed: ") + file, 1);
        if (MainWindowServices* services = GetMainWindowServices())
          services->ShowMessage(LanguageTable::instance().TextArg(QStringLiteral("AGF_MSG_0001"), file,
                                                                  LanguageTable::instance().AssistIndex()),
                                kMsgOk);
        return;
      }
      // EditorCode sets the mode to 3 when the guide is changed; a successful save brings it back
      // to 1 and disables the save button.
      g_iCustomGuideMode = 1;
      if (DesignBase* save = W(QStringLiteral("SaveButton"))) save->setEnabled(false);
      return;
    }
    case 3009:
      pageListOpen_ = true;
      Refresh(-2);
      return;
    case 3010:
      groupListOpen_ = true;
      Refresh(-2);
      return;
    case 3011:
      menuOpen_ = true;
      Refresh(-2);
      return;
    default:
      break;
  }
  if (code >= 2500 && code <= 2509) {
    // The offset within the range is the list: 2502 gives 2. A value of 0 or more tells
    // popupButtonClicked that a dye result is due, and -1 that none is.
    dyeListShown_ = code - 2500;
    UpdatePageCover();
    OpenDyeList();
  } else if (code >= 2510 && code <= 2514) {
    const int slot = code - 2510;
    // A page has two image slots, so only 2510 and 2511 act; 2512 to 2514 do nothing.
    if (slot > 1) return;
    // The same tap enlarges the picture in normal use and opens the picture dialog while a custom
    // guide is active.
    if (!AgCustomGuideActive()) {
      largeImageIndex_ = slot;
      Refresh(-2);
    } else {
      imageSlotEdited_ = slot;
      UpdatePageCover();
      OpenImageDialog();
    }
  } else if (code >= 2515 && code <= 2516) {
    g_appConfig.awMicImage = !g_appConfig.awMicImage;
    Refresh(-2);
  } else if (code >= 2517 && code <= 2519) {
    g_appConfig.awLiveEffect = !g_appConfig.awLiveEffect;
    if (host) host->UpdateAssistCameraOverlay(true);
    Refresh(-2);
  } else if (code >= 2520 && code <= 2599) {
    // Top pages and pages with choices get the message editor, others the guide step dialog.
    // editorShown_ keeps which one, 1 or 2, because both report through the same slot.
    if (AgIsTopButtonView() || g_sWizardView.choiceCount >= 1) {
      editorShown_ = 1;
      UpdatePageCover();
      OpenMessageEditor();
    } else {
      editorShown_ = 2;
      UpdatePageCover();
      OpenGuideStepDialog();
    }
  } else if (code >= 2600 && code <= 2619) {
    // The cover does not ask what lies over the page but closes the large image, the lists, the
    // menu and both camera dialogs together.
    largeImageIndex_ = -1;
    groupListOpen_ = pageListOpen_ = menuOpen_ = false;
    HideCameraDialog();
    if (HideCropDialog() && host) host->UpdateCameraOutputSize();
    if (host) host->UpdateAssistCameraOverlay(true);
    Refresh(-2);
  } else if (code >= 2621 && code <= 2625) {
    EditorCode(code);
  }
}

void FormAssistWizard::GuideCode(int code) {
  // The code is resolved while groupListOpen_ still has its old value, which the resolver is
  // given; the list is closed only afterwards.
  const wizard::ResolvedCode r = wizard::ResolveGuideCode(g_sWizardView, code, groupListOpen_);
  if (code >= 2200 && code <= 2209 && groupListOpen_) groupListOpen_ = false;
  if (r.leave) {
    // The phone's way back to the guide list asks about unsaved edits like every other.
    if (AskSaveCustomData()) Leave(wizard::kFormAssistGuide, -1);
    else Refresh(-2);
    return;
  }
  if (r.toXyz) {
    Leave(wizard::kFormXyz, wizard::kFormAssistWizard);
    return;
  }
  if (r.stepCode == wizard::kCodeLeave) {
    if (AskSaveCustomData()) Leave(wizard::kFormAssistGuide, -1);
    return;
  }
  // A negative code must not reach Refresh, which would take -1 as a re-check of the page and
  // lower values as a plain rebuild.
  if (r.stepCode < 0) {
    // A closed group list still has to disappear from the page.
    if (code >= 2200 && code <= 2209) Refresh(-2);
    return;
  }
  Refresh(r.stepCode);
}

void FormAssistWizard::Break() {
  // Closes the open shutters, releases a running camera, shows the notice and then undoes both.
  // This order counts on ShowMessage to return only when the notice is closed.
  QmcData change;
  InitQmcData(change);
  // For body model 2 the mask stays 0, so both the closing and the reopening send are skipped.
  if (g_iBodyModel != 2) {
    const uint64_t accessories = ActiveAccessoryMask();
    // A shutter enters the mask only if it is open now. With turret 1 open and the epi shutter
    // closed, just the turret's bit is set, so the epi shutter is not opened after the break
    // either.
    if (g_sMetaData.iControlMode[kCtlTurret1] == 1 && g_sData.iTurret1Shutter == 1) {
      change.uiDataUsageMask |= KA7_USAGE_MASK(KA7_DATA_BIT_TURRET1SHUTTER);
      change.iTurret1Shutter = 0;
    }
    if (g_sMetaData.iControlMode[kCtlTurret2] == 1 && g_sData.iTurret2Shutter == 1) {
      change.uiDataUsageMask |= KA7_USAGE_MASK(KA7_DATA_BIT_TURRET2SHUTTER);
      change.iTurret2Shutter = 0;
    }
    if ((accessories & ACC_SHUTTER_EPI) && g_sData.iShutterEpi == 1) {
      change.uiDataUsageMask |= KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_EPI);
      change.iShutterEpi = 0;
    }
    if ((accessories & ACC_SHUTTER_DIA) && g_sData.iShutterDIA == 1) {
      change.uiDataUsageMask |= KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_DIA);
      change.iShutterDIA = 0;
    }
  }
  MicSendService* send = GetMicSendService();
  // The shutters the break closes are no step of the guide: while the
  // notice is up, the body's reports of them do not send the guide back to
  // the page that opens them.
  breakShown_ = true;
  if (change.uiDataUsageMask != 0 && send) {
    // Sent without FollowAnswerAwaited: the closing starts no wait, and the wait of a break
    // belongs to the reopening.
    SendInTurn([&change](BodyQueue& frames) { frames.Data(change); }).AsUsersSend(this);
  }
  WizardHost* host = GetWizardHost();
  // Remembers that the break itself disconnected the camera, so that one it left alone is not
  // connected and started afterwards.
  bool released = false;
  if (g_sWizardView.live == 1 && !AgCustomGuideActive() && host &&
      (host->IsAssistCameraStreaming() || host->IsAssistCameraSimulated())) {
    Log(QStringLiteral("AssistGuide  Break Cam Disconnect bef"), 1);
    host->ControlCamera(wizardcamera::kStop);
    host->ControlCamera(wizardcamera::kDisconnect);
    Log(QStringLiteral("AssistGuide  Break Cam Disconnect aft"), 1);
    released = true;
  }
  const QString text = wizard::BreakMessage({AssistText("ASS1000"), AssistText("ASS1001"), AssistText("ASS1002")},
                                            change.uiDataUsageMask != 0, g_iGuideIndex == 3);
  if (MainWindowServices* services = GetMainWindowServices()) services->ShowMessage(text, kMsgOk);
  if (released && host) {
    Log(QStringLiteral("AssistGuide  Break Cam Reconnect and start bef"), 1);
    host->ControlCamera(wizardcamera::kConnect);
    // Guide 3 gets its automatic gain again before the image starts, as on entering the guide.
    if (g_iGuideIndex == 3) host->SetCamAutoGain(true);
    host->ControlCamera(wizardcamera::kStart);
    Log(QStringLiteral("AssistGuide  Break Cam Reconnect and start aft"), 1);
  }
  if (change.uiDataUsageMask != 0 && send) {
    // Every shutter the break closed opens again.
    QmcData open = change;
    if (open.uiDataUsageMask & KA7_USAGE_MASK(KA7_DATA_BIT_TURRET1SHUTTER)) open.iTurret1Shutter = 1;
    if (open.uiDataUsageMask & KA7_USAGE_MASK(KA7_DATA_BIT_TURRET2SHUTTER)) open.iTurret2Shutter = 1;
    if (open.uiDataUsageMask & KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_EPI)) open.iShutterEpi = 1;
    if (open.uiDataUsageMask & KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_DIA)) open.iShutterDIA = 1;
    // The guide is checked again once the body has opened them, as after a step.
    if (host && host->LinkState() == wizard::kLinkConnected) {
      // The same wait as in Step, set up before the send so that an immediate loss can end it. The
      // cover is updated here because no rebuild follows.
      waitState_ = kWaitAnswer;
      timers_->Start(WizardTimers::kWait, wizard::kAnswerTimeoutMs);
      sendTime_ = timers_->NowMs();
      UpdatePageCover();
    }
    FollowAnswerAwaited(SendInTurn([&open](BodyQueue& frames) { frames.Data(open); }));
  }
  // Lowered only after the reopening is sent. With a connected link kWaitAnswer already holds back
  // the re-checks by then, so no report slips in between.
  breakShown_ = false;
}

void FormAssistWizard::EditorCode(int code) {
  CAutoMode* engine = g_pAutoMode;
  if (engine) {
    switch (code) {
      case 2621:
      case 2622:
        // Copy and move only note the position and the kind, 1 or 2. The guide changes at 2623,
        // which then empties the clipboard, so one mark is used once.
        engine->GetPosition(g_sFrameClipboardPosition);
        g_iFrameClipboard = code == 2621 ? 1 : 2;
        break;
      case 2623:
        if (g_iFrameClipboard == 1) engine->CopyFrameFrom(g_sFrameClipboardPosition);
        if (g_iFrameClipboard == 2) engine->MoveFrameFrom(g_sFrameClipboardPosition);
        g_iCustomGuideMode = 3;
        g_iFrameClipboard = 0;
        break;
      case 2624:
        // After a deletion a noted position may no longer name the same frame, so the clipboard is
        // emptied too.
        engine->DeleteFrame();
        g_iCustomGuideMode = 3;
        g_iFrameClipboard = 0;
        break;
      case 2625: {
        // Apart from the position, which says what to replace, the frame has default values, so
        // the page's content is cleared in place.
        FrameView fresh;
        fresh.position = g_sWizardView.position;
        engine->UpdateFrame(fresh);
        g_iCustomGuideMode = 3;
        g_iFrameClipboard = 0;
        break;
      }
      default:
        break;
    }
  }
  pageListOpen_ = false;
  // The frames may have changed, so the page has to come from the engine again; -2 would lay out
  // the old view.
  Refresh(-1);
}

void FormAssistWizard::popupButtonClicked(int index) {
  // One branch takes the result. A handler runs while its member is still set, so that it can see
  // which slot or list was open, and the member is reset afterwards; the camera and crop handlers
  // clear their own flags.
  if (editorShown_ != 0) {
    if (editorShown_ == 2)
      GuideStepResult(index);
    else
      MessageEditorResult(index);
    editorShown_ = 0;
  } else if (imageSlotEdited_ != -1) {
    ImageDialogResult(index);
    imageSlotEdited_ = -1;
  } else if (dyeListShown_ >= 0) {
    DyeListResult(index);
    dyeListShown_ = -1;
  } else if (cameraDialogShown_) {
    CameraDialogResult(index);
  } else if (cropDialogShown_) {
    CropDialogResult(index);
  }
  // Only the layout is redone here, and not at all if the engine is gone. A handler that needs a
  // new page from the engine has to ask for the step itself.
  if (g_pAutoMode) Rebuild(false, -2);
}
