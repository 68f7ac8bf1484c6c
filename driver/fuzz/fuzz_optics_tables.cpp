// The optics files the server publishes lie in the shared data folder: any
// bytes through the objective, filter-block and name-file readers and the
// optics database's codes, then the look-ups a metadata read makes. The tables
// never grow past their bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFolder.h"
#include "MicDeviceBase.h"
#include "OpticsTables.h"

using namespace ka7::driver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzfolder::Put("optics.txt", data, size);
  OpticsTables t;
  if (t.ReadObjectiveNamesFile(path) != 0 || t.ReadFilterBlockNamesFile(path) != 0 || t.ReadDatabaseCodes(path) != 0)
    __builtin_trap();
  if (t.objectiveCount() > OpticsTables::kMaxObjectives ||
      t.filterBlocks().size() > static_cast<size_t>(OpticsTables::kMaxFilterBlocks) ||
      t.databaseCodes().size() > static_cast<size_t>(OpticsTables::kMaxDatabaseCodes))
    __builtin_trap();
  for (const ObjectiveRecord& o : t.objectives()) {
    // A code of letters and digits is always found again.
    if (o.code[0] >= u'0' && t.FindObjective(o.code) == nullptr) __builtin_trap();
    (void)t.InDatabase(std::u16string(o.code, o.code + 8));
  }
  for (const std::u16string& code : t.databaseCodes()) {
    (void)FindLedByLedCode(code);
    (void)FindLedByBlockCode(code);
  }
  const int lines = CountTextFileLines(path);
  for (int n : {-1, 0, 1, lines - 1, lines}) {
    OpticsNameRecord r{};
    if (ReadTextFileRecord(path, n, &r) != 0) __builtin_trap();
    OpticsNameRecord trimmed{};
    TrimOpticsRecord(&trimmed, r);
    if (!IsSameOpticsRecord(trimmed, r)) __builtin_trap();
  }
  return 0;
}
