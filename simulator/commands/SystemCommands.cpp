// System commands, operator settings, the temporary state file, and the
// handlers shared by codes the simulated body acknowledges or does not support.
#include <cstring>
#include <string>

#include "FileOps.h"
#include "SimCommands.h"
#include "SimUtil.h"

namespace ka7::sim {

using simsetup::ReadU32BE;
using simsetup::WriteU32BE;

// Reads request parameters, builds the answers that the other command families share, and handles
// system commands, operator settings and the temporary state. Param numbers its values from 1, and
// AcceptReply and Refuse send the answer and return the handler's result. Operator settings are
// driven by a table: SimCmd_OperatorSetting finds the row, applies its firmware and body rules,
// then reads or writes the row's fields. System commands act on the whole store, and SimCmd_FFFF
// copies the live state to a file or back.
int32_t Param(const uint8_t packet[64], int index) { return ReadU32BE(packet + 6 + 4 * (index - 1)); }

// Values are written big-endian from byte 6 on. At most 11 fit, since they end at byte 50; a
// twelfth would run into the words that start at byte 52. With a count of 0 the values pointer is
// not read, so null is fine. Returns 0, the result for an accepted request.
int AcceptReply(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, const int32_t* values, int count) {
  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);
  for (int i = 0; i < count; ++i) WriteU32BE(reply + 6 + 4 * i, static_cast<uint32_t>(values[i]));
  w.Reply(reply, captured);
  return 0;
}

// Returns the error number it has sent, so that a handler can answer and leave in one statement.
int Refuse(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int number) {
  w.ReplyError(packet, number, captured);
  return number;
}

namespace {

int Code(const uint8_t packet[64]) { return packet[2] << 8 | packet[3]; }

// When check is false, min and max are not looked at. When it is true, they bind external requests
// only.
struct SettingField {
  bool live;  // a live-state field rather than a settings-image field
  int off;
  bool check;
  int32_t min, max;
};

// Above100 and Above110 refuse the setting on firmware up to that number. Only100 makes it do
// nothing on firmware above 100. ThirdValue110 reports the third value as 0 above 110. Mark110
// drops the change bit above 110 and reports 0.
enum class FirmwareRule { None, Only100, ThirdValue110, Mark110, Above100, Above110 };

// One row serves both the set and the query of a setting. The count must not exceed 4, the size of
// fields and of the value arrays in the handler.
struct OperatorSetting {
  int code;
  bool eBodyOnly;
  int count;
  SettingField fields[4];
  int markGroup;  // -1: no change bit
  int markBit;
  // Signals with refresh after a query as well as after a set.
  bool signal;
  FirmwareRule rule;
};

// Without a range the value is stored unchecked, even from an external request.
constexpr SettingField Img(int off) { return {false, off, false, 0, 0}; }
constexpr SettingField Img(int off, int32_t min, int32_t max) { return {false, off, true, min, max}; }

// Rows carry the set code; the query 0x0A04 is looked up as 0x0204. Codes must be unique, because
// the lookup does not stop at a match and the last one would win.
const OperatorSetting kSettings[] = {
    {0x0204, false, 1, {Img(img::Buzzer)}, 2, 0, true, FirmwareRule::None},
    {0x0208, false, 1, {Img(img::PanelLED, 0, 1)}, 2, 0, true, FirmwareRule::None},
    {0x020C, false, 1, {Img(img::DiaVolNob, 0, 1)}, 2, 1, true, FirmwareRule::None},
    {0x0210,
     true,
     4,
     {Img(img::ZStage_JOY_KNOB_e, 0, 3), Img(img::ZStage_JOY_KNOB_b, 0, 3), Img(img::ZStage_JOY_KNOB_s, 1, 3),
      Img(img::ZKnobExtraSetting, 0, 1)},
     2,
     2,
     true,
     FirmwareRule::None},
    {0x0214, true, 1, {Img(img::Setting0214, 0, 1)}, 2, 2, true, FirmwareRule::Only100},
    {0x0218,
     true,
     3,
     {Img(img::XStage_JOY_KNOB_e, 0, 1), Img(img::XStage_JOY_KNOB_s, 1, 3), Img(img::XStage_JOY_KNOB_m, 0, 1)},
     2,
     3,
     true,
     FirmwareRule::ThirdValue110},
    {0x021C, true, 2, {Img(img::YStage_JOY_KNOB_e), Img(img::YStage_JOY_KNOB_s)}, 2, 3, true, FirmwareRule::None},
    {0x0220,
     true,
     3,
     {Img(img::OLknob_e, 0, 1), Img(img::OLknob_d, 0, 1), Img(img::OLknob_m, 0, 1)},
     4,
     5,
     true,
     FirmwareRule::None},
    {0x0224, true, 1, {Img(img::Ka7Busy, 0, 1)}, -1, 0, false, FirmwareRule::None},
    {0x0228, true, 1, {Img(img::XYKnobSpeed_Revolver_Enable)}, 2, 3, false, FirmwareRule::Mark110},
    {0x022C, true, 1, {{true, lv::st::XYKnobSpeed, true, 0, 1}}, -1, 0, false, FirmwareRule::None},
    {0x0230, false, 1, {Img(img::DicLedMode, 0, 2)}, 5, 4, true, FirmwareRule::None},
    {0x0234, false, 1, {Img(img::XKnobDirection, 0, 1)}, 2, 3, false, FirmwareRule::None},
    {0x0238, false, 1, {Img(img::YKnobDirection, 0, 1)}, 2, 3, false, FirmwareRule::None},
    {0x023C, false, 1, {Img(img::ZKnobRunMode, 0, 2)}, 2, 2, true, FirmwareRule::Above100},
    {0x0240, false, 1, {Img(img::XYKnobRunMode, 0, 2)}, 2, 3, true, FirmwareRule::Above110},
};

int32_t Read(CKa7SimData& s, const SettingField& f) { return f.live ? s.Live(f.off) : s.Img(f.off); }
void Write(CKa7SimData& s, const SettingField& f, int32_t v) {
  if (f.live)
    s.SetLive(f.off, v);
  else
    s.SetImg(f.off, v);
}

}  // namespace

