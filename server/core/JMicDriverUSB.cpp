/*
 * Talks to a USB body through an injected libusb backend and lists the attached bodies that can be
 * bound. A listed record's path goes to SetDevice as the name, Connect opens it, and requests then
 * run as control transfers on the open handles. Connect opens the same device twice, so that a
 * waiting status read does not share a handle with commands. Backend failures in transfers become
 * Win32-style last errors plus a negative result. SetDevice must come before Connect, because a
 * negative interface index is refused there and in Disconnect.
 */
#include "JMicDriverUSB.h"

#include "LastError.h"
#include "Logger.h"

#include <libusb.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace ka7::server {

// A null pointer or a length of zero or less gives an empty string. Bytes 0A FF come out as
// "0AFF", since the leading zero is kept.
std::string HexDigits(const uint8_t* bytes, int length) {
  std::string out;
  char hex[3];
  for (int i = 0; bytes && i < length; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    out += hex;
  }
  return out;
}

// Searches an upper-cased copy, so the id may come in either case and carry other text around the
// match, such as the REV part that ListBodyInterfaces writes. Only the first 255 characters count.
int ControllerTypeOfHardwareId(const std::string& hardwareId) {
  std::string id = hardwareId.substr(0, 255);
  // toupper is undefined for negative values, so a char of 0x80 or above must pass through
  // unsigned char first.
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (id.find("VID_9E5D&PID_7836") != std::string::npos) return kControllerKa7E;
  if (id.find("VID_9E5D&PID_7837") != std::string::npos) return kControllerKa7A;
  return kControllerNone;
}

int DriverVersionOfBytes(const uint8_t b[4]) {
  // Each byte is widened before its shift because a promoted int could overflow at 24 bits. Bytes
  // 00 01 02 03 give 0x00010203, which DriverVersionText shows as "010203".
  return static_cast<int>(static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                          static_cast<uint32_t>(b[2]) << 8 | b[3]);
}

std::string DriverVersionText(int version) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(version));
  return text;
}

// A null backend or a failed listing gives an empty result, so callers cannot tell these from no
// body being attached; a failed listing is logged.
std::vector<UsbDeviceRecord> ListBodyInterfaces(IUsbBackend* backend) {
  std::vector<UsbDeviceRecord> records;
  if (!backend) return records;
  std::vector<UsbDeviceInfo> devices;
  if (const int r = backend->ListDevices(&devices); r != 0) {
    log::Logger().Printf(-1, "USB: the device list cannot be read.[%s]", libusb_error_name(r));
    return records;
  }
  const std::string version = backend->Version();
  for (const UsbDeviceInfo& d : devices) {
    // The body's class holds the devices of its vendor.
    if (d.vendor != kBodyVendorId) continue;
    if (static_cast<int>(records.size()) >= kMaxUsbRecords) break;
    UsbDeviceRecord rec;
    char text[128];
    // memberIndex keeps the device's place in the backend's full list, while recordNumber counts
    // only the records kept. If the first match has list index 4, its record has 4 and 0.
    rec.memberIndex = d.listIndex;
    rec.classGuid = kBodyInterfaceClassGuid;
    rec.recordNumber = static_cast<int>(records.size());
    // Connect strips this "usb-" prefix again to get back the location the backend opens.
    rec.interfacePath = "usb-" + d.location;
    std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X&REV_%04X", d.vendor, d.product, d.bcdDevice);
    rec.hardwareId = text;
    rec.provider = "libusb";
    rec.driverVersion = "libusb-1.0 " + version;
    rec.grandparentInstance = "USB bus " + std::to_string(d.bus);
    // The version is binary-coded decimal, so hex output reads as decimal: 0x0210 becomes "USB
    // 2.10".
    std::snprintf(text, sizeof text, "USB %x.%02x", d.bcdUSB >> 8, d.bcdUSB & 0xFF);
    rec.parentService = text;
    records.push_back(rec);
  }
  return records;
}

CJMicDriverUSB::CJMicDriverUSB(std::shared_ptr<IUsbBackend> backend) : backend_(std::move(backend)) {}

// Disconnect resolves to this class's own version here. It closes what is still open and may wait
// for a status read to leave its slice.
CJMicDriverUSB::~CJMicDriverUSB() { Disconnect(); }

int CJMicDriverUSB::SetDevice(int deviceIndex, int interfaceIndex, const char* deviceName, int controllerType) {
  // A null name means "keep the current one", so it never counts as a change by itself.
  const std::string name = deviceName ? std::string(deviceName).substr(0, 511) : name_;
  if (deviceIndex == deviceIndex_ && interfaceIndex == interfaceIndex_ && controllerType == controllerType_ &&
      strcasecmp(name.c_str(), name_.c_str()) == 0)
    return 0;
  // Only the binding changes here. Handles already open stay on the old device until Connect or
  // Disconnect closes them.
  deviceIndex_ = deviceIndex;
  interfaceIndex_ = interfaceIndex;
  if (deviceName) name_ = name;
  controllerType_ = controllerType;
  return 1;
}

