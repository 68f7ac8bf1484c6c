#pragma once
// The optics catalogue the library reads from the server's optics files when a
// body is connected: the known objectives (taken instead of what the body says
// about them), the filter-block names, the objective codes of the optics
// database (those usable with the focus-holding unit) and the condenser-shutter
// code. Also the fixed mapping between the epi LED units and their filter blocks.
#include "MetadataReader.h"
#include "MicDeviceBase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ka7::driver {

// One epi LED unit as a filter-turret position: the body knows it by the LED's
// code, hosts by the code of the filter block it stands for.
struct LedFilterBlock {
  const char16_t* ledCode;
  const char16_t* blockCode;
  const char16_t* ledName;
};
inline constexpr int kLedFilterBlocks = 4;
const LedFilterBlock* LedFilterBlocks();
// The row whose LED code (read) or block code (write) equals `code` (upper-cased), or null.
const LedFilterBlock* FindLedByLedCode(const std::u16string& code);
const LedFilterBlock* FindLedByBlockCode(const std::u16string& code);

class OpticsTables {
 public:
  static constexpr int kMaxObjectives = 500;
  static constexpr int kMaxFilterBlocks = 99;
  static constexpr int kMaxDatabaseCodes = 200;

  // ObjectiveNames.txt: a header line, then one objective of 21 fields a line.
  // MIC_RESULT_UNAVAILABLE when the file cannot be opened (the table stays as it was).
  int ReadObjectiveNamesFile(const std::string& path);
  // FilterBlockNames.txt: code and name a line. MIC_RESULT_UNAVAILABLE when the file cannot be opened.
  int ReadFilterBlockNamesFile(const std::string& path);
  // The optics database: the objective codes it lists become usable with the
  // focus-holding unit (ZLK status 2, a higher one kept); the others return to 1.
  // MIC_RESULT_UNAVAILABLE when the file cannot be opened (the table is left as it is).
  int ReadDatabaseCodes(const std::string& path);

  // The table entry of a code (trailing blanks ignored), or null.
  const ObjectiveRecord* FindObjective(const char16_t code[8]) const;
  // An eight-character code listed in the optics database (letter case ignored).
  bool InDatabase(const std::u16string& code) const;

  int objectiveCount() const { return static_cast<int>(objectives_.size()); }
  const std::vector<ObjectiveRecord>& objectives() const { return objectives_; }
  const std::vector<OpticsNameRecord>& filterBlocks() const { return filterBlocks_; }
  const std::vector<std::u16string>& databaseCodes() const { return databaseCodes_; }

  // Second field of the second non-empty line of Condensers.txt.
  std::u16string condenserShutterCode;
  // Files 3, 4 and 5, kept for later use.
  std::string barrierPath, dichroicPath, externalPhasePath;

 private:
  std::vector<ObjectiveRecord> objectives_;
  std::vector<OpticsNameRecord> filterBlocks_;
  std::vector<std::u16string> databaseCodes_;
};

}  // namespace ka7::driver
