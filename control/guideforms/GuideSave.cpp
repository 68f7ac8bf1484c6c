/*
 * Settles unsaved custom guide edits through a message box and tells the caller whether it may go
 * on. Without main window services nobody can be asked, so the answer is to stay.
 */
#include "GuideSave.h"

#include "AgUtilities.h"
#include "DataFolders.h"
#include "GuideState.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"
#include "ScenarioSet.h"
#include "MsgBoxRules.h"

bool AskSaveCustomData() {
  if (!AgCustomGuideUnsaved()) return true;
  MainWindowServices* services = GetMainWindowServices();
  if (!services) return false;
  LanguageTable& texts = LanguageTable::instance();
  const int answer = services->ShowMessage(texts.TextAssist(QStringLiteral("AGF_MSG_0005")), kMsgYes | kMsgNo | kMsgCancel);
  if (answer == kMsgYes) {
    const QString file = GetWizardModeXmlPath();
    ScenarioSet* set = GuideScenarios();
    if (!set || !set->WriteXml(file)) {
      // Not written: the edits are still only in memory, so the user stays with them.
      g_LogWriter.writeLine(QStringLiteral("AskSaveCustomData: cannot write ") + file, 1);
      services->ShowMessage(texts.TextArg(QStringLiteral("AGF_MSG_0001"), file, texts.AssistIndex()), kMsgOk);
      return false;
    }
    // Set only after a successful write, so a failed one leaves the mode marked as unsaved.
    g_iCustomGuideMode = 1;
    return true;
  }
  if (answer == kMsgNo) {
    // Reloading leaves g_pAutoMode null, so callers must not keep an engine pointer across this
    // question.
    AgReloadXml(1);
    g_iCustomGuideMode = 1;
    return true;
  }
  return false;
}
