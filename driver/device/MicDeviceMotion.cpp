// What the focus-holding, stage and Z command families ask of the device object:
// moving flags, the focus-holding wait, a data set run from a family, the cached
// status and metadata.
#include "Logger.h"
#include "MicDevice.h"
#include "OrvelDevice.h"

#include <algorithm>
#include <cstring>

namespace ka7::driver {

void CMicDevice::GetMovingFlags(int* x, int* y, int* z, bool refresh) {
  int mx = 0, my = 0, mz = 0;
  uint8_t area[kDeviceAreaSize];
  Snapshot(area, nullptr);
  int32_t available = 0;
  std::memcpy(&available, area + kAreaAvailable, sizeof available);
  // Not the closing flag: the close itself stops a vector run by these flags.
  if (current_.load() && available == 1) {
    if (refresh) {
      Request_USBStatus(1, 1);
      Snapshot(area, nullptr);
    }
    const uint8_t* p2 = area + kAreaPage2;
    mz = ((p2[page2::Flags] & 4) || (p2[page2::Moving] & 0x80)) ? 1 : 0;
    mx = ((p2[page2::Moving + 1] & 1) || (p2[page2::Flags] & 1)) ? 1 : 0;
    my = ((p2[page2::Moving + 1] & 2) || (p2[page2::Flags] & 2)) ? 1 : 0;
  }
  if (x) *x = mx;
  if (y) *y = my;
  if (z) *z = mz;
}

int CMicDevice::ReadFromStatus(uint64_t mask, MIC_DATA* out) {
  return MIC_DataGet_FromStatus(mask, 0, out, nullptr, nullptr);
}

int CMicDevice::WaitForZLK(int waitMs, int32_t* status, int32_t* offset, int32_t* z, int32_t* zlkSwitch) {
  auto& L = log::Logger();
  log::TraceScope scope("CMicDevice::WaitForZLK", ": WaitTime(%dms)", waitMs);
  if (waitMs <= 0) {
    scope.Print(": WaitTime(%dms-->5000ms)", waitMs);
    waitMs = 5000;
  }
  if (!(accessoryMask_ & Bit(9))) return 0;
  if (controls_[kCtlNosepiece] != 1) {
    L.Printf(-1, " NosepieceControl not is motorized!!");
    return MIC_RESULT_UNAVAILABLE;
  }
  constexpr uint64_t kItems = Bit(KA7_DATA_BIT_ZPOSITION) | Bit(KA7_DATA_BIT_ZLK_SWITCH) |
                              Bit(KA7_DATA_BIT_ZLK_OFFSET) | Bit(KA7_MIC_BIT_ZLK_STATUS);
  const int64_t start = Tick();
  auto elapsed = [&] { return Tick() - start; };
  platform::Event& page2 = devEvents_[5];
  Request_USBStatus(1, 1);
  int inFocus = 0;
  bool wasInFocus = false;
  int64_t lostAt = -1;
  // Every pass either asks again, waits at most 500 ms, or ends: the whole wait ends by waitMs.
  while (closed_ == 0) {
    if (elapsed() >= waitMs) {
      MIC_DATA d{};
      ReadFromStatus(kItems, &d);
      L.Printf(1, " Timeout(%d), Status(%X)", waitMs, d.iZLK_STATUS);
      break;
    }
    page2.Reset();
    MIC_DATA d{};
    ReadFromStatus(kItems, &d);
    if (d.iZLK_SWITCH != 1 || (d.iZLK_STATUS & 0x8030) != 0) break;
    if ((d.iZLK_STATUS & 0x303) == 0x302) {
      ++inFocus;
      wasInFocus = true;
      L.Printf(5, " Wait count.(%d,Time=0x%X)", inFocus, static_cast<unsigned>(elapsed()));
      if (inFocus >= 5) break;
      Request_USBStatus(1, 1);
      continue;
    }
    if (wasInFocus) {
      if (lostAt < 0) lostAt = Tick();
      if (Tick() - lostAt >= 2000) {
        L.Printf(5, " Wait JP.(%d,Time[0x%X,0x%X)", inFocus, static_cast<unsigned>(lostAt - start),
                 static_cast<unsigned>(elapsed()));
        break;
      }
    }
    const int64_t left = waitMs - elapsed();
    L.Printf(5, " Wait status(%dms)", static_cast<int>(left));
    if (left > 0) page2.Wait(static_cast<int>(std::min<int64_t>(left, 500)));
    inFocus = 0;
  }
  MIC_DATA d{};
  const int r = ReadFromStatus(kItems, &d);
  L.Printf(5, " iZLK_OFFSET=%d, iZLK_STATUS=%X, iZLK_SWITCH=%d, iZPOSITION=%d", d.iZLK_OFFSET, d.iZLK_STATUS,
           d.iZLK_SWITCH, d.iZPOSITION);
  int32_t zNow[4] = {};
  if (GetCommandValues("D9A0", 4, zNow) == 0) {
    L.Printf(5, " Callback ---> New iZPOSITION=%d", zNow[0]);
    d.iZPOSITION = zNow[0];
    // The position thread hands it to the host as general event 1.
    postedZ_ = zNow[0];
    SetWaitEvent(1);
  }
  if (status) *status = d.iZLK_STATUS;
  if (offset) *offset = d.iZLK_OFFSET;
  if (z) *z = d.iZPOSITION;
  if (zlkSwitch) *zlkSwitch = d.iZLK_SWITCH;
  return r;
}

}  // namespace ka7::driver
