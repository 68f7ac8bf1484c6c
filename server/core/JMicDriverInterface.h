#pragma once
// The one way the server reaches a body: a transport with the same fourteen
// operations for a USB body and for the simulated body. Results are 0 or a
// negative code; after a failed send, read or status read the platform's last
// error holds the Win32-style code that the body object decides its retries on.
#include <cstdint>
#include <string>

namespace ka7::server {

inline constexpr int kBodyPacketSize = 64;

// Controller types.
inline constexpr int kControllerKa7E = 11;
inline constexpr int kControllerKa7A = 13;
inline constexpr int kControllerKa7U = 14;
inline constexpr int kControllerNone = -1;

// Transport results.
inline constexpr int kErrBadIndex = -11;       // negative index, or a handle not open
inline constexpr int kErrStatusFailed = -12;   // status read failed for another reason
inline constexpr int kErrIoFailed = -13;       // send or receive failed for another reason
inline constexpr int kErrStatusEmpty = -14;    // status read completed without data
inline constexpr int kErrStatusAborted = -15;  // status read ended by errors 1-6 (handle closed ...)
inline constexpr int kErrDeviceGone = -90;
inline constexpr int kErrNoResponse = -98;
inline constexpr int kErrNoDevice = -99;

// Win32 last-error codes the body object and the transports speak.
namespace win32 {
inline constexpr uint32_t kInvalidFunction = 1;
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kNotEnoughMemory = 8;
inline constexpr uint32_t kBadUnit = 20;
inline constexpr uint32_t kNotReady = 21;
inline constexpr uint32_t kBadCommand = 22;
inline constexpr uint32_t kCrc = 23;
inline constexpr uint32_t kBadLength = 24;
inline constexpr uint32_t kGenFailure = 31;
inline constexpr uint32_t kNotSupported = 50;
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kSemTimeout = 121;
inline constexpr uint32_t kInsufficientBuffer = 122;
inline constexpr uint32_t kBusy = 170;
inline constexpr uint32_t kPipeBusy = 231;
inline constexpr uint32_t kMoreData = 234;
inline constexpr uint32_t kOperationAborted = 995;
inline constexpr uint32_t kIoPending = 997;
inline constexpr uint32_t kIoDevice = 1117;
inline constexpr uint32_t kNoSystemResources = 1450;
}  // namespace win32

// Errors after which the device is taken as gone.
inline bool IsDeviceGoneError(uint32_t e) {
  return e == win32::kNotReady || e == win32::kBadCommand || e == win32::kCrc || e == win32::kPipeBusy ||
         e == win32::kIoDevice;
}

class CJMicDriverInterface {
 public:
  virtual ~CJMicDriverInterface() = default;

  // 0 when the binding is unchanged, 1 when it changed.
  virtual int SetDevice(int deviceIndex, int interfaceIndex, const char* deviceName, int controllerType) = 0;
  virtual int SetIOSignalInfo(int value1, int value2) = 0;
  virtual int IsOpen() = 0;
  // 0 when the device answered; a null buffer only probes whether it still answers.
  virtual int ReceivePNPDataFromDevice(uint8_t* buffer, int length) = 0;
  virtual int GetDeviceName(char* buffer, int size) = 0;
  int GetControllerType() const { return controllerType_; }
  int GetDeviceIndex() const { return deviceIndex_; }
  int GetInterfaceIndex() const { return interfaceIndex_; }
  virtual int GetDeviceDriverVersion() = 0;
  virtual int Connect() = 0;
  virtual int Disconnect() = 0;
  virtual int SendToDeviceEx(const uint8_t packet[kBodyPacketSize]) = 0;
  virtual int ReceiveFromDeviceEx(uint8_t reply[kBodyPacketSize]) = 0;
  // The same read, waiting at most timeoutMs (>= 0) where the transport can
  // bound it: a reply waited for with a time-out ends when that passes.
  virtual int ReceiveFromDeviceWithin(uint8_t reply[kBodyPacketSize], int timeoutMs) {
    (void)timeoutMs;
    return ReceiveFromDeviceEx(reply);
  }
  // Whether a reply follows its packet within microseconds (a body inside this
  // process) and the bounded read above really is bounded: the command thread
  // then takes a packet's reply before it answers the send.
  virtual bool RepliesAtOnce() const { return false; }
  // Blocks until a status page arrives (or the transport is closed).
  virtual int StatusFromDevice(uint8_t page[kBodyPacketSize]) = 0;

 protected:
  int deviceIndex_ = -99;
  int interfaceIndex_ = -99;
  int controllerType_ = kControllerNone;
};

// "0102...": the bytes as upper-case hex digits without separators.
std::string HexDigits(const uint8_t* bytes, int length);

}  // namespace ka7::server
