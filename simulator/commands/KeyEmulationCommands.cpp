// Emulated body keys (23D4): a key-function number runs the command the body's
// key stands for, on the same worker, and answers with that command's result.
#include <cstdio>
#include <optional>
#include <string>

#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

// Writes the form that SimCmd_KeyEmulation scans back: the code as hex digits, a comma and one
// signed decimal, so "D280,-1" is a step back on the first unit. The widest result of two 32-bit
// ints takes 20 characters plus the terminator, so 32 bytes hold it.
std::string Text(int code, int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X,%d", code, value);
  return text;
}

}  // namespace

std::optional<std::string> LookupKeyCommand(int key) {
  // Units with a row per position: the position keys, then the step keys.
  struct Stepped {
    // positions counts the keys after firstKey that select a position. It has to stay below 8, as
    // firstKey + 8 and firstKey + 9 are the step keys and the position test runs before them.
    int firstKey, absolute, relative, positions;
  };
  // In the row starting at 20, keys 21 to 27 give D188 with 1 to 7, keys 20 and 28 give D288,1,
  // and key 29 gives D288,-1.
  static const Stepped kStepped[] = {
      {10, 0xD180, 0xD280, 6}, {20, 0xD188, 0xD288, 7}, {30, 0xD18C, 0xD28C, 6},
      {40, 0xD190, 0xD290, 6}, {50, 0xD194, 0xD294, 7}, {60, 0xD195, 0xD295, 7},
  };
  for (const auto& u : kStepped) {
    if (key == u.firstKey) return Text(u.relative, 1);
    if (key > u.firstKey && key <= u.firstKey + u.positions) return Text(u.absolute, key - u.firstKey);
    if (key == u.firstKey + 8) return Text(u.relative, 1);
    if (key == u.firstKey + 9) return Text(u.relative, -1);
  }
  static const int kLightPath[] = {1, 2, 4, 3, 2, 4, 3, 4, 4, 4};  // keys 71-80
  if (key == 70 || key == 81) return Text(0xD298, 1);
  if (key >= 71 && key <= 80) return Text(0xD198, kLightPath[key - 71]);
  // Key 93 gives 8, key 94 gives 9 and key 95 gives 10.
  if (key >= 93 && key <= 95) return Text(0x23A0, key - 85);
  switch (key) {
    case 111: return Text(0xD2B0, 1);
    case 112: return Text(0xD2B1, 1);
    case 113: return Text(0xD28D, 1);
    case 114: return Text(0xD291, 1);
    case 131: return Text(0xD2C8, 1);
    case 132: return Text(0xD2CA, 1);
    case 140: return Text(0xD2B9, 1);
    case 148: return Text(0xD2B9, 1);
    case 149: return Text(0xD2B9, -1);
    case 151: return Text(0xD2C0, 1);
    case 152: return Text(0xD2C1, 2);
    case 153: return Text(0xD2C2, 1);
    default: break;
  }
  if (key >= 141 && key <= 144) return Text(0xD1B9, key - 140);
  if (key >= 191 && key <= 198) return Text(0x42FF, key - 190);
  // Keys 201 to 208 become the recall codes 4001 to 4008. Keys 211 to 218 below reach the same
  // eight codes.
  if (key >= 201 && key <= 208) return Text(0x4000 + key - 200, 1);
  if (key >= 211 && key <= 218) return Text(0x4000 + key - 210, 1);
  return std::nullopt;
}

int SimCmd_KeyEmulation(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  if (s.ControllerType != kBodyE || !(s.MainFirmwareNumber() > 110)) return Refuse(w, packet, captured, kSimErrNotInTable);
  const int32_t key = Param(packet, 1), flag = Param(packet, 2);
  if (w.External && (flag < 0 || flag > 1)) return Refuse(w, packet, captured, kSimErrRange);
  const auto text = LookupKeyCommand(key);
  if (!text) return Refuse(w, packet, captured, kSimErrNotInTable);
  unsigned code = 0;
  int p1 = 0, p2 = 0;
  // Text writes one parameter, so the scan fills code and p1, and p2 keeps its 0.
  if (std::sscanf(text->c_str(), "%X,%d,%d", &code, &p1, &p2) < 1) return Refuse(w, packet, captured, kSimErrNotInTable);
  // The key's command gets no reply of its own from here: its result comes back as a number, and a
  // nonzero one becomes the refusal of the key request.
  const int result = w.ExecuteInline(static_cast<int>(code), p1, p2);
  if (result != 0) return Refuse(w, packet, captured, result);
  return AcceptReply(w, packet, captured);
}

}  // namespace ka7::sim
