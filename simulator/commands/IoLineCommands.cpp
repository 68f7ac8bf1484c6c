// Control-box and extension-box I/O lines (33xx-35xx, queries 3Bxx-3Dxx):
// directions, wiring, functions, trigger edges, output types, waveforms and the
// output levels of the lines.
#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

// Serves settings and queries through the same handlers: the entry point strips the query bit from
// the code, picks a handler by what remains and passes the bit on as a flag. Wiring, functions,
// output types, edges and waveforms live in the stored image, while directions and output levels
// are live state whose changes are signalled. The two meet in the output levels, which are masked
// with the direction words, so directions have to be set before levels can take effect.
constexpr int kControlLines = 8, kExtensionLines = 16;
constexpr int kControlWave = img::Control_BoxWave, kControlPulse = img::Control_BoxPulse;
constexpr int kExtensionWave = img::Extension_BoxWave, kExtensionPulse = img::Extension_BoxPulse;
constexpr int kControlOutType = 24688, kExtensionOutType = 24720, kControlWiring = 24800, kExtensionWiring = 24832;
constexpr int kControlFunction = 24896, kExtensionFunction = 24928, kControlEdge = 24992, kExtensionEdge = 24996;

// Lines count from 1, so 0 is free to mean outside the box and callers can test the result as a
// condition.
int Line(int32_t line, int lines) { return line >= 1 && line <= lines ? line : 0; }

// One value per line: wiring, function key, output type.
int PerLine(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, int table, int lines,
            int32_t maxValue) {
  CKa7SimData& s = w.Store();
  const int32_t line = Param(packet, 1);
  // Lines outside the box are refused for every request: nothing outside the table is touched.
  if (!Line(line, lines)) return Refuse(w, packet, captured, kSimErrRange);
  const int off = table + 4 * (line - 1);
  if (query) {
    const int32_t values[2] = {line, s.Img(off)};
    return AcceptReply(w, packet, captured, values, 2);
  }
  const int32_t v = Param(packet, 2);
  // A maximum of -1 switches the test off. Otherwise the unsigned comparison turns negative values
  // into very large ones, so one test refuses both ends.
  if (w.External && maxValue >= 0 && static_cast<uint32_t>(v) > static_cast<uint32_t>(maxValue))
    return Refuse(w, packet, captured, kSimErrRange);
  s.SetImg(off, v);
  return AcceptReply(w, packet, captured);
}

int Waveform(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, bool control) {
  CKa7SimData& s = w.Store();
  const int lines = control ? kControlLines : kExtensionLines;
  const int32_t line = Param(packet, 1);
  if (!Line(line, lines)) return Refuse(w, packet, captured, kSimErrRange);
  const int wave = (control ? kControlWave : kExtensionWave) + 4 * (line - 1);
  const int pulse = (control ? kControlPulse : kExtensionPulse) + 4 * (line - 1);
  if (query) {
    const int32_t values[3] = {line, s.Img(wave), s.Img(pulse)};
    return AcceptReply(w, packet, captured, values, 3);
  }
  const int32_t wv = Param(packet, 2), pv = Param(packet, 3);
  // Both values are tested before either is stored, so a refused request cannot leave a new
  // waveform with the old pulse.
  if (w.External && (static_cast<uint32_t>(wv) > 1 || static_cast<uint32_t>(pv) > 255))
    return Refuse(w, packet, captured, kSimErrRange);
  s.SetImg(wave, wv);
  s.SetImg(pulse, pv);
  // Only the control box's waveform change is signalled; the extension box's is stored silently.
  if (control) s.SignalChange(false);
  return AcceptReply(w, packet, captured);
}

// The sixteen extension directions share one word, and each code reads or replaces the four bits
// starting at the given shift.
int Direction(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, int shift) {
  CKa7SimData& s = w.Store();
  if (query) {
    const int32_t v = (s.Live(lv::rz::Extension_Box) >> shift) & 0xF;
    return AcceptReply(w, packet, captured, &v, 1);
  }
  const auto nibble = static_cast<uint32_t>(Param(packet, 1));
  if (w.External && nibble > 15) return Refuse(w, packet, captured, kSimErrRange);
  // Clears just the addressed four bits: with word 0x1234, shift 4 and new value 0xA, this leaves
  // 0x1204 and the next line stores 0x12A4.
  const uint32_t word = static_cast<uint32_t>(s.Live(lv::rz::Extension_Box)) & 0xFFFF & ~(0xFu << shift);
  s.SetLive(lv::rz::Extension_Box, static_cast<int32_t>((word | ((nibble & 0xF) << shift)) & 0xFFFF));
  s.SignalChange(false);
  return AcceptReply(w, packet, captured);
}

// A level bit survives only where the direction word has a 1: control levels 0x0F with directions
// 0x05 are stored as 0x05.
void SetLevels(CKa7SimData& s, int32_t control, int32_t extension) {
  s.SetLive(lv::rz::Control_BoxSignal, control & s.Live(lv::rz::Control_Box));
  s.SetLive(lv::rz::Extension_BoxSignal, extension & s.Live(lv::rz::Extension_Box));
  s.SignalChange(false);
}

int Levels(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, bool pulse) {
  CKa7SimData& s = w.Store();
  if (query) {
    const int32_t values[2] = {s.Live(lv::rz::Control_BoxSignal), s.Live(lv::rz::Extension_BoxSignal)};
    return AcceptReply(w, packet, captured, values, 2);
  }
  SetLevels(s, Param(packet, 1), Param(packet, 2));
  if (pulse) {
    // The levels stay up for the first pause and both boxes then drop to 0 entirely, including
    // lines that were already high before the pulse. The second pause holds back the answer after
    // the drop.
    s.Sleep(100);
    s.SetLive(lv::rz::Control_BoxSignal, 0);
    s.SetLive(lv::rz::Extension_BoxSignal, 0);
    s.SignalChange(false);
    s.Sleep(100);
  }
  return AcceptReply(w, packet, captured);
}

// For the edge settings, which keep one word for the whole box; the value is stored as received.
int Single(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, int off) {
  CKa7SimData& s = w.Store();
  if (query) {
    const int32_t v = s.Img(off);
    return AcceptReply(w, packet, captured, &v, 1);
  }
  s.SetImg(off, Param(packet, 1));
  return AcceptReply(w, packet, captured);
}

}  // namespace

int SimCmd_IoLines(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = packet[2] << 8 | packet[3];
  // Queries differ from settings only by bit 0x0800: 3B04 is the query of 3304 and reaches the
  // same case once the bit is removed.
  const bool query = (code & 0x0800) != 0;
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  switch (code & ~0x0800) {
    case 0x3300: {
      if (query) {
        const int32_t v = s.Live(lv::rz::Control_Box) & 0xFF;
        return AcceptReply(w, packet, captured, &v, 1);
      }
      const auto mask = static_cast<uint32_t>(Param(packet, 1));
      if (w.External && mask > 255) return Refuse(w, packet, captured, kSimErrRange);
      // Internal requests skip the range test, so the mask here keeps bits above the eighth line
      // out of the word.
      s.SetLive(lv::rz::Control_Box, static_cast<int32_t>(mask & 0xFF));  // eight lines
      s.SignalChange(false);
      return AcceptReply(w, packet, captured);
    }
    case 0x3304:
      return Direction(w, packet, captured, query, 0);
    case 0x330C:
      return Direction(w, packet, captured, query, 4);
    case 0x3308:
      return Direction(w, packet, captured, query, 8);
    case 0x3310:
      return Direction(w, packet, captured, query, 12);
    case 0x3400:
      return PerLine(w, packet, captured, query, kControlWiring, kControlLines, -1);
    case 0x3404:
      return PerLine(w, packet, captured, query, kExtensionWiring, kExtensionLines, -1);
    case 0x3408:
      return PerLine(w, packet, captured, query, kControlFunction, kControlLines, -1);
    case 0x340C:
      return PerLine(w, packet, captured, query, kExtensionFunction, kExtensionLines, -1);
    case 0x3410:
      return Single(w, packet, captured, query, kControlEdge);
    case 0x3414:
      return Single(w, packet, captured, query, kExtensionEdge);
    case 0x3500:
      // Output types are limited to 0 to 6 for external requests.
      return PerLine(w, packet, captured, query, kControlOutType, kControlLines, 6);
    case 0x3504:
      return PerLine(w, packet, captured, query, kExtensionOutType, kExtensionLines, 6);
    case 0x3508:
      return Waveform(w, packet, captured, query, true);
    case 0x350C:
      return Waveform(w, packet, captured, query, false);
    case 0x3510:
      return Levels(w, packet, captured, query, false);
    case 0x3514:
      return Levels(w, packet, captured, query, true);
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim
