// The Import/Export tab: settings exports in the export folder (save under a
// name, import in parts, rename, delete, open the folder), their transfer to
// another installation, and, after the maintenance unlock, the settings-file
// editor and the log files. The import, editor and transfer dialogs are
// plugged in by name (SettingsFileDialogs.h); without the import dialog the
// tab imports every part of an export chosen from a plain list.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScrollArea>
#include <algorithm>

#include "ActiveLink.h"
#include "AppConfig.h"
#include "CustomControls.h"
#include "DataFolders.h"
#include "DialogEdit.h"
#include "DialogEditIni.h"
#include "EntryNotes.h"
#include "DialogFileTransfer.h"
#include "DialogImportSettings.h"
#include "DialogList.h"
#include "DrivingState.h"
#include "EquipmentFromStatus.h"
#include "LanguageTable.h"
#include "FormSettings.h"
#include "ListSettings.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"
#include "PopupGeometry.h"
#include "ProcessFlags.h"
#include "RecordMerge.h"
#include "RecordSettings.h"
#include "Settings.h"
#include "SettingsFileDialogs.h"
#include "SettingsHost.h"
#include "SettingsParts.h"
#include "SharedPopups.h"
#include "SystemReasonText.h"
#include "DesignCode.h"
#include "PopupGeometry.h"

using namespace settings;

namespace {

// Row design for the list where more than one export may be ticked; OpenExportList takes
// kChoiceRows when just one is to be chosen.
constexpr quint64 kMultiChoiceRows = 0x2080a00000000100ULL;
constexpr int kPlaceRightTop = 0x22;
// What an export name may hold.
const char kExportNamePattern[] = "[-+\\=!#$%&'^~@()\\[\\]{}, 0-9a-zA-Z]{0,30}";

// Returns the button the user pressed, or kMsgNoAnswer without a main window. Callers compare with
// the one agreeing button, so any other result counts as a refusal.
int Ask(const QStringList& lines, int buttons) {
  MainWindowServices* w = Window();
  return w ? w->ShowMessageBox(lines, buttons) : kMsgNoAnswer;
}
void Tell(const QStringList& lines) { Ask(lines, kMsgOk); }

// Decides whether the transfer rows are offered: the layout hides the export transfer group
// without an address, and the refresh turns off the two log transfer rows.
bool HasIpv4() { return !g_appConfig.firstIpv4Address.isEmpty(); }

// The folder of the log file now being written, or the data folder while there is none. Received
// logs are stored here too, so the list, the viewer and the log transfer all work on one folder.
QString LogFolder() {
  const QString current = g_LogWriter.currentFilePath();
  return current.isEmpty() ? GetDataFolder() : QFileInfo(current).absolutePath();
}

QStringList ExportNames() {
  QStringList names;
  // Only the last suffix is cut, so "a.b.ini" becomes "a.b". Files with a leading dot are skipped
  // by name as well, since not every platform treats them as hidden.
  for (const QString& file : QDir(SettingsExportFolder()).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name))
    if (!file.startsWith(QLatin1Char('.'))) names << QFileInfo(file).completeBaseName();
  return names;
}

// Copies a received file to its place through a file beside it, so that a
// failed copy leaves no half file under the name.
bool StoreCopy(const QString& source, const QString& target) {
  const QString part = WorkFilePath(target);
  // QFile::copy refuses to write over an existing file, so a work file left from an earlier
  // attempt would make every later copy fail.
  QFile::remove(part);
  if (!QFile::copy(source, part)) return false;
  // Done on the work file, so that the permissions are set before the file appears under its final
  // name.
  SetFullPermissions(part);
  if (!ReplaceFile(part, target)) {
    QFile::remove(part);
    return false;
  }
  return true;
}

// Whether the program-wide alternation of the dialog on/off test shows the
// editor next (else the log viewer).
bool g_testShowsEditor = false;

}  // namespace

// ---------------------------------------------------------------- plugging in

void FormSettings::PlugFileDialog(DialogBase* dialog) {
  // The object name must be set before plugging in, since it alone decides which slot receives the
  // clicks. A dialog with another name is adopted and hidden but gets no connections.
  if (!dialog) return;
  const QString name = dialog->objectName();
  // One dialog per name: a later one takes the place of the one plugged before.
  for (DialogBase* earlier : findChildren<DialogBase*>(name, Qt::FindDirectChildrenOnly))
    if (earlier != dialog) delete earlier;
  // Still a window of its own over the form, as the form's other dialogs.
  if (dialog->parent() != this) dialog->setParent(this, dialog->windowFlags());
  // setParent already hides a widget, but it is skipped for a dialog that is a child of the form
  // from the start.
  dialog->hide();
  // Plugging the same dialog in twice must not deliver each click twice.
  const auto unique = Qt::UniqueConnection;
  // The signal is looked up by its text because DialogBase is the only type known here. A
  // string-based connect to a signal the dialog lacks would fail with a warning at run time.
  const bool nested = dialog->metaObject()->indexOfSignal("subDialogOpened(bool,int)") >= 0;
  if (name == QLatin1String(filedialogs::kImport)) {
    connect(dialog, &DialogBase::PressedPopupButton, this, &FormSettings::importDialogClicked, unique);
    if (nested) connect(dialog, SIGNAL(subDialogOpened(bool, int)), this, SLOT(onSubDialogOpened(bool, int)), unique);
  } else if (name == QLatin1String(filedialogs::kEditor)) {
    connect(dialog, &DialogBase::PressedPopupButton, this, &FormSettings::editDialogClicked, unique);
  } else if (name == QLatin1String(filedialogs::kTransfer)) {
    connect(dialog, &DialogBase::PressedPopupButton, this, &FormSettings::transferDialogClicked, unique);
    // Queued, so that transferCompleted, which closes the dialog and may ask the user about files,
    // runs after the dialog's emitting code has returned to the event loop.
    if (dialog->metaObject()->indexOfSignal("completed(int)") >= 0)
      connect(dialog, SIGNAL(completed(int)), this, SLOT(transferCompleted(int)),
              Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    if (nested) connect(dialog, SIGNAL(subDialogOpened(bool, int)), this, SLOT(onSubDialogOpened(bool, int)), unique);
  } else if (name == QLatin1String(filedialogs::kPassword)) {
    connect(dialog, &DialogBase::PressedPopupButton, this, &FormSettings::passwordDialogClicked, unique);
  }
  // Which rows take taps depends on the dialogs present, so each plug-in has to renew their state.
  RefreshImportExportTabArea();
}

// ---------------------------------------------------------------- build and layout

void FormSettings::BuildImportExportTabArea(QWidget* area, QScrollArea* clip) {
  // A row is a label and a button under the same code, so visibility, enabling and placement can
  // address both through that one number.
  auto button = [&](int code, const QString& text) {
    AddRowLabel(code, QString(), area, clip);
    AddButtonItem(code, text, kTextCentred, area, clip);
  };
  AddGroupLabel(4394, QString(), area, clip);
  for (int code : {4395, 4396, 4397}) button(code, QString());
  AddGroupSeparator(4394, area, clip);
  AddGroupLabel(4398, QString(), area, clip);
  for (int code : {4399, 4400}) button(code, QString());
  AddGroupSeparator(4398, area, clip);
  AddGroupLabel(4403, QString(), area, clip);
  for (int code : {4404, 4405}) button(code, QString());
  AddGroupSeparator(4403, area, clip);
  // The maintenance functions, fixed English texts.
  AddGroupLabel(4408, QStringLiteral("Maintenance"), area, clip);
  button(4409, QStringLiteral("Edit Ka7control.ini"));
  AddRowLabel(4410, QString(), area, clip);
  // Holds the choice of log file. RefreshLogFileList fills it; the viewer and the log sending read
  // it.
  AddPopupItem(4410, area);
  button(4411, QStringLiteral("Send Log Files"));
  button(4412, QStringLiteral("Receive Log Files"));
  AddGroupSeparator(4408, area, clip);
  // The group is built even while locked and merely hidden. The layout applies editorUnlocked
  // again, so a later unlock needs a new layout but no rebuild.
  SetGroupVisible(4408, editorUnlocked);
  for (int code : {4409, 4410, 4411, 4412}) SetItemVisible(code, editorUnlocked);
}

void FormSettings::LayoutImportExportTabArea() {
  // The running position down the tab. Groups that are hidden are not placed, so they leave no
  // gap, and FinishTabLayout gets the final value.
  int y = 0;
  PlaceGroupHeader(4394, y);
  PlaceAddressRows(4395, 4396, y);
  // This step back is undone below whether or not the folder row is shown. With the row hidden, y
  // therefore ends exactly where PlaceAddressRows left it.
  y -= rows.rowOffset;
  const bool folderRow = ExecType != kExecQm88;
  SetItemVisible(4397, folderRow);
  if (folderRow) PlaceAddressRow(4397, y);
  y += rows.rowOffset;
  PlaceGroupSeparator(4394, y);
  const bool transfer = HasIpv4();
  SetGroupVisible(4398, transfer);
  for (int code : {4399, 4400}) SetItemVisible(code, transfer);
  if (transfer) {
    PlaceGroupHeader(4398, y);
    PlaceAddressRows(4399, 4400, y);
    PlaceGroupSeparator(4398, y);
  }
  PlaceGroupHeader(4403, y);
  PlaceAddressRows(4404, 4405, y);
  PlaceGroupSeparator(4403, y);
  SetGroupVisible(4408, editorUnlocked);
  for (int code : {4409, 4410, 4411, 4412}) SetItemVisible(code, editorUnlocked);
  if (editorUnlocked) {
    PlaceGroupHeader(4408, y);
    PlaceAddressRows(4409, 4412, y);
    PlaceGroupSeparator(4408, y);
  }
  FinishTabLayout(kTabFile, y);
}

// The functions whose dialog is missing take no taps and look so.
void FormSettings::RefreshImportExportTabArea() {
  // The log choice 4410 depends on the editor dialog because that dialog is also the log viewer.
  // Rows 4399 and 4400 need no address test here, as the layout hides their whole group without
  // one; 4411 and 4412 stay visible and so need it. Row 4409 goes off once the settings file has
  // been replaced, until IniEdited is false again.
  const bool transfer = OwnDialog(QLatin1String(filedialogs::kTransfer)) != nullptr;
  const bool editor = OwnDialog(QLatin1String(filedialogs::kEditor)) != nullptr;
  SetItemEnabled(4399, transfer);
  SetItemEnabled(4400, transfer);
  SetItemEnabled(4409, editor && !IniEdited);
  SetItemEnabled(4410, editor);
  SetItemEnabled(4411, transfer && HasIpv4());
  SetItemEnabled(4412, transfer && HasIpv4());
}

// Rebuilds the log choice and selects the given file, or the program's own last log when the name
// is empty. An item's value is its index in the sorted list.
void FormSettings::RefreshLogFileList(const QString& name) {
  auto* item = Item<CustomPushButton>("subItem", 4410);
  if (!item) return;
  // The value -1 marks "no log chosen"; OpenEditor refuses to open the viewer for it.
  QList<Choice> entries{{QStringLiteral("-----"), -1}};
  // Kept apart from the combined list, because the default choice must come from the program's own
  // logs and not from a received one that happens to sort last.
  const QStringList own = g_LogWriter.listLogFiles(true);
  // The logs received from other installations are in the same folder.
  QStringList files = own;
  // The wildcard is only a first sieve; IsReceivedLogName decides. The contains test keeps a file
  // that listLogFiles already returned from appearing twice.
  for (const QString& file : QDir(LogFolder()).entryList({QStringLiteral("*_from_*")}, QDir::Files))
    if (transfer::IsReceivedLogName(file) && !files.contains(file)) files << file;
  // Sorted without regard to case, with an exact comparison for ties: "A.log" and "a.log" are
  // equal in the first step, and the second puts "A.log" first. Names that differ only in case
  // thus keep a fixed order.
  std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
    const int byCase = QString::compare(a, b, Qt::CaseInsensitive);
    return byCase != 0 ? byCase < 0 : a < b;
  });
  for (int i = 0; i < files.size(); ++i) entries.append({files.at(i), i});
  SetChoices(4410, entries);
  // Without a name, the program's newest log, as before any was received.
  const QString chosen = !name.isEmpty() ? name : own.isEmpty() ? QString() : own.last();
  const int found = chosen.isEmpty() ? -1 : int(files.indexOf(chosen));
  // An unknown name falls back to the last entry: with three files that is index 2. With no files
  // the same expression gives 0 - 1 = -1, which is the "-----" entry.
  SetItemValue(4410, found >= 0 ? found : int(files.size()) - 1, -1);
}

