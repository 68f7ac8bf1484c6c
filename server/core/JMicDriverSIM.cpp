#include "JMicDriverSIM.h"

#include "Logger.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>

namespace ka7::server {
namespace {

SimulatorExports g_exports;
std::mutex g_exportsMutex;  // loading happens on the command thread, but a test may load from another

template <typename F>
void Bind(void* library, const char* name, F*& slot) {
  auto& L = log::Logger();
  // No message boxes in the server: the box's text goes to the log, under its caption.
  if (slot) L.Printf(-1, "Ka7 Simulator: Already has address '%s'.", name);
  slot = reinterpret_cast<F*>(::dlsym(library, name));
  if (!slot) L.Printf(-1, "Ka7 Simulator: Failure to get the %s.", name);
}

// The simulated body's own lines (what it loaded, brought up or could not
// write) in the server's log, where every host reads them.
void SimulatorLogLine(const char* line) { log::Logger().Printf(-1, "Ka7 Simulator: %s", line); }

}  // namespace

const SimulatorExports& BoundSimulatorExports() { return g_exports; }

int ShowSimulatorGui(uintptr_t parent, int show) {
  if (!g_exports.ShowSimulatorGui) return kErrNoDevice;
  return g_exports.ShowSimulatorGui(parent, show);
}

std::string SimulatorLibraryPath(const std::string& folder, const std::string& fileName) {
  return folder + "/" + fileName;
}

CJMicDriverSIM::CJMicDriverSIM(std::string libraryPath) : path_(std::move(libraryPath)) {}

int CJMicDriverSIM::LoadSimulator() {
  if (library_) return 1;
  struct stat st{};
  if (path_.empty() || path_[0] != '/' || ::stat(path_.c_str(), &st) != 0) return 0;
  loaded_ = 0;
  library_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    const char* why = ::dlerror();
    log::Logger().Printf(-1, "Ka7 Simulator: '%s' cannot be loaded.[%s]", path_.c_str(), why ? why : "");
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(g_exportsMutex);
    Bind(library_, "GetDeviceName", g_exports.GetDeviceName);
    Bind(library_, "GetControllerType", g_exports.GetControllerType);
    Bind(library_, "Connect", g_exports.Connect);
    Bind(library_, "Disconnect", g_exports.Disconnect);
    Bind(library_, "GetDeviceDriverVersion", g_exports.GetDeviceDriverVersion);
    Bind(library_, "ReceivePNPDataFromDevice", g_exports.ReceivePNPDataFromDevice);
    Bind(library_, "GetEventData", g_exports.GetEventData);
    Bind(library_, "ShowSimulatorGui", g_exports.ShowSimulatorGui);
    Bind(library_, "Send", g_exports.Send);
    Bind(library_, "Receive", g_exports.Receive);
    // Optional: a library without it waits Receive's own time.
    g_exports.ReceiveWithin = reinterpret_cast<int (*)(uint8_t*, int)>(::dlsym(library_, "ReceiveWithin"));
    Bind(library_, "SetIOSignalInfo", g_exports.SetIOSignalInfo);
    // Optional too: a library without it logs on standard error only.
    if (auto* setLogSink = reinterpret_cast<void (*)(void (*)(const char*))>(::dlsym(library_, "SetLogSink")))
      setLogSink(&SimulatorLogLine);
  }
  loaded_ = 1;
  open_ = 0;
  return 1;
}

int CJMicDriverSIM::SetDevice(int deviceIndex, int interfaceIndex, const char*, int controllerType) {
  if (deviceIndex == deviceIndex_ && interfaceIndex == interfaceIndex_ && controllerType == controllerType_) return 0;
  deviceIndex_ = deviceIndex;
  interfaceIndex_ = interfaceIndex;
  // The entry points are process-wide; a transport whose own load failed does not
  // take a type from a library another transport loaded.
  if (LoadSimulator() == 0 || !g_exports.GetControllerType) return 0;
  controllerType_ = g_exports.GetControllerType();  // the type comes from the library
  return 1;
}

