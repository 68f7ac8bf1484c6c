// The four status pages of the simulated body: building them from the live
// state (clamping what is out of range), handing them out one at a time, and
// reading a recorded page back into the state.
#include <cstddef>
#include <cstring>

#include "LastError.h"
#include "SimData.h"

namespace ka7::sim {
namespace {

using namespace lv;

void Put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void Put32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u >> 24);
  p[1] = static_cast<uint8_t>(u >> 16);
  p[2] = static_cast<uint8_t>(u >> 8);
  p[3] = static_cast<uint8_t>(u);
}

int32_t Get16(const uint8_t* p) { return p[0] << 8 | p[1]; }
int32_t Get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

int AtMost(int32_t v, int32_t n) { return v > n ? n : v; }

}  // namespace

// Clamps a live field in place (values above n become n) and returns it.
int CKa7SimData::Clamp(int off, int n) {
  int32_t v = Live(off);
  if (v > n) {
    v = n;
    SetLive(off, v);
  }
  return v;
}

void CKa7SimData::NormalizeZlkStatus() {
  const int n = Live(st::Nosepiece_Pos);
  bool objectiveError = false;
  if (n < 1) {
    SetLive(rz::ZLK_JP, 0);
    objectiveError = true;
  } else {
    const int u = n <= 10 ? Img(img::ObjectiveExtraValue + 4 * (n - 1)) : 0;
    if (u == 0) {
      SetLive(rz::ZLK_ERR, 1);
      objectiveError = true;
    } else {
      SetLive(rz::ZLK_OBJ_ERR, 0);
      if (u == 1) {
        for (int off : {rz::ZLK_Run, rz::ZLK_Disable, rz::ZLK_Status_Focus, rz::ZLK_Status_Switch}) SetLive(off, 0);
        SetLive(rz::ZLK_ERR, 1);
      } else if (u >= 2) {
        SetLive(rz::ZLK_ERR, 0);
      }
    }
  }
  if (Live(rz::ZLK_Status_DM) == 1) {
    for (int off : {rz::ZLK_Status_Switch, rz::ZLK_JP, rz::Moving_ZLK, rz::ZLK_Disable}) SetLive(off, 0);
  } else if (Live(rz::ZLK_Status_Switch) == 0) {
    SetLive(rz::ZLK_Disable, 0);
  } else {
    const int z = Live(st::ZStage_Pos);
    if (z < 50001 || z > 599999) SetLive(rz::ZLK_Disable, 1);
  }
  if (Live(rz::ZLK_JP) != 0 || Live(rz::ZLK_Disable) != 0) {
    SetLive(rz::ZLK_Run, 0);
    SetLive(rz::Moving_ZLK, 0);
  }
  if (objectiveError || Live(rz::ZLK_ERR) != 0) {
    for (int off :
         {rz::ZLK_Run, rz::ZLK_JP, rz::ZLK_Disable, rz::ZLK_Status_Focus, rz::ZLK_Status_Switch, rz::Moving_ZLK})
      SetLive(off, 0);
    SetLive(rz::ZLK_OBJ_ERR, 1);
  } else {
    for (int off : {rz::ZLK_Run, rz::ZLK_JP})
      if (Live(off) > 0) SetLive(off, 1);
  }
  for (int off : {rz::ZLK_FB_OL, rz::ZLK_FB_Z, rz::ZLK_Disable, rz::ZLK_Status_Focus, rz::ZLK_Status_Switch,
                  rz::ZLK_Status_LED, rz::ZLK_Status_DM, rz::ZLK_LED_Over, rz::ZLK_LED_Under})
    if (Live(off) > 0) SetLive(off, 1);
}

void CKa7SimData::BuildStatusPages(uint8_t pages[256]) {
  ComposeStatusPages(pages);
  Sleep(kPageBuildPauseMs);
}

