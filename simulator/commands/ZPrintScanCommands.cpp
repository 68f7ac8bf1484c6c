// Z-print scan (3600-3610, 3E14): Z steps through a range, each step recorded
// and announced by a short pulse on one I/O line; a record can be read back or
// driven to.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

constexpr int kRecords = 5000, kSteps = 200, kLines = 24;
// The empty mark lies above kZMax, so one comparison with kZMax tells a recorded position from an
// unused entry.
constexpr int32_t kEmptyRecord = 99999999, kZMax = 1000000;

// Atomic fields let a stop or arm request on one worker reach a scan that is looping on another
// without a lock. The abort flag starts at 1 and stays set until Run clears it.
struct ScanState {
  std::atomic<int32_t> abort{1};
  std::atomic<int32_t> line{0};
  std::array<std::atomic<int32_t>, kRecords> records;
  ScanState() {
    for (auto& r : records) r = kEmptyRecord;
  }
};

ScanState& Scan() {
  static ScanState state;
  return state;
}

// Arming also ends a scan in progress, because it raises the abort flag before wiping the records.
// Internal requests may store a line outside 1-24, and Pulse then raises no signal for it.
int Arm(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  ScanState& st = Scan();
  const int32_t line = Param(packet, 1);
  if (w.External && (line < 1 || line > kLines)) return Refuse(w, packet, captured, kSimErrRange);
  st.abort = 1;
  for (auto& r : st.records) r = kEmptyRecord;
  st.line = line;
  return AcceptReply(w, packet, captured);
}

void Pulse(CKa7SimData& s, int32_t line) {
  if (line >= 1 && line <= 8)
    s.SetLive(lv::rz::Control_BoxSignal, 1 << (line - 1));
  else if (line >= 9 && line <= kLines)
    s.SetLive(lv::rz::Extension_BoxSignal, 1 << (line - 9));
  s.SignalChange(false);
  s.Sleep(15);
  s.SetLive(lv::rz::Control_BoxSignal, 0);
  s.SetLive(lv::rz::Extension_BoxSignal, 0);
  s.SignalChange(false);
  s.Sleep(15);
}

// The reply goes out only after the scan has ended or was aborted, so the worker stays busy for
// the whole scan.
int Run(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  ScanState& st = Scan();
  const int32_t d = Param(packet, 1);
  if (d < -kZMax || d > kZMax) return Refuse(w, packet, captured, kSimErrRange);
  const int32_t start = s.Live(lv::st::ZStage_Pos);
  // The limit on d keeps this sum small, and the clamp shortens the scan at the ends of the range:
  // 999000 + 5000 ends at 1000000.
  const int32_t end = std::clamp(start + d, 0, kZMax);
  const int32_t line = st.line;
  if (w.External && (line < 1 || line > kLines)) return Refuse(w, packet, captured, kSimErrRange);
  st.abort = 0;
  s.SetLive(lv::rz::ZLK_Status_Switch, 0);
  // About 200 steps toward the end, at least one unit each, also for short and
  // downward scans, so that every scan ends within the 5000 records.
  const int32_t delta = end - start;
  const int32_t magnitude = std::abs(delta);
  // A distance of 5000 gives steps of 25 and 200 records. The most records come from a distance of
  // 399, where the division still yields 1 and 399 steps are taken.
  const int32_t stepSize = std::max(1, magnitude / kSteps);
  const int32_t step = delta < 0 ? -stepSize : stepSize;
  int32_t z = start, remaining = magnitude;
  bool aborted = false;
  for (int i = 0; remaining > 0 && i < kRecords; ++i) {
    s.SetLive(lv::st::Moving_ZStage, 1);
    s.SetLive(lv::st::ZStage_Target, z);
    // Tested before the record is written, so an aborted scan leaves Z at a position that has no
    // record.
    if (st.abort != 0 || w.Quitting()) {
      aborted = true;
      break;
    }
    st.records[static_cast<size_t>(i)] = z;
    Pulse(s, line);
    z += step;
    remaining -= stepSize;
  }
  // The loop records the start of each step but not the end position, so the target is set to the
  // exact end here.
  if (!aborted) s.SetLive(lv::st::ZStage_Target, end);
  s.SetLive(lv::st::Moving_ZStage, 0);
  s.SignalChange(false);
  s.Sleep(15);
  return AcceptReply(w, packet, captured);
}

int GoToRecord(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int32_t index = Param(packet, 1);
  // Internal requests outside the records are refused too: nothing outside them is read.
  if (index < 0 || index >= kRecords) return Refuse(w, packet, captured, kSimErrRange);
  const int32_t value = Scan().records[static_cast<size_t>(index)];
  // Refuses entries that no scan has filled since the last arming.
  if (value > kZMax) return Refuse(w, packet, captured, kSimErrRefused);
  // While Z is escaped the request is accepted but nothing moves.
  if (s.Live(lv::st::ZStage_Escape) == 0) {
    s.SetLive(lv::st::Moving_ZStage, 1);
    s.SetLive(lv::rz::ZLK_Status_Switch, 0);
    s.SignalChange(false);
    if (std::abs(static_cast<int64_t>(value) - s.Live(lv::st::ZStage_Pos)) > 50000) s.Sleep(50);
    s.SetLive(lv::st::ZStage_Target, value);
    s.SetLive(lv::st::Moving_ZStage, 0);
    s.SignalChange(false);
  }
  return AcceptReply(w, packet, captured);
}

// An unused entry is returned as the empty mark 99999999, not refused as in GoToRecord.
int ReadRecord(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  const int32_t index = Param(packet, 1);
  if (index < 0 || index >= kRecords) return Refuse(w, packet, captured, kSimErrRange);
  const int32_t value = Scan().records[static_cast<size_t>(index)];
  return AcceptReply(w, packet, captured, &value, 1);
}

}  // namespace

// Run notices the flag at its next step, after the current pulse has finished.
void StopZPrintScan() { Scan().abort = 1; }

int SimCmd_ZPrintScan(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  if (w.Store().ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  switch (packet[2] << 8 | packet[3]) {
    case 0x3600:
      return Arm(w, packet, captured);
    case 0x3604:
      return Run(w, packet, captured);
    case 0x3608:
    case 0x360C:
      StopZPrintScan();
      return AcceptReply(w, packet, captured);
    case 0x3610:
      return GoToRecord(w, packet, captured);
    case 0x3E14:
      return ReadRecord(w, packet, captured);
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim
