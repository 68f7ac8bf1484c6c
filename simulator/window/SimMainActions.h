#pragma once
// What the simulator main window does to the simulated body, as plain code over
// the data store and the main object: the widgets only read their controls and
// call these. Tests drive them without a window.
#include <cstdint>
#include <string>

#include "SimCmdEvent.h"
#include "SimData.h"

namespace ka7::simwin {

// Unit bytes of the absolute moves the window asks for.
inline constexpr int kUnitNosepiece = 0x80, kUnitTurret1 = 0x8C, kUnitTurret2 = 0x90;

enum class SliderId { X, Y, Z, Dia, ZlkOffset, Collar, TirfX, TirfY };
enum class EditId { X = 1029, Y = 1036, Z = 1040, Dia = 1051, ZlkOffset = 1111, Collar = 1115 };
enum class ShutterRole { Epi = 1, Dia = 2, Aux = 3 };

// The nosepiece position a "-" (delta -1) or "+" (delta +1) step from c moves to.
// dir is the nosepiece direction setting, limitSwitch its second value.
int NosepieceStepTarget(int c, int delta, int dir, int limitSwitch);

// What the OPEN/CLOSE pair of a shutter role shows: 1 open, 2 closed, 0 neither,
// -1 leave as it is (a first shutter with a role above 3).
int ShutterPairState(int acc1, int acc2, int st1, int st2, ShutterRole role);
// Whether a shutter group is enabled.
bool ShutterGroupEnabled(int acc1, int acc2, ShutterRole role);
// The list item of a combo to show for a nosepiece item when a collar is mounted.
std::string ObjectiveItemText(int index, const std::string& record, bool collar);

// Tool tip of the objective list: the records of the target position (empty at 0).
std::string ObjectiveTipText(const sim::CKa7SimData& s);
// Tool tip of the ZLK radios.
std::string ZlkTipText(const sim::CKa7SimData& s);

class CSimMainActions {
 public:
  CSimMainActions(sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main) : s_(store), main_(main) {}

  // Sets the change event and posts the status message to the window, if any.
  void SignalAndPost();

  void SelectNosepiece(int itemData);
  // Steps from the list's current item data; nothing when the direction is disabled.
  void StepNosepiece(int currentItem, int delta);
  void SelectTurret(int turret, int itemData);
  void OnSlider(SliderId id, int v, int tirfModule = 0);
  void OnEditDone(EditId id, int value);
  // Sets the state (1 open, 2 closed) of the shutter that has the role.
  void SetShutter(ShutterRole role, bool open);
  void SetLightPath(int itemData);
  // A plain live field := value, then signal-and-post.
  void SetLiveField(int offset, int32_t value);
  void SetAccessoryPair(int off1, int v1, int off2, int v2);
  void XyReset();
  void ZReset();
  void SetEscape(bool on);
  void PwssOn();
  void SetStopSwitch(bool on);
  void RecallModePreset(int index);  // 0..7

  bool IsLedLamp() const { return s_.Live(sim::lv::acc::Dia_LED) != 0; }

 private:
  sim::CKa7SimData& s_;
  sim::CKa7SimCmdEvent& main_;
};

}  // namespace ka7::simwin
