// The assist guide form's popups: the file menu, saving, loading and deleting
// guide setting files, the display filter, the deletion of user observations
// and the custom observation editor. One popup at a time, over the form's
// cover; every bottom button closes it before it acts.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "AgUtilities.h"
#include "AppConfig.h"
#include "CAutoDomParser.h"
#include "ScenarioCheck.h"
#include "DataFolders.h"
#include "DialogEdit.h"
#include "DialogList.h"
#include "FormAssistGuide.h"
#include "FormScale.h"
#include "GuideSettingFiles.h"
#include "GuideState.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"
#include "PopupGeometry.h"
#include "ProcessFlags.h"
#include "DesignCode.h"
#include "MsgBoxRules.h"
#include "PopupGeometry.h"

namespace {

// Used where more than one row may be ticked. The handlers of those lists act on all the checked
// rows, while the file menu and the load list use kDefaultListRows and act on the last checked row
// alone.
constexpr quint64 kMultipleChoice = 0x2080a00000000100ULL;
const QColor kGrey(80, 80, 80);

QString Text(const char* key) { return LanguageTable::instance().TextAssist(QString::fromLatin1(key)); }
QString TextWith(const char* key, const QString& arg) {
  LanguageTable& t = LanguageTable::instance();
  return t.TextArg(QString::fromLatin1(key), arg, t.AssistIndex());
}

// The log line comes first and does not depend on the main window, so the text is kept even when
// there are no services to show it.
void Tell(const QString& text) {
  g_LogWriter.writeLine(QStringLiteral("FormAssistGuide: ") + text, 1);
  if (MainWindowServices* services = GetMainWindowServices()) services->ShowMessage(text, kMsgOk);
}

}  // namespace

// The cover is fitted to the form's current size each time it is shown and raised over the form's
// buttons. It has to go up before ShowPopup, whose own raise then puts the popup on top; the other
// order would bury the popup.
void FormAssistGuide::SetGhost(bool on) {
  DesignBase* ghost = manage.find(QStringLiteral("Ghost"));
  if (!ghost) return;
  if (on) {
    ghost->setGeometry(rect());
    ghost->raise();
    ghost->show();
  } else {
    ghost->hide();
  }
}

// Clears rows only when the popup is a list, so rows must be added after this call, and `shaded`
// has no effect on other popups. The text popup keeps its old text, which is why OpenSave clears
// it itself.
void FormAssistGuide::PreparePopup(DialogBase* popup, const QString& titleKey, const QStringList& buttons,
                                   const QColor& back, bool shaded) {
  popup->SetBackColor(back);
  if (auto* list = qobject_cast<DialogList*>(popup)) {
    list->ClearItems();
    list->areaShaded = shaded;
  }
  popup->SetTitle(LanguageTable::instance().TextAssist(titleKey));
  popup->SetButtonTexts(buttons);
}

// Places and lays out the popup as it stands, so callers fill and size it first. The state stored
// here decides which action popupButtonClicked runs.
void FormAssistGuide::ShowPopup(DialogBase* popup, int state, int layoutMode) {
  popup->MovePopupTo(kPlaceCentred);
  popup->Layout(layoutMode);
  popup->show();
  popup->raise();
  popupState_ = state;
}

void FormAssistGuide::OpenFileMenu() {
  SetGhost(true);
  const bool custom = g_iCustomGuideMode != 0;
  // Cancel must stay the first button: popupButtonClicked takes index 0 as closing without action
  // and any other index as going ahead.
  PreparePopup(listB_, QStringLiteral("ASS2020"), {Text("SET_BTN_CANCEL"), Text("SET_BTN_OK")},
               custom ? AgPanelColour() : kGrey, custom);
  listB_->rowDesignCode = kDefaultListRows;
  // The order of these rows is relied on by popupButtonClicked, which tells them apart by number:
  // row 0 saves, row 1 opens the load list, row 2 the delete list.
  for (const char* row : {"SET_BTN_SAVE", "AGF_ITM_0002", "AGF_ITM_0003"}) listB_->AddRow(Text(row));
  listB_->resize(S(500), S(322));
  ShowPopup(listB_, kPopupFileMenu, -1);
}

// Fills filePaths_ and fileComments_ as parallel lists, where one index means the same file. On
// false the paths may already be filled while the comments are not, so callers add no file rows
// then.
bool FormAssistGuide::ReadFileRows() {
  filePaths_.clear();
  fileComments_.clear();
  AgListSettingFiles(filePaths_);
  const ScenarioSet* set = GuideScenarios();
  if (!set || !set->FindFrameByName(filePaths_, fileComments_)) return false;
  // A file far beyond any real one is not read; its row says so.
  for (int i = 0; i < filePaths_.size() && i < fileComments_.size(); ++i)
    if (CAutoDomParser::TooLarge(QFileInfo(filePaths_[i]).size())) fileComments_[i] = Text("AGF_ITM_0005");
  return true;
}

void FormAssistGuide::OpenSave() {
  SetGhost(true);
  const bool custom = g_iCustomGuideMode != 0;
  PreparePopup(edit_, QStringLiteral("ASS2023"), {Text("SET_BTN_CANCEL"), Text("SET_BTN_SAVE")},
               custom ? AgPanelColour() : kGrey, false);
  edit_->ClearText();
  // Here filePaths_ holds just the user scenario file, so that its comment can be offered as the
  // text to save under. The file lists are not harmed, since ReadFileRows fills filePaths_ afresh
  // whenever one opens.
  filePaths_ = QStringList{GetWizardModeXmlPath()};
  fileComments_.clear();
  const ScenarioSet* set = GuideScenarios();
  if (set && set->FindFrameByName(filePaths_, fileComments_) && !fileComments_.isEmpty())
    edit_->text = fileComments_.first();
  edit_->multiLine = false;
  edit_->password = false;
  edit_->maxLength = 16;
  edit_->editFontSize = 24;
  edit_->resize(S(440), S(220));
  ShowPopup(edit_, kPopupSave, 0);
}

void FormAssistGuide::OpenLoadList() {
  SetGhost(true);
  const bool custom = g_iCustomGuideMode != 0;
  PreparePopup(listA_, QStringLiteral("ASS2021"), {Text("SET_BTN_CANCEL"), Text("AGF_ITM_0002")},
               custom ? AgPanelColour() : kGrey, custom);
  listA_->rowDesignCode = kDefaultListRows;
  // This row stands for the built-in scenario and shifts the files by one: filePaths_[2] is shown
  // in row 3, and LoadSettingFile takes the 1 off again.
  listA_->AddRow(Text("AGF_ITM_0004"));
  if (ReadFileRows())
    for (int i = 0; i < filePaths_.size() && i < fileComments_.size(); ++i)
      listA_->AddRow(SettingFileRowText(filePaths_[i], fileComments_[i]));
  listA_->resize(S(700), height() * 7 / 8);
  ShowPopup(listA_, kPopupLoad, -1);
}

void FormAssistGuide::OpenDeleteFileList() {
  SetGhost(true);
  const bool custom = g_iCustomGuideMode != 0;
  PreparePopup(listA_, QStringLiteral("ASS2022"), {Text("SET_BTN_CANCEL"), Text("AGF_ITM_0003")},
               custom ? AgPanelColour() : kGrey, custom);
  listA_->rowDesignCode = kMultipleChoice;
  // Without a leading built-in row, row numbers here equal the indexes in filePaths_, and
  // DeleteSettingFiles uses them unshifted.
  if (ReadFileRows())
    for (int i = 0; i < filePaths_.size() && i < fileComments_.size(); ++i)
      listA_->AddRow(SettingFileRowText(filePaths_[i], fileComments_[i]));
  listA_->resize(S(700), height() * 7 / 8);
  ShowPopup(listA_, kPopupDeleteFiles, -1);
}

void FormAssistGuide::OpenDisplayList() {
  SetGhost(true);
  const bool custom = g_appConfig.assistUserCustom;
  PreparePopup(listA_, QStringLiteral("ASS2024"), {Text("SET_BTN_CANCEL"), Text("SET_BTN_OK")},
               custom ? AgPanelColour() : kGrey, custom);
  listA_->rowDesignCode = kMultipleChoice;
  // Empty slots get no row, so row and slot numbers drift apart. With slots 0, 1 and 3 present,
  // row 2 carries the value 3, and ApplyDisplayList goes by that value.
  for (int i = 0; i < ScenarioSet::kSlots; ++i) {
    if (!slots_[size_t(i)].present) continue;
    listA_->AddRow(SlotText(i), i);
    listA_->checked.last() = g_appConfig.observationDisp[size_t(i)];
  }
  listA_->resize(S(500), height() * 7 / 8);
  ShowPopup(listA_, kPopupDisplay, -1);
}

void FormAssistGuide::OpenDeleteObservationList() {
  SetGhost(true);
  PreparePopup(listA_, QStringLiteral("ASS2025"), {Text("SET_BTN_CANCEL"), Text("AGF_ITM_0003")}, AgPanelColour(),
               true);
  listA_->rowDesignCode = kMultipleChoice;
  // Slots below 10 are never offered for deletion; DeleteObservations checks the same limit, so
  // change both together.
  for (int i = 10; i < ScenarioSet::kSlots; ++i)
    if (slots_[size_t(i)].present) listA_->AddRow(SlotText(i), i);
  ShowPopup(listA_, kPopupDeleteObservations, -1);
}

void FormAssistGuide::OpenObservationEditor() {
  SetGhost(true);
  if (!editor_) {
    // No editor in this program: the choice goes on as if it was confirmed.
    ObservationEditorClosed(1);
    return;
  }
  editor_->SetBackColor(AgPanelColour());
  editor_->SetTitle(Text("ASS2026"));
  editor_->SetButtonTexts({Text("SET_BTN_CANCEL"), Text("SET_BTN_OK")});
  if (prepareEditor_) prepareEditor_(editor_);
  ShowPopup(editor_, kPopupObservationEditor, 0);
}

// Only hides: the action of the open popup is not run, and neither is ObservationEditorClosed.
void FormAssistGuide::closePopups() {
  if (popupState_ == kPopupNone) return;
  edit_->hide();
  listA_->hide();
  listB_->hide();
  if (editor_) editor_->hide();
  SetGhost(false);
  popupState_ = kPopupNone;
}

// The observation editor is handled first because its Cancel has work to do, while for the other
// popups index 0 just closes. Hiding a list leaves its check marks in place, and the handlers read
// them afterwards.
void FormAssistGuide::popupButtonClicked(int index) {
  if (popupState_ == kPopupObservationEditor) {
    if (editor_) editor_->hide();
    ObservationEditorClosed(index);
    return;
  }
  edit_->hide();
  listA_->hide();
  listB_->hide();
  SetGhost(false);
  // Copied before the reset because the switch still needs it, and the reset must come before the
  // switch because a file menu choice opens another popup that sets popupState_ anew.
  const int state = popupState_;
  popupState_ = kPopupNone;
  if (index == 0) return;
  switch (state) {
    case kPopupFileMenu: {
      // With no row checked the result is negative and falls through to saving, the same as row 0.
      const int row = LastCheckedRow(listB_->checked);
      if (row == 1)
        OpenLoadList();
      else if (row == 2)
        OpenDeleteFileList();
      else
        OpenSave();
      return;
    }
    case kPopupSave: SaveSettingFile(); return;
    case kPopupLoad: LoadSettingFile(); return;
    case kPopupDeleteFiles: DeleteSettingFiles(); return;
    case kPopupDisplay: ApplyDisplayList(); return;
    case kPopupDeleteObservations: DeleteObservations(); return;
    default: return;
  }
}

// Both buttons end with the custom rules being read into slots_ again, but only OK goes on to
// start the guide. On Cancel the reload comes first, so the rules are taken from the reloaded
// scenarios.
void FormAssistGuide::ObservationEditorClosed(int index) {
  SetGhost(false);
  popupState_ = kPopupNone;
  if (index == 0) {
    // Cancel drops the editor's changes and a copy just made: nothing is left unsaved.
    if (!AgReloadXml(1)) Tell(TextWith("AGF_MSG_0003", GetWizardModeXmlResource()));
    if (g_iCustomGuideMode > 1) g_iCustomGuideMode = 1;
  }
  ScenarioSet* set = GuideScenarios();
  // A failure here also stops an OK: no guide starts on rules that could not be read.
  if (!set || !set->ReadCustomRules(slots_)) {
    Message(QStringLiteral("ASS2031"));
    return;
  }
  if (index == 1) StartGuide();
}

void FormAssistGuide::SaveSettingFile() {
  const QString folder = GetDataFolder();
  const QDir dir(folder);
  // A save within the same second as the last one keeps both (the later one
  // takes the next free second) instead of replacing the first.
  const QStringList existing =
      dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  // Names are compared without regard to case, because on a file system that ignores case two such
  // names would be one file and the save would overwrite it.
  const QString name = NewSettingFileName(QDateTime::currentDateTime(), [&existing](const QString& candidate) {
    return existing.contains(candidate, Qt::CaseInsensitive);
  });
  ScenarioSet* set = GuideScenarios();
  const QString path = folder + QLatin1Char('/') + name;
  // Without a name or a scenario set nothing is written. The message names the folder when no file
  // name could be found, else the full path.
  if (name.isEmpty() || !set || !set->WriteXml(path, edit_->text)) {
    Tell(TextWith("AGF_MSG_0001", name.isEmpty() ? folder : path));
    return;
  }
  g_LogWriter.writeLine(QStringLiteral("FormAssistGuide: guide settings saved to ") + path, 1);
}