// ---------------------------------------------------------------- sub-dialogs

bool FormSettings::OpenImportExportSubDialog(int code) {
  // False tells the caller that the code opens no dialog of this tab. The folder row 4397 has no
  // case here because it opens a folder, which ApplyImportExportTabArea does directly.
  switch (code) {
    case 4395: {
      if (DialogBase* import = OwnDialog(QLatin1String(filedialogs::kImport))) {
        import->SetTitleText(SettingsText("SET_ITM_0127"));
        FitOwnDialog(import);
        import->MovePopupTo(kPlaceRightCentre);
        import->Layout(code);
        import->show();
        import->raise();
        // Called by name, since only the DialogBase type is known at this point.
        filedialogs::Call(import, "ShowFileList", true);
        return true;
      }
      OpenExportList(code, SettingsText("SET_ITM_0127"), SettingsText("SET_ITM_0127"), false);
      return true;
    }
    case 4396:
    case 4407:
      OpenExportNameEntry(code);
      return true;
    case 4399:
      OpenExportList(code, GetLabelItemText(4399), SettingsText("SET_ITM_0163"), true);
      return true;
    case 4404:
      OpenExportList(code, GetLabelItemText(4404), SettingsText("SET_ITM_0157"), false);
      return true;
    case 4405:
      OpenExportList(code, GetLabelItemText(4405), SettingsText("SET_ITM_0158"), false);
      return true;
    case 4409:
    case 4414:
      OpenEditor(code);
      return true;
    case 4400:
    case 4402:
    case 4411:
    case 4412:
      OpenTransfer(code);
      return true;
    default:
      return false;
  }
}

// Fills the shared list popup with the exports now in the folder. The flag "several" also picks
// the receiving slot: a multiple choice goes through transferDialogClicked towards sending, a
// single one through importDialogClicked to import, rename or delete.
void FormSettings::OpenExportList(int code, const QString& title, const QString& action, bool several) {
  auto* list = Popups() ? qobject_cast<DialogList*>(Popups()->PrepareSubDialog(kSharedListPopup)) : nullptr;
  if (!list) {
    // The popup could not be had, so the sub-dialog being opened is closed again; otherwise the
    // form would go on treating it as open.
    ShowSubDialog(false, kCloseCode);
    return;
  }
  // The shared list and the shared entry field serve the same tab, so the one not needed is put
  // away.
  if (QWidget* edit = Popups()->GetSubDialog(kSharedEditPopup)) edit->hide();
  list->rowDesignCode = several ? kMultiChoiceRows : kChoiceRows;
  list->SetButtonTexts({SettingsText("SET_BTN_CANCEL"), action});
  list->SetTitleText(title);
  list->ClearItems();
  for (const QString& name : ExportNames()) {
    list->AddRow(name);
    list->colours.last() = Qt::white;
  }
  if (several) {
    connect(list, &DialogBase::PressedPopupButton, this, &FormSettings::transferDialogClicked);
  } else {
    connect(list, &DialogBase::PressedPopupButton, this, &FormSettings::importDialogClicked);
    connect(list, &DialogList::selectChanged, this, &FormSettings::importDialogSelectChanged);
  }
  list->MovePopupTo(kPlaceRightCentre);
  list->show();
  list->raise();
  list->Layout(-1);
  // A single choice needs a ticked row first; importDialogSelectChanged enables the button. The
  // multiple list leaves it enabled, and confirming it with nothing ticked just closes it.
  if (!several) list->SetButtonEnabled(1, false);
}

// Serves both a new export (4396) and the new name in a rename (4407). OK ends in
// importDialogClicked for both, where the current sub-dialog code tells them apart.
void FormSettings::OpenExportNameEntry(int code) {
  auto* edit = Popups() ? qobject_cast<DialogEdit*>(Popups()->PrepareSubDialog(kSharedEditPopup)) : nullptr;
  if (!edit) {
    ShowSubDialog(false, kCloseCode);
    return;
  }
  if (QWidget* list = Popups()->GetSubDialog(kSharedListPopup)) list->hide();
  const bool rename = code == 4407;
  edit->SetButtonTexts({SettingsText("SET_BTN_CANCEL"), SettingsText("SET_BTN_OK")});
  connect(edit, &DialogBase::PressedPopupButton, this, &FormSettings::importDialogClicked);
  edit->SetTitleText(SettingsText(rename ? "SET_ITM_0157" : "SET_ITM_0126"));
  edit->labelText = SettingsText("SET_ITM_0156");
  // The pattern already stops at 30 characters, so of the two limits the validator's is the
  // tighter.
  edit->maxLength = 260;
  edit->editFontSize = 48;
  edit->multiLine = false;
  edit->password = false;
  // Needed beside the validator, whose pattern accepts an empty text.
  edit->requireText = true;
  // Made at the first opening and reused by the later ones.
  if (!exportNameValidator_) exportNameValidator_ = MakeValidator(QString::fromLatin1(kExportNamePattern));
  edit->SetValidator(exportNameValidator_);
  // A rename starts from the old name; confirming it unchanged does nothing.
  edit->text = rename ? selectedExportName : QString();
  edit->messages = entrynotes::NotesFor(QString::fromLatin1(kExportNamePattern));
  if (!rename && g_iBodyModel != 1) {
    edit->messages << SettingsText("SET_MSG_0044") << SettingsText("SET_MSG_0045");
    if (LanguageTable::instance().LanguageName() == QLatin1String("English")) edit->messages << SettingsText("SET_MSG_0046");
  }
  edit->MovePopupTo(kPlaceRightQuarter);
  edit->Layout(code);
  edit->show();
  edit->raise();
}

// One dialog serves two purposes: 4409 edits the settings file, 4414 shows the chosen log
// read-only.
void FormSettings::OpenEditor(int code) {
  DialogBase* editor = OwnDialog(QLatin1String(filedialogs::kEditor));
  const bool viewer = code == 4414;
  // Refused without the dialog, for a second edit once the settings file has been replaced, and
  // for the viewer while the log choice stands at -1.
  if (!editor || (!viewer && IniEdited) || (viewer && GetItemValue(4410) < 0)) {
    ShowSubDialog(false, kCloseCode);
    return;
  }
  QString text;
  if (viewer) {
    // A bounded part, with a note of what was left out.
    const LogViewPart part = ReadLogViewPart(LogFolder() + QLatin1Char('/') + GetItemCurrentText(4410));
    QStringList notes;
    // The file size is rounded up and the shown size down, so the two can't read alike when
    // something was left out. For 2500 bytes with 2048 shown, (2500 + 1023) / 1024 gives 3 and
    // 2048 / 1024 gives 2.
    if (part.shownBytes < part.fileBytes)
      notes << SettingsText("SET_MSG_0110")
                   .arg((part.fileBytes + 1023) / 1024)
                   .arg(part.shownBytes / 1024);
    if (part.linesCut) notes << SettingsText("SET_MSG_0111").arg(kLogViewLineChars);
    text = notes.isEmpty() ? part.text : notes.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + part.text;
    editor->SetButtonTexts({SettingsText("SET_BTN_CLOSE")});
    editor->SetTitleText(GetItemCurrentText(4410));
  } else {
    QFile file(GetIniFilePath());
    if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());
    // EditorResult goes by this order: 0 discards, 1 saves, 2 removes the file to get the
    // defaults. Reordering the texts means changing it too.
    editor->SetButtonTexts({QStringLiteral("Discard"), QStringLiteral("Save"), QStringLiteral("Load defaults")});
    editor->SetTitleText(GetLabelItemText(4409));
  }
  // The editor works with plain line feeds. On saving, QIODevice::Text turns them back into the
  // platform's line ends.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  filedialogs::Call(editor, "SetText", text);
  filedialogs::Call(editor, "SetTextPixelSize", viewer ? 12 : 18);
  filedialogs::Call(editor, "SetEditable", !viewer);
  // Sized to the top-level window before it is placed and laid out, as both follow the size.
  if (QWidget* top = window()) editor->resize(top->size());
  editor->MovePopupTo(kPlaceRightTop);
  editor->Layout(code);
  editor->show();
  editor->raise();
}

