// Light sources and the camera setting: the epi LED unit (23F4), the Fervolux
// steps (23F8) and the camera switch (23FC). 23F4 and 23F8 answer before they
// act, as the body's panel keys do.
#include <algorithm>
#include <mutex>

#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

constexpr int kEpiLedStride = lv::st::Epi_LED2_Pos - lv::st::Epi_LED1_Pos;

std::mutex& EpiLedLock() {
  static std::mutex lock;  // serialises every epi LED request of the library
  return lock;
}

int EpiLed(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int32_t op = Param(packet, 1);
  if (w.External && (op < 1 || op > 8)) return Refuse(w, packet, captured, kSimErrRange);
  std::lock_guard<std::mutex> l(EpiLedLock());
  const int unit = op >= 1 && op <= 4 ? op : std::clamp(s.Live(lv::st::Epi_LED_Unit), 1, 4);
  const int pos = lv::st::Epi_LED1_Pos + kEpiLedStride * (unit - 1);
  const int sw = lv::st::Epi_LED1_Switch + kEpiLedStride * (unit - 1);
  // A new selection is the body's state from the moment it is made: reported
  // then, not as the request ends, when the next selection waiting on the lock
  // may replace it before a status page showed it. A level out of range is
  // set at the end: such a selection is reported then, with it.
  bool reported = false;
  if (op >= 1 && op <= 4 && s.Live(lv::st::Epi_LED_Unit) != op) {
    s.SetLive(lv::st::Epi_LED_Unit, op);
    if (const int32_t level = s.Live(pos); level >= 1 && level <= 6) {
      s.SignalChange(false);
      reported = true;
    }
  }
  AcceptReply(w, packet, captured);
  s.Sleep(50);
  int32_t level = s.Live(pos);
  if (op == 5) --level;
  if (op == 6) ++level;
  if (op == 7) s.SetLive(sw, 0);
  if (op == 8) s.SetLive(sw, 1);
  const int32_t kept = std::clamp(level, 1, 6);
  s.SetLive(pos, kept);
  if (!reported || kept != level) s.SignalChange(false);
  return 0;
}

int Fervolux(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int32_t op = Param(packet, 1);
  if (w.External && (op < 1 || op > 3)) return Refuse(w, packet, captured, kSimErrRange);
  int32_t shutter = s.Live(lv::st::Fervolux_Shutter);
  int32_t level = s.Live(lv::st::Fervolux_Pos);
  if (op == 1) shutter = (shutter + 1) % 2;
  if (op == 2) --level;
  if (op == 3) ++level;
  AcceptReply(w, packet, captured);
  s.Sleep(300);
  s.SetLive(lv::st::Fervolux_Shutter, shutter);
  s.SetLive(lv::st::Fervolux_Pos, std::clamp(level, 1, 6));
  s.SignalChange(false);
  return 0;
}

int Camera(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int32_t v = Param(packet, 1);
  if (w.External && (v < 0 || v > 1)) return Refuse(w, packet, captured, kSimErrRange);
  s.SetLive(lv::st::Camera, v);
  s.SignalChange(false);
  return AcceptReply(w, packet, captured);
}

}  // namespace

int SimCmd_LightSources(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  switch (packet[2] << 8 | packet[3]) {
    case 0x23F4:
      return EpiLed(w, packet, captured);
    case 0x23F8:
      return Fervolux(w, packet, captured);
    case 0x23FC:
      return Camera(w, packet, captured);
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim
