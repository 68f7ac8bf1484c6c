#pragma once
// The transport to the simulated body: the simulator library, loaded by absolute
// path from the server's own folder, with its exports bound by name.
#include "JMicDriverInterface.h"

#include <cstdint>
#include <string>

namespace ka7::server {

inline constexpr char kSimulatorLibraryFile[] = "libKa7Simulator.so";

// The exports as the server calls them.
struct SimulatorExports {
  int (*GetDeviceName)(char* buffer, int size) = nullptr;
  int (*GetControllerType)() = nullptr;
  int (*Connect)() = nullptr;
  int (*Disconnect)() = nullptr;
  int (*GetDeviceDriverVersion)() = nullptr;
  int (*ReceivePNPDataFromDevice)(uint8_t* buffer, int length) = nullptr;
  int (*GetEventData)(uint8_t* page) = nullptr;
  int (*ShowSimulatorGui)(uintptr_t parent, int show) = nullptr;
  int (*Send)(const uint8_t* packet) = nullptr;
  int (*Receive)(uint8_t* packet) = nullptr;
  int (*ReceiveWithin)(uint8_t* packet, int timeoutMs) = nullptr;  // may be missing: Receive serves
  int (*SetIOSignalInfo)(int value1, int value2) = nullptr;
};

// Process-wide: bound by the first transport that loads a library, kept for the
// life of the process (the library is never unloaded).
const SimulatorExports& BoundSimulatorExports();
// The window procedure's path to the simulator window; -99 when not bound.
int ShowSimulatorGui(uintptr_t parent, int show);

class CJMicDriverSIM : public CJMicDriverInterface {
 public:
  // `libraryPath`: absolute path of the library file.
  explicit CJMicDriverSIM(std::string libraryPath);

  // 1 when the library is loaded and its exports looked up; 0 when it is missing
  // or does not load.
  int LoadSimulator();
  const std::string& libraryPath() const { return path_; }

  int SetDevice(int deviceIndex, int interfaceIndex, const char* deviceName, int controllerType) override;
  int SetIOSignalInfo(int value1, int value2) override;
  int IsOpen() override { return open_; }
  int ReceivePNPDataFromDevice(uint8_t* buffer, int length) override;
  int GetDeviceName(char* buffer, int size) override;
  int GetDeviceDriverVersion() override;
  int Connect() override;
  int Disconnect() override;
  int SendToDeviceEx(const uint8_t packet[kBodyPacketSize]) override;
  int ReceiveFromDeviceEx(uint8_t reply[kBodyPacketSize]) override;
  bool RepliesAtOnce() const override;
  int ReceiveFromDeviceWithin(uint8_t reply[kBodyPacketSize], int timeoutMs) override;
  int StatusFromDevice(uint8_t page[kBodyPacketSize]) override;

 private:
  std::string path_;
  void* library_ = nullptr;
  int loaded_ = 0;
  int open_ = 0;
};

// The simulator library beside the server: `folder` + "/" + `fileName`.
std::string SimulatorLibraryPath(const std::string& folder, const std::string& fileName = kSimulatorLibraryFile);

}  // namespace ka7::server
