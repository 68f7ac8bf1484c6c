// The body's own services on top of its exchanges: the settings save with its
// thread, the programmable switches, the assay-mode Z limit and Z-drive keeping.
#include "JMicDevice.h"

#include "DevicePacket.h"
#include "Ka7StatusPages.h"
#include "Logger.h"
#include "ThreadPolicy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace ka7::server {

namespace page2 = status::page2;
namespace page3 = status::page3;

using link::GetBE32;
using link::PacketCode;

// The tests run from top to bottom and the first match wins, so their order carries meaning:
// 0x1700 and 0x1504 must be settled before or apart from their code families. For example, 0x1500
// gives group 5 and 0x1504 gives 6, while 0x1718 and 0x17FF match nothing and give -1.
int UnsavedGroupOf(const uint8_t* packet, int* cleared) {
  const uint16_t code = PacketCode(packet);
  const int hi = code >> 8, lo = code & 0xFF;
  auto in = [&](std::initializer_list<uint16_t> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  if (code == 0x0104) {
    // The group is a big-endian 32-bit parameter, so its low byte is the fourth one. Numbers above
    // 15 are ignored, as no command below marks such a group.
    const int g = packet[link::kPktParams + 3];
    if (g > 15) return -1;
    if (cleared) *cleared = g;
    return -2;
  }
  if (hi == 0x02) return in({0x0200, 0x0208, 0x0214, 0x0224, 0x022C}) ? -1 : 9;
  if (hi == 0x03) return in({0x0300, 0x0320, 0x0328, 0x032C}) ? -1 : 9;
  if (hi == 0x10) return 3;
  if (hi == 0x11) {
    if (in({0x1100, 0x1104, 0x1128, 0x1138})) return 0;
    if (in({0x1108, 0x110C, 0x1110, 0x1114})) return 1;
    if (code == 0x1134) return 4;
    return 2;
  }
  if (in({0x1200, 0x1300, 0x1318, 0x1320, 0x1324, 0x1328, 0x132C, 0x1330, 0x1400, 0x1700}) ||
      (hi == 0x15 && code != 0x1504))
    return 5;
  if (in({0x1204, 0x1220, 0x1304, 0x1310, 0x1314, 0x1404, 0x1410, 0x1504})) return 6;
  if (in({0x1208, 0x120C, 0x1224, 0x1228, 0x1308, 0x130C, 0x1408, 0x140C, 0x1414})) return 7;
  if (code == 0x121C) return 4;
  if (hi == 0x17 && !in({0x1700, 0x1718, 0x17FF})) return 8;
  if (in({0x5000, 0x5004, 0x5008, 0x5010, 0x5014, 0x5018, 0x5020, 0x5024, 0x5028, 0x50FF})) return 15;
  if (hi == 0xC1) return 14;
  (void)lo;
  return -1;
}


// ---------------------------------------------------------------------------------------------
// Settings save, programmable switches, assay mode

void CJMicDevice::MarkUnsavedGroups(const uint8_t* packet) {
  // While the busy sequence runs, packets neither mark nor clear a group.
  if (busySequence_ == 1) return;
  int cleared = -1;
  const int g = UnsavedGroupOf(packet, &cleared);
  if (g == -2) unsaved_[cleared] = 0;
  else if (g >= 0) unsaved_[g] = 1;
}

// Sends one 0104 for each unsaved group. The flags are not cleared here: that happens when
// MarkUnsavedGroups is handed the 0104 packet.
int CJMicDevice::SendSaveCommands(int all) {
  std::unique_lock<std::recursive_timed_mutex> cl(request_->GetCommandLock(), std::defer_lock);
  // The save thread gives way to a disconnection, which saves everything itself.
  while (!cl.try_lock_for(std::chrono::milliseconds(50)))
    if (all == 0 && closing_ == 1) return 0;
  int count = 0;
  // Without `all`, groups 5 to 8 do not start a save on their own, but they go along once another
  // group does. With only group 6 unsaved nothing is sent; with 3 and 6 unsaved both are.
  for (int g = 0; g < 32; ++g)
    if (unsaved_[g] == 1 && (all != 0 || g < 5 || g > 8)) ++count;
  if (count == 0) return 0;
  log::TraceScope scope("<<Ka7 Save command.>>");
  int result = 0;
  uint8_t reply[kBodyPacketSize];
  for (int g = 0; g < 32; ++g) {
    if (unsaved_[g] != 1) continue;
    const int r = Exchange(0x0104, {g}, reply);
    // A failure does not stop the walk: later groups still get their turn, and the last error is
    // what the caller sees.
    if (r != 0) result = r;
  }
  return result;
}

void CJMicDevice::_Save_DatasProc() {
  platform::NameThisThread("ka7s save");
  auto& L = log::Logger();
  L.Printf(1, "_JMIC[%d] CJMicDevice::_Save_DatasProc Start --- ", DeviceIndex());
  while (closing_ == 0) {
    // The result is the index of the event that was set: 1 is the closing event, 0 a save request.
    // Anything else, such as the time-out, only checks closing_ again.
    const int r = platform::WaitForAny({saveEvent_, closingEvent_}, 1000);
    if (r == 1) break;
    if (r != 0) continue;
    // Changes come in bursts: save once they settle, unless the body goes first.
    if (clock_->PauseUnless(closingEvent_, 3000)) break;
    if (closing_ != 0) break;
    // The groups are read afresh here, so changes marked during the pause are part of this save.
    SendSaveCommands(0);
    saveEvent_.Reset();
  }
  L.Printf(1, "_JMIC[%d] CJMicDevice::_Save_DatasProc End   --- ", DeviceIndex());
  saveRunning_ = false;
}

int CJMicDevice::EnableProgrammableSwitch() {
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  log::TraceScope scope("<<Enable the programmable switch>>");
  uint8_t reply[kBodyPacketSize];
  for (int n = 1; n <= 8; ++n) {
    const int r = Exchange(0x0328, {n, 0}, reply);
    if (r != 0) return r;
    // A refusal ends the loop as a success and the remaining switches are not asked; only a failed
    // exchange is reported as an error.
    if (IsRefusal(reply)) return 0;
  }
  return 0;
}

// savedZLimits_ doubles as the mode's state: not empty means assay mode is on. If the body's limit
// is 5000 and mode 1 comes with 3000, 3000 is sent and 5000 kept; any other mode sends 5000 back.
int CJMicDevice::set_AssayMode(int mode, int zLimit) {
  auto& L = log::Logger();
  L.Printf(5, "set_AssayMode nMode:%d nZlimit:%d", mode, zLimit);
  uint8_t reply[kBodyPacketSize];
  if (mode == 1) {
    // A repeated mode 1 must not read the limit again, or the assay limit would be stored as the
    // one to restore.
    if (!savedZLimits_.empty()) return 0;
    int r = Exchange(0x1B04, {}, reply);
    if (r != 0) {
      L.Printf(5, "set_AssayMode 0x1B04 err : %d", r);
      return r;
    }
    const int32_t current = GetBE32(reply + link::kPktParams);
    r = Exchange(0x1304, {zLimit}, reply);
    if (r != 0) {
      L.Printf(5, "set_AssayMode 0x1304 err : %d", r);
      return r;
    }
    L.Printf(5, "set_AssayMode 0x1304(%d)", zLimit);
    // Stored only after the new limit went through, so a failed exchange leaves the mode off.
    savedZLimits_.push_back(current);
    return 0;
  }
  if (savedZLimits_.empty()) return 0;
  const int32_t limit = savedZLimits_.back();
  savedZLimits_.pop_back();
  const int r = Exchange(0x1304, {limit}, reply);
  L.Printf(5, "set_AssayMode 0x1304(%d)", limit);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Z-drive keeping

int CJMicDevice::ZDriveKeep(int on, int tolerance, int timeMs) {
  uint8_t pages[256];
  StatusPages(pages);
  if (ControllerType() == kControllerKa7A || (pages[16] & 1) == 0) return -1;
  // Page 2 starts at byte 64. The position it shows now becomes the target to keep.
  const int z = GetBE32(pages + 64 + 10);
  const int dev = DeviceIndex();
  if (on != 0) {
    events_->SetKeepZDriveStatus(dev, 1, tolerance, timeMs, z);
    // A running thread needs no restart: KeepZDrive fetches target, tolerance and time anew on
    // each pass.
    if (zKeepRunning_) return 0;
    zKeepActive_ = 1;
    zKeepEvent_.Reset();
    // A thread that ended by itself, as when the body became unavailable, is still joinable, and
    // assigning a new thread over it would terminate the process.
    if (zKeepThread_.joinable()) zKeepThread_.join();
    // Set before the start because the thread clears it as it ends; set afterwards, it could hide
    // that end.
    zKeepRunning_ = true;
    if (const int err = platform::TryStartThread(zKeepThread_, [this] { _ZKeepProc(); }); err != 0) {
      zKeepRunning_ = false;
      zKeepActive_ = 0;
      events_->SetKeepZDriveStatus(dev, 0, tolerance, timeMs, z);
      ThreadNotStarted("CJMicDevice::_ZKeepProc", err);
      return -1;
    }
    return 0;
  }
  // Cleared before the event is set, so the woken thread finds it 0 and leaves without another
  // correction.
  zKeepActive_ = 0;
  zKeepEvent_.Set();
  StopThread(zKeepThread_);
  events_->SetKeepZDriveStatus(dev, 0, tolerance, timeMs, z);
  return 0;
}

void CJMicDevice::_ZKeepProc() {
  platform::NameThisThread("ka7s z keep");
  auto& L = log::Logger();
  zKeepPhase_ = 0;
  zKeepStamp_ = 0;
  L.Printf(1, "_JMIC[%d] CJMicDevice::_ZKeepProc Start --- ", DeviceIndex());
  // The time-out only lets the loop notice a lost body or a stop; the position is checked when the
  // event is set.
  while (IsAvailable() != 0 && zKeepActive_ == 1)
    if (zKeepEvent_.Wait(1000) && zKeepActive_ == 1) KeepZDrive();
  L.Printf(1, "_JMIC[%d] CJMicDevice::_ZKeepProc End   --- ", DeviceIndex());
  zKeepRunning_ = false;
}

// One step of a state machine kept in zKeepPhase_: 0 in place, 1 moving, 2 at rest after a move
// and being timed, 3 out of place and being timed.
void CJMicDevice::KeepZDrive() {
  uint8_t pages[256];
  StatusPages(pages);
  const uint8_t* p2 = pages + status::kPageSize;
  const uint8_t* p3 = pages + 2 * status::kPageSize;
  const int z = GetBE32(p2 + page2::ZStage_Pos);
  const int dev = DeviceIndex();
  if ((p2[page2::ZStage_State] & 0x10) || (link::GetBE16(p3 + page3::ZLK_Status) & 0x0200)) {
    zKeepPhase_ = 1;
    return;
  }
  int state = 0, tolerance = 0, time = 0, target = 0;
  events_->GetKeepZDriveStatus(dev, &state, &tolerance, &time, &target);
  if ((p2[page2::Flags] & 0x04) || (p2[page2::Moving] & 0x80)) {
    zKeepPhase_ = 1;
    return;
  }
  const int64_t now = clock_->NowMs();
  if (zKeepPhase_ == 1) {
    zKeepPhase_ = 2;
    zKeepStamp_ = now;
    return;
  }
  if (zKeepPhase_ == 2) {
    // Once the drive has rested for `time` ms after a move, its new position becomes the target,
    // so an intended move is not undone.
    if (now - zKeepStamp_ < time) return;
    zKeepPhase_ = 0;
    events_->SetKeepZDriveStatus(dev, state, tolerance, time, z);
    return;
  }
  // Widened to 64 bits because the difference of two 32-bit positions can overflow.
  const int64_t distance = std::llabs(static_cast<int64_t>(z) - target);
  // The tolerance is at least 50: with 20 asked for, a distance of 49 is in place and 50 is not.
  if (distance < std::max(tolerance, 50)) {
    zKeepPhase_ = 0;
    events_->SetKeepZDriveStatus(dev, 1, tolerance, time, target);
    return;
  }
  if (zKeepPhase_ == 0) {
    zKeepPhase_ = 3;
    zKeepStamp_ = now;
    events_->SetKeepZDriveStatus(dev, 2, tolerance, time, target);
    return;
  }
  // The drift must last at least a second: with a time of 300, a page 999 ms after the stamp still
  // waits and one at 1000 ms corrects.
  if (now - zKeepStamp_ < std::max(time, 1000)) {
    events_->SetKeepZDriveStatus(dev, 3, tolerance, time, target);
    return;
  }
  events_->SetKeepZDriveStatus(dev, 4, tolerance, time, target);
  // Never wait for a client's request sequence: the next page 2 tries again.
  std::unique_lock<std::recursive_timed_mutex> cl(request_->GetCommandLock(), std::try_to_lock);
  // Phase and stamp stay as they are, so the next pass that still finds the drive off target tries
  // at once.
  if (!cl.owns_lock()) return;
  log::Logger().Printf(1, "<< KeepZDrive set position (%d) >>", target);
  const int speed = lastZSpeed_, ztol = lastZTolerance_;
  uint8_t packet[kBodyPacketSize], reply[kBodyPacketSize];
  // The values follow a single 0xA0 byte and so start at byte 7, off the usual 32-bit grid; that
  // is why BuildBodyPacket gets no parameters and they are written by hand.
  auto subRecord = [&](uint16_t code, int32_t a, int32_t b, bool two) {
    BuildBodyPacket(packet, code, {}, ControllerType());
    packet[link::kPktParams] = 0xA0;
    link::PutBE32(packet + 7, static_cast<uint32_t>(a));
    if (two) link::PutBE32(packet + 11, static_cast<uint32_t>(b));
    std::lock_guard<std::recursive_mutex> dl(deviceLock_);
    return SendAndWait(packet, reply);
  };
  // The target is sent only if the first 17FF went through. The closing 17FF goes out in either
  // case, so the body is left with the last speed and tolerance rather than the zeros.
  if (subRecord(0x17FF, 0, 0, true) == 0) subRecord(0x21FF, target, 0, false);
  subRecord(0x17FF, speed, ztol, true);
  cl.unlock();
  events_->SetKeepZDriveStatus(dev, 1, tolerance, time, target);
}

}  // namespace ka7::server
