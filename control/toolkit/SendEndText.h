#pragma once
// The words of a send's end, one helper for every sender: the common words
// for a send that went out not at all, and the sender's own for one the body
// answered or refused; a lost body is said by the window with its offer.
#include <QString>

#include "SendOutcome.h"

// Empty for an end that is not "not sent". `editsKept`: the sender keeps the
// user's edits to send again (a form), which the words say too.
QString SendEndText(const SendEnd& end, bool editsKept = true);

// What a sender says at each end of its send.
struct SendWords {
  // An answered send: empty says nothing (what the body holds shows).
  QString answered;
  // A refused one: empty gives the common words (SND_MSG_REFUSED).
  QString refused;
  // A send not sent keeps the user's edits to send again.
  bool editsKept = false;
};

// The words for `end`; empty where nothing is said (a lost body, an answered
// send without words).
QString SendEndWords(const SendEnd& end, const SendWords& words);

// Says SendEndWords in the window's box, a notice with OK that does not wait;
// returns what was said.
QString SaySendEnd(const SendEnd& end, const SendWords& words);
