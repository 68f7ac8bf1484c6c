// Observation-mode presets: enable flags, names and values of the eight presets
// (41xx/42xx, queries 49xx/4Axx), taking the current positions (42FF) and the
// recall (4001-4008).
#include <cstring>

#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

// Names lie 15 bytes apart in the image, but a request carries only 14, so Name leaves the last
// byte of each slot untouched.
constexpr int kPresetStride = 1024, kNameSize = 15, kNameWire = 14;
// Both list limits keep the data inside the 64-byte packet, whose payload starts at byte 6: 23
// pairs of 2 bytes end at 52, and 9 records of 5 bytes end at 51.
constexpr int kMaxPairs = 23, kMaxRecords = 9, kPresets = 8;

// n counts from 1 and is not reduced here, so preset 1 starts one stride past the base, unlike the
// names, which use n - 1. Unit 255 ends at byte 1024 of its block, so every one-byte unit number
// fits the stride.
int EnableOff(int n, int u) { return img::ModePresetEnables + kPresetStride * n + 4 * u; }
int ValueOff(int n, int u) { return img::ModePresetValues + kPresetStride * n + 4 * u; }

// Pairs a unit number, the low byte of its D1xx move code, with the live field its position is
// read from. The number is also the slot index in the preset, which is how Recall finds the move
// to run.
struct TakenUnit {
  uint8_t unit;
  int field;  // live-state offset
};

// The units that 42FF takes, in the order it takes them.
const TakenUnit kTaken[] = {
    {0x80, lv::st::NosepieceTarget},         {0x88, lv::st::Condenser_Pos},
    {0x8C, lv::st::Turret1_Pos},             {0x8D, lv::st::Turret1_Shutter},
    {0x90, lv::st::Turret2_Pos},             {0x91, lv::st::Turret2_Shutter},
    {0x94, lv::st::FilterwheelBarrier1_Pos}, {0x95, lv::st::FilterwheelBarrier2_Pos},
    {0x98, lv::st::LightPath_Pos},           {0xA0, lv::st::ZStage_Pos},
    {0xA8, lv::st::XStage_Pos},              {0xAC, lv::st::YStage_Pos},
    {0xB0, lv::st::Shutter1},                {0xB1, lv::st::Shutter2},
    {0xB4, lv::st::Dia_LED_Switch},          {0xB5, lv::st::Dia_LED_Pos},
    {0xB6, lv::st::Dia_Halogen_Switch},      {0xB7, lv::st::Dia_Halogen_Pos},
    {0xB9, lv::st::Eyepiece_TubeBase},       {0xC0, lv::st::MOSA_MainBranch1},
    {0xC1, lv::st::MOSA_MainBranch2},        {0xC2, lv::st::MOSA_SubBranch},
    {0xBC, lv::st::Correction_Collar_Pos},   {0xC8, lv::rz::ZLK_Status_Switch},
    {0xC9, lv::rz::ZLK_Offset},              {0xCA, lv::rz::ZLK_Status_DM},
};


// Works through pairs of unit number and enable byte. A unit number of 0 ends the list early, so
// unit 0 cannot be addressed. A read sends the unit numbers back with the stored flags filled in.
int Enables(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int n, bool query) {
  CKa7SimData& s = w.Store();
  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);
  for (int i = 0; i < kMaxPairs; ++i) {
    const uint8_t* pair = packet + 6 + 2 * i;
    if (pair[0] == 0) break;
    if (query) {
      reply[6 + 2 * i] = pair[0];
      // The slot holds 32 bits but the pair has room for one byte, so only the low byte is sent.
      reply[7 + 2 * i] = static_cast<uint8_t>(s.Img(EnableOff(n, pair[0])));
    } else {
      s.SetImg(EnableOff(n, pair[0]), pair[1]);
    }
  }
  if (query) {
    // Presets 1 to 8 use bits 0 to 7. Enable flags are tracked under 0, while values, names and
    // confirmations share 1.
    s.ClearChangedGr2(0, n - 1);
    return SendFilledReply(w, reply, captured);
  }
  s.MarkChangedGr2(0, n - 1, false);
  return AcceptReply(w, packet, captured);
}

// Same scheme as Enables with 5-byte records: a unit number, then its value as a big-endian 32-bit
// number. A unit number of 0 ends the list.
int Values(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int n, bool query) {
  CKa7SimData& s = w.Store();
  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);
  for (int i = 0; i < kMaxRecords; ++i) {
    const uint8_t* record = packet + 6 + 5 * i;
    if (record[0] == 0) break;
    if (query) {
      reply[6 + 5 * i] = record[0];
      WriteBE32(reply + 7 + 5 * i, s.Img(ValueOff(n, record[0])));
    } else {
      s.SetImg(ValueOff(n, record[0]), ReadBE32(record + 1));
    }
  }
  if (query) {
    s.ClearChangedGr2(1, n - 1);
    return SendFilledReply(w, reply, captured);
  }
  s.MarkChangedGr2(1, n - 1, false);
  return AcceptReply(w, packet, captured);
}

int Name(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int n, bool query) {
  CKa7SimData& s = w.Store();
  const int off = img::ModePresetNames + kNameSize * (n - 1);
  if (query) {
    uint8_t reply[64];
    BuildAcceptedReply(packet, reply);
    s.ImgBytes(off, reply + 6, kNameWire);
    s.ClearChangedGr2(1, n - 1);
    return SendFilledReply(w, reply, captured);
  }
  s.SetImgBytes(off, packet + 6, kNameWire);
  s.MarkChangedGr2(1, n - 1, false);
  s.ChangeEvent.Set();  // no window message
  return AcceptReply(w, packet, captured);
}

// Stores nothing: a write only marks the preset as changed, and a read clears that mark and
// answers 1.
int Confirmation(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int n, bool query) {
  CKa7SimData& s = w.Store();
  if (query) {
    const int32_t one = 1;
    s.ClearChangedGr2(1, n - 1);
    return AcceptReply(w, packet, captured, &one, 1);
  }
  s.MarkChangedGr2(1, n - 1, false);
  return AcceptReply(w, packet, captured);
}

// Copies the live state into preset n and enables each unit it takes. Units outside kTaken keep
// the value and flag they had, so a later recall may still drive them.
int TakePositions(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int32_t n = Param(packet, 1);
  // Internal requests outside 1-8 are refused too: nothing outside the presets is written.
  if (n < 1 || n > kPresets) return Refuse(w, packet, captured, kSimErrRange);
  for (const auto& t : kTaken) {
    s.SetImg(ValueOff(n, t.unit), s.Live(t.field));
    s.SetImg(EnableOff(n, t.unit), 1);
  }
  s.MarkChangedGr2(1, n - 1, false);
  return AcceptReply(w, packet, captured);
}

// Drives every enabled unit of preset n to its value, one after another, with
// the parameter checks of the request that asked for the recall.
int Recall(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int n) {
  CKa7SimData& s = w.Store();
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  // Ascending order matters. The nosepiece (80) and Z (A0) switch ZLK_Status_Switch off, and the
  // nosepiece loads its own Dia LED level, so the lamp level (B5) and ZLK (C8) must follow them or
  // their preset values would be overwritten.
  for (int u = 0x00; u <= 0xFE; ++u) {
    if (s.Img(EnableOff(n, u)) == 0) continue;
    w.ExecuteInline(0xD100 + u, s.Img(ValueOff(n, u)), 0);  // a refused unit stays; the others still move
  }
  return AcceptReply(w, packet, captured);
}

}  // namespace

int SimCmd_ModePresets(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  const int code = packet[2] << 8 | packet[3];
  // Has to come before the split below, where the low digit F would be taken as preset 15 and
  // refused.
  if (code == 0x42FF) return TakePositions(w, packet, captured);
  const bool query = (code & 0x0800) != 0;
  const int set = code & ~0x0800;
  // Code 4A13 splits into a read of 4213: the low digit selects preset 3 and the rest, 4210,
  // selects the values.
  const int n = set & 0x0F;
  if (n < 1 || n > kPresets) return Refuse(w, packet, captured, kSimErrNotInTable);
  switch (set & 0xFFF0) {
    case 0x4000:
      if (query) return Refuse(w, packet, captured, kSimErrNotInTable);
      return Recall(w, packet, captured, n);
    case 0x4100:
      return Enables(w, packet, captured, n, query);
    case 0x4200:
      return Name(w, packet, captured, n, query);
    case 0x4210:
      return Values(w, packet, captured, n, query);
    case 0x4220:
      return Confirmation(w, packet, captured, n, query);
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim
