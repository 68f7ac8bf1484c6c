#pragma once
// How the Import/Export tab talks to the import, settings-file editor and
// file-transfer dialogs. They belong to the settings dialogs of the
// observation-mode library and are plugged into the form with
// FormSettings::PlugFileDialog under one of the names below; the tab finds
// them by name and calls them by the invokable members listed here. A name
// that nobody plugged in leaves its functions to the tab's own simple forms
// (a list of exports for the import) or shows them disabled (editor, log
// viewer, transfer).
#include <QString>
#include <QStringList>

class QObject;

namespace filedialogs {

// "dialogImportSettings": the import.
//   signals  PressedPopupButton(int) -> importDialogClicked,
//            subDialogOpened(bool, int) -> onSubDialogOpened
//   invokable void ShowFileList(bool open)   its own list of exports
//             void closeNestedPopup()        closes that list
//             QString GetFileName()          the chosen export, without ".ini"
//             bool IsPartChecked(int part)   0 program settings, 1 microscope
//                                            data, 2 display, 3 modes
//                                            (microscope), 4 modes (tablet)
//             bool IsFullFile()              the file holds system data
inline constexpr char kImport[] = "dialogImportSettings";
// "dialogEditIni": the settings-file editor and log viewer.
//   signals  PressedPopupButton(int) -> editDialogClicked
//   invokable void SetText(QString)          CR LF turned into LF
//             QString GetText()
//             void SetEditable(bool)
//             void SetTextPixelSize(int)
inline constexpr char kEditor[] = "dialogEditIni";
// "dialogFileTransfer": sending and receiving files between installations.
//   signals  PressedPopupButton(int) -> transferDialogClicked,
//            completed(int) -> transferCompleted (queued),
//            subDialogOpened(bool, int) -> onSubDialogOpened
//   invokable void SetFiles(QStringList paths), void SetFile(QString path)
//             void StartSend(), void StartReceive(), void Stop()
//             void closeNestedPopup()        closes the receiver address entry
//             QStringList ReceivedNames()    names as the sender gave them
//             QStringList ReceivedPaths()    where each was stored meanwhile
//   Layout(int) modes: 0 receive logs, 1 send a log, 2 receive settings,
//   3 send settings.
inline constexpr char kTransfer[] = "dialogFileTransfer";
// "dialogPasswordRegistration": the access password (General tab).
inline constexpr char kPassword[] = "dialogPasswordRegistration";

// Typed calls; each does nothing (false, empty) on a null object or one
// without the member.
bool Call(QObject* dialog, const char* member);
bool Call(QObject* dialog, const char* member, bool arg);
bool Call(QObject* dialog, const char* member, int arg);
bool Call(QObject* dialog, const char* member, const QString& arg);
bool Call(QObject* dialog, const char* member, const QStringList& arg);
bool AskBool(QObject* dialog, const char* member, int arg);
bool AskBool(QObject* dialog, const char* member);
QString AskText(QObject* dialog, const char* member);
QStringList AskList(QObject* dialog, const char* member);

}  // namespace filedialogs
