// Unit behaviour switches (15xx/1Dxx) and unit speeds with their custom speed
// tables (17xx/1Fxx) of the E body: stored and answered.
#include <mutex>

#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

// Stores and answers the behaviour switches of the units and their speed settings.
// SimCmd_UnitSwitches finds a row in kSwitches that says where the value lives, which unit must be
// present and how a change is announced. SimCmd_UnitSpeeds sends three codes to SpeedSwitch for a
// single word and the rest through kSpeedTables to SpeedEntry, which handles one table entry per
// request. Both handlers serve the E body only and take bit 0x0800 of the code as the query flag.
constexpr int kNosepieceSpeed = 2984, kTurret1Speed = 2976, kTurret2Speed = 2980;
constexpr int kNosepiecePosSkip = 2988, kCondenserPosSkip = 2992, kTurret1PosSkip = 2996, kTurret2PosSkip = 3000;
constexpr int kSpeedEntries = 10, kSpeedParams = 6;

enum class UnitTest { None, MotorNosepiece, MotorCondenser, Turret1, Turret2 };

// The offset counts in the live state or in the settings image, depending on live, so the two must
// be changed together. A max of 2 allows 0, 1 and 2.
struct Switch {
  int set;
  bool live;
  int off;
  UnitTest unit;
  int32_t max;
  int group, bit;  // -1: no change bit
  bool signal;     // signal without refresh on a set only
};

const Switch kSwitches[] = {
    {0x1500, true, lv::st::Nosepiece_ToggleMode, UnitTest::MotorNosepiece, 2, -1, 0, true},
    {0x1504, true, lv::st::ZStage_FBMode, UnitTest::None, 1, -1, 0, true},
    {0x1508, false, kNosepiecePosSkip, UnitTest::MotorNosepiece, 1, 4, 0, false},
    {0x150C, false, kCondenserPosSkip, UnitTest::MotorCondenser, 1, 4, 1, false},
    {0x1510, false, kTurret1PosSkip, UnitTest::Turret1, 1, 4, 2, false},
    {0x1514, false, kTurret2PosSkip, UnitTest::Turret2, 1, 4, 3, false},
};

// The refusal of the unit test, 0 when the unit is there.
int UnitRefusal(CKa7SimData& s, UnitTest t) {
  // The nosepiece test looks at the lowest bit only, while the condenser word must be exactly 1. A
  // turret needs both its shutter and its motor, and its absence gives a different error: not
  // mounted rather than not in the table.
  switch (t) {
    case UnitTest::MotorNosepiece:
      return (s.Live(lv::acc::Nosepiece) & 1) ? 0 : kSimErrNotInTable;
    case UnitTest::MotorCondenser:
      return s.Live(lv::acc::Condenser) == 1 ? 0 : kSimErrNotInTable;
    case UnitTest::Turret1:
      return s.Live(lv::acc::Turret1_Shutter) && s.Live(lv::acc::Turret1_Motorized) ? 0 : kSimErrNotMounted;
    case UnitTest::Turret2:
      return s.Live(lv::acc::Turret2_Shutter) && s.Live(lv::acc::Turret2_Motorized) ? 0 : kSimErrNotMounted;
    case UnitTest::None:
      break;
  }
  return 0;
}

struct SpeedTable {
  int set;
  int off;
  int group, bit;  // -1: no change bit and no signal
};

const SpeedTable kSpeedTables[] = {
    {0x170C, img::ZSpeedTable, 5, 2},
    {0x1710, img::XSpeedTable, 5, 0},
    {0x1714, img::YSpeedTable, 5, 1},
    {0x1718, img::CollarSpeedTable, -1, 0},
};

// Neither marks a change bit nor signals, unlike the tables with a group below.
int SpeedSwitch(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int off, bool query) {
  CKa7SimData& s = w.Store();
  if (query) {
    const int32_t v = s.Img(off);
    return AcceptReply(w, packet, captured, &v, 1);
  }
  const int32_t v = Param(packet, 1);
  if (w.External && (v < 0 || v > 1)) return Refuse(w, packet, captured, kSimErrRange);
  s.SetImg(off, v);
  return AcceptReply(w, packet, captured);
}

int SpeedEntry(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, const SpeedTable& t, bool query) {
  CKa7SimData& s = w.Store();
  const int32_t e = Param(packet, 1);
  // Internal requests out of range are refused too: nothing outside the table is touched.
  if (e < 0 || e >= kSpeedEntries) return Refuse(w, packet, captured, kSimErrRange);
  // The table is laid out by parameter, with the 10 entries of one parameter side by side, so a
  // parameter takes 40 bytes. Parameter 2 of entry 3 lies at 40 * 2 + 4 * 3 = 92, and the last
  // word of the table at 236.
  auto at = [&](int k) { return t.off + 40 * k + 4 * e; };
  // The answer repeats the entry number ahead of its six parameters.
  int32_t values[1 + kSpeedParams] = {e};
  {
    // One entry at a time, so that a query never answers half of an update.
    std::lock_guard<std::recursive_mutex> l(s.StoreLock);
    // Request parameter 1 is the entry number, so the table values are parameters 2 to 7, at bytes
    // 10 to 33. They are stored without a range check.
    for (int k = 0; k < kSpeedParams; ++k) {
      if (query)
        values[1 + k] = s.Img(at(k));
      else
        s.SetImg(at(k), Param(packet, 2 + k));
    }
  }
  // The collar table has group -1 and skips both the change bit and the signal.
  if (t.group >= 0) {
    if (query)
      s.ClearChangedGr1(t.group, t.bit);
    else
      s.MarkChangedGr1(t.group, t.bit, w.MarkBothSets != 0);
    s.SignalChange(true);
  }
  return query ? AcceptReply(w, packet, captured, values, 1 + kSpeedParams) : AcceptReply(w, packet, captured);
}

}  // namespace

// External requests must pass the unit test for queries as well as sets; internal ones skip both
// that test and the range check.
int SimCmd_UnitSwitches(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = packet[2] << 8 | packet[3];
  const bool query = (code & 0x0800) != 0;
  const Switch* sw = nullptr;
  for (const auto& e : kSwitches)
    if (e.set == (code & ~0x0800)) sw = &e;
  if (!sw || s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  if (w.External) {
    // A nonzero result is itself the error number to answer with.
    if (const int r = UnitRefusal(s, sw->unit)) return Refuse(w, packet, captured, r);
  }
  if (query) {
    const int32_t v = sw->live ? s.Live(sw->off) : s.Img(sw->off);
    // A query signals only for switches that have a change bit; 1500 and 1504 are answered
    // silently.
    if (sw->group >= 0) {
      s.ClearChangedGr1(sw->group, sw->bit);
      s.SignalChange(true);
    }
    return AcceptReply(w, packet, captured, &v, 1);
  }
  const int32_t v = Param(packet, 1);
  if (w.External && (v < 0 || v > sw->max)) return Refuse(w, packet, captured, kSimErrRange);
  if (sw->live)
    s.SetLive(sw->off, v);
  else
    s.SetImg(sw->off, v);
  // Switches with a change bit signal with refresh; 1500 and 1504 have none and signal without it.
  if (sw->group >= 0) {
    s.MarkChangedGr1(sw->group, sw->bit, w.MarkBothSets != 0);
    s.SignalChange(true);
  } else if (sw->signal) {
    s.SignalChange(false);
  }
  return AcceptReply(w, packet, captured);
}

// The body type is tested first, so other bodies get the same refusal for known and unknown codes.
int SimCmd_UnitSpeeds(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = packet[2] << 8 | packet[3];
  const bool query = (code & 0x0800) != 0;
  const int set = code & ~0x0800;
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  if (set == 0x1700) return SpeedSwitch(w, packet, captured, kNosepieceSpeed, query);
  if (set == 0x1704) return SpeedSwitch(w, packet, captured, kTurret1Speed, query);
  if (set == 0x1708) return SpeedSwitch(w, packet, captured, kTurret2Speed, query);
  for (const auto& t : kSpeedTables)
    if (t.set == set) return SpeedEntry(w, packet, captured, t, query);
  return Refuse(w, packet, captured, kSimErrNotInTable);
}

}  // namespace ka7::sim
