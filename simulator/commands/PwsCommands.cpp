// The two switches of the PWS unit (23D0, 23D1). While the PWSS switch is on,
// the nosepiece and Z refuse to move.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

// The closing number of an objective record: its ninth comma-separated field.
int32_t ClosingNumber(CKa7SimData& s, int position) {
  // Reads the number that ObjectiveData writes last into its record. The record's field order is
  // thus relied on here too: a field added before the ninth would change what this returns.
  uint8_t slot[img::NameSlot];
  s.ImgBytes(img::ObjectiveNames + img::NameSlot * (position - 1), slot, sizeof slot);
  slot[img::NameSlot - 1] = 0;
  const std::string text(reinterpret_cast<const char*>(slot));
  size_t at = 0;
  // Passes eight commas to stand at the start of the ninth field. A record with fewer commas, such
  // as an empty slot, gives 0.
  for (int k = 0; k < 8; ++k) {
    at = text.find(',', at);
    if (at == std::string::npos) return 0;
    ++at;
  }
  while (at < text.size() && text[at] == ' ') ++at;
  size_t end = text.find(',', at);
  std::string field = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  while (!field.empty() && (field.back() == ' ' || static_cast<unsigned char>(field.back()) < 0x10)) field.pop_back();
  return static_cast<int32_t>(std::strtol(field.c_str(), nullptr, 10));
}

// Sets the switch to 0, 1 or 2. The speed is checked for external requests but not kept.
int Pwss(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int32_t state = Param(packet, 1), speed = Param(packet, 2);
  if (w.External && (state < 0 || state > 2 || speed < 1 || speed > 25))
    return Refuse(w, packet, captured, kSimErrRange);
  // The position must be checked before ClosingNumber uses it: a 0 would address the slot before
  // the first record.
  const int32_t position = s.Live(lv::st::Nosepiece_Pos);
  // No objective in place, or none the records know: the switch cannot follow it.
  if (position < 1 || position > 6) return Refuse(w, packet, captured, kSimErrRefused);
  // State 1 needs an objective whose record closes with 2; the other states do not depend on the
  // record. Asking for the state already set is refused as well.
  if ((state == 1 && ClosingNumber(s, position) != 2) || state == s.Live(lv::st::PWSS_Switch))
    return Refuse(w, packet, captured, kSimErrRefused);
  s.SetLive(lv::st::PWSS_Switch, state);
  s.SignalChange(false);
  return AcceptReply(w, packet, captured);
}

int Pwsa(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int32_t state = Param(packet, 1), speed = Param(packet, 2);
  // State 1 is refused for internal requests too, so this stands ahead of the check that applies
  // to external ones.
  if (state == 1) return Refuse(w, packet, captured, kSimErrRange);
  if (w.External && ((state != 0 && state != 2) || speed < 1 || speed > 75))
    return Refuse(w, packet, captured, kSimErrRange);
  // The request's 2 is stored as 1 and its 0 as 0, so the comparison below must use the converted
  // value.
  const int32_t on = state == 2 ? 1 : 0;
  if (s.Live(lv::st::PWSA_Switch) == on) return Refuse(w, packet, captured, kSimErrRefused);
  s.SetLive(lv::st::PWSA_Switch, on);
  s.SignalChange(false);
  return AcceptReply(w, packet, captured);
}

}  // namespace

int SimCmd_Pws(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  if (w.Store().ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  // The full code is matched, with no query bit taken off, so these switches have only the set
  // form here.
  switch (packet[2] << 8 | packet[3]) {
    case 0x23D0:
      return Pwss(w, packet, captured);
    case 0x23D1:
      return Pwsa(w, packet, captured);
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim
