// The four status pages of the simulated body: building them from the live
// state (clamping what is out of range), handing them out one at a time, and
// reading a recorded page back into the state.
#include <cstddef>
#include <cstring>

#include "Ka7StatusPages.h"
#include "LastError.h"
#include "SimData.h"

namespace ka7::sim {
namespace {

using namespace lv;
using namespace status;

// The unit bytes of page 1 that are one field each: the live field, the most
// the page shows, and the bits a recorded page gives back.
struct UnitByte {
  // Values 0 to 2 need two bits, so a clamp of 2 goes with a mask of 3. A recorded 3 is therefore
  // stored as 3 and lowered to 2 by the next build.
  int byte, off, clamp, mask;
};
// ComposeStatusPages fills page 1 from these rows and ApplyStatusPage reads it back through them,
// so a row added here works in both directions. Fields that share a byte, such as XStage and
// Encoder, are packed by hand instead.
constexpr UnitByte kUnitBytes[] = {
    {page1::Condenser, acc::Condenser, 2, 3},
    {page1::DicPolarizer, acc::DicPolarizer, 1, 1},
    {page1::Turret1, acc::Turret1, 2, 3},
    {page1::Turret1_Motorized, acc::Turret1_Motorized, 1, 1},
    {page1::Turret1_Shutter, acc::Turret1_Shutter, 1, 1},
    {page1::Turret2, acc::Turret2, 2, 3},
    {page1::Turret2_Motorized, acc::Turret2_Motorized, 1, 1},
    {page1::Turret2_Shutter, acc::Turret2_Shutter, 1, 1},
    {page1::FilterwheelBarrier1, acc::FilterwheelBarrier1, 1, 1},
    {page1::FilterwheelBarrier2, acc::FilterwheelBarrier2, 1, 1},
    {page1::LightPath, acc::LightPath, 1, 1},
    {page1::ZStage, acc::ZStage, 1, 1},
    {page1::YStage, acc::YStage, 1, 1},
    {page1::Shutter1, acc::Shutter1, 3, 3},
    {page1::Shutter2, acc::Shutter2, 3, 3},
    {page1::Dia_LED, acc::Dia_LED, 3, 3},
    {page1::Dia_Halogen, acc::Dia_Halogen, 1, 1},
    {page1::Eyepiece_TubeBase, acc::Eyepiece_TubeBase, 3, 3},
    {page1::ZLK, acc::ZLK, 1, 1},
    {page1::MOSA_MainBranch1, acc::MOSA_MainBranch1, 2, 3},
    {page1::MOSA_MainBranch1_Motorized, acc::MOSA_MainBranch1_Motorized, 1, 1},
    {page1::MOSA_MainBranch2, acc::MOSA_MainBranch2, 2, 3},
    {page1::MOSA_MainBranch2_Motorized, acc::MOSA_MainBranch2_Motorized, 1, 1},
    {page1::MOSA_SubBranch1, acc::MOSA_SubBranch1, 2, 3},
    {page1::OPT_Zoom, acc::OPT_Zoom, 1, 1},
    {page1::Analyzer_Slot, acc::Analyzer_Slot, 1, 1},
    {page1::Epi_LED, acc::Epi_LED, 1, 1},
    {page1::Fervolux, acc::Fervolux, 1, 1},
    {page1::Extension_Box, acc::Extension_Box, 1, 1},
    {page1::JOY, acc::JOY, 1, 1},
    {page1::PWSUnit, acc::PWSUnit, 1, 1},
    {page1::BottomUnit, acc::BottomUnit, 1, 1},
    {page1::ZLKOffsetHandle, acc::ZLKOffsetHandle, 2, 3},
    {page1::TIRF1, acc::TIRF1, 1, 1},
    {page1::TIRF2, acc::TIRF2, 1, 1},
    {page1::TIRF3, acc::TIRF3, 1, 1},
};

// The bits of page 3's focus-holding status word.
constexpr int kZlkStatusBits[][2] = {
    {rz::ZLK_Run, 0},         {rz::ZLK_JP, 1},         {rz::ZLK_FB_OL, 2},        {rz::ZLK_FB_Z, 3},
    {rz::ZLK_Disable, 4},     {rz::ZLK_OBJ_ERR, 5},    {rz::ZLK_Status_Focus, 8}, {rz::ZLK_Status_Switch, 9},
    {rz::ZLK_Status_LED, 10}, {rz::ZLK_Status_DM, 11}, {rz::ZLK_LED_Over, 12},    {rz::ZLK_LED_Under, 13},
    {rz::ZLK_ERR, 15}};

// High byte first, and bits above the sixteenth are dropped: 0x12345 is written as 23 45. Get16
// does not extend the sign, so -2 is written as FF FE and read back as 65534.
void Put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Shifting an unsigned copy keeps the bit pattern of a negative position: -10 is written as FF FF
// FF F6, and Get32 turns that back into -10.
void Put32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u >> 24);
  p[1] = static_cast<uint8_t>(u >> 16);
  p[2] = static_cast<uint8_t>(u >> 8);
  p[3] = static_cast<uint8_t>(u);
}

int32_t Get16(const uint8_t* p) { return p[0] << 8 | p[1]; }
// The casts come before the shifts because a first byte of 0x80 or more, moved up by 24, does not
// fit a signed int.
int32_t Get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

// Bounds the shown value without touching the store, where Clamp would lower the live field as
// well. Negative values pass through.
int AtMost(int32_t v, int32_t n) { return v > n ? n : v; }

}  // namespace

// Clamps a live field in place (values above n become n) and returns it.
int CKa7SimData::Clamp(int off, int n) {
  // Only the upper side is bounded, so a negative value comes back as it is. Because the lowered
  // value is written back, later readers of the field see it too.
  int32_t v = Live(off);
  if (v > n) {
    v = n;
    SetLive(off, v);
  }
  return v;
}

