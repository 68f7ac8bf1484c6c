#pragma once
// The text of the optics database: "IDnn" record lines of comma-separated
// columns, column 30 the record's version or objective code. Its files lie in
// the shared data folder, which any user may write.
#include <cstdint>
#include <string>
#include <vector>

namespace ka7::server {

struct PdbItem {
  const char* name;
  uint8_t code;  // low byte of the body's E8cc/E0cc commands
  bool text;
};
inline constexpr int kPdbItemCount = 30;
inline constexpr int kPdbRecordCount = 96;
extern const PdbItem kPdbItemTable[kPdbItemCount];

// The file's lines without their CR, each cut to 511 characters.
std::vector<std::string> SplitPdbLines(const std::string& text);

// The ID00 record's column 30 (trimmed, at most eight characters); empty when there is none.
std::string PdbVersionOf(const std::vector<std::string>& lines);
// Record lines with a column 30.
int PdbRecordLines(const std::vector<std::string>& lines);

// The version's number: its text from the fifth character on (0 for four or fewer).
double PdbVersionValue(const std::string& version);
// A version names a file: 1-8 of letters, digits, '.', '_', '-', and never "." or "..".
bool IsSafePdbVersion(const std::string& version);

// One item of an update: what follows the record number in the body's E0cc packet.
struct PdbItemWrite {
  int32_t record;  // 1..95
  int item;        // index into kPdbItemTable
  uint8_t extra[8];
  int length;      // 4 for a number, 8 for a text
};
// The items an update sends, in file order: every item of each record line
// ID01..ID95 (a missing column sends 0 or an empty text).
std::vector<PdbItemWrite> PdbUpdateWrites(const std::vector<std::string>& lines);

}  // namespace ka7::server
