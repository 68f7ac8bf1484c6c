/*
 * Runs one numbered host command at a time, mostly by building a short text command for the
 * microscope body and copying the values of its reply into the host's output block.
 * RunSystemCommand checks the host's blocks against SystemInputBytes and SystemOutputBytes before
 * it dispatches, so most helpers read and write through HostIo without checks of their own. Event
 * settings and the switch table live in UnitFamilyState under settingsLock; where the saved switch
 * assignments are needed too, switchLock is taken inside it. SystemFamilyOpened has to run before
 * the enable commands, since it collects the assignments that they and SystemFamilyClosing write
 * back.
 */
#include "SystemCommands.h"

#include "Ka7_Mic_Driver.h"
#include "Logger.h"
#include "MicDeviceBase.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstring>
#include <string>

namespace ka7::driver {
namespace {

constexpr const char* kSystemHandler = "CMicDedicatedCmd::MIC_DedicatedCommand_System";

// Names without a value count on from the one before, so kSetShuttle is 265 and kSaveMetadatas is
// 286. A name inserted in the middle of a run would shift the ids behind it, and hosts would reach
// the wrong command.
enum : int {
  kShowSimulationWindow = 0, kGetVersion = 3, kGetChecksum = 4, kGetProgramName = 5,
  kSetUserCommand = 6, kSetUserCommandOverlapped = 7, kGetUserCommand = 8,
  kInitPosFirst = 152, kInitPosLast = 161,
  kGetShuttle = 264, kSetShuttle, kGetProgSwitch, kSetProgSwitch, kGetProgSwitchEnable, kSetProgSwitchEnable,
  kGetJoySwitch, kSetJoySwitch, kGetBodySwitch, kSetBodySwitch, kSetFuncButtonEventType, kGetNumOfCameras,
  kGetLightPathName, kGetNosepieceType, kGetZlkType, kGetStageType, kGetObjectivesList, kGetObjectivesListSize,
  kGetOpticsPartsList, kGetOpticsPartsListSize, kGetAccessoryMask, kGetErrorMask, kSaveMetadatas,
  kSetFunctionButtonEvent = 292, kGetFunctionButtonEvent = 293,
  kGetMovingStateNotification = 329, kSetMovingStateNotification, kGetDiaLampDelay, kSetDiaLampDelay,
  kGetJoyDisplayMode = 342, kSetJoyDisplayMode = 343, kSetIncubatorMount = 347, kGetIncubatorMount = 348,
};

constexpr uint64_t kAccNosepiece = 0x4, kAccZlk = 0x200, kAccCorrectionCollar = 0x1000000;
constexpr int kIncubatorRecord = 90;
// Counts characters without a terminator, while the reply limit below counts UTF-16 units with it,
// so both allow 511 characters.
constexpr int kUserCommandBytes = 511;
constexpr int kUserReplyUnits = 512;
// A byte offset into MIC_METADATA, like the one below it; a change to that structure's layout has
// to be followed here.
constexpr int kLightPathRecords = 4744;  // the light-path name block of the metadata record
constexpr int kNosepieceRangeHigh = 9268;  // upper end of the nosepiece's physical range
constexpr int kDiaLampDelayMax = 1000;

// The query and set codes of the initial positions, in id order (get, set).
constexpr const char* kInitPosCodes[10] = {"1B20", "1320", "1B24", "1324", "1B28",
                                           "1328", "1B2C", "132C", "1B30", "1330"};

// The value goes to the host even when the query fails; it starts at 0 so that a query that stores
// nothing does not hand out stack contents.
int Get1(ICommandTextLayer& body, const HostIo& io, const char* code) {
  int32_t v = 0;
  const int r = body.GetValues(code, 1, &v);
  io.Out32(0, v);
  return r;
}

int Set1(ICommandTextLayer& body, const HostIo& io, const char* code) {
  const int32_t v = io.In32(0);
  return body.SetValues(code, 1, &v);
}

// Reads `count` values of a code with one parameter.
int GetWithParam(ICommandTextLayer& body, const HostIo& io, const char* code, int count) {
  char text[32];
  std::snprintf(text, sizeof text, "%s,%d", code, io.In32(0));
  // Eight values is the limit for count, because neither the query nor the copy loop checks it.
  int32_t v[8] = {};
  const int r = body.GetValues(text, count, v);
  for (int i = 0; i < count; ++i) io.Out32(i, v[i]);
  return r;
}

int SetTwo(ICommandTextLayer& body, const HostIo& io, const char* code) {
  const int32_t v[2] = {io.In32(0), io.In32(1)};
  return body.SetValues(code, 2, v);
}

// A text into a field of `units` units, cut to fit and always terminated.
void WriteField(const HostIo& io, const std::u16string& text, size_t units) {
  // One unit is kept for the terminator, so a 12-character text in a 9-unit field is cut to 8. A
  // units value of 0 would wrap around here, so callers pass at least 1.
  const size_t n = std::min(text.size(), units - 1);
  // Clearing the whole field supplies the terminator and removes what the host had in the rest of
  // it.
  std::memset(io.out, 0, units * sizeof(char16_t));
  std::memcpy(io.out, text.data(), n * sizeof(char16_t));
}

std::u16string Wide(const char* text) { return Widen(text); }

// The host's raw command as the body's text: printable ASCII only and short enough.
bool CommandText(const std::u16string& wide, std::string* text) {
  // On a refused character the text keeps what was converted so far, so callers may use it only
  // when the result is true.
  text->clear();
  for (char16_t c : wide) {
    if (c < 0x20 || c > 0x7E) return false;
    text->push_back(static_cast<char>(c));
  }
  return !text->empty() && text->size() <= static_cast<size_t>(kUserCommandBytes);
}

// Versions, checksums and program names of the body's parts.
int Identification(ICommandTextLayer& body, int id, const HostIo& io) {
  auto& L = log::Logger();
  const int32_t part = io.In32(0), sub = io.In32(1);
  // Field sizes in UTF-16 units with the terminator. The longest, 20 units, gives the 40 bytes
  // that SystemOutputBytes reports for these three commands.
  const size_t units = id == kGetVersion ? 10 : id == kGetChecksum ? 11 : (part == 9 || part == 10) ? 20 : 9;
  // Versions exist for parts 0 to 11, checksums for 0 to 8 and names for 0 to 10. The branches
  // below rely on these limits to tell which id can still reach them.
  const int highest = id == kGetVersion ? 11 : id == kGetChecksum ? 8 : 10;
  if (FamilyOutOfRange(part, 0, highest)) {
    // A part without a source: the host learns it, and a text field it reads gets an empty text.
    if (id != kGetVersion && io.HasOut(units * sizeof(char16_t))) WriteField(io, u"", units);
    return FamilyRangeError(kSystemHandler, part, 0, highest);
  }
  // Checked only now because the size depends on the part: a name for part 3 needs 18 bytes, one
  // for part 9 needs 40.
  if (!io.HasOut(units * sizeof(char16_t))) return FamilyOutParamMissing(kSystemHandler);
  std::u16string text;
  int r = 0;
  if (part <= 8) {
    char command[32];
    const char kind = id == kGetVersion ? '0' : id == kGetChecksum ? '4' : '8';
    // The part becomes the third digit and the kind the fourth: the checksum of part 3 with sub 2
    // is asked as "0834,2". Parts 0 and 1 share the digit 0.
    std::snprintf(command, sizeof command, "08%01d%c,%d", part == 1 ? 0 : part, kind, sub);
    r = body.GetText(command, &text);
    // After a failure the host still gets an empty, terminated field together with the error code.
    if (r != 0) text.clear();
  } else if (id == kGetProgramName) {
    text = part == 9 ? u"OrvelKa7S.exe" : u"Ka7_Mic_Driver.dll";
  } else if (part == 9) {
    std::string version;
    r = body.ServerVersionText(&version);
    text = Wide(version.c_str());
  } else if (part == 10) {
    text = Wide(body.LibraryVersionText().c_str());
  } else {
    std::u16string reply;
    r = body.GetText("E830", &reply);
    // The first three characters of the reply are not part of the version. A reply of three
    // characters or fewer leaves the text empty.
    if (r == 0 && reply.size() > 3) text = reply.substr(3);
  }
  WriteField(io, text, units);
  // The level is asked first so that the narrowing is done only when the line will be written. It
  // shows the text as cut for the host.
  if (L.Writes(5)) {
    const std::u16string shown(text.substr(0, units - 1));
    L.Printf(5, "%s: Rcv='%s' ", kSystemHandler, log::Narrow(shown.c_str()).c_str());
  }
  return r;
}

// Switch n's assignment into the settings record's table (switches 1 to 16).
void RecordSwitch(UnitFamilyState& s, int n, int32_t assignment, int source) {
  if (n < 1 || n > 16) return;
  s.switchAssignment[n - 1] = assignment;
  if (assignment != 0)
    s.switchMask = static_cast<uint16_t>(s.switchMask | (1u << (n - 1)));
  else
    s.switchMask = static_cast<uint16_t>(s.switchMask & ~(1u << (n - 1)));
  s.switchSource = source;
}

// The query returns two values and the second is the assignment. It is stored on failure too, so
// callers look at the result first.
int ReadSwitch(ICommandTextLayer& body, int n, int32_t* assignment) {
  char text[32];
  std::snprintf(text, sizeof text, "0B10,%d", n);
  int32_t v[2] = {};
  const int r = body.GetValues(text, 2, v);
  *assignment = v[1];
  return r;
}

int WriteSwitch(ICommandTextLayer& body, int n, int32_t assignment) {
  char text[48];
  std::snprintf(text, sizeof text, "0310,%d,%d", n, assignment);
  return body.SendText(text);
}

// Older firmware and the Ka7-A body have no enable states of their own.
bool EmulatesEnable(ICommandTextLayer& body) { return body.ControllerType() == 13 || body.FirmwareVersion() < 1.2; }

// Where enable states are emulated, a switch counts as disabled while its assignment is 0. Both
// paths fill v with 1 for disabled, so the one inversion at the end serves them both.
int GetSwitchEnable(ICommandTextLayer& body, UnitFamilyState& s, const HostIo& io) {
  std::lock_guard<std::mutex> lock(s.settingsLock);
  int32_t v[8] = {};
  int r = 0;
  if (EmulatesEnable(body)) {
    // Taken after settingsLock, in the same order as in SetSwitchEnable; the opposite order in one
    // of them could deadlock.
    std::lock_guard<std::mutex> saved(s.switchLock);
    // A controller of type 13 has only its first switch queried; the other entries stay 0 and are
    // reported as enabled.
    const int last = body.ControllerType() == 13 ? 1 : 8;
    for (int n = 1; n <= last; ++n) {
      int32_t assignment = 0;
      r = ReadSwitch(body, n, &assignment);
      // Later switches are not asked after a failure; the error code tells the host that the
      // states are incomplete.
      if (r != 0) break;
      v[n - 1] = assignment == 0 ? 1 : 0;
    }
  } else {
    r = body.GetValues("0B28", 8, v);
  }
  // The body says "disabled"; hosts are told "enabled".
  for (int i = 0; i < 8; ++i) io.Out32(i, v[i] == 0 ? 1 : 0);
  return r;
}

// Emulation disables a switch by writing assignment 0 and enables it by writing the saved one
// back. With switch 3 assigned to 7, disabling saves 7 and writes 0; enabling then reads 0 and
// writes 7.
int SetSwitchEnable(ICommandTextLayer& body, UnitFamilyState& s, const HostIo& io) {
  std::lock_guard<std::mutex> lock(s.settingsLock);
  const int32_t n = io.In32(0);
  // The host sends "enabled" but the body's command takes "disabled", so the value is turned
  // round.
  const int32_t disable = io.In32(1) == 0 ? 1 : 0;
  if (!EmulatesEnable(body)) {
    const int32_t v[2] = {n, disable};
    return body.SetValues("0328", 2, v);
  }
  std::lock_guard<std::mutex> saved(s.switchLock);
  // The number indexes the saved arrays below, so it is checked before the first use.
  if (n < 1 || n > 8) return LX_ERR_INVALIDARG;
  int32_t current = 0;
  if (const int r = ReadSwitch(body, n, &current); r != 0) return r;
  int r = 0;
  if (disable) {
    // A switch already at 0 keeps the assignment saved before.
    if (current != 0) s.savedSwitch[n - 1] = current;
    r = WriteSwitch(body, n, 0);
  } else if (current != 0) {
    s.savedSwitch[n - 1] = current;
  } else {
    r = WriteSwitch(body, n, s.savedSwitch[n - 1]);
  }
  // Set only after the body accepted the change, because SystemFamilyClosing restores the switches
  // that carry this mark.
  if (r == 0) s.switchDisabled[n - 1] = disable;
  return r;
}

int LightPathName(ICommandTextLayer& body, const HostIo& io) {
  const int32_t n = io.In32(0);
  if (n < 1 || n > 4) return LX_ERR_INVALIDARG;
  auto cache = std::make_unique<MIC_METADATA>();  // 11 KB: kept off the stack
  std::memset(cache.get(), 0, sizeof *cache);
  // The result is not looked at: the cache was zeroed above, so a call that fills nothing leads to
  // an empty name.
  body.MetadataCache(cache.get());
  OpticsNameRecord rec;
  std::memcpy(&rec, reinterpret_cast<const uint8_t*>(cache.get()) + kLightPathRecords + (n - 1) * sizeof rec,
              sizeof rec);
  // Ten characters and a terminator, the 22 bytes that SystemOutputBytes reports. The copy loop
  // stops at ten, so the last unit stays 0.
  char16_t field[11] = {};
  for (int i = 0; i < 10 && rec.name[i]; ++i) field[i] = rec.name[i];
  std::memcpy(io.out, field, sizeof field);
  return 0;
}

// Falls back to 6 when the metadata cannot be had or holds no positive limit.
int NosepieceUpper(ICommandTextLayer& body) {
  auto cache = std::make_unique<MIC_METADATA>();
  std::memset(cache.get(), 0, sizeof *cache);
  int32_t high = 0;
  if (body.MetadataCache(cache.get()) == 0)
    std::memcpy(&high, reinterpret_cast<const uint8_t*>(cache.get()) + kNosepieceRangeHigh, 4);
  return high > 0 ? high : 6;
}

// The objectives table as the host reads it: the records live in driver memory.
int ObjectivesCount(ICommandTextLayer& body, int32_t* count) {
  const int n = body.ObjectiveCount();
  // The caller's list buffer is sized for kObjectiveListMax records, so a larger count has to be
  // refused before anything is copied.
  if (n < 0 || n > kObjectiveListMax) {
    log::Logger().Printf(-1, "%s: objectives table holds %d records, more than %d.", kSystemHandler, n, kObjectiveListMax);
    *count = 0;
    return MIC_RESULT_UNAVAILABLE;
  }
  *count = n;
  return 0;
}

int OpticsList(ICommandTextLayer& body, int kind, std::string* path) {
  if (kind < 0 || kind > 6) return FamilyRangeError(kSystemHandler, kind, 0, 6);
  return body.OpticsListPath(kind, path);
}

}  // namespace

// Has to match the enum and the switch in RunSystemCommand; an id accepted here without a case
// there ends as MIC_RESULT_NOT_FOUND.
bool IsSystemCommand(int id) {
  return id == 0 || (id >= 3 && id <= 8) || (id >= kInitPosFirst && id <= kInitPosLast) ||
         (id >= kGetShuttle && id <= kSaveMetadatas) || id == 292 || id == 293 || (id >= 329 && id <= 332) ||
         id == 342 || id == 343 || id == 347 || id == 348;
}

bool SystemTakesText(int id) { return id >= kSetUserCommand && id <= kGetUserCommand; }

// RunSystemCommand tests the input block against this size, so each size must cover the highest
// In32 index its command reads. The initial positions alternate: 152 is a query and takes nothing,
// 153 is a set and takes 4 bytes.
size_t SystemInputBytes(int id) {
  if (id >= kInitPosFirst && id <= kInitPosLast) return (id - kInitPosFirst) % 2 == 1 ? 4 : 0;
  switch (id) {
    case kShowSimulationWindow: case kGetVersion: case kGetChecksum: case kGetProgramName: case kSetShuttle:
    case kSetProgSwitch: case kSetProgSwitchEnable: case kSetBodySwitch: case kGetOpticsPartsList:
    case kSetMovingStateNotification:
      return 8;
    case kGetShuttle: case kGetProgSwitch: case kSetJoySwitch: case kGetBodySwitch: case kSetFuncButtonEventType:
    case kGetLightPathName: case kGetOpticsPartsListSize: case kSetDiaLampDelay: case kSetJoyDisplayMode:
    case kSetIncubatorMount:
      return 4;
    case kSetFunctionButtonEvent:
      return 12;
    default:
      return 0;
  }
}

// The identification texts and the raw reply are listed with their largest size, but their own
// code checks the output, since a smaller block can be enough for them.
size_t SystemOutputBytes(int id) {
  if (id >= kInitPosFirst && id <= kInitPosLast) return (id - kInitPosFirst) % 2 == 0 ? 4 : 0;
  switch (id) {
    case kGetVersion: case kGetChecksum: case kGetProgramName: return 40;
    case kGetUserCommand: return kUserReplyUnits * sizeof(char16_t);
    case kGetShuttle: case kGetProgSwitch: case kGetBodySwitch: case kGetObjectivesList: case kGetAccessoryMask:
    case kGetErrorMask: case kGetMovingStateNotification:
      return 8;
    case kGetProgSwitchEnable: return 32;
    case kGetLightPathName: return 22;
    case kGetOpticsPartsList: return sizeof(OpticsNameRecord);
    case kGetFunctionButtonEvent: return 12;
    case kGetJoySwitch: case kGetNumOfCameras: case kGetNosepieceType: case kGetZlkType: case kGetStageType:
    case kGetObjectivesListSize: case kGetOpticsPartsListSize: case kGetDiaLampDelay: case kGetJoyDisplayMode:
    case kGetIncubatorMount:
      return 4;
    default:
      return 0;
  }
}

int RunSystemCommand(ICommandTextLayer& body, UnitFamilyState& s, int id, const HostIo& io, int simulatorFlag) {
  auto& L = log::Logger();
  // A text command has no fixed input size, so only the presence of the text is checked.
  if (SystemTakesText(id) ? !io.text : !io.HasIn(SystemInputBytes(id))) return FamilyInParamMissing(kSystemHandler);
  // The identification texts check their output once the part is known.
  const bool textOut = id == kGetVersion || id == kGetChecksum || id == kGetProgramName || id == kGetUserCommand;
  if (!textOut && !io.HasOut(SystemOutputBytes(id))) return FamilyOutParamMissing(kSystemHandler);

  if (id >= kInitPosFirst && id <= kInitPosLast) {
    const char* code = kInitPosCodes[id - kInitPosFirst];
    return (id - kInitPosFirst) % 2 == 0 ? Get1(body, io, code) : Set1(body, io, code);
  }
  switch (id) {
    case kShowSimulationWindow: {
      // The flag is the second value of the input, which is why this command asks for 8 bytes.
      const int32_t show = io.In32(1);
      if (FamilyOutOfRange(show, 0, 1)) return FamilyRangeError(kSystemHandler, show, 0, 1);
      // The host learns when the server could not be asked or refused.
      return body.ShowSimulationWindow(show);
    }
    case kGetVersion: case kGetChecksum: case kGetProgramName:
      return Identification(body, id, io);
    case kSetUserCommand: case kSetUserCommandOverlapped: case kGetUserCommand: {
      std::string text;
      if (!CommandText(*io.text, &text)) {
        L.Printf(-1, "%s: the command text is empty, too long or holds characters a command cannot carry.",
                 kSystemHandler);
        return LX_ERR_INVALIDARG;
      }
      if (id == kSetUserCommand) return body.SendText(text.c_str());
      if (id == kSetUserCommandOverlapped) return body.SendTextOverlap(text.c_str());
      // At least one unit must fit, or WriteField would be called with a size of 0.
      if (!io.HasOut(sizeof(char16_t))) return FamilyOutParamMissing(kSystemHandler);
      std::u16string reply;
      const int r = body.GetText(text.c_str(), &reply);
      // The reply and its terminator, nothing beyond (the host's buffer size is not
      // known), at most the reply field.
      const size_t units = std::min<size_t>({io.outBytes / sizeof(char16_t), reply.size() + 1, kUserReplyUnits});
      WriteField(io, reply, units);
      if (L.Writes(5)) L.Printf(5, "%s: Rcv='%s'", kSystemHandler, log::Narrow(reply.c_str()).c_str());
      return r;
    }
    case kGetShuttle: return GetWithParam(body, io, "0B24", 2);
    case kSetShuttle: return SetTwo(body, io, "0324");
    case kGetProgSwitch: {
      // Held across the query and the recording, so that another switch command cannot change the
      // body in between and leave the table with an older value.
      std::lock_guard<std::mutex> lock(s.settingsLock);
      const int r = GetWithParam(body, io, "0B10", 2);
      if (r == 0) {
        int32_t assignment;
        // The assignment is the second value that GetWithParam has just put into the host's block,
        // hence byte 4.
        std::memcpy(&assignment, io.out + 4, 4);
        RecordSwitch(s, io.In32(0), assignment, 0);
      }
      return r;
    }
    case kSetProgSwitch: {
      std::lock_guard<std::mutex> lock(s.settingsLock);
      const int r = SetTwo(body, io, "0310");
      if (r == 0) RecordSwitch(s, io.In32(0), io.In32(1), 1);
      return r;
    }
    case kGetProgSwitchEnable: return GetSwitchEnable(body, s, io);
    case kSetProgSwitchEnable: return SetSwitchEnable(body, s, io);
    case kGetJoySwitch: return Get1(body, io, "0B08");
    case kSetJoySwitch: return Set1(body, io, "0308");
    case kGetBodySwitch: return GetWithParam(body, io, "0B04", 2);
    case kSetBodySwitch: return SetTwo(body, io, "0304");
    case kSetFuncButtonEventType: {
      std::lock_guard<std::mutex> lock(s.settingsLock);
      s.funcButtonEventType = io.In32(0) != 0 ? 1 : 0;
      return 0;
    }
    case kGetNumOfCameras: {
      int32_t n = 0;
      // The simulator has no cameras to count; one bit of its device area gives 0 or 1.
      if (simulatorFlag) {
        uint8_t area[672];
        body.CopyDeviceArea(area);
        n = (area[572] >> 6) & 1;
      } else {
        n = body.CountCameras();
      }
      io.Out32(0, n);
      return 0;
    }
    case kGetLightPathName: return LightPathName(body, io);
    case kGetNosepieceType: {
      const uint64_t acc = body.AccessoryMask();
      int32_t type = 0;
      if (acc & kAccNosepiece) {
        type = NosepieceUpper(body);
        // A correction collar or body variant 0x1111 makes the reported type one lower than the
        // upper position, so 6 becomes 5. Without a nosepiece it stays 0.
        if ((acc & kAccCorrectionCollar) || body.BodyVariantWord() == 0x1111) type -= 1;
      }
      io.Out32(0, type);
      return 0;
    }
    case kGetZlkType: {
      int32_t type = 0;
      if (body.AccessoryMask() & kAccZlk) {
        const int word = body.BodyVariantWord();
        // A body variant outside these three gives 0, the same answer as when the accessory is
        // absent.
        type = word == 0x1011 ? 1 : word == 0x1031 ? 2 : word == 0x1111 ? 3 : 0;
      }
      io.Out32(0, type);
      return 0;
    }
    case kGetStageType: {
      uint8_t area[672];
      body.CopyDeviceArea(area);
      io.Out32(0, (area[481] >> 1) & 1);
      return 0;
    }
    case kGetObjectivesList: {
      int32_t count = 0;
      if (const int r = ObjectivesCount(body, &count); r != 0) return r;
      std::lock_guard<std::mutex> lock(s.objectivesLock);
      // Sized once for the largest table and never resized here, because the host is given the
      // address of this memory and a reallocation would leave it with a dangling pointer.
      if (s.objectivesList.empty()) s.objectivesList.assign(kObjectiveListMax * kObjectiveRecordBytes, 0);
      const int copied = body.CopyObjectives(s.objectivesList.data(), count);
      // Fewer records may arrive than were counted. With 6 counted and 4 copied, the last two are
      // cleared so that no records of an earlier call remain.
      if (copied < count)
        std::memset(s.objectivesList.data() + static_cast<size_t>(copied) * kObjectiveRecordBytes, 0,
                    static_cast<size_t>(count - copied) * kObjectiveRecordBytes);
      // Widened to 64 bits so that the output is 8 bytes whatever the size of a pointer.
      const uint64_t address = reinterpret_cast<uintptr_t>(s.objectivesList.data());
      std::memcpy(io.out, &address, sizeof address);
      return 0;
    }
    case kGetObjectivesListSize: {
      int32_t count = 0;
      const int r = ObjectivesCount(body, &count);
      // Written on failure as well; ObjectivesCount has then set it to 0.
      io.Out32(0, count);
      return r;
    }
    case kGetOpticsPartsList: {
      std::string path;
      if (const int r = OpticsList(body, io.In32(0), &path); r != 0) return r;
      OpticsNameRecord rec;
      const int r = ReadTextFileRecord(path, io.In32(1), &rec);
      std::memcpy(io.out, &rec, sizeof rec);
      return r;
    }
    case kGetOpticsPartsListSize: {
      std::string path;
      if (const int r = OpticsList(body, io.In32(0), &path); r != 0) return r;
      io.Out32(0, CountTextFileLines(path));
      return 0;
    }
    case kGetAccessoryMask: case kGetErrorMask: {
      const uint64_t v = id == kGetAccessoryMask ? body.AccessoryMask() : body.ErrorMask();
      std::memcpy(io.out, &v, sizeof v);
      return 0;
    }
    case kSaveMetadatas: return body.SaveBodyData();
    case kSetFunctionButtonEvent: {
      std::lock_guard<std::mutex> lock(s.settingsLock);
      // The three values are only kept for the matching query; nothing is sent to the body.
      for (int i = 0; i < 3; ++i) s.funcButtonEvent[i] = io.In32(i);
      return 0;
    }
    case kGetFunctionButtonEvent: {
      std::lock_guard<std::mutex> lock(s.settingsLock);
      for (int i = 0; i < 3; ++i) io.Out32(i, s.funcButtonEvent[i]);
      return 0;
    }
    case kGetMovingStateNotification: {
      std::lock_guard<std::mutex> lock(s.settingsLock);
      // Copied as bytes because the host's block need not be aligned for a double.
      std::memcpy(io.out, &s.movingStateNotification, sizeof(double));
      return 0;
    }
    case kSetMovingStateNotification: {
      std::lock_guard<std::mutex> lock(s.settingsLock);
      std::memcpy(&s.movingStateNotification, io.in, sizeof(double));
      return 0;
    }
    case kGetDiaLampDelay: io.Out32(0, s.diaLampDelayMs); return 0;
    case kSetDiaLampDelay: {
      const int32_t v = io.In32(0);
      // Brought into 0 to 1000: -5 becomes 0, 250 stays and 5000 becomes 1000.
      s.diaLampDelayMs = v < 1 ? 0 : v > kDiaLampDelayMax ? kDiaLampDelayMax : v;
      return 0;
    }
    case kGetJoyDisplayMode: return Get1(body, io, "0B30");
    case kSetJoyDisplayMode: return Set1(body, io, "0330");
    case kSetIncubatorMount: {
      // No kind of its own: a blank, as equipment records without kind are written
      // (a NUL would end the command text before its last field).
      char text[48];
      // Only the low four bits are sent, so 1 gives "1000,90,1, " and 17 gives the same.
      std::snprintf(text, sizeof text, "1000,%d,%d,%c", kIncubatorRecord, io.In32(0) & 0xF, ' ');
      return body.SendText(text);
    }
    case kGetIncubatorMount: {
      char text[16];
      std::snprintf(text, sizeof text, "1800,%d", kIncubatorRecord);
      int32_t v[3] = {};
      const int r = body.GetValues(text, 3, v);
      // The mount state is the second of the three values in the record's reply.
      io.Out32(0, v[1]);
      return r;
    }
    default:
      return MIC_RESULT_NOT_FOUND;
  }
}

// The saved state is cleared before the early return, so that nothing of an earlier session is
// written to the body now connected.
void SystemFamilyOpened(ICommandTextLayer& body, UnitFamilyState& s) {
  std::lock_guard<std::mutex> lock(s.switchLock);
  std::memset(s.savedSwitch, 0, sizeof s.savedSwitch);
  std::memset(s.switchDisabled, 0, sizeof s.switchDisabled);
  if (!body.HasDevice() || !EmulatesEnable(body)) return;
  const int last = body.ControllerType() == 13 ? 1 : 8;
  for (int n = 1; n <= last; ++n) {
    int32_t assignment = 0;
    // A switch that cannot be read keeps 0, and the loop goes on with the next one.
    if (ReadSwitch(body, n, &assignment) == 0) s.savedSwitch[n - 1] = assignment;
  }
}

void SystemFamilyClosing(ICommandTextLayer& body, UnitFamilyState& s) {
  if (!body.HasDevice() || !EmulatesEnable(body)) return;
  std::lock_guard<std::mutex> lock(s.switchLock);
  // The loop can cover all eight even for a body with one switch, since unmarked switches are
  // skipped before anything is sent.
  for (int n = 1; n <= 8; ++n) {
    if (!s.switchDisabled[n - 1]) continue;
    int32_t current = 0;
    // A failed read ends the restoring; this switch and the later ones keep their marks.
    if (ReadSwitch(body, n, &current) != 0) break;
    // An assignment made since the switch was disabled wins over the saved one. With 0 read and 7
    // saved, 7 is written; with 4 read, nothing is.
    const int32_t value = current != 0 ? current : s.savedSwitch[n - 1];
    if (value > 0 && value != current) WriteSwitch(body, n, value);
    s.switchDisabled[n - 1] = 0;
  }
}

// Like the two functions after it, logs the refusal and returns the code, so that a caller can do
// both in one return statement.
int FamilyInParamMissing(const char* handler) {
  log::Logger().Printf(-1, "%s: InParam is null, Ret = %d", handler, LX_ERR_POINTER);
  return LX_ERR_POINTER;
}

int FamilyOutParamMissing(const char* handler) {
  log::Logger().Printf(-1, "%s: OutParam is null, Ret = %d", handler, LX_ERR_POINTER);
  return LX_ERR_POINTER;
}

int FamilyRangeError(const char* handler, int value, int low, int high) {
  log::Logger().Printf(-1, "%s: Range error.[%d: %d~%d]", handler, value, low, high);
  return LX_ERR_INVALIDARG;
}

}  // namespace ka7::driver
