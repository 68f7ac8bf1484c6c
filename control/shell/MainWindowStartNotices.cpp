// What the start found that the user must know and no box of the connection
// says: a data folder that takes no file, a link the settings file asks for
// and the program does not take. Each is said once per start, in a notice the
// user closes, once the connection's own boxes are done.
#include "AppConfig.h"
#include "DataFolders.h"
#include "DialogMsgBox.h"
#include "LogWriter.h"
#include "MainWindow.h"
#include "MainWindowTexts.h"
#include "MsgBoxRules.h"
#include "ProcessFlags.h"
#include "SystemReasonText.h"
#include "WidgetMicroscopeBase.h"

QString MainWindow::LinkNotTakenText() {
  const LinkChoice& choice = g_appConfig.startLink;
  if (!choice.differs() || choice.permission.isEmpty() || g_appConfig.port != choice.taken) return {};
  auto name = [](int port) {
    if (port == kUsbPort) return MainWindowText("MNW_ITM_LINK_USB");
    if (port > 0) return MainWindowText("MNW_ITM_LINK_NETWORK");
    if (port == 0) return MainWindowText("MNW_ITM_LINK_KA7U");
    return MainWindowText(port == -2 ? "MNW_ITM_LINK_KA7A" : "MNW_ITM_LINK_KA7E");
  };
  return MainWindowText("MNW_MSG_LINK_NOT_TAKEN")
      .arg(name(choice.asked), QString::number(choice.asked), choice.permission, name(choice.taken));
}

namespace {

QString FolderRefusalWords(const FolderWriteRefusal& refusal) {
  switch (refusal.kind) {
    case FolderWriteRefusal::kReadOnly: return MainWindowText("MNW_ITM_FOLDER_READ_ONLY");
    case FolderWriteRefusal::kFull: return MainWindowText("MNW_ITM_FOLDER_FULL");
    case FolderWriteRefusal::kNoAccess: return MainWindowText("MNW_ITM_FOLDER_NO_ACCESS");
    default: return SystemReasonWords(refusal.why);
  }
}

}  // namespace

QString MainWindow::DataFolderNoticeText() {
  const FolderWriteRefusal read = DataFolderReadRefusal();
  const FolderWriteRefusal write = DataFolderRefusal();
  // Unreadable: the settings are the defaults, which explains whatever the
  // connection said before; one text when it cannot be written either.
  if (read.refused()) {
    const char* key = write.refused() ? "MNW_MSG_DATA_FOLDER_NOT_READ_OR_WRITTEN" : "MNW_MSG_DATA_FOLDER_NOT_READ";
    return MainWindowText(key).arg(FolderRefusalWords(read), GetDataFolder());
  }
  if (!write.refused()) return {};
  return MainWindowText("MNW_MSG_DATA_FOLDER_NOT_WRITTEN").arg(FolderRefusalWords(write), GetDataFolder());
}

void MainWindow::NoteLinkNoticeSaid() { linkNoticeSaid_ = true; }

void MainWindow::ShowStartNotices() {
  if (!ui || isHidden() || endAsked_) return;
  // The connection's own boxes come first, and its end: a box now would be
  // taken over by the connection's next one. (The splash goes down for a box.)
  if (DialogMsgBox* box = MsgBox(); !box || box->isVisible()) return;
  const WidgetMicroscopeBase* link = ActiveLink();
  if (link && link->m_state >= ebmConnecting && link->m_state < ebmConnected) return;
  if (jobArp.iMode != -1) return;  // a search under way

  QStringList lines;
  if (!dataFolderNoticeSaid_) {
    dataFolderNoticeSaid_ = true;
    if (const QString text = DataFolderNoticeText(); !text.isEmpty()) lines << text;
  }
  // Said once the link asked for has had its try: connected, or its failure told.
  if (!linkNoticeSaid_ && link && (link->m_state == ebmConnected || link->m_state == ebmSimulated)) {
    linkNoticeSaid_ = true;
    if (const QString text = LinkNotTakenText(); !text.isEmpty()) lines << text;
  }
  if (lines.isEmpty()) return;
  const QString said = lines.join(QLatin1Char(' '));
  WatchLog(QStringLiteral("MainWindow::StartNotice: ") + said, 1);
  g_LogWriter.writeLine(QStringLiteral("MainWindow::StartNotice: ") + said, 1);
  // Its own answer: a notice of a capture does not take its place.
  disconnect(this, &MainWindow::MessageBoxResult, this, nullptr);
  boxHandlers_ = {connect(this, &MainWindow::MessageBoxResult, this, [](int) {})};
  ShowMessageBoxModeless(lines, kMsgOk);
}
