/*
 * Carries out on the simulated body what the window's controls ask for, and derives the states and
 * texts that the window shows. Many actions write live fields in the store and end in
 * SignalAndPost, which leads to a status refresh. Moves of the nosepiece and turrets to a numbered
 * position, the PWSS switch-on and the mode presets go through the command object instead. The
 * free functions at the top work from plain values or a const store and change nothing.
 */
#include "SimMainActions.h"

#include <cstdio>
#include <cstdlib>

#include "SimEditField.h"

namespace ka7::simwin {

using namespace sim::lv;
namespace img = sim::img;

// Live offsets of the Dia LED voltage presets of positions 1..6 (image fields).
static constexpr int kObjectDiaLedVol1 = 3004;
// The XY-coaxial offsets of positions 1..6 (image fields).
static constexpr int kXyCoaxialX = 2816, kXyCoaxialY = 2840;

// Without wrap the target is held within 1 to 6. With wrap, minus from 1 gives 6 and plus from 6
// gives 1. Direction 2 with wrap also bars position 5: minus from 6 stays at 6 and plus from 4
// stays at 4, so 4 and 6 are joined only the long way round through 1.
int NosepieceStepTarget(int c, int delta, int dir, int limitSwitch) {
  const bool wrap = limitSwitch == 0 && dir != 1;
  int t = c + delta;
  if (delta < 0) {
    if (wrap) {
      if (t < 1) t = 6;
      if (dir == 2 && t == 5) t = 6;
    }
    if (t < 1) t = 1;
  } else {
    if (wrap) {
      if (t > 6) t = 1;
      if (dir == 2 && t == 5) t = 4;
    }
    if (t > 6) t = 6;
  }
  return t;
}

// acc1 and acc2 hold the roles of the two shutters, st1 and st2 their states. The first shutter
// with the role decides: with acc1 = 2 and acc2 = 1, the Epi pair shows st2. If only the second
// shutter is fitted and it is Aux, the Epi and Dia pairs show closed.
int ShutterPairState(int acc1, int acc2, int st1, int st2, ShutterRole role) {
  const int r = static_cast<int>(role);
  if (acc1 > 3) return -1;
  auto shown = [](int v) { return v == 1 ? 1 : v == 2 ? 2 : 0; };
  if (acc1 == r) return shown(st1);
  if (acc2 == r) return shown(st2);
  if (acc1 == 0 && acc2 == 3 && (role == ShutterRole::Epi || role == ShutterRole::Dia)) return 2;
  return 0;
}

bool ShutterGroupEnabled(int acc1, int acc2, ShutterRole role) {
  // A first shutter with a role above 3 enables all three groups, while ShutterPairState leaves
  // their buttons as they are.
  if (acc1 > 3) return true;
  const int r = static_cast<int>(role);
  return acc1 == r || acc2 == r;
}

std::string ObjectiveItemText(int index, const std::string& record, bool collar) {
  char buf[200];
  if (index == 0) return "0:---------";
  // With a collar, item 5 stays in the list as a blank, so that item number and position still
  // agree; SelectNosepiece turns it into 4.
  if (collar && index == 5) {
    std::snprintf(buf, sizeof buf, "%d:---------", index);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%d:%s", index, record.c_str());
  return buf;
}

std::string ObjectiveTipText(const sim::CKa7SimData& s) {
  const int p = s.Live(st::NosepieceTarget);
  // The tip follows the target, not the position reached, so during a turn it already describes
  // the coming objective.
  if (p <= 0 || p > 10) return "";
  const std::string r1 = s.ImgText(img::ObjectiveNames + img::NameSlot * (p - 1), img::NameSlot);
  const std::string r2 = s.ImgText(img::ObjectiveNames2 + img::NameSlot * (p - 1), img::NameSlot);
  auto f1 = [&r1](int n) { return ExtractField(r1, n); };
  auto f2 = [&r2](int n) { return ExtractField(r2, n); };
  std::string out;
  char b[512];
  std::snprintf(b, sizeof b, "      OrderNumber:%s\n    Magnification:%s\nNumericalAperture:%s\n", f1(0).c_str(),
                f1(1).c_str(), f1(2).c_str());
  out += b;
  // Anything but "2", an empty field included, is shown as 1 (Disable).
  out += f1(3) == "2" ? "       ZLKEnabled:2 (Enable)\n" : "       ZLKEnabled:1 (Disable)\n";
  std::snprintf(b, sizeof b,
                "   ObjectiveModel:%s\n  WorkingDistance:%s\n            Usage:%s\n    ObjectiveType:%s\n\n",
                f1(4).c_str(), f1(5).c_str(), f1(6).c_str(), f1(7).c_str());
  out += b;
  const std::string collar = f2(0);
  std::snprintf(b, sizeof b, " CorrectionCollar:%s ", collar.c_str());
  out += b;
  if (collar == "0" || collar.empty()) out += "(None)\n";
  else if (collar == "1") out += "(Munal)\n";
  else if (collar == "2") out += "(Auto)\n";
  std::snprintf(b, sizeof b, "  ObservationMask:%s (", f2(1).c_str());
  out += b;
  const int mask = static_cast<int>(std::strtol(f2(1).c_str(), nullptr, 10));
  const char* bits[9] = {" BF", " FL", " PH", " DIC", " Vrex", " IMSI", " TIRF", " EXPH", " DF"};
  // Bit i picks bits[i]: a mask of 5 lists BF and PH. An empty field gives 0 and lists nothing.
  for (int i = 0; i < 9; ++i)
    if (mask & (1 << i)) out += bits[i];
  out += " )\n";
  std::snprintf(b, sizeof b,
                "        PH_Module:%s\n      ExPH_Module:%s\n       DIC_Module:%s\n       DIC_Slider:%s\n"
                "     DIC_ModuleHR:%s\n     DIC_SliderHR:%s\n        DF_Module:%s\n      Vrex_Module:%s\n",
                f2(2).c_str(), f2(3).c_str(), f2(4).c_str(), f2(5).c_str(), f2(6).c_str(), f2(7).c_str(),
                f2(8).c_str(), f2(9).c_str());
  out += b;
  // These tables are indexed by positions 1 to 6; a target of 7 to 10 reads the entry of position
  // 1.
  const int idx = p <= 6 ? p - 1 : 0;
  std::snprintf(b, sizeof b, "\n---------------\nEscape    :%d\nLED Vol   :%d\n\n",
                s.Img(img::ZStage_EscapeSetting + 4 * idx), s.Img(kObjectDiaLedVol1 + 4 * idx));
  out += b;
  if (s.Img(img::XYCoaxial_Revolver1_Enabled + 4 * idx) != 0) {
    std::snprintf(b, sizeof b, "XYCoaxial :Enable --> [%d,%d]\n", s.Img(kXyCoaxialX + 4 * idx),
                  s.Img(kXyCoaxialY + 4 * idx));
    out += b;
  } else {
    out += "XYCoaxial : Disable\n";
  }
  return out;
}

std::string ZlkTipText(const sim::CKa7SimData& s) {
  char b[512];
  std::snprintf(b, sizeof b,
                " ZLK_Run          :%d\n ZLK_JP           :%d\n ZLK_FB_OL        :%d\n ZLK_FB_Z         :%d\n"
                " ZLK_Disable      :%d\n ZLK_OBJ_ERR      :%d\n ZLK_Status_Focus :%d\n ZLK_Status_Switch:%d\n",
                s.Live(rz::ZLK_Run), s.Live(rz::ZLK_JP), s.Live(rz::ZLK_FB_OL), s.Live(rz::ZLK_FB_Z),
                s.Live(rz::ZLK_Disable), s.Live(rz::ZLK_OBJ_ERR), s.Live(rz::ZLK_Status_Focus),
                s.Live(rz::ZLK_Status_Switch));
  return b;
}

void CSimMainActions::SignalAndPost() {
  s_.ChangeEvent.Set();
  // The pointer is loaded once, so that the test and the call use the same window even if the
  // handle changes in between.
  if (sim::ISimWindowSink* w = s_.WindowHandle.load()) {
    const uint32_t m = s_.StatusChangedMsg.load();
    if (m != 0) w->PostMessage(m);
  }
}

void CSimMainActions::SelectNosepiece(int n) {
  if (s_.Live(acc::Correction_Collar) != 0 && n == 5) n = 4;
  // Nothing turns when the direction is disabled, but the post still goes out: the refresh sets
  // the list back from the user's choice to the real position.
  if (s_.Img(img::NosepieceDirEnable) == 0) return SignalAndPost();
  if (n != 0) {
    main_.MoveUnit(kUnitNosepiece, n);
    return;
  }
  s_.RotateNosepiece(0);
  SignalAndPost();
}

void CSimMainActions::StepNosepiece(int c, int delta) {
  // No post is needed here, unlike in SelectNosepiece, as the step buttons leave the list
  // selection alone.
  if (s_.Img(img::NosepieceDirEnable) == 0) return;
  main_.MoveUnit(kUnitNosepiece, NosepieceStepTarget(c, delta, s_.Img(img::NosepieceDir),
                                                     s_.Img(img::NosepieceLimitSwitch)));
}

void CSimMainActions::SelectTurret(int turret, int n) {
  if (n != 0) {
    main_.MoveUnit(turret == 1 ? kUnitTurret1 : kUnitTurret2, n);
    return;
  }
  s_.SetLive(turret == 1 ? st::Turret1_Pos : st::Turret2_Pos, 0);
  SignalAndPost();
}

void CSimMainActions::OnSlider(SliderId id, int v, int module) {
  switch (id) {
    case SliderId::X:
      // One slider step is 100 position units: 5700 on the slider is 570000 in the store.
      s_.SetLive(st::XStage_Pos, v * 100);
      break;
    case SliderId::Y:
      s_.SetLive(st::YStage_Pos, v * 100);
      break;
    case SliderId::Z: {
      // While the stage is escaped the slider has no effect on it.
      if (s_.Live(st::ZStage_Escape) != 0) return;
      // The moving flag is signalled before the position changes, so that those who watch the
      // store can see the move under way. Moving Z by the slider also switches the ZLK off.
      s_.SetLive(st::Moving_ZStage, 1);
      s_.SetLive(rz::ZLK_Status_Switch, 0);
      SignalAndPost();
      // A jump of more than 50000 units, that is 500 slider steps, holds the moving flag up for a
      // while. The 64-bit arithmetic keeps the difference from overflowing.
      if (std::abs(int64_t{v} * 100 - s_.Live(st::ZStage_Pos)) > 50000) s_.Sleep(50);
      s_.SetLive(st::ZStage_Pos, v * 100);
      s_.SetLive(st::ZStage_Target, v * 100);
      s_.SetLive(st::Moving_ZStage, 0);
      break;
    }
    case SliderId::Dia:
      if (IsLedLamp()) {
        s_.SetLive(st::Dia_LED_Pos, v);
        // Only the preset of the position the nosepiece is turning to.
        const int p = s_.Live(st::NosepieceTarget);
        if (p >= 1 && p <= 6) s_.SetImg(kObjectDiaLedVol1 + 4 * (p - 1), v);
      } else {
        s_.SetLive(st::Dia_Halogen_Pos, v);
      }
      break;
    case SliderId::ZlkOffset:
      s_.SetLive(rz::ZLK_Offset, v * 10);
      break;
    case SliderId::Collar:
      s_.SetLive(st::Correction_Collar_Pos, v);
      break;
    case SliderId::TirfX:
    case SliderId::TirfY: {
      const bool x = id == SliderId::TirfX;
      // The module is held within 0 to 2, as it becomes an offset into the three TIRF entries, 8
      // bytes apart.
      const int m = module < 0 ? 0 : module > 2 ? 2 : module;
      s_.SetLive((x ? au::TIRF1X : au::TIRF1Y) + 8 * m, v);
      // Modules that are not fitted are put back to 0, the one just written included.
      for (int k = 0; k < 3; ++k)
        if (s_.Live(acc::TIRF1 + 4 * k) == 0) s_.SetLive((x ? au::TIRF1X : au::TIRF1Y) + 8 * k, 0);
      break;
    }
  }
  SignalAndPost();
}

// The values are written as typed, without the slider's factors: X 570000 here equals slider 5700,
// and ZLK offset 40000 equals slider 4000.
void CSimMainActions::OnEditDone(EditId id, int v) {
  switch (id) {
    case EditId::X:
      s_.SetLive(st::XStage_Pos, v);
      break;
    case EditId::Y:
      s_.SetLive(st::YStage_Pos, v);
      break;
    case EditId::Z:
      s_.SetLive(st::ZStage_Pos, v);
      break;
    case EditId::Dia:
      s_.SetLive(IsLedLamp() ? st::Dia_LED_Pos : st::Dia_Halogen_Pos, v);
      break;
    case EditId::ZlkOffset:
      s_.SetLive(rz::ZLK_Offset, v);
      break;
    case EditId::Collar:
      s_.SetLive(st::Correction_Collar_Pos, v);
      break;
  }
  SignalAndPost();
}

void CSimMainActions::SetShutter(ShutterRole role, bool open) {
  const int r = static_cast<int>(role);
  if (s_.Live(acc::Shutter1) == r)
    s_.SetLive(st::Shutter1, open ? 1 : 2);
  else if (s_.Live(acc::Shutter2) == r)
    s_.SetLive(st::Shutter2, open ? 1 : 2);
  SignalAndPost();
}

void CSimMainActions::SetLightPath(int n) {
  s_.SetLive(st::LightPath_Pos, n);
  // On body E, a light path of 2 or more also takes the Bertrand lens out.
  if (s_.ControllerType == sim::kBodyE && n >= 2) s_.SetLive(st::BertrandLens, 0);
  SignalAndPost();
}

void CSimMainActions::SetLiveField(int off, int32_t v) {
  s_.SetLive(off, v);
  SignalAndPost();
}

void CSimMainActions::SetAccessoryPair(int off1, int v1, int off2, int v2) {
  // A field of 0 means not fitted and stays 0, so swapping top and bottom never adds a unit: with
  // only Turret1 fitted, ON sets it to 1 and leaves Turret2 at 0.
  if (s_.Live(off1) != 0) s_.SetLive(off1, v1);
  if (s_.Live(off2) != 0) s_.SetLive(off2, v2);
  SignalAndPost();
}

void CSimMainActions::XyReset() {
  // The Disp fields keep the position at the reset; the window shows position minus Disp, which is
  // 0 right afterwards.
  s_.SetLive(st::XStage_Disp, s_.Live(st::XStage_Pos));
  s_.SetLive(st::YStage_Disp, s_.Live(st::YStage_Pos));
  SignalAndPost();
}

void CSimMainActions::ZReset() {
  s_.SetLive(st::ZStage_Disp, s_.Live(st::ZStage_Pos));
  SignalAndPost();
}

void CSimMainActions::SetEscape(bool on) {
  s_.EscapeZ(on);
  SignalAndPost();
}

void CSimMainActions::PwssOn() { main_.RunCommand(0x23D0, 1, 0); }

void CSimMainActions::SetStopSwitch(bool on) {
  // Releasing the stop clears both PWS switches and signals that first; the stop field follows
  // with a signal of its own.
  if (!on) {
    s_.SetLive(st::PWSS_Switch, 0);
    s_.SetLive(st::PWSA_Switch, 0);
    SignalAndPost();
  }
  s_.SetLive(st::StopSwitch, on ? 1 : 0);
  SignalAndPost();
}

// Preset 0 runs command 0x4001 and preset 7 runs 0x4008.
void CSimMainActions::RecallModePreset(int i) { main_.RunCommand(0x4001 + i, 0, 0); }

}  // namespace ka7::simwin
