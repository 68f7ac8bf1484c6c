// Change counter pages: forty one-byte counters per page, read and written back by clients.
#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {

int SimCmd_ChangeCounters(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const bool query = packet[2] == 0x0C;
  const int32_t page = Param(packet, 1);
  // Internal requests are refused too: any other page would lie outside the counters.
  if (page != 1 && page != 2) return Refuse(w, packet, captured, kSimErrRange);
  const int first = lv::ChangeCounters + 4 * 40 * (page - 1);
  if (!query) {
    for (int i = 0; i < 40; ++i) s.SetLive(first + 4 * i, packet[10 + i]);
    return AcceptReply(w, packet, captured);
  }
  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);
  reply[9] = static_cast<uint8_t>(page);
  for (int i = 0; i < 40; ++i) reply[10 + i] = static_cast<uint8_t>(s.Live(first + 4 * i));
  return SendFilledReply(w, reply, captured);
}

}  // namespace ka7::sim
