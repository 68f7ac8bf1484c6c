#pragma once
// The modifier keys held on the keyboard, as the X server reports them. Under
// Wayland or without a display there is no such query: no key is held.
#include <cstdint>

namespace ka7::platform {

struct HeldModifierKeys {
  bool leftShift = false;
  bool rightShift = false;
  bool leftCtrl = false;
  bool rightCtrl = false;
};

// The X keycodes of the four keys (0: the keyboard has no such key).
struct ModifierKeycodes {
  uint8_t leftShift = 0;
  uint8_t rightShift = 0;
  uint8_t leftCtrl = 0;
  uint8_t rightCtrl = 0;
};

// Reads the four keys out of a keymap of the X server: 32 bytes, bit k of
// byte k / 8 set while keycode k is down.
HeldModifierKeys ModifierKeysFromKeymap(const uint8_t (&keymap)[32], const ModifierKeycodes& codes);

// Asks the X server `display` (null: the one $DISPLAY names) which of the
// keys are down. False, with no key held, when no server answers.
bool QueryX11ModifierKeys(const char* display, HeldModifierKeys* keys);

}  // namespace ka7::platform