// Copies the chosen source over the user scenario file, then reloads the guides from there and
// rebuilds the form. The refusals below return before the copy, so they change nothing.
void FormAssistGuide::LoadSettingFile() {
  const int row = LastCheckedRow(listA_->checked);
  if (row < 0) return;
  bool copied = false;
  QString source;
  if (row == 0) {
    source = GetWizardModeXmlResource();
    copied = AgCopyXml();
  } else if (row - 1 < filePaths_.size()) {
    source = filePaths_[row - 1];
    // Refused before it replaces the user scenario file, which it could not.
    if (CAutoDomParser::TooLarge(QFileInfo(source).size())) {
      Tell(Text("AGF_MSG_0006")
               .replace(QStringLiteral("%1"), QString::number(CAutoDomParser::kMaxFileBytes / (1024 * 1024)))
               .replace(QStringLiteral("%2"), source));
      return;
    }
    // A file that is no scenario the guide list can show (a cut or foreign
    // copy) would leave the user without guides: refused, and the user
    // scenario file and the guides stay as they are.
    ScenarioModel probe;
    QFile file(source);
    QString why;
    const bool read = CAutoDomParser::ReadXML(probe, file, &why);
    // The user gets one message for both cases; the log tells an unreadable file, with the
    // parser's reason, from a readable one without a placeable method.
    if (!read || !HasPlacedMethod(probe)) {
      g_LogWriter.writeLine(QStringLiteral("FormAssistGuide: not loaded, %1: %2")
                                .arg(source, read ? QStringLiteral("no method the guide list can place") : why),
                            1);
      Tell(TextWith("AGF_MSG_0007", source));
      return;
    }
    copied = AgCopyXmlFrom(source);
  } else {
    return;
  }
  // A failed copy is told but does not return, so the reload and the rebuild still run.
  if (!copied) Tell(TextWith("AGF_MSG_0003", source));
  AgReloadXml(1);
  updateView();
  TellLoadReport(true);
}

void FormAssistGuide::DeleteSettingFiles() {
  QStringList failed;
  for (int row : CheckedRowsLastFirst(listA_->checked)) {
    if (row >= filePaths_.size()) continue;
    // A file counts as failed also when removal reports success but the file is still there. The
    // failures are gathered into a single message, one path per line.
    if (!RemoveFile(filePaths_[row]) || QFileInfo::exists(filePaths_[row])) failed << filePaths_[row];
  }
  if (!failed.isEmpty()) Tell(TextWith("AGF_MSG_0002", failed.join(QLatin1Char('\n'))));
}

void FormAssistGuide::ApplyDisplayList() {
  bool changed = false;
  for (int row = static_cast<int>(listA_->RowCount()) - 1; row >= 0; --row) {
    const int slot = listA_->values.value(row).toInt();
    if (slot < 0 || slot >= ScenarioSet::kSlots) continue;
    const bool on = listA_->checked.value(row);
    if (g_appConfig.observationDisp[size_t(slot)] != on) changed = true;
    g_appConfig.observationDisp[size_t(slot)] = on;
  }
  // The form is rebuilt only if at least one flag really changed. Slots without a row keep their
  // flag.
  if (changed) updateView();
}

void FormAssistGuide::DeleteObservations() {
  ScenarioSet* set = GuideScenarios();
  if (!set) return;
  int deleted = 0;
  // Rows were added in rising slot order, so going backwards removes the highest slot first: with
  // 11 and 14 ticked, 14 goes before 11.
  for (int row : CheckedRowsLastFirst(listA_->checked)) {
    const int slot = listA_->values.value(row).toInt();
    if (slot < 10 || slot >= ScenarioSet::kSlots) break;
    // Despite its name, the call with 2 is what deletes the slot here. The first failure ends the
    // loop, but deletions already made stay and are written below.
    if (!set->AddUserFrame(2, slots_, slot)) break;
    ++deleted;
  }
  if (deleted == 0) return;
  const QString file = GetWizardModeXmlPath();
  if (!set->WriteXml(file)) Tell(TextWith("AGF_MSG_0001", file));
  updateView();
}

void FormAssistGuide::AskRestore() {
  MainWindowServices* services = GetMainWindowServices();
  if (!services) return;
  // Without services the question cannot be put, so nothing is restored; the user scenario file is
  // replaced only after an explicit OK.
  if (services->ShowMessage(Text("ASS2030"), kMsgOk | kMsgCancel) != kMsgOk) return;
  if (!AgCopyXml()) Tell(TextWith("AGF_MSG_0003", GetWizardModeXmlResource()));
  AgReloadXml(1);
  updateView();
  TellLoadReport();
}
