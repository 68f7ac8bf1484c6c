// The wizard's child dialogs that edit a custom guide's page (message, step,
// picture) and choose the dye of the spectrum graph, with the dye choice
// lists behind that; closing the open one for the main window.
#include "AgUtilities.h"
#include "CAutoMode.h"
#include "DataFolders.h"
#include "DialogEdit.h"
#include "DialogGuide.h"
#include "DialogList.h"
#include "FormAssistWizard.h"
#include "FormScale.h"
#include "GuideState.h"
#include "LanguageTable.h"
#include "PopupGeometry.h"
#include "ProcessFlags.h"
#include "WizardHost.h"
#include "WizardRules.h"
#include "DesignCode.h"
#include "PopupGeometry.h"

namespace {

// Passed to MovePopupTo by the message and step dialogs; the picture dialog and the dye list pass
// kPlaceCentred instead.
constexpr int kTop = 32;

// The order is a contract with the result handlers: they act on index 1, the second caption here,
// and treat other indices as a cancel.
QStringList CancelOk() { return {AssistText(QStringLiteral("SET_BTN_CANCEL")), AssistText(QStringLiteral("SET_BTN_OK"))}; }

}  // namespace

void FormAssistWizard::MakeChildDialogs() {
  guideDialog_ = new DialogGuide(this);
  messageEditor_ = new DialogEdit(this);
  messageEditor_->setObjectName(QStringLiteral("WizardMessageEditor"));
  dyeList_ = new DialogList(this);
  dyeList_->setObjectName(QStringLiteral("WizardDyeList"));
  // Multiplies before dividing, so the integer result keeps its precision: a size of 18 becomes
  // 15.
  dyeList_->rowFontSize = dyeList_->rowFontSize * 5 / 6;
  imageDialog_ = new DialogImage(this);
  imageDialog_->setObjectName(QStringLiteral("WizardPictureDialog"));
  // The casts give the list one element type, so the four dialogs share the hiding and the one
  // slot that hears their buttons.
  for (DialogBase* d : {static_cast<DialogBase*>(guideDialog_), static_cast<DialogBase*>(messageEditor_),
                        static_cast<DialogBase*>(dyeList_), static_cast<DialogBase*>(imageDialog_)}) {
    d->hide();
    connect(d, &DialogBase::PressedPopupButton, this, &FormAssistWizard::popupButtonClicked);
  }
  MakeCameraDialogs();
}

// ---------------------------------------------------------------- message editor

void FormAssistWizard::OpenMessageEditor() {
  DialogEdit* d = messageEditor_;
  d->resize(width(), S(220));
  d->ClearText();
  d->SetTitle(AssistText(QStringLiteral("ASS2010")));
  d->SetButtonTexts(CancelOk());
  d->SetBackColor(AgPanelColour());
  d->multiLine = false;
  d->password = false;
  d->maxLength = 80;
  d->editFontSize = 14;
  // The same limit of 80 characters as maxLength, and MessageEditorResult cuts to it again when it
  // reads the text back.
  d->text = g_sWizardView.message.left(80);
  d->MovePopupTo(kTop);
  d->show();
  d->raise();
  d->Layout(0);
}

void FormAssistWizard::MessageEditorResult(int index) {
  messageEditor_->hide();
  // Without g_pAutoMode there is no guide to write to, so the edit is dropped even on OK.
  if (index != 1 || !g_pAutoMode) return;
  const QString text = messageEditor_->text.left(80);
  // An unchanged text leaves before ModifyFrame, so g_iCustomGuideMode is not touched by a plain
  // OK.
  if (text == g_sWizardView.message) return;
  g_sWizardView.message = text;
  g_pAutoMode->ModifyFrame(g_sWizardView);
  g_iCustomGuideMode = 3;
}

// ---------------------------------------------------------------- guide step dialog

void FormAssistWizard::OpenGuideStepDialog() {
  DialogGuide* d = guideDialog_;
  d->resize(width(), S(360));
  d->ResetViews();
  d->SetTitle(AssistText(QStringLiteral("ASS2010")));
  d->SetButtonTexts(CancelOk());
  d->SetBackColor(AgPanelColour());
  d->editedView = g_sWizardView;
  // A combo index of -1 (nothing chosen) opens on entry 0.
  d->editedView.comboAccessory = std::max(0, d->editedView.comboAccessory);
  d->editedView.comboRule = std::max(0, d->editedView.comboRule);
  d->editedView.comboValue = std::max(0, d->editedView.comboValue);
  // Taken after the clamping above, so that a -1 turned into 0 does not count as an edit when
  // GuideStepResult compares the two views.
  d->referenceView = d->editedView;
  d->textLimit = 320;
  d->textSize = 14;
  d->MovePopupTo(kTop);
  d->show();
  d->raise();
  d->Layout(0);
}

void FormAssistWizard::GuideStepResult(int index) {
  guideDialog_->hide();
  if (index != 1 || !g_pAutoMode) return;
  // Compares with the copy made at opening, not with g_sWizardView, whose combo indices may still
  // be negative.
  if (!wizard::FrameViewDiffers(guideDialog_->editedView, guideDialog_->referenceView)) return;
  g_sWizardView = guideDialog_->editedView;
  // A step with manualMessage 0 takes its sentence from the chosen condition; otherwise the
  // message from the dialog stands as typed.
  if (g_sWizardView.manualMessage == 0) {
    g_sWizardView.message = guideDialog_->conditionText;
    // The value the step engine checks the condition against travels with it.
    g_sWizardView.comboValueText = guideDialog_->conditionText;
  }
  g_pAutoMode->ModifyFrame(g_sWizardView);
  // The page says the step as the guide will say it: a sensor step's
  // sentence, not the bare detail that the frame keeps.
  WizardFrame written;
  if (g_pAutoMode->ReadFrameAt(g_pAutoMode->LastPosition, written)) g_pAutoMode->BuildMessage(g_sWizardView, written);
  g_iCustomGuideMode = 3;
}

// ---------------------------------------------------------------- picture dialog

void FormAssistWizard::OpenImageDialog() {
  // With no slot being edited (-1) the first slot is shown; ImageDialogResult, by contrast,
  // refuses such a slot.
  const int s = std::clamp(imageSlotEdited_, 0, 1);
  const GuideImageSlot& slot = imageSlots_[size_t(s)];
  // The dialog's types as used here: 0 a picture without a folder, 1 a picture with a folder, 2
  // live, 3 nothing chosen. They differ from the slot kinds that LayoutImageArea assigns, where 2
  // is live and 6 an empty slot.
  int kind = 3;
  QString path;
  if (slot.kind == 2) {
    kind = 2;
  } else if (slot.kind != 6) {
    path = slot.picture;
    if (!path.isEmpty()) {
      QString folder, file;
      AgSplitFolderFile(path, folder, file);
      kind = folder.isEmpty() ? 0 : 1;
    }
  }
  DialogImage* d = imageDialog_;
  // Leaves the same strip free in both directions: a height of 800 gives 50, so the dialog is 750
  // high and 50 narrower than the page.
  const int h16 = height() / 16;
  d->resize(width() - h16, height() - h16);
  d->SetTitle(AssistText(QStringLiteral("ASS2011")) + QStringLiteral("   [ User path = ") + GetDataFolder() +
              QStringLiteral("/Images/ ]"));
  d->SetButtonTexts(CancelOk());
  d->SetBackColor(AgPanelColour());
  d->ResetSelection();
  d->pictureType = kind;
  d->selectedPicture = path;
  // Live belongs to the first slot alone: LayoutImageArea puts it there and never in the second.
  d->liveAvailable = s == 0;
  d->RefreshFileLists();
  d->MovePopupTo(kPlaceCentred);
  d->show();
  d->raise();
  d->Layout(0);
}

void FormAssistWizard::ImageDialogResult(int index) {
  imageDialog_->hide();
  const int s = imageSlotEdited_;
  if (index != 1 || s < 0 || s > 1 || !g_pAutoMode) return;
  FrameView& v = g_sWizardView;
  // The first slot edits the sub picture, the second the guide picture. A reference, so the cases
  // below write straight into the view.
  QString& picture = s == 0 ? v.subImage : v.image;
  switch (imageDialog_->pictureType) {
    case 0:
    case 1:
      // LayoutImageArea tests live before the sub picture, so a picture chosen for slot 0 would
      // stay hidden if live were left at 1.
      if (s == 0) v.live = 0;
      picture = imageDialog_->selectedPicture;
      break;
    case 2:
      v.live = 1;
      picture.clear();
      break;
    default:
      // Type 3: the slot is emptied, and for the first slot live goes off too.
      if (s == 0) v.live = 0;
      picture.clear();
      break;
  }
  // A non-zero area makes LayoutImageArea show a stand picture in place of the guide picture
  // outside the editor, which would hide the choice made here.
  v.accessoryArea = 0;
  g_pAutoMode->ModifyFrame(v);
  g_iCustomGuideMode = 3;
}

// ---------------------------------------------------------------- dye list

void FormAssistWizard::OpenDyeList() {
  // The level is 0, 1 or 2 for the three dye lists; it indexes the titles, dyeLists_ and dye.value
  // alike.
  const int level = std::clamp(dyeListShown_, 0, 2);
  DialogList* d = dyeList_;
  d->ClearItems();
  static const char* const kTitles[] = {"ASS1020", "ASS1021", "ASS1022"};
  d->SetTitle(AssistText(QString::fromLatin1(kTitles[level])));
  d->rowDesignCode = kDefaultListRows;
  if (AgCustomGuideActive()) {
    d->SetBackColor(AgPanelColour());
    d->areaShaded = true;
  } else {
    d->ResetBackColor();
    d->areaShaded = false;
  }
  const QStringList& rows = dyeLists_[level];
  for (const QString& row : rows) d->AddRow(DyeDisplayName(row));
  d->NormaliseLists();
  const int marked = g_sWizardView.dye.value[level];
  // An index that no longer fits its list marks row 0, and an empty list marks nothing, as there
  // is no row to index.
  if (!rows.isEmpty()) d->checked[marked >= 0 && marked < rows.size() ? marked : 0] = true;
  d->SetButtonTexts(CancelOk());
  d->resize(std::min(width(), S(500)), std::min(height(), S(560)));
  d->MovePopupTo(kPlaceCentred);
  d->show();
  d->raise();
  d->Layout(-1);
}

