#include "SendEndText.h"

#include "LanguageTable.h"

QString SendEndText(const SendEnd& end, bool editsKept) {
  if (end.outcome != SendOutcome::kNotSent) return {};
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
