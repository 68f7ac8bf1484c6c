#pragma once
// Step requests of the light sources, the Z escape and the programmable
// functions. Offline (or on the manual body) the steps and the escape change
// g_sData directly and the programmable functions do nothing.
#include <functional>

#include "SendOutcome.h"

// Channel 1..4; direction 1 one step down, 2 one step up.
void StepEpiLedChannel(int channel, int direction);
// Direction 1 down, 2 up.
void StepFervoluxPosition(int direction);
// 1 escape, 0 return, 10 return by command; other values go to the body.
void SetZEscape(int value);
// Function number as in the program-function table; the pads pass 0.
// `then` hears the end of this send (not of the link's whole queue).
void SendRemoteButtonCommand(int function, int argument, std::function<void(const SendEnd&)> then = {});
// Forgets the Z remembered by an offline escape (tests).
void ResetRememberedZ();