void CKa7SimData::ComposeStatusPages(uint8_t pages[256]) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock);
  std::memset(pages, 0, 256);
  const bool aBody = ControllerType == 13;
  uint8_t* p1 = pages;
  uint8_t* p2 = pages + 64;
  uint8_t* p3 = pages + 128;
  uint8_t* p4 = pages + 192;
  p1[0] = p2[0] = aBody ? 0x41 : 0x40;
  p1[1] = 0x10;
  p2[1] = 0x20;

  // Stage limits and soft-limit flags.
  SetLive(st::ZStage_Limit, 0);
  SetLive(st::XStage_Limit, 0);
  SetLive(st::YStage_Limit, 0);
  if (Live(st::ZStage_Escape) != 0) {
    SetLive(st::ZStage_Target, Img(img::ZEscapeParkPos));
    SetLive(st::ZStage_Pos, Img(img::ZEscapeParkPos));
  }
  struct Axis {
    int pos, limit, upper, lower, enable;
    int32_t defUpper, defLower;
    bool reversed;
  };
  const Axis axes[] = {
      {st::ZStage_Pos, st::ZStage_Limit, img::ZStage_UpperLimit, img::ZStage_LowerLimit, img::ZStage_EnableLimit,
       1000000, 0, false},
      {st::XStage_Pos, st::XStage_Limit, img::XStage_UpperLimit, img::XStage_LowerLimit, img::XStage_EnableLimit,
       570000, -570000, true},
      {st::YStage_Pos, st::YStage_Limit, img::YStage_UpperLimit, img::YStage_LowerLimit, img::YStage_EnableLimit,
       375000, -375000, false},
  };
  for (const Axis& a : axes) {
    const bool on = Img(a.enable) == 1;
    const int32_t upper = on ? Img(a.upper) : a.defUpper;
    const int32_t lower = on ? Img(a.lower) : a.defLower;
    const int32_t pos = Live(a.pos);
    if (pos <= lower) SetLive(a.limit, a.reversed ? 2 : 1);
    if (pos >= upper) SetLive(a.limit, a.reversed ? 1 : 2);
    if (pos < lower - 100) SetLive(a.pos, lower - 100);
    if (pos > upper + 100) SetLive(a.pos, upper + 100);
  }

  // Units that cannot share a place.
  for (const auto& [first, second] :
       {std::pair{acc::MOSA_MainBranch1, acc::MOSA_MainBranch2}, std::pair{acc::Turret1, acc::Turret2}}) {
    const int v = Live(first);
    if (Live(second) == v && (v == 1 || v == 2)) SetLive(second, 3 - v);
  }

  // Page 1: mounted units and change marks.
  const int nose = Live(acc::Nosepiece) & 3;
  p1[4] = static_cast<uint8_t>(nose == 3 ? 2 : nose);
  const struct {
    int byte, off, clamp;
  } page1[] = {
      {5, acc::Condenser, 2},
      {6, acc::DicPolarizer, 1},
      {7, acc::Turret1, 2},
      {8, acc::Turret1_Motorized, 1},
      {9, acc::Turret1_Shutter, 1},
      {10, acc::Turret2, 2},
      {11, acc::Turret2_Motorized, 1},
      {12, acc::Turret2_Shutter, 1},
      {13, acc::FilterwheelBarrier1, 1},
      {14, acc::FilterwheelBarrier2, 1},
      {15, acc::LightPath, 1},
      {16, acc::ZStage, 1},
      {18, acc::YStage, 1},
      {19, acc::Shutter1, 3},
      {20, acc::Shutter2, 3},
      {21, acc::Dia_LED, 3},
      {22, acc::Dia_Halogen, 1},
      {23, acc::Eyepiece_TubeBase, 3},
      {25, acc::ZLK, 1},
      {26, acc::MOSA_MainBranch1, 2},
      {27, acc::MOSA_MainBranch1_Motorized, 1},
      {28, acc::MOSA_MainBranch2, 2},
      {29, acc::MOSA_MainBranch2_Motorized, 1},
      {30, acc::MOSA_SubBranch1, 2},
      {31, acc::OPT_Zoom, 1},
      {32, acc::Analyzer_Slot, 1},
      {33, acc::Epi_LED, 1},
      {34, acc::Fervolux, 1},
      {35, acc::Extension_Box, 1},
      {36, acc::JOY, 1},
      {37, acc::PWSUnit, 1},
      {38, acc::BottomUnit, 1},
      {39, acc::ZLKOffsetHandle, 2},
      {40, acc::TIRF1, 1},
      {41, acc::TIRF2, 1},
      {42, acc::TIRF3, 1},
      {43, acc::Brisa, 1},
  };
  for (const auto& f : page1) p1[f.byte] = static_cast<uint8_t>(Clamp(f.off, f.clamp));
  p1[17] = static_cast<uint8_t>((Clamp(acc::XStage, 1) & 1) | (Clamp(acc::Encoder, 1) & 1) << 1);
  p1[24] =
      static_cast<uint8_t>((Clamp(acc::Correction_Collar, 1) & 1) | (Clamp(acc::Correction_CollarType, 1) & 1) << 4);
  for (int g = 0; g < 7; ++g) {
    p1[48 + g] = static_cast<uint8_t>(Live(ChangeMaskA + 4 * g));
    p1[55 + g] = static_cast<uint8_t>(Live(ChangeMaskB + 4 * g));
  }
  Put16(p1 + 62, Live(UpdateCounter));

  // Page 2: positions.
  auto bits = [this](int off, int clamp, int mask, int shift) {
    return static_cast<uint8_t>((Clamp(off, clamp) & mask) << shift);
  };
  p2[3] = bits(st::Nosepiece_Pos, 6, 15, 0) | bits(st::nDicPrism, 1, 1, 4);
  p2[4] = bits(st::Condenser_Pos, 7, 15, 0) | bits(st::DicPolarizer, 1, 1, 4);
  p2[5] = bits(st::Turret1_Pos, 6, 15, 0) | bits(st::Turret1_Shutter, 1, 1, 4);
  p2[6] = bits(st::Turret2_Pos, 6, 15, 0) | bits(st::Turret2_Shutter, 1, 1, 4);
  p2[7] = bits(st::FilterwheelBarrier1_Pos, 7, 15, 0) | bits(st::FilterwheelBarrier2_Pos, 7, 15, 4);
  p2[8] = bits(st::LightPath_Pos, 4, 15, 0) | bits(st::BottomUnit, 2, 15, 4);
  p2[9] = bits(st::Shutter1, 2, 15, 0) | bits(st::Shutter2, 2, 15, 4);
  // The Z drive's last approach: first 10 short of the target, then the target.
  if (Live(st::ZStage_Pos) != Live(st::ZStage_Target)) SetLive(st::ZStage_Pos, Live(st::ZStage_Target) - 10);
  Put32(p2 + 10, Live(st::ZStage_Pos));
  Put32(p2 + 14, Live(st::ZStage_Disp));
  Put32(p2 + 18, Live(st::XStage_Pos));
  Put32(p2 + 22, Live(st::XStage_Disp));
  Put32(p2 + 26, Live(st::YStage_Pos));
  Put32(p2 + 30, Live(st::YStage_Disp));
  if (Live(st::ZStage_Pos) != Live(st::ZStage_Target)) {
    SetLive(st::ZStage_Pos, Live(st::ZStage_Target));
    PageRequestEvent[1].Set();
  }
  Put16(p2 + 34, Live(st::Dia_LED_Pos));
  p2[36] = static_cast<uint8_t>(Clamp(st::Dia_LED_Switch, 1));
  p2[37] = static_cast<uint8_t>(Clamp(st::Dia_Halogen_Switch, 1));
  Put16(p2 + 38, Live(st::Dia_Halogen_Pos));
  p2[40] = bits(st::Eyepiece_TubeBase_Port, 1, 15, 0) | bits(st::Eyepiece_TubeBase, 4, 15, 4);
  p2[41] =
      bits(st::MOSA_MainBranch1, 2, 3, 0) | bits(st::MOSA_MainBranch2, 2, 3, 2) | bits(st::MOSA_SubBranch, 2, 3, 4);
  Put16(p2 + 42, Live(st::Correction_Collar_Pos));
  p2[44] = bits(st::OPT_Zoom, 2, 3, 0) | bits(st::Analyzer_Slot, 1, 1, 2) | bits(st::BertrandLens, 1, 1, 4) |
           bits(st::Camera, 1, 1, 6);
  {
    const int unit = Clamp(st::Epi_LED_Unit, 4);
    const int u = unit <= 0 ? 1 : unit;
    const int posOff = st::Epi_LED1_Pos + 8 * (u - 1), switchOff = st::Epi_LED1_Switch + 8 * (u - 1);
    if (Live(posOff) == 0) SetLive(switchOff, 0);
    p2[45] = static_cast<uint8_t>((unit & 15) | (AtMost(Live(posOff), 6) & 7) << 4 | (Clamp(switchOff, 1) & 1) << 7);
  }
  p2[46] = bits(st::Fervolux_Switch, 1, 1, 0) | bits(st::Fervolux_Shutter, 1, 1, 1) | bits(st::Fervolux_Pos, 6, 7, 4);
  p2[48] = bits(st::Page2Flag0, 1, 1, 0) | bits(st::Page2Flag1, 1, 1, 1) | bits(st::Page2Flag2, 1, 1, 2) |
           bits(st::XYKnobSpeed, 1, 1, 4);
  // The rotation mode takes bits 6-7 from main firmware 2.20 on; before that
  // the body reports only whether the nosepiece may turn, in bit 7.
  const int32_t rotation = Img(img::NosepieceDirEnable);
  const uint8_t rotationBits = MainFirmwareNumber() >= 220
                                   ? static_cast<uint8_t>((AtMost(rotation, 2) & 3) << 6)
                                   : static_cast<uint8_t>((rotation == 0 || rotation == 2 ? 0 : 1) << 7);
  p2[49] = bits(st::Nosepiece_Rotation, 2, 3, 0) | bits(st::Nosepiece_ToggleMode, 2, 3, 4) | rotationBits;
  p2[50] = bits(st::ZStage_Limit, 2, 3, 0) | bits(st::ZStage_Escape, 1, 1, 4) | bits(st::ZStage_Reset, 1, 1, 5) |
           bits(st::ZStage_FBMode, 1, 1, 6);
  p2[51] = bits(st::XStage_Limit, 2, 3, 0) | bits(st::YStage_Limit, 2, 3, 4) | bits(st::XYStage_Escape, 1, 1, 6) |
           bits(st::XYStage_Reset, 1, 1, 7);
  p2[52] = static_cast<uint8_t>(Clamp(st::Correction_Collar_Limit, 2));
  for (int i = 0; i < 8; ++i) p2[58] |= bits(st::kMovingFirst + 4 * i, 1, 1, i);
  for (int i = 0; i < 7; ++i) p2[59] |= bits(st::kMovingFirst + 32 + 4 * i, 1, 1, i);
  p2[60] = static_cast<uint8_t>((Live(st::PWSS_Switch) != 0 ? 1 : 0) | (Clamp(st::PWSA_Switch, 1) & 1) << 1);

  // Page 3: focus holding and I/O lines (not on the A body).
  if (aBody) {
    NormalizeZlkStatus();
    p2[47] = static_cast<uint8_t>(Live(rz::MainSwitch) & 1);
    SetLive(rz::MainSwitch, 0);
    return;
  }
  p3[0] = 0x40;
  p3[1] = 0x30;
  const int32_t nosepiece = Live(acc::Nosepiece);
  p3[4] = (nosepiece & 0x11) == 0x11 ? 0x11 : 0;
  Put16(p3 + 5, nosepiece);
  p3[7] = bits(rz::ZLK_Offset_Limit, 2, 3, 0) | bits(rz::ZLK_Dish, 1, 1, 4) | bits(rz::ZLK_Type, 1, 1, 5);
  Put32(p3 + 8, Live(rz::ZLK_Offset));
  NormalizeZlkStatus();
  const int statusBits[][2] = {
      {rz::ZLK_Run, 0},         {rz::ZLK_JP, 1},         {rz::ZLK_FB_OL, 2},        {rz::ZLK_FB_Z, 3},
      {rz::ZLK_Disable, 4},     {rz::ZLK_OBJ_ERR, 5},    {rz::ZLK_Status_Focus, 8}, {rz::ZLK_Status_Switch, 9},
      {rz::ZLK_Status_LED, 10}, {rz::ZLK_Status_DM, 11}, {rz::ZLK_LED_Over, 12},    {rz::ZLK_LED_Under, 13},
      {rz::ZLK_ERR, 15}};
  int32_t word = 0;
  for (const auto& b : statusBits) word |= (Live(b[0]) & 1) << b[1];
  Put16(p3 + 12, word);
  p3[14] = bits(rz::Moving_ZLK, 1, 1, 0) | bits(rz::Moving_ZLK_Offset, 1, 1, 1) | bits(rz::Moving_ZLK_DM, 1, 1, 2);
  p3[15] = static_cast<uint8_t>(Clamp(rz::ZLK_ERR_INFO, 255));
  p3[18] = static_cast<uint8_t>(Clamp(rz::Control_Box, 255));
  p3[19] = static_cast<uint8_t>(Live(rz::Extension_Box));
  p3[20] = static_cast<uint8_t>(Live(rz::Extension_Box) >> 8);
  if (Img(img::Ka7Busy) > 255) SetImg(img::Ka7Busy, 255);
  p3[21] = static_cast<uint8_t>(Img(img::Ka7Busy));
  p3[23] = static_cast<uint8_t>(Clamp(rz::Control_BoxSignal, 255));
  p3[24] = static_cast<uint8_t>(Live(rz::Extension_BoxSignal));
  p3[25] = static_cast<uint8_t>(Live(rz::Extension_BoxSignal) >> 8);
  p3[26] = static_cast<uint8_t>(Clamp(rz::RecipeAuxFlag, 1));
  p3[28] = bits(rz::Recipe_RunMode, 8, 15, 0) | bits(rz::Recipe_RunStatus, 1, 1, 4);
  p3[29] = static_cast<uint8_t>(AtMost(Live(rz::MainSwitch), 255));
  SetLive(rz::MainSwitch, 0);
  p3[30] = bits(rz::ObservationRevolver_Enable, 1, 1, 0) | bits(rz::ObservationAuto_Enable, 1, 1, 1);
  p3[31] = static_cast<uint8_t>(Clamp(rz::ObservationTurretShutter_Enable, 1));
  p3[32] = static_cast<uint8_t>(Clamp(rz::Recipe_Status, 2));
  p3[33] = bits(rz::Recipe_NextSheetNo, 7, 7, 0) | bits(rz::Recipe_Error, 1, 1, 7);
  p3[34] = static_cast<uint8_t>(Clamp(rz::Recipe_LoopCount, 255));
  p3[35] = bits(st::StartSwitch, 1, 1, 0) | bits(st::StopSwitch, 1, 1, 4);
  const uint8_t constants[] = {0x10, 0x00, 0x10, 0x00, 0x10, 0x00};
  std::memcpy(p3 + 42, constants, sizeof constants);
  for (int g = 0; g < 3; ++g) {
    p3[48 + g] = static_cast<uint8_t>(Clamp(rz::Gr2ChangeMaskA + 4 * g, 255));
    p3[56 + g] = static_cast<uint8_t>(Clamp(rz::Gr2ChangeMaskB + 4 * g, 255));
  }
  p3[51] = static_cast<uint8_t>(Live(rz::FPGA_HNK_Version));
  Put16(p3 + 52, Live(rz::FPGA_CTL1_Version));

  // Page 4: add-on units and the first LED illuminator unit.
  p4[0] = 0x40;
  p4[1] = 0x40;
  for (int i = 0; i < 6; ++i) Put16(p4 + 3 + 2 * i, Live(au::TIRF1X + 4 * i));
  simsetup::BrisaUnitRecord led[3];
  if (Live(acc::Brisa) != 0 && Brisa.GetUnit(0, &led[0])) {
    const simsetup::BrisaUnitRecord& r = led[0];
    p4[18] = static_cast<uint8_t>((r.remoconConnect == 1 ? 1 : 0) | (r.micConnect == 1 ? 2 : 0));
    p4[19] = static_cast<uint8_t>((r.remoconDisplay == 1 ? 1 : 0) | (r.buzzer == 1 ? 2 : 0) |
                                  (r.triggerEnable == 1 ? 4 : 0));
    p4[20] = static_cast<uint8_t>(AtMost(r.syncMode, 2));
    p4[23] = static_cast<uint8_t>((r.channelSwitch[0] == 1 ? 1 : 0) | (r.channelSwitch[1] == 1 ? 0x10 : 0));
    p4[24] = static_cast<uint8_t>((r.channelSwitch[2] == 1 ? 1 : 0) | (r.channelSwitch[3] == 1 ? 0x10 : 0));
    for (int c = 0; c < 4; ++c) p4[25 + c] = static_cast<uint8_t>(AtMost(r.channelIntensity[c], 100));
    for (int n = 0; n < 3; ++n) {
      if (n > 0 && !Brisa.GetUnit(n, &led[n])) continue;
      // Packed records put the field off its alignment: copied out, never bound by reference.
      int32_t refs[4];
      std::memcpy(refs, reinterpret_cast<const uint8_t*>(&led[n]) + offsetof(simsetup::BrisaUnitRecord, multiRef),
                  sizeof refs);
      if (refs[0] >= 0 || refs[1] >= 0 || refs[2] >= 0 || refs[3] >= 0) p4[29] |= static_cast<uint8_t>(1 << n);
    }
  }
  for (int i = 0; i < 6; ++i) p4[58] |= bits(au::Moving_TIRF1X + 4 * i, 1, 1, i);
}

