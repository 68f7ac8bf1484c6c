// The keys held at start: read out of an X keymap, and asked of a virtual X
// server on which xdotool holds a key down (skipped where either is missing).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <string>
#include <thread>

#include "BareXServer.h"
#include "HeldKeys.h"
#include "NeedsTools.h"
#include "Process.h"

namespace {

using ka7::platform::HeldModifierKeys;
using ka7::platform::ModifierKeycodes;
using ka7::platform::Process;
using ka7::testing::BareXServer;

TEST(HeldKeys, ModifierKeysFromTheKeymap) {
  const ModifierKeycodes codes{50, 62, 37, 105};  // as a pc105 keyboard numbers them
  struct Case {
    const char* name;
    std::initializer_list<int> down;
    HeldModifierKeys expected;
  } cases[] = {
      {"nothing held", {}, {}},
      {"left Shift", {50}, {true, false, false, false}},
      {"right Shift", {62}, {false, true, false, false}},
      {"left Ctrl", {37}, {false, false, true, false}},
      {"right Ctrl", {105}, {false, false, false, true}},
      {"left Shift and left Ctrl", {50, 37}, {true, false, true, false}},
      {"other keys only", {38, 49, 51, 255}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t keymap[32] = {};
    // One bit for each keycode, lowest bit first: 50 sets bit 2 of byte 6, 37 sets bit 5 of byte
    // 4, and 255 sets the last bit of the 32 bytes.
    for (int code : c.down) keymap[code / 8] |= uint8_t(1u << (code % 8));
    const HeldModifierKeys k = ka7::platform::ModifierKeysFromKeymap(keymap, codes);
    EXPECT_EQ(k.leftShift, c.expected.leftShift);
    EXPECT_EQ(k.rightShift, c.expected.rightShift);
    EXPECT_EQ(k.leftCtrl, c.expected.leftCtrl);
    EXPECT_EQ(k.rightCtrl, c.expected.rightCtrl);
  }
  // A key the keyboard lacks (keycode 0) is never held, whatever byte 0 says.
  uint8_t all[32];
  // With every bit set, a plain bit lookup would report all four keys as held, so only a check for
  // keycode 0 gives the expected result.
  for (uint8_t& b : all) b = 0xFF;
  const HeldModifierKeys none = ka7::platform::ModifierKeysFromKeymap(all, ModifierKeycodes{});
  EXPECT_FALSE(none.leftShift || none.rightShift || none.leftCtrl || none.rightCtrl);
}

TEST(HeldKeys, NoServerMeansNoKeys) {
  HeldModifierKeys keys;
  // Set beforehand to show that a failed query clears the struct and leaves no stale key in it.
  keys.leftShift = true;
  EXPECT_FALSE(ka7::platform::QueryX11ModifierKeys(":65001", &keys));
  EXPECT_FALSE(keys.leftShift);
}

// Asks for execute permission, so a tool that is present but cannot be run counts as missing.
bool Exists(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The condition is tried at least once, even with a bound of 0. The clock is read only between
// tries, so a slow condition can overrun the bound.
bool WaitFor(const std::function<bool()>& condition, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Runs a program to its end (bounded); its exit status, or -1.
int RunToEnd(const std::string& path, const std::vector<std::string>& args) {
  Process p;
  if (Process::SpawnSilent(path, args, &p) != 0) return -1;
  if (!p.WaitEnded(10000)) {
    // Killed and waited for once more, so that a hung program does not outlive the test.
    p.Signal(SIGKILL);
    p.WaitEnded(5000);
    return -1;
  }
  const int status = p.WaitStatus();
  // A program ended by a signal has no exit status and gives -1, like one that did not start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HeldKeys, TheXServerTellsWhichKeysAreDown) {
  const std::string xvfb = "/usr/bin/Xvfb", xdotool = "/usr/bin/xdotool";
  if (!Exists(xvfb) || !Exists(xdotool)) KA7_SKIP_FOR_WANT_OF(true, "needs Xvfb and xdotool");
  // Each query and each xdotool run is a client that comes and goes, so the server must not reset
  // when the last one leaves: a key pressed by one run has to stay down for the query after it.
  BareXServer server(BareXServer::Reset::Never, 3000 + int(::getpid() % 2000), "640x480x24");
  ASSERT_TRUE(server.running()) << server.why();
  const std::string display = server.display();
  HeldModifierKeys keys;
  // The query doubles as the readiness check, and the try that succeeds leaves its answer in keys
  // for the check below.
  const bool up = WaitFor([&] { return ka7::platform::QueryX11ModifierKeys(display.c_str(), &keys); }, 15000);
  if (up) {
    EXPECT_FALSE(keys.leftShift || keys.rightShift || keys.leftCtrl || keys.rightCtrl) << "nothing held yet";
    struct Case {
      const char* key;
      bool HeldModifierKeys::*flag;
    } cases[] = {{"Shift_L", &HeldModifierKeys::leftShift},
                 {"Shift_R", &HeldModifierKeys::rightShift},
                 {"Control_L", &HeldModifierKeys::leftCtrl},
                 {"Control_R", &HeldModifierKeys::rightCtrl}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.key);
      // Going through env sets DISPLAY for xdotool alone and leaves this process's environment as
      // it is.
      ASSERT_EQ(RunToEnd("/usr/bin/env", {"DISPLAY=" + display, xdotool, "keydown", c.key}), 0);
      ASSERT_TRUE(ka7::platform::QueryX11ModifierKeys(display.c_str(), &keys));
      EXPECT_TRUE(keys.*c.flag);
      // xdotool holds a right-hand modifier together with the left one of its kind.
      EXPECT_EQ(int(keys.leftShift) + int(keys.rightShift) + int(keys.leftCtrl) + int(keys.rightCtrl),
                c.flag == &HeldModifierKeys::leftShift || c.flag == &HeldModifierKeys::leftCtrl ? 1 : 2);
      // The count above does not tell which kind is held. For Control_R it is 2, and this check
      // demands that neither is a Shift, which leaves both Ctrl keys.
      EXPECT_EQ(keys.leftShift || keys.rightShift, c.flag == &HeldModifierKeys::leftShift ||
                                                       c.flag == &HeldModifierKeys::rightShift);
      ASSERT_EQ(RunToEnd("/usr/bin/env", {"DISPLAY=" + display, xdotool, "keyup", c.key}), 0);
      ASSERT_TRUE(ka7::platform::QueryX11ModifierKeys(display.c_str(), &keys));
      // The next case counts from nothing held: a left Shift still down would make the count for
      // Control_L 2 instead of 1.
      EXPECT_FALSE(keys.*c.flag);
    }
  }
  ASSERT_TRUE(up) << "the virtual X server did not come up";
}

}  // namespace
