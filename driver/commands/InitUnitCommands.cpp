/*
 * Turns the host's unit-initialisation and recipe-engine commands into calls on the body's text
 * layer. Two id predicates split the commands into families, and the byte-count functions tell a
 * caller how much of the host's record an id needs before its HostIo is built. An initialisation
 * narrows the requested mask to the accessories present, expands it into unit codes in table
 * order, sends one text per code and then waits for the device. The recipe commands check both
 * host buffers first and then only convert between the host's layout and the recipe calls.
 */
#include "InitUnitCommands.h"

#include "Logger.h"
#include "MicDeviceBase.h"

#include <cinttypes>
#include <cstdio>

namespace ka7::driver {
namespace {

constexpr const char* kInitHandler = "CMicDedicatedCmd::MIC_DedicatedCommand_InitUnit";
constexpr const char* kPrepareHandler = "CMicDedicatedCmd::MIC_DedicatedCommand_DataSetPrepare";

// The values run on from 304, so the order of the names is the id: kGetStatus is 307 and
// kSetDelayTime 310. The predicates below compare ranges, so an insertion in the middle would
// shift every later id.
enum : int {
  kRunInitializeUnit = 304, kFactoryReset, kFactoryResetDebug,
  kGetStatus, kSetStatus, kGetDelayTime, kSetDelayTime,
};

constexpr int kDelayElements = 25;

struct UnitRow {
  uint64_t bit;  // 0: the row of a shutter port
  const char* codes[4];
};

// In the order the body wants them.
constexpr UnitRow kUnits[] = {
    {0x1, {"A0"}},         {0x2, {"A8", "AC"}},   {0x4, {"80"}},         {0x8, {"88"}},
    {0x10, {"8C"}},        {0x20, {"8D"}},        {0x40, {"90"}},        {0x80, {"91"}},
    {0x100, {"98"}},       {0x200, {"C8", "C9", "CA", "CB"}},
    {0, {"B0"}},           {0, {"B1"}},
    {0x80000, {"94"}},     {0x100000, {"95"}},    {0x800000, {"B9"}},    {0x1000000, {"BC"}},
    {0x2000000, {"C0"}},   {0x4000000, {"C1"}},   {0x8000000, {"C2"}},
};

bool HasPort(int port) { return port >= 1 && port <= 3; }

}  // namespace

bool IsInitUnitCommand(int id) { return id >= kRunInitializeUnit && id <= kFactoryResetDebug; }
bool IsDataSetPrepareCommand(int id) { return id >= kGetStatus && id <= kSetDelayTime; }

size_t InitUnitInputBytes(int id) {
  switch (id) {
    case kRunInitializeUnit: return 8;
    case kSetStatus: return 4;
    case kSetDelayTime: return 16;
    default: return 0;
  }
}

size_t InitUnitOutputBytes(int id) {
  switch (id) {
    case kGetStatus: return 4;
    case kGetDelayTime: return kDelayElements * 8;
    default: return 0;
  }
}

// The result follows the table, not the bit order of a request. Mask 0x3 with ports 2 and 0 gives
// A0, A8, AC, B0: bit 0x2 owns two codes, and only the first shutter has a port from 1 to 3.
std::vector<std::string> InitUnitCodes(uint64_t mask, int shutter1Port, int shutter2Port) {
  std::vector<std::string> codes;
  // Counts the rows without a bit: the first takes shutter1Port, a later one shutter2Port, so the
  // B0 row must stay ahead of the B1 row.
  int shutterRow = 0;
  for (const UnitRow& row : kUnits) {
    bool selected;
    if (row.bit == 0)
      selected = HasPort(shutterRow++ == 0 ? shutter1Port : shutter2Port);
    else
      selected = (mask & row.bit) != 0;
    if (!selected) continue;
    for (const char* c : row.codes)
      if (c) codes.emplace_back(c);
  }
  return codes;
}

int RunInitUnitCommand(ICommandTextLayer& body, int id, const HostIo& io) {
  switch (id) {
    case kRunInitializeUnit: {
      if (!io.HasIn(8)) return FamilyInParamMissing(kInitHandler);
      uint64_t requested;
      // Copied bytewise because the host's pointer need not be aligned for a 64-bit value.
      std::memcpy(&requested, io.in, 8);
      // Bits of absent accessories drop out: a request of 0x5 on a body with 0x4 sends only D080.
      // The shutter codes depend on the ports alone and go out even when this mask is 0.
      const uint64_t mask = requested & body.AccessoryMask();
      log::TraceScope scope(kInitHandler, ": %" PRIX64 "-->%" PRIX64, requested, mask);
      int failed = 0;
      for (const std::string& code : InitUnitCodes(mask, body.ShutterPort(0), body.ShutterPort(1))) {
        const std::string text = "D0" + code;
        // One unit that fails does not keep the others from their initialisation.
        if (const int r = body.SendText(text.c_str()); r != 0) failed = r;
      }
      // The wait runs even after a failed send, since other units may have started. Its error
      // outranks a send failure; otherwise the last failed send is returned.
      const int waited = body.WaitForDevice();
      return waited != 0 ? waited : failed;
    }
    case kFactoryReset: {
      // Every parameter group is reset even when one fails; the host learns of the failure.
      int failed = 0;
      // One command per group, 0 to 15, with the group as its only value; with several failures
      // the last one is returned.
      for (int32_t group = 0; group <= 15; ++group)
        if (const int r = body.SetValues("0108", 1, &group); r != 0) {
          log::Logger().Printf(-1, "%s: factory reset of group %d failed.[%d]", kInitHandler, group, r);
          failed = r;
        }
      return failed;
    }
    case kFactoryResetDebug:
      (void)body.SendTextOverlap("010C");
      return 0;
    default:
      return MIC_RESULT_NOT_FOUND;
  }
}

int RunDataSetPrepareCommand(ICommandTextLayer& body, int id, const HostIo& io) {
  if (!io.HasIn(InitUnitInputBytes(id))) return FamilyInParamMissing(kPrepareHandler);
  if (!io.HasOut(InitUnitOutputBytes(id))) return FamilyOutParamMissing(kPrepareHandler);
  switch (id) {
    case kGetStatus: {
      int32_t v = 0;
      const int r = body.GetRecipeStatus(&v);
      // Written on failure too, so the return value tells whether the status counts.
      io.Out32(0, v);
      return r;
    }
    case kSetStatus:
      return body.SetRecipeStatus(io.In32(0));
    case kGetDelayTime: {
      uint32_t delays[kDelayElements] = {};
      // A failed read leaves the host's buffer untouched.
      if (const int r = body.GetRecipeDelays(delays); r != 0) return r;
      // The recipe keeps 32-bit delays and the host expects 64-bit ones, so each is widened: 25
      // values make the 200 bytes that InitUnitOutputBytes asks for.
      uint64_t v[kDelayElements];
      for (int i = 0; i < kDelayElements; ++i) v[i] = delays[i];
      std::memcpy(io.out, v, sizeof v);
      return 0;
    }
    case kSetDelayTime: {
      // The 16-byte record is the mask in its first 8 bytes and one delay in the next 8.
      int64_t mask;
      uint64_t delay;
      std::memcpy(&mask, io.in, 8);
      std::memcpy(&delay, io.in + 8, 8);
      return body.SetRecipeDelays(mask, delay);
    }
    default:
      return MIC_RESULT_NOT_FOUND;
  }
}

}  // namespace ka7::driver