// Makes the focus-holding flags agree with one another before they are reported. The order
// matters: the objective settles the error flag, then the DM flag, the switch and the Z position
// settle Disable, then Run is stopped, and an error finally overrides them. ComposeStatusPages
// calls this with StoreLock held.
void CKa7SimData::NormalizeZlkStatus() {
  const int n = Live(st::Nosepiece_Pos);
  bool objectiveError = false;
  // Positions count from 1. Anything lower has no objective entry, and n - 1 would point in front
  // of the table, so it is treated as an objective error without a lookup.
  if (n < 1) {
    SetLive(rz::ZLK_JP, 0);
    objectiveError = true;
  } else {
    // The entries are four bytes apart: position 3 reads offset 8. Positions above 10 count as 0,
    // which is handled like an empty entry.
    const int u = n <= 10 ? Img(img::ObjectiveExtraValue + 4 * (n - 1)) : 0;
    if (u == 0) {
      SetLive(rz::ZLK_ERR, 1);
      objectiveError = true;
    } else {
      SetLive(rz::ZLK_OBJ_ERR, 0);
      // A value of 1 reaches the error branch below through ZLK_ERR, 2 or more clears that flag,
      // and a negative value leaves it as it was.
      if (u == 1) {
        for (int off : {rz::ZLK_Run, rz::ZLK_Disable, rz::ZLK_Status_Focus, rz::ZLK_Status_Switch}) SetLive(off, 0);
        SetLive(rz::ZLK_ERR, 1);
      } else if (u >= 2) {
        SetLive(rz::ZLK_ERR, 0);
      }
    }
  }
  // The DM flag takes precedence: while it is 1, Disable is cleared and the Z range is not looked
  // at.
  if (Live(rz::ZLK_Status_DM) == 1) {
    for (int off : {rz::ZLK_Status_Switch, rz::ZLK_JP, rz::Moving_ZLK, rz::ZLK_Disable}) SetLive(off, 0);
  } else if (Live(rz::ZLK_Status_Switch) == 0) {
    SetLive(rz::ZLK_Disable, 0);
  } else {
    const int z = Live(st::ZStage_Pos);
    // Both ends of the range are allowed: 50000 sets Disable, 50001 does not. Being in range does
    // not clear a Disable set earlier; here that takes the switch at 0, the DM flag or an error.
    if (z < 50001 || z > 599999) SetLive(rz::ZLK_Disable, 1);
  }
  // Has to follow the range test, so that a Disable set just above stops Run in the same pass.
  if (Live(rz::ZLK_JP) != 0 || Live(rz::ZLK_Disable) != 0) {
    SetLive(rz::ZLK_Run, 0);
    SetLive(rz::Moving_ZLK, 0);
  }
  // An error also clears a Disable that the Z range has just set, so this step must come after it.
  if (objectiveError || Live(rz::ZLK_ERR) != 0) {
    for (int off :
         {rz::ZLK_Run, rz::ZLK_JP, rz::ZLK_Disable, rz::ZLK_Status_Focus, rz::ZLK_Status_Switch, rz::Moving_ZLK})
      SetLive(off, 0);
    SetLive(rz::ZLK_OBJ_ERR, 1);
  } else {
    for (int off : {rz::ZLK_Run, rz::ZLK_JP})
      if (Live(off) > 0) SetLive(off, 1);
  }
  // The status word takes just the lowest bit of a flag, so a stored 2 would be reported as 0 if
  // it were not brought down to 1 first.
  for (int off : {rz::ZLK_FB_OL, rz::ZLK_FB_Z, rz::ZLK_Disable, rz::ZLK_Status_Focus, rz::ZLK_Status_Switch,
                  rz::ZLK_Status_LED, rz::ZLK_Status_DM, rz::ZLK_LED_Over, rz::ZLK_LED_Under})
    if (Live(off) > 0) SetLive(off, 1);
}

// The pause comes after ComposeStatusPages has given up its own hold on StoreLock, so the pause
// itself does not hold up other users of the store.
void CKa7SimData::BuildStatusPages(uint8_t pages[256]) {
  ComposeStatusPages(pages);
  Sleep(kPageBuildPauseMs);
}