int CJMicDriverSIM::SetIOSignalInfo(int value1, int value2) {
  if (!g_exports.SetIOSignalInfo) return kErrNoDevice;
  return g_exports.SetIOSignalInfo(value1, value2);
}

int CJMicDriverSIM::ReceivePNPDataFromDevice(uint8_t* buffer, int length) {
  if (!loaded_ || !g_exports.ReceivePNPDataFromDevice) return kErrNoDevice;
  // The library answers -1 with a last error when its body is not available: that
  // fails the probe too, so that retries stop at once.
  const int r = g_exports.ReceivePNPDataFromDevice(buffer, buffer ? length : 0);
  if (r <= 0) {
    log::Logger().Printf(-1, "_JMIC[%d] ReceivePNPDataFromDevice : Failure to SIM_GET_PNP.", deviceIndex_);
    return kErrNoDevice;
  }
  return 0;
}

int CJMicDriverSIM::GetDeviceName(char* buffer, int size) {
  if (!loaded_ || !g_exports.GetDeviceName || !buffer || size <= 0) return kErrNoDevice;
  buffer[0] = 0;
  g_exports.GetDeviceName(buffer, size);
  buffer[size - 1] = 0;
  return 0;
}

int CJMicDriverSIM::GetDeviceDriverVersion() {
  if (!loaded_ || !g_exports.GetDeviceDriverVersion) return kErrNoDevice;
  return g_exports.GetDeviceDriverVersion();
}

int CJMicDriverSIM::Connect() {
  if (!loaded_ || !g_exports.Connect) return kErrNoDevice;
  if (g_exports.Connect() == 0) {
    uint8_t pnp[8] = {};
    ReceivePNPDataFromDevice(pnp, sizeof pnp);
    auto& L = log::Logger();
    L.Printf(1, "_JMIC[%d] Connect : PNPData is '%s'", deviceIndex_, HexDigits(pnp, 8).c_str());
    char version[16];
    std::snprintf(version, sizeof version, "%06X", static_cast<unsigned>(GetDeviceDriverVersion()));
    L.Printf(1, "_JMIC[%d] Connect : GetVersion is '%s'", deviceIndex_, version);
  }
  open_ = 1;
  return 0;
}

int CJMicDriverSIM::Disconnect() {
  if (!loaded_ || !g_exports.Disconnect) return kErrNoDevice;
  open_ = 0;
  return g_exports.Disconnect();
}

int CJMicDriverSIM::SendToDeviceEx(const uint8_t packet[kBodyPacketSize]) {
  if (!g_exports.Send) return kErrNoDevice;
  return g_exports.Send(packet);
}

int CJMicDriverSIM::ReceiveFromDeviceEx(uint8_t reply[kBodyPacketSize]) {
  if (!g_exports.Receive) return kErrNoDevice;
  return g_exports.Receive(reply);
}

int CJMicDriverSIM::ReceiveFromDeviceWithin(uint8_t reply[kBodyPacketSize], int timeoutMs) {
  if (!g_exports.ReceiveWithin) return ReceiveFromDeviceEx(reply);
  return g_exports.ReceiveWithin(reply, timeoutMs < 0 ? 0 : timeoutMs);
}

// The simulated body answers on a thread of this process as soon as the command
// has run; only a library with the bounded read can be waited for briefly.
bool CJMicDriverSIM::RepliesAtOnce() const { return g_exports.ReceiveWithin != nullptr; }

int CJMicDriverSIM::StatusFromDevice(uint8_t page[kBodyPacketSize]) {
  std::memset(page, 0, kBodyPacketSize);
  if (!g_exports.GetEventData) return kErrNoDevice;
  return g_exports.GetEventData(page) != 0 ? -1 : 0;
}

}  // namespace ka7::server