void CKa7SimData::GetLastPages(uint8_t out[256]) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock);
  std::memcpy(out, lastPages_, 256);
}

void CKa7SimData::PrimeLastPages() {
  {
    std::lock_guard<std::recursive_mutex> lock(StoreLock);
    ComposeStatusPages(lastPages_);
  }
  Sleep(kPageBuildPauseMs);
}

int CKa7SimData::WaitStatusPage(uint8_t page[64]) {
  for (;;) {
    platform::SetLastError(0);
    const platform::Waitable waits[] = {StopEvent,           PageRequestEvent[0], PageRequestEvent[1],
                                        PageRequestEvent[2], PageRequestEvent[3], ChangeEvent};
    const int which = platform::WaitForAny(waits, 6, 1000500);
    if (which == 0 || which == platform::kWaitFailed || IsAvailable == 0) return -1;
    // Every build (and an X settle) costs the body its pause; taken once the
    // store is free again, so that commands meanwhile are not held back.
    int pauses = 1;
    uint8_t pages[256];
    ComposeStatusPages(pages);
    const int r = which > 0 ? which - 1 : 99;
    const bool aBody = ControllerType == 13;
    std::unique_lock<std::recursive_mutex> lock(StoreLock);
    const size_t compared = aBody ? 128 : 256;
    const bool request = aBody ? (r == 0 || r == 1) : (r >= 0 && r <= 3);
    int out = -1;
    if (!request && std::memcmp(pages, lastPages_, compared) == 0) {
      // Nothing changed.
    } else if (r >= 0 && r <= 3) {
      if (r == 0) {
        ComposeStatusPages(pages);
        ++pauses;
      }
      out = r;
    } else {
      for (int n = 0; n < (aBody ? 2 : 4) && out < 0; ++n) {
        if (std::memcmp(pages + 64 * n, lastPages_ + 64 * n, 64) == 0) continue;
        if (n == 0) {
          ComposeStatusPages(pages);
          ++pauses;
        }
        if (n == 1 && XSettlePending.exchange(0) != 0) ++pauses;
        out = n;
      }
    }
    if (out >= 0) {
      std::memcpy(lastPages_ + 64 * out, pages + 64 * out, 64);
      std::memcpy(page, pages + 64 * out, 64);
      // More pages differ: the next call hands out the next one.
      if (std::memcmp(lastPages_, pages, compared) != 0) {
        ChangeEvent.Set();
        PostWindow(StatusChangedMsg);
      }
    }
    lock.unlock();
    Sleep(kPageBuildPauseMs * pauses);
    if (out < 0) continue;
    page[2] = static_cast<uint8_t>((TickMs() / 100) & 0xFF);
    return 0;
  }
}

