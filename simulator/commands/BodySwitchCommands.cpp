// Body switches, programmable buttons and displays (03xx/0Bxx): stored and
// answered; the window reads the button functions and disable flags.
#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

constexpr int kSwitchGroups = img::Ka7Body_FDsiable;  // groups 1-4, one word each
// These constants are byte offsets into the stored image, whose entries here are four-byte words.
constexpr int kJoyDisable = 2940;
constexpr int kPrgButtonDisable = 24248, kFnIndicatorStatus = 24312, kJoyLcdPageLines = 24372;
constexpr int kButtons = 8, kIndicators = 2, kLcdPages = 10;

// Conditions a request has to meet before its handler runs. Each field left at zero or false
// switches its condition off, so an all-zero rule lets the request through.
struct Rule {
  bool eBody;
  int firmwareAbove;  // 0: none; refused unless the main firmware number is above it
  int firmwareAtLeast;
  bool led;
};

// Returns the first failed condition as an error code, or 0. A wrong body type or firmware reads
// as an unknown command, a missing LED unit as not mounted. The two firmware limits differ at the
// edge: "above 110" refuses 110 and takes 111, while "at least 140" takes 140.
int Check(CKa7SimData& s, const Rule& r) {
  if (r.eBody && s.ControllerType != kBodyE) return kSimErrNotInTable;
  const int v = s.MainFirmwareNumber();
  if (r.firmwareAbove && !(v > r.firmwareAbove)) return kSimErrNotInTable;
  if (r.firmwareAtLeast && !(v >= r.firmwareAtLeast)) return kSimErrNotInTable;
  if (r.led && s.Live(lv::acc::Brisa) == 0) return kSimErrNotMounted;
  return 0;
}

// A single stored value: 0300, 0308, 031C, 0320, 0330.
int Single(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, int off, int32_t max, int group,
           int bit) {
  CKa7SimData& s = w.Store();
  // A negative group means the setting carries no change mark, as with 0320, and is answered
  // plainly. Otherwise the group and bit go to Finish together with the query flag.
  const bool marks = group >= 0;
  if (query) {
    const int32_t v = s.Img(off);
    if (!marks) return AcceptReply(w, packet, captured, &v, 1);
    return Finish(w, packet, captured, true, group, bit, &v, 1);
  }
  const int32_t v = Param(packet, 1);
  // A negative max switches the range check off, as 031C does for its page count. Internal
  // requests skip the check in either case.
  if (w.External && max >= 0 && Out(v, 0, max)) return Refuse(w, packet, captured, kSimErrRange);
  s.SetImg(off, v);
  if (!marks) return AcceptReply(w, packet, captured);
  return Finish(w, packet, captured, false, group, bit);
}

// Reads and writes the LED units' shared block instead of the image, so the block has to be open
// even after the mounted check has passed. Values are reduced to 0 or 1 both ways: an internal 5
// is written as 1.
int RemoconDisplay(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query) {
  CKa7SimData& s = w.Store();
  // Without the LED units' shared block there is nothing to read or write.
  if (!s.Brisa.IsOpen()) return Refuse(w, packet, captured, kSimErrNotMounted);
  if (query) {
    const int32_t v = s.Brisa.GetRemoconDisplay(0) != 0 ? 1 : 0;
    return AcceptReply(w, packet, captured, &v, 1);
  }
  const int32_t v = Param(packet, 1);
  if (w.External && Out(v, 0, 1)) return Refuse(w, packet, captured, kSimErrRange);
  s.Brisa.SetRemoconDisplay(0, v != 0 ? 1 : 0);
  return AcceptReply(w, packet, captured);
}

}  // namespace

// Splits the request code into a setting and a read or write flag, checks the setting's rule, then
// runs its case. Bit 0x0800 marks a query, so 0B04 and 0304 share one case, the first reading what
// the second stores.
int SimCmd_BodySwitches(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = packet[2] << 8 | packet[3];
  const bool query = (code & 0x0800) != 0;
  const int set = code & ~0x0800;
  const int32_t p1 = Param(packet, 1), p2 = Param(packet, 2);

  // Settings not listed below keep the empty rule and pass the check; codes that do not exist are
  // refused by the default case of the second switch.
  Rule rule{};
  switch (set) {
    case 0x0308: case 0x0318: case 0x031C: case 0x0324: rule = {true, 0, 0, false}; break;
    case 0x0328: case 0x0330: rule = {true, 110, 0, false}; break;
    case 0x032C: rule = {true, 0, 140, true}; break;
    default: break;
  }
  // Has to come before the second switch, whose cases store values straight away.
  if (const int r = Check(s, rule)) return Refuse(w, packet, captured, r);

  switch (set) {
    case 0x0300:
      return Single(w, packet, captured, query, img::Ka7Read_Mode, 1, 2, 7);
    case 0x0308:
      return Single(w, packet, captured, query, kJoyDisable, 1, 2, 5);
    case 0x031C:
      return Single(w, packet, captured, query, img::JoyLcdPageCount, -1, 2, 6);
    case 0x0320:
      return Single(w, packet, captured, query, img::Ethernet_SendMode, 1, -1, 0);
    case 0x0330:
      return Single(w, packet, captured, query, img::JoyDisplayMode, 1, 6, 7);
    case 0x032C:
      return RemoconDisplay(w, packet, captured, query);
    case 0x0304: {
      const bool known = p1 >= 1 && p1 <= 4;
      // The second parameter is checked only when setting, since a query names just the group.
      if (w.External && (!known || (!query && Out(p2, 0, 1)))) return Refuse(w, packet, captured, kSimErrRange);
      const int off = known ? kSwitchGroups + 4 * (p1 - 1) : 0;  // an unknown group has no place
      if (query) {
        // An internal query for an unknown group is answered with 0, and an internal write to one
        // is accepted without storing anything. The placeholder offset 0 is therefore never read
        // or written.
        const int32_t values[2] = {p1, known ? s.Img(off) : 0};
        return Finish(w, packet, captured, true, 2, 1, values, 2);
      }
      if (known) s.SetImg(off, p2);
      return Finish(w, packet, captured, false, 2, 1);
    }
    case 0x0310: {
      // Internal requests out of the table are refused too: nothing outside it is touched.
      if (Out(p1, 1, kButtons)) return Refuse(w, packet, captured, kSimErrRange);
      const int off = img::PrgButtonFunction + 4 * (p1 - 1);
      if (query) {
        const int32_t values[2] = {p1, s.Img(off)};
        s.ClearChangedGr1(2, 4);
        s.ChangeEvent.Set();  // the window is not told: the button labels did not change
        return AcceptReply(w, packet, captured, values, 2);
      }
      // The function number is stored as received, for external requests too; only the button
      // number is checked.
      s.SetImg(off, p2);
      return Finish(w, packet, captured, false, 2, 4);
    }
    case 0x0314: {
      if (Out(p1, 1, kIndicators)) return Refuse(w, packet, captured, kSimErrRange);
      const int off = kFnIndicatorStatus + 4 * (p1 - 1);
      if (query) {
        const int32_t values[2] = {p1, s.Img(off)};
        return Finish(w, packet, captured, true, 2, 4, values, 2);
      }
      s.SetImg(off, p2);
      return Finish(w, packet, captured, false, 2, 4);
    }
    case 0x0318: {
      if (Out(p1, 1, kLcdPages)) return Refuse(w, packet, captured, kSimErrRange);
      // Each page takes three words, 12 bytes. Page 10 starts at 24372 + 108 = 24480 and its last
      // word is at 24488.
      const int off = kJoyLcdPageLines + 12 * (p1 - 1);
      if (query) {
        const int32_t values[4] = {p1, s.Img(off), s.Img(off + 4), s.Img(off + 8)};
        return Finish(w, packet, captured, true, 2, 6, values, 4);
      }
      // Parameter 1 is the page, so the three line values are parameters 2 to 4.
      for (int i = 0; i < 3; ++i) s.SetImg(off + 4 * i, Param(packet, 2 + i));
      return Finish(w, packet, captured, false, 2, 6);
    }
    case 0x0324: {
      if (w.External && Out(p1, 1, 2)) return Refuse(w, packet, captured, kSimErrRange);
      // Only external requests are held to 1 or 2; for an internal one, anything but 1 means the
      // second switch.
      const int off = p1 == 1 ? img::Ka7Shuttle_Switch1Mode : img::Ka7Shuttle_Switch2Mode;
      if (query) {
        const int32_t values[2] = {p1, s.Img(off)};
        return Finish(w, packet, captured, true, 4, 6, values, 2);
      }
      s.SetImg(off, p2);
      return Finish(w, packet, captured, false, 4, 6);
    }
    case 0x0328: {
      if (query) {
        // The query names no button and returns all eight flags, which is why the button number is
        // checked only after this branch.
        int32_t flags[kButtons];
        for (int i = 0; i < kButtons; ++i) flags[i] = s.Img(kPrgButtonDisable + 4 * i);
        return Finish(w, packet, captured, true, 2, 4, flags, kButtons);
      }
      // The button number becomes an offset, so it is checked for internal requests as well; the
      // flag value is checked only for external ones.
      if (Out(p1, 1, kButtons) || (w.External && Out(p2, 0, 1))) return Refuse(w, packet, captured, kSimErrRange);
      s.SetImg(kPrgButtonDisable + 4 * (p1 - 1), p2);
      return Finish(w, packet, captured, false, 2, 4);
    }
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim
