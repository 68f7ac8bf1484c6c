#pragma once
// The knobs and keys of the body picture: what a press of each area does to the
// simulated body, its label and its repeat interval.
#include <string>

#include "SimCmdEvent.h"
#include "SimData.h"

namespace ka7::simwin {

struct BodyArea {
  int id;
  int view;  // 0 left, 1 front, 2 right
  int x, y, w, h;  // dialog units of the 809 x 198 window
  bool beep;
  int repeatMs;  // 0: none
};
extern const BodyArea kBodyAreas[31];
const BodyArea* FindBodyArea(int id);

class CBodyControls {
 public:
  CBodyControls(sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main) : s_(store), main_(main) {}
  // A press (first) or a repeat of area id. Returns the repeat interval to
  // arm next (0: none). beep is set when the area beeps with the buzzer on.
  int Press(int id, bool first, bool* beep = nullptr);
  std::string Label(int id) const;
  // Body button n (1..8): its key function's command when the button is enabled,
  // then the pressed-button field := 1 << (n - 1).
  void PressButton(int n);

 private:
  void Step(int mode, int dir);
  void Middle(int mode);
  void ProgrammableButton(int button);
  void SignalAndPost();
  int Zoom(int n) const;
  sim::CKa7SimData& s_;
  sim::CKa7SimCmdEvent& main_;
};

}  // namespace ka7::simwin