void CKa7SimData::ApplyStatusPage(const uint8_t page[64]) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock);
  const int kind = page[1] >> 4;
  auto set = [this](int off, int v) { SetLive(off, v); };
  if (kind == 1) {
    set(acc::Nosepiece, (Live(acc::Nosepiece) & ~3) | (page[4] & 3));
    const struct {
      int byte, off, mask;
    } f[] = {
        {5, acc::Condenser, 3},
        {6, acc::DicPolarizer, 1},
        {7, acc::Turret1, 3},
        {8, acc::Turret1_Motorized, 1},
        {9, acc::Turret1_Shutter, 1},
        {10, acc::Turret2, 3},
        {11, acc::Turret2_Motorized, 1},
        {12, acc::Turret2_Shutter, 1},
        {13, acc::FilterwheelBarrier1, 1},
        {14, acc::FilterwheelBarrier2, 1},
        {15, acc::LightPath, 1},
        {16, acc::ZStage, 1},
        {18, acc::YStage, 1},
        {19, acc::Shutter1, 3},
        {20, acc::Shutter2, 3},
        {21, acc::Dia_LED, 3},
        {22, acc::Dia_Halogen, 1},
        {23, acc::Eyepiece_TubeBase, 3},
        {25, acc::ZLK, 1},
        {26, acc::MOSA_MainBranch1, 3},
        {27, acc::MOSA_MainBranch1_Motorized, 1},
        {28, acc::MOSA_MainBranch2, 3},
        {29, acc::MOSA_MainBranch2_Motorized, 1},
        {30, acc::MOSA_SubBranch1, 3},
        {31, acc::OPT_Zoom, 1},
        {32, acc::Analyzer_Slot, 1},
        {33, acc::Epi_LED, 1},
        {34, acc::Fervolux, 1},
        {35, acc::Extension_Box, 1},
        {36, acc::JOY, 1},
        {37, acc::PWSUnit, 1},
        {38, acc::BottomUnit, 1},
        {39, acc::ZLKOffsetHandle, 3},
        {40, acc::TIRF1, 1},
        {41, acc::TIRF2, 1},
        {42, acc::TIRF3, 1},
    };
    for (const auto& x : f) set(x.off, page[x.byte] & x.mask);
    set(acc::XStage, page[17] & 1);
    set(acc::Encoder, page[17] >> 1 & 1);
    set(acc::Correction_Collar, page[24] & 1);
    set(acc::Correction_CollarType, page[24] >> 4 & 1);
    for (int g = 0; g < 7; ++g) {
      set(ChangeMaskA + 4 * g, page[48 + g]);
      set(ChangeMaskB + 4 * g, page[55 + g]);
    }
    set(UpdateCounter, Get16(page + 62));
    PageRequestEvent[0].Set();
    SignalChange(true);
    return;
  }
  if (kind == 2) {
    set(st::Nosepiece_Pos, page[3] & 7);
    set(st::NosepieceTarget, page[3] & 7);
    set(st::nDicPrism, page[3] >> 4 & 1);
    set(st::Condenser_Pos, page[4] & 7);
    set(st::DicPolarizer, page[4] >> 4 & 1);
    set(st::Turret1_Pos, page[5] & 7);
    set(st::Turret1_Shutter, page[5] >> 4 & 1);
    set(st::Turret2_Pos, page[6] & 7);
    set(st::Turret2_Shutter, page[6] >> 4 & 1);
    set(st::FilterwheelBarrier1_Pos, page[7] & 7);
    set(st::FilterwheelBarrier2_Pos, page[7] >> 4 & 7);
    set(st::LightPath_Pos, page[8] & 7);
    set(st::BottomUnit, page[8] >> 4 & 3);
    set(st::Shutter1, page[9] & 3);
    set(st::Shutter2, page[9] >> 4 & 3);
    set(st::ZStage_Pos, Get32(page + 10));
    set(st::ZStage_Target, Get32(page + 10));  // a recorded position is a settled one
    set(st::ZStage_Disp, Get32(page + 14));
    set(st::XStage_Pos, Get32(page + 18));
    set(st::XStage_Disp, Get32(page + 22));
    set(st::YStage_Pos, Get32(page + 26));
    set(st::YStage_Disp, Get32(page + 30));
    set(st::Dia_LED_Pos, Get16(page + 34));
    set(st::Dia_LED_Switch, page[36] & 1);
    set(st::Dia_Halogen_Switch, page[37] & 1);
    set(st::Dia_Halogen_Pos, Get16(page + 38));
    set(st::Eyepiece_TubeBase_Port, page[40] & 1);
    set(st::Eyepiece_TubeBase, page[40] >> 4 & 7);
    set(st::MOSA_MainBranch1, page[41] & 3);
    set(st::MOSA_MainBranch2, page[41] >> 2 & 3);
    set(st::MOSA_SubBranch, page[41] >> 4 & 3);
    set(st::Correction_Collar_Pos, Get16(page + 42));
    set(st::OPT_Zoom, page[44] & 3);
    set(st::Analyzer_Slot, page[44] >> 2 & 1);
    set(st::BertrandLens, page[44] >> 4 & 1);
    set(st::Camera, page[44] >> 6 & 1);
    const int unit = page[45] & 7;
    set(st::Epi_LED_Unit, unit);
    const int u = unit <= 0 ? 1 : (unit > 4 ? 4 : unit);
    if (Live(st::Epi_LED1_Pos + 8 * (u - 1)) == 0) set(st::Epi_LED1_Switch + 8 * (u - 1), 0);
    set(st::Fervolux_Switch, page[46] & 1);
    set(st::Fervolux_Shutter, page[46] >> 1 & 1);
    set(st::Fervolux_Pos, page[46] >> 4 & 7);
    set(rz::MainSwitch, page[47] & 1);
    set(st::Page2Flag0, page[48] & 1);
    set(st::Page2Flag1, page[48] >> 1 & 1);
    set(st::Page2Flag2, page[48] >> 2 & 1);
    set(st::XYKnobSpeed, page[48] >> 4 & 1);
    set(st::Nosepiece_Rotation, page[49] & 3);
    set(st::Nosepiece_ToggleMode, page[49] >> 4 & 3);
    SetImg(img::NosepieceDirEnable, MainFirmwareNumber() >= 220 ? page[49] >> 6 & 3 : page[49] >> 7 & 1);
    set(st::ZStage_Limit, page[50] & 3);
    set(st::ZStage_Escape, page[50] >> 4 & 1);
    set(st::ZStage_Reset, page[50] >> 5 & 1);
    set(st::ZStage_FBMode, page[50] >> 6 & 1);
    set(st::XStage_Limit, page[51] & 3);
    set(st::YStage_Limit, page[51] >> 4 & 3);
    set(st::XYStage_Escape, page[51] >> 6 & 1);
    set(st::XYStage_Reset, page[51] >> 7 & 1);
    set(st::Correction_Collar_Limit, page[52] & 3);
    for (int i = 0; i < 8; ++i) set(st::kMovingFirst + 4 * i, page[58] >> i & 1);
    for (int i = 0; i < 7; ++i) set(st::kMovingFirst + 32 + 4 * i, page[59] >> i & 1);
    set(st::PWSS_Switch, page[60] & 1);
    set(st::PWSA_Switch, page[60] >> 1 & 1);
    PageRequestEvent[1].Set();
  } else if (kind == 3) {
    set(acc::Nosepiece, Get16(page + 5));
    set(rz::CPU_Version, Get16(page + 48));
    set(rz::FPGA_HNK_Version, Get16(page + 50));
    set(rz::FPGA_CTL1_Version, Get16(page + 52));
    set(rz::ZLK_Offset_Limit, page[7] & 3);
    set(rz::ZLK_Dish, page[7] >> 4 & 1);
    set(rz::ZLK_Type, page[7] >> 5 & 1);
    set(rz::ZLK_Offset, Get32(page + 8));
    const int32_t word = Get16(page + 12);
    const int statusBits[][2] = {
        {rz::ZLK_Run, 0},         {rz::ZLK_JP, 1},         {rz::ZLK_FB_OL, 2},        {rz::ZLK_FB_Z, 3},
        {rz::ZLK_Disable, 4},     {rz::ZLK_OBJ_ERR, 5},    {rz::ZLK_Status_Focus, 8}, {rz::ZLK_Status_Switch, 9},
        {rz::ZLK_Status_LED, 10}, {rz::ZLK_Status_DM, 11}, {rz::ZLK_LED_Over, 12},    {rz::ZLK_LED_Under, 13},
        {rz::ZLK_ERR, 15}};
    for (const auto& b : statusBits) set(b[0], word >> b[1] & 1);
    set(rz::Moving_ZLK, page[14] & 1);
    set(rz::Moving_ZLK_Offset, page[14] >> 1 & 1);
    set(rz::Moving_ZLK_DM, page[14] >> 2 & 1);
    set(rz::RecipeAuxFlag, page[26] & 1);
    set(rz::Recipe_RunMode, page[28] & 15);
    set(rz::Recipe_RunStatus, page[28] >> 4 & 1);
    set(rz::ObservationRevolver_Enable, page[30] & 1);
    set(rz::ObservationAuto_Enable, page[30] >> 1 & 1);
    set(rz::ObservationTurretShutter_Enable, page[31] & 1);
    set(rz::Recipe_Status, page[32] & 3);
    set(rz::Recipe_NextSheetNo, page[33] & 7);
    set(rz::Recipe_Error, page[33] >> 7 & 1);
    set(st::StartSwitch, page[35] & 1);
    set(st::StopSwitch, page[35] >> 4 & 1);
    for (int off : {rz::ZLK_ERR_INFO, rz::Control_Box, rz::Extension_Box, rz::Control_BoxSignal,
                    rz::Extension_BoxSignal, rz::Recipe_LoopCount, rz::MainSwitch})
      set(off, 0);
    SetImg(img::Ka7Busy, 0);
    for (int g = 0; g < 3; ++g) {
      set(rz::Gr2ChangeMaskA + 4 * g, 0);
      set(rz::Gr2ChangeMaskB + 4 * g, 0);
    }
    PageRequestEvent[2].Set();
  } else if (kind == 4) {
    for (int i = 0; i < 6; ++i) set(au::TIRF1X + 4 * i, Get16(page + 3 + 2 * i));
    for (int i = 0; i < 6; ++i) set(au::Moving_TIRF1X + 4 * i, page[58] >> i & 1);
  } else {
    return;
  }
  SignalChange(false);
}

}  // namespace ka7::sim
