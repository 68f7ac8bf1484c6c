#include "SendEndText.h"

#include "LanguageTable.h"

QString SendEndText(const SendEnd& end) {
  if (end.outcome != SendOutcome::kNotSent) return {};
  LanguageTable& texts = LanguageTable::instance();
  return end.because == NotSentBecause::kLocked ? texts.Text(QStringLiteral("SND_MSG_LOCKED"))
                                                : texts.Text(QStringLiteral("SND_MSG_NOT_CONNECTED"));
}
