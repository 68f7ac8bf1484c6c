// TTL drive settings (37xx/3Fxx): stored and answered; the simulated axes never
// step on TTL pulses, so the step counts keep what the settings image holds.
#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

// Holds the TTL interval, run and count words of the Z, X and Y axes in the settings image.
// SimCmd_Ttl picks the offset by the full request code and passes it to Store, RunAxis or Answer.
// Sets and queries have separate cases here, as some codes exist in one form only. No request
// marks a change bit or signals.
constexpr int kZInterval = img::TTL_ZStage_OInterval, kXInterval = 3052, kYInterval = 3056;
// Each run setting takes two words, at the offset and 4 bytes after it, so the offsets are 8
// apart: Z fills 3060 and 3064.
constexpr int kZRun = 3060, kXRun = 3068, kYRun = 3076, kTtlFlag = 3084;
constexpr int kZCount = 3088, kXCount = 3092, kYCount = 3096;

// Stores the value without a range check, for external requests too.
int Store(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int off) {
  w.Store().SetImg(off, Param(packet, 1));
  return AcceptReply(w, packet, captured);
}

int Answer(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int off) {
  const int32_t v = w.Store().Img(off);
  return AcceptReply(w, packet, captured, &v, 1);
}

// The unsigned casts make negative parameters fail the upper bounds: -1 becomes 4294967295. Both
// values are checked before the first is written.
int RunAxis(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int off) {
  const auto first = static_cast<uint32_t>(Param(packet, 1)), second = static_cast<uint32_t>(Param(packet, 2));
  if (w.External && (first > 255 || second > 65535)) return Refuse(w, packet, captured, kSimErrRange);
  w.Store().SetImg(off, static_cast<int32_t>(first));
  w.Store().SetImg(off + 4, static_cast<int32_t>(second));
  return AcceptReply(w, packet, captured);
}

}  // namespace

int SimCmd_Ttl(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  switch (packet[2] << 8 | packet[3]) {
    case 0x3700:
    case 0x3701:
      return Store(w, packet, captured, kZInterval);
    case 0x3F00:
      return Answer(w, packet, captured, kZInterval);
    case 0x3F01: {
      // Answers the stored interval and its hundredth together: 250 gives 250 and 2.
      const int32_t v = s.Img(kZInterval);
      const int32_t values[2] = {v, v / 100};  // × 0.01, truncated toward zero
      return AcceptReply(w, packet, captured, values, 2);
    }
    case 0x3704:
      return RunAxis(w, packet, captured, kZRun);
    case 0x3F05:
      return Answer(w, packet, captured, kZCount);
    case 0x3708:
    case 0x3709:
      return Store(w, packet, captured, kXInterval);
    case 0x3F08:
    case 0x3F09:
      return Answer(w, packet, captured, kXInterval);
    case 0x370C:
      return RunAxis(w, packet, captured, kXRun);
    case 0x3F0D:
      return Answer(w, packet, captured, kXCount);
    case 0x3710:
    case 0x3711:
      return Store(w, packet, captured, kYInterval);
    case 0x3F10:
    case 0x3F11:
      return Answer(w, packet, captured, kYInterval);
    case 0x3714:
      return RunAxis(w, packet, captured, kYRun);
    case 0x3F15:
      return Answer(w, packet, captured, kYCount);
    case 0x373F: {
      const auto v = static_cast<uint32_t>(Param(packet, 1));
      // A refused value does get an error answer; only an accepted one stays without a reply.
      if (w.External && v > 1) return Refuse(w, packet, captured, kSimErrRange);
      s.SetImg(kTtlFlag, static_cast<int32_t>(v));
      return 0;  // the body gives this switch no answer
    }
    case 0x3F3F:
      return Answer(w, packet, captured, kTtlFlag);
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim
