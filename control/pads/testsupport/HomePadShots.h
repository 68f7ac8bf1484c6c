#pragma once
// The home pad the picture tools draw their pages and popups over.
#include "ActiveLink.h"
#include "FormRemocon.h"

namespace ka7test {

// A picture tool's start: `link` as the body's link, the pad items' view of
// the body, the accessory table, scale 1 and the default start mode.
void StartPictureTool(ActiveLinkView& link);

// The tablet screen's metrics and the default pad buttons, set before the pad
// is made.
void UseHomePadDefaults();

// The pad at 1280x800 off screen, laid out and filled from the mirrors.
void ShowHomePad(FormRemocon& pad);

}  // namespace ka7test
