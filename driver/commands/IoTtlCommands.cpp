/*
 * Translates the host's I/O box and TTL commands into numbered text commands for the body.
 * Commands that address one channel are driven by a table that supplies code, reply count and
 * channel range; the others are handled one by one in a switch. The same table feeds the byte
 * counts, which both run functions check against the host's buffers before anything is sent. The
 * first-step values of the X and Y drives are the one piece of state kept here: a set stores them
 * in the UnitFamilyState under its lock, and a later run or query reads them back.
 */
#include "IoTtlCommands.h"

#include "Logger.h"
#include "MicDeviceBase.h"

#include <cstdio>

namespace ka7::driver {
namespace {

constexpr const char* kIoHandler = "CMicDedicatedCmd::MIC_DedicatedCommand_IO";
constexpr const char* kTtlHandler = "CMicDedicatedCmd::MIC_DedicatedCommand_TTL";

// The numbering jumps: 223-234 and 239-242 have no names because kChannelRows serves them, and the
// TTL ids restart at 109. Within a run the order of the names is the id, so kGetZ is 116 and kSetZ
// 117.
enum : int {
  kSetControlBox = 219, kGetControlBox, kSetExtensionBox, kGetExtensionBox,
  kGetIoEdgeControl = 235, kSetIoEdgeControl, kGetIoEdgeExtension, kSetIoEdgeExtension,
  kGetSignal = 243, kGetOutSignal, kSetOutSignal, kGetOutPulse, kSetOutPulse, kSetSoftwareTrigger,
  kRunX = 109, kRunY, kRunZ, kGetX, kSetX, kGetY, kSetY, kGetZ, kSetZ, kGetZCount, kGetXCount, kGetYCount,
  kGetXFirst, kSetXFirst, kGetYFirst, kSetYFirst, kGetZFirst, kSetZFirst, kGetZMode, kSetZMode,
};

// The channel commands 223-242: code, reply count for a query (0 for a set), channels.
struct ChannelRow {
  int id;
  const char* code;
  int replies;
  int channels;
};
constexpr ChannelRow kChannelRows[] = {
    {223, "3D08", 3, 8},  {224, "3508", 0, 8},  {225, "3D0C", 3, 16}, {226, "350C", 0, 16},
    {227, "3400", 0, 8},  {228, "3C00", 2, 8},  {229, "3404", 0, 16}, {230, "3C04", 2, 16},
    {231, "3C08", 2, 8},  {232, "3408", 0, 8},  {233, "3C0C", 2, 16}, {234, "340C", 0, 16},
    {239, "3D00", 2, 8},  {240, "3500", 0, 8},  {241, "3D04", 2, 16}, {242, "3504", 0, 16},
};

// Null means that the id is not a channel command; the byte counts and RunIoCommand use that as
// their test before they turn to their switches.
const ChannelRow* ChannelRowOf(int id) {
  for (const ChannelRow& r : kChannelRows)
    if (r.id == id) return &r;
  return nullptr;
}

// How many values a set channel command sends: the waveforms carry two after the channel.
int SetCount(int id) { return id == 224 || id == 226 ? 3 : 2; }

// The extension box's four nibbles, lowest first.
constexpr const char* kExtensionSets[4] = {"3304", "330C", "3308", "3310"};
// Index i here and in kExtensionSets names the same nibble, bits 4i to 4i+3, so both lists must
// keep the same order.
constexpr const char* kExtensionGets[4] = {"3B04", "3B0C", "3B08", "3B10"};

// Runs a query and hands its values to the host even when it failed, so the result must be checked
// before they are used. The local array limits count to 3, and the caller has already checked that
// the output has room.
int Get(ICommandTextLayer& body, const HostIo& io, const char* code, int count) {
  int32_t v[3] = {};
  const int r = body.GetValues(code, count, v);
  for (int i = 0; i < count; ++i) io.Out32(i, v[i]);
  return r;
}

int SetValue(ICommandTextLayer& body, const char* code, int32_t v) { return body.SetValues(code, 1, &v); }

// One axis of the X and Y TTL steps.
struct TtlAxis {
  const char* first;     // "370A"
  const char* run;       // "370C"
  const char* getFirst;  // "3F09"
  const char* setFirst;  // "3709"
};
// The X and Y steps differ only in these codes, so the handlers pick one of the two and share the
// rest.
constexpr TtlAxis kTtlX{"370A", "370C", "3F09", "3709"};
constexpr TtlAxis kTtlY{"3712", "3714", "3F11", "3711"};

}  // namespace

bool IsIoCommand(int id) { return id >= kSetControlBox && id <= kSetSoftwareTrigger; }
bool IsTtlCommand(int id) { return id >= kRunX && id <= kSetZMode; }

size_t IoTtlInputBytes(int id) {
  // A channel query reads just the channel number, 4 bytes. A set reads everything it sends: 12
  // bytes for 224 and 226, 8 for the other sets.
  if (const ChannelRow* r = ChannelRowOf(id)) return r->replies ? 4 : static_cast<size_t>(4 * SetCount(id));
  switch (id) {
    case kSetControlBox: case kSetOutPulse: return 1;
    case kSetExtensionBox: case kSetIoEdgeControl: case kSetIoEdgeExtension: case kSetSoftwareTrigger:
    case kSetX: case kSetY: case kSetZMode:
      return 4;
    case kSetOutSignal: case kRunX: case kRunY: case kRunZ: case kSetZFirst: return 8;
    case kSetXFirst: case kSetYFirst: return 12;
    case kSetZ: return 4;  // the second value only from firmware 1.86 on
    default: return 0;
  }
}

size_t IoTtlOutputBytes(int id) {
  // A set row has no replies and so comes out as 0 bytes; query 223 with three replies needs 12.
  if (const ChannelRow* r = ChannelRowOf(id)) return static_cast<size_t>(4 * r->replies);
  switch (id) {
    case kGetControlBox: case kGetExtensionBox: case kGetIoEdgeControl: case kGetIoEdgeExtension: case kGetSignal:
    case kGetX: case kGetY: case kGetZCount: case kGetXCount: case kGetYCount: case kGetZMode:
      return 4;
    case kGetOutSignal: case kGetOutPulse: case kGetZFirst: return 8;
    case kGetZ: return 4;  // two values from firmware 1.86 on
    case kGetXFirst: case kGetYFirst: return 12;
    default: return 0;
  }
}

int RunIoCommand(ICommandTextLayer& body, int id, const HostIo& io) {
  if (!io.HasIn(IoTtlInputBytes(id))) return FamilyInParamMissing(kIoHandler);
  if (!io.HasOut(IoTtlOutputBytes(id))) return FamilyOutParamMissing(kIoHandler);
  if (const ChannelRow* row = ChannelRowOf(id)) {
    const int32_t channel = io.In32(0);
    // Channels count from 1, and the upper limit comes from the row: 8 or 16.
    if (channel < 1 || channel > row->channels) return FamilyRangeError(kIoHandler, channel, 1, row->channels);
    if (row->replies) {
      char text[32];
      // A query carries its channel inside the command text: channel 5 of id 223 becomes "3D08,5".
      std::snprintf(text, sizeof text, "%s,%d", row->code, channel);
      return Get(body, io, text, row->replies);
    }
    int32_t v[3];
    // The channel goes out as the first value, followed by one value, or two for the waveforms.
    for (int i = 0; i < SetCount(id); ++i) v[i] = io.In32(i);
    return body.SetValues(row->code, SetCount(id), v);
  }
  switch (id) {
    // The host passes a single byte here, so reading a whole int32 would go beyond the input that
    // was checked.
    case kSetControlBox: return SetValue(body, "3300", io.in[0]);
    case kGetControlBox: return Get(body, io, "3B00", 1);
    case kSetExtensionBox: {
      const int32_t v = io.In32(0);
      // Each nibble has its own command, lowest first: 0x4321 sends 1 to 3304, 2 to 330C, 3 to
      // 3308 and 4 to 3310. Bits above the sixteenth are dropped. A failure stops the loop, and
      // the nibbles already sent stay set.
      for (int i = 0; i < 4; ++i)
        if (const int r = SetValue(body, kExtensionSets[i], (v >> (4 * i)) & 0xF); r != 0) return r;
      return 0;
    }
    case kGetExtensionBox: {
      int32_t word = 0;
      int r = 0;
      for (int i = 0; i < 4; ++i) {
        int32_t v = 0;
        r = body.GetValues(kExtensionGets[i], 1, &v);
        // The nibbles read so far still reach the host, together with the error.
        if (r != 0) break;
        // The reverse of the set: the reply to query i lands in bits 4i to 4i+3, masked so that a
        // larger reply cannot spill into its neighbours.
        word |= (v & 0xF) << (4 * i);
      }
      io.Out32(0, word);
      return r;
    }
    case kGetIoEdgeControl: case kGetIoEdgeExtension: {
      const int r = Get(body, io, id == kGetIoEdgeControl ? "3C10" : "3C14", 1);
      // The recipe engine hears of the edge query only when the body answered it.
      if (r == 0) body.RecipeIoEdge();
      return r;
    }
    case kSetIoEdgeControl: return SetValue(body, "3410", io.In32(0));
    case kSetIoEdgeExtension: return SetValue(body, "3414", io.In32(0));
    case kGetSignal: io.Out32(0, body.IoSignalWord()); return 0;
    case kGetOutSignal: return Get(body, io, "3D10", 2);
    case kSetOutSignal: {
      // Cut to one bit per channel, 8 for the control box and 16 for the extension box.
      const int32_t v[2] = {io.In32(0) & 0xFF, io.In32(1) & 0xFFFF};
      return body.SetValues("3510", 2, v);
    }
    case kGetOutPulse: return Get(body, io, "3D14", 2);
    case kSetOutPulse: return SetValue(body, "3514", io.in[0]);
    case kSetSoftwareTrigger:
      // Counted by the device (control mask bits 0-7, extension mask 8-23, value
      // 24-31), which also wakes a prepared record waiting for it.
      return body.SoftwareTrigger(io.In32(0));
    default:
      return MIC_RESULT_NOT_FOUND;
  }
}

int RunTtlCommand(ICommandTextLayer& body, UnitFamilyState& s, int id, const HostIo& io) {
  if (!io.HasIn(IoTtlInputBytes(id))) return FamilyInParamMissing(kTtlHandler);
  if (!io.HasOut(IoTtlOutputBytes(id))) return FamilyOutParamMissing(kTtlHandler);
  // From this firmware on, the Z step record has two values. The byte counts above promise only
  // the first, so the two Z cases check for 8 bytes themselves.
  const bool twoZ = body.FirmwareVersion() >= 1.86;
  switch (id) {
    case kRunX: case kRunY: {
      const TtlAxis& a = id == kRunX ? kTtlX : kTtlY;
      int32_t d;
      {
        // The lock covers only the copy, so no other user of the kept values waits for the body's
        // reply.
        std::lock_guard<std::mutex> lock(s.ttlLock);
        d = id == kRunX ? s.xFirst[0] : s.yFirst[0];
      }
      const int32_t b = io.In32(0), c = io.In32(1);
      // The first step is the kept value or, when that is 0, the requested one; the rest is what
      // remains of b without the kept bits. Kept 1 and b 3 send {1, 2}; kept 0 and b 3 send {3,
      // 3}; kept 1 and b 1 leave no rest, so the first is repeated as {1, 1}.
      const int32_t first = d != 0 ? d : b;
      const int32_t rest = b & ~d;
      const int32_t v[2] = {first, rest != 0 ? rest : first};
      (void)body.SetValues(a.first, 2, v);  // its result does not count
      // The run itself takes the host's two values unchanged; the kept value shapes only the
      // command before it.
      const int32_t run[2] = {b, c};
      return body.SetValues(a.run, 2, run);
    }
    case kRunZ: {
      const int32_t v[2] = {io.In32(0), io.In32(1)};
      return body.SetValues("3704", 2, v);
    }
    case kGetX: return Get(body, io, "3F08", 1);
    case kSetX: return SetValue(body, "3708", io.In32(0));
    case kGetY: return Get(body, io, "3F10", 1);
    case kSetY: return SetValue(body, "3710", io.In32(0));
    case kGetZ:
      // The general check at the top covered just one value, and Get is about to write two.
      if (twoZ && !io.HasOut(8)) return FamilyOutParamMissing(kTtlHandler);
      return Get(body, io, "3F00", twoZ ? 2 : 1);
    case kSetZ: {
      if (twoZ && !io.HasIn(8)) return FamilyInParamMissing(kTtlHandler);
      // On older firmware the host's second value is not read at all, and only the first is sent.
      const int32_t v[2] = {io.In32(0), twoZ ? io.In32(1) : 0};
      return body.SetValues("3700", twoZ ? 2 : 1, v);
    }
    case kGetZCount: return Get(body, io, "3F05", 1);
    case kGetXCount: return Get(body, io, "3F0D", 1);
    case kGetYCount: return Get(body, io, "3F15", 1);
    case kGetXFirst: case kGetYFirst: {
      const bool x = id == kGetXFirst;
      int32_t v = 0;
      const int r = body.GetValues(x ? kTtlX.getFirst : kTtlY.getFirst, 1, &v);
      io.Out32(0, v);
      // The body knows only the first of the three values; the other two come from the state kept
      // by the last accepted set. After a failed query they are left out of the host's record.
      if (r == 0) {
        std::lock_guard<std::mutex> lock(s.ttlLock);
        const int32_t* kept = x ? s.xFirst : s.yFirst;
        io.Out32(1, kept[0]);
        io.Out32(2, kept[1]);
      }
      return r;
    }
    case kSetXFirst: case kSetYFirst: {
      const bool x = id == kSetXFirst;
      const int r = SetValue(body, x ? kTtlX.setFirst : kTtlY.setFirst, io.In32(0));
      if (r == 0) {
        // Kept only once the body took the command.
        std::lock_guard<std::mutex> lock(s.ttlLock);
        // Element 0 is what a later kRunX or kRunY takes as its first step; element 1 is only
        // handed back by the query here.
        int32_t* kept = x ? s.xFirst : s.yFirst;
        kept[0] = io.In32(1);
        kept[1] = io.In32(2);
      }
      return r;
    }
    case kGetZFirst: return Get(body, io, "3F01", 2);
    case kSetZFirst: {
      const int32_t v[2] = {io.In32(0), io.In32(1)};
      return body.SetValues("3701", 2, v);
    }
    case kGetZMode: return Get(body, io, "3F02", 1);
    case kSetZMode: return SetValue(body, "3702", io.In32(0));
    default:
      return MIC_RESULT_NOT_FOUND;
  }
}

}  // namespace ka7::driver