// Building is not a pure read: it clamps live fields, sets the limit flags, moves the Z drive on
// and clears MainSwitch, so two builds in a row can differ. On the A body the last 128 bytes stay
// zero. The lock has to be recursive because PrimeLastPages and WaitStatusPage call this while
// holding it.
void CKa7SimData::ComposeStatusPages(uint8_t pages[256]) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock);
  // The code below relies on the zeros: the moving flags and byte 29 of page 4 are collected with
  // |=, and units that are skipped leave their bytes as they are.
  std::memset(pages, 0, 256);
  const bool aBody = ControllerType == kBodyA;
  uint8_t* p1 = pages;
  uint8_t* p2 = pages + kPageSize;
  uint8_t* p3 = pages + 2 * kPageSize;
  uint8_t* p4 = pages + 3 * kPageSize;
  p1[kBodyCode] = p2[kBodyCode] = aBody ? kBodyCodeA : kBodyCodeE;
  p1[kKind] = kKindPage1;
  p2[kKind] = kKindPage2;

  // Stage limits and soft-limit flags.
  SetLive(st::ZStage_Limit, 0);
  SetLive(st::XStage_Limit, 0);
  SetLive(st::YStage_Limit, 0);
  // While the escape flag is set, target and position are both pinned to the park position. Being
  // equal, they keep the approach step below idle, as long as the axis limits do not move the
  // position.
  if (Live(st::ZStage_Escape) != 0) {
    SetLive(st::ZStage_Target, Img(img::ZEscapeParkPos));
    SetLive(st::ZStage_Pos, Img(img::ZEscapeParkPos));
  }
  // pos and limit are offsets of live fields, while upper, lower and enable are offsets into the
  // image.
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
    // The stored limits count only when the enable value is exactly 1; otherwise the default range
    // of the axis applies.
    const bool on = Img(a.enable) == 1;
    const int32_t upper = on ? Img(a.upper) : a.defUpper;
    const int32_t lower = on ? Img(a.lower) : a.defLower;
    const int32_t pos = Live(a.pos);
    // Reaching a limit is enough to raise the flag: 1 for the lower end and 2 for the upper, the
    // other way round on X. With the default range, X at 570000 gives 1 and at -570000 gives 2.
    if (pos <= lower) SetLive(a.limit, a.reversed ? 2 : 1);
    if (pos >= upper) SetLive(a.limit, a.reversed ? 1 : 2);
    // A stage may overrun its limit by 100. With the default range, Z at 1000150 is pulled back to
    // 1000100, which is still past the limit, so the flag set above stays right.
    if (pos < lower - 100) SetLive(a.pos, lower - 100);
    if (pos > upper + 100) SetLive(a.pos, upper + 100);
  }

  // Units that cannot share a place.
  for (const auto& [first, second] :
       {std::pair{acc::MOSA_MainBranch1, acc::MOSA_MainBranch2}, std::pair{acc::Turret1, acc::Turret2}}) {
    // If both units are at 1, the second goes to 2, and if both are at 2 it goes to 1, since 3 - v
    // swaps the two. Other equal values are left alone. This has to happen before page 1 is
    // filled.
    const int v = Live(first);
    if (Live(second) == v && (v == 1 || v == 2)) SetLive(second, 3 - v);
  }

  // Page 1: mounted units and change marks.
  const int nose = Live(acc::Nosepiece) & 3;
  // The live field carries more than these two bits, and page 3 reports sixteen of them, so a 3 is
  // turned into 2 on the page and not in the store.
  p1[page1::Nosepiece] = static_cast<uint8_t>(nose == 3 ? 2 : nose);
  for (const UnitByte& f : kUnitBytes) p1[f.byte] = static_cast<uint8_t>(Clamp(f.off, f.clamp));
  p1[page1::Brisa] = static_cast<uint8_t>(Clamp(acc::Brisa, 1));
  // XStage takes bit 0 and Encoder bit 1, so both present give 3.
  p1[page1::XStage] = static_cast<uint8_t>((Clamp(acc::XStage, 1) & 1) | (Clamp(acc::Encoder, 1) & 1) << 1);
  p1[page1::Correction_Collar] =
      static_cast<uint8_t>((Clamp(acc::Correction_Collar, 1) & 1) | (Clamp(acc::Correction_CollarType, 1) & 1) << 4);
  // Each group has a four-byte live field of its own, of which the low byte reaches the page.
  for (int g = 0; g < page1::kChangeMaskGroups; ++g) {
    p1[page1::ChangeMaskA + g] = static_cast<uint8_t>(Live(ChangeMaskA + 4 * g));
    p1[page1::ChangeMaskB + g] = static_cast<uint8_t>(Live(ChangeMaskB + 4 * g));
  }
  Put16(p1 + page1::UpdateCounter, Live(UpdateCounter));

  // Page 2: positions.
  auto bits = [this](int off, int clamp, int mask, int shift) {
    // Clamping comes before masking so that a large value shows as the maximum: a
    // FilterwheelBarrier2_Pos of 16 becomes 7 and lands as 0x70, while the mask of 15 alone would
    // make it 0.
    return static_cast<uint8_t>((Clamp(off, clamp) & mask) << shift);
  };
  // Position 3 with the prism flag set gives 0x13.
  p2[page2::Nosepiece_Pos] = bits(st::Nosepiece_Pos, 6, 15, 0) | bits(st::nDicPrism, 1, 1, 4);
  p2[page2::Condenser_Pos] = bits(st::Condenser_Pos, 7, 15, 0) | bits(st::DicPolarizer, 1, 1, 4);
  p2[page2::Turret1_Pos] = bits(st::Turret1_Pos, 6, 15, 0) | bits(st::Turret1_Shutter, 1, 1, 4);
  p2[page2::Turret2_Pos] = bits(st::Turret2_Pos, 6, 15, 0) | bits(st::Turret2_Shutter, 1, 1, 4);
  p2[page2::FilterwheelBarrier_Pos] =
      bits(st::FilterwheelBarrier1_Pos, 7, 15, 0) | bits(st::FilterwheelBarrier2_Pos, 7, 15, 4);
  p2[page2::LightPath_Pos] = bits(st::LightPath_Pos, 4, 15, 0) | bits(st::BottomUnit, 2, 15, 4);
  p2[page2::Shutters] = bits(st::Shutter1, 2, 15, 0) | bits(st::Shutter2, 2, 15, 4);
  // The Z drive's last approach: first 10 short of the target, then the target.
  if (Live(st::ZStage_Pos) != Live(st::ZStage_Target)) SetLive(st::ZStage_Pos, Live(st::ZStage_Target) - 10);
  Put32(p2 + page2::ZStage_Pos, Live(st::ZStage_Pos));
  Put32(p2 + page2::ZStage_Disp, Live(st::ZStage_Disp));
  Put32(p2 + page2::XStage_Pos, Live(st::XStage_Pos));
  Put32(p2 + page2::XStage_Disp, Live(st::XStage_Disp));
  Put32(p2 + page2::YStage_Pos, Live(st::YStage_Pos));
  Put32(p2 + page2::YStage_Disp, Live(st::YStage_Disp));
  // Has to follow the packing above. With the target at 100000 and the drive at 99000, this page
  // shows 99990; then the live position becomes 100000 and page 2 is requested again, so that a
  // later build shows the arrival.
  if (Live(st::ZStage_Pos) != Live(st::ZStage_Target)) {
    SetLive(st::ZStage_Pos, Live(st::ZStage_Target));
    PageRequestEvent[1].Set();
  }
  Put16(p2 + page2::Dia_LED_Pos, Live(st::Dia_LED_Pos));
  p2[page2::Dia_LED_Switch] = static_cast<uint8_t>(Clamp(st::Dia_LED_Switch, 1));
  p2[page2::Dia_Halogen_Switch] = static_cast<uint8_t>(Clamp(st::Dia_Halogen_Switch, 1));
  Put16(p2 + page2::Dia_Halogen_Pos, Live(st::Dia_Halogen_Pos));
  p2[page2::Eyepiece_TubeBase] = bits(st::Eyepiece_TubeBase_Port, 1, 15, 0) | bits(st::Eyepiece_TubeBase, 4, 15, 4);
  // Two bits for each branch: the values 1, 2 and 1 give 0x19.
  p2[page2::MOSA_Branches] =
      bits(st::MOSA_MainBranch1, 2, 3, 0) | bits(st::MOSA_MainBranch2, 2, 3, 2) | bits(st::MOSA_SubBranch, 2, 3, 4);
  Put16(p2 + page2::Correction_Collar_Pos, Live(st::Correction_Collar_Pos));
  p2[page2::Optics] = bits(st::OPT_Zoom, 2, 3, 0) | bits(st::Analyzer_Slot, 1, 1, 2) | bits(st::BertrandLens, 1, 1, 4) |
                      bits(st::Camera, 1, 1, 6);
  {
    const int unit = Clamp(st::Epi_LED_Unit, 4);
    // Unit 0 is reported as 0 but uses the fields of unit 1, which keeps the offsets below from
    // going negative.
    const int u = unit <= 0 ? 1 : unit;
    // The position and switch pairs are 8 bytes apart, so unit 3 is found 16 bytes after unit 1.
    const int posOff = st::Epi_LED1_Pos + 8 * (u - 1), switchOff = st::Epi_LED1_Switch + 8 * (u - 1);
    // An LED at position 0 counts as off, and this must be settled before the switch is packed.
    // Unit 2 at position 5, switched on, gives 0xD2.
    if (Live(posOff) == 0) SetLive(switchOff, 0);
    p2[page2::Epi_LED] =
        static_cast<uint8_t>((unit & 15) | (AtMost(Live(posOff), 6) & 7) << 4 | (Clamp(switchOff, 1) & 1) << 7);
  }
  p2[page2::Fervolux] =
      bits(st::Fervolux_Switch, 1, 1, 0) | bits(st::Fervolux_Shutter, 1, 1, 1) | bits(st::Fervolux_Pos, 6, 7, 4);
  p2[page2::Flags] = bits(st::Page2Flag0, 1, 1, 0) | bits(st::Page2Flag1, 1, 1, 1) | bits(st::Page2Flag2, 1, 1, 2) |
                     bits(st::XYKnobSpeed, 1, 1, 4);
  // The rotation mode takes bits 6-7 from main firmware 2.20 on; before that
  // the body reports only whether the nosepiece may turn, in bit 7.
  const int32_t rotation = Img(img::NosepieceDirEnable);
  // A setting of 1 gives 0x40 from 2.20 on and 0x80 before; a setting of 2 gives 0x80 and 0.
  const uint8_t rotationBits = MainFirmwareNumber() >= 220
                                   ? static_cast<uint8_t>((AtMost(rotation, 2) & 3) << 6)
                                   : static_cast<uint8_t>((rotation == 0 || rotation == 2 ? 0 : 1) << 7);
  // The rotation type and the Z feedback mode are reported where a client
  // reads them: the type as 1A00 answers it, the mode in bit 7.
  const int32_t type = Img(img::NosepieceDir);
  p2[page2::Nosepiece_Rotation] = static_cast<uint8_t>(type >= 0 && type <= 2 ? type : 0) |
                                  bits(st::Nosepiece_ToggleMode, 2, 3, 4) | rotationBits;
  // The limit codes were worked out by the axis loop earlier in this build, so that loop has to
  // stay ahead of the state bytes.
  p2[page2::ZStage_State] = bits(st::ZStage_Limit, 2, 3, 0) | bits(st::ZStage_Escape, 1, 1, 4) |
                            bits(st::ZStage_Reset, 1, 1, 5) | bits(st::ZStage_FBMode, 1, 1, 7);
  p2[page2::XYStage_State] = bits(st::XStage_Limit, 2, 3, 0) | bits(st::YStage_Limit, 2, 3, 4) |
                             bits(st::XYStage_Escape, 1, 1, 6) | bits(st::XYStage_Reset, 1, 1, 7);
  p2[page2::Correction_Collar_Limit] = static_cast<uint8_t>(Clamp(st::Correction_Collar_Limit, 2));
  // Fifteen consecutive four-byte flags are spread over two bytes: the ninth, 32 bytes in, becomes
  // bit 0 of the second byte.
  for (int i = 0; i < 8; ++i) p2[page2::Moving] |= bits(st::kMovingFirst + 4 * i, 1, 1, i);
  for (int i = 0; i < 7; ++i) p2[page2::Moving + 1] |= bits(st::kMovingFirst + 32 + 4 * i, 1, 1, i);
  p2[page2::PWS_Switches] =
      static_cast<uint8_t>((Live(st::PWSS_Switch) != 0 ? 1 : 0) | (Clamp(st::PWSA_Switch, 1) & 1) << 1);

  // Page 3: focus holding and I/O lines (not on the A body).
  if (aBody) {
    // No page 3 is built for this body, but its live flags are brought into line all the same.
    NormalizeZlkStatus();
    p2[page2::MainSwitch] = static_cast<uint8_t>(Live(rz::MainSwitch) & 1);
    // Reporting the switch uses it up: the next build shows 0 unless it has been set again.
    SetLive(rz::MainSwitch, 0);
    return;
  }
  p3[kBodyCode] = kBodyCodeE;
  p3[kKind] = kKindPage3;
  const int32_t nosepiece = Live(acc::Nosepiece);
  // Bits 0 and 4 must both be set: 0x13 gives 0x11, while 0x10 gives 0.
  p3[page3::Nosepiece_Kind] = (nosepiece & 0x11) == 0x11 ? 0x11 : 0;
  Put16(p3 + page3::Nosepiece, nosepiece);
  p3[page3::ZLK_Setup] =
      bits(rz::ZLK_Offset_Limit, 2, 3, 0) | bits(rz::ZLK_Dish, 1, 1, 4) | bits(rz::ZLK_Type, 1, 1, 5);
  Put32(p3 + page3::ZLK_Offset, Live(rz::ZLK_Offset));
  NormalizeZlkStatus();
  int32_t word = 0;
  // Reads the flags that NormalizeZlkStatus has just settled, so the call must come first. Run and
  // Status_Focus alone give 0x0101.
  for (const auto& b : kZlkStatusBits) word |= (Live(b[0]) & 1) << b[1];
  Put16(p3 + page3::ZLK_Status, word);
  p3[page3::ZLK_Moving] =
      bits(rz::Moving_ZLK, 1, 1, 0) | bits(rz::Moving_ZLK_Offset, 1, 1, 1) | bits(rz::Moving_ZLK_DM, 1, 1, 2);
  p3[page3::ZLK_ERR_INFO] = static_cast<uint8_t>(Clamp(rz::ZLK_ERR_INFO, 255));
  p3[page3::Control_Box] = static_cast<uint8_t>(Clamp(rz::Control_Box, 255));
  // Low byte first, the reverse of Put16: 0x0102 is written as 02 01.
  p3[page3::Extension_Box] = static_cast<uint8_t>(Live(rz::Extension_Box));
  p3[page3::Extension_Box + 1] = static_cast<uint8_t>(Live(rz::Extension_Box) >> 8);
  // This value is kept in the image, and Clamp works on live fields, so the upper bound is applied
  // by hand.
  if (Img(img::Ka7Busy) > 255) SetImg(img::Ka7Busy, 255);
  p3[page3::Ka7Busy] = static_cast<uint8_t>(Img(img::Ka7Busy));
  p3[page3::Control_BoxSignal] = static_cast<uint8_t>(Clamp(rz::Control_BoxSignal, 255));
  p3[page3::Extension_BoxSignal] = static_cast<uint8_t>(Live(rz::Extension_BoxSignal));
  p3[page3::Extension_BoxSignal + 1] = static_cast<uint8_t>(Live(rz::Extension_BoxSignal) >> 8);
  p3[page3::RecipeAuxFlag] = static_cast<uint8_t>(Clamp(rz::RecipeAuxFlag, 1));
  p3[page3::Recipe_Run] = bits(rz::Recipe_RunMode, 8, 15, 0) | bits(rz::Recipe_RunStatus, 1, 1, 4);
  p3[page3::MainSwitch] = static_cast<uint8_t>(AtMost(Live(rz::MainSwitch), 255));
  SetLive(rz::MainSwitch, 0);
  p3[page3::Observation_Enable] =
      bits(rz::ObservationRevolver_Enable, 1, 1, 0) | bits(rz::ObservationAuto_Enable, 1, 1, 1);
  p3[page3::ObservationTurretShutter_Enable] = static_cast<uint8_t>(Clamp(rz::ObservationTurretShutter_Enable, 1));
  p3[page3::Recipe_Status] = static_cast<uint8_t>(Clamp(rz::Recipe_Status, 2));
  // Sheet 5 with the error flag set gives 0x85.
  p3[page3::Recipe_Sheet] = bits(rz::Recipe_NextSheetNo, 7, 7, 0) | bits(rz::Recipe_Error, 1, 1, 7);
  p3[page3::Recipe_LoopCount] = static_cast<uint8_t>(Clamp(rz::Recipe_LoopCount, 255));
  p3[page3::StartStopSwitch] = bits(st::StartSwitch, 1, 1, 0) | bits(st::StopSwitch, 1, 1, 4);
  const uint8_t constants[] = {0x10, 0x00, 0x10, 0x00, 0x10, 0x00};
  std::memcpy(p3 + page3::Fixed, constants, sizeof constants);
  // These masks are capped, not cut: 0x100 shows as FF here, whereas the change masks of page 1
  // keep the low byte and would show 00.
  for (int g = 0; g < page3::kGr2ChangeMaskGroups; ++g) {
    p3[page3::Gr2ChangeMaskA + g] = static_cast<uint8_t>(Clamp(rz::Gr2ChangeMaskA + 4 * g, 255));
    p3[page3::Gr2ChangeMaskB + g] = static_cast<uint8_t>(Clamp(rz::Gr2ChangeMaskB + 4 * g, 255));
  }
  // The version fills the second byte of a 16-bit field whose first byte stays zero, so Get16 in
  // ApplyStatusPage reads the same number back.
  p3[page3::FPGA_HNK_Version + 1] = static_cast<uint8_t>(Live(rz::FPGA_HNK_Version));
  Put16(p3 + page3::FPGA_CTL1_Version, Live(rz::FPGA_CTL1_Version));

  // Page 4: add-on units and the first LED illuminator unit.
  p4[kBodyCode] = kBodyCodeE;
  p4[kKind] = kKindPage4;
  for (int i = 0; i < 6; ++i) Put16(p4 + page4::TIRF + 2 * i, Live(au::TIRF1X + 4 * i));
  simsetup::BrisaUnitRecord led[3];
  // If the first unit cannot be read, the LED bytes stay zero and the other two units are not
  // asked for.
  if (Live(acc::Brisa) != 0 && Brisa.GetUnit(0, &led[0])) {
    const simsetup::BrisaUnitRecord& r = led[0];
    p4[page4::LED_Connect] = static_cast<uint8_t>((r.remoconConnect == 1 ? 1 : 0) | (r.micConnect == 1 ? 2 : 0));
    p4[page4::LED_Panel] = static_cast<uint8_t>((r.remoconDisplay == 1 ? 1 : 0) | (r.buzzer == 1 ? 2 : 0) |
                                                (r.triggerEnable == 1 ? 4 : 0));
    p4[page4::LED_SyncMode] = static_cast<uint8_t>(AtMost(r.syncMode, 2));
    // Two channels share a byte, at bits 0 and 4, so both on give 0x11. A channel counts as on at
    // exactly 1.
    p4[page4::LED_ChannelSwitch] =
        static_cast<uint8_t>((r.channelSwitch[0] == 1 ? 1 : 0) | (r.channelSwitch[1] == 1 ? 0x10 : 0));
    p4[page4::LED_ChannelSwitch + 1] =
        static_cast<uint8_t>((r.channelSwitch[2] == 1 ? 1 : 0) | (r.channelSwitch[3] == 1 ? 0x10 : 0));
    for (int c = 0; c < 4; ++c)
      p4[page4::LED_ChannelIntensity + c] = static_cast<uint8_t>(AtMost(r.channelIntensity[c], 100));
    for (int n = 0; n < 3; ++n) {
      // Record 0 was read above. A later unit that cannot be read keeps its bit clear, and the
      // loop goes on to the next.
      if (n > 0 && !Brisa.GetUnit(n, &led[n])) continue;
      // Packed records put the field off its alignment: copied out, never bound by reference.
      int32_t refs[4];
      std::memcpy(refs, reinterpret_cast<const uint8_t*>(&led[n]) + offsetof(simsetup::BrisaUnitRecord, multiRef),
                  sizeof refs);
      // One reference that is not negative is enough to set the unit's bit; units 0 and 2 together
      // give 5.
      if (refs[0] >= 0 || refs[1] >= 0 || refs[2] >= 0 || refs[3] >= 0) p4[29] |= static_cast<uint8_t>(1 << n);
    }
  }
  for (int i = 0; i < 6; ++i) p4[page4::Moving_TIRF] |= bits(au::Moving_TIRF1X + 4 * i, 1, 1, i);
}

