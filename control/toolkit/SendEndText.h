#pragma once
// The words every sender has for a send that went out not at all; a lost body
// is said by the window, a refusal by the sender, who knows what it sent.
#include <QString>

#include "SendOutcome.h"

// Empty for an end that is not "not sent". `editsKept`: the sender keeps the
// user's edits to send again (a form), which the words say too.
QString SendEndText(const SendEnd& end, bool editsKept = true);