void FormAssistWizard::DyeListResult(int index) {
  dyeList_->hide();
  const int level = dyeListShown_;
  if (index != 1 || level < 0 || level > 2) return;
  int chosen = -1;
  // Searches from the end, so with several rows checked the last one wins; with none checked the
  // level gets -1.
  for (int i = static_cast<int>(dyeList_->checked.size()) - 1; i >= 0; --i)
    if (dyeList_->checked[i]) {
      chosen = i;
      break;
    }
  g_sWizardView.dye.value[level] = chosen;
  // Lists below this level depend on the choice and are rebuilt now. For level 2 nothing hangs
  // below, and the new file is taken over when LayoutGraphArea rebuilds from -1.
  RebuildDyeLists(level);
}

// Each list is filtered by the choice above it: categories, then the letters of the category, then
// the names for both. Level -1 rebuilds the three, 0 the last two, 1 the last, 2 none. An index
// still in range is kept, otherwise it goes to 0, or to -1 where there is nothing to choose.
void FormAssistWizard::RebuildDyeLists(int level) {
  GraphDyeInfo& dye = g_sWizardView.dye;
  auto addUnique = [](QStringList& list, const QString& text) {
    if (!list.contains(text)) list << text;
  };
  // Gives an empty text for an index outside its list, which the blocks below read as no choice.
  auto selected = [&](int k) {
    const int i = dye.value[k];
    return i >= 0 && i < dyeLists_[k].size() ? dyeLists_[k][i] : QString();
  };
  if (level == -1) {
    for (QStringList& list : dyeLists_) list.clear();
    for (const GraphComboEntry& e : dyeEntries_) addUnique(dyeLists_[0], e.category);
    if (dye.value[0] < 0 || dye.value[0] >= dyeLists_[0].size()) dye.value[0] = dyeLists_[0].isEmpty() ? -1 : 0;
  }
  if (level != 1 && level != 2) {
    dyeLists_[1].clear();
    dyeLists_[2].clear();
    const QString category = selected(0);
    if (category.isEmpty()) {
      dye.value[1] = -1;
    } else {
      for (const GraphComboEntry& e : dyeEntries_)
        if (e.category == category) addUnique(dyeLists_[1], e.letter);
      if (dye.value[1] < 0 || dye.value[1] >= dyeLists_[1].size()) dye.value[1] = 0;
    }
  }
  const GraphComboEntry* chosen = nullptr;
  if (level != 2) {
    dyeLists_[2].clear();
    const QString category = selected(0), letter = selected(1);
    if (category.isEmpty() || letter.isEmpty()) {
      dye.value[2] = -1;
    } else {
      // Runs parallel to dyeLists_[2]: both grow together, so dye.value[2] indexes either. Of
      // entries with the same name the first is kept.
      QList<const GraphComboEntry*> entries;
      for (const GraphComboEntry& e : dyeEntries_)
        if (e.category == category && e.letter == letter && !dyeLists_[2].contains(e.name)) {
          dyeLists_[2] << e.name;
          entries << &e;
        }
      if (!entries.isEmpty()) {
        const bool inside = dye.value[2] >= 0 && dye.value[2] < entries.size();
        // With three entries an index of 5 falls back to entry 0, and the stored index is
        // corrected to match.
        chosen = entries[inside ? dye.value[2] : 0];
        if (!inside) dye.value[2] = 0;
      }
    }
  }
  // An entry without a file leaves the folder, file and name of the earlier dye in place.
  if (chosen && !chosen->file.isEmpty()) {
    dye.folder = chosen->folder;
    dye.fileName = chosen->file;
    dye.name = wizard::ShortDyeLabel(chosen->file);
  }
}

// ---------------------------------------------------------------- closing for the main window

void FormAssistWizard::HidePopups() {
  // One popup is closed per call, the first found in this order. The flags are reset along with
  // hiding because UpdatePageCover keeps the page covered while one is set.
  if (editorShown_ != 0) {
    (editorShown_ == 2 ? static_cast<DialogBase*>(guideDialog_) : messageEditor_)->hide();
    editorShown_ = 0;
  } else if (imageSlotEdited_ != -1) {
    imageDialog_->hide();
    imageSlotEdited_ = -1;
  } else if (dyeListShown_ >= 0) {
    dyeList_->hide();
    dyeListShown_ = -1;
  } else if (cameraDialogShown_) {
    HideCameraDialog();
  } else if (cropDialogShown_) {
    HideCropDialog();
    if (WizardHost* host = GetWizardHost()) host->UpdateAssistCameraOverlay(true);
  }
}
