/*
 * Gives the server USB access through libusb behind the IUsbBackend interface. SystemUsbBackend
 * creates and starts one shared backend on first use. Callers list the devices, open one by its
 * location text, and pass the resulting handle to the transfers and finally to Close. Failures
 * come back as libusb codes, which Win32ErrorOfLibusb translates into Win32-style ones.
 */
#include "UsbBackend.h"

#include "JMicDriverInterface.h"
#include "Logger.h"

#include <libusb.h>

#include <cstdio>
#include <mutex>

namespace ka7::server {
namespace {

// Builds the bus number and the port path: bus 1, ports 2 and 3 give "1-2.3". Listing and opening
// must share this form, since Open compares the text.
std::string LocationOf(libusb_device* dev) {
  // USB allows at most seven tiers, so eight entries hold any port path.
  uint8_t ports[8];
  const int n = libusb_get_port_numbers(dev, ports, sizeof ports);
  std::string out = std::to_string(libusb_get_bus_number(dev));
  for (int i = 0; i < n; ++i) out += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
  if (n <= 0) out += "-0";  // a root hub
  return out;
}

class LibusbBackend : public IUsbBackend {
 public:
  LibusbBackend() = default;
  ~LibusbBackend() override {
    if (ctx_) libusb_exit(ctx_);
  }
  // Must succeed before any other call, as those use ctx_. A failed start leaves ctx_ null, so the
  // destructor skips libusb_exit.
  bool Start() {
    const int r = libusb_init(&ctx_);
    if (r != 0) {
      log::Logger().Printf(-1, "USB: libusb cannot start.[%s]", libusb_error_name(r));
      ctx_ = nullptr;
      return false;
    }
    return true;
  }

  int ListDevices(std::vector<UsbDeviceInfo>* out) override {
    out->clear();
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx_, &list);
    if (n < 0) return static_cast<int>(n);
    for (ssize_t i = 0; i < n; ++i) {
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
      UsbDeviceInfo info;
      // The position in libusb's own list; devices skipped for an unreadable descriptor leave gaps
      // in the numbering.
      info.listIndex = static_cast<int>(i);
      info.bus = libusb_get_bus_number(list[i]);
      info.location = LocationOf(list[i]);
      info.vendor = d.idVendor;
      info.product = d.idProduct;
      info.bcdDevice = d.bcdDevice;
      info.bcdUSB = d.bcdUSB;
      out->push_back(info);
    }
    // The 1 also drops the list's reference on each device, so only the copied values may outlive
    // this call.
    libusb_free_device_list(list, 1);
    return 0;
  }

  int Open(const std::string& location, Handle* handle) override {
    *handle = nullptr;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx_, &list);
    if (n < 0) return static_cast<int>(n);
    // Stays the result when no device has the location.
    int r = LIBUSB_ERROR_NO_DEVICE;
    for (ssize_t i = 0; i < n; ++i) {
      if (LocationOf(list[i]) != location) continue;
      libusb_device_handle* h = nullptr;
      r = libusb_open(list[i], &h);
      if (r == 0) *handle = h;
      break;
    }
    // An opened handle holds its own reference to the device, so it survives the freeing of the
    // list.
    libusb_free_device_list(list, 1);
    return r;
  }

  void Close(Handle handle) override {
    if (handle) libusb_close(static_cast<libusb_device_handle*>(handle));
  }

  int ControlTransfer(Handle handle, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                      uint8_t* data, uint16_t length, unsigned timeoutMs) override {
    // Returns the number of bytes transferred, or a negative libusb error.
    return libusb_control_transfer(static_cast<libusb_device_handle*>(handle), requestType, request, value, index,
                                   data, length, timeoutMs);
  }

  std::string Version() override {
    const libusb_version* v = libusb_get_version();
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v->major, v->minor, v->micro, v->nano);
    return text;
  }

 private:
  libusb_context* ctx_ = nullptr;
};

}  // namespace

std::shared_ptr<IUsbBackend> SystemUsbBackend() {
  static std::mutex m;
  static std::shared_ptr<IUsbBackend> backend;
  static bool tried = false;
  std::lock_guard<std::mutex> lock(m);
  // Only one start is attempted per process: after a failure each later call returns null too. The
  // mutex keeps two threads from both trying.
  if (!tried) {
    tried = true;
    auto b = std::make_shared<LibusbBackend>();
    if (b->Start()) backend = b;
  }
  return backend;
}

// Meant for error codes only: 0 would fall into the default and read as a general failure.
uint32_t Win32ErrorOfLibusb(int e) {
  switch (e) {
    case LIBUSB_ERROR_IO: return win32::kIoDevice;
    case LIBUSB_ERROR_INVALID_PARAM: return win32::kInvalidParameter;
    case LIBUSB_ERROR_ACCESS: return win32::kAccessDenied;
    case LIBUSB_ERROR_NO_DEVICE: return win32::kNotReady;  // unplugged: gone, not worth a retry
    case LIBUSB_ERROR_NOT_FOUND: return win32::kFileNotFound;
    case LIBUSB_ERROR_BUSY: return win32::kBusy;
    case LIBUSB_ERROR_TIMEOUT: return win32::kSemTimeout;
    case LIBUSB_ERROR_OVERFLOW: return win32::kMoreData;
    case LIBUSB_ERROR_PIPE: return win32::kGenFailure;  // the body stalled the request
    case LIBUSB_ERROR_INTERRUPTED: return win32::kOperationAborted;
    case LIBUSB_ERROR_NO_MEM: return win32::kNotEnoughMemory;
    case LIBUSB_ERROR_NOT_SUPPORTED: return win32::kNotSupported;
    default: return win32::kGenFailure;
  }
}

}  // namespace ka7::server
