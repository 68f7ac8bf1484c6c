#pragma once
// The server's device table: slot 0 the simulated body (device index -1), slots
// 1 to 100 the USB bodies in the order they are listed (device index slot - 1).
#include "JMicDevice.h"
#include "JMicDriverUSB.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ka7::server {

inline constexpr int kMaxSlots = 101;

using UsbLister = std::function<std::vector<UsbDeviceRecord>()>;

// How the server reaches bodies: the real transports, or test doubles.
struct BodyAccess {
  TransportFactory transports;
  UsbLister lister;
  std::shared_ptr<IBodyClock> clock = SystemBodyClock();
};

// The real transports: the simulator library `simulatorFile` from `serverFolder`,
// and USB bodies through libusb.
BodyAccess SystemBodyAccess(const std::string& serverFolder, const std::string& simulatorFile);

class DeviceTable {
 public:
  DeviceTable(CJMicDriverRequestInterface* request, CSDKEventInterface* events, BodyAccess access);
  ~DeviceTable();

  // Lists the bodies again and rebuilds the table; returns the count of slots in use.
  int EnumerateUsbBodies();
  int Count();
  // The body of a slot, or null (slot out of 0..count-1, or empty).
  CJMicDevice* Slot(int slot);
  void DisconnectAll();

 private:
  CJMicDriverRequestInterface* request_;
  CSDKEventInterface* events_;
  BodyAccess access_;
  std::mutex mutex_;  // guards the slot array; bodies are destroyed on the command thread only
  std::unique_ptr<CJMicDevice> slots_[kMaxSlots];
  int count_ = 0;
};

}  // namespace ka7::server