// A case that succeeds breaks out to the common acknowledgement at the end, so the pauses in the
// cases delay the answer.
int SimCmd_System(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int32_t p = Param(packet, 1);
  switch (Code(packet)) {
    case 0x0100:
      s.LoadSettings();
      s.SignalChange(false);
      break;
    case 0x0104:
      // The unsigned cast refuses negative values together with those above 15.
      if (w.External && static_cast<uint32_t>(p) > 15) return Refuse(w, packet, captured, kSimErrRange);
      // Value 3 writes the manual units; the others save the settings.
      if (p == 3)
        s.WriteManualUnits();
      else
        s.SaveSettings();
      s.Sleep(100);
      break;
    case 0x0108:
    case 0x010C: {
      // "All settings except network and camera's MAC address will be
      // initialized": the body keeps its network block (addresses, MAC, the
      // assist camera's MAC, DHCP, IP version and board number).
      uint8_t network[img::Board_No + 64 - img::IP_address];
      // Must come before SetDefaults, and the copy back after it; otherwise the defaults would
      // replace the network block.
      s.ImgBytes(img::IP_address, network, sizeof network);
      s.DeleteSettingsFiles();
      s.SetDefaults();
      s.SetImgBytes(img::IP_address, network, sizeof network);
      s.ResetStatus();
      s.SignalChange(true);
      // The pause is all that sets 0108 apart from 010C.
      if (Code(packet) == 0x0108) s.Sleep(200);
      break;
    }
    case 0x0200:
      // Pages 1 to 4 map to events 0 to 3. An internal request outside that range sets no event
      // but is still acknowledged.
      if (p >= 1 && p <= 4)
        s.PageRequestEvent[p - 1].Set();
      else if (w.External)
        return Refuse(w, packet, captured, kSimErrRange);
      break;
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
  return AcceptReply(w, packet, captured);
}

// The row's firmware and body rules are applied before the parameters are looked at, so a setting
// the body lacks is refused as not in the table whatever its values are.
int SimCmd_OperatorSetting(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = Code(packet);
  const bool query = (code & 0x0800) != 0;
  const OperatorSetting* setting = nullptr;
  for (const auto& e : kSettings)
    if (e.code == (code & ~0x0800)) setting = &e;
  if (!setting) return Refuse(w, packet, captured, kSimErrNotInTable);
  const int v = s.MainFirmwareNumber();
  if (setting->rule == FirmwareRule::Above100 && !(v > 100)) return Refuse(w, packet, captured, kSimErrNotInTable);
  if (setting->rule == FirmwareRule::Above110 && !(v > 110)) return Refuse(w, packet, captured, kSimErrNotInTable);
  if (setting->eBodyOnly && s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  const bool upTo100 = v == 0 || v <= 100;
  const bool upTo110 = v == 0 || v <= 110;
  if (setting->rule == FirmwareRule::Only100 && !upTo100) {
    // Newer firmware has no such setting: the set does nothing, the query reads 0.
    const int32_t zero = 0;
    return query ? AcceptReply(w, packet, captured, &zero, 1) : AcceptReply(w, packet, captured);
  }
  const bool hasMark = setting->markGroup >= 0;
  if (!query) {
    int32_t values[4];
    for (int i = 0; i < setting->count; ++i) {
      values[i] = Param(packet, i + 1);
      const SettingField& f = setting->fields[i];
      if (w.External && f.check && (values[i] < f.min || values[i] > f.max))
        return Refuse(w, packet, captured, kSimErrRange);
    }
    // Writing starts only after the loop above has passed every value, so a refused request
    // changes nothing.
    for (int i = 0; i < setting->count; ++i) Write(s, setting->fields[i], values[i]);
    // X and Y share the third value: the table row writes the X field, and this line keeps the Y
    // field equal to it.
    if (setting->code == 0x0218) s.SetImg(img::YStage_JOY_KNOB_m, values[2]);
    // For a Mark110 setting, firmware above 110 still stores the value but leaves the change bit
    // alone.
    if (hasMark && (setting->rule != FirmwareRule::Mark110 || upTo110))
      s.MarkChangedGr1(setting->markGroup, setting->markBit, w.MarkBothSets != 0);
    if (setting->signal) s.SignalChange(true);
    return AcceptReply(w, packet, captured);
  }
  int32_t values[4];
  for (int i = 0; i < setting->count; ++i) values[i] = Read(s, setting->fields[i]);
  // Only the answer is altered here; the stored third value stays as it is.
  if (setting->rule == FirmwareRule::ThirdValue110 && !upTo110) values[2] = 0;
  // Above 110 the query reports 0 whatever is stored, and it does not clear the change bit either.
  if (setting->rule == FirmwareRule::Mark110 && !upTo110) {
    values[0] = 0;
  } else if (hasMark) {
    s.ClearChangedGr1(setting->markGroup, setting->markBit);
  }
  if (setting->signal) s.SignalChange(true);
  return AcceptReply(w, packet, captured, values, setting->count);
}

namespace {

// A state file is a raw copy of the live state, so only what the store itself
// keeps within bounds tells a cut or foreign file: its counters and run flags.
const char* TempStateFault(const std::string& bytes) {
  // The size must be tested first, because the reads below rely on the full length being there.
  if (bytes.size() != kTempStateSize) return "wrong size";
  auto word = [&](int off) {
    // Copied with memcpy because the string's bytes need not be aligned for a 32-bit read. The
    // words are in the machine's own byte order, as the raw copy left them.
    int32_t v;
    std::memcpy(&v, bytes.data() + off, 4);
    return v;
  };
  if (word(lv::UpdateCounter) < 0 || word(lv::UpdateCounter) > 0xFFFF) return "bad update counter";
  // Covers the words from ChangeCounters up to, but not including, ChangeMaskA, so it depends on
  // that order in the live layout.
  for (int off = lv::ChangeCounters; off < lv::ChangeMaskA; off += 4)
    if (word(off) < 0 || word(off) > 255) return "bad change counter";
  for (int run : {lv::st::StartSwitch, lv::st::StopSwitch})
    if (word(run) < -1 || word(run) > 1) return "bad run flag";
  return nullptr;
}

}  // namespace

// A nonzero parameter 1 saves the live state and 0 restores it. File trouble is only logged: the
// request is acknowledged either way.
int SimCmd_FFFF(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const std::string path = TempStateFilePath();
  if (Param(packet, 1) != 0) {
    uint8_t state[kTempStateSize];
    s.CopyLive(0, state, sizeof state);
    if (path.empty())
      SimLog("no private runtime folder: the temporary state is not written");
    else if (!platform::WriteFileAtomic(path, state, sizeof state, 0600))  // the runtime folder's: private
      SimLog("cannot write the temporary state file %s", path.c_str());
  } else {
    std::string bytes;
    // One byte more than the state, so that a longer file shows.
    if (path.empty()) {
      SimLog("no private runtime folder: no temporary state to read");
    } else if (!platform::ReadFileBytes(path, &bytes, static_cast<int64_t>(kTempStateSize) + 1)) {
      SimLog("no temporary state file %s: nothing restored", path.c_str());
    } else if (const char* fault = TempStateFault(bytes)) {
      SimLog("temporary state file %s refused (%s, %zu bytes): nothing restored", path.c_str(), fault, bytes.size());
    } else {
      // Reached only when the size, counters and run flags have passed, so a refused file leaves
      // the live state untouched.
      s.LoadLive(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Sent after each restore request, even when nothing was loaded.
    s.SignalChange(false);
  }
  return AcceptReply(w, packet, captured);
}

int SimCmdAcceptIfTypeE(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  if (w.Store().ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  return AcceptReply(w, packet, captured);
}

int SimCmdNotSupported(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  return Refuse(w, packet, captured, kSimErrNotSupported);
}

}  // namespace ka7::sim
