// Stage limits, Z escape and initial positions (13xx/1Bxx): stored settings
// that the moves and the nosepiece turn read.
#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

// Settings come in here for the stage limits, the Z escape and the initial positions, and go out
// again as query answers. SimCmd_StageLimits splits the request code into a set code and a query
// flag and passes both to one helper per kind of setting. A set checks its values before it writes
// any of them, so a refused request leaves the store as it was. Most range checks apply to
// external requests alone. The limits, escape settings and escape position also keep a change bit,
// through Marked and Cleared, while the plain positions keep none.
constexpr int kMosaMain1InitPos = 3036, kMosaMain2InitPos = 3040, kMosaSubInitPos = 3044;
constexpr int32_t kDefaultEscapePos = 50000, kMillimetre = 100000;
// At this maximum the product is 20000 * 100000 = 2000000000, which still fits below 2147483647.
constexpr int32_t kMaxEscapeMillimetres = 20000;  // larger values would overflow the 32-bit product


// With the PWS unit present the six switches are fixed at 1: a query first writes 1 into each
// stored word and then reports it, and a set is refused. A query can therefore change the settings
// image.
int EscapeSettings(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query) {
  CKa7SimData& s = w.Store();
  const bool pws = s.Live(lv::acc::PWSUnit) != 0;
  int32_t values[6];
  if (query) {
    for (int i = 0; i < 6; ++i) {
      if (pws) s.SetImg(img::ZStage_EscapeSetting + 4 * i, 1);
      values[i] = s.Img(img::ZStage_EscapeSetting + 4 * i);
    }
    return Cleared(w, packet, captured, 3, 1, values, 6);
  }
  if (pws) return Refuse(w, packet, captured, kSimErrRefused);
  for (int i = 0; i < 6; ++i) {
    values[i] = Param(packet, i + 1);
    if (w.External && Out(values[i], 0, 1)) return Refuse(w, packet, captured, kSimErrRange);
  }
  // Written in a second loop, so that a value out of range in the sixth place does not leave the
  // first five stored.
  for (int i = 0; i < 6; ++i) s.SetImg(img::ZStage_EscapeSetting + 4 * i, values[i]);
  return Marked(w, packet, captured, 3, 1);
}

// The limit settings refuse a limit that the stage already stands beyond.
int Limit(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, int set) {
  CKa7SimData& s = w.Store();
  // Bits 5, 6 and 7 of group 3 stand for Z, X and Y. The soft-limit switches 1404, 1408 and 140C
  // use the same bits, so a query of either setting clears the mark of both.
  const int bit = set == 0x1304 ? 5 : set == 0x1308 ? 6 : 7;
  const int field = set == 0x1304 ? img::ZStage_UpperLimit
                    : set == 0x1308 ? img::XStage_LowerLimit
                                    : img::YStage_LowerLimit;
  if (query) {
    const int32_t v = s.Img(field);
    // The Z query signals twice: here without refresh, then with refresh inside Cleared.
    if (set == 0x1304) s.SignalChange(false);
    return Cleared(w, packet, captured, 3, bit, &v, 1);
  }
  const int32_t v = Param(packet, 1);
  const bool window = w.MarkBothSets != 0;
  if (set == 0x1304) {
    if (w.External && Out(v, 100000, 1000000)) return Refuse(w, packet, captured, kSimErrRange);
    const int32_t z = s.Live(lv::st::ZStage_Pos);
    // Z has an upper limit, so the stage must not stand above it: at 500000 a new limit of 400000
    // is refused. A stage already above the stored limit, or with its limit flag set, is refused
    // as well. A nonzero MarkBothSets skips all three tests.
    if (!window && (z > v || z > s.Img(field) || s.Live(lv::st::ZStage_Limit) != 0))
      return Refuse(w, packet, captured, kSimErrRefused);
  } else {
    const bool x = set == 0x1308;
    // The X and Y limits are lower limits and lie below zero: -570000 to -10000 for X, -375000 to
    // -10000 for Y.
    if (w.External && Out(v, x ? -570000 : -375000, -10000)) return Refuse(w, packet, captured, kSimErrRange);
    const int32_t pos = s.Live(x ? lv::st::XStage_Pos : lv::st::YStage_Pos);
    // The comparison is the reverse of the Z one: at -200000 a new limit of -150000 is refused.
    // Unlike for Z, MarkBothSets does not skip the position tests, only the limit flag below.
    if (pos < v || pos < s.Img(field)) return Refuse(w, packet, captured, kSimErrRefused);
    if (!window && s.Live(x ? lv::st::XStage_Limit : lv::st::YStage_Limit) != 0)
      return Refuse(w, packet, captured, kSimErrRefused);
  }
  s.SetImg(field, v);
  return Marked(w, packet, captured, 3, bit);
}

// The request counts in steps of 100000 stored units, and 0 stands for the default of 50000. A set
// of 3 stores 300000, which a query reports as 3; a set of 0 stores 50000, which a query reports
// as 0.
int EscapePos(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query) {
  CKa7SimData& s = w.Store();
  if (query) {
    const auto stored = static_cast<uint32_t>(s.Img(img::ZStage_EscapePos));
    const int32_t v = stored == kDefaultEscapePos ? 0 : static_cast<int32_t>(stored / kMillimetre);
    return Cleared(w, packet, captured, 5, 3, &v, 1);
  }
  // Read as unsigned, so that one comparison also catches negative values: -1 becomes 4294967295.
  const auto n = static_cast<uint32_t>(Param(packet, 1));
  // Refused for every request above the range: the product would not fit.
  if (n > static_cast<uint32_t>(kMaxEscapeMillimetres)) return Refuse(w, packet, captured, kSimErrRange);
  if (s.Live(lv::acc::PWSUnit) != 0) return Refuse(w, packet, captured, kSimErrRefused);
  s.SetImg(img::ZStage_EscapePos, n == 0 ? kDefaultEscapePos : static_cast<int32_t>(n) * kMillimetre);
  return Marked(w, packet, captured, 5, 3);
}

// Signals with refresh on both query and set but keeps no change bit, which is why it does not end
// in Marked or Cleared.
int NosepieceDir(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query) {
  CKa7SimData& s = w.Store();
  if (query) {
    // With the PWS unit present the query resets the stored word to 0 before it is read.
    if (s.Live(lv::acc::PWSUnit) != 0) s.SetImg(img::NosepieceDirEnable, 0);
    const int32_t stored = s.Img(img::NosepieceDirEnable);
    // Only 0 and 2 are reported as they are; another stored value, such as 5 from an internal
    // request, reads as 1.
    const int32_t v = stored == 0 || stored == 2 ? stored : 1;
    s.SignalChange(true);
    return AcceptReply(w, packet, captured, &v, 1);
  }
  const int32_t v = Param(packet, 1);
  // The value 2 is accepted from external requests only from firmware 220 on.
  const int32_t max = s.MainFirmwareNumber() >= 220 ? 2 : 1;
  if (w.External && Out(v, 0, max)) return Refuse(w, packet, captured, kSimErrRange);
  s.SetImg(img::NosepieceDirEnable, v);
  s.SignalChange(true);
  return AcceptReply(w, packet, captured);
}

// A plain stored value without mark or signal: 1312 and the initial positions.
int Plain(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, bool live, int off, int32_t lo,
          int32_t hi) {
  // The live flag decides whether off indexes the live state or the settings image, so the two
  // must be passed as a matching pair: true with an lv offset, false with an img offset or one of
  // the constants above.
  CKa7SimData& s = w.Store();
  if (query) {
    const int32_t v = live ? s.Live(off) : s.Img(off);
    return AcceptReply(w, packet, captured, &v, 1);
  }
  const int32_t v = Param(packet, 1);
  if (w.External && Out(v, lo, hi)) return Refuse(w, packet, captured, kSimErrRange);
  if (live)
    s.SetLive(off, v);
  else
    s.SetImg(off, v);
  return AcceptReply(w, packet, captured);
}

}  // namespace

// Bit 0x0800 of the code tells a query from a set: 0x1B04 is the query of 0x1304. Both forms share
// one case in the switch.
int SimCmd_StageLimits(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = packet[2] << 8 | packet[3];
  const bool query = (code & 0x0800) != 0;
  const int set = code & ~0x0800;

  // Handled ahead of the body test below, which would otherwise refuse it on other bodies.
  if (set == 0x1318) {  // every body type
    if (query) {
      const int32_t v = s.Img(img::Condenser_ShutterPos);
      s.ClearChangedGr1(4, 7);
      return AcceptReply(w, packet, captured, &v, 1);
    }
    const int32_t v = Param(packet, 1);
    if (w.External && Out(v, 1, 7)) return Refuse(w, packet, captured, kSimErrRange);
    s.SetImg(img::Condenser_ShutterPos, v);
    s.SignalChange(false);
    s.MarkChangedGr1(4, 7, w.MarkBothSets != 0);
    return AcceptReply(w, packet, captured);
  }
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  switch (set) {
    case 0x1300:
      return EscapeSettings(w, packet, captured, query);
    case 0x1304:
    case 0x1308:
    case 0x130C:
      return Limit(w, packet, captured, query, set);
    case 0x1310:
      return EscapePos(w, packet, captured, query);
    case 0x1312:
      // Applies to the query as well as the set, since both arrive here as 0x1312.
      if (s.MainFirmwareNumber() < 220) return Refuse(w, packet, captured, kSimErrNotInTable);
      return Plain(w, packet, captured, query, true, lv::st::ZStage_Escape_BeforePos, 0, 1000000);
    case 0x1314: {
      // The value of a set is checked but not stored; only change bit 4 of group 4 records the
      // request. The query is acknowledged without values.
      if (query) return AcceptReply(w, packet, captured);
      const auto n = static_cast<uint32_t>(Param(packet, 1));
      if (w.External && n > static_cast<uint32_t>(kMaxEscapeMillimetres))
        return Refuse(w, packet, captured, kSimErrRange);
      return Marked(w, packet, captured, 4, 4);
    }
    case 0x131C:
      return NosepieceDir(w, packet, captured, query);
    case 0x1320:
      // 0 (closed) is what a fresh body holds and reports, so it is taken back too.
      return Plain(w, packet, captured, query, false, img::FLShutterInitPos, 0, 7);
    case 0x1324:
      return Plain(w, packet, captured, query, false, img::LightPathInitPos, 1, 4);
    case 0x1328:
      return Plain(w, packet, captured, query, false, kMosaMain1InitPos, 1, 2);
    case 0x132C:
      return Plain(w, packet, captured, query, false, kMosaMain2InitPos, 1, 2);
    case 0x1330:
      return Plain(w, packet, captured, query, false, kMosaSubInitPos, 1, 2);
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim
