// The live image of a guide page (which guide mark it wants, where a composed
// frame goes), the stand picture with its highlight, and AutoShot: the
// unattended walks that save every page of a guide, or the spectrum graph of
// every dye, as pictures with the page texts.
#include <QFile>

#include "ActiveLink.h"
#include "AgUtilities.h"
#include "AppConfig.h"
#include "CAutoMode.h"
#include "DataFolders.h"
#include "EquipmentRules.h"
#include "FilterGraph.h"
#include "FormAssistWizard.h"
#include "GuideState.h"
#include "LogWriter.h"
#include "QmcData.h"
#include "WizardHost.h"
#include "WizardRules.h"

int FormAssistWizard::CurrentLiveEffect(bool applySetting) const {
  wizard::LiveEffectInputs in;
  in.kind = g_sWizardView.liveEffect;
  in.cropShown = cropDialogShown_;
  in.applySetting = applySetting;
  in.liveEffectSetting = g_appConfig.awLiveEffect;
  in.effectOffFocus = g_appConfig.testAssistEffectOffFocus;
  in.guideIndex = g_iGuideIndex;
  return wizard::CurrentLiveEffectFor(in);
}

bool FormAssistWizard::IsBertrandView() const { return !cropDialogShown_ && g_sData.iBertrandLens == 1; }

bool FormAssistWizard::IsKohlerGuide() const {
  const int k = g_sWizardView.liveEffect;
  return !cropDialogShown_ && (k == wizard::kEffectKohler || k == wizard::kEffectDarkKohler);
}

void FormAssistWizard::ShowImage(const QPixmap& pixmap, int effect, bool bertrand) {
  if (pixmap.isNull()) return;
  const WizardHost* host = GetWizardHost();
  if (!host || !(host->IsAssistCameraOpen() || host->IsAssistCameraSimulated())) return;
  if (g_sWizardView.live != 1 || effect != CurrentLiveEffect(true)) return;
  // A frame composed for the other Bertrand state belongs to no page now.
  if (!cropDialogShown_ && bertrand != (g_sData.iBertrandLens == 1)) return;
  if (pixmap.size() != liveImageSize_) return;
  if (cameraDialogShown_ || cropDialogShown_) {
    ShowDialogImage(pixmap);
    return;
  }
  DesignBase* target = nullptr;
  if (largeImageIndex_ == 0)
    target = W(QStringLiteral("LargeImageButton"));
  else if (largeImageIndex_ < 0)
    target = W("ImageButton", 0);
  if (!target) return;
  target->pixmap = pixmap;
  target->usePixmap = true;
  target->repaint();
}

QString FormAssistWizard::LiveInfoText(bool withSizes) const {
  QString text = QStringLiteral("[[ Live ]]\n\nEffect = ") + wizard::LiveEffectKindName(g_sWizardView.liveEffect);
  if (withSizes)
    text += QStringLiteral("\nSize = %1 x %2\nOutput = %3 x %4")
                .arg(liveImageSize_.width())
                .arg(liveImageSize_.height())
                .arg(outputSize_.width())
                .arg(outputSize_.height());
  return text;
}

void FormAssistWizard::StandPicture(int area, GuideImageSlot& slot) const {
  const wizard::StandArea stand = wizard::StandAreaFor(area, g_iBodyModel, HasTwoFilterDevices());
  slot.standArea = area;
  slot.standPicture = stand.picture;
  slot.highlight = stand.highlight;
}

// ---------------------------------------------------------------- AutoShot

void FormAssistWizard::PrepareAutoShotFolder(bool graph) {
  QString folder = GetPicturesFolder() + wizard::AutoShotFolderName(GuideAutoShotLevel(), graph);
  // No pictures folder to be had: the data folder takes the pictures.
  if (!MakePath(folder)) folder = GetDataFolder() + QLatin1Char('/');
  (graph ? graphShotFolder_ : guideShotFolder_) = folder;
}

void FormAssistWizard::AutoShotGuideStep() {
  CAutoMode* engine = g_pAutoMode;
  if (!engine) return;
  const int level = GuideAutoShotLevel();
  const FrameView& v = g_sWizardView;
  QString route;
  int group = 0, frame = 0;
  if (level == 2) {
    engine->GetSubRouteName(route, v.position);
    frame = v.position[2];
  } else if (level == 3) {
    engine->GetHintRouteName(route, v.position);
    frame = v.position[4];
  } else {
    group = v.position[1];
    frame = v.position[0];
  }
  const QString picture = guideShotFolder_ + wizard::AutoShotPictureName(level, g_iGuideIndex, route, group, frame);
  WizardHost* host = GetWizardHost();
  if (!host || !host->SaveMainWindowShot(picture))
    g_LogWriter.writeLine(QStringLiteral("[[AW]] AutoShot: cannot save ") + picture, 1);
  QFile text(guideShotFolder_ + wizard::AutoShotTextBase(level, g_iGuideIndex, route) + QStringLiteral(".txt"));
  const bool first = level == 2 || level == 3 ? frame == 0 : group == 0 && frame == 0;
  if (text.open(first ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::WriteOnly | QIODevice::Append))
    text.write(wizard::AutoShotTextLine(level, group, frame, v.message).toUtf8());
  else
    g_LogWriter.writeLine(QStringLiteral("[[AW]] AutoShot: cannot write ") + text.fileName(), 1);
  int code = wizard::kCodeNext;
  if (level != 2 && level != 3) {
    code = wizard::AutoShotNextCode(v);
    if (code < 0) {
      Leave(wizard::kFormAssistGuide, -1);
      return;
    }
  }
  // Every walk ends: a page that a step cannot leave (a choice page whose
  // way on is a group button, the last page of the last group) goes on with
  // the next group, or ends the walk; and no walk takes more than a bound.
  if (++autoShotSteps_ > kAutoShotStepLimit) {
    g_LogWriter.writeLine(QStringLiteral("[[AW]] AutoShot: the walk stops after %1 pages").arg(kAutoShotStepLimit), 1);
    Leave(wizard::kFormAssistGuide, -1);
    return;
  }
  const FramePosition before = v.position;
  Refresh(code);
  if (autoShotState_ != kAutoShotGuide || level == 2 || level == 3 || !g_pAutoMode) return;
  if (!(g_sWizardView.position == before)) return;
  const int next = before[1] + 1;
  if (before[3] < 0 && before[5] < 0 && next >= 1 && next < std::min<int>(g_sWizardView.blockCount, FrameView::kBlockSlots)) {
    Refresh(g_sWizardView.blockButtons[next].code);
    return;
  }
  Leave(wizard::kFormAssistGuide, -1);
}

void FormAssistWizard::ToggleAutoShotGraph() {
  if (autoShotState_ != kAutoShotOff) {
    timers_->Stop(WizardTimers::kAutoShot);
    autoShotState_ = kAutoShotOff;
    g_sWizardView.dye = savedDyeInfo_;
    if (g_pAutoMode) Refresh(-1);
    return;
  }
  savedDyeInfo_ = g_sWizardView.dye;
  graphShotIndex_ = 0;
  PrepareAutoShotFolder(true);
  autoShotState_ = kAutoShotGraph;
  timers_->Start(WizardTimers::kAutoShot, std::max(g_appConfig.autoShotInterval, 1));
  if (g_pAutoMode) Rebuild(false, -2);
}

void FormAssistWizard::AutoShotGraphStep() {
  if (graphShotIndex_ >= dyeEntries_.size()) {
    ToggleAutoShotGraph();
    return;
  }
  const GraphComboEntry& e = dyeEntries_[graphShotIndex_++];
  g_sWizardView.dye.folder = e.folder;
  g_sWizardView.dye.fileName = e.file;
  graph_->View() = g_sWizardView;
  graph_->LoadDyeSpectrum();
  graph_->repaint();
  if (DesignBase* label = W(QStringLiteral("GraphLabel"))) {
    label->setText(e.file);
    label->repaint();
  }
  // A dye name is a file name here: a separator in it would name a folder.
  QString name = e.folder + QLatin1Char('_') + e.name;
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  name.replace(QLatin1Char('\\'), QLatin1Char('_'));
  const QString path = graphShotFolder_ + name + QStringLiteral(".png");
  WizardHost* host = GetWizardHost();
  if (!host || !host->SaveMainWindowShot(path))
    g_LogWriter.writeLine(QStringLiteral("[[AW]] AutoShot: cannot save ") + path, 1);
  timers_->Start(WizardTimers::kAutoShot, std::max(g_appConfig.autoShotInterval, 1));
}
