#pragma once
// The transport to a real body on USB. The body's requests (plug-and-play data,
// driver version, send, receive, status) are vendor control requests to the
// device, made through the libusb seam.
#include "JMicDriverInterface.h"
#include "UsbBackend.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ka7::server {

inline constexpr uint16_t kBodyVendorId = 0x9E5D;
inline constexpr uint16_t kProductKa7E = 0x7836;
inline constexpr uint16_t kProductKa7A = 0x7837;
// Device-interface class under which the body's USB devices are listed.
inline constexpr char kBodyInterfaceClassGuid[] = "{6B1E7C52-9E5D-4836-A5C1-2F7D0B39E418}";

// Vendor requests of the body (bRequest), named by the kernel driver's function codes.
namespace usbreq {
inline constexpr uint8_t kTypeIn = 0xC0;   // device to host, vendor, device recipient
inline constexpr uint8_t kTypeOut = 0x40;  // host to device, vendor, device recipient
inline constexpr uint8_t kReceive = 0x00;  // function 0x800, IN, 64 bytes
inline constexpr uint8_t kStatus = 0x01;   // function 0x801, IN, 64 bytes
inline constexpr uint8_t kGetPnp = 0x02;   // function 0x802, IN, 8 bytes
inline constexpr uint8_t kGetVersion = 0x05;  // function 0x805, IN, 4 bytes
inline constexpr uint8_t kSend = 0x00;     // function 0x900, OUT, 62 bytes
inline constexpr uint16_t kPnpLength = 8;
inline constexpr uint16_t kVersionLength = 4;
inline constexpr uint16_t kSendLength = 62;
inline constexpr unsigned kCommandTimeoutMs = 5000;
// A status read waits in slices of this length so that a disconnection can end it.
inline constexpr unsigned kStatusSliceMs = 250;
}  // namespace usbreq

// One listed device of the body's class.
struct UsbDeviceRecord {
  int memberIndex = 0;
  std::string classGuid;
  int recordNumber = 0;
  std::string interfacePath;
  std::string hardwareId;
  std::string provider;
  std::string driverVersion;
  std::string grandparentInstance;
  std::string parentService;
};
inline constexpr int kMaxUsbRecords = 127;

// 11 for a Ka7-E hardware id, 13 for a Ka7-A one, -1 for anything else.
int ControllerTypeOfHardwareId(const std::string& hardwareId);
// The four driver-version bytes, big-endian, as a number.
int DriverVersionOfBytes(const uint8_t bytes[4]);
// "%06X" of a driver version.
std::string DriverVersionText(int version);
// The devices of the body's vendor, as records of the body's device class.
std::vector<UsbDeviceRecord> ListBodyInterfaces(IUsbBackend* backend);

class CJMicDriverUSB : public CJMicDriverInterface {
 public:
  explicit CJMicDriverUSB(std::shared_ptr<IUsbBackend> backend);
  ~CJMicDriverUSB() override;

  int SetDevice(int deviceIndex, int interfaceIndex, const char* deviceName, int controllerType) override;
  int SetIOSignalInfo(int, int) override { return 0; }
  int IsOpen() override;
  int ReceivePNPDataFromDevice(uint8_t* buffer, int length) override;
  int GetDeviceName(char* buffer, int size) override;
  int GetDeviceDriverVersion() override;
  int Connect() override;
  int Disconnect() override;
  int SendToDeviceEx(const uint8_t packet[kBodyPacketSize]) override;
  int ReceiveFromDeviceEx(uint8_t reply[kBodyPacketSize]) override;
  int ReceiveFromDeviceWithin(uint8_t reply[kBodyPacketSize], int timeoutMs) override;
  int StatusFromDevice(uint8_t page[kBodyPacketSize]) override;

 private:
  bool HandlesOpen() const { return command_.load() != nullptr && status_.load() != nullptr; }
  // The result of a failed send or receive, with its last error set.
  int IoFailure(const char* what, int libusbResult, int shortCode);

  std::shared_ptr<IUsbBackend> backend_;
  std::string name_;
  // The command handle is used under the body's device lock only. The status handle
  // is used by the status thread; libusb cannot cancel a blocking transfer from
  // another thread, so closing waits for the read to leave the current slice.
  std::atomic<IUsbBackend::Handle> command_{nullptr};
  std::atomic<IUsbBackend::Handle> status_{nullptr};
  std::mutex statusMutex_;
  std::atomic<bool> statusClosing_{false};
};

}  // namespace ka7::server
