// Batch speed settings (17FF): the speeds and tolerances of Z and the stage and
// the speeds of the six TIRF axes in one request, read by the captured moves;
// and the multi-unit move (21FF), each unit on a worker of its own.
#include <memory>
#include <vector>

#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

constexpr int kRecordSize = 9, kMaxSpeedRecords = 6;
constexpr int kMoveRecordSize = 5, kMaxMoves = 10;

}  // namespace

int SimCmd_BatchSpeed(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  for (int i = 0; i < kMaxSpeedRecords; ++i) {
    const uint8_t* r = packet + 6 + kRecordSize * i;
    const uint8_t unit = r[0];
    if (unit == 0) break;
    const int32_t speed = ReadBE32(r + 1), tolerance = ReadBE32(r + 5);
    if (w.External && (static_cast<uint32_t>(speed) - 1 > 18 || static_cast<uint32_t>(tolerance) > 9))
      return Refuse(w, packet, captured, kSimErrRange);
    // Records before a refused one stay stored, as on the body.
    switch (unit) {
      case 0xA0:
        s.SetImg(img::ZStage_Speed, speed);
        s.SetImg(img::ZStage_Tolerance, tolerance);
        break;
      case 0xA8:
        s.SetImg(img::XStage_Speed, speed);
        s.SetImg(img::XStage_Tolerance, tolerance);
        break;
      case 0xAC:
        s.SetImg(img::YStage_Speed, speed);
        s.SetImg(img::YStage_Tolerance, tolerance);
        break;
      case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD:
        if (w.External && static_cast<uint32_t>(speed) - 1 > 8) return Refuse(w, packet, captured, kSimErrRange);
        s.SetImg(kTirfSpeed + 4 * (unit - 0xD8), speed);
        break;
      default:
        return Refuse(w, packet, captured, kSimErrRange);
    }
  }
  return AcceptReply(w, packet, captured);
}

int SimCmd_MultiMove(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  struct Entry {
    uint8_t unit;
    int32_t target;
    int result = 0;
  };
  std::vector<Entry> entries;
  for (int i = 0; i < kMaxMoves; ++i) {
    const uint8_t* r = packet + 6 + kMoveRecordSize * i;
    if (r[0] == 0) break;
    entries.push_back({r[0], ReadBE32(r + 1)});
  }
  if (entries.empty()) return Refuse(w, packet, captured, kSimErrNotInTable);

  struct Started {
    std::shared_ptr<CKa7SimCmdExec> worker;
    uint64_t ticket;
  };
  std::vector<Started> started;
  for (auto& e : entries) {
    std::shared_ptr<CKa7SimCmdExec> mover = w.Owner().AcquireWorker(1);
    if (!mover) {
      if (w.Quitting()) break;
      w.Store().Sleep(100);  // no worker free: this unit is not moved
      continue;
    }
    uint64_t ticket = 0;
    mover->RunUnitMove(e.unit, e.target, &e.result, &ticket);
    if (ticket) started.push_back({mover, ticket});
  }
  // Every move runs to its end before the answer is built.
  for (const auto& m : started) m.worker->WaitDone(m.ticket);

  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);
  int last = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const int at = 6 + kMoveRecordSize * static_cast<int>(i);
    if (at < kAnswerDataEnd) reply[at] = entries[i].unit;
    if (entries[i].result != 0) {
      last = entries[i].result;
      // The tenth slot's result byte would fall on the echo word: byte 1 reports it instead.
      if (at + 4 < kAnswerDataEnd) reply[at + 4] = static_cast<uint8_t>(entries[i].result);
    }
  }
  if (last != 0) reply[1] = static_cast<uint8_t>(0xE0 | (last & 0x0F));
  w.Reply(reply, captured);
  return last;
}

}  // namespace ka7::sim