int CJMicDriverUSB::IsOpen() { return command_.load() != nullptr ? 1 : 0; }

int CJMicDriverUSB::GetDeviceName(char* buffer, int size) {
  if (!buffer || size <= 0) return kErrBadIndex;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", name_.c_str());
  return 0;
}

// The transfer runs even with a null buffer, which is how a caller probes whether the body still
// answers.
int CJMicDriverUSB::ReceivePNPDataFromDevice(uint8_t* buffer, int length) {
  if (deviceIndex_ < 0 || !HandlesOpen() || !backend_) return kErrBadIndex;
  uint8_t pnp[usbreq::kPnpLength] = {};
  const int r = backend_->ControlTransfer(command_.load(), usbreq::kTypeIn, usbreq::kGetPnp, 0, 0, pnp,
                                          usbreq::kPnpLength, usbreq::kCommandTimeoutMs);
  if (r < 0) {
    platform::SetLastError(Win32ErrorOfLibusb(r));
    log::Logger().Printf(-1, "_JMIC[%d] ReceivePNPDataFromDevice : Failure to IOCTL_JSERIES_GET_PNP.[Err.%u]",
                         interfaceIndex_, platform::GetLastError());
    return kErrNoDevice;
  }
  if (buffer && length > 0) {
    // Clearing first leaves no stale bytes beyond the answer: a 16-byte buffer gets 8 bytes of
    // data and 8 zeros, a 4-byte one just the first four.
    std::memset(buffer, 0, static_cast<size_t>(length));
    std::memcpy(buffer, pnp, static_cast<size_t>(std::min<int>(length, usbreq::kPnpLength)));
  }
  return 0;
}

int CJMicDriverUSB::GetDeviceDriverVersion() {
  if (deviceIndex_ < 0 || !HandlesOpen() || !backend_) return kErrBadIndex;
  uint8_t v[usbreq::kVersionLength] = {};
  const int r = backend_->ControlTransfer(command_.load(), usbreq::kTypeIn, usbreq::kGetVersion, 0, 0, v,
                                          usbreq::kVersionLength, usbreq::kCommandTimeoutMs);
  // A version needs all four bytes, so a shorter answer fails too, with kCrc as its last error
  // because libusb reported none.
  if (r < usbreq::kVersionLength) {
    platform::SetLastError(r < 0 ? Win32ErrorOfLibusb(r) : win32::kCrc);
    log::Logger().Printf(-1, "_JMIC[%d] GetDeviceDriverVersion : Failure to IOCTL_JSERIES_GET_VERSION.[Err.%u]",
                         interfaceIndex_, platform::GetLastError());
    return kErrNoDevice;
  }
  return DriverVersionOfBytes(v);
}

int CJMicDriverUSB::Connect() {
  if (interfaceIndex_ < 0) return kErrBadIndex;
  // The old handles go first, so reconnecting cannot leak them.
  Disconnect();
  auto& L = log::Logger();
  L.Printf(1, "_JMIC[%d,%d] Connect : Symbolic link is '%s'", deviceIndex_, interfaceIndex_, name_.c_str());
  const std::string location = name_.rfind("usb-", 0) == 0 ? name_.substr(4) : name_;
  IUsbBackend::Handle command = nullptr, status = nullptr;
  if (backend_) {
    if (const int r = backend_->Open(location, &command); r != 0) platform::SetLastError(Win32ErrorOfLibusb(r));
    if (command && backend_->Open(location, &status) != 0) status = nullptr;
  }
  // Cleared before the new status handle is published; a reader finding the flag still set would
  // end at once with kErrStatusAborted.
  statusClosing_ = false;
  command_ = command;
  status_ = status;
  if (!command) {
    L.Printf(-1, "_JMIC[%d] Connect : Failure to connect.", interfaceIndex_);
    Disconnect();
    return kErrNoDevice;
  }
  uint8_t pnp[8] = {};
  // This and the version request serve the log only; their failure does not fail Connect, and
  // unanswered data is logged as zeros.
  ReceivePNPDataFromDevice(pnp, sizeof pnp);
  L.Printf(1, "_JMIC[%d] Connect : PNPData is '%s'", interfaceIndex_, HexDigits(pnp, 8).c_str());
  L.Printf(1, "_JMIC[%d] Connect : GetVersion is '%s'", interfaceIndex_,
           DriverVersionText(GetDeviceDriverVersion()).c_str());
  return 0;
}

int CJMicDriverUSB::Disconnect() {
  if (interfaceIndex_ < 0) return kErrBadIndex;
  auto& L = log::Logger();
  // The exchange takes the handle out of the member in one step, so a repeated Disconnect finds
  // null and closes nothing twice.
  if (IUsbBackend::Handle h = command_.exchange(nullptr)) {
    L.Printf(1, "_JMIC[%d,%d] Disconnect -- Close Command-Handle.", deviceIndex_, interfaceIndex_);
    backend_->Close(h);
  }
  // Set before taking the lock, so that the reader, which checks the flag on each round, stops
  // instead of starting another slice.
  statusClosing_ = true;
  std::lock_guard<std::mutex> lock(statusMutex_);  // a status read leaves within one slice
  if (IUsbBackend::Handle h = status_.exchange(nullptr)) {
    L.Printf(1, "_JMIC[%d,%d] Disconnect -- Close Status-Handle.", deviceIndex_, interfaceIndex_);
    backend_->Close(h);
  }
  return 0;
}

// A negative result is translated from libusb; any other means a wrong transfer length and takes
// shortCode. A send that moved 40 of 62 bytes thus sets kBadLength (24) and returns kErrIoFailed.
int CJMicDriverUSB::IoFailure(const char* what, int libusbResult, int shortCode) {
  const uint32_t e = libusbResult < 0 ? Win32ErrorOfLibusb(libusbResult) : static_cast<uint32_t>(shortCode);
  platform::SetLastError(e);
  log::Logger().Printf(-1, "_JMIC[%d] %s -- Err(%u).", interfaceIndex_, what, e);
  platform::SetLastError(e);  // the log call must not hide it from the caller
  return IsDeviceGoneError(e) ? kErrDeviceGone : kErrIoFailed;
}

int CJMicDriverUSB::SendToDeviceEx(const uint8_t packet[kBodyPacketSize]) {
  if (deviceIndex_ < 0 || !HandlesOpen() || !backend_ || !packet) return kErrBadIndex;
  uint8_t out[usbreq::kSendLength];
  std::memcpy(out, packet, sizeof out);  // bytes 62-63 stay behind: the body checks its own
  const int r = backend_->ControlTransfer(command_.load(), usbreq::kTypeOut, usbreq::kSend, 0, 0, out,
                                          usbreq::kSendLength, usbreq::kCommandTimeoutMs);
  if (r != usbreq::kSendLength) return IoFailure("SendToDeviceEx", r, win32::kBadLength);
  return 0;
}

int CJMicDriverUSB::ReceiveFromDeviceEx(uint8_t reply[kBodyPacketSize]) {
  return ReceiveFromDeviceWithin(reply, static_cast<int>(usbreq::kCommandTimeoutMs));
}

int CJMicDriverUSB::ReceiveFromDeviceWithin(uint8_t reply[kBodyPacketSize], int timeoutMs) {
  if (deviceIndex_ < 0 || !HandlesOpen() || !backend_ || !reply) return kErrBadIndex;
  // libusb takes 0 for no limit: at least 1 ms, at most the command time-out.
  const auto limit = static_cast<unsigned>(std::clamp<int64_t>(timeoutMs, 1, usbreq::kCommandTimeoutMs));
  const int r = backend_->ControlTransfer(command_.load(), usbreq::kTypeIn, usbreq::kReceive, 0, 0, reply,
                                          kBodyPacketSize, limit);
  if (r != kBodyPacketSize) return IoFailure("ReceiveFromDeviceEx", r, win32::kBadLength);
  return 0;
}

int CJMicDriverUSB::StatusFromDevice(uint8_t page[kBodyPacketSize]) {
  if (deviceIndex_ < 0 || !HandlesOpen() || !backend_ || !page) return kErrBadIndex;
  std::memset(page, 0, kBodyPacketSize);
  auto& L = log::Logger();
  for (;;) {
    // Taken anew for each slice and held during the transfer: Disconnect can get in between slices
    // but cannot close the handle while it is in use.
    std::lock_guard<std::mutex> lock(statusMutex_);
    IUsbBackend::Handle h = status_.load();
    if (statusClosing_ || !h) {
      // What a closed handle does to a pending read.
      platform::SetLastError(win32::kInvalidHandle);
      L.Printf(-1, "_JMIC[%d] StatusFromDevice GetOverlappedResult error.(%u)", interfaceIndex_, win32::kInvalidHandle);
      return kErrStatusAborted;
    }
    const int r = backend_->ControlTransfer(h, usbreq::kTypeIn, usbreq::kStatus, 0, 0, page, kBodyPacketSize,
                                            usbreq::kStatusSliceMs);
    if (r == LIBUSB_ERROR_TIMEOUT) continue;  // still pending
    if (r < 0) {
      const uint32_t e = Win32ErrorOfLibusb(r);
      L.Printf(-1, "_JMIC[%d] StatusFromDevice GetOverlappedResult error.(%u)", interfaceIndex_, e);
      platform::SetLastError(e);
      if (IsDeviceGoneError(e)) return kErrDeviceGone;
      // For example, access denied (5) gives kErrStatusAborted, while a general failure (31) gives
      // kErrStatusFailed.
      return e >= 1 && e <= 6 ? kErrStatusAborted : kErrStatusFailed;
    }
    if (r == 0) {
      L.Printf(-1, "_JMIC[%d] StatusFromDevice DeviceIoControl is NO_ERROR, but dwWritten=%d.", interfaceIndex_, 0);
      return kErrStatusEmpty;
    }
    // A page shorter than 64 bytes also succeeds; the bytes not received keep the zeros set at the
    // start.
    return 0;
  }
}

}  // namespace ka7::server
