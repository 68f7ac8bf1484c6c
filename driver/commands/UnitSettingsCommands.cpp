/*
 * Translates the numbered settings commands into the body's text codes and copies the answers into
 * the host's output record. RunUnitSettingsCommand first checks the host's buffers against the
 * sizes declared per id, then serves the special settings and LEDs from code tables and the rest
 * through a switch. After that check the buffers are accessed without further tests, so the sizes
 * and the handling of an id must change together. Several setters also have the body save its
 * data, but only once it has accepted the value.
 */
#include "UnitSettingsCommands.h"

#include "Ka7_Mic_Driver.h"
#include "Logger.h"
#include "MicDeviceBase.h"

#include <cstdio>
#include <memory>

namespace ka7::driver {
namespace {

constexpr const char* kMounted = "CMicDedicatedCmd::MIC_DedicatedCommand_Mounted";
constexpr const char* kLed = "CMicDedicatedCmd::MIC_DedicatedCommand_LED";
constexpr const char* kEnabled = "CMicDedicatedCmd::MIC_DedicatedCommand_Enabled";
constexpr const char* kSpecial = "CMicDedicatedCmd::MIC_DedicatedCommand_Special";

// Names without a number continue from the one before, so inserting one shifts its successors up
// to the next explicit value. The explicit numbers restart the count after gaps such as 17 and 27.
enum : int {
  kGetTurretMounted = 9, kGetTurret1Mounted, kGetTurret2Mounted, kRunTurretExchange, kGetBranchMounted,
  kGetBranch1Mounted, kGetBranch2Mounted, kRunBranchExchange,
  kGetHalogen = 18, kSetHalogen, kGetShutter1Port, kSetShutter1Port, kGetShutter2Port, kSetShutter2Port,
  kGetXySoftLimit = 24, kSetXySoftLimit, kGetZSoftLimit,
  kClearXySoftLimit = 28, kClearZSoftLimit, kSetZMemory, kGetZMemory, kSetXyMemory, kGetXyMemory, kClearZMemory,
  kClearXyMemory, kGetNosepieceLimited, kSetNosepieceLimited, kGetNosepieceRotation, kSetNosepieceRotation,
  kGetToggleP, kSetToggleP,
  kSpecialFirst = 42, kSpecialLast = 55,
  kRunProgrammableFunction = 73,
  kGetDiaLampVol = 144, kSetDiaLampVol = 145,
  kGetTurret1Torque = 183, kSetTurret1Torque, kGetTurret2Torque, kSetTurret2Torque,
  kLedFirst = 213, kLedLast = 216,
};

// Get and set codes of the special settings 42-55 and the LEDs 213-216, in id pairs.
constexpr const char* kSpecialCodes[14] = {"1D00", "1500", "1D04", "1504", "0B00", "0300", "1D08",
                                           "1508", "1D0C", "150C", "1D10", "1510", "1D14", "1514"};
// Indexed by id minus kLedFirst: even places are get codes, odd places set codes.
constexpr const char* kLedCodes[4] = {"0A08", "0208", "0A30", "0230"};

// Sent in place of a position when a memory is cleared.
constexpr int kUnsetPosition = -999999;
constexpr int kExchangeSettleMs = 50;
// Where the ranges lie in the metadata record.
constexpr size_t kXRangePhys = 9240, kYRangePhys = 9248, kZRangePhys = 9256;
// These byte offsets tie the code to the layout of MIC_METADATA. Nothing here checks them, so they
// must follow any change of that record.
constexpr size_t kXRangeLog = 9552, kYRangeLog = 9560, kZRangeLog = 9568;
constexpr uint64_t kBitXLog = KA7_USAGE_MASK(KA7_META_BIT_X_SOFT_LIMIT),
                   kBitYLog = KA7_USAGE_MASK(KA7_META_BIT_Y_SOFT_LIMIT),
                   kBitZLog = KA7_USAGE_MASK(KA7_META_BIT_Z_SOFT_LIMIT);

// The outputs are written even when the query fails; a value GetValues leaves alone reaches the
// host as 0. The count may not exceed the 8 places of v, which kGetXyMemory fills.
int GetSetting(ICommandTextLayer& body, const HostIo& io, const char* code, int count) {
  int32_t v[8] = {};
  const int r = body.GetValues(code, count, v);
  for (int i = 0; i < count; ++i) io.Out32(i, v[i]);
  return r;
}

// At most three values fit, and the caller must already have checked that the input holds them.
int Send(ICommandTextLayer& body, const HostIo& io, const char* code, int count) {
  int32_t v[3] = {};
  for (int i = 0; i < count; ++i) v[i] = io.In32(i);
  return body.SetValues(code, count, v);
}

// A set the body keeps in its data: saved once accepted.
int SendAndSave(ICommandTextLayer& body, const HostIo& io, const char* code) {
  // A refused value returns before the save. The result of the save itself is dropped, so the
  // command still succeeds when only saving fails.
  if (const int r = Send(body, io, code, 1); r != 0) return r;
  (void)body.SaveBodyData();
  return 0;
}

// A change of how units sit: the body reports it on status page 2.
int Exchange(ICommandTextLayer& body, const char* code, int32_t value) {
  const int r = body.SetValues(code, 1, &value);
  // The pause and the status request also follow a failed set; only the save depends on success.
  body.SleepMs(kExchangeSettleMs);
  (void)body.RequestStatusPage(1);
  if (r != 0) return r;
  (void)body.SaveBodyData();
  return 0;
}

void CopyRange(MIC_METADATA* m, size_t to, size_t from) {
  auto* p = reinterpret_cast<uint8_t*>(m);
  std::memmove(p + to, p + from, 8);
}

// Clears a limit by making the logical range equal to the physical one, both taken from the cached
// metadata. If the cache cannot be read, nothing is sent.
int ClearSoftLimit(ICommandTextLayer& body, bool xy) {
  // On the heap because the record is large: the last range alone ends at byte 9576.
  auto m = std::make_unique<MIC_METADATA>();
  std::memset(m.get(), 0, sizeof *m);
  if (const int r = body.MetadataCache(m.get()); r != 0) return r;
  if (xy) {
    // Assigned, not or-ed, so that the usage bits which came with the cached record are dropped
    // and just the ranges changed here are marked.
    m->uiMetaDataUsageMask = kBitXLog | kBitYLog;
    CopyRange(m.get(), kXRangeLog, kXRangePhys);
    CopyRange(m.get(), kYRangeLog, kYRangePhys);
  } else {
    m->uiMetaDataUsageMask = kBitZLog;
    CopyRange(m.get(), kZRangeLog, kZRangePhys);
  }
  return body.SetLogicalRange(*m);
}

struct Sizes {
  int id;
  uint8_t in, out;  // int32 values
};
// Each row must cover the highest In32 and Out32 index its case uses: kGetBranchMounted reads one
// value and writes two. The special settings and LEDs have no row because their sizes follow from
// the position of the id.
constexpr Sizes kSizes[] = {
    {kGetTurretMounted, 1, 1}, {kGetTurret1Mounted, 0, 1}, {kGetTurret2Mounted, 0, 1}, {kRunTurretExchange, 0, 0},
    {kGetBranchMounted, 1, 2}, {kGetBranch1Mounted, 0, 2}, {kGetBranch2Mounted, 0, 2}, {kRunBranchExchange, 0, 0},
    {kGetHalogen, 0, 1},       {kSetHalogen, 1, 0},        {kGetShutter1Port, 0, 1},  {kSetShutter1Port, 1, 0},
    {kGetShutter2Port, 0, 1},  {kSetShutter2Port, 1, 0},   {kGetXySoftLimit, 0, 2},   {kSetXySoftLimit, 2, 0},
    {kGetZSoftLimit, 0, 1},    {kClearXySoftLimit, 0, 0},  {kClearZSoftLimit, 0, 0},  {kSetZMemory, 2, 0},
    {kGetZMemory, 0, 4},       {kSetXyMemory, 3, 0},       {kGetXyMemory, 0, 8},      {kClearZMemory, 1, 0},
    {kClearXyMemory, 1, 0},    {kGetNosepieceLimited, 0, 2}, {kSetNosepieceLimited, 2, 0},
    {kGetNosepieceRotation, 0, 1}, {kSetNosepieceRotation, 1, 0}, {kGetToggleP, 1, 3}, {kSetToggleP, 3, 0},
    {kRunProgrammableFunction, 2, 0}, {kGetDiaLampVol, 0, 6}, {kSetDiaLampVol, 2, 0},
    {kGetTurret1Torque, 0, 1}, {kSetTurret1Torque, 1, 0}, {kGetTurret2Torque, 0, 1}, {kSetTurret2Torque, 1, 0},
};

// Null for an id without a row, which the size functions report as 0 bytes.
const Sizes* SizesOf(int id) {
  for (const Sizes& s : kSizes)
    if (s.id == id) return &s;
  return nullptr;
}

// The comparisons must stay in this order, since each relies on the lower ids being gone. The
// dispatcher's own name remains for the lamp voltage and torque ids, 144, 145 and 183-186.
const char* UnitHandlerOf(int id) {
  if (id <= kSetShutter2Port) return kMounted;
  if (id <= kSetToggleP) return kEnabled;
  if (id <= kRunProgrammableFunction) return kSpecial;
  if (id >= kLedFirst) return kLed;
  return kDedicatedDispatcher;
}

}  // namespace

// The listed tens are single cases and not a rule: 70 is refused while 80 is accepted. Of the
// ranges, 241 and 248 are refused, 249 and 290 are not.
bool IsRefusedProgrammableFunction(int32_t f) {
  if (f < 0) return true;
  switch (f) {
    case 0: case 10: case 20: case 30: case 40: case 50: case 60: case 70: case 120: case 140: case 180:
      return true;
    default:
      return (f >= 241 && f <= 248) || (f >= 291 && f <= 306);
  }
}

// The gaps are deliberate limits of the ranges: 17, 27 and 56-72 are not claimed.
bool IsUnitSettingsCommand(int id) {
  return (id >= kGetTurretMounted && id <= kRunBranchExchange) || (id >= kGetHalogen && id <= kGetZSoftLimit) ||
         (id >= kClearXySoftLimit && id <= kSpecialLast) || id == kRunProgrammableFunction ||
         id == kGetDiaLampVol || id == kSetDiaLampVol || (id >= kGetTurret1Torque && id <= kSetTurret2Torque) ||
         (id >= kLedFirst && id <= kLedLast);
}

// Get and set alternate, so an odd offset from the start of the range is a set with one value: 43
// has offset 1 and takes 4 bytes. The offset counts, not the id, because the LEDs start at an odd
// number: 213 is a get.
size_t UnitSettingsInputBytes(int id) {
  if ((id >= kSpecialFirst && id <= kSpecialLast) || (id >= kLedFirst && id <= kLedLast))
    return (id - (id >= kLedFirst ? kLedFirst : kSpecialFirst)) % 2 == 1 ? 4 : 0;
  const Sizes* s = SizesOf(id);
  return s ? 4u * s->in : 0;
}

// The mirror of the input rule: an even offset is a get, so 42 and 213 fill 4 bytes and 43 and 214
// none.
size_t UnitSettingsOutputBytes(int id) {
  if ((id >= kSpecialFirst && id <= kSpecialLast) || (id >= kLedFirst && id <= kLedLast))
    return (id - (id >= kLedFirst ? kLedFirst : kSpecialFirst)) % 2 == 0 ? 4 : 0;
  const Sizes* s = SizesOf(id);
  return s ? 4u * s->out : 0;
}

int RunUnitSettingsCommand(ICommandTextLayer& body, int id, const HostIo& io) {
  auto& L = log::Logger();
  const char* handler = UnitHandlerOf(id);
  std::unique_ptr<log::TraceScope> scope;
  // Compares pointers, which works because UnitHandlerOf returns these same constants. The pointer
  // lets the trace exist for two handlers only and still last until the function returns.
  if (handler == kMounted || handler == kLed) scope = std::make_unique<log::TraceScope>(handler);
  if (!io.HasIn(UnitSettingsInputBytes(id))) return FamilyInParamMissing(handler);
  if (!io.HasOut(UnitSettingsOutputBytes(id))) return FamilyOutParamMissing(handler);

  if (id >= kSpecialFirst && id <= kSpecialLast) {
    const char* code = kSpecialCodes[id - kSpecialFirst];
    // A special setting is saved after it is set, whereas an LED below is set without a save.
    return (id - kSpecialFirst) % 2 == 0 ? GetSetting(body, io, code, 1) : SendAndSave(body, io, code);
  }
  if (id >= kLedFirst && id <= kLedLast) {
    const char* code = kLedCodes[id - kLedFirst];
    return (id - kLedFirst) % 2 == 0 ? GetSetting(body, io, code, 1) : Send(body, io, code, 1);
  }
  auto mounted = [&](int unit) { return body.MountingValue(unit); };
  // The second output tells whether this branch is the one kMountSub names, counted from 1: a
  // value of 2 gives 1 for branch index 1 and 0 for index 0.
  auto branch = [&](int which) {
    io.Out32(0, mounted(which == 0 ? kMountMain1 : kMountMain2));
    io.Out32(1, mounted(kMountSub) == which + 1 ? 1 : 0);
    return 0;
  };
  switch (id) {
    case kGetTurretMounted: {
      const int32_t t = io.In32(0);
      if (t != 0 && t != 1) return LX_ERR_INVALIDARG;
      io.Out32(0, mounted(t == 0 ? kMountTurret1 : kMountTurret2));
      return 0;
    }
    case kGetTurret1Mounted: io.Out32(0, mounted(kMountTurret1)); return 0;
    case kGetTurret2Mounted: io.Out32(0, mounted(kMountTurret2)); return 0;
    case kRunTurretExchange: return Exchange(body, "1004", 0);
    case kGetBranchMounted: {
      const int32_t b = io.In32(0);
      if (b != 0 && b != 1) return LX_ERR_INVALIDARG;
      return branch(b);
    }
    case kGetBranch1Mounted: return branch(0);
    case kGetBranch2Mounted: return branch(1);
    case kRunBranchExchange: return Exchange(body, "1008", 0);
    case kGetHalogen: {
      const int kind = body.DiaLampKind();
      // Only kind 1 has a setting to ask for; otherwise the kind itself is the answer.
      if (kind == 1) return GetSetting(body, io, "180C", 1);
      io.Out32(0, kind);
      return 0;
    }
    case kSetHalogen: {
      const int32_t v = io.In32(0);
      // Below firmware 2.1 only 0 and 1 pass, and the unsigned comparison turns away negative
      // values too. From 2.1 on the value goes to the body unchecked.
      if (body.FirmwareVersion() < 2.1 && static_cast<uint32_t>(v) > 1) return LX_ERR_INVALIDARG;
      return Exchange(body, "100C", v);
    }
    case kGetShutter1Port: return GetSetting(body, io, "1810", 1);
    case kSetShutter1Port: return SendAndSave(body, io, "1010");
    case kGetShutter2Port: return GetSetting(body, io, "1814", 1);
    case kSetShutter2Port: return SendAndSave(body, io, "1014");
    case kGetXySoftLimit: {
      int32_t x = 0, y = 0;
      // Both axes are asked even if X fails, and both outputs are written. When both fail, the
      // host gets the error of Y.
      const int rx = body.GetValues("1C08", 1, &x);
      const int ry = body.GetValues("1C0C", 1, &y);
      io.Out32(0, x);
      io.Out32(1, y);
      return ry != 0 ? ry : rx;
    }
    case kSetXySoftLimit: {
      const int32_t x = io.In32(0), y = io.In32(1);
      // Both values are checked before either is sent, so a bad Y cannot leave X already changed.
      // Once sending starts, one axis can still succeed while the other fails.
      if (FamilyOutOfRange(x, 0, 1)) return FamilyRangeError(kEnabled, x, 0, 1);
      if (FamilyOutOfRange(y, 0, 1)) return FamilyRangeError(kEnabled, y, 0, 1);
      const int rx = body.SetValues("1408", 1, &x);
      const int ry = body.SetValues("140C", 1, &y);
      return ry != 0 ? ry : rx;
    }
    case kGetZSoftLimit: return GetSetting(body, io, "1C04", 1);
    case kClearXySoftLimit: return ClearSoftLimit(body, true);
    case kClearZSoftLimit: return ClearSoftLimit(body, false);
    case kSetZMemory: return Send(body, io, "1410", 2);
    case kGetZMemory: return GetSetting(body, io, "1C10", 4);
    case kSetXyMemory: return Send(body, io, "1414", 3);
    case kGetXyMemory: return GetSetting(body, io, "1C14", 8);
    // Clearing reuses the set codes of the memories with the unset position. An input of 3 sends
    // "1410,3,-999999" for Z and "1414,3,-999999,0" for XY.
    case kClearZMemory: case kClearXyMemory: {
      char text[48];
      if (id == kClearZMemory)
        std::snprintf(text, sizeof text, "1410,%d,%d", io.In32(0), kUnsetPosition);
      else
        std::snprintf(text, sizeof text, "1414,%d,%d,0", io.In32(0), kUnsetPosition);
      return body.SendText(text);
    }
    case kGetNosepieceLimited: return GetSetting(body, io, "1A00", 2);
    case kSetNosepieceLimited: return Send(body, io, "1200", 2);
    case kGetNosepieceRotation: return GetSetting(body, io, "1B1C", 1);
    case kSetNosepieceRotation: {
      const int32_t v = io.In32(0);
      // The value 2 is accepted from firmware 2.2 on; older bodies take 0 and 1.
      const int high = body.FirmwareVersion() >= 2.2 ? 2 : 1;
      if (FamilyOutOfRange(v, 0, high)) return FamilyRangeError(kEnabled, v, 0, high);
      return Send(body, io, "131C", 1);
    }
    case kGetToggleP: {
      char text[32];
      // The query carries the host's value as part of its text: 2 asks "1C00,2", and three values
      // come back.
      std::snprintf(text, sizeof text, "1C00,%d", io.In32(0));
      return GetSetting(body, io, text, 3);
    }
    case kSetToggleP: return Send(body, io, "1400", 3);
    case kRunProgrammableFunction: {
      // Refused here, before anything reaches the body, so neither its setting nor its saved data
      // changes.
      if (IsRefusedProgrammableFunction(io.In32(0))) {
        L.Printf(-1, "%s: [] ---> is error code.", kSpecial);
        return LX_ERR_INVALIDARG;
      }
      const int32_t v[2] = {io.In32(0), io.In32(1)};
      if (const int r = body.SetValues("23D4", 2, v); r != 0) return r;
      (void)body.SaveBodyData();
      return 0;
    }
    case kGetDiaLampVol: return GetSetting(body, io, "1A1C", 6);
    case kSetDiaLampVol: return Send(body, io, "121C", 2);
    case kGetTurret1Torque: return GetSetting(body, io, "1F04", 1);
    case kGetTurret2Torque: return GetSetting(body, io, "1F08", 1);
    case kSetTurret1Torque: case kSetTurret2Torque: {
      const int32_t v = io.In32(0);
      // The range check comes before the code is chosen, so both turrets share it and an invalid
      // value is never sent.
      if (FamilyOutOfRange(v, 0, 1)) return FamilyRangeError(kDedicatedDispatcher, v, 0, 1);
      return Send(body, io, id == kSetTurret1Torque ? "1704" : "1708", 1);
    }
    default:
      // Ids outside the family end here: they have no row in the size table, so the buffer checks
      // above pass with 0 bytes.
      return MIC_RESULT_NOT_FOUND;
  }
}

}  // namespace ka7::driver