// Returns the remembered pages without building new ones, so it changes nothing in the live state.
void CKa7SimData::GetLastPages(uint8_t out[256]) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock);
  std::memcpy(out, lastPages_, 256);
}

// Records the present state as if it had been handed out, which gives WaitStatusPage something to
// compare with. The lock spans the build because it writes straight into lastPages_.
void CKa7SimData::PrimeLastPages() {
  {
    std::lock_guard<std::recursive_mutex> lock(StoreLock);
    ComposeStatusPages(lastPages_);
  }
  Sleep(kPageBuildPauseMs);
}

// Blocks until there is a page to hand out and returns 0, or returns -1 on the stop event, a
// failed wait or an unavailable body. A wake-up that finds nothing to report goes back to waiting.
// lastPages_ remembers what has been handed out.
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
    // Follows the order of the waits array: indexes 1 to 4 become pages 0 to 3, and ChangeEvent
    // becomes 4, which leads to the page comparison below.
    const int r = which > 0 ? which - 1 : 99;
    const bool aBody = ControllerType == kBodyA;
    std::unique_lock<std::recursive_mutex> lock(StoreLock);
    const size_t compared = aBody ? 128 : 256;
    // A request is answered even if nothing has changed; on the A body this holds for the first
    // two pages.
    const bool request = aBody ? (r == 0 || r == 1) : (r >= 0 && r <= 3);
    int out = -1;
    if (!request && std::memcmp(pages, lastPages_, compared) == 0) {
      // Nothing changed.
    } else if (r >= 0 && r <= 3) {
      if (r == 0) {
        // Page 1 is taken from a second build made under the lock, so it includes changes that
        // came in after the first one.
        ComposeStatusPages(pages);
        ++pauses;
      }
      out = r;
    } else {
      for (int n = 0; n < (aBody ? 2 : 4) && out < 0; ++n) {
        // Pages are tried in order, and the loop ends at the first one that differs from what was
        // last handed out.
        if (std::memcmp(pages + 64 * n, lastPages_ + 64 * n, 64) == 0) continue;
        if (n == 0) {
          ComposeStatusPages(pages);
          ++pauses;
        }
        // The exchange reads and clears the mark in one step, so a pending settle is paid for
        // once.
        if (n == 1 && XSettlePending.exchange(0) != 0) ++pauses;
        out = n;
      }
    }
    if (out >= 0) {
      // Only the page handed out is recorded. If pages 1 and 2 both differ, page 1 goes first and
      // page 2 still differs from lastPages_, so the next call can find it.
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
    // The tick goes into the caller's copy after the comparison, so passing time alone does not
    // make a page look changed. It wraps at 256: a TickMs of 25700 gives 1.
    page[kTick] = static_cast<uint8_t>((TickMs() / 100) & 0xFF);
    return 0;
  }
}

// Unpacks one page by its kind, undoing the shifts of ComposeStatusPages. Values are masked but
// not clamped here; the next build does that.
void CKa7SimData::ApplyStatusPage(const uint8_t page[64]) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock);
  // The high nibble selects the page, so any value from 0x20 to 0x2F is read as page 2.
  const int kind = page[kKind] >> 4;
  auto set = [this](int off, int v) { SetLive(off, v); };
  if (kind == 1) {
    set(acc::Nosepiece, (Live(acc::Nosepiece) & ~3) | (page[page1::Nosepiece] & 3));
    for (const UnitByte& f : kUnitBytes) set(f.off, page[f.byte] & f.mask);
    set(acc::XStage, page[page1::XStage] & 1);
    set(acc::Encoder, page[page1::XStage] >> 1 & 1);
    set(acc::Correction_Collar, page[page1::Correction_Collar] & 1);
    set(acc::Correction_CollarType, page[page1::Correction_Collar] >> 4 & 1);
    for (int g = 0; g < page1::kChangeMaskGroups; ++g) {
      set(ChangeMaskA + 4 * g, page[page1::ChangeMaskA + g]);
      set(ChangeMaskB + 4 * g, page[page1::ChangeMaskB + g]);
    }
    set(UpdateCounter, Get16(page + page1::UpdateCounter));
    // Asking for the page makes WaitStatusPage hand it out even if it equals the last one.
    PageRequestEvent[0].Set();
    SignalChange(true);
    // Returning here keeps page 1 from also reaching the SignalChange(false) at the end.
    return;
  }
  if (kind == 2) {
    set(st::Nosepiece_Pos, page[page2::Nosepiece_Pos] & 7);
    set(st::NosepieceTarget, page[page2::Nosepiece_Pos] & 7);
    set(st::nDicPrism, page[page2::Nosepiece_Pos] >> 4 & 1);
    set(st::Condenser_Pos, page[page2::Condenser_Pos] & 7);
    set(st::DicPolarizer, page[page2::Condenser_Pos] >> 4 & 1);
    set(st::Turret1_Pos, page[page2::Turret1_Pos] & 7);
    set(st::Turret1_Shutter, page[page2::Turret1_Pos] >> 4 & 1);
    set(st::Turret2_Pos, page[page2::Turret2_Pos] & 7);
    set(st::Turret2_Shutter, page[page2::Turret2_Pos] >> 4 & 1);
    set(st::FilterwheelBarrier1_Pos, page[page2::FilterwheelBarrier_Pos] & 7);
    set(st::FilterwheelBarrier2_Pos, page[page2::FilterwheelBarrier_Pos] >> 4 & 7);
    set(st::LightPath_Pos, page[page2::LightPath_Pos] & 7);
    set(st::BottomUnit, page[page2::LightPath_Pos] >> 4 & 3);
    set(st::Shutter1, page[page2::Shutters] & 3);
    set(st::Shutter2, page[page2::Shutters] >> 4 & 3);
    set(st::ZStage_Pos, Get32(page + page2::ZStage_Pos));
    set(st::ZStage_Target, Get32(page + page2::ZStage_Pos));  // a recorded position is a settled one
    set(st::ZStage_Disp, Get32(page + page2::ZStage_Disp));
    set(st::XStage_Pos, Get32(page + page2::XStage_Pos));
    set(st::XStage_Disp, Get32(page + page2::XStage_Disp));
    set(st::YStage_Pos, Get32(page + page2::YStage_Pos));
    set(st::YStage_Disp, Get32(page + page2::YStage_Disp));
    set(st::Dia_LED_Pos, Get16(page + page2::Dia_LED_Pos));
    set(st::Dia_LED_Switch, page[page2::Dia_LED_Switch] & 1);
    set(st::Dia_Halogen_Switch, page[page2::Dia_Halogen_Switch] & 1);
    set(st::Dia_Halogen_Pos, Get16(page + page2::Dia_Halogen_Pos));
    set(st::Eyepiece_TubeBase_Port, page[page2::Eyepiece_TubeBase] & 1);
    set(st::Eyepiece_TubeBase, page[page2::Eyepiece_TubeBase] >> 4 & 7);
    set(st::MOSA_MainBranch1, page[page2::MOSA_Branches] & 3);
    set(st::MOSA_MainBranch2, page[page2::MOSA_Branches] >> 2 & 3);
    set(st::MOSA_SubBranch, page[page2::MOSA_Branches] >> 4 & 3);
    set(st::Correction_Collar_Pos, Get16(page + page2::Correction_Collar_Pos));
    set(st::OPT_Zoom, page[page2::Optics] & 3);
    set(st::Analyzer_Slot, page[page2::Optics] >> 2 & 1);
    set(st::BertrandLens, page[page2::Optics] >> 4 & 1);
    set(st::Camera, page[page2::Optics] >> 6 & 1);
    const int unit = page[page2::Epi_LED] & 7;
    set(st::Epi_LED_Unit, unit);
    // Three bits can hold up to 7, so the number is held to 1 to 4 to stay within the four LED
    // pairs: 0 uses pair 1 and 6 uses pair 4.
    const int u = unit <= 0 ? 1 : (unit > 4 ? 4 : unit);
    if (Live(st::Epi_LED1_Pos + 8 * (u - 1)) == 0) set(st::Epi_LED1_Switch + 8 * (u - 1), 0);
    set(st::Fervolux_Switch, page[page2::Fervolux] & 1);
    set(st::Fervolux_Shutter, page[page2::Fervolux] >> 1 & 1);
    set(st::Fervolux_Pos, page[page2::Fervolux] >> 4 & 7);
    set(rz::MainSwitch, page[page2::MainSwitch] & 1);
    set(st::Page2Flag0, page[page2::Flags] & 1);
    set(st::Page2Flag1, page[page2::Flags] >> 1 & 1);
    set(st::Page2Flag2, page[page2::Flags] >> 2 & 1);
    set(st::XYKnobSpeed, page[page2::Flags] >> 4 & 1);
    SetImg(img::NosepieceDir, page[page2::Nosepiece_Rotation] & 3);
    set(st::Nosepiece_ToggleMode, page[page2::Nosepiece_Rotation] >> 4 & 3);
    const int rotation = page[page2::Nosepiece_Rotation];
    // Reverses the two layouts of the builder: 0x80 is read as 2 from 2.20 on and as 1 before.
    SetImg(img::NosepieceDirEnable, MainFirmwareNumber() >= 220 ? rotation >> 6 & 3 : rotation >> 7 & 1);
    set(st::ZStage_Limit, page[page2::ZStage_State] & 3);
    set(st::ZStage_Escape, page[page2::ZStage_State] >> 4 & 1);
    set(st::ZStage_Reset, page[page2::ZStage_State] >> 5 & 1);
    set(st::ZStage_FBMode, page[page2::ZStage_State] >> 7 & 1);
    set(st::XStage_Limit, page[page2::XYStage_State] & 3);
    set(st::YStage_Limit, page[page2::XYStage_State] >> 4 & 3);
    set(st::XYStage_Escape, page[page2::XYStage_State] >> 6 & 1);
    set(st::XYStage_Reset, page[page2::XYStage_State] >> 7 & 1);
    set(st::Correction_Collar_Limit, page[page2::Correction_Collar_Limit] & 3);
    for (int i = 0; i < 8; ++i) set(st::kMovingFirst + 4 * i, page[page2::Moving] >> i & 1);
    for (int i = 0; i < 7; ++i) set(st::kMovingFirst + 32 + 4 * i, page[page2::Moving + 1] >> i & 1);
    set(st::PWSS_Switch, page[page2::PWS_Switches] & 1);
    set(st::PWSA_Switch, page[page2::PWS_Switches] >> 1 & 1);
    PageRequestEvent[1].Set();
  } else if (kind == 3) {
    set(acc::Nosepiece, Get16(page + page3::Nosepiece));
    set(rz::CPU_Version, Get16(page + page3::CPU_Version));
    set(rz::FPGA_HNK_Version, Get16(page + page3::FPGA_HNK_Version));
    set(rz::FPGA_CTL1_Version, Get16(page + page3::FPGA_CTL1_Version));
    set(rz::ZLK_Offset_Limit, page[page3::ZLK_Setup] & 3);
    set(rz::ZLK_Dish, page[page3::ZLK_Setup] >> 4 & 1);
    set(rz::ZLK_Type, page[page3::ZLK_Setup] >> 5 & 1);
    set(rz::ZLK_Offset, Get32(page + page3::ZLK_Offset));
    const int32_t word = Get16(page + page3::ZLK_Status);
    // Uses the same bit table as the builder. The next build runs NormalizeZlkStatus over these
    // flags, so a recorded combination that breaks its rules does not last.
    for (const auto& b : kZlkStatusBits) set(b[0], word >> b[1] & 1);
    set(rz::Moving_ZLK, page[page3::ZLK_Moving] & 1);
    set(rz::Moving_ZLK_Offset, page[page3::ZLK_Moving] >> 1 & 1);
    set(rz::Moving_ZLK_DM, page[page3::ZLK_Moving] >> 2 & 1);
    set(rz::RecipeAuxFlag, page[page3::RecipeAuxFlag] & 1);
    set(rz::Recipe_RunMode, page[page3::Recipe_Run] & 15);
    set(rz::Recipe_RunStatus, page[page3::Recipe_Run] >> 4 & 1);
    set(rz::ObservationRevolver_Enable, page[page3::Observation_Enable] & 1);
    set(rz::ObservationAuto_Enable, page[page3::Observation_Enable] >> 1 & 1);
    set(rz::ObservationTurretShutter_Enable, page[page3::ObservationTurretShutter_Enable] & 1);
    set(rz::Recipe_Status, page[page3::Recipe_Status] & 3);
    set(rz::Recipe_NextSheetNo, page[page3::Recipe_Sheet] & 7);
    set(rz::Recipe_Error, page[page3::Recipe_Sheet] >> 7 & 1);
    set(st::StartSwitch, page[page3::StartStopSwitch] & 1);
    set(st::StopSwitch, page[page3::StartStopSwitch] >> 4 & 1);
    // These fields are reset to zero and not taken from the recorded page, as are Ka7Busy and the
    // second group of change masks below.
    for (int off : {rz::ZLK_ERR_INFO, rz::Control_Box, rz::Extension_Box, rz::Control_BoxSignal,
                    rz::Extension_BoxSignal, rz::Recipe_LoopCount, rz::MainSwitch})
      set(off, 0);
    SetImg(img::Ka7Busy, 0);
    for (int g = 0; g < page3::kGr2ChangeMaskGroups; ++g) {
      set(rz::Gr2ChangeMaskA + 4 * g, 0);
      set(rz::Gr2ChangeMaskB + 4 * g, 0);
    }
    PageRequestEvent[2].Set();
  } else if (kind == 4) {
    for (int i = 0; i < 6; ++i) set(au::TIRF1X + 4 * i, Get16(page + page4::TIRF + 2 * i));
    for (int i = 0; i < 6; ++i) set(au::Moving_TIRF1X + 4 * i, page[page4::Moving_TIRF] >> i & 1);
  } else {
    // An unknown kind leaves the store untouched and signals no change.
    return;
  }
  SignalChange(false);
}

}  // namespace ka7::sim
