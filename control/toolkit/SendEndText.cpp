/*
 * Chooses the words for how a send ended and shows them. SaySendEnd asks SendEndWords, which
 * decides by outcome and leaves a send that never went out to SendEndText, where the reason picks
 * the language key. An empty string means silence all the way through, so no box opens for it.
 */
#include "SendEndText.h"

#include "LanguageTable.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"

QString SendEndText(const SendEnd& end, bool editsKept) {
  if (end.outcome != SendOutcome::kNotSent) return {};
  // Busy is the starting value and has one wording, whether or not edits are kept.
  const char* key = "SND_MSG_BUSY";
  switch (end.because) {
    case NotSentBecause::kLocked:
      key = editsKept ? "SND_MSG_LOCKED" : "SND_MSG_LOCKED_NOTHING_SENT";
      break;
    case NotSentBecause::kNotConnected:
      key = editsKept ? "SND_MSG_NOT_CONNECTED" : "SND_MSG_NOT_CONNECTED_NOTHING_SENT";
      break;
    case NotSentBecause::kBusy:
      break;
  }
  return LanguageTable::instance().Text(QString::fromLatin1(key));
}

QString SendEndWords(const SendEnd& end, const SendWords& words) {
  switch (end.outcome) {
    case SendOutcome::kAnswered:
      return words.answered;
    case SendOutcome::kRefused:
      return words.refused.isEmpty() ? LanguageTable::instance().Text(QStringLiteral("SND_MSG_REFUSED")) : words.refused;
    case SendOutcome::kNotSent:
      return SendEndText(end, words.editsKept);
    case SendOutcome::kLost:
      break;
  }
  return {};
}

QString SaySendEnd(const SendEnd& end, const SendWords& words) {
  const QString text = SendEndWords(end, words);
  if (!text.isEmpty())
    if (MainWindowServices* window = GetMainWindowServices()) window->ShowMessageModeless(text, kMsgOk);
  // Returned even when there is no main window to show it.
  return text;
}
