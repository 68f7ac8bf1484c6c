/*
 * Takes one snapshot of the X server's keyboard state and picks four modifier keys out of it. The
 * query looks up which keycodes the current layout gives those keys, fetches the keymap and closes
 * its connection before the bits are decoded. The decoding needs no server.
 */
#include "HeldKeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ka7::platform {
namespace {

bool Down(const uint8_t (&keymap)[32], uint8_t code) {
  // Code 50 is bit 2 of byte 6. The largest code, 255, falls in byte 31, so the index stays inside
  // the array. Code 0 stands for an absent key.
  return code != 0 && (keymap[code / 8] & (1u << (code % 8))) != 0;
}

}  // namespace

HeldModifierKeys ModifierKeysFromKeymap(const uint8_t (&keymap)[32], const ModifierKeycodes& codes) {
  HeldModifierKeys keys;
  keys.leftShift = Down(keymap, codes.leftShift);
  keys.rightShift = Down(keymap, codes.rightShift);
  keys.leftCtrl = Down(keymap, codes.leftCtrl);
  keys.rightCtrl = Down(keymap, codes.rightCtrl);
  return keys;
}

bool QueryX11ModifierKeys(const char* display, HeldModifierKeys* keys) {
  *keys = HeldModifierKeys{};
  // XkbOpenDisplay would fail on a server without the extension; the plain
  // open and the core keymap query are all this needs.
  Display* d = XOpenDisplay(display);
  if (!d) return false;
  ModifierKeycodes codes;
  // XKeysymToKeycode gives 0 for a key the layout lacks, which then reads as not held.
  codes.leftShift = static_cast<uint8_t>(XKeysymToKeycode(d, XK_Shift_L));
  codes.rightShift = static_cast<uint8_t>(XKeysymToKeycode(d, XK_Shift_R));
  codes.leftCtrl = static_cast<uint8_t>(XKeysymToKeycode(d, XK_Control_L));
  codes.rightCtrl = static_cast<uint8_t>(XKeysymToKeycode(d, XK_Control_R));
  char raw[32] = {};
  XQueryKeymap(d, raw);
  XCloseDisplay(d);
  uint8_t keymap[32];
  for (int i = 0; i < 32; ++i) keymap[i] = static_cast<uint8_t>(raw[i]);
  *keys = ModifierKeysFromKeymap(keymap, codes);
  return true;
}

}  // namespace ka7::platform
