// Firmware version queries: the boards' unit version records and the first LED unit.
#include <cstring>
#include <string>

#include "FamilyCommands.h"
#include "SimCommands.h"
#include "SimUtil.h"

namespace ka7::sim {

// Answers version queries by turning the request code and its first parameter into a place in the
// stored unit records, then copying raw bytes or a converted hex number into the reply from byte
// 6. Unit 2 takes its own path: its data come from the LED units' shared block instead of the
// stored image. Both paths build the accepted reply first, since it supplies the frame around the
// bytes they fill in, and both send it through the function below.
int SendFilledReply(CKa7SimCmdExec& w, const uint8_t reply[64], int captured) {
  w.Reply(reply, captured);
  return 0;
}

namespace {

// Body type and mounted LED accessory are tested before the shared block is touched. Field 4 goes
// out as a 16-bit number, high byte first; the other fields are copied byte by byte.
int LedUnitQuery(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int field) {
  CKa7SimData& s = w.Store();
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  if (s.Live(lv::acc::Brisa) == 0) return Refuse(w, packet, captured, kSimErrNotMounted);
  simsetup::BrisaUnitRecord unit{};
  // Without the LED units' shared block there is nothing to read: no answer made up.
  if (!s.Brisa.IsOpen() || !s.Brisa.GetUnit(0, &unit)) return Refuse(w, packet, captured, kSimErrNotMounted);
  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);
  if (field == 0) {
    for (int i = 0; i < 6; ++i) reply[6 + i] = static_cast<uint8_t>(unit.cpuVersion[i]);
  } else if (field == 4) {
    const auto v = static_cast<uint16_t>(unit.cpuCheckSum);
    reply[6] = static_cast<uint8_t>(v >> 8);
    reply[7] = static_cast<uint8_t>(v);
  } else {
    for (int i = 0; i < 8; ++i) reply[6 + i] = static_cast<uint8_t>(unit.cpuProgram[i]);
  }
  return SendFilledReply(w, reply, captured);
}

}  // namespace

int SimCmd_FirmwareVersion(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = packet[2] << 8 | packet[3];
  // Code 0884 splits into unit 8 and field 4.
  const int unit = (code >> 4) & 0x0F;
  const int field = code & 0x0F;  // 0, 4 or 8
  if (unit == 2) return LedUnitQuery(w, packet, captured, field);
  if ((unit != 0 && unit != 1 && unit != 8) || (field != 0 && field != 4 && field != 8))
    return Refuse(w, packet, captured, kSimErrNotInTable);

  const int32_t p = Param(packet, 1);
  int part;  // 0 the CPU, 1 the control FPGA, 2 the second FPGA
  if (p == 0 || p == 1)
    part = 0;
  else if (p == 17 || p == 18)
    part = p - 16;
  else {
    AcceptReply(w, packet, captured);
    return 2;
  }
  if (part != 0 && s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);

  // Records lie one after another, so the unit number scales the record size; the earlier unit
  // test keeps this index to 0, 1 or 8.
  const int rec = img::UnitVersions + img::UnitVersionSize * unit;
  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);
  auto putHex = [&](int off) {
    // The record holds this value as hexadecimal text, so it is parsed and cut to 16 bits before
    // going out high byte first.
    const std::string text = s.ImgText(rec + off, 16);
    const auto v = static_cast<uint16_t>(simsetup::HexTextToInt(text.c_str()));
    reply[6] = static_cast<uint8_t>(v >> 8);
    reply[7] = static_cast<uint8_t>(v);
  };
  auto putBytes = [&](int off, int n) { s.ImgBytes(rec + off, reply + 6, static_cast<size_t>(n)); };
  if (part == 0) {
    if (field == 0) putBytes(0, 6);
    if (field == 4) putHex(16);
    if (field == 8) putBytes(32, 10);
  } else {
    // For parameter 18 the part is 2 and the base 96, so field 8 reads its 8 bytes at offset 128
    // of the record.
    const int base = part == 1 ? 48 : 96;  // id, name, version follow each other
    if (field == 0) putHex(base);
    if (field == 4) putBytes(base + 16, 10);
    if (field == 8) putBytes(base + 32, 8);
  }
  return SendFilledReply(w, reply, captured);
}

}  // namespace ka7::sim
