#include "DisplayCheck.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "HeldKeys.h"

namespace ka7::platform {
namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

std::string_view Trimmed(std::string_view s) {
  const size_t from = s.find_first_not_of(" \t");
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

}  // namespace

DisplayState FindDisplay() {
  const char* chosenEnv = std::getenv("QT_QPA_PLATFORM");
  const std::string_view chosen = Trimmed(chosenEnv ? chosenEnv : "");
  if (chosen.empty()) {
    if (Set("DISPLAY") && X11DisplayAnswers(nullptr)) return DisplayState::Usable;
    if (Set("WAYLAND_DISPLAY")) return DisplayState::Usable;
    return Set("DISPLAY") ? DisplayState::Silent : DisplayState::None;
  }
  bool silent = false;
  std::string_view rest = chosen;
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // "name:option=value,...": the options do not change what it needs.
    const std::string_view name = Trimmed(entry.substr(0, entry.find(':')));
    if (name.empty()) continue;
    if (name == "xcb") {
      if (Set("DISPLAY")) {
        if (X11DisplayAnswers(nullptr)) return DisplayState::Usable;
        silent = true;
      }
    } else if (name.substr(0, 7) == "wayland") {
      if (Set("WAYLAND_DISPLAY")) return DisplayState::Usable;
    } else {
      return DisplayState::Usable;
    }
  }
  return silent ? DisplayState::Silent : DisplayState::None;
}

bool SayWhenNoDisplay(const char* program, const char* remedy) {
  const DisplayState state = FindDisplay();
  if (state == DisplayState::Usable) return false;
  if (state == DisplayState::Silent)
    std::fprintf(stderr, "%s: the X server that DISPLAY=%s names does not answer.\n", program, std::getenv("DISPLAY"));
  else
    std::fprintf(stderr, "%s: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n", program);
  std::fputs(remedy, stderr);
  std::fflush(stderr);
  return true;
}

}  // namespace ka7::platform
