#pragma once
// Handlers of the command families, as the command table binds them.
#include "SimCmdExec.h"

namespace ka7::sim {

// System commands and operator settings (0100-010C, 0200, 0204/0A04-0240/0A40).
int SimCmd_System(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
int SimCmd_OperatorSetting(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
// Temporary state file (FFFF).
int SimCmd_FFFF(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
// Codes the body knows but does not simulate: acknowledged on the E body.
int SimCmdAcceptIfTypeE(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
// Families whose simulation is not built: refused as not supported, never acknowledged.
int SimCmdNotSupported(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Shared by the families.
int32_t Param(const uint8_t packet[64], int index);  // value 1 at bytes 6-9, value 2 at 10-13 ...
int AcceptReply(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, const int32_t* values = nullptr,
                int count = 0);
int Refuse(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int number);

// Settings-image words several families read and write.
inline constexpr int kCoaxialX = 2816, kCoaxialY = 2840, kTirfSpeed = 2864, kDiaLedLevels = 3004;
inline constexpr int kObservationElementEnable = 3100, kObservationElementPos = 3132, kElementStride = 64;
inline constexpr int32_t kCorrectionUnset = -999999999;
// Bytes 52-61 of an answer carry the client id, the echo word and the sequence number.
inline constexpr int kAnswerDataEnd = 52;

inline bool Out(int32_t v, int32_t lo, int32_t hi) { return v < lo || v > hi; }

inline int32_t ReadBE32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}
inline void WriteBE32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (24 - 8 * i));
}

// A set marks its setting's change bit, a query clears it; both signal with refresh.
inline void NoteSettingRequest(CKa7SimCmdExec& w, bool query, int group, int bit) {
  CKa7SimData& s = w.Store();
  if (query)
    s.ClearChangedGr1(group, bit);
  else
    s.MarkChangedGr1(group, bit, w.MarkBothSets != 0);
  s.SignalChange(true);
}

// The common end of a setting's request: noted as above, then answered.
inline int Finish(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, int group, int bit,
                  const int32_t* values = nullptr, int count = 0) {
  NoteSettingRequest(w, query, group, bit);
  return AcceptReply(w, packet, captured, values, count);
}
inline int Marked(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int group, int bit) {
  return Finish(w, packet, captured, false, group, bit);
}
inline int Cleared(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int group, int bit,
                   const int32_t* values, int count) {
  return Finish(w, packet, captured, true, group, bit, values, count);
}

}  // namespace ka7::sim
