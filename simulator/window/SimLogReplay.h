#pragma once
// The day logs of the driver library and the server as the simulator reads them
// back: which lines a dropped file contributes, what kind each line is, and how a
// line is replayed against the simulated body.
#include <cstdint>
#include <string>
#include <vector>

#include "SimCmdEvent.h"
#include "SimData.h"

namespace ka7::simwin {

enum class LogLineKind { None, StatusPage, StartMarker, SentCommand, ReceivedAnswer };

inline constexpr size_t kLogTextIndex = 28;
inline constexpr int kLogPieceChars = 511;

// The kind of a loaded line, by its text at index 28.
LogLineKind ClassifyLogLine(const std::string& line);
// True when the first line of a file marks a day log of ours ("Ka7" at 24..26).
bool IsKa7LogFirstLine(const std::string& line);
// True for the pieces a drop keeps ("Start Log", " Recv", " NewS", " Send").
bool IsLoadedLogPiece(const std::string& piece);
// Reads a log file into its loaded pieces (511 characters at most each); false
// when it cannot be opened.
bool ReadLogFile(const std::string& path, std::vector<std::string>* lines);
// The first of `paths` that is one of our logs; empty when none is.
std::string FirstKa7Log(const std::vector<std::string>& paths);

enum class ReplayResult { Nothing, AppliedStatus, RanCommand, RanAnswer, CommandError };

// Replays one line. For an answer, `packetOut` receives the packet that ran.
ReplayResult ReplayLogLine(const std::string& line, sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main,
                           uint8_t packetOut[64] = nullptr);

// Index of the next line of `kind` after `from` (-1: from the start); -1 when none.
int NextLineOfKind(const std::vector<std::string>& lines, int from, LogLineKind kind);
// "Status up": the nearest status line above `from`, never line 0; -1 when none.
int PreviousStatusLine(const std::vector<std::string>& lines, int from);

}  // namespace ka7::simwin
