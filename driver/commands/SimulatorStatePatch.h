#pragma once
// The simulated body's live state set from a data set before it runs: the
// simulator dumps its state to a file in the user's private runtime folder,
// the chosen fields are written into it, and the simulator loads it back.
#include "Ka7_Mic_Driver.h"

#include <cstdint>
#include <string>

namespace ka7::driver {

inline constexpr size_t kSimStateBlock1 = 644;
inline constexpr size_t kSimStateBlock2 = 336;
inline constexpr size_t kSimStateBlock3 = 196;
inline constexpr size_t kSimStateSize = kSimStateBlock1 + kSimStateBlock2 + kSimStateBlock3;

// What the patch needs of the simulator link.
class SimulatorStateIo {
 public:
  virtual ~SimulatorStateIo() = default;
  virtual bool HasLink() = 0;
  // A simulator command text ("FFFF,01", "FFFF,00"); 0 or an error.
  virtual int SendText(const char* text) = 0;
  virtual void Sleep(int ms) = 0;
  // The state file; empty when the user has no private runtime folder.
  virtual std::string StatePath() = 0;
};

// The file the simulator dumps its state to: the same rule as the simulator's.
std::string SimulatorStateFilePath();

// Writes the fields of `bits` (data usage bits) into the second block.
void PatchSimulatorState(uint8_t block2[kSimStateBlock2], const MIC_DATA& record, uint64_t bits);

// Runs before a data set on the simulated body. 0 when nothing was to do or the
// state was patched; a negative result when the simulator did not take part or
// the file could not be used (the caller logs it; the data set runs anyway).
int UpdateSimulatorConfig(SimulatorStateIo& io, const MIC_DATA* record, int simulatorFlag, uint64_t configMask);

}  // namespace ka7::driver
