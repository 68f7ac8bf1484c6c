#pragma once
// The body status file: the six operator-control settings of a body as they were
// before a client locked it, with the PC and body type they belong to and a check
// sum, so that a release restores them only on the PC and body that wrote them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ka7::server {

inline constexpr char kBodyStatusFileName[] = "Ka7BodyStatus.txt";
// Longest line the reader takes (longer ones are cut, as a damaged file).
inline constexpr int kBodyStatusLineMax = 318;

// The five sums over the text from line 2 on, as read (lines end with a single LF).
std::array<uint8_t, 5> BodyStatusChecksum(const std::string& textFromLine2);

// The whole file as it is read (LF line ends): the check sum line, the PC name,
// the controller type and one line of 128 hex digits per reply.
std::string ComposeBodyStatusText(const std::string& pcName, int controllerType,
                                  const std::vector<std::array<uint8_t, 64>>& replies);

struct BodyStatusContent {
  int sums[5] = {-1, -1, -1, -1, -1};  // as stored; -1 when absent
  std::array<uint8_t, 5> computed{};
  std::string pcName;
  int controllerType = 0;
  std::vector<std::vector<uint8_t>> lines;  // the data lines as bytes (at most 64 each)
  bool ChecksumMatches() const;
};
// Reads the text (CR LF or LF line ends).
BodyStatusContent ParseBodyStatusText(const std::string& text);

// The set code a data line may be restored with (its query code & 0x07FF), or 0
// when the line is not one of the settings the lock saves: a file in a shared
// folder must not make the server send anything else to the body.
uint16_t RestorableSetCode(const std::vector<uint8_t>& line);

// The folder of the file ("%programdata%\Orvel\Shared\Data\Ka7", created when missing).
std::string BodyStatusFolder();

}  // namespace ka7::server
