/*
 * Changes chosen fields of the running simulator by way of a state file. UpdateSimulatorConfig has
 * the simulator dump its state, overwrites the selected words with PatchSimulatorState, writes the
 * file back and tells the simulator to load it. The order is fixed, since the load takes the whole
 * state and fields not being changed must come from a fresh dump. The file exists only for this
 * exchange and is removed once the dump has been read, whether or not the load succeeds.
 */
#include "SimulatorStatePatch.h"

#include "FileOps.h"
#include "Folders.h"
#include "Logger.h"

#include <cstring>
#include <vector>

namespace ka7::driver {
namespace {

// Reports failures around the file itself; a failed command text returns its own code instead.
constexpr int kFailed = MIC_RESULT_DEVICE_ERROR;

// Ties a usage-mask bit to the record member that supplies the value and the byte offset that
// receives it.
struct PatchField {
  int bit;
  int32_t MIC_DATA::*member;
  size_t offset;
};
// Offsets in the second block of the simulator's live state.
const PatchField kFields[] = {
    {3, &MIC_DATA::iNOSEPIECE, 4},
    {34, &MIC_DATA::iNosepieceFlag, 8},
    {8, &MIC_DATA::iCONDENSER, 12},
    {35, &MIC_DATA::iCondenserFlag, 16},
    {4, &MIC_DATA::iTURRET1POS, 20},
    {5, &MIC_DATA::iTURRET1SHUTTER, 24},
    {6, &MIC_DATA::iTURRET2POS, 28},
    {7, &MIC_DATA::iTURRET2SHUTTER, 32},
    {24, &MIC_DATA::iFILTERWHEEL_BARRIER1, 36},
    {25, &MIC_DATA::iFILTERWHEEL_BARRIER2, 40},
    {9, &MIC_DATA::iLIGHTPATH, 44},
    {0, &MIC_DATA::iZPOSITION, 60},
    {1, &MIC_DATA::iXPOSITION, 72},
    {2, &MIC_DATA::iYPOSITION, 80},
    {28, &MIC_DATA::iEYEPIECE_TUBEBASECamPort, 104},
    {29, &MIC_DATA::iEYEPIECE_TUBEBASETurret, 108},
    {31, &MIC_DATA::iMOSA_MAINBranch1, 112},
    {32, &MIC_DATA::iMOSA_MAINBranch2, 116},
    {33, &MIC_DATA::iMOSA_SUBBranch, 120},
    {30, &MIC_DATA::iCORRECTION_COLLAR, 124},
    {21, &MIC_DATA::iMagChanger, 128},
    {36, &MIC_DATA::iPortFlag, 132},
    {41, &MIC_DATA::iBertrandLens, 136},
    {48, &MIC_DATA::iCamera, 140},
    {38, &MIC_DATA::iEPI_LEDUnit, 144},
    {15, &MIC_DATA::iFERVOLUX_SWITCH, 180},
    {14, &MIC_DATA::iFERVOLUX_SHUTTER, 184},
    {13, &MIC_DATA::iFERVOLUX_POS, 188},
    {52, &MIC_DATA::iZMoveState, 220},
    {22, &MIC_DATA::iZEscape, 224},
    {49, &MIC_DATA::iZPosition2, 232},
    {53, &MIC_DATA::iXMoveState, 240},
    {54, &MIC_DATA::iYMoveState, 244},
    {55, &MIC_DATA::iUnitState55, 256},
};
constexpr int kLedPosBit = 39, kLedSwitchBit = 40;
// Unit 2 has its position at 148 + 16 = 164 and its switch at 168. Four units end at byte 180,
// just where the iFERVOLUX_SWITCH word begins, so a fifth would overwrite it.
constexpr size_t kLedPairs = 148;  // position then switch, eight bytes per unit

void Put(uint8_t* block, size_t offset, int32_t v) { std::memcpy(block + offset, &v, sizeof v); }

}  // namespace

std::string SimulatorStateFilePath() {
  // Never a folder other users share: without a private runtime folder there is no file.
  const std::string dir = platform::RuntimeDir();
  if (dir.empty() || dir == "/tmp") return {};
  return dir + "/Ka7Simulator.bin";
}

// Writes only words whose bit is set; the others keep what the simulator dumped. The two LED bits
// each cover all four units, so a single unit can't be selected.
void PatchSimulatorState(uint8_t block2[kSimStateBlock2], const MIC_DATA& record, uint64_t bits) {
  for (const PatchField& f : kFields)
    if (bits & (uint64_t{1} << f.bit)) Put(block2, f.offset, record.*f.member);
  for (int k = 0; k < 4; ++k) {
    if (bits & (uint64_t{1} << kLedPosBit)) Put(block2, kLedPairs + 8 * k, record.iEPI_LEDPos[k]);
    if (bits & (uint64_t{1} << kLedSwitchBit)) Put(block2, kLedPairs + 8 * k + 4, record.iEPI_LEDSwitch[k]);
  }
}

int UpdateSimulatorConfig(SimulatorStateIo& io, const MIC_DATA* record, int simulatorFlag, uint64_t configMask) {
  if (!simulatorFlag || !record || configMask == 0) return 0;
  // A field must be both allowed by the configuration and present in the record: mask 0x5 with
  // usage 0x7 leaves 0x5, so Z and Y are patched and X is not. With nothing in common the call
  // succeeds without touching the simulator.
  const uint64_t bits = configMask & record->uiDataUsageMask;
  if (bits == 0) return 0;
  auto& L = log::Logger();
  log::TraceScope scope("CMicDedicatedCmd::UpdateSimulatorConfig", ": Mask=%llX", static_cast<unsigned long long>(bits));
  // Checked before any file work, so that a missing link leaves the disk untouched.
  if (!io.HasLink()) {
    L.Printf(-1, "CMicDedicatedCmd::UpdateSimulatorConfig: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  const std::string path = io.StatePath();
  if (path.empty()) {
    L.Printf(-1, "CMicDedicatedCmd::UpdateSimulatorConfig: no private runtime folder; the state is not patched");
    return kFailed;
  }
  // A file left from an earlier run must not be taken for this one's dump.
  platform::RemoveFile(path);
  // Text FFFF,01 makes the simulator write its state to the path; FFFF,00 further down makes it
  // load the file again.
  if (const int r = io.SendText("FFFF,01"); r != 0) {
    L.Printf(-1, "CMicDedicatedCmd::UpdateSimulatorConfig: the simulator did not write its state (%d)", r);
    return r;
  }
  std::string bytes;
  // The limit is one byte above the expected size, so that an overlong file need not pass for an
  // exact one. Only the exact size is accepted, because the offsets hold for that layout alone.
  if (!platform::ReadFileBytes(path, &bytes, static_cast<int64_t>(kSimStateSize) + 1) || bytes.size() != kSimStateSize) {
    // Loading a made-up state would move every simulated unit: leave the simulator as it is.
    L.Printf(-1, "CMicDedicatedCmd::UpdateSimulatorConfig: no usable state file %s (%zu bytes)", path.c_str(), bytes.size());
    platform::RemoveFile(path);
    return kFailed;
  }
  std::vector<uint8_t> state(bytes.begin(), bytes.end());
  // The field offsets count from the second block, so the first block is skipped and stays as
  // dumped.
  PatchSimulatorState(state.data() + kSimStateBlock1, *record, bits);
  int result = 0;
  // Written whole beside the old file and renamed over it: a planted link is replaced, never followed.
  if (!platform::WriteFileAtomic(path, state.data(), state.size())) {
    L.Printf(-1, "CMicDedicatedCmd::UpdateSimulatorConfig: cannot write %s", path.c_str());
    result = kFailed;
  } else if (const int r = io.SendText("FFFF,00"); r != 0) {
    L.Printf(-1, "CMicDedicatedCmd::UpdateSimulatorConfig: the simulator did not load the state (%d)", r);
    result = r;
  } else {
    // Only a successful load is followed by this wait, and the file stays in place until it is
    // over.
    io.Sleep(30);
  }
  // Shared by the write failure, the load failure and success, so none of them leaves a state file
  // for the next call.
  platform::RemoveFile(path);
  return result;
}

}  // namespace ka7::driver
