/*
 * Turns the text lines of a day log back into 64-byte packets and runs them on the simulated body.
 * ReadLogFile keeps the pieces IsLoadedLogPiece accepts, ClassifyLogLine tells their kind from the
 * text at a fixed column, and ReplayLogLine decodes the hexadecimal part and passes it to the
 * store as a status page or to the command object. The two search functions at the end give the
 * index of a line to go to.
 */
#include "SimLogReplay.h"

#include <cstdio>
#include <cstring>

#include "SimUtil.h"

namespace ka7::simwin {
namespace {

bool At(const std::string& line, size_t i, const char* text) {
  const size_t n = std::strlen(text);
  // The length is tested first because compare throws when i lies beyond the end; a line that is
  // too short simply does not match.
  return line.size() >= i + n && line.compare(i, n, text) == 0;
}

// The packet from the hexadecimal text at `index`: at most 65 bytes are written
// into a zeroed buffer of 256, so the 64 packet bytes are all we keep.
void PacketFrom(const std::string& line, size_t index, uint8_t packet[64]) {
  uint8_t buf[256] = {};
  if (line.size() > index) {
    std::string hex = line.substr(index, 255);
    simsetup::HexToBytes(hex.c_str(), buf, 64, ',');
  }
  std::memcpy(packet, buf, 64);
}

}  // namespace

LogLineKind ClassifyLogLine(const std::string& line) {
  if (At(line, kLogTextIndex, " NewStatus")) return LogLineKind::StatusPage;
  if (At(line, kLogTextIndex, "Start Log")) return LogLineKind::StartMarker;
  if (At(line, kLogTextIndex, " Send[")) return LogLineKind::SentCommand;
  if (At(line, kLogTextIndex, " Recv[")) return LogLineKind::ReceivedAnswer;
  return LogLineKind::None;
}

bool IsKa7LogFirstLine(const std::string& line) { return At(line, 24, "Ka7"); }

bool IsLoadedLogPiece(const std::string& p) {
  // Two of these texts are shorter than those in ClassifyLogLine: a piece with " Recv" but no
  // bracket is loaded, yet its kind is None and replaying it does nothing.
  return At(p, kLogTextIndex, "Start Log") || At(p, kLogTextIndex, " Recv") || At(p, kLogTextIndex, " NewS") ||
         At(p, kLogTextIndex, " Send");
}

bool ReadLogFile(const std::string& path, std::vector<std::string>* lines) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  lines->clear();
  char buf[kLogPieceChars + 1];
  // fgets hands back pieces of at most 511 characters; each is judged alone.
  while (std::fgets(buf, sizeof buf, f)) {
    std::string piece(buf);
    if (IsLoadedLogPiece(piece)) lines->push_back(piece);
  }
  std::fclose(f);
  return true;
}

std::string FirstKa7Log(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    if (p.size() > 260) continue;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) continue;
    char buf[256] = {};
    const bool got = std::fgets(buf, sizeof buf, f) != nullptr;
    std::fclose(f);
    if (got && IsKa7LogFirstLine(buf)) return p;
  }
  return {};
}

ReplayResult ReplayLogLine(const std::string& full, sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main,
                           uint8_t packetOut[64]) {
  // With two digits and a comma per byte, 64 bytes from index 44 end at index 235, so the cut at
  // 255 loses none of them.
  const std::string line = full.substr(0, 255);
  uint8_t packet[64];
  switch (ClassifyLogLine(line)) {
    case LogLineKind::StatusPage:
      PacketFrom(line, 44, packet);
      store.ApplyStatusPage(packet);
      if (packetOut) std::memcpy(packetOut, packet, 64);
      return ReplayResult::AppliedStatus;
    case LogLineKind::SentCommand:
      PacketFrom(line, 41, packet);
      main.RunPacket(packet);
      if (packetOut) std::memcpy(packetOut, packet, 64);
      return ReplayResult::RanCommand;
    case LogLineKind::ReceivedAnswer:
      PacketFrom(line, 41, packet);
      // The three top bits of byte 1 together mark an error answer: 0xE1 stops here, 0xC1 goes on.
      // Nothing runs then, and packetOut stays untouched.
      if ((packet[1] & 0xE0) == 0xE0) return ReplayResult::CommandError;
      // The query code of the answer becomes the matching set code.
      packet[2] &= static_cast<uint8_t>(~0x08);
      main.RunPacket(packet);
      if (packetOut) std::memcpy(packetOut, packet, 64);
      return ReplayResult::RanAnswer;
    default:
      return ReplayResult::Nothing;
  }
}

int NextLineOfKind(const std::vector<std::string>& lines, int from, LogLineKind kind) {
  for (int i = from < 0 ? 0 : from + 1; i < static_cast<int>(lines.size()); ++i)
    if (ClassifyLogLine(lines[static_cast<size_t>(i)]) == kind) return i;
  return -1;
}

int PreviousStatusLine(const std::vector<std::string>& lines, int from) {
  if (from < 0) return -1;
  for (int i = from - 1; i >= 1; --i)
    if (ClassifyLogLine(lines[static_cast<size_t>(i)]) == LogLineKind::StatusPage) return i;
  return -1;
}

}  // namespace ka7::simwin