// The mode handed to Layout tells the dialog its task: 0 receives logs, 1 sends a log, 2 receives
// exports, 3 sends exports. Sending waits for button 1, which reaches StartSend through
// transferDialogClicked.
void FormSettings::OpenTransfer(int code) {
  DialogBase* transfer = OwnDialog(QLatin1String(filedialogs::kTransfer));
  if (!transfer) {
    ShowSubDialog(false, kCloseCode);
    return;
  }
  const QString cancel = SettingsText("SET_BTN_CANCEL");
  int mode = 0;
  switch (code) {
    case 4400:
      transfer->SetButtonTexts({cancel});
      transfer->SetTitleText(SettingsText("SET_ITM_0172"));
      mode = 2;
      break;
    case 4402: {
      // The names were collected when the send list was confirmed (4399). One for which
      // SettingsExportPath gives no path is left out of the transfer.
      QStringList paths;
      for (const QString& name : exportNamesToSend)
        if (const QString path = SettingsExportPath(name); !path.isEmpty()) paths << path;
      // The typed call is used when the dialog is the known class. Any other dialog plugged in
      // under the same object name is reached through a call by method name.
      if (auto* real = qobject_cast<DialogFileTransfer*>(transfer)) real->SetFiles(paths);
      else filedialogs::Call(transfer, "SetFiles", paths);
      transfer->SetButtonTexts({cancel, SettingsText("SET_ITM_0163")});
      transfer->SetTitleText(SettingsText("SET_ITM_0171"));
      mode = 3;
      break;
    }
    case 4411:
      if (auto* real = qobject_cast<DialogFileTransfer*>(transfer))
        real->SetFile(LogFolder() + QLatin1Char('/') + GetItemCurrentText(4410));
      else
        filedialogs::Call(transfer, "SetFile", LogFolder() + QLatin1Char('/') + GetItemCurrentText(4410));
      transfer->SetButtonTexts({cancel, SettingsText("SET_ITM_0163")});
      transfer->SetTitleText(SettingsText("SET_ITM_0173"));
      mode = 1;
      break;
    default:  // 4412
      transfer->SetButtonTexts({cancel});
      transfer->SetTitleText(SettingsText("SET_ITM_0172"));
      mode = 0;
      break;
  }
  FitOwnDialog(transfer);
  transfer->MovePopupTo(kPlaceRightCentre);
  transfer->Layout(mode);
  transfer->show();
  transfer->raise();
  // The receiving modes have only a Cancel button, so nothing the user presses could start them.
  if (code == 4400 || code == 4412) filedialogs::Call(transfer, "StartReceive");
}

// ---------------------------------------------------------------- results

void FormSettings::importDialogClicked(int index) {
  // Button 1 carries out the current sub-dialog's function. A false result keeps the dialog open,
  // so that after a refused or declined export name the user can enter another.
  if (index == 1) {
    if (ApplyImportExportTabArea(currentSubDialog_)) ShowSubDialog(false, kCloseCode);
    return;
  }
  ShowSubDialog(false, kCloseCode);
}

void FormSettings::importDialogSelectChanged(int index) {
  Q_UNUSED(index);
  // The whole list of ticks is read, not just the row that changed, so that clearing the last tick
  // disables the button again.
  if (auto* list = Popups() ? qobject_cast<DialogList*>(Popups()->GetSubDialog(kSharedListPopup)) : nullptr)
    list->SetButtonEnabled(1, list->checked.contains(true));
}

void FormSettings::transferDialogClicked(int index) {
  // Clicks come here from the send list and from the transfer dialog alike; currentSubDialog_
  // tells which one is open.
  if (index == 1) {
    ApplyImportExportTabArea(currentSubDialog_);
    // The send list closes for the transfer dialog; that one stays open.
    if (currentSubDialog_ == 4399) ShowSubDialog(false, kCloseCode);
    return;
  }
  ShowSubDialog(false, kCloseCode);
}

namespace {
// Searches from the end, so with rows 1 and 4 ticked it returns the text of row 4. No list or no
// tick gives an empty text, which the callers have to handle.
QString LastChecked(const DialogList* list) {
  if (!list) return {};
  for (int r = int(list->checked.size()) - 1; r >= 0; --r)
    if (list->checked.at(r)) return list->texts.value(r);
  return {};
}
}  // namespace

// The result says whether the dialog may close. The one source of false is ExportUnderName; the
// other cases return true even after a failure, which they report themselves.
bool FormSettings::ApplyImportExportTabArea(int code) {
  auto* list = Popups() ? qobject_cast<DialogList*>(Popups()->GetSubDialog(kSharedListPopup)) : nullptr;
  auto* edit = Popups() ? qobject_cast<DialogEdit*>(Popups()->GetSubDialog(kSharedEditPopup)) : nullptr;
  switch (code) {
    case 4396:
      return ExportUnderName(edit ? edit->text : QString());
    case 4395: {
      DialogBase* import = OwnDialog(QLatin1String(filedialogs::kImport));
      if (auto* real = qobject_cast<DialogImportSettings*>(import)) {
        ImportExport(real->GetFileName(), real->SelectedParts(), false);
      } else if (import) {
        // The part numbers 0 to 4 are an agreement with the dialog's IsPartChecked. A changed
        // order on one side would import the wrong parts without any error.
        ImportParts parts;
        parts.appSettings = filedialogs::AskBool(import, "IsPartChecked", 0);
        parts.micSettingsData = filedialogs::AskBool(import, "IsPartChecked", 1);
        parts.displayLayout = filedialogs::AskBool(import, "IsPartChecked", 2);
        parts.micModes = filedialogs::AskBool(import, "IsPartChecked", 3);
        parts.tabletModes = filedialogs::AskBool(import, "IsPartChecked", 4);
        parts.fullSystemData = filedialogs::AskBool(import, "IsFullFile");
        ImportExport(filedialogs::AskText(import, "GetFileName"), parts, false);
      } else {
        // The empty parts are only a filler: with the last argument true, ImportExport replaces
        // them by what ProbeImportFile finds in the file.
        ImportExport(LastChecked(list), ImportParts{}, true);
      }
      return true;
    }
    case 4397:
      if (SettingsHost* host = GetSettingsHost()) {
        const QString folder = SettingsExportFolder();
        // Created first, so that the folder can be opened even before the first export.
        MakePath(folder);
        // Without a file browser the user learns where the exports are.
        if (!host->OpenFolder(folder))
          if (MainWindowServices* w = GetMainWindowServices())
            w->ShowMessage(SettingsText("SET_MSG_0112").arg(QDir::toNativeSeparators(folder)), kMsgOk);
      }
      return true;
    case 4404:
      // First of two steps: the name is remembered here, and 4407 then opens the entry field with
      // it and does the renaming.
      selectedExportName = LastChecked(list);
      if (!selectedExportName.isEmpty()) emit doShowSubDialog(4407);
      return true;
    case 4407: {
      const QString name = edit ? edit->text : QString();
      if (name.isEmpty() || name == selectedExportName) return true;
      const QString from = SettingsExportPath(selectedExportName);
      const QString to = SettingsExportPath(name);
      // QFile::rename does not overwrite, so taking the name of another export ends in this
      // message and leaves both files as they are.
      if (from.isEmpty() || to.isEmpty() || !QFile::rename(from, to)) {
        ShowSubDialog(false, kCloseCode);
        Tell({SettingsText("SET_MSG_0040")});
      }
      return true;
    }
    case 4405: {
      // Read before the list closes below, because the question and the removal still need the
      // name.
      const QString name = LastChecked(list);
      if (name.isEmpty()) return true;
      ShowSubDialog(false, kCloseCode);
      if (Ask({SettingsText("REM_MSG_0021").replace(QStringLiteral("%1"), name)}, kMsgOk | kMsgCancel) != kMsgOk)
        return true;
      const QString path = SettingsExportPath(name);
      if (path.isEmpty() || !RemoveFile(path)) Tell({SettingsText("SET_MSG_0041")});
      return true;
    }
    case 4399: {
      // Emptied first, so that a choice from an earlier sending is not sent again.
      exportNamesToSend.clear();
      if (list)
        for (int r = 0; r < list->checked.size(); ++r)
          if (list->checked.at(r)) exportNamesToSend << list->texts.value(r);
      if (!exportNamesToSend.isEmpty()) emit doShowSubDialog(4402);
      return true;
    }
    case 4402:
    case 4411:
      // The files were handed over in OpenTransfer. This only starts the sending; the end is
      // reported through transferCompleted.
      filedialogs::Call(OwnDialog(QLatin1String(filedialogs::kTransfer)), "StartSend");
      return true;
    default:
      return true;
  }
}

// False leaves the name entry open for another try. Once the entry is closed the result is true
// even if the export fails, and the message gives the reason.
bool FormSettings::ExportUnderName(const QString& name) {
  if (name.isEmpty()) {
    Tell({SettingsText("REM_MSG_0022")});
    return false;
  }
  const QString path = SettingsExportPath(name);
  if (path.isEmpty()) {
    Tell({SettingsText("SET_MSG_0107")});
    return false;
  }
  // The old file stays until the new one is complete (ExportSettings
  // replaces it in one step), so a failed export loses nothing.
  if (QFileInfo::exists(path) && Ask({SettingsText("SET_MSG_0010"), name}, kMsgYes | kMsgCancel) != kMsgYes)
    return false;
  ShowSubDialog(false, kCloseCode);
  // A copy, so that fitting the data to what the body holds does not alter the values being
  // edited.
  QmcDedicated held = editDedicated;
  if (SettingsHost* host = GetSettingsHost()) host->AsTheBodyHoldsIt(held);
  QString why;
  if (ExportSettings(name, editMeta, held, editMode, &why))
    Tell({SettingsText("SET_MSG_0011") + QStringLiteral(" [") + name + QLatin1Char(']')});
  else
    Tell({SettingsText("SET_MSG_0106"), why.isEmpty() ? name : name + QStringLiteral(": ") + SystemReasonWords(why)});
  return true;
}

bool FormSettings::ImportExport(const QString& name, ImportParts parts, bool everyPartOffered) {
  const QString path = SettingsExportPath(name);
  ShowSubDialog(false, kCloseCode);
  // Checked before anything is loaded, so an unusable file changes no setting.
  if (path.isEmpty() || !ReadIniDataVersion(path, true)) {
    Tell({SettingsText("SET_MSG_0023")});
    return false;
  }
  // The plain list has no boxes for single parts, so the parts passed in are dropped and the file
  // itself decides.
  if (everyPartOffered) parts = ProbeImportFile(path);
  if (parts.appSettings) {
    LoadSystemSettings(path, false);
    settingsChangedFlag = true;
    // The custom function buttons are program settings too.
    if (LoadUserFunction(path)) buttonsChangedFlag = true;
  }
  if (parts.displayLayout) LoadButtonSettings(path);
  if (parts.tabletModes) LoadCustomCheck(path);
  if (parts.micSettingsData) {
    // The null arguments leave out the other records, among them the modes, which are a part of
    // their own and load further down. Each part can so be imported without the other.
    LoadMicData(path, nullptr, &editMeta, &editDedicated, nullptr);
    // The mounted parts follow the body's present status, not the file; a
    // body the program drives no equipment to has none (what status pages
    // there are were a former body's).
    if (!IsOfflineOrManualBody()) AutoSetEquipmentByStatus(editDedicated);
    DiffMetaData(g_sMetaData, editMeta);
    // Taken over directly, and only after DiffMetaData, which would otherwise compare the new
    // catalogue with itself.
    g_sMetaData.sCustomCatalogue = editMeta.sCustomCatalogue;
    DiffDedicated(g_sDedicated, editDedicated);
    Log(QStringLiteral("### Import:: Meta,") + Hex(editMeta.uiMetaDataUsageMask) + QStringLiteral(" Dedicated,") +
        Hex(editDedicated.uiDedicatedUsageMask) + QStringLiteral(" Dedicated2,") +
        Hex(editDedicated.uiDedicatedUsageMask2));
    if (parts.fullSystemData) {
      // Loaded into a record of its own, so that the system data can be compared and masked
      // separately before it joins editDedicated.
      QmcDedicated system;
      LoadSysData(path, &system);
      // An export holds no password; the body's stays as it is.
      system.sPassword = g_sDedicated.sPassword;
      Log(QStringLiteral("### Import::LoadMicSystemData:") + Hex(system.uiDedicatedUsageMask));
      DiffSysData(g_sDedicated, system);
      Log(QStringLiteral("### Import::DiffSysData:") + Hex(system.uiDedicatedUsageMask));
      // The masks of both records are joined before the merge and written back after it, so the
      // marks of either side survive whatever the merge does to them. For example, 0101 and 0010
      // give 0111.
      const uint64_t mask = editDedicated.uiDedicatedUsageMask | system.uiDedicatedUsageMask;
      const uint64_t mask2 = editDedicated.uiDedicatedUsageMask2 | system.uiDedicatedUsageMask2;
      MergeQmcDedicated(editDedicated, system);
      editDedicated.uiDedicatedUsageMask = mask;
      editDedicated.uiDedicatedUsageMask2 = mask2;
      Log(QStringLiteral("### Import::Apply Mask:") + Hex(editDedicated.uiDedicatedUsageMask));
      Log(QStringLiteral("### Import::Apply Mask2:") + Hex(editDedicated.uiDedicatedUsageMask2));
    }
    // Whatever the file says, the password is not the file's to change.
    editDedicated.sPassword = g_sDedicated.sPassword;
    // The mark has to go as well as the value, so that the password does not count as part of the
    // import. This also applies when no full system data was chosen.
    editDedicated.uiDedicatedUsageMask &= ~QMC_DEDICATED_MASK_PASSWORD;
  }
  if (parts.micModes) {
    LoadMicData(path, nullptr, nullptr, nullptr, &editMode);
    // A mode that differs goes to the body whole: a set of only its changed
    // units would leave every other unit of the mode unset.
    DiffModeDataWhole(g_sMode, editMode);
  }
  // The form is renewed before the message, so that the imported values already stand behind it.
  Retranslate();
  RefreshAllTabs();
  Tell({SettingsText("SET_MSG_0012") + QStringLiteral(" [") + name + QLatin1Char(']')});
  // Comes last, when all chosen parts are loaded and compared.
  PostProcess(1);
  return true;
}

// ---------------------------------------------------------------- the settings-file editor

bool FormSettings::EditorResult(int index) {
  // False means that the click belongs to neither the editor nor the viewer; true means it has
  // been dealt with, even if nothing was done.
  const int code = currentSubDialog_;
  if (code != 4409 && code != 4414) return false;
  DialogBase* editor = OwnDialog(QLatin1String(filedialogs::kEditor));
  // In the viewer every button just closes, and so does Discard (index 0) in the editor.
  if (code == 4414 || index == 0 || !editor) {
    ShowSubDialog(false, kCloseCode);
    return true;
  }
  bool replaced = false;
  if (index == 1) {
    g_LogWriter.writeLine(QStringLiteral("dialogEditIni Save"), 1);
    QSaveFile file(GetIniFilePath());
    auto* ini = qobject_cast<DialogEditIni*>(editor);
    const QByteArray bytes = (ini ? ini->SaveText() : filedialogs::AskText(editor, "GetText")).toUtf8();
    // The commit comes last in the chain and runs only if all bytes were taken. Otherwise the
    // QSaveFile is destroyed uncommitted and the old file remains.
    replaced = file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(bytes) == bytes.size() && file.commit();
  } else if (index == 2) {
    g_LogWriter.writeLine(QStringLiteral("dialogEditIni Load default"), 1);
    // The defaults are requested by removing the file, so a file that is already gone counts as
    // success.
    replaced = RemoveFile(GetIniFilePath()) || !QFileInfo::exists(GetIniFilePath());
  } else {
    return true;
  }
  ShowSubDialog(false, kCloseCode);
  if (!replaced) {
    // The file is as it was, and so are the program's own saves.
    Tell({SettingsText("SET_MSG_0109")});
    return true;
  }
  // Set only after the file was really replaced. From then on the row is off and OpenEditor
  // refuses another edit.
  IniEdited = true;
  RefreshImportExportTabArea();
  Tell({QStringLiteral("To apply changes, please quit this application completely once and restart.")});
  return true;
}

// ---------------------------------------------------------------- received files

void FormSettings::transferCompleted(int code) {
  // Code 0 closes without storing, 1 stores what was received and closes, and any other code
  // leaves the dialog open. After a sending, 1 only closes.
  if (code == 0) {
    ShowSubDialog(false, kCloseCode);
    return;
  }
  if (code != 1) return;
  DialogBase* transfer = OwnDialog(QLatin1String(filedialogs::kTransfer));
  const bool logs = currentSubDialog_ == 4412;
  if (currentSubDialog_ == 4400 || logs) {
    // Two parallel lists: the path at an index belongs to the name at the same index, and
    // StoreReceivedFiles relies on that.
    QStringList names, paths;
    if (auto* real = qobject_cast<DialogFileTransfer*>(transfer)) {
      for (const TransferFile& file : real->ReceivedFiles()) {
        names << file.name;
        paths << file.path;
      }
    } else {
      names = filedialogs::AskList(transfer, "ReceivedNames");
      paths = filedialogs::AskList(transfer, "ReceivedPaths");
    }
    StoreReceivedFiles(names, paths, logs);
  }
  ShowSubDialog(false, kCloseCode);
}

void FormSettings::StoreReceivedFiles(const QStringList& names, const QStringList& paths, bool logs) {
  const QString folder = logs ? LogFolder() : SettingsExportFolder();
  MakePath(folder);
  // Stops at the shorter list, so three names with two paths store two files. A file that is
  // refused, declined or fails to copy is skipped, and the rest still follow.
  for (int i = 0; i < names.size() && i < paths.size(); ++i) {
    // A name from the network never becomes a path of its own.
    const QString name = AcceptableReceivedName(names.at(i), logs);
    if (name.isEmpty()) {
      // The refused name is text from the other installation, so it passes through PrintableText
      // before it reaches the log or the screen.
      Log(QStringLiteral("### Received file refused, name not acceptable: ") + PrintableText(names.at(i)));
      Tell({SettingsText("SET_MSG_0108"), PrintableText(names.at(i))});
      continue;
    }
    const QString target = folder + QLatin1Char('/') + name;
    // Exports are shown as in the export lists, without the suffix; logs keep their full name, as
    // in the log choice.
    const QString shown = logs ? name : QFileInfo(name).completeBaseName();
    if (QFileInfo::exists(target) && Ask({SettingsText("SET_MSG_0010"), QFileInfo(name).completeBaseName()},
                                         kMsgYes | kMsgCancel) != kMsgYes)
      continue;
    if (!StoreCopy(paths.at(i), target)) {
      Tell({SettingsText("SET_MSG_0023"), shown});
      continue;
    }
    Tell({SettingsText("SET_MSG_0024"), shown});
    // Makes the log just received the chosen one, ready for viewing.
    if (logs) RefreshLogFileList(name);
  }
}

// ---------------------------------------------------------------- the dialog on/off test

void FormSettings::testDialogOnOff() {
  // Each run opens or closes one dialog. From a closed state with g_testShowsEditor false, the
  // runs open the viewer, close it, open the editor, close it, and start over.
  testTimer_.stop();
  testToggle_ = !testToggle_;
  ShowSubDialog(testToggle_, g_testShowsEditor ? 4409 : 4414);
  // Flipped only after closing, so that the closing call above still uses the code its dialog was
  // opened with.
  if (!testToggle_) g_testShowsEditor = !g_testShowsEditor;
  // The timer is started anew on each run, so an interval of 0 or less ends the test after the
  // current step.
  if (g_appConfig.testDialogOnOffInterval > 0) testTimer_.start(g_appConfig.testDialogOnOffInterval);
}
