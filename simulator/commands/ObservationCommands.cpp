// Observation settings per objective (60xx-62xx, queries 68xx-6Axx): which optical
// elements follow the objective, and to which position. The nosepiece move reads them.
#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

constexpr int kElements = 7;

struct ElementRange {
  int32_t lo, hi;
};
// Inclusive position limits, indexed by element in the same order as the rows of both tables and
// the values in the packet.
constexpr ElementRange kRanges[kElements] = {{1, 7}, {1, 6}, {1, 6}, {0, 1}, {0, 1}, {1, 7}, {1, 7}};

// The objective number k counts from 1 and is not reduced, so objective 1 lies 4 bytes into its
// element's row. Element 2, objective 3 is at table + 2 * kElementStride + 12.
int EntryOff(int table, int element, int k) { return table + kElementStride * element + 4 * k; }

// Reads or sets one live value. The bit names its change mark in group 2: a set raises it and a
// query clears it. A negative bit means that the switch has no such mark, as for 0x600C.
int Switch(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, int field, int bit) {
  CKa7SimData& s = w.Store();
  if (query) {
    const int32_t v = s.Live(field);
    if (bit >= 0) s.ClearChangedGr2(2, bit);
    return AcceptReply(w, packet, captured, &v, 1);
  }
  s.SetLive(field, Param(packet, 1));
  if (bit >= 0) s.MarkChangedGr2(2, bit, false);
  s.SignalChange(false);
  return AcceptReply(w, packet, captured);
}

// Reads or writes one objective's column across all seven elements, in the position table or the
// enable table. The two tables have separate change marks, bit 1 and bit 0, so reading one leaves
// the other's mark standing.
int Table(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, bool positions) {
  CKa7SimData& s = w.Store();
  const int32_t k = Param(packet, 1);
  // Internal requests outside 1-6 are refused too: nothing outside the tables is touched.
  if (k < 1 || k > 6) return Refuse(w, packet, captured, kSimErrRange);
  const int table = positions ? kObservationElementPos : kObservationElementEnable;
  const int bit = positions ? 1 : 0;
  // The first word repeats the objective number, so a query answers with eight words: k and then
  // the seven element values.
  int32_t values[1 + kElements] = {k};
  if (query) {
    for (int e = 0; e < kElements; ++e) values[1 + e] = s.Img(EntryOff(table, e, k));
    s.ClearChangedGr2(2, bit);
    return AcceptReply(w, packet, captured, values, 1 + kElements);
  }
  // This pass only checks and collects; storing waits for the loop below. A bad seventh value
  // therefore cannot leave the first six already changed.
  for (int e = 0; e < kElements; ++e) {
    const int32_t v = Param(packet, 2 + e);
    values[1 + e] = v;
    if (!w.External) continue;
    // The unsigned cast rejects negative values in the same comparison: -1 becomes 4294967295,
    // which is above 1.
    if (!positions && static_cast<uint32_t>(v) > 1) return Refuse(w, packet, captured, kSimErrRange);
    // Positions of disabled elements are stored as sent.
    if (positions && s.Img(EntryOff(kObservationElementEnable, e, k)) != 0 &&
        (v < kRanges[e].lo || v > kRanges[e].hi))
      return Refuse(w, packet, captured, kSimErrRange);
  }
  for (int e = 0; e < kElements; ++e) s.SetImg(EntryOff(table, e, k), values[1 + e]);
  s.MarkChangedGr2(2, bit, false);
  return AcceptReply(w, packet, captured);
}

}  // namespace

int SimCmd_Observation(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = packet[2] << 8 | packet[3];
  const bool query = (code & 0x0800) != 0;
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  // With the query bit removed both directions share a case: 0x6900 is handled as 0x6100 with
  // query set.
  switch (code & ~0x0800) {
    case 0x6000:
      return Switch(w, packet, captured, query, lv::rz::ObservationRevolver_Enable, 0);
    case 0x6004:
      return Switch(w, packet, captured, query, lv::rz::ObservationTurretShutter_Enable, 4);
    case 0x600C:
      return Switch(w, packet, captured, query, lv::rz::ObservationAuto_Enable, -1);
    case 0x6100:
      return Table(w, packet, captured, query, false);
    case 0x6200:
      return Table(w, packet, captured, query, true);
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim
