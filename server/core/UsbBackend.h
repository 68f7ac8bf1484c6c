#pragma once
// The few libusb-1.0 calls the USB transport makes, behind an interface, so that
// the transport's enumeration and request mapping can be tested without a body.
// Results are libusb's own: a count of bytes, or a negative LIBUSB_ERROR_*.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ka7::server {

struct UsbDeviceInfo {
  int listIndex = 0;          // position in the system's device list
  uint8_t bus = 0;
  std::string location;       // bus and port path, "1-1.4": stable while the body stays on its port
  uint16_t vendor = 0, product = 0;
  uint16_t bcdDevice = 0, bcdUSB = 0;
};

class IUsbBackend {
 public:
  using Handle = void*;
  virtual ~IUsbBackend() = default;
  // Every USB device present; 0 or a libusb error.
  virtual int ListDevices(std::vector<UsbDeviceInfo>* out) = 0;
  // Opens the device at `location`; 0 or a libusb error.
  virtual int Open(const std::string& location, Handle* handle) = 0;
  virtual void Close(Handle handle) = 0;
  // As libusb_control_transfer: the bytes moved, or a libusb error.
  virtual int ControlTransfer(Handle handle, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                              uint8_t* data, uint16_t length, unsigned timeoutMs) = 0;
  // "1.0.26.1655", for the enumeration's log.
  virtual std::string Version() = 0;
};

// The process's libusb context (created on first use); null when libusb cannot start.
std::shared_ptr<IUsbBackend> SystemUsbBackend();

// The Win32-style last-error code of a libusb error.
uint32_t Win32ErrorOfLibusb(int libusbError);

}  // namespace ka7::server
